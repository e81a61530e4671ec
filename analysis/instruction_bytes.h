// What the analysis reads from an instruction's own bytes, where the engine's record says nothing: the
// prefixes, the opcode, and for the few forms the analysis reasons about, the registers, memory operand
// and immediate. The engine has already decided the instruction's length; this only looks inside it.
// Platform-free.
#ifndef VUDU_ANALYSIS_INSTRUCTION_BYTES_H
#define VUDU_ANALYSIS_INSTRUCTION_BYTES_H

#include <cstdint>
#include <optional>
#include <span>

namespace vudu::analysis {

// The legacy prefixes, REX and the opcode of one instruction.
struct OpcodeBytes {
    uint8_t PrefixLength = 0;  // legacy prefixes and REX
    bool OperandSize = false;  // 66
    bool AddressSize = false;  // 67
    uint8_t Rex = 0;           // 0: none
    bool TwoByte = false;      // the opcode follows 0F
    uint8_t Opcode = 0;
    uint8_t ModRmAt = 0;  // offset of the byte after the opcode
};

std::optional<OpcodeBytes> ReadOpcode(std::span<const uint8_t> bytes, bool wide);

// A ModRM operand. Registers are numbered 0 to 15 with REX's extensions applied.
struct ModRm {
    uint8_t Mod = 0;
    uint8_t Reg = 0;  // the reg field
    uint8_t Rm = 0;   // the register when Mod is 3
    bool Memory = false;
    bool HasBase = false;
    uint8_t Base = 0;
    bool HasIndex = false;
    uint8_t Index = 0;
    uint8_t Scale = 1;
    int64_t Displacement = 0;
    bool RipRelative = false;
    uint8_t End = 0;  // offset of the byte after the ModRM operand (and its displacement)
};

std::optional<ModRm> ReadModRm(std::span<const uint8_t> bytes, const OpcodeBytes& op, bool wide);

// The operand width in bytes of a general-register form with a 32-bit default: 2, 4 or 8.
inline uint8_t OperandWidth(const OpcodeBytes& op) {
    if (op.Rex & 8) return 8;
    return op.OperandSize ? 2 : 4;
}

// Signed little-endian values.
int64_t ReadSigned(std::span<const uint8_t> bytes, uint32_t at, uint32_t width);
uint64_t ReadUnsigned(std::span<const uint8_t> bytes, uint32_t at, uint32_t width);

// A conditional jump on the flags (70-7F, 0F 80-8F); not loop, loope, loopne or jecxz, which also
// read or change a count register.
bool IsFlagJump(std::span<const uint8_t> bytes, bool wide);
inline bool IsFlagJump(const OpcodeBytes& op) {
    return op.TwoByte ? (op.Opcode & 0xF0) == 0x80 : (op.Opcode & 0xF0) == 0x70;
}

// An instruction after which execution does not go on: int3, hlt, ud2, int 29h (fast fail).
bool StopsExecution(std::span<const uint8_t> bytes, bool wide);
// The same for an instruction whose opcode is read already.
bool StopsExecution(const OpcodeBytes& op, std::span<const uint8_t> bytes);

}  // namespace vudu::analysis

#endif
