// The detail of both instruction sets against Zydis and Capstone (detail_check.h).
#include "tools/diff/detail_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "Disasm.h"
#include "tools/diff/capstone_oracle.h"
#include "tools/diff/detail_classes.h"
#include "tools/diff/detail_normalisation.h"
#include "tools/diff/zydis_oracle.h"

namespace vudu::diff {
namespace {

using bench::CodeSection;

// What the check compares of one instruction, from any of the sources.
struct View {
    // Our mnemonic or the peer's, as spelled by its source; it is used in class keys only from our
    // side.
    std::string Mnemonic;
    std::string Text;
    // The operands in order, after Normalise, so that forms from different sources compare field
    // by field.
    std::vector<OperandForm> Operands;
    std::string Mask;       // the EVEX mask register, "" for none
    bool MaskKnown = true;  // false where the source does not give it
    // Registers read and written, in the names ComparedRegister gives, after ApplySetConventions.
    RegisterSets Sets;
    FlagUse Flags;
    bool FlagsKnown = true;  // false where the source reports no flags for the instruction
};

// --- Ours ----------------------------------------------------------------------------------------

View OurView(const VuduDetail& d, const InstructionRecord& record, uint32_t mode) {
    // Builds our side from one detail. The record is needed because the disassembly text lives
    // there and not in the detail.
    View v;
    v.Mnemonic = d.Mnemonic;
    v.Text = record.Text;
    for (unsigned i = 0; i < d.OperandCount; ++i) {
        const VuduOperand& o = d.Operands[i];
        OperandForm f;
        f.SizeBits = o.SizeBits;
        switch (o.Kind) {
            case VUDU_OPERAND_REGISTER:
                f.What = OperandForm::kRegister;
                f.Register = VuduRegisterName(o.Register);
                break;
            case VUDU_OPERAND_MEMORY:
                f.What = OperandForm::kMemory;
                // A memory operand with no segment is taken as address only.
                f.AddressOnly = o.Memory.Segment == VUDU_REG_NONE;
                f.Segment = VuduRegisterName(o.Memory.Segment);
                f.Base = VuduRegisterName(o.Memory.Base);
                f.Index = VuduRegisterName(o.Memory.Index);
                f.Scale = o.Memory.Scale;
                f.Displacement = o.Memory.Displacement;
                f.Broadcast = o.Memory.BroadcastCount;
                f.AddressBits = o.Memory.AddressBits;
                break;
            case VUDU_OPERAND_IMMEDIATE:
                f.What = OperandForm::kImmediate;
                // Where the encoding records an immediate's byte count, the size is the encoded
                // width; for one byte that gives 8 bits. ValueBits then takes the larger of that
                // and the operand width, so a value is read at the width it acts on.
                if (o.ImmediateBytes) f.SizeBits = 8u * o.ImmediateBytes;
                f.Value = o.ImmediateExtended;
                f.ValueBits = f.SizeBits > d.OperandBits ? f.SizeBits : d.OperandBits;
                break;
            case VUDU_OPERAND_RELATIVE:
                f.What = OperandForm::kRelative;
                // Relative targets and far pointers carry size 0, so only their values and
                // selectors take part in the comparison.
                f.SizeBits = 0;
                f.Value = o.ImmediateExtended;
                break;
            case VUDU_OPERAND_FAR_POINTER:
                f.What = OperandForm::kFarPointer;
                f.SizeBits = 0;
                f.Selector = o.Selector;
                f.Value = o.ImmediateExtended;
                break;
            default:
                break;
        }
        Normalise(f);
        v.Operands.push_back(f);
    }
    v.Mask = VuduRegisterName(d.MaskRegister);
    // Every register id from 1 upward is checked against both bit sets; AddRegister spells each
    // name for this mode.
    for (int32_t r = 1; r < VUDU_REG_COUNT; ++r) {
        if (VuduRegisterInSet(d.RegistersRead, r)) AddRegister(v.Sets.Read, VuduRegisterName(r), mode);
        if (VuduRegisterInSet(d.RegistersWritten, r)) AddRegister(v.Sets.Written, VuduRegisterName(r), mode);
    }
    ApplySetConventions(v.Sets);
    v.Flags = NormaliseFlags({d.FlagsTested, d.FlagsModified, d.FlagsSet0, d.FlagsSet1, d.FlagsUndefined});
    return v;
}

// --- Zydis ---------------------------------------------------------------------------------------

uint32_t BroadcastCount(ZydisBroadcastMode mode) {
    // The number of elements a broadcast repeats, 0 for no broadcast or any mode not listed.
    switch (mode) {
        case ZYDIS_BROADCAST_MODE_1_TO_2:
            return 2;
        case ZYDIS_BROADCAST_MODE_1_TO_4:
            return 4;
        case ZYDIS_BROADCAST_MODE_1_TO_8:
            return 8;
        case ZYDIS_BROADCAST_MODE_1_TO_16:
            return 16;
        case ZYDIS_BROADCAST_MODE_1_TO_32:
            return 32;
        case ZYDIS_BROADCAST_MODE_1_TO_64:
            return 64;
        default:
            return 0;
    }
}

// Builds the Zydis side. Visible operands give the operand list; all operands, hidden ones
// included, give the register sets.
View ZydisView(const ZydisOracle& zydis, const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* ops,
               uint64_t address, uint32_t mode) {
    View v;
    v.Mnemonic = ZydisMnemonicGetString(insn.mnemonic);
    char text[256];
    zydis.Format(insn, ops, address, text, sizeof text);
    v.Text = text;
    // Any mode other than 64 is decoded and sized as 32-bit legacy code.
    const ZydisMachineMode machine = mode == 64 ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32;
    for (uint8_t i = 0; i < insn.operand_count_visible; ++i) {
        const ZydisDecodedOperand& z = ops[i];
        // The EVEX mask stands apart in our detail; k0 there is no mask.
        if (z.encoding == ZYDIS_OPERAND_ENCODING_MASK) {
            if (z.reg.value != ZYDIS_REGISTER_K0)
                v.Mask = ComparedRegister(ZydisRegisterGetString(z.reg.value), mode);
            // The mask operand is never added to the operand list, whether it is k0 or not.
            continue;
        }
        // The hint nops (0F 18 to 0F 1F) name one operand; Zydis adds ModRM.reg's register.
        if (insn.mnemonic == ZYDIS_MNEMONIC_NOP && i == 1) break;
        OperandForm f;
        f.SizeBits = z.size;
        switch (z.type) {
            case ZYDIS_OPERAND_TYPE_REGISTER:
                f.What = OperandForm::kRegister;
                f.Register = ZydisRegisterGetString(z.reg.value);
                // A register operand takes the register's own width rather than the operand size.
                f.SizeBits = ZydisRegisterGetWidth(machine, z.reg.value);
                break;
            case ZYDIS_OPERAND_TYPE_MEMORY:
                f.What = OperandForm::kMemory;
                // Both address-generation operands and MIB operands count as address only.
                f.AddressOnly = z.mem.type == ZYDIS_MEMOP_TYPE_AGEN || z.mem.type == ZYDIS_MEMOP_TYPE_MIB;
                f.Segment = ZydisRegisterGetString(z.mem.segment);
                f.Base = ZydisRegisterGetString(z.mem.base);
                f.Index = ZydisRegisterGetString(z.mem.index);
                f.Scale = z.mem.scale;
                f.Displacement = z.mem.disp.value;
                f.AddressBits = insn.address_width;
                if (!insn.avx.broadcast.is_static) f.Broadcast = BroadcastCount(insn.avx.broadcast.mode);
                // With a dynamic broadcast, the size compared is one element's size, not the full
                // vector.
                if (f.Broadcast) f.SizeBits = z.element_size;
                break;
            case ZYDIS_OPERAND_TYPE_POINTER:
                f.What = OperandForm::kFarPointer;
                f.SizeBits = 0;
                f.Selector = z.ptr.segment;
                f.Value = z.ptr.offset;
                break;
            case ZYDIS_OPERAND_TYPE_IMMEDIATE:
                if (z.imm.is_relative) {
                    f.What = OperandForm::kRelative;
                    f.SizeBits = 0;
                    ZydisCalcAbsoluteAddress(&insn, &z, address, &f.Value);
                    // Outside 64-bit code the absolute target wraps to 32 bits, the same width as
                    // our targets.
                    if (mode != 64) f.Value &= 0xFFFFFFFFu;
                } else {
                    f.What = OperandForm::kImmediate;
                    f.Value = z.imm.value.u;
                    f.ValueBits = z.size > insn.operand_width ? z.size : insn.operand_width;
                }
                break;
            default:
                break;
        }
        Normalise(f);
        v.Operands.push_back(f);
    }
    for (uint8_t i = 0; i < insn.operand_count; ++i) {
        const ZydisDecodedOperand& z = ops[i];
        if (z.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            // A k0 mask is left out of the sets, as it is left out of the mask field.
            if (z.encoding == ZYDIS_OPERAND_ENCODING_MASK && z.reg.value == ZYDIS_REGISTER_K0) continue;
            const char* name = ZydisRegisterGetString(z.reg.value);
            if (z.actions & ZYDIS_OPERAND_ACTION_MASK_READ) AddRegister(v.Sets.Read, name, mode);
            if (z.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) AddRegister(v.Sets.Written, name, mode);
        } else if (z.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            AddRegister(v.Sets.Read, ZydisRegisterGetString(z.mem.base), mode);
            AddRegister(v.Sets.Read, ZydisRegisterGetString(z.mem.index), mode);
        }
    }
    ApplySetConventions(v.Sets);
    // Where Zydis gives no flags, Flags keeps its default and FlagsKnown stays true.
    if (const ZydisAccessedFlags* f = insn.cpu_flags) {
        // Zydis's masks stand at the flags' places in the flags register, as ours.
        v.Flags = NormaliseFlags({f->tested, f->modified, f->set_0, f->set_1, f->undefined});
    }
    return v;
}

// --- Capstone ------------------------------------------------------------------------------------

// Capstone's eflags bits for the nine flags, by state.
struct CapstoneFlag {
    // Our flag bit.
    uint32_t Flag;
    // Capstone's bits for each state; a 0 means Capstone has no bit for that state, so the test on
    // it never matches.
    uint64_t Test, Modify, Reset, Set, Undefined;
};
// TF has neither a set nor an undefined bit, and IF and DF have no undefined bit.
constexpr CapstoneFlag kCapstoneFlags[] = {
    {VUDU_FLAG_CF, X86_EFLAGS_TEST_CF, X86_EFLAGS_MODIFY_CF, X86_EFLAGS_RESET_CF, X86_EFLAGS_SET_CF,
     X86_EFLAGS_UNDEFINED_CF},
    {VUDU_FLAG_PF, X86_EFLAGS_TEST_PF, X86_EFLAGS_MODIFY_PF, X86_EFLAGS_RESET_PF, X86_EFLAGS_SET_PF,
     X86_EFLAGS_UNDEFINED_PF},
    {VUDU_FLAG_AF, X86_EFLAGS_TEST_AF, X86_EFLAGS_MODIFY_AF, X86_EFLAGS_RESET_AF, X86_EFLAGS_SET_AF,
     X86_EFLAGS_UNDEFINED_AF},
    {VUDU_FLAG_ZF, X86_EFLAGS_TEST_ZF, X86_EFLAGS_MODIFY_ZF, X86_EFLAGS_RESET_ZF, X86_EFLAGS_SET_ZF,
     X86_EFLAGS_UNDEFINED_ZF},
    {VUDU_FLAG_SF, X86_EFLAGS_TEST_SF, X86_EFLAGS_MODIFY_SF, X86_EFLAGS_RESET_SF, X86_EFLAGS_SET_SF,
     X86_EFLAGS_UNDEFINED_SF},
    {VUDU_FLAG_TF, X86_EFLAGS_TEST_TF, X86_EFLAGS_MODIFY_TF, X86_EFLAGS_RESET_TF, 0, 0},
    {VUDU_FLAG_IF, X86_EFLAGS_TEST_IF, X86_EFLAGS_MODIFY_IF, X86_EFLAGS_RESET_IF, X86_EFLAGS_SET_IF, 0},
    {VUDU_FLAG_DF, X86_EFLAGS_TEST_DF, X86_EFLAGS_MODIFY_DF, X86_EFLAGS_RESET_DF, X86_EFLAGS_SET_DF, 0},
    {VUDU_FLAG_OF, X86_EFLAGS_TEST_OF, X86_EFLAGS_MODIFY_OF, X86_EFLAGS_RESET_OF, X86_EFLAGS_SET_OF,
     X86_EFLAGS_UNDEFINED_OF},
};

// Capstone marks a relative branch by a group rather than by the operand, so every immediate of
// such an instruction is read as a relative target.
bool CapstoneRelative(const cs_insn& insn) {
    for (uint8_t i = 0; i < insn.detail->groups_count; ++i)
        if (insn.detail->groups[i] == X86_GRP_BRANCH_RELATIVE) return true;
    return false;
}

// Builds the Capstone side from the instruction the oracle decoded last, so Decode must succeed
// before this is called.
View CapstoneView(const CapstoneOracle& capstone, uint32_t mode) {
    View v;
    const cs_insn& insn = capstone.Instruction();
    const cs_x86& x = insn.detail->x86;
    const csh handle = capstone.Handle(mode);
    v.Mnemonic = insn.mnemonic;
    v.Text = capstone.Text();
    std::set<std::string> addressSegments, namedRegisters;
    // The short string forms (movsb, stosq, ...) name no operands; Capstone lists what they touch.
    const uint8_t opcode = x.opcode[0];
    // One-byte opcodes 6C to 6F, A4 to A7 and AA to AF. Their operands are still seen by the loop,
    // so their registers and segments reach namedRegisters and addressSegments.
    const bool stringForm =
        x.opcode[1] == 0 && ((opcode >= 0x6C && opcode <= 0x6F) || (opcode >= 0xA4 && opcode <= 0xA7) ||
                             (opcode >= 0xAA && opcode <= 0xAF));
    for (uint8_t i = 0; i < x.op_count; ++i) {
        const cs_x86_op& o = x.operands[i];
        OperandForm f;
        f.SizeBits = 8u * o.size;
        switch (o.type) {
            case X86_OP_REG:
                f.What = OperandForm::kRegister;
                f.Register = cs_reg_name(handle, o.reg);
                // A register operand takes the width RegisterWidth gives for the name, and keeps
                // Capstone's byte size only where that width is 0.
                if (const uint32_t width = RegisterWidth(f.Register.c_str(), mode)) f.SizeBits = width;
                namedRegisters.insert(ComparedRegister(f.Register.c_str(), mode));
                break;
            case X86_OP_MEM:
                f.What = OperandForm::kMemory;
                // Capstone marks no address-only operand, so only lea's memory operand counts as
                // one.
                f.AddressOnly = std::strcmp(insn.mnemonic, "lea") == 0;
                f.Segment = o.mem.segment ? cs_reg_name(handle, o.mem.segment) : "";
                f.Base = o.mem.base ? cs_reg_name(handle, o.mem.base) : "";
                f.Index = o.mem.index ? cs_reg_name(handle, o.mem.index) : "";
                f.Scale = static_cast<uint32_t>(o.mem.scale);
                f.Displacement = o.mem.disp;
                f.AddressBits = 8u * x.addr_size;
                if (o.avx_bcast >= X86_AVX_BCAST_2 && o.avx_bcast <= X86_AVX_BCAST_16) {
                    f.Broadcast = 1u << o.avx_bcast;  // X86_AVX_BCAST_2 is 1, ..._16 is 4
                }
                // Only segments that Capstone spells out on an address are remembered, for the set
                // adjustment made after the loop.
                if (o.mem.segment) addressSegments.insert(ComparedRegister(f.Segment.c_str(), mode));
                break;
            case X86_OP_IMM:
                f.What = CapstoneRelative(insn) ? OperandForm::kRelative : OperandForm::kImmediate;
                f.SizeBits = 0;  // Capstone gives the operand's width, not the encoded one
                f.Value = static_cast<uint64_t>(o.imm);
                // ValueBits keeps Capstone's operand size, to match the wider of the two widths
                // that the other sources keep.
                f.ValueBits = 8u * o.size;
                break;
            default:
                break;
        }
        Normalise(f);
        // Capstone lists an EVEX mask as the operand after the destination: {k1} in the text.
        if (i == 1 && f.What == OperandForm::kRegister && f.Register.size() == 2 && f.Register[0] == 'k' &&
            std::strstr(insn.op_str, ("{" + f.Register + "}").c_str())) {
            // The mask leaves the operand list. Because the test needs i equal to 1 and the text
            // "{k1}", only a mask written in braces right after the destination is taken.
            v.Mask = f.Register;
            continue;
        }
        // The hint nops name one operand; Capstone adds ModRM.reg's register, as Zydis does.
        if (std::strcmp(insn.mnemonic, "nop") == 0 && i == 1) continue;
        // String forms keep no operands at all, which matches the other sources.
        if (!stringForm) v.Operands.push_back(f);
    }
    // Capstone spells some x87 register forms without the st0 the manual names: fadd st(1) for
    // fadd st0, st1 (D8), faddp st(1) for faddp st1, st0 (DE), fucomi st(1) for fucomi st0, st1.
    const uint8_t modrm = x.modrm;
    // Only a single register operand with a register ModRM byte (C0 and up) is a candidate. The
    // arithmetic rows leave out D0 to DF, and compareIntoFlags covers E8 to F7.
    if (v.Operands.size() == 1 && v.Operands[0].What == OperandForm::kRegister && modrm >= 0xC0) {
        OperandForm st0;
        st0.What = OperandForm::kRegister;
        st0.Register = "st0";
        st0.SizeBits = 80;
        const bool arithmetic = modrm < 0xD0 || modrm >= 0xE0;
        const bool compareIntoFlags = modrm >= 0xE8 && modrm < 0xF8;
        // Example: D8 C1 gives fadd st(1), which becomes st0, st1. DE C1 gives faddp st(1), which
        // becomes st1, st0, because for DE the st0 is added last.
        if ((opcode == 0xD8 && arithmetic) || ((opcode == 0xDB || opcode == 0xDF) && compareIntoFlags))
            v.Operands.insert(v.Operands.begin(), st0);
        else if (opcode == 0xDE && arithmetic)
            v.Operands.push_back(st0);
    }
    std::vector<const char*> read, written;
    capstone.Registers(read, written);
    for (const char* r : read) AddRegister(v.Sets.Read, r, mode);
    // A segment stays in the reads when it is also a register operand.
    for (const char* r : written) AddRegister(v.Sets.Written, r, mode);
    // Capstone reads the segment an address goes through; the sets count the address's registers.
    for (const std::string& s : addressSegments)
        if (!namedRegisters.count(s)) v.Sets.Read.erase(s);
    ApplySetConventions(v.Sets);
    // For x87 instructions Capstone's eflags hold condition codes, so the flags are marked unknown
    // and left out of the flags figure.
    if (capstone.IsX87()) {
        v.FlagsKnown = false;
    } else {
        FlagUse f;
        for (const CapstoneFlag& c : kCapstoneFlags) {
            if (x.eflags & c.Test) f.Tested |= c.Flag;
            if (x.eflags & c.Modify) f.Modified |= c.Flag;
            if (x.eflags & c.Reset) f.Set0 |= c.Flag;
            if (x.eflags & c.Set) f.Set1 |= c.Flag;
            if (x.eflags & c.Undefined) f.Undefined |= c.Flag;
        }
        v.Flags = NormaliseFlags(f);
    }
    return v;
}

// --- Comparing -----------------------------------------------------------------------------------

std::string Join(const std::set<std::string>& s) {
    // Joins names with commas in set order. An empty set gives "-" so that a column is never
    // blank.
    std::string out;
    for (const std::string& r : s) out += (out.empty() ? "" : ",") + r;
    return out.empty() ? "-" : out;
}

// Gives, for example, "R=rax,rbx W=rax".
std::string SetsText(const RegisterSets& s) { return "R=" + Join(s.Read) + " W=" + Join(s.Written); }

// Gives the operands comma-separated, then the mask in braces, or "-" when there is neither.
std::string OperandsText(const View& v) {
    std::string s;
    for (const OperandForm& f : v.Operands) s += (s.empty() ? "" : ", ") + OperandText(f);
    if (!v.Mask.empty()) s += " {" + v.Mask + "}";
    return s.empty() ? "-" : s;
}

// How the operands differ, in a form that names the class: "count 2/3", "op2 size".
std::string OperandsDifference(const View& ours, const View& theirs) {
    // The order of the checks matters: a mask difference wins over everything else. Next, an xchg
    // whose two operands match in swapped order counts as agreement. Then comes a count
    // difference, and then the first operand that differs.
    if (theirs.MaskKnown && ours.Mask != theirs.Mask) return "mask";
    // xchg exchanges: the manual writes its accumulator forms both ways round.
    if (ours.Mnemonic == "xchg" && ours.Operands.size() == 2 && theirs.Operands.size() == 2 &&
        OperandDifference(ours.Operands[0], theirs.Operands[1]).empty() &&
        OperandDifference(ours.Operands[1], theirs.Operands[0]).empty())
        return "";
    if (ours.Operands.size() != theirs.Operands.size())
        return "count ours " + std::to_string(ours.Operands.size()) + " theirs " +
               std::to_string(theirs.Operands.size());
    for (size_t i = 0; i < ours.Operands.size(); ++i) {
        const std::string part = OperandDifference(ours.Operands[i], theirs.Operands[i]);
        if (!part.empty()) return "op" + std::to_string(i + 1) + " " + part;
    }
    return "";
}

// A register of a difference by its role in our operands where it has one (op1, address), so that
// the same difference on other registers falls in the same class.
std::string Role(const std::string& reg, const View& ours, uint32_t mode) {
    // The first of our operands that names the register decides: a register operand gives "op1",
    // "op2" and so on, and a base or index gives "address". A register found in neither keeps its
    // own name.
    for (size_t i = 0; i < ours.Operands.size(); ++i) {
        const OperandForm& f = ours.Operands[i];
        if (f.What == OperandForm::kRegister && ComparedRegister(f.Register.c_str(), mode) == reg)
            return "op" + std::to_string(i + 1);
        if (f.What == OperandForm::kMemory &&
            (ComparedRegister(f.Base.c_str(), mode) == reg || ComparedRegister(f.Index.c_str(), mode) == reg))
            return "address";
    }
    return reg;
}

// Describes the sides separately, for example "read ours+op1; written theirs+rax". A register only
// we have follows "ours+", and one only the peer has follows "theirs+".
std::string SetsDifference(const View& ours, const View& theirs, uint32_t mode) {
    std::string s;
    const auto side = [&](const char* name, const std::set<std::string>& a, const std::set<std::string>& b) {
        std::set<std::string> onlyA, onlyB;
        for (const std::string& r : a)
            if (!b.count(r)) onlyA.insert(Role(r, ours, mode));
        for (const std::string& r : b)
            if (!a.count(r)) onlyB.insert(Role(r, ours, mode));
        if (onlyA.empty() && onlyB.empty()) return;
        s += std::string(s.empty() ? "" : "; ") + name;
        if (!onlyA.empty()) s += " ours+" + Join(onlyA);
        if (!onlyB.empty()) s += " theirs+" + Join(onlyB);
    };
    side("read", ours.Sets.Read, theirs.Sets.Read);
    side("written", ours.Sets.Written, theirs.Sets.Written);
    return s;
}

// The three figures are the columns of the tables; the last enumerator of each enum gives its
// count.
enum Figure { kOperands, kRegisters, kFlags, kFigureCount };
enum Oracle { kZydis, kCapstone, kOracleCount };
enum Isa { kModern, kClassic, kIsaCount };
constexpr const char* kFigureNames[kFigureCount] = {"explicit operands", "registers read and written",
                                                    "flags"};
constexpr const char* kOracleNames[kOracleCount] = {"Zydis", "Capstone"};
constexpr const char* kIsaNames[kIsaCount] = {"modern", "classic"};

// A class of disagreement: how many boundaries by mode (64-bit, 32-bit) and set, and examples.
struct Class {
    // Indexed as [mode][set], where mode 0 is 64-bit and mode 1 is 32-bit.
    uint64_t Count[2][kIsaCount] = {};
    std::vector<std::string> Examples;
    // The class of detail_classes.h it falls in by mode (64-bit, 32-bit), if any.
    const KnownClass* Known[2] = {};
    // Set once FindKnownClass has run for that mode, so the lookup happens once per class and mode
    // even when it finds nothing.
    bool Looked[2] = {};
    uint64_t Total() const {
        uint64_t n = 0;
        for (const auto& byMode : Count)
            for (uint64_t k : byMode) n += k;
        return n;
    }
};

// The figure names as FindKnownClass expects them.
constexpr const char* kFigureKeys[kFigureCount] = {"operands", "registers", "flags"};

// Works in whole hundredths, rounded down. For example, 1 of 3 gives 3333 hundredths and prints as
// "33.33%". A whole of 0 prints "0.00%".
std::string Percent(uint64_t part, uint64_t whole) {
    char text[32];
    const uint64_t hundredths = whole ? part * 10000 / whole : 0;  // rounded down
    std::snprintf(text, sizeof text, "%llu.%02llu%%", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

// Collects the figures across sections, with Check called once for each section before Print.
// Cells hold the agreement counts for each peer, mode and set, and classes_ holds the
// disagreements keyed by mnemonic and difference.
class DetailChecker {
  public:
    explicit DetailChecker(size_t exampleLimit) : exampleLimit_(exampleLimit) {}

    void Check(const CodeSection& section) {
        // The mode index used throughout: 0 for 64-bit code and 1 for any other mode.
        const int m = section.Mode == 64 ? 0 : 1;
        uint64_t undecodable = 0, boundaries = 0;
        // Zydis's sweep decides the boundaries, and Visit runs once at each boundary Zydis
        // decodes.
        zydis_.Sweep(section, undecodable, boundaries,
                     [&](const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                         InstructionRecord& record) { Visit(section.Mode, m, insn, operands, record); });
        boundaries_[m] += boundaries;
    }

    void Print(size_t top) const;

  private:
    void Visit(uint32_t mode, int m, const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
               const InstructionRecord& record) {
        // Each of our two decoders gets its own copy of the record, since the text OurView reads
        // is taken from the record passed to each decoder.
        const uint8_t* at = record.CodePtr;
        InstructionRecord ours[kIsaCount] = {record, record};
        VuduDetail detail[kIsaCount]{};
        const int32_t length[kIsaCount] = {DisasmModernDetail(&ours[kModern], &detail[kModern]),
                                           DisasmDetail(&ours[kClassic], &detail[kClassic])};
        // Capstone decodes once per boundary, and both of our sets reuse its result.
        const bool capstoneDecoded = capstone_.Decode(mode, at, record.BlockSize, record.VirtualAddress);
        View peer[kOracleCount];
        bool peerBuilt[kOracleCount] = {};
        for (int isa = 0; isa < kIsaCount; ++isa) {
            // Where our set gives no instruction (length 0 or less), that set is not compared at
            // this boundary.
            if (length[isa] <= 0) continue;
            const View mine = OurView(detail[isa], ours[isa], mode);
            const uint32_t peerLength[kOracleCount] = {insn.length,
                                                       capstoneDecoded ? capstone_.Instruction().size : 0u};
            for (int o = 0; o < kOracleCount; ++o) {
                // A peer is compared only where its length equals ours. A Capstone failure gives
                // length 0, which never matches a positive length.
                if (static_cast<uint32_t>(length[isa]) != peerLength[o]) continue;
                // Each peer's view is built at most once per boundary, and only when one of our
                // sets needs it.
                if (!peerBuilt[o]) {
                    peer[o] = o == kZydis ? ZydisView(zydis_, insn, operands, record.VirtualAddress, mode)
                                          : CapstoneView(capstone_, mode);
                    peerBuilt[o] = true;
                }
                Compare(static_cast<Oracle>(o), m, static_cast<Isa>(isa), mine, peer[o], detail[isa], at,
                        peerLength[o], mode);
            }
        }
    }

    void Compare(Oracle o, int m, Isa isa, const View& ours, const View& theirs, const VuduDetail& d,
                 const uint8_t* at, uint32_t length, uint32_t mode) {
        // Each comparison adds one boundary to the cell for this peer, mode and set.
        Cell& cell = cells_[o][m][isa];
        ++cell.Boundaries;
        // Classic bytes the modern tables take otherwise have no detail to compare.
        const std::string kind =
            d.Kind == VUDU_DETAIL_INSTRUCTION ? "" : "no detail (" + KindName(d.Kind) + ")";
        // An empty string means agreement. Flags count as agreement whenever the peer does not
        // know them, which Print corrects for.
        const std::string difference[kFigureCount] = {
            kind.empty() ? OperandsDifference(ours, theirs) : kind,
            kind.empty() ? (ours.Sets == theirs.Sets ? "" : SetsDifference(ours, theirs, mode)) : kind,
            !theirs.FlagsKnown ? ""
            : kind.empty()     ? (ours.Flags == theirs.Flags ? "" : FlagDifference(ours.Flags, theirs.Flags))
                               : kind,
        };
        // FlagBoundaries counts only the boundaries where the peer reports flags.
        if (theirs.FlagsKnown) ++cell.FlagBoundaries;
        for (int f = 0; f < kFigureCount; ++f) {
            if (difference[f].empty()) {
                ++cell.Agree[f];
                continue;
            }
            // The class key is the mnemonic and the difference, for example "xchg: op2 size".
            const std::string key = ours.Mnemonic + ": " + difference[f];
            Class& c = classes_[o][f][key];
            if (!c.Looked[m]) {
                c.Known[m] =
                    FindKnownClass(kOracleNames[o], kFigureKeys[f], ours.Mnemonic, difference[f], mode);
                c.Looked[m] = true;
            }
            ++c.Count[m][isa];
            if (c.Known[m]) ++cell.Explained[f];
            // Examples are kept up to exampleLimit. A boundary whose bytes already start an
            // example of the class is not added again, which the prefix compare of six spaces plus
            // the hex detects.
            if (c.Examples.size() >= exampleLimit_) continue;
            const std::string bytes = HexBytes(at, length);
            bool seen = false;
            for (const std::string& e : c.Examples)
                seen |= e.compare(0, bytes.size() + 6, "      " + bytes) == 0;
            if (seen) continue;
            std::string theirsPart = f == kOperands    ? OperandsText(theirs)
                                     : f == kRegisters ? SetsText(theirs.Sets)
                                                       : FlagText(theirs.Flags);
            std::string oursPart = f == kOperands    ? OperandsText(ours)
                                   : f == kRegisters ? SetsText(ours.Sets)
                                                     : FlagText(ours.Flags);
            // An example is the bytes, with "(32-bit)" in 32-bit code, then one line with our text
            // and figure and one with the peer's.
            c.Examples.push_back("      " + bytes + (m ? "  (32-bit)" : "") + "\n        ours  \"" +
                                 ours.Text + "\"  " + oursPart + "\n        " + kOracleNames[o] + " \"" +
                                 theirs.Text + "\"  " + theirsPart);
        }
    }

    static std::string KindName(uint32_t kind) {
        switch (kind) {
            case VUDU_DETAIL_UNDEFINED:
                return "undefined";
            case VUDU_DETAIL_LONE_REPEAT:
                return "lone repeat";
            case VUDU_DETAIL_INVALID_IN_64:
                return "invalid in 64-bit code";
            case VUDU_DETAIL_TEXT_ONLY:
                return "text only";
            default:
                return "none";
        }
    }

    // Agreement counts for one peer, mode and set. Explained counts the disagreements that fall in
    // a class of detail_classes.h, so that Agree plus Explained gives the second table.
    struct Cell {
        uint64_t Boundaries = 0, FlagBoundaries = 0;
        uint64_t Agree[kFigureCount] = {};
        uint64_t Explained[kFigureCount] = {};  // disagreements in a class of detail_classes.h
    };

    const size_t exampleLimit_;
    const ZydisOracle zydis_{true};
    CapstoneOracle capstone_;
    // Zydis's boundary count for each mode, including those where no comparison took place.
    uint64_t boundaries_[2] = {};
    Cell cells_[kOracleCount][2][kIsaCount];
    std::map<std::string, Class> classes_[kOracleCount][kFigureCount];
};

void DetailChecker::Print(size_t top) const {
    std::printf("Zydis's boundaries: %llu in 64-bit code, %llu in 32-bit code\n",
                static_cast<unsigned long long>(boundaries_[0]),
                static_cast<unsigned long long>(boundaries_[1]));
    // Prints two tables: the plain agreement first, then agreement with the explained classes
    // added.
    for (int explained = 0; explained < 2; ++explained) {
        std::printf(explained
                        ? "\nAgreement, or a disagreement in a class the manual decides for us or calls a "
                          "convention (detail_classes.h)\n"
                        : "\nAgreement where the lengths agree\n");
        std::printf("%-9s %-6s %-8s %12s %12s %12s %12s\n", "peer", "mode", "set", "same length", "operands",
                    "registers", "flags");
        for (int o = 0; o < kOracleCount; ++o) {
            for (int m = 0; m < 2; ++m) {
                for (int isa = 0; isa < kIsaCount; ++isa) {
                    const Cell& c = cells_[o][m][isa];
                    // Cells with no boundaries, such as a peer that never matched a length, print
                    // no row.
                    if (!c.Boundaries) continue;
                    uint64_t agree[kFigureCount];
                    for (int f = 0; f < kFigureCount; ++f)
                        agree[f] = c.Agree[f] + (explained ? c.Explained[f] : 0);
                    std::printf(
                        "%-9s %-6s %-8s %12llu %12s %12s %12s", kOracleNames[o], m ? "32" : "64",
                        kIsaNames[isa], static_cast<unsigned long long>(c.Boundaries),
                        Percent(agree[kOperands], c.Boundaries).c_str(),
                        Percent(agree[kRegisters], c.Boundaries).c_str(),
                        Percent(agree[kFlags] - (c.Boundaries - c.FlagBoundaries), c.FlagBoundaries).c_str());
                    if (c.FlagBoundaries != c.Boundaries)
                        std::printf("  (flags on %llu)", static_cast<unsigned long long>(c.FlagBoundaries));
                    std::printf("\n");
                }
            }
        }
    }
    // Formats one class's counts in the order 64-bit modern, 64-bit classic, 32-bit modern, 32-bit
    // classic.
    const auto counts = [](const uint64_t(&n)[2][kIsaCount]) {
        char text[64];
        std::snprintf(
            text, sizeof text, "%8llu %8llu %8llu %8llu", static_cast<unsigned long long>(n[0][kModern]),
            static_cast<unsigned long long>(n[0][kClassic]), static_cast<unsigned long long>(n[1][kModern]),
            static_cast<unsigned long long>(n[1][kClassic]));
        return std::string(text);
    };
    for (int o = 0; o < kOracleCount; ++o) {
        for (int f = 0; f < kFigureCount; ++f) {
            // The classes of detail_classes.h that occurred, with their counts and an example.
            std::map<const KnownClass*, Class> known;
            std::vector<std::pair<uint64_t, std::string>> unlisted;
            std::map<std::string, Class> open;  // the counts in no class of detail_classes.h
            // The disagreements each class of detail_classes.h took, by their count.
            std::map<const KnownClass*, std::vector<std::pair<uint64_t, std::string>>> members;
            // Regroups each disagreement for each mode: counts in a known class add to that class,
            // and the others stay under their own key. A key can thus split between a known class
            // in one mode and the open list in the other.
            for (const auto& [key, c] : classes_[o][f]) {
                for (int m = 0; m < 2; ++m) {
                    Class& k = c.Known[m] ? known[c.Known[m]] : open[key];
                    uint64_t n = 0;
                    for (int isa = 0; isa < kIsaCount; ++isa) {
                        k.Count[m][isa] += c.Count[m][isa];
                        n += c.Count[m][isa];
                    }
                    // A known class lists each key and mode that added counts to it, with the
                    // key's first example.
                    if (c.Known[m] && n) {
                        members[c.Known[m]].emplace_back(
                            n,
                            key + (m ? "  (32-bit)" : "") + (c.Examples.empty() ? "" : "\n" + c.Examples[0]));
                    }
                    if (!c.Known[m] && k.Examples.empty()) k.Examples = c.Examples;
                }
            }
            // open may hold entries with zero counts from the mode that went to a known class, so
            // only entries with a nonzero total become unlisted.
            for (const auto& [key, c] : open)
                if (c.Total()) unlisted.emplace_back(c.Total(), key);
            std::vector<std::pair<uint64_t, const KnownClass*>> order;
            for (const auto& [k, c] : known) order.emplace_back(c.Total(), k);
            // Known classes print with the largest total first.
            std::sort(order.begin(), order.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            std::printf(
                "\n%s, %s: %zu classes decided from the manuals (64-bit modern, classic; 32-bit modern, "
                "classic)\n",
                kOracleNames[o], kFigureNames[f], order.size());
            for (const auto& [n, k] : order) {
                const Class& c = known.at(k);
                std::printf("  [%s] %s: %s\n  %-96s %s\n",
                            k->Decision == Verdict::Ours ? "manual: ours" : "convention", k->Mnemonics,
                            k->Differences, "", counts(c.Count).c_str());
                std::printf("    %s\n", k->Reason);
                auto& list = members[k];
                std::sort(list.begin(), list.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
                for (size_t i = 0; i < list.size() && i < exampleLimit_; ++i)
                    std::printf("    %llu: %s\n", static_cast<unsigned long long>(list[i].first),
                                list[i].second.c_str());
            }
            // The open classes sort by count descending, and then by key for a stable order.
            std::sort(unlisted.begin(), unlisted.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            // A top of 0 shows every open class.
            const size_t shown = top && top < unlisted.size() ? top : unlisted.size();
            std::printf("\n%s, %s: %zu classes not decided yet", kOracleNames[o], kFigureNames[f],
                        unlisted.size());
            if (shown < unlisted.size()) std::printf(", the %zu largest", shown);
            std::printf(" (64-bit modern, classic; 32-bit modern, classic)\n");
            for (size_t i = 0; i < shown; ++i) {
                const Class& c = open.at(unlisted[i].second);
                std::printf("  %-96s %s\n", unlisted[i].second.c_str(), counts(c.Count).c_str());
                for (const std::string& e : c.Examples) std::printf("%s\n", e.c_str());
            }
        }
    }
}

}  // namespace

// Always returns 0: disagreements are reported in the printout, not in the return value.
int RunDetailCheck(const bench::Corpus& corpus, size_t exampleLimit, size_t top) {
    DetailChecker checker(exampleLimit);
    for (const CodeSection& section : corpus.Sections) checker.Check(section);
    checker.Print(top);
    return 0;
}

// Prints everything known about one byte string. That is our detail in both sets, then Zydis's raw
// operands with their visibility, actions and sizes, then Capstone's raw registers and eflags.
// Each source is followed by the normalised view the check compares.
void DescribeDetail(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t address) {
    std::printf("bytes     %s  (%u-bit, address %llXh)\n", HexBytes(bytes.data(), bytes.size()).c_str(),
                mode == 64 ? 64u : 32u, static_cast<unsigned long long>(address));
    for (int isa = 0; isa < kIsaCount; ++isa) {
        InstructionRecord record{};
        record.CodePtr = bytes.data();
        record.VirtualAddress = address;
        record.BlockSize = static_cast<uint32_t>(bytes.size());
        record.Mode = mode;
        VuduDetail d{};
        const int32_t n = isa == kModern ? DisasmModernDetail(&record, &d) : DisasmDetail(&record, &d);
        const View v = OurView(d, record, mode);
        std::printf("%-9s len %d \"%s\"\n          operands %s\n          %s\n          flags %s\n",
                    kIsaNames[isa], n, v.Text.c_str(), OperandsText(v).c_str(), SetsText(v.Sets).c_str(),
                    FlagText(v.Flags).c_str());
    }
    const ZydisOracle zydis(true);
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    if (zydis.Decode(mode, bytes.data(), bytes.size(), insn, ops)) {
        const View v = ZydisView(zydis, insn, ops, address, mode);
        std::printf("Zydis     len %u \"%s\"\n", insn.length, v.Text.c_str());
        for (uint8_t i = 0; i < insn.operand_count; ++i) {
            const ZydisDecodedOperand& z = ops[i];
            static constexpr const char* kVisibility[] = {"?", "explicit", "implicit", "hidden"};
            std::printf("          #%u %-8s actions %02x size %u ", i,
                        kVisibility[z.visibility < 4 ? z.visibility : 0], z.actions, z.size);
            if (z.type == ZYDIS_OPERAND_TYPE_REGISTER)
                std::printf("reg %s", ZydisRegisterGetString(z.reg.value));
            if (z.type == ZYDIS_OPERAND_TYPE_MEMORY)
                std::printf("mem type %d %s:[%s+%s*%u%+lld] element %u", z.mem.type,
                            ZydisRegisterGetString(z.mem.segment), ZydisRegisterGetString(z.mem.base),
                            ZydisRegisterGetString(z.mem.index), z.mem.scale,
                            static_cast<long long>(z.mem.disp.value), z.element_size);
            if (z.type == ZYDIS_OPERAND_TYPE_IMMEDIATE)
                std::printf("imm %llx%s%s", static_cast<unsigned long long>(z.imm.value.u),
                            z.imm.is_signed ? " signed" : "", z.imm.is_relative ? " relative" : "");
            if (z.type == ZYDIS_OPERAND_TYPE_POINTER) std::printf("ptr %x:%x", z.ptr.segment, z.ptr.offset);
            std::printf("\n");
        }
        std::printf("          operands %s\n          %s\n          flags %s\n", OperandsText(v).c_str(),
                    SetsText(v.Sets).c_str(), FlagText(v.Flags).c_str());
    } else {
        std::printf("Zydis     not an instruction\n");
    }
    CapstoneOracle capstone;
    if (capstone.Decode(mode, bytes.data(), bytes.size(), address)) {
        const View v = CapstoneView(capstone, mode);
        std::vector<const char*> read, written;
        capstone.Registers(read, written);
        std::printf("Capstone  len %u \"%s\"  regs read", capstone.Instruction().size, v.Text.c_str());
        for (const char* r : read) std::printf(" %s", r);
        std::printf(", written");
        for (const char* r : written) std::printf(" %s", r);
        std::printf(", eflags %016llx%s\n",
                    static_cast<unsigned long long>(capstone.Instruction().detail->x86.eflags),
                    capstone.IsX87() ? " (x87: condition codes)" : "");
        std::printf("          operands %s\n          %s\n          flags %s\n", OperandsText(v).c_str(),
                    SetsText(v.Sets).c_str(), v.FlagsKnown ? FlagText(v.Flags).c_str() : "(not reported)");
    } else {
        std::printf("Capstone  not an instruction\n");
    }
}

}  // namespace vudu::diff
