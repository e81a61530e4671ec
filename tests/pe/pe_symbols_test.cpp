/*
 * Loads images made by the test builder's TableImage, one section holding an export directory and
 * import descriptors in PE32 or PE32+ form, and checks what the loader puts in the image's
 * Symbols. The tests check the parsed exports and imports, which virtual addresses LabelAt names,
 * and what survives when one field of a table is damaged. Damage never makes the load fail: the
 * entries read before the fault are kept, and Fault names it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pe/image_loader.h"
#include "pe/pe_symbols.h"
#include "pe_builder.h"

namespace vudu {
namespace {

using test::PeLayout;
using test::Put16;
using test::Put32;
using test::Put64;
using test::SectionLayout;

using test::TableImage;

// Both widths run, since import slots are 4 bytes wide in PE32 and 8 in PE32+.
TEST(SymbolTables, ReadsExportsAndImportsOfPe32AndPe32Plus) {
    for (bool wide : {false, true}) {
        const LoadResult r = test::Load(TableImage(wide).Layout());
        ASSERT_TRUE(r.Image) << Describe(r.Error);
        const SymbolTables& t = r.Image->Symbols;
        EXPECT_EQ(t.Fault, "") << wide;
        EXPECT_EQ(t.DllName, "test.dll");
        struct Export {
            const char* name;
            uint32_t ordinal, rva;
            const char* forwarder;
        };
        // Ordinals ascend. Two names share ordinal 8 and its rva, ordinal 9 has no name, and Fwd's
        // rva points at its forwarder text.
        const Export exports[] = {{"Alpha", 5, 0x1200, ""},
                                  {"Fwd", 7, 0x1110, "OTHER.Target"},
                                  {"Beta", 8, 0x1204, ""},
                                  {"BetaToo", 8, 0x1204, ""},
                                  {"", 9, 0x1208, ""}};
        ASSERT_EQ(t.Exports.size(), std::size(exports)) << wide;
        for (size_t i = 0; i < std::size(exports); ++i) {
            EXPECT_EQ(t.Exports[i].Name, exports[i].name) << i;
            EXPECT_EQ(t.Exports[i].Ordinal, exports[i].ordinal) << i;
            EXPECT_EQ(t.Exports[i].Rva, exports[i].rva) << i;
            EXPECT_EQ(t.Exports[i].Forwarder, exports[i].forwarder) << i;
        }
        // The second import, taken by ordinal 7, is named "#7", and its slot lies one slot width
        // after the first.
        const uint32_t width = wide ? 8 : 4;
        ASSERT_EQ(t.Imports.size(), 2u) << wide;
        EXPECT_EQ(ImportName(t.Imports[0]), "KERNEL32.dll!ExitProcess");
        EXPECT_EQ(t.Imports[0].Hint, 1);
        EXPECT_EQ(t.Imports[0].SlotRva, 0x1360u);
        EXPECT_EQ(ImportName(t.Imports[1]), "KERNEL32.dll!#7");
        EXPECT_EQ(t.Imports[1].SlotRva, 0x1360u + width);
    }
}

TEST(SymbolTables, LabelsNameExportedCodeOnly) {
    const LoadResult r = test::Load(TableImage(false).Layout());
    ASSERT_TRUE(r.Image);
    const struct {
        uint64_t address;
        const char* label;
    } cases[] = {
        {0x401200, "Alpha"}, {0x401204, "Beta"}, {0x401208, "#9"},
        {0x401201, ""},      {0x401110, ""},  // a forwarder's text is no code
        {0x1200, ""},        {0x100401200, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LabelAt(*r.Image, c.address), c.label) << std::hex << c.address;
}

// Each case damages one field of the tables; the load still succeeds, nothing is read outside the
// file, the entries read before the damage stay, and the fault is named.
TEST(SymbolTables, DamagedTablesYieldWhatWasSoundAndAFault) {
    struct Case {
        const char* name;
        std::function<void(TableImage&)> damage;
        size_t exports;
        size_t imports;
        const char* fault;  // nullptr: no fault
    };
    // The offsets follow the PE layouts. 1014 and 101C are the export directory's function count
    // and function-address fields. 1300 and 130C are the first import descriptor's lookup table
    // and DLL name.
    const std::vector<Case> cases = {
        {"export addresses past the file", [](TableImage& t) { Put32(t.raw, t.At(0x101C), 0x13FC); }, 0, 2,
         "export table: addresses lie outside the file"},
        {"a huge function count", [](TableImage& t) { Put32(t.raw, t.At(0x1014), 0xFFFFFFFF); }, 0, 2,
         "export table: more entries than can be read"},
        // Alpha's function stays, by ordinal only.
        {"a name ordinal past the functions", [](TableImage& t) { Put16(t.raw, t.At(0x1070), 9); }, 5, 2,
         "export table: a name is damaged"},
        {"a name without its end",
         [](TableImage& t) {
             // The name pointer is aimed at 13F0, and 16 bytes of 'A' then run to the section's
             // end at 1400 with no terminating zero.
             Put32(t.raw, t.At(0x1060), 0x13F0);
             std::memset(&t.raw[0x3F0], 'A', 16);
         },
         5, 2, "export table: a name is damaged"},
        {"an unmapped name", [](TableImage& t) { Put32(t.raw, t.At(0x1060), 0x9000); }, 5, 2,
         "export table: a name is damaged"},
        {"a DLL name unmapped", [](TableImage& t) { Put32(t.raw, t.At(0x130C), 0x80000000); }, 5, 0,
         "import table: a DLL name is damaged"},
        {"a lookup table unmapped", [](TableImage& t) { Put32(t.raw, t.At(0x1300), 0x7000); }, 5, 0,
         "import table: a lookup entry lies outside the file"},
        {"a hint/name past the file", [](TableImage& t) { t.Thunk(0x1340, 0x13FF); }, 5, 0,
         "import table: a name is damaged"},
        {"no end descriptor before the section's end",
         [](TableImage& t) {
             // Twenty-byte descriptors from 13D8 fit twice before 1400 (13D8 + 2 × 20 = 1400).
             // Each lists the same two imports, giving 4, and the third would start outside the
             // file.
             t.importRva = 0x13D8;
             for (uint32_t d = 0x13D8; d < 0x1400; d += 20) {
                 Put32(t.raw, t.At(d), 0x1340);
                 Put32(t.raw, t.At(d + 0x0C), 0x1380);
                 Put32(t.raw, t.At(d + 0x10), 0x1360);
             }
         },
         5, 4, "import table: a descriptor lies outside the file"},
        {"bound imports: the lookup table missing", [](TableImage& t) { Put32(t.raw, t.At(0x1300), 0); }, 5,
         2, nullptr},
    };
    // Every case runs at both widths, each on a fresh TableImage.
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            TableImage table(wide);
            c.damage(table);
            const LoadResult r = test::Load(table.Layout());
            ASSERT_TRUE(r.Image) << c.name;
            const SymbolTables& t = r.Image->Symbols;
            EXPECT_EQ(t.Exports.size(), c.exports) << c.name << " wide " << wide;
            EXPECT_EQ(t.Imports.size(), c.imports) << c.name << " wide " << wide;
            EXPECT_EQ(t.Fault, c.fault ? c.fault : "") << c.name << " wide " << wide;
        }
    }
}

TEST(SymbolTables, DirectoriesOutsideTheOptionalHeaderAreNotRead) {
    PeLayout layout = TableImage(false).Layout();
    std::vector<uint8_t> bytes = test::BuildPe(layout);
    // NumberOfRvaAndSizes sits at optional header offset 5C in PE32. A value of 1 keeps only the
    // export directory, so the import descriptors go unread.
    Put32(bytes, test::NtAt + 0x18 + 0x5C, 1);  // NumberOfRvaAndSizes: the export directory only
    LoadResult r = LoadImageFromBytes(bytes);
    ASSERT_TRUE(r.Image);
    EXPECT_EQ(r.Image->Symbols.Exports.size(), 5u);
    EXPECT_TRUE(r.Image->Symbols.Imports.empty());
    // A 60h optional header ends where the PE32 directories begin, so not even exports are read.
    // No sections are declared, so the section table that would now start inside the old optional
    // header is empty.
    Put16(bytes, test::SizeOfOptionalHeaderAt, 0x60);  // ends before the directories
    Put16(bytes, test::NumberOfSectionsAt, 0);
    r = LoadImageFromBytes(bytes);
    ASSERT_TRUE(r.Image) << Describe(r.Error);
    EXPECT_TRUE(r.Image->Symbols.Exports.empty());
}

}  // namespace
}  // namespace vudu
