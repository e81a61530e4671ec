// objdump's and LLVM's spelling mapped onto ours (peer_text_normaliser.h). Each rule says which
// oracle writes what; docs/modern-differential.md lists them with examples.
#include "tools/diff/peer_text_normaliser.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vudu::diff {
namespace {

// ---- The bytes: which prefixes stand before the opcode, and which opcode it is ----

struct Encoding {
    bool OperandSize = false;  // 66
    bool AddressSize = false;  // 67
    bool Ds = false;           // 3E
    int Map = 0;               // 0 one-byte, 1 0F, 2 0F38, 3 0F3A; VEX/EVEX maps; XOP 8-10
    bool Xop = false;
    uint8_t Opcode = 0;
    int Reg = -1;  // ModRM.reg of a one-byte opcode, when the bytes go that far
};

Encoding Decompose(const PeerInstruction& insn) {
    Encoding e;
    size_t i = 0;
    const size_t n = insn.Length;
    const uint8_t* b = insn.Bytes;
    for (; i < n; ++i) {
        const uint8_t p = b[i];
        if (p == 0x66) {
            e.OperandSize = true;
        } else if (p == 0x67) {
            e.AddressSize = true;
        } else if (p == 0x3E) {
            e.Ds = true;
        } else if (p != 0x26 && p != 0x2E && p != 0x36 && p != 0x64 && p != 0x65 && p != 0xF0 && p != 0xF2 &&
                   p != 0xF3 && !(insn.Mode == 64 && (p & 0xF0) == 0x40)) {
            break;
        }
    }
    if (i >= n) return e;
    const bool lead64 = insn.Mode == 64;
    const auto payload = [&](size_t k) { return i + k < n ? b[i + k] : 0; };
    // Outside 64-bit code C4, C5 and 62 are les, lds and bound unless the next byte's top bits are set.
    const bool escape = lead64 || (payload(1) & 0xC0) == 0xC0;
    if (b[i] == 0xC5 && escape) {
        e.Map = 1;
        e.Opcode = payload(2);
    } else if (b[i] == 0xC4 && escape) {
        e.Map = payload(1) & 0x1F;
        e.Opcode = payload(3);
    } else if (b[i] == 0x8F && (payload(1) & 0x1F) >= 8) {
        e.Xop = true;
        e.Map = payload(1) & 0x1F;
        e.Opcode = payload(3);
    } else if (b[i] == 0x62 && escape) {
        e.Map = payload(1) & 0x07;
        e.Opcode = payload(4);
    } else if (b[i] == 0x0F) {
        if (payload(1) == 0x38 || payload(1) == 0x3A) {
            e.Map = payload(1) == 0x38 ? 2 : 3;
            e.Opcode = payload(2);
        } else {
            e.Map = 1;
            e.Opcode = payload(1);
        }
    } else {
        e.Opcode = b[i];
        if (i + 1 < n) e.Reg = (b[i + 1] >> 3) & 7;
    }
    return e;
}

// ---- Text pieces ----

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Lower case, blanks of any kind as one space, none at either end, and ", " between operands.
std::string Squeeze(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (c == ',') {
            if (!out.empty() && out.back() == ' ') out.pop_back();
            out += ", ";
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

struct Parts {
    std::vector<std::string> Prefixes;
    std::string Mnemonic;
    std::vector<std::string> Operands;
};

bool IsSegment(std::string_view w) {
    return w == "es" || w == "cs" || w == "ss" || w == "ds" || w == "fs" || w == "gs";
}

// The words objdump and LLVM write before a mnemonic.
bool IsPrefixWord(std::string_view w) {
    static constexpr std::array<std::string_view, 19> kWords = {
        "lock",    "rep",      "repz",     "repe",   "repnz",  "repne",  "bnd",
        "notrack", "xacquire", "xrelease", "data16", "data32", "addr16", "addr32",
        "{vex}",   "{vex3}",   "{evex}",   "rex",    "rex64"};
    for (std::string_view k : kWords)
        if (w == k) return true;
    return StartsWith(w, "rex.") || IsSegment(w);
}

Parts Split(std::string_view text) {
    Parts parts;
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        if (space == std::string_view::npos) space = text.size();
        const std::string_view word = text.substr(at, space - at);
        at = space + 1;
        if (IsPrefixWord(word) && at < text.size()) {
            parts.Prefixes.emplace_back(word);
            continue;
        }
        parts.Mnemonic = word;
        break;
    }
    // Operands are separated by ", "; none of the three writes a comma inside an operand.
    while (at < text.size()) {
        size_t comma = text.find(", ", at);
        if (comma == std::string_view::npos) comma = text.size();
        parts.Operands.emplace_back(text.substr(at, comma - at));
        at = comma + 2;
    }
    return parts;
}

std::string Join(const Parts& parts) {
    std::string out;
    for (const std::string& p : parts.Prefixes) out += p + " ";
    out += parts.Mnemonic;
    for (size_t i = 0; i < parts.Operands.size(); ++i) out += (i ? ", " : " ") + parts.Operands[i];
    return out;
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A number as both oracles write it: 0x and hex digits, or decimal digits; a leading '-' negates.
bool ParseNumber(std::string_view s, int64_t& value) {
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    if (StartsWith(s, "0x")) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty() || s.size() > 16) return false;
    uint64_t v = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

uint64_t Mask(uint64_t value, unsigned bits) {
    return bits >= 64 ? value : value & ((uint64_t{1} << bits) - 1);
}

// The width of a register operand, 0 when the operand is none of the general registers.
unsigned RegisterBits(std::string_view r) {
    static constexpr std::array<std::string_view, 16> k64 = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp",
                                                             "rsi", "rdi", "r8",  "r9",  "r10", "r11",
                                                             "r12", "r13", "r14", "r15"};
    static constexpr std::array<std::string_view, 8> k32 = {"eax", "ecx", "edx", "ebx",
                                                            "esp", "ebp", "esi", "edi"};
    static constexpr std::array<std::string_view, 8> k16 = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
    static constexpr std::array<std::string_view, 12> k8 = {"al", "cl", "dl",  "bl",  "ah",  "ch",
                                                            "dh", "bh", "spl", "bpl", "sil", "dil"};
    for (auto k : k64)
        if (r == k) return 64;
    for (auto k : k32)
        if (r == k) return 32;
    for (auto k : k16)
        if (r == k) return 16;
    for (auto k : k8)
        if (r == k) return 8;
    if (r.size() > 1 && r[0] == 'r' && std::isdigit(static_cast<unsigned char>(r[1]))) {
        if (EndsWith(r, "d")) return 32;
        if (EndsWith(r, "w")) return 16;
        if (EndsWith(r, "b")) return 8;
    }
    return 0;
}

const char* SizeKeyword(unsigned bits) {
    switch (bits) {
        case 8:
            return "byte";
        case 16:
            return "word";
        case 32:
            return "dword";
        case 64:
            return "qword";
        default:
            return nullptr;
    }
}

unsigned KeywordBits(std::string_view operand) {
    static constexpr std::array<std::pair<std::string_view, unsigned>, 8> kKeywords = {{{"byte ", 8},
                                                                                        {"word ", 16},
                                                                                        {"dword ", 32},
                                                                                        {"qword ", 64},
                                                                                        {"tbyte ", 80},
                                                                                        {"xmmword ", 128},
                                                                                        {"ymmword ", 256},
                                                                                        {"zmmword ", 512}}};
    for (const auto& [k, bits] : kKeywords)
        if (StartsWith(operand, k)) return bits;
    return 0;
}

bool IsMemory(std::string_view operand) { return operand.find('[') != std::string_view::npos; }

// ---- Memory operands ----

// The bracketed address in our order: base, index*scale, displacement; "+0x0", objdump's eiz/riz
// (an index that is none), LLVM's scale-first "2*rax" and its blanks around + and - go; rip- and
// eip-relative addresses become the absolute address (eip's wrapped at 4 GB), as ours writes them.
std::string Address(std::string_view inner, const PeerInstruction& insn, const Encoding& e) {
    std::string compact;
    for (char c : inner)
        if (c != ' ') compact += c;
    struct Term {
        bool Negative;
        std::string Text;
    };
    std::vector<Term> terms;
    for (size_t at = 0; at < compact.size();) {
        bool negative = false;
        if (compact[at] == '+' || compact[at] == '-') negative = compact[at++] == '-';
        size_t end = at;
        while (end < compact.size() && compact[end] != '+' && compact[end] != '-') ++end;
        terms.push_back({negative, compact.substr(at, end - at)});
        at = end;
    }
    std::string base, index;
    int64_t displacement = 0;
    bool hasDisplacement = false, relative = false;
    unsigned relativeBits = 64;
    for (const Term& t : terms) {
        int64_t value;
        if (ParseNumber(t.Text, value)) {
            displacement += t.Negative ? -value : value;
            hasDisplacement = true;
        } else if (t.Text == "rip" || t.Text == "eip") {
            relative = true;
            relativeBits = t.Text == "eip" ? 32 : 64;
        } else if (t.Text.find('*') != std::string::npos) {
            const size_t star = t.Text.find('*');
            std::string a = t.Text.substr(0, star), b = t.Text.substr(star + 1);
            if (std::isdigit(static_cast<unsigned char>(a[0]))) std::swap(a, b);  // LLVM: "2*rax"
            if (a == "eiz" || a == "riz") continue;
            index = b == "1" ? a : a + "*" + b;
        } else if (t.Text == "eiz" || t.Text == "riz") {
        } else if (base.empty()) {
            base = t.Text;
        } else {
            index = t.Text;
        }
    }
    if (relative) {
        const uint64_t target = insn.Address + insn.Length + static_cast<uint64_t>(displacement);
        return Hex(Mask(target, relativeBits));
    }
    std::string out = base;
    if (!index.empty()) out += (out.empty() ? "" : "+") + index;
    if (out.empty()) {
        // An absolute address: a negative one (LLVM) is the address width's two's complement.
        const unsigned bits = insn.Mode == 64 ? (e.AddressSize ? 32 : 64) : (e.AddressSize ? 16 : 32);
        return Hex(Mask(static_cast<uint64_t>(displacement), bits));
    }
    if (hasDisplacement && displacement != 0)
        out += displacement < 0 ? "-" + Hex(static_cast<uint64_t>(-displacement))
                                : "+" + Hex(static_cast<uint64_t>(displacement));
    return out;
}

// A memory operand in our spelling: "size ptr seg:[address]" and any decorators after it.
// objdump's "seg:0x10" (an absolute address without brackets) and "dword bcst [rax]" become
// "seg:[0x10]" and "dword ptr [rax]{1to?}". The segments ES, CS, SS and DS, which do nothing in
// 64-bit code, go there, as ours leaves them out; objdump writes ds: on every absolute address,
// which ours does only where a 3E prefix stands.
std::string MemoryOperand(std::string_view operand, const PeerInstruction& insn, const Encoding& e,
                          bool objdumpAbsolute) {
    std::string size;
    bool broadcast = false;
    if (const size_t ptr = operand.find(" ptr "); ptr != std::string_view::npos && ptr < operand.find('[')) {
        size = std::string(operand.substr(0, ptr));
        operand.remove_prefix(ptr + 5);
    } else if (const size_t bcst = operand.find(" bcst "); bcst != std::string_view::npos) {
        size = std::string(operand.substr(0, bcst));
        operand.remove_prefix(bcst + 6);
        broadcast = true;
    }
    if (size == "oword") size = "xmmword";  // objdump's name for 16 bytes
    std::string segment;
    if (operand.size() > 3 && operand[2] == ':') {
        segment = std::string(operand.substr(0, 2));
        operand.remove_prefix(3);
    }
    std::string inner, after;
    if (!operand.empty() && operand[0] == '[') {
        const size_t close = operand.find(']');
        inner = std::string(operand.substr(1, close - 1));
        after = std::string(operand.substr(close + 1));
    } else {
        // objdump's "ds:0x10", perhaps with decorators: "ds:0x10{k1}".
        const size_t brace = operand.find('{');
        inner = std::string(operand.substr(0, brace));
        if (brace != std::string_view::npos) after = std::string(operand.substr(brace));
    }
    const bool absoluteWithoutPrefix = objdumpAbsolute && segment == "ds" && !e.Ds;
    if ((insn.Mode == 64 && (segment == "es" || segment == "cs" || segment == "ss" || segment == "ds")) ||
        absoluteWithoutPrefix)
        segment.clear();
    std::string out;
    if (!size.empty()) out = size + " ptr ";
    if (!segment.empty()) out += segment + ":";
    out += "[" + Address(inner, insn, e) + "]";
    // objdump writes the element count after BCST where the vector's size does not give it.
    if (broadcast && after.find("{1to") == std::string::npos) out += kAnyBroadcast;
    return out + after;
}

// ---- Mnemonics ----

// The condition-code suffixes that both write differently from ours (je for jz, seta for setnbe...).
std::string ConditionAlias(std::string_view mnemonic) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kAliases = {
        {{"e", "z"},
         {"ne", "nz"},
         {"a", "nbe"},
         {"ae", "nb"},
         {"na", "be"},
         {"nae", "b"},
         {"c", "b"},
         {"nc", "nb"},
         {"g", "nle"},
         {"ge", "nl"},
         {"ng", "le"},
         {"nge", "l"},
         {"pe", "p"},
         {"po", "np"}}};
    for (std::string_view stem : {"j", "set", "cmov"}) {
        if (!StartsWith(mnemonic, stem)) continue;
        const std::string_view cc = mnemonic.substr(stem.size());
        for (const auto& [alias, ours] : kAliases)
            if (cc == alias) return std::string(stem) + std::string(ours);
    }
    return std::string(mnemonic);
}

// Predicates that objdump and LLVM write into a comparison's mnemonic, by immediate value.
constexpr std::array<std::string_view, 32> kFloatPredicates = {
    "eq",    "lt",     "le",     "unord",    "neq",    "nlt",    "nle",    "ord",
    "eq_uq", "nge",    "ngt",    "false",    "neq_oq", "ge",     "gt",     "true",
    "eq_os", "lt_oq",  "le_oq",  "unord_s",  "neq_us", "nlt_uq", "nle_uq", "ord_s",
    "eq_us", "nge_uq", "ngt_uq", "false_os", "neq_os", "ge_oq",  "gt_oq",  "true_us"};
constexpr std::array<std::string_view, 8> kIntegerPredicates = {"eq",  "lt",  "le",  "false",
                                                                "neq", "nlt", "nle", "true"};
constexpr std::array<std::string_view, 8> kXopPredicates = {"lt", "le",  "gt",    "ge",
                                                            "eq", "neq", "false", "true"};
constexpr std::array<std::string_view, 4> kClmulSelectors = {"lqlq", "hqlq", "lqhq",
                                                             "hqhq"};  // 00h 01h 10h 11h

// Finds stem + predicate + one of the suffixes; gives the mnemonic without the predicate and its value.
template <size_t N, size_t M>
bool TakePredicate(std::string_view mnemonic, std::string_view stem,
                   const std::array<std::string_view, N>& predicates,
                   const std::array<std::string_view, M>& suffixes, std::string& plain, unsigned& value) {
    if (!StartsWith(mnemonic, stem)) return false;
    const std::string_view rest = mnemonic.substr(stem.size());
    for (std::string_view suffix : suffixes) {
        if (!EndsWith(rest, suffix) || rest.size() <= suffix.size()) continue;
        const std::string_view predicate = rest.substr(0, rest.size() - suffix.size());
        for (size_t i = 0; i < predicates.size(); ++i) {
            if (predicates[i] != predicate) continue;
            plain = std::string(stem) + std::string(suffix);
            value = static_cast<unsigned>(i);
            return true;
        }
    }
    return false;
}

// objdump and LLVM write the immediate of cmpps and its kin (0F C2, EVEX map 3 C2 for half
// precision), of vpcmp[u]b/w/d/q (0F3A 1E, 1F, 3E, 3F), of XOP's vpcom (map 8 CC-CF, EC-EF) and of
// pclmulqdq (0F3A 44) as a word in the mnemonic; ours writes the immediate.
void PredicateAlias(Parts& parts, const Encoding& e) {
    static constexpr std::array<std::string_view, 6> kFloat = {"ps", "pd", "ss", "sd", "ph", "sh"};
    static constexpr std::array<std::string_view, 8> kInteger = {"ub", "uw", "ud", "uq", "b", "w", "d", "q"};
    static constexpr std::array<std::string_view, 1> kDq = {"dq"};
    std::string plain;
    unsigned value = 0;
    const std::string& m = parts.Mnemonic;
    const bool found = (e.Opcode == 0xC2 && !e.Xop && (e.Map == 1 || e.Map == 3) &&
                        (TakePredicate(m, "cmp", kFloatPredicates, kFloat, plain, value) ||
                         TakePredicate(m, "vcmp", kFloatPredicates, kFloat, plain, value))) ||
                       (!e.Xop && e.Map == 3 && (e.Opcode & 0xDE) == 0x1E &&
                        TakePredicate(m, "vpcmp", kIntegerPredicates, kInteger, plain, value)) ||
                       (e.Xop && e.Map == 8 && (e.Opcode & 0xDC) == 0xCC &&
                        TakePredicate(m, "vpcom", kXopPredicates, kInteger, plain, value)) ||
                       (!e.Xop && e.Map == 3 && e.Opcode == 0x44 &&
                        (TakePredicate(m, "pclmul", kClmulSelectors, kDq, plain, value) ||
                         TakePredicate(m, "vpclmul", kClmulSelectors, kDq, plain, value)));
    if (!found) return;
    if (StartsWith(plain, "pclmul") || StartsWith(plain, "vpclmul")) {
        plain.insert(plain.size() - 2, "q");  // pclmulqdq
        value = (value & 1) | (value & 2) << 3;
    }
    parts.Mnemonic = plain;
    parts.Operands.push_back(Hex(value));
}

// The string instructions, whose operands ours leaves out as Zydis does: objdump's movs, cmps...
// with the size from the memory operand; LLVM's movsb... with operands. Which segment and address
// size the implicit operands use is then not compared; see docs/modern-differential.md.
bool IsImplicitStringOperand(std::string_view o) {
    if (o == "al" || o == "ax" || o == "eax" || o == "rax" || o == "dx") return true;
    const size_t open = o.find('['), close = o.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos) return false;
    const std::string_view r = o.substr(open + 1, close - open - 1);
    return r == "rsi" || r == "esi" || r == "si" || r == "rdi" || r == "edi" || r == "di" || r == "rbx" ||
           r == "ebx" || r == "bx";
}

void StringInstruction(Parts& parts, bool objdump) {
    static constexpr std::array<std::string_view, 8> kStems = {"movs", "cmps", "stos", "lods",
                                                               "scas", "ins",  "outs", "xlat"};
    if (parts.Operands.empty()) return;
    for (const std::string& o : parts.Operands)
        if (!IsImplicitStringOperand(o)) return;
    std::string stem;
    char suffix = 0;
    for (std::string_view s : kStems) {
        if (objdump && parts.Mnemonic == s) stem = std::string(s);
        if (!objdump && parts.Mnemonic.size() == s.size() + 1 && StartsWith(parts.Mnemonic, s) &&
            s != "xlat" && std::string_view("bwdq").find(parts.Mnemonic.back()) != std::string_view::npos) {
            stem = std::string(s);
            suffix = parts.Mnemonic.back();
        }
    }
    if (stem.empty()) return;
    if (objdump && stem != "xlat") {
        for (const std::string& o : parts.Operands) {
            const unsigned bits = IsMemory(o) ? KeywordBits(o) : 0;
            if (bits) suffix = bits == 8 ? 'b' : bits == 16 ? 'w' : bits == 32 ? 'd' : 'q';
        }
        if (!suffix) return;
    }
    parts.Mnemonic = stem + (suffix && stem != "xlat" ? std::string(1, suffix) : "");
    parts.Operands.clear();
}

bool IsStringCompare(std::string_view m) { return StartsWith(m, "cmps") || StartsWith(m, "scas"); }

// Prefix words: those that only say a prefix stands where it changes nothing ("data16", "addr32",
// "rex.W", LLVM's "rex64", "{vex}") go, as do segment words before the mnemonic (objdump writes one where the
// segment does nothing; Zydis's rule drops ours); repz and repnz are repe and repne, and LLVM's rep
// before cmps and scas is repe; xacquire and xrelease stand before lock.
void PrefixWords(Parts& parts) {
    std::vector<std::string> kept, hle;
    for (std::string& p : parts.Prefixes) {
        if (StartsWith(p, "data") || StartsWith(p, "addr") || StartsWith(p, "rex") || StartsWith(p, "{") ||
            IsSegment(p))
            continue;
        if (p == "repz") p = "repe";
        if (p == "repnz") p = "repne";
        if (p == "rep" && IsStringCompare(parts.Mnemonic)) p = "repe";
        std::vector<std::string>& into = p == "xacquire" || p == "xrelease" ? hle : kept;
        // objdump writes a word for each prefix byte: "repnz repnz outs".
        if (into.empty() || into.back() != p) into.push_back(p);
    }
    hle.insert(hle.end(), kept.begin(), kept.end());
    parts.Prefixes = hle;
}

// FPU stack registers: "st(1)" is ours "st1", a lone "st" is "st0".
void StackRegisters(Parts& parts) {
    for (std::string& o : parts.Operands) {
        if (o == "st") o = "st0";
        if (o.size() == 5 && StartsWith(o, "st(") && o[4] == ')') o = "st" + std::string(1, o[3]);
    }
}

// LLVM writes {sae} and a rounding mode as an operand of their own, before an immediate and in
// vcvtsi2ss and its kin before the source register; ours writes them after the last operand that
// is not an immediate.
void JoinDecorators(Parts& parts) {
    std::string decorators;
    for (size_t i = 0; i < parts.Operands.size();) {
        if (parts.Operands[i].front() == '{') {
            decorators += parts.Operands[i];
            parts.Operands.erase(parts.Operands.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (decorators.empty()) return;
    for (size_t i = parts.Operands.size(); i-- > 0;) {
        int64_t value;
        if (ParseNumber(parts.Operands[i], value)) continue;
        parts.Operands[i] += decorators;
        return;
    }
}

// objdump's absolute address, "ds:0x10" or "dword ptr fs:0x28": a segment, a colon and no brackets.
bool IsObjdumpAbsolute(std::string_view o) {
    const size_t colon = o.find(':');
    return colon != std::string_view::npos && colon >= 2 && IsSegment(o.substr(colon - 2, 2)) &&
           (colon == 2 || o[colon - 3] == ' ') && o.find('[') == std::string_view::npos;
}

void MemoryOperands(Parts& parts, const PeerInstruction& insn, const Encoding& e, bool objdump) {
    for (size_t i = 0; i < parts.Operands.size(); ++i) {
        std::string& o = parts.Operands[i];
        const bool absolute = objdump && IsObjdumpAbsolute(o);
        const bool sized = o.find(" ptr ") != std::string::npos;
        if (IsMemory(o) || absolute) o = MemoryOperand(o, insn, e, absolute);
        // objdump writes mov's absolute address (A0-A3) without its size; the other operand's
        // register gives the size ours writes.
        const unsigned bits = parts.Operands.size() == 2 ? RegisterBits(parts.Operands[1 - i]) : 0;
        if (absolute && !sized && parts.Mnemonic == "mov" && bits)
            o = std::string(SizeKeyword(bits)) + " ptr " + o;
    }
}

// A relative branch's operand, which LLVM writes as the distance from the next instruction, as the
// target: 32-bit code wraps at 4 GB, and at 64 KB with a 66 prefix.
bool IsRelativeBranch(std::string_view m) {
    return m == "jmp" || m == "call" || m == "xbegin" || StartsWith(m, "loop") ||
           (m.size() >= 2 && m[0] == 'j');
}

void RelativeTarget(Parts& parts, const PeerInstruction& insn, const Encoding& e) {
    int64_t distance;
    if (parts.Operands.size() != 1 || !IsRelativeBranch(parts.Mnemonic) ||
        !ParseNumber(parts.Operands[0], distance))
        return;
    const uint64_t target = insn.Address + insn.Length + static_cast<uint64_t>(distance);
    parts.Operands[0] = Hex(Mask(target, insn.Mode == 64 ? 64 : e.OperandSize ? 16 : 32));
}

// The immediates of these are unsigned, of the widths given; LLVM writes them signed.
struct ImmediateWidths {
    std::string_view Mnemonic;
    unsigned Bits[2];
};
constexpr std::array<ImmediateWidths, 4> kImmediateWidths = {
    {{"ret", {16, 0}}, {"retf", {16, 0}}, {"enter", {16, 8}}, {"xabort", {8, 0}}}};

// LLVM writes a negative immediate where ours writes its two's complement at the operand size: the
// first operand's, the stack's for push, or the fixed widths above.
void NegativeImmediates(Parts& parts, const PeerInstruction& insn, const Encoding& e) {
    if (parts.Operands.empty()) return;
    for (const ImmediateWidths& w : kImmediateWidths) {
        if (parts.Mnemonic != w.Mnemonic) continue;
        for (size_t i = 0; i < parts.Operands.size() && i < 2; ++i) {
            int64_t value;
            if (w.Bits[i] && parts.Operands[i][0] == '-' && ParseNumber(parts.Operands[i], value))
                parts.Operands[i] = Hex(Mask(static_cast<uint64_t>(value), w.Bits[i]));
        }
        return;
    }
    const bool push = parts.Mnemonic == "push";
    unsigned bits =
        IsMemory(parts.Operands[0]) ? KeywordBits(parts.Operands[0]) : RegisterBits(parts.Operands[0]);
    if (push) bits = e.OperandSize ? 16 : insn.Mode == 64 ? 64 : 32;
    if (!bits || bits > 64) return;
    for (size_t i = push ? 0 : 1; i < parts.Operands.size(); ++i) {
        std::string& o = parts.Operands[i];
        int64_t value;
        if (o[0] == '-' && ParseNumber(o, value)) o = Hex(Mask(static_cast<uint64_t>(value), bits));
    }
}

void CommonMnemonics(Parts& parts) {
    parts.Mnemonic = ConditionAlias(parts.Mnemonic);
    if (parts.Mnemonic == "movabs") parts.Mnemonic = "mov";
}

// The far branches: objdump writes "jmp fword ptr [rax]" and "jmp 0x10:0x0", LLVM "jmp [rax]",
// "ljmp [rax]" and "ljmp 0x10, 0x0"; ours "jmp far fword ptr [rax]" and "jmp far 10h:0h". The
// indirect ones are FF /3 and /5.
void FarBranches(Parts& parts, const Encoding& e) {
    std::string& m = parts.Mnemonic;
    if (parts.Operands.size() == 2 && (m == "ljmp" || m == "lcall") && !IsMemory(parts.Operands[0])) {
        m = m.substr(1) + " far";
        parts.Operands = {parts.Operands[0] + ":" + parts.Operands[1]};
        return;
    }
    if (parts.Operands.size() != 1) return;
    if (m == "ljmp" || m == "lcall") m = m.substr(1);
    if (m != "jmp" && m != "call") return;
    const std::string& o = parts.Operands[0];
    const bool indirectFar = e.Map == 0 && e.Opcode == 0xFF && (e.Reg == 3 || e.Reg == 5) && IsMemory(o);
    const bool direct = !IsMemory(o) && o.find(':') != std::string::npos;
    if (indirectFar || direct) m += " far";
}

}  // namespace

std::string ObjdumpInOurSpelling(std::string_view text, const PeerInstruction& insn) {
    const Encoding e = Decompose(insn);
    std::string squeezed = Squeeze(text);
    // "# 0x140001017" after a rip-relative operand repeats the address; the operand gives it.
    if (const size_t comment = squeezed.find(" #"); comment != std::string::npos) squeezed.resize(comment);
    Parts parts = Split(squeezed);
    PrefixWords(parts);
    CommonMnemonics(parts);
    // Without a suffix pushf, popf and iret have the mode's operand size; the w forms are ours
    // without one, as are push and pop of an immediate or a segment register with one.
    if (parts.Mnemonic == "pushf" || parts.Mnemonic == "popf") parts.Mnemonic += insn.Mode == 64 ? "q" : "d";
    if (parts.Mnemonic == "iret") parts.Mnemonic = "iretd";
    // 66 90 is nop (the manuals make xchg of the accumulator with itself nop whatever its size);
    // objdump writes it "xchg ax,ax".
    if (e.Map == 0 && e.Opcode == 0x90 && parts.Mnemonic == "xchg" && parts.Operands.size() == 2 &&
        parts.Operands[0] == "ax" && parts.Operands[1] == "ax") {
        parts.Mnemonic = "nop";
        parts.Operands.clear();
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kSuffixes = {
        {{"pushfw", "pushf"},
         {"popfw", "popf"},
         {"iretw", "iret"},
         {"pushw", "push"},
         {"popw", "pop"},
         {"pushl", "push"},
         {"pushq", "push"},
         {"popq", "pop"},
         {"callw", "call"},
         {"jmpw", "jmp"}}};
    for (const auto& [theirs, ours] : kSuffixes)
        if (parts.Mnemonic == theirs) parts.Mnemonic = std::string(ours);
    PredicateAlias(parts, e);
    StringInstruction(parts, true);
    StackRegisters(parts);
    MemoryOperands(parts, insn, e, true);
    FarBranches(parts, e);
    return Join(parts);
}

std::string LlvmInOurSpelling(std::string_view text, const PeerInstruction& insn) {
    const Encoding e = Decompose(insn);
    Parts parts = Split(Squeeze(text));
    PrefixWords(parts);
    CommonMnemonics(parts);
    if (parts.Mnemonic == "wait") parts.Mnemonic = "fwait";
    if (parts.Mnemonic == "xlatb") parts.Mnemonic = "xlat";
    if (parts.Mnemonic == "fucompi") parts.Mnemonic = "fucomip";
    if (parts.Mnemonic == "fcompi") parts.Mnemonic = "fcomip";
    JoinDecorators(parts);
    PredicateAlias(parts, e);
    StringInstruction(parts, false);
    StackRegisters(parts);
    MemoryOperands(parts, insn, e, false);
    RelativeTarget(parts, insn, e);
    NegativeImmediates(parts, insn, e);
    // Shifts and rotates by one: LLVM leaves the count out.
    static constexpr std::array<std::string_view, 8> kShifts = {"rol", "ror", "rcl", "rcr",
                                                                "shl", "sal", "shr", "sar"};
    for (std::string_view s : kShifts)
        if (parts.Mnemonic == s && parts.Operands.size() == 1) parts.Operands.push_back("1");
    FarBranches(parts, e);
    return Join(parts);
}

bool IsPeerPrefixWord(std::string_view word) { return IsPrefixWord(word); }

bool TextsAgree(std::string_view theirs, std::string_view ours) {
    if (theirs == ours) return true;
    const size_t wild = theirs.find(kAnyBroadcast);
    if (wild == std::string_view::npos) return false;
    // "{1to" then digits and "}" in ours where theirs has the wildcard; the rest must be equal.
    const std::string_view head = theirs.substr(0, wild + 4);
    if (ours.substr(0, head.size()) != head) return false;
    size_t at = head.size();
    while (at < ours.size() && std::isdigit(static_cast<unsigned char>(ours[at]))) ++at;
    if (at == head.size()) return false;
    return TextsAgree(theirs.substr(wild + kAnyBroadcast.size() - 1), ours.substr(at));
}

}  // namespace vudu::diff
