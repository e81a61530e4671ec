/*
 * Turns client coordinates into rows and applies clicks and mouse moves to the rows' Selected
 * flags, to the ListingPointer and to the ListingLayout, all of which outlive each call. ClickRow
 * reads and moves SelectionAnchor, so a Shift click extends from the row of the last plain or
 * Control click. MouseMove sets SeparatorHot on moves with the button up, and a move with the
 * button down drags the separator only while that flag is still set.
 */
#include "viewer/listing_selection.h"

#include <algorithm>
#include <cstdlib>

namespace vudu {

bool InListingArea(const ListingLayout& layout, int x, int y) {
    return x > layout.ListLeft && x < layout.ListRight && y > layout.ListTop && y < layout.ListBottom;
}

// Integer division truncates: with ListTop 4, RowHeight 13 and TopRow 10, y = 30 gives 26 / 13 =
// 2, so row 12; a RowHeight below one is taken as one.
int RowAt(const ListingLayout& layout, int y) {
    return (y - layout.ListTop) / std::max(layout.RowHeight, 1) + layout.TopRow;
}

namespace {

void SetSelected(std::span<ListingRow> rows, int row, bool selected) {
    if (row >= 0 && static_cast<std::size_t>(row) < rows.size())
        rows[static_cast<std::size_t>(row)].Selected = selected;
}

}  // namespace

void ClickRow(std::span<ListingRow> rows, ListingPointer& pointer, int row, bool shift, bool control) {
    // Shift selects every row between anchor and row in either order, keeps earlier selections and
    // leaves the anchor alone, so further Shift clicks extend from the same row.
    if (shift) {
        const int first = std::min(row, pointer.SelectionAnchor);
        const int last = std::max(row, pointer.SelectionAnchor);
        for (int r = first; r <= last; ++r) SetSelected(rows, r, true);
        return;
    }
    if (control) {
        if (row >= 0 && static_cast<std::size_t>(row) < rows.size()) {
            ListingRow& target = rows[static_cast<std::size_t>(row)];
            target.Selected = !target.Selected;
        }
        pointer.SelectionAnchor = row;
        return;
    }
    // A plain click clears every row first, so only the clicked row stays selected.
    for (ListingRow& r : rows) r.Selected = false;
    SetSelected(rows, row, true);
    pointer.SelectionAnchor = row;
}

MouseMoveEffect MouseMove(ListingLayout& layout, ListingPointer& pointer, int windowX, bool leftButtonDown) {
    MouseMoveEffect effect;
    if (leftButtonDown) {
        // A drag that did not start on the separator changes nothing and leaves the cursor as it
        // is.
        if (!pointer.SeparatorHot) return effect;
        const int rightLimit = layout.ListRight - SeparatorRightMargin;
        // The width is clamped to 0 through rightLimit - ListLeft: with ListLeft 191 and ListRight
        // 551, windowX 400 gives 209, and windowX 600 stops at 541 - 191 = 350.
        if (windowX < layout.ListLeft) {
            layout.AddressColumnWidth = 0;
        } else if (windowX > rightLimit) {
            layout.AddressColumnWidth = rightLimit - layout.ListLeft;
        } else {
            layout.AddressColumnWidth = windowX - layout.ListLeft;
        }
        layout.TextColumnWidth = layout.ListRight - layout.ListLeft - layout.AddressColumnWidth;
        effect.Cursor = CursorShape::HorizontalResize;
        effect.ChangeCursor = true;
        effect.RepaintListing = true;
        return effect;
    }
    // The hot zone is centred SeparatorHotDistance right of SeparatorX: with SeparatorX 311 the
    // centre is 313, and x from 312 to 314 is hot.
    const int distance = std::abs(windowX - (layout.SeparatorX() + SeparatorHotDistance));
    pointer.SeparatorHot = distance < SeparatorHotDistance;
    layout.SeparatorColour = pointer.SeparatorHot ? SeparatorHotRed : SeparatorGrey;
    effect.Cursor = pointer.SeparatorHot ? CursorShape::HorizontalResize : CursorShape::Default;
    effect.ChangeCursor = true;
    return effect;
}

}  // namespace vudu
