// String instructions, and port input and output.
#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"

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
