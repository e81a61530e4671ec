// The row shapes that write their text straight into Text, at the edges
// where they differ most from the general decoders' way of building it:
// prefix and segment texts in front, 32-bit names under 67 in 64-bit code,
// REX byte registers, RIP targets counted past an immediate, a SIB byte
// without base or index, the guard after a 32-bit displacement, and the
// longest texts these shapes write.
#include <gtest/gtest.h>

#include "guarded_block.h"

namespace vudu::test {
namespace {

constexpr uint64_t VA = 0x401000;

TEST(RowShapes, TextsAndGuards) {
    const Case cases[] = {
        {"64 F0 67 45 87 8C BC 00 00 00 80", M64, VA, 0, 11,
         "Lock xchg dword ptr fs:[r12d+edi*4-80000000h], r9d", 0, 0, 0},
        {"64 F0 48 01 05 F0 FF FF FF", M64, VA, 0, 9, "Lock add qword ptr fs:[400FF9h], rax", 0, 0, 0},
        {"48 83 05 10 00 00 00 FF", M64, VA, 0, 8, "add qword ptr [401018h], 0FFFFFFFFh", 0, 0, 0},
        {"66 81 44 24 80 FF 7F", M32, VA, 0, 7, "add word ptr [esp-80h], 7FFFh", 0, 0, 0},
        {"40 86 E5", M64, VA, 0, 3, "xchg bpl, spl", 0, 0, 0},
        {"8D 04 25 78 56 34 12", M32, VA, 0, 7, "lea eax, dword ptr [12345678h]", 0, 0, 0},
        {"F0 FF 48 7F", M32, VA, 0, 4, "Lock dec dword ptr [eax+7Fh]", 0, 0, 0},
        {"64 FF 15 00 00 00 00", M64, VA, 0, 7, "call near qword ptr fs:[401007h]", VUDU_BRANCH_CALL, 0, 0},
        {"FF 6C 24 04", M32, VA, 0, 4, "jmp far fword ptr [esp+4h]", VUDU_BRANCH_JUMP, 0, 0},
        {"66 0F 1F 84 00 00 00 00 00", M64, VA, 0, 9, "nop dword ptr [rax+rax-0h]", 0, 0, 0},
        {"4C 0F BE 4C 24 FF", M64, VA, 0, 6, "movsx r9, byte ptr [rsp-1h]", 0, 0, 0},
        {"49 BF EF CD AB 89 67 45 23 01", M64, VA, 0, 10, "mov r15, 123456789ABCDEFh", 0, 0, 0},
        // 64-bit targets: a one-digit high half, and one that starts with a letter.
        {"E8 00 00 00 00", M64, 0x17FFFFFFB, 0, 5, "call 180000000h", VUDU_BRANCH_CALL, 0, 0x180000000},
        {"E8 00 00 00 00", M64, 0x9FFFFFFFB, 0, 5, "call 0A00000000h", VUDU_BRANCH_CALL, 0, 0xA00000000},
        {"48 8B 05 00 00 00 00", M64, 0x7FFFFFFF9, 0, 7, "mov rax, qword ptr [800000000h]", 0, 0, 0},
        // A 32-bit displacement is guarded at the byte after it.
        {"8B 80 00 00 00 00", M32, VA, 6, 0, "", 0, 0, 0},
        {"8B 80 00 00 00 00 90", M32, VA, 7, 6, "mov eax, dword ptr [eax-0h]", 0, 0, 0},
        // A REX prefix as the block's last byte.
        {"48", M64, VA, 1, 0, "", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Segment and operand-size prefixes before a row, in the runs and orders
// that decide between the entry's way and the general path's, and the row
// encodings the entry leaves to the general path: both must read alike.
TEST(RowShapes, PrefixRunsBeforeRows) {
    const Case cases[] = {
        {"66 2E 0F 1F 84 00 00 00 00 00", M64, VA, 0, 10, "nop dword ptr [rax+rax-0h]", 0, 0, 0},
        {"2E 2E 2E 2E 90", M64, VA, 0, 5, "nop", 0, 0, 0},
        {"2E 2E 2E 2E 2E 90", M64, VA, 0, 6, "nop", 0, 0, 0},
        {"65 48 8B 04 25 30 00 00 00", M64, VA, 0, 9, "mov rax, qword ptr [30h]", 0, 0, 0},
        {"64 8B 00", M32, VA, 0, 3, "mov eax, dword ptr fs:[eax]", 0, 0, 0},
        {"64 66 C7 00 34 12", M64, VA, 0, 6, "mov word ptr fs:[rax], 1234h", 0, 0, 0},
        // REX.W after 66 wins; REX before 66 applies where it stands.
        {"66 48 8B 00", M64, VA, 0, 4, "mov rax, qword ptr [rax]", 0, 0, 0},
        {"48 66 8B 00", M64, VA, 0, 4, "mov ax, word ptr [rax]", 0, 0, 0},
        {"66 41 50", M64, VA, 0, 3, "push r8", 0, 0, 0},
        {"66 E8 10 00", M64, VA, 0, 4, "call 1014h", VUDU_BRANCH_CALL, 0, 0x1014},
        {"66 0F 84 10 00", M32, VA, 0, 5, "je 1015h", VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_EQUAL, 0x1015},
        {"66 90", M64, VA, 0, 2, "nop", 0, 0, 0},
        {"41 90", M64, VA, 0, 2, "xchg eax, r8d", 0, 0, 0},
        {"FF FF", M64, VA, 0, -1, "??? ", VUDU_BRANCH_UNDEFINED, 0, 0},
        {"66 2E", M64, VA, 2, 0, "", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The SIMD variants after the prefixes that choose them, the immediate
// byte's guard, and the prefix combinations the general path keeps.
TEST(RowShapes, SimdVariantsAfterPrefixes) {
    const Case cases[] = {
        {"F2 0F 10 44 24 08", M64, VA, 0, 6, "movsd xmm0, qword ptr [rsp+8h]", 0, 0, 0},
        {"F3 0F 6F 04 24", M32, VA, 0, 5, "movdqu xmm0, dqword ptr [esp]", 0, 0, 0},
        {"F3 48 0F 7E C1", M64, VA, 0, 5, "movq xmm0, xmm1", 0, 0, 0},
        {"0F 28 04 25 10 00 00 00", M64, VA, 0, 8, "movaps xmm0, dqword ptr [10h]", 0, 0, 0},
        {"66 0F 3A 0F C1 08", M64, VA, 6, 6, "palignr xmm0, xmm1, 8h", 0, 0, 0},
        {"66 0F 3A 0F C1 08", M64, VA, 5, 0, "", 0, 0, 0},
        // The first repeat prefix chooses; F3 chooses before 66.
        {"F2 F3 0F 10 C1", M64, VA, 0, 5, "movsd xmm0, xmm1", 0, 0, 0},
        {"F3 66 0F 10 C1", M64, VA, 0, 5, "movss xmm0, xmm1", 0, 0, 0},
        // Prefix texts the variant does not erase stay.
        {"F2 0F 1F 00", M64, VA, 0, 4, "repne nop dword ptr [rax]", 0, 0, 0},
        {"F0 0F 58 C1", M64, VA, 0, 4, "Lock addps xmm0, xmm1", 0, 0, 0},
        // A memory operand where the variant takes registers only.
        {"F2 0F D6 00", M64, VA, 0, -1, "??? ", VUDU_BRANCH_UNDEFINED, 0, 0},
        {"F2 0F D6 C1", M64, VA, 0, 4, "movdq2q mm0, xmm1", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Near a block's end the general path decodes what the entry decodes
// elsewhere; both must read alike at the block size where one hands over to
// the other, for the longest instructions the entry takes.
TEST(RowShapes, SameTextEitherSideOfTheBlockMargin) {
    const char* const instructions[] = {
        "66 2E 64 F3 0F 3A 0F 84 88 00 00 00 80 08",  // longest SIMD row, with its immediate
        "64 66 48 C7 84 88 00 00 00 80 78 56 34 12",  // r/m, SIB, disp32, imm32
        "3E 49 BF EF CD AB 89 67 45 23 01",           // mov r15, imm64
        "66 0F 84 10 00",
        "48 8B 05 10 20 30 00",
    };
    for (const char* hex : instructions) {
        std::vector<uint8_t> bytes = Hex(hex);
        bytes.resize(40, 0x90);
        const Decoded unlimited = Decode(bytes, M64, VA);
        for (uint32_t block : {30u, 31u, 32u, 33u}) {
            const Decoded bounded = Decode(bytes, M64, VA, block);
            EXPECT_EQ(bounded.result, unlimited.result) << hex << " in " << block;
            EXPECT_EQ(bounded.text, unlimited.text) << hex << " in " << block;
            EXPECT_EQ(bounded.target, unlimited.target) << hex << " in " << block;
        }
    }
}

}  // namespace
}  // namespace vudu::test
