// The one written normalisation of the detail check (docs/detail-differential.md): how a
// register, a flag and an operand of ours, of Zydis and of Capstone are put in one form before
// they are compared. Everything the check does not compare as the three sources give it is said
// here, and only here.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "Disasm.h"

namespace vudu::diff {

// A register as the register sets compare it, from any source's spelling of its name (lower or
// upper case), in code of the mode (64, or anything else for 32-bit code):
//   - a general register's parts are the whole register, named by its 64-bit name in both modes
//     (al, ah, ax, eax and rax are rax; in 32-bit code rax stands for eax), so that a class of
//     disagreement reads the same in both;
//   - a vector register's parts are the whole register: xmm3, ymm3 and zmm3 are zmm3;
//   - the flags register at any width (flags, eflags, rflags) is "flags";
//   - the instruction pointer at any width (ip, eip, rip) is "ip";
//   - the x87 stack registers are st0 to st7 (Capstone's "st(3)" is st3), the x87 status, control
//     and tag words are fpsw, fpcw and fptag (Zydis's x87status, x87control and x87tag);
//   - every other register keeps its name.
// Returns "" for no register.
std::string ComparedRegister(const char* name, uint32_t mode);

// The registers an instruction reads and writes, normalised.
struct RegisterSets {
    std::set<std::string> Read, Written;
    bool operator==(const RegisterSets& other) const {
        return Read == other.Read && Written == other.Written;
    }
};

// A register's width in bits from its name in any source's spelling, in code of the mode; 0 for a
// name it does not know.
uint32_t RegisterWidth(const char* name, uint32_t mode);

// Adds a register to a set of the view, normalised; "" adds nothing.
void AddRegister(std::set<std::string>& to, const char* name, uint32_t mode);

// The conventions of the register sets, where the three sources list different things for the
// same reading of the manual. Applied to every source's sets alike after they are built:
//   - the instruction pointer is left out of the sets: every instruction reads and advances it,
//     and a relative branch or a RIP-relative address reads it, so that listing it tells nothing
//     (Zydis lists it for branches only, as a hidden operand; Capstone for some branches only);
//     where control goes is the branch outputs' business;
//   - a segment register is compared where an instruction names it or loads it (mov ds, pop es,
//     retf, syscall) but not as the segment of an address: the sets count an address's base and
//     index registers, not the segment it goes through (Capstone adds an override's segment);
//   - the flags register is left out of the sets: the flags figure compares it flag by flag.
void ApplySetConventions(RegisterSets& sets);

// One explicit operand, as the operand figure compares it. Each source fills the fields its
// decode gives; Normalise then puts them in one form:
//   - a register operand is its register, by ComparedRegister's spelling rules but at its own
//     width (eax stays eax), and its size is the register's width (Zydis gives the part of a
//     vector register some instructions read, movd's 32 bits of xmm0: the register is xmm0);
//   - an immediate's size is its encoded width (the 1 of the shift-by-one forms has 8 bits), and
//     its value is compared as the instruction uses it: sign- or zero-extended, at the operand's
//     width (ValueBits; the narrower of the two sides' when they differ). A source that does not
//     give the encoded width (Capstone) leaves the size 0, which is not compared;
//   - a relative branch is its absolute target, a far pointer its selector and offset;
//   - xchg's two operands may stand either way round (the manual writes the accumulator forms
//     both ways); Capstone's x87 register forms that leave out the st0 the manual names (fadd
//     st(1), faddp st(1), fucomi st(1)) get it back; Capstone's operands of the short string
//     forms (movsb, stosd, ...) are dropped, for those forms name none; the EVEX mask operand
//     both peers list after the destination is compared with our mask register (Zydis's k0 is no
//     mask), and their second operand of the hint nops (ModRM.reg's register, which the manual's
//     NOP r/m does not name) is dropped;
//   - a memory operand has its segment (the default one where the source gives none: ss for a
//     base of the stack or frame pointer, ds otherwise), base, index, scale (0 without an index),
//     displacement (as encoded, modulo the address size, and shown sign-extended from it: a
//     32-bit moffs of 0B19FF56Eh is the same displacement whether a source extends it with its
//     sign or not; a RIP-relative operand's base is rip, eip under 67) and size; an
//     EVEX broadcast's size is the element's, with its count; an address-only operand (lea's,
//     the MPX checks', Zydis's MIB) has no size and no segment.
struct OperandForm {
    enum Kind { kNone, kRegister, kMemory, kImmediate, kRelative, kFarPointer } What = kNone;
    uint32_t SizeBits = 0;
    std::string Register;
    std::string Segment, Base, Index;
    uint32_t Scale = 0;
    int64_t Displacement = 0;
    uint32_t AddressBits = 64;  // a memory operand's address size: the displacement's width
    bool AddressOnly = false;
    uint32_t Broadcast = 0;   // EVEX {1toN}: N
    uint64_t Value = 0;       // immediate, relative target, far pointer's offset
    uint32_t ValueBits = 64;  // an immediate's: the width at which its value is compared
    uint16_t Selector = 0;
};

void Normalise(OperandForm& op);

// The operand in a short form for a report: "r:eax", "m32:ds:[rbx+rcx*4+0x10]", "i8:0x1".
std::string OperandText(const OperandForm& op);

// The part in which two operands differ ("kind", "size", "register", "segment", "base", "index",
// "scale", "displacement", "broadcast", "value"), "" when they are equal.
std::string OperandDifference(const OperandForm& ours, const OperandForm& theirs);

// The nine flags the detail reports, as VuduFlag masks, and their state after the instruction.
inline constexpr uint32_t kNineFlags = VUDU_FLAG_CF | VUDU_FLAG_PF | VUDU_FLAG_AF | VUDU_FLAG_ZF |
                                       VUDU_FLAG_SF | VUDU_FLAG_TF | VUDU_FLAG_IF | VUDU_FLAG_DF |
                                       VUDU_FLAG_OF;

// How an instruction uses the nine flags: tested (read before), and what it leaves in each flag it
// writes: a value it computed (modified), 0, 1, or an undefined value. A flag is in at most one of
// the four written states; where a source puts a flag in two (Capstone sometimes does), the more
// precise one wins: 0 or 1 over undefined over modified.
struct FlagUse {
    uint32_t Tested = 0, Modified = 0, Set0 = 0, Set1 = 0, Undefined = 0;
    bool operator==(const FlagUse& other) const {
        return Tested == other.Tested && Modified == other.Modified && Set0 == other.Set0 &&
               Set1 == other.Set1 && Undefined == other.Undefined;
    }
};

// Keeps the nine flags and gives each written flag one state, as above.
FlagUse NormaliseFlags(FlagUse use);

// The flags in a short form for a report: "t=zc m=o 0=... 1=... u=..." (letters c p a z s t i d o).
std::string FlagText(const FlagUse& use);

// How two flag uses differ, flag by flag, in a form that names the class of the difference:
// "OF ours M theirs U, AF ours - theirs U".
std::string FlagDifference(const FlagUse& ours, const FlagUse& theirs);

}  // namespace vudu::diff
