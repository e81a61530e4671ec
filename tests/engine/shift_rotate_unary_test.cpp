// Shift and rotate group (C0, C1, D0 to D3), unary group 3 (F6, F7) and
// group 4 (FE).
#include <gtest/gtest.h>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Base address for these rows; "C1 05 10 00 00 00 03" is 7 bytes with its immediate, so its target
// is 0x401000 + 7 + 0x10 = 401017h.
constexpr uint64_t VA = 0x401000;

// The ModRM reg field alone picks the member: C0, C8 and on up to F8 are mod 3 with r/m eax and
// reg 0 to 7, and reg 6 prints as sal.
TEST(ShiftRotateUnary, Group2EveryMember) {
    const Case cases[] = {
        {"C1 C0 01", M32, VA, 0, 3, "rol eax, 1h", 0, 0, 0},
        {"C1 C8 01", M32, VA, 0, 3, "ror eax, 1h", 0, 0, 0},
        {"C1 D0 01", M32, VA, 0, 3, "rcl eax, 1h", 0, 0, 0},
        {"C1 D8 01", M32, VA, 0, 3, "rcr eax, 1h", 0, 0, 0},
        {"C1 E0 01", M32, VA, 0, 3, "shl eax, 1h", 0, 0, 0},
        {"C1 E8 01", M32, VA, 0, 3, "shr eax, 1h", 0, 0, 0},
        {"C1 F0 01", M32, VA, 0, 3, "sal eax, 1h", 0, 0, 0},
        {"C1 F8 01", M32, VA, 0, 3, "sar eax, 1h", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// C0 and C1 take an 8-bit count, D0 and D1 print an implied count of 1h, and D2 and D3 use cl; 66
// narrows C1 and D1 to word size but leaves the byte forms C0 and D0 alone.
TEST(ShiftRotateUnary, Group2Forms) {
    // "D1 05 10 00 00 00" has no immediate, so its target is 0x401000 + 6 + 0x10 = 401016h, one
    // less than the C1 row with its count byte.
    const Case cases[] = {
        {"C0 E0 04", M32, VA, 0, 3, "shl al, 4h", 0, 0, 0},
        {"C0 F0 01", M32, VA, 0, 3, "sal al, 1h", 0, 0, 0},
        {"C0 00 FF", M32, VA, 0, 3, "rol byte ptr [eax], 0FFh", 0, 0, 0},
        {"66 C0 E0 04", M32, VA, 0, 4, "shl al, 4h", 0, 0, 0},
        {"C1 E0 04", M32, VA, 0, 3, "shl eax, 4h", 0, 0, 0},
        {"66 C1 E0 04", M32, VA, 0, 4, "shl ax, 4h", 0, 0, 0},
        {"48 C1 E0 04", M64, VA, 0, 4, "shl rax, 4h", 0, 0, 0},
        {"C1 64 24 04 03", M32, VA, 0, 5, "shl dword ptr [esp+4h], 3h", 0, 0, 0},
        {"C1 05 10 00 00 00 03", M64, VA, 0, 7, "rol dword ptr [401017h], 3h", 0, 0, 0},
        {"D0 E0", M32, VA, 0, 2, "shl al, 1h", 0, 0, 0},
        {"40 D0 E6", M64, VA, 0, 3, "shl sil, 1h", 0, 0, 0},
        {"D1 38", M32, VA, 0, 2, "sar dword ptr [eax], 1h", 0, 0, 0},
        {"66 D1 20", M32, VA, 0, 3, "shl word ptr [eax], 1h", 0, 0, 0},
        {"D1 05 10 00 00 00", M64, VA, 0, 6, "rol dword ptr [401016h], 1h", 0, 0, 0},
        {"D2 00", M32, VA, 0, 2, "rol byte ptr [eax], cl", 0, 0, 0},
        {"41 D2 C0", M64, VA, 0, 3, "rol r8L, cl", 0, 0, 0},
        {"D3 E8", M32, VA, 0, 2, "shr eax, cl", 0, 0, 0},
        {"48 D3 20", M64, VA, 0, 3, "shl qword ptr [rax], cl", 0, 0, 0},
        {"F0 D3 20", M32, VA, 0, 3, "Lock shl dword ptr [eax], cl", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Reg 0 is test with an immediate (8 bits for F6, 16 or 32 for F7, kept at 32 bits under REX.W),
// and reg 2 to 7 are not, neg, mul, imul, div and idiv.
TEST(ShiftRotateUnary, Group3) {
    const Case cases[] = {
        {"F6 00 05", M32, VA, 0, 3, "test byte ptr [eax], 5h", 0, 0, 0},
        {"F6 C0 05", M32, VA, 0, 3, "test al, 5h", 0, 0, 0},
        {"F6 45 08 FF", M32, VA, 0, 4, "test byte ptr [ebp+8h], 0FFh", 0, 0, 0},
        {"F7 C0 78 56 34 12", M32, VA, 0, 6, "test eax, 12345678h", 0, 0, 0},
        {"F7 00 78 56 34 12", M32, VA, 0, 6, "test dword ptr [eax], 12345678h", 0, 0, 0},
        {"66 F7 00 34 12", M32, VA, 0, 5, "test word ptr [eax], 1234h", 0, 0, 0},
        {"66 F7 C1 34 12", M32, VA, 0, 5, "test cx, 1234h", 0, 0, 0},
        {"48 F7 00 78 56 34 12", M64, VA, 0, 7, "test qword ptr [rax], 12345678h", 0, 0, 0},
        {"48 F7 C0 FF FF FF FF", M64, VA, 0, 7, "test rax, 0FFFFFFFFh", 0, 0, 0},
        {"F7 05 10 00 00 00 78 56 34 12", M64, VA, 0, 10, "test dword ptr [40101Ah], 12345678h", 0, 0, 0},
        {"F6 D0", M32, VA, 0, 2, "not al", 0, 0, 0},
        {"F7 D8", M32, VA, 0, 2, "neg eax", 0, 0, 0},
        {"66 F7 D8", M32, VA, 0, 3, "neg ax", 0, 0, 0},
        {"48 F7 D8", M64, VA, 0, 3, "neg rax", 0, 0, 0},
        {"F7 20", M32, VA, 0, 2, "mul dword ptr [eax]", 0, 0, 0},
        {"F7 E8", M32, VA, 0, 2, "imul eax", 0, 0, 0},
        {"F6 30", M32, VA, 0, 2, "div byte ptr [eax]", 0, 0, 0},
        {"F7 38", M32, VA, 0, 2, "idiv dword ptr [eax]", 0, 0, 0},
        {"48 F7 7D F8", M64, VA, 0, 4, "idiv qword ptr [rbp-8h]", 0, 0, 0},
        {"F6 C8", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"F7 08", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"F0 F7 08", M64, VA, 0, -1, "??? ", 5, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Only reg 0 (inc) and reg 1 (dec) decode; reg 2 (10) and reg 7 (38) give -1 with kind 5; 66
// leaves the byte operand as it is, and REX 40 turns r/m 7 into dil.
TEST(ShiftRotateUnary, Group4) {
    const Case cases[] = {
        {"FE C0", M32, VA, 0, 2, "inc al", 0, 0, 0},
        {"FE C9", M32, VA, 0, 2, "dec cl", 0, 0, 0},
        {"FE 08", M32, VA, 0, 2, "dec byte ptr [eax]", 0, 0, 0},
        {"66 FE 00", M32, VA, 0, 3, "inc byte ptr [eax]", 0, 0, 0},
        {"40 FE C7", M64, VA, 0, 3, "inc dil", 0, 0, 0},
        {"FE 10", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"FE 38", M64, VA, 0, -1, "??? ", 5, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Each guarded form with the block ending on its last byte and one byte
// earlier: the immediates of C0, C1, F6 and F7 are guarded at the byte after
// them; D0 to D3 and the one-operand members read nothing after the ModRM
// bytes.
TEST(ShiftRotateUnary, GuardBoundaries) {
    // "C0 00 05 90" is refused in a block of 3 though the instruction is 3 bytes long, because its
    // count byte at offset 2 is guarded at offset 3; "D1 38" fits a block of exactly 2, and "FE
    // 10" in a block of 2 reaches the refused member and returns -1 rather than 0.
    const Case cases[] = {
        {"C0 00 05 90", M32, VA, 1, 0, "", 0, 0, 0},
        {"C0 00 05 90", M32, VA, 2, 0, "", 0, 0, 0},
        {"C0 00 05 90", M32, VA, 3, 0, "", 0, 0, 0},
        {"C0 00 05 90", M32, VA, 4, 3, "rol byte ptr [eax], 5h", 0, 0, 0},
        {"C1 45 08 05 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"C1 45 08 05 90", M32, VA, 5, 4, "rol dword ptr [ebp+8h], 5h", 0, 0, 0},
        {"D1 38", M32, VA, 1, 0, "", 0, 0, 0},
        {"D1 38", M32, VA, 2, 2, "sar dword ptr [eax], 1h", 0, 0, 0},
        {"D0 78 08", M32, VA, 2, 0, "", 0, 0, 0},
        {"D0 78 08", M32, VA, 3, 3, "sar byte ptr [eax+8h], 1h", 0, 0, 0},
        {"D3 B8 00 01 00 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"D3 B8 00 01 00 00 90", M32, VA, 7, 6, "sar dword ptr [eax+100h], cl", 0, 0, 0},
        {"D2 E0", M32, VA, 2, 2, "shl al, cl", 0, 0, 0},
        {"F6 00 05 90", M32, VA, 2, 0, "", 0, 0, 0},
        {"F6 00 05 90", M32, VA, 3, 0, "", 0, 0, 0},
        {"F6 00 05 90", M32, VA, 4, 3, "test byte ptr [eax], 5h", 0, 0, 0},
        {"F7 00 78 56 34 12 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"F7 00 78 56 34 12 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"F7 00 78 56 34 12 90", M32, VA, 7, 6, "test dword ptr [eax], 12345678h", 0, 0, 0},
        {"66 F7 00 34 12 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"66 F7 00 34 12 90", M32, VA, 6, 5, "test word ptr [eax], 1234h", 0, 0, 0},
        {"F6 10", M32, VA, 1, 0, "", 0, 0, 0},
        {"F6 10", M32, VA, 2, 2, "not byte ptr [eax]", 0, 0, 0},
        {"F7 D8", M32, VA, 1, 0, "", 0, 0, 0},
        {"F7 D8", M32, VA, 2, 2, "neg eax", 0, 0, 0},
        {"FE C0", M32, VA, 1, 0, "", 0, 0, 0},
        {"FE C0", M32, VA, 2, 2, "inc al", 0, 0, 0},
        {"FE 10", M32, VA, 2, -1, "??? ", 5, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

}  // namespace
}  // namespace vudu::test
