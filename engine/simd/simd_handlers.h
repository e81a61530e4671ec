// SIMD handlers of the two-byte and three-byte maps.
#pragma once

#include <cstdint>

#include "engine/core/decoder_state.h"

namespace vudu {

extern const Handler Map0F38[256];
extern const Handler Map0F3A[256];

// One instantiation per SIMD row of the two-byte map.
template <uint8_t Opcode>
void SimdRow();
// One instantiation per defined row of the 0F 38 map.
template <uint8_t Opcode>
void Ssse3Row();
void Palignr();  // 0F 3A 0F

}  // namespace vudu
