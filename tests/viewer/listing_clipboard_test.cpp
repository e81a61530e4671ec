/*
 * Checks how selected rows become clipboard text: each selected walked row adds its instruction
 * text and CR LF, in row order. Address texts, unselected rows and rows from LineCount on are left
 * out.
 */
#include "viewer/clipboard_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vudu {
namespace {

// snprintf cuts the text to fit the fixed buffer and ends it with a terminator, so an overlong
// text keeps only its first sizeof - 1 characters.
void SetText(ListingRow& row, const std::string& text) {
    std::snprintf(row.InstructionText, sizeof row.InstructionText, "%s", text.c_str());
}

TEST(ListingClipboard, SelectedInstructionTextsEndWithCrLf) {
    std::vector<ListingRow> rows(RowCapacity);
    SetText(rows[0], "push ebp");
    SetText(rows[1], "mov ebp, esp");
    SetText(rows[2], "ret ");
    std::snprintf(rows[0].AddressText, sizeof rows[0].AddressText, "%s", "0000000000401000");
    // The address text on row 0 plays no part: with nothing selected the copy is empty.
    EXPECT_EQ(CopyInstructionsText(rows), "");

    rows[0].Selected = true;
    rows[2].Selected = true;
    EXPECT_EQ(CopyInstructionsText(rows), "push ebp\r\nret \r\n");

    // Rows past the walk are selectable but never copied.
    rows[LineCount].Selected = true;
    SetText(rows[LineCount], "stale");
    EXPECT_EQ(CopyInstructionsText(rows), "push ebp\r\nret \r\n");
}

TEST(ListingClipboard, LongTextsAreCopiedWhole) {
    std::vector<ListingRow> rows(RowCapacity);
    const std::string longest(sizeof rows[0].InstructionText - 1, 'x');
    for (int i = 0; i < LineCount; ++i) {
        SetText(rows[static_cast<std::size_t>(i)], longest);
        rows[static_cast<std::size_t>(i)].Selected = true;
    }
    const std::string text = CopyInstructionsText(rows);
    // Each row adds its whole text plus two bytes of CR LF, so nothing is cut at the buffer's
    // length.
    EXPECT_EQ(text.size(), static_cast<std::size_t>(LineCount) * (longest.size() + 2));
    EXPECT_EQ(text.substr(0, longest.size() + 2), longest + "\r\n");
}

}  // namespace
}  // namespace vudu
