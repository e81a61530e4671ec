// Fixed-text one-byte instructions and the arithmetic and logic family.
#include <gtest/gtest.h>

#include "guarded_block.h"

namespace vudu::test {
namespace {

constexpr uint64_t VA = 0x401000;

// Rows give bytes, mode, address, a block-end offset, the expected length and text, then three
// branch fields. The four BCD adjusts and D4 have length -1 in 64-bit code. A 66 prefix turns 98
// and 99 into cbw and cwd, and 48 turns them into cdqe and cqo. aad shows no immediate, so D5 0A
// and D5 07 give the same text.
TEST(FixedText, TextsLengthsAndModes) {
    const Case cases[] = {
        {"27", M32, VA, 0, 1, "daa", 0, 0, 0},      {"2F", M32, VA, 0, 1, "das", 0, 0, 0},
        {"37", M32, VA, 0, 1, "aaa", 0, 0, 0},      {"3F", M32, VA, 0, 1, "aas", 0, 0, 0},
        {"37", M64, VA, 0, -1, "??? ", 7, 0, 0},    {"27", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"D5 0A", M32, VA, 0, 2, "aad", 0, 0, 0},   {"D5 07", M32, VA, 0, 2, "aad", 0, 0, 0},
        {"D4", M32, VA, 1, 2, "aam", 0, 0, 0},      {"D4 0A", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"98", M32, VA, 0, 1, "cwde ", 0, 0, 0},    {"66 98", M32, VA, 0, 2, "cbw ", 0, 0, 0},
        {"48 98", M64, VA, 0, 2, "cdqe ", 0, 0, 0}, {"99", M32, VA, 0, 1, "cdq ", 0, 0, 0},
        {"66 99", M32, VA, 0, 2, "cwd ", 0, 0, 0},  {"48 99", M64, VA, 0, 2, "cqo ", 0, 0, 0},
        {"9B", M64, VA, 0, 1, "wait ", 0, 0, 0},    {"9E", M32, VA, 0, 1, "sahf", 0, 0, 0},
        {"9F", M32, VA, 0, 1, "lahf", 0, 0, 0},     {"D6", M64, VA, 0, 1, "salc", 0, 0, 0},
        {"D7", M32, VA, 0, 1, "xlat", 0, 0, 0},     {"F4", M32, VA, 0, 1, "hlt", 0, 0, 0},
        {"F5", M32, VA, 0, 1, "cmc ", 0, 0, 0},     {"F8", M32, VA, 0, 1, "clc ", 0, 0, 0},
        {"F9", M32, VA, 0, 1, "stc ", 0, 0, 0},     {"FA", M32, VA, 0, 1, "cli", 0, 0, 0},
        {"FB", M32, VA, 0, 1, "sti ", 0, 0, 0},     {"FC", M32, VA, 0, 1, "cld ", 0, 0, 0},
        {"FD", M32, VA, 0, 1, "std ", 0, 0, 0},     {"F0 F5", M32, VA, 0, 2, "Lock cmc ", 0, 0, 0},
    };
    // Each row is checked on its own, so a failing row does not hide the ones after it.
    for (const Case& c : cases) ExpectCase(c);
}

// Register, memory and accumulator-immediate forms. With 66, opcode 3D takes a two-byte immediate:
// 66 3D 34 12 is four bytes, where 3D alone would read four immediate bytes.
TEST(Arithmetic, TwoOperandFamilyAndTest) {
    const Case cases[] = {
        {"00 D8", M32, VA, 0, 2, "add al, bl", 0, 0, 0},
        {"31 C0", M32, VA, 0, 2, "xor eax, eax", 0, 0, 0},
        {"3B 45 08", M32, VA, 0, 3, "cmp eax, dword ptr [ebp+8h]", 0, 0, 0},
        {"28 18", M32, VA, 0, 2, "sub byte ptr [eax], bl", 0, 0, 0},
        {"0C 80", M32, VA, 0, 2, "or al, 80h", 0, 0, 0},
        {"25 FF 00 00 00", M32, VA, 0, 5, "and eax, 0FFh", 0, 0, 0},
        {"66 3D 34 12", M32, VA, 0, 4, "cmp ax, 1234h", 0, 0, 0},
        {"13 C1", M32, VA, 0, 2, "adc eax, ecx", 0, 0, 0},
        {"1A C1", M32, VA, 0, 2, "sbb al, cl", 0, 0, 0},
        {"85 C0", M32, VA, 0, 2, "test eax, eax", 0, 0, 0},
        {"A8 01", M32, VA, 0, 2, "test al, 1h", 0, 0, 0},
        {"A9 00 00 00 80", M32, VA, 0, 5, "test eax, 80000000h", 0, 0, 0},
        {"84 18", M32, VA, 0, 2, "test byte ptr [eax], bl", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Opcode 83 sign-extends its byte to the operand size. FF becomes 0FFFFFFFFh in eax and 0FFFFh in
// ax, and 80 under 66 becomes 0FF80h. Under REX.W, F8 still shows as 0FFFFFFF8h. Opcode 82 repeats
// 80 in 32-bit code but has length -1 in 64-bit code. The 44 prefix sets REX.R, yet the reg field
// here picks the operation, so the operand stays eax.
TEST(Arithmetic, ImmediateGroup1) {
    const Case cases[] = {
        {"80 C0 FF", M32, VA, 0, 3, "add al, 0FFh", 0, 0, 0},
        {"80 38 00", M32, VA, 0, 3, "cmp byte ptr [eax], 0h", 0, 0, 0},
        {"82 C0 01", M32, VA, 0, 3, "add al, 1h", 0, 0, 0},
        {"82 C0 01", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"81 C1 00 10 00 00", M32, VA, 0, 6, "add ecx, 1000h", 0, 0, 0},
        {"66 81 C1 00 10", M32, VA, 0, 5, "add cx, 1000h", 0, 0, 0},
        {"81 7D 08 FF FF FF FF", M32, VA, 0, 7, "cmp dword ptr [ebp+8h], 0FFFFFFFFh", 0, 0, 0},
        {"83 C0 FF", M32, VA, 0, 3, "add eax, 0FFFFFFFFh", 0, 0, 0},
        {"66 83 C0 FF", M32, VA, 0, 4, "add ax, 0FFFFh", 0, 0, 0},
        {"66 83 C0 80", M32, VA, 0, 4, "add ax, 0FF80h", 0, 0, 0},
        {"83 E8 01", M32, VA, 0, 3, "sub eax, 1h", 0, 0, 0},
        {"83 7D FC 00", M32, VA, 0, 4, "cmp dword ptr [ebp-4h], 0h", 0, 0, 0},
        {"48 83 EC 28", M64, VA, 0, 4, "sub rsp, 28h", 0, 0, 0},
        {"48 83 C4 F8", M64, VA, 0, 4, "add rsp, 0FFFFFFF8h", 0, 0, 0},
        {"44 83 C0 01", M64, VA, 0, 4, "add eax, 1h", 0, 0, 0},
        {"80 F0 01", M32, VA, 0, 3, "xor al, 1h", 0, 0, 0},
        {"80 C8 01", M32, VA, 0, 3, "or al, 1h", 0, 0, 0},
        {"80 D0 01", M32, VA, 0, 3, "adc al, 1h", 0, 0, 0},
        {"80 D8 01", M32, VA, 0, 3, "sbb al, 1h", 0, 0, 0},
        {"80 E0 01", M32, VA, 0, 3, "and al, 1h", 0, 0, 0},
        // Guards at the byte after the immediate.
        {"81 C1", M32, VA, 2, 0, "", 0, 0, 0},
        {"81 C1 00 10 00 00", M32, VA, 6, 0, "", 0, 0, 0},
        {"83 C0 FF", M32, VA, 3, 0, "", 0, 0, 0},
        {"83 C0 FF 90", M32, VA, 4, 3, "add eax, 0FFFFFFFFh", 0, 0, 0},
    };
    // The guard rows move the block end. With it at offset 2, 3 or 6, they expect length 0 and
    // empty text, even where all the bytes of 81 C1 00 10 00 00 are there. Putting it at 4 after a
    // trailing 90 lets 83 C0 FF decode as three bytes.
    for (const Case& c : cases) ExpectCase(c);
}

// 6B sign-extends its byte immediate, so FF shows as 0FFFFFFFFh, or 0FFFFh under 66. 69 reads a
// full immediate: two bytes under 66, four otherwise, and also four under REX.W. The last two rows
// expect nothing when the block ends right after the immediate.
TEST(Arithmetic, SignedMultiply) {
    const Case cases[] = {
        {"0F AF C1", M32, VA, 0, 3, "imul eax, ecx", 0, 0, 0},
        {"69 C0 10 00 00 00", M32, VA, 0, 6, "imul eax, eax, 10h", 0, 0, 0},
        {"6B 45 F8 02", M32, VA, 0, 4, "imul eax, dword ptr [ebp-8h], 2h", 0, 0, 0},
        {"6B C0 FF", M32, VA, 0, 3, "imul eax, eax, 0FFFFFFFFh", 0, 0, 0},
        {"66 6B C0 FF", M32, VA, 0, 4, "imul ax, ax, 0FFFFh", 0, 0, 0},
        {"66 69 C0 34 12", M32, VA, 0, 5, "imul ax, ax, 1234h", 0, 0, 0},
        {"48 69 C0 FF FF FF FF", M64, VA, 0, 7, "imul rax, rax, 0FFFFFFFFh", 0, 0, 0},
        {"6B C0 FF", M32, VA, 3, 0, "", 0, 0, 0},
        {"69 C0 10 00 00 00", M32, VA, 6, 0, "", 0, 0, 0},
    };
    // Same check as the other tables; the order of the rows does not matter.
    for (const Case& c : cases) ExpectCase(c);
}

}  // namespace
}  // namespace vudu::test
