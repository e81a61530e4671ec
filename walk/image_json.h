// The JSON form of what a PE file's headers and symbol tables say: what `vudu info --json` prints
// and what the Python module's as_dict() gives, one definition for both. Addresses are written as
// rows write them, the other numbers of the headers as 8 hexadecimal digits. Platform-free.
#ifndef VUDU_WALK_IMAGE_JSON_H
#define VUDU_WALK_IMAGE_JSON_H

#include <string>
#include <string_view>

#include "pe/image_loader.h"
#include "pe/pe_symbols.h"

namespace vudu {

// {"name", "rva", "virtual_size", "raw_offset", "raw_size", "flags", "flag_names"}
std::string SectionJson(const SectionInfo& section);

// {"name" (null: by ordinal), "ordinal", "address", "forwarder" (null when not forwarded)}
std::string ExportJson(const ImageBuffer& image, const ExportSymbol& symbol);

// {"dll", "name" (null: by ordinal), "ordinal" (null: by name), "slot"}
std::string ImportJson(const ImageBuffer& image, const ImportSymbol& symbol);

// {"name", "address"}
std::string CoffSymbolJson(const ImageBuffer& image, const CoffSymbol& symbol);

// The whole: file (as named), format, machine, machine_name, image_base, entry_point (null without
// one), size_of_image, sections, dll_name, exports, imports, symbols and symbol_fault.
std::string ImageJson(const ImageBuffer& image, std::string_view file);

// A value as that many upper-case hexadecimal digits, leading zeros kept.
std::string HexDigits(uint64_t value, int digits);

}  // namespace vudu

#endif
