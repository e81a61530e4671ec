// Disasm over random bytes: the first two input bytes choose the mode, the block limit and the
// virtual address; the rest is code, placed so that the block ends right at an unreadable page.
// The whole block is decoded instruction after instruction, each call checked as the sweep tests
// check it, and the first instruction is decoded again after the others and without a limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Disasm.h"
#include "code_input.h"

namespace {

struct Outcome {
    int32_t result;
    int32_t kind;
    int32_t condition;
    uint64_t target;
    char text[VUDU_TEXT_CAPACITY];
};

const uint8_t* gCode = nullptr;
size_t gCodeSize = 0;

[[noreturn]] void Fail(const char* what, const uint8_t* at, uint32_t mode, uint32_t blockSize,
                       const Outcome& o) {
    std::fprintf(stderr,
                 "disasm_fuzzer: %s\n  mode %u block %u result %d kind %d text [%.*s]\n  bytes:", what, mode,
                 blockSize, o.result, o.kind, VUDU_TEXT_CAPACITY, o.text);
    const size_t offset = static_cast<size_t>(at - gCode);
    for (size_t i = offset; i < gCodeSize && i < offset + 24; ++i) std::fprintf(stderr, " %02X", gCode[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

Outcome Run(const uint8_t* code, uint32_t mode, uint64_t va, uint32_t blockSize) {
    const vudu::test::DecodeOnce once = vudu::test::RunDecoder(Disasm, code, mode, va, blockSize);
    Outcome o;
    o.result = once.Result;
    o.kind = once.Record.BranchKind;
    o.condition = once.Record.BranchCondition;
    o.target = once.Record.BranchTarget;
    std::memcpy(o.text, once.Record.Text, sizeof o.text);
    return o;
}

bool Terminated(const Outcome& o) { return std::memchr(o.text, 0, sizeof o.text) != nullptr; }

bool SameOutputs(const Outcome& a, const Outcome& b) {
    if (a.result != b.result) return false;
    if (a.result == 0) return true;
    return a.kind == b.kind && a.condition == b.condition && a.target == b.target &&
           std::strcmp(a.text, b.text) == 0;
}

// aam and aad count their immediate byte without reading it (32-bit only), so their length may
// pass the block by exactly that byte.
bool UnreadAdjustmentImmediate(const Outcome& o, const uint8_t* code, uint32_t mode, uint32_t blockSize) {
    if (mode == 64 || o.result < 2 || static_cast<uint32_t>(o.result) != blockSize + 1) return false;
    const uint8_t opcode = code[o.result - 2];
    const std::string_view text(o.text);
    return (opcode == 0xD4 && text.ends_with("aam")) || (opcode == 0xD5 && text.ends_with("aad"));
}

void Check(const Outcome& o, const uint8_t* code, uint32_t mode, uint32_t blockSize) {
    if (!Terminated(o)) Fail("Text has no zero within its capacity", code, mode, blockSize, o);
    if (o.result < -1 || o.result > 255) Fail("result out of range", code, mode, blockSize, o);
    if (o.result == 0 && blockSize == 0) Fail("result 0 without a block limit", code, mode, blockSize, o);
    if (o.result == 0) return;
    if (o.kind < 0 || o.kind > 7) Fail("BranchKind out of range", code, mode, blockSize, o);
    if (blockSize != 0 && o.result > 0 && static_cast<uint32_t>(o.result) > blockSize &&
        !UnreadAdjustmentImmediate(o, code, mode, blockSize))
        Fail("length passes the block", code, mode, blockSize, o);
    const std::string_view text(o.text);
    if (o.result == -1 && (text != "??? " || (o.kind != 5 && o.kind != 7)))
        Fail("result -1 without \"??? \" and kind 5 or 7", code, mode, blockSize, o);
    if (o.result > 0 && (o.kind == 5 || o.kind == 7))
        Fail("undefined kind with a length", code, mode, blockSize, o);
    // Prefixes before the repeat prefix count in the length; "Lock " may stand before its text.
    if (o.kind == 6 && (o.result < 1 || (!text.ends_with("rep ") && !text.ends_with("repne "))))
        Fail("lone repeat prefix not reported alone", code, mode, blockSize, o);
    if (o.result > 0 && text.empty()) Fail("empty text", code, mode, blockSize, o);
}

constexpr uint32_t kModes[] = {0, 64, 32, 0xFFFFFFFFu};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vudu::fuzz::CodeInput input;
    if (!vudu::fuzz::ReadCodeInput(data, size, kModes, input)) return 0;
    const uint32_t mode = input.Mode;
    const bool noLimit = input.NoLimit;
    const uint64_t va = input.Va;
    const size_t count = input.Count;

    const uint8_t* code = vudu::fuzz::PlaceCode(input);
    gCode = code;
    gCodeSize = count;

    // The block from each instruction to its end, as a walker steps through it.
    Outcome first{};
    size_t position = 0;
    for (int steps = 0; position < count; ++steps) {
        const uint32_t blockSize = noLimit ? 0 : static_cast<uint32_t>(count - position);
        const Outcome o = Run(code + position, mode, va + position, blockSize);
        Check(o, code + position, mode, blockSize);
        if (steps == 0) first = o;
        if (o.result == 0) break;
        position += o.result > 0 ? static_cast<size_t>(o.result) : 1;
    }

    // Nothing carries over from the calls before.
    const uint32_t firstBlock = noLimit ? 0 : static_cast<uint32_t>(count);
    const Outcome again = Run(code, mode, va, firstBlock);
    if (!SameOutputs(first, again))
        Fail("a repeated call gives other outputs", code, mode, firstBlock, again);

    // A limit that lets the instruction finish does not change how it decodes.
    if (!noLimit && first.result > 0) {
        const uint8_t* padded = vudu::fuzz::PlaceCode(input, true);
        gCode = padded;
        // Address 0 stands for the bytes' own address: keep that of the first copy.
        const uint64_t sameVa = va ? va : static_cast<uint64_t>(reinterpret_cast<uintptr_t>(code));
        const Outcome free = Run(padded, mode, sameVa, 0);
        if (!SameOutputs(first, free))
            Fail("the block limit changes a complete decode", padded, mode, 0, free);
    }
    return 0;
}
