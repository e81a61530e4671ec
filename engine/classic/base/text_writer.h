// Writing an instruction's text straight into the caller's Text, for the
// shapes: register names, size keywords and mnemonics are copied in whole
// words, numbers are written by common/number_text.h, displacements with
// their sign from a table or by the same writer. Each writer returns the end
// of what it wrote. A word move may write zero bytes past that end; the
// texts these shapes produce stay far enough from the end of Text for that
// (at most 64 characters with the zero byte).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/classic/base/memory_size.h"
#include "engine/classic/base/registers.h"
#include "engine/common/number_text.h"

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
