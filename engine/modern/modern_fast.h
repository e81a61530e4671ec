// The modern decoder's fast path: the instructions that make up most code (legacy one-byte, 0F,
// 0F 38 and 0F 3A opcodes, VEX and EVEX forms whose row follows from a few bits) decoded in registers,
// their row found with one table read, and their text written straight into the record from
// pieces of known length. It fills the instruction as the general path does, field for field, so
// that everything after it reads the same; whatever it does not take it leaves untouched for the
// general path: a block's last 14 bytes, lock, 67, segments in 32-bit code, more than four
// prefixes, EVEX with a mask, zeroing or b, XOP, 3DNow!, and the rows fast_rows.h's Eligible
// leaves out.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "Disasm.h"
#include "engine/common/number_text.h"
#include "engine/common/register_names.h"
#include "engine/modern/maps/fast_rows.h"
#include "engine/modern/register_words.h"
#include "engine/modern/maps/modern_row.h"
#include "engine/modern/modern_instruction.h"

namespace vudu::modern::fast {

// The instruction's variant: what the width of an operand depends on, in one number.
// Bits 0-1: the operand size (16, 32, 64); 2: a REX byte; 3: W in 64-bit code; 4: 64-bit code;
// 5-6: L. Bits 2 to 6 are the fast path's own.
constexpr unsigned kVariants = 128;

// The instruction a variant stands for, as far as operand widths go.
constexpr Instruction VariantInstruction(unsigned variant) {
    Instruction insn{};
    insn.OperandSize = 16u << (variant & 3);
    insn.Rex = variant & 4 ? 0x40 : 0;
    insn.Is64 = variant & 16;
    insn.W = variant & 8;
    insn.L = static_cast<uint8_t>(variant >> 5);
    insn.AddressSize = insn.Is64 ? 64 : 32;
    return insn;
}

// The file of a register code (fast_rows.h) in each variant, as the general text writer picks it.
constexpr auto kFileOf = [] {
    std::array<std::array<File, kVariants>, kFastRegisterCodes> files{};
    for (unsigned v = 0; v < kVariants; ++v) {
        const Instruction insn = VariantInstruction(v);
        for (unsigned size = 0; size < kFastClassCodes; ++size) {
            if (size > static_cast<unsigned>(Size::RyMd)) break;
            files[size][v] =
                GprFile(8 * OperandBytes(static_cast<Size>(size), insn, Held::InRegister), insn.Rex != 0);
        }
        const auto set = [&](Class cls, File file) {
            files[kFastClassCodes + static_cast<unsigned>(cls)][v] = file;
        };
        set(Class::Xmm, kXmm);
        set(Class::Ymm, kYmm);
        set(Class::Zmm, kZmm);
        set(Class::VecL, VectorFile(VectorBytes(insn)));
        set(Class::VecH, VectorBytes(insn) == 64 ? kYmm : kXmm);
        set(Class::Mmx, kMm);
        set(Class::St, kSt);
    }
    return files;
}();

// A memory operand's opening: its size keyword and "[", in one 16-byte move.
struct Opening {
    char Text[15];
    uint8_t Length;
};

constexpr auto kOpenings = [] {
    std::array<Opening, 65> openings{};
    const auto set = [&openings](unsigned bytes, const char* text) {
        Opening& o = openings[bytes];
        for (const char* c = text; *c; ++c) o.Text[o.Length++] = *c;
    };
    for (unsigned bytes = 0; bytes < openings.size(); ++bytes) set(bytes, "[");
    const auto keyword = [&openings](unsigned bytes, const char* text) {
        Opening& o = openings[bytes];
        o = {};
        for (const char* c = text; *c; ++c) o.Text[o.Length++] = *c;
        o.Text[o.Length++] = '[';
    };
    keyword(1, "byte ptr ");
    keyword(2, "word ptr ");
    keyword(4, "dword ptr ");
    keyword(6, "fword ptr ");
    keyword(8, "qword ptr ");
    keyword(10, "tbyte ptr ");
    keyword(16, "xmmword ptr ");
    keyword(32, "ymmword ptr ");
    keyword(64, "zmmword ptr ");
    return openings;
}();

// The bytes of a memory operand or a field of each size in each variant.
constexpr auto kBytesOf = [] {
    std::array<std::array<uint8_t, kVariants>, kFastClassCodes> bytes{};
    for (unsigned v = 0; v < kVariants; ++v) {
        const Instruction insn = VariantInstruction(v);
        for (unsigned size = 0; size <= static_cast<unsigned>(Size::RyMd); ++size)
            bytes[size][v] = static_cast<uint8_t>(OperandBytes(static_cast<Size>(size), insn));
    }
    return bytes;
}();

// The texts of the 8-bit displacements with their sign ("+10h", "-8h"), none for 0.
constexpr std::array<uint64_t, 256> kDisplacementTexts = [] {
    std::array<uint64_t, 256> texts{};
    for (int raw = 1; raw < 256; ++raw) {
        const int value = raw < 128 ? raw : raw - 256;
        detail::ShortText text;
        text.Put(value > 0 ? '+' : '-');
        text.PutByteNumber(static_cast<unsigned>(value > 0 ? value : -value));
        texts[raw] = text.Word();
    }
    return texts;
}();

// ModRM's part of the local key (fast_rows.h): rm, reg and the register form.
constexpr std::array<uint8_t, 256> kModRmLocal = [] {
    std::array<uint8_t, 256> local{};
    for (unsigned m = 0; m < 256; ++m) local[m] = static_cast<uint8_t>((m & 0x3F) | (m >= 0xC0 ? 0x40 : 0));
    return local;
}();

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline char* PutWord(char* out, uint64_t word) {
    std::memcpy(out, &word, 8);
    return out + (word >> 56);
}

inline char* PutName(char* out, File file, unsigned number) {
    return PutWord(out, kNames[file][number & 31]);
}

inline uint64_t SignExtend(uint64_t value, uint32_t bytes) {
    const uint32_t shift = 64 - 8 * bytes;
    return static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
}

// The bytes after ModRM that its addressing takes (SIB and displacement), bit 7 set where a SIB
// byte follows, whose base 5 under mod 0 adds a 32-bit displacement.
constexpr std::array<uint8_t, 256> kModRmTail = [] {
    std::array<uint8_t, 256> tail{};
    for (unsigned m = 0; m < 0xC0; ++m) {
        const unsigned mod = m >> 6, rm = m & 7;
        unsigned bytes = mod == 1 ? 1 : mod == 2 ? 4 : 0;
        if (mod == 0 && rm == 5) bytes = 4;
        if (rm == 4) bytes += 1 + 0x80;
        tail[m] = static_cast<uint8_t>(bytes);
    }
    return tail;
}();

// The instruction as the fast path found it, for its text writer: the writer works out what only
// some texts need (register numbers, the memory operand) from these.
struct Found {
    const uint8_t* ModRm;  // the ModRM byte and what follows it
    unsigned Ext;          // fastext
    unsigned Variant;
    unsigned Vvvv;
    unsigned Opcode;
    unsigned Segment;  // the segment the text names: 0 for none, else kSegmentOpenings' index
    unsigned Scale8;   // EVEX: the unit of an 8-bit displacement; 0 for the others
    const InstructionRecord* Record;
    uint32_t Length;
    uint64_t Immediate0, Immediate1;
    uint32_t ImmediateSize0, ImmediateSize1;
};

inline uint32_t OperandSizeOf(const Found& d) { return 16u << (d.Variant & 3); }

// The address of the instruction's first byte.
inline uint64_t AddressOf(const InstructionRecord* record) {
    return record->VirtualAddress ? record->VirtualAddress : reinterpret_cast<uintptr_t>(record->CodePtr);
}

// The address after the instruction, where its relative operands count from.
inline uint64_t NextOf(const Found& d) { return AddressOf(d.Record) + d.Length; }

// REX's or VEX's R, X and B from fastext, as the 8 they add to a register number, and EVEX's fifth
// bits as the 16 they add. Only vector registers have a fifth bit; the names of the other files
// repeat for the numbers 16 to 31, so the bit is added whatever the operand's file.
constexpr unsigned RegExtension(unsigned ext) { return ext / (fastext::kR / 8) & 8; }
constexpr unsigned IndexExtension(unsigned ext) { return ext / (fastext::kX / 8) & 8; }
constexpr unsigned BaseExtension(unsigned ext) { return ext / (fastext::kB / 8) & 8; }
constexpr unsigned RegHigh(unsigned ext) { return ext / (fastext::kRegHigh / 16) & 16; }
constexpr unsigned VvvvHigh(unsigned ext) { return ext / (fastext::kVvvvHigh / 16) & 16; }
constexpr unsigned RmHigh(unsigned ext) { return ext / (fastext::kRmHigh / 16) & 16; }

// A segment and the "[" after it, as words ("fs:[", its length in the top byte), by the index
// SegmentIndex gives.
constexpr std::array<uint64_t, 7> kSegmentOpenings = [] {
    std::array<uint64_t, 7> words{};
    for (unsigned i = 1; i < 7; ++i) {
        detail::ShortText text;
        for (const char* c = kSegmentRegisterNames[i - 1]; *c; ++c) text.Put(*c);
        text.Put(':');
        text.Put('[');
        words[i] = text.Word();
    }
    return words;
}();

// The segment the texts name, by the last segment prefix: any in 32-bit code, fs and gs alone in
// 64-bit code, where the others do nothing.
template <bool kIs64>
constexpr std::array<uint8_t, 256> kSegmentIndex = [] {
    std::array<uint8_t, 256> index{};
    index[0x64] = 5;
    index[0x65] = 6;
    if (!kIs64) {
        index[0x26] = 1;
        index[0x2E] = 2;
        index[0x36] = 3;
        index[0x3E] = 4;
    }
    return index;
}();

template <bool kIs64, bool kEvex>
[[gnu::always_inline]] inline char* PutMemory(char* out, const FastOperand& op, const Found& d) {
    const Opening& opening = kOpenings[kBytesOf[static_cast<unsigned>(op.Memory)][d.Variant]];
    std::memcpy(out, &opening, 16);
    out += opening.Length;
    if (kIs64 && d.Segment != 0) [[unlikely]]
        out = PutWord(out - 1, kSegmentOpenings[d.Segment]);
    const uint8_t* q = d.ModRm;
    const unsigned modrm = q[0], mod = modrm >> 6, rm = modrm & 7;
    ++q;
    constexpr File file = kIs64 ? kQword : kDword;
    bool any = true;
    if (rm == 4) {
        const unsigned sib = *q++;
        const unsigned index = (sib >> 3 & 7) | IndexExtension(d.Ext);
        const bool noBase = (sib & 7) == 5 && mod == 0;
        if (!noBase) out = PutName(out, file, (sib & 7) | BaseExtension(d.Ext));
        if (index != 4) {
            if (!noBase) *out++ = '+';
            out = PutName(out, file, index);
            if (sib >= 0x40) {
                out[0] = '*';
                out[1] = static_cast<char>('0' + (1u << (sib >> 6)));
                out += 2;
            }
        } else if (noBase) {
            any = false;
        }
        if (noBase) {
            const int64_t displacement = static_cast<int32_t>(Load32(q));
            if (!any) {
                out = PutHex64(out, static_cast<uint64_t>(displacement) & (kIs64 ? ~0ull : 0xFFFFFFFFull));
            } else if (displacement != 0) {
                const bool negative = displacement < 0;
                *out++ = negative ? '-' : '+';
                out = PutHex64(out, negative ? 0 - static_cast<uint64_t>(displacement)
                                             : static_cast<uint64_t>(displacement));
            }
            *out = ']';
            return out + 1;
        }
    } else if (rm == 5 && mod == 0) {
        const int64_t displacement = static_cast<int32_t>(Load32(q));
        out = kIs64 ? PutHex64(out, NextOf(d) + static_cast<uint64_t>(displacement))
                    : PutHex64(out, static_cast<uint64_t>(displacement) & 0xFFFFFFFFull);
        *out = ']';
        return out + 1;
    } else {
        out = PutName(out, file, rm | BaseExtension(d.Ext));
    }
    if (mod == 1 && !kEvex) {
        out = PutWord(out, kDisplacementTexts[q[0]]);
    } else if (mod != 0) {
        const int64_t displacement = mod == 1 ? int64_t{static_cast<int8_t>(q[0])} * d.Scale8
                                              : int64_t{static_cast<int32_t>(Load32(q))};
        if (displacement != 0) {
            const bool negative = displacement < 0;
            *out++ = negative ? '-' : '+';
            out = PutHex64(out, negative ? 0 - static_cast<uint64_t>(displacement)
                                         : static_cast<uint64_t>(displacement));
        }
    }
    *out = ']';
    return out + 1;
}

inline char* PutSeparator(char* out) {
    out[0] = ',';
    out[1] = ' ';
    return out + 2;
}

// One operand of a kind known where it is written; immediate counts the fields written so far.
template <FastKind kKind, bool kIs64, bool kEvex>
[[gnu::always_inline]] inline char* PutOperand(char* out, const FastOperand& op, const Found& d,
                                               unsigned immediate) {
    const auto file = [&op, &d] { return kFileOf[op.Register][d.Variant]; };
    const uint64_t raw = immediate == 0 ? d.Immediate0 : d.Immediate1;
    const uint32_t bytes = immediate == 0 ? d.ImmediateSize0 : d.ImmediateSize1;
    switch (kKind) {
        case FastKind::Reg:
            return PutName(out, file(),
                           (d.ModRm[0] >> 3 & 7u) | RegExtension(d.Ext) | (kEvex ? RegHigh(d.Ext) : 0));
        case FastKind::Rm:
            return d.ModRm[0] < 0xC0
                       ? PutMemory<kIs64, kEvex>(out, op, d)
                       : PutName(out, file(),
                                 (d.ModRm[0] & 7u) | BaseExtension(d.Ext) | (kEvex ? RmHigh(d.Ext) : 0));
        case FastKind::Vvvv:
            return PutName(out, file(), (kIs64 ? d.Vvvv : d.Vvvv & 7) | (kEvex ? VvvvHigh(d.Ext) : 0));
        case FastKind::OpReg:
            return PutName(out, file(), (d.Opcode & 7u) | BaseExtension(d.Ext));
        case FastKind::Fixed:
            return PutName(out, file(), op.Number);
        case FastKind::Imm:
            return PutHex64(out, raw);
        case FastKind::ImmSx: {
            const uint64_t value = SignExtend(raw, bytes);
            const uint32_t size = OperandSizeOf(d);
            return PutHex64(out, size == 64 ? value : size == 32 ? value & 0xFFFFFFFFu : value & 0xFFFFu);
        }
        case FastKind::Rel: {
            uint64_t target = NextOf(d) + SignExtend(raw, bytes);
            if (!kIs64) target &= OperandSizeOf(d) == 16 ? 0xFFFF : 0xFFFFFFFF;
            return PutHex64(out, target);
        }
        case FastKind::One:
            *out = '1';
            return out + 1;
        case FastKind::Is4:
            return PutName(out, file(), kIs64 ? raw >> 4 : raw >> 4 & 7);
    }
    return out;
}

template <bool kIs64, bool kEvex>
[[gnu::always_inline]] inline char* PutAnyOperand(char* out, const FastOperand& op, const Found& d,
                                                  unsigned immediate) {
    switch (op.Kind) {
        case FastKind::Reg:
            return PutOperand<FastKind::Reg, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::Rm:
            return PutOperand<FastKind::Rm, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::Vvvv:
            return PutOperand<FastKind::Vvvv, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::OpReg:
            return PutOperand<FastKind::OpReg, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::Fixed:
            return PutOperand<FastKind::Fixed, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::Imm:
            return PutOperand<FastKind::Imm, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::ImmSx:
            return PutOperand<FastKind::ImmSx, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::Rel:
            return PutOperand<FastKind::Rel, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::One:
            return PutOperand<FastKind::One, kIs64, kEvex>(out, op, d, immediate);
        case FastKind::Is4:
            return PutOperand<FastKind::Is4, kIs64, kEvex>(out, op, d, immediate);
    }
    return out;
}

// The operands of a row of no particular shape, each by its kind.
template <bool kIs64, bool kEvex>
[[gnu::noinline]] char* PutOperands(char* out, const FastRow& f, const Found& d) {
    unsigned immediate = 0;
    for (unsigned i = 0; i < f.Count; ++i) {
        if (i != 0) out = PutSeparator(out);
        const FastOperand& op = f.Ops[i];
        out = PutAnyOperand<kIs64, kEvex>(out, op, d, immediate);
        if (op.Kind == FastKind::Imm || op.Kind == FastKind::ImmSx || op.Kind == FastKind::Rel ||
            op.Kind == FastKind::Is4)
            ++immediate;
    }
    return out;
}

// Writes the text of an instruction the fast path took, zero-terminated, into text (the record's).
template <bool kIs64, bool kEvex>
[[gnu::always_inline]] inline void WriteText(const FastRow& f, const Found& d, char* text) {
    char* out = text;
    std::memcpy(out, f.Mnemonic, 16);
    out += f.Advance;
    const FastOperand* ops = f.Ops;
    switch (f.Shape) {
        case FastShape::None:
            break;
        case FastShape::RegRm:
            out = PutOperand<FastKind::Reg, kIs64, kEvex>(out, ops[0], d, 0);
            out = PutOperand<FastKind::Rm, kIs64, kEvex>(PutSeparator(out), ops[1], d, 0);
            break;
        case FastShape::RmReg:
            out = PutOperand<FastKind::Rm, kIs64, kEvex>(out, ops[0], d, 0);
            out = PutOperand<FastKind::Reg, kIs64, kEvex>(PutSeparator(out), ops[1], d, 0);
            break;
        case FastShape::Rm:
            out = PutOperand<FastKind::Rm, kIs64, kEvex>(out, ops[0], d, 0);
            break;
        case FastShape::RmImm:
            out = PutOperand<FastKind::Rm, kIs64, kEvex>(out, ops[0], d, 0);
            out = PutOperand<FastKind::Imm, kIs64, kEvex>(PutSeparator(out), ops[1], d, 0);
            break;
        case FastShape::RmImmSx:
            out = PutOperand<FastKind::Rm, kIs64, kEvex>(out, ops[0], d, 0);
            out = PutOperand<FastKind::ImmSx, kIs64, kEvex>(PutSeparator(out), ops[1], d, 0);
            break;
        case FastShape::Rel:
            out = PutOperand<FastKind::Rel, kIs64, kEvex>(out, ops[0], d, 0);
            break;
        case FastShape::OpReg:
            out = PutOperand<FastKind::OpReg, kIs64, kEvex>(out, ops[0], d, 0);
            break;
        case FastShape::OpRegImm:
            out = PutOperand<FastKind::OpReg, kIs64, kEvex>(out, ops[0], d, 0);
            out = PutOperand<FastKind::Imm, kIs64, kEvex>(PutSeparator(out), ops[1], d, 0);
            break;
        case FastShape::RegVvvvRm:
            out = PutOperand<FastKind::Reg, kIs64, kEvex>(out, ops[0], d, 0);
            out = PutOperand<FastKind::Vvvv, kIs64, kEvex>(PutSeparator(out), ops[1], d, 0);
            out = PutOperand<FastKind::Rm, kIs64, kEvex>(PutSeparator(out), ops[2], d, 0);
            break;
        case FastShape::General: {
            // A copy of its own, so that the instruction's fields stay in registers on the other ways.
            const Found copy = d;
            out = PutOperands<kIs64, kEvex>(out, f, copy);
            break;
        }
        default:
            // Every row's shape is one of the above (ShapeOf): no range check before the jump.
            __builtin_unreachable();
    }
    *out = 0;
}

// What a first byte is to the fast path: a prefix it takes, one it leaves to the general path, an
// escape, or an opcode of the one-byte map. In 32-bit code 40 to 4F are opcodes.
enum ByteKind : uint8_t {
    kPlainOpcode,
    kEscape0F,
    kEscapeVex,    // C4 or C5: VEX, or in 32-bit code les or lds
    kEscapeEvex,   // 62: EVEX, or in 32-bit code bound
    kEscapeOther,  // 8F: XOP, or pop
    kPrefix66,
    kPrefixRepeat,
    kPrefixRex,
    kPrefixSegment,
    kPrefixOther,
};

template <bool kIs64>
constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    if (kIs64)
        for (unsigned b = 0x40; b < 0x50; ++b) kinds[b] = kPrefixRex;
    kinds[0x0F] = kEscape0F;
    kinds[0xC4] = kinds[0xC5] = kEscapeVex;
    kinds[0x62] = kEscapeEvex;
    kinds[0x8F] = kEscapeOther;
    kinds[0x66] = kPrefix66;
    kinds[0xF2] = kinds[0xF3] = kPrefixRepeat;
    // Segments in 64-bit code only: there they pad the common nops and name the thread's data; in
    // 32-bit code taking them cost more than it saved.
    for (unsigned b : {0x26u, 0x2Eu, 0x36u, 0x3Eu, 0x64u, 0x65u})
        kinds[b] = kIs64 ? kPrefixSegment : kPrefixOther;
    kinds[0xF0] = kinds[0x67] = kPrefixOther;
    return kinds;
}();

// A REX byte's bits (its low four) as fastext holds them, with the bit that says a REX byte stood.
constexpr std::array<uint16_t, 16> kRexExt = [] {
    std::array<uint16_t, 16> ext{};
    for (unsigned r = 0; r < 16; ++r)
        ext[r] = static_cast<uint16_t>(fastext::kRex | (r & 8 ? fastext::kW : 0) | (r & 4 ? fastext::kR : 0) |
                                       (r & 2 ? fastext::kX : 0) | (r & 1 ? fastext::kB : 0));
    return ext;
}();

template <bool kIs64, bool kText>
int32_t RunEvex(InstructionRecord* record, Instruction* insn);

// The unit of an EVEX 8-bit displacement: the memory operand's bytes.
inline unsigned Scale8(const FastRow& f, unsigned variant) {
    const unsigned bytes = kBytesOf[static_cast<unsigned>(f.MemorySize)][variant];
    return bytes ? bytes : 1;
}

// Decodes the instruction at record->CodePtr and returns its length, or returns 0, having written
// nothing, where the general path must decode it. With kText it writes the record's outputs and
// text; without, the record's outputs and insn, field for field as the general path fills it (insn
// must be as that path starts it). Reads no byte that is not the instruction's.
template <bool kIs64, bool kText, bool kEvex = false>
[[gnu::always_inline]] inline int32_t Run(InstructionRecord* record, Instruction* insn) {
    // Within 15 bytes of the block's end the general path finds which end a read would pass.
    if (record->BlockSize - 1u < kMaxLength - 1u) return 0;
    const uint8_t* p = record->CodePtr;
    uint32_t at = 0;
    bool operandPrefix = false;
    uint8_t repeat = 0, rex = 0, segment = 0;
    unsigned column = 0;  // the mandatory prefix's in a map's selection: none, 66, F3, F2
    unsigned rexExt = 0;  // the REX byte's bits as fastext holds them
    uint8_t b = p[0];
    ByteKind kind = kByteKinds<kIs64>[b];
    while (kind >= kPrefix66) {
        if (kind == kPrefixRex) {
            rex = b;
            rexExt = kRexExt[b & 15];
        } else if (kind == kPrefixOther) {
            return 0;
        } else {
            rex = 0;
            rexExt = 0;
            if (kind == kPrefix66) {
                operandPrefix = true;
                if (column == 0) column = 1;
            } else if (kind == kPrefixRepeat) {
                // The last of F2 and F3 is the mandatory prefix, whatever 66 says.
                repeat = b;
                column = b == 0xF3 ? 2 : 3;
            } else if (!kIs64) {
                return 0;
            } else if (b >= 0x64 || (segment != 0x64 && segment != 0x65)) {
                // In 64-bit code 26, 2E, 36 and 3E do nothing, so an fs or gs before them stays.
                segment = b;
            }
        }
        // Four at most: with them the longest read (a VEX instruction's displacement) stays inside
        // 15 bytes.
        if (++at > 4) return 0;
        b = p[at];
        kind = kByteKinds<kIs64>[b];
    }
    constexpr unsigned kMode = kIs64 ? fastext::kIs64 : 0u;
    unsigned ext = kMode | rexExt;
    // Where a row's operand size for 66 and REX.W stands in its SizeCodes.
    const unsigned sizeShift = (operandPrefix ? 2u : 0u) | (rexExt & fastext::kW ? 4u : 0u);
    unsigned vvvv = 0;
    bool vex = false;
    constexpr bool evex = kEvex;
    unsigned map = kMapLegacy;
    const FastMapView* view = &kLegacyFast;
    if (kind != kPlainOpcode) {
        if (kind == kEscape0F) {
            b = p[++at];
            map = kMap0F;
            view = &kLegacy0FFast;
            if (b == 0x38) {
                map = kMap0F38;
                view = &kLegacy0F38Fast;
                b = p[++at];
            } else if (b == 0x3A) {
                map = kMap0F3A;
                view = &kLegacy0F3AFast;
                b = p[++at];
            } else if (b == 0x0F) {
                return 0;
            }
        } else if (kind == kEscapeVex && (kIs64 || p[at + 1] >= 0xC0)) {
            if ((column | rexExt) != 0) return 0;
            const bool three = b == 0xC4;
            const uint8_t p1 = p[at + 1];
            const uint8_t last = three ? p[at + 2] : p1;
            map = kMapVex0F;
            view = &kVex0FFast;
            if (three) {
                const unsigned selector = p1 & 0x1Fu;
                if (selector == 2) {
                    map = kMapVex0F38;
                    view = &kVex0F38Fast;
                } else if (selector == 3) {
                    map = kMapVex0F3A;
                    view = &kVex0F3AFast;
                } else if (selector != 1) {
                    return 0;
                }
                static_assert(fastext::kR == fastext::kB << 2 && fastext::kX == fastext::kB << 1);
                if (kIs64) ext |= (~p1 >> 5 & 7u) * fastext::kB;
                ext |= last >> 4 & fastext::kW;
            } else if (kIs64) {
                ext |= (~p1 >> 7 & 1u) * fastext::kR;
            }
            vex = true;
            vvvv = ~last >> 3 & 0xFu;
            ext |= (last >> 2 & 1u) << fastext::kLShift;
            column = last & 3u;
            at += three ? 3 : 2;
            b = p[at];
        } else if (kind == kEscapeEvex && (kIs64 || p[at + 1] >= 0xC0)) {
            // EVEX in a decoder of its own, so that the others do not pay for its fields.
            if constexpr (!kEvex) return RunEvex<kIs64, kText>(record, insn);
            if ((column | rexExt) != 0) return 0;
            const uint8_t p0 = p[at + 1], p1 = p[at + 2], p2 = p[at + 3];
            // The reserved bits, and the mask, zeroing and b (with its broadcast or rounding), are
            // the general path's; so is L'L 3, which no form takes.
            if ((p0 & 0x08) || !(p1 & 0x04) || (p2 & 0x97) || (p2 & 0x60) == 0x60) return 0;
            const unsigned selector = p0 & 7u;
            if (selector == 1) {
                map = kMapEvex0F;
                view = &kEvex0FFast;
            } else if (selector == 2) {
                map = kMapEvex0F38;
                view = &kEvex0F38Fast;
            } else if (selector == 3) {
                map = kMapEvex0F3A;
                view = &kEvex0F3AFast;
            } else {
                return 0;
            }
            if (kIs64) {
                ext |= (~p0 >> 5 & 7u) * fastext::kB;
                if (!(p0 & 0x10)) ext |= fastext::kRegHigh;
                if (!(p0 & 0x40)) ext |= fastext::kRmHigh;
                if (!(p2 & 0x08)) ext |= fastext::kVvvvHigh;
            } else if (!(p2 & 0x08)) {
                return 0;  // outside 64-bit code V' must be 1
            }
            ext |= (p1 >> 4 & fastext::kW) | (p2 >> 5 & 3u) << fastext::kLShift;
            vex = true;
            vvvv = ~p1 >> 3 & 0xFu;
            column = p1 & 3u;
            at += 4;
            b = p[at];
        } else if (kind == kEscapeOther && (p[at + 1] & 0x1F) >= 8) {
            return 0;
        }
    }
    const FastSelect select = view->Select[b * 4u + column];
    const uint8_t opcode = b;
    const uint32_t modrmAt = ++at;
    // Without a block size the instruction's own bytes are all that may be read: no ModRM byte
    // is read where the opcode has none.
    const uint8_t modrm = select.ModRm ? p[modrmAt] : 0;
    const unsigned local = kModRmLocal[modrm] | ext << fastext::kLocalShift;
    const uint16_t choice = view->Choices[select.Base + ((local & select.Mask) >> select.Shift)];
    if (choice == kNoFastRow) return 0;
    const FastRow& f = view->Fast[choice];
    if ((vvvv != 0 || (kEvex && (ext & fastext::kVvvvHigh))) && (f.Flags & kFastVvvvZero)) return 0;
    if (kEvex && (ext & fastext::kRegHigh) && (f.Flags & kFastGprReg)) return 0;
    unsigned segmentIndex = 0;
    if (kIs64 && segment != 0) [[unlikely]] {
        // The prefix words a segment may make ("notrack", "fs lodsb") are the general path's.
        if (segment == 0x3E && (f.Flags & kFastNoTrack)) return 0;
        if (!(f.Flags & kFastAddressOnly)) segmentIndex = kSegmentIndex<kIs64>[segment];
        if (segmentIndex != 0 && (f.Flags & kFastImplicitSegment)) return 0;
    }

    const unsigned sizeCode = f.SizeCodes[kIs64 ? 1 : 0] >> sizeShift & 3u;
    if (select.ModRm) {
        const unsigned tail = kModRmTail[modrm];
        at += 1 + (tail & 0x7F);
        if ((tail & 0x80) && (p[modrmAt + 1] & 7) == 5 && modrm < 0x40) at += 4;
    }
    const unsigned variant = sizeCode | (ext & (kIs64 ? 0x7Cu : 0x74u));
    uint32_t size0 = 0, size1 = 0;
    uint64_t immediate0 = 0, immediate1 = 0;
    const unsigned fields = f.Fields;
    const auto read = [p](uint32_t from, uint32_t size) -> uint64_t {
        const uint8_t* q = p + from;
        switch (size) {
            case 1:
                return q[0];
            case 2:
                return uint32_t{q[0]} | uint32_t{q[1]} << 8;
            case 4:
                return Load32(q);
            default:
                return Load32(q) | uint64_t{Load32(q + 4)} << 32;
        }
    };
    if (fields != 0) {
        size0 = kBytesOf[static_cast<unsigned>(f.FieldSize[0])][variant];
        if (fields > 1) size1 = kBytesOf[static_cast<unsigned>(f.FieldSize[1])][variant];
        if (at + size0 + size1 > kMaxLength) return 0;
        immediate0 = read(at, size0);
        at += size0;
        if (fields > 1) {
            immediate1 = read(at, size1);
            at += size1;
        }
    }

    record->BranchKind = f.Branch;
    record->BranchCondition = f.Condition;
    uint64_t target = 0;
    const uint32_t operandSize = 16u << sizeCode;
    if (f.Flags & kFastRelative) {
        const bool first = f.RelativeField == 0;
        target = AddressOf(record) + at + SignExtend(first ? immediate0 : immediate1, first ? size0 : size1);
        if (!kIs64) target &= operandSize == 16 ? 0xFFFF : 0xFFFFFFFF;
    }
    record->BranchTarget = target;
    if constexpr (kText) {
        Found d;
        d.ModRm = p + modrmAt;
        d.Ext = ext;
        d.Variant = variant;
        d.Vvvv = vvvv;
        d.Opcode = opcode;
        d.Segment = segmentIndex;
        if constexpr (kEvex) d.Scale8 = Scale8(f, variant);
        d.Record = record;
        d.Length = at;
        d.Immediate0 = immediate0;
        d.Immediate1 = immediate1;
        d.ImmediateSize0 = size0;
        d.ImmediateSize1 = size1;
        WriteText<kIs64, kEvex>(f, d, record->Text);
    } else {
        record->Text[0] = 0;
        insn->Address = AddressOf(record);
        insn->Form = view->Rows + f.Row;
        insn->Length = at;
        insn->Is64 = kIs64;
        insn->OperandPrefix = operandPrefix;
        insn->Repeat = repeat;
        insn->Segment = segment;
        insn->Rex = rex;
        insn->Vex = vex;
        insn->Evex = evex;
        insn->RegHigh = static_cast<uint8_t>(RegHigh(ext));
        insn->VvvvHigh = static_cast<uint8_t>(VvvvHigh(ext));
        insn->Pp = static_cast<uint8_t>(vex ? column : 0);
        insn->R = static_cast<uint8_t>(RegExtension(ext));
        insn->X = static_cast<uint8_t>(IndexExtension(ext));
        insn->B = static_cast<uint8_t>(BaseExtension(ext));
        insn->W = ext & fastext::kW;
        insn->L = static_cast<uint8_t>(ext >> fastext::kLShift & 3);
        insn->Vvvv = static_cast<uint8_t>(vvvv);
        insn->Map = static_cast<uint8_t>(map);
        insn->Opcode = opcode;
        insn->OperandSize = operandSize;
        insn->AddressSize = kIs64 ? 64 : 32;
        insn->HasModRm = select.ModRm;
        if (select.ModRm) {
            insn->Mod = modrm >> 6;
            insn->RegField = modrm >> 3 & 7;
            insn->RmField = modrm & 7;
            if (modrm < 0xC0) {
                insn->Memory = true;
                const unsigned mod = modrm >> 6, rm = modrm & 7u;
                const uint8_t* q = p + modrmAt + 1;
                unsigned dispSize = mod == 1 ? 1 : mod == 2 ? 4 : 0;
                if (rm == 4) {
                    const unsigned sib = *q++;
                    const unsigned i = (sib >> 3 & 7) | IndexExtension(ext);
                    insn->Scale = static_cast<uint8_t>(1u << (sib >> 6));
                    insn->Index = static_cast<uint8_t>(i == 4 ? 0xFF : i);
                    insn->Base = static_cast<uint8_t>((sib & 7) | BaseExtension(ext));
                    if ((sib & 7) == 5 && mod == 0) {
                        insn->Base = 0xFF;
                        dispSize = 4;
                    }
                } else if (rm == 5 && mod == 0) {
                    insn->Base = 0xFF;
                    insn->RipRelative = kIs64;
                    dispSize = 4;
                } else {
                    insn->Base = static_cast<uint8_t>(rm | BaseExtension(ext));
                }
                if (dispSize == 1) {
                    insn->Displacement = static_cast<int8_t>(q[0]) * int64_t{evex ? Scale8(f, variant) : 1};
                } else if (dispSize == 4) {
                    insn->Displacement = static_cast<int32_t>(Load32(q));
                }
                insn->DisplacementSize = static_cast<uint8_t>(dispSize);
            }
        }
        insn->ImmediateCount = static_cast<uint8_t>(fields);
        if (fields != 0) {
            insn->Immediate[0] = immediate0;
            insn->ImmediateSize[0] = static_cast<uint8_t>(size0);
        }
        if (fields > 1) {
            insn->Immediate[1] = immediate1;
            insn->ImmediateSize[1] = static_cast<uint8_t>(size1);
        }
    }
    return static_cast<int32_t>(at);
}

template <bool kIs64, bool kText>
[[gnu::noinline]] int32_t RunEvex(InstructionRecord* record, Instruction* insn) {
    return Run<kIs64, kText, true>(record, insn);
}

}  // namespace vudu::modern::fast
