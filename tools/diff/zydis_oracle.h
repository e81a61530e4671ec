// Zydis's side of the differential check, shared by the classic and the modern check: its decoders
// for both modes, its Intel formatter, its sweep of a code section, the targets of its relative
// branches, and the pieces of one instruction both reports print (the bytes, Zydis's reading, ours).
#pragma once

#include <Zydis/Zydis.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Disasm.h"
#include "tools/corpus/corpus.h"

namespace vudu::diff {

// The modern check forces size keywords, as the modern texts always have them.
class ZydisOracle {
  public:
    explicit ZydisOracle(bool forceSize);
    bool Decode(uint32_t mode, const uint8_t* at, size_t size, ZydisDecodedInstruction& insn,
                ZydisDecodedOperand* operands) const;
    // The text with the instruction at address, so that branch targets and RIP-relative operands
    // are absolute.
    void Format(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands, uint64_t address,
                char* text, size_t size) const;

    // Zydis's sweep of a section: from its start, by Zydis's lengths, and by one byte where it
    // decodes nothing. At each boundary visit gets the instruction and a record of ours for the same
    // bytes (the block ending at the section's end, the same address).
    template <class Visit>
    void Sweep(const bench::CodeSection& section, uint64_t& undecodable, uint64_t& boundaries,
               Visit visit) const {
        const uint8_t* bytes = section.Bytes.data();
        const size_t size = section.Bytes.size();
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        for (size_t position = 0; position < size;) {
            if (!Decode(section.Mode, bytes + position, size - position, insn, operands)) {
                ++undecodable;
                ++position;
                continue;
            }
            ++boundaries;
            InstructionRecord record{};
            record.CodePtr = bytes + position;
            record.VirtualAddress = section.Address + position;
            record.BlockSize = static_cast<uint32_t>(size - position);
            record.Mode = section.Mode;
            visit(insn, operands, record);
            position += insn.length;
        }
    }

  private:
    ZydisDecoder decoder64_;
    ZydisDecoder decoder32_;
    ZydisFormatter formatter_;
};

// The target of a relative branch at address in code of the mode (0 for 32-bit code, which wraps
// at 4 GB), or false when the instruction has none.
bool RelativeTarget(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                    uint64_t address, uint32_t mode, uint64_t& target);

// One instruction as a report shows it.
struct Example {
    std::string Bytes;
    std::string Expected;  // Zydis: length, text, target
    std::string Actual;    // ours: result, text, target
};

// A group of a report: how many instructions fell in it by mode (0 for 64-bit, 1 for 32-bit) and
// the first few of them.
struct Tally {
    uint64_t Count[2] = {};
    std::vector<Example> Examples;
};

std::string HexBytes(const uint8_t* p, size_t n);

// Zydis's side of an example: the length, the text and, for a relative branch, the target.
std::string ZydisReading(uint32_t length, const char* text, bool relative, uint64_t target);

}  // namespace vudu::diff
