#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_builder.h"
#include "walk/walk.h"
#include "walk/walk_rows.h"

namespace vudu {
namespace {

using State = LoopDetector::State;

TEST(LoopDetector, FindsARepeatedStateAndOnlyThat) {
    struct Case {
        const char* name;
        std::vector<State> states;
        bool found;
        uint64_t length;
    };
    const State a{0x401000, 0}, b{0x401005, 3}, c{0x401008, 0};
    std::vector<State> longLoop;
    for (int round = 0; round < 4; ++round) {
        for (uint64_t i = 0; i < 1000; ++i) longLoop.push_back({0x500000 + i, 0});
    }
    const std::vector<Case> cases = {
        {"three states round and round", {a, b, c, a, b, c, a, b, c}, true, 3},
        {"a tail before the loop", {{1, 0}, {2, 0}, {3, 0}, a, b, a, b, a, b}, true, 2},
        {"one state again and again", {a, a}, true, 1},
        // The pending condition decides whether the next conditional jump is followed: the same
        // address with another condition pending is another state.
        {"one address, three conditions", {a, {0x401000, 3}, {0x401000, -3}, {0x401000, 7}, c}, false, 0},
        {"no state twice", {a, b, c, {1, 0}, {2, 0}}, false, 0},
        {"a loop of a thousand, entered at once", longLoop, true, 1000},
    };
    for (const Case& t : cases) {
        LoopDetector detector;
        size_t steps = 0;
        while (steps < t.states.size() && !detector.Found()) detector.Step(t.states[steps++]);
        EXPECT_EQ(detector.Found(), t.found) << t.name;
        if (!t.found) continue;
        EXPECT_EQ(detector.Length(), t.length) << t.name;
        // The saved state lies in the loop: it comes back after Length() steps.
        const auto first = std::find(t.states.begin(), t.states.end(), detector.Saved());
        ASSERT_NE(first, t.states.end()) << t.name;
        const auto at = static_cast<size_t>(first - t.states.begin());
        EXPECT_EQ(t.states[at + t.length], detector.Saved()) << t.name;
    }
}

// mov eax, 1; then round and round: jz and jnz to the same place (the jnz followed as the second of
// the pair), inc eax, and a jump back to the jz.
const std::vector<uint8_t> LoopCode = {0xB8, 0x01, 0x00, 0x00, 0x00, 0x74,
                                       0x02, 0x75, 0x00, 0x40, 0xEB, 0xF9};

std::vector<uint64_t> Addresses(const WalkReport& report) {
    std::vector<uint64_t> addresses;
    for (const WalkRow& row : report.Rows) addresses.push_back(row.Address);
    return addresses;
}

TEST(WalkLoops, TheListingShowsALoopAndALongerWalkEndsWithIt) {
    const LoadResult r = test::Load(test::CodeLayout(LoopCode));
    ASSERT_TRUE(r.Image);
    const WalkReport listing = WalkRows(*r.Image, 0x401000, LineCount);
    EXPECT_EQ(listing.End, WalkEnd::Completed);
    ASSERT_EQ(listing.Rows.size(), static_cast<size_t>(LineCount));
    EXPECT_EQ(listing.Rows[199].Address, 0x401005u);

    const WalkReport longer = WalkRows(*r.Image, 0x401000, 100000);
    EXPECT_EQ(longer.End, WalkEnd::Loop);
    EXPECT_EQ(longer.Status, "--> Loop: back at 00401005, the walk would repeat its last 2 rows forever");
    // The listing's rows first, then up to once round the loop to where it was found.
    ASSERT_EQ(longer.Rows.size(), 201u);
    const std::vector<uint64_t> all = Addresses(longer);
    EXPECT_EQ(std::vector<uint64_t>(all.begin(), all.begin() + LineCount), Addresses(listing));
    EXPECT_EQ(all[199], 0x401005u);
    EXPECT_EQ(all[200], 0x401009u);
    EXPECT_EQ(longer.Rows[200].Followed, std::vector<uint64_t>{0x401007});
}

TEST(WalkLoops, AWalkWithoutALoopRunsOnAsBefore) {
    // Straight code into the file's end: the same rows whatever the count, and no loop.
    const LoadResult r = test::Load(test::CodeLayout(std::vector<uint8_t>(0x400, 0x90)));
    ASSERT_TRUE(r.Image);
    const WalkReport report = WalkRows(*r.Image, 0x401000, 100000);
    EXPECT_EQ(report.End, WalkEnd::Unreadable);
    EXPECT_EQ(report.Rows.size(), 0x400u);
}

class Collect final : public RowSink {
  public:
    void Row(const WalkStep& step) override { addresses.push_back(step.Address); }
    std::vector<uint64_t> addresses;
};

TEST(WalkCursor, AWalkTakenInPiecesIsTheWalkTakenWhole) {
    const LoadResult loop = test::Load(test::CodeLayout(LoopCode));
    ASSERT_TRUE(loop.Image);
    for (const uint64_t piece : {1u, 7u, 200u, 1000u}) {
        WalkCursor cursor(*loop.Image, 0x401000, InstructionSet::Modern);
        Collect sink;
        std::optional<WalkOutcome> ended;
        while (!(ended = cursor.Continue(piece, sink))) ASSERT_LT(sink.addresses.size(), 1000u);
        EXPECT_EQ(ended->End, WalkEnd::Loop) << piece;
        EXPECT_EQ(ended->LoopAddress, 0x401005u) << piece;
        EXPECT_EQ(ended->LoopRows, 2u) << piece;
        EXPECT_EQ(sink.addresses.size(), 201u) << piece;
        EXPECT_EQ(cursor.RowsDone(), 201u) << piece;
        // An ended walk stays ended.
        EXPECT_EQ(cursor.Continue(5, sink)->End, WalkEnd::Loop);
        EXPECT_EQ(sink.addresses.size(), 201u);
    }
    WalkCursor outside(*loop.Image, 0x501000);
    Collect sink;
    EXPECT_EQ(outside.Continue(0, sink)->End, WalkEnd::OutOfRange);
}

}  // namespace
}  // namespace vudu
