/*
 * Reads and writes the engine's upper-case hexadecimal numbers ending in 'h', and picks out the
 * address of a bracketed memory operand that holds one such number alone.
 */
#include "walk/text_numbers.h"

#include <cstdio>

namespace vudu {

std::optional<TextNumber> ReadTextNumber(std::string_view text, std::size_t from) {
    // A leading zero before a letter digit makes 17 digits at most.
    constexpr std::size_t MaxDigits = 17;
    uint64_t value = 0;
    std::size_t end = from;
    // Only '0'-'9' and 'A'-'F' count as digits, so for "401000h]" read from 0 the run stops at
    // 'h', giving 0x401000 and Length 7.
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c >= '0' && c <= '9') {
            value = value * 16 + static_cast<uint64_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value = value * 16 + static_cast<uint64_t>(c - 'A' + 10);
        } else {
            break;
        }
    }
    if (end == from || end - from > MaxDigits || end >= text.size() || text[end] != 'h') return std::nullopt;
    return TextNumber{value, end + 1 - from};
}

void FormatTextNumber(uint64_t value, char (&out)[20]) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(value));
    // A leading letter digit gets a "0", so 255 prints "0FFh" and 0x401000 "401000h"; at most 16
    // digits, the "0", the 'h' and the terminator use 19 of the 20 bytes.
    std::snprintf(out, sizeof out, "%s%sh", digits[0] >= 'A' ? "0" : "", digits);
}

std::optional<uint64_t> AbsoluteOperand(std::string_view text) {
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return std::nullopt;
    if (open >= 3 && (text.substr(open - 3, 3) == "fs:" || text.substr(open - 3, 3) == "gs:"))
        return std::nullopt;
    // Anything but one number between the brackets (a register takes part): no fixed address.
    const std::optional<TextNumber> number = ReadTextNumber(text, open + 1);
    if (!number || open + 1 + number->Length >= text.size() || text[open + 1 + number->Length] != ']')
        return std::nullopt;
    return number->Value;
}

}  // namespace vudu
