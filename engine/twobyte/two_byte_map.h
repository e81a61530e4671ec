/*
 * Declares TwoByteMap, a C array of 256 Handler entries, one per byte value.
 */
#pragma once

#include "engine/core/decoder_state.h"

namespace vudu {

extern const Handler TwoByteMap[256];

}  // namespace vudu
