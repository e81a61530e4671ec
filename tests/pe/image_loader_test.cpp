/*
 * Builds PE images in memory with the test builder, sometimes damages chosen bytes, and loads them
 * through LoadImageFromBytes or from disk through LoadImage. A load that succeeds yields an
 * ImageBuffer whose base, entry address, mode and buffer are checked. A load that fails yields no
 * image and a LoadError naming the first part of the headers that could not be read. The
 * RvaToPosition and MapRva tests then check which relative addresses reach the buffer: only those
 * inside raw data a section declares, the file actually holds, and below SizeOfImage.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pe/image_loader.h"
#include "pe_builder.h"

namespace vudu {
namespace {

using test::BuildPe;
using test::CodeLayout;
using test::PeLayout;
using test::Put16;
using test::Put32;
using test::SectionLayout;

// A PE32 image reports Mode 0 and a PE32+ one reports 64. The entry address is ImageBase plus the
// entry rva, here 400000 + 1000 = 401000.
TEST(LoadImage, ProposesTheEntryPointAndTheModeOfAPe32Image) {
    const LoadResult r = test::Load(CodeLayout({0xC3}));
    ASSERT_TRUE(r.Image) << Describe(r.Error);
    EXPECT_EQ(r.Error, LoadError::None);
    EXPECT_EQ(r.Image->ImageBase, 0x400000u);
    EXPECT_EQ(r.Image->EntryAddress, 0x401000u);
    EXPECT_EQ(r.Image->Mode, 0u);
}

TEST(LoadImage, ProposesTheEntryPointAndTheModeOfAPe32PlusImage) {
    const LoadResult r = test::Load(CodeLayout({0xC3}, true));
    ASSERT_TRUE(r.Image) << Describe(r.Error);
    EXPECT_EQ(r.Image->EntryAddress, 0x140001000u);
    EXPECT_EQ(r.Image->Mode, 64u);
}

// FFFFFFFFFFFFF000 + 2000 wraps modulo 2^64 to 1000. The loader is expected to return that wrapped
// value, not refuse the image.
TEST(LoadImage, EntryAddressIsA64BitSum) {
    PeLayout layout = CodeLayout({0xC3}, true);
    layout.ImageBase = 0xFFFFFFFFFFFFF000;
    layout.EntryRva = 0x2000;
    const LoadResult r = test::Load(layout);
    ASSERT_TRUE(r.Image);
    EXPECT_EQ(r.Image->EntryAddress, 0x1000u);
}

TEST(LoadImage, TheBufferHoldsTheFileAndZeroPaddingAfterIt) {
    const std::vector<uint8_t> bytes = BuildPe(CodeLayout({0x90, 0xC3}));
    const LoadResult r = LoadImageFromBytes(bytes);
    ASSERT_TRUE(r.Image);
    const ImageBuffer& image = *r.Image;
    // The buffer is the file plus 8192 zero bytes, so a read that runs a little past the file's
    // last byte stays inside the allocation and sees zeros.
    ASSERT_EQ(image.BufferSize, bytes.size() + 8192);
    EXPECT_EQ(image.BufferEnd, image.BufferStart + image.BufferSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.BufferStart));
    for (uint32_t i = static_cast<uint32_t>(bytes.size()); i < image.BufferSize; ++i) {
        ASSERT_EQ(image.BufferStart[i], 0) << i;
    }
}

TEST(LoadImage, ReadsAFileFromDisk) {
    const std::vector<uint8_t> bytes = BuildPe(CodeLayout({0xC3}));
    const std::string path = testing::TempDir() + "vudu_loader_test.exe";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const LoadResult r = LoadImage(path);
    // The file is removed before the assertions, because a failing ASSERT returns at once and
    // would leave it behind.
    std::remove(path.c_str());
    ASSERT_TRUE(r.Image) << Describe(r.Error);
    EXPECT_EQ(r.Image->BufferSize, bytes.size() + 8192);
}

TEST(LoadImage, FilesThatCannotBeOpenedAreRefused) {
    // An empty name, a missing path and a directory all fail at opening, before any format check.
    for (const std::string name : {"", "/nonexistent/vudu/file.exe", "/"}) {
        const LoadResult r = LoadImage(name);
        EXPECT_FALSE(r.Image) << name;
        EXPECT_EQ(r.Error, LoadError::CannotOpen) << name;
    }
}

// Each case damages a valid image in one way; the load must be refused with the given message.
TEST(LoadImage, RefusesFilesThatAreNotPeImages) {
    // wide picks a PE32+ image for damage whose effect depends on the optional header's size.
    struct Case {
        const char* name;
        bool wide;
        std::function<void(std::vector<uint8_t>&)> damage;
        LoadError error;
    };
    // Under two bytes there is no room for MZ, so those give NoMzSignature; from two bytes on, MZ
    // with too little after it gives TooShort. An e_lfanew of FFFFFFFC would wrap a 32-bit sum
    // with the header size, yet still gives NtHeadersOutside. The last case is one byte short of
    // the 40-byte section header.
    const std::vector<Case> cases = {
        {"empty file", false, [](auto& b) { b.clear(); }, LoadError::NoMzSignature},
        {"one byte", false, [](auto& b) { b.resize(1); }, LoadError::NoMzSignature},
        {"only MZ", false, [](auto& b) { b.resize(2); }, LoadError::TooShort},
        {"shorter than the DOS header", false, [](auto& b) { b.resize(0x3F); }, LoadError::TooShort},
        {"no MZ", false, [](auto& b) { b[1] = 'X'; }, LoadError::NoMzSignature},
        {"e_lfanew past the file", false, [](auto& b) { Put32(b, 0x3C, static_cast<uint32_t>(b.size())); },
         LoadError::NtHeadersOutside},
        {"e_lfanew near 4 GiB", false, [](auto& b) { Put32(b, 0x3C, 0xFFFFFFFC); },
         LoadError::NtHeadersOutside},
        {"file cut inside the file header", false, [](auto& b) { b.resize(test::NtAt + 0x10); },
         LoadError::NtHeadersOutside},
        {"no PE signature", false, [](auto& b) { b[test::NtAt + 2] = 1; }, LoadError::NoPeSignature},
        {"file cut before Magic", false, [](auto& b) { b.resize(test::MagicAt + 1); },
         LoadError::OptionalHeaderOutside},
        {"file cut inside the PE32 ImageBase", false, [](auto& b) { b.resize(test::NtAt + 0x36); },
         LoadError::OptionalHeaderOutside},
        {"file cut inside the PE32+ ImageBase", true, [](auto& b) { b.resize(test::NtAt + 0x36); },
         LoadError::OptionalHeaderOutside},
        {"ROM Magic", false, [](auto& b) { Put16(b, test::MagicAt, 0x107); }, LoadError::UnknownMagic},
        {"zero Magic", true, [](auto& b) { Put16(b, test::MagicAt, 0); }, LoadError::UnknownMagic},
        {"too many sections", false, [](auto& b) { Put16(b, test::NumberOfSectionsAt, 0xFFFF); },
         LoadError::SectionTableOutside},
        {"huge optional header", false, [](auto& b) { Put16(b, test::SizeOfOptionalHeaderAt, 0xFFFF); },
         LoadError::SectionTableOutside},
        {"file cut inside the section table", false, [](auto& b) { b.resize(test::NtAt + 0x18 + 0xE0 + 39); },
         LoadError::SectionTableOutside},
    };
    // Each case starts from a freshly built image, so damage never carries over to the next case.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = BuildPe(CodeLayout({0xC3}, c.wide));
        c.damage(bytes);
        const LoadResult r = LoadImageFromBytes(bytes);
        EXPECT_FALSE(r.Image) << c.name;
        EXPECT_EQ(r.Error, c.error) << c.name;
    }
}

// headersEnd covers the signature and file header (18h), the optional header (E0h for PE32, F0h
// for PE32+) and one 40-byte section header. Every shorter prefix is refused. The full prefix
// loads even though the section's raw data is cut off.
TEST(LoadImage, EveryTruncationOfTheHeadersIsRefused) {
    for (bool wide : {false, true}) {
        const std::vector<uint8_t> bytes = BuildPe(CodeLayout({0xC3}, wide));
        const size_t headersEnd = test::NtAt + 0x18 + (wide ? 0xF0 : 0xE0) + 40;
        for (size_t length = 0; length < headersEnd; ++length) {
            const LoadResult r = LoadImageFromBytes(std::span(bytes.data(), length));
            EXPECT_FALSE(r.Image) << length;
            EXPECT_NE(r.Error, LoadError::None) << length;
        }
        EXPECT_TRUE(LoadImageFromBytes(std::span(bytes.data(), headersEnd)).Image);
    }
}

// A layout without sections loads, but neither rva 0 (the headers) nor 1000 maps, since mapping
// goes through sections only.
TEST(LoadImage, AnImageWithoutSectionsLoadsButMapsNothing) {
    PeLayout layout;
    const LoadResult r = test::Load(layout);
    ASSERT_TRUE(r.Image) << Describe(r.Error);
    EXPECT_EQ(RvaToPosition(*r.Image, 0), nullptr);
    EXPECT_EQ(RvaToPosition(*r.Image, 0x1000), nullptr);
}

TEST(RvaToPosition, MapsOnlyIntoRawDataTheFileHolds) {
    PeLayout layout;
    layout.Sections = {
        SectionLayout{0x1000, 0x200, 0x400, {}},
        SectionLayout{0, 0x200, 0x600, {}},          // a VirtualAddress of 0 is skipped
        SectionLayout{0x2000, 0x100, 0x3FF, {}},     // a raw pointer the file does not align
        SectionLayout{0x3000, 0, 0, {}},             // no raw data, as a .bss
        SectionLayout{0x4000, 0x100000, 0x600, {}},  // raw size far past the file's end
    };
    // SizeOfImage 6000 bounds every mapping. Cutting the file to 800 bytes leaves the last section
    // only 200 of its declared raw bytes, from 600 to 800.
    layout.SizeOfImage = 0x6000;
    std::vector<uint8_t> bytes = BuildPe(layout);
    bytes.resize(0x800);
    const LoadResult r = LoadImageFromBytes(bytes);
    ASSERT_TRUE(r.Image) << Describe(r.Error);
    const ImageBuffer& image = *r.Image;
    struct Case {
        uint32_t rva;
        int64_t position;  // -1: not mapped
        uint32_t available;
    };
    const Case cases[] = {
        {0x0FFF, -1, 0},  // before every section: the headers
        {0x0000, -1, 0},     {0x1000, 0x400, 0x200},
        {0x11FF, 0x5FF, 1},  {0x1200, -1, 0},         // one past the raw data
        {0x1FFF, -1, 0},     {0x2000, 0x200, 0x100},  // 3FF is rounded down to 200
        {0x20FF, 0x2FF, 1},  {0x2100, -1, 0},
        {0x3000, -1, 0},  // the .bss maps nothing, not the file's first bytes
        {0x3FFF, -1, 0},     {0x4000, 0x600, 0x200},
        {0x41FF, 0x7FF, 1},                    // the file's last byte
        {0x4200, -1, 0},                       // the zero margin after the file
        {0x5FFF, -1, 0},     {0x6000, -1, 0},  // SizeOfImage
        {0x80000000, -1, 0},                   // negative when compared as signed: before every section
        {0xFFFFFFFF, -1, 0},
    };
    // Both functions must agree at every rva. Available counts bytes from Position to the end of
    // the mapped raw data: rva 11FF in the section at 1000, raw pointer 400, raw size 200 gives
    // position 5FF with 1 byte left.
    for (const Case& c : cases) {
        const MappedBytes m = MapRva(image, c.rva);
        EXPECT_EQ(RvaToPosition(image, c.rva), m.Position) << std::hex << c.rva;
        if (c.position < 0) {
            EXPECT_EQ(m.Position, nullptr) << std::hex << c.rva;
        } else {
            EXPECT_EQ(m.Position, image.BufferStart + c.position) << std::hex << c.rva;
            EXPECT_EQ(m.Available, c.available) << std::hex << c.rva;
        }
    }
}

// The section's raw data runs to rva 1400, but SizeOfImage 1100 cuts the mapping: 10FF maps and
// 1100 does not.
TEST(RvaToPosition, NothingMapsAtOrPastSizeOfImage) {
    PeLayout layout = CodeLayout(std::vector<uint8_t>(0x400, 0x90));
    layout.SizeOfImage = 0x1100;
    const LoadResult r = test::Load(layout);
    ASSERT_TRUE(r.Image);
    EXPECT_NE(RvaToPosition(*r.Image, 0x10FF), nullptr);
    EXPECT_EQ(RvaToPosition(*r.Image, 0x1100), nullptr);
}

// Raw pointer FFFFFE00 plus size 200 is 2^32, which wraps to 0 in 32 bits. Neither the section's
// start nor one past its end may map.
TEST(RvaToPosition, ARawPointerPastTheBufferIsNotMapped) {
    PeLayout layout;
    layout.Sections = {SectionLayout{0x1000, 0x200, 0xFFFFFE00, {}}};
    const LoadResult r = test::Load(layout);
    ASSERT_TRUE(r.Image);
    EXPECT_EQ(RvaToPosition(*r.Image, 0x1000), nullptr);
    EXPECT_EQ(RvaToPosition(*r.Image, 0x1200), nullptr);
}

}  // namespace
}  // namespace vudu
