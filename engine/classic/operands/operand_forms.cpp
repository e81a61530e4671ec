// The recurring operand layouts of the one- and two-byte maps.
#include "engine/classic/operands/operand_forms.h"

#include <utility>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/operands/modrm.h"

namespace vudu {

MemorySize OperandSizeMemory() { return MemorySizeOf(State.OperandSize); }

// The guard checks at + size, the byte after the immediate; any size other than 1 or 2 reads four
// bytes.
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

// Byte forms set OperandSize to 8 before both decoders run, so both register names come out
// byte-sized. Both decoders read the ModRM byte without moving ReadPtr, which then skips the
// opcode, the ModRM and ModRmTail bytes: for 01 44 24 08 that is 2 + 2 = 4.
void DecodeModRmPair(uint8_t ptrSizeCode, bool byteForm, Order order) {
    DecoderState& s = State;
    s.PtrSizeCode = ptrSizeCode;
    if (byteForm) s.OperandSize = 8;
    DecodeModRm();
    if (s.OutOfBlock) return;
    ReadRegField();
    if (s.OutOfBlock) return;
    if (order == Order::RegFirst) std::swap(s.Arg1Text, s.Arg2Text);
    s.ReadPtr += 2 + s.ModRmTail;
}

}  // namespace

void DecodeEbGb() { DecodeModRmPair(FirstIsMemory(MemorySize::Byte), true, Order::RmFirst); }
void DecodeGbEb() { DecodeModRmPair(SecondIsMemory(MemorySize::Byte), true, Order::RegFirst); }
void DecodeEvGv() { DecodeModRmPair(FirstIsMemory(OperandSizeMemory()), false, Order::RmFirst); }
void DecodeGvEv() { DecodeModRmPair(SecondIsMemory(OperandSizeMemory()), false, Order::RegFirst); }
void DecodeGvEw() { DecodeModRmPair(SecondIsMemory(MemorySize::Word), false, Order::RegFirst); }
// These two keep whatever PtrSizeCode the handler stored before calling.
void DecodeEG() { DecodeModRmPair(State.PtrSizeCode, false, Order::RmFirst); }
void DecodeGE() { DecodeModRmPair(State.PtrSizeCode, false, Order::RegFirst); }

void DecodeEvIz() {
    DecoderState& s = State;
    s.PtrSizeCode = FirstIsMemory(OperandSizeMemory());
    DecodeModRm();
    if (s.OutOfBlock) return;
    const uint32_t size = ImmediateSizeZ();
    uint32_t value;
    // The immediate starts after the opcode, ModRM and addressing bytes.
    if (!ReadImmediate(2 + s.ModRmTail, size, &value)) return;
    FormatHex32(value);
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 2 + s.ModRmTail + size;
}

void DecodeAlIb() {
    DecoderState& s = State;
    // The imm8 is at ReadPtr + 1; the guard checks the byte after it.
    if (!ReadGuard(s.ReadPtr + 2)) return;
    FormatHex32(s.ReadPtr[1]);
    s.Arg1Text = "al";
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 2;
}

}  // namespace vudu
