/*
 * Tests the mapping from keys, modifiers, focus and double-clicks to listing commands, and the
 * scroll and selection arithmetic those commands run on a row table and a layout. Key results
 * depend on which control has focus. Scroll and selection results are top rows and selected-row
 * sets, checked against a 13-pixel-font layout that shows 24 whole rows.
 */
#include "viewer/listing_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "selected_rows.h"

namespace vudu {
namespace {

// Modifier flags are given in the order Ctrl, Alt, Shift, and None has all three false.
constexpr KeyModifiers None{};
constexpr KeyModifiers Ctrl{true, false, false};
constexpr KeyModifiers Alt{false, true, false};
constexpr KeyModifiers Shift{false, false, true};

TEST(ListingCommands, KeysGiveTheirCommandOnlyWhereTheyBelong) {
    using C = ListingCommand;
    struct Case {
        Key key;
        KeyModifiers modifiers;
        C listing, addressBox, otherControl;
    };
    // Each case gives the command for the listing, the address box and any other control, so a key
    // that the address box handles itself maps to None there.
    const Case cases[] = {
        {Key::Up, None, C::SelectPrevious, C::None, C::None},
        {Key::Down, None, C::SelectNext, C::None, C::None},
        {Key::Down, Shift, C::SelectNext, C::None, C::None},
        {Key::PageUp, None, C::PageUp, C::None, C::None},
        {Key::PageDown, None, C::PageDown, C::None, C::None},
        {Key::Home, None, C::ScrollHome, C::None, C::None},
        {Key::End, None, C::ScrollEnd, C::None, C::None},
        // Enter follows in the listing; elsewhere it stays the default button's.
        {Key::Enter, None, C::Follow, C::None, C::None},
        {Key::Enter, Alt, C::None, C::None, C::None},
        // Backspace edits the address box and goes back everywhere else.
        {Key::Backspace, None, C::Back, C::None, C::Back},
        {Key::Backspace, Ctrl, C::None, C::None, C::None},
        {Key::Left, Alt, C::Back, C::Back, C::Back},
        {Key::Right, Alt, C::Forward, C::Forward, C::Forward},
        {Key::Left, None, C::None, C::None, C::None},
        {Key::Right, Ctrl, C::None, C::None, C::None},
        // The address box keeps its own Ctrl+C and Ctrl+A.
        {Key::C, Ctrl, C::CopyInstructions, C::None, C::None},
        {Key::A, Ctrl, C::SelectAll, C::None, C::None},
        {Key::C, None, C::None, C::None, C::None},
        {Key::G, Ctrl, C::GoToAddressBox, C::GoToAddressBox, C::GoToAddressBox},
        {Key::O, Ctrl, C::OpenFile, C::OpenFile, C::OpenFile},
        {Key::O, Alt, C::None, C::None, C::None},
        {Key::Other, Ctrl, C::None, C::None, C::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(CommandForKey(c.key, c.modifiers, Focus::Listing), c.listing);
        EXPECT_EQ(CommandForKey(c.key, c.modifiers, Focus::AddressBox), c.addressBox);
        EXPECT_EQ(CommandForKey(c.key, c.modifiers, Focus::OtherControl), c.otherControl);
    }
}

TEST(ListingCommands, ADoubleClickFollowsOnlyInsideTheListing) {
    const ListingLayout layout = MakeListingLayout(13, 5);
    // x 191 and y 4 are the listing's left and top edges, where its fills begin, and they count as
    // outside. (400, 100) lies within the listing.
    EXPECT_EQ(CommandForDoubleClick(layout, 400, 100), ListingCommand::Follow);
    EXPECT_EQ(CommandForDoubleClick(layout, 191, 100), ListingCommand::None);
    EXPECT_EQ(CommandForDoubleClick(layout, 400, 4), ListingCommand::None);
}

TEST(ListingCommands, KeysScrollKeepingTheLastWalkedRowInView) {
    const ListingLayout layout = MakeListingLayout(13, 5);
    ASSERT_EQ(RowsShown(layout), 24);
    struct Case {
        int top;
        ListingCommand command;
        int expected;
    };
    // From top 50, ScrollEnd gives 176, so rows 176 to 199 fill the 24 shown rows. PageDown adds
    // 23 (50 to 73) and PageUp subtracts 23. PageDown keeps a top that is already past 176, while
    // PageUp first comes back to 176: 176 - 23 = 153.
    const Case cases[] = {
        {50, ListingCommand::ScrollHome, 0},  {50, ListingCommand::ScrollEnd, 176},
        {50, ListingCommand::PageDown, 73},   {170, ListingCommand::PageDown, 176},
        {200, ListingCommand::PageDown, 200},  // the scroll bar went further; a page down stays
        {50, ListingCommand::PageUp, 27},     {10, ListingCommand::PageUp, 0},
        {200, ListingCommand::PageUp, 153},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyScrollTopRow(c.top, c.command, layout), c.expected) << c.top;
    }
}

TEST(ListingCommands, UpAndDownMoveOneSelectedRowWithinTheWalkAndScrollToIt) {
    std::vector<ListingRow> rows(RowCapacity);
    ListingPointer pointer;
    ListingLayout layout = MakeListingLayout(13, 5);
    layout.TopRow = 30;

    // Nothing selected: Down starts at the first row shown.
    EXPECT_EQ(MoveSelection(rows, pointer, layout, 1), 30);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{30}));

    // Moves start from SelectionAnchor, not from the other selected rows, and each move clears
    // rows 31 and 32 and selects only the new row.
    rows[31].Selected = rows[32].Selected = true;
    pointer.SelectionAnchor = 53;
    rows[53].Selected = true;
    EXPECT_EQ(MoveSelection(rows, pointer, layout, 1), 31);  // row 54 is the first one below the view
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{54}));
    // The anchor follows the moved selection, so the next move continues from row 54.
    EXPECT_EQ(pointer.SelectionAnchor, 54);

    layout.TopRow = 40;
    pointer.SelectionAnchor = 40;
    // A row above the view becomes the new top row.
    EXPECT_EQ(MoveSelection(rows, pointer, layout, -1), 39);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{39}));

    pointer.SelectionAnchor = 0;
    layout.TopRow = 0;
    // Up at row 0 stays at 0 and keeps that row selected.
    EXPECT_EQ(MoveSelection(rows, pointer, layout, -1), 0);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{0}));

    pointer.SelectionAnchor = 230;  // a click past the walk, then Down: back to the last walked row
    rows[230].Selected = true;
    layout.TopRow = 200;
    // The returned top is the last walked row itself, so that row is drawn in the view's first
    // band.
    EXPECT_EQ(MoveSelection(rows, pointer, layout, 1), LineCount - 1);
    EXPECT_EQ(SelectedRows(rows), (std::vector<int>{LineCount - 1}));
}

// A selection past the walk, here row 220, is cleared. Rows 0 to LineCount - 1 are selected, and
// the anchor moves to 0 whatever its value was.
TEST(ListingCommands, SelectAllTakesTheWalkedRowsOnly) {
    std::vector<ListingRow> rows(RowCapacity);
    rows[220].Selected = true;
    ListingPointer pointer{12, false};
    SelectAllRows(rows, pointer);
    const std::vector<int> selected = SelectedRows(rows);
    ASSERT_EQ(selected.size(), static_cast<std::size_t>(LineCount));
    EXPECT_EQ(selected.front(), 0);
    EXPECT_EQ(selected.back(), LineCount - 1);
    EXPECT_EQ(pointer.SelectionAnchor, 0);
}

}  // namespace
}  // namespace vudu
