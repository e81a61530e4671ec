// One instruction decoded as lying at a given virtual address, whatever that address is.
// Platform-free; the walker, the command line and the Python module decode through it.
#ifndef VUDU_VIEWER_DECODE_AT_H
#define VUDU_VIEWER_DECODE_AT_H

#include <cstdint>

#include "Disasm.h"

namespace vudu {

// Decodes the instruction at bytes (room bytes may be read) into record, as lying at address, in the
// record's Mode, and returns what Disasm returns: the length, 0 when the bytes end inside the
// instruction, -1 for an undefined opcode.
//
// The engine takes a VirtualAddress of 0 to mean "where the bytes lie in this process", which would
// put a host address into the text. At address 0 the instruction is therefore decoded elsewhere and
// its one address-dependent number (a direct target or a RIP-relative operand) moved back, so the
// result is exactly the instruction at address 0.
int32_t DecodeAt(InstructionRecord& record, const uint8_t* bytes, uint32_t room, uint64_t address);

}  // namespace vudu

#endif
