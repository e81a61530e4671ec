// The register names of the modern texts as words (ShortText: up to seven characters, the length
// in the top byte), in files of 32 by the register's width and kind: one table for the fast path's
// text and the general text writer alike.
#pragma once

#include <array>
#include <cstdint>

#include "engine/common/number_text.h"
#include "engine/common/register_names.h"

namespace vudu::modern {

// Files of register names, 32 words each: the name of register n is Names[file][n].
enum File : uint8_t { kByte, kRexByte8, kWord, kDword, kQword, kXmm, kYmm, kZmm, kMm, kSt, kFiles };

constexpr uint64_t WordOf(const char* name) {
    detail::ShortText text;
    for (const char* c = name; *c; ++c) text.Put(*c);
    return text.Word();
}

constexpr uint64_t NumberedWord(const char* prefix, unsigned n) {
    detail::ShortText text;
    for (const char* c = prefix; *c; ++c) text.Put(*c);
    if (n >= 10) text.Put(static_cast<char>('0' + n / 10));
    text.Put(static_cast<char>('0' + n % 10));
    return text.Word();
}

constexpr std::array<std::array<uint64_t, 32>, kFiles> kNames = [] {
    constexpr const char* kExtended[8] = {"r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
    std::array<std::array<uint64_t, 32>, kFiles> names{};
    for (unsigned n = 0; n < 32; ++n) {
        const unsigned g = n & 15;
        names[kByte][n] = WordOf(kByteRegisterNames[n & 7]);
        names[kRexByte8][n] = WordOf(g < 4   ? kByteRegisterNames[g]
                                     : g < 8 ? kRexByteRegisterNames[g - 4]
                                             : kExtended[g - 8]);
        names[kWord][n] = WordOf(kWordRegisterNames[g]);
        names[kDword][n] = WordOf(kDwordRegisterNames[g]);
        names[kQword][n] = WordOf(kQwordRegisterNames[g]);
        names[kXmm][n] = NumberedWord("xmm", n);
        names[kYmm][n] = NumberedWord("ymm", n);
        names[kZmm][n] = NumberedWord("zmm", n);
        names[kMm][n] = NumberedWord("mm", n & 7);
        names[kSt][n] = NumberedWord("st", n & 7);
    }
    return names;
}();

constexpr File GprFile(uint32_t bits, bool rex) {
    switch (bits) {
        case 8:
            return rex ? kRexByte8 : kByte;
        case 16:
            return kWord;
        case 64:
            return kQword;
        default:
            return kDword;
    }
}

constexpr File VectorFile(uint32_t bytes) { return bytes == 16 ? kXmm : bytes == 32 ? kYmm : kZmm; }

}  // namespace vudu::modern
