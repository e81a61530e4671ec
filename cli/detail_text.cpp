// The breakdown under an instruction and its JSON form. The JSON field names follow the Python
// module's attributes (regs_read, flags_tested, ...), so that one vocabulary serves both.
#include "cli/detail_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "walk/json_text.h"

namespace cli {

namespace {

// Short access codes for both the text and the JSON form. Combinations not listed, including zero,
// print as "-".
const char* AccessText(uint8_t access) {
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

// Indexes the table by operand kind number; values past the table fall back to "none" instead of
// reading beyond it.
const char* KindText(uint8_t kind) {
    static constexpr const char* kNames[] = {"none", "reg", "mem", "imm", "rel", "far"};
    return kind < 6 ? kNames[kind] : "none";
}

// Same scheme for the detail kind, with the same fallback to "none".
const char* DetailKindText(uint32_t kind) {
    static constexpr const char* kNames[] = {"none",        "instruction",   "undefined",
                                             "lone_repeat", "invalid_in_64", "text_only"};
    return kind < 6 ? kNames[kind] : "none";
}

// Encoding numbers past the table print as "legacy", the first entry.
const char* EncodingText(uint8_t encoding) {
    static constexpr const char* kNames[] = {"legacy", "3dnow", "vex", "evex", "xop"};
    return encoding < 5 ? kNames[encoding] : "legacy";
}

// 24 characters hold "0x", up to 16 digits and the terminator.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// Negates in unsigned arithmetic, so even the most negative value is printed without overflow. For
// example, -16 gives "-0x10".
std::string Signed(int64_t value) {
    return value < 0 ? "-" + Hex(0 - static_cast<uint64_t>(value)) : Hex(static_cast<uint64_t>(value));
}

// "[ds:rbx+rcx*4+0x10]" as the breakdown shows a memory operand.
std::string MemoryText(const VuduMemory& m) {
    std::string s = "[";
    if (m.Segment) s += std::string(VuduRegisterName(m.Segment)) + ":";
    // A RIP-relative operand shows only its resolved absolute address, with no base or
    // displacement.
    if (m.RipRelative) return s + Hex(m.Absolute) + "]";
    std::string inside;
    if (m.Base) inside = VuduRegisterName(m.Base);
    // For example, base rbx with index rcx and scale 4 gives "rbx+rcx*4"; without a base the
    // leading "+" is left off.
    if (m.Index)
        inside += (inside.empty() ? "" : "+") + std::string(VuduRegisterName(m.Index)) + "*" +
                  std::to_string(m.Scale);
    // With neither base nor index, the displacement is the address itself and is printed as
    // unsigned hexadecimal.
    if (inside.empty()) return s + Hex(static_cast<uint64_t>(m.Displacement)) + "]";
    // Signed supplies its own minus sign, so only a positive displacement needs "+": a
    // displacement of -0x10 gives "rbx-0x10".
    if (m.Displacement) inside += (m.Displacement < 0 ? "" : "+") + Signed(m.Displacement);
    return s + inside + "]";
}

// Formats one operand as access code, value and bit size, for example "r rcx (64)". Kinds not
// handled below print only the access code.
std::string OperandText(const VuduOperand& op) {
    std::string s = std::string(AccessText(op.Access)) + " ";
    switch (op.Kind) {
        case VUDU_OPERAND_REGISTER:
            s += VuduRegisterName(op.Register);
            break;
        case VUDU_OPERAND_MEMORY:
            s += MemoryText(op.Memory);
            // A broadcast count is appended as {1toN} after the memory operand.
            if (op.Memory.BroadcastCount) s += "{1to" + std::to_string(op.Memory.BroadcastCount) + "}";
            break;
        case VUDU_OPERAND_IMMEDIATE:
            s += Hex(op.ImmediateExtended);
            break;
        case VUDU_OPERAND_RELATIVE:
            // For a relative operand, the extended immediate is printed after an arrow as the
            // branch target.
            s += "-> " + Hex(op.ImmediateExtended);
            break;
        case VUDU_OPERAND_FAR_POINTER:
            s += Hex(op.Selector) + ":" + Hex(op.ImmediateExtended);
            break;
        default:
            break;
    }
    // The bit size is left out when it is zero.
    if (op.SizeBits) s += " (" + std::to_string(op.SizeBits) + ")";
    return s;
}

// Lists every register whose bit is set, in register-number order. Number 0 is skipped, just as
// RegisterJson treats 0 as no register.
std::vector<const char*> SetNames(const uint64_t* set) {
    std::vector<const char*> names;
    for (int32_t r = 1; r < VUDU_REG_COUNT; ++r)
        if (VuduRegisterInSet(set, r)) names.push_back(VuduRegisterName(r));
    return names;
}

struct FlagName {
    uint32_t Flag;
    const char* Name;
};
// The order of this table is the order in which flag names are printed.
constexpr FlagName kFlags[] = {{VUDU_FLAG_CF, "cf"}, {VUDU_FLAG_PF, "pf"}, {VUDU_FLAG_AF, "af"},
                               {VUDU_FLAG_ZF, "zf"}, {VUDU_FLAG_SF, "sf"}, {VUDU_FLAG_TF, "tf"},
                               {VUDU_FLAG_IF, "if"}, {VUDU_FLAG_DF, "df"}, {VUDU_FLAG_OF, "of"}};

std::vector<const char*> FlagNames(uint32_t mask) {
    std::vector<const char*> names;
    for (const FlagName& f : kFlags)
        if (mask & f.Flag) names.push_back(f.Name);
    return names;
}

std::string Joined(const std::vector<const char*>& names, const char* separator) {
    std::string s;
    // The separator goes only between names, so a single name is printed bare.
    for (const char* name : names) s += (s.empty() ? "" : separator) + std::string(name);
    return s;
}

std::string JsonNames(const std::vector<const char*>& names) {
    std::string s = "[";
    // s.size() > 1 means something already follows the bracket, so commas appear only between
    // items, as in ["rax", "rcx"].
    for (const char* name : names) s += (s.size() > 1 ? ", " : "") + vudu::JsonString(name);
    return s + "]";
}

// Register 0 becomes JSON null rather than a name.
std::string RegisterJson(uint16_t reg) { return reg ? vudu::JsonString(VuduRegisterName(reg)) : "null"; }

// Every operand object starts with type, size and access; the remaining fields depend on the kind,
// so a reader of the JSON should check type first.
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
            // "absolute" is given only where the address needs no register: for RIP-relative
            // operands or a bare displacement.
            if (m.RipRelative || (!m.Base && !m.Index)) s += ", \"absolute\": \"" + Hex(m.Absolute) + "\"";
            if (m.BroadcastCount) s += ", \"broadcast\": " + std::to_string(m.BroadcastCount);
            s += "}";
            break;
        }
        case VUDU_OPERAND_IMMEDIATE:
            // imm is the signed reading of the extended value, so an extended value with all bits
            // set appears as -1. The encoded value and its width in bytes follow.
            s += ", \"imm\": " + std::to_string(static_cast<int64_t>(op.ImmediateExtended)) +
                 ", \"imm_encoded\": " + std::to_string(op.ImmediateEncoded) +
                 ", \"imm_size\": " + std::to_string(op.ImmediateBytes);
            break;
        case VUDU_OPERAND_RELATIVE:
            // The target is written as a hexadecimal string, like other addresses in this object.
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

std::vector<const char*> PrefixNames(uint32_t prefixes) {
    // The order of this table is the order in which prefix names are printed.
    static constexpr FlagName kNames[] = {{VUDU_PREFIX_LOCK, "lock"},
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
    std::vector<const char*> names;
    for (const FlagName& p : kNames)
        if (prefixes & p.Flag) names.push_back(p.Name);
    return names;
}

}  // namespace

// Decodes the instruction again on its own, through the engine's detail entry point, and returns
// only the detail.
VuduDetail DecodeDetail(std::span<const uint8_t> bytes, uint64_t address, uint32_t mode,
                        vudu::InstructionSet isa) {
    // The instruction is complete in bytes; padding lets the engine look as far as it likes.
    uint8_t copy[32] = {};
    // At most 16 bytes are copied and the rest of the 32-byte buffer stays zero, so the engine
    // reads from the local copy and never past the caller's span.
    std::memcpy(copy, bytes.data(), bytes.size() < 16 ? bytes.size() : 16);
    InstructionRecord record{};
    record.CodePtr = copy;
    record.VirtualAddress = address;
    record.Mode = mode;
    VuduDetail detail{};
    // Only the detail structure is returned from here; the record's text is never read.
    detail.Options = VUDU_DETAIL_NO_TEXT;
    // Modern and classic use different engine entry points, so the detail matches the instruction
    // set chosen on the command line.
    if (isa == vudu::InstructionSet::Modern) {
        DisasmModernDetail(&record, &detail);
    } else {
        DisasmDetail(&record, &detail);
    }
    return detail;
}

std::string DetailText(const VuduDetail& d, const char* indent) {
    const std::string in = indent;
    std::string s;
    // Anything that is not an instruction gets a single kind line and no breakdown.
    if (d.Kind != VUDU_DETAIL_INSTRUCTION) return in + "kind: " + DetailKindText(d.Kind) + "\n";
    std::string operands;
    for (unsigned i = 0; i < d.OperandCount; ++i) operands += (i ? ", " : "") + OperandText(d.Operands[i]);
    // The operand and implicit lines are dropped when empty, but the read and written lines are
    // always printed, even with nothing after the colon.
    if (!operands.empty()) s += in + "operands: " + operands + "\n";
    std::string implicit;
    for (unsigned i = 0; i < d.ImplicitCount; ++i) implicit += (i ? ", " : "") + OperandText(d.Implicit[i]);
    if (!implicit.empty()) s += in + "implicit: " + implicit + "\n";
    s += in + "read: " + Joined(SetNames(d.RegistersRead), " ") + "\n";
    s += in + "written: " + Joined(SetNames(d.RegistersWritten), " ") + "\n";
    // FlagsSet0 is shown as "cleared" and FlagsSet1 as "set". Empty masks are dropped, giving
    // lines such as "flags: tested zf; modified cf of".
    const std::pair<const char*, uint32_t> flags[] = {{"tested", d.FlagsTested},
                                                      {"modified", d.FlagsModified},
                                                      {"cleared", d.FlagsSet0},
                                                      {"set", d.FlagsSet1},
                                                      {"undefined", d.FlagsUndefined}};
    std::string flagText;
    for (auto [name, mask] : flags)
        if (mask)
            flagText +=
                (flagText.empty() ? "" : "; ") + std::string(name) + " " + Joined(FlagNames(mask), " ");
    if (!flagText.empty()) s += in + "flags: " + flagText + "\n";
    // The closing line always gives category, ISA set, encoding and the operand and address sizes;
    // prefixes are appended only when any are set.
    s += in + VuduCategoryName(d.Category) + ", " + VuduIsaSetName(d.IsaSet) + ", " +
         EncodingText(d.Encoding) + ", operand size " + std::to_string(d.OperandBits) + ", address size " +
         std::to_string(d.AddressBits);
    const std::vector<const char*> prefixes = PrefixNames(d.Prefixes);
    if (!prefixes.empty()) s += ", prefixes " + Joined(prefixes, " ");
    return s + "\n";
}

std::string DetailJson(const VuduDetail& d) {
    std::string s = "{\"kind\": \"" + std::string(DetailKindText(d.Kind)) +
                    "\", \"mnemonic\": " + vudu::JsonString(d.Mnemonic) +
                    ", \"mnemonic_id\": " + std::to_string(d.MnemonicId);
    // For a non-instruction the object carries only kind, mnemonic and mnemonic_id.
    if (d.Kind != VUDU_DETAIL_INSTRUCTION) return s + "}";
    s += ", \"encoding\": \"" + std::string(EncodingText(d.Encoding)) +
         "\", \"category\": " + vudu::JsonString(VuduCategoryName(d.Category)) +
         ", \"isa_set\": " + vudu::JsonString(VuduIsaSetName(d.IsaSet)) +
         ", \"prefixes\": " + JsonNames(PrefixNames(d.Prefixes)) +
         ", \"operand_size\": " + std::to_string(d.OperandBits) +
         ", \"address_size\": " + std::to_string(d.AddressBits);
    s += ", \"operands\": [";
    for (unsigned i = 0; i < d.OperandCount; ++i) s += (i ? ", " : "") + OperandJson(d.Operands[i]);
    s += "], \"implicit\": [";
    for (unsigned i = 0; i < d.ImplicitCount; ++i) s += (i ? ", " : "") + OperandJson(d.Implicit[i]);
    // Unlike the text form, every register and flag list is always present and is written as []
    // when empty.
    s += "], \"regs_read\": " + JsonNames(SetNames(d.RegistersRead)) +
         ", \"regs_written\": " + JsonNames(SetNames(d.RegistersWritten)) +
         ", \"flags_tested\": " + JsonNames(FlagNames(d.FlagsTested)) +
         ", \"flags_modified\": " + JsonNames(FlagNames(d.FlagsModified)) +
         ", \"flags_set\": " + JsonNames(FlagNames(d.FlagsSet1)) +
         ", \"flags_cleared\": " + JsonNames(FlagNames(d.FlagsSet0)) +
         ", \"flags_undefined\": " + JsonNames(FlagNames(d.FlagsUndefined));
    // The mask, zeroing and rounding fields are added only for EVEX-encoded instructions.
    if (d.Encoding == VUDU_ENCODING_EVEX)
        s += ", \"evex\": {\"mask\": " + RegisterJson(d.MaskRegister) +
             ", \"zeroing\": " + (d.Zeroing ? "true" : "false") +
             ", \"rounding\": " + std::to_string(d.Rounding) + "}";
    return s + "}";
}

}  // namespace cli
