// The per-thread context, and the two ways a handler declines to decode.
#include "engine/classic/base/decoder_state.h"

namespace vudu {

constinit thread_local DecoderState ThreadState VUDU_THREAD_STATE_MODEL{};

namespace {

void DeclineToDecode(VuduBranchKind kind) {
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

}  // namespace

void UndefinedOpcode() { DeclineToDecode(VUDU_BRANCH_UNDEFINED); }
void InvalidIn64BitMode() { DeclineToDecode(VUDU_BRANCH_INVALID_IN_64); }

}  // namespace vudu
