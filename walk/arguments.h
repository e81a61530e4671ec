// The arguments the command line and the Python module share, read the same way and refused in the
// same words, so that a script meets the messages a shell user meets. The caller names the argument
// as its front end spells it ("--at", "at") and shows the value as its users wrote it.
// Platform-free.
#ifndef VUDU_WALK_ARGUMENTS_H
#define VUDU_WALK_ARGUMENTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vudu {

// An address: 1 to 16 hexadecimal digits, "0x" allowed before them; nothing for any other text.
std::optional<uint64_t> ParseHexAddress(std::string_view text);

// "bad address for NAME: SHOWN (1 to 16 hexadecimal digits, 0x allowed)"
std::string BadAddressMessage(std::string_view name, std::string_view shown);

// "NAME HEX does not fit 32-bit mode (at most FFFFFFFF)"
std::string AddressPast32BitsMessage(std::string_view name, uint64_t address);

// "NAME must be classic or modern, not SHOWN"
std::string BadInstructionSetMessage(std::string_view name, std::string_view shown);

// "NAME must be 32 or 64, not SHOWN"
std::string BadModeMessage(std::string_view name, std::string_view shown);

// "NAME must be 1 to MAX, not SHOWN"
std::string CountRangeMessage(std::string_view name, uint64_t max, std::string_view shown);

}  // namespace vudu

#endif
