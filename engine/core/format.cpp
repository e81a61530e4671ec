// Number conversions and the assembly of the final instruction text.
#include "engine/core/format.h"

#include "engine/core/decoder_state.h"

namespace vudu {

namespace {

constexpr const char* kSizeKeywords[9] = {
    "", "byte ptr ", "word ptr ", "dword ptr ", "qword ptr ", " ", "tbyte ptr ", "fword ptr ", "dqword ptr ",
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the digits of value into places [first, first + count), most
// significant first, and points ImmText at the number's first character:
// no leading zeros, but one "0" before a leading letter.
void WriteHexDigits(char* first, int count, uint64_t value) {
    if (value == 0) {
        State.ImmText = first + count - 1;
        first[count - 1] = '0';
        return;
    }
    char* place = first + count;
    while (value != 0) {
        *--place = kHexDigits[value & 15];
        value >>= 4;
    }
    // The place before the number always holds a "0" (the buffer's first
    // place is never a digit place of a significant digit).
    if (*place > '9') {
        --place;
        *place = '0';
    }
    State.ImmText = place;
}

}  // namespace

void FormatHex32(uint32_t value) { WriteHexDigits(State.HexBuffer32 + 1, 8, value); }

void FormatHex64(uint64_t value) { WriteHexDigits(State.HexBuffer64 + 1, 16, value); }

const char* AppendImmText() {
    char* out = State.OperandCursor;
    for (const char* in = State.ImmText; *in; ++in) *out++ = *in;
    State.OperandCursor = out;
    return State.OperandBuffer;
}

const char* AppendOperandText(const char* text) {
    char* out = State.OperandCursor;
    while (*text) *out++ = *text++;
    State.OperandCursor = out;
    return State.OperandBuffer;
}

static void AppendMemoryOperand(unsigned keyword, const char* address) {
    AppendText(kSizeKeywords[keyword]);
    if (State.SegmentPending) {
        State.SegmentPending = false;
        AppendText("fs:");
    }
    AppendText("[");
    if (address) AppendText(address);
    AppendText("]");
}

void FormatInstruction() {
    DecoderState& s = State;
    // Handlers leave TextCursor on the zero that ends the mnemonic.
    const unsigned code = s.PtrSizeCode;
    if (code >= 1 && code <= 8) {
        AppendMemoryOperand(code, s.Arg1Text);
    } else if (s.Arg1Text) {
        AppendText(s.Arg1Text);
    }
    if (s.Arg1Text) AppendText(", ");
    if (code >= 101 && code <= 108) {
        AppendMemoryOperand(code - 100, s.Arg2Text);
    } else if (s.Arg2Text) {
        AppendText(s.Arg2Text);
    }
    if (s.ThirdOperandMode == 1) {
        s.ThirdOperandMode = 0;
        AppendText(", ");
        AppendText(s.ImmText);
    } else if (s.ThirdOperandMode == 2) {
        s.ThirdOperandMode = 0;
        AppendText(",cl ");
    }
}

}  // namespace vudu
