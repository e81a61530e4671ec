/*
 * Tests the listing's pointer handling: which window pixels belong to the listing and which row
 * they hit, how plain, Shift and Control clicks change the rows' Selected flags and the pointer's
 * anchor, and how the column separator turns hot and is dragged. One layout and one ListingPointer
 * are carried from call to call, so each expectation depends on the calls before it in the same
 * test.
 */
#include "viewer/listing_selection.h"

#include <gtest/gtest.h>

#include <vector>

#include "selected_rows.h"

namespace vudu {
namespace {

TEST(ListingSelection, ListingAreaIsOpenAndRowsCountFromListTop) {
    ListingLayout layout = MakeListingLayout(13, 6);
    // The bounds are inclusive, x from 192 to 550 and y from 5 to 319, and each pair checks one
    // pixel on an edge and one just off it.
    EXPECT_TRUE(InListingArea(layout, 192, 5));
    EXPECT_TRUE(InListingArea(layout, 550, 319));
    EXPECT_FALSE(InListingArea(layout, 191, 100));
    EXPECT_FALSE(InListingArea(layout, 551, 100));
    EXPECT_FALSE(InListingArea(layout, 300, 4));
    EXPECT_FALSE(InListingArea(layout, 300, 320));

    layout.TopRow = 40;
    EXPECT_EQ(RowAt(layout, 5), 40);  // the first row's top pixel row
    EXPECT_EQ(RowAt(layout, 16), 40);
    // The expected rows fit TopRow plus (y - 4) / 13, so (17 - 4) / 13 = 1 and (319 - 4) / 13 =
    // 24.
    EXPECT_EQ(RowAt(layout, 17), 41);
    EXPECT_EQ(RowAt(layout, 319), 40 + 24);
}

TEST(ListingSelection, ShiftSelectsARangeAndControlTogglesOneRow) {
    std::vector<ListingRow> rows(RowCapacity);
    ListingPointer pointer;
    // Row 100 starts selected so the first plain click shows that it clears every other row.
    rows[100].Selected = true;

    ClickRow(rows, pointer, 3, false, false);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{3}));
    ClickRow(rows, pointer, 7, true, false);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(pointer.SelectionAnchor, 3);
    // Control toggles only the clicked row and moves the anchor to it.
    ClickRow(rows, pointer, 5, false, true);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{3, 4, 6, 7}));
    EXPECT_EQ(pointer.SelectionAnchor, 5);
    ClickRow(rows, pointer, 5, false, true);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{3, 4, 5, 6, 7}));

    // Shift and Control together act as Shift; a range towards the top works too.
    ClickRow(rows, pointer, 1, true, true);
    // Rows 6 and 7 stay selected, so a Shift range adds rows 1 to 5 from anchor 5 to the selection
    // and leaves the anchor in place.
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(pointer.SelectionAnchor, 5);

    ClickRow(rows, pointer, 9, false, false);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{9}));
}

TEST(ListingSelection, ShiftBeforeAnyClickStartsAtRowZero) {
    std::vector<ListingRow> rows(RowCapacity);
    ListingPointer pointer;
    // A fresh pointer's anchor is 0.
    ClickRow(rows, pointer, 2, true, false);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{0, 1, 2}));
}

TEST(ListingSelection, RowsPastTheWalkAreSelectableButNothingPastTheTable) {
    std::vector<ListingRow> rows(RowCapacity);
    ListingPointer pointer;
    ClickRow(rows, pointer, 210, false, false);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{210}));

    // A Control click past the table changes no row but still moves the anchor.
    ClickRow(rows, pointer, RowCapacity + 5, false, true);
    EXPECT_EQ(pointer.SelectionAnchor, RowCapacity + 5);
    // The range from that anchor is clipped to the table, adding its last two rows while row 210
    // stays.
    ClickRow(rows, pointer, RowCapacity - 2, true, false);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{210, RowCapacity - 2, RowCapacity - 1}));
    ClickRow(rows, pointer, RowCapacity + 1, false, false);
    EXPECT_TRUE(SelectedRows(rows).empty());
}

TEST(ListingSelection, SeparatorTurnsHotNearItsEdgeWithTheButtonUp) {
    ListingLayout layout = MakeListingLayout(13, 6);
    ListingPointer pointer;
    // The hot x is ListLeft + AddressColumnWidth + 2 = 313, measured from the window's outer edge.
    for (int x : {312, 313, 314}) {
        // Hot means within one pixel of 313; this changes the cursor and colour but needs no
        // repaint.
        const MouseMoveEffect effect = MouseMove(layout, pointer, x, false);
        EXPECT_TRUE(pointer.SeparatorHot) << x;
        EXPECT_EQ(layout.SeparatorColour, SeparatorHotRed);
        EXPECT_EQ(effect.Cursor, CursorShape::HorizontalResize);
        EXPECT_TRUE(effect.ChangeCursor);
        EXPECT_FALSE(effect.RepaintListing);
    }
    for (int x : {311, 315, 20}) {
        const MouseMoveEffect effect = MouseMove(layout, pointer, x, false);
        EXPECT_FALSE(pointer.SeparatorHot) << x;
        EXPECT_EQ(layout.SeparatorColour, SeparatorGrey);
        EXPECT_EQ(effect.Cursor, CursorShape::Default);
    }
}

TEST(ListingSelection, DraggingTheSeparatorStaysWithinItsLimits) {
    ListingLayout layout = MakeListingLayout(13, 6);
    ListingPointer pointer;

    // With the button down and the separator not hot nothing moves.
    MouseMoveEffect effect = MouseMove(layout, pointer, 250, true);
    EXPECT_FALSE(effect.ChangeCursor);
    EXPECT_EQ(layout.AddressColumnWidth, 120);

    MouseMove(layout, pointer, 313, false);
    ASSERT_TRUE(pointer.SeparatorHot);
    struct DragCase {
        int X;
        int Width;
    };
    // The width is X - 191 clamped to 0 through 350, as 250 - 191 = 59 and 541 - 191 = 350, and
    // the text column gets the rest of 360.
    for (const DragCase& c : {DragCase{250, 59}, DragCase{190, 0}, DragCase{191, 0}, DragCase{541, 350},
                              DragCase{542, 350}, DragCase{900, 350}}) {
        effect = MouseMove(layout, pointer, c.X, true);
        EXPECT_EQ(layout.AddressColumnWidth, c.Width) << c.X;
        EXPECT_EQ(layout.TextColumnWidth, 360 - c.Width) << c.X;
        EXPECT_TRUE(effect.RepaintListing);
        EXPECT_EQ(effect.Cursor, CursorShape::HorizontalResize);
    }
    // The next move with the button up decides the hot state again, at the moved separator.
    MouseMove(layout, pointer, 191 + 350 + 2, false);
    EXPECT_TRUE(pointer.SeparatorHot);
    MouseMove(layout, pointer, 313, false);
    EXPECT_FALSE(pointer.SeparatorHot);
}

}  // namespace
}  // namespace vudu
