// What an instruction does besides what its operand forms say: how it uses each operand it names,
// what it touches without naming it, how it leaves the flags, and what kind of instruction it is.
// The entries are written in a notation close to the manuals' "Operation" and "Flags Affected"
// sections (see semantics.cpp) and turned into numbers when the engine is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Disasm.h"

namespace vudu::detail {

// The mnemonics' ids (mnemonic_list.inc).
inline constexpr const char* kMnemonics[] = {
    "",
#include "engine/detail/mnemonic_list.inc"
};
inline constexpr uint16_t kMnemonicCount = sizeof kMnemonics / sizeof kMnemonics[0];

// The id of the mnemonic text[0, length), or 0.
uint16_t MnemonicId(const char* text, size_t length);

// An implicit operand as an entry names it.
enum class Implicit : uint8_t {
    None,
    Register,    // a fixed register: Fixed
    Acc,         // al, ax, eax, rax at the size of the first explicit operand (or the operand size)
    High,        // ah, dx, edx, rdx at that size
    Counter,     // cx, ecx, rcx at the address size
    Source,      // si, esi, rsi at the address size
    Dest,        // di, edi, rdi at the address size
    AddressAcc,  // ax, eax, rax at the address size (monitor's address)
    Stack,       // the stack pointer: rsp in 64-bit code, else esp
    Frame,       // the frame pointer, likewise
    Ip,          // the instruction pointer
    StackTop,    // memory at the stack pointer
    SourceMem,   // memory at [rsi] through ds or the segment override
    DestMem,     // memory at es:[rdi]
    XlatMem,     // memory at [rbx + al]
    DataDest,    // memory at [rdi] through ds or the segment override (maskmovq, maskmovdqu)
};

// What some instructions do besides their entry, by their own bytes (semantics.cpp lists them by
// mnemonic in kRules).
enum class Rule : uint8_t {
    None,
    // A count in the instruction decides the flags: 0 (after masking) leaves them all, 1 defines
    // OF, and a larger count leaves OF undefined.
    CountShift,        // shl, shr: and CF is undefined where the count reaches the operand's width
    CountShiftArith,   // sar: OF is cleared by a count of 1
    CountRotate,       // rol, ror, rcl, rcr: they touch CF and OF alone
    CountDoubleShift,  // shld, shrd: a count past the operand's width leaves every flag undefined
    // Legacy vector instructions that write part of their destination register and keep the rest:
    // the register is read as well as written.
    KeepsRest,         // cvtsi2sd, sqrtss, movhps xmm, m64 and the like
    KeepsRestFromReg,  // movss and movsd: only between registers (a load clears the rest)
    // Memory operands whose size the text does not name.
    EnvironmentSize,  // fldenv, fnstenv: 14 bytes at a 16-bit operand size, else 28
    StateSize,        // frstor, fnsave: 94 bytes at a 16-bit operand size, else 108
    FxStateSize,      // fxsave, fxrstor: 512 bytes
    // EVEX gathers and scatters clear their mask register's bits as the elements complete.
    MaskCleared,
    // An operand in memory form that is an address and no access (the MPX bound instructions).
    AddressOperand,
    // The blends under a mask take each element from one source or the other: merging or not,
    // the destination is written whole.
    MaskSelects,
    // vzeroupper and vzeroall write every vector register the mode has (16, or 8 in 32-bit code):
    // more than the implicit operands hold, so they stand in the written set alone.
    ZeroesVectors,
};

struct ImplicitUse {
    Implicit What = Implicit::None;
    uint8_t Access = 0;  // VuduAccess
    uint16_t Fixed = 0;  // a VuduRegister, for Implicit::Register
    uint8_t Bits = 0;    // memory: its size in bits; 0 for the operand size
};

// pusha and popa list the most: the stack, its top and seven registers.
inline constexpr unsigned kMaxImplicitUses = 10;

// One entry, compiled.
struct Semantics {
    uint16_t Mnemonic = 0;
    uint8_t OperandCount = 0xFF;  // the entry holds for this many explicit operands; 0xFF: any
    bool HasAccess = false;       // else the general rule (first operand written, others read)
    uint8_t Access[VUDU_DETAIL_MAX_OPERANDS] = {};
    ImplicitUse Uses[kMaxImplicitUses] = {};
    uint8_t UseCount = 0;
    uint16_t Tested = 0, Modified = 0, Set0 = 0, Set1 = 0, Undefined = 0;
    uint8_t Category = 0;
    uint8_t Isa = 0;
};

// Everything the detail needs of a mnemonic, by its id, worked out when the engine is compiled so
// that filling a record looks nothing up by text.
inline constexpr uint16_t kNoEntry = 0xFFFF;
struct MnemonicInfo {
    char Text[VUDU_MNEMONIC_CAPACITY] = {};  // zero-padded: copied whole into the record
    uint8_t Length = 0;
    Rule Which = Rule::None;  // the rule it follows besides its entry
    uint8_t ListedIsa = 0;    // its extension where the lists by extension name it, else 0
    bool WritesOnly = false;  // a legacy vector form that writes its destination whole
    uint8_t Spelling = 0;     // Spelling bits: what the extension's fallback reads of the text
    // The entry (an index of kSemantics) for each count of explicit operands: the entry for that
    // count, else the one for any count, else kNoEntry.
    uint16_t Entry[VUDU_DETAIL_MAX_OPERANDS + 1] = {kNoEntry, kNoEntry, kNoEntry,
                                                    kNoEntry, kNoEntry, kNoEntry};
};

// What the text says of the extension, for mnemonics the lists by extension leave out.
enum Spelling : uint8_t {
    kSpellsFma = 1 << 0,        // vfmadd, vfmsub, vfnmadd, vfnmsub...
    kSpellsFmaOrder = 1 << 1,   // ...with an operand order (132, 213, 231): Intel's FMA, not FMA4
    kSpellsVectorInt = 1 << 2,  // vp...: an integer vector form
    kSpellsPacked = 1 << 3,     // p...
};

extern const std::array<MnemonicInfo, kMnemonicCount> kMnemonicInfo;
extern const Semantics* const kSemantics;  // the entries, ordered by mnemonic id and operand count

}  // namespace vudu::detail
