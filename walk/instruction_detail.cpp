// The breakdown under an instruction and its JSON form. The JSON field names follow the Python
// module's attributes (regs_read, flags_tested, ...), so that one vocabulary serves both.
#include "walk/instruction_detail.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "walk/json_text.h"

namespace vudu {

namespace {

// IndexedName reads this table by position, not by Value, so its entries must stay in value order
// starting at 0.
constexpr DetailName kDetailKinds[] = {{VUDU_DETAIL_NONE, "none"},
                                       {VUDU_DETAIL_INSTRUCTION, "instruction"},
                                       {VUDU_DETAIL_UNDEFINED, "undefined"},
                                       {VUDU_DETAIL_LONE_REPEAT, "lone_repeat"},
                                       {VUDU_DETAIL_INVALID_IN_64, "invalid_in_64"},
                                       {VUDU_DETAIL_TEXT_ONLY, "text_only"}};

// EncodingText also reads this table by position, so the order must follow the encoding values.
constexpr DetailName kEncodings[] = {{VUDU_ENCODING_LEGACY, "legacy"},
                                     {VUDU_ENCODING_3DNOW, "3dnow"},
                                     {VUDU_ENCODING_VEX, "vex"},
                                     {VUDU_ENCODING_EVEX, "evex"},
                                     {VUDU_ENCODING_XOP, "xop"}};

// KindText reads this table by position; these short names are what OperandJson writes as "type".
constexpr DetailName kOperandKinds[] = {{VUDU_OPERAND_NONE, "none"},    {VUDU_OPERAND_REGISTER, "reg"},
                                        {VUDU_OPERAND_MEMORY, "mem"},   {VUDU_OPERAND_IMMEDIATE, "imm"},
                                        {VUDU_OPERAND_RELATIVE, "rel"}, {VUDU_OPERAND_FAR_POINTER, "far"}};

// This table is only handed out through AccessBitNames. The breakdown and the JSON write an
// operand's access through AccessText instead.
constexpr DetailName kAccessBits[] = {{VUDU_ACCESS_READ, "read"},
                                      {VUDU_ACCESS_WRITE, "write"},
                                      {VUDU_ACCESS_READ_WRITE, "read_write"},
                                      {VUDU_ACCESS_CONDITIONAL_READ, "conditional_read"},
                                      {VUDU_ACCESS_CONDITIONAL_WRITE, "conditional_write"}};

// These are bit masks. BitNames tests each entry against a flag mask, so names come out in this
// table's order.
constexpr DetailName kFlags[] = {{VUDU_FLAG_CF, "cf"}, {VUDU_FLAG_PF, "pf"}, {VUDU_FLAG_AF, "af"},
                                 {VUDU_FLAG_ZF, "zf"}, {VUDU_FLAG_SF, "sf"}, {VUDU_FLAG_TF, "tf"},
                                 {VUDU_FLAG_IF, "if"}, {VUDU_FLAG_DF, "df"}, {VUDU_FLAG_OF, "of"}};

// These are bits of VuduDetail.Prefixes, named through BitNames in this order in both the
// breakdown and the JSON.
constexpr DetailName kPrefixes[] = {{VUDU_PREFIX_LOCK, "lock"},
                                    {VUDU_PREFIX_REP, "rep"},
                                    {VUDU_PREFIX_REPE, "repe"},
                                    {VUDU_PREFIX_REPNE, "repne"},
                                    {VUDU_PREFIX_SEGMENT, "segment"},
                                    {VUDU_PREFIX_OPERAND_SIZE, "operand_size"},
                                    {VUDU_PREFIX_ADDRESS_SIZE, "address_size"},
                                    {VUDU_PREFIX_REX, "rex"},
                                    {VUDU_PREFIX_BND, "bnd"},
                                    {VUDU_PREFIX_NOTRACK, "notrack"},
                                    {VUDU_PREFIX_XACQUIRE, "xacquire"},
                                    {VUDU_PREFIX_XRELEASE, "xrelease"}};

// VuduDetail.Rounding's values, as Disasm.h lists them.
constexpr DetailName kRoundings[] = {{0, "none"},   {1, "rn_sae"}, {2, "rd_sae"},
                                     {3, "ru_sae"}, {4, "rz_sae"}, {5, "sae"}};

// The name of value in a table whose values are its indexes.
const char* IndexedName(std::span<const DetailName> table, uint32_t value) {
    // A value past the table's end gives the first entry's name. For example, an operand kind of 9
    // gives "none".
    return value < table.size() ? table[value].Name : table[0].Name;
}

const char* AccessText(uint8_t access) {
    // The switch matches the exact access value, so only the combinations listed here have a short
    // form; any other value prints "-". For example, a read plus a conditional write prints "rcw".
    switch (access) {
        case VUDU_ACCESS_READ:
            return "r";
        case VUDU_ACCESS_WRITE:
            return "w";
        case VUDU_ACCESS_READ_WRITE:
            return "rw";
        case VUDU_ACCESS_CONDITIONAL_READ:
            return "cr";
        case VUDU_ACCESS_CONDITIONAL_WRITE:
            return "cw";
        case VUDU_ACCESS_READ | VUDU_ACCESS_CONDITIONAL_WRITE:
            return "rcw";
        case VUDU_ACCESS_CONDITIONAL_READ | VUDU_ACCESS_CONDITIONAL_WRITE:
            return "crcw";
        default:
            return "-";
    }
}

const char* KindText(uint8_t kind) { return IndexedName(kOperandKinds, kind); }
const char* DetailKindText(uint32_t kind) { return IndexedName(kDetailKinds, kind); }
const char* EncodingText(uint8_t encoding) { return IndexedName(kEncodings, encoding); }

std::string Hex(uint64_t value) {
    char text[24];
    // The output is lower case with a 0x prefix and no padding: 255 gives "0xff". The widest value
    // needs 19 bytes with its terminator.
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::string Signed(int64_t value) {
    // The negation is done in unsigned arithmetic, so the most negative int64 also works: 0 - 2^63
    // wraps to 2^63 and prints "-0x8000000000000000". For example, -16 gives "-0x10".
    return value < 0 ? "-" + Hex(0 - static_cast<uint64_t>(value)) : Hex(static_cast<uint64_t>(value));
}

std::vector<const char*> SetNames(const uint64_t* set) {
    std::vector<const char*> names;
    // Register number 0 is skipped, as RegisterJson also treats 0 as none. Names come out in
    // register-number order.
    for (int32_t r = 1; r < VUDU_REG_COUNT; ++r)
        if (VuduRegisterInSet(set, r)) names.push_back(VuduRegisterName(r));
    return names;
}

// The names of the bits of mask that table names.
std::vector<const char*> BitNames(std::span<const DetailName> table, uint32_t mask) {
    std::vector<const char*> names;
    // Every entry whose bits overlap mask is named; bits the table has no entry for are dropped.
    for (const DetailName& bit : table)
        if (mask & bit.Value) names.push_back(bit.Name);
    return names;
}

std::string Joined(const std::vector<const char*>& names, const char* separator) {
    std::string s;
    for (const char* name : names) s += (s.empty() ? "" : separator) + std::string(name);
    return s;
}

std::string JsonNames(const std::vector<const char*>& names) {
    std::string s = "[";
    // s.size() > 1 means a name already follows the bracket. Each name is quoted through
    // JsonString.
    for (const char* name : names) s += (s.size() > 1 ? ", " : "") + JsonString(name);
    return s + "]";
}

// Register 0 means no register, so it is written as JSON null.
std::string RegisterJson(uint16_t reg) { return reg ? JsonString(VuduRegisterName(reg)) : "null"; }

// code must be readable for as far as the engine looks, and DecodeDetail passes a zero-padded
// 32-byte copy. The address is handed over as given, so the engine's own meaning of 0 applies
// here; DecodeDetail never passes 0.
VuduDetail DecodeRaw(const uint8_t* code, uint64_t address, uint32_t mode, InstructionSet isa) {
    InstructionRecord record{};
    record.CodePtr = code;
    record.VirtualAddress = address;
    record.Mode = mode;
    VuduDetail detail{};
    detail.Options = VUDU_DETAIL_NO_TEXT;
    if (isa == InstructionSet::Modern) {
        DisasmModernDetail(&record, &detail);
    } else {
        DisasmDetail(&record, &detail);
    }
    return detail;
}

// Moves what depends on the instruction's address (relative targets, RIP-relative addresses) by
// -delta.
void MoveBack(VuduDetail& d, uint64_t delta) {
    // Only relative operands and RIP-relative memory depend on where the instruction lies.
    // Registers, immediates and other memory operands stay as decoded.
    auto back = [delta](VuduOperand& op) {
        if (op.Kind == VUDU_OPERAND_RELATIVE) op.ImmediateExtended -= delta;
        if (op.Kind == VUDU_OPERAND_MEMORY && op.Memory.RipRelative) op.Memory.Absolute -= delta;
    };
    // Each count is clamped to its array's size, so the loop stops at the array's end even when
    // the count is larger.
    for (unsigned i = 0; i < d.OperandCount && i < VUDU_DETAIL_MAX_OPERANDS; ++i) back(d.Operands[i]);
    for (unsigned i = 0; i < d.ImplicitCount && i < VUDU_DETAIL_MAX_IMPLICIT; ++i) back(d.Implicit[i]);
    // A BranchTarget of 0 means none and stays 0. A real target moves back like the operands: a
    // jump decoded at 1 that targets 11h gets a target of 10h.
    if (d.BranchTarget != 0) d.BranchTarget -= delta;
}

}  // namespace

// The segment comes first. Then either the RIP-relative absolute address, or base, index*scale and
// a signed displacement. Example: base rbp with displacement -8 gives "[rbp-0x8]".
std::string MemoryText(const VuduMemory& m) {
    std::string s = "[";
    if (m.Segment) s += std::string(VuduRegisterName(m.Segment)) + ":";
    if (m.RipRelative) return s + Hex(m.Absolute) + "]";
    std::string inside;
    if (m.Base) inside = VuduRegisterName(m.Base);
    if (m.Index)
        inside += (inside.empty() ? "" : "+") + std::string(VuduRegisterName(m.Index)) + "*" +
                  std::to_string(m.Scale);
    // With neither base nor index, the displacement is the whole address, so it is written
    // unsigned: -16 gives 0xfffffffffffffff0, not -0x10.
    if (inside.empty()) return s + Hex(static_cast<uint64_t>(m.Displacement)) + "]";
    // Signed writes its own minus sign, so "+" is added only before a positive displacement.
    if (m.Displacement) inside += (m.Displacement < 0 ? "" : "+") + Signed(m.Displacement);
    return s + inside + "]";
}

std::string OperandText(const VuduOperand& op) {
    std::string s = std::string(AccessText(op.Access)) + " ";
    switch (op.Kind) {
        case VUDU_OPERAND_REGISTER:
            s += VuduRegisterName(op.Register);
            break;
        case VUDU_OPERAND_MEMORY:
            s += MemoryText(op.Memory);
            // An EVEX broadcast follows the memory text in the {1toN} form, for example {1to8}.
            if (op.Memory.BroadcastCount) s += "{1to" + std::to_string(op.Memory.BroadcastCount) + "}";
            break;
        case VUDU_OPERAND_IMMEDIATE:
            s += Hex(op.ImmediateExtended);
            break;
        case VUDU_OPERAND_RELATIVE:
            s += "-> " + Hex(op.ImmediateExtended);
            break;
        case VUDU_OPERAND_FAR_POINTER:
            s += Hex(op.Selector) + ":" + Hex(op.ImmediateExtended);
            break;
        default:
            break;
    }
    // A size of 0 is left out, so such an operand's text ends after its value.
    if (op.SizeBits) s += " (" + std::to_string(op.SizeBits) + ")";
    return s;
}

std::string OperandJson(const VuduOperand& op) {
    std::string s = "{\"type\": \"" + std::string(KindText(op.Kind)) +
                    "\", \"size\": " + std::to_string(op.SizeBits) + ", \"access\": \"" +
                    AccessText(op.Access) + "\"";
    switch (op.Kind) {
        case VUDU_OPERAND_REGISTER:
            s += ", \"reg\": " + RegisterJson(op.Register);
            break;
        case VUDU_OPERAND_MEMORY: {
            const VuduMemory& m = op.Memory;
            s += ", \"mem\": {\"segment\": " + RegisterJson(m.Segment) +
                 ", \"base\": " + RegisterJson(m.Base) + ", \"index\": " + RegisterJson(m.Index) +
                 ", \"scale\": " + std::to_string(m.Scale) + ", \"disp\": " + std::to_string(m.Displacement) +
                 ", \"disp_size\": " + std::to_string(m.DisplacementBytes) +
                 ", \"address_size\": " + std::to_string(m.AddressBits) +
                 ", \"rip_relative\": " + (m.RipRelative ? "true" : "false");
            // The absolute address is written only where it means something: for RIP-relative
            // memory, and for memory with neither base nor index, where it is the whole address.
            if (m.RipRelative || (!m.Base && !m.Index)) s += ", \"absolute\": \"" + Hex(m.Absolute) + "\"";
            if (m.BroadcastCount) s += ", \"broadcast\": " + std::to_string(m.BroadcastCount);
            s += "}";
            break;
        }
        case VUDU_OPERAND_IMMEDIATE:
            // imm is ImmediateExtended read as signed, so all ones is written as -1. imm_encoded
            // and imm_size keep the value and byte count as encoded.
            s += ", \"imm\": " + std::to_string(static_cast<int64_t>(op.ImmediateExtended)) +
                 ", \"imm_encoded\": " + std::to_string(op.ImmediateEncoded) +
                 ", \"imm_size\": " + std::to_string(op.ImmediateBytes);
            break;
        case VUDU_OPERAND_RELATIVE:
            // target is an absolute address, already moved back for address 0 by MoveBack, and is
            // written as a hexadecimal string.
            s += ", \"target\": \"" + Hex(op.ImmediateExtended) +
                 "\", \"imm_encoded\": " + std::to_string(op.ImmediateEncoded) +
                 ", \"imm_size\": " + std::to_string(op.ImmediateBytes);
            break;
        case VUDU_OPERAND_FAR_POINTER:
            s += ", \"selector\": " + std::to_string(op.Selector) + ", \"offset\": \"" +
                 Hex(op.ImmediateExtended) + "\"";
            break;
        default:
            break;
    }
    return s + "}";
}

// Each table is handed out whole, so callers see the same names and values the JSON uses.
std::span<const DetailName> DetailKindNames() { return kDetailKinds; }
std::span<const DetailName> EncodingNames() { return kEncodings; }
std::span<const DetailName> OperandKindNames() { return kOperandKinds; }
std::span<const DetailName> AccessBitNames() { return kAccessBits; }
std::span<const DetailName> FlagNames() { return kFlags; }
std::span<const DetailName> PrefixNames() { return kPrefixes; }
std::span<const DetailName> RoundingNames() { return kRoundings; }

VuduDetail DecodeDetail(std::span<const uint8_t> bytes, uint64_t address, uint32_t mode, InstructionSet isa,
                        int32_t branchKind) {
    // These bytes are not decoded again, because the bytes after them that made them no
    // instruction are gone. Only Kind and BranchKind are filled; everything else stays zero.
    if (branchKind == VUDU_BRANCH_UNDEFINED || branchKind == VUDU_BRANCH_INVALID_IN_64) {
        VuduDetail detail{};
        detail.Kind = branchKind == VUDU_BRANCH_UNDEFINED ? VUDU_DETAIL_UNDEFINED : VUDU_DETAIL_INVALID_IN_64;
        detail.BranchKind = branchKind;
        return detail;
    }
    // The instruction is complete in bytes; padding lets the engine look as far as it likes.
    uint8_t copy[32] = {};
    // At most the first 16 bytes are copied. The zeros after them in copy give the engine room to
    // read past the instruction's end.
    std::memcpy(copy, bytes.data(), bytes.size() < 16 ? bytes.size() : 16);
    if (address != 0) return DecodeRaw(copy, address, mode, isa);
    // The engine takes address 0 for "where the bytes lie"; decode elsewhere, as DecodeAt does. 32-bit
    // code wraps its addresses at 32 bits, so 100000000h is address 0 exactly.
    if (mode != 64) return DecodeRaw(copy, uint64_t{1} << 32, mode, isa);
    // In 64-bit mode there is no wrap, so the instruction is decoded at 1 and moved back by 1.
    // Example: a two-byte jump with displacement 5 decodes with target 8, which becomes 7.
    VuduDetail detail = DecodeRaw(copy, 1, mode, isa);
    MoveBack(detail, 1);
    return detail;
}

std::string DetailText(const VuduDetail& d, const char* indent) {
    const std::string in = indent;
    std::string s;
    // Anything other than a decoded instruction gets one line, such as "kind: undefined" after the
    // indent.
    if (d.Kind != VUDU_DETAIL_INSTRUCTION) return in + "kind: " + DetailKindText(d.Kind) + "\n";
    std::string operands;
    // Operands and implicit operands get a line only when there are some. The read and written
    // lines are always printed, even when empty.
    for (unsigned i = 0; i < d.OperandCount; ++i) operands += (i ? ", " : "") + OperandText(d.Operands[i]);
    if (!operands.empty()) s += in + "operands: " + operands + "\n";
    std::string implicit;
    for (unsigned i = 0; i < d.ImplicitCount; ++i) implicit += (i ? ", " : "") + OperandText(d.Implicit[i]);
    if (!implicit.empty()) s += in + "implicit: " + implicit + "\n";
    s += in + "read: " + Joined(SetNames(d.RegistersRead), " ") + "\n";
    s += in + "written: " + Joined(SetNames(d.RegistersWritten), " ") + "\n";
    // Each nonzero mask is named in this order, and the groups are separated by "; ". Example:
    // "flags: tested zf; modified cf zf".
    const std::pair<const char*, uint32_t> flags[] = {{"tested", d.FlagsTested},
                                                      {"modified", d.FlagsModified},
                                                      {"cleared", d.FlagsSet0},
                                                      {"set", d.FlagsSet1},
                                                      {"undefined", d.FlagsUndefined}};
    std::string flagText;
    for (auto [name, mask] : flags)
        if (mask)
            flagText += (flagText.empty() ? "" : "; ") + std::string(name) + " " +
                        Joined(BitNames(kFlags, mask), " ");
    if (!flagText.empty()) s += in + "flags: " + flagText + "\n";
    // The summary line always ends the breakdown. Prefixes are added only when kPrefixes names a
    // bit of d.Prefixes.
    s += in + VuduCategoryName(d.Category) + ", " + VuduIsaSetName(d.IsaSet) + ", " +
         EncodingText(d.Encoding) + ", operand size " + std::to_string(d.OperandBits) + ", address size " +
         std::to_string(d.AddressBits);
    const std::vector<const char*> prefixes = BitNames(kPrefixes, d.Prefixes);
    if (!prefixes.empty()) s += ", prefixes " + Joined(prefixes, " ");
    return s + "\n";
}

std::string DetailJson(const VuduDetail& d) {
    // mnemonic and mnemonic_id are written for every kind; the fields after them are written only
    // for decoded instructions.
    std::string s = "{\"kind\": \"" + std::string(DetailKindText(d.Kind)) +
                    "\", \"mnemonic\": " + JsonString(d.Mnemonic) +
                    ", \"mnemonic_id\": " + std::to_string(d.MnemonicId);
    if (d.Kind != VUDU_DETAIL_INSTRUCTION) return s + "}";
    s += ", \"encoding\": \"" + std::string(EncodingText(d.Encoding)) +
         "\", \"category\": " + JsonString(VuduCategoryName(d.Category)) +
         ", \"isa_set\": " + JsonString(VuduIsaSetName(d.IsaSet)) +
         ", \"prefixes\": " + JsonNames(BitNames(kPrefixes, d.Prefixes)) +
         ", \"operand_size\": " + std::to_string(d.OperandBits) +
         ", \"address_size\": " + std::to_string(d.AddressBits);
    s += ", \"operands\": [";
    for (unsigned i = 0; i < d.OperandCount; ++i) s += (i ? ", " : "") + OperandJson(d.Operands[i]);
    s += "], \"implicit\": [";
    for (unsigned i = 0; i < d.ImplicitCount; ++i) s += (i ? ", " : "") + OperandJson(d.Implicit[i]);
    // flags_set comes from FlagsSet1 and flags_cleared from FlagsSet0, the same masks the
    // breakdown calls "set" and "cleared".
    s += "], \"regs_read\": " + JsonNames(SetNames(d.RegistersRead)) +
         ", \"regs_written\": " + JsonNames(SetNames(d.RegistersWritten)) +
         ", \"flags_tested\": " + JsonNames(BitNames(kFlags, d.FlagsTested)) +
         ", \"flags_modified\": " + JsonNames(BitNames(kFlags, d.FlagsModified)) +
         ", \"flags_set\": " + JsonNames(BitNames(kFlags, d.FlagsSet1)) +
         ", \"flags_cleared\": " + JsonNames(BitNames(kFlags, d.FlagsSet0)) +
         ", \"flags_undefined\": " + JsonNames(BitNames(kFlags, d.FlagsUndefined));
    // Only EVEX instructions get the evex object. Its rounding is the raw number that
    // RoundingNames names, for example 1 for rn_sae.
    if (d.Encoding == VUDU_ENCODING_EVEX)
        s += ", \"evex\": {\"mask\": " + RegisterJson(d.MaskRegister) +
             ", \"zeroing\": " + (d.Zeroing ? "true" : "false") +
             ", \"rounding\": " + std::to_string(d.Rounding) + "}";
    return s + "}";
}

std::string WithDetailJson(std::string object, const VuduDetail& detail) {
    // The insert goes before the last character, so object must end in its closing brace: {"a": 1}
    // becomes {"a": 1, "detail": {...}}.
    object.insert(object.size() - 1, ", \"detail\": " + DetailJson(detail));
    return object;
}

}  // namespace vudu
