// Invariants every SIMD handler keeps on every path: the register-class
// flags are clear when it returns (decoded, undefined or stopped by the
// block end), no read passes the block, and the next instruction decodes
// with general register names. Also the longest text the SIMD rows build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/classic/base/decoder_state.h"
#include "guarded_block.h"

namespace vudu::test {
namespace {

constexpr uint32_t k32 = 0;
constexpr uint32_t k64 = 64;

// Every opcode sequence that reaches a SIMD handler or a three-byte map.
std::vector<std::vector<uint8_t>> SimdOpcodes() {
    std::vector<std::vector<uint8_t>> out;
    auto twoByte = [&](int from, int to) {
        for (int op = from; op <= to; ++op) out.push_back({0x0F, static_cast<uint8_t>(op)});
    };
    twoByte(0x10, 0x18);
    twoByte(0x28, 0x2F);
    twoByte(0x50, 0x77);
    twoByte(0x7C, 0x7F);
    twoByte(0xAE, 0xAE);
    twoByte(0xC2, 0xC6);
    twoByte(0xD0, 0xFE);
    for (int op = 0; op < 256; ++op) {
        out.push_back({0x0F, 0x38, static_cast<uint8_t>(op)});
        out.push_back({0x0F, 0x3A, static_cast<uint8_t>(op)});
    }
    return out;
}

// Register forms, memory forms with SIB and displacements (RIP-relative in
// 64-bit code), each with room for an immediate byte.
const char* const kTails[] = {
    "C1 05", "FF 05", "00 05", "44 24 F8 05", "05 00 01 00 00 05", "BC FD 00 00 00 80 FF"};

std::vector<uint8_t> PrefixSet(int mask, bool rex) {
    std::vector<uint8_t> out;
    if (mask & 1) out.push_back(0x66);
    if (mask & 2) out.push_back(0xF2);
    if (mask & 4) out.push_back(0xF3);
    if (rex) out.push_back(0x4F);
    return out;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

bool ClassFlagsClear() { return !State.UseMmxNames && !State.UseXmmNames; }

TEST(SimdInvariants, ClassFlagsClearAndNextInstructionUsesGeneralNames) {
    size_t decoded = 0, stopped = 0, longest = 0;
    std::string longestText, longestBytes;
    for (uint32_t mode : {k32, k64}) {
        for (bool rex : {false, true}) {
            if (rex && mode != k64) continue;
            for (int mask = 0; mask < 8; ++mask) {
                for (const auto& opcode : SimdOpcodes()) {
                    for (const char* tail : kTails) {
                        std::vector<uint8_t> bytes = PrefixSet(mask, rex);
                        bytes.insert(bytes.end(), opcode.begin(), opcode.end());
                        const std::vector<uint8_t> rest = Hex(tail);
                        bytes.insert(bytes.end(), rest.begin(), rest.end());
                        const std::string where = HexOf(bytes) + " mode " + std::to_string(mode);

                        const Decoded d = Decode(bytes, mode, 0x401000, static_cast<uint32_t>(bytes.size()));
                        ASSERT_NE(d.result, 0) << where;
                        ASSERT_TRUE(ClassFlagsClear()) << where;
                        if (d.result > 0 && d.text.size() > longest) {
                            longest = d.text.size();
                            longestText = d.text;
                            longestBytes = where;
                        }
                        ++decoded;
                        const Decoded next = Decode(Hex("89 C8"), mode);
                        ASSERT_EQ(next.text, "mov eax, ecx") << "after " << where;

                        // Every shorter block: stopped or undefined, never a read past it.
                        for (uint32_t block = 1; block < bytes.size(); ++block) {
                            const Decoded cut = Decode(bytes, mode, 0x401000, block);
                            ASSERT_TRUE(cut.result <= static_cast<int32_t>(block))
                                << where << " block " << block;
                            ASSERT_TRUE(ClassFlagsClear()) << where << " block " << block;
                            if (cut.result == 0) ++stopped;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(decoded, 0u);
    EXPECT_GT(stopped, 0u);
    EXPECT_LT(longest, static_cast<size_t>(VUDU_TEXT_CAPACITY));
    RecordProperty("longest_text", longestText);
    RecordProperty("longest_bytes", longestBytes);
}

TEST(SimdInvariants, LongestTextFitsTheRecord) {
    // Every prefix text that an untested prefix keeps, the fs segment, a
    // 32-bit base with a scaled index and the most negative displacement,
    // xmm15 and an immediate: palignr under 66.
    const char* const text = "Lock repne rep palignr xmm15, dqword ptr fs:[r13d+r15d*8-80000000h], 0FFh";
    ExpectCase({"F0 F2 F3 64 67 66 47 0F 3A 0F BC FD 00 00 00 80 FF", k64, 0, 0, 17, text, 0, 0, 0});
    EXPECT_EQ(std::strlen(text), 73u);
    EXPECT_LT(std::strlen(text), static_cast<size_t>(VUDU_TEXT_CAPACITY));
    // The longest mnemonics without an immediate.
    ExpectCase({"F0 F2 F3 64 67 66 47 0F F7 BC FD 00 00 00 80", k64, 0, 0, 15,
                "Lock repne rep maskmovdqu xmm15, dqword ptr fs:[r13d+r15d*8-80000000h]", 0, 0, 0});
    ExpectCase({"F0 F2 F3 64 67 66 47 0F 6D BC FD 00 00 00 80", k64, 0, 0, 15,
                "Lock repne rep punpckhqdq xmm15, dqword ptr fs:[r13d+r15d*8-80000000h]", 0, 0, 0});
}

}  // namespace
}  // namespace vudu::test
