#include "decode_at.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace vudu {
namespace {

int32_t DecodeRaw(InstructionRecord& record, const uint8_t* bytes, uint32_t room, uint64_t address,
                  InstructionSet isa) {
    record.CodePtr = bytes;
    record.BlockSize = room;
    record.VirtualAddress = address;
    return isa == InstructionSet::Modern ? DisasmModern(&record) : Disasm(&record);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The hexadecimal number that starts at text[from] and ends in 'h'; its length with the 'h', or 0.
size_t NumberLength(std::string_view text, size_t from) {
    size_t end = from;
    while (end < text.size() && IsHexDigit(text[end])) ++end;
    return end > from && end < text.size() && text[end] == 'h' ? end + 1 - from : 0;
}

// The text's number format: upper-case digits without leading zeros, a "0" before a leading letter,
// and an "h".
void FormatNumber(uint64_t value, char (&out)[20]) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(value));
    std::snprintf(out, sizeof out, "%s%sh", digits[0] >= 'A' ? "0" : "", digits);
}

}  // namespace

const char* InstructionSetName(InstructionSet isa) {
    return isa == InstructionSet::Modern ? "modern" : "classic";
}

std::optional<InstructionSet> ParseInstructionSet(std::string_view name) {
    if (name == "classic") return InstructionSet::Classic;
    if (name == "modern") return InstructionSet::Modern;
    return std::nullopt;
}

int32_t DecodeAt(InstructionRecord& record, const uint8_t* bytes, uint32_t room, uint64_t address,
                 InstructionSet isa) {
    if (address != 0) return DecodeRaw(record, bytes, room, address, isa);
    // 32-bit code wraps its targets at 32 bits, so 100000000h stands for address 0 exactly.
    if (record.Mode != 64) return DecodeRaw(record, bytes, room, uint64_t{1} << 32, isa);

    // 64-bit code: decode at 2 and at 1. Everything that depends on the address differs by one
    // between the two; the engine's texts hold at most one such number.
    const int32_t atTwo = DecodeRaw(record, bytes, room, 2, isa);
    char textAtTwo[sizeof record.Text];
    std::memcpy(textAtTwo, record.Text, sizeof textAtTwo);
    const int32_t result = DecodeRaw(record, bytes, room, 1, isa);
    if (result != atTwo) return result;  // cannot happen: the bytes decide the length
    if (record.BranchTarget != 0) record.BranchTarget -= 1;
    const std::string_view one(record.Text), two(textAtTwo);
    if (one == two) return result;
    size_t start = 0;
    while (start < one.size() && start < two.size() && one[start] == two[start]) ++start;
    while (start > 0 && IsHexDigit(one[start - 1])) --start;
    const size_t lengthOne = NumberLength(one, start);
    const size_t lengthTwo = NumberLength(two, start);
    if (lengthOne == 0 || lengthTwo == 0 || one.substr(start + lengthOne) != two.substr(start + lengthTwo)) {
        return result;  // not the shape described above; leave the text at address 1
    }
    uint64_t value = 0;
    for (size_t i = start; i < start + lengthOne - 1; ++i) {
        const char c = one[i];
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    char number[20];
    FormatNumber(value - 1, number);
    char text[sizeof record.Text];
    std::snprintf(text, sizeof text, "%.*s%s%s", static_cast<int>(start), one.data(), number,
                  one.data() + start + lengthOne);
    std::memcpy(record.Text, text, sizeof text);
    return result;
}

}  // namespace vudu
