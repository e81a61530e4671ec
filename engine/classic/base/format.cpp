// The general path's number texts (in the format of common/number_text.h)
// and the assembly of the final instruction text.
#include "engine/classic/base/format.h"

#include <cstring>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/base/text_writer.h"
#include "engine/common/number_text.h"

namespace vudu {

namespace {

// Copies a text of 2 to 18 characters, writing nothing outside it: two
// overlapping moves of 2, 4 or 8 bytes, and a third for more than 16.
void CopyShortText(char* to, const char* from, size_t length) {
    if (length >= 8) {
        std::memcpy(to, from, 8);
        if (length > 16) std::memcpy(to + 8, from + 8, 8);
        std::memcpy(to + length - 8, from + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + length - 4, from + length - 4, 4);
    } else {
        std::memcpy(to, from, 2);
        std::memcpy(to + length - 2, from + length - 2, 2);
    }
}

// Puts a number's text so that it ends right before the zero that closes
// the buffer, and returns its start: where the last number ends is then
// known (NumberEnd). Each buffer holds the longest text of its width, and
// nothing but the number's own places changes.
template <size_t Size, class Value>
const char* PutNumberAtEnd(char (&buffer)[Size], Value value) {
    char text[kHexTextRoom];
    char* end;
    if constexpr (sizeof(Value) == 8) {
        end = PutHex64(text, value);
    } else {
        end = PutHex32(text, value);
    }
    const auto length = static_cast<size_t>(end - text);
    char* place = buffer + Size - 1 - length;
    CopyShortText(place, text, length);
    return place;
}

}  // namespace

void FormatHex32(uint32_t value) {
    DecoderState& s = State;
    s.ImmText = PutNumberAtEnd(s.HexBuffer32, value);
}

void FormatHex64(uint64_t value) {
    DecoderState& s = State;
    s.ImmText = PutNumberAtEnd(s.HexBuffer64, value);
}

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

namespace {

// The end (the zero after the "h") of a number's text in one of the
// conversion buffers, or nullptr when text lies elsewhere.
const char* NumberEnd(const char* text) {
    const DecoderState& s = State;
    const auto inside = [text](const char* buffer, size_t size) {
        return reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(buffer) < size;
    };
    if (inside(s.HexBuffer32, sizeof s.HexBuffer32 - 1)) return s.HexBuffer32 + sizeof s.HexBuffer32 - 1;
    if (inside(s.HexBuffer64, sizeof s.HexBuffer64 - 1)) return s.HexBuffer64 + sizeof s.HexBuffer64 - 1;
    return nullptr;
}

// Copies an operand text to out and returns the end of the copy. The texts
// the engine keeps with a known length (register names, the operand buffer,
// the last number) are copied in whole moves, others a character at a time.
char* CopyOperand(char* out, const char* text) {
    DecoderState& s = State;
    if (const RegisterName* name = AsRegisterName(text);
        name && out + sizeof *name <= s.TextStart + VUDU_TEXT_CAPACITY) {
        std::memcpy(out, name, sizeof *name);
        return out + name->Length;
    }
    const char* end = text == s.OperandBuffer ? s.OperandCursor : NumberEnd(text);
    if (end) {
        const size_t length = static_cast<size_t>(end - text);
        std::memcpy(out, text, length + 1);
        return out + length;
    }
    while ((*out = *text) != 0) {
        ++out;
        ++text;
    }
    return out;
}

void AppendOperand(const char* text) { State.TextCursor = CopyOperand(State.TextCursor, text); }

void AppendMemoryOperand(unsigned keyword, const char* address) {
    char* out = State.TextCursor;
    // Two overlapping word moves that write exactly the keyword's
    // characters: this text has no room to spare past its end.
    const SizeKeyword& k = kSizeKeywords[keyword];
    if (k.Length >= 8) {
        std::memcpy(out, k.Text, 8);
        std::memcpy(out + k.Length - 8, k.Text + k.Length - 8, 8);
    } else if (k.Length == 1) {
        *out = ' ';
    }
    out += k.Length;
    if (State.SegmentPending) {
        State.SegmentPending = false;
        std::memcpy(out, "fs:[", 4);
        out += 4;
    } else {
        *out++ = '[';
    }
    if (address) out = CopyOperand(out, address);
    out[0] = ']';
    out[1] = 0;
    State.TextCursor = out + 1;
}

}  // namespace

void FormatInstruction() {
    DecoderState& s = State;
    // Handlers leave TextCursor on the zero that ends the mnemonic.
    const uint8_t code = s.PtrSizeCode;
    if (FirstOperandIsMemory(code)) {
        AppendMemoryOperand(code, s.Arg1Text);
    } else if (s.Arg1Text) {
        AppendOperand(s.Arg1Text);
    }
    if (s.Arg1Text) {
        std::memcpy(s.TextCursor, ", ", 3);
        s.TextCursor += 2;
    }
    if (SecondOperandIsMemory(code)) {
        AppendMemoryOperand(code - kSecondOperandOffset, s.Arg2Text);
    } else if (s.Arg2Text) {
        AppendOperand(s.Arg2Text);
    }
    if (s.ThirdOperandMode == 1) {
        s.ThirdOperandMode = 0;
        std::memcpy(s.TextCursor, ", ", 2);
        s.TextCursor += 2;
        AppendOperand(s.ImmText);
    } else if (s.ThirdOperandMode == 2) {
        s.ThirdOperandMode = 0;
        AppendText(",cl ");
    }
}

}  // namespace vudu
