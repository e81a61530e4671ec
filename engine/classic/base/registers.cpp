// Register names and the rules that choose them.
#include "engine/classic/base/registers.h"

#include "engine/classic/base/decoder_state.h"

namespace vudu {

alignas(8) constinit const RegisterNameTables RegisterNames = {
    .General =
        {
            {"al", "ax", "eax", "rax"},
            {"cl", "cx", "ecx", "rcx"},
            {"dl", "dx", "edx", "rdx"},
            {"bl", "bx", "ebx", "rbx"},
            {"ah", "sp", "esp", "rsp"},
            {"ch", "bp", "ebp", "rbp"},
            {"dh", "si", "esi", "rsi"},
            {"bh", "di", "edi", "rdi"},
            {"r8L", "r8w", "r8d", "r8"},
            {"r9L", "r9w", "r9d", "r9"},
            {"r10L", "r10w", "r10d", "r10"},
            {"r11L", "r11w", "r11d", "r11"},
            {"r12L", "r12w", "r12d", "r12"},
            {"r13L", "r13w", "r13d", "r13"},
            {"r14L", "r14w", "r14d", "r14"},
            {"r15L", "r15w", "r15d", "r15"},
        },
    .RexByte = {"spl", "bpl", "sil", "dil"},
    .FpuStack = {"st(0)", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"},
    .Control = {"cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7", "cr8", "cr9", "cr10", "cr11", "cr12",
                "cr13", "cr14", "cr15"},
    .Debug = {"dr0", "dr1", "dr2", "dr3", "dr4", "dr5", "dr6", "dr7", "dr8", "dr9", "dr10", "dr11", "dr12",
              "dr13", "dr14", "dr15"},
    .Mmx = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"},
    .Xmm = {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
            "xmm12", "xmm13", "xmm14", "xmm15"},
    .Segment = {"es", "cs", "ss", "ds", "fs", "gs", "seg?", "seg?"},
    .Address16Bases = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"},
};

}  // namespace vudu
