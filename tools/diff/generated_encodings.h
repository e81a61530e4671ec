// Generated VEX, EVEX and XOP encodings for the modern check: every map, pp, opcode, W and L of each
// prefix, each a few times with the other payload bits, ModRM, SIB, displacement and immediate bytes
// drawn at random from a fixed seed, sometimes after a legacy prefix. The oracles disagree most
// where compilers never go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vudu::diff {

struct GeneratedEncoding {
    static constexpr size_t kSize = 16;  // room for the longest instruction and one byte more
    uint8_t Bytes[kSize];
    const char* Family;  // "VEX2", "VEX3", "EVEX", "XOP"
    uint8_t At;          // where C5, C4, 62 or 8F stands: 1 after a legacy prefix, else 0
};

// The same encoding with one field set to the value that most instructions want, named: the
// legacy prefix gone, vvvv unused, EVEX's fixed bits right, z, b or aaa clear, a smaller vector
// length, the other W, the register or the memory form. A disagreement where one decoder refuses
// the bytes and another reads them is classified by the first such field with which the refuser
// reads them too: that field is what the two disagree about.
struct Repair {
    const char* Field;
    GeneratedEncoding Encoding;
    size_t Removed;  // bytes the repair took away (the legacy prefix)
};
std::vector<Repair> Repairs(const GeneratedEncoding& encoding);

// samples encodings of each (family, map, pp, opcode, W, L) for code of the mode (64, or 0 for
// 32-bit code). Outside 64-bit code the payload's top two bits are set for C4, C5 and 62 (inverted R
// and X, or R and vvvv's top bit), without which the bytes are les, lds or bound.
std::vector<GeneratedEncoding> GenerateEncodings(uint32_t mode, unsigned samples);

}  // namespace vudu::diff
