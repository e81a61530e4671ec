/*
 * Builds the JSON text of a loaded PE image by joining strings. ImageJson writes the header
 * fields, then hands each section, export, import and COFF symbol to its own renderer through
 * Array, which puts the pieces in brackets with commas between them. Addresses go through
 * AddressText with the image's Mode, and header numbers go through HexDigits at fixed widths.
 * Empty texts become JSON null through NullOr. No state is kept between calls.
 */
#include "walk/image_json.h"

#include <cstdio>
#include <vector>

#include "pe/image_info.h"
#include "walk/address_text.h"
#include "walk/json_text.h"

namespace vudu {
namespace {

// An empty text stands for an absent value (no name, no forwarder, no fault), so it is written as
// the bare literal null, not as "".
std::string NullOr(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

template <class Item, class Render>
std::string Array(const std::vector<Item>& items, Render render) {
    std::string out = "[";
    // The separator is chosen by index, so the first item gets none; an empty vector gives "[]".
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + render(items[i]);
    return out + "]";
}

}  // namespace

std::string HexDigits(uint64_t value, int digits) {
    char text[24];
    // The width comes from digits and the padding is zeros. A wider value is written in full, not
    // cut: HexDigits(0x12345, 4) gives "12345".
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string SectionJson(const SectionInfo& s) {
    std::string flags = "[";
    // flags.size() > 1 tells whether a name already follows the opening bracket, so the first name
    // gets no comma; the closing bracket is added at the end of the return.
    for (const char* name : SectionFlagNames(s.Characteristics))
        flags += (flags.size() > 1 ? ", \"" : "\"") + std::string(name) + "\"";
    return "{\"name\": " + JsonString(s.Name) + ", \"rva\": \"" + HexDigits(s.VirtualAddress, 8) +
           "\", \"virtual_size\": \"" + HexDigits(s.VirtualSize, 8) + "\", \"raw_offset\": \"" +
           HexDigits(s.PointerToRawData, 8) + "\", \"raw_size\": \"" + HexDigits(s.SizeOfRawData, 8) +
           "\", \"flags\": \"" + HexDigits(s.Characteristics, 8) + "\", \"flag_names\": " + flags + "]}";
}

std::string ExportJson(const ImageBuffer& image, const ExportSymbol& e) {
    return "{\"name\": " + NullOr(e.Name) + ", \"ordinal\": " + std::to_string(e.Ordinal) +
           ", \"address\": " + JsonString(AddressText(ExportAddress(image, e), image.Mode)) +
           ", \"forwarder\": " + NullOr(e.Forwarder) + "}";
}

std::string ImportJson(const ImageBuffer& image, const ImportSymbol& m) {
    // An import is either by name or by ordinal. The ordinal is written only when the name is
    // empty, so exactly one of name and ordinal is null.
    return "{\"dll\": " + JsonString(m.Dll) + ", \"name\": " + NullOr(m.Name) +
           ", \"ordinal\": " + (m.Name.empty() ? std::to_string(m.Ordinal) : std::string("null")) +
           ", \"slot\": " + JsonString(AddressText(SlotAddress(image, m), image.Mode)) + "}";
}

std::string CoffSymbolJson(const ImageBuffer& image, const CoffSymbol& symbol) {
    // A COFF symbol holds an RVA, so its address is the image base plus that RVA, written as rows
    // write addresses for the image's mode.
    return "{\"name\": " + JsonString(symbol.Name) +
           ", \"address\": " + JsonString(AddressText(image.ImageBase + symbol.Rva, image.Mode)) + "}";
}

std::string ImageJson(const ImageBuffer& image, std::string_view file) {
    const uint32_t mode = image.Mode;
    const SymbolTables& symbols = image.Symbols;
    return "{\"file\": " + JsonString(file) + ", \"format\": \"" + FormatName(image) + "\", \"machine\": \"" +
           HexDigits(image.Machine, 4) + "\", \"machine_name\": \"" + MachineName(image.Machine) +
           "\", \"image_base\": " + JsonString(AddressText(image.ImageBase, mode)) + ", \"entry_point\": " +
           (image.AddressOfEntryPoint ? JsonString(AddressText(image.EntryAddress, mode))
                                      : std::string("null")) +
           ", \"size_of_image\": \"" + HexDigits(image.SizeOfImage, 8) +
           "\", \"sections\": " + Array(ReadSections(image), SectionJson) +
           ", \"dll_name\": " + NullOr(symbols.DllName) + ", \"exports\": " +
           Array(symbols.Exports, [&](const ExportSymbol& e) { return ExportJson(image, e); }) +
           ", \"imports\": " +
           Array(symbols.Imports, [&](const ImportSymbol& m) { return ImportJson(image, m); }) +
           ", \"symbols\": " +
           Array(symbols.Coff, [&](const CoffSymbol& c) { return CoffSymbolJson(image, c); }) +
           ", \"symbol_fault\": " + NullOr(symbols.Fault) + "}";
}

}  // namespace vudu
