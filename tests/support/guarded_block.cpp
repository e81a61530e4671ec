/*
 * Turns hex text into bytes and runs one decoder call on them through one area shared by the whole
 * process, so the block's last byte sits just before the unreadable page. Decode places the bytes,
 * lets RunDecoder fill a junk-filled record and copies the outputs into a Decoded. ExpectCase ties
 * Hex, Decode and a Case row together under a trace that prints the row.
 */
#include "guarded_block.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vudu::test {

std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> out;
    // high holds the first digit of a pair until its second digit arrives, and -1 means no digit
    // is waiting. Example: "8B 4" gives 0x8B, then 4 waits and the end of the text throws "odd
    // hex".
    int high = -1;
    for (const char* p = text; *p; ++p) {
        int v;
        if (*p >= '0' && *p <= '9')
            v = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            v = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            v = *p - 'A' + 10;
        else if (*p == ' ')
            continue;
        else
            throw std::invalid_argument(std::string("bad hex: ") + text);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument(std::string("odd hex: ") + text);
    return out;
}

// Built on first use and shared by every Decode, so each Place overwrites the previous bytes; a
// code pointer is good only until the next Decode.
GuardedArea& SharedArea() {
    static GuardedArea area(kGuardedCapacity);
    return area;
}

Decoded Decode(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t va, uint32_t blockSize,
               Decoder decoder) {
    // With a block size, only the first blockSize bytes are placed, so the block ends at the page,
    // not the vector. Example: 5 bytes with blockSize 3 places 3 bytes and passes 3; blockSize 9
    // is cut to 5.
    const size_t placed = blockSize ? std::min<size_t>(blockSize, bytes.size()) : bytes.size();
    if (placed > kGuardedCapacity) throw std::length_error("block too large");
    const uint8_t* code = SharedArea().Place(bytes.data(), placed);
    const DecodeOnce once =
        RunDecoder(decoder, code, mode, va, blockSize ? static_cast<uint32_t>(placed) : 0);
    const InstructionRecord& record = once.Record;
    Decoded d;
    d.result = once.Result;
    d.codeAddress = reinterpret_cast<uintptr_t>(code);
    if (d.result != 0) {
        // Text is read only after a successful decode, and the search stays within the buffer, so
        // a missing terminator fails the test without reading into the next field.
        const void* zero = std::memchr(record.Text, 0, sizeof record.Text);
        EXPECT_NE(zero, nullptr) << "Text not terminated within its capacity";
        if (zero) d.text = record.Text;
    }
    d.kind = record.BranchKind;
    d.condition = record.BranchCondition;
    d.target = record.BranchTarget;
    return d;
}

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << "[" << c.hex << "] mode " << c.mode << " va 0x" << std::hex << c.va << std::dec << " block "
               << c.block;
}

void ExpectCase(const Case& c, Decoder decoder) {
    SCOPED_TRACE(::testing::Message() << c);
    // Hex throws on a bad table row, which the test framework reports as a failure of the whole
    // test.
    const Decoded d = Decode(Hex(c.hex), c.mode, c.va, c.block, decoder);
    EXPECT_EQ(d.result, c.result);
    if (c.result != 0) {
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.condition, c.condition);
        EXPECT_EQ(d.target, c.target);
    }
}

}  // namespace vudu::test
