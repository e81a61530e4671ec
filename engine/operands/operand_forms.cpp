// The recurring operand layouts of the one- and two-byte maps.
#include "engine/operands/operand_forms.h"

#include <utility>

#include "engine/core/decoder_state.h"
#include "engine/core/format.h"
#include "engine/operands/modrm.h"
#include "engine/operands/registers.h"

namespace vudu {

// Any OperandSize other than 64 or 32, such as the 8 a byte form sets, falls to code 2.
unsigned char PtrSizeCodeForOperandSize() {
    return State.OperandSize == 64 ? 4 : State.OperandSize == 32 ? 3 : 2;
}

// value is left untouched when the guard fails.
bool ReadImmediate(uint32_t offset, uint32_t size, uint32_t* value) {
    const uint8_t* at = State.ReadPtr + offset;
    if (!ReadGuard(at + size)) return false;
    *value = size == 1 ? ReadU8(at) : size == 2 ? ReadU16(at) : ReadU32(at);
    return true;
}

namespace {

// The ModRM forms share one sequence; what differs is the keyword, the
// operand size and the order of the two texts.
enum class Order { RmFirst, RegFirst };

// Order matters: DecodeModRm fills Arg1Text with the r/m operand and sets ModRmTail, then
// ReadRegField fills Arg2Text. Each step can stop on OutOfBlock with ReadPtr unmoved. OperandSize
// 8 is set before DecodeModRm so the byte forms read it.
void DecodeModRmPair(unsigned char ptrSizeCode, bool byteForm, Order order) {
    DecoderState& s = State;
    s.PtrSizeCode = ptrSizeCode;
    if (byteForm) s.OperandSize = 8;
    DecodeModRm();
    if (s.OutOfBlock) return;
    ReadRegField();
    if (s.OutOfBlock) return;
    if (order == Order::RegFirst) std::swap(s.Arg1Text, s.Arg2Text);
    // 2 covers the opcode and ModRM bytes, and ModRmTail covers the addressing bytes past them.
    s.ReadPtr += 2 + s.ModRmTail;
}

}  // namespace

void DecodeEbGb() { DecodeModRmPair(1, true, Order::RmFirst); }
// Adding 100 gives the code to the second operand. In DecodeGvEw, 102 is 100 plus the 16-bit code
// 2, so its memory operand stays a word at any OperandSize.
void DecodeGbEb() { DecodeModRmPair(101, true, Order::RegFirst); }
void DecodeEvGv() { DecodeModRmPair(PtrSizeCodeForOperandSize(), false, Order::RmFirst); }
void DecodeGvEv() { DecodeModRmPair(100 + PtrSizeCodeForOperandSize(), false, Order::RegFirst); }
void DecodeGvEw() { DecodeModRmPair(102, false, Order::RegFirst); }
void DecodeEG() { DecodeModRmPair(State.PtrSizeCode, false, Order::RmFirst); }
void DecodeGE() { DecodeModRmPair(State.PtrSizeCode, false, Order::RegFirst); }

void DecodeEvIz() {
    DecoderState& s = State;
    s.PtrSizeCode = PtrSizeCodeForOperandSize();
    DecodeModRm();
    if (s.OutOfBlock) return;
    // Iz is two bytes at 16-bit operand size and four at 32 or 64, never eight.
    const uint32_t size = s.OperandSize == 16 ? 2 : 4;
    uint32_t value;
    // The immediate starts after the opcode, the ModRM byte and its tail. On a failed guard
    // ReadPtr stays where it was.
    if (!ReadImmediate(2 + s.ModRmTail, size, &value)) return;
    FormatHex32(value);
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 2 + s.ModRmTail + size;
}

void DecodeAlIb() {
    DecoderState& s = State;
    // The opcode is at ReadPtr[0] and imm8 at [1], so guarding ReadPtr + 2 covers the byte after
    // the immediate.
    if (!ReadGuard(s.ReadPtr + 2)) return;
    FormatHex32(s.ReadPtr[1]);
    s.Arg1Text = "al";
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 2;
}

// The opcode is followed directly by the immediate. At OperandSize 32, size is 4 and ReadPtr moves
// by 5.
void DecodeRaxIz() {
    DecoderState& s = State;
    const uint32_t size = s.OperandSize == 16 ? 2 : 4;
    uint32_t value;
    if (!ReadImmediate(1, size, &value)) return;
    FormatHex32(value);
    s.Arg1Text = AccumulatorName();
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 1 + size;
}

}  // namespace vudu
