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

using test::Put16;
using test::Put32;

// A PE32 image with a section at rva 1000 and, after its raw data, a COFF symbol table and its
// string table, as a linker that does not strip leaves them.
struct CoffImage {
    std::vector<uint8_t> bytes;
    size_t symbols = 0;  // file offset of the symbol table
    uint32_t count = 0;
    std::string strings = std::string(4, '\0');

    CoffImage() {
        bytes = test::BuildPe(test::CodeLayout({0x90, 0xC3}));
        symbols = bytes.size();
    }

    // A record: a short name inline, a long one from the string table.
    void Symbol(const std::string& name, uint32_t value, int16_t section, uint16_t type, uint8_t storage,
                uint8_t aux = 0) {
        std::vector<uint8_t> record(18 * (1 + aux));
        if (name.size() <= 8) {
            std::memcpy(record.data(), name.data(), name.size());
        } else {
            Put32(record, 4, String(name));
        }
        Put32(record, 8, value);
        Put16(record, 12, static_cast<uint16_t>(section));
        Put16(record, 14, type);
        record[16] = storage;
        record[17] = aux;
        bytes.insert(bytes.end(), record.begin(), record.end());
        count += 1 + aux;
    }

    uint32_t String(const std::string& text) {
        const auto offset = static_cast<uint32_t>(strings.size());
        strings += text + '\0';
        return offset;
    }

    // The header fields and the string table after the records; stated is the table's stated size.
    std::vector<uint8_t> Finish(int64_t statedSize = -1, uint32_t statedCount = 0) {
        std::vector<uint8_t> out = bytes;
        std::vector<uint8_t> table(strings.begin(), strings.end());
        Put32(table, 0,
              statedSize < 0 ? static_cast<uint32_t>(table.size()) : static_cast<uint32_t>(statedSize));
        out.insert(out.end(), table.begin(), table.end());
        Put32(out, test::NtAt + 0x0C, static_cast<uint32_t>(symbols));
        Put32(out, test::NtAt + 0x10, statedCount ? statedCount : count);
        return out;
    }
};

TEST(CoffSymbols, ExternalSymbolsAndStaticFunctionsNameAddresses) {
    CoffImage coff;
    coff.Symbol(".file", 0, -2, 0, 103, 1);                 // a file record
    coff.Symbol("_main", 0, 1, 0x20, 2, 1);                 // an external function
    coff.Symbol("_static_helper_function", 1, 1, 0x20, 3);  // a static function, long name
    coff.Symbol(".text", 0, 1, 0, 3, 1);                    // a section record
    coff.Symbol("_local_data", 1, 1, 0, 3);                 // static data: left out
    coff.Symbol("__end__", 0, 0, 0, 2);                     // no section: left out
    coff.Symbol("_alias", 0, 1, 0, 2);                      // external data at _main's address
    const LoadResult r = LoadImageFromBytes(coff.Finish());
    ASSERT_TRUE(r.Image);
    const SymbolTables& t = r.Image->Symbols;
    EXPECT_EQ(t.Fault, "");
    ASSERT_EQ(t.Coff.size(), 3u);
    EXPECT_EQ(t.Coff[0].Name, "_main");
    EXPECT_EQ(t.Coff[1].Name, "_static_helper_function");
    EXPECT_EQ(t.Coff[1].Rva, 0x1001u);
    EXPECT_EQ(t.Coff[2].Name, "_alias");
    // A function before data at one address; an export before either.
    EXPECT_EQ(LabelAt(*r.Image, 0x401000), "_main");
    EXPECT_EQ(LabelAt(*r.Image, 0x401001), "_static_helper_function");
    EXPECT_EQ(LabelAt(*r.Image, 0x401002), "");
}

TEST(CoffSymbols, DamagedTablesYieldWhatWasSoundAndAFault) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(CoffImage&)> build;
        size_t symbols;
        const char* fault;
    };
    const auto two = [](CoffImage& c) {
        c.Symbol("_first", 0, 1, 0x20, 2);
        c.Symbol("_second_with_a_long_name", 1, 1, 0x20, 2);
    };
    const std::vector<Case> cases = {
        // The string table lies after the records stated: with them, the long name is lost.
        {"a count past the file's end",
         [&](CoffImage& c) {
             two(c);
             return c.Finish(-1, 1000);
         },
         1, "COFF symbol table lies outside the file"},
        {"a string table stated too short",
         [&](CoffImage& c) {
             two(c);
             return c.Finish(8);
         },
         1, "COFF symbol table: a name is damaged"},
        {"a string table stated too long, cut to the file",
         [&](CoffImage& c) {
             two(c);
             return c.Finish(1u << 30);
         },
         2, ""},
        {"a long name's offset inside the size field",
         [&](CoffImage& c) {
             c.Symbol("_first", 0, 1, 0x20, 2);
             std::vector<uint8_t> out = c.Finish();
             Put32(out, c.symbols, 0);
             Put32(out, c.symbols + 4, 2);
             return out;
         },
         0, "COFF symbol table: a name is damaged"},
        {"an auxiliary count past the table",
         [&](CoffImage& c) {
             c.Symbol("_first", 0, 1, 0x20, 2);
             std::vector<uint8_t> out = c.Finish();
             out[c.symbols + 17] = 0xFF;
             return out;
         },
         1, ""},
        {"a section number past the section table",
         [&](CoffImage& c) {
             c.Symbol("_far", 0, 7, 0x20, 2);
             return c.Finish();
         },
         0, ""},
    };
    for (const Case& c : cases) {
        CoffImage coff;
        const LoadResult r = LoadImageFromBytes(c.build(coff));
        ASSERT_TRUE(r.Image) << c.name;
        EXPECT_EQ(r.Image->Symbols.Coff.size(), c.symbols) << c.name;
        EXPECT_EQ(r.Image->Symbols.Fault, c.fault) << c.name;
    }
}

TEST(CoffSymbols, LongSectionNamesComeFromTheStringTable) {
    CoffImage coff;
    const uint32_t at = coff.String(".debug_line_str");
    const uint32_t far = coff.String(".note.a_longer_name");
    const LoadResult r = LoadImageFromBytes(coff.Finish());
    ASSERT_TRUE(r.Image);
    const struct {
        std::string header;
        std::optional<std::string> name;
    } cases[] = {
        {"/" + std::to_string(at), ".debug_line_str"},
        {"/" + std::to_string(far), ".note.a_longer_name"},
        // The base-64 form linkers write past seven decimal digits: "AAAAAE" is 4.
        {"//AAAAAE", ".debug_line_str"},
        {"/999999", std::nullopt},  // past the table
        {"/2", std::nullopt},       // inside the table's size field
        {"/4x", std::nullopt},
        {"//", std::nullopt},
        {"/", std::nullopt},
        {".text", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LongSectionName(*r.Image, c.header), c.name) << c.header;

    // Without a symbol table a "/4" stays as the header says it.
    const LoadResult plain = test::Load(test::CodeLayout({0x90}));
    ASSERT_TRUE(plain.Image);
    EXPECT_EQ(LongSectionName(*plain.Image, "/4"), std::nullopt);
}

TEST(CoffSymbols, AMingwImageAsObjdumpReadsIt) {
    const LoadResult r =
        LoadImageFromBytes(test::ReadFile(VUDU_SOURCE_DIR "/tests/fixtures/mingw_symbols64.exe"));
    ASSERT_TRUE(r.Image);
    std::vector<std::string> names;
    for (const SectionInfo& s : ReadSections(*r.Image)) names.push_back(s.Name);
    EXPECT_EQ(names, (std::vector<std::string>{".text", ".rdata", ".pdata", ".xdata", ".bss", ".idata",
                                               ".debug_aranges", ".debug_info", ".debug_abbrev",
                                               ".debug_line", ".debug_frame", ".debug_line_str"}));
    EXPECT_EQ(LabelAt(*r.Image, 0x140001000), "helper");
    EXPECT_EQ(LabelAt(*r.Image, 0x140001005), "twice");
    EXPECT_EQ(LabelAt(*r.Image, r.Image->EntryAddress), "start");
}

}  // namespace
}  // namespace vudu
