// The XOP maps 8, 9 and 10 (AMD): multiply-accumulate, compare, rotate, shift, permute and
// horizontal-add instructions, and TBM and LWP.
#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// The fourth register of the xmm-only forms, from the immediate's high bits.
constexpr Operand Lo = Op(From::Is4, Class::Xmm, Size::X);

// Multiply-accumulate, conditional move, permute, rotate by an immediate and compare. Where W is
// free, it says which of the last two sources may be in memory.
constexpr Row kMap8Rows[] = {
    // Signed products of the second and third sources added to the fourth, saturated (ss) or not.
    R(0x85, "vpmacssww", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x86, "vpmacsswd", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x87, "vpmacssdql", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x8E, "vpmacssdd", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x8F, "vpmacssdqh", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x95, "vpmacsww", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x96, "vpmacswd", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x97, "vpmacsdql", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x9E, "vpmacsdd", Vo, Ho, Wo, Lo).W0().L0(),
    R(0x9F, "vpmacsdqh", Vo, Ho, Wo, Lo).W0().L0(),
    // W0 reads the third source from ModRM.rm and the fourth from the immediate, W1 the other way
    // round, so that either may be memory.
    R(0xA2, "vpcmov", Vx, Hx, Wx, Lx).W0(),
    R(0xA2, "vpcmov", Vx, Hx, Lx, Wx).W1(),
    R(0xA3, "vpperm", Vo, Ho, Wo, Lo).W0().L0(),
    R(0xA3, "vpperm", Vo, Ho, Lo, Wo).W1().L0(),
    R(0xA6, "vpmadcsswd", Vo, Ho, Wo, Lo).W0().L0(),
    R(0xB6, "vpmadcswd", Vo, Ho, Wo, Lo).W0().L0(),
    // The count is the immediate: vvvv is unused and must be 1111.
    R(0xC0, "vprotb", Vo, Wo, Ib).W0().L0(),
    R(0xC1, "vprotw", Vo, Wo, Ib).W0().L0(),
    R(0xC2, "vprotd", Vo, Wo, Ib).W0().L0(),
    R(0xC3, "vprotq", Vo, Wo, Ib).W0().L0(),
    // The comparison stays an immediate: no pseudo-op names for its predicates.
    R(0xCC, "vpcomb", Vo, Ho, Wo, Ib).W0().L0(),
    R(0xCD, "vpcomw", Vo, Ho, Wo, Ib).W0().L0(),
    R(0xCE, "vpcomd", Vo, Ho, Wo, Ib).W0().L0(),
    R(0xCF, "vpcomq", Vo, Ho, Wo, Ib).W0().L0(),
    R(0xEC, "vpcomub", Vo, Ho, Wo, Ib).W0().L0(),
    R(0xED, "vpcomuw", Vo, Ho, Wo, Ib).W0().L0(),
    R(0xEE, "vpcomud", Vo, Ho, Wo, Ib).W0().L0(),
    R(0xEF, "vpcomuq", Vo, Ho, Wo, Ib).W0().L0(),
};

// TBM's bit manipulations, LWP's control block, fraction extraction, rotates and shifts by a
// vector of counts (W swaps which source may be memory), and the horizontal adds and subtracts.
constexpr Row kMap9Rows[] = {
    // TBM writes vvvv, leaving ModRM.reg to select the operation.
    R(0x01, "blcfill", By, Ey).Ext(1).L0(),
    R(0x01, "blsfill", By, Ey).Ext(2).L0(),
    R(0x01, "blcs", By, Ey).Ext(3).L0(),
    R(0x01, "tzmsk", By, Ey).Ext(4).L0(),
    R(0x01, "blcic", By, Ey).Ext(5).L0(),
    R(0x01, "blsic", By, Ey).Ext(6).L0(),
    R(0x01, "t1mskc", By, Ey).Ext(7).L0(),
    R(0x02, "blcmsk", By, Ey).Ext(1).L0(),
    R(0x02, "blci", By, Ey).Ext(6).L0(),
    // LWP: the control block address in a register only.
    R(0x12, "llwpcb", Ry).Ext(0).L0(),
    R(0x12, "slwpcb", Ry).Ext(1).L0(),
    // Fraction extraction; the scalar forms read one element from memory.
    R(0x80, "vfrczps", Vx, Wx).W0(),
    R(0x81, "vfrczpd", Vx, Wx).W0(),
    R(0x82, "vfrczss", Vo, Wo_d).W0().L0(),
    R(0x83, "vfrczsd", Vo, Wo_q).W0().L0(),
    // Rotates and shifts by per-element counts: W0 takes the counts from vvvv, W1 from ModRM.rm.
    R(0x90, "vprotb", Vo, Wo, Ho).W0().L0(),
    R(0x90, "vprotb", Vo, Ho, Wo).W1().L0(),
    R(0x91, "vprotw", Vo, Wo, Ho).W0().L0(),
    R(0x91, "vprotw", Vo, Ho, Wo).W1().L0(),
    R(0x92, "vprotd", Vo, Wo, Ho).W0().L0(),
    R(0x92, "vprotd", Vo, Ho, Wo).W1().L0(),
    R(0x93, "vprotq", Vo, Wo, Ho).W0().L0(),
    R(0x93, "vprotq", Vo, Ho, Wo).W1().L0(),
    R(0x94, "vpshlb", Vo, Wo, Ho).W0().L0(),
    R(0x94, "vpshlb", Vo, Ho, Wo).W1().L0(),
    R(0x95, "vpshlw", Vo, Wo, Ho).W0().L0(),
    R(0x95, "vpshlw", Vo, Ho, Wo).W1().L0(),
    R(0x96, "vpshld", Vo, Wo, Ho).W0().L0(),
    R(0x96, "vpshld", Vo, Ho, Wo).W1().L0(),
    R(0x97, "vpshlq", Vo, Wo, Ho).W0().L0(),
    R(0x97, "vpshlq", Vo, Ho, Wo).W1().L0(),
    R(0x98, "vpshab", Vo, Wo, Ho).W0().L0(),
    R(0x98, "vpshab", Vo, Ho, Wo).W1().L0(),
    R(0x99, "vpshaw", Vo, Wo, Ho).W0().L0(),
    R(0x99, "vpshaw", Vo, Ho, Wo).W1().L0(),
    R(0x9A, "vpshad", Vo, Wo, Ho).W0().L0(),
    R(0x9A, "vpshad", Vo, Ho, Wo).W1().L0(),
    R(0x9B, "vpshaq", Vo, Wo, Ho).W0().L0(),
    R(0x9B, "vpshaq", Vo, Ho, Wo).W1().L0(),
    // Horizontal adds and subtracts of neighbouring elements into wider ones.
    R(0xC1, "vphaddbw", Vo, Wo).W0().L0(),
    R(0xC2, "vphaddbd", Vo, Wo).W0().L0(),
    R(0xC3, "vphaddbq", Vo, Wo).W0().L0(),
    R(0xC6, "vphaddwd", Vo, Wo).W0().L0(),
    R(0xC7, "vphaddwq", Vo, Wo).W0().L0(),
    R(0xCB, "vphadddq", Vo, Wo).W0().L0(),
    R(0xD1, "vphaddubw", Vo, Wo).W0().L0(),
    R(0xD2, "vphaddubd", Vo, Wo).W0().L0(),
    R(0xD3, "vphaddubq", Vo, Wo).W0().L0(),
    R(0xD6, "vphadduwd", Vo, Wo).W0().L0(),
    R(0xD7, "vphadduwq", Vo, Wo).W0().L0(),
    R(0xDB, "vphaddudq", Vo, Wo).W0().L0(),
    R(0xE1, "vphsubbw", Vo, Wo).W0().L0(),
    R(0xE2, "vphsubwd", Vo, Wo).W0().L0(),
    R(0xE3, "vphsubdq", Vo, Wo).W0().L0(),
};

// TBM's bit field extract with its control in a 32-bit immediate, and LWP's event insertion.
constexpr Row kMapARows[] = {
    R(0x10, "bextr", Gy, Ey, Id).L0(),
    R(0x12, "lwpins", By, Ed, Id).Ext(0).L0(),
    R(0x12, "lwpval", By, Ed, Id).Ext(1).L0(),
};

constexpr auto kMap8Index = IndexRows(kMap8Rows);
constexpr auto kMap9Index = IndexRows(kMap9Rows);
constexpr auto kMapAIndex = IndexRows(kMapARows);

}  // namespace

const MapView kXop8Map{kMap8Rows, kMap8Index.First, kMap8Index.Keys};
const MapView kXop9Map{kMap9Rows, kMap9Index.First, kMap9Index.Keys};
const MapView kXopAMap{kMapARows, kMapAIndex.First, kMapAIndex.Keys};

}  // namespace vudu::modern
