// String instructions, port input and output, the far-pointer loads les and
// lds, and the frame instructions enter and leave.
#include <utility>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/base/registers.h"

namespace vudu {

namespace {

// The accumulator of the port instructions has no 64-bit form.
const char* PortAccumulator() { return State.OperandSize == 16 ? "ax" : "eax"; }

// E5 to E7: the port byte is guarded at itself. False when the guard failed;
// otherwise ImmText holds the port number.
bool ReadPortByte() {
    DecoderState& s = State;
    if (!ReadGuard(s.ReadPtr + 1)) return false;
    FormatHex32(s.ReadPtr[1]);
    s.ReadPtr += 2;
    return true;
}

void PortWithDx(const char* text, const char* first, const char* second) {
    DecoderState& s = State;
    AppendText(text);
    s.Arg1Text = first;
    s.Arg2Text = second;
    s.ReadPtr += 1;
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

// A repeat prefix has written its text in front of these already. ins and
// outs take no size letter: their texts are "ins" and "outs" as they stand.
void Ins() { FixedText("ins"); }
void Outs() { FixedText("outs"); }
void Movsb() { FixedText("movsb "); }
void Cmpsb() { FixedText("cmpsb "); }
void Cmps() { FixedText("cmps "); }
void Stosb() { FixedText("stosb "); }
void Lodsb() { FixedText("lodsb "); }
void Scasb() { FixedText("scasb "); }
void Scas() { FixedText("scas "); }

void Movs() {
    const uint32_t size = State.OperandSize;
    FixedText(size == 64 ? "movsq " : size == 32 ? "movsd " : "movsw ");
}

void Stos() { FixedText(State.OperandSize == 16 ? "stosw " : "stosd "); }

void Lods() {
    const uint32_t size = State.OperandSize;
    FixedText(size == 64 ? "lodsq" : size == 32 ? "lodsd" : "lodsw");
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

void InAlIb() {
    AppendText("in ");
    DecodeAlIb();
}

void InRaxIb() {
    DecoderState& s = State;
    AppendText("in ");
    if (!ReadPortByte()) return;
    s.Arg1Text = PortAccumulator();
    s.Arg2Text = s.ImmText;
}

void OutIbAl() {
    DecoderState& s = State;
    AppendText("out ");
    if (!ReadPortByte()) return;
    s.Arg1Text = s.ImmText;
    s.Arg2Text = "al";
}

void OutIbRax() {
    DecoderState& s = State;
    AppendText("out ");
    if (!ReadPortByte()) return;
    s.Arg1Text = s.ImmText;
    s.Arg2Text = PortAccumulator();
}

void InAlDx() { PortWithDx("in ", "al", "dx"); }
void InRaxDx() { PortWithDx("in ", PortAccumulator(), "dx"); }
void OutDxAl() { PortWithDx("out ", "dx", "al"); }
void OutDxRax() { PortWithDx("out ", "dx", PortAccumulator()); }

}  // namespace vudu
