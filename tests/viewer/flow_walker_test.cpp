/*
 * Tests the flow walker on PE images built in memory. Each case puts a short code piece at rva
 * 1000, loads it, walks from an address text and checks the rows' addresses, texts and colours.
 * CodeLayout and test::Load build the image, WalkImage runs Walk and collects the rows, and
 * ExpectRows compares a prefix of them. Further tests cover how walks end (cycles, the file's end,
 * bad or out-of-range addresses) and the classic and modern instruction sets. They also call
 * MapAddress, ParseAddress and ColoursFor directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/flow_walker.h"
#include "listing_walk.h"
#include "walk/address_text.h"
#include "pe_builder.h"

namespace vudu {
namespace {

using test::CodeLayout;
using test::PeLayout;
using test::WalkImage;
using test::WalkResult;

// address is compared through ShownAddress, so it has eight digits for 32-bit images and sixteen
// for 64-bit ones.
struct ExpectedRow {
    const char* address;  // as the view shows it
    const char* text;
    Colour textColour;
    Colour backColour;
};

// Records a failed load without stopping the test and returns a null image.
std::shared_ptr<const ImageBuffer> LoadCode(std::vector<uint8_t> code, bool wide = false) {
    const LoadResult r = test::Load(CodeLayout(std::move(code), wide));
    EXPECT_TRUE(r.Image) << Describe(r.Error);
    return r.Image;
}

void ExpectRows(const WalkResult& walk, uint32_t mode, const std::vector<ExpectedRow>& expected,
                const std::string& label) {
    // Only the first expected.size() rows are compared; rows the walk writes after them are not
    // checked.
    ASSERT_GE(walk.Rows.size(), expected.size()) << label;
    for (size_t i = 0; i < expected.size(); ++i) {
        const ListingRow& row = walk.Rows[i];
        EXPECT_STREQ(ShownAddress(row, mode), expected[i].address) << label << " row " << i;
        EXPECT_STREQ(row.InstructionText, expected[i].text) << label << " row " << i;
        EXPECT_EQ(row.TextColour, expected[i].textColour) << label << " row " << i;
        EXPECT_EQ(row.BackColour, expected[i].backColour) << label << " row " << i;
    }
}

// Short pieces of 32-bit code at 401000, each walked from its first byte; the rows the walk must
// start with.
TEST(Walk, FollowsJumpsAndPairsOfConditionalJumps) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<ExpectedRow> rows;
    };
    // Code starts at 401000, so byte i is at 401000 + i. An unconditional jump inside the image is
    // followed without a row: EB 03 at 401000 goes to 401002 + 3 = 401005, the first row. In a
    // pair, only the first conditional jump is listed and the second one's target is followed.
    // Example: loop at 401000 targets 401004 and jne at 401002 targets 401005, so the walk goes on
    // at 401005.
    const std::vector<Case> cases = {
        {"short jump over junk",
         {0xEB, 0x03, 0xE8, 0xFF, 0xFF, 0x90, 0xC3},
         {{"00401005", "nop", Black, White}, {"00401006", "ret ", Black, Cyan}}},
        {"near jump over junk",
         {0xE9, 0x02, 0x00, 0x00, 0x00, 0xE8, 0x0F, 0x90},
         {{"00401007", "nop", Black, White}}},
        {"opposite pair: the first is listed, the second followed",
         {0x74, 0x03, 0x75, 0x01, 0xE8, 0xC3},
         {{"00401000", "je 401005h", Red, Yellow}, {"00401005", "ret ", Black, Cyan}}},
        {"the second jump's condition does not matter",
         {0x74, 0x03, 0x74, 0x01, 0xE8, 0xC3},
         {{"00401000", "je 401005h", Red, Yellow}, {"00401005", "ret ", Black, Cyan}}},
        {"a negative condition first",
         {0x75, 0x03, 0x74, 0x01, 0xE8, 0xC3},
         {{"00401000", "jne 401005h", Cyan, Yellow}, {"00401005", "ret ", Black, Cyan}}},
        {"near pair",
         {0x0F, 0x84, 0x06, 0, 0, 0, 0x0F, 0x85, 0x00, 0, 0, 0, 0x90},
         {{"00401000", "je 40100Ch", Red, Yellow}, {"0040100C", "nop", Black, White}}},
        {"the second jump's target is followed, not the first one's",
         {0xE2, 0x02, 0x75, 0x01, 0xC3, 0x90},
         {{"00401000", "loop 401004h", Red, Yellow}, {"00401005", "nop", Black, White}}},
        {"an instruction between two conditional jumps ends the pair",
         {0x74, 0x00, 0x90, 0x75, 0x00, 0xC3},
         {{"00401000", "je 401002h", Red, Yellow},
          {"00401002", "nop", Black, White},
          {"00401003", "jne 401005h", Cyan, Yellow},
          {"00401005", "ret ", Black, Cyan}}},
        {"an undefined opcode ends the pair and is stepped over by one byte",
         {0x74, 0x00, 0xFE, 0x75, 0x00, 0xC3},
         {{"00401000", "je 401002h", Red, Yellow},
          {"00401002", "??? ", Black, Red},
          {"00401003", "jne 401005h", Cyan, Yellow},
          {"00401005", "ret ", Black, Cyan}}},
        {"an unconditional jump after a conditional one is followed and ends the pair",
         {0x74, 0x00, 0xEB, 0x00, 0x75, 0x00, 0xC3},
         {{"00401000", "je 401002h", Red, Yellow}, {"00401004", "jne 401006h", Cyan, Yellow}}},
        {"a jump outside the image is listed and the walk goes on after it",
         {0xE9, 0x00, 0x00, 0x00, 0x10, 0x90},
         {{"00401000", "jmp 10401005h", Black, Yellow}, {"00401005", "nop", Black, White}}},
        {"an indirect jump is listed",
         {0xFF, 0x25, 0x00, 0x30, 0x40, 0x00, 0x90},
         {{"00401000", "jmp near dword ptr [403000h]", Black, Yellow}, {"00401006", "nop", Black, White}}},
        {"a call is listed, not followed",
         {0xE8, 0x01, 0x00, 0x00, 0x00, 0x90, 0xC3},
         {{"00401000", "call 401006h", Black, Cyan}, {"00401005", "nop", Black, White}}},
        {"a lone repeat prefix",
         {0xF3, 0xC3},
         {{"00401000", "rep ", LightGrey, White}, {"00401001", "ret ", Black, Cyan}}},
        {"a long chain of jumps stays below the bound",
         [] {
             // 300 jumps of two bytes fill 600 = 258h bytes, so the nop lands at 401258; 300
             // followed jumps stay below the cycle bound.
             std::vector<uint8_t> chain;
             for (int i = 0; i < 300; ++i) chain.insert(chain.end(), {0xEB, 0x00});
             chain.push_back(0x90);
             return chain;
         }(),
         {{"00401258", "nop", Black, White}}},
    };
    for (const Case& c : cases) {
        const auto image = LoadCode(c.code);
        ASSERT_TRUE(image);
        const WalkResult walk = WalkImage(*image, "401000");
        // A ret does not end the walk: every case still fills all LineCount rows and asks for a
        // repaint.
        EXPECT_EQ(walk.Outcome.End, WalkEnd::Completed) << c.name;
        EXPECT_STREQ(walk.Outcome.Status, CompletedStatus) << c.name;
        EXPECT_TRUE(walk.Outcome.RepaintRequested) << c.name;
        EXPECT_EQ(walk.Outcome.LinesDone, LineCount) << c.name;
        ExpectRows(walk, 0, c.rows, c.name);
    }
}

// The walk follows by branch kind alone, so a modern walk takes the same path as a classic one over
// code both decode alike: the same rows at the same addresses, with the same colours and targets.
TEST(Walk, ModernWalksFollowJumpsAsClassicWalksDo) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        bool wide;
    };
    const std::vector<Case> cases = {
        {"short jump over junk", {0xEB, 0x03, 0xE8, 0xFF, 0xFF, 0x90, 0xC3}, false},
        {"near jump over junk", {0xE9, 0x02, 0x00, 0x00, 0x00, 0xE8, 0x0F, 0x90}, false},
        {"opposite pair", {0x74, 0x03, 0x75, 0x01, 0xE8, 0xC3}, false},
        {"near pair", {0x0F, 0x84, 0x06, 0, 0, 0, 0x0F, 0x85, 0x00, 0, 0, 0, 0x90}, false},
        {"loop and a conditional jump", {0xE2, 0x02, 0x75, 0x01, 0xC3, 0x90}, false},
        {"an undefined opcode between two conditional jumps", {0x74, 0x00, 0xFE, 0x75, 0x00, 0xC3}, false},
        {"a jump outside the image", {0xE9, 0x00, 0x00, 0x00, 0x10, 0x90}, false},
        {"an indirect jump and a call",
         {0xFF, 0x25, 0x00, 0x30, 0x40, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x00, 0xC3},
         false},
        {"a jump cycle", {0x90, 0xEB, 0xFE}, false},
        {"a 64-bit pair around junk", {0x48, 0x89, 0xC8, 0x7C, 0x03, 0x7D, 0x01, 0xE8, 0xC3}, true},
    };
    for (const Case& c : cases) {
        const auto image = LoadCode(c.code, c.wide);
        ASSERT_TRUE(image);
        // Modes as the record spells them: 0 for 32-bit and 64 for 64-bit. The start is the image
        // base plus rva 1000.
        const uint32_t mode = c.wide ? 64 : 0;
        const char* start = c.wide ? "140001000" : "401000";
        Listing classicRows, modernRows;
        const WalkOutcome classic = Walk(*image, start, classicRows);
        const WalkOutcome modern = Walk(*image, start, modernRows, nullptr, InstructionSet::Modern);
        EXPECT_EQ(modern.End, classic.End) << c.name;
        ASSERT_EQ(modern.LinesDone, classic.LinesDone) << c.name;
        for (int i = 0; i < classic.LinesDone; ++i) {
            // Texts are not compared, since the modern set spells some of them differently.
            const ListingRow want = classicRows.Row(i), got = modernRows.Row(i);
            EXPECT_STREQ(ShownAddress(got, mode), ShownAddress(want, mode)) << c.name << " row " << i;
            EXPECT_EQ(got.BranchKind, want.BranchKind) << c.name << " row " << i;
            EXPECT_EQ(got.BranchTarget, want.BranchTarget) << c.name << " row " << i;
            EXPECT_EQ(got.TextColour, want.TextColour) << c.name << " row " << i;
            EXPECT_EQ(got.BackColour, want.BackColour) << c.name << " row " << i;
        }
    }
}

TEST(Walk, AModernWalkShowsTheModernTexts) {
    const auto image = LoadCode({0xEB, 0x03, 0xE8, 0xFF, 0xFF, 0x90, 0xC3});
    Listing listing;
    ASSERT_EQ(Walk(*image, "401000", listing, nullptr, InstructionSet::Modern).End, WalkEnd::Completed);
    EXPECT_STREQ(listing.Row(0).InstructionText, "nop");
    EXPECT_STREQ(listing.Row(1).InstructionText, "ret");  // classic: "ret "
}

TEST(Walk, ListsUndefinedAndInvalidOpcodesIn64BitCode) {
    // The first byte is undefined in 64-bit code and gets no highlight. The next one gets red, the
    // colour ColoursFor gives kind 5. Each is stepped over by one byte, so decoding goes on at
    // 140001002.
    const auto image = LoadCode({0x06, 0x0F, 0x04, 0x48, 0x89, 0xC8}, true);
    const WalkResult walk = WalkImage(*image, "140001000");
    ExpectRows(walk, 64,
               {{"0000000140001000", "??? ", Black, White},  // invalid in 64-bit code: no highlight
                {"0000000140001001", "??? ", Black, Red},
                {"0000000140001002", "add al, 48h", Black, White},
                {"0000000140001004", "mov eax, ecx", Black, White}},
               "64-bit");
}

TEST(Walk, JumpCyclesEndTheWalkAfterTheBound) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        const char* lastAddress;
        const char* lastText;
    };
    // The last row is the jump that closes the cycle, listed when the bound is reached. Example:
    // EB 02 at 401000 goes to 401004 and EB FA there goes back to 401000.
    const std::vector<Case> cases = {
        {"a jump to itself", {0xEB, 0xFE}, "00401000", "jmp 401000h"},
        {"a near jump to itself", {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, "00401000", "jmp 401000h"},
        {"two jumps to each other", {0xEB, 0x02, 0x90, 0x90, 0xEB, 0xFA}, "00401000", "jmp 401004h"},
        {"rows first, then a cycle", {0x90, 0x90, 0xEB, 0xFE}, "00401002", "jmp 401002h"},
    };
    for (const Case& c : cases) {
        const auto image = LoadCode(c.code);
        const WalkResult walk = WalkImage(*image, "401000");
        EXPECT_EQ(walk.Outcome.End, WalkEnd::JumpCycle) << c.name;
        EXPECT_STREQ(walk.Outcome.Status, JumpCycleStatus) << c.name;
        EXPECT_TRUE(walk.Outcome.RepaintRequested) << c.name;
        ASSERT_FALSE(walk.Rows.empty()) << c.name;
        EXPECT_STREQ(ShownAddress(walk.Rows.back(), 0), c.lastAddress) << c.name;
        EXPECT_STREQ(walk.Rows.back().InstructionText, c.lastText) << c.name;
        EXPECT_EQ(walk.Rows.back().BackColour, Yellow) << c.name;
    }
}

// je at 401000 targets 401004 and jne at 401002 targets 401000. As a pair only the je is listed
// and the jne's target followed, so the je repeats until the lines are full and the walk ends
// Completed, not as a cycle.
TEST(Walk, AConditionalPairThatLeadsBackListsItsFirstJumpEachTime) {
    const auto image = LoadCode({0x74, 0x02, 0x75, 0xFC});
    const WalkResult walk = WalkImage(*image, "401000");
    EXPECT_EQ(walk.Outcome.End, WalkEnd::Completed);
    for (const ListingRow& row : walk.Rows) ASSERT_STREQ(row.InstructionText, "je 401004h");
}

// The file ends at 400h: its one section's raw data is 401000 to 4011FF. The section may claim more
// raw bytes than the file holds; those and the zero margin after the file are never code.
TEST(Walk, StopsAtTheEndOfTheFile) {
    // Headers fill the file up to 200 and the section's raw bytes fill 200 to 3FF, so rva 11FF
    // (4011FF) is the file's last byte.
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;  // the section's last bytes, up to the file's end
        uint32_t claimedRawSize;
        const char* start;
        int rows;
        WalkEnd end;
    };
    // The first case needs more bytes than the two before the file's end, so no row is written.
    // Four zero bytes give two rows, two bytes each. Starting at 401200 lies inside the claimed
    // raw data but past the file, which counts as out of range.
    const std::vector<Case> cases = {
        {"an instruction cut by the file's end", {0xB8, 0x78}, 0x200, "4011FE", 0, WalkEnd::Unreadable},
        {"an instruction ending on the file's last byte",
         {0x90, 0xC3},
         0x200,
         "4011FE",
         2,
         WalkEnd::Unreadable},
        {"a section claiming more than the file", {0x90, 0x00}, 0x10000, "4011FE", 1, WalkEnd::Unreadable},
        {"zero bytes that are the file's are code",
         {0x00, 0x00, 0x00, 0x00},
         0x200,
         "4011FC",
         2,
         WalkEnd::Unreadable},
        {"a start past the file, inside the claimed raw data",
         {0x90},
         0x10000,
         "401200",
         0,
         WalkEnd::OutOfRange},
    };
    for (const Case& c : cases) {
        // Nops fill the section up to the tail, so the tail's last byte is at rva 11FF whatever
        // its length.
        std::vector<uint8_t> code(0x200 - c.tail.size(), 0x90);
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        PeLayout layout = CodeLayout(code);
        // Changes only what the header claims; the bytes written and the file's length stay as
        // CodeLayout set them.
        layout.Sections[0].SizeOfRawData = c.claimedRawSize;
        const LoadResult r = test::Load(layout);
        ASSERT_TRUE(r.Image) << c.name;
        ASSERT_EQ(r.Image->FileSize, 0x400u) << c.name;
        const WalkResult walk = WalkImage(*r.Image, c.start);
        EXPECT_EQ(walk.Outcome.End, c.end) << c.name;
        EXPECT_FALSE(walk.Outcome.RepaintRequested) << c.name;
        EXPECT_EQ(walk.Outcome.LinesDone, c.rows) << c.name;
    }
}

TEST(Walk, AJumpPastTheFileIsListedNotFollowed) {
    // E9 to 401300h: inside the section's claimed raw data, past the file's end.
    PeLayout layout = CodeLayout({0xE9, 0xFB, 0x02, 0x00, 0x00, 0x90});
    layout.Sections[0].SizeOfRawData = 0x10000;
    const LoadResult r = test::Load(layout);
    ASSERT_TRUE(r.Image);
    const WalkResult walk = WalkImage(*r.Image, "401000");
    ExpectRows(walk, 0, {{"00401000", "jmp 401300h", Black, Yellow}, {"00401005", "nop", Black, White}},
               "past");
}

TEST(Walk, AWalkThatWrapsToAddressZeroShowsNoHostAddress) {
    // ImageBase FFFFFFFFFFFFF000 with the entry at rva 1000: the entry's address is 0.
    PeLayout layout = CodeLayout({0xE8, 0x00, 0x00, 0x00, 0x00, 0xEB, 0xF9, 0x90}, true);
    layout.ImageBase = 0xFFFFFFFFFFFFF000;
    const LoadResult r = test::Load(layout);
    ASSERT_TRUE(r.Image);
    ASSERT_EQ(AddressText(r.Image->EntryAddress, r.Image->Mode), "0000000000000000");
    const WalkResult walk = WalkImage(*r.Image, AddressText(r.Image->EntryAddress, r.Image->Mode));
    ExpectRows(walk, 64,
               {{"0000000000000000", "call 5h", Black, Cyan}, {"0000000000000005", "jmp 0h", Black, Yellow}},
               "wrapped");
}

TEST(Walk, AddressTextsAreParsedAsTheAddressBoxIs) {
    const auto image = LoadCode({0x90, 0xC3});
    const WalkResult reference = WalkImage(*image, "401000");
    ASSERT_EQ(reference.Outcome.End, WalkEnd::Completed);
    // Leading zeros are allowed up to sixteen digits, and characters after the sixteenth are
    // ignored, as with ZZ.
    for (const char* text : {"00401000", "0000000000401000", "401000", "0000000000401000ZZ"}) {
        const WalkResult walk = WalkImage(*image, text);
        ASSERT_EQ(walk.Rows.size(), reference.Rows.size()) << text;
        for (size_t i = 0; i < walk.Rows.size(); ++i) {
            EXPECT_STREQ(walk.Rows[i].AddressText, reference.Rows[i].AddressText) << text;
            EXPECT_STREQ(walk.Rows[i].InstructionText, reference.Rows[i].InstructionText) << text;
        }
    }
    // A 0x prefix, an empty text, a leading blank, a non-hex digit and a sign are all refused
    // before any range check.
    for (const char* text : {"0x401000", "", " 401000", "40100g", "-1"}) {
        const WalkResult walk = WalkImage(*image, text);
        EXPECT_EQ(walk.Outcome.End, WalkEnd::BadAddress) << text;
        EXPECT_STREQ(walk.Outcome.Status, EnterAddressStatus) << text;
        EXPECT_FALSE(walk.Outcome.RepaintRequested) << text;
        EXPECT_EQ(walk.Outcome.LinesDone, 0) << text;
    }
    // Each parses but does not map: 400000 and 400FFF are headers, 501000 is past the image,
    // 100401000 differs only above bit 32, and the last is the largest value.
    for (const char* text : {"400000", "400FFF", "501000", "100401000", "FFFFFFFFFFFFFFFF"}) {
        const WalkResult walk = WalkImage(*image, text);
        EXPECT_EQ(walk.Outcome.End, WalkEnd::OutOfRange) << text;
        EXPECT_STREQ(walk.Outcome.Status, OutOfRangeStatus) << text;
        EXPECT_FALSE(walk.Outcome.RepaintRequested) << text;
    }
}

TEST(Walk, AnEarlyEndKeepsTheEarlierRowsWithTheirColoursReset) {
    const auto image = LoadCode({0x90, 0xC3});
    Listing listing;
    ASSERT_EQ(WalkImage(*image, "401000", listing).Outcome.End, WalkEnd::Completed);
    // WithRows gives write access to the stored rows; marking row 1 lets the walks below show that
    // a failed walk keeps the selection.
    listing.WithRows([](std::span<ListingRow> rows) { rows[1].Selected = true; });
    for (const char* text : {"nonsense", "501000"}) {
        const WalkResult walk = WalkImage(*image, text, listing);
        EXPECT_NE(walk.Outcome.End, WalkEnd::Completed);
        const ListingRow row = listing.Row(1);
        EXPECT_STREQ(row.InstructionText, "ret ") << text;
        EXPECT_TRUE(row.Selected) << text;
        // A bad address ends the walk before the colours are reset.
        const bool reset = walk.Outcome.End == WalkEnd::OutOfRange;
        EXPECT_EQ(row.BackColour, reset ? White : Cyan) << text;
    }
    // Rows past the walk's lines are never written.
    EXPECT_STREQ(listing.Row(LineCount).InstructionText, "");
    EXPECT_STREQ(listing.Row(RowCapacity - 1).AddressText, "");
    EXPECT_STREQ(listing.Row(RowCapacity).AddressText, "");
}

TEST(Walk, AWalkAfterOneThatEndedOnAConditionalJumpStartsWithNoPendingCondition) {
    // LineCount - 1 nops make the je the last row written, at 401000 + LineCount - 1. Its target
    // 4010C9 = 401000 + LineCount + 1 gives LineCount = C8 = 200.
    std::vector<uint8_t> code(LineCount - 1, 0x90);
    code.insert(code.end(), {0x74, 0x00, 0x75, 0x02, 0x90, 0x90, 0xC3});
    const auto image = LoadCode(code);
    Listing listing;
    const WalkResult first = WalkImage(*image, "401000", listing);
    ASSERT_EQ(first.Outcome.End, WalkEnd::Completed);
    EXPECT_STREQ(first.Rows.back().InstructionText, "je 4010C9h");
    // Starting at the jne: if the first walk's pending je were kept, this jne would be taken as a
    // pair's second half and not listed.
    const WalkResult second = WalkImage(*image, "4010C9", listing);
    ExpectRows(second, 0, {{"004010C9", "jne 4010CDh", Cyan, Yellow}, {"004010CB", "nop", Black, White}},
               "second walk");
}

TEST(Walk, RowsOfA64BitImageCarrySixteenDigits) {
    const auto image = LoadCode({0x90, 0xC3}, true);
    const WalkResult walk = WalkImage(*image, "140001000");
    ASSERT_EQ(walk.Outcome.End, WalkEnd::Completed);
    EXPECT_STREQ(walk.Rows[1].AddressText, "0000000140001001");
    EXPECT_STREQ(ShownAddress(walk.Rows[1], 64), "0000000140001001");
    // Mode 0 shows only the low eight digits.
    EXPECT_STREQ(ShownAddress(walk.Rows[1], 0), "40001001");
}

TEST(MapAddress, TheDistanceFromTheImageBaseMustFitAnRva) {
    const auto image = LoadCode({0x90}, true);
    // rva 1000 is in the one section, whose raw bytes start at file offset 200.
    EXPECT_EQ(MapAddress(*image, 0x140001000), image->BufferStart + 0x200);
    // A distance of 100001000 does not fit an rva's 32 bits, an address below the base has no rva,
    // and rva 0 lies in the headers.
    EXPECT_EQ(MapAddress(*image, 0x240001000), nullptr);
    EXPECT_EQ(MapAddress(*image, 0x13FFFFFFF), nullptr);
    EXPECT_EQ(MapAddress(*image, 0x140000000), nullptr);  // the headers
}

TEST(ParseAddress, ReadsUpToSixteenHexadecimalDigits) {
    struct Case {
        const char* text;
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {"401000", 0x401000},
        {"0000000000401000", 0x401000},
        {"aBcDeF", 0xABCDEF},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF},
        {"12345678901234567", 0x1234567890123456},  // the seventeenth character is not read
        {"000000000000000!", std::nullopt},
        {"", std::nullopt},
        {"0x1", std::nullopt},
        {"1 ", std::nullopt},
        {"G", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseAddress(c.text), c.value) << c.text;
}

TEST(ColoursFor, ChoosesByBranchKindAndCondition) {
    struct Case {
        int32_t kind;
        int32_t condition;
        Colour text;
        Colour back;
    };
    // Kind 2 splits on the sign of the condition: negative gives Cyan text, while zero and
    // positive give Red. Kinds 3 and 4 share Black on Cyan, kind 6 gives LightGrey text, and kinds
    // 0 and 7 give Black on White.
    const Case cases[] = {
        {0, 0, Black, White}, {1, 0, Black, Yellow},    {2, -3, Cyan, Yellow}, {2, -1, Cyan, Yellow},
        {2, 0, Red, Yellow},  {2, 10, Red, Yellow},     {3, 0, Black, Cyan},   {4, 0, Black, Cyan},
        {5, 0, Black, Red},   {6, 0, LightGrey, White}, {7, 0, Black, White},
    };
    for (const Case& c : cases) {
        const RowColours colours = ColoursFor(c.kind, c.condition);
        EXPECT_EQ(colours.TextColour, c.text) << c.kind << " " << c.condition;
        EXPECT_EQ(colours.BackColour, c.back) << c.kind << " " << c.condition;
    }
}

}  // namespace
}  // namespace vudu
