// The walk starts a user can go back and forward through, each with the view it was left in, the
// way a browser keeps the pages of a tab. Platform-free.
#ifndef VUDU_VIEWER_NAVIGATION_HISTORY_H
#define VUDU_VIEWER_NAVIGATION_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/listing_row.h"
#include "viewer/listing_selection.h"

namespace vudu {

// Walk starts kept; the oldest goes first.
inline constexpr std::size_t HistoryLength = 64;

// What the user sees of a walk besides its rows: the scroll position and the selection.
struct ViewState {
    int TopRow = 0;
    int SelectionAnchor = 0;
    std::vector<int> SelectedRows;  // in increasing order
    friend bool operator==(const ViewState&, const ViewState&) = default;
};

ViewState CaptureView(std::span<const ListingRow> rows, const ListingPointer& pointer, int topRow);

// Puts the selection of view back on rows (every other row unselected) and its anchor on pointer.
void RestoreSelection(std::span<ListingRow> rows, ListingPointer& pointer, const ViewState& view);

// The status of a walk that stepped back or forward to the address in addressText, once it has
// listed its rows: it names the address, "--> Back to 00401005".
std::string HistoryStepStatus(bool back, std::string_view addressText);

struct HistoryEntry {
    uint64_t Address = 0;
    ViewState View;
};

class NavigationHistory {
  public:
    // A new walk start. The current entry keeps leaving, the view it is left in; the entries ahead
    // of it are dropped, as a browser drops its forward pages. Starting again at the current entry's
    // address adds nothing.
    void Record(uint64_t address, const ViewState& leaving);

    // Steps back or forward: the current entry keeps leaving, and the entry stepped to is returned
    // with the view it was left in. Nothing at the end of the history.
    std::optional<HistoryEntry> Back(const ViewState& leaving);
    std::optional<HistoryEntry> Forward(const ViewState& leaving);

    void Clear();
    bool CanGoBack() const { return !entries_.empty() && current_ > 0; }
    bool CanGoForward() const { return current_ + 1 < entries_.size(); }
    std::size_t Size() const { return entries_.size(); }

  private:
    std::optional<HistoryEntry> StepTo(std::size_t index, const ViewState& leaving);

    std::deque<HistoryEntry> entries_;
    std::size_t current_ = 0;  // the entry on screen, when there is one
};

}  // namespace vudu

#endif
