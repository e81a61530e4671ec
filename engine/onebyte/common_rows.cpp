// The most frequent one-byte opcodes as rows of data, decoded by three
// shapes that write the text straight into Text: the ModRM pairs (the
// arithmetic forms, test, xchg, mov, lea), the immediate group 1 (80, 81,
// 83) and push and pop with the register in the opcode. One handler per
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
    const MemorySize memory = byteForm ? MemorySize::Byte : MemorySizeOf(size);
    const RegisterName& reg = RegFieldRegister(s, m, size);
    char* out = PutMnemonic(s.TextCursor, row.Text);
    if (row.Form == PairForm::GbEb || row.Form == PairForm::GvEv) {
        out = PutName(out, reg);
        out = PutPair(out, ',', ' ');
        out = PutRmOperand(out, p, m, memory, size, end);
    } else {
        out = PutRmOperand(out, p, m, memory, size, end);
        out = PutPair(out, ',', ' ');
        out = PutName(out, reg);
    }
    EndText(s, out, end);
}

void Group1Row() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    const uint8_t opcode = *p;
    if (s.AddressSize == 16) {
        if (opcode == 0x80) Group1EbIb();
        if (opcode == 0x81) Group1EvIz();
        if (opcode == 0x83) Group1EvIb();
        return;
    }
    ModRmLayout m;
    if (!MeasureModRm(s, p, m)) return;
    const bool byteForm = opcode == 0x80;
    const uint32_t immediateSize = opcode == 0x81 ? ImmediateSizeZ() : 1;
    const uint8_t* immediate = p + m.Length;
    const uint8_t* end = immediate + immediateSize;
    // Guarded at the byte after the immediate, as the general decoders do.
    if (!ReadGuard(end)) return;
    uint32_t value = immediateSize == 1   ? ReadU8(immediate)
                     : immediateSize == 2 ? ReadU16(immediate)
                                          : ReadU32(immediate);
    if (opcode == 0x83) value = SignExtendImm8(value);
    const uint32_t size = byteForm ? 8 : s.OperandSize;
    char* out = PutMnemonic(s.TextCursor, kGroup1Texts[m.Reg]);
    out = PutRmOperand(out, p, m, byteForm ? MemorySize::Byte : MemorySizeOf(size), size, end);
    out = PutPair(out, ',', ' ');
    out = PutHex32(out, value);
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

}  // namespace vudu
