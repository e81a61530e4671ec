// The tables whole-image analysis reads: data directories, base relocations, the PE32+ function
// table and TLS callbacks, and what a damaged table yields.
#include <gtest/gtest.h>

#include <vector>

#include "pe/pe_tables.h"
#include "pe_builder.h"

namespace vudu {
namespace {

// One section at rva 1000 (file 200) of 400 bytes, with data directory index set to (rva, size).
struct TableFile {
    explicit TableFile(bool w) : wide(w) {}
    bool wide;
    std::vector<uint8_t> raw = std::vector<uint8_t>(0x400);
    std::vector<std::pair<uint32_t, DataDirectory>> directories;

    void Put32(uint32_t rva, uint32_t v) { test::Put32(raw, rva - 0x1000, v); }
    void Put16(uint32_t rva, uint32_t v) { test::Put16(raw, rva - 0x1000, v); }
    void Put64(uint32_t rva, uint64_t v) { test::Put64(raw, rva - 0x1000, v); }

    std::shared_ptr<const ImageBuffer> Load() const {
        test::PeLayout layout = test::CodeLayout({}, wide);
        layout.Sections[0].SizeOfRawData = 0x400;
        layout.Sections[0].Raw = raw;
        std::vector<uint8_t> bytes = test::BuildPe(layout);
        const size_t table = layout.NtOffset + 0x18 + (wide ? 0x70 : 0x60);
        for (const auto& [index, d] : directories) {
            test::Put32(bytes, table + 8 * index, d.Rva);
            test::Put32(bytes, table + 8 * index + 4, d.Size);
        }
        return LoadImageFromBytes(bytes).Image;
    }
};

TEST(PeTables, BaseRelocationsOfTheImagesKindInOrder) {
    for (const bool wide : {false, true}) {
        TableFile f{wide};
        const uint16_t kind = wide ? 10 : 3;
        // Two blocks: page 2000 with entries 8, padding (type 0), 4 and one of the other width's
        // type; page 1000 with entry 10.
        f.Put32(0x1100, 0x2000);
        f.Put32(0x1104, 16);
        f.Put16(0x1108, (kind << 12) | 0x8);
        f.Put16(0x110A, 0);
        f.Put16(0x110C, (kind << 12) | 0x4);
        f.Put16(0x110E, ((wide ? 3 : 10) << 12) | 0x20);
        f.Put32(0x1110, 0x1000);
        f.Put32(0x1114, 10);
        f.Put16(0x1118, (kind << 12) | 0x10);
        f.directories = {{BaseRelocationDirectoryIndex, {0x1100, 0x1A}}};
        const auto image = f.Load();
        ASSERT_TRUE(image);
        EXPECT_EQ(DataDirectoryAt(*image, BaseRelocationDirectoryIndex).Rva, 0x1100u);
        const BaseRelocations relocations = ReadBaseRelocations(*image);
        EXPECT_TRUE(relocations.Present);
        EXPECT_EQ(relocations.Rvas, (std::vector<uint32_t>{0x1010, 0x2004, 0x2008})) << wide;
        EXPECT_TRUE(relocations.Fault.empty()) << relocations.Fault;

        // A block whose size runs past the directory: what came before it, and the fault.
        f.Put32(0x1114, 0x300);
        const BaseRelocations damaged = ReadBaseRelocations(*f.Load());
        EXPECT_EQ(damaged.Rvas, (std::vector<uint32_t>{0x2004, 0x2008}));
        EXPECT_FALSE(damaged.Fault.empty());
    }
    EXPECT_FALSE(ReadBaseRelocations(*TableFile{false}.Load()).Present);
}

TEST(PeTables, FunctionTableMarksChainedEntries) {
    TableFile f{true};
    // Three entries: 1000-1010 (unwind at 1200), 1020-1030 chained (unwind at 1210), and an empty one.
    const uint32_t entries[][3] = {{0x1000, 0x1010, 0x1200}, {0x1020, 0x1030, 0x1210}, {0, 0, 0}};
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < 3; ++k) f.Put32(0x1100 + 12 * i + 4 * k, entries[i][k]);
    f.raw[0x210] = 0x4 << 3 | 1;  // version 1, chain info
    f.raw[0x200] = 1;
    f.directories = {{ExceptionDirectoryIndex, {0x1100, 36}}};
    const std::vector<RuntimeFunction> table = ReadFunctionTable(*f.Load());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].Begin, 0x1000u);
    EXPECT_FALSE(table[0].Chained);
    EXPECT_TRUE(table[1].Chained);
    // A size past the section reads the entries that fit; PE32 has no such table.
    f.directories = {{ExceptionDirectoryIndex, {0x13F4, 0x1000}}};
    EXPECT_TRUE(ReadFunctionTable(*f.Load()).empty());
    f.wide = false;
    f.directories = {{ExceptionDirectoryIndex, {0x1100, 36}}};
    EXPECT_TRUE(ReadFunctionTable(*f.Load()).empty());
}

TEST(PeTables, TlsCallbacksUpToTheirZero) {
    for (const bool wide : {false, true}) {
        TableFile f{wide};
        const uint64_t base = wide ? 0x140000000 : 0x400000;
        const uint32_t width = wide ? 8 : 4;
        // The TLS directory at 1100; its callbacks array at 1180: two callbacks, then zero.
        wide ? f.Put64(0x1100 + 3 * width, base + 0x1180) : f.Put32(0x1100 + 3 * width, 0x401180);
        for (uint32_t i = 0; i < 2; ++i)
            wide ? f.Put64(0x1180 + i * width, base + 0x1010 + i) : f.Put32(0x1180 + i * width, 0x401010 + i);
        f.directories = {{TlsDirectoryIndex, {0x1100, 0x18}}};
        EXPECT_EQ(ReadTlsCallbacks(*f.Load()), (std::vector<uint64_t>{base + 0x1010, base + 0x1011})) << wide;
        // An array that runs to the section's end without a zero stops there.
        wide ? f.Put64(0x1100 + 3 * width, base + 0x13F8) : f.Put32(0x1100 + 3 * width, 0x4013FC);
        EXPECT_LE(ReadTlsCallbacks(*f.Load()).size(), 1u);
    }
}

}  // namespace
}  // namespace vudu
