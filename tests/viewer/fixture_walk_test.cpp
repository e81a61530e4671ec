// Walks the generated obfuscated images and real PE files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/flow_walker.h"
#include "pe/image_loader.h"
#include "walk/address_text.h"
#include "pe_builder.h"

namespace vudu {
namespace {

const std::string kSourceDir = VUDU_SOURCE_DIR;

// #RRGGBB in upper-case hex; 8 bytes hold the 7 characters and the terminator.
std::string ColourText(Colour c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.Red, c.Green, c.Blue);
    return text;
}

// A missing file gives no lines, which the size assertion then reports.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The generator writes each fixture with the listing a walk from its entry point must show.
TEST(GeneratedFixtures, WalksShowTheExpectedListingRowByRow) {
    const std::pair<const char*, const char*> fixtures[] = {
        {"tests/fixtures/obfuscated32.exe", "tests/fixtures/obfuscated32.listing"},
        {"tests/fixtures/obfuscated64.exe", "tests/fixtures/obfuscated64.listing"},
        {"samples/obfuscated_sample.exe", "tests/fixtures/obfuscated_sample.listing"},
    };
    for (const auto& [exe, listingFile] : fixtures) {
        SCOPED_TRACE(exe);
        const LoadResult loaded = LoadImage(kSourceDir + "/" + exe);
        ASSERT_TRUE(loaded.Image) << Describe(loaded.Error);
        const std::vector<std::string> expected = ReadLines(kSourceDir + "/" + listingFile);
        // A listing file has one line for each of the LineCount rows a walk can write, then a
        // final status line.
        ASSERT_EQ(expected.size(), static_cast<size_t>(LineCount) + 1);

        Listing listing;
        const WalkOutcome outcome =
            Walk(*loaded.Image, AddressText(loaded.Image->EntryAddress, loaded.Image->Mode), listing);
        EXPECT_EQ(outcome.End, WalkEnd::Completed);
        for (int i = 0; i < outcome.LinesDone; ++i) {
            const ListingRow row = listing.Row(i);
            // The expected line is address, text, text colour and back colour, separated by tabs.
            const std::string actual = std::string(ShownAddress(row, loaded.Image->Mode)) + "\t" +
                                       row.InstructionText + "\t" + ColourText(row.TextColour) + "\t" +
                                       ColourText(row.BackColour);
            EXPECT_EQ(actual, expected[static_cast<size_t>(i)]) << "row " << i;
        }
        EXPECT_EQ(std::string("status\t") + (outcome.Status ? outcome.Status : ""), expected.back());
    }
}

// Random damage to valid images, in the headers and in the code: whatever comes out of the loader
// is walked from its entry point and from random addresses. Run under the sanitizers this shows
// that no file makes the loader or the walker read outside the buffer.
TEST(MutatedImages, LoadAndWalkWithoutReadingOutsideTheBuffer) {
    // Fixed seed, so every run applies the same damage and a failure can be replayed.
    std::mt19937 random(20240601);
    // One Listing is reused by every walk; rows from earlier walks stay in it, and only LinesDone
    // tells how many rows a walk wrote.
    Listing listing;
    int loads = 0;
    int completed = 0;
    for (const char* exe : {"tests/fixtures/obfuscated32.exe", "tests/fixtures/obfuscated64.exe"}) {
        const std::vector<uint8_t> original = test::ReadFile(kSourceDir + "/" + exe);
        ASSERT_FALSE(original.empty()) << exe;
        for (int round = 0; round < 1500; ++round) {
            std::vector<uint8_t> bytes = original;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < changes; ++i) {
                // Half of the changes hit the headers, where they matter most.
                const size_t span = (random() % 2) ? 0x200 : bytes.size();
                const size_t at = random() % span;
                switch (random() % 3) {
                    case 0:
                        bytes[at] = static_cast<uint8_t>(random());
                        break;
                    case 1:
                        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                        break;
                    default:
                        bytes[at] = static_cast<uint8_t>((random() % 2) ? 0xFF : 0x00);
                        break;
                }
            }
            // One round in ten also cuts the file to a random length, down to 0, so headers that
            // end early are loaded too.
            if (random() % 10 == 0) bytes.resize(random() % bytes.size());
            const LoadResult loaded = LoadImageFromBytes(bytes);
            if (!loaded.Image) {
                // An image that is refused must name a reason.
                ASSERT_NE(loaded.Error, LoadError::None);
                continue;
            }
            ++loads;
            const ImageBuffer& image = *loaded.Image;
            std::vector<std::string> starts = {AddressText(loaded.Image->EntryAddress, loaded.Image->Mode)};
            for (int i = 0; i < 3; ++i) {
                // Random starts at rvas 1000 to 18FF, which may fall inside an instruction or
                // outside every section.
                const uint64_t address = image.ImageBase + 0x1000 + random() % 0x900;
                starts.push_back(AddressText(address, image.Mode));
            }
            for (const std::string& start : starts) {
                const WalkOutcome outcome = Walk(image, start, listing);
                // Whatever the start, the walk must report a row count within the listing's lines
                // and some status text.
                ASSERT_GE(outcome.LinesDone, 0);
                ASSERT_LE(outcome.LinesDone, LineCount);
                ASSERT_NE(outcome.Status, nullptr);
                if (outcome.End == WalkEnd::Completed) ++completed;
            }
        }
    }
    // Most damage leaves a loadable image whose code still walks.
    EXPECT_GT(loads, 1000);
    EXPECT_GT(completed, 1000);
}

// Real PE32+ files: the DLLs of Debian's wine64 package, walked from their entry points.
TEST(RealFiles, WineDllsWalkFromTheirEntryPoints) {
    std::vector<std::filesystem::path> dlls;
    for (const char* dir :
         {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/i386-linux-gnu/wine/i386-windows"}) {
        std::error_code error;
        // With the error_code overload, a missing directory gives an empty loop instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            if (entry.path().extension() == ".dll") dlls.push_back(entry.path());
        }
    }
    if (dlls.empty()) GTEST_SKIP() << "no Wine DLLs installed (Debian package wine64)";
    // Sorted, so files are walked and failures reported in the same order on every run.
    std::sort(dlls.begin(), dlls.end());

    Listing listing;
    int completed = 0;
    int loaded = 0;
    for (const auto& path : dlls) {
        const LoadResult r = LoadImage(path.string());
        if (!r.Image) {
            // A DLL that fails to load counts as a failure, but the remaining files are still
            // walked.
            ADD_FAILURE() << path << ": " << Describe(r.Error);
            continue;
        }
        ++loaded;
        const WalkOutcome outcome =
            Walk(*r.Image, AddressText(r.Image->EntryAddress, r.Image->Mode), listing);
        ASSERT_NE(outcome.Status, nullptr) << path;
        if (outcome.End == WalkEnd::Completed) ++completed;
        // Every row the walk wrote holds an address and a text.
        for (int i = 0; i < outcome.LinesDone; ++i) {
            const ListingRow row = listing.Row(i);
            // Both directories are checked, 32-bit DLLs included, so rows hold sixteen digits in
            // either mode.
            ASSERT_EQ(std::strlen(row.AddressText), 16u) << path << " row " << i;
            ASSERT_GT(std::strlen(row.InstructionText), 0u) << path << " row " << i;
        }
    }
    // Counts walks that ended as WalkEnd::Completed, out of the DLLs found and those loaded.
    std::printf("walked %d DLLs, %d of %zu completed 200 lines\n", loaded, completed, dlls.size());
    EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace vudu
