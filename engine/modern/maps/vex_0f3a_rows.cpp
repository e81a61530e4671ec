// VEX map 3 (0F 3A): the VEX instructions with an immediate byte.
#include "engine/modern/maps/fast_rows.h"
#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// The register in the immediate's high bits for the scalar four-operand forms (FMA4).
constexpr Operand Lo = Op(From::Is4, Class::Xmm, Size::X);

// AMD's four-operand multiply-adds (FMA4) swap their last two sources with W: the immediate's
// register comes third and ModRM.rm last.
constexpr Row kRows[] = {
    R(0x00, "vpermq", Vx, Wx, Ib).P66().W1().L1(),
    R(0x01, "vpermpd", Vx, Wx, Ib).P66().W1().L1(),
    R(0x02, "vpblendd", Vx, Hx, Wx, Ib).P66().W0(),
    R(0x04, "vpermilps", Vx, Wx, Ib).P66().W0(),
    R(0x05, "vpermilpd", Vx, Wx, Ib).P66().W0(),
    R(0x06, "vperm2f128", Vx, Hx, Wx, Ib).P66().W0().L1(),
    R(0x08, "vroundps", Vx, Wx, Ib).P66(),
    R(0x09, "vroundpd", Vx, Wx, Ib).P66(),
    R(0x0A, "vroundss", Vo, Ho, Wo_d, Ib).P66(),
    R(0x0B, "vroundsd", Vo, Ho, Wo_q, Ib).P66(),
    R(0x0C, "vblendps", Vx, Hx, Wx, Ib).P66(),
    R(0x0D, "vblendpd", Vx, Hx, Wx, Ib).P66(),
    R(0x0E, "vpblendw", Vx, Hx, Wx, Ib).P66(),
    R(0x0F, "vpalignr", Vx, Hx, Wx, Ib).P66(),
    R(0x14, "vpextrb", Ed_b, Vo, Ib).P66().L0(),
    R(0x15, "vpextrw", Ed_w, Vo, Ib).P66().L0(),
    R(0x16, "vpextrq", Eq, Vo, Ib).P66().W1().L0().In64(),
    R(0x16, "vpextrd", Ed, Vo, Ib).P66().L0(),
    R(0x17, "vextractps", Ed, Vo, Ib).P66().L0(),
    R(0x18, "vinsertf128", Vx, Hx, Wo, Ib).P66().W0().L1(),
    R(0x19, "vextractf128", Wo, Vx, Ib).P66().W0().L1(),
    R(0x1D, "vcvtps2ph", Wx_h, Vx, Ib).P66().W0(),
    R(0x20, "vpinsrb", Vo, Ho, Ed_b, Ib).P66().L0(),
    R(0x21, "vinsertps", Vo, Ho, Wo_d, Ib).P66().L0(),
    R(0x22, "vpinsrq", Vo, Ho, Eq, Ib).P66().W1().L0().In64(),
    R(0x22, "vpinsrd", Vo, Ho, Ed, Ib).P66().L0(),
    R(0x30, "kshiftrb", KG, KR, Ib).P66().W0().L0(),
    R(0x30, "kshiftrw", KG, KR, Ib).P66().W1().L0(),
    R(0x31, "kshiftrd", KG, KR, Ib).P66().W0().L0(),
    R(0x31, "kshiftrq", KG, KR, Ib).P66().W1().L0(),
    R(0x32, "kshiftlb", KG, KR, Ib).P66().W0().L0(),
    R(0x32, "kshiftlw", KG, KR, Ib).P66().W1().L0(),
    R(0x33, "kshiftld", KG, KR, Ib).P66().W0().L0(),
    R(0x33, "kshiftlq", KG, KR, Ib).P66().W1().L0(),
    R(0x38, "vinserti128", Vx, Hx, Wo, Ib).P66().W0().L1(),
    R(0x39, "vextracti128", Wo, Vx, Ib).P66().W0().L1(),
    R(0x40, "vdpps", Vx, Hx, Wx, Ib).P66(),
    R(0x41, "vdppd", Vo, Ho, Wo, Ib).P66().L0(),
    R(0x42, "vmpsadbw", Vx, Hx, Wx, Ib).P66(),
    R(0x44, "vpclmulqdq", Vx, Hx, Wx, Ib).P66(),
    R(0x46, "vperm2i128", Vx, Hx, Wx, Ib).P66().W0().L1(),
    // vpermil2ps/pd end with the immediate's low four bits, the selector control.
    R(0x48, "vpermil2ps", Vx, Hx, Wx, Lx, I4).P66().W0(),
    R(0x48, "vpermil2ps", Vx, Hx, Lx, Wx, I4).P66().W1(),
    R(0x49, "vpermil2pd", Vx, Hx, Wx, Lx, I4).P66().W0(),
    R(0x49, "vpermil2pd", Vx, Hx, Lx, Wx, I4).P66().W1(),
    R(0x4A, "vblendvps", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x4B, "vblendvpd", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x4C, "vpblendvb", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x5C, "vfmaddsubps", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x5C, "vfmaddsubps", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x5D, "vfmaddsubpd", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x5D, "vfmaddsubpd", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x5E, "vfmsubaddps", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x5E, "vfmsubaddps", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x5F, "vfmsubaddpd", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x5F, "vfmsubaddpd", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x60, "vpcmpestrm", Vo, Wo, Ib).P66().L0(),
    R(0x61, "vpcmpestri", Vo, Wo, Ib).P66().L0(),
    R(0x62, "vpcmpistrm", Vo, Wo, Ib).P66().L0(),
    R(0x63, "vpcmpistri", Vo, Wo, Ib).P66().L0(),
    R(0x68, "vfmaddps", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x68, "vfmaddps", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x69, "vfmaddpd", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x69, "vfmaddpd", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x6A, "vfmaddss", Vo, Ho, Wo_d, Lo).P66().W0(),
    R(0x6A, "vfmaddss", Vo, Ho, Lo, Wo_d).P66().W1(),
    R(0x6B, "vfmaddsd", Vo, Ho, Wo_q, Lo).P66().W0(),
    R(0x6B, "vfmaddsd", Vo, Ho, Lo, Wo_q).P66().W1(),
    R(0x6C, "vfmsubps", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x6C, "vfmsubps", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x6D, "vfmsubpd", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x6D, "vfmsubpd", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x6E, "vfmsubss", Vo, Ho, Wo_d, Lo).P66().W0(),
    R(0x6E, "vfmsubss", Vo, Ho, Lo, Wo_d).P66().W1(),
    R(0x6F, "vfmsubsd", Vo, Ho, Wo_q, Lo).P66().W0(),
    R(0x6F, "vfmsubsd", Vo, Ho, Lo, Wo_q).P66().W1(),
    R(0x78, "vfnmaddps", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x78, "vfnmaddps", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x79, "vfnmaddpd", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x79, "vfnmaddpd", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x7A, "vfnmaddss", Vo, Ho, Wo_d, Lo).P66().W0(),
    R(0x7A, "vfnmaddss", Vo, Ho, Lo, Wo_d).P66().W1(),
    R(0x7B, "vfnmaddsd", Vo, Ho, Wo_q, Lo).P66().W0(),
    R(0x7B, "vfnmaddsd", Vo, Ho, Lo, Wo_q).P66().W1(),
    R(0x7C, "vfnmsubps", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x7C, "vfnmsubps", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x7D, "vfnmsubpd", Vx, Hx, Wx, Lx).P66().W0(),
    R(0x7D, "vfnmsubpd", Vx, Hx, Lx, Wx).P66().W1(),
    R(0x7E, "vfnmsubss", Vo, Ho, Wo_d, Lo).P66().W0(),
    R(0x7E, "vfnmsubss", Vo, Ho, Lo, Wo_d).P66().W1(),
    R(0x7F, "vfnmsubsd", Vo, Ho, Wo_q, Lo).P66().W0(),
    R(0x7F, "vfnmsubsd", Vo, Ho, Lo, Wo_q).P66().W1(),
    R(0xCE, "vgf2p8affineqb", Vx, Hx, Wx, Ib).P66().W1(),
    R(0xCF, "vgf2p8affineinvqb", Vx, Hx, Wx, Ib).P66().W1(),
    R(0xDF, "vaeskeygenassist", Vo, Wo, Ib).P66().L0(),
    R(0xF0, "rorx", Gy, Ey, Ib).PF2().L0(),
};

// IndexRows runs at compile time. It records in First the index of each opcode's first row, and it
// stops the build if the rows are out of opcode order or if a row has more than two fields after
// ModRM. For example, rows 0x00, 0x01 and 0x02 sit at indexes 0 to 2 and 0x04 at index 3, so
// First[3] and First[4] are both 3 and opcode 3 has no rows. vpermil2ps passes the field check
// because its Lx operand (Is4) counts as one field but I4 (Imm4) counts as none. KeyOf makes each
// row without an Hx or Ho operand, such as vroundps or the kshift rows, require vvvv to be 1111.
// It also makes every row with a register-only KR operand require mod 3.
constexpr auto kIndex = IndexRows(kRows);
// The counts must be constant expressions, because the next line passes Choices and Rows as
// template arguments to size the fast tables. Adding or removing rows updates them on its own.
constexpr auto kFastSizes = fastbuild::CountFast(kRows, kIndex.Keys, kIndex.First);
// This builds the Select, Choices and Fast arrays that kVex0F3AFast exposes, from the same rows
// and keys that kIndex holds. The last argument is false here, while the legacy 0F 3A table passes
// true.
constexpr auto kFast =
    IndexFast<kFastSizes.Choices, kFastSizes.Rows>(kRows, kIndex.Keys, kIndex.First, false);

}  // namespace

// kRows is in an anonymous namespace, so this view is how other files reach the table. The rows
// for opcode n run from First[n] up to First[n + 1], and within an opcode the first row whose key
// matches decodes the instruction. For 0x16, a W1 instruction in 64-bit code matches vpextrq
// first. A W1 instruction outside 64-bit code fails that row's In64 condition and falls through to
// vpextrd, which has no W condition. For 0x30, the W bit alone chooses between kshiftrb and
// kshiftrw.
const MapView kVex0F3AMap{kRows, kIndex.First, kIndex.Keys};
// This view points at the same kRows as kVex0F3AMap, so its row references stay consistent with
// the plain map. Any reordering of the rows rebuilds both.
const FastMapView kVex0F3AFast{kRows, kFast.Select, kFast.Choices, kFast.Fast};

}  // namespace vudu::modern
