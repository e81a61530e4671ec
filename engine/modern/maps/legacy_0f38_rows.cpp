// The three-byte opcode map 0F 38: SSSE3, SSE4, AES, SHA, MOVBE, CRC32, ADX and the rest.
#include "engine/modern/maps/fast_rows.h"
#include "engine/modern/maps/modern_row.h"

namespace vudu::modern {

namespace {

using namespace ops;

// The general register of the VMX and PCID invalidations: 64 bits in 64-bit code whatever
// REX.W says.
constexpr Operand Gm = Op(From::Reg, Class::Gpr, Size::Mode);
// The destination address register of movdir64b and enqcmd goes by the address size.
constexpr Operand Ga = Op(From::Reg, Class::Gpr, Size::Addr);
// A 64-byte block in memory (movdir64b, enqcmd, the 256-bit Key Locker handles).
constexpr Operand Mz = Op(From::Mem, Class::None, Size::Zm);

// Every opcode here is chosen by its mandatory prefix, so an F2 or F3 that no row takes makes the
// bytes undefined rather than an ignored prefix (the decoder does not retry without them here).
constexpr Row kRows[] = {
    // SSSE3: every one has an MMX form without prefix and an SSE form with 66.
    R(0x00, "pshufb", Pq, Qq).Np(),
    R(0x00, "pshufb", Vo, Wo).P66(),
    R(0x01, "phaddw", Pq, Qq).Np(),
    R(0x01, "phaddw", Vo, Wo).P66(),
    R(0x02, "phaddd", Pq, Qq).Np(),
    R(0x02, "phaddd", Vo, Wo).P66(),
    R(0x03, "phaddsw", Pq, Qq).Np(),
    R(0x03, "phaddsw", Vo, Wo).P66(),
    R(0x04, "pmaddubsw", Pq, Qq).Np(),
    R(0x04, "pmaddubsw", Vo, Wo).P66(),
    R(0x05, "phsubw", Pq, Qq).Np(),
    R(0x05, "phsubw", Vo, Wo).P66(),
    R(0x06, "phsubd", Pq, Qq).Np(),
    R(0x06, "phsubd", Vo, Wo).P66(),
    R(0x07, "phsubsw", Pq, Qq).Np(),
    R(0x07, "phsubsw", Vo, Wo).P66(),
    R(0x08, "psignb", Pq, Qq).Np(),
    R(0x08, "psignb", Vo, Wo).P66(),
    R(0x09, "psignw", Pq, Qq).Np(),
    R(0x09, "psignw", Vo, Wo).P66(),
    R(0x0A, "psignd", Pq, Qq).Np(),
    R(0x0A, "psignd", Vo, Wo).P66(),
    R(0x0B, "pmulhrsw", Pq, Qq).Np(),
    R(0x0B, "pmulhrsw", Vo, Wo).P66(),
    // The variable blends read their mask from xmm0 without naming it.
    R(0x10, "pblendvb", Vo, Wo).P66(),
    R(0x14, "blendvps", Vo, Wo).P66(),
    R(0x15, "blendvpd", Vo, Wo).P66(),
    R(0x17, "ptest", Vo, Wo).P66(),
    R(0x1C, "pabsb", Pq, Qq).Np(),
    R(0x1C, "pabsb", Vo, Wo).P66(),
    R(0x1D, "pabsw", Pq, Qq).Np(),
    R(0x1D, "pabsw", Vo, Wo).P66(),
    R(0x1E, "pabsd", Pq, Qq).Np(),
    R(0x1E, "pabsd", Vo, Wo).P66(),
    // The widening moves read only as many source bytes as they widen.
    R(0x20, "pmovsxbw", Vo, Wo_q).P66(),
    R(0x21, "pmovsxbd", Vo, Wo_d).P66(),
    R(0x22, "pmovsxbq", Vo, Wo_w).P66(),
    R(0x23, "pmovsxwd", Vo, Wo_q).P66(),
    R(0x24, "pmovsxwq", Vo, Wo_d).P66(),
    R(0x25, "pmovsxdq", Vo, Wo_q).P66(),
    R(0x28, "pmuldq", Vo, Wo).P66(),
    R(0x29, "pcmpeqq", Vo, Wo).P66(),
    R(0x2A, "movntdqa", Vo, Mx).P66(),
    R(0x2B, "packusdw", Vo, Wo).P66(),
    R(0x30, "pmovzxbw", Vo, Wo_q).P66(),
    R(0x31, "pmovzxbd", Vo, Wo_d).P66(),
    R(0x32, "pmovzxbq", Vo, Wo_w).P66(),
    R(0x33, "pmovzxwd", Vo, Wo_q).P66(),
    R(0x34, "pmovzxwq", Vo, Wo_d).P66(),
    R(0x35, "pmovzxdq", Vo, Wo_q).P66(),
    R(0x37, "pcmpgtq", Vo, Wo).P66(),
    R(0x38, "pminsb", Vo, Wo).P66(),
    R(0x39, "pminsd", Vo, Wo).P66(),
    R(0x3A, "pminuw", Vo, Wo).P66(),
    R(0x3B, "pminud", Vo, Wo).P66(),
    R(0x3C, "pmaxsb", Vo, Wo).P66(),
    R(0x3D, "pmaxsd", Vo, Wo).P66(),
    R(0x3E, "pmaxuw", Vo, Wo).P66(),
    R(0x3F, "pmaxud", Vo, Wo).P66(),
    R(0x40, "pmulld", Vo, Wo).P66(),
    R(0x41, "phminposuw", Vo, Wo).P66(),
    // The descriptor is 16 bytes in memory; the type register is as wide as the mode.
    R(0x80, "invept", Gm, Mx).P66(),
    R(0x81, "invvpid", Gm, Mx).P66(),
    R(0x82, "invpcid", Gm, Mx).P66(),
    // SHA: no prefix, always xmm; sha256rnds2 takes its third source from xmm0 unnamed.
    R(0xC8, "sha1nexte", Vo, Wo).Np(),
    R(0xC9, "sha1msg1", Vo, Wo).Np(),
    R(0xCA, "sha1msg2", Vo, Wo).Np(),
    R(0xCB, "sha256rnds2", Vo, Wo).Np(),
    R(0xCC, "sha256msg1", Vo, Wo).Np(),
    R(0xCD, "sha256msg2", Vo, Wo).Np(),
    R(0xCF, "gf2p8mulb", Vo, Wo).P66(),
    // Key Locker shares the AES opcodes under F3. The 128-bit handles (48 bytes) have no size
    // keyword; the 256-bit ones (64 bytes) are zmmword.
    R(0xD8, "aesencwide128kl", M).PF3().Ext(0),
    R(0xD8, "aesdecwide128kl", M).PF3().Ext(1),
    R(0xD8, "aesencwide256kl", Mz).PF3().Ext(2),
    R(0xD8, "aesdecwide256kl", Mz).PF3().Ext(3),
    R(0xDB, "aesimc", Vo, Wo).P66(),
    R(0xDC, "aesenc", Vo, Wo).P66(),
    R(0xDC, "loadiwkey", Vo, Uo).PF3(),
    R(0xDC, "aesenc128kl", Vo, M).PF3(),
    R(0xDD, "aesenclast", Vo, Wo).P66(),
    R(0xDD, "aesdec128kl", Vo, M).PF3(),
    R(0xDE, "aesdec", Vo, Wo).P66(),
    R(0xDE, "aesenc256kl", Vo, Mz).PF3(),
    R(0xDF, "aesdeclast", Vo, Wo).P66(),
    R(0xDF, "aesdec256kl", Vo, Mz).PF3(),
    // F0/F1: crc32 under F2, where a 66 before it still narrows the source; movbe otherwise,
    // memory only, where 66 (taken as the mandatory prefix) still means a word.
    R(0xF0, "crc32", Gy, Eb).PF2(),
    R(0xF0, "movbe", Gv, Mv).Np(),
    R(0xF0, "movbe", Gw, Mw).P66().W0(),
    R(0xF0, "movbe", Gq, Mq).P66().W1(),
    R(0xF1, "crc32", Gy, Ev).PF2(),
    R(0xF1, "movbe", Mv, Gv).Np(),
    R(0xF1, "movbe", Mw, Gw).P66().W0(),
    R(0xF1, "movbe", Mq, Gq).P66().W1(),
    // Shadow-stack writes name their width in the mnemonic.
    R(0xF5, "wrussd", Md, Gd).P66().W0(),
    R(0xF5, "wrussq", Mq, Gq).P66().W1(),
    R(0xF6, "wrssd", Md, Gd).Np().W0(),
    R(0xF6, "wrssq", Mq, Gq).Np().W1(),
    R(0xF6, "adcx", Gy, Ey).P66(),
    R(0xF6, "adox", Gy, Ey).PF3(),
    R(0xF8, "movdir64b", Ga, Mz).P66(),
    R(0xF8, "enqcmds", Ga, Mz).PF3(),
    R(0xF8, "enqcmd", Ga, Mz).PF2(),
    R(0xF9, "movdiri", My_, Gy).Np(),
    R(0xFA, "encodekey128", Gd, Rd).PF3(),
    R(0xFB, "encodekey256", Gd, Rd).PF3(),
    // The remote atomic operations: always atomic, so no lock prefix.
    R(0xFC, "aadd", My_, Gy).Np(),
    R(0xFC, "aand", My_, Gy).P66(),
    R(0xFC, "axor", My_, Gy).PF3(),
    R(0xFC, "aor", My_, Gy).PF2(),
};

constexpr auto kIndex = IndexRows(kRows);
constexpr auto kFastSizes = fastbuild::CountFast(kRows, kIndex.Keys, kIndex.First);
constexpr auto kFast = IndexFast<kFastSizes.Choices, kFastSizes.Rows>(kRows, kIndex.Keys, kIndex.First, true);

}  // namespace

const MapView kLegacy0F38Map{kRows, kIndex.First, kIndex.Keys};
const FastMapView kLegacy0F38Fast{kRows, kFast.Select, kFast.Choices, kFast.Fast};

}  // namespace vudu::modern
