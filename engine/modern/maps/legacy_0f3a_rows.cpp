// The three-byte opcode map 0F 3A: instructions with an immediate byte (SSSE3, SSE4, AES, SHA, PCLMUL).
#include "engine/modern/maps/fast_rows.h"
#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// As in 0F 38, an F2 or F3 no row takes makes the bytes undefined.
constexpr Row kRows[] = {
    R(0x08, "roundps", Vo, Wo, Ib).P66(),
    R(0x09, "roundpd", Vo, Wo, Ib).P66(),
    R(0x0A, "roundss", Vo, Wo_d, Ib).P66(),
    R(0x0B, "roundsd", Vo, Wo_q, Ib).P66(),
    R(0x0C, "blendps", Vo, Wo, Ib).P66(),
    R(0x0D, "blendpd", Vo, Wo, Ib).P66(),
    R(0x0E, "pblendw", Vo, Wo, Ib).P66(),
    R(0x0F, "palignr", Pq, Qq, Ib).Np(),
    R(0x0F, "palignr", Vo, Wo, Ib).P66(),
    // The byte, word and single extracts write a 32-bit register even under REX.W; only
    // pextrq widens it.
    R(0x14, "pextrb", Ed_b, Vo, Ib).P66(),
    R(0x15, "pextrw", Ed_w, Vo, Ib).P66(),
    R(0x16, "pextrd", Ed, Vo, Ib).P66().W0(),
    R(0x16, "pextrq", Eq, Vo, Ib).P66().W1(),
    R(0x17, "extractps", Ed, Vo, Ib).P66(),
    R(0x20, "pinsrb", Vo, Ed_b, Ib).P66(),
    R(0x21, "insertps", Vo, Wo_d, Ib).P66(),
    R(0x22, "pinsrd", Vo, Ed, Ib).P66().W0(),
    R(0x22, "pinsrq", Vo, Eq, Ib).P66().W1(),
    R(0x40, "dpps", Vo, Wo, Ib).P66(),
    R(0x41, "dppd", Vo, Wo, Ib).P66(),
    R(0x42, "mpsadbw", Vo, Wo, Ib).P66(),
    // The immediate picks the quadwords; the pseudo-ops that name them are not used.
    R(0x44, "pclmulqdq", Vo, Wo, Ib).P66(),
    R(0x60, "pcmpestrm", Vo, Wo, Ib).P66(),
    R(0x61, "pcmpestri", Vo, Wo, Ib).P66(),
    R(0x62, "pcmpistrm", Vo, Wo, Ib).P66(),
    R(0x63, "pcmpistri", Vo, Wo, Ib).P66(),
    R(0xCC, "sha1rnds4", Vo, Wo, Ib).Np(),
    R(0xCE, "gf2p8affineqb", Vo, Wo, Ib).P66(),
    R(0xCF, "gf2p8affineinvqb", Vo, Wo, Ib).P66(),
    R(0xDF, "aeskeygenassist", Vo, Wo, Ib).P66(),
    // The history reset names the features to reset in its immediate (and eax, implied).
    R(0xF0, "hreset", Ib).PF3().Ext(0).RmIs(0),
};

constexpr auto kIndex = IndexRows(kRows);
constexpr auto kFastSizes = fastbuild::CountFast(kRows, kIndex.Keys, kIndex.First);
constexpr auto kFast = IndexFast<kFastSizes.Choices, kFastSizes.Rows>(kRows, kIndex.Keys, kIndex.First, true);

}  // namespace

const MapView kLegacy0F3AMap{kRows, kIndex.First, kIndex.Keys};
const FastMapView kLegacy0F3AFast{kRows, kFast.Select, kFast.Choices, kFast.Fast};

}  // namespace vudu::modern
