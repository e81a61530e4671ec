// What the analysis of one image knows before it decodes anything: its sections and which of them are
// code, its base relocations, its function table and TLS callbacks, the function starts the file
// names, and how one instruction is decoded from it. Platform-free.
#ifndef VUDU_ANALYSIS_IMAGE_FACTS_H
#define VUDU_ANALYSIS_IMAGE_FACTS_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Disasm.h"
#include "pe/image_loader.h"
#include "pe/pe_tables.h"
#include "walk/decode_at.h"

namespace vudu::analysis {

// What traversal asks of every instruction it reaches, read from its bytes once (Instruction::Traits).
enum InstructionTrait : uint16_t {
    TraitStops = 1,          // execution does not go on after it (StopsExecution)
    TraitFlagJump = 2,       // a conditional jump on the flags (IsFlagJump)
    TraitRipLea = 4,         // lea r, [rip+X] in 64-bit code; LeaTarget is X's address
    TraitSlotJump = 8,       // jmp r/m (FF /4): an import thunk's form
    TraitNoReturnSlot = 16,  // an indirect call or jmp r/m through the slot of an import that never
                             // returns (looked at for those two forms only)
    TraitTargetMapped = 32,  // has a direct target, and it is mapped
};

// One decoded instruction without its text: what traversal keeps.
struct Instruction {
    uint64_t Address = 0;
    uint32_t Length = 0;  // bytes covered: 1 for an undefined opcode
    int32_t Result = 0;   // the engine's result: the length, or VUDU_RESULT_NOT_DECODED
    int32_t BranchKind = 0;
    int32_t BranchCondition = 0;
    uint64_t BranchTarget = 0;
    std::span<const uint8_t> Bytes;
    uint16_t Traits = 0;  // InstructionTrait bits
    uint64_t LeaTarget = 0;
};

// Imports after whose call execution does not come back.
bool NeverReturns(std::string_view importName);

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
    bool IsCode(uint64_t address) const {
        const uint64_t distance = address - imageBase_;
        if (distance > 0xFFFFFFFFu || !IsMapped(address)) return false;
        if (!marksCode_) return true;
        // Most addresses lie in the code range asked about last.
        if (lastCode_ < executable_.size() && distance >= executable_[lastCode_].first &&
            distance < executable_[lastCode_].second)
            return true;
        return InCodeRange(distance);
    }
    // Mapped at all.
    bool IsMapped(uint64_t address) const { return Map(address).Position != nullptr; }
    // Where an address lies in the file, as MapAddress and MapRva say, without their search of the
    // section table: the analysis asks this for nearly every instruction and byte it looks at.
    MappedBytes Map(uint64_t address) const {
        uint32_t offset;
        if (const Span* span = InLastSpan(address, offset))
            return {bufferStart_ + span->Position + offset, span->Available - offset};
        return MapFar(address);
    }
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
    bool Decode(uint64_t address, Instruction& out) const { return Decode(CellAt(address), address, out); }

    // A byte of mapped code as the analysis keeps it: the instruction decoded there, and a mark a
    // traversal numbers its rows with. Word and Mark are null where the address is not mapped.
    struct Cell {
        uint64_t* Word = nullptr;
        uint32_t* Mark = nullptr;
        const uint8_t* Position = nullptr;
        uint32_t Room = 0;  // cells from this one on that lie one after another on its page
    };
    [[gnu::always_inline]] Cell CellAt(uint64_t address) const {
        // On a page made already, most of the time.
        uint32_t offset;
        if (const Span* span = InLastSpan(address, offset)) {
            if (Page* page = pages_[span->FirstPage + (offset >> PageBits)].get())
                return {&page->Words[offset & PageMask], &page->Marks[offset & PageMask],
                        bufferStart_ + span->Position + offset,
                        static_cast<uint32_t>(std::min<uint64_t>((1u << PageBits) - (offset & PageMask),
                                                                 span->Hi - span->Lo - offset))};
        }
        return FindCell(address);
    }
    // The cell n bytes after cell when it lies on the same run, else an empty one.
    static Cell Advance(const Cell& cell, uint32_t n) {
        if (n >= cell.Room) return {};
        return {cell.Word + n, cell.Mark + n, cell.Position + n, cell.Room - n};
    }
    // What traversal asks most often of an instruction, read straight from its word: whether it is
    // a jump it may step over, and where to. False when nothing decodes at the cell.
    struct Brief {
        uint32_t Length = 0;
        int32_t BranchKind = 0;
        uint16_t Traits = 0;
        bool Undefined = false;  // the engine's result was VUDU_RESULT_NOT_DECODED
        int32_t BranchCondition = 0;
        uint64_t BranchTarget = 0;
        uint64_t LeaTarget = 0;
    };
    [[gnu::always_inline]] bool Peek(const Cell& cell, uint64_t address, Brief& out) const {
        const uint64_t word = KeptWord(cell, address);
        if (word & WordDone) [[likely]] {
            if (!(word & WordDecodes)) return false;
            out = BriefOf(word, address);
            return true;
        }
        // Returned by value, so that out stays in registers where Peek is inlined.
        const std::optional<Brief> fresh = PeekAfresh(cell, address);
        if (!fresh) return false;
        out = *fresh;
        return true;
    }

    // What Peek says where no word is kept.
    std::optional<Brief> PeekAfresh(const Cell& cell, uint64_t address) const;

    // The word kept for the instruction at a cell, decoded first if need be; 0 where no word is
    // kept (the address is not mapped, or no word holds the instruction: Peek still reads those).
    [[gnu::always_inline]] uint64_t KeptWord(const Cell& cell, uint64_t address) const {
        if (!cell.Word) return 0;
        const uint64_t word = *cell.Word;
        if (word & WordDone) [[likely]]
            return word;
        return KeepFresh(cell, address);
    }
    // A kept word's parts: whether it is one (else ask Peek), whether an instruction decodes there,
    // and what Peek would say of it.
    static bool Kept(uint64_t word) { return word & WordDone; }
    static bool Decodes(uint64_t word) { return word & WordDecodes; }
    static uint32_t LengthOf(uint64_t word) { return static_cast<uint32_t>((word >> 2) & 0xFF); }
    static int32_t KindOf(uint64_t word) { return static_cast<int32_t>((word >> 11) & 15); }
    static uint64_t BranchTargetOf(uint64_t word, uint64_t address) {
        return (word & WordHasTarget) ? TargetOf(word, address) : 0;
    }
    static uint16_t TraitsOf(uint64_t word) { return static_cast<uint16_t>((word >> TraitShift) & 63); }
    // The target, or a RIP-relative lea's address, of the instruction at address.
    static uint64_t TargetOf(uint64_t word, uint64_t address) {
        return address + LengthOf(word) +
               static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word >> 32)));
    }
    // A defined instruction without a branch, after which execution goes on: its one successor is
    // the instruction after it.
    static bool FallsThrough(uint64_t word) {
        constexpr uint64_t mask = WordDone | WordDecodes | WordUndefined | (uint64_t{15} << 11) |
                                  (uint64_t{TraitStops} << TraitShift);
        return (word & mask) == (WordDone | WordDecodes);
    }
    [[gnu::always_inline]] static Brief BriefOf(uint64_t word, uint64_t address) {
        Brief out;
        out.Length = LengthOf(word);
        out.BranchKind = KindOf(word);
        out.Traits = TraitsOf(word);
        out.Undefined = (word & WordUndefined) != 0;
        out.BranchCondition = static_cast<int32_t>((word >> 15) & 63) - 32;
        const uint64_t to = TargetOf(word, address);
        out.BranchTarget = (word & WordHasTarget) ? to : 0;
        out.LeaTarget = (out.Traits & TraitRipLea) ? to : 0;
        return out;
    }

    [[gnu::always_inline]] bool Decode(const Cell& cell, uint64_t address, Instruction& out) const {
        if (!cell.Word) return false;
        const uint64_t word = *cell.Word;
        if (!(word & WordDone)) return DecodeInto(cell, address, out);
        if (!(word & WordDecodes)) return false;
        Unpack(word, address, cell.Position, out);
        return true;
    }

    // Row numbers for marks: a traversal that may mark up to most rows numbers them from the value
    // BeginMarks returns, and gives back what it did not use with EndMarks(used). Every mark below
    // that value is an earlier traversal's; when the numbers run out, every mark is cleared.
    uint32_t BeginMarks(uint32_t most) const;
    void EndMarks(uint32_t used) const { nextMark_ += used; }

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
    // Most addresses lie in the span asked about last: that span and the address's offset in it,
    // or null.
    [[gnu::always_inline]] const Span* InLastSpan(uint64_t address, uint32_t& offset) const {
        const uint64_t distance = address - imageBase_;
        if (distance > 0xFFFFFFFFu || lastSpan_ >= spanCount_) return nullptr;
        const Span& span = spans_[lastSpan_];
        const auto rva = static_cast<uint32_t>(distance);
        if (rva < span.Lo || rva >= span.Hi) return nullptr;
        offset = rva - span.Lo;
        return &span;
    }
    static constexpr uint32_t PageBits = 12;
    static constexpr uint32_t PageMask = (1u << PageBits) - 1;
    // A decoded instruction in one word: bit 0 set once decoded, bit 1 when Decode succeeds, the
    // length in bits 2 to 9, bit 10 for an undefined opcode, the branch kind in bits 11 to 14, the
    // condition (plus 32) in bits 15 to 20, bit 21 when there is a target, the traits in bits 22 to
    // 27, and in the upper half the target (or a lea's address) as a distance from the
    // instruction's end. An instruction that does not fit (a target that wraps round a 32-bit
    // address space, say) is decoded afresh each time instead.
    static constexpr uint64_t WordDone = 1, WordDecodes = 2, WordUndefined = 1u << 10,
                              WordHasTarget = 1u << 21;
    static constexpr unsigned TraitShift = 22;
    [[gnu::always_inline]] static inline std::optional<uint64_t> Pack(const Instruction& in);
    static void Unpack(uint64_t word, uint64_t address, const uint8_t* position, Instruction& out) {
        out.Address = address;
        out.Length = static_cast<uint32_t>((word >> 2) & 0xFF);
        out.Result = (word & WordUndefined) ? VUDU_RESULT_NOT_DECODED : static_cast<int32_t>(out.Length);
        out.BranchKind = static_cast<int32_t>((word >> 11) & 15);
        out.BranchCondition = static_cast<int32_t>((word >> 15) & 63) - 32;
        out.Traits = static_cast<uint16_t>((word >> TraitShift) & 63);
        const uint64_t to = address + out.Length +
                            static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word >> 32)));
        out.BranchTarget = (word & WordHasTarget) ? to : 0;
        out.LeaTarget = (out.Traits & TraitRipLea) ? to : 0;
        out.Bytes = std::span<const uint8_t>(position, out.Length);
    }
    Cell FindCell(uint64_t address) const;
    bool DecodeInto(const Cell& cell, uint64_t address, Instruction& out) const;
    uint64_t KeepFresh(const Cell& cell, uint64_t address) const;
    struct Page {
        uint64_t Words[1u << PageBits];
        uint32_t Marks[1u << PageBits];
    };
    void MapSpans();
    Page* PageAt(std::unique_ptr<Page>& page) const;
    const Span* SpanOf(uint32_t rva) const;
    [[gnu::always_inline]] inline bool DecodeFresh(uint64_t address, const uint8_t* position,
                                                   Instruction& out, InstructionRecord& record) const;
    struct Traits {
        uint16_t Bits = 0;  // InstructionTrait bits
        uint64_t LeaTarget = 0;
    };
    [[gnu::always_inline]] inline Traits TraitsAt(uint64_t address, const uint8_t* bytes, uint32_t length,
                                                  int32_t result, int32_t kind, uint64_t target) const;
    Traits ReadTraits(uint64_t address, const uint8_t* bytes, uint32_t length, int32_t result, int32_t kind,
                      uint64_t target) const;
    MappedBytes MapFar(uint64_t address) const;
    bool InCodeRange(uint64_t rva) const;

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
    mutable size_t lastCode_ = 0;  // the range of executable_ asked about last
    // A word and a mark per byte of each span, in pages made on first use. A word is 0 until the
    // instruction there is decoded (see image_facts.cpp); a mark 0 until a traversal marks it.
    mutable std::vector<std::unique_ptr<Page>> pages_;
    const uint64_t imageBase_;
    const uint8_t* const bufferStart_;
    size_t spanCount_ = 0;
    // Without spans, pages by rva / page size, made as they are asked for.
    mutable std::unordered_map<uint32_t, std::unique_ptr<Page>> loosePages_;
    mutable uint32_t nextMark_ = 1;
};

const char* StartSourceName(StartSource source);

}  // namespace vudu::analysis

#endif
