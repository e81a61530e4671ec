/*
 * Maps keys and double-clicks to listing commands, and carries out the keyboard scrolling and
 * selection ones. CommandForKey looks at modifiers before focus, so history, Ctrl+G and Ctrl+O
 * work from any control, while arrows and paging keys act only in the listing. The scrolling and
 * selection functions size a page with RowsShown and return a TopRow for the caller to apply.
 */
#include "viewer/listing_commands.h"

#include <algorithm>

namespace vudu {

ListingCommand CommandForKey(Key key, KeyModifiers modifiers, Focus focus) {
    // History and the two commands that only move the focus or open a dialog work wherever the
    // focus is: none of them is an editing key of the address box.
    if (modifiers.Alt && !modifiers.Control) {
        if (key == Key::Left) return ListingCommand::Back;
        if (key == Key::Right) return ListingCommand::Forward;
        return ListingCommand::None;
    }
    if (modifiers.Control && !modifiers.Alt) {
        if (key == Key::G) return ListingCommand::GoToAddressBox;
        if (key == Key::O) return ListingCommand::OpenFile;
    }
    // Backspace goes back except in the address box, where it must still delete a character.
    if (key == Key::Backspace && !modifiers.Control && focus != Focus::AddressBox)
        return ListingCommand::Back;
    if (focus != Focus::Listing) return ListingCommand::None;
    // Reached with Control alone or Control with Alt; Shift is never looked at.
    if (modifiers.Control) {
        if (key == Key::C) return ListingCommand::CopyInstructions;
        if (key == Key::A) return ListingCommand::SelectAll;
        return ListingCommand::None;
    }
    switch (key) {
        case Key::Up:
            return ListingCommand::SelectPrevious;
        case Key::Down:
            return ListingCommand::SelectNext;
        case Key::PageUp:
            return ListingCommand::PageUp;
        case Key::PageDown:
            return ListingCommand::PageDown;
        case Key::Home:
            return ListingCommand::ScrollHome;
        case Key::End:
            return ListingCommand::ScrollEnd;
        case Key::Enter:
            return ListingCommand::Follow;
        default:
            return ListingCommand::None;
    }
}

ListingCommand CommandForDoubleClick(const ListingLayout& layout, int x, int y) {
    return InListingArea(layout, x, y) ? ListingCommand::Follow : ListingCommand::None;
}

int RowsShown(const ListingLayout& layout) {
    // A partly shown row is not counted: 330 pixels below FirstRowTop at RowHeight 16 give 20
    // rows; the result is at least 1, and a zero RowHeight counts as 1.
    return std::max((layout.ListBottom - FirstRowTop) / std::max(layout.RowHeight, 1), 1);
}

int KeyScrollTopRow(int topRow, ListingCommand command, const ListingLayout& layout) {
    const int shown = RowsShown(layout);
    const int lastTop = std::max(LineCount - shown, 0);
    const int page = std::max(shown - 1, 1);
    switch (command) {
        case ListingCommand::ScrollHome:
            return 0;
        case ListingCommand::ScrollEnd:
            return lastTop;
        case ListingCommand::PageUp:
            // Starting from lastTop when the scroll bar left topRow past it, so the first press
            // already moves the view.
            return std::max(std::min(topRow, lastTop) - page, 0);
        case ListingCommand::PageDown:
            // The scroll bar may have gone past the walked rows; a page down never scrolls back up.
            return std::max(topRow, std::min(topRow + page, lastTop));
        default:
            return topRow;
    }
}

int MoveSelection(std::span<ListingRow> rows, ListingPointer& pointer, const ListingLayout& layout,
                  int step) {
    const bool anySelected =
        std::any_of(rows.begin(), rows.end(), [](const ListingRow& r) { return r.Selected; });
    // With nothing selected the first shown row is taken as is, without step; the clamp keeps the
    // new row inside the walked rows.
    const int from = anySelected ? pointer.SelectionAnchor + step : layout.TopRow;
    const int row = std::clamp(from, 0, LineCount - 1);
    ClickRow(rows, pointer, row, false, false);
    const int shown = RowsShown(layout);
    if (row < layout.TopRow) return row;
    // A row below the view goes to the bottom line: TopRow 10, 20 rows shown and row 30 give 11,
    // showing rows 11 to 30.
    if (row >= layout.TopRow + shown) return row - shown + 1;
    return layout.TopRow;
}

void SelectAllRows(std::span<ListingRow> rows, ListingPointer& pointer) {
    // Rows past LineCount in a longer span are cleared, so only walked rows end up selected.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].Selected = i < static_cast<std::size_t>(LineCount);
    pointer.SelectionAnchor = 0;
}

}  // namespace vudu
