/*
 * Parses hexadecimal addresses and builds the refusal messages both front ends show, each naming
 * the argument and echoing the user's own text.
 */
#include "walk/arguments.h"

#include <cstdio>

namespace vudu {

std::optional<uint64_t> ParseHexAddress(std::string_view text) {
    // The prefix is stripped only when something follows it, so "0x" alone stays and then fails at
    // the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // More than 16 digits are refused, so the loop can never overflow 64 bits.
    if (text.empty() || text.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

std::string BadAddressMessage(std::string_view name, std::string_view shown) {
    return "bad address for " + std::string(name) + ": " + std::string(shown) +
           " (1 to 16 hexadecimal digits, 0x allowed)";
}

std::string AddressPast32BitsMessage(std::string_view name, uint64_t address) {
    char hex[17];
    // %llX prints no leading zeros, so 0x100000000 appears as 100000000.
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(address));
    return std::string(name) + " " + hex + " does not fit 32-bit mode (at most FFFFFFFF)";
}

std::string BadInstructionSetMessage(std::string_view name, std::string_view shown) {
    return std::string(name) + " must be classic or modern, not " + std::string(shown);
}

std::string BadModeMessage(std::string_view name, std::string_view shown) {
    return std::string(name) + " must be 32 or 64, not " + std::string(shown);
}

std::string CountRangeMessage(std::string_view name, uint64_t max, std::string_view shown) {
    // max is printed in decimal, while shown keeps the caller's own spelling.
    return std::string(name) + " must be 1 to " + std::to_string(max) + ", not " + std::string(shown);
}

}  // namespace vudu
