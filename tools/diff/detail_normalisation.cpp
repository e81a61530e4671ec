// The detail check's normalisation (detail_normalisation.h).
#include "tools/diff/detail_normalisation.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace vudu::diff {
namespace {

// The general registers by number, each with its parts.
constexpr const char* kGeneral[16][5] = {
    {"rax", "eax", "ax", "al", "ah"},        {"rcx", "ecx", "cx", "cl", "ch"},
    {"rdx", "edx", "dx", "dl", "dh"},        {"rbx", "ebx", "bx", "bl", "bh"},
    {"rsp", "esp", "sp", "spl", ""},         {"rbp", "ebp", "bp", "bpl", ""},
    {"rsi", "esi", "si", "sil", ""},         {"rdi", "edi", "di", "dil", ""},
    {"r8", "r8d", "r8w", "r8b", "r8l"},      {"r9", "r9d", "r9w", "r9b", "r9l"},
    {"r10", "r10d", "r10w", "r10b", "r10l"}, {"r11", "r11d", "r11w", "r11b", "r11l"},
    {"r12", "r12d", "r12w", "r12b", "r12l"}, {"r13", "r13d", "r13w", "r13b", "r13l"},
    {"r14", "r14d", "r14w", "r14b", "r14l"}, {"r15", "r15d", "r15w", "r15b", "r15l"},
};

// Other spellings of one register.
constexpr const char* kSynonyms[][2] = {
    {"eflags", "flags"},   {"rflags", "flags"},    {"rip", "ip"},       {"eip", "ip"},
    {"x87status", "fpsw"}, {"x87control", "fpcw"}, {"x87tag", "fptag"}, {"fpsr", "fpsw"},
};

// Reads every character from `from` to the end of text as a decimal number into n. It fails where
// there is no digit or any other character follows, so "xmm" and "xmm3a" fail and "xmm15" gives
// 15.
bool Number(const std::string& text, size_t from, unsigned& n) {
    if (from >= text.size()) return false;
    n = 0;
    for (size_t i = from; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

}  // namespace

// Lowercases the name, then tries in order the general-register table, the vector files, the x87
// stack spellings and the synonyms; any other name comes back lowercased. Any part of a general
// register gives its row's first name, so "AH" gives rax and "r9d" gives r9. Null, "", "none" and
// "invalid" give "". The mode does not change the result.
std::string ComparedRegister(const char* name, uint32_t /*mode*/) {
    if (!name) return "";
    std::string r = name;
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (r.empty() || r == "none" || r == "invalid") return "";
    // Cells holding "" (rsp to rdi have no high byte) are skipped, so no row can match on an empty
    // cell.
    for (const auto& part : kGeneral)
        for (const char* p : part)
            if (*p && r == p) return part[0];
    // The digits are read as a number and written back, so "YMM07" and "xmm7" both give zmm7.
    unsigned n = 0;
    for (const char* file : {"xmm", "ymm", "zmm"})
        if (r.compare(0, 3, file) == 0 && Number(r, 3, n)) return "zmm" + std::to_string(n);
    // Capstone spells the x87 stack st(3).
    if (r.size() == 5 && r.compare(0, 3, "st(") == 0 && r[4] == ')') return "st" + r.substr(3, 1);
    if (r == "st") return "st0";
    for (const auto& synonym : kSynonyms)
        if (r == synonym[0]) return synonym[1];
    return r;
}

// Walks the same table as ComparedRegister, where the column gives the width: rax 64, eax 32, ax
// 16, al and ah 8. After that it goes by prefix: xmm 128, ymm 256, zmm 512, mm 64, st 80, bnd 128,
// and control and debug registers 64 in 64-bit code and 32 otherwise. Null and unknown names give
// 0.
uint32_t RegisterWidth(const char* name, uint32_t mode) {
    std::string r = name ? name : "";
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& part : kGeneral)
        for (int i = 0; i < 5; ++i)
            if (*part[i] && r == part[i]) return i == 0 ? 64 : i == 1 ? 32 : i == 2 ? 16 : 8;
    unsigned n = 0;
    if (r.compare(0, 3, "xmm") == 0 && Number(r, 3, n)) return 128;
    if (r.compare(0, 3, "ymm") == 0 && Number(r, 3, n)) return 256;
    if (r.compare(0, 3, "zmm") == 0 && Number(r, 3, n)) return 512;
    if (r.compare(0, 2, "mm") == 0 && Number(r, 2, n)) return 64;
    // Only two-character k names qualify: "k1" gives 64, and a longer name such as "k12" matches
    // no rule here.
    if (r.size() == 2 && r[0] == 'k' && std::isdigit(static_cast<unsigned char>(r[1]))) return 64;
    if (r.compare(0, 2, "st") == 0) return 80;
    if (r.compare(0, 3, "bnd") == 0) return 128;
    if (r.compare(0, 2, "cr") == 0 || r.compare(0, 2, "dr") == 0) return mode == 64 ? 64 : 32;
    // Matches es, cs, ss, ds, fs and gs; r[0] is a real character here, so strchr cannot match the
    // terminator.
    if (r.size() == 2 && r[1] == 's' && std::strchr("ecsdfg", r[0])) return 16;
    return 0;
}

// Goes through ComparedRegister, so "EAX" and "al" both add rax, and a set holds each register
// once however many of its parts a source lists.
void AddRegister(std::set<std::string>& to, const char* name, uint32_t mode) {
    const std::string r = ComparedRegister(name, mode);
    if (!r.empty()) to.insert(r);
}

// Must run after the last AddRegister, because a later add of "rip" or "eflags" would bring ip or
// flags back through the synonyms.
void ApplySetConventions(RegisterSets& sets) {
    for (auto* set : {&sets.Read, &sets.Written}) {
        set->erase("ip");
        set->erase("flags");
    }
}

// Masks every field to the nine flags. Each written state then keeps only the flags that no
// earlier state holds, in the order Set0, Set1, Undefined, Modified. Example: OF given as both
// modified and undefined ends in Undefined alone, and CF in both Set0 and Set1 ends in Set0.
// Tested is left apart, so a flag can be both tested and written.
FlagUse NormaliseFlags(FlagUse use) {
    use.Tested &= kNineFlags;
    use.Set0 &= kNineFlags;
    use.Set1 &= kNineFlags & ~use.Set0;
    use.Undefined &= kNineFlags & ~(use.Set0 | use.Set1);
    use.Modified &= kNineFlags & ~(use.Set0 | use.Set1 | use.Undefined);
    return use;
}

namespace {

// Letters, State and FlagDifference all walk this table, so its order is the order of the letters
// and differences in every report.
constexpr struct {
    uint32_t Flag;
    char Letter;
    const char* Name;
} kFlags[] = {{VUDU_FLAG_CF, 'c', "CF"}, {VUDU_FLAG_PF, 'p', "PF"}, {VUDU_FLAG_AF, 'a', "AF"},
              {VUDU_FLAG_ZF, 'z', "ZF"}, {VUDU_FLAG_SF, 's', "SF"}, {VUDU_FLAG_TF, 't', "TF"},
              {VUDU_FLAG_IF, 'i', "IF"}, {VUDU_FLAG_DF, 'd', "DF"}, {VUDU_FLAG_OF, 'o', "OF"}};

// Follows the table's order, so CF|ZF gives "cz".
std::string Letters(uint32_t mask) {
    std::string s;
    for (const auto& f : kFlags)
        if (mask & f.Flag) s += f.Letter;
    return s;
}

// One flag's state: "T" tested, then "M", "0", "1" or "U" for what is left in it; "-" untouched.
std::string State(const FlagUse& use, uint32_t flag) {
    // The tested mark comes first and the written states follow: a flag that is tested and
    // modified gives "TM".
    std::string s = use.Tested & flag ? "T" : "";
    if (use.Modified & flag) s += "M";
    if (use.Set0 & flag) s += "0";
    if (use.Set1 & flag) s += "1";
    if (use.Undefined & flag) s += "U";
    return s.empty() ? "-" : s;
}

}  // namespace

// Writes one "name=letters" part for each non-empty field, in the order t, m, 0, 1, u, joined by
// blanks. Tested CF|ZF with Modified OF gives "t=cz m=o"; a use with no flags gives "-".
std::string FlagText(const FlagUse& use) {
    std::string s;
    const std::pair<const char*, uint32_t> parts[] = {
        {"t", use.Tested}, {"m", use.Modified}, {"0", use.Set0}, {"1", use.Set1}, {"u", use.Undefined}};
    for (auto [name, mask] : parts)
        if (mask) s += std::string(s.empty() ? "" : " ") + name + "=" + Letters(mask);
    return s.empty() ? "-" : s;
}

// Lists only the flags whose State differs, joined by ", ". Ours modifying OF where theirs leaves
// it undefined gives "OF ours M theirs U". Equal uses give "".
std::string FlagDifference(const FlagUse& ours, const FlagUse& theirs) {
    std::string s;
    for (const auto& f : kFlags) {
        const std::string a = State(ours, f.Flag), b = State(theirs, f.Flag);
        if (a != b) s += std::string(s.empty() ? "" : ", ") + f.Name + " ours " + a + " theirs " + b;
    }
    return s;
}

}  // namespace vudu::diff

namespace vudu::diff {
namespace {

// A source's "none" or "invalid" becomes "", so an absent segment, base or index compares equal
// however the source wrote it, and the emptiness tests in Normalise and OperandText treat it as
// absent.
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (out == "none" || out == "invalid") out.clear();
    return out;
}

// Applies only the x87 and synonym rules of ComparedRegister, so a register operand keeps its own
// width (eax and xmm0 stay as they are). rip and eip are kept out of the synonyms so they keep
// their names instead of becoming "ip".
std::string Spelled(const std::string& name) {
    std::string r = Lower(name);
    if (r.size() == 5 && r.compare(0, 3, "st(") == 0 && r[4] == ')') return "st" + r.substr(3, 1);
    if (r == "st") return "st0";
    for (const auto& synonym : kSynonyms)
        if (r == synonym[0] && r != "rip" && r != "eip") return synonym[1];
    return r;
}

// 24 characters hold "0x", sixteen hex digits and the terminator.
std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

// Base and Index are lowercased but not folded to their 64-bit names, so ebx and rbx stay
// different bases.
void Normalise(OperandForm& op) {
    op.Register = Spelled(op.Register);
    op.Segment = Lower(op.Segment);
    op.Base = Lower(op.Base);
    op.Index = Lower(op.Index);
    if (op.What == OperandForm::kMemory) {
        // A source that reports scale 1 with no index then equals one that reports 0.
        if (op.Index.empty()) op.Scale = 0;
        // Keeps the low AddressBits bits and sign-extends from the top one by shifting up and then
        // arithmetically down. With 32 bits, 0xB19FF56E (positive as a 64-bit value) becomes
        // 0xFFFFFFFFB19FF56E, that is -0x4E600A92, which matches a source that gave it already
        // extended. 0 and 64 leave the value as it is and avoid a 64-bit shift.
        if (op.AddressBits && op.AddressBits < 64) {  // sign-extended from the address size
            const uint32_t shift = 64 - op.AddressBits;
            op.Displacement = static_cast<int64_t>(static_cast<uint64_t>(op.Displacement) << shift) >> shift;
        }
        // The default is chosen from the base folded to its 64-bit name, so esp, ebp, sp and bp
        // all give ss. No base, an index alone, or rip give ds.
        if (op.Segment.empty() && !op.AddressOnly) {
            const std::string base = ComparedRegister(op.Base.c_str(), 64);
            op.Segment = base == "rsp" || base == "rbp" ? "ss" : "ds";
        }
        // Runs after the default segment, so an address-only operand ends with neither size nor
        // segment whatever the source gave.
        if (op.AddressOnly) {
            op.SizeBits = 0;
            op.Segment.clear();
        }
    }
    // Keeps the low ValueBits bits, so 0xFFFFFFFFFFFFFFFF at 8 bits becomes 0xFF; at 64 bits the
    // value stays whole and no 64-bit shift happens.
    if (op.What == OperandForm::kImmediate && op.ValueBits < 64) op.Value &= (1ull << op.ValueBits) - 1;
}

// Gives forms such as "r32:eax", "i8:0x1", "rel:0x401000" and "ptr:0x8:0x1000". Memory is "m" plus
// its size, or "agen:", then the segment if any, then the bracketed address. kNone gives "?".
std::string OperandText(const OperandForm& op) {
    switch (op.What) {
        case OperandForm::kRegister:
            return "r" + std::to_string(op.SizeBits) + ":" + op.Register;
        case OperandForm::kImmediate:
            return "i" + std::to_string(op.SizeBits) + ":" + Hex(op.Value);
        case OperandForm::kRelative:
            return "rel:" + Hex(op.Value);
        case OperandForm::kFarPointer:
            return "ptr:" + Hex(op.Selector) + ":" + Hex(op.Value);
        case OperandForm::kMemory: {
            std::string s = op.AddressOnly ? "agen:" : "m" + std::to_string(op.SizeBits) + ":";
            if (!op.Segment.empty()) s += op.Segment + ":";
            s += "[" + op.Base;
            if (!op.Index.empty())
                s += (op.Base.empty() ? "" : "+") + op.Index + "*" + std::to_string(op.Scale);
            // The displacement is written when it is nonzero, or when there is neither base nor
            // index, so an absolute zero reads "[0x0]" rather than "[]". A negative one is written
            // as "-" and its magnitude, taken in unsigned arithmetic so the most negative value
            // gives 0x8000000000000000.
            if (op.Displacement || (op.Base.empty() && op.Index.empty()))
                s += (op.Displacement < 0                   ? "-"
                      : op.Base.empty() && op.Index.empty() ? ""
                                                            : "+") +
                     Hex(op.Displacement < 0 ? 0 - static_cast<uint64_t>(op.Displacement)
                                             : static_cast<uint64_t>(op.Displacement));
            s += "]";
            if (op.Broadcast) s += "{1to" + std::to_string(op.Broadcast) + "}";
            return s;
        }
        default:
            return "?";
    }
}

std::string OperandDifference(const OperandForm& a, const OperandForm& b) {
    // Only the first difference is named, in a fixed order: kind, size, then the kind's fields as
    // checked below. Operands that differ in both base and displacement report "base".
    if (a.What != b.What) return "kind";
    // Sources that do not give an immediate's encoded width leave it 0.
    if (a.SizeBits != b.SizeBits && (a.What != OperandForm::kImmediate || (a.SizeBits && b.SizeBits)))
        return "size";
    switch (a.What) {
        case OperandForm::kRegister:
            return a.Register != b.Register ? "register" : "";
        case OperandForm::kMemory:
            if (a.AddressOnly != b.AddressOnly) return "address only";
            if (a.Segment != b.Segment) return "segment";
            if (a.Base != b.Base) return "base";
            if (a.Index != b.Index) return "index";
            if (a.Scale != b.Scale) return "scale";
            if (a.Displacement != b.Displacement) return "displacement";
            if (a.Broadcast != b.Broadcast) return "broadcast";
            return "";
        case OperandForm::kFarPointer:
            return a.Selector != b.Selector || a.Value != b.Value ? "value" : "";
        case OperandForm::kImmediate: {
            // Compares at the narrower side's ValueBits: 0xFF at 8 bits and 0xFFFFFFFFFFFFFFFF at
            // 64 agree, since both low bytes are FF. At 64 bits the mask is all ones, which avoids
            // a 64-bit shift.
            const uint32_t bits = a.ValueBits < b.ValueBits ? a.ValueBits : b.ValueBits;
            const uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
            return (a.Value & mask) != (b.Value & mask) ? "value" : "";
        }
        default:
            // Relative targets, and kNone whose Value stays 0, compare by Value alone.
            return a.Value != b.Value ? "value" : "";
    }
}

}  // namespace vudu::diff
