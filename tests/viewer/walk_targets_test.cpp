#include "viewer/walk_targets.h"

#include <gtest/gtest.h>

#include <vector>

#include "listing_walk.h"
#include "pe_builder.h"

namespace vudu {
namespace {

// Each row of a walk over this code, and where a new walk could start from it.
TEST(WalkTargets, RowsOfDirectTransfersInsideTheImageHaveATarget) {
    const std::vector<uint8_t> code = {
        0xE8, 0x1B, 0x00, 0x00, 0x00,        // 401000 call 401020h
        0x74, 0x19,                          // 401005 je 401020h
        0x90,                                // 401007 nop, so that the loop is no second of a pair
        0xE2, 0x16,                          // 401008 loop 401020h
        0xFF, 0x15, 0x00, 0x20, 0x40, 0x00,  // 40100A call dword ptr [402000h]: indirect
        0xE8, 0xEB, 0xFF, 0x0F, 0x00,        // 401010 call 501000h: outside the image
        0xE9, 0x00, 0x00, 0x00, 0x10,        // 401015 jmp outside the image: listed, not followed
        0x90, 0xC3,                          // 40101A nop, ret
    };
    const LoadResult loaded = test::Load(test::CodeLayout(code));
    ASSERT_TRUE(loaded.Image) << Describe(loaded.Error);
    const test::WalkResult walk = test::WalkImage(*loaded.Image, "401000");
    ASSERT_GE(walk.Rows.size(), 9u);

    struct Expected {
        uint64_t address;
        std::optional<uint64_t> target;
    };
    const Expected expected[] = {
        {0x401000, 0x401020},     {0x401005, 0x401020},     {0x401007, std::nullopt},
        {0x401008, 0x401020},     {0x40100A, std::nullopt}, {0x401010, std::nullopt},
        {0x401015, std::nullopt}, {0x40101A, std::nullopt}, {0x40101B, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(walk.Rows[i].InstructionText);
        EXPECT_EQ(RowAddress(walk.Rows[i]), expected[i].address);
        EXPECT_EQ(FollowTarget(walk.Rows[i], *loaded.Image), expected[i].target);
    }
    EXPECT_EQ(RowAddress(ListingRow{}), std::nullopt);  // a row no walk has written
}

TEST(WalkTargets, EnterFollowsTheSelectedAnchorOnly) {
    std::vector<ListingRow> rows(RowCapacity);
    ListingPointer pointer{5, false};
    EXPECT_EQ(CurrentRow(rows, pointer), std::nullopt);
    rows[5].Selected = true;
    EXPECT_EQ(CurrentRow(rows, pointer), 5);
    pointer.SelectionAnchor = RowCapacity + 2;  // a Control-click past the table
    EXPECT_EQ(CurrentRow(rows, pointer), std::nullopt);
}

}  // namespace
}  // namespace vudu
