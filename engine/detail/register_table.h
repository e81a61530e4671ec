// The registers' names by VuduRegister, as the texts spell them.
#pragma once

#include <array>

#include "Disasm.h"
#include "engine/common/register_names.h"

namespace vudu::detail {

// Indexed by VuduRegister id and filled at compile time by a lambda that runs once. Each group
// below writes a run of consecutive ids from its first register, so the enum must keep each group
// contiguous and in the order of its name list.
inline constexpr std::array<const char*, VUDU_REG_COUNT> kRegisterNames = [] {
    std::array<const char*, VUDU_REG_COUNT> names{};
    // Ids that no group names keep empty text rather than a null pointer, so a search that
    // compares every entry by name finds no match there.
    for (auto& name : names) name = "";
    constexpr const char* kByteHigh[8] = {"r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
    for (int n = 0; n < 16; ++n) {
        names[VUDU_REG_RAX + n] = kQwordRegisterNames[n];
        names[VUDU_REG_EAX + n] = kDwordRegisterNames[n];
        names[VUDU_REG_AX + n] = kWordRegisterNames[n];
        // The sixteen low bytes come from three lists: n 0 to 3 from the first four byte names, n
        // 4 to 7 from the REX byte names, and n 8 to 15 from kByteHigh. For example, n = 9 gives
        // kByteHigh[1], "r9b".
        names[VUDU_REG_AL + n] = n < 4   ? kByteRegisterNames[n]
                                 : n < 8 ? kRexByteRegisterNames[n - 4]
                                         : kByteHigh[n - 8];
    }
    // Entries 4 to 7 of the byte-name list, which the low-byte loop skips, name the four registers
    // from VUDU_REG_AH.
    for (int n = 0; n < 4; ++n) names[VUDU_REG_AH + n] = kByteRegisterNames[4 + n];
    for (int n = 0; n < 6; ++n) names[VUDU_REG_ES + n] = kSegmentRegisterNames[n];
    // These are the spellings the semantics table's implicit column names (w:fpsw, r:xcr0,
    // rw:ssp), so renaming one here stops that table from compiling.
    constexpr const char* kSingles[] = {"rip",  "eip",  "ip",   "flags", "mxcsr", "fpcw", "fpsw", "fptag",
                                        "xcr0", "gdtr", "idtr", "ldtr",  "tr",    "pkru", "ssp",  "msr"};
    for (int n = 0; n < 16; ++n) names[VUDU_REG_RIP + n] = kSingles[n];
    constexpr const char* kCr[16] = {"cr0", "cr1", "cr2",  "cr3",  "cr4",  "cr5",  "cr6",  "cr7",
                                     "cr8", "cr9", "cr10", "cr11", "cr12", "cr13", "cr14", "cr15"};
    constexpr const char* kDr[16] = {"dr0", "dr1", "dr2",  "dr3",  "dr4",  "dr5",  "dr6",  "dr7",
                                     "dr8", "dr9", "dr10", "dr11", "dr12", "dr13", "dr14", "dr15"};
    for (int n = 0; n < 16; ++n) {
        names[VUDU_REG_CR0 + n] = kCr[n];
        names[VUDU_REG_DR0 + n] = kDr[n];
    }
    constexpr const char* kSt[8] = {"st0", "st1", "st2", "st3", "st4", "st5", "st6", "st7"};
    constexpr const char* kMm[8] = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"};
    constexpr const char* kK[8] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"};
    constexpr const char* kTmm[8] = {"tmm0", "tmm1", "tmm2", "tmm3", "tmm4", "tmm5", "tmm6", "tmm7"};
    constexpr const char* kBnd[4] = {"bnd0", "bnd1", "bnd2", "bnd3"};
    for (int n = 0; n < 8; ++n) {
        names[VUDU_REG_ST0 + n] = kSt[n];
        names[VUDU_REG_MM0 + n] = kMm[n];
        names[VUDU_REG_K0 + n] = kK[n];
        names[VUDU_REG_TMM0 + n] = kTmm[n];
        // Only four bound registers exist, so the shared eight-step loop fills them only for n
        // below 4.
        if (n < 4) names[VUDU_REG_BND0 + n] = kBnd[n];
    }
    constexpr const char* kXmm[32] = {"xmm0",  "xmm1",  "xmm2",  "xmm3",  "xmm4",  "xmm5",  "xmm6",  "xmm7",
                                      "xmm8",  "xmm9",  "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15",
                                      "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
                                      "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"};
    constexpr const char* kYmm[32] = {"ymm0",  "ymm1",  "ymm2",  "ymm3",  "ymm4",  "ymm5",  "ymm6",  "ymm7",
                                      "ymm8",  "ymm9",  "ymm10", "ymm11", "ymm12", "ymm13", "ymm14", "ymm15",
                                      "ymm16", "ymm17", "ymm18", "ymm19", "ymm20", "ymm21", "ymm22", "ymm23",
                                      "ymm24", "ymm25", "ymm26", "ymm27", "ymm28", "ymm29", "ymm30", "ymm31"};
    constexpr const char* kZmm[32] = {"zmm0",  "zmm1",  "zmm2",  "zmm3",  "zmm4",  "zmm5",  "zmm6",  "zmm7",
                                      "zmm8",  "zmm9",  "zmm10", "zmm11", "zmm12", "zmm13", "zmm14", "zmm15",
                                      "zmm16", "zmm17", "zmm18", "zmm19", "zmm20", "zmm21", "zmm22", "zmm23",
                                      "zmm24", "zmm25", "zmm26", "zmm27", "zmm28", "zmm29", "zmm30", "zmm31"};
    for (int n = 0; n < 32; ++n) {
        names[VUDU_REG_XMM0 + n] = kXmm[n];
        names[VUDU_REG_YMM0 + n] = kYmm[n];
        names[VUDU_REG_ZMM0 + n] = kZmm[n];
    }
    // Every write above runs in constant evaluation, so an index at or past VUDU_REG_COUNT stops
    // compilation instead of overrunning at run time.
    return names;
}();

}  // namespace vudu::detail
