/*
 * Checks ReferencesTo, which lists the rows of the image that refer to an address as menu lines of
 * address, instruction and kind, along with a count and a status line.
 */
#include <gtest/gtest.h>

#include <string>

#include "pe/image_loader.h"
#include "viewer/row_references.h"

namespace vudu {
namespace {

std::shared_ptr<const ImageBuffer> Fixture(const char* name) {
    return LoadImage(std::string(VUDU_SOURCE_DIR) + "/tests/fixtures/" + name).Image;
}

TEST(RowReferences, ListsReferringRowsAsMenuLinesWithTheirKind) {
    const auto image = Fixture("symbols32.exe");
    ASSERT_TRUE(image);
    const RowReferences slot = ReferencesTo(*image, 0x402180, InstructionSet::Classic);  // ExitProcess's slot
    ASSERT_EQ(slot.Rows.size(), 1u);
    EXPECT_EQ(slot.Total, 1u);
    EXPECT_EQ(slot.Rows[0].Address, 0x401000u);
    EXPECT_EQ(slot.Rows[0].Text, "00401000  call near dword ptr [402180h]  (call)");
    EXPECT_EQ(slot.Status, "--> 1 references to 00402180");

    // An address that no row refers to gives no menu lines and a status saying so.
    const RowReferences none = ReferencesTo(*image, 0x401015, InstructionSet::Classic);
    EXPECT_TRUE(none.Rows.empty());
    EXPECT_EQ(none.Status, "--> No references to 00401015");
}

}  // namespace
}  // namespace vudu
