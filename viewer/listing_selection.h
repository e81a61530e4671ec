// The listing's mouse rules, free of any window system: hit tests, row selection with Shift and
// Control, and the column separator's hover and drag.
#ifndef VUDU_VIEWER_LISTING_SELECTION_H
#define VUDU_VIEWER_LISTING_SELECTION_H

#include <span>

#include "viewer/listing_row.h"
#include "viewer/listing_layout.h"

namespace vudu {

// The separator's zone reaches this far from its hot x, and the drag stops this far before ListRight.
inline constexpr int SeparatorHotDistance = 2;
inline constexpr int SeparatorRightMargin = 10;

// Mouse state of the listing that lives as long as the window.
struct ListingPointer {
    int SelectionAnchor = 0;    // row of the last plain or Control click
    bool SeparatorHot = false;  // the mouse rests on the separator with the button up
};

// True for a point strictly inside the listing, in client pixels; the edges are outside.
bool InListingArea(const ListingLayout& layout, int x, int y);

// The row under client y (meaningful inside the listing area).
int RowAt(const ListingLayout& layout, int y);

// A left click on row: with Shift a range to the anchor, else with Control one row toggled, else
// that row alone. Shift wins over Control. Rows outside the table are left alone, but the anchor
// still moves to them.
void ClickRow(std::span<ListingRow> rows, ListingPointer& pointer, int row, bool shift, bool control);

enum class CursorShape { Default, HorizontalResize };

struct MouseMoveEffect {
    CursorShape Cursor = CursorShape::Default;
    bool ChangeCursor = false;    // false: leave the cursor as it is
    bool RepaintListing = false;  // the columns moved
};

// A mouse move. windowX is the cursor's distance from the window's outer left edge, frame included.
// Updates the separator's hot state and colour, or moves it during a drag.
MouseMoveEffect MouseMove(ListingLayout& layout, ListingPointer& pointer, int windowX, bool leftButtonDown);

}  // namespace vudu

#endif
