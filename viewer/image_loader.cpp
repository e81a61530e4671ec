#include "image_loader.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace vudu {
namespace {

// Offsets inside the NT headers (from the PE signature).
constexpr uint32_t NumberOfSectionsOffset = 0x06;
constexpr uint32_t SizeOfOptionalHeaderOffset = 0x14;
constexpr uint32_t OptionalHeaderOffset = 0x18;
constexpr uint32_t MagicOffset = 0x18;
constexpr uint32_t EntryPointOffset = 0x28;
constexpr uint32_t ImageBase32Offset = 0x34;
constexpr uint32_t ImageBase64Offset = 0x30;
constexpr uint32_t SectionHeaderSize = 40;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Read64(const uint8_t* p) { return Read32(p) | (static_cast<uint64_t>(Read32(p + 4)) << 32); }

LoadResult Fail(const char* status) {
    LoadResult result;
    result.Status = status;
    return result;
}

// Checks the headers of the file's bytes, already in image's buffer, and fills in the fields. Every
// read is checked against the file's size first (64-bit arithmetic, so no sum can wrap), so that
// whatever the headers say, nothing is read outside the file.
const char* ParseHeaders(ImageBuffer& image, uint64_t fileSize) {
    const uint8_t* file = image.BufferStart;
    auto inside = [fileSize](uint64_t offset, uint64_t length) { return offset + length <= fileSize; };

    if (!inside(0, 0x40) || file[0] != 'M' || file[1] != 'Z') return NoMzSignatureStatus;
    const uint64_t nt = Read32(file + 0x3C);
    if (!inside(nt, OptionalHeaderOffset)) return NtHeadersOutsideStatus;
    if (std::memcmp(file + nt, "PE\0\0", 4) != 0) return NoPeSignatureStatus;

    if (!inside(nt + MagicOffset, 2)) return OptionalHeaderOutsideStatus;
    const uint16_t magic = Read16(file + nt + MagicOffset);
    // A Magic other than PE32 or PE32+ gives no sound image base or decoding mode: refuse the file.
    if (magic != Pe32Magic && magic != Pe32PlusMagic) return UnknownMagicStatus;
    const bool wide = magic == Pe32PlusMagic;
    const uint64_t baseOffset = nt + (wide ? ImageBase64Offset : ImageBase32Offset);
    if (!inside(nt + EntryPointOffset, 4) || !inside(baseOffset, wide ? 8 : 4)) {
        return OptionalHeaderOutsideStatus;
    }

    const uint16_t sections = Read16(file + nt + NumberOfSectionsOffset);
    const uint64_t table = nt + OptionalHeaderOffset + Read16(file + nt + SizeOfOptionalHeaderOffset);
    if (!inside(table, static_cast<uint64_t>(sections) * SectionHeaderSize)) return SectionTableOutsideStatus;

    image.Mode = wide ? 64 : 0;
    image.ImageBase = wide ? Read64(file + baseOffset) : Read32(file + baseOffset);
    image.EntryAddress = image.ImageBase + Read32(file + nt + EntryPointOffset);
    image.SectionTableOffset = static_cast<uint32_t>(table);
    image.NumberOfSections = sections;
    return nullptr;
}

constexpr uint64_t MaxFileSize = std::numeric_limits<uint32_t>::max() - BufferPadding;

// Takes the file's bytes, followed by room for the padding, as the image's buffer and checks them.
LoadResult Finish(std::vector<uint8_t>& storage, uint64_t fileSize) {
    std::unique_ptr<ImageBuffer> image;
    try {
        storage.resize(fileSize + BufferPadding);  // the padding is zero-filled
        image = std::make_unique<ImageBuffer>();
    } catch (const std::bad_alloc&) {
        return Fail(MemoryAllocationErrorStatus);
    }
    image->Storage = std::move(storage);
    image->BufferStart = image->Storage.data();
    image->BufferSize = static_cast<uint32_t>(image->Storage.size());
    image->BufferEnd = image->BufferStart + image->BufferSize;
    if (const char* status = ParseHeaders(*image, fileSize)) return Fail(status);
    LoadResult result;
    result.EntryText = FormatBoxAddress(image->EntryAddress, image->Mode);
    result.Image = std::move(image);
    return result;
}

}  // namespace

LoadResult LoadImage(const std::string& fileName) {
    if (fileName.empty()) return Fail(FileCantBeOpenStatus);
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return Fail(FileCantBeOpenStatus);
    // Read to the end in steps rather than trusting a size taken beforehand: no size query works
    // alike for every file and C library, and a directory fails here with a read error.
    constexpr size_t Step = 1 << 16;
    std::vector<uint8_t> storage;
    const char* status = nullptr;
    try {
        while (!status) {
            const size_t had = storage.size();
            storage.resize(had + Step);
            const size_t got = std::fread(storage.data() + had, 1, Step, file);
            storage.resize(had + got);
            if (storage.size() > MaxFileSize) status = FileTooLargeStatus;
            if (got < Step) break;
        }
    } catch (const std::bad_alloc&) {
        status = MemoryAllocationErrorStatus;
    }
    if (!status && std::ferror(file)) status = FileCantBeOpenStatus;
    std::fclose(file);
    if (status) return Fail(status);
    const uint64_t fileSize = storage.size();
    return Finish(storage, fileSize);
}

LoadResult LoadImageFromBytes(std::span<const uint8_t> fileBytes) {
    if (fileBytes.size() > MaxFileSize) return Fail(FileTooLargeStatus);
    std::vector<uint8_t> storage;
    try {
        storage.assign(fileBytes.begin(), fileBytes.end());
    } catch (const std::bad_alloc&) {
        return Fail(MemoryAllocationErrorStatus);
    }
    return Finish(storage, fileBytes.size());
}

const uint8_t* RvaToPosition(const ImageBuffer& image, uint32_t rva) {
    const uint8_t* header = image.BufferStart + image.SectionTableOffset;
    const uint8_t* section = nullptr;
    for (uint16_t i = 0; i < image.NumberOfSections; ++i, header += SectionHeaderSize) {
        const uint32_t virtualAddress = Read32(header + 0x0C);
        if (virtualAddress == 0) continue;
        if (static_cast<int32_t>(virtualAddress) > static_cast<int32_t>(rva)) break;
        section = header;
    }
    // An rva before every section lies in the headers, which no section header describes; the
    // walker treats it as not mapped rather than guess a layout for it.
    if (!section) return nullptr;
    const uint32_t offset = rva - Read32(section + 0x0C);
    if (offset > Read32(section + 0x10)) return nullptr;
    const uint64_t position = static_cast<uint64_t>(Read32(section + 0x14) & ~uint32_t{511}) + offset;
    // A position past the buffer cannot even be formed as a pointer; it counts as not mapped.
    if (position >= image.BufferSize) return nullptr;
    return image.BufferStart + position;
}

std::string FormatBoxAddress(uint64_t address, uint32_t mode) {
    char text[17];
    if (mode == 64) {
        std::snprintf(text, sizeof text, "%.8X%.8X", static_cast<unsigned>(address >> 32),
                      static_cast<unsigned>(address & 0xFFFFFFFFu));
    } else {
        std::snprintf(text, sizeof text, "%.8X", static_cast<unsigned>(address & 0xFFFFFFFFu));
    }
    return text;
}

}  // namespace vudu
