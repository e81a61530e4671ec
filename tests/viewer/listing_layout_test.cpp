/*
 * Tests PaintListing, which turns a layout and the row table into draw operations, along with the
 * layout and scroll arithmetic around it. The operations start with the address-column fill, add
 * column, highlight and selection fills, then texts with all address texts before the instruction
 * texts, and end with the separator line. The tests pick operations out by kind and index.
 */
#include "viewer/listing_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vudu {
namespace {

std::vector<ListingRow> EmptyTable() { return std::vector<ListingRow>(RowCapacity); }

void SetRow(ListingRow& row, const char* address, const char* text, Colour ink, Colour back) {
    std::snprintf(row.AddressText, sizeof row.AddressText, "%s", address);
    std::snprintf(row.InstructionText, sizeof row.InstructionText, "%s", text);
    row.TextColour = ink;
    row.BackColour = back;
}

std::vector<DrawOp> OpsOf(const std::vector<DrawOp>& ops, DrawKind kind) {
    std::vector<DrawOp> out;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(out),
                 [&](const DrawOp& op) { return op.Kind == kind; });
    return out;
}

// The instruction-column text of the row painted in band b (the address texts come first).
DrawOp InstructionTextOp(const std::vector<DrawOp>& ops, int band) {
    // .at fails the test when band is past the 25 instruction texts that a 13-pixel row gives.
    return OpsOf(ops, DrawKind::Text).at(25 + static_cast<std::size_t>(band));
}

TEST(ListingLayout, StartUpPaintShowsTheEmptyColumnsAndTheGreySeparator) {
    const ListingLayout layout = MakeListingLayout(13, 5);
    // Address column 120 wide plus text column 240 span the listing from x 191 to 551.
    EXPECT_EQ(layout.TextColumnWidth, 240);
    const std::vector<ListingRow> rows = EmptyTable();
    const std::vector<DrawOp> ops = PaintListing(layout, rows, 0);

    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops.front(), (DrawOp{DrawKind::Fill, {191, 4, 311, 320}, PaleGreen, {}}));
    EXPECT_EQ(ops.back(), (DrawOp{DrawKind::Line, {311, 4, 311, 319}, SeparatorGrey, {}}));
    const std::vector<DrawOp> fills = OpsOf(ops, DrawKind::Fill);
    ASSERT_EQ(fills.size(), 2u);  // no highlight and no selection on empty rows
    EXPECT_EQ(fills[1], (DrawOp{DrawKind::Fill, {311, 4, 551, 320}, White, {}}));

    // With the 13-pixel font 25 rows are visible from y 5, the last one cut at ListBottom.
    const std::vector<DrawOp> texts = OpsOf(ops, DrawKind::Text);
    ASSERT_EQ(texts.size(), 50u);
    // Rows are 13 pixels tall from y 5, so band 24 starts at 5 + 24 * 13 = 317 and is clipped at
    // 320. Texts start 6 pixels into the address column and 10 pixels past the separator.
    EXPECT_EQ(texts[0].Area, (Rect{197, 5, 311, 18}));
    EXPECT_EQ(texts[24].Area, (Rect{197, 317, 311, 320}));
    EXPECT_EQ(texts[25].Area, (Rect{321, 5, 551, 18}));
    for (const DrawOp& text : texts) EXPECT_EQ(text.Text, "");
}

TEST(ListingLayout, RowsShowTheirColoursHighlightAndAddressWidth) {
    ListingLayout layout = MakeListingLayout(13, 6);
    std::vector<ListingRow> rows = EmptyTable();
    SetRow(rows[0], "0000000000401000", "jno 401260h", Cyan, Yellow);
    SetRow(rows[1], "0000000140001000", "nop", Black, White);
    SetRow(rows[2], "0000000000401002", "ret ", Black, Black);  // black counts as no highlight

    // With 0 as the last argument, addresses show only their low 8 digits, even when the upper
    // digits are not zero. With 64 they show all 16.
    std::vector<DrawOp> ops = PaintListing(layout, rows, 0);
    const std::vector<DrawOp> texts = OpsOf(ops, DrawKind::Text);
    EXPECT_EQ(texts[0].Text, "00401000");
    EXPECT_EQ(texts[1].Text, "40001000");
    const DrawOp jno = InstructionTextOp(ops, 0);
    EXPECT_EQ(jno.Text, "jno 401260h");
    EXPECT_EQ(jno.Ink, Cyan);
    // The highlight is about as wide as the text: (11 + 2) characters of 6 pixels from x 316.
    const std::vector<DrawOp> fills = OpsOf(ops, DrawKind::Fill);
    // Only row 0 adds a highlight fill: neither the White back of row 1 nor the Black back of row
    // 2 adds one.
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[2], (DrawOp{DrawKind::Fill, {321, 5, 311 + 5 + 13 * 6, 18}, Yellow, {}}));

    ops = PaintListing(layout, rows, 64);
    EXPECT_EQ(OpsOf(ops, DrawKind::Text)[1].Text, "0000000140001000");

    // The longest text a row holds is painted whole, and its highlight stops at ListRight.
    const std::string longest(sizeof rows[0].InstructionText - 1, 'x');
    SetRow(rows[0], "0000000000401000", longest.c_str(), Red, Yellow);
    ops = PaintListing(layout, rows, 0);
    // The long text's highlight would reach past x 551 and is cut there.
    EXPECT_EQ(OpsOf(ops, DrawKind::Fill)[2].Area.Right, 551);
    EXPECT_EQ(InstructionTextOp(ops, 0).Text, longest);
}

TEST(ListingLayout, SelectedRowIsBlackOnLightGreyAcrossBothColumns) {
    const ListingLayout layout = MakeListingLayout(13, 6);
    std::vector<ListingRow> rows = EmptyTable();
    SetRow(rows[1], "0000000000401000", "jno 401260h", Cyan, Yellow);
    rows[1].Selected = true;

    const std::vector<DrawOp> ops = PaintListing(layout, rows, 0);
    const std::vector<DrawOp> fills = OpsOf(ops, DrawKind::Fill);
    // Selection replaces the highlight. Grey covers band 1 (y 18 to 31) in both columns and no
    // yellow fill is added. The text turns Black over Cyan and takes the full column as its area.
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[1], (DrawOp{DrawKind::Fill, {191, 18, 311, 31}, SelectionGrey, {}}));
    EXPECT_EQ(fills[3], (DrawOp{DrawKind::Fill, {311, 18, 551, 31}, SelectionGrey, {}}));
    const DrawOp text = InstructionTextOp(ops, 1);
    EXPECT_EQ(text.Ink, Black);
    EXPECT_EQ(text.Area, (Rect{321, 18, 551, 31}));
}

TEST(ListingLayout, ScrolledPastTheTableShowsEmptyRows) {
    ListingLayout layout = MakeListingLayout(13, 6);
    std::vector<ListingRow> rows = EmptyTable();
    SetRow(rows[199], "0000000000401000", "last", Black, White);
    SetRow(rows[200], "0000000000401000", "never written by a walk", Black, White);

    layout.TopRow = 199;
    std::vector<DrawOp> ops = PaintListing(layout, rows, 0);
    EXPECT_EQ(InstructionTextOp(ops, 0).Text, "last");

    // A table shorter than the view reads as empty rows rather than past its end.
    rows.resize(210);
    layout.TopRow = LineCount;
    ops = PaintListing(layout, rows, 0);
    // Bands past the 210-row table still emit an empty text, so the count stays at 50.
    EXPECT_EQ(OpsOf(ops, DrawKind::Text).size(), 50u);
    EXPECT_EQ(InstructionTextOp(ops, 24).Text, "");
}

TEST(ListingLayout, ColumnsFollowTheSeparator) {
    ListingLayout layout = MakeListingLayout(13, 6);
    layout.AddressColumnWidth = 0;
    layout.TextColumnWidth = 360;
    const std::vector<ListingRow> rows = EmptyTable();
    const std::vector<DrawOp> ops = PaintListing(layout, rows, 0);
    // The columns follow the widths. A zero address column collapses its fill and the separator to
    // x 191, and its text box has left 197 past right 191. The instruction text starts 10 pixels
    // on, at 201, and ends at 191 + 360 = 551.
    EXPECT_EQ(OpsOf(ops, DrawKind::Fill)[0].Area, (Rect{191, 4, 191, 320}));
    EXPECT_EQ(OpsOf(ops, DrawKind::Text)[0].Area, (Rect{197, 5, 191, 18}));  // clipped to nothing
    EXPECT_EQ(InstructionTextOp(ops, 0).Area, (Rect{201, 5, 551, 18}));
    EXPECT_EQ(ops.back().Area, (Rect{191, 4, 191, 319}));
}

TEST(ListingLayout, FontHeightBelowOnePixelCountsAsOne) {
    // Font heights of zero or below give a row height of 1 rather than zero or a negative height.
    EXPECT_EQ(MakeListingLayout(0, 0).RowHeight, 1);
    EXPECT_EQ(MakeListingLayout(-4, 3).RowHeight, 1);
}

// Expected is the new top row, or nullopt when the request leaves nothing to change. Thumb is read
// only for Thumb requests, so Other with 7 still gives 42.
struct ScrollCase {
    int Top;
    ScrollRequest Request;
    int Thumb;
    std::optional<int> Expected;
};

TEST(ListingLayout, ScrollRequests) {
    // Tops range from 0 to 200: LineUp at 0 and LineDown at 200 give nullopt, and Thumb clamps
    // 5000 to 200 and -3 to 0. PageUp moves 5 rows only from a top above 5 (10 to 5, 6 to 1) and
    // otherwise returns the top as it is. PageDown moves 194 to 199 but gives nullopt from 195.
    const ScrollCase cases[] = {
        {17, ScrollRequest::Top, 0, 0},         {17, ScrollRequest::Bottom, 0, 200},
        {1, ScrollRequest::LineUp, 0, 0},       {0, ScrollRequest::LineUp, 0, std::nullopt},
        {199, ScrollRequest::LineDown, 0, 200}, {200, ScrollRequest::LineDown, 0, std::nullopt},
        {10, ScrollRequest::PageUp, 0, 5},      {6, ScrollRequest::PageUp, 0, 1},
        {5, ScrollRequest::PageUp, 0, 5},       {3, ScrollRequest::PageUp, 0, 3},  // unchanged, yet repainted
        {194, ScrollRequest::PageDown, 0, 199}, {195, ScrollRequest::PageDown, 0, std::nullopt},
        {0, ScrollRequest::Thumb, 120, 120},    {0, ScrollRequest::Thumb, 5000, 200},
        {9, ScrollRequest::Thumb, -3, 0},       {42, ScrollRequest::Other, 7, 42},
    };
    for (const ScrollCase& c : cases) {
        EXPECT_EQ(ScrollTopRow(c.Top, c.Request, c.Thumb), c.Expected)
            << "top " << c.Top << " request " << static_cast<int>(c.Request);
    }
}

}  // namespace
}  // namespace vudu
