// The number format of every text both decoders write: upper-case
// hexadecimal without leading zeros, a "0" in front of a leading letter,
// and "h" (0h, 1Ah, 0FFh, 401000h). Written once, for the classic engine's
// shapes (which call it on their hot paths, hence inline and without a
// data-dependent branch), its general path and the modern decoder.
//
// Each writer puts the text at out, without a zero byte, and returns its
// end. Whole-word moves may write up to 8 bytes past that end; a number of
// 32 bits never reaches past out[9], one of 64 bits never past out[17].
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace vudu {

namespace detail {

// A short text in one word, its length in the last byte, for tables whose
// entries are copied in one move.
struct ShortText {
    char Text[7]{};
    uint8_t Length = 0;

    constexpr void Put(char c) { Text[Length++] = c; }
    constexpr void PutByteNumber(unsigned value) {  // below 256, in the number format
        constexpr char digits[] = "0123456789ABCDEF";
        if (value >= 16) {
            if (value >> 4 >= 10) Put('0');
            Put(digits[value >> 4]);
        } else if (value >= 10) {
            Put('0');
        }
        Put(digits[value & 15]);
        Put('h');
    }
    constexpr uint64_t Word() const {
        uint64_t word = Length;
        for (int i = 6; i >= 0; --i) word = word << 8 | static_cast<uint8_t>(Text[i]);
        return word;
    }
};

// The texts of the numbers below 256: most immediates are that small.
inline constexpr std::array<uint64_t, 256> kByteNumberTexts = [] {
    std::array<uint64_t, 256> texts{};
    for (unsigned value = 0; value < 256; ++value) {
        ShortText text;
        text.PutByteNumber(value);
        texts[value] = text.Word();
    }
    return texts;
}();

// The eight hexadecimal digits of v as characters, most significant first
// in memory order.
inline uint64_t HexDigitWord(uint32_t v) {
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    // Byte i now holds digit i, the least significant first; digits 10 to
    // 15 reach bit 7 when 0x76 is added.
    const uint64_t letters = ((x + 0x7676767676767676ull) >> 7) & 0x0101010101010101ull;
    x += 0x3030303030303030ull + letters * 7;
    return __builtin_bswap64(x);
}

// Significant digits of v (at least one).
inline unsigned DigitCount(uint32_t v) { return (35u - static_cast<unsigned>(__builtin_clz(v | 1))) / 4; }

// The significant digits of v, with a "0" before a leading letter.
inline char* PutLeadingDigits(char* out, uint32_t v) {
    const unsigned digits = DigitCount(v);
    const bool letter = ((v >> (4 * (digits - 1))) & 15) >= 10;
    *out = '0';
    out += letter;
    const uint64_t word = HexDigitWord(v) >> (8 * (8 - digits));
    std::memcpy(out, &word, 8);
    return out + digits;
}

}  // namespace detail

inline char* PutHex32(char* out, uint32_t v) {
    if (v < 256) {
        const uint64_t word = detail::kByteNumberTexts[v];
        std::memcpy(out, &word, 8);
        return out + (word >> 56);
    }
    out = detail::PutLeadingDigits(out, v);
    *out = 'h';
    return out + 1;
}

inline char* PutHex64(char* out, uint64_t v) {
    const auto high = static_cast<uint32_t>(v >> 32);
    if (high == 0) return PutHex32(out, static_cast<uint32_t>(v));
    // The images of 64-bit programs load just above 4 GiB (140000000h,
    // 180000000h), where the high half is one digit.
    if (high < 10) {
        *out++ = static_cast<char>('0' + high);
    } else {
        out = detail::PutLeadingDigits(out, high);
    }
    const uint64_t low = detail::HexDigitWord(static_cast<uint32_t>(v));
    std::memcpy(out, &low, 8);
    out[8] = 'h';
    return out + 9;
}

// Room enough for any number and the word moves that write it.
inline constexpr unsigned kHexTextRoom = 24;

}  // namespace vudu
