// The entry: reset the context, dispatch the first byte, assemble the text.
#include <cstring>

#include "engine/core/decoder_state.h"
#include "engine/core/format.h"
#include "engine/onebyte/one_byte_map.h"

namespace vudu {

constinit thread_local DecoderState ThreadState VUDU_THREAD_STATE_MODEL{};

static void DeclineToDecode(VuduBranchKind kind) {
    State.Record->BranchKind = kind;
    ErasePrefixText();
    AppendText("??? ");
    State.Arg1Text = nullptr;
    State.Arg2Text = nullptr;
    State.PtrSizeCode = 0;
    State.ThirdOperandMode = 0;
    State.RipPending = false;
    State.InvalidOpcode = true;
}

void UndefinedOpcode() { DeclineToDecode(VUDU_BRANCH_UNDEFINED); }
void InvalidIn64BitMode() { DeclineToDecode(VUDU_BRANCH_INVALID_IN_64); }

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
    static_cast<CallState&>(s) = CallState{};
    s.Record = record;
    s.ReadPtr = record->CodePtr;
    s.BlockEnd =
        record->BlockSize ? reinterpret_cast<uintptr_t>(record->CodePtr) + record->BlockSize : UINTPTR_MAX;
    s.VirtualAddress = record->VirtualAddress;
    // Any Mode other than 64 decodes as 32-bit code, the way the handlers test it.
    s.Mode = record->Mode;
    s.OperandSize = 32;
    s.AddressSize = s.Mode == 64 ? 64 : 32;
    s.TextStart = record->Text;
    s.TextCursor = record->Text;
    record->Text[0] = 0;
    // Every append to OperandBuffer ends what it wrote with a zero, so an
    // empty buffer is all the clearing it needs.
    s.OperandBuffer[0] = 0;
    s.OperandCursor = s.OperandBuffer;
    s.ImmText = s.HexBuffer32;
    record->BranchKind = VUDU_BRANCH_NONE;
    record->BranchCondition = VUDU_CONDITION_NONE;
    record->BranchTarget = 0;

    OneByteMap[*s.ReadPtr]();

    if (s.OutOfBlock) {
        // The text means nothing then, but stays a terminated string.
        *s.TextStart = 0;
        return VUDU_RESULT_OUT_OF_BLOCK;
    }
    if (s.ReadPtr - record->CodePtr > kLongestInstruction) {
        DeclineToDecode(VUDU_BRANCH_UNDEFINED);
        record->BranchCondition = VUDU_CONDITION_NONE;
        record->BranchTarget = 0;
    }
    if (s.RipPending) RenderRipTarget();
    FormatInstruction();
    s.InstructionLength = static_cast<uint8_t>(s.ReadPtr - record->CodePtr);
    return s.InvalidOpcode ? int32_t{VUDU_RESULT_NOT_DECODED} : int32_t{s.InstructionLength};
}
