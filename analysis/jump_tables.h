// Jump tables whose bound the code shows: a compare of the index with a constant and a ja or jae
// before the indirect jump, the table in the image. Two forms: jmp [table + index*N] with absolute
// entries, and 64-bit code's lea base, [rip+...]; movsxd r, [base + index*4]; add r, base; jmp r
// (entries relative to the table) or mov r32, [base + index*4 + rva] with base the image base (entries
// as rvas). Platform-free.
#ifndef VUDU_ANALYSIS_JUMP_TABLES_H
#define VUDU_ANALYSIS_JUMP_TABLES_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/image_facts.h"

namespace vudu::analysis {

// No table is read past this many entries, whatever its bound says.
inline constexpr uint32_t MaxTableEntries = 4096;

// A row on the path that led to a jump, oldest first, and whether the path left it by its taken arm.
struct PathStep {
    uint64_t Address = 0;
    bool TakenArm = false;
};

struct JumpTable {
    uint64_t Table = 0;             // where the entries lie
    uint32_t Count = 0;             // entries the bound allows
    std::vector<uint64_t> Targets;  // one per entry read, in table order
    bool Truncated = false;         // an entry did not point into code: the entries stop before it
};

// The table the indirect jump dispatches through, when the path shows its bound.
std::optional<JumpTable> FindJumpTable(const ImageFacts& facts, const Instruction& jump,
                                       std::span<const PathStep> path);

}  // namespace vudu::analysis

#endif
