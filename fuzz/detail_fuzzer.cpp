// DisasmDetail and DisasmModernDetail over random bytes, laid out as for Disasm (the first two input
// bytes choose the mode, the block limit and the virtual address; the block ends right at an
// unreadable page). At each instruction of a sweep, in both instruction sets: the detail entry gives
// the record exactly as the text entry does, with and without the text, and the detail keeps within
// its record: counts within their arrays, a terminated mnemonic, registers, kinds, categories and
// flags that exist.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Disasm.h"
#include "code_input.h"

namespace {

using Outcome = vudu::test::DecodeOnce;

// Pairs one instruction set's text entry with its detail entry so the same sweep runs for both.
// Name only labels failure reports.
struct Entry {
    int32_t (*Text)(InstructionRecord*);
    int32_t (*Detail)(InstructionRecord*, VuduDetail*);
    const char* Name;
};

constexpr Entry kEntries[] = {{Disasm, DisasmDetail, "classic"},
                              {DisasmModern, DisasmModernDetail, "modern"}};
// Indexed by the low two bits of the first input byte: 0 gives mode 0, 1 and 3 give 64, and 2
// gives 32. This makes 64 twice as likely as either of the others.
constexpr uint32_t kModes[] = {0, 64, 32, 64};
// Every flag bit a detail may name. DetailFault rejects any bit outside this mask in any of the
// five flag fields.
constexpr uint32_t kAllFlags = VUDU_FLAG_CF | VUDU_FLAG_PF | VUDU_FLAG_AF | VUDU_FLAG_ZF | VUDU_FLAG_SF |
                               VUDU_FLAG_TF | VUDU_FLAG_IF | VUDU_FLAG_DF | VUDU_FLAG_OF;

// Prints the entry, the reason, mode, block size, result and text, then at most 16 bytes from the
// failing instruction. It then aborts, which ends the run as a crash.
[[noreturn]] void Fail(const char* what, const Entry& entry, const uint8_t* at, size_t available,
                       const Outcome& o) {
    std::fprintf(stderr,
                 "detail_fuzzer (%s): %s\n  mode %u block %u result %d text [%.*s]\n  bytes:", entry.Name,
                 what, o.Record.Mode, o.Record.BlockSize, o.Result, VUDU_TEXT_CAPACITY, o.Record.Text);
    for (size_t i = 0; i < available && i < 16; ++i) std::fprintf(stderr, " %02X", at[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Register ids run from 0 up to, but not including, VUDU_REG_COUNT.
bool RegisterExists(uint32_t reg) { return reg < VUDU_REG_COUNT; }

// Register, base, index and segment are checked for every kind, but Scale only for memory
// operands, where it must be 1, 2, 4 or 8.
bool OperandKeeps(const VuduOperand& op) {
    if (op.Kind > VUDU_OPERAND_FAR_POINTER || !RegisterExists(op.Register)) return false;
    const VuduMemory& m = op.Memory;
    if (!RegisterExists(m.Base) || !RegisterExists(m.Index) || !RegisterExists(m.Segment)) return false;
    if (op.Kind == VUDU_OPERAND_MEMORY && m.Scale != 1 && m.Scale != 2 && m.Scale != 4 && m.Scale != 8)
        return false;
    return true;
}

// Returns the first broken rule as a message for Fail, or null when the detail keeps every rule.
// The counts are checked before the loops below, so the loops never index past Operands or
// Implicit.
const char* DetailFault(const VuduDetail& d, int32_t result) {
    if (d.Kind > VUDU_DETAIL_TEXT_ONLY) return "kind out of range";
    if (d.OperandCount > VUDU_DETAIL_MAX_OPERANDS) return "operand count past its array";
    if (d.ImplicitCount > VUDU_DETAIL_MAX_IMPLICIT) return "implicit count past its array";
    if (!std::memchr(d.Mnemonic, 0, sizeof d.Mnemonic)) return "mnemonic without a zero";
    // MnemonicId 0 is accepted without asking VuduMnemonicText for a name.
    if (d.MnemonicId != 0 && !VuduMnemonicText(d.MnemonicId)) return "mnemonic id that names nothing";
    if (d.Category >= VUDU_CATEGORY_COUNT || d.IsaSet >= VUDU_ISA_COUNT)
        return "category or ISA set out of range";
    if (d.Encoding > VUDU_ENCODING_XOP) return "encoding out of range";
    if (!RegisterExists(d.Segment) || !RegisterExists(d.MaskRegister)) return "segment or mask out of range";
    if ((d.FlagsTested | d.FlagsModified | d.FlagsSet0 | d.FlagsSet1 | d.FlagsUndefined) & ~kAllFlags)
        return "a flag that does not exist";
    // Length must equal the result only for a positive result of kind VUDU_DETAIL_INSTRUCTION.
    // Other kinds may carry any Length.
    if (result > 0 && d.Kind == VUDU_DETAIL_INSTRUCTION && d.Length != result)
        return "length differs from the result";
    // A zero or negative result must leave both operand counts at zero.
    if (result <= 0 && (d.OperandCount != 0 || d.ImplicitCount != 0))
        return "operands without an instruction";
    for (unsigned i = 0; i < d.OperandCount; ++i)
        if (!OperandKeeps(d.Operands[i])) return "an operand out of range";
    for (unsigned i = 0; i < d.ImplicitCount; ++i)
        if (!OperandKeeps(d.Implicit[i])) return "an implicit operand out of range";
    return nullptr;
}

// Compares the result and the three branch outputs. The text is compared only when text is true,
// because the no-text run gets its own Text check in the sweep.
bool SameRecord(const Outcome& a, const Outcome& b, bool text) {
    return a.Result == b.Result && a.Record.BranchKind == b.Record.BranchKind &&
           a.Record.BranchCondition == b.Record.BranchCondition &&
           a.Record.BranchTarget == b.Record.BranchTarget &&
           (!text || std::strcmp(a.Record.Text, b.Record.Text) == 0);
}

// The detail entry on a record set up as RunDecoder sets one, into a detail full of junk.
Outcome RunDetail(const Entry& entry, const uint8_t* code, uint32_t mode, uint64_t va, uint32_t blockSize,
                  uint32_t options, VuduDetail& detail) {
    // The record is filled with 0xA5, its text with 'X' and the detail with 0x5A. Any field the
    // entry fails to write then shows up as a difference from the plain run or as a broken rule.
    Outcome once;
    std::memset(&once.Record, 0xA5, sizeof once.Record);
    std::memset(once.Record.Text, 'X', sizeof once.Record.Text);
    std::memset(&detail, 0x5A, sizeof detail);
    // Options is set after the fill, which would otherwise overwrite it.
    detail.Options = options;
    once.Record.CodePtr = code;
    once.Record.VirtualAddress = va;
    once.Record.BlockSize = blockSize;
    once.Record.Mode = mode;
    once.Result = entry.Detail(&once.Record, &detail);
    return once;
}

}  // namespace

// Entry point called once per fuzz input. It returns 0 for every input, and broken rules abort
// through Fail instead.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vudu::fuzz::CodeInput input;
    if (!vudu::fuzz::ReadCodeInput(data, size, kModes, input)) return 0;
    const uint8_t* code = vudu::fuzz::PlaceCode(input);
    VuduDetail detail;
    // One detail is shared by all calls, and RunDetail refills it with junk each time.
    for (const Entry& entry : kEntries) {
        size_t position = 0;
        while (position < input.Count) {
            const uint8_t* at = code + position;
            const size_t available = input.Count - position;
            // A block size of 0 means no limit. Otherwise the block runs from this instruction to
            // the end of the code, where the unreadable page starts.
            const uint32_t blockSize = input.NoLimit ? 0 : static_cast<uint32_t>(available);
            const uint64_t va = input.Va + position;
            const Outcome plain = vudu::test::RunDecoder(entry.Text, at, input.Mode, va, blockSize);
            // The detail entry with text must give the plain run's record exactly, text included.
            const Outcome withText = RunDetail(entry, at, input.Mode, va, blockSize, 0, detail);
            if (!SameRecord(plain, withText, true))
                Fail("the detail entry changes the record", entry, at, available, withText);
            if (const char* fault = DetailFault(detail, withText.Result))
                Fail(fault, entry, at, available, withText);
            const Outcome noText =
                RunDetail(entry, at, input.Mode, va, blockSize, VUDU_DETAIL_NO_TEXT, detail);
            if (!SameRecord(plain, noText, false))
                Fail("leaving the text out changes the record", entry, at, available, noText);
            // With VUDU_DETAIL_NO_TEXT, a decoded instruction must leave Text empty. Because of
            // the 'X' fill, a skipped write also fails here.
            if (noText.Result > 0 && noText.Record.Text[0] != 0)
                Fail("a text despite VUDU_DETAIL_NO_TEXT", entry, at, available, noText);
            if (const char* fault = DetailFault(detail, noText.Result))
                Fail(fault, entry, at, available, noText);
            // Result 0 ends this entry's sweep and a negative result steps one byte. A positive
            // result skips the whole instruction: result 3 at position 5 puts the next call at
            // position 8, with va moved on by 8 from input.Va.
            if (plain.Result == 0) break;
            position += plain.Result > 0 ? static_cast<size_t>(plain.Result) : 1;
        }
    }
    return 0;
}
