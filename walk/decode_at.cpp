#include "walk/decode_at.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "walk/text_numbers.h"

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
    const std::optional<TextNumber> numberOne = ReadTextNumber(one, start);
    const std::optional<TextNumber> numberTwo = ReadTextNumber(two, start);
    if (!numberOne || !numberTwo ||
        one.substr(start + numberOne->Length) != two.substr(start + numberTwo->Length)) {
        return result;  // not the shape described above; leave the text at address 1
    }
    char number[20];
    FormatTextNumber(numberOne->Value - 1, number);
    char text[sizeof record.Text];
    std::snprintf(text, sizeof text, "%.*s%s%s", static_cast<int>(start), one.data(), number,
                  one.data() + start + numberOne->Length);
    std::memcpy(record.Text, text, sizeof text);
    return result;
}

}  // namespace vudu
