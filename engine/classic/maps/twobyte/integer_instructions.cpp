// Integer instructions of the two-byte map: conditional moves and
// sets, bit tests and scans, double shifts, extensions, byte swap, exchange
// forms, access-rights loads and far-pointer loads.
#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/base/text_writer.h"
#include "engine/classic/maps/twobyte/two_byte_handlers.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/operands/operand_text.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

namespace {

// Group 8 by the reg field; 0 to 3 are not instructions.
constexpr const char* kGroup8Texts[8] = {nullptr, nullptr, nullptr, nullptr, "bt ", "bts ", "btr ", "btc "};

void WithEvGv(const char* text) {
    AppendText(text);
    DecodeEvGv();
}

void WithGvEv(const char* text) {
    AppendText(text);
    DecodeGvEv();
}

void WithEbGb(const char* text) {
    AppendText(text);
    DecodeEbGb();
}

// lss, lfs and lgs name the pointer's size, not OperandSize: offset plus a
// 16-bit selector. The 64-bit form carries "tbyte ptr ", ten bytes as the
// pointer has.
void LoadSsFsGsPointer(const char* text) {
    AppendText(text);
    const uint32_t size = State.OperandSize;
    State.PtrSizeCode = SecondIsMemory(size == 64   ? MemorySize::Tbyte
                                       : size == 32 ? MemorySize::Fword
                                                    : MemorySize::Dword);
    DecodeGE();
}

// movzx and movsx: the source is named at its own width, the destination
// at the operand size the instruction was entered with. This form serves
// 16-bit addressing; Extend below writes the others directly.
void ExtendGeneral(const char* text, uint32_t sourceSize) {
    DecoderState& s = State;
    AppendText(text);
    const uint32_t entrySize = s.OperandSize;
    s.PtrSizeCode = SecondIsMemory(sourceSize == 8 ? MemorySize::Byte : MemorySize::Word);
    s.OperandSize = sourceSize;
    DecodeModRm();
    s.OperandSize = entrySize;
    if (s.OutOfBlock) return;
    ReadRegField();
    if (s.OutOfBlock) return;
    const char* rm = s.Arg1Text;
    s.Arg1Text = s.Arg2Text;
    s.Arg2Text = rm;
    s.ReadPtr += 2 + s.ModRmTail;
}

void Extend(const Mnemonic& text, uint32_t sourceSize) {
    DecoderState& s = State;
    if (s.AddressSize == 16) {
        ExtendGeneral(text.Text, sourceSize);
        return;
    }
    TakeShapeResult(s, ExtendShape(ShapeContextOf(s), s.ReadPtr, s.TextCursor, text, sourceSize));
}

// shld and shrd with an immediate count. The guard stands at the first byte
// after the instruction; the third operand is requested only once it passed,
// so a refused instruction leaves none pending.
void DoubleShiftIb(const char* text) {
    DecoderState& s = State;
    AppendText(text);
    DecodeEvGv();
    if (s.OutOfBlock) return;
    s.ReadPtr += 1;
    if (!ReadGuard(s.ReadPtr)) return;
    FormatHex32(ReadU8(s.ReadPtr - 1));
    s.ThirdOperandMode = 1;
}

void DoubleShiftCl(const char* text) {
    AppendText(text);
    DecodeEvGv();
    if (State.OutOfBlock) return;
    State.ThirdOperandMode = 2;
}

}  // namespace

void Lar() {
    AppendText("lar ");
    DecodeGvEw();
}

void Lsl() {
    AppendText("lsl ");
    DecodeGvEw();
}

// 16-bit addressing takes the general path's decoders.
void CmovHandler() {
    DecoderState& s = State;
    const Mnemonic& text = shapes::kCmovTexts[*s.ReadPtr & 15];
    if (s.AddressSize == 16) {
        WithGvEv(text.Text);
        return;
    }
    TakeShapeResult(s, PairShape(ShapeContextOf(s), s.ReadPtr, s.TextCursor, text, shapes::PairForm::GvEv));
}

void SetccHandler() {
    DecoderState& s = State;
    if (s.AddressSize == 16) {
        s.PtrSizeCode = SecondIsMemory(MemorySize::Byte);
        AppendText(shapes::kSetTexts[*s.ReadPtr & 15].Text);
        s.OperandSize = 8;
        DecodeModRm();
        s.OperandSize = 32;
        if (s.OutOfBlock) return;
        // The reg field is not part of the instruction: any value decodes alike.
        RmAsOnlyOperand();
        s.ReadPtr += 2 + s.ModRmTail;
        return;
    }
    TakeShapeResult(s, SetccShape(ShapeContextOf(s), s.ReadPtr, s.TextCursor));
}

void Bt() { WithEvGv("bt "); }
void Bts() { WithEvGv("bts "); }
void Btr() { WithEvGv("btr "); }
void Btc() { WithEvGv("btc "); }
void Bsf() { WithGvEv("bsf "); }
void Bsr() { WithGvEv("bsr "); }

void ShldIb() { DoubleShiftIb("shld "); }
void ShldCl() { DoubleShiftCl("shld "); }
void ShrdIb() { DoubleShiftIb("shrd "); }
void ShrdCl() { DoubleShiftCl("shrd "); }

void CmpxchgEbGb() { WithEbGb("cmpxchg "); }
void CmpxchgEvGv() { WithEvGv("cmpxchg "); }
void XaddEbGb() { WithEbGb("xadd "); }
void XaddEvGv() { WithEvGv("xadd "); }

void Lss() { LoadSsFsGsPointer("lss "); }
void Lfs() { LoadSsFsGsPointer("lfs "); }
void Lgs() { LoadSsFsGsPointer("lgs "); }

void MovzxGvEb() { Extend(shapes::kMovzxText, 8); }
void MovzxGvEw() { Extend(shapes::kMovzxText, 16); }
void MovsxGvEb() { Extend(shapes::kMovsxText, 8); }
void MovsxGvEw() { Extend(shapes::kMovsxText, 16); }

void Group8() {
    DecoderState& s = State;
    s.PtrSizeCode = FirstIsMemory(OperandSizeMemory());
    DecodeModRm();
    if (s.OutOfBlock) return;
    ReadRegField();
    if (s.OutOfBlock) return;
    const uint8_t* end = s.ReadPtr + 3 + s.ModRmTail;
    if (!ReadGuard(end)) return;
    FormatHex32(ReadU8(end - 1));
    s.Arg2Text = s.ImmText;
    const char* text = kGroup8Texts[s.ModRmReg & 7];
    if (text) {
        AppendText(text);
    } else {
        UndefinedOpcode();
    }
    s.ReadPtr = end;
}

template <uint8_t Opcode>
void Bswap() {
    DecoderState& s = State;
    AppendText("bswap ");
    // A 66 prefix does not narrow the swap: only REX.W widens it.
    s.Arg2Text = GeneralRegisterName(OpcodeRegisterNumber(Opcode), s.OperandSize == 64 ? 64 : 32);
    s.ReadPtr += 1;
}

template void Bswap<0xC8>();
template void Bswap<0xC9>();
template void Bswap<0xCA>();
template void Bswap<0xCB>();
template void Bswap<0xCC>();
template void Bswap<0xCD>();
template void Bswap<0xCE>();
template void Bswap<0xCF>();

}  // namespace vudu
