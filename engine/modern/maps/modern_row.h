// The rows of the modern instruction set: one row per instruction form, written in the
// notation of the processor manuals' opcode tables, so that a reader can check each against
// them. A map holds its rows in opcode order; for one opcode the first row whose conditions
// all hold decodes the instruction.
#pragma once

#include <bit>
#include <cstdint>

#include "Disasm.h"

namespace vudu::modern {

// Where an operand comes from.
enum class From : uint8_t {
    None,
    Reg,     // ModRM.reg (with REX.R, VEX.R, EVEX.R')
    Rm,      // ModRM.rm: a register, or memory
    Mem,     // ModRM.rm, memory only: a register form does not match the row
    RmReg,   // ModRM.rm, register only: a memory form does not match the row
    Vvvv,    // VEX.vvvv or EVEX.vvvv
    OpReg,   // the low three bits of the opcode (with REX.B)
    Is4,     // bits 7:4 of a trailing immediate byte
    Imm4,    // bits 3:0 of the same byte, after the Is4 operand (vpermil2ps)
    Fixed,   // the register Number of the class
    Imm,     // an immediate of the Size read, shown at that size
    ImmSx,   // an immediate of the Size read (B or Z), sign-extended and shown at operand size
    Rel,     // a relative branch displacement of the Size read (B or Z)
    FarPtr,  // selector:offset, offset at operand size
    Moffs,   // a memory offset at address size
    One,     // the constant 1 of the shifts
};

// The register file an operand names.
enum class Class : uint8_t {
    None,  // memory only
    Gpr,
    Seg,
    Cr,
    Dr,
    Mmx,
    Xmm,
    Ymm,
    Zmm,
    VecL,  // xmm, ymm or zmm by the vector length
    VecH,  // half the vector length: xmm for 128 and 256 bits, ymm for 512
    Mask,
    Bnd,
    St,
    Tmm,  // AMX tiles
};

// The width of a register operand of class Gpr, and of every memory operand (its size keyword).
enum class Size : uint8_t {
    S0,    // no size keyword (lea, fxsave, prefetch hints that Zydis and the manuals leave bare)
    B,     // byte
    W,     // word
    D,     // dword
    Q,     // qword
    T,     // tbyte (10 bytes)
    X,     // xmmword
    Y,     // ymmword
    Zm,    // zmmword
    V,     // operand size: 16, 32 or 64
    Z,     // operand size, but 32 when it is 64 (immediates and rel of Iz, Jz)
    DQ,    // 64 with REX.W (VEX.W), else 32 ("y" in the manuals)
    Mode,  // 64 in 64-bit code, else 32 (mov to and from control registers)
    Addr,  // the address size (movdir64b's and clzero's address register)
    F6,    // six bytes, fword, whatever the operand size (sgdt, sidt, lgdt, lidt outside 64-bit code)
    Far,   // a far pointer in memory: dword, fword or tbyte by operand size
    Pair,  // two operand-sized words (bound): dword or qword
    VL,    // the vector length: xmmword, ymmword or zmmword
    VH,    // half the vector length: qword, xmmword or ymmword
    VQ,    // a quarter: dword, qword or xmmword
    VE,    // an eighth: word, dword or qword
    RvMw,  // register at operand size, memory a word (mov Ev, Sw; lar; sldt)
    RdMw,  // a 32-bit register or a word in memory (pinsrw, pextrw)
    RdMb,  // a 32-bit register or a byte in memory (pinsrb, pextrb)
    RyMd,  // register by DQ, memory a dword (extractps)
};

struct Operand {
    From Kind = From::None;
    Class Cls = Class::None;
    Size Sz = Size::S0;
    uint8_t Number = 0;  // of a Fixed register
};

// The mandatory prefix (legacy) or VEX/EVEX.pp a row asks for.
enum Prefix : uint8_t { kPfxAny, kPfxNone, kPfx66, kPfxF3, kPfxF2 };
enum ModMatch : uint8_t { ModAny, ModMem, ModReg };
enum ModeMatch : uint8_t { kModeAny, kOnly64, kNot64 };
inline constexpr uint8_t kAny = 0xFF;

enum RowFlag : uint32_t {
    kModRm = 1 << 0,         // has a ModRM byte although no operand or condition says so
    kDefault64 = 1 << 1,     // operand size 64 in 64-bit code unless 66 (push, pop, ...)
    kForce64 = 1 << 2,       // operand size 64 in 64-bit code, 66 ignored (near branches)
    kLockable = 1 << 3,      // lock is accepted with a memory destination; then F2 and F3 show as
                             // xacquire and xrelease
    kRep = 1 << 4,           // F3 shows as "rep"
    kRepCond = 1 << 5,       // F3 and F2 show as "repe" and "repne"
    kBnd = 1 << 6,           // F2 shows as "bnd"
    kNoTrack = 1 << 7,       // 3E shows as "notrack"
    kByAddress = 1 << 8,     // the mnemonic's alternatives go by address size, not operand size
    kVsib = 1 << 9,          // the memory operand's index is a vector register (gathers): of the memory
                             // operand's class where that is a vector class, else by the vector length
    kNoVvvvCheck = 1 << 10,  // VEX.vvvv need not be 1111 although no operand uses it
    kVsibHalf = 1 << 11,  // a gather's index register is half the vector length (dword indices, qword data)
    kRegisterForm = 1 << 12,    // ModRM.mod is ignored: always the register form (mov to and from CR, DR)
    kRexB = 1 << 13,            // only with REX.B (41 90 is xchg r8d, eax, not nop)
    kHleWithoutLock = 1 << 14,  // F2 and F3 show as xacquire and xrelease without lock too (xchg)
    kHleRelease = 1 << 15,      // F3 shows as xrelease before a store (mov)
    kAddressOnly = 1 << 16,     // the memory operand is an address, never accessed: no segment shown
    kElementDisp8 = 1 << 17,    // an EVEX 8-bit displacement counts in elements, not in the operand's
                                // size (expansions and compressions)
    kUnscaledIndex = 1 << 18,   // the SIB scale is ignored (bndldx, bndstx): not shown
    kSibMemory = 1 << 19,       // the memory operand must have a SIB byte (AMX tile loads and stores)
    kDistinctDestination = 1 << 20,  // the destination may not be a source register too
    kImplicitSegment = 1 << 21,      // a memory operand the text does not name takes the segment
                                     // override (string sources, xlat's table, maskmov's store)
    kRipRelative = 1 << 22,          // only with a RIP-relative memory operand (prefetchit0 and 1:
                                     // any other form is the hint nop)
    kDistinctRegisters = 1 << 23,    // no two register operands may be the same register (the AMX
                                     // dot products)
    kNoRipRelative = 1 << 24,        // a RIP-relative memory operand is undefined (bndmk, bndldx,
                                     // bndstx, which take a base register's value)
};

// What an EVEX form accepts from its prefix: a mask (aaa), zeroing (z), and through b a broadcast
// (memory forms), embedded rounding or suppressed exceptions (register forms).
enum EvexFlag : uint8_t {
    kMask = 1 << 0,
    kZeroing = 1 << 1,
    kBroadcast = 1 << 2,
    kRounding = 1 << 3,
    kSae = 1 << 4,
    kMaskRequired = 1 << 5,  // gathers and scatters: k0 is not allowed
    kIgnoresB = 1 << 6,      // b on the register form is ignored (exact conversions: no rounding)
};

// What a row's operands and mnemonic imply, worked out once when the table is built so that the
// decoder need not look through the operands for it.
enum RowTrait : uint8_t {
    kTraitModRm = 1 << 0,         // an operand comes from ModRM
    kTraitVvvv = 1 << 1,          // an operand comes from vvvv
    kTraitRelative = 1 << 2,      // a relative branch
    kTraitFields = 1 << 3,        // fields after ModRM: immediates, offsets, a far pointer
    kTraitChecked = 1 << 4,       // a register class whose numbers do not all exist
    kTraitForm = 1 << 5,          // an operand that is memory only or register only
    kTraitAlternatives = 1 << 6,  // the mnemonic holds "a|b|c"
};

// One instruction form. The mnemonic may hold alternatives "a|b|c" for operand (or, with
// kByAddress, address) sizes 16, 32 and 64.
struct Row {
    // Defined first: clang evaluates the chained conditions in constant expressions only when it
    // has seen this before them.
    template <typename Change>
    constexpr Row With(Change change) const {
        Row r = *this;
        change(r);
        return r;
    }

    uint8_t Opcode = 0;
    Prefix Pfx = kPfxAny;
    uint8_t Reg = kAny;
    ModMatch Mod = ModAny;
    uint8_t Rm = kAny;
    uint8_t W = kAny;
    uint8_t L = kAny;
    ModeMatch Mode = kModeAny;
    uint8_t Branch = VUDU_BRANCH_NONE;
    int8_t Condition = VUDU_CONDITION_NONE;
    uint32_t Flags = 0;
    uint8_t Evex = 0;            // EvexFlag
    uint8_t Element = 0;         // an element's bytes (broadcasts, kElementDisp8); 0: 4 with W0, 8 with W1
    uint8_t Traits = 0;          // RowTrait, worked out from the operands by R()
    uint8_t MnemonicLength = 0;  // worked out by R(): the text writer copies it without a search
    uint8_t FieldOperands = 0;   // by R(): a bit for each operand with a field after ModRM
    uint8_t RelativeField = 0;   // by R(): which of those fields a relative branch reads
    const char* Mnemonic = "";
    Operand Ops[5] = {};

    // The conditions, chained after R(...).
    constexpr Row Np() const {
        return With([](Row& r) { r.Pfx = kPfxNone; });
    }
    constexpr Row P66() const {
        return With([](Row& r) { r.Pfx = kPfx66; });
    }
    constexpr Row PF3() const {
        return With([](Row& r) { r.Pfx = kPfxF3; });
    }
    constexpr Row PF2() const {
        return With([](Row& r) { r.Pfx = kPfxF2; });
    }
    constexpr Row Ext(uint8_t reg) const {
        return With([reg](Row& r) { r.Reg = reg; });
    }
    constexpr Row MemOnly() const {
        return With([](Row& r) { r.Mod = ModMem; });
    }
    constexpr Row RegOnly() const {
        return With([](Row& r) { r.Mod = ModReg; });
    }
    constexpr Row RmIs(uint8_t rm) const {
        return With([rm](Row& r) {
            r.Mod = ModReg;
            r.Rm = rm;
        });
    }
    constexpr Row W0() const {
        return With([](Row& r) { r.W = 0; });
    }
    constexpr Row W1() const {
        return With([](Row& r) { r.W = 1; });
    }
    constexpr Row L0() const {
        return With([](Row& r) { r.L = 0; });
    }
    constexpr Row L1() const {
        return With([](Row& r) { r.L = 1; });
    }
    constexpr Row L2() const {
        return With([](Row& r) { r.L = 2; });
    }
    constexpr Row In64() const {
        return With([](Row& r) { r.Mode = kOnly64; });
    }
    constexpr Row Not64() const {
        return With([](Row& r) { r.Mode = kNot64; });
    }
    constexpr Row F(uint32_t flags) const {
        return With([flags](Row& r) { r.Flags |= flags; });
    }
    // EVEX: masking with zeroing (most forms), masking alone (stores, compares into a mask),
    // broadcast of an element (by W, or of the bytes given), rounding, suppressed exceptions.
    constexpr Row Mz() const {
        return With([](Row& r) { r.Evex |= kMask | kZeroing; });
    }
    constexpr Row Mk() const {
        return With([](Row& r) { r.Evex |= kMask; });
    }
    constexpr Row Kreq() const {
        return With([](Row& r) { r.Evex |= kMask | kMaskRequired; });
    }
    constexpr Row Bc(uint8_t element = 0) const {
        return With([element](Row& r) {
            r.Evex |= kBroadcast;
            r.Element = element;
        });
    }
    constexpr Row El(uint8_t element) const {
        return With([element](Row& r) { r.Element = element; });
    }
    constexpr Row Er() const {
        return With([](Row& r) { r.Evex |= kRounding | kSae; });
    }
    constexpr Row IgnoresB() const {
        return With([](Row& r) { r.Evex |= kIgnoresB; });
    }
    constexpr Row Sae() const {
        return With([](Row& r) { r.Evex |= kSae; });
    }
    constexpr Row Jump() const {
        return With([](Row& r) { r.Branch = VUDU_BRANCH_JUMP; });
    }
    constexpr Row Call() const {
        return With([](Row& r) { r.Branch = VUDU_BRANCH_CALL; });
    }
    constexpr Row Return() const {
        return With([](Row& r) { r.Branch = VUDU_BRANCH_RETURN; });
    }
    constexpr Row If(int8_t condition) const {
        return With([condition](Row& r) {
            r.Branch = VUDU_BRANCH_CONDITIONAL;
            r.Condition = condition;
        });
    }
};

constexpr Row R(uint8_t opcode, const char* mnemonic, Operand a = {}, Operand b = {}, Operand c = {},
                Operand d = {}, Operand e = {}) {
    Row r;
    r.Opcode = opcode;
    r.Mnemonic = mnemonic;
    r.Ops[0] = a;
    r.Ops[1] = b;
    r.Ops[2] = c;
    r.Ops[3] = d;
    r.Ops[4] = e;
    for (unsigned i = 0; i < 5; ++i) {
        const Operand& op = r.Ops[i];
        if (op.Kind == From::Rel) r.RelativeField = static_cast<uint8_t>(std::popcount(r.FieldOperands));
        if (op.Kind == From::Imm || op.Kind == From::ImmSx || op.Kind == From::Rel ||
            op.Kind == From::FarPtr || op.Kind == From::Moffs || op.Kind == From::Is4)
            r.FieldOperands |= static_cast<uint8_t>(1u << i);
        if (op.Kind == From::Reg || op.Kind == From::Rm || op.Kind == From::Mem || op.Kind == From::RmReg)
            r.Traits |= kTraitModRm;
        if (op.Kind == From::Vvvv) r.Traits |= kTraitVvvv;
        if (op.Kind == From::Rel) r.Traits |= kTraitRelative;
        if (op.Kind == From::Imm || op.Kind == From::ImmSx || op.Kind == From::Rel ||
            op.Kind == From::FarPtr || op.Kind == From::Moffs || op.Kind == From::Is4)
            r.Traits |= kTraitFields;
        if (op.Cls == Class::Cr || op.Cls == Class::Dr || op.Cls == Class::Bnd || op.Cls == Class::Seg ||
            op.Cls == Class::Mask || op.Cls == Class::Tmm)
            r.Traits |= kTraitChecked;
        if (op.Kind == From::Mem || op.Kind == From::RmReg) r.Traits |= kTraitForm;
    }
    for (const char* c = mnemonic; *c; ++c) {
        if (*c == '|') r.Traits |= kTraitAlternatives;
        ++r.MnemonicLength;
    }
    return r;
}

// The instruction's side of a row's conditions, gathered in one word so that a row is tested with
// one mask: the mandatory prefix, the mode, W, L, REX.B, whether vvvv (or EVEX's V') is set, and
// ModRM's reg, register form, rm and RIP-relative form.
namespace key {
inline constexpr uint32_t kPrefixShift = 0;  // 3 bits: a Prefix other than kPfxAny
inline constexpr uint32_t kIs64 = 1u << 3;
inline constexpr uint32_t kW = 1u << 4;
inline constexpr uint32_t kLShift = 5;  // 2 bits
inline constexpr uint32_t kB = 1u << 7;
inline constexpr uint32_t kVvvv = 1u << 8;       // VEX, EVEX or XOP vvvv other than 0
inline constexpr uint32_t kVvvvHigh = 1u << 9;   // EVEX's V' set
inline constexpr uint32_t kRegShift = 10;        // 3 bits: ModRM.reg
inline constexpr uint32_t kRegister = 1u << 13;  // ModRM.mod is 3
inline constexpr uint32_t kRmShift = 14;         // 3 bits: ModRM.rm
inline constexpr uint32_t kRipForm = 1u << 17;   // mod 00 rm 101 in 64-bit code
inline constexpr uint32_t kNever = 1u << 18;     // never set: a row whose ModRM conditions cannot hold
// What only an instruction with ModRM is tested on.
inline constexpr uint32_t kModRmBits =
    (0x7u << kRegShift) | kRegister | (0x7u << kRmShift) | kRipForm | kNever;
}  // namespace key

// A row's conditions as a mask of the key's bits it tests and the values they must have.
struct RowKey {
    uint32_t Mask = 0;
    uint32_t Value = 0;
    bool ModRm = false;  // the row's instruction has a ModRM byte

    constexpr void Need(uint32_t bits, uint32_t value) {
        // Two conditions on one bit that differ: the row can never match.
        if ((Mask & bits & (Value ^ value)) != 0) {
            Mask |= key::kNever;
            Value |= key::kNever;
        }
        Mask |= bits;
        Value = (Value & ~bits) | (value & bits);
    }
};

constexpr RowKey KeyOf(const Row& row) {
    RowKey k;
    k.ModRm = (row.Traits & kTraitModRm) || (row.Flags & kModRm) || row.Reg != kAny || row.Mod != ModAny ||
              row.Rm != kAny;
    if (row.Pfx != kPfxAny) k.Need(0x7u << key::kPrefixShift, uint32_t{row.Pfx} << key::kPrefixShift);
    if (row.Mode == kOnly64) k.Need(key::kIs64, key::kIs64);
    if (row.Mode == kNot64) k.Need(key::kIs64, 0);
    if (row.W != kAny) k.Need(key::kW, row.W ? key::kW : 0);
    if (row.L != kAny) k.Need(0x3u << key::kLShift, uint32_t{row.L} << key::kLShift);
    if (row.Flags & kRexB) k.Need(key::kB, key::kB);
    // vvvv must be 1111 (0 once inverted) where no operand takes it; EVEX's V' extends a VSIB index
    // instead when there is one.
    if (!(row.Traits & kTraitVvvv) && !(row.Flags & kNoVvvvCheck)) {
        k.Need(key::kVvvv, 0);
        if (!(row.Flags & (kVsib | kVsibHalf))) k.Need(key::kVvvvHigh, 0);
    }
    // ModRM: a row with kRegisterForm takes any mod as the register form.
    const bool alwaysRegister = row.Flags & kRegisterForm;
    const auto needRegister = [&k, alwaysRegister](bool registerForm) {
        if (alwaysRegister) {
            if (!registerForm) k.Need(key::kNever, key::kNever);
        } else {
            k.Need(key::kRegister, registerForm ? key::kRegister : 0);
        }
    };
    if (row.Reg != kAny) k.Need(0x7u << key::kRegShift, uint32_t{row.Reg} << key::kRegShift);
    if (row.Mod == ModMem) needRegister(false);
    if (row.Mod == ModReg) needRegister(true);
    if (row.Rm != kAny) {
        needRegister(true);
        k.Need(0x7u << key::kRmShift, uint32_t{row.Rm} << key::kRmShift);
    }
    // mod 00 with rm 101 is RIP-relative in 64-bit code whatever REX.B says.
    if (row.Flags & kRipRelative) {
        needRegister(false);
        k.Need(key::kRipForm, key::kRipForm);
    }
    for (const Operand& op : row.Ops) {
        if (op.Kind == From::Mem) needRegister(false);
        if (op.Kind == From::RmReg) needRegister(true);
    }
    return k;
}

// A map's rows with the first row of each opcode: the rows of opcode n are
// Rows[First[n]] up to Rows[First[n + 1]], their conditions in Keys.
struct MapView {
    const Row* Rows;
    const uint16_t* First;
    const RowKey* Keys;
};

template <unsigned N>
struct MapIndex {
    uint16_t First[257] = {};
    RowKey Keys[N] = {};
};

// Builds the index of a table whose rows stand in opcode order; a table out of order does not
// compile.
// Not constexpr: reaching it while a table is indexed stops the compilation.
void RowsOutOfOpcodeOrder();
// The same for a row with more than the two fields after ModRM that an instruction keeps.
void RowWithMoreThanTwoFields();

template <unsigned N>
consteval MapIndex<N> IndexRows(const Row (&rows)[N]) {
    MapIndex<N> index;
    unsigned row = 0;
    for (unsigned opcode = 0; opcode <= 256; ++opcode) {
        index.First[opcode] = static_cast<uint16_t>(row);
        while (row < N && rows[row].Opcode == opcode) ++row;
    }
    if (row != N) RowsOutOfOpcodeOrder();
    for (unsigned i = 0; i < N; ++i) {
        index.Keys[i] = KeyOf(rows[i]);
        if (std::popcount(rows[i].FieldOperands) > 2) RowWithMoreThanTwoFields();
    }
    return index;
}

// The maps, by encoding.
enum MapId : uint8_t {
    kMapLegacy,  // one-byte opcodes, x87 included
    kMap0F,
    kMap0F38,
    kMap0F3A,
    kMapVex0F,
    kMapVex0F38,
    kMapVex0F3A,
    kMapEvex0F,
    kMapEvex0F38,
    kMapEvex0F3A,
    kMapEvex5,
    kMapEvex6,
    kMapXop8,
    kMapXop9,
    kMapXopA,
    kMap3DNow,
    kMapCount,
};

extern const MapView kLegacyMap;
extern const MapView kLegacy0FMap;
extern const MapView kLegacy0F38Map;
extern const MapView kLegacy0F3AMap;
extern const MapView kVex0FMap;
extern const MapView kVex0F38Map;
extern const MapView kVex0F3AMap;
extern const MapView kEvex0FMap;
extern const MapView kEvex0F38Map;
extern const MapView kEvex0F3AMap;
extern const MapView kEvex5Map;
extern const MapView kEvex6Map;
extern const MapView kXop8Map;
extern const MapView kXop9Map;
extern const MapView kXopAMap;
extern const MapView k3DNowMap;

// The operands, named as in the manuals' opcode tables.
namespace ops {

constexpr Operand Op(From from, Class cls, Size size, uint8_t number = 0) {
    return {from, cls, size, number};
}

// General registers and memory.
inline constexpr Operand Eb = Op(From::Rm, Class::Gpr, Size::B), Ew = Op(From::Rm, Class::Gpr, Size::W),
                         Ed = Op(From::Rm, Class::Gpr, Size::D), Eq = Op(From::Rm, Class::Gpr, Size::Q),
                         Ev = Op(From::Rm, Class::Gpr, Size::V), Ey = Op(From::Rm, Class::Gpr, Size::DQ),
                         Gb = Op(From::Reg, Class::Gpr, Size::B), Gw = Op(From::Reg, Class::Gpr, Size::W),
                         Gd = Op(From::Reg, Class::Gpr, Size::D), Gq = Op(From::Reg, Class::Gpr, Size::Q),
                         Gv = Op(From::Reg, Class::Gpr, Size::V), Gy = Op(From::Reg, Class::Gpr, Size::DQ),
                         Gz = Op(From::Reg, Class::Gpr, Size::Z), Rd = Op(From::RmReg, Class::Gpr, Size::D),
                         Rv = Op(From::RmReg, Class::Gpr, Size::V),
                         Ry = Op(From::RmReg, Class::Gpr, Size::DQ),
                         Rm64 = Op(From::RmReg, Class::Gpr, Size::Mode),
                         Ew_v = Op(From::Rm, Class::Gpr, Size::RvMw),
                         Ed_w = Op(From::Rm, Class::Gpr, Size::RdMw),
                         Ed_b = Op(From::Rm, Class::Gpr, Size::RdMb),
                         Ey_d = Op(From::Rm, Class::Gpr, Size::RyMd),
                         Zb = Op(From::OpReg, Class::Gpr, Size::B), Zv = Op(From::OpReg, Class::Gpr, Size::V),
                         Zy = Op(From::OpReg, Class::Gpr, Size::DQ),
                         By = Op(From::Vvvv, Class::Gpr, Size::DQ);
// Memory only.
inline constexpr Operand M = Op(From::Mem, Class::None, Size::S0), Mb = Op(From::Mem, Class::None, Size::B),
                         Mw = Op(From::Mem, Class::None, Size::W), Md = Op(From::Mem, Class::None, Size::D),
                         Mq = Op(From::Mem, Class::None, Size::Q), Mt = Op(From::Mem, Class::None, Size::T),
                         Mx = Op(From::Mem, Class::None, Size::X), My = Op(From::Mem, Class::None, Size::Y),
                         Mv = Op(From::Mem, Class::None, Size::V), My_ = Op(From::Mem, Class::None, Size::DQ),
                         Mp = Op(From::Mem, Class::None, Size::Far),
                         Ma = Op(From::Mem, Class::None, Size::Pair),
                         MVL = Op(From::Mem, Class::None, Size::VL);
// Immediates, branches, offsets.
inline constexpr Operand Ib = Op(From::Imm, Class::None, Size::B), Iw = Op(From::Imm, Class::None, Size::W),
                         Id = Op(From::Imm, Class::None, Size::D), Iz = Op(From::Imm, Class::None, Size::Z),
                         Iv = Op(From::Imm, Class::None, Size::V),
                         Ibs = Op(From::ImmSx, Class::None, Size::B),
                         Izs = Op(From::ImmSx, Class::None, Size::Z),
                         Jb = Op(From::Rel, Class::None, Size::B), Jz = Op(From::Rel, Class::None, Size::Z),
                         Ap = Op(From::FarPtr, Class::None, Size::Z),
                         Ob = Op(From::Moffs, Class::Gpr, Size::B), Ov = Op(From::Moffs, Class::Gpr, Size::V),
                         One = Op(From::One, Class::None, Size::S0),
                         I4 = Op(From::Imm4, Class::None, Size::S0);
// Fixed general registers.
inline constexpr Operand AL = Op(From::Fixed, Class::Gpr, Size::B, 0),
                         CL = Op(From::Fixed, Class::Gpr, Size::B, 1),
                         AX = Op(From::Fixed, Class::Gpr, Size::W, 0),
                         DX = Op(From::Fixed, Class::Gpr, Size::W, 2),
                         EAX = Op(From::Fixed, Class::Gpr, Size::D, 0),
                         ECX = Op(From::Fixed, Class::Gpr, Size::D, 1),
                         EDX = Op(From::Fixed, Class::Gpr, Size::D, 2),
                         rAX = Op(From::Fixed, Class::Gpr, Size::V, 0),
                         eAX = Op(From::Fixed, Class::Gpr, Size::Z, 0);
// Segment, control, debug registers.
inline constexpr Operand Sw = Op(From::Reg, Class::Seg, Size::W),
                         ES = Op(From::Fixed, Class::Seg, Size::W, 0),
                         CS = Op(From::Fixed, Class::Seg, Size::W, 1),
                         SS = Op(From::Fixed, Class::Seg, Size::W, 2),
                         DS = Op(From::Fixed, Class::Seg, Size::W, 3),
                         FS = Op(From::Fixed, Class::Seg, Size::W, 4),
                         GS = Op(From::Fixed, Class::Seg, Size::W, 5),
                         Cr = Op(From::Reg, Class::Cr, Size::Mode), Dr = Op(From::Reg, Class::Dr, Size::Mode);
// x87.
inline constexpr Operand ST0 = Op(From::Fixed, Class::St, Size::S0, 0),
                         STi = Op(From::RmReg, Class::St, Size::S0);
// MMX.
inline constexpr Operand Pq = Op(From::Reg, Class::Mmx, Size::Q), Qq = Op(From::Rm, Class::Mmx, Size::Q),
                         Qd = Op(From::Rm, Class::Mmx, Size::D), Nq = Op(From::RmReg, Class::Mmx, Size::Q);
// Vector registers: V from ModRM.reg, W register or memory, U register only, H from vvvv, L from
// an immediate's high bits. x: by the vector length; o: always xmm; t: always ymm. After an
// underscore, the memory size where it is not the register's own: d, q, w, b fixed; h, q, e a
// half, a quarter, an eighth of the vector length (with the register one size below, or xmm).
inline constexpr Operand Vx = Op(From::Reg, Class::VecL, Size::VL), Vo = Op(From::Reg, Class::Xmm, Size::X),
                         Vt = Op(From::Reg, Class::Ymm, Size::Y), Wx = Op(From::Rm, Class::VecL, Size::VL),
                         Wo = Op(From::Rm, Class::Xmm, Size::X), Wt = Op(From::Rm, Class::Ymm, Size::Y),
                         Wo_q = Op(From::Rm, Class::Xmm, Size::Q), Wo_d = Op(From::Rm, Class::Xmm, Size::D),
                         Wo_w = Op(From::Rm, Class::Xmm, Size::W), Wo_b = Op(From::Rm, Class::Xmm, Size::B),
                         Wx_h = Op(From::Rm, Class::VecH, Size::VH),
                         Wx_q = Op(From::Rm, Class::Xmm, Size::VQ), Wx_e = Op(From::Rm, Class::Xmm, Size::VE),
                         Ux = Op(From::RmReg, Class::VecL, Size::VL),
                         Uo = Op(From::RmReg, Class::Xmm, Size::X),
                         Hx = Op(From::Vvvv, Class::VecL, Size::VL), Ho = Op(From::Vvvv, Class::Xmm, Size::X),
                         Lx = Op(From::Is4, Class::VecL, Size::VL),
                         Vx_h = Op(From::Reg, Class::VecH, Size::VH);
// Mask registers (VEX and EVEX).
inline constexpr Operand KG = Op(From::Reg, Class::Mask, Size::S0),
                         KR = Op(From::RmReg, Class::Mask, Size::S0),
                         KH = Op(From::Vvvv, Class::Mask, Size::S0), KE = Op(From::Rm, Class::Mask, Size::S0);
// AMX tiles and their SIB-only memory.
inline constexpr Operand TG = Op(From::Reg, Class::Tmm, Size::S0), TR = Op(From::RmReg, Class::Tmm, Size::S0),
                         TH = Op(From::Vvvv, Class::Tmm, Size::S0),
                         Msib = Op(From::Mem, Class::None, Size::S0);
// Bound registers (MPX).
inline constexpr Operand BndG = Op(From::Reg, Class::Bnd, Size::S0), BndE = Op(From::Rm, Class::Bnd, Size::X);

}  // namespace ops

}  // namespace vudu::modern
