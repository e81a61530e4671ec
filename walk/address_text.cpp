/*
 * Converts between hexadecimal text and 64-bit addresses: ParseAddress reads the address box,
 * FormatAddressDigits writes the fixed 16-digit form, and AddressText cuts that form down to the
 * decoding mode.
 */
#include "walk/address_text.h"

#include <cstdio>

namespace vudu {

std::optional<uint64_t> ParseAddress(std::string_view boxText) {
    // Text past 16 characters is dropped rather than refused, so 16 digits never overflow.
    boxText = boxText.substr(0, AddressBoxLength);
    if (boxText.empty()) return std::nullopt;
    uint64_t address = 0;
    for (char c : boxText) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        address = address * 16 + digit;
    }
    return address;
}

void FormatAddressDigits(char (&text)[17], uint64_t address) {
    std::snprintf(text, sizeof text, "%.8X%.8X", static_cast<unsigned>(address >> 32),
                  static_cast<unsigned>(address & 0xFFFFFFFFu));
}

std::string AddressText(uint64_t address, uint32_t mode) {
    char text[17];
    FormatAddressDigits(text, address);
    // Other modes skip the high 8 digits, so 0x1234 shows as 00001234.
    return mode == 64 ? text : text + 8;
}

}  // namespace vudu
