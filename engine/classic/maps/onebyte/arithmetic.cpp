// add, or, adc, sbb, and, sub, xor, cmp in their six forms, the immediate
// group 1, test, and imul with a register destination.
#include <utility>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"
#include "engine/classic/maps/twobyte/two_byte_handlers.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

namespace {

enum class Immediate { Byte, SignedByte, Full };

// Group 1: the operation comes from the reg field, the destination is r/m.
template <bool ByteDestination, Immediate Kind>
void Group1() {
    DecoderState& s = State;
    s.PtrSizeCode = FirstIsMemory(ByteDestination ? MemorySize::Byte : OperandSizeMemory());
    if (ByteDestination) s.OperandSize = 8;
    DecodeModRm();
    if (s.OutOfBlock) return;
    ReadRegField();
    if (s.OutOfBlock) return;
    const uint32_t size = Kind == Immediate::Full ? ImmediateSizeZ() : 1;
    uint32_t imm;
    if (!ReadImmediate(2 + s.ModRmTail, size, &imm)) return;
    FormatHex32(Kind == Immediate::SignedByte ? SignExtendImm8(imm) : imm);
    s.Arg2Text = s.ImmText;
    AppendText(shapes::kArithmeticTexts[s.ModRmReg]);
    s.ReadPtr += 2 + s.ModRmTail + size;
}

template <Immediate Kind>
void ThreeOperandImul() {
    DecoderState& s = State;
    AppendText("imul ");
    s.PtrSizeCode = SecondIsMemory(OperandSizeMemory());
    DecodeModRm();
    if (s.OutOfBlock) return;
    ReadRegField();
    if (s.OutOfBlock) return;
    std::swap(s.Arg1Text, s.Arg2Text);
    const uint32_t size = Kind == Immediate::Full ? ImmediateSizeZ() : 1;
    uint32_t imm;
    if (!ReadImmediate(2 + s.ModRmTail, size, &imm)) return;
    // The immediate is converted last, so ImmText still holds it when the
    // third operand is written.
    FormatHex32(Kind == Immediate::SignedByte ? SignExtendImm8(imm) : imm);
    s.ThirdOperandMode = 1;
    s.ReadPtr += 2 + s.ModRmTail + size;
}

}  // namespace

void Group1EbIb() { Group1<true, Immediate::Byte>(); }
void Group1EvIz() { Group1<false, Immediate::Full>(); }
void Group1EvIb() { Group1<false, Immediate::SignedByte>(); }
void Group1EbIb82() {
    if (Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    Group1<true, Immediate::Byte>();
}

void ImulGvEvIz() { ThreeOperandImul<Immediate::Full>(); }
void ImulGvEvIb() { ThreeOperandImul<Immediate::SignedByte>(); }
void ImulGvEv() {
    AppendText("imul ");
    DecodeGvEv();
}

}  // namespace vudu
