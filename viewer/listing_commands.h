// The listing's commands and the keys and double-click that give them, free of any window system: the
// window layer names the key and where the keyboard focus is, and carries the command out.
#ifndef VUDU_VIEWER_LISTING_COMMANDS_H
#define VUDU_VIEWER_LISTING_COMMANDS_H

#include <span>

#include "viewer/listing_row.h"
#include "viewer/listing_layout.h"
#include "viewer/listing_selection.h"

namespace vudu {

enum class Key { Other, Up, Down, PageUp, PageDown, Home, End, Enter, Backspace, Left, Right, A, C, G, O };

struct KeyModifiers {
    bool Control = false;
    bool Alt = false;
    bool Shift = false;
};

// Where the keyboard focus is. The listing has it after a click on it, until a control takes it.
enum class Focus { Listing, AddressBox, OtherControl };

enum class ListingCommand {
    None,  // the key keeps its ordinary meaning (editing, the default button, Tab)
    SelectPrevious,
    SelectNext,
    PageUp,
    PageDown,
    ScrollHome,
    ScrollEnd,
    CopyInstructions,
    SelectAll,
    GoToAddressBox,  // the focus to the address box with its text selected
    OpenFile,
    Follow,  // walk from the target of the selected row's instruction
    Back,
    Forward,
};

ListingCommand CommandForKey(Key key, KeyModifiers modifiers, Focus focus);

// A double-click at client pixels x, y follows the row under it when it lies in the listing.
ListingCommand CommandForDoubleClick(const ListingLayout& layout, int x, int y);

// Whole rows the listing shows at once.
int RowsShown(const ListingLayout& layout);

// The TopRow after a keyboard scroll. Unlike the scroll bar, the keys keep the last walked row in
// view: End shows row LineCount - 1 at the bottom, and a page is a screenful less one row.
int KeyScrollTopRow(int topRow, ListingCommand command, const ListingLayout& layout);

// Up and Down: the one row before or after the anchor becomes the selection and the anchor, within
// the walked rows; with no row selected, the first row shown is taken. Returns the TopRow that keeps
// the new row in view.
int MoveSelection(std::span<ListingRow> rows, ListingPointer& pointer, const ListingLayout& layout, int step);

// Ctrl+A: every walked row selected, no other.
void SelectAllRows(std::span<ListingRow> rows, ListingPointer& pointer);

}  // namespace vudu

#endif
