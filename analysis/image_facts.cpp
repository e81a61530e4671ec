#include "analysis/image_facts.h"

#include <algorithm>

#include "pe/pe_symbols.h"

namespace vudu::analysis {

ImageFacts::ImageFacts(const ImageBuffer& image, InstructionSet isa, bool usePdata)
    : image_(image),
      isa_(isa),
      sections_(ReadSections(image)),
      relocations_(ReadBaseRelocations(image)),
      functionTable_(ReadFunctionTable(image)),
      tls_(ReadTlsCallbacks(image)) {
    for (const SectionInfo& s : sections_)
        marksCode_ = marksCode_ || (s.Characteristics & (SectionContainsCode | SectionExecutable)) != 0;
    auto add = [&](uint64_t address, StartSource source) {
        if (IsCode(address)) namedStarts_.emplace_back(address, source);
    };
    if (image.AddressOfEntryPoint) add(image.EntryAddress, StartSource::Entry);
    for (const ExportSymbol& e : image.Symbols.Exports)
        if (e.Forwarder.empty()) add(image.ImageBase + e.Rva, StartSource::Export);
    for (uint64_t callback : tls_) add(callback, StartSource::Tls);
    if (usePdata) {
        for (const RuntimeFunction& f : functionTable_)
            if (!f.Chained) add(image.ImageBase + f.Begin, StartSource::FunctionTable);
    }
    // One entry per address, the first source by the order above.
    std::stable_sort(namedStarts_.begin(), namedStarts_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    namedStarts_.erase(std::unique(namedStarts_.begin(), namedStarts_.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       namedStarts_.end());
}

bool ImageFacts::IsNamedStart(uint64_t address) const {
    const auto it = std::lower_bound(namedStarts_.begin(), namedStarts_.end(), address,
                                     [](const auto& entry, uint64_t value) { return entry.first < value; });
    return it != namedStarts_.end() && it->first == address;
}

bool ImageFacts::IsCode(uint64_t address) const {
    const uint64_t distance = address - image_.ImageBase;
    if (distance > 0xFFFFFFFFu || !IsMapped(address)) return false;
    return !marksCode_ || IsExecutableRva(sections_, static_cast<uint32_t>(distance));
}

std::optional<uint32_t> ImageFacts::RelocationIn(uint64_t address, uint32_t length) const {
    const uint64_t distance = address - image_.ImageBase;
    if (distance > 0xFFFFFFFFu) return std::nullopt;
    const auto& rvas = relocations_.Rvas;
    const auto it = std::lower_bound(rvas.begin(), rvas.end(), static_cast<uint32_t>(distance));
    if (it == rvas.end() || *it - distance >= length) return std::nullopt;
    return *it;
}

std::optional<uint64_t> ImageFacts::ReadValue(uint64_t address, uint32_t width) const {
    const uint64_t distance = address - image_.ImageBase;
    if (distance > 0xFFFFFFFFu) return std::nullopt;
    const MappedBytes m = MapRva(image_, static_cast<uint32_t>(distance));
    if (!m.Position || m.Available < width) return std::nullopt;
    uint64_t value = 0;
    for (uint32_t k = 0; k < width; ++k) value |= uint64_t{m.Position[k]} << (8 * k);
    return value;
}

std::optional<uint64_t> ImageFacts::ReadPointer(uint64_t address) const {
    return ReadValue(address, Wide() ? 8 : 4);
}

bool ImageFacts::Decode(uint64_t address, Instruction& out, InstructionRecord& record) const {
    const uint8_t* position = MapAddress(image_, address);
    if (!position || position >= image_.FileEnd) return false;
    record.Mode = image_.Mode;
    const auto inFile = static_cast<uint32_t>(image_.FileEnd - position);
    const int32_t result =
        DecodeAt(record, position, static_cast<uint32_t>(image_.BufferEnd - position), address, isa_);
    if (result == VUDU_RESULT_OUT_OF_BLOCK || (result > 0 && static_cast<uint32_t>(result) > inFile))
        return false;
    out.Address = address;
    out.Result = result;
    out.Length = result < 0 ? 1 : static_cast<uint32_t>(result);
    out.BranchKind = result < 0 ? VUDU_BRANCH_UNDEFINED : record.BranchKind;
    out.BranchCondition = record.BranchCondition;
    out.BranchTarget = record.BranchTarget;
    out.Bytes = std::span<const uint8_t>(position, out.Length);
    return true;
}

const char* StartSourceName(StartSource source) {
    switch (source) {
        case StartSource::Entry:
            return "entry";
        case StartSource::Export:
            return "export";
        case StartSource::Tls:
            return "tls";
        case StartSource::FunctionTable:
            return "pdata";
        case StartSource::Call:
            return "call";
        case StartSource::Relocation:
            return "pointer";
        case StartSource::TailJump:
            return "jump";
        case StartSource::Gap:
            return "gap";
    }
    return "";
}

}  // namespace vudu::analysis
