// EVEX map 5: the AVX-512 half-precision (FP16) instructions.
#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// Half-precision elements are words: a packed form broadcasts a word, a scalar form reads one.
// The conversions to and from wider elements keep the element count, so the narrow side is a
// half, a quarter or (for the scalars) a single word of the wide side; the conversions from
// dwords and qwords broadcast those. Conversions to integers that truncate cannot round, only
// suppress exceptions. The moves between a general register and an xmm register (vmovw) are
// unmasked, as are the conversions between half and integer scalars; their 64-bit integer forms
// (W1) exist in 64-bit code only, and outside it W1 is the 32-bit form, as for the ss and sd forms.
constexpr Row kRows[] = {
    R(0x10, "vmovsh", Vo, Wo_w).PF3().W0().MemOnly().Mz(),
    R(0x10, "vmovsh", Vo, Ho, Uo).PF3().W0().Mz(),
    R(0x11, "vmovsh", Wo_w, Vo).PF3().W0().MemOnly().Mk(),
    R(0x11, "vmovsh", Uo, Ho, Vo).PF3().W0().Mz(),
    R(0x1D, "vcvtss2sh", Vo, Ho, Wo_d).Np().W0().Mz().Er(),
    R(0x1D, "vcvtps2phx", Vx_h, Wx).P66().W0().Mz().Bc(4).Er(),
    R(0x2A, "vcvtsi2sh", Vo, Ho, Eq).PF3().W1().In64().Er(),
    R(0x2A, "vcvtsi2sh", Vo, Ho, Ed).PF3().Er(),
    R(0x2C, "vcvttsh2si", Gq, Wo_w).PF3().W1().In64().Sae(),
    R(0x2C, "vcvttsh2si", Gd, Wo_w).PF3().Sae(),
    R(0x2D, "vcvtsh2si", Gq, Wo_w).PF3().W1().In64().Er(),
    R(0x2D, "vcvtsh2si", Gd, Wo_w).PF3().Er(),
    R(0x2E, "vucomish", Vo, Wo_w).Np().W0().Sae(),
    R(0x2F, "vcomish", Vo, Wo_w).Np().W0().Sae(),
    R(0x51, "vsqrtph", Vx, Wx).Np().W0().Mz().Bc(2).Er(),
    R(0x51, "vsqrtsh", Vo, Ho, Wo_w).PF3().W0().Mz().Er(),
    R(0x58, "vaddph", Vx, Hx, Wx).Np().W0().Mz().Bc(2).Er(),
    R(0x58, "vaddsh", Vo, Ho, Wo_w).PF3().W0().Mz().Er(),
    R(0x59, "vmulph", Vx, Hx, Wx).Np().W0().Mz().Bc(2).Er(),
    R(0x59, "vmulsh", Vo, Ho, Wo_w).PF3().W0().Mz().Er(),
    R(0x5A, "vcvtph2pd", Vx, Wx_q).Np().W0().Mz().Bc(2).Sae(),
    R(0x5A, "vcvtpd2ph", Vo, Wx).P66().W1().Mz().Bc(8).Er(),
    R(0x5A, "vcvtsh2sd", Vo, Ho, Wo_w).PF3().W0().Mz().Sae(),
    R(0x5A, "vcvtsd2sh", Vo, Ho, Wo_q).PF2().W1().Mz().Er(),
    R(0x5B, "vcvtdq2ph", Vx_h, Wx).Np().W0().Mz().Bc(4).Er(),
    R(0x5B, "vcvtqq2ph", Vo, Wx).Np().W1().Mz().Bc(8).Er(),
    R(0x5B, "vcvtph2dq", Vx, Wx_h).P66().W0().Mz().Bc(2).Er(),
    R(0x5B, "vcvttph2dq", Vx, Wx_h).PF3().W0().Mz().Bc(2).Sae(),
    R(0x5C, "vsubph", Vx, Hx, Wx).Np().W0().Mz().Bc(2).Er(),
    R(0x5C, "vsubsh", Vo, Ho, Wo_w).PF3().W0().Mz().Er(),
    R(0x5D, "vminph", Vx, Hx, Wx).Np().W0().Mz().Bc(2).Sae(),
    R(0x5D, "vminsh", Vo, Ho, Wo_w).PF3().W0().Mz().Sae(),
    R(0x5E, "vdivph", Vx, Hx, Wx).Np().W0().Mz().Bc(2).Er(),
    R(0x5E, "vdivsh", Vo, Ho, Wo_w).PF3().W0().Mz().Er(),
    R(0x5F, "vmaxph", Vx, Hx, Wx).Np().W0().Mz().Bc(2).Sae(),
    R(0x5F, "vmaxsh", Vo, Ho, Wo_w).PF3().W0().Mz().Sae(),
    R(0x6E, "vmovw", Vo, Ed_w).P66().L0(),
    R(0x78, "vcvttph2udq", Vx, Wx_h).Np().W0().Mz().Bc(2).Sae(),
    R(0x78, "vcvttph2uqq", Vx, Wx_q).P66().W0().Mz().Bc(2).Sae(),
    R(0x78, "vcvttsh2usi", Gq, Wo_w).PF3().W1().In64().Sae(),
    R(0x78, "vcvttsh2usi", Gd, Wo_w).PF3().Sae(),
    R(0x79, "vcvtph2udq", Vx, Wx_h).Np().W0().Mz().Bc(2).Er(),
    R(0x79, "vcvtph2uqq", Vx, Wx_q).P66().W0().Mz().Bc(2).Er(),
    R(0x79, "vcvtsh2usi", Gq, Wo_w).PF3().W1().In64().Er(),
    R(0x79, "vcvtsh2usi", Gd, Wo_w).PF3().Er(),
    R(0x7A, "vcvttph2qq", Vx, Wx_q).P66().W0().Mz().Bc(2).Sae(),
    R(0x7A, "vcvtudq2ph", Vx_h, Wx).PF2().W0().Mz().Bc(4).Er(),
    R(0x7A, "vcvtuqq2ph", Vo, Wx).PF2().W1().Mz().Bc(8).Er(),
    R(0x7B, "vcvtph2qq", Vx, Wx_q).P66().W0().Mz().Bc(2).Er(),
    R(0x7B, "vcvtusi2sh", Vo, Ho, Eq).PF3().W1().In64().Er(),
    R(0x7B, "vcvtusi2sh", Vo, Ho, Ed).PF3().Er(),
    R(0x7C, "vcvttph2uw", Vx, Wx).Np().W0().Mz().Bc(2).Sae(),
    R(0x7C, "vcvttph2w", Vx, Wx).P66().W0().Mz().Bc(2).Sae(),
    R(0x7D, "vcvtph2uw", Vx, Wx).Np().W0().Mz().Bc(2).Er(),
    R(0x7D, "vcvtph2w", Vx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0x7D, "vcvtw2ph", Vx, Wx).PF3().W0().Mz().Bc(2).Er(),
    R(0x7D, "vcvtuw2ph", Vx, Wx).PF2().W0().Mz().Bc(2).Er(),
    R(0x7E, "vmovw", Ed_w, Vo).P66().L0(),
};

constexpr auto kIndex = IndexRows(kRows);

}  // namespace

const MapView kEvex5Map{kRows, kIndex.First, kIndex.Keys};

}  // namespace vudu::modern
