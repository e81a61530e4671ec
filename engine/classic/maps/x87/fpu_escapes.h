// The x87 escapes D8 to DF, cells of the one-byte map.
#pragma once

#include <cstdint>

namespace vudu {

template <uint8_t Opcode>
void FpuEscape();  // D8 to DF, instantiated for each in fpu_escapes.cpp

}  // namespace vudu
