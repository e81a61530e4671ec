// Builds small PE images in memory for the loader and walker tests.
#ifndef VUDU_TESTS_VIEWER_PE_BUILDER_H
#define VUDU_TESTS_VIEWER_PE_BUILDER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe/image_loader.h"

namespace vudu::test {

// One section header plus the bytes copied into the file; SizeOfRawData is written as both the
// section's virtual size and its raw size.
struct SectionLayout {
    uint32_t VirtualAddress = 0x1000;
    uint32_t SizeOfRawData = 0x200;
    uint32_t PointerToRawData = 0x200;
    std::vector<uint8_t> Raw;  // written at PointerToRawData
};

// Inputs to BuildPe. Wide selects the 64-bit optional header (machine 8664, magic 20B) over the
// 32-bit one (14C, 10B).
struct PeLayout {
    bool Wide = false;
    uint64_t ImageBase = 0x400000;
    uint32_t EntryRva = 0x1000;
    uint32_t NtOffset = 0x80;
    std::vector<SectionLayout> Sections;
    // 0: the end of the last section, rounded up to 1000 (hexadecimal).
    uint32_t SizeOfImage = 0;
    // Written into data directory entries 0 and 1; leaving them 0 gives empty directories.
    uint32_t ExportRva = 0, ExportSize = 0;
    uint32_t ImportRva = 0, ImportSize = 0;
};

// Offsets of header fields in a built image (NtOffset 0x80).
inline constexpr size_t NtAt = 0x80;
// Header field offsets when NtOffset is 80: section count at +6, optional header size at +14 and
// optional header magic at +18.
inline constexpr size_t NumberOfSectionsAt = NtAt + 0x06;
inline constexpr size_t SizeOfOptionalHeaderAt = NtAt + 0x14;
inline constexpr size_t MagicAt = NtAt + 0x18;

// Little-endian writers that store by index, so the vector must already be long enough at at + 1,
// + 3 or + 7.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
inline void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    Put32(b, at, static_cast<uint32_t>(v));
    Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

inline std::vector<uint8_t> BuildPe(const PeLayout& layout) {
    // Headers take 18 bytes of signature and file header plus the optional header, and each
    // section header takes 40 bytes. Example: 32-bit with NtOffset 80 puts the table at 80 + 18 +
    // E0 = 178.
    const uint32_t optionalSize = layout.Wide ? 0xF0 : 0xE0;
    const size_t table = layout.NtOffset + 0x18 + optionalSize;
    size_t size = table + 40 * layout.Sections.size();
    for (const SectionLayout& s : layout.Sections) {
        // Only sections with Raw stretch the file, so a section without bytes may point past the
        // file's end.
        if (!s.Raw.empty()) size = std::max<size_t>(size, s.PointerToRawData + s.Raw.size());
    }
    std::vector<uint8_t> b(size);
    b[0] = 'M';
    b[1] = 'Z';
    // Offset 3C holds the position of the NT headers.
    Put32(b, 0x3C, layout.NtOffset);
    const size_t nt = layout.NtOffset;
    std::memcpy(&b[nt], "PE\0\0", 4);
    Put16(b, nt + 4, layout.Wide ? 0x8664 : 0x14C);
    Put16(b, nt + 6, static_cast<uint32_t>(layout.Sections.size()));
    Put16(b, nt + 0x14, optionalSize);
    Put16(b, nt + 0x18, layout.Wide ? 0x20B : 0x10B);
    Put32(b, nt + 0x28, layout.EntryRva);
    // The 32-bit header keeps BaseOfData at optional offset 18, so its 4-byte ImageBase sits at
    // 1C; the 64-bit header has an 8-byte ImageBase at 18.
    if (layout.Wide) {
        Put64(b, nt + 0x30, layout.ImageBase);
    } else {
        Put32(b, nt + 0x34, static_cast<uint32_t>(layout.ImageBase));
    }
    uint32_t sizeOfImage = layout.SizeOfImage;
    // Default: the furthest section end, at least 1000, rounded up to a page. It is capped at
    // FFFFF000 so the cast to 32 bits cannot wrap. Example: one section at 1000 with 200 raw bytes
    // ends at 1200 and gives 2000.
    if (sizeOfImage == 0) {
        uint64_t end = 0x1000;
        for (const SectionLayout& s : layout.Sections)
            end = std::max<uint64_t>(end, s.VirtualAddress + uint64_t{s.SizeOfRawData});
        sizeOfImage = static_cast<uint32_t>(std::min<uint64_t>((end + 0xFFF) & ~uint64_t{0xFFF}, 0xFFFFF000));
    }
    const size_t optional = nt + 0x18;
    Put32(b, optional + 0x38, sizeOfImage);
    // The directory array starts 60 (32-bit) or 70 (64-bit) bytes into the optional header; the 4
    // bytes before it hold the directory count 16. Exports fill the first entry and imports the
    // second.
    const size_t directories = optional + (layout.Wide ? 0x70 : 0x60);
    Put32(b, directories - 4, 16);
    Put32(b, directories, layout.ExportRva);
    Put32(b, directories + 4, layout.ExportSize);
    Put32(b, directories + 8, layout.ImportRva);
    Put32(b, directories + 12, layout.ImportSize);
    for (size_t i = 0; i < layout.Sections.size(); ++i) {
        const SectionLayout& s = layout.Sections[i];
        const size_t h = table + 40 * i;
        // Every section gets the same name.
        std::memcpy(&b[h], ".sect", 5);
        Put32(b, h + 0x08, s.SizeOfRawData);
        Put32(b, h + 0x0C, s.VirtualAddress);
        Put32(b, h + 0x10, s.SizeOfRawData);
        Put32(b, h + 0x14, s.PointerToRawData);
        // Raw is copied in full, even where it is longer than SizeOfRawData.
        if (!s.Raw.empty()) std::memcpy(&b[s.PointerToRawData], s.Raw.data(), s.Raw.size());
    }
    return b;
}

// An image whose one section holds code at rva 1000, file position 200 (hexadecimal); the section's
// raw size is the code's length rounded up to 200, and the file ends there.
inline PeLayout CodeLayout(std::vector<uint8_t> code, bool wide = false) {
    PeLayout layout;
    layout.Wide = wide;
    layout.ImageBase = wide ? 0x140000000 : 0x400000;
    SectionLayout text;
    // Rounds up to 200: 6 code bytes give 200 and 201 give 400. The code is padded with zeros to
    // that size, so the file ends at 200 plus that size.
    text.SizeOfRawData = static_cast<uint32_t>((code.size() + 0x1FF) / 0x200 * 0x200);
    code.resize(text.SizeOfRawData);
    text.Raw = std::move(code);
    layout.Sections.push_back(std::move(text));
    return layout;
}

// One section at rva 1000 (file 200) holding code at 1200 and both tables:
// - exports at 1000: base 5, five functions: 0 "Alpha" at 1200, 1 a gap, 2 "Fwd" forwarded to
//   "OTHER.Target", 3 "Beta" and "BetaToo" at 1204, 4 unnamed at 1208;
// - imports at 1300: KERNEL32.dll with ExitProcess (hint 1) and ordinal 7, slots at 1360.
struct TableImage {
    bool wide = false;
    uint32_t importRva = 0x1300;
    std::vector<uint8_t> raw = std::vector<uint8_t>(0x400);

    // Maps an rva of the one section to an index into raw; raw holds 400 bytes, so only rvas 1000
    // to 13FF fit.
    size_t At(uint32_t rva) const { return rva - 0x1000; }
    // Copies the terminating zero too.
    void Text(uint32_t rva, const char* text) { std::memcpy(&raw[At(rva)], text, std::strlen(text) + 1); }
    // An import thunk takes 4 bytes in 32-bit images and 8 in 64-bit ones.
    void Thunk(uint32_t rva, uint64_t value) {
        wide ? Put64(raw, At(rva), value) : Put32(raw, At(rva), static_cast<uint32_t>(value));
    }

    explicit TableImage(bool w) : wide(w) {
        // Export directory: name rva at C, ordinal base 5 at 10, 5 functions, 4 names, then the
        // rvas of the function, name and ordinal tables.
        Put32(raw, At(0x100C), 0x1100);
        Put32(raw, At(0x1010), 5);
        Put32(raw, At(0x1014), 5);
        Put32(raw, At(0x1018), 4);
        Put32(raw, At(0x101C), 0x1040);
        Put32(raw, At(0x1020), 0x1060);
        Put32(raw, At(0x1024), 0x1070);
        // Entry 1 is 0, the gap. Entry 2 holds 1110, inside the export range 1000 to 1160, so it
        // names the forwarder string written there.
        const uint32_t functions[] = {0x1200, 0, 0x1110, 0x1204, 0x1208};
        for (uint32_t i = 0; i < 5; ++i) Put32(raw, At(0x1040 + 4 * i), functions[i]);
        // Name i belongs to function ordinals[i]. Two names use index 3, so Beta and BetaToo share
        // 1204, and index 4 has no name.
        const uint32_t names[] = {0x1120, 0x1130, 0x1140, 0x1150};
        const uint16_t ordinals[] = {0, 3, 2, 3};
        for (uint32_t i = 0; i < 4; ++i) {
            Put32(raw, At(0x1060 + 4 * i), names[i]);
            Put16(raw, At(0x1070 + 2 * i), ordinals[i]);
        }
        Text(0x1100, "test.dll");
        Text(0x1110, "OTHER.Target");
        Text(0x1120, "Alpha");
        Text(0x1130, "Beta");
        Text(0x1140, "Fwd");
        Text(0x1150, "BetaToo");

        const uint32_t width = wide ? 8 : 4;
        // Import descriptor: lookup table at 0, name at C, address table at 10. ImportSize 28 also
        // covers a second all-zero descriptor, which ends the list.
        Put32(raw, At(0x1300), 0x1340);                               // lookup table
        Put32(raw, At(0x130C), 0x1380);                               // DLL name
        Put32(raw, At(0x1310), 0x1360);                               // address table
        Thunk(0x1340, 0x1390);                                        // by name
        // The thunk's top bit marks an import by ordinal and the low bits hold ordinal 7; the zero
        // thunk after it ends each list.
        Thunk(0x1340 + width, (uint64_t{1} << (width * 8 - 1)) | 7);  // by ordinal
        Thunk(0x1360, 0x1390);
        Thunk(0x1360 + width, (uint64_t{1} << (width * 8 - 1)) | 7);
        Text(0x1380, "KERNEL32.dll");
        // Hint 1 comes before the name in the entry at 1390 that the first thunks point to.
        Put16(raw, At(0x1390), 1);
        Text(0x1392, "ExitProcess");
    }

    PeLayout Layout() const {
        PeLayout layout;
        layout.Wide = wide;
        layout.ImageBase = wide ? 0x140000000 : 0x400000;
        // raw is copied into the layout, so changing raw after Layout does not alter a layout
        // already returned.
        layout.Sections = {SectionLayout{0x1000, 0x400, 0x200, raw}};
        layout.ExportRva = 0x1000;
        layout.ExportSize = 0x160;
        // Taken from importRva, which a test can change before calling Layout.
        layout.ImportRva = importRva;
        layout.ImportSize = 0x28;
        return layout;
    }
};

inline LoadResult Load(const PeLayout& layout) {
    const std::vector<uint8_t> bytes = BuildPe(layout);
    return LoadImageFromBytes(bytes);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vudu::test

#endif
