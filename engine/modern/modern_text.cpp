// The modern texts: today's Intel syntax in the engine's own style. Lower case, numbers in
// upper-case hexadecimal with a trailing h (a leading 0 before a letter), a size keyword on
// every sized memory operand, every segment override the processor applies, immediates at
// their operand size and no trailing blank.
#include <array>
#include <cstring>

#include "engine/common/number_text.h"
#include "engine/common/register_names.h"
#include "engine/modern/modern_instruction.h"
#include "engine/modern/register_words.h"

namespace vudu::modern {

namespace {

// Copies n bytes, n up to 32, in at most two overlapping moves of a fixed size each, reading and
// writing nothing outside the n bytes: a library call for each short piece cost more than the
// piece.
[[gnu::always_inline]] inline void CopyShort(char* out, const char* s, size_t n) {
    if (n >= 16) {
        char a[16], b[16];
        std::memcpy(a, s, 16);
        std::memcpy(b, s + n - 16, 16);
        std::memcpy(out, a, 16);
        std::memcpy(out + n - 16, b, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(out, &a, 8);
        std::memcpy(out + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(out, &a, 4);
        std::memcpy(out + n - 4, &b, 4);
    } else if (n > 0) {
        const char first = s[0], middle = s[n / 2], last = s[n - 1];
        out[0] = first;
        out[n / 2] = middle;
        out[n - 1] = last;
    }
}

// Appends to the caller's text and stops, zero-terminated, at its capacity: a text can be cut
// short but never overrun. Each piece checks the room once; only a piece that would reach the
// end is cut to what fits.
class TextOut {
  public:
    TextOut(char* text, uint32_t capacity) : end_(text + capacity - 1), at_(text) {}
    ~TextOut() { *at_ = 0; }

    void Put(char c) {
        if (at_ < end_) *at_++ = c;
    }
    void Put(const char* s, size_t n) {
        if (n <= 32 && Room() >= 32) {
            CopyShort(at_, s, n);
            at_ += n;
            return;
        }
        if (n > Room()) n = Room();
        std::memcpy(at_, s, n);
        at_ += n;
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    // A name of up to seven characters in one word, its length in the top byte (ShortText).
    void PutWord(uint64_t word) {
        if (Room() >= 8) {
            std::memcpy(at_, &word, 8);
            at_ += word >> 56;
            return;
        }
        char text[8];
        std::memcpy(text, &word, 8);
        Put(text, word >> 56);
    }
    // In place where the text has room for the writer's word moves (reading a number back from
    // beside it stalls on the word stores just made); near the end of the caller's text, aside
    // and cut to what fits.
    void Hex(uint64_t value) {
        if (Room() >= kHexTextRoom) {
            at_ = PutHex64(at_, value);
            return;
        }
        char text[kHexTextRoom];
        Put(text, static_cast<size_t>(PutHex64(text, value) - text));
    }
    void Signed(int64_t value) {  // "+10h" or "-10h"
        Put(value < 0 ? '-' : '+');
        Hex(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
    }

  private:
    size_t Room() const { return static_cast<size_t>(end_ - at_); }
    char* end_;
    char* at_;
};

uint64_t GprWord(uint8_t number, uint32_t bits, bool rex) { return kNames[GprFile(bits, rex)][number & 15]; }

bool IsVector(Class cls) { return cls >= Class::Xmm && cls <= Class::VecH; }

// The size keyword of an operand of so many bytes, in one 16-byte piece with its length.
struct Keyword {
    char Text[15];
    uint8_t Length;
};

constexpr std::array<Keyword, 65> kKeywords = [] {
    std::array<Keyword, 65> keywords{};
    const auto set = [&keywords](unsigned bytes, const char* text) {
        Keyword& k = keywords[bytes];
        for (const char* c = text; *c; ++c) k.Text[k.Length++] = *c;
    };
    set(1, "byte ptr ");
    set(2, "word ptr ");
    set(4, "dword ptr ");
    set(6, "fword ptr ");
    set(8, "qword ptr ");
    set(10, "tbyte ptr ");
    set(16, "xmmword ptr ");
    set(32, "ymmword ptr ");
    set(64, "zmmword ptr ");
    return keywords;
}();

void PutKeyword(TextOut& out, uint32_t bytes) {
    if (bytes < kKeywords.size()) out.Put(kKeywords[bytes].Text, kKeywords[bytes].Length);
}

void PutVector(TextOut& out, Class cls, uint8_t number, const Instruction& insn) {
    uint32_t bytes = 16;
    if (cls == Class::Ymm) bytes = 32;
    if (cls == Class::Zmm) bytes = 64;
    if (cls == Class::VecL) bytes = VectorBytes(insn);
    if (cls == Class::VecH) bytes = VectorBytes(insn) == 64 ? 32 : 16;
    out.PutWord(kNames[VectorFile(bytes)][number & 31]);
}

void PutNumbered(TextOut& out, const char* prefix, uint8_t number) {
    out.Put(prefix);
    if (number >= 10) out.Put(static_cast<char>('0' + number / 10));
    out.Put(static_cast<char>('0' + number % 10));
}

void PutRegister(TextOut& out, const Operand& op, uint8_t number, const Instruction& insn) {
    switch (op.Cls) {
        case Class::Gpr:
            out.PutWord(GprWord(number, 8 * OperandBytes(op.Sz, insn, Held::InRegister), insn.Rex != 0));
            return;
        case Class::Seg:
            out.Put((number & 7) < 6 ? kSegmentRegisterNames[number & 7] : "?");
            return;
        case Class::Cr:
            PutNumbered(out, "cr", number);
            return;
        case Class::Dr:
            PutNumbered(out, "dr", number);
            return;
        case Class::Mmx:
            PutNumbered(out, "mm", number & 7);
            return;
        case Class::Mask:
            PutNumbered(out, "k", number & 7);
            return;
        case Class::Bnd:
            PutNumbered(out, "bnd", number & 7);
            return;
        case Class::St:
            PutNumbered(out, "st", number & 7);
            return;
        case Class::Tmm:
            PutNumbered(out, "tmm", number & 7);
            return;
        default:
            PutVector(out, op.Cls, number, insn);
            return;
    }
}

// The segment the text names: any override in 32-bit code; in 64-bit code fs and gs only, the
// others being ignored there.
// Always three characters ("fs:"), or null.
const char* SegmentText(const Instruction& insn) {
    // An address that is never accessed has no segment, and 3E before an indirect branch is notrack.
    if (insn.Form->Flags & kAddressOnly) return nullptr;
    if (insn.Segment == 0x3E && (insn.Form->Flags & kNoTrack)) return nullptr;
    switch (insn.Segment) {
        case 0x26:
            return insn.Is64 ? nullptr : "es:";
        case 0x2E:
            return insn.Is64 ? nullptr : "cs:";
        case 0x36:
            return insn.Is64 ? nullptr : "ss:";
        case 0x3E:
            return insn.Is64 ? nullptr : "ds:";
        case 0x64:
            return "fs:";
        case 0x65:
            return "gs:";
        default:
            return nullptr;
    }
}

uint64_t AddressMask(const Instruction& insn) {
    return insn.AddressSize == 64 ? ~0ull : insn.AddressSize == 32 ? 0xFFFFFFFFull : 0xFFFFull;
}

void PutAddressRegister(TextOut& out, uint8_t number, const Instruction& insn) {
    if (insn.AddressSize == 16) {
        out.PutWord(kNames[kWord][number & 7]);
    } else {
        out.PutWord(GprWord(number, insn.AddressSize, true));
    }
}

void PutMemory(TextOut& out, const Operand& op, const Instruction& insn) {
    const bool broadcast = insn.Evex && insn.BroadcastBit;
    const uint32_t element = broadcast ? BroadcastElementBytes(*insn.Form, insn) : 0;
    PutKeyword(out, broadcast ? element : OperandBytes(op.Sz, insn));
    if (const char* segment = SegmentText(insn)) out.Put(segment, 3);
    out.Put('[');
    if (insn.RipRelative) {
        out.Hex((insn.Address + insn.Length + static_cast<uint64_t>(insn.Displacement)) & AddressMask(insn));
    } else {
        bool any = false;
        if (insn.Base != 0xFF) {
            PutAddressRegister(out, insn.Base, insn);
            any = true;
        }
        if (insn.Index != 0xFF) {
            if (any) out.Put('+');
            if (insn.Form->Flags & (kVsib | kVsibHalf)) {
                Class cls = insn.Form->Flags & kVsibHalf ? Class::VecH : Class::VecL;
                if (op.Cls >= Class::Xmm && op.Cls <= Class::VecH) cls = op.Cls;
                PutVector(out, cls, insn.Index, insn);
            } else {
                PutAddressRegister(out, insn.Index, insn);
            }
            if (insn.Scale != 1 && !(insn.Form->Flags & kUnscaledIndex)) {
                out.Put('*');
                out.Put(static_cast<char>('0' + insn.Scale));
            }
            any = true;
        }
        if (!any) {
            out.Hex(static_cast<uint64_t>(insn.Displacement) & AddressMask(insn));
        } else if (insn.Displacement != 0) {
            out.Signed(insn.Displacement);
        }
    }
    out.Put(']');
    if (broadcast) {
        out.Put("{1to");
        const uint32_t count = OperandBytes(op.Sz, insn) / element;
        if (count >= 10) out.Put(static_cast<char>('0' + count / 10));
        out.Put(static_cast<char>('0' + count % 10));
        out.Put('}');
    }
}

uint64_t SizeMask(uint32_t bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

uint64_t SignExtend(uint64_t value, uint32_t bytes) {
    const uint32_t shift = 64 - 8 * bytes;
    return static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
}

void PutOperand(TextOut& out, const Operand& op, const Instruction& insn, unsigned& immediate) {
    switch (op.Kind) {
        case From::None:
            return;
        case From::Reg:
            PutRegister(out, op, insn.RegField | insn.R | (IsVector(op.Cls) ? insn.RegHigh : 0), insn);
            return;
        case From::Rm:
        case From::Mem:
        case From::RmReg:
            if (insn.Memory) {
                PutMemory(out, op, insn);
            } else {
                const bool extends = op.Cls != Class::Mmx && op.Cls != Class::St && op.Cls != Class::Mask;
                // EVEX's X is the fifth bit of a vector register in ModRM.rm.
                const uint8_t high = IsVector(op.Cls) && insn.X ? 16 : 0;
                PutRegister(out, op, insn.RmField | (extends ? insn.B | (insn.Evex ? high : 0) : 0), insn);
            }
            return;
        case From::Vvvv: {
            // Outside 64-bit code only eight registers exist; vvvv's top bit is not read.
            const uint8_t low = insn.Is64 ? insn.Vvvv : insn.Vvvv & 7;
            PutRegister(out, op, low | (IsVector(op.Cls) ? insn.VvvvHigh : 0), insn);
            return;
        }
        case From::OpReg:
            PutRegister(out, op, (insn.Opcode & 7) | insn.B, insn);
            return;
        case From::Fixed:
            PutRegister(out, op, op.Number, insn);
            return;
        case From::One:
            out.Put('1');
            return;
        case From::Is4: {
            const uint8_t number = static_cast<uint8_t>(insn.Immediate[immediate++] >> 4);
            PutRegister(out, op, insn.Is64 ? number : number & 7, insn);
            return;
        }
        case From::Imm4:
            out.Hex(insn.Immediate[immediate - 1] & 0xF);  // the byte the Is4 operand before it read
            return;
        case From::Imm: {
            const uint8_t bytes = insn.ImmediateSize[immediate];
            out.Hex(insn.Immediate[immediate++] & SizeMask(8u * bytes));
            return;
        }
        case From::ImmSx: {
            const uint8_t bytes = insn.ImmediateSize[immediate];
            out.Hex(SignExtend(insn.Immediate[immediate++], bytes) & SizeMask(insn.OperandSize));
            return;
        }
        case From::Rel: {
            ++immediate;
            int64_t displacement = static_cast<int64_t>(
                SignExtend(insn.Immediate[immediate - 1], insn.ImmediateSize[immediate - 1]));
            uint64_t target = insn.Address + insn.Length + static_cast<uint64_t>(displacement);
            if (!insn.Is64) target &= insn.OperandSize == 16 ? 0xFFFF : 0xFFFFFFFF;
            out.Hex(target);
            return;
        }
        case From::FarPtr: {
            const uint8_t bytes = insn.ImmediateSize[immediate];
            const uint64_t raw = insn.Immediate[immediate++];
            const uint32_t offsetBytes = bytes - 2u;
            out.Hex(raw >> (8 * offsetBytes) & 0xFFFF);
            out.Put(':');
            out.Hex(raw & SizeMask(8 * offsetBytes));
            return;
        }
        case From::Moffs: {
            const uint64_t offset = insn.Immediate[immediate++];
            PutKeyword(out, OperandBytes(op.Sz, insn));
            if (const char* segment = SegmentText(insn)) out.Put(segment, 3);
            out.Put('[');
            out.Hex(offset);
            out.Put(']');
            return;
        }
    }
}

// The mnemonic, or its alternative for the operand (or address) size: "a|b|c" for 16, 32, 64.
void PutMnemonic(TextOut& out, const Instruction& insn) {
    const char* text = insn.Form->Mnemonic;
    if (!(insn.Form->Traits & kTraitAlternatives)) {
        out.Put(text, insn.Form->MnemonicLength);
        return;
    }
    const uint32_t bits = insn.Form->Flags & kByAddress ? insn.AddressSize : insn.OperandSize;
    unsigned wanted = bits == 16 ? 0 : bits == 32 ? 1 : 2;
    for (;;) {
        const char* bar = std::strchr(text, '|');
        if (wanted == 0 || !bar) {
            out.Put(text, bar ? static_cast<size_t>(bar - text) : std::strlen(text));
            return;
        }
        text = bar + 1;
        --wanted;
    }
}

void PutPrefixes(TextOut& out, const Instruction& insn) {
    const uint32_t flags = insn.Form->Flags;
    // Hardware lock elision: F2 and F3 before a locked (or an xchg) access, and F3 before a store.
    const bool elision = insn.Memory && ((flags & kLockable) && (insn.Lock || (flags & kHleWithoutLock)));
    if (elision && insn.Repeat == 0xF2) out.Put("xacquire ");
    if ((elision || (insn.Memory && (flags & kHleRelease))) && insn.Repeat == 0xF3) out.Put("xrelease ");
    if (insn.Lock) out.Put("lock ");
    if (insn.Repeat == 0xF3 && (flags & kRep)) out.Put("rep ");
    if (insn.Repeat == 0xF3 && (flags & kRepCond)) out.Put("repe ");
    if (insn.Repeat == 0xF2 && (flags & (kRep | kRepCond))) out.Put("repne ");
    if (insn.Repeat == 0xF2 && (flags & kBnd)) out.Put("bnd ");
    if (insn.Segment == 0x3E && (flags & kNoTrack)) out.Put("notrack ");
    // An operand the text does not name has nowhere to show its segment, so the override stands
    // before the mnemonic as the word assemblers take for it: "fs lodsb", "rep gs movsb".
    if (flags & kImplicitSegment) {
        if (const char* segment = SegmentText(insn)) {
            out.Put(segment, 2);
            out.Put(' ');
        }
    }
}

}  // namespace

void WriteText(const Instruction& insn, char* text, uint32_t capacity) {
    TextOut out(text, capacity);
    PutPrefixes(out, insn);
    PutMnemonic(out, insn);
    const Operand* ops = insn.Form->Ops;
    // EVEX's rounding or exception suppression follows the last operand that is not an immediate.
    int decorated = -1;
    if (insn.Evex && insn.BroadcastBit && !insn.Memory && (insn.Form->Evex & (kRounding | kSae))) {
        for (int i = 0; i < 5 && ops[i].Kind != From::None; ++i)
            if (ops[i].Kind != From::Imm) decorated = i;
    }
    unsigned immediate = 0;
    for (int i = 0; i < 5 && ops[i].Kind != From::None; ++i) {
        if (i == 0) {
            out.Put(' ');
        } else {
            out.Put(", ", 2);
        }
        PutOperand(out, ops[i], insn, immediate);
        if (i == 0 && insn.Evex) {
            if (insn.MaskRegister) {
                out.Put("{k");
                out.Put(static_cast<char>('0' + insn.MaskRegister));
                out.Put('}');
            }
            if (insn.Zeroing) out.Put("{z}");
        }
        if (i == decorated) {
            static constexpr const char* kRoundingTexts[4] = {"{rn-sae}", "{rd-sae}", "{ru-sae}", "{rz-sae}"};
            out.Put(insn.Form->Evex & kRounding ? kRoundingTexts[insn.RoundingMode] : "{sae}");
        }
    }
}

}  // namespace vudu::modern
