// What the modern decoder's fast path reads instead of the rows: for each opcode and mandatory
// prefix of a map, the row as one table read, and for each row it can decode, the operands and
// the mnemonic in the form its text writer copies. All of it is worked out from the rows when a
// map is compiled, so that an opcode is still written once, in its row.
//
// The fast path takes an instruction only when its row follows from the opcode, the mandatory
// prefix and a few bits (ModRM.rm and reg, the register form, W, L, the mode, REX.B) alone, and the
// row is of the common kinds; for everything else the table says "general path", which decodes it
// exactly.
#pragma once

#include <cstdint>

#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

// How the fast path finds an operand and writes it.
enum class FastKind : uint8_t {
    Reg,    // ModRM.reg
    Rm,     // ModRM.rm, a register or memory (the row's key has already chosen the form)
    Vvvv,   // VEX's or EVEX's vvvv
    OpReg,  // the opcode's low three bits
    Fixed,  // a register of the row
    Imm,    // an immediate, shown as read
    ImmSx,  // an immediate, sign-extended to the operand size
    Rel,    // a relative branch's target
    One,    // the shifts' 1
    Is4,    // a register in an immediate byte's high four bits
};

// The operand lists the text writer writes without looking at each operand's kind; the others
// go through its general loop.
enum class FastShape : uint8_t {
    General,
    None,       // no operands
    RegRm,      // ModRM.reg, ModRM.rm
    RmReg,      // ModRM.rm, ModRM.reg
    Rm,         // ModRM.rm
    RmImm,      // ModRM.rm, an immediate as read
    RmImmSx,    // ModRM.rm, a sign-extended immediate
    Rel,        // a branch target
    OpReg,      // the opcode's register
    OpRegImm,   // the opcode's register, an immediate as read
    RegVvvvRm,  // ModRM.reg, vvvv, ModRM.rm
};

// A register operand's file: for general registers the Size, for the others kFastClassCodes plus
// the Class, so that one table turns it and the instruction's variant into a file of names.
inline constexpr uint8_t kFastClassCodes = 32;
inline constexpr uint8_t kFastRegisterCodes = kFastClassCodes + 16;

struct FastOperand {
    FastKind Kind = FastKind::One;
    uint8_t Register = 0;    // the register code of a register operand (also of Rm's register form)
    Size Memory = Size::S0;  // the size of Rm's memory form, and of an immediate's field
    uint8_t Number = 0;      // a Fixed register's number
};

enum FastFlag : uint8_t {
    kFastVvvvZero = 1 << 0,         // vvvv must be 1111 for this row; another row may take it otherwise
    kFastRelative = 1 << 1,         // a relative branch
    kFastAddressOnly = 1 << 2,      // kAddressOnly: no segment shown
    kFastNoTrack = 1 << 3,          // kNoTrack: 3E is a prefix word
    kFastImplicitSegment = 1 << 4,  // kImplicitSegment: a segment is a prefix word
    kFastGprReg = 1 << 5,           // a general register in ModRM.reg, which EVEX's R' may not extend
};

// The most operands the fast path writes, and the longest text it lets a row write: with the
// blank after the last piece that a word move may reach, it stays inside the caller's text.
inline constexpr unsigned kFastOperands = 4;
inline constexpr unsigned kFastTextLength = 72;

struct FastRow {
    char Mnemonic[16] = {};  // the mnemonic and the blank after it, padded for one 16-byte move
    uint8_t Advance = 0;     // the mnemonic's length, with the blank when operands follow
    uint8_t Count = 0;       // operands
    uint8_t Flags = 0;       // FastFlag
    uint8_t Fields = 0;      // immediates and branch displacements after ModRM, in operand order
    FastShape Shape = FastShape::General;
    // The operand size (0: 16, 1: 32, 2: 64 bits) in 32-bit code (byte 0) and 64-bit code (byte 1),
    // two bits for each of 66 (bit 0 of the index) and REX.W (bit 1).
    uint8_t SizeCodes[2] = {};
    uint16_t Row = 0;    // the row's index in its map
    uint8_t Branch = 0;  // the row's branch outputs, beside the rest
    int8_t Condition = 0;
    uint8_t RelativeField = 0;
    Size FieldSize[2] = {};      // their sizes
    Size MemorySize = Size::S0;  // the memory operand's, the unit of an EVEX 8-bit displacement
    FastOperand Ops[kFastOperands] = {};
};

// The fast path's view of an opcode under one mandatory prefix: its row is
// Choices[Base + ((local & Mask) >> Shift)], local holding ModRM.rm (bits 0-2), ModRM.reg (3-5),
// the register form (6) and above them the prefix bits of fastext shifted by kLocalShift.
struct FastSelect {
    uint16_t Base = 0;  // 0: Choices[0], the general path's for every form of the opcode
    uint16_t Mask = 0;
    uint8_t Shift = 0;
    bool ModRm = false;  // the opcode has a ModRM byte
    uint16_t Unused = 0;
};

inline constexpr uint16_t kNoFastRow = 0xFFFF;

// The prefix bits the fast path carries in one word: a REX byte stood, W, 64-bit code, L, and the
// register extensions B, X and R (in VEX's order, so that its three bits are set in one move), and
// EVEX's fifth register bits. Bits 2 to 6 are those of the instruction's variant too
// (modern_fast.h), so that it is worked out with one mask.
namespace fastext {
inline constexpr uint32_t kRex = 0x4, kW = 0x8, kIs64 = 0x10, kLShift = 5, kB = 0x80, kX = 0x100, kR = 0x200;
// EVEX's fifth register bits: of ModRM.reg (R'), of vvvv (V') and of a register ModRM.rm (X).
inline constexpr uint32_t kRegHigh = 0x400, kVvvvHigh = 0x800, kRmHigh = 0x1000;
inline constexpr uint32_t kLocalShift = 5;
}  // namespace fastext

namespace fastkey {
inline constexpr uint32_t kRm = 0x7, kReg = 0x38, kRegister = 0x40, kW = fastext::kW << fastext::kLocalShift,
                          kIs64 = fastext::kIs64 << fastext::kLocalShift,
                          kLShift = fastext::kLShift + fastext::kLocalShift,
                          kB = fastext::kB << fastext::kLocalShift;
// The most rows one opcode and prefix may select among: more (an opcode that tests the mode, ModRM.reg
// and ModRM.rm together) is left to the general path.
inline constexpr unsigned kMostChoices = 256;
}  // namespace fastkey

struct FastMapView {
    const Row* Rows;
    const FastSelect* Select;  // [opcode * 4 + mandatory prefix: none, 66, F3, F2]
    const uint16_t* Choices;   // indices into Fast
    const FastRow* Fast;
};

namespace fastbuild {

constexpr bool IsVectorClass(Class cls) { return cls >= Class::Xmm && cls <= Class::VecH; }

// The longest text of an operand, for the bound on a row's text.
constexpr unsigned LongestText(const Operand& op) {
    switch (op.Kind) {
        case From::Rm:
        case From::Mem:
            // "zmmword ptr fs:[r15+r15*8-80000000h]", or a RIP-relative target of 64 bits.
            return 36;
        case From::Imm:
            // "0FFh", "0FFFFh", "0FFFFFFFFh", or 64 bits.
            return op.Sz == Size::B                       ? 4
                   : op.Sz == Size::W                     ? 6
                   : op.Sz == Size::D || op.Sz == Size::Z ? 10
                                                          : 18;
        case From::ImmSx:
        case From::Rel:
            return 18;
        case From::One:
            return 1;
        default:
            return 5;  // "r15d", "xmm15", "st7"
    }
}

// Whether the fast path can decode and write a row. It leaves to the general path the checked
// register classes, the mnemonics with alternatives, EVEX, every flag that changes more than the
// operand size (as long as its prefix is absent, which the fast path checks), the fields it does
// not read (offsets, far pointers, the immediate of vpermil2ps) and texts too long for its moves.
constexpr bool Eligible(const Row& row) {
    constexpr uint32_t kAllowed = kModRm | kDefault64 | kForce64 | kLockable | kRep | kRepCond | kBnd |
                                  kNoTrack | kHleWithoutLock | kHleRelease | kAddressOnly | kImplicitSegment |
                                  kNoVvvvCheck;
    if (row.Traits & (kTraitChecked | kTraitAlternatives)) return false;
    if (row.Flags & ~kAllowed) return false;
    // EVEX: the fast path takes no mask, zeroing or b, so only a form that needs a mask is out.
    if (row.Evex & kMaskRequired) return false;
    // A mandatory F2 or F3 is taken by the row; it must not show as a prefix word too.
    if ((row.Pfx == kPfxF2 || row.Pfx == kPfxF3) &&
        (row.Flags & (kRep | kRepCond | kBnd | kHleWithoutLock | kHleRelease)))
        return false;
    if (row.MnemonicLength > 15) return false;
    unsigned length = row.MnemonicLength;
    unsigned count = 0;
    for (const Operand& op : row.Ops) {
        if (op.Kind == From::None) break;
        ++count;
        length += LongestText(op) + 2;
        switch (op.Kind) {
            case From::Reg:
            case From::Rm:
            case From::Mem:
            case From::RmReg:
            case From::Vvvv:
            case From::OpReg:
            case From::Fixed:
                if (op.Cls != Class::None && op.Cls != Class::Gpr && op.Cls != Class::Mmx &&
                    op.Cls != Class::St && !IsVectorClass(op.Cls))
                    return false;
                if (op.Kind == From::Fixed && op.Cls != Class::Gpr && op.Cls != Class::St) return false;
                if ((op.Kind == From::Reg || op.Kind == From::RmReg || op.Kind == From::Vvvv ||
                     op.Kind == From::OpReg) &&
                    op.Cls == Class::None)
                    return false;
                break;
            case From::Imm:
            case From::ImmSx:
            case From::Rel:
            case From::One:
                break;
            case From::Is4:
                if (!IsVectorClass(op.Cls)) return false;
                break;
            default:
                return false;
        }
    }
    // Operands after the first None are not written; a row never has them, but the fast path
    // would not read them either.
    if (count > kFastOperands) return false;
    return length <= kFastTextLength;
}

constexpr uint8_t RegisterCode(const Operand& op) {
    if (op.Cls == Class::Gpr) return static_cast<uint8_t>(op.Sz);
    return static_cast<uint8_t>(kFastClassCodes + static_cast<uint8_t>(op.Cls));
}

constexpr FastShape ShapeOf(const FastRow& f) {
    const auto is = [&f](FastKind a, FastKind b = FastKind::One, FastKind c = FastKind::One) {
        const unsigned count = b == FastKind::One ? 1u : c == FastKind::One ? 2u : 3u;
        return f.Count == count && f.Ops[0].Kind == a && (count < 2 || f.Ops[1].Kind == b) &&
               (count < 3 || f.Ops[2].Kind == c);
    };
    if (f.Count == 0) return FastShape::None;
    if (is(FastKind::Reg, FastKind::Rm)) return FastShape::RegRm;
    if (is(FastKind::Rm, FastKind::Reg)) return FastShape::RmReg;
    if (is(FastKind::Rm)) return FastShape::Rm;
    if (is(FastKind::Rm, FastKind::Imm)) return FastShape::RmImm;
    if (is(FastKind::Rm, FastKind::ImmSx)) return FastShape::RmImmSx;
    if (is(FastKind::Rel)) return FastShape::Rel;
    if (is(FastKind::OpReg)) return FastShape::OpReg;
    if (is(FastKind::OpReg, FastKind::Imm)) return FastShape::OpRegImm;
    if (is(FastKind::Reg, FastKind::Vvvv, FastKind::Rm)) return FastShape::RegVvvvRm;
    return FastShape::General;
}

constexpr FastRow MakeFastRow(const Row& row, unsigned index) {
    FastRow f;
    for (unsigned i = 0; i < row.MnemonicLength; ++i) f.Mnemonic[i] = row.Mnemonic[i];
    f.Row = static_cast<uint16_t>(index);
    f.Branch = row.Branch;
    f.Condition = row.Condition;
    f.RelativeField = row.RelativeField;
    if (!(row.Traits & kTraitVvvv) && !(row.Flags & kNoVvvvCheck)) f.Flags |= kFastVvvvZero;
    if (row.Traits & kTraitRelative) f.Flags |= kFastRelative;
    if (row.Flags & kAddressOnly) f.Flags |= kFastAddressOnly;
    if (row.Flags & kNoTrack) f.Flags |= kFastNoTrack;
    if (row.Flags & kImplicitSegment) f.Flags |= kFastImplicitSegment;
    bool memory = false;
    for (const Operand& op : row.Ops) {
        if (op.Kind == From::Reg && op.Cls == Class::Gpr) f.Flags |= kFastGprReg;
        if ((op.Kind == From::Rm || op.Kind == From::Mem) && !memory) {
            f.MemorySize = op.Sz;
            memory = true;
        }
    }
    for (const Operand& op : row.Ops) {
        if (op.Kind == From::None) break;
        FastOperand& out = f.Ops[f.Count++];
        out.Register = RegisterCode(op);
        out.Memory = op.Sz;
        out.Number = op.Number;
        switch (op.Kind) {
            case From::Reg:
                out.Kind = FastKind::Reg;
                break;
            case From::Rm:
            case From::Mem:
            case From::RmReg:
                out.Kind = FastKind::Rm;
                break;
            case From::Vvvv:
                out.Kind = FastKind::Vvvv;
                break;
            case From::OpReg:
                out.Kind = FastKind::OpReg;
                break;
            case From::Fixed:
                out.Kind = FastKind::Fixed;
                break;
            case From::Imm:
                out.Kind = FastKind::Imm;
                break;
            case From::ImmSx:
                out.Kind = FastKind::ImmSx;
                break;
            case From::Rel:
                out.Kind = FastKind::Rel;
                break;
            case From::Is4:
                out.Kind = FastKind::Is4;
                break;
            default:
                out.Kind = FastKind::One;
                break;
        }
        if (op.Kind == From::Imm || op.Kind == From::ImmSx || op.Kind == From::Rel)
            f.FieldSize[f.Fields++] = op.Sz;
        if (op.Kind == From::Is4) f.FieldSize[f.Fields++] = Size::B;
    }
    f.Shape = ShapeOf(f);
    for (unsigned is64 = 0; is64 < 2; ++is64) {
        for (unsigned i = 0; i < 4; ++i) {
            const bool operandPrefix = i & 1, w = i & 2;
            unsigned code = 1;
            if (is64 && ((row.Flags & kForce64) || w)) {
                code = 2;
            } else if (operandPrefix && row.Pfx != kPfx66) {
                code = 0;
            } else if (is64 && (row.Flags & kDefault64)) {
                code = 2;
            }
            f.SizeCodes[is64] = static_cast<uint8_t>(f.SizeCodes[is64] | code << (2 * i));
        }
    }
    if (f.Count != 0) f.Mnemonic[row.MnemonicLength] = ' ';
    f.Advance = static_cast<uint8_t>(row.MnemonicLength + (f.Count != 0 ? 1 : 0));
    return f;
}

// The key bits the fast path's local key stands for, by its bits.
constexpr uint32_t KeyOfLocal(unsigned local, unsigned prefix) {
    uint32_t k = (uint32_t{kPfxNone} + prefix) << key::kPrefixShift;
    k |= (local & fastkey::kRm) << key::kRmShift;
    k |= (local >> 3 & 7) << key::kRegShift;
    if (local & fastkey::kRegister) k |= key::kRegister;
    if (local & fastkey::kW) k |= key::kW;
    k |= (local >> fastkey::kLShift & 3) << key::kLShift;
    if (local & fastkey::kIs64) k |= key::kIs64;
    if (local & fastkey::kB) k |= key::kB;
    return k;
}

// The local key bits that stand for the row key's bits in mask; fails (returns false) when the
// mask tests what the local key does not hold (the RIP-relative form).
constexpr bool LocalMask(uint32_t mask, uint16_t& local) {
    static_assert(fastkey::kB < 0x10000, "the local key's mask is 16 bits");
    constexpr uint32_t kHeld = (0x7u << key::kPrefixShift) | key::kIs64 | key::kW | (0x3u << key::kLShift) |
                               key::kB | key::kVvvv | key::kVvvvHigh | (0x7u << key::kRegShift) |
                               key::kRegister | (0x7u << key::kRmShift) | key::kNever;
    if (mask & ~kHeld) return false;
    local = 0;
    if (mask & (0x7u << key::kRmShift)) local |= fastkey::kRm;
    if (mask & (0x7u << key::kRegShift)) local |= fastkey::kReg;
    if (mask & key::kRegister) local |= fastkey::kRegister;
    if (mask & key::kW) local |= fastkey::kW;
    if (mask & (0x1u << key::kLShift)) local |= 1u << fastkey::kLShift;
    if (mask & (0x2u << key::kLShift)) local |= 2u << fastkey::kLShift;
    if (mask & key::kIs64) local |= fastkey::kIs64;
    if (mask & key::kB) local |= fastkey::kB;
    return true;
}

struct FastSizes {
    unsigned Choices = 0;
    unsigned Rows = 0;
};

constexpr unsigned LowestBit(uint16_t mask) {
    unsigned shift = 0;
    while (mask != 0 && !(mask & (1u << shift))) ++shift;
    return shift;
}

// Walks every opcode and mandatory prefix of a map, calling visit(opcode, prefix, local mask,
// first row) where the fast path can select the row. legacy: a map of legacy prefixes, where F2
// and F3 count as mandatory only for a row that asks for them.
template <unsigned N, typename Visit>
constexpr void ForEachSelect(const Row (&rows)[N], const RowKey (&keys)[N], const uint16_t (&first)[257],
                             Visit visit) {
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const unsigned begin = first[opcode], end = first[opcode + 1];
        if (begin == end) continue;
        uint32_t mask = 0;
        for (unsigned r = begin; r < end; ++r) mask |= keys[r].Mask;
        if (!keys[begin].ModRm) mask &= ~key::kModRmBits;
        uint16_t local = 0;
        if (!LocalMask(mask, local)) continue;
        if ((local >> LowestBit(local)) + 1u > fastkey::kMostChoices) continue;
        for (unsigned prefix = 0; prefix < 4; ++prefix) visit(opcode, prefix, local, begin, end);
    }
    (void)rows;
}

// The row the general path finds for the local key (vvvv 1111, not RIP-relative), or N.
template <unsigned N>
constexpr unsigned FindLocal(const RowKey (&keys)[N], unsigned begin, unsigned end, unsigned local,
                             unsigned prefix) {
    const uint32_t k = KeyOfLocal(local, prefix);
    const uint32_t tested = keys[begin].ModRm ? ~0u : ~key::kModRmBits;
    for (unsigned r = begin; r < end; ++r)
        if (((k ^ keys[r].Value) & keys[r].Mask & tested) == 0) return r;
    return N;
}

// Whether the fast path takes row r under the prefix: F2 and F3 in a legacy map only where the
// row takes them as its mandatory prefix.
template <unsigned N>
constexpr bool Takes(const Row (&rows)[N], unsigned r, unsigned prefix, bool legacy) {
    if (r == N || !Eligible(rows[r])) return false;
    if (legacy && prefix >= 2 && rows[r].Pfx != kPfxF3 && rows[r].Pfx != kPfxF2) return false;
    return true;
}

template <unsigned N>
constexpr FastSizes CountFast(const Row (&rows)[N], const RowKey (&keys)[N], const uint16_t (&first)[257]) {
    FastSizes sizes;
    sizes.Choices = 1;  // Choices[0]: the general path's
    ForEachSelect(rows, keys, first, [&sizes](unsigned, unsigned, uint16_t local, unsigned, unsigned) {
        sizes.Choices += (local >> LowestBit(local)) + 1u;
    });
    for (const Row& row : rows)
        if (Eligible(row)) ++sizes.Rows;
    return sizes;
}

}  // namespace fastbuild

template <unsigned N, unsigned C, unsigned F>
struct FastIndex {
    FastSelect Select[256 * 4] = {};
    uint16_t Choices[C == 0 ? 1 : C] = {};
    FastRow Fast[F == 0 ? 1 : F] = {};
};

// Not constexpr: reaching it while a map's fast index is built stops the compilation.
void MoreChoicesThanAnIndexHolds();

// Builds a map's fast index from its rows and their index; sizes from CountFast.
template <unsigned C, unsigned F, unsigned N>
consteval FastIndex<N, C, F> IndexFast(const Row (&rows)[N], const RowKey (&keys)[N],
                                       const uint16_t (&first)[257], bool legacy) {
    using namespace fastbuild;
    FastIndex<N, C, F> index;
    uint16_t fastOf[N] = {};
    unsigned fast = 0;
    for (unsigned r = 0; r < N; ++r) {
        fastOf[r] = kNoFastRow;
        if (!Eligible(rows[r])) continue;
        index.Fast[fast] = MakeFastRow(rows[r], r);
        fastOf[r] = static_cast<uint16_t>(fast++);
    }
    index.Choices[0] = kNoFastRow;
    unsigned next = 1;
    ForEachSelect(rows, keys, first,
                  [&](unsigned opcode, unsigned prefix, uint16_t local, unsigned begin, unsigned end) {
                      const unsigned shift = LowestBit(local);
                      const unsigned span = (local >> shift) + 1u;
                      bool any = false;
                      for (unsigned i = 0; i < span; ++i) {
                          const unsigned value = i << shift;
                          uint16_t choice = kNoFastRow;
                          if ((value & ~unsigned{local}) == 0) {
                              const unsigned r = FindLocal(keys, begin, end, value, prefix);
                              if (Takes(rows, r, prefix, legacy)) choice = fastOf[r];
                          }
                          if (choice != kNoFastRow) any = true;
                          index.Choices[next + i] = choice;
                      }
                      FastSelect& s = index.Select[opcode * 4 + prefix];
                      if (any) {
                          s.Base = static_cast<uint16_t>(next);
                          s.Mask = local;
                          s.Shift = static_cast<uint8_t>(shift);
                          s.ModRm = keys[begin].ModRm;
                      }
                      next += span;
                  });
    if (next > 0x10000) MoreChoicesThanAnIndexHolds();
    return index;
}

// Hidden: the engine's own, read without a detour through the shared library's address table. A
// Windows DLL has no such detour for its own data, and its object format no visibility to set.
#if defined(_WIN32)
#define VUDU_ENGINE_LOCAL
#else
#define VUDU_ENGINE_LOCAL [[gnu::visibility("hidden")]]
#endif
VUDU_ENGINE_LOCAL extern const FastMapView kLegacyFast;
VUDU_ENGINE_LOCAL extern const FastMapView kLegacy0FFast;
VUDU_ENGINE_LOCAL extern const FastMapView kLegacy0F38Fast;
VUDU_ENGINE_LOCAL extern const FastMapView kLegacy0F3AFast;
VUDU_ENGINE_LOCAL extern const FastMapView kVex0FFast;
VUDU_ENGINE_LOCAL extern const FastMapView kVex0F38Fast;
VUDU_ENGINE_LOCAL extern const FastMapView kVex0F3AFast;
VUDU_ENGINE_LOCAL extern const FastMapView kEvex0FFast;
VUDU_ENGINE_LOCAL extern const FastMapView kEvex0F38Fast;
VUDU_ENGINE_LOCAL extern const FastMapView kEvex0F3AFast;

}  // namespace vudu::modern
