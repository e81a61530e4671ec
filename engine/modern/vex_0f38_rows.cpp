// VEX map 2 (0F 38): AVX2, FMA, BMI1, BMI2 and the rest.
#include "engine/modern/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// The gathers' memory operand: the element's size, and in the class the width of the index
// registers: by the vector length, or half of it where 32-bit indices fetch 64-bit elements.
constexpr Operand MdVsib = Op(From::Mem, Class::VecL, Size::D), MqVsib = Op(From::Mem, Class::VecL, Size::Q),
                  MqVsibH = Op(From::Mem, Class::VecH, Size::Q);
// The 64-byte tile configuration of AMX.
constexpr Operand Mzm = Op(From::Mem, Class::None, Size::Zm);

// The fused multiply-adds come in threes (132, 213, 231: which operands multiply and which one
// adds); W picks single or double precision.
constexpr Row kRows[] = {
    R(0x00, "vpshufb", Vx, Hx, Wx).P66(),
    R(0x01, "vphaddw", Vx, Hx, Wx).P66(),
    R(0x02, "vphaddd", Vx, Hx, Wx).P66(),
    R(0x03, "vphaddsw", Vx, Hx, Wx).P66(),
    R(0x04, "vpmaddubsw", Vx, Hx, Wx).P66(),
    R(0x05, "vphsubw", Vx, Hx, Wx).P66(),
    R(0x06, "vphsubd", Vx, Hx, Wx).P66(),
    R(0x07, "vphsubsw", Vx, Hx, Wx).P66(),
    R(0x08, "vpsignb", Vx, Hx, Wx).P66(),
    R(0x09, "vpsignw", Vx, Hx, Wx).P66(),
    R(0x0A, "vpsignd", Vx, Hx, Wx).P66(),
    R(0x0B, "vpmulhrsw", Vx, Hx, Wx).P66(),
    R(0x0C, "vpermilps", Vx, Hx, Wx).P66().W0(),
    R(0x0D, "vpermilpd", Vx, Hx, Wx).P66().W0(),
    R(0x0E, "vtestps", Vx, Wx).P66().W0(),
    R(0x0F, "vtestpd", Vx, Wx).P66().W0(),
    R(0x13, "vcvtph2ps", Vx, Wx_h).P66().W0(),
    R(0x16, "vpermps", Vx, Hx, Wx).P66().W0().L1(),
    R(0x17, "vptest", Vx, Wx).P66(),
    R(0x18, "vbroadcastss", Vx, Wo_d).P66().W0(),
    R(0x19, "vbroadcastsd", Vx, Wo_q).P66().W0().L1(),
    R(0x1A, "vbroadcastf128", Vx, Mx).P66().W0().L1(),
    R(0x1C, "vpabsb", Vx, Wx).P66(),
    R(0x1D, "vpabsw", Vx, Wx).P66(),
    R(0x1E, "vpabsd", Vx, Wx).P66(),
    // The extensions read a half, a quarter or an eighth of the result's width.
    R(0x20, "vpmovsxbw", Vx, Wx_h).P66(),
    R(0x21, "vpmovsxbd", Vx, Wx_q).P66(),
    R(0x22, "vpmovsxbq", Vx, Wx_e).P66(),
    R(0x23, "vpmovsxwd", Vx, Wx_h).P66(),
    R(0x24, "vpmovsxwq", Vx, Wx_q).P66(),
    R(0x25, "vpmovsxdq", Vx, Wx_h).P66(),
    R(0x28, "vpmuldq", Vx, Hx, Wx).P66(),
    R(0x29, "vpcmpeqq", Vx, Hx, Wx).P66(),
    R(0x2A, "vmovntdqa", Vx, MVL).P66(),
    R(0x2B, "vpackusdw", Vx, Hx, Wx).P66(),
    R(0x2C, "vmaskmovps", Vx, Hx, MVL).P66().W0(),
    R(0x2D, "vmaskmovpd", Vx, Hx, MVL).P66().W0(),
    R(0x2E, "vmaskmovps", MVL, Hx, Vx).P66().W0(),
    R(0x2F, "vmaskmovpd", MVL, Hx, Vx).P66().W0(),
    R(0x30, "vpmovzxbw", Vx, Wx_h).P66(),
    R(0x31, "vpmovzxbd", Vx, Wx_q).P66(),
    R(0x32, "vpmovzxbq", Vx, Wx_e).P66(),
    R(0x33, "vpmovzxwd", Vx, Wx_h).P66(),
    R(0x34, "vpmovzxwq", Vx, Wx_q).P66(),
    R(0x35, "vpmovzxdq", Vx, Wx_h).P66(),
    R(0x36, "vpermd", Vx, Hx, Wx).P66().W0().L1(),
    R(0x37, "vpcmpgtq", Vx, Hx, Wx).P66(),
    R(0x38, "vpminsb", Vx, Hx, Wx).P66(),
    R(0x39, "vpminsd", Vx, Hx, Wx).P66(),
    R(0x3A, "vpminuw", Vx, Hx, Wx).P66(),
    R(0x3B, "vpminud", Vx, Hx, Wx).P66(),
    R(0x3C, "vpmaxsb", Vx, Hx, Wx).P66(),
    R(0x3D, "vpmaxsd", Vx, Hx, Wx).P66(),
    R(0x3E, "vpmaxuw", Vx, Hx, Wx).P66(),
    R(0x3F, "vpmaxud", Vx, Hx, Wx).P66(),
    R(0x40, "vpmulld", Vx, Hx, Wx).P66(),
    R(0x41, "vphminposuw", Vo, Wo).P66().L0(),
    R(0x45, "vpsrlvd", Vx, Hx, Wx).P66().W0(),
    R(0x45, "vpsrlvq", Vx, Hx, Wx).P66().W1(),
    R(0x46, "vpsravd", Vx, Hx, Wx).P66().W0(),
    R(0x47, "vpsllvd", Vx, Hx, Wx).P66().W0(),
    R(0x47, "vpsllvq", Vx, Hx, Wx).P66().W1(),
    // AMX, 64-bit code only.
    R(0x49, "ldtilecfg", Mzm).Np().W0().L0().Ext(0).In64(),
    R(0x49, "tilerelease").Np().W0().L0().Ext(0).RmIs(0).In64(),
    R(0x49, "sttilecfg", Mzm).P66().W0().L0().Ext(0).In64(),
    // TODO lead: the tile registers tmm0..tmm7 need a Class (and the tile loads a memory
    // operand printed bare with its index always shown):
    //   R(0x49, "tilezero", TG).PF2().W0().L0().RmIs(0).In64()
    //   R(0x4B, "tileloaddt1", TG, Msib).P66().W0().L0().In64()
    //   R(0x4B, "tilestored", Msib, TG).PF3().W0().L0().In64()
    //   R(0x4B, "tileloadd", TG, Msib).PF2().W0().L0().In64()
    //   R(0x5C, "tdpbf16ps", TG, TR, TH).PF3().W0().L0().In64()
    //   R(0x5E, "tdpbuud" (none), "tdpbusd" (66), "tdpbsud" (F3), "tdpbssd" (F2), TG, TR, TH)
    R(0x50, "vpdpbusd", Vx, Hx, Wx).P66().W0(),
    R(0x51, "vpdpbusds", Vx, Hx, Wx).P66().W0(),
    R(0x52, "vpdpwssd", Vx, Hx, Wx).P66().W0(),
    R(0x53, "vpdpwssds", Vx, Hx, Wx).P66().W0(),
    R(0x58, "vpbroadcastd", Vx, Wo_d).P66().W0(),
    R(0x59, "vpbroadcastq", Vx, Wo_q).P66().W0(),
    R(0x5A, "vbroadcasti128", Vx, Mx).P66().W0().L1(),
    R(0x78, "vpbroadcastb", Vx, Wo_b).P66().W0(),
    R(0x79, "vpbroadcastw", Vx, Wo_w).P66().W0(),
    R(0x8C, "vpmaskmovd", Vx, Hx, MVL).P66().W0(),
    R(0x8C, "vpmaskmovq", Vx, Hx, MVL).P66().W1(),
    R(0x8E, "vpmaskmovd", MVL, Hx, Vx).P66().W0(),
    R(0x8E, "vpmaskmovq", MVL, Hx, Vx).P66().W1(),
    // The gathers: 64-bit indices fetch at most four dwords, into an xmm.
    R(0x90, "vpgatherdd", Vx, MdVsib, Hx).P66().W0().F(kVsib),
    R(0x90, "vpgatherdq", Vx, MqVsibH, Hx).P66().W1().F(kVsib),
    R(0x91, "vpgatherqd", Vo, MdVsib, Ho).P66().W0().F(kVsib),
    R(0x91, "vpgatherqq", Vx, MqVsib, Hx).P66().W1().F(kVsib),
    R(0x92, "vgatherdps", Vx, MdVsib, Hx).P66().W0().F(kVsib),
    R(0x92, "vgatherdpd", Vx, MqVsibH, Hx).P66().W1().F(kVsib),
    R(0x93, "vgatherqps", Vo, MdVsib, Ho).P66().W0().F(kVsib),
    R(0x93, "vgatherqpd", Vx, MqVsib, Hx).P66().W1().F(kVsib),

    R(0x96, "vfmaddsub132ps", Vx, Hx, Wx).P66().W0(),
    R(0x96, "vfmaddsub132pd", Vx, Hx, Wx).P66().W1(),
    R(0x97, "vfmsubadd132ps", Vx, Hx, Wx).P66().W0(),
    R(0x97, "vfmsubadd132pd", Vx, Hx, Wx).P66().W1(),
    R(0x98, "vfmadd132ps", Vx, Hx, Wx).P66().W0(),
    R(0x98, "vfmadd132pd", Vx, Hx, Wx).P66().W1(),
    R(0x99, "vfmadd132ss", Vo, Ho, Wo_d).P66().W0(),
    R(0x99, "vfmadd132sd", Vo, Ho, Wo_q).P66().W1(),
    R(0x9A, "vfmsub132ps", Vx, Hx, Wx).P66().W0(),
    R(0x9A, "vfmsub132pd", Vx, Hx, Wx).P66().W1(),
    R(0x9B, "vfmsub132ss", Vo, Ho, Wo_d).P66().W0(),
    R(0x9B, "vfmsub132sd", Vo, Ho, Wo_q).P66().W1(),
    R(0x9C, "vfnmadd132ps", Vx, Hx, Wx).P66().W0(),
    R(0x9C, "vfnmadd132pd", Vx, Hx, Wx).P66().W1(),
    R(0x9D, "vfnmadd132ss", Vo, Ho, Wo_d).P66().W0(),
    R(0x9D, "vfnmadd132sd", Vo, Ho, Wo_q).P66().W1(),
    R(0x9E, "vfnmsub132ps", Vx, Hx, Wx).P66().W0(),
    R(0x9E, "vfnmsub132pd", Vx, Hx, Wx).P66().W1(),
    R(0x9F, "vfnmsub132ss", Vo, Ho, Wo_d).P66().W0(),
    R(0x9F, "vfnmsub132sd", Vo, Ho, Wo_q).P66().W1(),
    R(0xA6, "vfmaddsub213ps", Vx, Hx, Wx).P66().W0(),
    R(0xA6, "vfmaddsub213pd", Vx, Hx, Wx).P66().W1(),
    R(0xA7, "vfmsubadd213ps", Vx, Hx, Wx).P66().W0(),
    R(0xA7, "vfmsubadd213pd", Vx, Hx, Wx).P66().W1(),
    R(0xA8, "vfmadd213ps", Vx, Hx, Wx).P66().W0(),
    R(0xA8, "vfmadd213pd", Vx, Hx, Wx).P66().W1(),
    R(0xA9, "vfmadd213ss", Vo, Ho, Wo_d).P66().W0(),
    R(0xA9, "vfmadd213sd", Vo, Ho, Wo_q).P66().W1(),
    R(0xAA, "vfmsub213ps", Vx, Hx, Wx).P66().W0(),
    R(0xAA, "vfmsub213pd", Vx, Hx, Wx).P66().W1(),
    R(0xAB, "vfmsub213ss", Vo, Ho, Wo_d).P66().W0(),
    R(0xAB, "vfmsub213sd", Vo, Ho, Wo_q).P66().W1(),
    R(0xAC, "vfnmadd213ps", Vx, Hx, Wx).P66().W0(),
    R(0xAC, "vfnmadd213pd", Vx, Hx, Wx).P66().W1(),
    R(0xAD, "vfnmadd213ss", Vo, Ho, Wo_d).P66().W0(),
    R(0xAD, "vfnmadd213sd", Vo, Ho, Wo_q).P66().W1(),
    R(0xAE, "vfnmsub213ps", Vx, Hx, Wx).P66().W0(),
    R(0xAE, "vfnmsub213pd", Vx, Hx, Wx).P66().W1(),
    R(0xAF, "vfnmsub213ss", Vo, Ho, Wo_d).P66().W0(),
    R(0xAF, "vfnmsub213sd", Vo, Ho, Wo_q).P66().W1(),
    R(0xB6, "vfmaddsub231ps", Vx, Hx, Wx).P66().W0(),
    R(0xB6, "vfmaddsub231pd", Vx, Hx, Wx).P66().W1(),
    R(0xB7, "vfmsubadd231ps", Vx, Hx, Wx).P66().W0(),
    R(0xB7, "vfmsubadd231pd", Vx, Hx, Wx).P66().W1(),
    R(0xB8, "vfmadd231ps", Vx, Hx, Wx).P66().W0(),
    R(0xB8, "vfmadd231pd", Vx, Hx, Wx).P66().W1(),
    R(0xB9, "vfmadd231ss", Vo, Ho, Wo_d).P66().W0(),
    R(0xB9, "vfmadd231sd", Vo, Ho, Wo_q).P66().W1(),
    R(0xBA, "vfmsub231ps", Vx, Hx, Wx).P66().W0(),
    R(0xBA, "vfmsub231pd", Vx, Hx, Wx).P66().W1(),
    R(0xBB, "vfmsub231ss", Vo, Ho, Wo_d).P66().W0(),
    R(0xBB, "vfmsub231sd", Vo, Ho, Wo_q).P66().W1(),
    R(0xBC, "vfnmadd231ps", Vx, Hx, Wx).P66().W0(),
    R(0xBC, "vfnmadd231pd", Vx, Hx, Wx).P66().W1(),
    R(0xBD, "vfnmadd231ss", Vo, Ho, Wo_d).P66().W0(),
    R(0xBD, "vfnmadd231sd", Vo, Ho, Wo_q).P66().W1(),
    R(0xBE, "vfnmsub231ps", Vx, Hx, Wx).P66().W0(),
    R(0xBE, "vfnmsub231pd", Vx, Hx, Wx).P66().W1(),
    R(0xBF, "vfnmsub231ss", Vo, Ho, Wo_d).P66().W0(),
    R(0xBF, "vfnmsub231sd", Vo, Ho, Wo_q).P66().W1(),

    R(0xCF, "vgf2p8mulb", Vx, Hx, Wx).P66().W0(),
    R(0xDB, "vaesimc", Vo, Wo).P66().L0(),
    R(0xDC, "vaesenc", Vx, Hx, Wx).P66(),
    R(0xDD, "vaesenclast", Vx, Hx, Wx).P66(),
    R(0xDE, "vaesdec", Vx, Hx, Wx).P66(),
    R(0xDF, "vaesdeclast", Vx, Hx, Wx).P66(),

    // BMI1 and BMI2 on general registers; W gives 64 bits in 64-bit code.
    R(0xF2, "andn", Gy, By, Ey).Np().L0(),
    R(0xF3, "blsr", By, Ey).Np().L0().Ext(1),
    R(0xF3, "blsmsk", By, Ey).Np().L0().Ext(2),
    R(0xF3, "blsi", By, Ey).Np().L0().Ext(3),
    R(0xF5, "bzhi", Gy, Ey, By).Np().L0(),
    R(0xF5, "pext", Gy, By, Ey).PF3().L0(),
    R(0xF5, "pdep", Gy, By, Ey).PF2().L0(),
    R(0xF6, "mulx", Gy, By, Ey).PF2().L0(),
    R(0xF7, "bextr", Gy, Ey, By).Np().L0(),
    R(0xF7, "shlx", Gy, Ey, By).P66().L0(),
    R(0xF7, "sarx", Gy, Ey, By).PF3().L0(),
    R(0xF7, "shrx", Gy, Ey, By).PF2().L0(),
};

// Worked out at compile time from kRows, so a new row needs no other edit here. The rows stand in
// ascending opcode order, and rows that share an opcode sit next to each other. Such rows differ
// only in what they ask of the encoding. 0x45 splits on W (vpsrlvd with W0, vpsrlvq with W1). 0xF7
// splits on the mandatory prefix (none, 66, F3, F2). 0xF3 splits on ModRM.reg (Ext 1, 2, 3). 0x49
// splits on the prefix and on ModRM.rm, with tilerelease and ldtilecfg both taking no prefix and
// Ext(0). A new row goes beside the others of its opcode so that this order holds.
constexpr auto kIndex = IndexRows(kRows);

}  // namespace

// The one name this file gives to the rest of the engine. kRows and kIndex sit in an unnamed
// namespace, so other files reach VEX map 2 only through this view. It pairs the row table with
// the index's First member.
const MapView kVex0F38Map{kRows, kIndex.First};

}  // namespace vudu::modern
