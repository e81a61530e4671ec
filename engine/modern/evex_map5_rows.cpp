// EVEX map 5: the AVX-512 half-precision (FP16) instructions.
#include "engine/modern/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

constexpr Row kRows[] = {
    R(0x58, "vaddph", Vx, Hx, Wx).Np().W0().Mz().Bc(2).Er(),
};

constexpr auto kIndex = IndexRows(kRows);

}  // namespace

const MapView kEvex5Map{kRows, kIndex.First};

}  // namespace vudu::modern
