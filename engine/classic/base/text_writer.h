// Writing an instruction's text straight into the caller's Text, for the
// shapes: register names, size keywords and numbers are copied
// in whole words, and the number conversion has no data-dependent branch.
// Each writer returns the end of what it wrote. A word move may write zero
// bytes past that end; the texts these shapes produce stay far enough from
// the end of Text for that (at most 64 characters with the zero byte).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/classic/base/memory_size.h"
#include "engine/classic/base/registers.h"

namespace vudu {

// A size keyword padded so that it is copied in one 16-byte move.
struct SizeKeyword {
    char Text[16];
    uint32_t Length;
};

// Indexed by MemorySize.
inline constexpr SizeKeyword kSizeKeywords[kMemorySizeCount] = {
    {"", 0},  {"byte ptr ", 9},   {"word ptr ", 9},   {"dword ptr ", 10},  {"qword ptr ", 10},
    {" ", 1}, {"tbyte ptr ", 10}, {"fword ptr ", 10}, {"dqword ptr ", 11},
};

inline char* PutKeyword(char* out, MemorySize size) {
    const SizeKeyword& k = kSizeKeywords[static_cast<unsigned>(size)];
    std::memcpy(out, k.Text, 16);
    return out + k.Length;
}

inline char* PutName(char* out, const RegisterName& name) {
    std::memcpy(out, &name, sizeof name);
    return out + name.Length;
}

// A mnemonic text of up to 15 characters, padded to one 16-byte move.
struct Mnemonic {
    char Text[16];
    uint32_t Length;
};

constexpr Mnemonic MakeMnemonic(const char* text) {
    Mnemonic m{};
    while (text[m.Length] != 0) {
        m.Text[m.Length] = text[m.Length];
        ++m.Length;
    }
    return m;
}

inline char* PutMnemonic(char* out, const Mnemonic& m) {
    std::memcpy(out, m.Text, 16);
    return out + m.Length;
}

// Two fixed characters, such as ", ".
inline char* PutPair(char* out, char a, char b) {
    out[0] = a;
    out[1] = b;
    return out + 2;
}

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

// The number format of every number in the text: upper-case hexadecimal
// without leading zeros, a "0" in front of a leading letter, and "h".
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

// A displacement with its sign character: "+" and the value when it is
// positive, else "-" and the magnitude; zero reads "-0h".
inline char* PutSignedDisplacement(char* out, int32_t displacement) {
    const bool negative = displacement <= 0;
    *out = negative ? '-' : '+';
    const uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(displacement) : static_cast<uint32_t>(displacement);
    return PutHex32(out + 1, magnitude);
}

namespace detail {

// The texts of the 256 byte displacements: the most frequent number in
// memory operands.
inline constexpr std::array<uint64_t, 256> kDisplacement8Texts = [] {
    std::array<uint64_t, 256> texts{};
    for (int raw = 0; raw < 256; ++raw) {
        const int value = raw < 128 ? raw : raw - 256;
        ShortText text;
        text.Put(value > 0 ? '+' : '-');
        text.PutByteNumber(static_cast<unsigned>(value > 0 ? value : -value));
        texts[raw] = text.Word();
    }
    return texts;
}();

}  // namespace detail

// An 8-bit displacement, as PutSignedDisplacement writes it, in one move.
inline char* PutDisplacement8(char* out, uint8_t raw) {
    const uint64_t word = detail::kDisplacement8Texts[raw];
    std::memcpy(out, &word, 8);
    return out + (word >> 56);
}

}  // namespace vudu
