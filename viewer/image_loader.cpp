#include "image_loader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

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

// Allocates the zero-filled buffer for a file of fileSize bytes; the caller copies the bytes in.
std::unique_ptr<ImageBuffer> NewImage(uint64_t fileSize, const char*& status) {
    // BufferSize is 32 bits wide and holds the padding too.
    if (fileSize > std::numeric_limits<uint32_t>::max() - BufferPadding) {
        status = FileTooLargeStatus;
        return nullptr;
    }
    auto image = std::unique_ptr<ImageBuffer>(new (std::nothrow) ImageBuffer);
    const uint32_t size = static_cast<uint32_t>(fileSize) + BufferPadding;
    if (image) image->Storage.reset(new (std::nothrow) uint8_t[size]());
    if (!image || !image->Storage) {
        status = MemoryAllocationErrorStatus;
        return nullptr;
    }
    image->BufferStart = image->Storage.get();
    image->BufferSize = size;
    image->BufferEnd = image->BufferStart + size;
    return image;
}

LoadResult Finish(std::unique_ptr<ImageBuffer> image, uint64_t fileSize) {
    if (const char* status = ParseHeaders(*image, fileSize)) return Fail(status);
    LoadResult result;
    result.EntryText = FormatBoxAddress(image->EntryAddress, image->Mode);
    result.Image = std::move(image);
    return result;
}

}  // namespace

LoadResult LoadImage(const std::string& fileName) {
    if (fileName.empty()) return Fail(FileCantBeOpenStatus);
    // Only a regular file has a size to read; a directory or a device is refused up front.
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error)) return Fail(FileCantBeOpenStatus);
    // The size from the file system: the file position type of some C libraries stops at 2 GiB.
    const uint64_t fileSize = std::filesystem::file_size(fileName, error);
    if (error) return Fail(FileCantBeOpenStatus);

    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return Fail(FileCantBeOpenStatus);
    const char* status = nullptr;
    auto image = NewImage(fileSize, status);
    if (!image) {
        std::fclose(file);
        return Fail(status);
    }
    // A file that grew since its size was taken is cut at that size; one that shrank is checked as
    // the bytes actually read, with zeros after them.
    const size_t got = std::fread(image->Storage.get(), 1, static_cast<size_t>(fileSize), file);
    const bool failed = got != fileSize && std::ferror(file);
    std::fclose(file);
    if (failed) return Fail(FileCantBeOpenStatus);
    return Finish(std::move(image), got);
}

LoadResult LoadImageFromBytes(std::span<const uint8_t> fileBytes) {
    const char* status = nullptr;
    auto image = NewImage(fileBytes.size(), status);
    if (!image) return Fail(status);
    if (!fileBytes.empty()) std::memcpy(image->Storage.get(), fileBytes.data(), fileBytes.size());
    return Finish(std::move(image), fileBytes.size());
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
