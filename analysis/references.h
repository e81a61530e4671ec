// What one instruction refers to: the targets of its direct branches, the address its memory operand
// names (absolute or RIP-relative; through an import slot too), the address it takes (lea, or an
// immediate the base relocations mark as an address), and the string that lies at an address it
// takes. Platform-free.
#ifndef VUDU_ANALYSIS_REFERENCES_H
#define VUDU_ANALYSIS_REFERENCES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/image_facts.h"

namespace vudu::analysis {

enum class RefKind : uint8_t { Call, Jump, Branch, Read, Write, Address };

// "call", "jump", "branch", "read", "write", "address".
const char* RefKindName(RefKind kind);

struct Reference {
    uint64_t To = 0;
    RefKind Kind = RefKind::Read;
};

// Every address the instruction (decoded into in and record) refers to.
std::vector<Reference> ReferencesOf(const ImageFacts& facts, const Instruction& in,
                                    const InstructionRecord& record);

// Strings are read up to this many characters, and shown up to ShownStringLength.
inline constexpr uint32_t MaxStringLength = 256;
inline constexpr uint32_t ShownStringLength = 80;
// Fewer characters than this are not taken for a string.
inline constexpr uint32_t MinStringLength = 4;

// The text of a zero-terminated ASCII or UTF-16 string at address, cut to ShownStringLength characters
// ("..." after a longer one), or nothing when no string of printable characters lies there.
std::optional<std::string> StringAt(const ImageFacts& facts, uint64_t address);

// The string whose address the instruction takes, if any.
std::optional<std::string> StringTakenBy(const ImageFacts& facts, const Instruction& in,
                                         const InstructionRecord& record);

}  // namespace vudu::analysis

#endif
