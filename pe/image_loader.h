// Loading a Portable Executable file (PE32 or PE32+) whole into memory, and mapping relative
// virtual addresses to positions in it. Platform-free: the window and the command-line tool share it.
#ifndef VUDU_PE_IMAGE_LOADER_H
#define VUDU_PE_IMAGE_LOADER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pe/pe_symbols.h"

namespace vudu {

// Zero bytes kept after the file's bytes, inside the buffer.
inline constexpr uint32_t BufferPadding = 8192;

// A data directory of the optional header: where a table lies, as an rva and a size.
struct DataDirectory {
    uint32_t Rva = 0;
    uint32_t Size = 0;
};

// A section header as the file states it.
struct SectionInfo {
    // Up to 8 characters, without the zero padding; a longer name as the COFF string table gives it
    // (the header says "/4" for the name at offset 4 there), or the header's text when the table
    // does not hold it.
    std::string Name;
    uint32_t VirtualSize = 0;
    uint32_t VirtualAddress = 0;
    uint32_t SizeOfRawData = 0;
    uint32_t PointerToRawData = 0;
    uint32_t Characteristics = 0;
};

// The loaded image. The file's bytes lie at BufferStart, followed by BufferPadding zero bytes; the
// buffer holds BufferSize bytes in all. The zero bytes are a margin the engine may look into while it
// decides an instruction's length; they are never mapped and never listed as code. An ImageBuffer is
// immutable once loaded and is handed around as std::shared_ptr<const ImageBuffer>: a walk keeps the image it
// reads alive, so opening another file may drop its own reference at any time without waiting for a running
// walk.
struct ImageBuffer {
    const uint8_t* BufferStart = nullptr;
    uint32_t BufferSize = 0;  // the file's size + BufferPadding
    const uint8_t* BufferEnd = nullptr;
    uint64_t ImageBase = 0;
    uint64_t EntryAddress = 0;  // ImageBase + AddressOfEntryPoint, 64-bit sum
    uint32_t Mode = 0;          // decoding mode for the engine: 0 for PE32, 64 for PE32+

    uint32_t FileSize = 0;             // the file's own bytes, from BufferStart
    const uint8_t* FileEnd = nullptr;  // BufferStart + FileSize
    uint16_t Machine = 0;              // the file header's Machine (14C i386, 8664 AMD64, ...)
    uint32_t AddressOfEntryPoint = 0;  // 0: the image has no entry point
    uint32_t SizeOfImage = 0;          // no rva at or past it is mapped
    bool HasSizeOfImage = false;       // false when the optional header is too short to state it
    DataDirectory ExportDirectory;
    DataDirectory ImportDirectory;

    // Where the section table lies; checked at load time to be inside the file.
    uint32_t SectionTableOffset = 0;
    uint16_t NumberOfSections = 0;

    // The file header's COFF symbol table, as stated (0: none); its string table follows it. Read
    // with checks when used: nothing says they lie inside the file.
    uint32_t CoffSymbolTableOffset = 0;
    uint32_t NumberOfCoffSymbols = 0;

    SymbolTables Symbols;  // the export, import and COFF symbol tables, read at load time

    std::vector<uint8_t> Storage;  // owns the buffer; never resized after the load
};

// Why a load failed. The loader names the kind; each front end words it (Describe gives the words).
enum class LoadError {
    None,
    CannotOpen,  // Reason says why
    OutOfMemory,
    TooLarge,
    NotRegularFile,
    TooShort,
    NoMzSignature,
    NtHeadersOutside,
    NoPeSignature,
    OptionalHeaderOutside,
    UnknownMagic,
    SectionTableOutside,
};

// What the error kind means, in a few lower-case words ("not a PE file: no MZ signature").
const char* Describe(LoadError error);

struct LoadResult {
    std::shared_ptr<const ImageBuffer> Image;  // null when the load failed
    LoadError Error = LoadError::None;
    std::string Reason;  // for a file that cannot be read: the system's reason, else empty
};

// A failed load in one line, the input named as its reader knows it (a path, "standard input"):
// "cannot read NAME: REASON" for a file that cannot be read, else "NAME: " and what Describe says.
std::string LoadFailureMessage(const LoadResult& result, const std::string& name);

// Reads up to `want` bytes of the file in total into storage (appending), in steps, so a file that
// shrinks while it is read ends the read rather than leaving unread bytes counted. False when the
// file ended or failed first.
bool ReadUpTo(std::FILE* file, std::vector<uint8_t>& storage, uint64_t want);

// Reads the file named fileName and checks its headers. Never throws. Only a regular file is read,
// and its headers are checked before the rest of it is read, so a device or a huge file that is no
// PE image costs a few reads.
LoadResult LoadImage(const std::string& fileName);

// The same from a stream whose size is not known beforehand (standard input): headers first, and
// no more than the largest loadable file is read.
LoadResult LoadImageFromStream(std::FILE* stream);

// The same checks over bytes already in memory (they are copied into a new buffer).
LoadResult LoadImageFromBytes(std::span<const uint8_t> fileBytes);

// Where the byte at rva lies in the file, laid out the way the loader maps sections (PointerToRawData
// rounded down to 512), and how many bytes of the same section's raw data follow in the file from
// there (at least 1).
struct MappedBytes {
    const uint8_t* Position = nullptr;  // nullptr: not mapped
    uint32_t Available = 0;
};

// rva is mapped only into a section's raw data that the file holds: not before every section (the
// headers), not at or past a section's SizeOfRawData (so a section without raw data, such as .bss,
// maps nothing), not at or past SizeOfImage, and never into the zero margin after the file.
MappedBytes MapRva(const ImageBuffer& image, uint32_t rva);

// MapRva's position alone; nullptr when rva is not mapped.
const uint8_t* RvaToPosition(const ImageBuffer& image, uint32_t rva);

// The section headers in table order.
std::vector<SectionInfo> ReadSections(const ImageBuffer& image);

// The position of virtual address A in the image, or nullptr when it is not mapped.
const uint8_t* MapAddress(const ImageBuffer& image, uint64_t address);

}  // namespace vudu

#endif
