// The detail of one instruction: the explicit operands from the modern row's operand forms (the
// same reading of the fields as the modern text), and the rest from the semantics table.
//
// Classic mode takes the modern decoder's detail for the same bytes when both decoders take the
// same number of bytes. The classic decoder keeps no operand structure of its own (its hot path
// writes text straight from registers), and giving it one would slow that path for every caller;
// the modern decoder reads the same bytes as the processor does, so where the lengths agree the
// instruction is the same one and its detail is the same record. Where they do not (a lone repeat
// prefix, an opcode the classic set leaves undefined or invalid in 64-bit code, or the rare bytes
// the two sets read differently) the detail says so by its kind and names no operands.
//
// Most of a record depends on the instruction's row alone: the mnemonic, how each operand is used,
// the flags, the category and extension, the implicit operands' kinds. That part is worked out the
// first time a row is met and kept as the row's plan (the rows are built in their own translation
// units, so this cannot happen when the engine is compiled); each instruction then adds only what
// its own bytes decide: register numbers, memory parts, immediates, prefixes and sizes.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "Disasm.h"
#include "engine/detail/register_table.h"
#include "engine/detail/semantics.h"
#include "engine/modern/modern_instruction.h"

namespace vudu::detail {

namespace {

using modern::Class;
using modern::From;
using modern::Instruction;
using modern::Operand;
using modern::Row;
using modern::Size;

constexpr uint32_t ClassBit(Class cls) { return 1u << static_cast<unsigned>(cls); }
constexpr uint32_t kVectorClasses = ClassBit(Class::Xmm) | ClassBit(Class::Ymm) | ClassBit(Class::Zmm) |
                                    ClassBit(Class::VecL) | ClassBit(Class::VecH);

constexpr bool IsVector(Class cls) { return ClassBit(cls) & kVectorClasses; }

// The encoding each map's instructions have.
constexpr auto kEncodingOfMap = [] {
    std::array<uint8_t, modern::kMapCount> encoding{};
    for (unsigned map = 0; map < modern::kMapCount; ++map) {
        encoding[map] = map == modern::kMap3DNow                                 ? VUDU_ENCODING_3DNOW
                        : map >= modern::kMapXop8 && map <= modern::kMapXopA     ? VUDU_ENCODING_XOP
                        : map >= modern::kMapEvex0F && map <= modern::kMapEvex6  ? VUDU_ENCODING_EVEX
                        : map >= modern::kMapVex0F && map <= modern::kMapVex0F3A ? VUDU_ENCODING_VEX
                                                                                 : VUDU_ENCODING_LEGACY;
    }
    return encoding;
}();

// A fixed register's width in bits, for an implicit operand that names it.
constexpr uint16_t RegisterBits(uint16_t r, bool is64) {
    if (r >= VUDU_REG_RAX && r < VUDU_REG_EAX) return 64;
    if (r >= VUDU_REG_EAX && r < VUDU_REG_AX) return 32;
    if ((r >= VUDU_REG_AX && r < VUDU_REG_AL) || (r >= VUDU_REG_ES && r <= VUDU_REG_GS)) return 16;
    if (r >= VUDU_REG_AL && r <= VUDU_REG_BH) return 8;
    if (r == VUDU_REG_X87_CONTROL || r == VUDU_REG_X87_STATUS || r == VUDU_REG_X87_TAG) return 16;
    if (r == VUDU_REG_MXCSR || r == VUDU_REG_PKRU) return 32;
    if (r >= VUDU_REG_ST0 && r < VUDU_REG_ST0 + 8) return 80;
    if (r >= VUDU_REG_XMM0 && r < VUDU_REG_YMM0) return 128;
    if (r >= VUDU_REG_YMM0 && r < VUDU_REG_ZMM0) return 256;
    if (r >= VUDU_REG_ZMM0 && r < VUDU_REG_COUNT) return 512;
    if (r == VUDU_REG_FLAGS || (r >= VUDU_REG_CR0 && r < VUDU_REG_DR0 + 16)) return is64 ? 64 : 32;
    return 64;
}

uint64_t AddressMask(uint32_t bits) { return bits == 64 ? ~0ull : bits == 32 ? 0xFFFFFFFFull : 0xFFFFull; }

uint64_t SignExtend(uint64_t value, uint32_t bytes) {
    const uint32_t shift = 64 - 8 * bytes;
    return static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
}

uint64_t SizeMask(uint32_t bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// What an operand the row names is, with ModRM naming a register or memory.
uint8_t KindOf(From from, bool memory) {
    switch (from) {
        case From::None:
            return VUDU_OPERAND_NONE;
        case From::Rm:
        case From::Mem:
        case From::RmReg:
            return memory ? VUDU_OPERAND_MEMORY : VUDU_OPERAND_REGISTER;
        case From::One:
        case From::Imm4:
        case From::Imm:
        case From::ImmSx:
            return VUDU_OPERAND_IMMEDIATE;
        case From::Rel:
            return VUDU_OPERAND_RELATIVE;
        case From::FarPtr:
            return VUDU_OPERAND_FAR_POINTER;
        case From::Moffs:
            return VUDU_OPERAND_MEMORY;
        default:
            return VUDU_OPERAND_REGISTER;
    }
}

// ---- Plans ---------------------------------------------------------------------------------------
// What the detail of a row's instructions takes from the row and its semantics entry alone, worked
// out the first time the row is met: the mnemonic, the entry, each operand's access, the category
// and extension, the flags. Filling a record then only reads the instruction's own fields.

enum PlanTrait : uint16_t {
    kPlanIsaByLength = 1 << 0,    // AVX2 where VEX.L is 1 (the vp... forms the lists leave out)
    kPlanMemoryRule = 1 << 1,     // a rule on memory operands' sizes or segments (AddressOperand, states)
    kPlanCountFlags = 1 << 2,     // a shift or rotate whose count may be in the instruction
    kPlanZeroesVectors = 1 << 3,  // vzeroupper, vzeroall
    kPlanRepCond = 1 << 4,        // repe and repne test ZF
    kPlanFirstGpr = 1 << 5,       // the first operand is of the general registers' class
    kPlanReadsFlags = 1 << 6,     // the entry tests a flag
    kPlanWritesFlags = 1 << 7,    // the entry sets, clears or leaves a flag undefined
};

// Plain data: a plan is written whole by BuildPlan, and the one a caller keeps on its stack in case
// the table is full costs nothing until it is used.
struct Plan {
    // The record's header as far as the row decides it: the kind, the mnemonic, the encoding, the
    // operand count, the category and extension; the rest is the instruction's and left 0.
    alignas(16) uint8_t Header[offsetof(VuduDetail, Operands)];
    uint32_t Flags[5];  // tested, modified, set to 0, set to 1, undefined, as the entry says
    uint16_t Entry;
    uint16_t Traits;
    uint8_t OperandCount;
    uint8_t UseCount;
    Rule Which;
    // Each operand's access, with ModRM naming a register and naming memory.
    uint8_t Access[VUDU_DETAIL_MAX_OPERANDS][2];
};
static_assert(sizeof(VuduDetail::FlagsTested) == sizeof(Plan{}.Flags[0]) &&
              offsetof(VuduDetail, FlagsUndefined) - offsetof(VuduDetail, FlagsTested) ==
                  4 * sizeof(uint32_t));

// The category and extension of an instruction its entry does not name, by its encoding and the
// register classes of its operands (classes: a ClassBit for each).
uint8_t FallbackCategory(const Instruction& insn, uint32_t classes) {
    if (insn.Map == modern::kMap3DNow) return VUDU_CATEGORY_3DNOW;
    if (insn.Evex) return VUDU_CATEGORY_AVX512;
    const bool vector = classes & kVectorClasses, mmx = classes & ClassBit(Class::Mmx);
    if (classes & ClassBit(Class::Tmm)) return VUDU_CATEGORY_AMX;
    if (insn.Vex) return VUDU_CATEGORY_AVX;
    if (insn.Map == modern::kMapLegacy && insn.Opcode >= 0xD8 && insn.Opcode <= 0xDF)
        return VUDU_CATEGORY_X87;
    if (classes & ClassBit(Class::St)) return VUDU_CATEGORY_X87;
    if (mmx && !vector) return VUDU_CATEGORY_MMX;
    if (vector) return VUDU_CATEGORY_SSE;
    return VUDU_CATEGORY_OTHER;
}

// The extension, and in byLength whether it is AVX2 where VEX.L is 1 (the result being AVX).
uint8_t FallbackIsa(const Instruction& insn, const MnemonicInfo& info, uint32_t classes, bool& byLength) {
    if (info.ListedIsa) return info.ListedIsa;
    if (insn.Map == modern::kMap3DNow) return VUDU_ISA_3DNOW;
    if (insn.Evex) return VUDU_ISA_AVX512;
    const bool vector = classes & kVectorClasses;
    if (classes & ClassBit(Class::Tmm)) return VUDU_ISA_AMX;
    if (insn.Map >= modern::kMapXop8 && insn.Map <= modern::kMapXopA) return VUDU_ISA_XOP;
    if (insn.Vex) {
        // The FMA4 forms (four operands, no 132/213/231 in the name) are AMD's.
        if (info.Spelling & kSpellsFma) return info.Spelling & kSpellsFmaOrder ? VUDU_ISA_FMA : VUDU_ISA_FMA4;
        if (!vector) return VUDU_ISA_OTHER;  // the general instructions VEX encodes (BMI and the like)
        byLength = info.Spelling & kSpellsVectorInt;
        return VUDU_ISA_AVX;
    }
    if (insn.Map == modern::kMapLegacy && insn.Opcode >= 0xD8 && insn.Opcode <= 0xDF) return VUDU_ISA_X87;
    // The integer instructions MMX brought are SSE2's with xmm registers.
    if (classes & ClassBit(Class::Mmx)) return VUDU_ISA_MMX;
    if (vector && (info.Spelling & kSpellsPacked)) return VUDU_ISA_SSE2;
    return VUDU_ISA_NONE;
}

// Which of the row's mnemonics the instruction has: 0 without alternatives, else by the operand (or
// address) size.
unsigned Alternative(const Instruction& insn) {
    const Row& row = *insn.Form;
    if (!(row.Traits & modern::kTraitAlternatives)) return 0;
    const uint32_t bits = row.Flags & modern::kByAddress ? insn.AddressSize : insn.OperandSize;
    return bits == 16 ? 0 : bits == 32 ? 1 : 2;
}

// The plan of the instruction's row (with its alternative). It reads of the instruction only what
// every instruction of the row shares: its row, its map and opcode, whether it is VEX or EVEX.
void BuildPlan(const Instruction& insn, unsigned alternative, Plan& plan) {
    const Row& row = *insn.Form;
    plan = Plan{};
    VuduDetail header;
    std::memset(&header, 0, offsetof(VuduDetail, Operands));
    header.Kind = VUDU_DETAIL_INSTRUCTION;
    header.Encoding = kEncodingOfMap[insn.Map];

    // The mnemonic, or its alternative.
    const char* text = row.Mnemonic;
    const char* end = text + row.MnemonicLength;
    const char* bar = text;
    for (unsigned skip = alternative;;) {
        while (bar != end && *bar != '|') ++bar;
        if (skip == 0 || bar == end) break;
        text = ++bar;
        --skip;
    }
    header.MnemonicId = MnemonicId(text, static_cast<size_t>(bar - text));
    const MnemonicInfo& info = kMnemonicInfo[header.MnemonicId];
    // Every row's mnemonic has an id (the tests check each).
    std::memcpy(header.Mnemonic, info.Text, VUDU_MNEMONIC_CAPACITY);

    unsigned count = 0;
    uint32_t classes = 0;
    while (count < VUDU_DETAIL_MAX_OPERANDS && row.Ops[count].Kind != From::None)
        classes |= ClassBit(row.Ops[count++].Cls);
    plan.OperandCount = header.OperandCount = static_cast<uint8_t>(count);
    plan.Entry = info.Entry[count];
    const Semantics* s = plan.Entry == kNoEntry ? nullptr : &kSemantics[plan.Entry];
    plan.Which = info.Which;
    const Rule rule = info.Which;

    // How each operand is used: as the entry for this count says, else the first written (read too
    // by the legacy vector forms that compute from their destination) and the others read.
    // Immediates are read whatever the table says of their place.
    const bool legacyVector = !insn.Vex && count >= 2 &&
                              (IsVector(row.Ops[0].Cls) || row.Ops[0].Cls == Class::Mmx) && !info.WritesOnly;
    for (unsigned memory = 0; memory < 2; ++memory) {
        uint8_t kinds[VUDU_DETAIL_MAX_OPERANDS] = {};
        for (unsigned i = 0; i < count; ++i) kinds[i] = KindOf(row.Ops[i].Kind, memory);
        for (unsigned i = 0; i < count; ++i) {
            uint8_t& access = plan.Access[i][memory];
            if (s && s->OperandCount == count) {
                access = s->Access[i];
                if (kinds[i] == VUDU_OPERAND_IMMEDIATE && access == VUDU_ACCESS_NONE)
                    access = VUDU_ACCESS_READ;
            } else {
                const bool named = kinds[i] == VUDU_OPERAND_REGISTER || kinds[i] == VUDU_OPERAND_MEMORY;
                access = named && i == 0 ? (legacyVector ? VUDU_ACCESS_READ_WRITE : VUDU_ACCESS_WRITE)
                                         : VUDU_ACCESS_READ;
            }
            if (rule == Rule::AddressOperand && kinds[i] == VUDU_OPERAND_MEMORY) access = VUDU_ACCESS_NONE;
        }
        if (count >= 2 && kinds[0] == VUDU_OPERAND_REGISTER &&
            (rule == Rule::KeepsRest ||
             (rule == Rule::KeepsRestFromReg && kinds[1] == VUDU_OPERAND_REGISTER)))
            plan.Access[0][memory] |= VUDU_ACCESS_READ;
    }

    if (s) {
        plan.UseCount = s->UseCount;
        plan.Flags[0] = s->Tested;
        plan.Flags[1] = s->Modified;
        plan.Flags[2] = s->Set0;
        plan.Flags[3] = s->Set1;
        plan.Flags[4] = s->Undefined;
        header.Category = s->Category;
        header.IsaSet = s->Isa;
        if (rule >= Rule::CountShift && rule <= Rule::CountDoubleShift) plan.Traits |= kPlanCountFlags;
        if (s->Tested) plan.Traits |= kPlanReadsFlags;
        if (s->Modified | s->Set0 | s->Set1 | s->Undefined) plan.Traits |= kPlanWritesFlags;
    }
    if (!header.Category) header.Category = FallbackCategory(insn, classes);
    if (!header.IsaSet) {
        bool byLength = false;
        header.IsaSet = FallbackIsa(insn, info, classes, byLength);
        if (byLength) plan.Traits |= kPlanIsaByLength;
    }
    if (rule == Rule::AddressOperand || rule == Rule::EnvironmentSize || rule == Rule::StateSize ||
        rule == Rule::FxStateSize)
        plan.Traits |= kPlanMemoryRule;
    if (rule == Rule::ZeroesVectors) plan.Traits |= kPlanZeroesVectors;
    if (row.Flags & modern::kRepCond) plan.Traits |= kPlanRepCond;
    if (count && row.Ops[0].Cls == Class::Gpr) plan.Traits |= kPlanFirstGpr;
    std::memcpy(plan.Header, &header, sizeof plan.Header);
}

// The plans met so far, found by a table of slots: a slot holds a row's place (its distance from
// the table itself, which every row of the engine is near) with its alternative, and its plan's
// number from 1, in one word. Plans are written once, before the slot that names them; threads
// that meet a row at the same time may both work out its plan, and one of them is kept. A row met
// when the plans are all taken has its plan worked out each time.
constexpr unsigned kPlanSlotBits = 12;
constexpr uint32_t kPlanCapacity = 3072;  // more than the rows of every map, with their alternatives
std::atomic<uint64_t> gPlanSlots[1u << kPlanSlotBits];
Plan gPlans[kPlanCapacity];
std::atomic<uint32_t> gPlanCount{0};

const Plan& PlanOf(const Instruction& insn, Plan& local) {
    const unsigned alternative = Alternative(insn);
    // Rows and the table are aligned to 8 bytes at least, so a place leaves the alternative room in
    // its low bits.
    static_assert(alignof(Row) >= 4 && alignof(std::atomic<uint64_t>) >= 4);
    const intptr_t place = reinterpret_cast<intptr_t>(insn.Form) - reinterpret_cast<intptr_t>(gPlanSlots);
    if (place != static_cast<int32_t>(place)) {
        BuildPlan(insn, alternative, local);
        return local;
    }
    const uint32_t key = static_cast<uint32_t>(place) | alternative;
    uint32_t slot = (key * 0x9E3779B1u) >> (32 - kPlanSlotBits);
    uint32_t number = kPlanCapacity;  // the plan this thread worked out, once it has
    for (;; slot = (slot + 1) & ((1u << kPlanSlotBits) - 1)) {
        uint64_t held = gPlanSlots[slot].load(std::memory_order_acquire);
        if (held >> 32 == key && held != 0) return gPlans[static_cast<uint32_t>(held) - 1];
        if (held != 0) continue;
        if (number == kPlanCapacity) {
            if (gPlanCount.load(std::memory_order_relaxed) >= kPlanCapacity ||
                (number = gPlanCount.fetch_add(1, std::memory_order_relaxed)) >= kPlanCapacity) {
                BuildPlan(insn, alternative, local);
                return local;
            }
            BuildPlan(insn, alternative, gPlans[number]);
        }
        if (gPlanSlots[slot].compare_exchange_strong(held, uint64_t{key} << 32 | (number + 1),
                                                     std::memory_order_release, std::memory_order_acquire))
            return gPlans[number];
        // Another thread took the slot first: its plan serves if it is for this row, else this one
        // goes on to the next slot.
        if (held >> 32 == key) return gPlans[static_cast<uint32_t>(held) - 1];
    }
}

// ---- Filling a record --------------------------------------------------------------------------
// Everything below is inlined into FillDetail, whose instruction and record do not overlap: the
// record is written through byte-wide fields, which the compiler would otherwise take to change
// the instruction, and reread its fields after every store.

[[gnu::always_inline]] inline void Mark(uint64_t* set, uint16_t reg) {
    if (reg) set[reg / 64] |= 1ull << (reg % 64);
}

// A general register by number (REX.B and the like included) and width. Without REX, bytes 4 to 7
// are ah, ch, dh and bh.
[[gnu::always_inline]] inline uint16_t Gpr(uint8_t number, uint32_t bits, uint8_t rex) {
    number &= 15;
    switch (bits) {
        case 8:
            return !rex && number >= 4 && number < 8 ? VUDU_REG_AH + (number - 4) : VUDU_REG_AL + number;
        case 16:
            return VUDU_REG_AX + number;
        case 64:
            return VUDU_REG_RAX + number;
        default:
            return VUDU_REG_EAX + number;
    }
}

[[gnu::always_inline]] inline uint16_t AddressRegister(const Instruction& insn, uint8_t number) {
    const uint32_t bits = insn.AddressSize;
    return bits == 16 ? VUDU_REG_AX + (number & 7) : Gpr(number, bits == 64 ? 64 : 32, insn.Rex);
}

uint32_t VectorClassBytes(const Instruction& insn, Class cls) {
    switch (cls) {
        case Class::Ymm:
            return 32;
        case Class::Zmm:
            return 64;
        case Class::VecL:
            return modern::VectorBytes(insn);
        case Class::VecH:
            return modern::VectorBytes(insn) == 64 ? 32 : 16;
        default:
            return 16;
    }
}

uint16_t VectorRegister(uint32_t bytes, uint8_t number) {
    const uint16_t first = bytes == 64 ? VUDU_REG_ZMM0 : bytes == 32 ? VUDU_REG_YMM0 : VUDU_REG_XMM0;
    return static_cast<uint16_t>(first + (number & 31));
}

// The register files other than the general and vector registers: the first register, the mask of
// a number, and the width (0: the mode's, for control and debug registers).
struct FileShape {
    uint16_t First;
    uint8_t NumberMask;
    uint16_t Bits;
};

constexpr auto kFiles = [] {
    std::array<FileShape, 16> files{};
    files[static_cast<unsigned>(Class::Seg)] = {VUDU_REG_ES, 7, 16};
    files[static_cast<unsigned>(Class::Cr)] = {VUDU_REG_CR0, 15, 0};
    files[static_cast<unsigned>(Class::Dr)] = {VUDU_REG_DR0, 15, 0};
    files[static_cast<unsigned>(Class::Mmx)] = {VUDU_REG_MM0, 7, 64};
    files[static_cast<unsigned>(Class::Mask)] = {VUDU_REG_K0, 7, 64};
    files[static_cast<unsigned>(Class::Bnd)] = {VUDU_REG_BND0, 3, 128};
    files[static_cast<unsigned>(Class::St)] = {VUDU_REG_ST0, 7, 80};
    files[static_cast<unsigned>(Class::Tmm)] = {VUDU_REG_TMM0, 7, 8192};
    return files;
}();

// The register of the operand's class with the number, and its width, as (width << 16) | register.
uint32_t OtherRegister(const Instruction& insn, const Operand& op, uint8_t number) {
    if (IsVector(op.Cls)) {
        const uint32_t bytes = VectorClassBytes(insn, op.Cls);
        return (8 * bytes) << 16 | VectorRegister(bytes, number);
    }
    if (op.Cls == Class::Gpr) {
        const uint32_t bits = 8 * modern::OperandBytes(op.Sz, insn, modern::Held::InRegister);
        return bits << 16 | Gpr(number, bits, insn.Rex);
    }
    if (op.Cls == Class::None) return 0;
    const FileShape& file = kFiles[static_cast<unsigned>(op.Cls)];
    number &= file.NumberMask;
    // Segment registers 6 and 7 do not exist.
    const uint32_t reg = op.Cls == Class::Seg && number >= 6 ? 0u : file.First + number;
    const uint32_t bits = file.Bits ? file.Bits : insn.Is64 ? 64 : 32;
    return bits << 16 | reg;
}

// The same, with the general registers of the usual widths worked out in line.
[[gnu::always_inline]] inline uint32_t RegisterOf(const Instruction& insn, const Operand& op,
                                                  uint8_t number) {
    if (op.Cls == Class::Gpr) {
        uint32_t bits;
        switch (op.Sz) {
            case Size::V:
                bits = insn.OperandSize;
                break;
            case Size::B:
                bits = 8;
                break;
            case Size::D:
                bits = 32;
                break;
            case Size::Q:
                bits = 64;
                break;
            default:
                return OtherRegister(insn, op, number);
        }
        return bits << 16 | Gpr(number, bits, insn.Rex);
    }
    return OtherRegister(insn, op, number);
}

// The segment an access goes through: the override where the processor applies it, else ss for
// the stack and frame pointers, ds for the rest.
[[gnu::always_inline]] inline uint16_t DefaultSegment(const Instruction& insn, uint16_t base) {
    const uint8_t s = insn.Segment;
    if (s) {
        if (s == 0x64) return VUDU_REG_FS;
        if (s == 0x65) return VUDU_REG_GS;
        if (!insn.Is64) {
            switch (s) {
                case 0x26:
                    return VUDU_REG_ES;
                case 0x2E:
                    return VUDU_REG_CS;
                case 0x36:
                    return VUDU_REG_SS;
                default:
                    return VUDU_REG_DS;
            }
        }
    }
    // The stack and frame pointers at any width: rsp, rbp, esp, ebp, sp and bp.
    constexpr uint64_t kStack = (3ull << VUDU_REG_RSP) | (3ull << VUDU_REG_ESP) | (3ull << VUDU_REG_SP);
    return base < 64 && ((kStack >> base) & 1) ? VUDU_REG_SS : VUDU_REG_DS;
}

// ModRM's memory operand; its address registers go into read.
[[gnu::always_inline]] inline void Memory(const Instruction& insn, const Operand& op, VuduOperand& out,
                                          uint64_t* read) {
    const Row& row = *insn.Form;
    out.Kind = VUDU_OPERAND_MEMORY;
    VuduMemory& m = out.Memory;
    const uint32_t addressBits = insn.AddressSize;
    m.AddressBits = static_cast<uint8_t>(addressBits);
    m.Scale = insn.Scale;
    const int64_t displacement = insn.Displacement;
    m.Displacement = displacement;
    m.DisplacementBytes = insn.DisplacementSize;
    uint16_t base = VUDU_REG_NONE, index = VUDU_REG_NONE;
    if (insn.RipRelative) {
        base = addressBits == 64 ? VUDU_REG_RIP : VUDU_REG_EIP;
        m.RipRelative = 1;
        m.Absolute =
            (insn.Address + insn.Length + static_cast<uint64_t>(displacement)) & AddressMask(addressBits);
    } else if (insn.Base != 0xFF) {
        base = AddressRegister(insn, insn.Base);
        Mark(read, base);
    }
    const uint32_t rowFlags = row.Flags;
    if (insn.Index != 0xFF) {
        if (rowFlags & (modern::kVsib | modern::kVsibHalf)) {
            Class cls = rowFlags & modern::kVsibHalf ? Class::VecH : Class::VecL;
            if (IsVector(op.Cls)) cls = op.Cls;
            index = VectorRegister(VectorClassBytes(insn, cls), insn.Index);
        } else {
            index = AddressRegister(insn, insn.Index);
        }
        if (rowFlags & modern::kUnscaledIndex) m.Scale = 1;
        Mark(read, index);
    }
    m.Base = base;
    m.Index = index;
    if (base == VUDU_REG_NONE && index == VUDU_REG_NONE)
        m.Absolute = static_cast<uint64_t>(displacement) & AddressMask(addressBits);
    m.Segment = rowFlags & modern::kAddressOnly ? uint16_t{VUDU_REG_NONE} : DefaultSegment(insn, base);
    uint32_t bytes;
    switch (op.Sz) {
        case Size::V:
            bytes = insn.OperandSize / 8;
            break;
        case Size::B:
            bytes = 1;
            break;
        case Size::D:
            bytes = 4;
            break;
        case Size::Q:
            bytes = 8;
            break;
        default:
            bytes = modern::OperandBytes(op.Sz, insn);
            break;
    }
    out.SizeBits = static_cast<uint16_t>(8 * bytes);
    if (insn.Evex && insn.BroadcastBit) {
        const uint32_t element = modern::BroadcastElementBytes(row, insn);
        out.SizeBits = static_cast<uint16_t>(8 * element);
        m.BroadcastCount = static_cast<uint8_t>(bytes / element);
    }
}

// The operands that are no register and no ModRM memory: immediates, branch targets, far pointers
// and offsets. immediate counts the fields read.
void FieldOperand(const Instruction& insn, const Operand& op, VuduOperand& out, unsigned& immediate) {
    switch (op.Kind) {
        case From::One:
            out.Kind = VUDU_OPERAND_IMMEDIATE;
            out.SizeBits = 8;
            out.ImmediateEncoded = out.ImmediateExtended = 1;
            return;
        case From::Imm4:
            out.Kind = VUDU_OPERAND_IMMEDIATE;
            out.SizeBits = 8;
            out.ImmediateBytes = 1;
            out.ImmediateEncoded = out.ImmediateExtended = insn.Immediate[immediate - 1] & 0xF;
            return;
        case From::Imm:
        case From::ImmSx: {
            const uint8_t bytes = insn.ImmediateSize[immediate];
            const uint64_t raw = insn.Immediate[immediate++] & SizeMask(8u * bytes);
            out.Kind = VUDU_OPERAND_IMMEDIATE;
            out.ImmediateBytes = bytes;
            out.ImmediateEncoded = raw;
            if (op.Kind == From::ImmSx) {
                out.SizeBits = static_cast<uint16_t>(insn.OperandSize);
                out.ImmediateExtended = SignExtend(raw, bytes);
            } else {
                out.SizeBits = static_cast<uint16_t>(8 * bytes);
                out.ImmediateExtended = raw;
            }
            return;
        }
        case From::Rel: {
            const uint8_t bytes = insn.ImmediateSize[immediate];
            const uint64_t raw = insn.Immediate[immediate++] & SizeMask(8u * bytes);
            out.Kind = VUDU_OPERAND_RELATIVE;
            out.ImmediateBytes = bytes;
            out.SizeBits = static_cast<uint16_t>(8 * bytes);
            out.ImmediateEncoded = raw;
            uint64_t target = insn.Address + insn.Length + SignExtend(raw, bytes);
            if (!insn.Is64) target &= insn.OperandSize == 16 ? 0xFFFF : 0xFFFFFFFF;
            out.ImmediateExtended = target;
            return;
        }
        case From::FarPtr: {
            const uint8_t bytes = insn.ImmediateSize[immediate];
            const uint64_t raw = insn.Immediate[immediate++];
            const uint32_t offsetBytes = bytes - 2u;
            out.Kind = VUDU_OPERAND_FAR_POINTER;
            out.ImmediateBytes = bytes;
            out.SizeBits = static_cast<uint16_t>(8 * bytes);
            out.ImmediateEncoded = raw;
            out.Selector = static_cast<uint16_t>(raw >> (8 * offsetBytes));
            out.ImmediateExtended = raw & SizeMask(8 * offsetBytes);
            return;
        }
        case From::Moffs: {
            const uint64_t offset = insn.Immediate[immediate++];
            out.Kind = VUDU_OPERAND_MEMORY;
            out.SizeBits = static_cast<uint16_t>(8 * modern::OperandBytes(op.Sz, insn));
            VuduMemory& m = out.Memory;
            m.AddressBits = static_cast<uint8_t>(insn.AddressSize);
            m.Scale = 1;
            m.DisplacementBytes = static_cast<uint8_t>(insn.AddressSize / 8);
            m.Displacement = static_cast<int64_t>(offset);
            m.Absolute = offset;
            m.Segment = DefaultSegment(insn, VUDU_REG_NONE);
            return;
        }
        default:
            return;
    }
}

// An implicit operand, at the first operand's size (sizeBits) where the entry says so; its
// registers go into the sets. The record holds at most VUDU_DETAIL_MAX_IMPLICIT of them.
[[gnu::always_inline]] inline void AddImplicit(const Instruction& __restrict insn, VuduDetail& __restrict d,
                                               unsigned& count, const ImplicitUse& use, uint32_t sizeBits) {
    if (count >= VUDU_DETAIL_MAX_IMPLICIT || use.What == detail::Implicit::None) return;
    VuduOperand& out = d.Implicit[count++];
    out = VuduOperand{};
    out.Access = use.Access;
    const bool is64 = insn.Is64;
    const uint32_t stackBits = is64 ? 64 : 32;
    const uint32_t addressBits = insn.AddressSize;
    uint16_t reg = VUDU_REG_NONE, bits = 0;
    uint16_t segment, base, index = VUDU_REG_NONE;
    switch (use.What) {
        case detail::Implicit::None:
        case detail::Implicit::Register:
            reg = use.Fixed;
            bits = RegisterBits(use.Fixed, is64);
            break;
        case detail::Implicit::Acc:
            reg = sizeBits == 8 ? uint16_t{VUDU_REG_AL} : Gpr(0, sizeBits, insn.Rex);
            break;
        case detail::Implicit::High:
            reg = sizeBits == 8 ? uint16_t{VUDU_REG_AH} : Gpr(2, sizeBits, insn.Rex);
            break;
        case detail::Implicit::Counter:
            reg = AddressRegister(insn, 1);
            bits = static_cast<uint16_t>(addressBits);
            break;
        case detail::Implicit::Source:
            reg = AddressRegister(insn, 6);
            bits = static_cast<uint16_t>(addressBits);
            break;
        case detail::Implicit::Dest:
            reg = AddressRegister(insn, 7);
            bits = static_cast<uint16_t>(addressBits);
            break;
        case detail::Implicit::AddressAcc:
            reg = AddressRegister(insn, 0);
            bits = static_cast<uint16_t>(addressBits);
            break;
        case detail::Implicit::Stack:
            reg = is64 ? VUDU_REG_RSP : VUDU_REG_ESP;
            bits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::Frame:
            reg = is64 ? VUDU_REG_RBP : VUDU_REG_EBP;
            bits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::Ip:
            reg = is64 ? VUDU_REG_RIP : VUDU_REG_EIP;
            bits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::StackTop:
            segment = VUDU_REG_SS;
            base = is64 ? VUDU_REG_RSP : VUDU_REG_ESP;
            goto memory;
        case detail::Implicit::SourceMem:
            segment = DefaultSegment(insn, VUDU_REG_NONE);
            base = AddressRegister(insn, 6);
            goto memory;
        case detail::Implicit::DestMem:
            segment = VUDU_REG_ES;
            base = AddressRegister(insn, 7);
            goto memory;
        case detail::Implicit::XlatMem:
            segment = DefaultSegment(insn, VUDU_REG_NONE);
            base = AddressRegister(insn, 3);
            index = VUDU_REG_AL;
            goto memory;
        case detail::Implicit::DataDest:
            segment = DefaultSegment(insn, VUDU_REG_NONE);
            base = AddressRegister(insn, 7);
            goto memory;
    }
    out.Kind = VUDU_OPERAND_REGISTER;
    out.Register = reg;
    out.SizeBits = bits ? bits : static_cast<uint16_t>(sizeBits);
    if (use.Access & (VUDU_ACCESS_READ | VUDU_ACCESS_CONDITIONAL_READ)) Mark(d.RegistersRead, reg);
    if (use.Access & (VUDU_ACCESS_WRITE | VUDU_ACCESS_CONDITIONAL_WRITE)) Mark(d.RegistersWritten, reg);
    return;

memory:
    out.Kind = VUDU_OPERAND_MEMORY;
    out.SizeBits = static_cast<uint16_t>(use.Bits ? use.Bits : insn.OperandSize);
    out.Memory.Segment = segment;
    out.Memory.Base = base;
    out.Memory.Index = index;
    out.Memory.Scale = 1;
    out.Memory.AddressBits = static_cast<uint8_t>(addressBits);
    if (use.What == detail::Implicit::StackTop) {
        // push, pop, call and ret move operand-sized words; interrupts push the stack's width.
        if (!use.Bits && is64 && !(insn.Form->Flags & (modern::kDefault64 | modern::kForce64)))
            out.SizeBits = static_cast<uint16_t>(stackBits);
        out.Memory.AddressBits = static_cast<uint8_t>(stackBits);
    }
    Mark(d.RegistersRead, base);
    Mark(d.RegistersRead, index);
}

// The prefixes that took effect (and the segment override's register in d).
[[gnu::always_inline]] inline uint32_t Prefixes(const Instruction& __restrict insn,
                                                VuduDetail& __restrict d) {
    // The address size differs from the mode's (32 or 64) only with 67; most instructions have no
    // prefix but REX.
    uint32_t p = (insn.AddressSize ^ (32u << insn.Is64)) ? VUDU_PREFIX_ADDRESS_SIZE : 0;
    if (insn.Rex) p |= VUDU_PREFIX_REX;
    if (!(insn.Lock | insn.Repeat | insn.Segment | insn.OperandPrefix)) return p;
    const Row& row = *insn.Form;
    const uint32_t flags = row.Flags;
    if (insn.Lock) p |= VUDU_PREFIX_LOCK;
    const uint8_t repeat = insn.Repeat, segment = insn.Segment;
    const bool memory = insn.Memory;
    const bool elision =
        memory && (flags & modern::kLockable) && (insn.Lock || (flags & modern::kHleWithoutLock));
    if (elision && repeat == 0xF2) p |= VUDU_PREFIX_XACQUIRE;
    if ((elision || (memory && (flags & modern::kHleRelease))) && repeat == 0xF3) p |= VUDU_PREFIX_XRELEASE;
    if (repeat == 0xF3 && (flags & modern::kRep)) p |= VUDU_PREFIX_REP;
    if (repeat == 0xF3 && (flags & modern::kRepCond)) p |= VUDU_PREFIX_REPE;
    if (repeat == 0xF2 && (flags & (modern::kRep | modern::kRepCond))) p |= VUDU_PREFIX_REPNE;
    if (repeat == 0xF2 && (flags & modern::kBnd)) p |= VUDU_PREFIX_BND;
    if (segment == 0x3E && (flags & modern::kNoTrack)) p |= VUDU_PREFIX_NOTRACK;
    const bool segmentApplies = segment == 0x64 || segment == 0x65 || (segment && !insn.Is64);
    if (segmentApplies && !(p & VUDU_PREFIX_NOTRACK) && !(flags & modern::kAddressOnly)) {
        p |= VUDU_PREFIX_SEGMENT;
        d.Segment = DefaultSegment(insn, VUDU_REG_NONE);
    }
    if (insn.OperandPrefix && !insn.Vex && row.Pfx != modern::kPfx66) p |= VUDU_PREFIX_OPERAND_SIZE;
    return p;
}

// A shift or rotate whose count is in the instruction: a masked count of 0 leaves every flag, 1
// defines OF (sar clears it), a larger one leaves OF undefined; shl and shr leave CF undefined
// from the operand's width on, shld and shrd every flag past it. A count of 0 takes the flags
// register out of the sets.
void CountFlags(VuduDetail& d, Rule rule) {
    const unsigned count = d.OperandCount;
    if (!count || d.Operands[count - 1].Kind != VUDU_OPERAND_IMMEDIATE) return;
    uint32_t& modified = d.FlagsModified;
    uint32_t& set0 = d.FlagsSet0;
    uint32_t& set1 = d.FlagsSet1;
    uint32_t& undefinedFlags = d.FlagsUndefined;
    const uint32_t width = d.Operands[0].SizeBits;
    const uint64_t shift = d.Operands[count - 1].ImmediateExtended & (width == 64 ? 0x3F : 0x1F);
    if (shift == 0) {
        constexpr uint64_t kFlagsBit = 1ull << (VUDU_REG_FLAGS % 64);
        d.FlagsTested = modified = set0 = set1 = undefinedFlags = 0;
        d.RegistersRead[VUDU_REG_FLAGS / 64] &= ~kFlagsBit;
        d.RegistersWritten[VUDU_REG_FLAGS / 64] &= ~kFlagsBit;
        return;
    }
    if (shift == 1) {
        undefinedFlags &= ~uint32_t{VUDU_FLAG_OF};
        (rule == Rule::CountShiftArith ? set0 : modified) |= VUDU_FLAG_OF;
    }
    const uint32_t written = modified | set0 | set1 | undefinedFlags;
    uint32_t undefined = 0;
    if (rule == Rule::CountShift && shift >= width) undefined = VUDU_FLAG_CF;
    if (rule == Rule::CountDoubleShift && shift > width) undefined = written;
    modified &= ~undefined;
    set0 &= ~undefined;
    set1 &= ~undefined;
    undefinedFlags |= undefined;
}

// The memory operands whose size the text does not name, and the MPX operands that are an
// address and no access.
void MemoryRule(const Instruction& __restrict insn, VuduDetail& __restrict d, Rule rule) {
    for (unsigned i = 0; i < d.OperandCount; ++i) {
        VuduOperand& op = d.Operands[i];
        if (op.Kind != VUDU_OPERAND_MEMORY) continue;
        if (rule == Rule::AddressOperand) {
            op.SizeBits = 0;
            op.Memory.Segment = VUDU_REG_NONE;
        } else {
            const bool small = insn.OperandSize == 16;
            const uint16_t bytes = rule == Rule::FxStateSize ? 512
                                   : rule == Rule::StateSize ? (small ? 94 : 108)
                                                             : (small ? 14 : 28);
            op.SizeBits = static_cast<uint16_t>(8 * bytes);
        }
    }
}

// EVEX: merging keeps the elements the mask leaves out, so the destination is written under a
// condition, and a register destination is read for the elements it keeps; zeroing writes them
// all, and so does a compare into a mask register, which zeroes the elements left out, and a
// blend, which takes them from its first source.
// The mask register is read, and gathers and scatters clear it as they go.
void Evex(const Instruction& __restrict insn, VuduDetail& __restrict d, unsigned& implicitCount, Rule rule) {
    const Row& row = *insn.Form;
    if (insn.MaskRegister) {
        d.MaskRegister = static_cast<uint8_t>(VUDU_REG_K0 + insn.MaskRegister);
        d.Zeroing = insn.Zeroing ? 1 : 0;
        VuduOperand& dest = d.Operands[0];
        const bool maskDest = dest.Kind == VUDU_OPERAND_REGISTER && dest.Register >= VUDU_REG_K0 &&
                              dest.Register < VUDU_REG_K0 + 8;
        if (d.OperandCount && !insn.Zeroing && !maskDest && rule != Rule::MaskSelects &&
            (dest.Access & VUDU_ACCESS_WRITE)) {
            dest.Access =
                static_cast<uint8_t>((dest.Access & ~VUDU_ACCESS_WRITE) | VUDU_ACCESS_CONDITIONAL_WRITE);
            if (dest.Kind == VUDU_OPERAND_REGISTER) dest.Access |= VUDU_ACCESS_READ;
        }
        ImplicitUse mask;
        mask.What = detail::Implicit::Register;
        mask.Access = rule == Rule::MaskCleared ? VUDU_ACCESS_READ_WRITE : VUDU_ACCESS_READ;
        mask.Fixed = d.MaskRegister;
        AddImplicit(insn, d, implicitCount, mask, 64);
    }
    if (insn.BroadcastBit && !insn.Memory && (row.Evex & (modern::kRounding | modern::kSae)))
        d.Rounding = row.Evex & modern::kRounding ? static_cast<uint8_t>(1 + insn.RoundingMode) : 5;
}

// The record of a decoded instruction, but for its branch outputs.
void FillDetail(const Instruction& __restrict insn, VuduDetail& __restrict d) {
    Plan local;
    const Plan& plan = PlanOf(insn, local);
    const Row& row = *insn.Form;

    // The header: the plan's, with the instruction's own fields.
    const uint32_t options = d.Options;
    std::memcpy(&d, plan.Header, sizeof plan.Header);
    d.Options = options;
    d.Length = static_cast<uint8_t>(insn.Length);
    d.Rex = insn.Rex;
    d.VexW = insn.W;
    d.VectorBits = static_cast<uint16_t>((128u << insn.L) & (0u - insn.Vex));
    d.OperandBits = static_cast<uint8_t>(insn.OperandSize);
    d.AddressBits = static_cast<uint8_t>(insn.AddressSize);
    d.StackBits = static_cast<uint8_t>(32 + 32 * insn.Is64);
    const uint32_t prefixes = Prefixes(insn, d);
    d.Prefixes = prefixes;
    if ((plan.Traits & kPlanIsaByLength) && insn.L == 1) d.IsaSet = VUDU_ISA_AVX2;
    // The sets start with the flags register as the entry's flags have it, and the flags follow.
    std::memset(d.RegistersRead, 0, sizeof d.RegistersRead + sizeof d.RegistersWritten);
    uint64_t* const read = d.RegistersRead;
    uint64_t* const written = d.RegistersWritten;
    constexpr uint64_t kFlagsBit = 1ull << (VUDU_REG_FLAGS % 64);
    read[VUDU_REG_FLAGS / 64] = plan.Traits & kPlanReadsFlags ? kFlagsBit : 0;
    written[VUDU_REG_FLAGS / 64] = plan.Traits & kPlanWritesFlags ? kFlagsBit : 0;
    std::memcpy(&d.FlagsTested, plan.Flags, sizeof plan.Flags);
    d.Reserved3 = 0;

    // The explicit operands. A register operand is written as its first word (kind, access, width,
    // register) and zeros, and goes into the sets at once but under EVEX, where the mask may change
    // the destination's access.
    const unsigned count = plan.OperandCount;
    const bool memory = insn.Memory;
    const bool evex = insn.Evex;
    unsigned immediate = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Operand& op = row.Ops[i];
        VuduOperand& out = d.Operands[i];
        const uint8_t access = plan.Access[i][memory];
        // EVEX's fifth register bits count for vectors alone.
        const auto high = [&op](uint8_t bits) { return IsVector(op.Cls) ? bits : uint8_t{0}; };
        uint8_t number;
        switch (op.Kind) {
            case From::Reg:
                number = insn.RegField | insn.R | high(insn.RegHigh);
                break;
            case From::Rm:
            case From::Mem:
            case From::RmReg:
                if (memory) {
                    out = VuduOperand{};
                    out.Access = access;
                    Memory(insn, op, out, read);
                    continue;
                } else {
                    const bool extends = op.Cls != Class::Mmx && op.Cls != Class::St && op.Cls != Class::Mask;
                    number = insn.RmField;
                    if (extends) number |= insn.B | (evex && insn.X ? high(16) : 0);
                }
                break;
            case From::Vvvv:
                number = (insn.Is64 ? insn.Vvvv : insn.Vvvv & 7) | high(insn.VvvvHigh);
                break;
            case From::OpReg:
                number = (insn.Opcode & 7) | insn.B;
                break;
            case From::Fixed:
                number = op.Number;
                break;
            case From::Is4:
                number = static_cast<uint8_t>(insn.Immediate[immediate++] >> 4);
                if (!insn.Is64) number &= 7;
                break;
            default:
                out = VuduOperand{};
                out.Access = access;
                FieldOperand(insn, op, out, immediate);
                continue;
        }
        const uint32_t reg = RegisterOf(insn, op, number);
        const uint64_t head = VUDU_OPERAND_REGISTER | uint64_t{access} << 8 | uint64_t{reg >> 16} << 16 |
                              uint64_t{reg & 0xFFFF} << 32;
        static_assert(offsetof(VuduOperand, Register) == 4 && offsetof(VuduOperand, ImmediateEncoded) == 8);
        std::memcpy(&out, &head, sizeof head);
        std::memset(&out.ImmediateEncoded, 0, sizeof out - offsetof(VuduOperand, ImmediateEncoded));
        if (!evex) {
            if (access & (VUDU_ACCESS_READ | VUDU_ACCESS_CONDITIONAL_READ))
                Mark(read, static_cast<uint16_t>(reg));
            if (access & (VUDU_ACCESS_WRITE | VUDU_ACCESS_CONDITIONAL_WRITE))
                Mark(written, static_cast<uint16_t>(reg));
        }
    }
    const Rule rule = plan.Which;
    if (plan.Traits & kPlanMemoryRule) MemoryRule(insn, d, rule);
    unsigned implicitCount = 0;
    if (evex) {
        Evex(insn, d, implicitCount, rule);
        for (unsigned i = 0; i < count; ++i) {
            const VuduOperand& op = d.Operands[i];
            if (op.Kind != VUDU_OPERAND_REGISTER) continue;
            if (op.Access & (VUDU_ACCESS_READ | VUDU_ACCESS_CONDITIONAL_READ)) Mark(read, op.Register);
            if (op.Access & (VUDU_ACCESS_WRITE | VUDU_ACCESS_CONDITIONAL_WRITE)) Mark(written, op.Register);
        }
    }

    if (plan.UseCount) {
        // The implicit operands at the first operand's size (mul, div, cmpxchg), or the operand size.
        uint32_t sizeBits = insn.OperandSize;
        if (count && d.Operands[0].SizeBits && d.Operands[0].SizeBits <= 64 &&
            ((plan.Traits & kPlanFirstGpr) || d.Operands[0].Kind == VUDU_OPERAND_MEMORY))
            sizeBits = d.Operands[0].SizeBits;
        const ImplicitUse* uses = kSemantics[plan.Entry].Uses;
        for (unsigned i = 0; i < plan.UseCount; ++i) AddImplicit(insn, d, implicitCount, uses[i], sizeBits);
    }
    if (plan.Traits & kPlanCountFlags) CountFlags(d, rule);
    // A repeat prefix that took effect counts rcx down, and repe and repne test ZF after each step.
    if (prefixes & (VUDU_PREFIX_REP | VUDU_PREFIX_REPE | VUDU_PREFIX_REPNE)) {
        ImplicitUse counter;
        counter.What = detail::Implicit::Counter;
        counter.Access = VUDU_ACCESS_READ_WRITE;
        AddImplicit(insn, d, implicitCount, counter, insn.AddressSize);
        // F2 before movs, stos and the like repeats them as F3 does, without a test.
        if ((prefixes & (VUDU_PREFIX_REPE | VUDU_PREFIX_REPNE)) && (plan.Traits & kPlanRepCond)) {
            d.FlagsTested |= VUDU_FLAG_ZF;
            read[VUDU_REG_FLAGS / 64] |= kFlagsBit;
        }
    }
    d.ImplicitCount = static_cast<uint8_t>(implicitCount);
    if (plan.Traits & kPlanZeroesVectors)
        for (unsigned n = 0; n < (insn.Is64 ? 16u : 8u); ++n) Mark(written, VUDU_REG_ZMM0 + n);
}

// A record FillDetail does not write: everything but the operand slots. Clearing the whole
// 1272-byte record for every instruction cost more than most instructions' detail.
void Clear(VuduDetail* detail) {
    const uint32_t options = detail->Options;
    std::memset(detail, 0, offsetof(VuduDetail, Operands));
    detail->Options = options;
    std::memset(reinterpret_cast<char*>(detail) + offsetof(VuduDetail, RegistersRead), 0,
                sizeof *detail - offsetof(VuduDetail, RegistersRead));
}

void CopyBranch(const InstructionRecord& record, VuduDetail& detail) {
    detail.BranchKind = record.BranchKind;
    detail.BranchCondition = record.BranchCondition;
    detail.BranchTarget = record.BranchTarget;
}

}  // namespace

}  // namespace vudu::detail

extern "C" int32_t DisasmModernDetail(InstructionRecord* record, VuduDetail* detail) {
    using namespace vudu;
    modern::Instruction insn;
    const int32_t length = modern::DecodeRecord(record, insn);
    if (length > 0) {
        if (!(detail->Options & VUDU_DETAIL_NO_TEXT))
            modern::WriteText(insn, record->Text, VUDU_TEXT_CAPACITY);
        detail::FillDetail(insn, *detail);
    } else {
        detail::Clear(detail);
        if (length == VUDU_RESULT_NOT_DECODED) detail->Kind = VUDU_DETAIL_UNDEFINED;
    }
    detail::CopyBranch(*record, *detail);
    return length;
}

extern "C" int32_t DisasmDetail(InstructionRecord* record, VuduDetail* detail) {
    using namespace vudu;
    const int32_t length = Disasm(record);
    if (length > 0 && record->BranchKind != VUDU_BRANCH_UNDEFINED &&
        record->BranchKind != VUDU_BRANCH_LONE_REPEAT && record->BranchKind != VUDU_BRANCH_INVALID_IN_64) {
        // The same bytes through the modern decoder, on a record of its own so that the classic
        // record's text and branch outputs stay as Disasm left them.
        InstructionRecord again;
        again.CodePtr = record->CodePtr;
        again.BlockSize = record->BlockSize;
        again.VirtualAddress = record->VirtualAddress;
        again.Mode = record->Mode;
        modern::Instruction insn;
        if (modern::DecodeRecord(&again, insn) == length) {
            detail::FillDetail(insn, *detail);
        } else {
            // Bytes the two sets read differently: the classic text's first word, and no operands.
            detail::Clear(detail);
            detail->Kind = VUDU_DETAIL_TEXT_ONLY;
            detail->Length = static_cast<uint8_t>(length);
            size_t n = 0;
            while (record->Text[n] && record->Text[n] != ' ' && n + 1 < VUDU_MNEMONIC_CAPACITY) {
                detail->Mnemonic[n] = record->Text[n];
                ++n;
            }
            detail->Mnemonic[n] = 0;
            detail->MnemonicId = detail::MnemonicId(detail->Mnemonic, n);
        }
    } else {
        detail::Clear(detail);
        if (length != VUDU_RESULT_OUT_OF_BLOCK)
            detail->Kind = record->BranchKind == VUDU_BRANCH_LONE_REPEAT     ? VUDU_DETAIL_LONE_REPEAT
                           : record->BranchKind == VUDU_BRANCH_INVALID_IN_64 ? VUDU_DETAIL_INVALID_IN_64
                                                                             : VUDU_DETAIL_UNDEFINED;
        if (length > 0) detail->Length = static_cast<uint8_t>(length);
    }
    detail::CopyBranch(*record, *detail);
    if (length != VUDU_RESULT_OUT_OF_BLOCK && (detail->Options & VUDU_DETAIL_NO_TEXT)) record->Text[0] = 0;
    return length;
}

extern "C" const char* VuduRegisterName(int32_t reg) {
    return reg > 0 && reg < VUDU_REG_COUNT ? vudu::detail::kRegisterNames[static_cast<size_t>(reg)] : "";
}

extern "C" const char* VuduMnemonicText(int32_t mnemonicId) {
    return mnemonicId > 0 && mnemonicId < vudu::detail::kMnemonicCount ? vudu::detail::kMnemonics[mnemonicId]
                                                                       : "";
}

extern "C" const char* VuduCategoryName(int32_t category) {
    static constexpr const char* kNames[VUDU_CATEGORY_COUNT] = {"",
                                                                "data_transfer",
                                                                "arithmetic",
                                                                "logic",
                                                                "shift",
                                                                "bit",
                                                                "compare",
                                                                "conditional_move",
                                                                "set_condition",
                                                                "jump",
                                                                "conditional_jump",
                                                                "call",
                                                                "return",
                                                                "interrupt",
                                                                "system",
                                                                "stack",
                                                                "string",
                                                                "flag",
                                                                "convert",
                                                                "nop",
                                                                "io",
                                                                "semaphore",
                                                                "x87",
                                                                "mmx",
                                                                "sse",
                                                                "avx",
                                                                "avx512",
                                                                "amx",
                                                                "3dnow",
                                                                "other"};
    return category > 0 && category < VUDU_CATEGORY_COUNT ? kNames[category] : "";
}

extern "C" const char* VuduIsaSetName(int32_t isaSet) {
    static constexpr const char* kNames[VUDU_ISA_COUNT] = {
        "",     "base",  "cmov",   "x87",    "mmx",   "3dnow",  "sse",       "sse2",
        "sse3", "ssse3", "sse4.1", "sse4.2", "sse4a", "aes",    "pclmulqdq", "sha",
        "avx",  "avx2",  "fma",    "fma4",   "xop",   "f16c",   "bmi1",      "bmi2",
        "adx",  "lzcnt", "popcnt", "avx512", "amx",   "system", "other"};
    return isaSet > 0 && isaSet < VUDU_ISA_COUNT ? kNames[isaSet] : "";
}
