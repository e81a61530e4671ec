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
    kPlanIsaByLength =
        1 << 0,                // the extension is AVX2 where VEX.L is 1 (the vp... forms the lists leave out)
    kPlanMemoryRule = 1 << 1,  // a rule on memory operands' sizes or segments (AddressOperand, the states)
    kPlanCountFlags = 1 << 2,  // a shift or rotate whose count may be in the instruction
    kPlanZeroesVectors = 1 << 3,  // vzeroupper, vzeroall
    kPlanRepCond = 1 << 4,        // repe and repne test ZF
    kPlanFirstGpr = 1 << 5,       // the first operand is of the general registers' class
};

struct Plan {
    uint16_t MnemonicId = 0;
    uint16_t Entry = kNoEntry;
    uint8_t OperandCount = 0;
    uint8_t Encoding = 0;
    uint8_t Category = 0;
    uint8_t Isa = 0;
    uint16_t Traits = 0;
    Rule Which = Rule::None;
    uint8_t UseCount = 0;
    uint16_t Flags[5] = {};  // tested, modified, set to 0, set to 1, undefined, as the entry says
    // Each operand's access, with ModRM naming a register and naming memory.
    uint8_t Access[VUDU_DETAIL_MAX_OPERANDS][2] = {};
};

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
    plan.Encoding = kEncodingOfMap[insn.Map];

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
    plan.MnemonicId = MnemonicId(text, static_cast<size_t>(bar - text));
    const MnemonicInfo& info = kMnemonicInfo[plan.MnemonicId];

    unsigned count = 0;
    uint32_t classes = 0;
    while (count < VUDU_DETAIL_MAX_OPERANDS && row.Ops[count].Kind != From::None)
        classes |= ClassBit(row.Ops[count++].Cls);
    plan.OperandCount = static_cast<uint8_t>(count);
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
        plan.Category = s->Category;
        plan.Isa = s->Isa;
        if (rule >= Rule::CountShift && rule <= Rule::CountDoubleShift) plan.Traits |= kPlanCountFlags;
    }
    if (!plan.Category) plan.Category = FallbackCategory(insn, classes);
    if (!plan.Isa) {
        bool byLength = false;
        plan.Isa = FallbackIsa(insn, info, classes, byLength);
        if (byLength) plan.Traits |= kPlanIsaByLength;
    }
    if (rule == Rule::AddressOperand || rule == Rule::EnvironmentSize || rule == Rule::StateSize ||
        rule == Rule::FxStateSize)
        plan.Traits |= kPlanMemoryRule;
    if (rule == Rule::ZeroesVectors) plan.Traits |= kPlanZeroesVectors;
    if (row.Flags & modern::kRepCond) plan.Traits |= kPlanRepCond;
    if (count && row.Ops[0].Cls == Class::Gpr) plan.Traits |= kPlanFirstGpr;
}

// The plans met so far, found by a table of slots: a slot holds a row's place (its distance from a
// fixed object of the engine, which every row is near), its alternative and its plan's number, in
// one word. Plans are written once, before the slot that names them; threads that meet a row at
// the same time may both work out its plan, and one of them is kept. A row met when the plans
// are all taken has its plan worked out each time.
constexpr unsigned kPlanSlotBits = 12;
constexpr uint32_t kPlanCapacity = 3072;  // more than the rows of every map, with their alternatives
std::atomic<uint64_t> gPlanSlots[1u << kPlanSlotBits];
Plan gPlans[kPlanCapacity];
std::atomic<uint32_t> gPlanCount{0};

const Plan& PlanOf(const Instruction& insn, Plan& local) {
    const unsigned alternative = Alternative(insn);
    const intptr_t place = reinterpret_cast<intptr_t>(insn.Form) - reinterpret_cast<intptr_t>(&kMnemonicInfo);
    if (place != static_cast<int32_t>(place)) {
        BuildPlan(insn, alternative, local);
        return local;
    }
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(place)) << 32) | (alternative << 16);
    uint32_t slot = static_cast<uint32_t>((static_cast<uint32_t>(place) + alternative) * 0x9E3779B1u) >>
                    (32 - kPlanSlotBits);
    for (;; slot = (slot + 1) & ((1u << kPlanSlotBits) - 1)) {
        uint64_t held = gPlanSlots[slot].load(std::memory_order_acquire);
        if ((held & ~uint64_t{0xFFFF}) == key) return gPlans[(held & 0xFFFF) - 1];
        if (held != 0) continue;
        const uint32_t number = gPlanCount.fetch_add(1, std::memory_order_relaxed);
        if (number >= kPlanCapacity) {
            BuildPlan(insn, alternative, local);
            return local;
        }
        BuildPlan(insn, alternative, gPlans[number]);
        if (gPlanSlots[slot].compare_exchange_strong(held, key | (number + 1), std::memory_order_release,
                                                     std::memory_order_acquire))
            return gPlans[number];
        // Another thread took the slot first: its plan is as good as this one if it is for this row.
        if ((held & ~uint64_t{0xFFFF}) == key) return gPlans[(held & 0xFFFF) - 1];
        return gPlans[number];
    }
}

// ---- Filling a record --------------------------------------------------------------------------

void Mark(uint64_t* set, uint16_t reg) {
    if (reg) set[reg / 64] |= 1ull << (reg % 64);
}

// The filling of one record from one decoded instruction and its row's plan. The instruction's
// fields are read into members once: the record is written through byte-wide fields, which the
// compiler must otherwise assume may change the instruction.
class Filler {
  public:
    Filler(const Instruction& insn, const Plan& plan, VuduDetail& d)
        : insn_(insn),
          row_(*insn.Form),
          plan_(plan),
          d_(d),
          is64_(insn.Is64),
          rex_(insn.Rex),
          operandSize_(insn.OperandSize),
          addressSize_(insn.AddressSize),
          segment_(insn.Segment) {}
    void Fill();

  private:
    uint16_t Gpr(uint8_t number, uint32_t bits) const {
        number &= 15;
        switch (bits) {
            case 8:
                return !rex_ && number >= 4 && number < 8 ? VUDU_REG_AH + (number - 4) : VUDU_REG_AL + number;
            case 16:
                return VUDU_REG_AX + number;
            case 64:
                return VUDU_REG_RAX + number;
            default:
                return VUDU_REG_EAX + number;
        }
    }
    uint16_t AddressRegister(uint8_t number) const {
        return addressSize_ == 16 ? VUDU_REG_AX + (number & 7) : Gpr(number, addressSize_ == 64 ? 64 : 32);
    }
    void Read(uint16_t reg) { Mark(read_, reg); }
    void Written(uint16_t reg) { Mark(written_, reg); }
    void AddToSets(const VuduOperand& op);
    uint32_t VectorClassBytes(Class cls) const;
    void Register(VuduOperand& out, const Operand& op, uint8_t number) const;
    uint16_t DefaultSegment(uint16_t base) const;
    void Memory(VuduOperand& out, const Operand& op) const;
    void Explicit(const Operand& op, VuduOperand& out, unsigned& immediate) const;
    void Implicit(const ImplicitUse& use, uint32_t sizeBits);
    uint32_t Prefixes();
    void CountFlags(Rule rule);

    const Instruction& insn_;
    const Row& row_;
    const Plan& plan_;
    VuduDetail& d_;
    const bool is64_;
    const uint8_t rex_;
    const uint32_t operandSize_;
    const uint32_t addressSize_;
    const uint8_t segment_;
    unsigned implicitCount_ = 0;
    uint32_t flags_[5] = {};  // tested, modified, set to 0, set to 1, undefined
    uint64_t read_[VUDU_REGISTER_SET_WORDS] = {};
    uint64_t written_[VUDU_REGISTER_SET_WORDS] = {};
};

// The registers an operand reads and writes: a register by its access; the address registers of
// memory, read (the instruction pointer of a RIP-relative address is not counted).
void Filler::AddToSets(const VuduOperand& op) {
    if (op.Kind == VUDU_OPERAND_REGISTER) {
        if (op.Access & (VUDU_ACCESS_READ | VUDU_ACCESS_CONDITIONAL_READ)) Read(op.Register);
        if (op.Access & (VUDU_ACCESS_WRITE | VUDU_ACCESS_CONDITIONAL_WRITE)) Written(op.Register);
    } else if (op.Kind == VUDU_OPERAND_MEMORY) {
        if (op.Memory.Base != VUDU_REG_RIP && op.Memory.Base != VUDU_REG_EIP) Read(op.Memory.Base);
        Read(op.Memory.Index);
    }
}

uint32_t Filler::VectorClassBytes(Class cls) const {
    switch (cls) {
        case Class::Ymm:
            return 32;
        case Class::Zmm:
            return 64;
        case Class::VecL:
            return modern::VectorBytes(insn_);
        case Class::VecH:
            return modern::VectorBytes(insn_) == 64 ? 32 : 16;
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

// The register of the operand's class with the number, and its width.
void Filler::Register(VuduOperand& out, const Operand& op, uint8_t number) const {
    uint16_t reg, bits;
    if (op.Cls == Class::Gpr) {
        switch (op.Sz) {
            case Size::V:
                bits = static_cast<uint16_t>(operandSize_);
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
                bits =
                    static_cast<uint16_t>(8 * modern::OperandBytes(op.Sz, insn_, modern::Held::InRegister));
                break;
        }
        reg = Gpr(number, bits);
    } else if (IsVector(op.Cls)) {
        const uint32_t bytes = VectorClassBytes(op.Cls);
        reg = VectorRegister(bytes, number);
        bits = static_cast<uint16_t>(8 * bytes);
    } else if (op.Cls == Class::None) {
        reg = VUDU_REG_NONE;
        bits = 0;
    } else {
        const FileShape& file = kFiles[static_cast<unsigned>(op.Cls)];
        number &= file.NumberMask;
        // Segment registers 6 and 7 do not exist.
        reg = op.Cls == Class::Seg && number >= 6 ? uint16_t{VUDU_REG_NONE}
                                                  : static_cast<uint16_t>(file.First + number);
        bits = file.Bits ? file.Bits : is64_ ? 64 : 32;
    }
    out.Kind = VUDU_OPERAND_REGISTER;
    out.SizeBits = bits;
    out.Register = reg;
}

// The segment an access goes through: the override where the processor applies it, else ss for
// the stack and frame pointers, ds for the rest.
uint16_t Filler::DefaultSegment(uint16_t base) const {
    const uint8_t s = segment_;
    if (s == 0x64) return VUDU_REG_FS;
    if (s == 0x65) return VUDU_REG_GS;
    if (s && !is64_) {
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
    // The stack and frame pointers at any width: rsp, rbp, esp, ebp, sp and bp.
    constexpr uint64_t kStack = (3ull << VUDU_REG_RSP) | (3ull << VUDU_REG_ESP) | (3ull << VUDU_REG_SP);
    return base < 64 && ((kStack >> base) & 1) ? VUDU_REG_SS : VUDU_REG_DS;
}

void Filler::Memory(VuduOperand& out, const Operand& op) const {
    out.Kind = VUDU_OPERAND_MEMORY;
    VuduMemory& m = out.Memory;
    m.AddressBits = static_cast<uint8_t>(addressSize_);
    m.Scale = insn_.Scale;
    const int64_t displacement = insn_.Displacement;
    m.Displacement = displacement;
    m.DisplacementBytes = insn_.DisplacementSize;
    uint16_t base = VUDU_REG_NONE, index = VUDU_REG_NONE;
    if (insn_.RipRelative) {
        base = addressSize_ == 64 ? VUDU_REG_RIP : VUDU_REG_EIP;
        m.RipRelative = 1;
        m.Absolute =
            (insn_.Address + insn_.Length + static_cast<uint64_t>(displacement)) & AddressMask(addressSize_);
    } else if (insn_.Base != 0xFF) {
        base = AddressRegister(insn_.Base);
    }
    const uint32_t rowFlags = row_.Flags;
    if (insn_.Index != 0xFF) {
        if (rowFlags & (modern::kVsib | modern::kVsibHalf)) {
            Class cls = rowFlags & modern::kVsibHalf ? Class::VecH : Class::VecL;
            if (IsVector(op.Cls)) cls = op.Cls;
            index = VectorRegister(VectorClassBytes(cls), insn_.Index);
        } else {
            index = AddressRegister(insn_.Index);
        }
        if (rowFlags & modern::kUnscaledIndex) m.Scale = 1;
    }
    m.Base = base;
    m.Index = index;
    if (base == VUDU_REG_NONE && index == VUDU_REG_NONE)
        m.Absolute = static_cast<uint64_t>(displacement) & AddressMask(addressSize_);
    m.Segment = rowFlags & modern::kAddressOnly ? uint16_t{VUDU_REG_NONE} : DefaultSegment(base);
    const uint32_t bytes = modern::OperandBytes(op.Sz, insn_);
    out.SizeBits = static_cast<uint16_t>(8 * bytes);
    if (insn_.Evex && insn_.BroadcastBit) {
        const uint32_t element = modern::BroadcastElementBytes(row_, insn_);
        out.SizeBits = static_cast<uint16_t>(8 * element);
        m.BroadcastCount = static_cast<uint8_t>(bytes / element);
    }
}

void Filler::Explicit(const Operand& op, VuduOperand& out, unsigned& immediate) const {
    const uint8_t high = IsVector(op.Cls) ? 0xFF : 0;  // EVEX's fifth register bits count for vectors
    switch (op.Kind) {
        case From::None:
            return;
        case From::Reg:
            Register(out, op, insn_.RegField | insn_.R | (insn_.RegHigh & high));
            return;
        case From::Rm:
        case From::Mem:
        case From::RmReg:
            if (insn_.Memory) {
                Memory(out, op);
            } else {
                const bool extends = op.Cls != Class::Mmx && op.Cls != Class::St && op.Cls != Class::Mask;
                const uint8_t fifth = insn_.Evex && insn_.X ? 16 & high : 0;
                Register(out, op, insn_.RmField | (extends ? insn_.B | fifth : 0));
            }
            return;
        case From::Vvvv: {
            const uint8_t low = is64_ ? insn_.Vvvv : insn_.Vvvv & 7;
            Register(out, op, low | (insn_.VvvvHigh & high));
            return;
        }
        case From::OpReg:
            Register(out, op, (insn_.Opcode & 7) | insn_.B);
            return;
        case From::Fixed:
            Register(out, op, op.Number);
            return;
        case From::Is4: {
            const uint8_t number = static_cast<uint8_t>(insn_.Immediate[immediate++] >> 4);
            Register(out, op, is64_ ? number : number & 7);
            return;
        }
        case From::One:
            out.Kind = VUDU_OPERAND_IMMEDIATE;
            out.SizeBits = 8;
            out.ImmediateEncoded = out.ImmediateExtended = 1;
            return;
        case From::Imm4:
            out.Kind = VUDU_OPERAND_IMMEDIATE;
            out.SizeBits = 8;
            out.ImmediateBytes = 1;
            out.ImmediateEncoded = out.ImmediateExtended = insn_.Immediate[immediate - 1] & 0xF;
            return;
        case From::Imm:
        case From::ImmSx: {
            const uint8_t bytes = insn_.ImmediateSize[immediate];
            const uint64_t raw = insn_.Immediate[immediate++] & SizeMask(8u * bytes);
            out.Kind = VUDU_OPERAND_IMMEDIATE;
            out.ImmediateBytes = bytes;
            out.ImmediateEncoded = raw;
            if (op.Kind == From::ImmSx) {
                out.SizeBits = static_cast<uint16_t>(operandSize_);
                out.ImmediateExtended = SignExtend(raw, bytes);
            } else {
                out.SizeBits = static_cast<uint16_t>(8 * bytes);
                out.ImmediateExtended = raw;
            }
            return;
        }
        case From::Rel: {
            const uint8_t bytes = insn_.ImmediateSize[immediate];
            const uint64_t raw = insn_.Immediate[immediate++] & SizeMask(8u * bytes);
            out.Kind = VUDU_OPERAND_RELATIVE;
            out.ImmediateBytes = bytes;
            out.SizeBits = static_cast<uint16_t>(8 * bytes);
            out.ImmediateEncoded = raw;
            uint64_t target = insn_.Address + insn_.Length + SignExtend(raw, bytes);
            if (!is64_) target &= operandSize_ == 16 ? 0xFFFF : 0xFFFFFFFF;
            out.ImmediateExtended = target;
            return;
        }
        case From::FarPtr: {
            const uint8_t bytes = insn_.ImmediateSize[immediate];
            const uint64_t raw = insn_.Immediate[immediate++];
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
            const uint64_t offset = insn_.Immediate[immediate++];
            out.Kind = VUDU_OPERAND_MEMORY;
            out.SizeBits = static_cast<uint16_t>(8 * modern::OperandBytes(op.Sz, insn_));
            VuduMemory& m = out.Memory;
            m.AddressBits = static_cast<uint8_t>(addressSize_);
            m.Scale = 1;
            m.DisplacementBytes = static_cast<uint8_t>(addressSize_ / 8);
            m.Displacement = static_cast<int64_t>(offset);
            m.Absolute = offset;
            m.Segment = DefaultSegment(VUDU_REG_NONE);
            return;
        }
    }
}

void Filler::Implicit(const ImplicitUse& use, uint32_t sizeBits) {
    if (implicitCount_ >= VUDU_DETAIL_MAX_IMPLICIT) return;
    VuduOperand& out = d_.Implicit[implicitCount_++];
    out = VuduOperand{};
    out.Access = use.Access;
    const uint32_t stackBits = is64_ ? 64 : 32;
    uint16_t reg = VUDU_REG_NONE, bits = 0;
    uint16_t segment, base, index = VUDU_REG_NONE;
    switch (use.What) {
        case detail::Implicit::None:
            --implicitCount_;
            return;
        case detail::Implicit::Register:
            reg = use.Fixed;
            bits = RegisterBits(use.Fixed, is64_);
            break;
        case detail::Implicit::Acc:
            reg = sizeBits == 8 ? uint16_t{VUDU_REG_AL} : Gpr(0, sizeBits);
            break;
        case detail::Implicit::High:
            reg = sizeBits == 8 ? uint16_t{VUDU_REG_AH} : Gpr(2, sizeBits);
            break;
        case detail::Implicit::Counter:
            reg = AddressRegister(1);
            bits = static_cast<uint16_t>(addressSize_);
            break;
        case detail::Implicit::Source:
            reg = AddressRegister(6);
            bits = static_cast<uint16_t>(addressSize_);
            break;
        case detail::Implicit::Dest:
            reg = AddressRegister(7);
            bits = static_cast<uint16_t>(addressSize_);
            break;
        case detail::Implicit::AddressAcc:
            reg = AddressRegister(0);
            bits = static_cast<uint16_t>(addressSize_);
            break;
        case detail::Implicit::Stack:
            reg = Gpr(4, stackBits);
            bits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::Frame:
            reg = Gpr(5, stackBits);
            bits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::Ip:
            reg = is64_ ? VUDU_REG_RIP : VUDU_REG_EIP;
            bits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::StackTop:
            segment = VUDU_REG_SS;
            base = Gpr(4, stackBits);
            goto memory;
        case detail::Implicit::SourceMem:
            segment = DefaultSegment(VUDU_REG_NONE);
            base = AddressRegister(6);
            goto memory;
        case detail::Implicit::DestMem:
            segment = VUDU_REG_ES;
            base = AddressRegister(7);
            goto memory;
        case detail::Implicit::XlatMem:
            segment = DefaultSegment(VUDU_REG_NONE);
            base = AddressRegister(3);
            index = VUDU_REG_AL;
            goto memory;
        case detail::Implicit::DataDest:
            segment = DefaultSegment(VUDU_REG_NONE);
            base = AddressRegister(7);
            goto memory;
    }
    out.Kind = VUDU_OPERAND_REGISTER;
    out.Register = reg;
    out.SizeBits = bits ? bits : static_cast<uint16_t>(sizeBits);
    if (use.Access & (VUDU_ACCESS_READ | VUDU_ACCESS_CONDITIONAL_READ)) Read(reg);
    if (use.Access & (VUDU_ACCESS_WRITE | VUDU_ACCESS_CONDITIONAL_WRITE)) Written(reg);
    return;

memory:
    out.Kind = VUDU_OPERAND_MEMORY;
    out.SizeBits = static_cast<uint16_t>(use.Bits ? use.Bits : operandSize_);
    out.Memory.Segment = segment;
    out.Memory.Base = base;
    out.Memory.Index = index;
    out.Memory.Scale = 1;
    out.Memory.AddressBits = static_cast<uint8_t>(addressSize_);
    if (use.What == detail::Implicit::StackTop) {
        // push, pop, call and ret move operand-sized words; interrupts push the stack's width.
        if (!use.Bits && is64_ && !(row_.Flags & (modern::kDefault64 | modern::kForce64)))
            out.SizeBits = static_cast<uint16_t>(stackBits);
        out.Memory.AddressBits = static_cast<uint8_t>(stackBits);
    }
    Read(base);
    Read(index);
}

// The prefixes that took effect (and the segment override's register, the REX byte).
uint32_t Filler::Prefixes() {
    uint32_t p = addressSize_ != (is64_ ? 64u : 32u) ? VUDU_PREFIX_ADDRESS_SIZE : 0;
    if (rex_) {
        p |= VUDU_PREFIX_REX;
        d_.Rex = rex_;
    }
    // Most instructions have no other prefix.
    if (!insn_.Lock && !insn_.Repeat && !segment_ && !insn_.OperandPrefix) return p;
    const uint32_t flags = row_.Flags;
    if (insn_.Lock) p |= VUDU_PREFIX_LOCK;
    const uint8_t repeat = insn_.Repeat;
    const bool memory = insn_.Memory;
    const bool elision =
        memory && (flags & modern::kLockable) && (insn_.Lock || (flags & modern::kHleWithoutLock));
    if (elision && repeat == 0xF2) p |= VUDU_PREFIX_XACQUIRE;
    if ((elision || (memory && (flags & modern::kHleRelease))) && repeat == 0xF3) p |= VUDU_PREFIX_XRELEASE;
    if (repeat == 0xF3 && (flags & modern::kRep)) p |= VUDU_PREFIX_REP;
    if (repeat == 0xF3 && (flags & modern::kRepCond)) p |= VUDU_PREFIX_REPE;
    if (repeat == 0xF2 && (flags & (modern::kRep | modern::kRepCond))) p |= VUDU_PREFIX_REPNE;
    if (repeat == 0xF2 && (flags & modern::kBnd)) p |= VUDU_PREFIX_BND;
    if (segment_ == 0x3E && (flags & modern::kNoTrack)) p |= VUDU_PREFIX_NOTRACK;
    const bool segmentApplies = segment_ == 0x64 || segment_ == 0x65 || (segment_ && !is64_);
    if (segmentApplies && !(p & VUDU_PREFIX_NOTRACK) && !(flags & modern::kAddressOnly)) {
        p |= VUDU_PREFIX_SEGMENT;
        d_.Segment = DefaultSegment(VUDU_REG_NONE);
    }
    if (insn_.OperandPrefix && !insn_.Vex && row_.Pfx != modern::kPfx66) p |= VUDU_PREFIX_OPERAND_SIZE;
    return p;
}

// A shift or rotate whose count is in the instruction: a masked count of 0 leaves every flag, 1
// defines OF (sar clears it), a larger one leaves OF undefined; shl and shr leave CF undefined
// from the operand's width on, shld and shrd every flag past it.
void Filler::CountFlags(Rule rule) {
    const unsigned count = d_.OperandCount;
    if (!count || d_.Operands[count - 1].Kind != VUDU_OPERAND_IMMEDIATE) return;
    uint32_t& tested = flags_[0];
    uint32_t& modified = flags_[1];
    uint32_t& set0 = flags_[2];
    uint32_t& set1 = flags_[3];
    uint32_t& undefinedFlags = flags_[4];
    const uint32_t width = d_.Operands[0].SizeBits;
    const uint64_t shift = d_.Operands[count - 1].ImmediateExtended & (width == 64 ? 0x3F : 0x1F);
    if (shift == 0) {
        tested = modified = set0 = set1 = undefinedFlags = 0;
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

// The record's header is cleared before; Fill writes the rest but the branch outputs.
void Filler::Fill() {
    const Row& row = row_;
    const Plan& plan = plan_;
    const MnemonicInfo& info = kMnemonicInfo[plan.MnemonicId];
    d_.Kind = VUDU_DETAIL_INSTRUCTION;
    // Every row's mnemonic has an id (the tests check each): the record takes its text whole.
    std::memcpy(d_.Mnemonic, info.Text, VUDU_MNEMONIC_CAPACITY);
    d_.MnemonicId = plan.MnemonicId;
    d_.Length = static_cast<uint8_t>(insn_.Length);
    d_.Encoding = plan.Encoding;
    d_.VexW = insn_.W ? 1 : 0;
    if (insn_.Vex) d_.VectorBits = static_cast<uint16_t>(8 * modern::VectorBytes(insn_));
    d_.OperandBits = static_cast<uint8_t>(operandSize_);
    d_.AddressBits = static_cast<uint8_t>(addressSize_);
    d_.StackBits = is64_ ? 64 : 32;
    const uint32_t prefixes = Prefixes();
    d_.Prefixes = prefixes;

    // The explicit operands.
    const unsigned count = plan.OperandCount;
    const bool memory = insn_.Memory;
    unsigned immediate = 0;
    d_.OperandCount = static_cast<uint8_t>(count);
    for (unsigned i = 0; i < count; ++i) {
        VuduOperand& out = d_.Operands[i];
        out = VuduOperand{};
        Explicit(row.Ops[i], out, immediate);
        out.Access = plan.Access[i][memory];
    }
    const Rule rule = plan.Which;
    if (plan.Traits & kPlanMemoryRule) {
        for (unsigned i = 0; i < count; ++i) {
            VuduOperand& op = d_.Operands[i];
            if (op.Kind != VUDU_OPERAND_MEMORY) continue;
            if (rule == Rule::AddressOperand) {
                op.SizeBits = 0;
                op.Memory.Segment = VUDU_REG_NONE;
            } else {
                const bool small = operandSize_ == 16;
                const uint16_t bytes = rule == Rule::FxStateSize ? 512
                                       : rule == Rule::StateSize ? (small ? 94 : 108)
                                                                 : (small ? 14 : 28);
                op.SizeBits = static_cast<uint16_t>(8 * bytes);
            }
        }
    }

    // EVEX: merging keeps the elements the mask leaves out, so the destination is written under a
    // condition, and a register destination is read for the elements it keeps; zeroing writes
    // them all, and so does a compare into a mask register, which zeroes the elements left out,
    // and a blend, which takes them from its first source.
    // The mask register is read, and gathers and scatters clear it as they go.
    if (insn_.Evex) {
        if (insn_.MaskRegister) {
            d_.MaskRegister = static_cast<uint8_t>(VUDU_REG_K0 + insn_.MaskRegister);
            d_.Zeroing = insn_.Zeroing ? 1 : 0;
            VuduOperand& dest = d_.Operands[0];
            const bool maskDest = dest.Kind == VUDU_OPERAND_REGISTER && dest.Register >= VUDU_REG_K0 &&
                                  dest.Register < VUDU_REG_K0 + 8;
            if (count && !insn_.Zeroing && !maskDest && rule != Rule::MaskSelects &&
                (dest.Access & VUDU_ACCESS_WRITE)) {
                dest.Access =
                    static_cast<uint8_t>((dest.Access & ~VUDU_ACCESS_WRITE) | VUDU_ACCESS_CONDITIONAL_WRITE);
                if (dest.Kind == VUDU_OPERAND_REGISTER) dest.Access |= VUDU_ACCESS_READ;
            }
            ImplicitUse mask;
            mask.What = detail::Implicit::Register;
            mask.Access = rule == Rule::MaskCleared ? VUDU_ACCESS_READ_WRITE : VUDU_ACCESS_READ;
            mask.Fixed = d_.MaskRegister;
            Implicit(mask, 64);
        }
        if (insn_.BroadcastBit && !insn_.Memory && (row.Evex & (modern::kRounding | modern::kSae)))
            d_.Rounding = row.Evex & modern::kRounding ? static_cast<uint8_t>(1 + insn_.RoundingMode) : 5;
    }

    for (unsigned i = 0; i < 5; ++i) flags_[i] = plan.Flags[i];
    if (plan.UseCount) {
        // The implicit operands at the first operand's size (mul, div, cmpxchg), or the operand size.
        uint32_t sizeBits = operandSize_;
        if (count && d_.Operands[0].SizeBits && d_.Operands[0].SizeBits <= 64 &&
            ((plan.Traits & kPlanFirstGpr) || d_.Operands[0].Kind == VUDU_OPERAND_MEMORY))
            sizeBits = d_.Operands[0].SizeBits;
        const ImplicitUse* uses = kSemantics[plan.Entry].Uses;
        for (unsigned i = 0; i < plan.UseCount; ++i) Implicit(uses[i], sizeBits);
    }
    if (plan.Traits & kPlanCountFlags) CountFlags(rule);
    // A repeat prefix that took effect counts rcx down, and repe and repne test ZF after each step.
    if (prefixes & (VUDU_PREFIX_REP | VUDU_PREFIX_REPE | VUDU_PREFIX_REPNE)) {
        ImplicitUse counter;
        counter.What = detail::Implicit::Counter;
        counter.Access = VUDU_ACCESS_READ_WRITE;
        Implicit(counter, addressSize_);
        // F2 before movs, stos and the like repeats them as F3 does, without a test.
        if ((prefixes & (VUDU_PREFIX_REPE | VUDU_PREFIX_REPNE)) && (plan.Traits & kPlanRepCond))
            flags_[0] |= VUDU_FLAG_ZF;
    }
    d_.ImplicitCount = static_cast<uint8_t>(implicitCount_);
    d_.Category = plan.Category;
    d_.IsaSet = (plan.Traits & kPlanIsaByLength) && insn_.L == 1 ? uint8_t{VUDU_ISA_AVX2} : plan.Isa;

    // The registers read and written over every operand, and the flags register by the flags.
    for (unsigned i = 0; i < count; ++i) AddToSets(d_.Operands[i]);
    if (plan.Traits & kPlanZeroesVectors)
        for (unsigned n = 0; n < (is64_ ? 16u : 8u); ++n) Written(VUDU_REG_ZMM0 + n);
    if (flags_[0]) Read(VUDU_REG_FLAGS);
    if (flags_[1] | flags_[2] | flags_[3] | flags_[4]) Written(VUDU_REG_FLAGS);
    std::memcpy(d_.RegistersRead, read_, sizeof read_);
    std::memcpy(d_.RegistersWritten, written_, sizeof written_);
    d_.FlagsTested = flags_[0];
    d_.FlagsModified = flags_[1];
    d_.FlagsSet0 = flags_[2];
    d_.FlagsSet1 = flags_[3];
    d_.FlagsUndefined = flags_[4];
    d_.Reserved3 = 0;
}

void FillDetail(const Instruction& insn, VuduDetail& detail) {
    Plan local;
    const Plan& plan = PlanOf(insn, local);
    Filler(insn, plan, detail).Fill();
}

// The header, which Fill writes only in part; and for a record Fill does not write, everything
// else but the operand slots. Clearing the whole 1272-byte record for every instruction cost more
// than most instructions' detail.
void ClearHeader(VuduDetail* detail) {
    const uint32_t options = detail->Options;
    std::memset(detail, 0, offsetof(VuduDetail, Operands));
    detail->Options = options;
}

void Clear(VuduDetail* detail) {
    ClearHeader(detail);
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
        detail::ClearHeader(detail);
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
            detail::ClearHeader(detail);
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
