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
    static_cast<CallFlags&>(s) = CallFlags{};
    s.Record = record;
    s.ReadPtr = record->CodePtr;
    s.BlockEnd =
        record->BlockSize ? reinterpret_cast<uintptr_t>(record->CodePtr) + record->BlockSize : UINTPTR_MAX;
    s.VirtualAddress = record->VirtualAddress;
    // Any Mode other than 64 decodes as 32-bit code, the way the handlers test it.
    s.Mode = record->Mode;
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

    // A lone REX prefix is the common case in 64-bit code. It is applied
    // here without a branch on whether it is there and without a dispatch
    // of its own, with the effects of the prefix handler: a run of further
    // prefixes after it continues from the next byte with its bits applied.
    const uint8_t first = *s.ReadPtr;
    const uint32_t rex = static_cast<uint32_t>(s.Mode == 64) & static_cast<uint32_t>((first >> 4) == 4);
    const uint32_t rexBits = first & (0u - rex);
    s.RexW = (rexBits >> 3) & 1;
    s.RexR = (rexBits >> 2) & 1;
    s.RexX = (rexBits >> 1) & 1;
    s.RexB = rexBits & 1;
    s.RexPresent = rex;
    s.OperandSize = 32u << ((rexBits >> 3) & 1);
    s.ReadPtr += rex;
    if (reinterpret_cast<uintptr_t>(s.ReadPtr) >= s.BlockEnd) {
        // Only a REX prefix at the block's last byte gets here.
        *s.TextStart = 0;
        return VUDU_RESULT_OUT_OF_BLOCK;
    }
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
    // The shapes that write their text themselves leave nothing to format.
    // One test for all four, as one branch.
    if ((reinterpret_cast<uintptr_t>(s.Arg1Text) | reinterpret_cast<uintptr_t>(s.Arg2Text) | s.PtrSizeCode |
         s.ThirdOperandMode) != 0) {
        FormatInstruction();
    }
    s.InstructionLength = static_cast<uint8_t>(s.ReadPtr - record->CodePtr);
    return s.InvalidOpcode ? int32_t{VUDU_RESULT_NOT_DECODED} : int32_t{s.InstructionLength};
}
