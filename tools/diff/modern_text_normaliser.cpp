#include "tools/diff/modern_text_normaliser.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace vudu::diff {

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of a number word and their base, or false when the word is not a number: "0x1F"
// (Zydis), "1Fh" and "0FFh" (ours, which starts a number with a digit), "4" (a scale, either).
bool NumberDigits(std::string_view word, std::string_view& digits, int& base) {
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        digits = word.substr(2);
        base = 16;
    } else if (word.size() > 1 && IsDecimalDigit(word[0]) && (word.back() == 'h' || word.back() == 'H')) {
        digits = word.substr(0, word.size() - 1);
        base = 16;
    } else {
        digits = word;
        base = 10;
    }
    if (digits.empty()) return false;
    for (char c : digits)
        if (base == 16 ? !IsHexDigit(c) : !IsDecimalDigit(c)) return false;
    return true;
}

// "#" and the value in lower-case hex, or the word itself when it is not a number or its value
// does not fit 64 bits.
void AppendWord(std::string& out, std::string_view word) {
    std::string_view digits;
    int base = 0;
    if (!NumberDigits(word, digits, base)) {
        out += word;
        return;
    }
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    uint64_t value = 0;
    for (char c : digits) {
        const unsigned digit =
            IsDecimalDigit(c) ? static_cast<unsigned>(c - '0')
                              : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        if (value > (UINT64_MAX - digit) / static_cast<unsigned>(base)) {
            out += word;
            return;
        }
        value = value * static_cast<unsigned>(base) + digit;
    }
    char text[20];
    std::snprintf(text, sizeof text, "#%llx", static_cast<unsigned long long>(value));
    out += text;
}

constexpr std::array<std::string_view, 11> kPrefixWords = {
    "lock", "rep", "repe", "repz", "repne", "repnz", "notrack", "bnd", "xacquire", "xrelease", "data16",
};

bool IsPrefixWord(std::string_view word) {
    for (std::string_view p : kPrefixWords)
        if (word == p) return true;
    return false;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The size keyword of a memory operand ("dword" of "dword ptr fs:[rax]"), and the operand without it.
std::string_view SizeKeyword(std::string_view operand, std::string_view& rest) {
    const size_t ptr = operand.find(" ptr ");
    if (ptr == std::string_view::npos || operand.find(' ') != ptr) {
        rest = operand;
        return {};
    }
    rest = operand.substr(ptr + 5);
    return operand.substr(0, ptr);
}

// The operand without a segment override before its brackets ("fs:[rax]" is "[rax]").
std::string_view WithoutSegment(std::string_view operand) {
    return operand.size() > 3 && operand[2] == ':' ? operand.substr(3) : operand;
}

bool IsSegmentWord(std::string_view word) {
    return word == "es" || word == "cs" || word == "ss" || word == "ds" || word == "fs" || word == "gs";
}

// Drops a segment word among the prefix words before the mnemonic ("rep fs movsb" is "rep movsb").
void DropSegmentWord(std::string& text) {
    for (size_t at = 0;;) {
        const size_t space = text.find(' ', at);
        if (space == std::string::npos) return;
        const std::string_view word = std::string_view(text).substr(at, space - at);
        if (IsSegmentWord(word)) {
            text.erase(at, space + 1 - at);
            return;
        }
        if (!IsPrefixWord(word)) return;
        at = space + 1;
    }
}

bool IsNop(std::string_view mnemonic) {
    return mnemonic == "nop" || (mnemonic.size() > 4 && mnemonic.substr(mnemonic.size() - 4) == " nop");
}

}  // namespace

std::string NormaliseModernText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (IsWordChar(text[i])) {
            size_t end = i;
            while (end < text.size() && IsWordChar(text[end])) ++end;
            AppendWord(out, text.substr(i, end - i));
            i = end;
        } else if (text[i] == ' ') {
            size_t end = i;
            while (end < text.size() && text[end] == ' ') ++end;
            if (end == text.size() || text[end] != '{') out += text.substr(i, end - i);  // "zmm0 {k1}"
            i = end;
        } else {
            out += text[i++];
        }
    }
    // A scale of one says nothing: "[rax+rax*1]" is "[rax+rax]".
    for (size_t at = out.find("*#1"); at != std::string::npos; at = out.find("*#1", at)) {
        if (at + 3 < out.size() && IsWordChar(out[at + 3])) {
            at += 3;
        } else {
            out.erase(at, 3);
        }
    }
    // The far return has two spellings; ours is the assemblers' "retf".
    if (out.rfind("ret far", 0) == 0) out.replace(0, 7, "retf");
    // Zydis names no implicit operand, so it shows no override on one; ours stands as a word
    // before the mnemonic ("fs lodsb").
    DropSegmentWord(out);
    // The hint nops' second operand is their ModRM.reg field, which selects nothing.
    const TextParts parts = SplitText(out);
    if (IsNop(parts.Mnemonic) && parts.Operands.size() == 2) out.resize(out.find(','));
    return out;
}

TextParts SplitText(std::string_view normalised) {
    TextParts parts;
    std::string_view rest = Trim(normalised);
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        if (!parts.Mnemonic.empty()) parts.Mnemonic += ' ';
        parts.Mnemonic += word;
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (IsPrefixWord(word)) continue;
        if (rest.substr(0, 4) == "far ") {  // "jmp far", "call far"
            parts.Mnemonic += " far";
            rest.remove_prefix(4);
        }
        break;
    }
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        parts.Operands.emplace_back(Trim(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return parts;
}

std::string DescribeDifference(std::string_view zydis, std::string_view ours) {
    const TextParts z = SplitText(zydis), o = SplitText(ours);
    if (z.Mnemonic != o.Mnemonic) {
        // Prefix words stand before the mnemonic proper, the last word.
        const std::string_view zm = z.Mnemonic, om = o.Mnemonic;
        if (zm.substr(zm.rfind(' ') + 1) == om.substr(om.rfind(' ') + 1))
            return "prefix words, ours \"" + o.Mnemonic + "\"";
        return "mnemonic, ours " + o.Mnemonic;
    }
    if (z.Operands.size() != o.Operands.size())
        return "operand count " + std::to_string(z.Operands.size()) + ", ours " +
               std::to_string(o.Operands.size());
    for (size_t i = 0; i < z.Operands.size(); ++i) {
        if (z.Operands[i] == o.Operands[i]) continue;
        const std::string n = std::to_string(i + 1);
        std::string_view zRest, oRest;
        const std::string_view zSize = SizeKeyword(z.Operands[i], zRest);
        const std::string_view oSize = SizeKeyword(o.Operands[i], oRest);
        if (zRest == oRest) {
            return "size keyword of operand " + n + ": " + std::string(zSize.empty() ? "none" : zSize) +
                   ", ours " + std::string(oSize.empty() ? "none" : oSize);
        }
        if (zSize == oSize && WithoutSegment(zRest) == WithoutSegment(oRest))
            return "segment of operand " + n;
        return "operand " + n;
    }
    return "blanks";
}

}  // namespace vudu::diff
