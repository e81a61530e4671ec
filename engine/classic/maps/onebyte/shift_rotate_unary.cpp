// Groups whose ModRM reg field picks the operation: shifts and rotates
// (C0, C1, D0 to D3), the unary group 3 (F6, F7) and group 4 (FE).
#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

namespace {

enum class Count { Immediate, One, Cl };

// Decodes the r/m operand of a group as the first operand and reads the reg
// field. Byte forms name the operand at size 8 and go back to 32 after the
// r/m decode. False when a guard failed.
bool DecodeShiftOrUnaryOperand(bool byteForm, uint8_t ptrSizeCode) {
    DecoderState& s = State;
    s.PtrSizeCode = ptrSizeCode;
    if (byteForm) s.OperandSize = 8;
    DecodeModRm();
    if (s.OutOfBlock) return false;
    if (byteForm) s.OperandSize = 32;
    ReadRegField();
    return !s.OutOfBlock;
}

void Group2(bool byteForm, Count count) {
    DecoderState& s = State;
    if (!DecodeShiftOrUnaryOperand(byteForm,
                                   FirstIsMemory(byteForm ? MemorySize::Byte : OperandSizeMemory()))) {
        return;
    }
    uint32_t length = 2 + s.ModRmTail;
    switch (count) {
        case Count::Immediate:
            // Guarded at the first byte after the instruction.
            if (!ReadGuard(s.ReadPtr + 3 + s.ModRmTail)) return;
            FormatHex32(s.ReadPtr[2 + s.ModRmTail]);
            s.Arg2Text = s.ImmText;
            length += 1;
            break;
        case Count::One:
            FormatHex32(1);
            s.Arg2Text = s.ImmText;
            break;
        case Count::Cl:
            s.Arg2Text = "cl";
            break;
    }
    AppendText(shapes::kShiftTexts[s.ModRmReg & 7].Text);
    s.ReadPtr += length;
}

// F6 and F7. The immediate of test is guarded at the first byte after the
// instruction.
void Group3(bool byteForm) {
    DecoderState& s = State;
    const MemorySize memory = byteForm ? MemorySize::Byte : OperandSizeMemory();
    if (!DecodeShiftOrUnaryOperand(byteForm, SecondIsMemory(memory))) return;
    const uint32_t reg = s.ModRmReg & 7;
    if (reg == 0) {
        // The r/m operand stays first; a register form has already cleared
        // the keyword.
        if (s.PtrSizeCode != 0) s.PtrSizeCode = FirstIsMemory(memory);
        AppendText(shapes::kTestText.Text);
        const uint32_t size = byteForm ? 1 : ImmediateSizeZ();
        s.ReadPtr += 2 + s.ModRmTail + size;
        if (!ReadGuard(s.ReadPtr)) return;
        const uint8_t* at = s.ReadPtr - size;
        FormatHex32(size == 1 ? ReadU8(at) : size == 2 ? ReadU16(at) : ReadU32(at));
        s.Arg2Text = s.ImmText;
        return;
    }
    if (reg == 1) {
        // Processors run /1 as test; the engine leaves it undefined on purpose.
        UndefinedOpcode();
    } else {
        RmAsOnlyOperand();
        AppendText(shapes::kGroup3Texts[reg].Text);
    }
    s.ReadPtr += 2 + s.ModRmTail;
}

}  // namespace

// 16-bit addressing takes the general path's decoders, and so does group 3's /1,
// which they declare undefined only once its addressing bytes are read.
void ShiftHandler() {
    DecoderState& s = State;
    const uint8_t opcode = *s.ReadPtr;
    if (s.AddressSize == 16) {
        Group2(!(opcode & 1), opcode < 0xD0 ? Count::Immediate : opcode < 0xD2 ? Count::One : Count::Cl);
        return;
    }
    TakeShapeResult(s, ShiftShape(ShapeContextOf(s), s.ReadPtr, s.TextCursor));
}

void Group3Handler() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    if (s.AddressSize == 16 || !ReadGuard(p + 1) || ((p[1] >> 3) & 7) == 1) {
        if (!s.OutOfBlock) Group3(!(*p & 1));
        return;
    }
    TakeShapeResult(s, Group3Shape(ShapeContextOf(s), p, s.TextCursor));
}

void Group4() {
    DecoderState& s = State;
    if (!DecodeShiftOrUnaryOperand(true, SecondIsMemory(MemorySize::Byte))) return;
    RmAsOnlyOperand();
    const uint32_t reg = s.ModRmReg & 7;
    if (reg == 0) {
        AppendText("inc ");
    } else if (reg == 1) {
        AppendText("dec ");
    } else {
        UndefinedOpcode();
    }
    s.ReadPtr += 2 + s.ModRmTail;
}

}  // namespace vudu
