// The general path's number texts and the final assembly of the instruction
// text.
#pragma once

#include <cstdint>

namespace vudu {

void FormatInstruction();
void FormatHex32(uint32_t value);
void FormatHex64(uint64_t value);
// Copies ImmText to OperandBuffer at OperandCursor; returns the buffer's start.
const char* AppendImmText();
// Appends a literal to OperandBuffer at OperandCursor; returns the buffer's start.
const char* AppendOperandText(const char* text);

}  // namespace vudu
