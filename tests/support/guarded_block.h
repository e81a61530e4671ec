// Test support: bytes placed so that the caller's block ends right at an
// unreadable page, so a read past the block crashes the test instead of
// passing by luck.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Disasm.h"
#include "guarded_area.h"

namespace vudu::test {

// Parses "8B 45 F8" or "8b45f8"; blanks are optional.
std::vector<uint8_t> Hex(const char* text);

// Large enough for every table and sweep of the engine tests.
inline constexpr std::size_t kGuardedCapacity = 1 << 20;

struct Decoded {
    int32_t result = 0;
    std::string text;
    int32_t kind = 0;
    int32_t condition = 0;
    uint64_t target = 0;
    uint64_t codeAddress = 0;  // where the bytes lay in memory
};

// Decodes once. blockSize 0 means no limit; the block (the first blockSize
// bytes, or all of them) always ends at the unreadable page.
Decoded Decode(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t va = 0, uint32_t blockSize = 0,
               Decoder decoder = Disasm);

// One row of a decoding table: every input and every output.
struct Case {
    const char* hex;
    uint32_t mode;
    uint64_t va;
    uint32_t block;
    int32_t result;
    const char* text;
    int32_t kind;
    int32_t condition;
    uint64_t target;
};

std::ostream& operator<<(std::ostream& out, const Case& c);

// The two decoding modes as the record spells them.
inline constexpr uint32_t M32 = 0;
inline constexpr uint32_t M64 = 64;

// Rows without branch outputs: a defined instruction, an undefined one,
// and one refused because the block ends too early.
inline Case Row(const char* hex, uint32_t mode, int32_t length, const char* text, uint32_t block = 0,
                uint64_t va = 0) {
    return Case{hex, mode, va, block, length, text, 0, 0, 0};
}
inline Case Undefined(const char* hex, uint32_t mode, uint32_t block = 0) {
    return Case{hex, mode, 0, block, -1, "??? ", 5, 0, 0};
}
inline Case Refused(const char* hex, uint32_t mode, uint32_t block) {
    return Case{hex, mode, 0, block, 0, "", 0, 0, 0};
}

// Checks every output of a case (text only when the result is not 0).
void ExpectCase(const Case& c, Decoder decoder = Disasm);
inline void ExpectCases(const std::vector<Case>& cases, Decoder decoder = Disasm) {
    for (const Case& c : cases) ExpectCase(c, decoder);
}

}  // namespace vudu::test
