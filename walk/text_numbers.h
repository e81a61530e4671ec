// Numbers in the engine's texts: upper-case hexadecimal digits ending in 'h' ("401000h", "0FFh").
// The walk reads them back (an operand's address) and writes one anew (an instruction decoded at
// address 0). The engine keeps its own writer inside; this is the one reader and writer outside it.
#ifndef VUDU_WALK_TEXT_NUMBERS_H
#define VUDU_WALK_TEXT_NUMBERS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vudu {

struct TextNumber {
    uint64_t Value = 0;
    std::size_t Length = 0;  // characters from the first digit through the 'h'
};

// The number whose digits start at text[from], or nothing when no digit run ending in 'h' starts
// there (or it has more digits than any 64-bit value needs).
std::optional<TextNumber> ReadTextNumber(std::string_view text, std::size_t from);

// The texts' format: upper-case digits without leading zeros, a "0" before a leading letter, and an
// "h"; zero-terminated in out.
void FormatTextNumber(uint64_t value, char (&out)[20]);

// The address of a memory operand that names it outright, "[140002010h]" (RIP-relative operands are
// shown so too), and is not relative to the fs or gs segment, which point outside the image.
std::optional<uint64_t> AbsoluteOperand(std::string_view text);

}  // namespace vudu

#endif
