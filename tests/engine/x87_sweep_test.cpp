// Sweeps the x87 escapes D8 to DF with every second byte, random addressing
// bytes, random prefixes and random block sizes from a fixed seed. Every
// block ends at an unreadable page, so any read past it crashes the test.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "guarded_block.h"

namespace {

using vudu::test::Decode;
using vudu::test::Decoded;

// Bytes of the ModRM group (ModRM, SIB, displacement) by the processor's
// rules, worked out independently of the engine.
size_t AddressingLength(const uint8_t* modRm, bool address16) {
    const uint32_t mod = modRm[0] >> 6, rm = modRm[0] & 7;
    if (mod == 3) return 1;
    if (address16) {
        if (mod == 0) return rm == 6 ? 3 : 1;
        return mod == 1 ? 2 : 3;
    }
    size_t length = 1;
    if (rm == 4) {
        ++length;
        if (mod == 0 && (modRm[1] & 7) == 5) length += 4;
    }
    if (mod == 0 && rm == 5) length += 4;
    if (mod == 1) length += 1;
    if (mod == 2) length += 4;
    return length;
}

// Byte past the last one that must be inside the block for a decode to
// succeed: a 16-bit or 32-bit displacement is guarded at the byte after it.
size_t BytesNeeded(const uint8_t* modRm, bool address16, size_t addressing) {
    const uint32_t mod = modRm[0] >> 6, rm = modRm[0] & 7;
    bool wideDisplacement = mod == 2;
    if (mod == 0) {
        wideDisplacement = address16 ? rm == 6 : rm == 5 || (rm == 4 && (modRm[1] & 7) == 5);
    }
    return addressing + (wideDisplacement ? 1 : 0);
}

struct Prefixes {
    std::vector<uint8_t> bytes;
    bool address16;  // in 32-bit mode only
    bool lock;
};

bool SameOutputs(const Decoded& a, const Decoded& b) {
    return a.result == b.result && (a.result == 0 || a.text == b.text) && a.kind == b.kind &&
           a.condition == b.condition && a.target == b.target;
}

TEST(X87SweepTest, EveryEscapeAndSecondByteInBothModes) {
    std::mt19937 random(0x87D8DFu);
    const std::vector<Prefixes> prefixes32 = {
        {{}, false, false},     {{0x66}, false, false}, {{0x67}, true, false},
        {{0x64}, false, false}, {{0xF0}, false, true},  {{0xF0, 0x64, 0x67}, true, true},
    };
    const std::vector<Prefixes> prefixes64 = {
        {{}, false, false},           {{0x66}, false, false}, {{0x67}, false, false},
        {{0x41}, false, false},       {{0x4F}, false, false}, {{0xF0, 0x64, 0x43}, false, true},
        {{0x67, 0x4C}, false, false},
    };
    // A call between the two decodes of a case, to show that nothing carries over.
    const std::vector<uint8_t> disturbing = {0xF0, 0x66, 0x67, 0x64, 0x48, 0x0F,
                                             0xA4, 0x84, 0x8E, 0x10, 0x00};
    constexpr int kTailsPerByte = 6;
    int decoded = 0, undefined = 0, stopped = 0;

    for (uint32_t mode : {0u, 64u}) {
        const auto& prefixSet = mode == 64 ? prefixes64 : prefixes32;
        for (uint32_t escape = 0xD8; escape <= 0xDF; ++escape) {
            for (uint32_t second = 0; second < 256; ++second) {
                for (int n = 0; n < kTailsPerByte; ++n) {
                    const Prefixes& p = prefixSet[random() % prefixSet.size()];
                    std::vector<uint8_t> bytes = p.bytes;
                    bytes.push_back(static_cast<uint8_t>(escape));
                    bytes.push_back(static_cast<uint8_t>(second));
                    const size_t tail = random() % 8;
                    for (size_t t = 0; t < tail; ++t) bytes.push_back(static_cast<uint8_t>(random()));
                    const size_t modRmAt = p.bytes.size() + 1;
                    // BlockSize 0 means no limit: the bytes still end at the page, so
                    // they must then hold the longest ModRM group (ModRM, SIB, disp32).
                    const bool unlimited = random() % 4 == 0;
                    if (unlimited) {
                        while (bytes.size() < modRmAt + 6) bytes.push_back(static_cast<uint8_t>(random()));
                    }
                    const uint32_t block = unlimited ? 0 : 1 + random() % bytes.size();

                    std::vector<uint8_t> padded = bytes;
                    padded.resize(bytes.size() + 8, 0);  // for the length rules only
                    const size_t addressing = AddressingLength(&padded[modRmAt], p.address16);
                    const size_t length = modRmAt + addressing;
                    const size_t allowed = block ? block : bytes.size();
                    const size_t needed =
                        block ? modRmAt + BytesNeeded(&padded[modRmAt], p.address16, addressing) : length;

                    SCOPED_TRACE(::testing::Message() << "mode " << mode << " block " << block << " bytes "
                                                      << ::testing::PrintToString(bytes));
                    const Decoded first = Decode(bytes, mode, 0x401000, block);
                    ASSERT_TRUE(first.result >= -1 && first.result <= static_cast<int32_t>(allowed));
                    ASSERT_LT(first.text.size(), static_cast<size_t>(VUDU_TEXT_CAPACITY));

                    if (allowed <= modRmAt) {
                        EXPECT_EQ(first.result, 0) << "the ModRM byte lies outside the block";
                    } else if (first.result == -1) {
                        ++undefined;
                        EXPECT_EQ(first.text, "??? ");
                        EXPECT_EQ(first.kind, VUDU_BRANCH_UNDEFINED);
                    } else if (first.result == 0) {
                        ++stopped;
                        EXPECT_LT(allowed, needed) << "stopped although the instruction fits";
                    } else {
                        ++decoded;
                        EXPECT_EQ(static_cast<size_t>(first.result), length);
                        EXPECT_GE(allowed, needed);
                        EXPECT_EQ(first.kind, VUDU_BRANCH_NONE);
                        EXPECT_EQ(first.condition, 0);
                        EXPECT_EQ(first.target, 0u);
                        const std::string mnemonicStart = p.lock ? "Lock f" : "f";
                        EXPECT_EQ(first.text.compare(0, mnemonicStart.size(), mnemonicStart), 0)
                            << first.text;
                    }

                    Decode(disturbing, 64 - mode, 0, 1 + random() % disturbing.size());
                    const Decoded again = Decode(bytes, mode, 0x401000, block);
                    EXPECT_TRUE(SameOutputs(first, again)) << first.text << " / " << again.text;
                    if (HasFailure()) return;
                }
            }
        }
    }
    // Each outcome was met often enough for the checks above to mean something.
    EXPECT_GT(decoded, 10000);
    EXPECT_GT(undefined, 1000);
    EXPECT_GT(stopped, 1000);
}

}  // namespace
