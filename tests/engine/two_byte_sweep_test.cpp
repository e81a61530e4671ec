// Every second byte after 0F, in both modes, with random prefixes, tails and
// block sizes: the decoder stays inside its block, ends its text inside the
// record, returns a sane result and depends on nothing but its input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Long enough for any two- or three-byte instruction after a few prefixes:
// with an unlimited block nothing past the tail may be read either.
constexpr size_t kTail = 14;
constexpr int kTrialsPerByte = 128;

struct Input {
    std::vector<uint8_t> bytes;
    uint32_t mode;
    uint32_t block;  // 0: no limit
};

std::string Describe(const Input& in) {
    std::ostringstream out;
    out << "mode " << in.mode << " block " << in.block << " bytes";
    for (uint8_t b : in.bytes) {
        out << ' ' << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
    }
    return out.str();
}

class Generator {
  public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    Input Make(uint32_t mode, uint8_t second) {
        Input in;
        in.mode = mode;
        static constexpr uint8_t kLegacy[] = {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x64, 0x2E};
        const int prefixes = Pick(4) == 0 ? static_cast<int>(Pick(3)) + 1 : 0;
        for (int i = 0; i < prefixes; ++i) in.bytes.push_back(kLegacy[Pick(sizeof kLegacy)]);
        if (mode == 64 && Pick(2) == 0) in.bytes.push_back(static_cast<uint8_t>(0x40 + Pick(16)));
        in.bytes.push_back(0x0F);
        in.bytes.push_back(second);
        for (size_t i = 0; i < kTail; ++i) in.bytes.push_back(static_cast<uint8_t>(Pick(256)));
        // Mostly short blocks, where the guards matter; sometimes no limit.
        const uint32_t size = static_cast<uint32_t>(in.bytes.size());
        in.block = Pick(5) == 0 ? 0 : 1 + Pick(size);
        return in;
    }

    uint32_t Pick(size_t n) { return static_cast<uint32_t>(rng_() % n); }

  private:
    std::mt19937 rng_;
};

Decoded DecodeInput(const Input& in) { return Decode(in.bytes, in.mode, 0x401000, in.block); }

void ExpectSane(const Input& in, const Decoded& d) {
    const int32_t allowed = static_cast<int32_t>(in.block ? in.block : in.bytes.size());
    ASSERT_TRUE(d.result == -1 || d.result == 0 || (d.result >= 1 && d.result <= allowed))
        << Describe(in) << " result " << d.result;
    if (in.block == 0) {
        ASSERT_NE(d.result, 0) << Describe(in) << ": an unlimited block cannot be passed";
    }
    if (d.result != 0) {
        ASSERT_LT(d.text.size(), static_cast<size_t>(VUDU_TEXT_CAPACITY)) << Describe(in);
    }
    if (d.result == -1) {
        ASSERT_EQ(d.text, "??? ") << Describe(in);
        ASSERT_TRUE(d.kind == VUDU_BRANCH_UNDEFINED || d.kind == VUDU_BRANCH_INVALID_IN_64)
            << Describe(in) << " kind " << d.kind;
    }
}

void ExpectSame(const Input& in, const Decoded& first, const Decoded& again, const Input& between) {
    const bool same = again.result == first.result && again.kind == first.kind &&
                      again.condition == first.condition && again.target == first.target &&
                      (first.result == 0 || again.text == first.text);
    ASSERT_TRUE(same) << Describe(in) << " after " << Describe(between) << ": first " << first.result << " \""
                      << first.text << "\" kind " << first.kind << ", again " << again.result << " \""
                      << again.text << "\" kind " << again.kind;
}

TEST(TwoByteSweep, EverySecondByteStaysInsideItsBlockAndRepeatsExactly) {
    Generator gen(20240515);
    for (uint32_t mode : {0u, 64u}) {
        for (int second = 0; second < 256; ++second) {
            for (int trial = 0; trial < kTrialsPerByte; ++trial) {
                const Input in = gen.Make(mode, static_cast<uint8_t>(second));
                const Decoded first = DecodeInput(in);
                ASSERT_NO_FATAL_FAILURE(ExpectSane(in, first));
                // Any other call in between, of either mode, must leave nothing behind.
                const Input between = gen.Make(gen.Pick(2) ? 64 : 0, static_cast<uint8_t>(gen.Pick(256)));
                ASSERT_NO_FATAL_FAILURE(ExpectSane(between, DecodeInput(between)));
                ASSERT_NO_FATAL_FAILURE(ExpectSame(in, first, DecodeInput(in), between));
            }
        }
    }
}

// Every block size from one byte to the whole instruction, for the rows whose
// guards stand at different places: the result is 0 exactly below the
// length the guards need, and the decode is the same from there on.
TEST(TwoByteSweep, GrowingBlocksRefuseThenDecodeTheSameInstruction) {
    struct Row {
        const char* hex;
        uint32_t mode;
        uint32_t needed;  // smallest block that decodes
    };
    const Row rows[] = {
        {"0F A4 C8 04 90", 0, 5},  // immediate: the byte after it is guarded
        {"0F AC 44 24 08 03 90", 0, 7},
        {"0F BA 28 05 90", 0, 5},
        {"0F BA A0 00 01 00 00 05 90", 0, 9},
        {"0F 44 80 00 01 00 00 90", 0, 8},  // disp32: the byte after it is guarded
        {"0F 44 40 10", 0, 4},              // disp8: the byte itself is guarded
        {"0F 01 C1", 0, 3},
        {"0F C7 0C 8D 00 30 40 00 90", 0, 9},
        {"48 0F B5 05 10 00 00 00 90", 64, 9},
        {"0F C8", 0, 2},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = Hex(row.hex);
        const Decoded whole = Decode(bytes, row.mode, 0x401000, 0);
        for (uint32_t block = 1; block <= bytes.size(); ++block) {
            SCOPED_TRACE(::testing::Message() << row.hex << " block " << block);
            const Decoded d = Decode(bytes, row.mode, 0x401000, block);
            if (block < row.needed) {
                EXPECT_EQ(d.result, 0);
            } else {
                EXPECT_EQ(d.result, whole.result);
                EXPECT_EQ(d.text, whole.text);
            }
        }
    }
}

TEST(TwoByteMap, TwentyTwoUndefinedRows) {
    const uint8_t undefinedRows[] = {0x04, 0x0A, 0x0C, 0x0F, 0x24, 0x25, 0x26, 0x27, 0x36, 0x37, 0x39,
                                     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x7A, 0x7B, 0xA6, 0xA7, 0xB8, 0xFF};
    for (uint8_t second : undefinedRows) {
        for (uint32_t mode : {0u, 64u}) {
            SCOPED_TRACE(::testing::Message()
                         << "0F " << std::hex << int{second} << " mode " << std::dec << mode);
            // Nothing after the second byte is read, and prefix texts go.
            for (const std::vector<uint8_t>& bytes :
                 {std::vector<uint8_t>{0x0F, second}, std::vector<uint8_t>{0xF0, 0x0F, second},
                  std::vector<uint8_t>{0xF3, 0x0F, second}}) {
                const Decoded d = Decode(bytes, mode, 0, static_cast<uint32_t>(bytes.size()));
                EXPECT_EQ(d.result, -1);
                EXPECT_EQ(d.text, "??? ");
                EXPECT_EQ(d.kind, VUDU_BRANCH_UNDEFINED);
                EXPECT_EQ(d.condition, 0);
                EXPECT_EQ(d.target, 0u);
            }
        }
    }
}

TEST(TwoByteMap, SharedRowsDecodeAlike) {
    const char* const cases[][2] = {
        {"0F 0B", "0F B9"},       {"0F 0D 00", "0F 1F 00"}, {"0F 19 00", "0F 1A 00"},
        {"0F 19 00", "0F 1B 00"}, {"0F 19 00", "0F 1C 00"}, {"0F 19 00", "0F 1D 00"},
        {"0F 19 00", "0F 1E 00"},
    };
    for (const auto& pair : cases) {
        SCOPED_TRACE(::testing::Message() << pair[0] << " / " << pair[1]);
        const Decoded a = Decode(Hex(pair[0]), 0);
        const Decoded b = Decode(Hex(pair[1]), 0);
        EXPECT_GT(a.result, 0);
        EXPECT_EQ(a.result, b.result);
        EXPECT_EQ(a.text, b.text);
    }
}

}  // namespace
}  // namespace vudu::test
