// The most frequent one-byte opcodes as rows of data, decoded by a few
// shapes that write the text straight into Text: the ModRM pairs (the
// arithmetic forms, test, xchg, mov, lea), an r/m operand with an immediate
// (group 1 at 80, 81, 83; mov at C6, C7), group 5 (FF), and a register in
// the opcode (push and pop, mov with a full immediate). One handler per
// shape rather than per opcode keeps the first dispatch predictable, and
// the texts are exactly those of the general decoders, which 16-bit
// addressing still takes.
#include <array>

#include "engine/core/decoder_state.h"
#include "engine/core/text_writer.h"
#include "engine/onebyte/one_byte_handlers.h"
#include "engine/operands/operand_forms.h"
#include "engine/operands/operand_text.h"

namespace vudu {

namespace {

enum class PairForm : uint8_t { EbGb, EvGv, GbEb, GvEv };

struct PairRow {
    Mnemonic Text;
    PairForm Form;
};

constexpr std::array<PairRow, 256> kPairRows = [] {
    std::array<PairRow, 256> rows{};
    // 00 to 3B: the first four forms of each arithmetic row.
    for (unsigned operation = 0; operation < 8; ++operation) {
        for (unsigned form = 0; form < 4; ++form) {
            rows[operation * 8 + form] = {MakeMnemonic(kArithmeticTexts[operation]),
                                          static_cast<PairForm>(form)};
        }
    }
    rows[0x84] = {MakeMnemonic("test "), PairForm::EbGb};
    rows[0x85] = {MakeMnemonic("test "), PairForm::EvGv};
    rows[0x86] = {MakeMnemonic("xchg "), PairForm::EbGb};
    rows[0x87] = {MakeMnemonic("xchg "), PairForm::EvGv};
    rows[0x88] = {MakeMnemonic("mov "), PairForm::EbGb};
    rows[0x89] = {MakeMnemonic("mov "), PairForm::EvGv};
    rows[0x8A] = {MakeMnemonic("mov "), PairForm::GbEb};
    rows[0x8B] = {MakeMnemonic("mov "), PairForm::GvEv};
    rows[0x8D] = {MakeMnemonic("lea "), PairForm::GvEv};
    return rows;
}();

constexpr Handler kPairDecoders[4] = {DecodeEbGb, DecodeEvGv, DecodeGbEb, DecodeGvEv};

constexpr std::array<Mnemonic, 8> kGroup1Texts = [] {
    std::array<Mnemonic, 8> texts{};
    for (unsigned operation = 0; operation < 8; ++operation)
        texts[operation] = MakeMnemonic(kArithmeticTexts[operation]);
    return texts;
}();

constexpr Mnemonic kMovText = MakeMnemonic("mov ");

// An r/m operand and an immediate: the immediate's size and extension, and
// whether the reg field picks the group 1 operation or the text is mov.
enum class ImmediateKind : uint8_t { Byte, SignedByte, Full };

struct ImmediateShape {
    bool ByteForm;
    ImmediateKind Immediate;
    bool Group1;
};

constexpr ImmediateShape ImmediateShapeOf(uint8_t opcode) {
    switch (opcode) {
        case 0x80:
            return {true, ImmediateKind::Byte, true};
        case 0x81:
            return {false, ImmediateKind::Full, true};
        case 0x83:
            return {false, ImmediateKind::SignedByte, true};
        case 0xC6:
            return {true, ImmediateKind::Byte, false};
        default:  // C7
            return {false, ImmediateKind::Full, false};
    }
}

// Group 5 by the reg field; /7 is undefined.
struct Group5Slot {
    Mnemonic Text;
    VuduBranchKind Kind;
    // Near calls, near jumps and pushes move a qword in 64-bit code.
    bool StackWidth;
    // Far calls and jumps name the pointer (fword).
    bool Far;
};

constexpr Group5Slot kGroup5Slots[8] = {
    {MakeMnemonic("inc "), VUDU_BRANCH_NONE, false, false},
    {MakeMnemonic("dec "), VUDU_BRANCH_NONE, false, false},
    {MakeMnemonic("call near "), VUDU_BRANCH_CALL, true, false},
    {MakeMnemonic("call far "), VUDU_BRANCH_CALL, false, true},
    {MakeMnemonic("jmp near "), VUDU_BRANCH_JUMP, true, false},
    {MakeMnemonic("jmp far "), VUDU_BRANCH_JUMP, false, true},
    {MakeMnemonic("push "), VUDU_BRANCH_NONE, true, false},
    {},
};

inline void EndText(DecoderState& s, char* out, const uint8_t* end) {
    *out = 0;
    s.TextCursor = out;
    s.ReadPtr = end;
}

}  // namespace

void ModRmPairRow() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    const PairRow& row = kPairRows[*p];
    if (s.AddressSize == 16) {
        AppendText(row.Text.Text);
        kPairDecoders[static_cast<unsigned>(row.Form)]();
        return;
    }
    ModRmLayout m;
    if (!MeasureModRm(s, p, m) || !ReadGuard(p + m.GuardOffset)) return;
    const uint8_t* end = p + m.Length;
    const bool byteForm = row.Form == PairForm::EbGb || row.Form == PairForm::GbEb;
    const uint32_t size = byteForm ? 8 : s.OperandSize;
    const RegisterName& reg = RegFieldRegister(s, m, size);
    char* out = PutMnemonic(s.TextCursor, row.Text);
    // Either order without a branch on it: the register and ", " are put
    // first and the r/m operand after them, or the r/m operand first, over
    // them, and ", " and the register after it; what is written past the
    // end is cut off by the zero.
    const bool regFirst = row.Form == PairForm::GbEb || row.Form == PairForm::GvEv;
    PutPair(PutName(out, reg), ',', ' ');
    char* rmEnd = PutRmOperand(out + (regFirst ? reg.Length + 2 : 0), p, m, MemorySizeOf(size), size, end);
    PutName(PutPair(rmEnd, ',', ' '), reg);
    EndText(s, rmEnd + (regFirst ? 0 : reg.Length + 2), end);
}

void ImmediateRow() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    const uint8_t opcode = *p;
    const ImmediateShape row = ImmediateShapeOf(opcode);
    if (s.AddressSize == 16) {
        if (opcode == 0x80) Group1EbIb();
        if (opcode == 0x81) Group1EvIz();
        if (opcode == 0x83) Group1EvIb();
        if (opcode == 0xC6) MovEbIb();
        if (opcode == 0xC7) MovEvIz();
        return;
    }
    ModRmLayout m;
    if (!MeasureModRm(s, p, m)) return;
    const uint32_t immediateSize = row.Immediate == ImmediateKind::Full ? ImmediateSizeZ() : 1;
    const uint8_t* immediate = p + m.Length;
    const uint8_t* end = immediate + immediateSize;
    // Guarded at the byte after the immediate, as the general decoders do.
    if (!ReadGuard(end)) return;
    uint32_t value = immediateSize == 1   ? ReadU8(immediate)
                     : immediateSize == 2 ? ReadU16(immediate)
                                          : ReadU32(immediate);
    if (row.Immediate == ImmediateKind::SignedByte) value = SignExtendImm8(value);
    const uint32_t size = row.ByteForm ? 8 : s.OperandSize;
    char* out = PutMnemonic(s.TextCursor, row.Group1 ? kGroup1Texts[m.Reg] : kMovText);
    out = PutRmOperand(out, p, m, MemorySizeOf(size), size, end);
    out = PutPair(out, ',', ' ');
    out = PutHex32(out, value);
    EndText(s, out, end);
}

void Group5Row() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    if (s.AddressSize == 16) {
        Group5();
        return;
    }
    if (!ReadGuard(p + 1)) return;
    const uint32_t reg = (p[1] >> 3) & 7;
    if (reg == 7) {
        UndefinedOpcode();
        return;
    }
    const Group5Slot& slot = kGroup5Slots[reg];
    // The branch is reported before the operand's bytes are guarded, as
    // the general decoder does.
    if (slot.Kind != VUDU_BRANCH_NONE) SetBranch(slot.Kind);
    ModRmLayout m;
    if (!MeasureModRm(s, p, m) || !ReadGuard(p + m.GuardOffset)) return;
    const uint8_t* end = p + m.Length;
    const uint32_t size = slot.StackWidth && Is64BitMode() ? 64 : s.OperandSize;
    const MemorySize memory = slot.Far ? MemorySize::Fword : MemorySizeOf(size);
    char* out = PutMnemonic(s.TextCursor, slot.Text);
    out = PutRmOperand(out, p, m, memory, size, end);
    EndText(s, out, end);
}

void StackRegisterRow() {
    DecoderState& s = State;
    const uint8_t opcode = *s.ReadPtr;
    static constexpr Mnemonic kTexts[2] = {MakeMnemonic("push "), MakeMnemonic("pop ")};
    // The stack is 64 bits wide in 64-bit code whatever the 66 prefix says.
    const uint32_t size = Is64BitMode() ? 64 : s.OperandSize == 16 ? 16 : 32;
    char* out = PutMnemonic(s.TextCursor, kTexts[(opcode >> 3) & 1]);
    out = PutName(out, GeneralRegister(OpcodeRegisterNumber(opcode), size));
    EndText(s, out, s.ReadPtr + 1);
}

void MovRegisterImmediateRow() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    const uint32_t size = s.OperandSize;
    const uint32_t immediateSize = size == 64 ? 8 : size == 16 ? 2 : 4;
    const uint8_t* end = p + 1 + immediateSize;
    if (!ReadGuard(end)) return;
    char* out = PutMnemonic(s.TextCursor, kMovText);
    out = PutPair(PutName(out, GeneralRegister(OpcodeRegisterNumber(*p), size)), ',', ' ');
    if (immediateSize == 8) {
        out = PutHex64(out, ReadU64(p + 1));
    } else {
        out = PutHex32(out, immediateSize == 4 ? ReadU32(p + 1) : ReadU16(p + 1));
    }
    EndText(s, out, end);
}

}  // namespace vudu
