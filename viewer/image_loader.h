// Loading a Portable Executable file (PE32 or PE32+) whole into memory, and mapping relative
// virtual addresses to positions in it. Platform-free: the window and the command-line tool share it.
#ifndef VUDU_VIEWER_IMAGE_LOADER_H
#define VUDU_VIEWER_IMAGE_LOADER_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vudu {

// Zero bytes kept after the file's bytes, inside the buffer.
inline constexpr uint32_t BufferPadding = 8192;

// The loaded image. The file's bytes lie at BufferStart, followed by BufferPadding zero bytes; the
// buffer holds BufferSize bytes in all. An ImageBuffer is immutable once loaded and is handed around
// as std::shared_ptr<const ImageBuffer>: a walk keeps the image it reads alive, so opening another
// file may drop its own reference at any time without waiting for a running walk.
struct ImageBuffer {
    const uint8_t* BufferStart = nullptr;
    uint32_t BufferSize = 0;  // the file's size + BufferPadding
    const uint8_t* BufferEnd = nullptr;
    uint64_t ImageBase = 0;
    uint64_t EntryAddress = 0;  // ImageBase + AddressOfEntryPoint, 64-bit sum
    uint32_t Mode = 0;          // decoding mode for the engine: 0 for PE32, 64 for PE32+

    // Where the section table lies; checked at load time to be inside the file.
    uint32_t SectionTableOffset = 0;
    uint16_t NumberOfSections = 0;

    std::vector<uint8_t> Storage;  // owns the buffer; never resized after the load
};

// Status texts of a failed load. Every one starts with "--> " and goes to the status bar.
inline constexpr const char* FileCantBeOpenStatus = "--> file can't be open";
inline constexpr const char* MemoryAllocationErrorStatus = "--> memory allocation error";
inline constexpr const char* FileTooLargeStatus = "--> file is too large to be loaded";
inline constexpr const char* NoMzSignatureStatus = "--> not a PE file: no MZ signature";
inline constexpr const char* NtHeadersOutsideStatus = "--> not a PE file: PE header lies outside the file";
inline constexpr const char* NoPeSignatureStatus = "--> not a PE file: no PE signature";
inline constexpr const char* OptionalHeaderOutsideStatus =
    "--> not a PE file: optional header lies outside the file";
inline constexpr const char* UnknownMagicStatus =
    "--> not a PE32 or PE32+ file: unknown optional header Magic";
inline constexpr const char* SectionTableOutsideStatus =
    "--> not a PE file: section table lies outside the file";

struct LoadResult {
    std::shared_ptr<const ImageBuffer> Image;  // null when the load failed
    std::string Status;                        // empty on success, else one of the texts above
    std::string EntryText;  // the proposed address-box text: 16 digits for PE32+, 8 for PE32
};

// Reads the file named fileName and checks its headers. Never throws.
LoadResult LoadImage(const std::string& fileName);

// The same checks over bytes already in memory (they are copied into a new buffer).
LoadResult LoadImageFromBytes(std::span<const uint8_t> fileBytes);

// The position of the byte at rva in the buffer, laid out the way the loader maps sections
// (PointerToRawData rounded down to 512). nullptr when rva is not mapped: it lies before every
// section, past a section's raw size, or the position would fall outside the buffer.
const uint8_t* RvaToPosition(const ImageBuffer& image, uint32_t rva);

// The address-box text for an address: "%.8X%.8X" in 64-bit decoding, "%.8X" of the low half else.
std::string FormatBoxAddress(uint64_t address, uint32_t mode);

}  // namespace vudu

#endif
