// Every first byte in both modes with many random tails and block sizes:
// no read past the block (the block ends at an unreadable page), a
// terminated text within its capacity, a sound result, and the same outputs
// when a call is repeated after an unrelated one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded_block.h"

namespace vudu::test {
namespace {

struct Outcome {
    int32_t result = 0;
    std::string text;
    int32_t kind = 0;
    int32_t condition = 0;
    uint64_t target = 0;
    bool terminated = false;
};

// The outputs that carry meaning: after a result of 0 only the result does.
bool SameOutputs(const Outcome& a, const Outcome& b) {
    if (a.result != b.result) return false;
    if (a.result == 0) return true;
    return a.text == b.text && a.kind == b.kind && a.condition == b.condition && a.target == b.target;
}

std::string Describe(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t va, uint32_t blockSize) {
    std::string text;
    char part[8];
    for (uint8_t b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    return text + "mode " + std::to_string(mode) + " va " + std::to_string(va) + " block " +
           std::to_string(blockSize);
}

class Sweep {
  public:
    // blockSize 0 means no limit; the bytes still end at the unreadable page.
    Outcome Run(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t va, uint32_t blockSize) {
        const uint8_t* code = block_.Place(bytes.data(), bytes.size());
        const test::DecodeOnce once = test::RunDecoder(Disasm, code, mode, va, blockSize);
        const InstructionRecord& record = once.Record;
        Outcome o;
        o.result = once.Result;
        o.terminated = std::memchr(record.Text, 0, sizeof record.Text) != nullptr;
        if (o.terminated) o.text = record.Text;
        o.kind = record.BranchKind;
        o.condition = record.BranchCondition;
        o.target = record.BranchTarget;
        return o;
    }

  private:
    test::GuardedArea block_{test::kGuardedCapacity};
};

// aam and aad (D4, D5) count their immediate byte without reading it, so
// their length may pass the block by exactly that byte.
bool IsUnreadAdjustmentImmediate(const Outcome& o, const std::vector<uint8_t>& bytes, uint32_t mode) {
    if (mode == 64 || o.result < 2 || static_cast<size_t>(o.result) != bytes.size() + 1) return false;
    const uint8_t opcode = bytes[static_cast<size_t>(o.result) - 2];
    return (opcode == 0xD4 && o.text.ends_with("aam")) || (opcode == 0xD5 && o.text.ends_with("aad"));
}

constexpr uint64_t kAddresses[] = {0x401000, 0x140001000, 0xFFFFFFF0, 0xFFFFFFFFFFFFFFF0, 0x10};

TEST(OneByteSweep, EveryFirstByteInBothModes) {
    std::mt19937_64 random(20240611);
    Sweep sweep;
    constexpr int kTailsPerByte = 300;
    constexpr size_t kUnlimitedLength = 48;  // far more than any instruction reads
    for (uint32_t mode : {0u, 64u}) {
        for (int first = 0; first < 256; ++first) {
            for (int i = 0; i < kTailsPerByte; ++i) {
                // One call in eight has no block limit; the others allow a
                // random number of bytes and place exactly those.
                const bool unlimited = random() % 8 == 0;
                const size_t length = unlimited ? kUnlimitedLength : 1 + random() % 16;
                std::vector<uint8_t> bytes(length);
                bytes[0] = static_cast<uint8_t>(first);
                for (size_t k = 1; k < length; ++k) bytes[k] = static_cast<uint8_t>(random());
                const uint32_t blockSize = unlimited ? 0 : static_cast<uint32_t>(length);
                const uint64_t choice = random() % 7;
                const uint64_t va = choice < 5 ? kAddresses[choice] : choice == 5 ? 0 : random();

                SCOPED_TRACE(Describe(bytes, mode, va, blockSize));
                const Outcome o = sweep.Run(bytes, mode, va, blockSize);
                EXPECT_TRUE(o.terminated) << "Text has no zero within its capacity";
                EXPECT_GE(o.result, -1);
                // Without a block limit the read guard never stops a decode.
                if (unlimited) {
                    EXPECT_NE(o.result, 0);
                }
                if (o.result > 0 && static_cast<size_t>(o.result) > length) {
                    EXPECT_TRUE(IsUnreadAdjustmentImmediate(o, bytes, mode))
                        << "length " << o.result << " passes the " << length << " bytes allowed";
                }
                if (o.result == -1) {
                    EXPECT_EQ(o.text, "??? ");
                    EXPECT_TRUE(o.kind == VUDU_BRANCH_UNDEFINED || o.kind == VUDU_BRANCH_INVALID_IN_64)
                        << "kind " << o.kind;
                }

                // An unrelated call in between leaves nothing behind.
                std::vector<uint8_t> other(1 + random() % 16);
                for (uint8_t& b : other) b = static_cast<uint8_t>(random());
                const uint32_t otherMode = random() % 2 ? 64 : 0;
                sweep.Run(other, otherMode, random(), static_cast<uint32_t>(other.size()));
                const Outcome again = sweep.Run(bytes, mode, va, blockSize);
                EXPECT_TRUE(SameOutputs(o, again))
                    << "first: " << o.result << " [" << o.text << "] second: " << again.result << " ["
                    << again.text << "]";
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace vudu::test
