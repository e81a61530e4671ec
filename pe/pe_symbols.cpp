#include "pe/pe_symbols.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "pe/image_loader.h"

namespace vudu {
namespace {

constexpr uint32_t ImportDescriptorSize = 20;

uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads through the image's section mapping: a value must lie whole in one section's raw data in
// the file, a name must end with a zero byte there within MaxNameLength characters.
class TableReader {
  public:
    explicit TableReader(const ImageBuffer& image) : image_(image) {}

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
        if (count == 0) return true;
        const MappedBytes m = MapRva(image_, rva);
        return m.Position && static_cast<uint64_t>(count) * width <= m.Available;
    }

    std::optional<std::string> Name(uint32_t rva) const {
        const MappedBytes m = MapRva(image_, rva);
        if (!m.Position) return std::nullopt;
        const size_t limit = std::min<size_t>(m.Available, MaxNameLength + 1);
        const void* end = std::memchr(m.Position, 0, limit);
        if (!end) return std::nullopt;
        return std::string(m.Position, static_cast<const uint8_t*>(end));
    }

  private:
    const ImageBuffer& image_;
};

void Note(SymbolTables& tables, const char* fault) {
    if (tables.Fault.empty()) tables.Fault = fault;
}

void ReadExports(const ImageBuffer& image, const TableReader& reader, SymbolTables& tables) {
    const DataDirectory dir = image.ExportDirectory;
    if (dir.Rva == 0) return;
    const MappedBytes header = MapRva(image, dir.Rva);
    if (!header.Position || header.Available < 40)
        return Note(tables, "export directory lies outside the file");
    const uint8_t* h = header.Position;
    if (auto name = reader.Name(Read32(h + 0x0C))) tables.DllName = *name;
    const uint32_t base = Read32(h + 0x10);
    const uint32_t functionCount = Read32(h + 0x14);
    const uint32_t nameCount = Read32(h + 0x18);
    const uint32_t functions = Read32(h + 0x1C);
    const uint32_t names = Read32(h + 0x20);
    const uint32_t ordinals = Read32(h + 0x24);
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
        const uint32_t index = static_cast<uint32_t>(nameOrdinals[2 * i] | (nameOrdinals[2 * i + 1] << 8));
        std::optional<std::string> name = reader.Name(Read32(namePointers + 4 * i));
        if (index >= functionCount || !name) {
            Note(tables, "export table: a name is damaged");
            continue;
        }
        functionNames[index].push_back(std::move(*name));
    }
    const uint8_t* addresses = functionCount ? MapRva(image, functions).Position : nullptr;
    for (uint32_t index = 0; index < functionCount; ++index) {
        const uint32_t rva = Read32(addresses + 4 * index);
        if (rva == 0) continue;  // a gap in the ordinals
        ExportSymbol symbol;
        symbol.Ordinal = base + index;
        symbol.Rva = rva;
        if (rva - dir.Rva < dir.Size) {
            std::optional<std::string> forwarder = reader.Name(rva);
            if (!forwarder) {
                Note(tables, "export table: a forwarder is damaged");
                continue;
            }
            symbol.Forwarder = std::move(*forwarder);
        }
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
    const uint32_t width = image.Mode == 64 ? 8 : 4;
    const uint64_t byOrdinal = uint64_t{1} << (width * 8 - 1);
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
            if (tables.Imports.size() >= MaxSymbols)
                return Note(tables, "import table: more entries than can be read");
            const std::optional<uint64_t> thunk = reader.Read(names + i * width, width);
            if (!thunk) return Note(tables, "import table: a lookup entry lies outside the file");
            if (*thunk == 0) break;
            ImportSymbol symbol;
            symbol.Dll = *dll;
            symbol.SlotRva = slots + i * width;
            if (*thunk & byOrdinal) {
                symbol.Ordinal = static_cast<uint16_t>(*thunk);
            } else {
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

// The rva of a virtual address, when it has one.
std::optional<uint32_t> RvaOf(const ImageBuffer& image, uint64_t address) {
    const uint64_t distance = address - image.ImageBase;
    if (distance > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<uint32_t>(distance);
}

// The first symbol whose rva field equals rva, through order, the symbols' indices sorted by it.
template <class Symbol>
const Symbol* FindAt(const std::vector<Symbol>& symbols, const std::vector<uint32_t>& order,
                     uint32_t Symbol::*field, std::optional<uint32_t> rva) {
    if (!rva) return nullptr;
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
    for (uint32_t i = 0; i < tables.Exports.size(); ++i) {
        if (tables.Exports[i].Forwarder.empty()) tables.ExportsByRva.push_back(i);
    }
    std::stable_sort(tables.ExportsByRva.begin(), tables.ExportsByRva.end(),
                     [&](uint32_t a, uint32_t b) { return tables.Exports[a].Rva < tables.Exports[b].Rva; });
    for (uint32_t i = 0; i < tables.Imports.size(); ++i) tables.ImportsBySlot.push_back(i);
    std::stable_sort(tables.ImportsBySlot.begin(), tables.ImportsBySlot.end(), [&](uint32_t a, uint32_t b) {
        return tables.Imports[a].SlotRva < tables.Imports[b].SlotRva;
    });
    return tables;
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

std::string LabelAt(const ImageBuffer& image, uint64_t address) {
    const ExportSymbol* symbol = ExportAt(image, address);
    return symbol ? ExportName(*symbol) : std::string();
}

}  // namespace vudu
