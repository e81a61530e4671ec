/*
 * Keeps a bounded deque of walk starts with an index to the one on screen, and snapshots and
 * restores each entry's scroll position and selection. Record, Back and Forward each store the
 * view being left in the current entry before moving, so returning to an entry gives back the view
 * as it was left; CaptureView supplies that view and RestoreSelection applies the one returned.
 */
#include "viewer/navigation_history.h"

namespace vudu {

ViewState CaptureView(std::span<const ListingRow> rows, const ListingPointer& pointer, int topRow) {
    ViewState view;
    view.TopRow = topRow;
    view.SelectionAnchor = pointer.SelectionAnchor;
    // Rows are scanned from the front, which keeps SelectedRows in increasing order.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Selected) view.SelectedRows.push_back(static_cast<int>(i));
    }
    return view;
}

void RestoreSelection(std::span<ListingRow> rows, ListingPointer& pointer, const ViewState& view) {
    for (ListingRow& row : rows) row.Selected = false;
    // Indices past the table are skipped rather than written.
    for (int index : view.SelectedRows) {
        if (index >= 0 && static_cast<std::size_t>(index) < rows.size())
            rows[static_cast<std::size_t>(index)].Selected = true;
    }
    pointer.SelectionAnchor = view.SelectionAnchor;
}

std::string HistoryStepStatus(bool back, std::string_view addressText) {
    return std::string(back ? "--> Back to " : "--> Forward to ").append(addressText);
}

void NavigationHistory::Record(uint64_t address, const ViewState& leaving) {
    if (!entries_.empty()) {
        entries_[current_].View = leaving;
        // Same address: the left view is saved, no entry is added and the forward entries survive.
        if (entries_[current_].Address == address) return;
        // Drops the forward entries: with A B C and current at A, recording D leaves A D.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(current_) + 1, entries_.end());
    }
    entries_.push_back({address, {}});
    // Past HistoryLength the oldest entry goes, so current_ ends at 63.
    if (entries_.size() > HistoryLength) entries_.pop_front();
    current_ = entries_.size() - 1;
}

std::optional<HistoryEntry> NavigationHistory::Back(const ViewState& leaving) {
    if (!CanGoBack()) return std::nullopt;
    return StepTo(current_ - 1, leaving);
}

std::optional<HistoryEntry> NavigationHistory::Forward(const ViewState& leaving) {
    if (!CanGoForward()) return std::nullopt;
    return StepTo(current_ + 1, leaving);
}

std::optional<HistoryEntry> NavigationHistory::StepTo(std::size_t index, const ViewState& leaving) {
    // Reached only after CanGoBack or CanGoForward, so both current_ and index are in range.
    entries_[current_].View = leaving;
    current_ = index;
    return entries_[current_];
}

void NavigationHistory::Clear() {
    entries_.clear();
    current_ = 0;
}

}  // namespace vudu
