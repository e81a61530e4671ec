// The two-byte map, the escape into it, and the shapes of its opcodes for
// the entry.
#pragma once

#include <array>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

extern const std::array<Handler, 256> TwoByteMap;
void EscapeTwoByte();  // 0F: the escape into TwoByteMap

// Which shape decodes each opcode after 0F, derived from the map's cells.
extern const std::array<Shape, 256> TwoByteShapes;

}  // namespace vudu
