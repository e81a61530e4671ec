// The classic engine's register names, in one object.
#include "engine/classic/base/registers.h"

#include "engine/classic/base/decoder_state.h"
#include "engine/common/register_names.h"

namespace vudu {

namespace {

// The low bytes of r8 to r15 as the classic texts spell them.
constexpr const char* kExtendedByteNames[8] = {"r8L", "r9L", "r10L", "r11L", "r12L", "r13L", "r14L", "r15L"};

constexpr RegisterNameTables MakeRegisterNames() {
    // The general and segment registers are filled in below, from the names
    // both decoders share.
    RegisterNameTables names = {
        .General = {},
        .RexByte = {},
        .FpuStack = {"st(0)", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"},
        .Control = {"cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7", "cr8", "cr9", "cr10", "cr11",
                    "cr12", "cr13", "cr14", "cr15"},
        .Debug = {"dr0", "dr1", "dr2", "dr3", "dr4", "dr5", "dr6", "dr7", "dr8", "dr9", "dr10", "dr11",
                  "dr12", "dr13", "dr14", "dr15"},
        .Mmx = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"},
        .Xmm = {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"},
        .Segment = {},
        .Address16Bases = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"},
    };
    for (unsigned n = 0; n < 16; ++n) {
        names.General[n][0] = n < 8 ? kByteRegisterNames[n] : kExtendedByteNames[n - 8];
        names.General[n][1] = kWordRegisterNames[n];
        names.General[n][2] = kDwordRegisterNames[n];
        names.General[n][3] = kQwordRegisterNames[n];
    }
    for (unsigned n = 0; n < 4; ++n) names.RexByte[n] = kRexByteRegisterNames[n];
    for (unsigned n = 0; n < 8; ++n) names.Segment[n] = n < 6 ? kSegmentRegisterNames[n] : "seg?";
    return names;
}

}  // namespace

alignas(8) constinit const RegisterNameTables RegisterNames = MakeRegisterNames();

}  // namespace vudu
