// Moves, exchanges, the far-pointer loads les and lds, and the stack
// instructions (enter among them), with the two opcodes (62, 63) whose
// meaning changes in 64-bit code.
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

// Fixed texts of the opcodes that do not exist in 64-bit code.
void FixedTextOutside64(const char* text) {
    if (Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    FixedText(text);
}

// Width of a direct memory offset (moffs), by address size.
uint32_t MoffsWidth() { return State.AddressSize == 64 ? 8 : State.AddressSize == 32 ? 4 : 2; }

// Guards the byte after the address, reads it and leaves its text in ImmText.
// False when the guard failed.
bool ReadMoffs(uint32_t width) {
    DecoderState& s = State;
    const uint8_t* at = s.ReadPtr + 1;
    if (!ReadGuard(at + width)) return false;
    if (width == 8) {
        FormatHex64(ReadU64(at));
    } else {
        FormatHex32(width == 4 ? ReadU32(at) : ReadU16(at));
    }
    return true;
}

// A0 to A3. The accumulator is named by OperandSize (al for the byte forms);
// REX.B does not extend it.
void MoveWithMoffs(bool byteForm, bool toMemory) {
    DecoderState& s = State;
    AppendText("mov ");
    const uint32_t width = MoffsWidth();
    const MemorySize size = byteForm ? MemorySize::Byte : OperandSizeMemory();
    if (!ReadMoffs(width)) return;
    const char* accumulator = byteForm ? "al" : AccumulatorName();
    if (toMemory) {
        s.PtrSizeCode = FirstIsMemory(size);
        s.Arg1Text = s.ImmText;
        s.Arg2Text = accumulator;
    } else {
        s.PtrSizeCode = SecondIsMemory(size);
        s.Arg1Text = accumulator;
        s.Arg2Text = s.ImmText;
    }
    s.ReadPtr += 1 + width;
}

// 8C and 8E: the r/m operand is always a word; the reg field names a
// segment register.
void MoveSegment(bool segmentFirst) {
    DecoderState& s = State;
    AppendText("mov ");
    s.PtrSizeCode = segmentFirst ? SecondIsMemory(MemorySize::Word) : FirstIsMemory(MemorySize::Word);
    s.OperandSize = 16;
    DecodeModRm();
    if (s.OutOfBlock) return;
    ReadRegField();
    if (s.OutOfBlock) return;
    const char* segment = SegmentRegisterNames[s.ModRmReg & 7];
    if (segmentFirst) {
        s.Arg2Text = s.Arg1Text;
        s.Arg1Text = segment;
    } else {
        s.Arg2Text = segment;
    }
    s.ReadPtr += 2 + s.ModRmTail;
}

// les and lds: the pointer's keyword names offset and selector together.
void LoadEsDsPointer(const char* text) {
    DecoderState& s = State;
    if (Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    AppendText(text);
    s.PtrSizeCode = SecondIsMemory(s.OperandSize == 32 ? MemorySize::Fword : MemorySize::Dword);
    DecodeModRm();
    if (s.OutOfBlock) return;
    ReadRegField();
    if (s.OutOfBlock) return;
    std::swap(s.Arg1Text, s.Arg2Text);
    s.ReadPtr += 2 + s.ModRmTail;
}

}  // namespace

void PushEs() { FixedTextOutside64("push es"); }
void PopEs() { FixedTextOutside64("pop es"); }
void PushCs() { FixedTextOutside64("push cs"); }
void PushSs() { FixedTextOutside64("push ss"); }
void PopSs() { FixedTextOutside64("pop ss"); }
void PushDs() { FixedTextOutside64("push ds"); }
void PopDs() { FixedTextOutside64("pop ds"); }
void Pushad() { FixedTextOutside64("pushad "); }
void Popad() { FixedTextOutside64("popad "); }

// ReadPtr is on the byte after 0F for these.
void PushFs() { FixedText("push fs"); }
void PopFs() { FixedText("pop fs"); }
void PushGs() { FixedText("push gs"); }
void PopGs() { FixedText("pop gs"); }

void Pushf() {
    if (Is64BitMode()) {
        FixedText("pushfq ");
    } else {
        FixedText(State.OperandSize == 32 ? "pushfd " : "pushf ");
    }
}

void Popf() {
    if (Is64BitMode()) {
        FixedText("popfq ");
    } else {
        FixedText(State.OperandSize == 32 ? "popfd " : "popf ");
    }
}

void Bound() {
    DecoderState& s = State;
    if (Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    AppendText("bound ");
    DecodeEvGv();
    if (s.OutOfBlock) return;
    std::swap(s.Arg1Text, s.Arg2Text);
    // Set after the ModRM decode on purpose: a register operand is
    // bracketed with the keyword as well: 62 C0 gives "bound eax, qword ptr
    // [eax]". Not a slip; that is the text bound has.
    s.PtrSizeCode = SecondIsMemory(MemorySize::Qword);
}

void ArplOrMovsxd() {
    DecoderState& s = State;
    if (!Is64BitMode()) {
        AppendText("arpl ");
        s.OperandSize = 16;
        DecodeEvGv();
        return;
    }
    TakeShapeResult(s, MovsxdShape(ShapeContextOf(s), s.ReadPtr, s.TextCursor));
}

void MovEwSw() { MoveSegment(false); }
void MovSwEw() { MoveSegment(true); }

void PopEv() {
    DecoderState& s = State;
    ReadRegField();
    if (s.OutOfBlock) return;
    if (s.ModRmReg != 0) {
        UndefinedOpcode();
        return;
    }
    AppendText("pop ");
    if (Is64BitMode()) {
        s.OperandSize = 64;
        s.PtrSizeCode = SecondIsMemory(MemorySize::Qword);
    } else {
        s.PtrSizeCode = SecondIsMemory(s.OperandSize == 32 ? MemorySize::Dword : MemorySize::Word);
    }
    DecodeModRm();
    if (s.OutOfBlock) return;
    RmAsOnlyOperand();
    s.ReadPtr += 2 + s.ModRmTail;
}

void NopOrPause() {
    DecoderState& s = State;
    if (s.RepPrefix) {
        // pause is an instruction of its own: the "rep " already written goes.
        ErasePrefixText();
        AppendText("pause");
    } else if (s.RexB) {
        AppendText("xchg ");
        s.Arg1Text = AccumulatorName();
        s.Arg2Text = GeneralRegisterName(8, s.OperandSize);
    } else {
        AppendText(shapes::kNopText.Text);
    }
    s.ReadPtr += 1;
}

void MovAlOb() { MoveWithMoffs(true, false); }
void MovRaxOv() { MoveWithMoffs(false, false); }
void MovObAl() { MoveWithMoffs(true, true); }
void MovOvRax() { MoveWithMoffs(false, true); }

void MovEbIb() {
    DecoderState& s = State;
    AppendText("mov ");
    s.PtrSizeCode = FirstIsMemory(MemorySize::Byte);
    s.OperandSize = 8;
    DecodeModRm();
    if (s.OutOfBlock) return;
    if (!ReadGuard(s.ReadPtr + 3 + s.ModRmTail)) return;
    FormatHex32(s.ReadPtr[2 + s.ModRmTail]);
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 3 + s.ModRmTail;
}

void MovEvIz() {
    AppendText("mov ");
    DecodeEvIz();
}

void Les() { LoadEsDsPointer("les "); }
void Lds() { LoadEsDsPointer("lds "); }

void Enter() {
    DecoderState& s = State;
    AppendText("enter ");
    // Guarded at the last byte of the instruction.
    if (!ReadGuard(s.ReadPtr + 3)) return;
    FormatHex32(ReadU16(s.ReadPtr + 1));
    s.Arg1Text = AppendImmText();
    FormatHex32(s.ReadPtr[3]);
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 4;
}

template <uint8_t Opcode>
void XchgRegister() {
    DecoderState& s = State;
    AppendText("xchg ");
    s.Arg1Text = AccumulatorName();
    s.Arg2Text = GeneralRegisterName(OpcodeRegisterNumber(Opcode), s.OperandSize);
    s.ReadPtr += 1;
}
template void XchgRegister<0x91>();
template void XchgRegister<0x92>();
template void XchgRegister<0x93>();
template void XchgRegister<0x94>();
template void XchgRegister<0x95>();
template void XchgRegister<0x96>();
template void XchgRegister<0x97>();

template <uint8_t Opcode>
void MovRegisterIb() {
    DecoderState& s = State;
    AppendText("mov ");
    // B0 guards the byte after its immediate, B1 to B7 the immediate itself:
    // deliberate, and pinned by the block-end tests of both.
    if (!ReadGuard(s.ReadPtr + (Opcode == 0xB0 ? 2 : 1))) return;
    FormatHex32(s.ReadPtr[1]);
    s.Arg1Text = GeneralRegisterName(OpcodeRegisterNumber(Opcode), 8);
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 2;
}
template void MovRegisterIb<0xB0>();
template void MovRegisterIb<0xB1>();
template void MovRegisterIb<0xB2>();
template void MovRegisterIb<0xB3>();
template void MovRegisterIb<0xB4>();
template void MovRegisterIb<0xB5>();
template void MovRegisterIb<0xB6>();
template void MovRegisterIb<0xB7>();

}  // namespace vudu
