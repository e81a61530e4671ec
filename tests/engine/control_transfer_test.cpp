// Relative branches and their targets, far transfers, returns, interrupts
// and group 5.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Virtual address given to most rows. Each relative target below is this value plus the
// instruction's full length plus its signed displacement.
constexpr uint64_t VA = 0x401000;

// Conditions pair up by sign: jo is 1 and jno -1, je 3 and jne -3, ja 4 and jna -4, jg 8 and jng
// -8, so a negated condition is the opposite number. Every conditional row reports kind 2. The 74
// FE row gives 0x401000+2-2 = 0x401000, a jump to itself. The 80 and 7F rows test the two ends of
// the 8-bit range: 0x401002-0x80 = 0x400F82 and 0x401002+0x7F = 0x401081.
TEST(ControlTransfer, ShortConditionalJumpsEveryCondition) {
    const Case cases[] = {
        {"70 05", M32, VA, 0, 2, "jo 401007h", 2, 1, 0x401007},
        {"71 05", M32, VA, 0, 2, "jno 401007h", 2, -1, 0x401007},
        {"72 05", M32, VA, 0, 2, "jc 401007h", 2, 2, 0x401007},
        {"73 05", M32, VA, 0, 2, "jnc 401007h", 2, -2, 0x401007},
        {"74 05", M32, VA, 0, 2, "je 401007h", 2, 3, 0x401007},
        {"75 05", M32, VA, 0, 2, "jne 401007h", 2, -3, 0x401007},
        {"76 05", M32, VA, 0, 2, "jna 401007h", 2, -4, 0x401007},
        {"77 05", M32, VA, 0, 2, "ja 401007h", 2, 4, 0x401007},
        {"78 05", M32, VA, 0, 2, "js 401007h", 2, 5, 0x401007},
        {"79 05", M32, VA, 0, 2, "jns 401007h", 2, -5, 0x401007},
        {"7A 05", M32, VA, 0, 2, "jp 401007h", 2, 6, 0x401007},
        {"7B 05", M32, VA, 0, 2, "jnp 401007h", 2, -6, 0x401007},
        {"7C 05", M32, VA, 0, 2, "jl 401007h", 2, 7, 0x401007},
        {"7D 05", M32, VA, 0, 2, "jnl 401007h", 2, -7, 0x401007},
        {"7E 05", M32, VA, 0, 2, "jng 401007h", 2, -8, 0x401007},
        {"7F 05", M32, VA, 0, 2, "jg 401007h", 2, 8, 0x401007},
        {"74 FE", M32, VA, 0, 2, "je 401000h", 2, 3, 0x401000},
        {"74 80", M32, VA, 0, 2, "je 400F82h", 2, 3, 0x400F82},
        {"74 7F", M32, VA, 0, 2, "je 401081h", 2, 3, 0x401081},
        // Prefixes count in the length the target is taken from.
        {"3E 74 05", M32, VA, 0, 3, "je 401008h", 2, 3, 0x401008},
        {"74 05", M64, 0x140001000, 0, 2, "je 140001007h", 2, 3, 0x140001007},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The 32-bit displacement 0x100 with a six-byte length gives 0x401000+6+0x100 = 0x401106. FA FF FF
// FF is -6, which lands back on 0x401000. With the REX.W byte the length grows to 7 and the target
// to 0x140001107, while the displacement stays four bytes.
TEST(ControlTransfer, NearConditionalJumpsEveryCondition) {
    const Case cases[] = {
        {"0F 80 00 01 00 00", M32, VA, 0, 6, "jo 401106h", 2, 1, 0x401106},
        {"0F 81 00 01 00 00", M32, VA, 0, 6, "jno 401106h", 2, -1, 0x401106},
        {"0F 82 00 01 00 00", M32, VA, 0, 6, "jc 401106h", 2, 2, 0x401106},
        {"0F 83 00 01 00 00", M32, VA, 0, 6, "jnc 401106h", 2, -2, 0x401106},
        {"0F 84 00 01 00 00", M32, VA, 0, 6, "je 401106h", 2, 3, 0x401106},
        {"0F 85 00 01 00 00", M32, VA, 0, 6, "jne 401106h", 2, -3, 0x401106},
        {"0F 86 00 01 00 00", M32, VA, 0, 6, "jna 401106h", 2, -4, 0x401106},
        {"0F 87 00 01 00 00", M32, VA, 0, 6, "ja 401106h", 2, 4, 0x401106},
        {"0F 88 00 01 00 00", M32, VA, 0, 6, "js 401106h", 2, 5, 0x401106},
        {"0F 89 00 01 00 00", M32, VA, 0, 6, "jns 401106h", 2, -5, 0x401106},
        {"0F 8A 00 01 00 00", M32, VA, 0, 6, "jp 401106h", 2, 6, 0x401106},
        {"0F 8B 00 01 00 00", M32, VA, 0, 6, "jnp 401106h", 2, -6, 0x401106},
        {"0F 8C 00 01 00 00", M32, VA, 0, 6, "jl 401106h", 2, 7, 0x401106},
        {"0F 8D 00 01 00 00", M32, VA, 0, 6, "jnl 401106h", 2, -7, 0x401106},
        {"0F 8E 00 01 00 00", M32, VA, 0, 6, "jng 401106h", 2, -8, 0x401106},
        {"0F 8F 00 01 00 00", M32, VA, 0, 6, "jg 401106h", 2, 8, 0x401106},
        {"0F 84 FA FF FF FF", M32, VA, 0, 6, "je 401000h", 2, 3, 0x401000},
        {"0F 84 00 01 00 00", M64, 0x140001000, 0, 6, "je 140001106h", 2, 3, 0x140001106},
        // REX.W behaves as a 32-bit operand size.
        {"48 0F 84 00 01 00 00", M64, 0x140001000, 0, 7, "je 140001107h", 2, 3, 0x140001107},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// jecxz reports condition 10 with kind 2. loop and loope share condition 3 with je, and loopne
// takes -3. Calls report kind 3 and unconditional jumps kind 1, both with condition 0. In the
// 64-bit row E8 00 00 00 80 the displacement is -0x80000000, so 0x140001005-0x80000000 =
// 0xC0001005, printed with a leading 0 because it starts with a letter. A lock prefix shows as
// Lock in front of the jump.
TEST(ControlTransfer, LoopsJecxzCallsAndJumps) {
    const Case cases[] = {
        {"E3 10", M32, VA, 0, 2, "jecxz 401012h", 2, 10, 0x401012},
        // The address-size prefix does not change the mnemonic.
        {"67 E3 10", M32, VA, 0, 3, "jecxz 401013h", 2, 10, 0x401013},
        {"E2 FE", M32, VA, 0, 2, "loop 401000h", 2, 3, 0x401000},
        {"E1 FE", M32, VA, 0, 2, "loope 401000h", 2, 3, 0x401000},
        {"E0 FE", M32, VA, 0, 2, "loopne 401000h", 2, -3, 0x401000},
        {"E8 00 00 00 00", M32, VA, 0, 5, "call 401005h", 3, 0, 0x401005},
        {"E8 F6 FF FF FF", M32, VA, 0, 5, "call 400FFBh", 3, 0, 0x400FFB},
        {"E9 FB FF FF FF", M32, VA, 0, 5, "jmp 401000h", 1, 0, 0x401000},
        {"EB 80", M32, VA, 0, 2, "jmp 400F82h", 1, 0, 0x400F82},
        {"EB FE", M32, VA, 0, 2, "jmp 401000h", 1, 0, 0x401000},
        {"E8 00 00 00 80", M64, 0x140001000, 0, 5, "call 0C0001005h", 3, 0, 0xC0001005},
        {"48 E8 00 00 00 00", M64, 0x140001000, 0, 6, "call 140001006h", 3, 0, 0x140001006},
        {"EB 00", M64, 0x140001000, 0, 2, "jmp 140001002h", 1, 0, 0x140001002},
        {"F0 EB 00", M32, VA, 0, 3, "Lock jmp 401003h", 1, 0, 0x401003},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// EB 20 at 0xFFFFFFF0 gives 0xFFFFFFF2+0x20 = 0x100000012, which 64-bit mode keeps whole and
// 32-bit mode cuts to 0x12. EB F0 at 0x8 gives 0xA-0x10, which wraps to 0xFFFFFFFA or
// 0xFFFFFFFFFFFFFFFA. Under 66, 66 E9 FF 7F at 0xFFF0 gives 0xFFF4+0x7FFF = 0x17FF3, reduced to
// 0x7FF3. Likewise 66 E9 FC FF gives 0x401004-4 = 0x401000, reduced to 0x1000.
TEST(ControlTransfer, TargetsWrapAndReduce) {
    const Case cases[] = {
        // 32-bit decoding wraps at 32 bits, 64-bit decoding at 64.
        {"EB 20", M32, 0xFFFFFFF0, 0, 2, "jmp 12h", 1, 0, 0x12},
        {"EB 20", M64, 0xFFFFFFF0, 0, 2, "jmp 100000012h", 1, 0, 0x100000012},
        {"EB F0", M32, 0x8, 0, 2, "jmp 0FFFFFFFAh", 1, 0, 0xFFFFFFFA},
        {"EB F0", M64, 0x8, 0, 2, "jmp 0FFFFFFFFFFFFFFFAh", 1, 0, 0xFFFFFFFFFFFFFFFA},
        {"EB 00", M64, 0xFFFFFFFFFFFFFFFE, 0, 2, "jmp 0h", 1, 0, 0},
        {"E9 00 00 00 00", M32, 0xFFFFFFFE, 0, 5, "jmp 3h", 1, 0, 3},
        // Under 66 the near forms take a 16-bit displacement and every
        // target is reduced to 16 bits.
        {"66 0F 84 00 01", M32, VA, 0, 5, "je 1105h", 2, 3, 0x1105},
        {"66 0F 84 00 01", M64, 0x140001000, 0, 5, "je 1105h", 2, 3, 0x1105},
        {"66 E8 00 01", M32, VA, 0, 4, "call 1104h", 3, 0, 0x1104},
        {"66 E9 FC FF", M32, VA, 0, 4, "jmp 1000h", 1, 0, 0x1000},
        {"66 E9 FF 7F", M32, 0xFFF0, 0, 4, "jmp 7FF3h", 1, 0, 0x7FF3},
        {"66 EB 00", M32, VA, 0, 3, "jmp 1003h", 1, 0, 0x1003},
        {"66 74 05", M32, VA, 0, 3, "je 1008h", 2, 3, 0x1008},
        {"66 E2 FE", M32, VA, 0, 3, "loop 1001h", 2, 3, 0x1001},
        {"66 E3 10", M64, 0x140001000, 0, 3, "jecxz 1013h", 2, 10, 0x1013},
        // A REX.W after the 66 prefix restores 64-bit operand size.
        {"66 48 E8 00 00 00 00", M64, 0x140001000, 0, 7, "call 140001007h", 3, 0, 0x140001007},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Formats a target the way the decoded text shows it: upper-case hex without leading zeros, then
// an h. When the first digit is A to F a 0 is put in front, so 0xFFFFFFFA becomes 0FFFFFFFAh while
// 0x1105 stays 1105h. The 24-byte buffer holds the 16 digits of any 64-bit value plus the
// terminator. %llX of zero gives 0, so text[0] always exists.
std::string HexText(uint64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(value));
    std::string text = digits;
    if (text[0] > '9') text.insert(0, "0");
    return text + "h";
}

// Without a virtual address the bytes' memory address stands for it.
TEST(ControlTransfer, TargetsFromTheMemoryAddressWhenVirtualAddressIsZero) {
    // One row per branch. The length is also the expected return value. The mnemonic keeps its
    // trailing space so the hex target can be appended. The displacement is signed so backward
    // branches can be written directly.
    struct Row {
        const char* hex;
        uint32_t mode;
        int32_t length;
        const char* mnemonic;
        int32_t kind;
        int32_t condition;
        int64_t displacement;
    };
    const Row rows[] = {
        {"74 05", M32, 2, "je ", 2, 3, 5},
        {"74 05", M64, 2, "je ", 2, 3, 5},
        {"3E 74 05", M32, 3, "je ", 2, 3, 5},
        {"EB FE", M64, 2, "jmp ", 1, 0, -2},
        {"E8 00 01 00 00", M64, 5, "call ", 3, 0, 0x100},
        {"0F 85 00 FF FF FF", M32, 6, "jne ", 2, -3, -0x100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hex);
        // The virtual address passed is zero, so the expected target can only be built from
        // d.codeAddress, the address the bytes were decoded from, which is known only after the
        // call.
        const Decoded d = Decode(Hex(row.hex), row.mode, 0, 0);
        // The signed displacement converts to uint64_t modulo 2^64, so adding a negative value
        // subtracts. For EB FE this gives codeAddress+2-2, the instruction's own address.
        uint64_t expected =
            d.codeAddress + static_cast<uint64_t>(row.length) + static_cast<uint64_t>(row.displacement);
        // Outside 64-bit mode targets wrap at 32 bits, as TargetsWrapAndReduce shows, so the
        // expectation is masked the same way.
        if (row.mode != M64) expected &= 0xFFFFFFFFu;
        EXPECT_EQ(d.result, row.length);
        EXPECT_EQ(d.kind, row.kind);
        EXPECT_EQ(d.condition, row.condition);
        EXPECT_EQ(d.target, expected);
        // Text and target must agree: the mnemonic followed by HexText of the same computed value.
        EXPECT_EQ(d.text, row.mnemonic + HexText(expected));
    }
}

TEST(ControlTransfer, FarPointers) {
    const Case cases[] = {
        {"9A 00 10 40 00 1B 00", M32, VA, 0, 7, "call far 1Bh:401000h", 3, 0, 0},
        {"66 9A 00 10 1B 00", M32, VA, 0, 6, "call far 1Bh:1000h", 3, 0, 0},
        {"9A 00 00 00 F0 FF FF", M32, VA, 0, 7, "call far 0FFFFh:0F0000000h", 3, 0, 0},
        {"EA 00 10 40 00 08 00", M32, VA, 0, 7, "jmp far 8h:401000h", 1, 0, 0},
        {"66 EA 34 12 00 00", M32, VA, 0, 6, "jmp far 0h:1234h", 1, 0, 0},
        {"9A 00 10 40 00 1B 00", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"EA 00 10 40 00 08 00", M64, VA, 0, -1, "??? ", 7, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Every return form, retf and iret included, reports kind 4, the value the C header test compares
// against VUDU_BRANCH_RETURN. Interrupts report kind 0 and no target. The retn and retf immediates
// are 16-bit, so C2 FF FF prints 0FFFFh. into is rejected in 64-bit mode with kind 7.
TEST(ControlTransfer, ReturnsAndInterrupts) {
    const Case cases[] = {
        {"C3", M32, VA, 0, 1, "ret ", 4, 0, 0},           {"C3", M64, VA, 0, 1, "ret ", 4, 0, 0},
        {"C2 08 00", M32, VA, 0, 3, "retn 8h", 4, 0, 0},  {"C2 FF FF", M64, VA, 0, 3, "retn 0FFFFh", 4, 0, 0},
        {"CA 0C 00", M32, VA, 0, 3, "retf 0Ch", 4, 0, 0}, {"CB", M32, VA, 0, 1, "retf", 4, 0, 0},
        {"CF", M32, VA, 0, 1, "iret", 4, 0, 0},           {"48 CF", M64, VA, 0, 2, "iret", 4, 0, 0},
        {"CC", M32, VA, 0, 1, "int3 ", 0, 0, 0},          {"F1", M32, VA, 0, 1, "int1 ", 0, 0, 0},
        {"CD 2E", M32, VA, 0, 2, "int 2Eh", 0, 0, 0},     {"CD 03", M32, VA, 0, 2, "int 3h", 0, 0, 0},
        {"CD 80", M64, VA, 0, 2, "int 80h", 0, 0, 0},     {"CE", M32, VA, 0, 1, "into", 0, 0, 0},
        {"CE", M64, VA, 0, -1, "??? ", 7, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The ModRM reg field picks the operation: 0 inc, 1 dec, 2 near call, 3 far call, 4 near jump, 5
// far jump and 6 push, while 7 fails with -1 and kind 5. In 64-bit mode near calls and pushes
// print qword even under 66, and far forms stay fword under REX.W. FF 15 10 00 00 00 in 64-bit
// mode is RIP-relative, 0x401000+6+0x10 = 0x401016, while in 32-bit mode the same ModRM is the
// absolute 403000h. Indirect forms carry no target.
TEST(ControlTransfer, Group5) {
    const Case cases[] = {
        {"FF C0", M32, VA, 0, 2, "inc eax", 0, 0, 0},
        {"FF 08", M32, VA, 0, 2, "dec dword ptr [eax]", 0, 0, 0},
        {"66 FF C8", M32, VA, 0, 3, "dec ax", 0, 0, 0},
        {"48 FF C0", M64, VA, 0, 3, "inc rax", 0, 0, 0},
        {"FF 00", M64, VA, 0, 2, "inc dword ptr [rax]", 0, 0, 0},
        {"FF 10", M32, VA, 0, 2, "call near dword ptr [eax]", 3, 0, 0},
        {"66 FF 10", M32, VA, 0, 3, "call near word ptr [eax]", 3, 0, 0},
        {"64 FF 10", M32, VA, 0, 3, "call near dword ptr fs:[eax]", 3, 0, 0},
        {"FF 10", M64, VA, 0, 2, "call near qword ptr [rax]", 3, 0, 0},
        {"66 FF 10", M64, VA, 0, 3, "call near qword ptr [rax]", 3, 0, 0},
        {"FF D0", M32, VA, 0, 2, "call near eax", 3, 0, 0},
        {"FF D0", M64, VA, 0, 2, "call near rax", 3, 0, 0},
        {"41 FF D3", M64, VA, 0, 3, "call near r11", 3, 0, 0},
        {"FF 15 10 00 00 00", M64, VA, 0, 6, "call near qword ptr [401016h]", 3, 0, 0},
        {"FF 15 00 30 40 00", M32, VA, 0, 6, "call near dword ptr [403000h]", 3, 0, 0},
        {"FF 18", M32, VA, 0, 2, "call far fword ptr [eax]", 3, 0, 0},
        {"FF 1D 00 30 40 00", M32, VA, 0, 6, "call far fword ptr [403000h]", 3, 0, 0},
        {"48 FF 18", M64, VA, 0, 3, "call far fword ptr [rax]", 3, 0, 0},
        {"FF 20", M32, VA, 0, 2, "jmp near dword ptr [eax]", 1, 0, 0},
        {"FF E0", M32, VA, 0, 2, "jmp near eax", 1, 0, 0},
        {"FF 24 85 00 30 40 00", M32, VA, 0, 7, "jmp near dword ptr [403000h+eax*4]", 1, 0, 0},
        {"FF 25 10 00 00 00", M64, VA, 0, 6, "jmp near qword ptr [401016h]", 1, 0, 0},
        {"FF 28", M32, VA, 0, 2, "jmp far fword ptr [eax]", 1, 0, 0},
        {"FF 30", M32, VA, 0, 2, "push dword ptr [eax]", 0, 0, 0},
        {"66 FF 30", M32, VA, 0, 3, "push word ptr [eax]", 0, 0, 0},
        {"FF 30", M64, VA, 0, 2, "push qword ptr [rax]", 0, 0, 0},
        {"66 FF 30", M64, VA, 0, 3, "push qword ptr [rax]", 0, 0, 0},
        {"FF F0", M64, VA, 0, 2, "push rax", 0, 0, 0},
        {"FF 38", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"FF F8", M64, VA, 0, -1, "??? ", 5, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Each guarded form with the block ending on its last byte and one byte
// earlier. 8-bit displacements and the CD immediate are guarded at
// themselves; 16- and 32-bit displacements, far pointers and the return
// immediates at the byte after them.
TEST(ControlTransfer, GuardBoundaries) {
    // The fourth field is the block size. A result of 0 with no text, kind or target means the
    // block was too short, while -1 is kept for undefined encodings. E8 needs a block of 6 for its
    // 5 bytes, but 74 05 decodes with a block of exactly 2. FF 50 08 fits in 3 because its 8-bit
    // displacement is guarded at itself, while FF 90 with a 32-bit displacement needs 7.
    const Case cases[] = {
        {"74 05", M32, VA, 1, 0, "", 0, 0, 0},
        {"74 05", M32, VA, 2, 2, "je 401007h", 2, 3, 0x401007},
        {"EB 05", M32, VA, 1, 0, "", 0, 0, 0},
        {"EB 05", M32, VA, 2, 2, "jmp 401007h", 1, 0, 0x401007},
        {"E0 05", M32, VA, 2, 2, "loopne 401007h", 2, -3, 0x401007},
        {"E3 05", M32, VA, 1, 0, "", 0, 0, 0},
        {"E3 05", M32, VA, 2, 2, "jecxz 401007h", 2, 10, 0x401007},
        {"E8 00 00 00 00 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"E8 00 00 00 00 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"E8 00 00 00 00 90", M32, VA, 6, 5, "call 401005h", 3, 0, 0x401005},
        {"E9 00 00 00 00 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"E9 00 00 00 00 90", M32, VA, 6, 5, "jmp 401005h", 1, 0, 0x401005},
        {"66 E8 00 01 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"66 E8 00 01 90", M32, VA, 5, 4, "call 1104h", 3, 0, 0x1104},
        {"0F 84", M32, VA, 1, 0, "", 0, 0, 0},
        {"0F 84 00 01 00 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"0F 84 00 01 00 00 90", M32, VA, 7, 6, "je 401106h", 2, 3, 0x401106},
        {"66 0F 84 00 01 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"66 0F 84 00 01 90", M32, VA, 6, 5, "je 1105h", 2, 3, 0x1105},
        {"9A 00 10 40 00 1B 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"9A 00 10 40 00 1B 00 90", M32, VA, 7, 0, "", 0, 0, 0},
        {"9A 00 10 40 00 1B 00 90", M32, VA, 8, 7, "call far 1Bh:401000h", 3, 0, 0},
        {"66 EA 00 10 1B 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"66 EA 00 10 1B 00 90", M32, VA, 7, 6, "jmp far 1Bh:1000h", 1, 0, 0},
        {"C2 08 00 90", M32, VA, 2, 0, "", 0, 0, 0},
        {"C2 08 00 90", M32, VA, 3, 0, "", 0, 0, 0},
        {"C2 08 00 90", M32, VA, 4, 3, "retn 8h", 4, 0, 0},
        {"CA 0C 00 90", M32, VA, 3, 0, "", 0, 0, 0},
        {"CA 0C 00 90", M32, VA, 4, 3, "retf 0Ch", 4, 0, 0},
        {"CD 2E", M32, VA, 1, 0, "", 0, 0, 0},
        {"CD 2E", M32, VA, 2, 2, "int 2Eh", 0, 0, 0},
        {"FF 10", M32, VA, 1, 0, "", 0, 0, 0},
        {"FF 10", M32, VA, 2, 2, "call near dword ptr [eax]", 3, 0, 0},
        {"FF 50 08", M32, VA, 2, 0, "", 0, 0, 0},
        {"FF 50 08", M32, VA, 3, 3, "call near dword ptr [eax+8h]", 3, 0, 0},
        {"FF 90 00 01 00 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"FF 90 00 01 00 00 90", M32, VA, 7, 6, "call near dword ptr [eax+100h]", 3, 0, 0},
        // Rows without operands decode with a block of one.
        {"C3", M32, VA, 1, 1, "ret ", 4, 0, 0},
        {"CC", M32, VA, 1, 1, "int3 ", 0, 0, 0},
        {"CE", M32, VA, 1, 1, "into", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// A branch leaves nothing for the next call, and a failed call leaves no
// branch output behind.
TEST(ControlTransfer, NothingCarriesOverToTheNextCall) {
    // The call leaves target 0x401005 and kind 3. The nop after it must come back with kind 0 and
    // target 0.
    ExpectCase({"E8 00 00 00 00", M32, VA, 0, 5, "call 401005h", 3, 0, 0x401005});
    ExpectCase({"90", M32, VA, 0, 1, "nop", 0, 0, 0});
    // A block too short for the jump must report 0 with no text, kind, condition or target.
    ExpectCase({"74 05", M32, VA, 1, 0, "", 0, 0, 0});
    ExpectCase({"C3", M32, VA, 0, 1, "ret ", 4, 0, 0});
    // After a 66 jump reduced to 0x1003, the plain EB 00 must again give the full 0x401002, so the
    // 16-bit reduction does not stick.
    ExpectCase({"66 EB 00", M32, VA, 0, 3, "jmp 1003h", 1, 0, 0x1003});
    ExpectCase({"EB 00", M32, VA, 0, 2, "jmp 401002h", 1, 0, 0x401002});
}

}  // namespace
}  // namespace vudu::test
