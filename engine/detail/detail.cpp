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

class Filler {
  public:
    Filler(const Instruction& insn, VuduDetail& d) : insn_(insn), d_(d) {}
    void Fill();

  private:
    uint16_t Gpr(uint8_t number, uint32_t bits) const;
    uint16_t ClassRegister(const Operand& op, uint8_t number) const;
    uint16_t ClassBits(const Operand& op) const;
    uint16_t AddressRegister(uint8_t number) const;
    uint16_t DefaultSegment(uint16_t base) const;
    void Memory(VuduOperand& out, const Operand& op);
    void Explicit(const Operand& op, VuduOperand& out, unsigned& immediate);
    void Implicit(const ImplicitUse& use, uint32_t sizeBits);
    void Prefixes();
    void CountFlags(Rule rule);
    void Sets();
    void Mark(uint64_t* set, uint16_t reg) const {
        if (reg) set[reg / 64] |= 1ull << (reg % 64);
    }

    const Instruction& insn_;
    VuduDetail& d_;
};

bool IsVector(Class cls) { return cls >= Class::Xmm && cls <= Class::VecH; }

// A fixed register's width in bits, for an implicit operand that names it.
uint16_t RegisterBits(uint16_t r, bool is64) {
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

uint16_t Filler::Gpr(uint8_t number, uint32_t bits) const {
    number &= 15;
    switch (bits) {
        case 8:
            return !insn_.Rex && number >= 4 && number < 8 ? VUDU_REG_AH + (number - 4)
                                                           : VUDU_REG_AL + number;
        case 16:
            return VUDU_REG_AX + number;
        case 64:
            return VUDU_REG_RAX + number;
        default:
            return VUDU_REG_EAX + number;
    }
}

uint16_t VectorRegister(uint32_t bytes, uint8_t number) {
    const uint16_t first = bytes == 64 ? VUDU_REG_ZMM0 : bytes == 32 ? VUDU_REG_YMM0 : VUDU_REG_XMM0;
    return static_cast<uint16_t>(first + (number & 31));
}

uint32_t VectorClassBytes(Class cls, const Instruction& insn) {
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

uint16_t Filler::ClassRegister(const Operand& op, uint8_t number) const {
    switch (op.Cls) {
        case Class::Gpr:
            return Gpr(number, 8 * modern::OperandBytes(op.Sz, insn_, modern::Held::InRegister));
        case Class::Seg:
            return (number & 7) < 6 ? VUDU_REG_ES + (number & 7) : VUDU_REG_NONE;
        case Class::Cr:
            return VUDU_REG_CR0 + (number & 15);
        case Class::Dr:
            return VUDU_REG_DR0 + (number & 15);
        case Class::Mmx:
            return VUDU_REG_MM0 + (number & 7);
        case Class::Mask:
            return VUDU_REG_K0 + (number & 7);
        case Class::Bnd:
            return VUDU_REG_BND0 + (number & 3);
        case Class::St:
            return VUDU_REG_ST0 + (number & 7);
        case Class::Tmm:
            return VUDU_REG_TMM0 + (number & 7);
        case Class::None:
            return VUDU_REG_NONE;
        default:
            return VectorRegister(VectorClassBytes(op.Cls, insn_), number);
    }
}

uint16_t Filler::ClassBits(const Operand& op) const {
    switch (op.Cls) {
        case Class::Gpr:
            return static_cast<uint16_t>(8 * modern::OperandBytes(op.Sz, insn_, modern::Held::InRegister));
        case Class::Seg:
            return 16;
        case Class::Cr:
        case Class::Dr:
            return insn_.Is64 ? 64 : 32;
        case Class::Mmx:
        case Class::Mask:
            return 64;
        case Class::Bnd:
            return 128;
        case Class::St:
            return 80;
        case Class::Tmm:
            return 8192;
        case Class::None:
            return 0;
        default:
            return static_cast<uint16_t>(8 * VectorClassBytes(op.Cls, insn_));
    }
}

uint16_t Filler::AddressRegister(uint8_t number) const {
    return insn_.AddressSize == 16 ? VUDU_REG_AX + (number & 7)
                                   : Gpr(number, insn_.AddressSize == 64 ? 64 : 32);
}

// The segment an access goes through: the override where the processor applies it, else ss for
// the stack and frame pointers, ds for the rest.
uint16_t Filler::DefaultSegment(uint16_t base) const {
    const uint8_t s = insn_.Segment;
    if (s == 0x64) return VUDU_REG_FS;
    if (s == 0x65) return VUDU_REG_GS;
    if (s && !insn_.Is64) {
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
    const bool stack = base == VUDU_REG_RSP || base == VUDU_REG_ESP || base == VUDU_REG_SP ||
                       base == VUDU_REG_RBP || base == VUDU_REG_EBP || base == VUDU_REG_BP;
    return stack ? VUDU_REG_SS : VUDU_REG_DS;
}

uint64_t AddressMask(uint32_t bits) { return bits == 64 ? ~0ull : bits == 32 ? 0xFFFFFFFFull : 0xFFFFull; }

void Filler::Memory(VuduOperand& out, const Operand& op) {
    const modern::Row& row = *insn_.Form;
    out.Kind = VUDU_OPERAND_MEMORY;
    VuduMemory& m = out.Memory;
    m.AddressBits = static_cast<uint8_t>(insn_.AddressSize);
    m.Scale = insn_.Scale;
    m.Displacement = insn_.Displacement;
    m.DisplacementBytes = insn_.DisplacementSize;
    if (insn_.RipRelative) {
        m.Base = insn_.AddressSize == 64 ? VUDU_REG_RIP : VUDU_REG_EIP;
        m.RipRelative = 1;
        m.Absolute = (insn_.Address + insn_.Length + static_cast<uint64_t>(insn_.Displacement)) &
                     AddressMask(insn_.AddressSize);
    } else if (insn_.Base != 0xFF) {
        m.Base = AddressRegister(insn_.Base);
    }
    if (insn_.Index != 0xFF) {
        if (row.Flags & (modern::kVsib | modern::kVsibHalf)) {
            Class cls = row.Flags & modern::kVsibHalf ? Class::VecH : Class::VecL;
            if (IsVector(op.Cls)) cls = op.Cls;
            m.Index = VectorRegister(VectorClassBytes(cls, insn_), insn_.Index);
        } else {
            m.Index = AddressRegister(insn_.Index);
        }
        if (row.Flags & modern::kUnscaledIndex) m.Scale = 1;
    }
    if (m.Base == VUDU_REG_NONE && m.Index == VUDU_REG_NONE)
        m.Absolute = static_cast<uint64_t>(insn_.Displacement) & AddressMask(insn_.AddressSize);
    m.Segment = row.Flags & modern::kAddressOnly ? uint16_t{VUDU_REG_NONE} : DefaultSegment(m.Base);
    const uint32_t bytes = modern::OperandBytes(op.Sz, insn_);
    out.SizeBits = static_cast<uint16_t>(8 * bytes);
    if (insn_.Evex && insn_.BroadcastBit) {
        const uint32_t element = modern::BroadcastElementBytes(row, insn_);
        out.SizeBits = static_cast<uint16_t>(8 * element);
        m.BroadcastCount = static_cast<uint8_t>(bytes / element);
    }
}

uint64_t SignExtend(uint64_t value, uint32_t bytes) {
    const uint32_t shift = 64 - 8 * bytes;
    return static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
}

uint64_t SizeMask(uint32_t bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

void Filler::Explicit(const Operand& op, VuduOperand& out, unsigned& immediate) {
    out.Kind = VUDU_OPERAND_REGISTER;
    switch (op.Kind) {
        case From::None:
            out.Kind = VUDU_OPERAND_NONE;
            return;
        case From::Reg:
            out.Register =
                ClassRegister(op, insn_.RegField | insn_.R | (IsVector(op.Cls) ? insn_.RegHigh : 0));
            break;
        case From::Rm:
        case From::Mem:
        case From::RmReg:
            if (insn_.Memory) {
                Memory(out, op);
                return;
            } else {
                const bool extends = op.Cls != Class::Mmx && op.Cls != Class::St && op.Cls != Class::Mask;
                const uint8_t high = IsVector(op.Cls) && insn_.X ? 16 : 0;
                out.Register =
                    ClassRegister(op, insn_.RmField | (extends ? insn_.B | (insn_.Evex ? high : 0) : 0));
            }
            break;
        case From::Vvvv: {
            const uint8_t low = insn_.Is64 ? insn_.Vvvv : insn_.Vvvv & 7;
            out.Register = ClassRegister(op, low | (IsVector(op.Cls) ? insn_.VvvvHigh : 0));
            break;
        }
        case From::OpReg:
            out.Register = ClassRegister(op, (insn_.Opcode & 7) | insn_.B);
            break;
        case From::Fixed:
            out.Register = ClassRegister(op, op.Number);
            break;
        case From::Is4: {
            const uint8_t number = static_cast<uint8_t>(insn_.Immediate[immediate++] >> 4);
            out.Register = ClassRegister(op, insn_.Is64 ? number : number & 7);
            break;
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
                out.SizeBits = static_cast<uint16_t>(insn_.OperandSize);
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
            if (!insn_.Is64) target &= insn_.OperandSize == 16 ? 0xFFFF : 0xFFFFFFFF;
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
            m.AddressBits = static_cast<uint8_t>(insn_.AddressSize);
            m.Scale = 1;
            m.DisplacementBytes = static_cast<uint8_t>(insn_.AddressSize / 8);
            m.Displacement = static_cast<int64_t>(offset);
            m.Absolute = offset;
            m.Segment = DefaultSegment(VUDU_REG_NONE);
            return;
        }
    }
    out.SizeBits = ClassBits(op);
}

void Filler::Implicit(const ImplicitUse& use, uint32_t sizeBits) {
    if (d_.ImplicitCount >= VUDU_DETAIL_MAX_IMPLICIT) return;
    VuduOperand& out = d_.Implicit[d_.ImplicitCount++];
    out = VuduOperand{};
    out.Kind = VUDU_OPERAND_REGISTER;
    out.Access = use.Access;
    const uint32_t stackBits = insn_.Is64 ? 64 : 32;
    auto memory = [&](uint16_t segment, uint16_t base, uint16_t index) {
        out.Kind = VUDU_OPERAND_MEMORY;
        out.SizeBits = static_cast<uint16_t>(use.Bits ? use.Bits : insn_.OperandSize);
        out.Memory.Segment = segment;
        out.Memory.Base = base;
        out.Memory.Index = index;
        out.Memory.Scale = 1;
        out.Memory.AddressBits = static_cast<uint8_t>(insn_.AddressSize);
    };
    switch (use.What) {
        case detail::Implicit::None:
            --d_.ImplicitCount;
            return;
        case detail::Implicit::Register:
            out.Register = use.Fixed;
            break;
        case detail::Implicit::Acc:
            out.Register = sizeBits == 8 ? uint16_t{VUDU_REG_AL} : Gpr(0, sizeBits);
            break;
        case detail::Implicit::High:
            out.Register = sizeBits == 8 ? uint16_t{VUDU_REG_AH} : Gpr(2, sizeBits);
            break;
        case detail::Implicit::Counter:
            out.Register = AddressRegister(1);
            out.SizeBits = static_cast<uint16_t>(insn_.AddressSize);
            break;
        case detail::Implicit::Source:
            out.Register = AddressRegister(6);
            out.SizeBits = static_cast<uint16_t>(insn_.AddressSize);
            break;
        case detail::Implicit::Dest:
            out.Register = AddressRegister(7);
            out.SizeBits = static_cast<uint16_t>(insn_.AddressSize);
            break;
        case detail::Implicit::AddressAcc:
            out.Register = AddressRegister(0);
            out.SizeBits = static_cast<uint16_t>(insn_.AddressSize);
            break;
        case detail::Implicit::Stack:
            out.Register = Gpr(4, stackBits);
            out.SizeBits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::Frame:
            out.Register = Gpr(5, stackBits);
            out.SizeBits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::Ip:
            out.Register = insn_.Is64 ? VUDU_REG_RIP : VUDU_REG_EIP;
            out.SizeBits = static_cast<uint16_t>(stackBits);
            break;
        case detail::Implicit::StackTop:
            memory(VUDU_REG_SS, Gpr(4, stackBits), VUDU_REG_NONE);
            // push, pop, call and ret move operand-sized words; interrupts push the stack's width.
            if (!use.Bits && insn_.Is64 && !(insn_.Form->Flags & (modern::kDefault64 | modern::kForce64)))
                out.SizeBits = static_cast<uint16_t>(stackBits);
            out.Memory.AddressBits = static_cast<uint8_t>(stackBits);
            break;
        case detail::Implicit::SourceMem:
            memory(DefaultSegment(VUDU_REG_NONE), AddressRegister(6), VUDU_REG_NONE);
            break;
        case detail::Implicit::DestMem:
            memory(VUDU_REG_ES, AddressRegister(7), VUDU_REG_NONE);
            break;
        case detail::Implicit::XlatMem:
            memory(DefaultSegment(VUDU_REG_NONE), AddressRegister(3), VUDU_REG_AL);
            break;
        case detail::Implicit::DataDest:
            memory(DefaultSegment(VUDU_REG_NONE), AddressRegister(7), VUDU_REG_NONE);
            break;
    }
    if (out.Kind == VUDU_OPERAND_REGISTER && !out.SizeBits) out.SizeBits = static_cast<uint16_t>(sizeBits);
}

void Filler::Prefixes() {
    const uint32_t flags = insn_.Form->Flags;
    uint32_t p = 0;
    if (insn_.Lock) p |= VUDU_PREFIX_LOCK;
    const bool elision =
        insn_.Memory && (flags & modern::kLockable) && (insn_.Lock || (flags & modern::kHleWithoutLock));
    if (elision && insn_.Repeat == 0xF2) p |= VUDU_PREFIX_XACQUIRE;
    if ((elision || (insn_.Memory && (flags & modern::kHleRelease))) && insn_.Repeat == 0xF3)
        p |= VUDU_PREFIX_XRELEASE;
    if (insn_.Repeat == 0xF3 && (flags & modern::kRep)) p |= VUDU_PREFIX_REP;
    if (insn_.Repeat == 0xF3 && (flags & modern::kRepCond)) p |= VUDU_PREFIX_REPE;
    if (insn_.Repeat == 0xF2 && (flags & (modern::kRep | modern::kRepCond))) p |= VUDU_PREFIX_REPNE;
    if (insn_.Repeat == 0xF2 && (flags & modern::kBnd)) p |= VUDU_PREFIX_BND;
    if (insn_.Segment == 0x3E && (flags & modern::kNoTrack)) p |= VUDU_PREFIX_NOTRACK;
    const bool segmentApplies =
        insn_.Segment == 0x64 || insn_.Segment == 0x65 || (insn_.Segment && !insn_.Is64);
    if (segmentApplies && !(p & VUDU_PREFIX_NOTRACK) && !(flags & modern::kAddressOnly)) {
        p |= VUDU_PREFIX_SEGMENT;
        d_.Segment = DefaultSegment(VUDU_REG_NONE);
    }
    if (insn_.OperandPrefix && !insn_.Vex && insn_.Form->Pfx != modern::kPfx66) p |= VUDU_PREFIX_OPERAND_SIZE;
    if (insn_.AddressSize != (insn_.Is64 ? 64u : 32u)) p |= VUDU_PREFIX_ADDRESS_SIZE;
    if (insn_.Rex) {
        p |= VUDU_PREFIX_REX;
        d_.Rex = insn_.Rex;
    }
    d_.Prefixes = p;
}

// A shift or rotate whose count is in the instruction: a masked count of 0 leaves every flag, 1
// defines OF (sar clears it), a larger one leaves OF undefined; shl and shr leave CF undefined
// from the operand's width on, shld and shrd every flag past it.
void Filler::CountFlags(Rule rule) {
    if (rule != Rule::CountShift && rule != Rule::CountShiftArith && rule != Rule::CountRotate &&
        rule != Rule::CountDoubleShift)
        return;
    if (!d_.OperandCount || d_.Operands[d_.OperandCount - 1].Kind != VUDU_OPERAND_IMMEDIATE) return;
    const uint32_t width = d_.Operands[0].SizeBits;
    const uint64_t count = d_.Operands[d_.OperandCount - 1].ImmediateExtended & (width == 64 ? 0x3F : 0x1F);
    if (count == 0) {
        d_.FlagsTested = d_.FlagsModified = d_.FlagsSet0 = d_.FlagsSet1 = d_.FlagsUndefined = 0;
        return;
    }
    if (count == 1) {
        d_.FlagsUndefined &= ~uint32_t{VUDU_FLAG_OF};
        (rule == Rule::CountShiftArith ? d_.FlagsSet0 : d_.FlagsModified) |= VUDU_FLAG_OF;
    }
    const uint32_t written = d_.FlagsModified | d_.FlagsSet0 | d_.FlagsSet1 | d_.FlagsUndefined;
    uint32_t undefined = 0;
    if (rule == Rule::CountShift && count >= width) undefined = VUDU_FLAG_CF;
    if (rule == Rule::CountDoubleShift && count > width) undefined = written;
    d_.FlagsModified &= ~undefined;
    d_.FlagsSet0 &= ~undefined;
    d_.FlagsSet1 &= ~undefined;
    d_.FlagsUndefined |= undefined;
}

void Filler::Sets() {
    auto add = [&](const VuduOperand& op) {
        if (op.Kind == VUDU_OPERAND_REGISTER) {
            if (op.Access & (VUDU_ACCESS_READ | VUDU_ACCESS_CONDITIONAL_READ))
                Mark(d_.RegistersRead, op.Register);
            if (op.Access & (VUDU_ACCESS_WRITE | VUDU_ACCESS_CONDITIONAL_WRITE))
                Mark(d_.RegistersWritten, op.Register);
        } else if (op.Kind == VUDU_OPERAND_MEMORY) {
            if (op.Memory.Base != VUDU_REG_RIP && op.Memory.Base != VUDU_REG_EIP)
                Mark(d_.RegistersRead, op.Memory.Base);
            Mark(d_.RegistersRead, op.Memory.Index);
        }
    };
    for (unsigned i = 0; i < d_.OperandCount; ++i) add(d_.Operands[i]);
    for (unsigned i = 0; i < d_.ImplicitCount; ++i) add(d_.Implicit[i]);
    if (RuleOf(d_.MnemonicId) == Rule::ZeroesVectors)
        for (unsigned n = 0; n < (insn_.Is64 ? 16u : 8u); ++n) Mark(d_.RegistersWritten, VUDU_REG_ZMM0 + n);
    if (d_.FlagsTested) Mark(d_.RegistersRead, VUDU_REG_FLAGS);
    if (d_.FlagsModified | d_.FlagsSet0 | d_.FlagsSet1 | d_.FlagsUndefined)
        Mark(d_.RegistersWritten, VUDU_REG_FLAGS);
}

uint8_t FallbackCategory(const Instruction& insn, const VuduDetail& d) {
    if (insn.Map == modern::kMap3DNow) return VUDU_CATEGORY_3DNOW;
    if (insn.Evex) return VUDU_CATEGORY_AVX512;
    bool vector = false, mmx = false, x87 = false, tile = false;
    for (const Operand& op : insn.Form->Ops) {
        vector |= IsVector(op.Cls);
        mmx |= op.Cls == Class::Mmx;
        x87 |= op.Cls == Class::St;
        tile |= op.Cls == Class::Tmm;
    }
    if (tile) return VUDU_CATEGORY_AMX;
    if (insn.Vex) return VUDU_CATEGORY_AVX;
    if (insn.Map == modern::kMapLegacy && insn.Opcode >= 0xD8 && insn.Opcode <= 0xDF)
        return VUDU_CATEGORY_X87;
    if (x87) return VUDU_CATEGORY_X87;
    if (mmx && !vector) return VUDU_CATEGORY_MMX;
    if (vector) return VUDU_CATEGORY_SSE;
    (void)d;
    return VUDU_CATEGORY_OTHER;
}

uint8_t FallbackIsa(const Instruction& insn, const MnemonicInfo& info) {
    if (info.ListedIsa) return info.ListedIsa;
    if (insn.Map == modern::kMap3DNow) return VUDU_ISA_3DNOW;
    if (insn.Evex) return VUDU_ISA_AVX512;
    bool vector = false, mmx = false, tile = false;
    for (const Operand& op : insn.Form->Ops) {
        vector |= IsVector(op.Cls);
        mmx |= op.Cls == Class::Mmx;
        tile |= op.Cls == Class::Tmm;
    }
    if (tile) return VUDU_ISA_AMX;
    if (insn.Map >= modern::kMapXop8 && insn.Map <= modern::kMapXopA) return VUDU_ISA_XOP;
    if (insn.Vex) {
        // The FMA4 forms (four operands, no 132/213/231 in the name) are AMD's.
        if (info.Spelling & kSpellsFma) return info.Spelling & kSpellsFmaOrder ? VUDU_ISA_FMA : VUDU_ISA_FMA4;
        if (!vector) return VUDU_ISA_OTHER;  // the general instructions VEX encodes (BMI and the like)
        if ((info.Spelling & kSpellsVectorInt) && insn.L == 1) return VUDU_ISA_AVX2;
        return VUDU_ISA_AVX;
    }
    if (insn.Map == modern::kMapLegacy && insn.Opcode >= 0xD8 && insn.Opcode <= 0xDF) return VUDU_ISA_X87;
    // The integer instructions MMX brought are SSE2's with xmm registers.
    if (mmx) return VUDU_ISA_MMX;
    if (vector && (info.Spelling & kSpellsPacked)) return VUDU_ISA_SSE2;
    return VUDU_ISA_NONE;
}

void Filler::Fill() {
    const modern::Row& row = *insn_.Form;
    d_.Kind = VUDU_DETAIL_INSTRUCTION;
    d_.Length = static_cast<uint8_t>(insn_.Length);
    d_.Encoding = insn_.Map == modern::kMap3DNow                                   ? VUDU_ENCODING_3DNOW
                  : insn_.Evex                                                     ? VUDU_ENCODING_EVEX
                  : insn_.Map >= modern::kMapXop8 && insn_.Map <= modern::kMapXopA ? VUDU_ENCODING_XOP
                  : insn_.Vex                                                      ? VUDU_ENCODING_VEX
                                                                                   : VUDU_ENCODING_LEGACY;
    // The mnemonic, or its alternative for the operand (or address) size.
    const char* text = row.Mnemonic;
    size_t length = row.MnemonicLength;
    if (row.Traits & modern::kTraitAlternatives) {
        const uint32_t bits = row.Flags & modern::kByAddress ? insn_.AddressSize : insn_.OperandSize;
        unsigned wanted = bits == 16 ? 0 : bits == 32 ? 1 : 2;
        const char* end = text + length;
        const char* bar = text;
        for (;;) {
            while (bar != end && *bar != '|') ++bar;
            if (wanted == 0 || bar == end) break;
            text = ++bar;
            --wanted;
        }
        length = static_cast<size_t>(bar - text);
    }
    const uint16_t id = MnemonicId(text, length);
    const MnemonicInfo& info = kMnemonicInfo[id];
    d_.MnemonicId = id;
    if (id) {
        std::memcpy(d_.Mnemonic, info.Text, VUDU_MNEMONIC_CAPACITY);
    } else {
        // No row has a mnemonic without an id (the tests check every row); this keeps the text anyway.
        if (length >= VUDU_MNEMONIC_CAPACITY) length = VUDU_MNEMONIC_CAPACITY - 1;
        std::memcpy(d_.Mnemonic, text, length);
        d_.Mnemonic[length] = 0;
    }

    d_.VexW = insn_.W ? 1 : 0;
    if (insn_.Vex) d_.VectorBits = static_cast<uint16_t>(8 * modern::VectorBytes(insn_));
    d_.OperandBits = static_cast<uint8_t>(insn_.OperandSize);
    d_.AddressBits = static_cast<uint8_t>(insn_.AddressSize);
    d_.StackBits = insn_.Is64 ? 64 : 32;
    Prefixes();

    unsigned immediate = 0;
    for (const Operand& op : row.Ops) {
        if (op.Kind == From::None) break;
        VuduOperand& out = d_.Operands[d_.OperandCount++];
        out = VuduOperand{};
        Explicit(op, out, immediate);
    }

    const uint16_t entry = info.Entry[d_.OperandCount];
    const Semantics* s = entry == kNoEntry ? nullptr : &kSemantics[entry];
    const bool legacyVector = !insn_.Vex && d_.OperandCount >= 2 &&
                              (IsVector(row.Ops[0].Cls) || row.Ops[0].Cls == Class::Mmx) && !info.WritesOnly;
    for (unsigned i = 0; i < d_.OperandCount; ++i) {
        VuduOperand& op = d_.Operands[i];
        if (s && s->HasAccess && s->OperandCount == d_.OperandCount) {
            op.Access = s->Access[i];
        } else if (op.Kind == VUDU_OPERAND_RELATIVE || op.Kind == VUDU_OPERAND_FAR_POINTER ||
                   op.Kind == VUDU_OPERAND_IMMEDIATE) {
            op.Access = VUDU_ACCESS_READ;
        } else {
            op.Access =
                i == 0 ? (legacyVector ? VUDU_ACCESS_READ_WRITE : VUDU_ACCESS_WRITE) : VUDU_ACCESS_READ;
        }
        // Immediates are read whatever the table says of their place.
        if (op.Kind == VUDU_OPERAND_IMMEDIATE && op.Access == VUDU_ACCESS_NONE) op.Access = VUDU_ACCESS_READ;
    }
    const Rule rule = info.Which;
    if (d_.OperandCount >= 2 && d_.Operands[0].Kind == VUDU_OPERAND_REGISTER &&
        (rule == Rule::KeepsRest ||
         (rule == Rule::KeepsRestFromReg && d_.Operands[1].Kind == VUDU_OPERAND_REGISTER)))
        d_.Operands[0].Access |= VUDU_ACCESS_READ;
    if (rule == Rule::AddressOperand)
        for (unsigned i = 0; i < d_.OperandCount; ++i)
            if (d_.Operands[i].Kind == VUDU_OPERAND_MEMORY) {
                d_.Operands[i].SizeBits = 0;
                d_.Operands[i].Access = VUDU_ACCESS_NONE;
                d_.Operands[i].Memory.Segment = VUDU_REG_NONE;
            }
    if (rule == Rule::EnvironmentSize || rule == Rule::StateSize || rule == Rule::FxStateSize) {
        const bool small = insn_.OperandSize == 16;
        const uint16_t bytes = rule == Rule::FxStateSize ? 512
                               : rule == Rule::StateSize ? (small ? 94 : 108)
                                                         : (small ? 14 : 28);
        for (unsigned i = 0; i < d_.OperandCount; ++i)
            if (d_.Operands[i].Kind == VUDU_OPERAND_MEMORY)
                d_.Operands[i].SizeBits = static_cast<uint16_t>(8 * bytes);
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
            if (d_.OperandCount && !insn_.Zeroing && !maskDest && rule != Rule::MaskSelects &&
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

    // The implicit operands at the first operand's size (mul, div, cmpxchg), or the operand size.
    uint32_t sizeBits = insn_.OperandSize;
    if (d_.OperandCount && d_.Operands[0].SizeBits && d_.Operands[0].SizeBits <= 64 &&
        (row.Ops[0].Cls == Class::Gpr || d_.Operands[0].Kind == VUDU_OPERAND_MEMORY))
        sizeBits = d_.Operands[0].SizeBits;
    if (s) {
        for (unsigned i = 0; i < s->UseCount; ++i) {
            const ImplicitUse& use = s->Uses[i];
            uint32_t bits = sizeBits;
            if (use.What == detail::Implicit::Register) bits = 0;
            Implicit(use, bits);
            if (use.What == detail::Implicit::Register) {
                VuduOperand& op = d_.Implicit[d_.ImplicitCount - 1];
                op.SizeBits = RegisterBits(op.Register, insn_.Is64);
            }
        }
        d_.FlagsTested = s->Tested;
        d_.FlagsModified = s->Modified;
        d_.FlagsSet0 = s->Set0;
        d_.FlagsSet1 = s->Set1;
        d_.FlagsUndefined = s->Undefined;
        d_.Category = s->Category;
        d_.IsaSet = s->Isa;
        CountFlags(rule);
    }
    // A repeat prefix that took effect counts rcx down, and repe and repne test ZF after each step.
    if (d_.Prefixes & (VUDU_PREFIX_REP | VUDU_PREFIX_REPE | VUDU_PREFIX_REPNE)) {
        ImplicitUse counter;
        counter.What = detail::Implicit::Counter;
        counter.Access = VUDU_ACCESS_READ_WRITE;
        Implicit(counter, insn_.AddressSize);
        // F2 before movs, stos and the like repeats them as F3 does, without a test.
        if ((d_.Prefixes & (VUDU_PREFIX_REPE | VUDU_PREFIX_REPNE)) && (row.Flags & modern::kRepCond))
            d_.FlagsTested |= VUDU_FLAG_ZF;
    }
    if (!d_.Category) d_.Category = FallbackCategory(insn_, d_);
    if (!d_.IsaSet) d_.IsaSet = FallbackIsa(insn_, info);
    Sets();
}

// Everything but the operand slots, which are cleared one by one as they are filled: clearing the
// whole 1272-byte record for every instruction cost more than most instructions' detail.
void Clear(VuduDetail* detail) {
    const uint32_t options = detail->Options;
    std::memset(detail, 0, offsetof(VuduDetail, Operands));
    std::memset(reinterpret_cast<char*>(detail) + offsetof(VuduDetail, RegistersRead), 0,
                sizeof *detail - offsetof(VuduDetail, RegistersRead));
    detail->Options = options;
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
    if (length > 0 && !(detail->Options & VUDU_DETAIL_NO_TEXT))
        modern::WriteText(insn, record->Text, VUDU_TEXT_CAPACITY);
    detail::Clear(detail);
    if (length > 0) {
        detail::Filler(insn, *detail).Fill();
    } else if (length == VUDU_RESULT_NOT_DECODED) {
        detail->Kind = VUDU_DETAIL_UNDEFINED;
    }
    detail::CopyBranch(*record, *detail);
    return length;
}

extern "C" int32_t DisasmDetail(InstructionRecord* record, VuduDetail* detail) {
    using namespace vudu;
    const int32_t length = Disasm(record);
    detail::Clear(detail);
    detail::CopyBranch(*record, *detail);
    if (length == VUDU_RESULT_OUT_OF_BLOCK) return length;
    if (length < 0 || record->BranchKind == VUDU_BRANCH_UNDEFINED ||
        record->BranchKind == VUDU_BRANCH_LONE_REPEAT || record->BranchKind == VUDU_BRANCH_INVALID_IN_64) {
        detail->Kind = record->BranchKind == VUDU_BRANCH_LONE_REPEAT     ? VUDU_DETAIL_LONE_REPEAT
                       : record->BranchKind == VUDU_BRANCH_INVALID_IN_64 ? VUDU_DETAIL_INVALID_IN_64
                                                                         : VUDU_DETAIL_UNDEFINED;
        if (length > 0) detail->Length = static_cast<uint8_t>(length);
        if (detail->Options & VUDU_DETAIL_NO_TEXT) record->Text[0] = 0;
        return length;
    }
    // The same bytes through the modern decoder, on a record of its own so that the classic
    // record's text and branch outputs stay as Disasm left them.
    InstructionRecord again = *record;
    modern::Instruction insn;
    if (modern::DecodeRecord(&again, insn) == length) {
        detail::Filler(insn, *detail).Fill();
        detail::CopyBranch(*record, *detail);
    } else {
        // Bytes the two sets read differently: the classic text's first word, and no operands.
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
    if (detail->Options & VUDU_DETAIL_NO_TEXT) record->Text[0] = 0;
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
