// Number conversions and the assembly of the final instruction text.
#include "engine/core/format.h"

#include <cstring>

#include "engine/core/decoder_state.h"

namespace vudu {

namespace {

// Padded so that each is copied in two overlapping word moves that write
// exactly its characters.
struct Keyword {
    char text[16];
    uint32_t length;
};
constexpr Keyword kSizeKeywords[9] = {
    {"", 0},  {"byte ptr ", 9},   {"word ptr ", 9},   {"dword ptr ", 10},  {"qword ptr ", 10},
    {" ", 1}, {"tbyte ptr ", 10}, {"fword ptr ", 10}, {"dqword ptr ", 11},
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
    *out = 0;
    State.OperandCursor = out;
    return State.OperandBuffer;
}

const char* AppendOperandText(const char* text) {
    char* out = State.OperandCursor;
    while (*text) *out++ = *text++;
    *out = 0;
    State.OperandCursor = out;
    return State.OperandBuffer;
}

static void AppendMemoryOperand(unsigned keyword, const char* address) {
    char* out = State.TextCursor;
    const Keyword& k = kSizeKeywords[keyword];
    if (k.length >= 8) {
        std::memcpy(out, k.text, 8);
        std::memcpy(out + k.length - 8, k.text + k.length - 8, 8);
    } else if (k.length == 1) {
        *out = ' ';
    }
    out += k.length;
    if (State.SegmentPending) {
        State.SegmentPending = false;
        std::memcpy(out, "fs:[", 4);
        out += 4;
    } else {
        *out++ = '[';
    }
    if (address) {
        while (*address) *out++ = *address++;
    }
    out[0] = ']';
    out[1] = 0;
    State.TextCursor = out + 1;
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
    if (s.Arg1Text) {
        std::memcpy(s.TextCursor, ", ", 3);
        s.TextCursor += 2;
    }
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
