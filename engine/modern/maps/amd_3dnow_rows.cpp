// AMD's 3DNow! (0F 0F ModRM ... op): the opcode is the byte after the memory operand.
#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// All 24 rows name the same operands, Pq then Qq, and none carries a prefix, W or length modifier,
// so only the opcode byte sets them apart; the opcodes ascend from 0x0C to 0xBF with none
// repeated.
constexpr Row kRows[] = {
    R(0x0C, "pi2fw", Pq, Qq),    R(0x0D, "pi2fd", Pq, Qq),  R(0x1C, "pf2iw", Pq, Qq),
    R(0x1D, "pf2id", Pq, Qq),    R(0x8A, "pfnacc", Pq, Qq), R(0x8E, "pfpnacc", Pq, Qq),
    R(0x90, "pfcmpge", Pq, Qq),  R(0x94, "pfmin", Pq, Qq),  R(0x96, "pfrcp", Pq, Qq),
    R(0x97, "pfrsqrt", Pq, Qq),  R(0x9A, "pfsub", Pq, Qq),  R(0x9E, "pfadd", Pq, Qq),
    R(0xA0, "pfcmpgt", Pq, Qq),  R(0xA4, "pfmax", Pq, Qq),  R(0xA6, "pfrcpit1", Pq, Qq),
    R(0xA7, "pfrsqit1", Pq, Qq), R(0xAA, "pfsubr", Pq, Qq), R(0xAE, "pfacc", Pq, Qq),
    R(0xB0, "pfcmpeq", Pq, Qq),  R(0xB4, "pfmul", Pq, Qq),  R(0xB6, "pfrcpit2", Pq, Qq),
    R(0xB7, "pmulhrw", Pq, Qq),  R(0xBB, "pswapd", Pq, Qq), R(0xBF, "pavgusb", Pq, Qq),
};

// Computed at compile time from kRows.
constexpr auto kIndex = IndexRows(kRows);

}  // namespace

// The file's one exported name, pairing the rows with the index's First and Keys.
const MapView k3DNowMap{kRows, kIndex.First, kIndex.Keys};

}  // namespace vudu::modern
