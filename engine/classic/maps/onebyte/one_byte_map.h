// The one-byte map: the general path dispatches every first byte, and every
// byte after a prefix, through it.
#pragma once

#include <array>

#include "engine/classic/base/decoder_state.h"

namespace vudu {

extern const std::array<Handler, 256> OneByteMap;

}  // namespace vudu
