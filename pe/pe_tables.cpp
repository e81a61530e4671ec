/*
 * Locates PE data directories from the optional header, then reads the base relocations, the PE32+
 * function table and the TLS callbacks. It does this by mapping each rva through MapRva and
 * reading little-endian fields at the position returned. Each reader stops, or returns nothing,
 * when a mapping fails or too few bytes remain.
 */
#include "pe/pe_tables.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vudu {
namespace {

constexpr uint16_t RelocationHighLow = 3;
constexpr uint16_t RelocationDir64 = 10;
constexpr uint8_t UnwindChainInfo = 0x4;
constexpr uint32_t RuntimeFunctionSize = 12;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A value of width bytes at rva, when all of it lies in one section's raw data.
std::optional<uint64_t> ReadAt(const ImageBuffer& image, uint32_t rva, uint32_t width) {
    const MappedBytes m = MapRva(image, rva);
    if (!m.Position || m.Available < width) return std::nullopt;
    uint64_t value = Read32(m.Position);
    if (width == 8) value |= static_cast<uint64_t>(Read32(m.Position + 4)) << 32;
    return value;
}

}  // namespace

DataDirectory DataDirectoryAt(const ImageBuffer& image, uint32_t index) {
    // The loader checked that the headers up to the section table lie in the file.
    const uint8_t* base = image.BufferStart;
    // Per the PE format, 0x3C holds the NT headers' file offset. The optional header follows the
    // 4-byte signature and the 20-byte file header, whose field at 0x14 gives its size.
    const uint32_t nt = Read32(base + 0x3C);
    const uint32_t optional = nt + 0x18;
    const uint16_t optionalSize = Read16(base + nt + 0x14);
    // This is the offset of NumberOfRvaAndSizes; the 8-byte directory entries follow it.
    const uint32_t countOffset = image.Mode == 64 ? 0x6C : 0x5C;
    if (optionalSize < countOffset + 4) return {};
    const uint32_t count = Read32(base + optional + countOffset);
    const uint32_t at = countOffset + 4 + index * 8;
    // Example: in PE32+, index 5 lies at 0x70 + 40 = 0x98, so optionalSize must be at least 0xA0.
    if (index >= count || optionalSize < at + 8) return {};
    return DataDirectory{Read32(base + optional + at), Read32(base + optional + at + 4)};
}

BaseRelocations ReadBaseRelocations(const ImageBuffer& image) {
    BaseRelocations out;
    const DataDirectory dir = DataDirectoryAt(image, BaseRelocationDirectoryIndex);
    if (dir.Rva == 0 || dir.Size == 0) return out;
    out.Present = true;
    const uint16_t wanted = image.Mode == 64 ? RelocationDir64 : RelocationHighLow;
    uint32_t offset = 0;
    while (offset + 8 <= dir.Size) {
        const MappedBytes block = MapRva(image, dir.Rva + offset);
        if (!block.Position || block.Available < 8) {
            out.Fault = "base relocations: a block lies outside the file";
            break;
        }
        const uint32_t page = Read32(block.Position);
        const uint32_t size = Read32(block.Position + 4);
        // A zero size ends the walk quietly. Any other size below the 8-byte header, or reaching
        // past the directory or the mapped section, records a fault.
        if (size < 8 || size > dir.Size - offset || size > block.Available) {
            if (size != 0) out.Fault = "base relocations: a block's size is damaged";
            break;
        }
        for (uint32_t i = 8; i + 2 <= size; i += 2) {
            const uint16_t entry = Read16(block.Position + i);
            // The top four bits are the type and the low twelve the offset in the page: page
            // 0x2000 and entry 0xA018 in a 64-bit image give 0x2018.
            if ((entry >> 12) == wanted) out.Rvas.push_back(page + (entry & 0xFFF));
        }
        offset += size;
    }
    // Blocks may repeat places, so duplicates are removed after sorting.
    std::sort(out.Rvas.begin(), out.Rvas.end());
    out.Rvas.erase(std::unique(out.Rvas.begin(), out.Rvas.end()), out.Rvas.end());
    return out;
}

std::vector<RuntimeFunction> ReadFunctionTable(const ImageBuffer& image) {
    std::vector<RuntimeFunction> out;
    if (image.Mode != 64) return out;
    const DataDirectory dir = DataDirectoryAt(image, ExceptionDirectoryIndex);
    if (dir.Rva == 0) return out;
    const MappedBytes table = MapRva(image, dir.Rva);
    if (!table.Position) return out;
    // Only whole entries inside both the stated size and the mapped bytes are read: 100 bytes give
    // 8 entries.
    const uint32_t count = std::min(dir.Size, table.Available) / RuntimeFunctionSize;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table.Position + i * RuntimeFunctionSize;
        RuntimeFunction f{Read32(entry), Read32(entry + 4), Read32(entry + 8), false};
        if (f.Begin == 0 && f.End == 0) continue;
        // An entry whose unwind info cannot be mapped is still kept, with Chained false. The flags
        // are the upper five bits of the unwind info's first byte.
        if (const uint8_t* unwind = RvaToPosition(image, f.UnwindInfo & ~1u))
            f.Chained = ((unwind[0] >> 3) & UnwindChainInfo) != 0;
        out.push_back(f);
    }
    return out;
}

std::vector<uint64_t> ReadTlsCallbacks(const ImageBuffer& image) {
    std::vector<uint64_t> out;
    const DataDirectory dir = DataDirectoryAt(image, TlsDirectoryIndex);
    if (dir.Rva == 0) return out;
    const uint32_t width = image.Mode == 64 ? 8 : 4;
    // The fourth TLS directory field, after three fields of pointer width, holds the callbacks
    // array's virtual address.
    const std::optional<uint64_t> callbacks = ReadAt(image, dir.Rva + 3 * width, width);
    if (!callbacks || *callbacks == 0) return out;
    // An address below ImageBase wraps to a huge distance and so yields no callbacks.
    const uint64_t distance = *callbacks - image.ImageBase;
    if (distance > 0xFFFFFFFFu) return out;
    for (uint32_t i = 0; i < MaxTlsCallbacks; ++i) {
        const std::optional<uint64_t> callback =
            ReadAt(image, static_cast<uint32_t>(distance) + i * width, width);
        if (!callback || *callback == 0) break;
        out.push_back(*callback);
    }
    return out;
}

bool IsExecutableRva(const std::vector<SectionInfo>& sections, uint32_t rva) {
    for (const SectionInfo& s : sections) {
        if (!(s.Characteristics & (SectionContainsCode | SectionExecutable))) continue;
        const uint32_t size = std::max(s.VirtualSize, s.SizeOfRawData);
        // Subtracting first avoids overflow: rva 0x1500 in a section at 0x1000 of size 0x800 gives
        // 0x500, which lies inside.
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size) return true;
    }
    return false;
}

}  // namespace vudu
