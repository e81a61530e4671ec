// One instruction as the modern decoder found it: its prefixes, its row and every field the
// text needs. The decoder fills it; the text writer reads it.
#pragma once

#include <cstdint>

#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

// The processor's limit on an instruction's length.
inline constexpr uint32_t kMaxLength = 15;

struct Instruction {
    const Row* Form = nullptr;
    uint32_t Length = 0;
    bool Is64 = false;

    // Prefixes.
    bool Lock = false;
    bool OperandPrefix = false;  // 66 present
    uint8_t Repeat = 0;          // the last of F2 and F3, or 0
    uint8_t Segment = 0;         // the last segment prefix byte, or 0
    uint8_t Rex = 0;             // 40-4F when it stands right before the opcode, or 0
    bool Vex = false;            // VEX, EVEX or XOP
    uint8_t Pp = 0;              // their mandatory prefix: none, 66, F3, F2
    bool Evex = false;
    // EVEX: the fifth register bits (16 or 0) of ModRM.reg, of a register ModRM.rm, of vvvv and of
    // a VSIB index; zeroing, the b bit and the mask register.
    uint8_t RegHigh = 0, RmHigh = 0, VvvvHigh = 0;
    bool Zeroing = false;
    bool BroadcastBit = false;
    uint8_t MaskRegister = 0;
    uint8_t RoundingMode = 0;  // L'L when b selects rounding

    // Register extension bits, 0 or 8, from REX or VEX.
    uint8_t R = 0, X = 0, B = 0;
    bool W = false;
    uint8_t L = 0;
    uint8_t Vvvv = 0;  // already inverted

    uint8_t Map = 0;
    uint8_t Opcode = 0;
    uint32_t OperandSize = 32;
    uint32_t AddressSize = 32;

    // ModRM and the memory operand.
    bool HasModRm = false;
    uint8_t Mod = 0, RegField = 0, RmField = 0;
    bool Memory = false;  // the ModRM operand is memory
    bool RipRelative = false;
    uint8_t Base = 0xFF, Index = 0xFF;  // register numbers, 0xFF for none
    uint8_t Scale = 1;
    int64_t Displacement = 0;
    uint8_t DisplacementSize = 0;
    uint8_t ImmediateCount = 0;

    // Left without a default: the decoder writes each before anything reads it (the address first of
    // all, an immediate as its field is read), and clearing them with the rest made the clearing of
    // every instruction a slow block fill instead of a few register moves.
    uint64_t Address;  // of the first byte
    // Immediates in the order of the operands that read them: ImmediateCount of them.
    uint64_t Immediate[2];
    uint8_t ImmediateSize[2];
};

// The vector length in bytes.
constexpr uint32_t VectorBytes(const Instruction& insn) { return 16u << insn.L; }

// Where an operand of a size is held: its width differs between the two for the sizes that name
// a register and a memory operand of different widths (RvMw, RdMw, RdMb, RyMd).
enum class Held : uint8_t { InMemory, InRegister };

// The bytes of an operand of the size for this instruction, the one place operand sizes are worked
// out: a memory operand's (its size keyword; 0 for a bare one), a general register's, and an
// immediate's or offset's after ModRM.
constexpr uint32_t OperandBytes(Size size, const Instruction& insn, Held held = Held::InMemory) {
    switch (size) {
        case Size::S0:
            return 0;
        case Size::B:
            return 1;
        case Size::W:
            return 2;
        case Size::D:
            return 4;
        case Size::Q:
            return 8;
        case Size::T:
            return 10;
        case Size::X:
            return 16;
        case Size::Y:
            return 32;
        case Size::Zm:
            return 64;
        case Size::V:
            return insn.OperandSize / 8;
        case Size::Z:
            return insn.OperandSize == 16 ? 2 : 4;
        case Size::DQ:
            return insn.Is64 && insn.W ? 8 : 4;
        case Size::Mode:
            return insn.Is64 ? 8 : 4;
        case Size::Addr:
            return insn.AddressSize / 8;
        case Size::F6:
            return 6;
        case Size::Far:
            return insn.OperandSize / 8 + 2;
        case Size::Pair:
            return insn.OperandSize / 4;
        case Size::VL:
            return VectorBytes(insn);
        case Size::VH:
            return VectorBytes(insn) / 2;
        case Size::VQ:
            return VectorBytes(insn) / 4;
        case Size::VE:
            return VectorBytes(insn) / 8;
        case Size::RvMw:
            return held == Held::InRegister ? insn.OperandSize / 8 : 2;
        case Size::RdMw:
            return held == Held::InRegister ? 4 : 2;
        case Size::RdMb:
            return held == Held::InRegister ? 4 : 1;
        case Size::RyMd:
            return held == Held::InRegister && insn.Is64 && insn.W ? 8 : 4;
    }
    return 0;
}

// The bytes an operand takes after ModRM and its memory fields (immediates, offsets, a far
// pointer), or 0. Always inline: the decoder asks it for every operand of a row with fields, and
// out of line it cost the modern decoder about 2 % more executed instructions.
[[gnu::always_inline]] inline uint32_t FieldSize(const Operand& op, const Instruction& insn) {
    switch (op.Kind) {
        case From::Imm:
        case From::ImmSx:
        case From::Rel:
            return OperandBytes(op.Sz, insn);
        case From::FarPtr:
            return OperandBytes(op.Sz, insn) + 2;  // the offset and a selector
        case From::Moffs:
            return OperandBytes(Size::Addr, insn);
        case From::Is4:
            return 1;
        default:
            return 0;
    }
}

// The bytes of an EVEX broadcast's element.
inline uint32_t BroadcastElementBytes(const Row& row, const Instruction& insn) {
    return row.Element ? row.Element : insn.W ? 8 : 4;
}

// Decodes as DisasmModern does, without the text: the record's results and branch outputs, and the
// instruction in insn (its Form null unless the return value is a length).
int32_t DecodeRecord(InstructionRecord* record, Instruction& insn);

// Writes the instruction's text into text (capacity characters with the zero byte).
void WriteText(const Instruction& insn, char* text, uint32_t capacity);

}  // namespace vudu::modern
