// EVEX map 6: the AVX-512 half-precision (FP16) instructions.
#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// Half-precision elements are words: a packed form broadcasts a word, a scalar form reads one.
// The complex forms (vf[c]maddc, vf[c]mulc) work on pairs of halves, a dword each, so they
// broadcast and read dwords. Their destination may be neither source (the processor faults).
// The complex multiplications (vf[c]maddc, vf[c]mulc) refuse a destination that is also a source.
constexpr Row kRows[] = {
    R(0x13, "vcvtsh2ss", Vo, Ho, Wo_w).Np().W0().Mz().Sae(),
    R(0x13, "vcvtph2psx", Vx, Wx_h).P66().W0().Mz().Bc(2).Sae(),
    R(0x2C, "vscalefph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0x2D, "vscalefsh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0x42, "vgetexpph", Vx, Wx).P66().W0().Mz().Bc(2).Sae(),
    R(0x43, "vgetexpsh", Vo, Ho, Wo_w).P66().W0().Mz().Sae(),
    R(0x4C, "vrcpph", Vx, Wx).P66().W0().Mz().Bc(2),
    R(0x4D, "vrcpsh", Vo, Ho, Wo_w).P66().W0().Mz(),
    R(0x4E, "vrsqrtph", Vx, Wx).P66().W0().Mz().Bc(2),
    R(0x4F, "vrsqrtsh", Vo, Ho, Wo_w).P66().W0().Mz(),
    R(0x56, "vfmaddcph", Vx, Hx, Wx).PF3().W0().Mz().Bc(4).Er().F(kDistinctDestination),
    R(0x56, "vfcmaddcph", Vx, Hx, Wx).PF2().W0().Mz().Bc(4).Er().F(kDistinctDestination),
    R(0x57, "vfmaddcsh", Vo, Ho, Wo_d).PF3().W0().Mz().Er().F(kDistinctDestination),
    R(0x57, "vfcmaddcsh", Vo, Ho, Wo_d).PF2().W0().Mz().Er().F(kDistinctDestination),
    R(0x96, "vfmaddsub132ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0x97, "vfmsubadd132ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0x98, "vfmadd132ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0x99, "vfmadd132sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0x9A, "vfmsub132ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0x9B, "vfmsub132sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0x9C, "vfnmadd132ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0x9D, "vfnmadd132sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0x9E, "vfnmsub132ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0x9F, "vfnmsub132sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xA6, "vfmaddsub213ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xA7, "vfmsubadd213ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xA8, "vfmadd213ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xA9, "vfmadd213sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xAA, "vfmsub213ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xAB, "vfmsub213sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xAC, "vfnmadd213ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xAD, "vfnmadd213sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xAE, "vfnmsub213ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xAF, "vfnmsub213sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xB6, "vfmaddsub231ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xB7, "vfmsubadd231ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xB8, "vfmadd231ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xB9, "vfmadd231sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xBA, "vfmsub231ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xBB, "vfmsub231sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xBC, "vfnmadd231ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xBD, "vfnmadd231sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xBE, "vfnmsub231ph", Vx, Hx, Wx).P66().W0().Mz().Bc(2).Er(),
    R(0xBF, "vfnmsub231sh", Vo, Ho, Wo_w).P66().W0().Mz().Er(),
    R(0xD6, "vfmulcph", Vx, Hx, Wx).PF3().W0().Mz().Bc(4).Er().F(kDistinctDestination),
    R(0xD6, "vfcmulcph", Vx, Hx, Wx).PF2().W0().Mz().Bc(4).Er().F(kDistinctDestination),
    R(0xD7, "vfmulcsh", Vo, Ho, Wo_d).PF3().W0().Mz().Er().F(kDistinctDestination),
    R(0xD7, "vfcmulcsh", Vo, Ho, Wo_d).PF2().W0().Mz().Er().F(kDistinctDestination),
};

// Built at compile time from kRows: for each opcode, First[opcode] to First[opcode + 1] bound that
// opcode's rows, and Keys holds each row's tested bits and their values. A lookup takes the first
// row in that range whose key matches. The pairs that share an opcode, such as 0x56 with vfmaddcph
// under F3 and vfcmaddcph under F2, are told apart only by the mandatory-prefix bits of their
// keys.
constexpr auto kIndex = IndexRows(kRows);

}  // namespace

// Only the general MapView is exported for map 6. No fast index is built from these rows, as the
// 0F38 map builds one, and fast_rows.h declares no fast view for it, so every instruction here is
// decoded through kRows and kIndex.
const MapView kEvex6Map{kRows, kIndex.First, kIndex.Keys};

}  // namespace vudu::modern
