// What the analysis of one image knows before it decodes anything: its sections and which of them are
// code, its base relocations, its function table and TLS callbacks, the function starts the file
// names, and how one instruction is decoded from it. Platform-free.
#ifndef VUDU_ANALYSIS_IMAGE_FACTS_H
#define VUDU_ANALYSIS_IMAGE_FACTS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Disasm.h"
#include "pe/image_loader.h"
#include "pe/pe_tables.h"
#include "walk/decode_at.h"

namespace vudu::analysis {

// One decoded instruction without its text: what traversal keeps.
struct Instruction {
    uint64_t Address = 0;
    uint32_t Length = 0;  // bytes covered: 1 for an undefined opcode
    int32_t Result = 0;   // the engine's result: the length, or VUDU_RESULT_NOT_DECODED
    int32_t BranchKind = 0;
    int32_t BranchCondition = 0;
    uint64_t BranchTarget = 0;
    std::span<const uint8_t> Bytes;
};

// Where a function start was found.
enum class StartSource : uint8_t { Entry, Export, Tls, FunctionTable, Call, Relocation, TailJump, Gap };

class ImageFacts {
  public:
    // usePdata false leaves the PE32+ function table out of the known starts, so that discovery can
    // be measured against it.
    ImageFacts(const ImageBuffer& image, InstructionSet isa, bool usePdata = true);

    const ImageBuffer& Image() const { return image_; }
    InstructionSet Isa() const { return isa_; }
    bool Wide() const { return image_.Mode == 64; }
    const std::vector<SectionInfo>& Sections() const { return sections_; }
    const BaseRelocations& Relocations() const { return relocations_; }
    const std::vector<RuntimeFunction>& FunctionTable() const { return functionTable_; }
    const std::vector<uint64_t>& TlsCallbacks() const { return tls_; }

    // The starts the file names (entry point, exports into code, TLS callbacks, and the function
    // table unless left out), sorted, with where each came from.
    const std::vector<std::pair<uint64_t, StartSource>>& NamedStarts() const { return namedStarts_; }
    bool IsNamedStart(uint64_t address) const;

    // An address inside a code section; in an image that marks no section as code, any mapped one.
    bool IsCode(uint64_t address) const;
    // Mapped at all.
    bool IsMapped(uint64_t address) const { return Map(address).Position != nullptr; }
    // Where an address lies in the file, as MapAddress and MapRva say, without their search of the
    // section table: the analysis asks this for nearly every instruction and byte it looks at.
    MappedBytes Map(uint64_t address) const;
    // How many addresses from address on lie one after another in the file: Map(address + k) is
    // Map(address) moved on by k for every k below it. 0 when address is not mapped.
    uint32_t Contiguous(uint64_t address) const;

    // The rva of the first relocated place inside [address, address + length), if any.
    std::optional<uint32_t> RelocationIn(uint64_t address, uint32_t length) const;
    // The pointer-sized value at an address, when it is mapped whole.
    std::optional<uint64_t> ReadPointer(uint64_t address) const;
    std::optional<uint64_t> ReadValue(uint64_t address, uint32_t width) const;

    // Decodes the instruction at address into out and record, as the walk does: only the file's
    // bytes are code. False when the address is not mapped or the instruction runs past the file.
    bool Decode(uint64_t address, Instruction& out, InstructionRecord& record) const;
    // The same without the text, each address decoded once: traversal comes back to the same
    // instructions again and again (shared code, graphs made anew, the look-ahead of conditional
    // jumps), and keeps what it decoded here. Not for use by two threads at once.
    bool Decode(uint64_t address, Instruction& out) const;

  private:
    // A run of rvas that the file maps one after another: [Lo, Hi) lies at Position on, with
    // Available bytes from Lo.
    struct Span {
        uint32_t Lo = 0;
        uint64_t Hi = 0;
        uint32_t Position = 0;
        uint32_t Available = 0;
        size_t FirstPage = 0;  // its first page of decoded instructions in pages_
    };
    static constexpr uint32_t PageBits = 12;
    void MapSpans();
    const Span* SpanOf(uint32_t rva) const;
    bool DecodeFresh(uint64_t address, const uint8_t* position, Instruction& out,
                     InstructionRecord& record) const;

    const ImageBuffer& image_;
    InstructionSet isa_;
    std::vector<SectionInfo> sections_;
    BaseRelocations relocations_;
    std::vector<RuntimeFunction> functionTable_;
    std::vector<uint64_t> tls_;
    std::vector<std::pair<uint64_t, StartSource>> namedStarts_;
    bool marksCode_ = false;
    std::vector<std::pair<uint64_t, uint64_t>> executable_;  // rva ranges of code sections, merged
    // The spans, by rva; empty when the section table is too long to lay out (MapAddress then).
    std::vector<Span> spans_;
    bool spansMapped_ = false;
    mutable size_t lastSpan_ = 0;
    // One word per byte of each span, in pages made on first use: 0 not decoded yet, else the
    // instruction decoded there (see image_facts.cpp).
    mutable std::vector<std::unique_ptr<uint64_t[]>> pages_;
};

const char* StartSourceName(StartSource source);

}  // namespace vudu::analysis

#endif
