// Loading and walking PE files made by mutating valid images: the loader's header checks, the
// address mapping, the export and import table readers, and the walk (with its jump following,
// block limits, labels and refs) on hostile headers and tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "viewer/flow_walker.h"
#include "pe/image_loader.h"
#include "walk/address_text.h"
#include "pe/pe_symbols.h"
#include "walk/walk_rows.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pe_walk_fuzzer: %s\n", what);
    std::abort();
}

void CheckWalk(const vudu::ImageBuffer& image, const std::string& boxText, vudu::Listing& listing) {
    const vudu::WalkOutcome outcome = vudu::Walk(image, boxText, listing);
    if (outcome.LinesDone < 0 || outcome.LinesDone > vudu::LineCount) Fail("LinesDone out of range");
    if (outcome.End == vudu::WalkEnd::Completed && outcome.LinesDone != vudu::LineCount)
        Fail("a completed walk without every line");
    if (outcome.End != vudu::WalkEnd::Stopped && outcome.Status == nullptr) Fail("a walk end without status");
    listing.WithRows([&](std::span<const vudu::ListingRow> rows) {
        for (int i = 0; i < outcome.LinesDone; ++i) {
            const vudu::ListingRow& row = rows[static_cast<size_t>(i)];
            if (!std::memchr(row.InstructionText, 0, sizeof row.InstructionText))
                Fail("row text unterminated");
            if (std::strlen(row.AddressText) != 16) Fail("row address not 16 digits");
        }
        return 0;
    });
}

bool InsideFile(const vudu::ImageBuffer& image, const uint8_t* p, size_t length) {
    return p >= image.BufferStart && p + length <= image.FileEnd;
}

// The tables stay within their bounds, and every name an address can be given is one of theirs.
void CheckSymbols(const vudu::ImageBuffer& image) {
    const vudu::SymbolTables& t = image.Symbols;
    if (t.Exports.size() > 2 * vudu::MaxSymbols || t.Imports.size() > vudu::MaxSymbols)
        Fail("too many symbols");
    if (t.ExportsByRva.size() > t.Exports.size() || t.ImportsBySlot.size() != t.Imports.size())
        Fail("lookup orders disagree with the tables");
    for (const vudu::ExportSymbol& e : t.Exports) {
        if (e.Name.size() > vudu::MaxNameLength || e.Forwarder.size() > vudu::MaxNameLength)
            Fail("export name too long");
        if (e.Forwarder.empty() && vudu::ExportAt(image, image.ImageBase + e.Rva) == nullptr)
            Fail("an export not found at its own address");
    }
    for (const vudu::ImportSymbol& i : t.Imports) {
        if (i.Dll.size() > vudu::MaxNameLength || i.Name.size() > vudu::MaxNameLength)
            Fail("import name too long");
        const vudu::ImportSymbol* found = vudu::ImportAt(image, image.ImageBase + i.SlotRva);
        if (!found || found->SlotRva != i.SlotRva) Fail("an import not found at its slot");
    }
    if (t.Coff.size() > vudu::MaxSymbols || t.CoffByRva.size() != t.Coff.size())
        Fail("too many COFF symbols");
    for (const vudu::CoffSymbol& c : t.Coff) {
        if (c.Name.empty() || c.Name.size() > vudu::MaxNameLength) Fail("COFF symbol name out of bounds");
        const vudu::CoffSymbol* found = vudu::CoffSymbolAt(image, image.ImageBase + c.Rva);
        if (!found || found->Rva != c.Rva) Fail("a COFF symbol not found at its address");
    }
    for (const vudu::SectionInfo& s : vudu::ReadSections(image)) {
        if (s.Name.size() > vudu::MaxNameLength) Fail("section name too long");
        const vudu::MappedBytes m = vudu::MapRva(image, s.VirtualAddress);
        if (m.Position && !InsideFile(image, m.Position, m.Available))
            Fail("a section maps outside the file");
    }
}

// A walk with its rows as the command line and the Python module make them.
void CheckRows(const vudu::ImageBuffer& image, uint64_t start, int count) {
    const vudu::WalkReport report = vudu::WalkRows(image, start, count);
    if (report.Rows.size() > static_cast<size_t>(count)) Fail("more rows than asked for");
    if (report.End == vudu::WalkEnd::Completed && report.Rows.size() != static_cast<size_t>(count))
        Fail("a completed walk without every row");
    for (const vudu::WalkRow& row : report.Rows) {
        // The engine takes prefix runs of any length up to its own bound as one instruction.
        if (row.Bytes.empty() || row.Bytes.size() > 255) Fail("a row's length out of range");
        if (!row.Label.empty() && vudu::LabelAt(image, row.Address) != row.Label)
            Fail("a label that is no export or symbol");
        if (vudu::RowJson(row, image.Mode).find('\n') != std::string::npos) Fail("a JSON row on two lines");
    }
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vudu::Listing listing;
    const vudu::LoadResult loaded = vudu::LoadImageFromBytes(std::span<const uint8_t>(data, size));
    if (!loaded.Image) {
        if (loaded.Error == vudu::LoadError::None) Fail("failed load without an error kind");
        return 0;
    }
    const vudu::ImageBuffer& image = *loaded.Image;
    if (image.BufferEnd != image.BufferStart + image.BufferSize) Fail("buffer bounds disagree");

    // Every section start and a few addresses from the input's last bytes must map inside the file
    // or not at all.
    for (uint32_t rva : {0u, 0x1000u, size >= 4 ? ReadU32(data + size - 4) : 0u, 0xFFFFFFFFu}) {
        const vudu::MappedBytes m = vudu::MapRva(image, rva);
        if (m.Position && (m.Available == 0 || !InsideFile(image, m.Position, m.Available)))
            Fail("MapRva outside the file");
    }
    CheckSymbols(image);

    CheckWalk(image, vudu::AddressText(loaded.Image->EntryAddress, loaded.Image->Mode), listing);
    // A walk from somewhere else in the image: the input's last bytes as an address.
    if (size >= 8) {
        uint64_t address;
        std::memcpy(&address, data + size - 8, 8);
        CheckWalk(image, vudu::AddressText(image.ImageBase + (address & 0xFFFFF), image.Mode), listing);
    }
    // Walks from the exports, as a corpus walk over a DLL does, with rows built in full.
    int exportWalks = 0;
    for (const vudu::ExportSymbol& e : image.Symbols.Exports) {
        if (!e.Forwarder.empty()) continue;
        CheckRows(image, image.ImageBase + e.Rva, 50);
        if (++exportWalks == 4) break;
    }
    CheckRows(image, image.EntryAddress, 50);
    return 0;
}
