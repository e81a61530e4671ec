/*
 * Tests the status text for a selected row: NamesOf finds the row's own name and the name it
 * refers to in the image's import and export tables, and RowNamesStatus puts them after the row's
 * address. A row with neither name gets an empty status, and one with only a referred name gets no
 * comma.
 */
#include "viewer/row_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "listing_walk.h"
#include "walk/address_text.h"
#include "pe_builder.h"

namespace vudu {
namespace {

// The generated image with both tables: "start" at its entry calls through ExitProcess's slot and calls
// "helper", which reads the slot of KERNEL32's ordinal 7 and ends at an export without a name.
TEST(RowNames, TheSelectedRowIsNamedByTheImportAndExportTables) {
    const LoadResult loaded = LoadImage(std::string(VUDU_SOURCE_DIR) + "/tests/fixtures/symbols32.exe");
    ASSERT_TRUE(loaded.Image) << Describe(loaded.Error);
    const test::WalkResult walk =
        test::WalkImage(*loaded.Image, AddressText(loaded.Image->EntryAddress, loaded.Image->Mode));
    ASSERT_GE(walk.Rows.size(), 8u);
    struct Expected {
        const char* text;
        const char* status;
    };
    const Expected expected[] = {
        {"call near dword ptr [402180h]", "--> 00401000 start, refers to KERNEL32.dll!ExitProcess"},
        {"call 401010h", "--> 00401006 refers to helper"},
        {"ret ", ""},
        {"nop", ""},
        {"nop", ""},
        {"mov eax, dword ptr [402184h]", "--> 00401010 helper, refers to KERNEL32.dll!#7"},
        {"ret ", "--> 00401015 #3"},
        {"add byte ptr [eax], al", ""},
    };
    // The row at 00401015 has only its own name, an export known by ordinal 3 alone.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ListingRow& row = walk.Rows[i];
        EXPECT_STREQ(row.InstructionText, expected[i].text);
        EXPECT_EQ(RowNamesStatus(row, loaded.Image->Mode, NamesOf(row, *loaded.Image)), expected[i].status)
            << row.InstructionText;
    }
    EXPECT_EQ(RowNamesStatus(walk.Rows[0], 0, NamesOf(ListingRow{}, *loaded.Image)), "");  // an unwritten row
}

TEST(RowNames, StatusShowsTheAddressAsTheListingDoes) {
    ListingRow row;
    std::snprintf(row.AddressText, sizeof row.AddressText, "%s", "0000000140001000");
    EXPECT_EQ(RowNamesStatus(row, 64, {"main", "helper"}), "--> 0000000140001000 main, refers to helper");
    // In mode 0 only the last eight digits of the address text are shown.
    EXPECT_EQ(RowNamesStatus(row, 0, {"main", ""}), "--> 40001000 main");
    EXPECT_EQ(RowNamesStatus(row, 0, {"", ""}), "");
}

}  // namespace
}  // namespace vudu
