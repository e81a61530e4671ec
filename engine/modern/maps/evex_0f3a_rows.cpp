// EVEX map 3 (0F 3A): the AVX-512 instructions with an immediate byte.
#include "engine/modern/maps/fast_rows.h"
#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// The lane permutes, inserts and extracts of 128-bit lanes need two lanes to choose from, so they
// exist at 256 and 512 bits only, and those of 256-bit halves at 512 bits only; an extract to
// memory merges but cannot zero. The moves between general and vector registers take no mask.
constexpr Row kRows[] = {
    R(0x00, "vpermq", Vx, Wx, Ib).P66().W1().L1().Mz().Bc(),
    R(0x00, "vpermq", Vx, Wx, Ib).P66().W1().L2().Mz().Bc(),
    R(0x01, "vpermpd", Vx, Wx, Ib).P66().W1().L1().Mz().Bc(),
    R(0x01, "vpermpd", Vx, Wx, Ib).P66().W1().L2().Mz().Bc(),
    R(0x03, "valignd", Vx, Hx, Wx, Ib).P66().W0().Mz().Bc(),
    R(0x03, "valignq", Vx, Hx, Wx, Ib).P66().W1().Mz().Bc(),
    R(0x04, "vpermilps", Vx, Wx, Ib).P66().W0().Mz().Bc(),
    R(0x05, "vpermilpd", Vx, Wx, Ib).P66().W1().Mz().Bc(),
    R(0x08, "vrndscaleph", Vx, Wx, Ib).Np().W0().Mz().Bc(2).Sae(),
    R(0x08, "vrndscaleps", Vx, Wx, Ib).P66().W0().Mz().Bc().Sae(),
    R(0x09, "vrndscalepd", Vx, Wx, Ib).P66().W1().Mz().Bc().Sae(),
    R(0x0A, "vrndscalesh", Vo, Ho, Wo_w, Ib).Np().W0().Mz().Sae(),
    R(0x0A, "vrndscaless", Vo, Ho, Wo_d, Ib).P66().W0().Mz().Sae(),
    R(0x0B, "vrndscalesd", Vo, Ho, Wo_q, Ib).P66().W1().Mz().Sae(),
    R(0x0F, "vpalignr", Vx, Hx, Wx, Ib).P66().Mz(),
    R(0x14, "vpextrb", Ed_b, Vo, Ib).P66().L0(),
    R(0x15, "vpextrw", Ed_w, Vo, Ib).P66().L0(),
    R(0x16, "vpextrq", Eq, Vo, Ib).P66().W1().L0().In64(),
    R(0x16, "vpextrd", Ed, Vo, Ib).P66().L0(),
    R(0x17, "vextractps", Ed, Vo, Ib).P66().L0(),
    R(0x18, "vinsertf32x4", Vx, Hx, Wo, Ib).P66().W0().L1().Mz(),
    R(0x18, "vinsertf32x4", Vx, Hx, Wo, Ib).P66().W0().L2().Mz(),
    R(0x18, "vinsertf64x2", Vx, Hx, Wo, Ib).P66().W1().L1().Mz(),
    R(0x18, "vinsertf64x2", Vx, Hx, Wo, Ib).P66().W1().L2().Mz(),
    R(0x19, "vextractf32x4", Wo, Vx, Ib).P66().W0().L1().MemOnly().Mk(),
    R(0x19, "vextractf32x4", Wo, Vx, Ib).P66().W0().L1().Mz(),
    R(0x19, "vextractf32x4", Wo, Vx, Ib).P66().W0().L2().MemOnly().Mk(),
    R(0x19, "vextractf32x4", Wo, Vx, Ib).P66().W0().L2().Mz(),
    R(0x19, "vextractf64x2", Wo, Vx, Ib).P66().W1().L1().MemOnly().Mk(),
    R(0x19, "vextractf64x2", Wo, Vx, Ib).P66().W1().L1().Mz(),
    R(0x19, "vextractf64x2", Wo, Vx, Ib).P66().W1().L2().MemOnly().Mk(),
    R(0x19, "vextractf64x2", Wo, Vx, Ib).P66().W1().L2().Mz(),
    R(0x1A, "vinsertf32x8", Vx, Hx, Wt, Ib).P66().W0().L2().Mz(),
    R(0x1A, "vinsertf64x4", Vx, Hx, Wt, Ib).P66().W1().L2().Mz(),
    R(0x1B, "vextractf32x8", Wt, Vx, Ib).P66().W0().L2().MemOnly().Mk(),
    R(0x1B, "vextractf32x8", Wt, Vx, Ib).P66().W0().L2().Mz(),
    R(0x1B, "vextractf64x4", Wt, Vx, Ib).P66().W1().L2().MemOnly().Mk(),
    R(0x1B, "vextractf64x4", Wt, Vx, Ib).P66().W1().L2().Mz(),
    R(0x1D, "vcvtps2ph", Wx_h, Vx, Ib).P66().W0().MemOnly().Mk(),
    R(0x1D, "vcvtps2ph", Wx_h, Vx, Ib).P66().W0().Mz().Sae(),
    // The compares' immediate is the predicate; the result is a mask that can only be masked.
    R(0x1E, "vpcmpud", KG, Hx, Wx, Ib).P66().W0().Mk().Bc(),
    R(0x1E, "vpcmpuq", KG, Hx, Wx, Ib).P66().W1().Mk().Bc(),
    R(0x1F, "vpcmpd", KG, Hx, Wx, Ib).P66().W0().Mk().Bc(),
    R(0x1F, "vpcmpq", KG, Hx, Wx, Ib).P66().W1().Mk().Bc(),
    R(0x20, "vpinsrb", Vo, Ho, Ed_b, Ib).P66().L0(),
    R(0x21, "vinsertps", Vo, Ho, Wo_d, Ib).P66().W0().L0(),
    R(0x22, "vpinsrq", Vo, Ho, Eq, Ib).P66().W1().L0().In64(),
    R(0x22, "vpinsrd", Vo, Ho, Ed, Ib).P66().L0(),
    R(0x23, "vshuff32x4", Vx, Hx, Wx, Ib).P66().W0().L1().Mz().Bc(),
    R(0x23, "vshuff32x4", Vx, Hx, Wx, Ib).P66().W0().L2().Mz().Bc(),
    R(0x23, "vshuff64x2", Vx, Hx, Wx, Ib).P66().W1().L1().Mz().Bc(),
    R(0x23, "vshuff64x2", Vx, Hx, Wx, Ib).P66().W1().L2().Mz().Bc(),
    R(0x25, "vpternlogd", Vx, Hx, Wx, Ib).P66().W0().Mz().Bc(),
    R(0x25, "vpternlogq", Vx, Hx, Wx, Ib).P66().W1().Mz().Bc(),
    R(0x26, "vgetmantph", Vx, Wx, Ib).Np().W0().Mz().Bc(2).Sae(),
    R(0x26, "vgetmantps", Vx, Wx, Ib).P66().W0().Mz().Bc().Sae(),
    R(0x26, "vgetmantpd", Vx, Wx, Ib).P66().W1().Mz().Bc().Sae(),
    R(0x27, "vgetmantsh", Vo, Ho, Wo_w, Ib).Np().W0().Mz().Sae(),
    R(0x27, "vgetmantss", Vo, Ho, Wo_d, Ib).P66().W0().Mz().Sae(),
    R(0x27, "vgetmantsd", Vo, Ho, Wo_q, Ib).P66().W1().Mz().Sae(),
    R(0x38, "vinserti32x4", Vx, Hx, Wo, Ib).P66().W0().L1().Mz(),
    R(0x38, "vinserti32x4", Vx, Hx, Wo, Ib).P66().W0().L2().Mz(),
    R(0x38, "vinserti64x2", Vx, Hx, Wo, Ib).P66().W1().L1().Mz(),
    R(0x38, "vinserti64x2", Vx, Hx, Wo, Ib).P66().W1().L2().Mz(),
    R(0x39, "vextracti32x4", Wo, Vx, Ib).P66().W0().L1().MemOnly().Mk(),
    R(0x39, "vextracti32x4", Wo, Vx, Ib).P66().W0().L1().Mz(),
    R(0x39, "vextracti32x4", Wo, Vx, Ib).P66().W0().L2().MemOnly().Mk(),
    R(0x39, "vextracti32x4", Wo, Vx, Ib).P66().W0().L2().Mz(),
    R(0x39, "vextracti64x2", Wo, Vx, Ib).P66().W1().L1().MemOnly().Mk(),
    R(0x39, "vextracti64x2", Wo, Vx, Ib).P66().W1().L1().Mz(),
    R(0x39, "vextracti64x2", Wo, Vx, Ib).P66().W1().L2().MemOnly().Mk(),
    R(0x39, "vextracti64x2", Wo, Vx, Ib).P66().W1().L2().Mz(),
    R(0x3A, "vinserti32x8", Vx, Hx, Wt, Ib).P66().W0().L2().Mz(),
    R(0x3A, "vinserti64x4", Vx, Hx, Wt, Ib).P66().W1().L2().Mz(),
    R(0x3B, "vextracti32x8", Wt, Vx, Ib).P66().W0().L2().MemOnly().Mk(),
    R(0x3B, "vextracti32x8", Wt, Vx, Ib).P66().W0().L2().Mz(),
    R(0x3B, "vextracti64x4", Wt, Vx, Ib).P66().W1().L2().MemOnly().Mk(),
    R(0x3B, "vextracti64x4", Wt, Vx, Ib).P66().W1().L2().Mz(),
    R(0x3E, "vpcmpub", KG, Hx, Wx, Ib).P66().W0().Mk(),
    R(0x3E, "vpcmpuw", KG, Hx, Wx, Ib).P66().W1().Mk(),
    R(0x3F, "vpcmpb", KG, Hx, Wx, Ib).P66().W0().Mk(),
    R(0x3F, "vpcmpw", KG, Hx, Wx, Ib).P66().W1().Mk(),
    R(0x42, "vdbpsadbw", Vx, Hx, Wx, Ib).P66().W0().Mz(),
    R(0x43, "vshufi32x4", Vx, Hx, Wx, Ib).P66().W0().L1().Mz().Bc(),
    R(0x43, "vshufi32x4", Vx, Hx, Wx, Ib).P66().W0().L2().Mz().Bc(),
    R(0x43, "vshufi64x2", Vx, Hx, Wx, Ib).P66().W1().L1().Mz().Bc(),
    R(0x43, "vshufi64x2", Vx, Hx, Wx, Ib).P66().W1().L2().Mz().Bc(),
    R(0x44, "vpclmulqdq", Vx, Hx, Wx, Ib).P66(),
    R(0x50, "vrangeps", Vx, Hx, Wx, Ib).P66().W0().Mz().Bc().Sae(),
    R(0x50, "vrangepd", Vx, Hx, Wx, Ib).P66().W1().Mz().Bc().Sae(),
    R(0x51, "vrangess", Vo, Ho, Wo_d, Ib).P66().W0().Mz().Sae(),
    R(0x51, "vrangesd", Vo, Ho, Wo_q, Ib).P66().W1().Mz().Sae(),
    R(0x54, "vfixupimmps", Vx, Hx, Wx, Ib).P66().W0().Mz().Bc().Sae(),
    R(0x54, "vfixupimmpd", Vx, Hx, Wx, Ib).P66().W1().Mz().Bc().Sae(),
    R(0x55, "vfixupimmss", Vo, Ho, Wo_d, Ib).P66().W0().Mz().Sae(),
    R(0x55, "vfixupimmsd", Vo, Ho, Wo_q, Ib).P66().W1().Mz().Sae(),
    R(0x56, "vreduceph", Vx, Wx, Ib).Np().W0().Mz().Bc(2).Sae(),
    R(0x56, "vreduceps", Vx, Wx, Ib).P66().W0().Mz().Bc().Sae(),
    R(0x56, "vreducepd", Vx, Wx, Ib).P66().W1().Mz().Bc().Sae(),
    R(0x57, "vreducesh", Vo, Ho, Wo_w, Ib).Np().W0().Mz().Sae(),
    R(0x57, "vreducess", Vo, Ho, Wo_d, Ib).P66().W0().Mz().Sae(),
    R(0x57, "vreducesd", Vo, Ho, Wo_q, Ib).P66().W1().Mz().Sae(),
    R(0x66, "vfpclassph", KG, Wx, Ib).Np().W0().Mk().Bc(2),
    R(0x66, "vfpclassps", KG, Wx, Ib).P66().W0().Mk().Bc(),
    R(0x66, "vfpclasspd", KG, Wx, Ib).P66().W1().Mk().Bc(),
    R(0x67, "vfpclasssh", KG, Wo_w, Ib).Np().W0().Mk(),
    R(0x67, "vfpclassss", KG, Wo_d, Ib).P66().W0().Mk(),
    R(0x67, "vfpclasssd", KG, Wo_q, Ib).P66().W1().Mk(),
    // The double shifts (VBMI2) concatenate two sources and shift by the immediate.
    R(0x70, "vpshldw", Vx, Hx, Wx, Ib).P66().W1().Mz(),
    R(0x71, "vpshldd", Vx, Hx, Wx, Ib).P66().W0().Mz().Bc(),
    R(0x71, "vpshldq", Vx, Hx, Wx, Ib).P66().W1().Mz().Bc(),
    R(0x72, "vpshrdw", Vx, Hx, Wx, Ib).P66().W1().Mz(),
    R(0x73, "vpshrdd", Vx, Hx, Wx, Ib).P66().W0().Mz().Bc(),
    R(0x73, "vpshrdq", Vx, Hx, Wx, Ib).P66().W1().Mz().Bc(),
    R(0xC2, "vcmpph", KG, Hx, Wx, Ib).Np().W0().Mk().Bc(2).Sae(),
    R(0xC2, "vcmpsh", KG, Ho, Wo_w, Ib).PF3().W0().Mk().Sae(),
    R(0xCE, "vgf2p8affineqb", Vx, Hx, Wx, Ib).P66().W1().Mz().Bc(),
    R(0xCF, "vgf2p8affineinvqb", Vx, Hx, Wx, Ib).P66().W1().Mz().Bc(),
};

// kIndex is computed at compile time from kRows, whose opcodes run in ascending order with all
// rows of one opcode listed together. Rows sharing an opcode differ only in their modifiers: at
// 0x08, vrndscaleph, vrndscaleps and vrndscalepd differ by Np against P66 and by W0 against W1,
// while the two vpermq rows at 0x00 differ by L1 against L2 alone. Where a row limited to 64-bit
// code exists (In64 with W1, at 0x16 and 0x22), it comes before the row of the same opcode and
// prefix that sets no W.
constexpr auto kIndex = IndexRows(kRows);
// A first compile-time pass over the same rows and index only counts. Its Choices and Rows become
// template arguments of IndexFast below, so the fast arrays take their sizes from the table itself
// and nothing is allocated. Adding or removing a row changes these counts, and with them the
// arrays' types, with no edit here. Opcode 0x19 alone brings eight rows: W0 or W1, times L1 or L2,
// times a MemOnly row that only merges (Mk) and a row that may zero (Mz).
constexpr auto kFastSizes = fastbuild::CountFast(kRows, kIndex.Keys, kIndex.First);
// The second pass fills Select, Choices and Fast at the counted sizes, reading kRows through the
// same Keys and First that kIndex holds, so both index structures come from one table and one
// ordering. The compares at 0x1E, 0x1F, 0x3E and 0x3F, and the classifies at 0x66 and 0x67, write
// a mask register (KG) and carry Mk, never Mz. Among them, only 0x1E, 0x1F and the packed 0x66
// forms also take Bc.
constexpr auto kFast =
    IndexFast<kFastSizes.Choices, kFastSizes.Rows>(kRows, kIndex.Keys, kIndex.First, false);

}  // namespace

// The plain view hands on kRows with the index's First and Keys. kRows and kIndex are constexpr
// objects at namespace scope, so they are built before the program runs and last for its whole
// run, as long as either view is used. The lane inserts at 0x18, 0x38 and 0x1A, 0x3A carry L1 and
// L2, or L2 alone, and no L0 row, so a 128-bit EVEX form of these opcodes matches none of these
// rows.
const MapView kEvex0F3AMap{kRows, kIndex.First, kIndex.Keys};
// The fast view covers the same kRows through the three arrays IndexFast built. It and the plain
// view are the only names this file exports; the tables and indexes stay in the anonymous
// namespace. The moves between general and vector registers (0x14 to 0x17, 0x20 to 0x22) are L0
// only and set no mask modifier, while vpclmulqdq at 0x44 sets neither W, L nor mask, so any
// vector length or W matches it.
const FastMapView kEvex0F3AFast{kRows, kFast.Select, kFast.Choices, kFast.Fast};

}  // namespace vudu::modern
