// Addresses as text: read from the viewer's address box, and written as rows show them.
// Platform-free.
#ifndef VUDU_WALK_ADDRESS_TEXT_H
#define VUDU_WALK_ADDRESS_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vudu {

// The address-box text is read up to this many characters.
inline constexpr std::size_t AddressBoxLength = 16;

// The address-box text parsed as a hexadecimal address: at most AddressBoxLength characters are read,
// each must be a hexadecimal digit, and the text must not be empty.
std::optional<uint64_t> ParseAddress(std::string_view boxText);

// An address as 16 upper-case hexadecimal digits with leading zeros ("%.8X%.8X" over the high and the
// low half) and a zero, written in place, as the walker stores it in a row.
void FormatAddressDigits(char (&text)[17], uint64_t address);

// An address as rows and the address box show it: all 16 digits in 64-bit decoding (mode 64), the
// low 8 else.
std::string AddressText(uint64_t address, uint32_t mode);

}  // namespace vudu

#endif
