/*
 * Fills a SymbolTables from a loaded ImageBuffer and answers which name belongs to a virtual
 * address. ReadSymbolTables runs ReadExports and ReadImports, which follow rvas through MapRva by
 * way of TableReader, then ReadCoffSymbols, which reads the symbol table by file offset; it then
 * builds the three sorted index vectors. CoffSymbolAt, ExportAt and ImportAt turn an address into
 * an rva with RvaOf and binary-search those vectors through FindAt, so they need image.Symbols to
 * hold what ReadSymbolTables returned. Each reader stops or skips at damage, and Note keeps only
 * the first fault met.
 */
#include "pe/pe_symbols.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "pe/image_loader.h"

namespace vudu {
namespace {

// Record sizes of the PE/COFF format: an import descriptor, a symbol table record, and a section
// header, whose VirtualAddress field lies at 0x0C.
constexpr uint32_t ImportDescriptorSize = 20;
constexpr uint32_t CoffRecordSize = 18;
constexpr uint32_t SectionHeaderSize = 40;
constexpr uint32_t SectionVirtualAddressOffset = 0x0C;
// COFF storage classes: external symbols are kept whatever they name, static ones only when they
// are functions.
constexpr uint8_t ExternalClass = 2;
constexpr uint8_t StaticClass = 3;
constexpr unsigned FunctionType = 2;  // the derived type in bits 4 and 5 of a symbol's type

// Little-endian reads, as every PE field is stored.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads through the image's section mapping: a value must lie whole in one section's raw data in
// the file, a name must end with a zero byte there within MaxNameLength characters.
class TableReader {
  public:
    explicit TableReader(const ImageBuffer& image) : image_(image) {}

    // width is 2, 4 or 8; an 8-byte value joins two little-endian halves, and a 2-byte one keeps
    // only the low 16 bits of the 32-bit read.
    std::optional<uint64_t> Read(uint32_t rva, uint32_t width) const {
        const MappedBytes m = MapRva(image_, rva);
        if (!m.Position || m.Available < width) return std::nullopt;
        uint64_t value = Read32(m.Position);
        if (width == 8) value |= static_cast<uint64_t>(Read32(m.Position + 4)) << 32;
        if (width == 2) value &= 0xFFFF;
        return value;
    }

    // The first byte of a width-byte array of count entries, when the whole array is mapped.
    bool HasArray(uint32_t rva, uint32_t count, uint32_t width) const {
        // An empty array is accepted without mapping its rva, so an empty table at rva 0 does not
        // count as damage.
        if (count == 0) return true;
        const MappedBytes m = MapRva(image_, rva);
        // The product is taken in 64 bits so a large count cannot wrap past the check.
        return m.Position && static_cast<uint64_t>(count) * width <= m.Available;
    }

    std::optional<std::string> Name(uint32_t rva) const {
        const MappedBytes m = MapRva(image_, rva);
        if (!m.Position) return std::nullopt;
        // A name of MaxNameLength characters fits with its zero byte; a longer one finds no zero
        // within the limit and is refused whole rather than cut, unlike CoffString.
        const size_t limit = std::min<size_t>(m.Available, MaxNameLength + 1);
        const void* end = std::memchr(m.Position, 0, limit);
        if (!end) return std::nullopt;
        return std::string(m.Position, static_cast<const uint8_t*>(end));
    }

  private:
    const ImageBuffer& image_;
};

// Later faults are dropped, so Fault names the first damage in the order the tables are read:
// exports, imports, COFF symbols.
void Note(SymbolTables& tables, const char* fault) {
    if (tables.Fault.empty()) tables.Fault = fault;
}

void ReadExports(const ImageBuffer& image, const TableReader& reader, SymbolTables& tables) {
    const DataDirectory dir = image.ExportDirectory;
    if (dir.Rva == 0) return;
    const MappedBytes header = MapRva(image, dir.Rva);
    // 40 bytes is the size of the export directory, whose fields are read from h below.
    if (!header.Position || header.Available < 40)
        return Note(tables, "export directory lies outside the file");
    const uint8_t* h = header.Position;
    // A DLL name that cannot be read leaves DllName empty and records no fault.
    if (auto name = reader.Name(Read32(h + 0x0C))) tables.DllName = *name;
    const uint32_t base = Read32(h + 0x10);
    const uint32_t functionCount = Read32(h + 0x14);
    const uint32_t nameCount = Read32(h + 0x18);
    const uint32_t functions = Read32(h + 0x1C);
    const uint32_t names = Read32(h + 0x20);
    const uint32_t ordinals = Read32(h + 0x24);
    // The counts are limited before functionNames is sized by functionCount, so a huge stated
    // count cannot make a huge allocation.
    if (functionCount > MaxSymbols || nameCount > MaxSymbols) {
        return Note(tables, "export table: more entries than can be read");
    }
    if (!reader.HasArray(functions, functionCount, 4))
        return Note(tables, "export table: addresses lie outside the file");
    if (!reader.HasArray(names, nameCount, 4) || !reader.HasArray(ordinals, nameCount, 2)) {
        return Note(tables, "export table: names lie outside the file");
    }
    // The names of each function, in the name table's order.
    std::vector<std::vector<std::string>> functionNames(functionCount);
    const uint8_t* namePointers = nameCount ? MapRva(image, names).Position : nullptr;
    const uint8_t* nameOrdinals = nameCount ? MapRva(image, ordinals).Position : nullptr;
    for (uint32_t i = 0; i < nameCount; ++i) {
        // The ordinal table gives a zero-based index into the address table, without the base
        // added.
        const uint32_t index = static_cast<uint32_t>(nameOrdinals[2 * i] | (nameOrdinals[2 * i + 1] << 8));
        std::optional<std::string> name = reader.Name(Read32(namePointers + 4 * i));
        // A damaged name is skipped and the remaining names are still read.
        if (index >= functionCount || !name) {
            Note(tables, "export table: a name is damaged");
            continue;
        }
        functionNames[index].push_back(std::move(*name));
    }
    const uint8_t* addresses = functionCount ? MapRva(image, functions).Position : nullptr;
    for (uint32_t index = 0; index < functionCount; ++index) {
        const uint32_t rva = Read32(addresses + 4 * index);
        // Each function index yields an entry whose ordinal is base plus index; with base 1, index
        // 0 is ordinal 1.
        if (rva == 0) continue;  // a gap in the ordinals
        ExportSymbol symbol;
        symbol.Ordinal = base + index;
        symbol.Rva = rva;
        // One unsigned test for dir.Rva <= rva < dir.Rva + Size: with the directory at 0x2000 and
        // size 0x100, rva 0x2050 gives 0x50, a forwarder, while rva 0x1F00 wraps to a huge value
        // and stays an address.
        if (rva - dir.Rva < dir.Size) {
            std::optional<std::string> forwarder = reader.Name(rva);
            if (!forwarder) {
                Note(tables, "export table: a forwarder is damaged");
                // An export whose forwarder text cannot be read is dropped entirely.
                continue;
            }
            symbol.Forwarder = std::move(*forwarder);
        }
        // A function with no name is listed once by ordinal; one with several names is listed once
        // per name, each copy sharing ordinal, rva and forwarder.
        if (functionNames[index].empty()) {
            tables.Exports.push_back(symbol);
            continue;
        }
        for (std::string& name : functionNames[index]) {
            symbol.Name = std::move(name);
            tables.Exports.push_back(symbol);
        }
    }
}

void ReadImports(const ImageBuffer& image, const TableReader& reader, SymbolTables& tables) {
    const DataDirectory dir = image.ImportDirectory;
    if (dir.Rva == 0) return;
    // Thunks are 4 bytes in PE32 and 8 in PE32+; the top bit marks an import by ordinal,
    // 0x80000000 or bit 63.
    const uint32_t width = image.Mode == 64 ? 8 : 4;
    const uint64_t byOrdinal = uint64_t{1} << (width * 8 - 1);
    // Descriptors are read one after another until an all-empty one, so the directory's Size is
    // not used as a bound.
    for (uint32_t descriptor = dir.Rva;; descriptor += ImportDescriptorSize) {
        const MappedBytes d = MapRva(image, descriptor);
        if (!d.Position || d.Available < ImportDescriptorSize) {
            return Note(tables, "import table: a descriptor lies outside the file");
        }
        const uint32_t lookup = Read32(d.Position);
        const uint32_t nameRva = Read32(d.Position + 0x0C);
        const uint32_t slots = Read32(d.Position + 0x10);
        if (nameRva == 0 && slots == 0) return;  // the table's end
        std::optional<std::string> dll = reader.Name(nameRva);
        if (!dll) return Note(tables, "import table: a DLL name is damaged");
        // The lookup table names the imports; a bound image's address table holds addresses instead.
        const uint32_t names = lookup ? lookup : slots;
        for (uint32_t i = 0;; ++i) {
            // The limit counts imports over every DLL together, and the check runs before each
            // entry is read.
            if (tables.Imports.size() >= MaxSymbols)
                return Note(tables, "import table: more entries than can be read");
            const std::optional<uint64_t> thunk = reader.Read(names + i * width, width);
            if (!thunk) return Note(tables, "import table: a lookup entry lies outside the file");
            // A zero thunk ends this DLL's list and moves on to the next descriptor.
            if (*thunk == 0) break;
            ImportSymbol symbol;
            symbol.Dll = *dll;
            // Slots run parallel to the names: with slots at 0x3000 and 8-byte thunks, entry 2 has
            // its slot at 0x3010.
            symbol.SlotRva = slots + i * width;
            if (*thunk & byOrdinal) {
                symbol.Ordinal = static_cast<uint16_t>(*thunk);
            } else {
                // A name thunk holds the rva of a 2-byte hint followed by the zero-terminated
                // name.
                const auto hintRva = static_cast<uint32_t>(*thunk);
                const std::optional<uint64_t> hint = reader.Read(hintRva, 2);
                std::optional<std::string> name = reader.Name(hintRva + 2);
                if (!hint || !name) return Note(tables, "import table: a name is damaged");
                symbol.Hint = static_cast<uint16_t>(*hint);
                symbol.Name = std::move(*name);
            }
            tables.Imports.push_back(std::move(symbol));
        }
    }
}

// The COFF string table: its first byte and its length (the four bytes of its stated size included),
// cut to the file.
struct StringTable {
    const uint8_t* Start = nullptr;
    uint32_t Size = 0;
};

std::optional<StringTable> FindStringTable(const ImageBuffer& image) {
    if (image.CoffSymbolTableOffset == 0) return std::nullopt;
    // The string table begins right after the last record: 3 symbols at offset 0x1000 put it at
    // 0x1000 + 3 * 18 = 0x1036.
    const uint64_t at =
        uint64_t{image.CoffSymbolTableOffset} + uint64_t{image.NumberOfCoffSymbols} * CoffRecordSize;
    if (at + 4 > image.FileSize) return std::nullopt;
    const uint32_t size = Read32(image.BufferStart + at);
    // The stated size includes its own four bytes, so a smaller value cannot describe a table.
    if (size < 4) return std::nullopt;
    return StringTable{image.BufferStart + at,
                       static_cast<uint32_t>(std::min<uint64_t>(size, image.FileSize - at))};
}

// index is zero-based; the section table was checked at load to lie inside the file, so any index
// below NumberOfSections reads inside it.
uint32_t SectionRva(const ImageBuffer& image, uint16_t index) {
    return Read32(image.BufferStart + image.SectionTableOffset + uint64_t{index} * SectionHeaderSize +
                  SectionVirtualAddressOffset);
}

// Keeps every external symbol of a section and the static functions; section, file and debugging
// records are left out, and the auxiliary records that follow a symbol are skipped.
void ReadCoffSymbols(const ImageBuffer& image, SymbolTables& tables) {
    const uint64_t offset = image.CoffSymbolTableOffset;
    if (offset == 0 || image.NumberOfCoffSymbols == 0) return;
    uint64_t count = image.NumberOfCoffSymbols;
    // A table that runs past the file is cut to the whole records that fit, and those records are
    // still read.
    if (offset + count * CoffRecordSize > image.FileSize) {
        Note(tables, "COFF symbol table lies outside the file");
        count = offset < image.FileSize ? (image.FileSize - offset) / CoffRecordSize : 0;
    }
    if (count > MaxCoffRecords) {
        Note(tables, "COFF symbol table: more entries than can be read");
        count = MaxCoffRecords;
    }
    for (uint64_t i = 0; i < count;) {
        const uint8_t* record = image.BufferStart + offset + i * CoffRecordSize;
        // record[17] counts the auxiliary records after this one; advancing before any test means
        // every continue also skips them.
        i += 1 + uint64_t{record[17]};
        const auto section = static_cast<int16_t>(Read16(record + 12));
        const uint8_t storage = record[16];
        const bool function = ((Read16(record + 14) >> 4) & 3) == FunctionType;
        // Section numbers below 1 name no section, and ones past the table are refused, so
        // SectionRva only reads real headers.
        if (section < 1 || section > image.NumberOfSections) continue;
        if (storage != ExternalClass && !(storage == StaticClass && function)) continue;
        CoffSymbol symbol;
        // Four zero bytes mean the name lies in the string table at the offset in bytes 4 to 7;
        // otherwise up to 8 bytes hold it in place.
        if (Read32(record) == 0) {
            std::optional<std::string> name = CoffString(image, Read32(record + 4));
            if (!name) {
                Note(tables, "COFF symbol table: a name is damaged");
                continue;
            }
            symbol.Name = std::move(*name);
        } else {
            symbol.Name.assign(record, std::find(record, record + 8, uint8_t{0}));
        }
        if (symbol.Name.empty()) continue;
        if (tables.Coff.size() >= MaxSymbols)
            return Note(tables, "COFF symbol table: more entries than can be read");
        // A symbol's value is its offset within its section, so adding the section's
        // VirtualAddress gives its rva.
        symbol.Rva = SectionRva(image, static_cast<uint16_t>(section - 1)) + Read32(record + 8);
        symbol.External = storage == ExternalClass;
        symbol.Function = function;
        tables.Coff.push_back(std::move(symbol));
    }
}

// The rva of a virtual address, when it has one.
std::optional<uint32_t> RvaOf(const ImageBuffer& image, uint64_t address) {
    // An address below ImageBase wraps to a huge distance and is refused: with ImageBase 0x400000,
    // 0x401000 gives rva 0x1000 but 0x3FF000 gives nothing.
    const uint64_t distance = address - image.ImageBase;
    if (distance > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<uint32_t>(distance);
}

// The first symbol whose rva field equals rva, through order, the symbols' indices sorted by it.
template <class Symbol>
const Symbol* FindAt(const std::vector<Symbol>& symbols, const std::vector<uint32_t>& order,
                     uint32_t Symbol::*field, std::optional<uint32_t> rva) {
    if (!rva) return nullptr;
    // order is sorted by field, so lower_bound lands on the first index with that rva in sorted
    // order.
    const auto it = std::lower_bound(order.begin(), order.end(), *rva, [&](uint32_t index, uint32_t value) {
        return symbols[index].*field < value;
    });
    if (it == order.end() || symbols[*it].*field != *rva) return nullptr;
    return &symbols[*it];
}

}  // namespace

SymbolTables ReadSymbolTables(const ImageBuffer& image) {
    SymbolTables tables;
    const TableReader reader(image);
    ReadExports(image, reader, tables);
    ReadImports(image, reader, tables);
    ReadCoffSymbols(image, tables);
    // Forwarders are left out of the address lookup, since their rva points at text, not code.
    for (uint32_t i = 0; i < tables.Exports.size(); ++i) {
        if (tables.Exports[i].Forwarder.empty()) tables.ExportsByRva.push_back(i);
    }
    // Stable sorting keeps table order among equal rvas, which is what makes ExportAt give the
    // first in table order.
    std::stable_sort(tables.ExportsByRva.begin(), tables.ExportsByRva.end(),
                     [&](uint32_t a, uint32_t b) { return tables.Exports[a].Rva < tables.Exports[b].Rva; });
    for (uint32_t i = 0; i < tables.Imports.size(); ++i) tables.ImportsBySlot.push_back(i);
    std::stable_sort(tables.ImportsBySlot.begin(), tables.ImportsBySlot.end(), [&](uint32_t a, uint32_t b) {
        return tables.Imports[a].SlotRva < tables.Imports[b].SlotRva;
    });
    for (uint32_t i = 0; i < tables.Coff.size(); ++i) tables.CoffByRva.push_back(i);
    // External functions rank 0, static functions 1 and everything else 2, so FindAt returns the
    // best-ranked symbol at an rva.
    const auto rank = [&](uint32_t index) {
        const CoffSymbol& symbol = tables.Coff[index];
        return symbol.Function ? (symbol.External ? 0 : 1) : 2;
    };
    std::stable_sort(tables.CoffByRva.begin(), tables.CoffByRva.end(), [&](uint32_t a, uint32_t b) {
        if (tables.Coff[a].Rva != tables.Coff[b].Rva) return tables.Coff[a].Rva < tables.Coff[b].Rva;
        return rank(a) < rank(b);
    });
    return tables;
}

std::optional<std::string> CoffString(const ImageBuffer& image, uint32_t offset) {
    const std::optional<StringTable> table = FindStringTable(image);
    // Offsets below 4 would fall in the size field itself.
    if (!table || offset < 4 || offset >= table->Size) return std::nullopt;
    const uint8_t* start = table->Start + offset;
    const size_t left = table->Size - offset;
    // A name must end inside the table; one longer than MaxNameLength is cut there.
    const void* end = std::memchr(start, 0, std::min<size_t>(left, MaxNameLength + 1));
    if (end) return std::string(start, static_cast<const uint8_t*>(end));
    // With no zero byte in reach, a name that could still end farther on is cut at MaxNameLength,
    // while one whose table ends first is refused: left 10 fails, left 1000 gives 512 characters.
    if (left <= MaxNameLength) return std::nullopt;
    return std::string(start, start + MaxNameLength);
}

std::optional<std::string> LongSectionName(const ImageBuffer& image, std::string_view headerName) {
    if (headerName.size() < 2 || headerName[0] != '/') return std::nullopt;
    uint64_t offset = 0;
    if (headerName[1] == '/') {
        // Past what seven decimal digits hold, linkers write the offset in base 64.
        static constexpr std::string_view Digits =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Each digit's position in Digits is its value: "//AAAABA" gives 1 * 64 = 64.
        if (headerName.size() == 2) return std::nullopt;
        for (const char c : headerName.substr(2)) {
            const size_t digit = Digits.find(c);
            if (digit == std::string_view::npos) return std::nullopt;
            offset = offset * 64 + digit;
        }
    } else {
        for (const char c : headerName.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            offset = offset * 10 + static_cast<uint64_t>(c - '0');
        }
    }
    // Six base-64 digits can exceed 32 bits, so such an offset is refused rather than cut.
    if (offset > UINT32_MAX) return std::nullopt;
    std::optional<std::string> name = CoffString(image, static_cast<uint32_t>(offset));
    // An empty string counts as no name, so the header's own text is not replaced by nothing.
    if (name && name->empty()) return std::nullopt;
    return name;
}

const CoffSymbol* CoffSymbolAt(const ImageBuffer& image, uint64_t address) {
    return FindAt(image.Symbols.Coff, image.Symbols.CoffByRva, &CoffSymbol::Rva, RvaOf(image, address));
}

const ExportSymbol* ExportAt(const ImageBuffer& image, uint64_t address) {
    return FindAt(image.Symbols.Exports, image.Symbols.ExportsByRva, &ExportSymbol::Rva,
                  RvaOf(image, address));
}

const ImportSymbol* ImportAt(const ImageBuffer& image, uint64_t address) {
    return FindAt(image.Symbols.Imports, image.Symbols.ImportsBySlot, &ImportSymbol::SlotRva,
                  RvaOf(image, address));
}

std::string ExportName(const ExportSymbol& symbol) {
    return symbol.Name.empty() ? "#" + std::to_string(symbol.Ordinal) : symbol.Name;
}

std::string ImportName(const ImportSymbol& symbol) {
    return symbol.Dll + "!" + (symbol.Name.empty() ? "#" + std::to_string(symbol.Ordinal) : symbol.Name);
}

// An export name wins over a COFF symbol at the same address.
std::string LabelAt(const ImageBuffer& image, uint64_t address) {
    if (const ExportSymbol* symbol = ExportAt(image, address)) return ExportName(*symbol);
    const CoffSymbol* symbol = CoffSymbolAt(image, address);
    return symbol ? symbol->Name : std::string();
}

}  // namespace vudu
