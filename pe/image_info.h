// What `vudu info` and the Python module's Image say about a loaded image beyond its raw fields:
// the format's and the machine's names, the section flags by name, and the absolute addresses of
// exports and import slots. Platform-free.
#ifndef VUDU_PE_IMAGE_INFO_H
#define VUDU_PE_IMAGE_INFO_H

#include <cstdint>
#include <vector>

#include "pe/image_loader.h"

namespace vudu {

// "PE32+" or "PE32".
const char* FormatName(const ImageBuffer& image);

// The file header's Machine by name ("i386", "x86-64", ...), "unknown" for others.
const char* MachineName(uint16_t machine);

// The section flags a reader looks for first, by name ("code", "execute", "read", ...).
std::vector<const char*> SectionFlagNames(uint32_t characteristics);

// Where an export lies, and where an import's slot lies, as virtual addresses.
inline uint64_t ExportAddress(const ImageBuffer& image, const ExportSymbol& symbol) {
    return image.ImageBase + symbol.Rva;
}
inline uint64_t SlotAddress(const ImageBuffer& image, const ImportSymbol& symbol) {
    return image.ImageBase + symbol.SlotRva;
}

}  // namespace vudu

#endif
