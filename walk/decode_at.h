// One instruction decoded as lying at a given virtual address, whatever that address is.
// Platform-free; the walker, the command line and the Python module decode through it.
#ifndef VUDU_WALK_DECODE_AT_H
#define VUDU_WALK_DECODE_AT_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "Disasm.h"

namespace vudu {

// Which engine entry decodes: Disasm, the instruction set and texts the program has always shown, or
// DisasmModern, today's instruction set and texts.
enum class InstructionSet { Classic, Modern };

// "classic" or "modern": the name the command line, the Python module and JSON output use.
const char* InstructionSetName(InstructionSet isa);

// The instruction set of that name, or nothing for any other text.
std::optional<InstructionSet> ParseInstructionSet(std::string_view name);

// Decodes the instruction at bytes (room bytes may be read) into record, as lying at address, in the
// record's Mode and the instruction set isa, and returns what the engine returns: the length, 0 when
// the bytes end inside the instruction, -1 for an undefined opcode.
//
// The engine takes a VirtualAddress of 0 to mean "where the bytes lie in this process", which would
// put a host address into the text. At address 0 the instruction is therefore decoded elsewhere and
// its one address-dependent number (a direct target or a RIP-relative operand) moved back, so the
// result is exactly the instruction at address 0.
int32_t DecodeAt(InstructionRecord& record, const uint8_t* bytes, uint32_t room, uint64_t address,
                 InstructionSet isa = InstructionSet::Classic);

}  // namespace vudu

#endif
