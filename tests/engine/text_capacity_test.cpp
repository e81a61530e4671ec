// The record's Text holds the longest classic text the handlers can produce. The
// search below builds, for every opcode of every map, the longest operands
// the encodings allow under every combination of text-writing and
// size-changing prefixes, and checks each text fits with its zero byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// The longest classic text, without its zero byte; the record's Text has room for it and for the
// longer modern texts.
constexpr size_t kLongestClassicText = 73;

struct Longest {
    size_t length = 0;
    std::string text;
    std::vector<uint8_t> bytes;
};

void Try(const std::vector<uint8_t>& bytes, uint32_t mode, Longest& longest) {
    const Decoded d = Decode(bytes, mode, 0xFFFFFFFFFFFFF000ull, 0);
    ASSERT_LT(d.text.size(), size_t{VUDU_TEXT_CAPACITY}) << d.text;
    if (d.text.size() > longest.length) {
        longest.length = d.text.size();
        longest.text = d.text;
        longest.bytes = bytes;
    }
}

TEST(TextCapacity, LongestTextOfEveryOpcodeFits) {
    // Opcode paths: the one-byte map and the three escaped maps.
    std::vector<std::vector<uint8_t>> opcodes;
    for (int b = 0; b < 256; ++b) {
        opcodes.push_back({uint8_t(b)});
        opcodes.push_back({0x0F, uint8_t(b)});
        opcodes.push_back({0x0F, 0x38, uint8_t(b)});
        opcodes.push_back({0x0F, 0x3A, uint8_t(b)});
    }
    // Prefixes that write text or change what the operands are called.
    const uint8_t optional[] = {0xF0, 0xF2, 0xF3, 0x64, 0x66, 0x67};
    Longest longest;
    for (uint32_t mode : {0u, 64u}) {
        const std::vector<uint8_t> rexes =
            mode == 64 ? std::vector<uint8_t>{0, 0x47, 0x4F} : std::vector<uint8_t>{0};
        for (const auto& opcode : opcodes) {
            // A register escape byte would make this a different opcode path.
            for (unsigned subset = 0; subset < 64; ++subset) {
                for (uint8_t rex : rexes) {
                    std::vector<uint8_t> prefix;
                    for (int i = 0; i < 6; ++i)
                        if (subset & (1u << i)) prefix.push_back(optional[i]);
                    if (rex) prefix.push_back(rex);
                    for (int reg = 0; reg < 8; ++reg) {
                        // Longest memory operand: base, scaled index and a
                        // full negative displacement; then the longest
                        // immediates any form reads.
                        std::vector<uint8_t> memory = prefix;
                        memory.insert(memory.end(), opcode.begin(), opcode.end());
                        const uint8_t sibForm[] = {uint8_t(0x84 | reg << 3), 0xFD, 0x00, 0x00, 0x00, 0x80};
                        memory.insert(memory.end(), std::begin(sibForm), std::end(sibForm));
                        memory.insert(memory.end(), 10, 0xFF);
                        Try(memory, mode, longest);
                        // Register form with the highest register numbers.
                        std::vector<uint8_t> registers = prefix;
                        registers.insert(registers.end(), opcode.begin(), opcode.end());
                        registers.push_back(uint8_t(0xC7 | reg << 3));
                        registers.insert(registers.end(), 10, 0xFF);
                        Try(registers, mode, longest);
                        // Moffs, far pointers and immediates right after the opcode.
                        std::vector<uint8_t> immediate = prefix;
                        immediate.insert(immediate.end(), opcode.begin(), opcode.end());
                        immediate.insert(immediate.end(), 12, 0xFF);
                        immediate[immediate.size() - 12] = uint8_t(0xC0 | reg << 3 | 0x07);
                        Try(immediate, mode, longest);
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
    std::string hex;
    for (uint8_t b : longest.bytes) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        hex += buffer;
    }
    RecordProperty("longest_text", longest.text);
    std::printf("longest text (%zu characters): \"%s\"\n  from %s\n", longest.length, longest.text.c_str(),
                hex.c_str());
    EXPECT_EQ(longest.length, kLongestClassicText);
    EXPECT_LT(longest.length, size_t{VUDU_TEXT_CAPACITY});
}

TEST(TextCapacity, KnownLongestTextFitsWithItsZeroByte) {
    const Decoded d = Decode(Hex("F0 F2 F3 64 67 66 47 0F 3A 0F BC FD 00 00 00 80 FF"), 64, 0x401000, 0);
    EXPECT_EQ(d.result, 17);
    EXPECT_EQ(d.text, "Lock repne rep palignr xmm15, dqword ptr fs:[r13d+r15d*8-80000000h], 0FFh");
    EXPECT_EQ(d.text.size(), kLongestClassicText);
}

}  // namespace
}  // namespace vudu::test
