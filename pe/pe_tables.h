// The tables of a PE image that whole-image analysis reads beyond the exports and imports: any data
// directory, the base relocations, the PE32+ function table (.pdata) and the TLS callbacks. Every read
// goes through the section mapping and is bounded by the file. Platform-free.
#ifndef VUDU_PE_PE_TABLES_H
#define VUDU_PE_PE_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

#include "pe/image_loader.h"

namespace vudu {

inline constexpr uint32_t ExceptionDirectoryIndex = 3;
inline constexpr uint32_t BaseRelocationDirectoryIndex = 5;
inline constexpr uint32_t TlsDirectoryIndex = 9;

// Section flags that mark code.
inline constexpr uint32_t SectionContainsCode = 0x00000020;
inline constexpr uint32_t SectionExecutable = 0x20000000;

// The data directory at index, as the optional header states it; empty when the header has fewer.
DataDirectory DataDirectoryAt(const ImageBuffer& image, uint32_t index);

// The places that hold an absolute address the loader adjusts (HIGHLOW in PE32, DIR64 in PE32+), as
// rvas in ascending order. A damaged table yields the entries read before the damage.
struct BaseRelocations {
    std::vector<uint32_t> Rvas;
    bool Present = false;  // the image has a relocation directory at all
    std::string Fault;
};
BaseRelocations ReadBaseRelocations(const ImageBuffer& image);

// One entry of the PE32+ function table. A chained entry describes a further piece of a function
// whose start lies elsewhere.
struct RuntimeFunction {
    uint32_t Begin = 0;
    uint32_t End = 0;
    uint32_t UnwindInfo = 0;
    bool Chained = false;
};
// The function table of a PE32+ image in table order; empty for PE32.
std::vector<RuntimeFunction> ReadFunctionTable(const ImageBuffer& image);

// No more TLS callbacks than this are read.
inline constexpr uint32_t MaxTlsCallbacks = 256;
// The TLS callbacks' addresses, up to the zero that ends the array.
std::vector<uint64_t> ReadTlsCallbacks(const ImageBuffer& image);

// Whether rva lies in a section marked as code or executable (within its virtual size or raw size,
// whichever is larger).
bool IsExecutableRva(const std::vector<SectionInfo>& sections, uint32_t rva);

}  // namespace vudu

#endif
