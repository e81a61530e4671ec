// EVEX map 6: the AVX-512 half-precision (FP16) instructions.
#include "engine/modern/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

constexpr Row kRows[] = {
    R(0x2C, "vscalefph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
};

constexpr auto kIndex = IndexRows(kRows);

}  // namespace

const MapView kEvex6Map{kRows, kIndex.First};

}  // namespace vudu::modern
