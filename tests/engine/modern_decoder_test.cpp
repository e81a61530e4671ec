// The modern instruction set: today's texts for what classic mode shows its own way, the
// extensions classic mode does not decode, the processor's length rules, the new branches, and
// reads that stop at the block's end.
#include <gtest/gtest.h>

#include "guarded_block.h"

namespace vudu::test {
namespace {

constexpr uint64_t VA = 0x401000;

Case Modern(const char* hex, uint32_t mode, int32_t length, const char* text) {
    return Case{hex, mode, VA, 0, length, text, 0, 0, 0};
}
Case Branch(const char* hex, uint32_t mode, int32_t length, const char* text, int32_t kind, int32_t condition,
            uint64_t target) {
    return Case{hex, mode, VA, 0, length, text, kind, condition, target};
}
Case NotAnInstruction(const char* hex, uint32_t mode) {
    return Case{hex, mode, VA, 0, -1, "???", VUDU_BRANCH_UNDEFINED, 0, 0};
}

TEST(ModernDecoder, TodaysTextsWhereClassicShowsItsOwn) {
    ExpectCases(
        {
            Modern("65 48 8B 04 25 30 00 00 00", M64, 9, "mov rax, qword ptr gs:[30h]"),
            Modern("48 83 E4 F0", M64, 4, "and rsp, 0FFFFFFFFFFFFFFF0h"),
            Modern("6A FF", M64, 2, "push 0FFFFFFFFFFFFFFFFh"),
            Modern("66 83 C0 FF", M32, 4, "add ax, 0FFFFh"),
            Modern("F3 48 AB", M64, 3, "rep stosq"),
            Modern("48 0F C7 08", M64, 4, "cmpxchg16b xmmword ptr [rax]"),
            Modern("66 48 0F 6E C0", M64, 5, "movq xmm0, rax"),
            Modern("41 88 C0", M64, 3, "mov r8b, al"),
            Modern("8B 44 24 00", M64, 4, "mov eax, dword ptr [rsp]"),
            Modern("66 0F 6C C1", M64, 4, "punpcklqdq xmm0, xmm1"),
            Modern("DF E0", M64, 2, "fnstsw ax"),
            Modern("D5 0A", M32, 2, "aad 0Ah"),
            Modern("D6", M32, 1, "salc"),
            NotAnInstruction("D6", M64),
            Branch("C3", M64, 1, "ret", VUDU_BRANCH_RETURN, 0, 0),
            // Segment overrides: all in 32-bit code, fs and gs in 64-bit code where the others do nothing.
            Modern("2E 8B 00", M32, 3, "mov eax, dword ptr cs:[eax]"),
            Modern("2E 8B 00", M64, 3, "mov eax, dword ptr [rax]"),
            Modern("64 A1 00 00 00 00", M32, 6, "mov eax, dword ptr fs:[0h]"),
            Modern("67 8B 00", M32, 3, "mov eax, dword ptr [bx+si]"),
            Modern("48 8B 05 10 00 00 00", M64, 7, "mov rax, qword ptr [401017h]"),
            // An operand the text does not name shows its override as a word before the mnemonic;
            // the destination of a string instruction (es:[edi]) takes none.
            Modern("64 AC", M32, 2, "fs lodsb"),
            Modern("26 F3 A4", M32, 3, "rep es movsb"),
            Modern("65 F3 48 A5", M64, 4, "rep gs movsq"),
            Modern("3E AC", M64, 2, "lodsb"),
            Modern("64 AA", M32, 2, "stosb"),
            Modern("65 D7", M64, 2, "gs xlat"),
            Modern("64 66 0F F7 C1", M32, 5, "fs maskmovdqu xmm0, xmm1"),
        },
        DisasmModern);
}

TEST(ModernDecoder, ExtensionsBeyondClassic) {
    ExpectCases(
        {
            Modern("F3 0F 1E FA", M64, 4, "endbr64"),
            Modern("F3 0F BC C0", M64, 4, "tzcnt eax, eax"),
            Modern("F3 0F B8 C0", M64, 4, "popcnt eax, eax"),
            Modern("0F 01 D0", M64, 3, "xgetbv"),
            Modern("48 0F C7 F0", M64, 4, "rdrand rax"),
            Modern("0F 38 F0 00", M64, 4, "movbe eax, dword ptr [rax]"),
            Modern("66 0F 3A 0F C1 08", M64, 6, "palignr xmm0, xmm1, 8h"),
            Modern("C5 F8 77", M64, 3, "vzeroupper"),
            Modern("C5 FE 6F 44 24 20", M64, 6, "vmovdqu ymm0, ymmword ptr [rsp+20h]"),
            Modern("C4 E3 FB F0 C1 05", M64, 6, "rorx rax, rcx, 5h"),
            Modern("C4 E2 78 F2 C1", M64, 5, "andn eax, eax, ecx"),
            Modern("C4 E2 79 18 05 00 00 00 00", M64, 9, "vbroadcastss xmm0, dword ptr [401009h]"),
            Modern("C4 E3 69 4A C1 30", M64, 6, "vblendvps xmm0, xmm2, xmm1, xmm3"),
            Modern("C4 E2 6D 92 04 88", M64, 6, "vgatherdps ymm0, dword ptr [rax+ymm1*4], ymm2"),
            Modern("C4 E2 E9 92 04 88", M64, 6, "vgatherdpd xmm0, qword ptr [rax+xmm1*4], xmm2"),
            // In 32-bit code C4 and C5 are VEX only before a register-form byte; else les and lds.
            Modern("C5 F8 77", M32, 3, "vzeroupper"),
            Modern("C4 00", M32, 2, "les eax, fword ptr [eax]"),
        },
        DisasmModern);
}

TEST(ModernDecoder, FormsAsTheManualsDefineThem) {
    ExpectCases(
        {
            Modern("F3 0F 09", M64, 3, "wbnoinvd"),
            Modern("0F 09", M64, 2, "wbinvd"),
            // The instruction prefetches need a RIP-relative address; other forms are the hint nop.
            Modern("0F 18 3D 00 00 00 00", M64, 7, "prefetchit0 byte ptr [401007h]"),
            Modern("41 0F 18 35 10 00 00 00", M64, 8, "prefetchit1 byte ptr [401018h]"),
            Modern("0F 18 38", M64, 3, "nop dword ptr [rax]"),
            Modern("0F 18 7D 00", M64, 4, "nop dword ptr [rbp]"),
            Modern("0F 18 3D 00 00 00 00", M32, 7, "nop dword ptr [0h]"),
            Modern("F3 0F 18 3D 00 00 00 00", M64, 8, "nop dword ptr [401008h]"),
            // bndmk, bndldx and bndstx take no RIP-relative address; the bound checks do.
            NotAnInstruction("F3 0F 1B 05 00 00 00 00", M64),
            NotAnInstruction("0F 1A 05 00 00 00 00", M64),
            NotAnInstruction("0F 1B 05 00 00 00 00", M64),
            Modern("0F 1A 05 00 00 00 00", M32, 7, "bndldx bnd0, [0h]"),
            Modern("F3 0F 1A 05 00 00 00 00", M64, 8, "bndcl bnd0, [401008h]"),
            Modern("F3 0F C7 F0", M64, 4, "senduipi rax"),
            Modern("F3 41 0F C7 F0", M64, 5, "senduipi r8"),
            // lar and lsl read a selector from a 32-bit register whatever their destination.
            Modern("48 0F 02 C3", M64, 4, "lar rax, ebx"),
            Modern("48 0F 03 C3", M64, 4, "lsl rax, ebx"),
            Modern("66 48 0F 02 C3", M64, 5, "lar rax, ebx"),
            Modern("48 0F 02 03", M64, 4, "lar rax, word ptr [rbx]"),
            Modern("66 0F 02 C3", M32, 4, "lar ax, bx"),
            // Outside 64-bit code W1 cannot ask for a 64-bit integer: the half-precision conversions
            // take the 32-bit form, as the single and double ones do.
            Modern("62 F5 D6 08 2A C0", M32, 6, "vcvtsi2sh xmm0, xmm5, eax"),
            Modern("62 F5 D6 08 7B C0", M32, 6, "vcvtusi2sh xmm0, xmm5, eax"),
            Modern("62 F5 FE 08 2D C0", M32, 6, "vcvtsh2si eax, xmm0"),
            Modern("62 F5 FE 08 2C C0", M32, 6, "vcvttsh2si eax, xmm0"),
            Modern("62 F5 FE 08 79 C0", M32, 6, "vcvtsh2usi eax, xmm0"),
            Modern("62 F5 FE 08 78 C0", M32, 6, "vcvttsh2usi eax, xmm0"),
            Modern("62 F5 FE 08 2D C0", M64, 6, "vcvtsh2si rax, xmm0"),
            Modern("62 F1 D6 08 2A C0", M32, 6, "vcvtsi2ss xmm0, xmm5, eax"),
            // Outside 64-bit code vvvv's top bit is ignored for mask registers as for vector ones.
            Modern("C4 E1 24 45 D4", M32, 5, "korw k2, k3, k4"),
            NotAnInstruction("C4 E1 24 45 D4", M64),
        },
        DisasmModern);
}

TEST(ModernDecoder, TodaysExtensions) {
    ExpectCases(
        {
            Modern("F3 0F 3A F0 C0 05", M32, 6, "hreset 5h"),
            NotAnInstruction("F3 0F 3A F0 C1 05", M64),
            Modern("0F 01 C6", M32, 3, "wrmsrns"),
            Modern("F2 0F 01 C6", M64, 4, "rdmsrlist"),
            Modern("F3 0F 01 C6", M64, 4, "wrmsrlist"),
            NotAnInstruction("F3 0F 01 C6", M32),
            Branch("F2 0F 01 CA", M64, 4, "erets", VUDU_BRANCH_RETURN, 0, 0),
            Branch("F3 0F 01 CA", M64, 4, "eretu", VUDU_BRANCH_RETURN, 0, 0),
            NotAnInstruction("F2 0F 01 CA", M32),
            Modern("0F 01 CA", M64, 3, "clac"),
            Modern("F2 48 0F 00 F3", M64, 5, "lkgs bx"),
            Modern("F2 0F 00 30", M64, 4, "lkgs word ptr [rax]"),
            NotAnInstruction("F2 0F 00 30", M32),
            Modern("F3 0F 01 D9", M32, 4, "vmgexit"),
            Modern("F2 0F 01 D9", M64, 4, "vmgexit"),
            Modern("0F 01 D9", M64, 3, "vmmcall"),
            Modern("F3 0F 01 FD", M64, 4, "rmpquery"),
            Modern("0F 01 FD", M64, 3, "rdpru"),
            // The remote atomics take memory only and no lock prefix; W gives 64 bits.
            Modern("0F 38 FC 08", M32, 4, "aadd dword ptr [eax], ecx"),
            Modern("66 0F 38 FC 08", M64, 5, "aand dword ptr [rax], ecx"),
            Modern("F2 4C 0F 38 FC 08", M64, 6, "aor qword ptr [rax], r9"),
            Modern("F3 0F 38 FC 08", M64, 5, "axor dword ptr [rax], ecx"),
            NotAnInstruction("0F 38 FC C8", M64),
            NotAnInstruction("F0 0F 38 FC 08", M64),
            Modern("C4 E2 F9 E6 04 88", M64, 6, "cmpbexadd qword ptr [rax+rcx*4], rax, rax"),
            Modern("C4 62 31 E0 05 10 00 00 00", M64, 9, "cmpoxadd dword ptr [401019h], r8d, r9d"),
            Modern("C4 E2 69 EF 08", M64, 5, "cmpnlexadd dword ptr [rax], ecx, edx"),
            NotAnInstruction("C4 E2 69 EF C8", M64),
            NotAnInstruction("C4 E2 6D EF 08", M64),
            Modern("C4 E2 F5 B4 C2", M32, 5, "vpmadd52luq ymm0, ymm1, ymm2"),
            Modern("C4 E2 F1 B5 00", M64, 5, "vpmadd52huq xmm0, xmm1, xmmword ptr [rax]"),
            NotAnInstruction("C4 E2 71 B4 C2", M64),
            Modern("C4 E2 77 50 C2", M64, 5, "vpdpbssd ymm0, ymm1, ymm2"),
            Modern("C4 E2 72 51 C2", M32, 5, "vpdpbsuds xmm0, xmm1, xmm2"),
            Modern("C4 E2 70 50 C2", M64, 5, "vpdpbuud xmm0, xmm1, xmm2"),
            Modern("C4 E2 71 50 C2", M64, 5, "vpdpbusd xmm0, xmm1, xmm2"),
            Modern("C4 E2 7D B0 00", M64, 5, "vcvtneeph2ps ymm0, ymmword ptr [rax]"),
            Modern("C4 E2 7B B0 00", M32, 5, "vcvtneobf162ps xmm0, xmmword ptr [eax]"),
            Modern("C4 E2 7E B1 00", M64, 5, "vbcstnebf162ps ymm0, word ptr [rax]"),
            NotAnInstruction("C4 E2 79 B1 C0", M64),
            Modern("C4 E2 7E 72 00", M64, 5, "vcvtneps2bf16 xmm0, ymmword ptr [rax]"),
            Modern("C4 E2 7A 72 C1", M32, 5, "vcvtneps2bf16 xmm0, xmm1"),
            Modern("C4 E2 7B 5C D1", M64, 5, "tdpfp16ps tmm2, tmm1, tmm0"),
            NotAnInstruction("C4 E2 73 5C D1", M64),
        },
        DisasmModern);
}

TEST(ModernDecoder, RegistersThatMustDifferCompareAsTheProcessorReadsThem) {
    ExpectCases(
        {
            // In 32-bit code vvvv 1011 is xmm3, the destination: the complex multiply-add faults.
            NotAnInstruction("62 C6 27 28 57 9D 00 00 00 00", M32),
            NotAnInstruction("62 C6 67 28 57 9D 00 00 00 00", M32),
            Modern("62 C6 2F 28 57 9D 00 00 00 00", M32, 10, "vfcmaddcsh xmm3, xmm2, dword ptr [ebp]"),
            // A VEX gather's mask may be neither destination nor index, xmm8 being xmm0 there.
            NotAnInstruction("C4 E2 39 92 04 88", M32),
            NotAnInstruction("C4 E2 31 92 04 88", M32),
            Modern("C4 E2 61 92 04 88", M32, 6, "vgatherdps xmm0, dword ptr [eax+xmm1*4], xmm3"),
            Modern("C4 E2 39 92 04 88", M64, 6, "vgatherdps xmm0, dword ptr [rax+xmm1*4], xmm8"),
            // A tile dot product's three tiles all differ.
            NotAnInstruction("C4 E2 73 5E C1", M64),
            NotAnInstruction("C4 E2 73 5E CA", M64),
            NotAnInstruction("C4 E2 6B 5E C0", M64),
            Modern("C4 E2 6B 5E C1", M64, 5, "tdpbssd tmm0, tmm1, tmm2"),
        },
        DisasmModern);
}

TEST(ModernDecoder, LengthRulesOfTheProcessor) {
    ExpectCases(
        {
            // Fifteen bytes at most, prefixes included.
            Modern("2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 90", M64, 15, "nop"),
            NotAnInstruction("2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 90", M64),
            // REX counts only right before the opcode.
            Modern("48 66 01 C0", M64, 4, "add ax, ax"),
            Modern("66 48 01 C0", M64, 4, "add rax, rax"),
            // lock only with a memory destination of a lockable instruction; VEX takes no legacy prefix.
            Modern("F0 01 00", M64, 3, "lock add dword ptr [rax], eax"),
            NotAnInstruction("F0 01 C0", M64),
            NotAnInstruction("F0 8B 00", M64),
            NotAnInstruction("66 C5 F8 77", M64),
            // A prefix the instruction does not use is part of it.
            Branch("F3 C3", M64, 2, "ret", VUDU_BRANCH_RETURN, 0, 0),
        },
        DisasmModern);
}

TEST(ModernDecoder, BranchOutputs) {
    ExpectCases(
        {
            Branch("E3 00", M64, 2, "jrcxz 401002h", VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_CX_ZERO,
                   0x401002),
            Branch("67 E3 00", M64, 3, "jecxz 401003h", VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_CX_ZERO,
                   0x401003),
            Branch("F2 E9 00 00 00 00", M64, 6, "bnd jmp 401006h", VUDU_BRANCH_JUMP, 0, 0x401006),
            Branch("C7 F8 10 00 00 00", M64, 6, "xbegin 401016h", VUDU_BRANCH_CONDITIONAL, 0, 0x401016),
            Branch("3E FF E0", M64, 3, "notrack jmp rax", VUDU_BRANCH_JUMP, 0, 0),
            Branch("0F 84 10 00 00 00", M32, 6, "jz 401016h", VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_EQUAL,
                   0x401016),
            // 66 is ignored by near branches in 64-bit code, and cuts the target to 16 bits in 32-bit code.
            Branch("66 E8 00 00 00 00", M64, 6, "call 401006h", VUDU_BRANCH_CALL, 0, 0x401006),
            Branch("66 E8 00 00", M32, 4, "call 1004h", VUDU_BRANCH_CALL, 0, 0x1004),
            Branch("F2 C3", M64, 2, "bnd ret", VUDU_BRANCH_RETURN, 0, 0),
        },
        DisasmModern);
}

TEST(ModernDecoder, ReadsStopAtTheBlock) {
    ExpectCases(
        {
            Refused("C5 F8 77", M64, 2),
            Refused("0F 38 F0 00", M64, 3),
            Refused("8B 80 00 00 00 00", M32, 5),
            Refused("66", M64, 1),
            Refused("C7 F8 10 00 00 00", M64, 5),
            // A VEX, EVEX or XOP prefix cut short, and in 32-bit code the byte that decides
            // between it and les, lds, bound or pop, which all need it too.
            Refused("C5", M64, 1),
            Refused("C5 F8", M64, 2),
            Refused("C4 E1 78", M64, 3),
            Refused("62 F1 7C 48", M64, 4),
            Refused("8F E8 78", M64, 3),
            Refused("C4", M32, 1),
            Refused("C5", M32, 1),
            Refused("62", M32, 1),
            Refused("8F", M32, 1),
            Refused("C4 E1 78", M32, 3),
            Refused("62 F1 7C 48", M32, 4),
            Refused("8F E8 78", M32, 3),
            Refused("C4 05 00 00", M32, 4),
            // The block may end right after the instruction: nothing past it is read.
            Case{"8B 80 00 00 00 00", M32, VA, 6, 6, "mov eax, dword ptr [eax]", 0, 0, 0},
        },
        DisasmModern);
}

}  // namespace
}  // namespace vudu::test
