/*
 * Recognizes an indirect jmp (FF /4) that dispatches through a table in the image, and lists the
 * table's targets. FindJumpTable reads the jump's operand. For a memory operand, the table is the
 * displacement and the index is the scaled register. For a register operand, it walks back over
 * the last rows of the path to find the add, the table load and the rip-relative lea. FindBound
 * then walks back from where the index is read, following register copies, to a compare against a
 * constant and the conditional jump after it, and turns them into an entry count. Entries are read
 * until one fails to read or does not point into code.
 */
#include "analysis/jump_tables.h"

#include "analysis/instruction_bytes.h"

namespace vudu::analysis {
namespace {

struct Decoded {
    Instruction In;
    OpcodeBytes Op;
    std::optional<ModRm> Rm;
};

// Returns nothing when the engine cannot decode the address, reports a non-positive Result, or the
// opcode cannot be read. A missing ModRM is kept as an empty Rm, since forms such as mov r, imm
// have none.
std::optional<Decoded> DecodeStep(const ImageFacts& facts, uint64_t address) {
    Decoded d;
    if (!facts.Decode(address, d.In) || d.In.Result <= 0) return std::nullopt;
    const std::optional<OpcodeBytes> op = ReadOpcode(d.In.Bytes, facts.Wide());
    if (!op) return std::nullopt;
    d.Op = *op;
    d.Rm = ReadModRm(d.In.Bytes, d.Op, facts.Wide());
    return d;
}

bool RegisterForm(const Decoded& d) { return d.Rm && d.Rm->Mod == 3; }

// Which register an instruction writes through its reg field or its opcode, as far as the table
// search needs to know; -1 for none it can tell.
int WrittenRegister(const Decoded& d) {
    const uint8_t code = d.Op.Opcode;
    if (d.Op.TwoByte) {
        if ((code == 0xB6 || code == 0xB7 || code == 0xBE || code == 0xBF) && d.Rm) return d.Rm->Reg;
        return -1;
    }
    // B8+r (mov r, imm) and 58+r (pop r) put the register in the opcode's low three bits, with
    // REX.B as the fourth; for example, 41 B9 gives 1 | 8 = 9.
    if (code >= 0xB8 && code <= 0xBF) return (code & 7) | ((d.Op.Rex & 1) << 3);
    if (code >= 0x58 && code <= 0x5F) return (code & 7) | ((d.Op.Rex & 1) << 3);
    switch (code) {
        // mov, lea, movsxd, add, or, adc, sbb, and, sub and xor in their r, r/m forms write the
        // reg field.
        case 0x8B:
        case 0x8D:
        case 0x63:
        case 0x03:
        case 0x0B:
        case 0x13:
        case 0x1B:
        case 0x23:
        case 0x2B:
        case 0x33:
            return d.Rm ? d.Rm->Reg : -1;
        // These r/m-destination forms write a register only when Mod is 3; a memory destination
        // writes none.
        case 0x89:
        case 0x01:
        case 0x09:
        case 0x11:
        case 0x19:
        case 0x21:
        case 0x29:
        case 0x31:
        case 0x81:
        case 0x83:
        case 0xC7:
        case 0xC1:
        case 0xD1:
        case 0xF7:
        case 0xFF:
            if (!RegisterForm(d)) return -1;
            // cmp (83 /7, 81 /7) and test-like forms write nothing.
            if ((code == 0x81 || code == 0x83) && (d.Rm->Reg & 7) == 7) return -1;
            // F7 /0 and /1 are test, which writes no register.
            if (code == 0xF7 && (d.Rm->Reg & 7) < 2) return -1;
            return d.Rm->Rm;
        default:
            return -1;
    }
}

// The bound on index set by a compare before position end in path, and the conditional jump after it.
std::optional<uint32_t> FindBound(const ImageFacts& facts, std::span<const PathStep> path, size_t end,
                                  int index) {
    // The registers that hold the index's value, through copies (mov, movsxd, movzx from the low
    // byte or word, which the bound's compare then reads), back to where one is written otherwise.
    uint32_t holders = 1u << index;
    // Rows before floor cannot bear on the index's value: the first write of a holder that is not
    // a copy sets it afresh.
    size_t floor = 0;
    for (size_t k = end; k-- > 0;) {
        const std::optional<Decoded> d = DecodeStep(facts, path[k].Address);
        if (!d) return std::nullopt;
        const int written = WrittenRegister(*d);
        if (written < 0 || !((holders >> written) & 1)) continue;
        const uint8_t code = d->Op.Opcode;
        // Copies grow the holder set toward the source. With index rcx, an earlier mov ecx, eax
        // adds eax, so a cmp eax, 10 before it still bounds the index.
        const bool copy = RegisterForm(*d) && ((!d->Op.TwoByte && (code == 0x8B || code == 0x63)) ||
                                               (d->Op.TwoByte && (code == 0xB6 || code == 0xB7)));
        // 89 is mov r/m, r: the written register is rm, and the source is the reg field.
        const bool copyOut = RegisterForm(*d) && !d->Op.TwoByte && code == 0x89;
        if (copy) {
            holders |= 1u << d->Rm->Rm;
        } else if (copyOut) {
            holders |= 1u << d->Rm->Reg;
        } else {
            // If the loop runs out instead, floor stays 0 and the whole path before end is
            // searched.
            floor = k + 1;
            break;
        }
    }
    std::optional<PathStep> branch;  // the latest conditional jump seen, walking back
    // The first conditional jump met walking back is the one nearest end, and every compare found
    // further back pairs with it.
    for (size_t k = end; k-- > floor;) {
        const std::optional<Decoded> d = DecodeStep(facts, path[k].Address);
        if (!d) return std::nullopt;
        if (d->In.BranchKind == VUDU_BRANCH_CONDITIONAL) {
            if (!branch) branch = path[k];
            continue;
        }
        const uint8_t code = d->Op.Opcode;
        auto holds = [&](int reg) { return ((holders >> reg) & 1) != 0; };
        std::optional<uint64_t> limit;
        // 83 /7 and 81 /7 compare r/m with a sign-extended imm8 or an imm32 that follows the
        // ModRM; 83 F9 0A (cmp ecx, 10) gives a limit of 10.
        if (!d->Op.TwoByte && RegisterForm(*d) && (code == 0x83 || code == 0x81) && (d->Rm->Reg & 7) == 7 &&
            holds(d->Rm->Rm)) {
            limit = static_cast<uint64_t>(ReadSigned(d->In.Bytes, d->Rm->End, code == 0x83 ? 1 : 4));
        } else if (!d->Op.TwoByte && code == 0x3D && holds(0)) {
            limit = static_cast<uint64_t>(ReadSigned(d->In.Bytes, d->Op.ModRmAt, 4));
        } else if (!d->Op.TwoByte && RegisterForm(*d) && code == 0x80 && (d->Rm->Reg & 7) == 7 &&
                   holds(d->Rm->Rm) && (d->Op.Rex || d->Rm->Rm < 4)) {
            // cmp r8, imm8 on the index's low byte (without REX, 4 to 7 name ah to bh)
            limit = ReadUnsigned(d->In.Bytes, d->Rm->End, 1);
        } else if (!d->Op.TwoByte && code == 0x3C && holds(0)) {
            // 3C is cmp al, imm8, read unsigned.
            limit = ReadUnsigned(d->In.Bytes, d->Op.ModRmAt, 1);
        }
        if (!limit) continue;
        // A compare with no conditional jump after it on the path gives no bound.
        if (!branch) return std::nullopt;
        const std::optional<Decoded> jcc = DecodeStep(facts, branch->Address);
        if (!jcc) return std::nullopt;
        const int32_t c = jcc->In.BranchCondition;
        // Out of range leaves by the taken arm of ja / jae, the fall-through of jbe / jb.
        uint64_t count = 0;
        // Worked example: after cmp ecx, 10 and a ja left by its fall-through, the index is 0 to
        // 10, so the count is 11. After jae left by its fall-through, or jb left by its taken arm,
        // the count is 10.
        if ((c == VUDU_CONDITION_ABOVE && !branch->TakenArm) ||
            (c == -VUDU_CONDITION_ABOVE && branch->TakenArm)) {
            count = *limit + 1;
        } else if ((c == -VUDU_CONDITION_CARRY && !branch->TakenArm) ||
                   (c == VUDU_CONDITION_CARRY && branch->TakenArm)) {
            count = *limit;
        } else {
            return std::nullopt;
        }
        // With cmp r, -1 and ja, the signed read makes limit all ones, and limit + 1 wraps to 0,
        // so it is refused here.
        if (count == 0 || count > MaxTableEntries) return std::nullopt;
        return static_cast<uint32_t>(count);
    }
    return std::nullopt;
}

}  // namespace

std::optional<JumpTable> FindJumpTable(const ImageFacts& facts, const Instruction& jump,
                                       std::span<const PathStep> path) {
    const bool wide = facts.Wide();
    const std::optional<OpcodeBytes> op = ReadOpcode(jump.Bytes, wide);
    // Only FF /4, jmp r/m near, can dispatch through a table.
    if (!op || op->TwoByte || op->Opcode != 0xFF) return std::nullopt;
    const std::optional<ModRm> rm = ReadModRm(jump.Bytes, *op, wide);
    if (!rm || (rm->Reg & 7) != 4) return std::nullopt;
    // Pointer-size entries and the scale the memory form must use for them.
    const uint32_t pointer = wide ? 8 : 4;

    enum class Entries { Absolute, RelativeToTable, Rva } entries = Entries::Absolute;
    uint64_t table = 0;
    int index = -1;
    // For the memory form the jump itself reads the index, so the bound search covers the whole
    // path.
    size_t usedAt = path.size();  // where the index is read, in path
    if (rm->Memory) {
        if (!rm->HasIndex || rm->HasBase || rm->RipRelative || rm->Scale != pointer) return std::nullopt;
        // In 32-bit code the displacement comes back sign-extended; the mask restores the 32-bit
        // address, so 0x80401000 stays 0x80401000.
        table = wide ? static_cast<uint64_t>(rm->Displacement)
                     : static_cast<uint64_t>(rm->Displacement) & 0xFFFFFFFFu;
        index = rm->Index;
    } else {
        if (!wide) return std::nullopt;
        // jmp r after add r, base, after the load of r from the table, after lea base.
        const int target = rm->Rm;
        int base = -1;
        size_t k = path.size();
        // All three backward searches share k and this floor, so each one continues from before
        // the row the previous one found, within the last 12 rows.
        const size_t floor = path.size() > 12 ? path.size() - 12 : 0;
        while (k-- > floor) {
            const std::optional<Decoded> d = DecodeStep(facts, path[k].Address);
            if (!d) return std::nullopt;
            // Only REX.W register-form adds are looked for: add r64, r64.
            if (d->Op.TwoByte || !RegisterForm(*d) || !(d->Op.Rex & 8)) continue;
            if (d->Op.Opcode == 0x01 && d->Rm->Rm == target) base = d->Rm->Reg;
            if (d->Op.Opcode == 0x03 && d->Rm->Reg == target) base = d->Rm->Rm;
            if (base >= 0) break;
        }
        if (base < 0) return std::nullopt;
        int64_t displacement = 0;
        while (k-- > floor) {
            const std::optional<Decoded> d = DecodeStep(facts, path[k].Address);
            if (!d) return std::nullopt;
            if (d->Op.TwoByte || !d->Rm || !d->Rm->Memory) continue;
            if (d->Rm->Reg != target) continue;
            // The first memory operand loaded into target must be [base + index*4]; any other
            // shape ends the search.
            if (!d->Rm->HasBase || d->Rm->Base != base || !d->Rm->HasIndex || d->Rm->Scale != 4)
                return std::nullopt;
            // movsxd with no displacement loads signed offsets from the table. A 32-bit mov,
            // without REX.W, with a displacement loads rvas from base + displacement.
            if (d->Op.Opcode == 0x63 && d->Rm->Displacement == 0) {
                entries = Entries::RelativeToTable;
            } else if (d->Op.Opcode == 0x8B && !(d->Op.Rex & 8)) {
                entries = Entries::Rva;
                displacement = d->Rm->Displacement;
            } else {
                return std::nullopt;
            }
            index = d->Rm->Index;
            // The bound is searched for before this load, where the index is read.
            usedAt = k;
            break;
        }
        if (index < 0) return std::nullopt;
        bool found = false;
        while (k-- > floor) {
            const std::optional<Decoded> d = DecodeStep(facts, path[k].Address);
            if (!d) return std::nullopt;
            if (!d->Op.TwoByte && d->Op.Opcode == 0x8D && d->Rm && d->Rm->RipRelative && d->Rm->Reg == base) {
                const uint64_t address =
                    d->In.Address + d->In.Length + static_cast<uint64_t>(d->Rm->Displacement);
                if (entries == Entries::Rva) {
                    // For rva entries, base must be the image base, and the table lies at the
                    // load's displacement from it.
                    if (address != facts.Image().ImageBase) return std::nullopt;
                    table = address + static_cast<uint64_t>(displacement);
                } else {
                    table = address;
                }
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    const std::optional<uint32_t> count = FindBound(facts, path, usedAt, index);
    if (!count || !facts.IsMapped(table)) return std::nullopt;
    JumpTable out;
    out.Table = table;
    out.Count = *count;
    const uint32_t width = entries == Entries::Absolute ? pointer : 4;
    for (uint32_t i = 0; i < *count; ++i) {
        const std::optional<uint64_t> value = facts.ReadValue(table + uint64_t{i} * width, width);
        if (!value) {
            out.Truncated = true;
            break;
        }
        uint64_t target = *value;
        if (entries == Entries::RelativeToTable)
            target = table + static_cast<uint64_t>(static_cast<int32_t>(*value));
        if (entries == Entries::Rva) target = facts.Image().ImageBase + *value;
        // The first entry that cannot be read or does not point into code ends the list and sets
        // Truncated.
        if (!facts.IsCode(target)) {
            out.Truncated = true;
            break;
        }
        out.Targets.push_back(target);
    }
    // A table whose first entry already fails gives nothing, not an empty table.
    if (out.Targets.empty()) return std::nullopt;
    return out;
}

}  // namespace vudu::analysis
