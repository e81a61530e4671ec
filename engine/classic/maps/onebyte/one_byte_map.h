#pragma once

#include <array>

#include "engine/classic/base/decoder_state.h"

namespace vudu {

extern const std::array<Handler, 256> OneByteMap;

}  // namespace vudu
