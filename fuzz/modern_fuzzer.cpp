// DisasmModern over random bytes, laid out as for Disasm: the first two input bytes choose the
// mode, the block limit and the virtual address; the rest is code whose block ends right at an
// unreadable page. Each instruction of the sweep is checked for what modern texts promise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Disasm.h"
#include "code_input.h"

namespace {

using Outcome = vudu::test::DecodeOnce;

// Prints the failed check and the outcome's fields. The text is printed with %.*s capped at
// VUDU_TEXT_CAPACITY, so a text with no terminating zero still prints a bounded span. It also
// prints up to 16 code bytes, never past `available`, then aborts so the fuzzer keeps the input.
[[noreturn]] void Fail(const char* what, const uint8_t* at, size_t available, const Outcome& o) {
    std::fprintf(
        stderr, "modern_fuzzer: %s\n  mode %u block %u result %d kind %d text [%.*s]\n  bytes:", what,
        o.Record.Mode, o.Record.BlockSize, o.Result, o.Record.BranchKind, VUDU_TEXT_CAPACITY, o.Record.Text);
    for (size_t i = 0; i < available && i < 16; ++i) std::fprintf(stderr, " %02X", at[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

Outcome Run(const uint8_t* code, uint32_t mode, uint64_t va, uint32_t blockSize) {
    return vudu::test::RunDecoder(DisasmModern, code, mode, va, blockSize);
}

// Mode and block size in the records are left out on purpose, because the padded rerun decodes
// with block size 0.
bool SameOutputs(const Outcome& a, const Outcome& b) {
    return a.Result == b.Result && a.Record.BranchKind == b.Record.BranchKind &&
           a.Record.BranchCondition == b.Record.BranchCondition &&
           a.Record.BranchTarget == b.Record.BranchTarget && std::strcmp(a.Record.Text, b.Record.Text) == 0;
}

// The zero search must come before the string_view on the next line, which reads up to the first
// zero byte. A result of -1 marks an undefined instruction, 0 a read past the block, and 1 to 15 a
// length. A result of 0 is allowed only when the limit is 1 to 14, because a block of 15 or more
// bytes always has room for a complete instruction.
void Check(const Outcome& o, const uint8_t* code, size_t available) {
    const InstructionRecord& r = o.Record;
    if (!std::memchr(r.Text, 0, sizeof r.Text))
        Fail("Text has no zero within its capacity", code, available, o);
    const std::string_view text(r.Text);
    if (o.Result < -1 || o.Result > 15) Fail("result out of range", code, available, o);
    if (o.Result == 0 && (r.BlockSize == 0 || r.BlockSize >= 15))
        Fail("out of block with room", code, available, o);
    // For example, a block of 3 with a result of 5 fails here; a block of 0 means no limit and is
    // skipped.
    if (o.Result > 0 && r.BlockSize != 0 && static_cast<uint32_t>(o.Result) > r.BlockSize)
        Fail("length passes the block", code, available, o);
    if (o.Result == 0 && !text.empty()) Fail("text after a read past the block", code, available, o);
    if (o.Result == -1 && (text != "???" || r.BranchKind != VUDU_BRANCH_UNDEFINED))
        Fail("result -1 without \"???\" and the undefined kind", code, available, o);
    if (o.Result > 0) {
        if (text.empty() || text.back() == ' ' || text.front() == ' ')
            Fail("empty or blank-edged text", code, available, o);
        if (text.find("  ") != std::string_view::npos) Fail("double blank", code, available, o);
        // The zero must not sit in the last slot, so at least one spare byte must remain.
        if (text.size() + 1 >= sizeof r.Text) Fail("text reaches the capacity", code, available, o);
        if (r.BranchKind < VUDU_BRANCH_NONE || r.BranchKind > VUDU_BRANCH_RETURN)
            Fail("BranchKind out of range", code, available, o);
    }
}

// ReadCodeInput picks the mode from this table; 64 appears twice, while 0 and 32 appear once.
constexpr uint32_t kModes[] = {0, 64, 32, 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vudu::fuzz::CodeInput input;
    if (!vudu::fuzz::ReadCodeInput(data, size, kModes, input)) return 0;
    const uint32_t mode = input.Mode;
    const bool noLimit = input.NoLimit;
    const uint64_t va = input.Va;
    const size_t count = input.Count;
    const uint8_t* code = vudu::fuzz::PlaceCode(input);

    Outcome first{};
    size_t position = 0;
    // Each step decodes at `position`, with the va advanced by the same amount and the block set
    // to the bytes left (0 when there is no limit). For example, with count 5 and a first length
    // of 2, the next decode starts at offset 2 with block 3. A result of -1 skips one byte. A
    // result of 0 ends the sweep.
    for (int steps = 0; position < count; ++steps) {
        const uint32_t blockSize = noLimit ? 0 : static_cast<uint32_t>(count - position);
        const Outcome o = Run(code + position, mode, va + position, blockSize);
        Check(o, code + position, count - position);
        if (steps == 0) first = o;
        if (o.Result == 0) break;
        position += o.Result > 0 ? static_cast<size_t>(o.Result) : 1;
    }

    // A limit that lets the instruction finish does not change how it decodes.
    if (!noLimit && first.Result != 0) {
        const uint8_t* padded = vudu::fuzz::PlaceCode(input, true);
        // A zero va is replaced with the address where the first run's bytes lay, so the padded
        // copy, which lies elsewhere, is given that same address.
        const uint64_t sameVa = va ? va : static_cast<uint64_t>(reinterpret_cast<uintptr_t>(code));
        const Outcome free = Run(padded, mode, sameVa, 0);
        if (!SameOutputs(first, free)) Fail("the block limit changes a complete decode", padded, count, free);
    }
    return 0;
}
