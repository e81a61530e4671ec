// The entry: reset the context, dispatch the first byte, assemble the text.
#include <cstring>

#include "engine/core/decoder_state.h"
#include "engine/core/format.h"
#include "engine/onebyte/one_byte_map.h"

namespace vudu {

DecoderState State = [] {
    DecoderState s{};
    // The number buffers keep their fixed characters for the program's life;
    // the conversions rewrite only the digit places.
    std::memcpy(s.HexBuffer32, "000000000h", 11);
    std::memcpy(s.HexBuffer64, "00000000000000000h", 19);
    return s;
}();

static void DeclineToDecode(int32_t kind) {
    State.Record->BranchKind = kind;
    State.TextCursor = State.TextStart;
    AppendText("??? ");
    State.Arg1Text = nullptr;
    State.Arg2Text = nullptr;
    State.PtrSizeCode = 0;
    State.ThirdOperandMode = 0;
    State.RipPending = false;
    State.InvalidOpcode = true;
}

void UndefinedOpcode() { DeclineToDecode(5); }
void InvalidIn64BitMode() { DeclineToDecode(7); }

// Lengths are reported in 8 bits; a longer instruction is not one the
// processor would run (it stops at 15 bytes), so it is reported as
// undefined rather than with a wrapped length. The branch outputs of
// whatever the handler recognised go with it.
static constexpr intptr_t kLongestInstruction = 255;

static void RenderRipTarget() {
    const uint64_t target = NextInstructionAddress() + static_cast<uint64_t>(int64_t{State.RipDisplacement});
    // The handler's last number (a third operand) must survive the conversion.
    const char* const handlerImm = State.ImmText;
    FormatHex64(target);
    char* out = State.RipText;
    for (const char* in = State.ImmText; (*out = *in) != 0; ++in) ++out;
    State.ImmText = handlerImm;
}

}  // namespace vudu

extern "C" int32_t Disasm(InstructionRecord* record) {
    using namespace vudu;
    DecoderState& s = State;
    s.Record = record;
    s.InstructionLength = 0;
    s.ReadPtr = record->CodePtr;
    s.VirtualAddress = record->VirtualAddress;
    s.BlockEnd = record->BlockSize ? reinterpret_cast<uintptr_t>(record->CodePtr) + record->BlockSize : UINTPTR_MAX;
    record->BranchKind = 0;
    record->BranchCondition = 0;
    record->BranchTarget = 0;
    // Any Mode other than 64 decodes as 32-bit code, the way the handlers test it.
    s.Mode = record->Mode;
    s.TextStart = record->Text;
    s.TextCursor = record->Text;
    record->Text[0] = 0;
    s.OutOfBlock = false;
    s.InvalidOpcode = false;
    s.AddressScratch = 0;
    s.OperandSize = 32;
    s.AddressSize = s.Mode == 64 ? 64 : 32;
    s.PtrSizeCode = 0;
    s.Arg1Text = nullptr;
    s.Arg2Text = nullptr;
    s.OperandCursor = s.OperandBuffer;  // the buffer was left all zero by the previous call
    s.ImmText = s.HexBuffer32;
    s.ThirdOperandMode = 0;
    s.RepnePrefix = s.RepPrefix = false;
    s.UseMmxNames = s.UseXmmNames = false;
    s.RexW = s.RexR = s.RexX = s.RexB = s.RexPresent = false;
    s.RipPending = false;
    s.LockTextWritten = s.RepneTextWritten = s.RepTextWritten = false;
    s.PrefixRunEnd = nullptr;
    s.AddressPrefix = false;
    s.SegmentPending = false;

    OneByteMap[*s.ReadPtr]();

    if (s.OutOfBlock) {
        std::memset(s.OperandBuffer, 0, sizeof s.OperandBuffer);
        return 0;
    }
    if (s.ReadPtr - record->CodePtr > kLongestInstruction) {
        DeclineToDecode(5);
        record->BranchCondition = 0;
        record->BranchTarget = 0;
    }
    if (s.RipPending) RenderRipTarget();
    FormatInstruction();
    std::memset(s.OperandBuffer, 0, sizeof s.OperandBuffer);
    s.InstructionLength = static_cast<uint8_t>(s.ReadPtr - record->CodePtr);
    return s.InvalidOpcode ? -1 : s.InstructionLength;
}
