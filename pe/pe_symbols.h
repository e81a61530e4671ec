// The export and import tables of a PE32 or PE32+ image, its COFF symbol table where it kept one
// (images linked without stripping, as mingw-w64 leaves them), and the names they give to addresses:
// the export or symbol at an address and the import whose slot lies there. Platform-free; read once
// when the image is loaded.
#ifndef VUDU_PE_PE_SYMBOLS_H
#define VUDU_PE_PE_SYMBOLS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vudu {

struct ImageBuffer;

struct ExportSymbol {
    std::string Name;       // empty: exported by ordinal only
    uint32_t Ordinal = 0;   // with the table's base added, as importers name it
    uint32_t Rva = 0;       // the exported address; for a forwarder, where its text lies
    std::string Forwarder;  // "DLL.Name" or "DLL.#12" when the export is forwarded, else empty
};

struct ImportSymbol {
    std::string Dll;
    std::string Name;      // empty: imported by ordinal
    uint16_t Ordinal = 0;  // the ordinal when Name is empty
    uint16_t Hint = 0;     // the name's hint when Name is set
    uint32_t SlotRva = 0;  // the import address table slot the loader fills in
};

// A symbol of the COFF symbol table that names code or data in a section: every external symbol,
// and the functions kept to their own file (static ones).
struct CoffSymbol {
    std::string Name;
    uint32_t Rva = 0;
    bool External = false;
    bool Function = false;
};

// No table yields more entries than this, and no name is longer; the readers stop there, so a
// hostile table costs bounded time and memory. A COFF symbol table is read for at most
// MaxCoffRecords records (auxiliary ones included), a name of the string table cut at MaxNameLength.
inline constexpr uint32_t MaxSymbols = 1u << 16;
inline constexpr uint32_t MaxNameLength = 512;
inline constexpr uint32_t MaxCoffRecords = 1u << 20;

struct SymbolTables {
    std::string DllName;                // the name the export table gives the image itself
    std::vector<ExportSymbol> Exports;  // by ordinal, then in the name table's order
    std::vector<ImportSymbol> Imports;  // by descriptor, then by slot
    std::vector<CoffSymbol> Coff;       // in the symbol table's order
    std::string Fault;                  // the first damage met in any table, else empty

    // Lookup orders: indices into Exports (forwarders left out) by Rva, into Imports by SlotRva, into
    // Coff by Rva (at one address external functions first, then static ones, then the rest).
    std::vector<uint32_t> ExportsByRva;
    std::vector<uint32_t> ImportsBySlot;
    std::vector<uint32_t> CoffByRva;
};

// Reads the tables: exports and imports through the image's section mapping, the COFF symbol table
// by its file offset. Every read is checked; a table that is damaged yields the entries read before
// the damage, and Fault says what it was.
SymbolTables ReadSymbolTables(const ImageBuffer& image);

// The name at offset in the COFF string table (which follows the symbol table), cut at MaxNameLength;
// nothing when the image has no such table, the offset lies outside it or the name does not end
// inside it.
std::optional<std::string> CoffString(const ImageBuffer& image, uint32_t offset);

// The long name a section header's name stands for: "/123" is the string at offset 123 (decimal),
// "//AAAAAA" at a base-64 offset; nothing for a name of another form or one the table does not hold.
std::optional<std::string> LongSectionName(const ImageBuffer& image, std::string_view headerName);

// The COFF symbol at a virtual address (as CoffByRva orders them), or nullptr.
const CoffSymbol* CoffSymbolAt(const ImageBuffer& image, uint64_t address);

// The export at a virtual address (the first in table order when several share it), or nullptr.
const ExportSymbol* ExportAt(const ImageBuffer& image, uint64_t address);

// The import whose slot lies at a virtual address, or nullptr.
const ImportSymbol* ImportAt(const ImageBuffer& image, uint64_t address);

// An export's name, or "#" and its ordinal in decimal when it has none.
std::string ExportName(const ExportSymbol& symbol);

// "DLL!Name", or "DLL!#12" for an import by ordinal.
std::string ImportName(const ImportSymbol& symbol);

// The label of an address: the name of the export there, else of the COFF symbol there, or empty.
std::string LabelAt(const ImageBuffer& image, uint64_t address);

}  // namespace vudu

#endif
