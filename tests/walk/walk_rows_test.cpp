/*
 * Tests the walk and its text output. The first two tests load a small code image, walk it from a
 * start address and check what each row records: which jumps were followed before it, how many
 * rows there are, and the status and end reached. The third builds an image with an import table
 * and exports, then compares three rows and an end record with exact JSON. The last checks how
 * wide AddressText writes an address.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_builder.h"
#include "walk/address_text.h"
#include "walk/walk_rows.h"

namespace vudu {
namespace {

using test::CodeLayout;
using test::TableImage;

TEST(WalkRows, RowsSayWhichJumpsWereFollowedBeforeThem) {
    // Each case gives the code bytes and what the `Followed` field should hold for the first rows
    // only; rows past that list are not compared.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<std::vector<uint64_t>> followed;  // of the first rows
    };
    const std::vector<Case> cases = {
        {"a junk jump", {0xEB, 0x03, 0xE8, 0xFF, 0xFF, 0x90, 0xC3}, {{0x401000}, {}}},
        {"a chain of two", {0xEB, 0x01, 0xCC, 0xEB, 0x00, 0x90}, {{0x401000, 0x401003}}},
        {"a conditional pair", {0x74, 0x03, 0x75, 0x01, 0xE8, 0xC3}, {{}, {0x401002}}},
        {"no jumps", {0x90, 0xC3}, {{}, {}}},
    };
    for (const Case& c : cases) {
        // Each case loads its own image and walks from 0x401000.
        const LoadResult r = test::Load(CodeLayout(c.code));
        ASSERT_TRUE(r.Image);
        const WalkReport report = WalkRows(*r.Image, 0x401000, LineCount);
        ASSERT_EQ(report.End, WalkEnd::Completed) << c.name;
        // This is an ASSERT rather than an EXPECT so that the loop below never indexes past the
        // rows the walk produced.
        ASSERT_GE(report.Rows.size(), c.followed.size()) << c.name;
        for (size_t i = 0; i < c.followed.size(); ++i)
            EXPECT_EQ(report.Rows[i].Followed, c.followed[i]) << c.name;
    }
}

// The same two-byte image is walked with three counts. The rows always number exactly the count
// asked for, and the status is "--> N lines disassembled !" except at 200, where it is
// CompletedStatus.
TEST(WalkRows, TheCountSetsTheRowsAndTheStatus) {
    const LoadResult r = test::Load(CodeLayout({0x90, 0xC3}));
    ASSERT_TRUE(r.Image);
    const struct {
        int count;
        const char* status;
    } cases[] = {
        {1, "--> 1 lines disassembled !"}, {200, CompletedStatus}, {250, "--> 250 lines disassembled !"}};
    for (const auto& c : cases) {
        const WalkReport report = WalkRows(*r.Image, 0x401000, c.count);
        EXPECT_EQ(report.End, WalkEnd::Completed);
        EXPECT_EQ(report.Rows.size(), static_cast<size_t>(c.count));
        EXPECT_EQ(report.Status, c.status);
    }
    // 0x501000 lies outside the loaded image, so the walk ends OutOfRange with no rows at all.
    const WalkReport out = WalkRows(*r.Image, 0x501000, 5);
    EXPECT_EQ(out.End, WalkEnd::OutOfRange);
    EXPECT_EQ(out.Status, OutOfRangeStatus);
    EXPECT_TRUE(out.Rows.empty());
}

// Through the import table into the exports: call [ExitProcess] at Alpha, a junk jump, ret at #9.
TEST(WalkRows, JsonRowsCarryBytesBranchesLabelsAndRefs) {
    TableImage table(false);
    const std::vector<uint8_t> code = {0xFF, 0x15, 0x60, 0x13, 0x40, 0x00, 0xEB,
                                       0x00, 0xC3, 0xE8, 0xF2, 0xFF, 0xFF, 0xFF};
    // In this layout, raw offset 0x200 is loaded at 0x401200, which is where the walk below
    // starts.
    std::copy(code.begin(), code.end(), table.raw.begin() + 0x200);
    const LoadResult r = test::Load(table.Layout());
    ASSERT_TRUE(r.Image);
    // Three rows are asked for. The second row starts at 00401208, not 00401206, because the jump
    // at 00401206 was followed rather than listed; it shows up in that row's "followed" array
    // instead.
    const WalkReport report = WalkRows(*r.Image, 0x401200, 3);
    ASSERT_EQ(report.Rows.size(), 3u);
    const char* expected[] = {
        R"({"address": "00401200", "bytes": "FF1560134000", "length": 6, "text": "call near dword ptr [401360h]", )"
        R"("text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 3, "branch_condition": 0, )"
        R"("branch_target": null, "followed": [], "label": "Alpha", "ref": "KERNEL32.dll!ExitProcess"})",
        R"({"address": "00401208", "bytes": "C3", "length": 1, "text": "ret ", "text_colour": "#000000", )"
        R"("back_colour": "#00FFFF", "branch_kind": 4, "branch_condition": 0, "branch_target": null, )"
        R"("followed": ["00401206"], )"
        R"("label": "#9", "ref": null})",
        R"({"address": "00401209", "bytes": "E8F2FFFFFF", "length": 5, "text": "call 401200h", )"
        R"("text_colour": "#000000", "back_colour": "#00FFFF", "branch_kind": 3, "branch_condition": 0, )"
        R"("branch_target": "00401200", )"
        R"("followed": [], "label": null, "ref": "Alpha"})",
    };
    // Each row's JSON carries the hex bytes, the branch fields, the label and the reference name.
    // An unknown target or reference is written as null.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(RowJson(report.Rows[i], 0), expected[i]);
    // WalkEndJson escapes the quotes inside the status, writes WalkEnd::Loop as "loop" and
    // InstructionSet::Modern as "modern".
    EXPECT_EQ(WalkEndJson("--> a \"quoted\" text", WalkEnd::Loop, 0x401200, 0, InstructionSet::Modern),
              R"({"status": "--> a \"quoted\" text", "end": "loop", "start": "00401200", "isa": "modern"})");
}

// A width of 64 gives 16 digits. Anything else gives 8 digits of the low 32 bits, so
// 0x1234567890ABCDEF is written as "90ABCDEF".
TEST(AddressText, WritesSixteenOrEightDigits) {
    EXPECT_EQ(AddressText(0x140001000, 64), "0000000140001000");
    EXPECT_EQ(AddressText(0x401000, 0), "00401000");
    EXPECT_EQ(AddressText(0x1234567890ABCDEF, 0), "90ABCDEF");
    EXPECT_EQ(AddressText(0xFFFFFFFFFFFFFFFF, 64), "FFFFFFFFFFFFFFFF");
}

}  // namespace
}  // namespace vudu
