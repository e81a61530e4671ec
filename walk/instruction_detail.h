// The detail of one listed instruction (its operands, the registers it reads and writes, its flags),
// decoded again from the instruction's bytes, and put as a readable breakdown or as a JSON object:
// what `vudu decode --detail` and `vudu walk --detail` print and what the Python module gives, one
// definition for all. Platform-free.
#ifndef VUDU_WALK_INSTRUCTION_DETAIL_H
#define VUDU_WALK_INSTRUCTION_DETAIL_H

#include <cstdint>
#include <span>
#include <string>

#include "Disasm.h"
#include "walk/decode_at.h"

namespace vudu {

// The detail of the instruction whose complete bytes are given, as lying at address, decoded in mode
// and isa. branchKind is what decoding it gave: bytes that are no instruction (VUDU_BRANCH_UNDEFINED,
// VUDU_BRANCH_INVALID_IN_64) were told so by the bytes after them, which a row no longer has, so their
// detail is that kind with no operands. At address 0 no host address shows through, as with DecodeAt.
VuduDetail DecodeDetail(std::span<const uint8_t> bytes, uint64_t address, uint32_t mode, InstructionSet isa,
                        int32_t branchKind);

// Lines to print under the instruction's line, each starting with indent and ending in a newline.
std::string DetailText(const VuduDetail& detail, const char* indent);

// One operand as the breakdown shows it: its access, what it is, its size in bits ("rw [ds:rbx+0x8] (64)").
std::string OperandText(const VuduOperand& operand);

// A memory operand as the breakdown shows it ("[ds:rbx+rcx*4+0x10]").
std::string MemoryText(const VuduMemory& memory);

// One operand's object in the detail's "operands" and "implicit".
std::string OperandJson(const VuduOperand& operand);

// The "detail" object of the JSON output.
std::string DetailJson(const VuduDetail& detail);

// object, a JSON object on one line, with the detail's object added as its last field, "detail".
std::string WithDetailJson(std::string object, const VuduDetail& detail);

// A value of one of the detail's small enumerations and the name the JSON gives it (the Python module
// names its enumerations' members after them).
struct DetailName {
    uint32_t Value;
    const char* Name;
};

std::span<const DetailName> DetailKindNames();   // VuduDetailKind: "instruction", "undefined", ...
std::span<const DetailName> EncodingNames();     // VuduEncoding: "legacy", "3dnow", "vex", ...
std::span<const DetailName> OperandKindNames();  // VuduOperandKind: "reg", "mem", "imm", "rel", "far"
std::span<const DetailName> AccessBitNames();    // VuduAccess: "read", "write", "read_write", ...
std::span<const DetailName> FlagNames();         // VuduFlag: "cf", "pf", ...
std::span<const DetailName> PrefixNames();       // VuduPrefix: "lock", "rep", ...
std::span<const DetailName> RoundingNames();     // VuduDetail.Rounding: "none", "rn_sae", ...

}  // namespace vudu

#endif
