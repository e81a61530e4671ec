// What the analysis of one image knows before it decodes anything: its sections and which of them are
// code, its base relocations, its function table and TLS callbacks, the function starts the file
// names, and how one instruction is decoded from it. Platform-free.
#ifndef VUDU_ANALYSIS_IMAGE_FACTS_H
#define VUDU_ANALYSIS_IMAGE_FACTS_H

#include <cstdint>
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
    bool IsMapped(uint64_t address) const { return MapAddress(image_, address) != nullptr; }

    // The rva of the first relocated place inside [address, address + length), if any.
    std::optional<uint32_t> RelocationIn(uint64_t address, uint32_t length) const;
    // The pointer-sized value at an address, when it is mapped whole.
    std::optional<uint64_t> ReadPointer(uint64_t address) const;
    std::optional<uint64_t> ReadValue(uint64_t address, uint32_t width) const;

    // Decodes the instruction at address into out and record, as the walk does: only the file's
    // bytes are code. False when the address is not mapped or the instruction runs past the file.
    bool Decode(uint64_t address, Instruction& out, InstructionRecord& record) const;

  private:
    const ImageBuffer& image_;
    InstructionSet isa_;
    std::vector<SectionInfo> sections_;
    BaseRelocations relocations_;
    std::vector<RuntimeFunction> functionTable_;
    std::vector<uint64_t> tls_;
    std::vector<std::pair<uint64_t, StartSource>> namedStarts_;
    bool marksCode_ = false;
};

const char* StartSourceName(StartSource source);

}  // namespace vudu::analysis

#endif
