/*
 * Declares OneByteMap, an array of 256 Handler entries, one per byte value.
 */
#pragma once

#include <array>

#include "engine/core/decoder_state.h"

namespace vudu {

extern const std::array<Handler, 256> OneByteMap;

}  // namespace vudu
