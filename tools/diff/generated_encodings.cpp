// The generated encodings of the modern check (generated_encodings.h).
#include "tools/diff/generated_encodings.h"

#include <random>

namespace vudu::diff {
namespace {

enum Family { kVex2, kVex3, kEvex, kXop };

// The maps each family is tried with: VEX and EVEX the defined ones and the reserved ones beside
// them, XOP its three.
constexpr uint8_t kVexMaps[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr uint8_t kXopMaps[] = {8, 9, 10};

class Generator {
  public:
    Generator(uint32_t mode, std::vector<GeneratedEncoding>& out) : legacy_(mode != 64), out_(out) {
        random_.seed(mode == 64 ? 0x5EED64u : 0x5EED32u);
    }

    void Add(Family family, uint8_t map, uint8_t pp, uint8_t opcode, uint8_t w, uint8_t l) {
        GeneratedEncoding e{};
        size_t n = 0;
        e.At = 0;
        // One in eight after a legacy prefix: 67 and the segment overrides may stand before VEX,
        // EVEX and XOP, the others (and REX) make them undefined.
        if (Bits(3) == 0) {
            static constexpr uint8_t kPrefixes[] = {0x67, 0x2E, 0x36, 0x3E, 0x26, 0x64,
                                                    0x65, 0x66, 0xF2, 0xF3, 0xF0};
            const unsigned pick = Pick(sizeof kPrefixes + (legacy_ ? 0 : 1));
            e.Bytes[n++] = pick < sizeof kPrefixes ? kPrefixes[pick] : static_cast<uint8_t>(0x40 | Bits(4));
            e.At = 1;
        }
        // The inverted R, X, B (and EVEX R') bits; outside 64-bit code R and X must be set.
        uint8_t rxb = static_cast<uint8_t>(Bits(3) << 5);
        if (legacy_) rxb |= 0xC0;
        uint8_t vvvv = static_cast<uint8_t>(Bits(4) << 3);
        // C5's second byte holds R and vvvv's top bit where C4's holds R and X.
        if (legacy_ && family == kVex2) vvvv |= 0x40;
        switch (family) {
            case kVex2:
                e.Family = "VEX2";
                e.Bytes[n++] = 0xC5;
                e.Bytes[n++] = static_cast<uint8_t>((rxb & 0x80) | vvvv | l << 2 | pp);
                break;
            case kVex3:
            case kXop:
                e.Family = family == kVex3 ? "VEX3" : "XOP";
                e.Bytes[n++] = family == kVex3 ? 0xC4 : 0x8F;
                e.Bytes[n++] = static_cast<uint8_t>(rxb | map);
                e.Bytes[n++] = static_cast<uint8_t>(w << 7 | vvvv | l << 2 | pp);
                break;
            case kEvex: {
                e.Family = "EVEX";
                e.Bytes[n++] = 0x62;
                // P0: R X B R' 0 mmm; P1: W vvvv 1 pp; P2: z L'L b V' aaa. The fixed bits are broken
                // one time in sixteen each.
                const uint8_t rPrime = static_cast<uint8_t>(Bits(1) << 4);
                const uint8_t p0Fixed = Bits(4) == 0 ? 0x08 : 0;
                const uint8_t p1Fixed = Bits(4) == 0 ? 0 : 0x04;
                e.Bytes[n++] = static_cast<uint8_t>(rxb | rPrime | p0Fixed | map);
                e.Bytes[n++] = static_cast<uint8_t>(w << 7 | vvvv | p1Fixed | pp);
                e.Bytes[n++] = static_cast<uint8_t>(Bits(1) << 7 | l << 5 | Bits(1) << 4 | Bits(4));
                break;
            }
        }
        e.Bytes[n++] = opcode;
        while (n < GeneratedEncoding::kSize) e.Bytes[n++] = static_cast<uint8_t>(Bits(8));
        out_.push_back(e);
    }

  private:
    unsigned Bits(unsigned count) { return static_cast<unsigned>(random_() & ((1u << count) - 1)); }
    unsigned Pick(size_t count) { return static_cast<unsigned>(random_() % count); }

    bool legacy_;
    std::vector<GeneratedEncoding>& out_;
    std::mt19937 random_;
};

}  // namespace

std::vector<Repair> Repairs(const GeneratedEncoding& encoding) {
    std::vector<Repair> out;
    const uint8_t* b = encoding.Bytes;
    const size_t at = encoding.At;
    const bool evex = b[at] == 0x62, vex2 = b[at] == 0xC5;
    // The byte with W, vvvv and (for VEX and XOP) L and pp; the opcode's place.
    const size_t wvvvv = at + (vex2 ? 1 : 2);
    const size_t opcode = at + (vex2 ? 2 : evex ? 4 : 3);
    const auto add = [&](const char* field, size_t index, uint8_t mask, uint8_t value) {
        if ((b[index] & mask) == value) return;
        Repair r{field, encoding, 0};
        r.Encoding.Bytes[index] = static_cast<uint8_t>((b[index] & ~mask) | value);
        out.push_back(r);
    };
    if (at) {
        Repair r{"no legacy prefix before it", encoding, 1};
        for (size_t i = 0; i + 1 < GeneratedEncoding::kSize; ++i) r.Encoding.Bytes[i] = b[i + 1];
        r.Encoding.Bytes[GeneratedEncoding::kSize - 1] = 0;
        r.Encoding.At = 0;
        out.push_back(r);
    }
    if (evex) {
        add("EVEX P0 bit 3 clear", at + 1, 0x08, 0);
        add("EVEX P1 bit 2 set", at + 2, 0x04, 0x04);
    }
    add("vvvv unused (1111)", wvvvv, 0x78, 0x78);
    if (evex) {
        add("EVEX.V' off", at + 3, 0x08, 0x08);
        add("EVEX.R' off", at + 1, 0x10, 0x10);
        add("EVEX.z clear", at + 3, 0x80, 0);
        add("EVEX.b clear", at + 3, 0x10, 0);
        add("EVEX.aaa clear", at + 3, 0x07, 0);
        if (!(b[at + 3] & 0x07)) add("EVEX.aaa set", at + 3, 0x07, 0x01);
        add("EVEX.L'L 00", at + 3, 0x60, 0);
        add("EVEX.L'L 10", at + 3, 0x60, 0x40);
    } else {
        add("VEX/XOP.L 0", wvvvv, 0x04, 0);
        add("VEX/XOP.L 1", wvvvv, 0x04, 0x04);
    }
    if (!vex2) add("the other W", wvvvv, 0x80, static_cast<uint8_t>(~b[wvvvv] & 0x80));
    static constexpr const char* kPp[] = {"pp none", "pp 66", "pp F3", "pp F2"};
    for (uint8_t pp = 0; pp < 4; ++pp) add(kPp[pp], evex ? at + 2 : wvvvv, 0x03, pp);
    if (!vex2) add("R, X and B off", at + 1, 0xE0, 0xE0);
    add("the register form (mod 3)", opcode + 1, 0xC0, 0xC0);
    add("the memory form [rax]", opcode + 1, 0xC7, 0);
    return out;
}

std::vector<GeneratedEncoding> GenerateEncodings(uint32_t mode, unsigned samples) {
    std::vector<GeneratedEncoding> out;
    Generator generator(mode, out);
    for (unsigned s = 0; s < samples; ++s) {
        for (unsigned pp = 0; pp < 4; ++pp) {
            for (unsigned opcode = 0; opcode < 256; ++opcode) {
                const auto b = static_cast<uint8_t>(opcode);
                const auto p = static_cast<uint8_t>(pp);
                for (uint8_t l = 0; l < 2; ++l) generator.Add(kVex2, 1, p, b, 0, l);
                for (uint8_t w = 0; w < 2; ++w) {
                    for (uint8_t map : kVexMaps) {
                        for (uint8_t l = 0; l < 2; ++l) generator.Add(kVex3, map, p, b, w, l);
                        for (uint8_t l = 0; l < 4; ++l) generator.Add(kEvex, map, p, b, w, l);
                    }
                    for (uint8_t map : kXopMaps)
                        for (uint8_t l = 0; l < 2; ++l) generator.Add(kXop, map, p, b, w, l);
                }
            }
        }
    }
    return out;
}

}  // namespace vudu::diff
