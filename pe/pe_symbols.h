// The export and import tables of a PE32 or PE32+ image, and the names they give to addresses: the
// export at an address and the import whose slot lies there. Platform-free; read once when the image
// is loaded.
#ifndef VUDU_PE_PE_SYMBOLS_H
#define VUDU_PE_PE_SYMBOLS_H

#include <cstdint>
#include <string>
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

// No table yields more entries than this, and no name is longer; the readers stop there, so a
// hostile table costs bounded time and memory.
inline constexpr uint32_t MaxSymbols = 1u << 16;
inline constexpr uint32_t MaxNameLength = 512;

struct SymbolTables {
    std::string DllName;                // the name the export table gives the image itself
    std::vector<ExportSymbol> Exports;  // by ordinal, then in the name table's order
    std::vector<ImportSymbol> Imports;  // by descriptor, then by slot
    std::string Fault;                  // the first damage met in either table, else empty

    // Lookup orders: indices into Exports (forwarders left out) by Rva, into Imports by SlotRva.
    std::vector<uint32_t> ExportsByRva;
    std::vector<uint32_t> ImportsBySlot;
};

// Reads both tables through the image's section mapping. Every read is checked; a table that is
// damaged yields the entries read before the damage, and Fault says what it was.
SymbolTables ReadSymbolTables(const ImageBuffer& image);

// The export at a virtual address (the first in table order when several share it), or nullptr.
const ExportSymbol* ExportAt(const ImageBuffer& image, uint64_t address);

// The import whose slot lies at a virtual address, or nullptr.
const ImportSymbol* ImportAt(const ImageBuffer& image, uint64_t address);

// An export's name, or "#" and its ordinal in decimal when it has none.
std::string ExportName(const ExportSymbol& symbol);

// "DLL!Name", or "DLL!#12" for an import by ordinal.
std::string ImportName(const ImportSymbol& symbol);

// The label of an address: the name of the export there, or empty.
std::string LabelAt(const ImageBuffer& image, uint64_t address);

}  // namespace vudu

#endif
