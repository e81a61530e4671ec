#include "pe/image_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace vudu {
namespace {

// Offsets inside the NT headers (from the PE signature).
constexpr uint32_t MachineOffset = 0x04;
constexpr uint32_t NumberOfSectionsOffset = 0x06;
constexpr uint32_t SymbolTablePointerOffset = 0x0C;
constexpr uint32_t NumberOfSymbolsOffset = 0x10;
constexpr uint32_t SizeOfOptionalHeaderOffset = 0x14;
constexpr uint32_t OptionalHeaderOffset = 0x18;
constexpr uint32_t MagicOffset = 0x18;
constexpr uint32_t EntryPointOffset = 0x28;
constexpr uint32_t ImageBase32Offset = 0x34;
constexpr uint32_t ImageBase64Offset = 0x30;
// Inside the optional header.
constexpr uint32_t SizeOfImageOffset = 0x38;
constexpr uint32_t DirectoryCount32Offset = 0x5C;
constexpr uint32_t DirectoryCount64Offset = 0x6C;
constexpr uint32_t ExportDirectoryIndex = 0;
constexpr uint32_t ImportDirectoryIndex = 1;
constexpr uint32_t DosHeaderSize = 0x40;
constexpr uint32_t SectionHeaderSize = 40;
// Inside a section header.
constexpr uint32_t SectionVirtualSizeOffset = 0x08;
constexpr uint32_t SectionVirtualAddressOffset = 0x0C;
constexpr uint32_t SectionRawSizeOffset = 0x10;
constexpr uint32_t SectionRawPointerOffset = 0x14;
constexpr uint32_t SectionCharacteristicsOffset = 0x24;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Read64(const uint8_t* p) { return Read32(p) | (static_cast<uint64_t>(Read32(p + 4)) << 32); }

LoadResult Fail(LoadError error, std::string reason = {}) {
    LoadResult result;
    result.Error = error;
    result.Reason = std::move(reason);
    return result;
}

// The header fields, checked. Parsing may run on the file's first bytes only: `have` bytes are at
// hand out of `fileSize`. A field inside the file but past what is at hand sets `need` to the length
// that would hold it, and the parse is to be run again with more bytes; a field outside the file
// fails with its status. All arithmetic is in 64 bits, so no sum wraps.
struct HeaderParse {
    const uint8_t* bytes;
    uint64_t have;
    uint64_t fileSize;
    uint64_t need = 0;

    bool Inside(uint64_t offset, uint64_t length) {
        if (offset + length > fileSize) return false;
        if (offset + length > have) need = std::max(need, offset + length);
        return true;
    }

    LoadError Run(ImageBuffer& image) {
        if (fileSize < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return LoadError::NoMzSignature;
        if (!Inside(0, DosHeaderSize)) return LoadError::TooShort;
        if (need) return LoadError::None;
        const uint64_t nt = Read32(bytes + 0x3C);
        if (!Inside(nt, OptionalHeaderOffset)) return LoadError::NtHeadersOutside;
        if (need) return LoadError::None;
        if (std::memcmp(bytes + nt, "PE\0\0", 4) != 0) return LoadError::NoPeSignature;

        if (!Inside(nt + MagicOffset, 2)) return LoadError::OptionalHeaderOutside;
        if (need) return LoadError::None;
        const uint16_t magic = Read16(bytes + nt + MagicOffset);
        // A Magic other than PE32 or PE32+ gives no sound image base or decoding mode: refuse the file.
        if (magic != Pe32Magic && magic != Pe32PlusMagic) return LoadError::UnknownMagic;
        const bool wide = magic == Pe32PlusMagic;
        const uint64_t baseOffset = nt + (wide ? ImageBase64Offset : ImageBase32Offset);
        if (!Inside(nt + EntryPointOffset, 4) || !Inside(baseOffset, wide ? 8 : 4)) {
            return LoadError::OptionalHeaderOutside;
        }

        const uint16_t sections = Read16(bytes + nt + NumberOfSectionsOffset);
        const uint64_t optional = nt + OptionalHeaderOffset;
        const uint16_t optionalSize = Read16(bytes + nt + SizeOfOptionalHeaderOffset);
        const uint64_t table = optional + optionalSize;
        if (!Inside(table, static_cast<uint64_t>(sections) * SectionHeaderSize))
            return LoadError::SectionTableOutside;
        if (need) return LoadError::None;

        image.Mode = wide ? 64 : 0;
        image.Machine = Read16(bytes + nt + MachineOffset);
        image.ImageBase = wide ? Read64(bytes + baseOffset) : Read32(bytes + baseOffset);
        image.AddressOfEntryPoint = Read32(bytes + nt + EntryPointOffset);
        image.EntryAddress = image.ImageBase + image.AddressOfEntryPoint;
        image.SectionTableOffset = static_cast<uint32_t>(table);
        image.NumberOfSections = sections;
        image.CoffSymbolTableOffset = Read32(bytes + nt + SymbolTablePointerOffset);
        image.NumberOfCoffSymbols = Read32(bytes + nt + NumberOfSymbolsOffset);
        // The optional fields count only where the optional header, as its stated size, holds them;
        // the section table lies inside the file, so so does all of the optional header.
        image.HasSizeOfImage = optionalSize >= SizeOfImageOffset + 4;
        image.SizeOfImage = image.HasSizeOfImage ? Read32(bytes + optional + SizeOfImageOffset) : 0;
        const uint32_t countOffset = wide ? DirectoryCount64Offset : DirectoryCount32Offset;
        if (optionalSize >= countOffset + 4) {
            const uint32_t count = Read32(bytes + optional + countOffset);
            auto directory = [&](uint32_t index) {
                const uint32_t at = countOffset + 4 + index * 8;
                if (index >= count || optionalSize < at + 8) return DataDirectory{};
                return DataDirectory{Read32(bytes + optional + at), Read32(bytes + optional + at + 4)};
            };
            image.ExportDirectory = directory(ExportDirectoryIndex);
            image.ImportDirectory = directory(ImportDirectoryIndex);
        }
        return LoadError::None;
    }
};

constexpr uint64_t MaxFileSize = std::numeric_limits<uint32_t>::max() - BufferPadding;

// Takes the file's bytes, followed by room for the padding, as the image's buffer and checks them.
LoadResult Finish(std::vector<uint8_t>& storage, uint64_t fileSize) {
    std::unique_ptr<ImageBuffer> image;
    try {
        storage.resize(fileSize + BufferPadding);  // the padding is zero-filled
        image = std::make_unique<ImageBuffer>();
    } catch (const std::bad_alloc&) {
        return Fail(LoadError::OutOfMemory);
    }
    image->Storage = std::move(storage);
    image->BufferStart = image->Storage.data();
    image->BufferSize = static_cast<uint32_t>(image->Storage.size());
    image->BufferEnd = image->BufferStart + image->BufferSize;
    image->FileSize = static_cast<uint32_t>(fileSize);
    image->FileEnd = image->BufferStart + fileSize;
    HeaderParse parse{image->BufferStart, fileSize, fileSize};
    if (const LoadError error = parse.Run(*image); error != LoadError::None) return Fail(error);
    try {
        image->Symbols = ReadSymbolTables(*image);
    } catch (const std::bad_alloc&) {
        return Fail(LoadError::OutOfMemory);
    }
    LoadResult result;
    result.Image = std::move(image);
    return result;
}

// Reads an open file of at most `limit` bytes (its size when it is known): the headers first, from
// its first bytes and then as far as they reach, so that a file that is no PE image is refused
// before the rest of it is read.
LoadResult LoadOpened(std::FILE* file, uint64_t limit) {
    std::vector<uint8_t> storage;
    LoadError failure = LoadError::None;
    try {
        uint64_t want = std::min<uint64_t>(limit, 4096);
        for (;;) {
            const bool whole = ReadUpTo(file, storage, want);
            const uint64_t have = storage.size();
            ImageBuffer scratch;
            HeaderParse parse{storage.data(), have, whole ? limit : have};
            failure = have >= 2 ? parse.Run(scratch) : LoadError::NoMzSignature;
            if (failure != LoadError::None || !whole || parse.need == 0) break;
            want = parse.need;
        }
        if (failure == LoadError::None) ReadUpTo(file, storage, limit);
    } catch (const std::bad_alloc&) {
        failure = LoadError::OutOfMemory;
    }
    if (std::ferror(file)) return Fail(LoadError::CannotOpen, "read error");
    if (failure != LoadError::None) return Fail(failure);
    if (storage.size() > MaxFileSize) return Fail(LoadError::TooLarge);
    const uint64_t fileSize = storage.size();
    return Finish(storage, fileSize);
}

}  // namespace

// Reads up to `want` bytes of the file in total into storage, in steps, so a file that shrinks
// while it is read ends the read rather than leaving unread bytes counted.
bool ReadUpTo(std::FILE* file, std::vector<uint8_t>& storage, uint64_t want) {
    constexpr size_t Step = 1 << 20;
    while (storage.size() < want) {
        const size_t had = storage.size();
        const size_t step = static_cast<size_t>(std::min<uint64_t>(Step, want - had));
        storage.resize(had + step);
        const size_t got = std::fread(storage.data() + had, 1, step, file);
        storage.resize(had + got);
        if (got < step) return false;
    }
    return true;
}

LoadResult LoadImage(const std::string& fileName) {
    if (fileName.empty()) return Fail(LoadError::CannotOpen, "no file name");
    // Only a regular file has a size to trust; a device or a pipe could be endless.
    std::error_code error;
    const auto status = std::filesystem::status(fileName, error);
    if (error) return Fail(LoadError::CannotOpen, error.message());
    if (!std::filesystem::is_regular_file(status)) {
        return Fail(std::filesystem::is_directory(status) ? LoadError::CannotOpen : LoadError::NotRegularFile,
                    std::filesystem::is_directory(status) ? "is a directory" : "not a regular file");
    }
    const uintmax_t size = std::filesystem::file_size(fileName, error);
    if (error) return Fail(LoadError::CannotOpen, error.message());
    if (size > MaxFileSize) return Fail(LoadError::TooLarge);
    errno = 0;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return Fail(LoadError::CannotOpen, errno ? std::strerror(errno) : "cannot be opened");
    LoadResult result = LoadOpened(file, size);
    std::fclose(file);
    return result;
}

LoadResult LoadImageFromStream(std::FILE* stream) { return LoadOpened(stream, MaxFileSize + 1); }

LoadResult LoadImageFromBytes(std::span<const uint8_t> fileBytes) {
    if (fileBytes.size() > MaxFileSize) return Fail(LoadError::TooLarge);
    std::vector<uint8_t> storage;
    try {
        storage.assign(fileBytes.begin(), fileBytes.end());
    } catch (const std::bad_alloc&) {
        return Fail(LoadError::OutOfMemory);
    }
    return Finish(storage, fileBytes.size());
}

MappedBytes MapRva(const ImageBuffer& image, uint32_t rva) {
    if (image.HasSizeOfImage && rva >= image.SizeOfImage) return {};
    const uint8_t* header = image.BufferStart + image.SectionTableOffset;
    const uint8_t* section = nullptr;
    for (uint16_t i = 0; i < image.NumberOfSections; ++i, header += SectionHeaderSize) {
        const uint32_t virtualAddress = Read32(header + SectionVirtualAddressOffset);
        if (virtualAddress == 0) continue;
        if (static_cast<int32_t>(virtualAddress) > static_cast<int32_t>(rva)) break;
        section = header;
    }
    // An rva before every section lies in the headers, which no section header describes; the
    // walker treats it as not mapped rather than guess a layout for it.
    if (!section) return {};
    const uint32_t offset = rva - Read32(section + SectionVirtualAddressOffset);
    const uint32_t rawSize = Read32(section + SectionRawSizeOffset);
    if (offset >= rawSize) return {};
    const uint64_t position =
        static_cast<uint64_t>(Read32(section + SectionRawPointerOffset) & ~uint32_t{511}) + offset;
    if (position >= image.FileSize) return {};
    const uint64_t available = std::min<uint64_t>(rawSize - offset, image.FileSize - position);
    return {image.BufferStart + position, static_cast<uint32_t>(available)};
}

const uint8_t* RvaToPosition(const ImageBuffer& image, uint32_t rva) { return MapRva(image, rva).Position; }

std::vector<SectionInfo> ReadSections(const ImageBuffer& image) {
    std::vector<SectionInfo> sections;
    const uint8_t* header = image.BufferStart + image.SectionTableOffset;
    for (uint16_t i = 0; i < image.NumberOfSections; ++i, header += SectionHeaderSize) {
        SectionInfo s;
        const uint8_t* nameEnd = std::find(header, header + 8, uint8_t{0});
        s.Name.assign(header, nameEnd);
        if (std::optional<std::string> longName = LongSectionName(image, s.Name))
            s.Name = std::move(*longName);
        s.VirtualSize = Read32(header + SectionVirtualSizeOffset);
        s.VirtualAddress = Read32(header + SectionVirtualAddressOffset);
        s.SizeOfRawData = Read32(header + SectionRawSizeOffset);
        s.PointerToRawData = Read32(header + SectionRawPointerOffset);
        s.Characteristics = Read32(header + SectionCharacteristicsOffset);
        sections.push_back(std::move(s));
    }
    return sections;
}

const uint8_t* MapAddress(const ImageBuffer& image, uint64_t address) {
    // The distance from the image base must fit an rva. Taking only its low 32 bits would fold a
    // 64-bit target far outside the image back into it, and a walk would follow a jump that leaves.
    const uint64_t distance = address - image.ImageBase;
    if (distance > 0xFFFFFFFFu) return nullptr;
    return RvaToPosition(image, static_cast<uint32_t>(distance));
}

std::string LoadFailureMessage(const LoadResult& result, const std::string& name) {
    if (!result.Reason.empty()) return "cannot read " + name + ": " + result.Reason;
    return name + ": " + Describe(result.Error);
}

const char* Describe(LoadError error) {
    switch (error) {
        case LoadError::None:
            return "";
        case LoadError::CannotOpen:
            return "file can't be open";
        case LoadError::OutOfMemory:
            return "memory allocation error";
        case LoadError::TooLarge:
            return "file is too large to be loaded";
        case LoadError::NotRegularFile:
            return "not a regular file";
        case LoadError::TooShort:
            return "not a PE file: too short for a DOS header";
        case LoadError::NoMzSignature:
            return "not a PE file: no MZ signature";
        case LoadError::NtHeadersOutside:
            return "not a PE file: PE header lies outside the file";
        case LoadError::NoPeSignature:
            return "not a PE file: no PE signature";
        case LoadError::OptionalHeaderOutside:
            return "not a PE file: optional header lies outside the file";
        case LoadError::UnknownMagic:
            return "not a PE32 or PE32+ file: unknown optional header Magic";
        case LoadError::SectionTableOutside:
            return "not a PE file: section table lies outside the file";
    }
    return "";
}

}  // namespace vudu
