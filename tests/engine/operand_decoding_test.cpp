// Register names, ModRM and SIB addressing, and the operand forms.
#include <gtest/gtest.h>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// The address most rows decode at; a RIP-relative target is counted from the end of the
// instruction, so "8B 05 10 00 00 00" in 64-bit code gives 0x401000 + 6 + 0x10 = 401016h.
constexpr uint64_t VA = 0x401000;

// Each row gives the bytes, the mode, the address, a block size where 0 means no limit, the
// expected length (0 when the block stops the decode), the text, and then the branch kind,
// condition and target.
TEST(Registers, NamesFromFieldsAndPrefixes) {
    // ModRM F0 has reg 6 and r/m 0, so a plain 88 names dh, while any REX turns reg 6 into sil,
    // and REX.R (44) turns it into r14L; REX.B (41) extends only r/m, and leaves the accumulator
    // form 05 printing eax.
    const Case cases[] = {
        {"88 F0", M32, VA, 0, 2, "mov al, dh", 0, 0, 0},
        {"40 88 F0", M64, VA, 0, 3, "mov al, sil", 0, 0, 0},
        {"44 88 F0", M64, VA, 0, 3, "mov al, r14L", 0, 0, 0},
        {"41 88 C0", M64, VA, 0, 3, "mov r8L, al", 0, 0, 0},
        {"41 88 F0", M64, VA, 0, 3, "mov r8L, sil", 0, 0, 0},
        {"89 C8", M32, VA, 0, 2, "mov eax, ecx", 0, 0, 0},
        {"66 89 C8", M32, VA, 0, 3, "mov ax, cx", 0, 0, 0},
        {"48 89 C8", M64, VA, 0, 3, "mov rax, rcx", 0, 0, 0},
        {"4D 89 C8", M64, VA, 0, 3, "mov r8, r9", 0, 0, 0},
        {"45 89 C8", M64, VA, 0, 3, "mov r8d, r9d", 0, 0, 0},
        {"66 45 89 C8", M64, VA, 0, 4, "mov r8w, r9w", 0, 0, 0},
        {"41 05 01 00 00 00", M64, VA, 0, 6, "add eax, 1h", 0, 0, 0},
        // The ModRM byte outside the block.
        {"89", M32, VA, 1, 0, "", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Memory forms in 32-bit code, in 16-bit addressing under 67, and in 64-bit code under REX and 67.
TEST(ModRm, MemoryForms32And16) {
    // An 8-bit displacement is sign-extended and printed with its sign, so 00 under mod 01 prints
    // "-0h" and 80 prints "-80h"; a lone disp32 prints unsigned with a 0 before a leading letter
    // (0FFFFFFF0h); under 67 in 32-bit code r/m 6 with mod 00 is a bare disp16 (1234h), and in
    // 64-bit code 67 gives 32-bit names such as ebx and r11d.
    const Case cases[] = {
        {"8B 00", M32, VA, 0, 2, "mov eax, dword ptr [eax]", 0, 0, 0},
        {"8B 05 00 30 40 00", M32, VA, 0, 6, "mov eax, dword ptr [403000h]", 0, 0, 0},
        {"8B 05 F0 FF FF FF", M32, VA, 0, 6, "mov eax, dword ptr [0FFFFFFF0h]", 0, 0, 0},
        {"8B 05 10 00 00 00", M32, VA, 0, 6, "mov eax, dword ptr [10h]", 0, 0, 0},
        {"8B 45 F8", M32, VA, 0, 3, "mov eax, dword ptr [ebp-8h]", 0, 0, 0},
        {"8B 45 08", M32, VA, 0, 3, "mov eax, dword ptr [ebp+8h]", 0, 0, 0},
        {"8B 45 0A", M32, VA, 0, 3, "mov eax, dword ptr [ebp+0Ah]", 0, 0, 0},
        {"8B 40 00", M32, VA, 0, 3, "mov eax, dword ptr [eax-0h]", 0, 0, 0},
        {"8B 40 80", M32, VA, 0, 3, "mov eax, dword ptr [eax-80h]", 0, 0, 0},
        {"8B 40 7F", M32, VA, 0, 3, "mov eax, dword ptr [eax+7Fh]", 0, 0, 0},
        {"8B 80 00 01 00 00", M32, VA, 0, 6, "mov eax, dword ptr [eax+100h]", 0, 0, 0},
        {"8B 80 00 FF FF FF", M32, VA, 0, 6, "mov eax, dword ptr [eax-100h]", 0, 0, 0},
        {"8B 80 00 00 00 80", M32, VA, 0, 6, "mov eax, dword ptr [eax-80000000h]", 0, 0, 0},
        {"67 8B 00", M32, VA, 0, 3, "mov eax, dword ptr [bx+si]", 0, 0, 0},
        {"67 8B 05", M32, VA, 0, 3, "mov eax, dword ptr [di]", 0, 0, 0},
        {"67 8B 06 34 12", M32, VA, 0, 5, "mov eax, dword ptr [1234h]", 0, 0, 0},
        {"67 8B 46 FE", M32, VA, 0, 4, "mov eax, dword ptr [bp-2h]", 0, 0, 0},
        {"67 8B 87 00 10", M32, VA, 0, 5, "mov eax, dword ptr [bx+1000h]", 0, 0, 0},
        {"67 8B 87 00 80", M32, VA, 0, 5, "mov eax, dword ptr [bx-8000h]", 0, 0, 0},
        {"48 8B 03", M64, VA, 0, 3, "mov rax, qword ptr [rbx]", 0, 0, 0},
        {"49 8B 03", M64, VA, 0, 3, "mov rax, qword ptr [r11]", 0, 0, 0},
        {"67 48 8B 03", M64, VA, 0, 4, "mov rax, qword ptr [ebx]", 0, 0, 0},
        {"67 41 8B 83 00 01 00 00", M64, VA, 0, 8, "mov eax, dword ptr [r11d+100h]", 0, 0, 0},
        {"41 8B 45 00", M64, VA, 0, 4, "mov eax, dword ptr [r13-0h]", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Guards: an 8-bit displacement is guarded at itself, wider ones at the byte
// after them, so a block ending right after a disp32 is refused.
TEST(ModRm, GuardPositions) {
    // The 3-byte "8B 45 F8" fits a block of 3 but not 2, while the 6-byte "8B 80 00 01 00 00"
    // needs a block of 7, hence the trailing 90; a SIB byte outside the block ("8B 04" in 2)
    // refuses too, and the SIB disp32 of "8B 04 85 ..." likewise needs one byte past it.
    const Case cases[] = {
        {"8B 45 F8", M32, VA, 3, 3, "mov eax, dword ptr [ebp-8h]", 0, 0, 0},
        {"8B 45 F8", M32, VA, 2, 0, "", 0, 0, 0},
        {"8B 80 00 01 00 00", M32, VA, 6, 0, "", 0, 0, 0},
        {"8B 80 00 01 00 00 90", M32, VA, 7, 6, "mov eax, dword ptr [eax+100h]", 0, 0, 0},
        {"8B 80 00 01", M32, VA, 4, 0, "", 0, 0, 0},
        {"8B 05 00 30 40 00", M32, VA, 6, 0, "", 0, 0, 0},
        {"67 8B 06 34 12", M32, VA, 5, 0, "", 0, 0, 0},
        {"67 8B 46 FE", M32, VA, 4, 4, "mov eax, dword ptr [bp-2h]", 0, 0, 0},
        {"67 8B 87 00 10", M32, VA, 5, 0, "", 0, 0, 0},
        {"8B 04 24", M32, VA, 3, 3, "mov eax, dword ptr [esp]", 0, 0, 0},
        {"8B 04", M32, VA, 2, 0, "", 0, 0, 0},
        {"8B 44 24 04", M32, VA, 4, 4, "mov eax, dword ptr [esp+4h]", 0, 0, 0},
        {"8B 44 24", M32, VA, 3, 0, "", 0, 0, 0},
        {"8B 84 24 00", M32, VA, 4, 0, "", 0, 0, 0},
        {"8B 84 24 00 01 00 00", M32, VA, 7, 0, "", 0, 0, 0},
        {"8B 04 85 00 30 40 00", M32, VA, 7, 0, "", 0, 0, 0},
        {"8B 04 85 00 30 40 00 90", M32, VA, 8, 7, "mov eax, dword ptr [403000h+eax*4]", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The target is the next instruction's address plus the displacement, so any immediate counts: "C7
// 05 10 00 00 00 01 00 00 00" is 10 bytes, giving 0x401000 + 10 + 0x10 = 40101Ah.
TEST(ModRm, RipRelative) {
    // For the wrap row 0xFFFFFFFFFFFFFFFE + 6 + 0 overflows to 4, and a negative displacement F0
    // FF FF FF gives 0x401006 - 0x10 = 400FF6h.
    const Case cases[] = {
        {"8B 05 10 00 00 00", M64, VA, 0, 6, "mov eax, dword ptr [401016h]", 0, 0, 0},
        {"48 8B 05 10 00 00 00", M64, VA, 0, 7, "mov rax, qword ptr [401017h]", 0, 0, 0},
        {"C7 05 10 00 00 00 01 00 00 00", M64, VA, 0, 10, "mov dword ptr [40101Ah], 1h", 0, 0, 0},
        {"8B 05 F0 FF FF FF", M64, VA, 0, 6, "mov eax, dword ptr [400FF6h]", 0, 0, 0},
        {"8B 05 00 01 00 00", M64, 0x140001000, 0, 6, "mov eax, dword ptr [140001106h]", 0, 0, 0},
        // The address wraps in 64 bits.
        {"8B 05 00 00 00 00", M64, 0xFFFFFFFFFFFFFFFE, 0, 6, "mov eax, dword ptr [4h]", 0, 0, 0},
        // With 67 the operand is still RIP-relative.
        {"67 8B 05 00 00 00 00", M64, VA, 0, 7, "mov eax, dword ptr [401007h]", 0, 0, 0},
        // The imul immediate, converted last, is not disturbed by the target.
        {"6B 05 00 00 00 00 02", M64, VA, 0, 7, "imul eax, dword ptr [401007h], 2h", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
    // VirtualAddress 0: the target is counted from where the bytes lie.
    const Decoded d = Decode(Hex("8B 05 10 00 00 00"), M64, 0, 0);
    // The snprintf fills this buffer with the target in upper-case hex and no padding.
    char expected[64];
    std::snprintf(expected, sizeof expected, "mov eax, dword ptr [%llXh]",
                  static_cast<unsigned long long>(d.codeAddress + 0x16));
    std::string text = expected;
    // Index 20 is the first hex digit after "mov eax, dword ptr [", which is 20 characters long;
    // when it is a letter a 0 goes in front, as the decoder writes 0FFFFFFF0h.
    if (text[20] > '9') text.insert(20, "0");
    EXPECT_EQ(d.text, text);
}

// A SIB byte holds scale (2 bits), index (3) and base (3): 8E is scale 4, index ecx, base esi.
TEST(Sib, BaseIndexScale) {
    // Index 4 means no index, so 24, 20 and 60 name only the base and the scale in 60 is dropped;
    // base 5 with mod 00 means a disp32 without base (85 gives 403000h+eax*4), but with mod 01 it
    // is ebp or, under REX.B, r13; REX.X extends the index, so 4A with 20 names r12.
    const Case cases[] = {
        {"8B 04 24", M32, VA, 0, 3, "mov eax, dword ptr [esp]", 0, 0, 0},
        {"8B 04 0C", M32, VA, 0, 3, "mov eax, dword ptr [esp+ecx]", 0, 0, 0},
        {"8B 04 8E", M32, VA, 0, 3, "mov eax, dword ptr [esi+ecx*4]", 0, 0, 0},
        {"8B 44 8E 10", M32, VA, 0, 4, "mov eax, dword ptr [esi+ecx*4+10h]", 0, 0, 0},
        {"8B 44 8E F0", M32, VA, 0, 4, "mov eax, dword ptr [esi+ecx*4-10h]", 0, 0, 0},
        {"8B 84 8E 00 01 00 00", M32, VA, 0, 7, "mov eax, dword ptr [esi+ecx*4+100h]", 0, 0, 0},
        {"8B 04 85 00 30 40 00", M32, VA, 0, 7, "mov eax, dword ptr [403000h+eax*4]", 0, 0, 0},
        {"8B 04 25 00 30 40 00", M32, VA, 0, 7, "mov eax, dword ptr [403000h]", 0, 0, 0},
        {"8B 44 25 08", M32, VA, 0, 4, "mov eax, dword ptr [ebp+8h]", 0, 0, 0},
        {"8B 04 20", M32, VA, 0, 3, "mov eax, dword ptr [eax]", 0, 0, 0},
        {"8B 04 60", M32, VA, 0, 3, "mov eax, dword ptr [eax]", 0, 0, 0},
        {"8B 04 D8", M32, VA, 0, 3, "mov eax, dword ptr [eax+ebx*8]", 0, 0, 0},
        {"43 8B 04 C7", M64, VA, 0, 4, "mov eax, dword ptr [r15+r8*8]", 0, 0, 0},
        {"4A 8B 04 20", M64, VA, 0, 4, "mov rax, qword ptr [rax+r12]", 0, 0, 0},
        {"41 8B 04 25 00 30 40 00", M64, VA, 0, 8, "mov eax, dword ptr [403000h]", 0, 0, 0},
        {"41 8B 44 25 08", M64, VA, 0, 5, "mov eax, dword ptr [r13+8h]", 0, 0, 0},
        {"67 8B 04 8E", M64, VA, 0, 4, "mov eax, dword ptr [esi+ecx*4]", 0, 0, 0},
        // The longest address expression: 32-bit base, scaled index, full negative displacement.
        {"67 47 8B 84 FD 00 00 00 80", M64, VA, 0, 9, "mov r8d, dword ptr [r13d+r15d*8-80000000h]", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The 66 prefix leaves byte forms such as "00 D8" unchanged but narrows word forms to ax and bx.
TEST(OperandForms, AllForms) {
    // Under REX.W an imm32 such as FF FF FF FF is printed as its 32 bits, 0FFFFFFFFh; the guarded
    // rows at the end show "04 FF" needing a block of 3 and the 5-byte "05 ..." needing 6.
    const Case cases[] = {
        {"00 D8", M32, VA, 0, 2, "add al, bl", 0, 0, 0},
        {"00 18", M32, VA, 0, 2, "add byte ptr [eax], bl", 0, 0, 0},
        {"02 18", M32, VA, 0, 2, "add bl, byte ptr [eax]", 0, 0, 0},
        {"66 00 D8", M32, VA, 0, 3, "add al, bl", 0, 0, 0},
        {"01 D8", M32, VA, 0, 2, "add eax, ebx", 0, 0, 0},
        {"66 01 18", M32, VA, 0, 3, "add word ptr [eax], bx", 0, 0, 0},
        {"48 01 18", M64, VA, 0, 3, "add qword ptr [rax], rbx", 0, 0, 0},
        {"03 18", M32, VA, 0, 2, "add ebx, dword ptr [eax]", 0, 0, 0},
        {"48 03 18", M64, VA, 0, 3, "add rbx, qword ptr [rax]", 0, 0, 0},
        {"04 FF", M32, VA, 0, 2, "add al, 0FFh", 0, 0, 0},
        {"05 78 56 34 12", M32, VA, 0, 5, "add eax, 12345678h", 0, 0, 0},
        {"66 05 34 12", M32, VA, 0, 4, "add ax, 1234h", 0, 0, 0},
        {"48 05 FF FF FF FF", M64, VA, 0, 6, "add rax, 0FFFFFFFFh", 0, 0, 0},
        {"C7 00 01 00 00 00", M32, VA, 0, 6, "mov dword ptr [eax], 1h", 0, 0, 0},
        {"66 C7 00 01 00", M32, VA, 0, 5, "mov word ptr [eax], 1h", 0, 0, 0},
        {"C7 C0 01 00 00 00", M32, VA, 0, 6, "mov eax, 1h", 0, 0, 0},
        {"48 C7 00 FF FF FF FF", M64, VA, 0, 7, "mov qword ptr [rax], 0FFFFFFFFh", 0, 0, 0},
        {"C7 44 24 04 00 00 00 00", M32, VA, 0, 8, "mov dword ptr [esp+4h], 0h", 0, 0, 0},
        // Immediates are guarded at the byte after them.
        {"04 FF", M32, VA, 2, 0, "", 0, 0, 0},
        {"04 FF 90", M32, VA, 3, 2, "add al, 0FFh", 0, 0, 0},
        {"05 78 56 34 12", M32, VA, 5, 0, "", 0, 0, 0},
        {"05 78 56 34 12 90", M32, VA, 6, 5, "add eax, 12345678h", 0, 0, 0},
        {"C7 00 01 00 00 00", M32, VA, 6, 0, "", 0, 0, 0},
        {"C7 00 01 00", M32, VA, 4, 0, "", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

}  // namespace
}  // namespace vudu::test
