// The x87 escapes D8 to DF: every memory slot and register half-row, the
// single-byte forms, the read guard and the prefixes that reach them.
#include <gtest/gtest.h>

#include <string>

#include "guarded_block.h"

namespace {

using vudu::test::Case;
using vudu::test::Decode;
using vudu::test::ExpectCase;
using vudu::test::Hex;

// Expected kind for every row whose result is -1, the undefined-byte outcome, so that those rows
// read shorter than the full constant name.
constexpr int32_t Undefined = VUDU_BRANCH_UNDEFINED;

// One row per memory slot, reg field 0 to 7 over [eax]; the undefined slots
// are rejected whatever follows the ModRM byte.
const Case kMemorySlots[] = {
    {"D8 00", 0, 0, 0, 2, "fadd dword ptr [eax]", 0, 0, 0},
    {"D8 08", 0, 0, 0, 2, "fmul dword ptr [eax]", 0, 0, 0},
    {"D8 10", 0, 0, 0, 2, "fcom dword ptr [eax]", 0, 0, 0},
    {"D8 18", 0, 0, 0, 2, "fcomp dword ptr [eax]", 0, 0, 0},
    {"D8 20", 0, 0, 0, 2, "fsub dword ptr [eax]", 0, 0, 0},
    {"D8 28", 0, 0, 0, 2, "fsubr dword ptr [eax]", 0, 0, 0},
    {"D8 30", 0, 0, 0, 2, "fdiv dword ptr [eax]", 0, 0, 0},
    {"D8 38", 0, 0, 0, 2, "fdivr dword ptr [eax]", 0, 0, 0},

    {"D9 00", 0, 0, 0, 2, "fld dword ptr [eax]", 0, 0, 0},
    {"D9 08", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"D9 10", 0, 0, 0, 2, "fst dword ptr [eax]", 0, 0, 0},
    {"D9 18", 0, 0, 0, 2, "fstp dword ptr [eax]", 0, 0, 0},
    {"D9 20", 0, 0, 0, 2, "fldenv  [eax]", 0, 0, 0},
    {"D9 28", 0, 0, 0, 2, "fldcw word ptr [eax]", 0, 0, 0},
    {"D9 30", 0, 0, 0, 2, "fstenv  [eax]", 0, 0, 0},
    {"D9 38", 0, 0, 0, 2, "fstcw word ptr [eax]", 0, 0, 0},

    {"DA 00", 0, 0, 0, 2, "fiadd dword ptr [eax]", 0, 0, 0},
    {"DA 08", 0, 0, 0, 2, "fimul dword ptr [eax]", 0, 0, 0},
    {"DA 10", 0, 0, 0, 2, "ficom dword ptr [eax]", 0, 0, 0},
    {"DA 18", 0, 0, 0, 2, "ficomp dword ptr [eax]", 0, 0, 0},
    {"DA 20", 0, 0, 0, 2, "fisub dword ptr [eax]", 0, 0, 0},
    {"DA 28", 0, 0, 0, 2, "fisubr dword ptr [eax]", 0, 0, 0},
    {"DA 30", 0, 0, 0, 2, "fidiv dword ptr [eax]", 0, 0, 0},
    {"DA 38", 0, 0, 0, 2, "fidivr dword ptr [eax]", 0, 0, 0},

    {"DB 00", 0, 0, 0, 2, "fild dword ptr [eax]", 0, 0, 0},
    {"DB 08", 0, 0, 0, 2, "fisttp dword ptr [eax]", 0, 0, 0},
    {"DB 10", 0, 0, 0, 2, "fist dword ptr [eax]", 0, 0, 0},
    {"DB 18", 0, 0, 0, 2, "fistp dword ptr [eax]", 0, 0, 0},
    {"DB 20", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DB 28", 0, 0, 0, 2, "fld tbyte ptr [eax]", 0, 0, 0},
    {"DB 30", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DB 38", 0, 0, 0, 2, "fstp tbyte ptr [eax]", 0, 0, 0},

    {"DC 00", 0, 0, 0, 2, "fadd qword ptr [eax]", 0, 0, 0},
    {"DC 08", 0, 0, 0, 2, "fmul qword ptr [eax]", 0, 0, 0},
    {"DC 10", 0, 0, 0, 2, "fcom qword ptr [eax]", 0, 0, 0},
    {"DC 18", 0, 0, 0, 2, "fcomp qword ptr [eax]", 0, 0, 0},
    {"DC 20", 0, 0, 0, 2, "fsub qword ptr [eax]", 0, 0, 0},
    {"DC 28", 0, 0, 0, 2, "fsubr qword ptr [eax]", 0, 0, 0},
    {"DC 30", 0, 0, 0, 2, "fdiv qword ptr [eax]", 0, 0, 0},
    {"DC 38", 0, 0, 0, 2, "fdivr qword ptr [eax]", 0, 0, 0},

    {"DD 00", 0, 0, 0, 2, "fld qword ptr [eax]", 0, 0, 0},
    {"DD 08", 0, 0, 0, 2, "fisttp qword ptr [eax]", 0, 0, 0},
    {"DD 10", 0, 0, 0, 2, "fst qword ptr [eax]", 0, 0, 0},
    {"DD 18", 0, 0, 0, 2, "fstp qword ptr [eax]", 0, 0, 0},
    {"DD 20", 0, 0, 0, 2, "frstor  [eax]", 0, 0, 0},
    {"DD 28", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DD 30", 0, 0, 0, 2, "fsave  [eax]", 0, 0, 0},
    {"DD 38", 0, 0, 0, 2, "fstsw word ptr [eax]", 0, 0, 0},

    {"DE 00", 0, 0, 0, 2, "fiadd word ptr [eax]", 0, 0, 0},
    {"DE 08", 0, 0, 0, 2, "fimul word ptr [eax]", 0, 0, 0},
    {"DE 10", 0, 0, 0, 2, "ficom word ptr [eax]", 0, 0, 0},
    {"DE 18", 0, 0, 0, 2, "ficomp word ptr [eax]", 0, 0, 0},
    {"DE 20", 0, 0, 0, 2, "fisub word ptr [eax]", 0, 0, 0},
    {"DE 28", 0, 0, 0, 2, "fisubr word ptr [eax]", 0, 0, 0},
    {"DE 30", 0, 0, 0, 2, "fidiv word ptr [eax]", 0, 0, 0},
    {"DE 38", 0, 0, 0, 2, "fidivr word ptr [eax]", 0, 0, 0},

    {"DF 00", 0, 0, 0, 2, "fild word ptr [eax]", 0, 0, 0},
    {"DF 08", 0, 0, 0, 2, "fisttp word ptr [eax]", 0, 0, 0},
    {"DF 10", 0, 0, 0, 2, "fist word ptr [eax]", 0, 0, 0},
    {"DF 18", 0, 0, 0, 2, "fistp word ptr [eax]", 0, 0, 0},
    {"DF 20", 0, 0, 0, 2, "fbld packed-BCD  [eax]", 0, 0, 0},
    {"DF 28", 0, 0, 0, 2, "fild qword ptr [eax]", 0, 0, 0},
    {"DF 30", 0, 0, 0, 2, "fbstp packed-BCD  [eax]", 0, 0, 0},
    {"DF 38", 0, 0, 0, 2, "fistp qword ptr [eax]", 0, 0, 0},
};

TEST(X87Test, EveryMemorySlot) {
    // ExpectCase decodes each row and compares it with the expected outputs given after the input
    // fields.
    for (const Case& c : kMemorySlots) ExpectCase(c);
}

// The memory operand goes through the ordinary addressing: SIB, displacements,
// 16-bit addressing, RIP-relative targets and REX.B/REX.X, with the keyword
// (or the lone blank) in front of it.
TEST(X87Test, MemoryOperandAddressing) {
    // Lengths follow the addressing bytes. In D8 04 88, rm 4 brings in a SIB byte 88: scale *4,
    // index ecx, base eax, 3 bytes in all. For RIP-relative rows at 401000h, the 6-byte D9 05 with
    // displacement 10h gives 401000h+6+10h = 401016h. The 7-byte 41 DD 05 with displacement -10h
    // gives 401007h-10h = 400FF7h.
    const Case cases[] = {
        {"D8 04 88", 0, 0, 0, 3, "fadd dword ptr [eax+ecx*4]", 0, 0, 0},
        {"D9 45 F8", 0, 0, 0, 3, "fld dword ptr [ebp-8h]", 0, 0, 0},
        {"DD 80 00 01 00 00", 0, 0, 0, 6, "fld qword ptr [eax+100h]", 0, 0, 0},
        {"DB 2D 00 30 40 00", 0, 0, 0, 6, "fld tbyte ptr [403000h]", 0, 0, 0},
        {"DF 34 85 00 30 40 00", 0, 0, 0, 7, "fbstp packed-BCD  [403000h+eax*4]", 0, 0, 0},
        {"D9 A4 24 00 01 00 00", 0, 0, 0, 7, "fldenv  [esp+100h]", 0, 0, 0},
        {"DD 74 24 FC", 0, 0, 0, 4, "fsave  [esp-4h]", 0, 0, 0},
        {"D9 05 10 00 00 00", 0, 0, 0, 6, "fld dword ptr [10h]", 0, 0, 0},
        // The address-size prefix selects 16-bit addressing in 32-bit code.
        {"67 D9 07", 0, 0, 0, 3, "fld dword ptr [bx]", 0, 0, 0},
        {"67 DD 46 FE", 0, 0, 0, 4, "fld qword ptr [bp-2h]", 0, 0, 0},
        {"67 DF 26 34 12", 0, 0, 0, 5, "fbld packed-BCD  [1234h]", 0, 0, 0},
        // 64-bit mode: RIP-relative targets count the whole instruction.
        {"D9 05 10 00 00 00", 64, 0x401000, 0, 6, "fld dword ptr [401016h]", 0, 0, 0},
        {"41 DD 05 F0 FF FF FF", 64, 0x401000, 0, 7, "fld qword ptr [400FF7h]", 0, 0, 0},
        {"D9 00", 64, 0, 0, 2, "fld dword ptr [rax]", 0, 0, 0},
        {"41 D8 00", 64, 0, 0, 3, "fadd dword ptr [r8]", 0, 0, 0},
        {"43 DD 04 C7", 64, 0, 0, 4, "fld qword ptr [r15+r8*8]", 0, 0, 0},
        {"67 D9 00", 64, 0, 0, 3, "fld dword ptr [eax]", 0, 0, 0},
    };
    // Every row passes the base address it names, so that only the RIP-relative rows depend on it.
    for (const Case& c : cases) ExpectCase(c);
}

// One byte from each register half-row: i runs with the row so that every
// column position is met once; half-rows of single bytes land on a mix of
// listed and unlisted bytes.
const Case kRegisterHalfRows[] = {
    {"D8 C0", 0, 0, 0, 2, "fadd st(0), st(0)", 0, 0, 0},
    {"D8 C9", 0, 0, 0, 2, "fmul st(0), st(1)", 0, 0, 0},
    {"D8 D2", 0, 0, 0, 2, "fcom st(0), st(2)", 0, 0, 0},
    {"D8 DB", 0, 0, 0, 2, "fcomp st(0), st(3)", 0, 0, 0},
    {"D8 E4", 0, 0, 0, 2, "fsub st(0), st(4)", 0, 0, 0},
    {"D8 ED", 0, 0, 0, 2, "fsubr st(0), st(5)", 0, 0, 0},
    {"D8 F6", 0, 0, 0, 2, "fdiv st(0), st(6)", 0, 0, 0},
    {"D8 FF", 0, 0, 0, 2, "fdivr st(0), st(7)", 0, 0, 0},

    {"D9 C0", 0, 0, 0, 2, "fld st(0), st(0)", 0, 0, 0},
    {"D9 C9", 0, 0, 0, 2, "fxch st(0), st(1)", 0, 0, 0},
    {"D9 D2", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"D9 DB", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"D9 E4", 0, 0, 0, 2, "ftst", 0, 0, 0},
    {"D9 ED", 0, 0, 0, 2, "fldln2", 0, 0, 0},
    {"D9 F6", 0, 0, 0, 2, "fdecstp", 0, 0, 0},
    {"D9 FF", 0, 0, 0, 2, "fcos", 0, 0, 0},

    {"DA C0", 0, 0, 0, 2, "fcmovb st(0), st(0)", 0, 0, 0},
    {"DA C9", 0, 0, 0, 2, "fcmove st(0), st(1)", 0, 0, 0},
    {"DA D2", 0, 0, 0, 2, "fcmovbe st(0), st(2)", 0, 0, 0},
    {"DA DB", 0, 0, 0, 2, "fcmovu st(0), st(3)", 0, 0, 0},
    {"DA E4", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DA ED", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DA F6", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DA FF", 0, 0, 0, -1, "??? ", Undefined, 0, 0},

    {"DB C0", 0, 0, 0, 2, "fcmovnb st(0), st(0)", 0, 0, 0},
    {"DB C9", 0, 0, 0, 2, "fcmovne st(0), st(1)", 0, 0, 0},
    {"DB D2", 0, 0, 0, 2, "fcmovnbe st(0), st(2)", 0, 0, 0},
    {"DB DB", 0, 0, 0, 2, "fcmovnu st(0), st(3)", 0, 0, 0},
    {"DB E4", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DB ED", 0, 0, 0, 2, "fucomi st(0), st(5)", 0, 0, 0},
    {"DB F6", 0, 0, 0, 2, "fcomi st(0), st(6)", 0, 0, 0},
    {"DB FF", 0, 0, 0, -1, "??? ", Undefined, 0, 0},

    {"DC C0", 0, 0, 0, 2, "fadd st(0), st(0)", 0, 0, 0},
    {"DC C9", 0, 0, 0, 2, "fmul st(1), st(0)", 0, 0, 0},
    {"DC D2", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DC DB", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DC E4", 0, 0, 0, 2, "fsubr st(4), st(0)", 0, 0, 0},
    {"DC ED", 0, 0, 0, 2, "fsub st(5), st(0)", 0, 0, 0},
    {"DC F6", 0, 0, 0, 2, "fdivr st(6), st(0)", 0, 0, 0},
    {"DC FF", 0, 0, 0, 2, "fdiv st(7), st(0)", 0, 0, 0},

    {"DD C0", 0, 0, 0, 2, "ffree st(0)", 0, 0, 0},
    {"DD C9", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DD D2", 0, 0, 0, 2, "fst st(2)", 0, 0, 0},
    {"DD DB", 0, 0, 0, 2, "fstp st(3)", 0, 0, 0},
    {"DD E4", 0, 0, 0, 2, "fucom st(4)", 0, 0, 0},
    {"DD ED", 0, 0, 0, 2, "fucomp st(5)", 0, 0, 0},
    {"DD F6", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DD FF", 0, 0, 0, -1, "??? ", Undefined, 0, 0},

    {"DE C0", 0, 0, 0, 2, "faddp st(0), st(0)", 0, 0, 0},
    {"DE C9", 0, 0, 0, 2, "fmulp st(1), st(0)", 0, 0, 0},
    {"DE D2", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DE DB", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DE E4", 0, 0, 0, 2, "fsubrp st(4), st(0)", 0, 0, 0},
    {"DE ED", 0, 0, 0, 2, "fsubp st(5), st(0)", 0, 0, 0},
    {"DE F6", 0, 0, 0, 2, "fdivrp st(6), st(0)", 0, 0, 0},
    {"DE FF", 0, 0, 0, 2, "fdivp st(7), st(0)", 0, 0, 0},

    {"DF C0", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DF C9", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DF D2", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DF DB", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DF E4", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
    {"DF ED", 0, 0, 0, 2, "fucomip st(0), st(5)", 0, 0, 0},
    {"DF F6", 0, 0, 0, 2, "fcomip st(0), st(6)", 0, 0, 0},
    {"DF FF", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
};

// Each row takes byte row-start+i, stepping by 9 (eight to the next half-row, one more column):
// C0, C9, D2 up to FF. This touches each column once. DC and DE rows expect the reversed order
// st(i), st(0), and DD rows expect a single st(i).
TEST(X87Test, EveryRegisterHalfRow) {
    // Rows whose half-row is undefined expect -1 with kind Undefined, and the rest expect length 2
    // with no branch fields.
    for (const Case& c : kRegisterHalfRows) ExpectCase(c);
}

// Within a half-row that names one instruction, all eight bytes decode alike
// but for i; an undefined half-row rejects all eight.
TEST(X87Test, WholeHalfRowsFollowTheirForm) {
    // One row covers the eight consecutive second bytes of a half-row, from first to first+7.
    struct Row {
        // first is the column-0 byte of the half-row, and i is added to it in the loop below.
        uint8_t escape, first;
        // The mnemonic holds its separating blank, and it is nullptr only on form-3 rows, which
        // never reach the concatenation.
        const char* mnemonic;
        int form;  // 0 st(0), st(i); 1 st(i), st(0); 2 st(i); 3 undefined
    };
    // Three rows per form are taken: two with st(0) first, two with st(i) first, two with a lone
    // st(i), and three fully undefined half-rows. For example, DD D8 to DF cover fstp st(0) to
    // st(7).
    const Row rows[] = {
        {0xD9, 0xC8, "fxch ", 0},  {0xDF, 0xE8, "fucomip ", 0}, {0xDE, 0xF8, "fdivp ", 1},
        {0xDC, 0xE0, "fsubr ", 1}, {0xDD, 0xD8, "fstp ", 2},    {0xDD, 0xC0, "ffree ", 2},
        {0xDD, 0xC8, nullptr, 3},  {0xDF, 0xF8, nullptr, 3},    {0xDA, 0xF0, nullptr, 3},
    };
    for (const Row& row : rows) {
        // i is both the column and the expected register number, so a wrong index mapping shows up
        // as a text mismatch.
        for (int i = 0; i < 8; ++i) {
            // For example, row DE F8 with i 3 gives DE FB, which must read "fdivp st(3), st(0)".
            const std::vector<uint8_t> bytes = {row.escape, static_cast<uint8_t>(row.first + i)};
            SCOPED_TRACE(::testing::Message() << std::hex << int(bytes[0]) << " " << int(bytes[1]));
            // The block size 2 equals the byte count, so the decode may use both bytes and nothing
            // more.
            const auto d = Decode(bytes, 0, 0, 2);
            const std::string sti = "st(" + std::to_string(i) + ")";
            // An undefined half-row is checked only on result, text and kind, because it has no
            // mnemonic to build a text from.
            if (row.form == 3) {
                EXPECT_EQ(d.result, -1);
                EXPECT_EQ(d.text, "??? ");
                EXPECT_EQ(d.kind, Undefined);
                // continue skips the text check, which would otherwise concatenate a null
                // mnemonic.
                continue;
            }
            // The form selects the operand order: form 0 gives st(0), st(i), form 1 gives st(i),
            // st(0), and form 2 gives st(i) alone.
            const std::string operands = row.form == 0   ? "st(0), " + sti
                                         : row.form == 1 ? sti + ", st(0)"
                                                         : sti;
            // A register form is always the escape plus one ModRM byte, so the length is 2.
            EXPECT_EQ(d.result, 2);
            // The blank inside the mnemonic is the only separator, so "fxch " + "st(0), st(3)" has
            // to match exactly.
            EXPECT_EQ(d.text, row.mnemonic + operands);
            EXPECT_EQ(d.kind, VUDU_BRANCH_NONE);
        }
    }
}

// Every listed single byte, with its exact text: none has a trailing blank
// but "fcompp ".
TEST(X87Test, SingleByteForms) {
    // Each of these has mod 3 and reads no register operand, so the text is the bare mnemonic and
    // the length is 2. In the last row, the REX byte 4F only adds one to the length.
    const Case cases[] = {
        {"D9 D0", 0, 0, 0, 2, "fnop", 0, 0, 0},
        {"D9 E0", 0, 0, 0, 2, "fchs", 0, 0, 0},
        {"D9 E1", 0, 0, 0, 2, "fabs", 0, 0, 0},
        {"D9 E4", 0, 0, 0, 2, "ftst", 0, 0, 0},
        {"D9 E5", 0, 0, 0, 2, "fxam", 0, 0, 0},
        {"D9 E8", 0, 0, 0, 2, "fld1", 0, 0, 0},
        {"D9 E9", 0, 0, 0, 2, "fldl2t", 0, 0, 0},
        {"D9 EA", 0, 0, 0, 2, "fldl2e", 0, 0, 0},
        {"D9 EB", 0, 0, 0, 2, "fldpi", 0, 0, 0},
        {"D9 EC", 0, 0, 0, 2, "fldlg2", 0, 0, 0},
        {"D9 ED", 0, 0, 0, 2, "fldln2", 0, 0, 0},
        {"D9 EE", 0, 0, 0, 2, "fldz", 0, 0, 0},
        {"D9 F0", 0, 0, 0, 2, "f2xm1", 0, 0, 0},
        {"D9 F1", 0, 0, 0, 2, "fyl2x", 0, 0, 0},
        {"D9 F2", 0, 0, 0, 2, "fptan", 0, 0, 0},
        {"D9 F3", 0, 0, 0, 2, "fpatan", 0, 0, 0},
        {"D9 F4", 0, 0, 0, 2, "fxtract", 0, 0, 0},
        {"D9 F5", 0, 0, 0, 2, "fprem1", 0, 0, 0},
        {"D9 F6", 0, 0, 0, 2, "fdecstp", 0, 0, 0},
        {"D9 F7", 0, 0, 0, 2, "fincstp", 0, 0, 0},
        {"D9 F8", 0, 0, 0, 2, "fprem", 0, 0, 0},
        {"D9 F9", 0, 0, 0, 2, "fyl2xp1", 0, 0, 0},
        {"D9 FA", 0, 0, 0, 2, "fsqrt", 0, 0, 0},
        {"D9 FB", 0, 0, 0, 2, "fsincos", 0, 0, 0},
        {"D9 FC", 0, 0, 0, 2, "frndint", 0, 0, 0},
        {"D9 FD", 0, 0, 0, 2, "fscale", 0, 0, 0},
        {"D9 FE", 0, 0, 0, 2, "fsin", 0, 0, 0},
        {"D9 FF", 0, 0, 0, 2, "fcos", 0, 0, 0},
        {"DA E9", 0, 0, 0, 2, "fucompp", 0, 0, 0},
        {"DB E2", 0, 0, 0, 2, "fclex", 0, 0, 0},
        {"DB E3", 0, 0, 0, 2, "finit", 0, 0, 0},
        {"DE D9", 0, 0, 0, 2, "fcompp ", 0, 0, 0},
        {"DF E0", 0, 0, 0, 2, "fstswax", 0, 0, 0},
        // 64-bit mode and REX change nothing here.
        {"D9 EB", 64, 0, 0, 2, "fldpi", 0, 0, 0},
        {"4F DB E3", 64, 0, 0, 3, "finit", 0, 0, 0},
    };
    // Block size 0 puts no limit on these decodes, so each result depends only on the two bytes.
    for (const Case& c : cases) ExpectCase(c);
}

// The unlisted bytes of the single-byte half-rows, all of them.
TEST(X87Test, UnlistedBytesOfSingleByteHalfRowsAreUndefined) {
    // Each line lists what remains of a half-row once its listed single-byte forms (named in the
    // trailing comment) are removed. For D9 E0 to EF, the listed bytes appear in SingleByteForms
    // above.
    const char* const bytes[] = {
        "D9 D1", "D9 D2", "D9 D3", "D9 D4", "D9 D5", "D9 D6", "D9 D7",  // only fnop
        "D9 E2", "D9 E3", "D9 E6", "D9 E7", "D9 EF",                    //
        "DA E8", "DA EA", "DA EB", "DA EC", "DA ED", "DA EE", "DA EF",  // only fucompp
        "DB E0", "DB E1", "DB E4", "DB E5", "DB E6", "DB E7",           // only fclex, finit
        "DE D8", "DE DA", "DE DB", "DE DC", "DE DD", "DE DE", "DE DF",  // only fcompp
        "DF E1", "DF E2", "DF E3", "DF E4", "DF E5", "DF E6", "DF E7",  // only fstswax
    };
    // Every unlisted byte must be rejected in both 32-bit and 64-bit mode.
    for (const char* hex : bytes) {
        for (uint32_t mode : {0u, 64u}) ExpectCase({hex, mode, 0, 0, -1, "??? ", Undefined, 0, 0});
    }
}

// The ModRM byte and every addressing byte are guarded; a 32-bit or 16-bit
// displacement needs the byte after it inside the block, an 8-bit one does
// not. An undefined slot is known from the ModRM byte alone.
TEST(X87Test, ReadGuardPositions) {
    // The fourth field is the block size, and 0 means no limit. A guard failure gives result 0
    // with empty text. For example, in D8 80 00 01 00 00 90, the disp32 ends at byte 6, but the
    // guard needs byte 7. So block 6 gives 0 and block 7 decodes 6 bytes. With no limit, the six
    // bytes alone decode, because nothing bounds the guard.
    const Case cases[] = {
        {"D8 00", 0, 0, 1, 0, "", 0, 0, 0},
        {"D9 C0", 64, 0, 1, 0, "", 0, 0, 0},
        {"D8 00", 0, 0, 2, 2, "fadd dword ptr [eax]", 0, 0, 0},
        {"D8 C1", 0, 0, 2, 2, "fadd st(0), st(1)", 0, 0, 0},
        {"D9 E8", 0, 0, 2, 2, "fld1", 0, 0, 0},
        {"DF C0", 0, 0, 2, -1, "??? ", Undefined, 0, 0},
        // SIB byte
        {"D8 04 88", 0, 0, 2, 0, "", 0, 0, 0},
        {"D8 04 88", 0, 0, 3, 3, "fadd dword ptr [eax+ecx*4]", 0, 0, 0},
        // 8-bit displacement: the guard stands on the displacement itself
        {"D8 40 08", 0, 0, 2, 0, "", 0, 0, 0},
        {"D8 40 08", 0, 0, 3, 3, "fadd dword ptr [eax+8h]", 0, 0, 0},
        {"D8 44 24 08", 0, 0, 3, 0, "", 0, 0, 0},
        {"D8 44 24 08", 0, 0, 4, 4, "fadd dword ptr [esp+8h]", 0, 0, 0},
        // 32-bit displacement: the byte after it must be in the block
        {"D8 80 00 01 00 00 90", 0, 0, 6, 0, "", 0, 0, 0},
        {"D8 80 00 01 00 00 90", 0, 0, 7, 6, "fadd dword ptr [eax+100h]", 0, 0, 0},
        {"D8 80 00 01 00 00", 0, 0, 0, 6, "fadd dword ptr [eax+100h]", 0, 0, 0},
        {"D8 05 00 30 40 00 90", 0, 0, 6, 0, "", 0, 0, 0},
        {"D8 05 00 30 40 00 90", 0, 0, 7, 6, "fadd dword ptr [403000h]", 0, 0, 0},
        {"D8 04 25 00 30 40 00 90", 0, 0, 7, 0, "", 0, 0, 0},
        {"D8 04 25 00 30 40 00 90", 0, 0, 8, 7, "fadd dword ptr [403000h]", 0, 0, 0},
        {"D8 84 24 00 01 00 00 90", 0, 0, 7, 0, "", 0, 0, 0},
        {"D8 84 24 00 01 00 00 90", 0, 0, 8, 7, "fadd dword ptr [esp+100h]", 0, 0, 0},
        {"D9 05 10 00 00 00 90", 64, 0x401000, 6, 0, "", 0, 0, 0},
        {"D9 05 10 00 00 00 90", 64, 0x401000, 7, 6, "fld dword ptr [401016h]", 0, 0, 0},
        // 16-bit displacements after the address-size prefix
        {"67 D8 06 34 12 90", 0, 0, 5, 0, "", 0, 0, 0},
        {"67 D8 06 34 12 90", 0, 0, 6, 5, "fadd dword ptr [1234h]", 0, 0, 0},
        {"67 D8 87 00 10 90", 0, 0, 5, 0, "", 0, 0, 0},
        {"67 D8 87 00 10 90", 0, 0, 6, 5, "fadd dword ptr [bx+1000h]", 0, 0, 0},
        // undefined slots read nothing past the ModRM byte
        {"D9 88 00 01 00 00", 0, 0, 2, -1, "??? ", Undefined, 0, 0},
        {"DD AC 24 00 01 00 00", 0, 0, 2, -1, "??? ", Undefined, 0, 0},
        {"DB 25 00 00 00 00", 64, 0, 2, -1, "??? ", Undefined, 0, 0},
        // a prefix before the escape moves every position by one
        {"66 D8 00", 0, 0, 2, 0, "", 0, 0, 0},
        {"66 D8 00", 0, 0, 3, 3, "fadd dword ptr [eax]", 0, 0, 0},
    };
    // Each row decodes at the base address it names, so the RIP-relative row expects the 401016h
    // target from the 6-byte instruction.
    for (const Case& c : cases) ExpectCase(c);
}

// Only the prefixes that reach the memory operand or write a text matter;
// the operand-size prefix and REX.W and REX.R change neither the size nor the slot.
TEST(X87Test, Prefixes) {
    // The operand-size prefix and REX.W keep the dword, qword or word size of each slot, and REX.R
    // does not make reg 1 of D9 defined. A segment prefix adds fs: only in front of a memory
    // operand. Lock adds "Lock " but cannot rescue an undefined slot, which still gives -1. After
    // F2 or F3 the expected result is 1, so only the prefix byte is consumed.
    const Case cases[] = {
        {"66 D9 00", 0, 0, 0, 3, "fld dword ptr [eax]", 0, 0, 0},
        {"66 DF 28", 0, 0, 0, 3, "fild qword ptr [eax]", 0, 0, 0},
        {"2E DD 00", 0, 0, 0, 3, "fld qword ptr [eax]", 0, 0, 0},
        {"64 D9 00", 0, 0, 0, 3, "fld dword ptr fs:[eax]", 0, 0, 0},
        {"64 D9 20", 0, 0, 0, 3, "fldenv  fs:[eax]", 0, 0, 0},
        {"64 D9 C1", 0, 0, 0, 3, "fld st(0), st(1)", 0, 0, 0},
        {"F0 D8 00", 0, 0, 0, 3, "Lock fadd dword ptr [eax]", 0, 0, 0},
        {"F0 DE D9", 0, 0, 0, 3, "Lock fcompp ", 0, 0, 0},
        {"F0 D9 08", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
        {"F0 DF C0", 0, 0, 0, -1, "??? ", Undefined, 0, 0},
        // The repeat prefixes do not accept an escape: the prefix stands alone.
        {"F2 D8 00", 0, 0, 0, 1, "repne ", 6, 0, 0},
        {"F3 D9 C0", 0, 0, 0, 1, "rep ", 6, 0, 0},
        {"48 DD 00", 64, 0, 0, 3, "fld qword ptr [rax]", 0, 0, 0},
        {"48 DF 00", 64, 0, 0, 3, "fild word ptr [rax]", 0, 0, 0},
        {"4C D9 00", 64, 0, 0, 3, "fld dword ptr [rax]", 0, 0, 0},
        {"44 D9 08", 64, 0, 0, -1, "??? ", Undefined, 0, 0},
        {"41 D8 C1", 64, 0, 0, 3, "fadd st(0), st(1)", 0, 0, 0},
        {"41 DD D9", 64, 0, 0, 3, "fstp st(1)", 0, 0, 0},
    };
    // Every row has an explicit block size of 0, so the lengths shown are the whole instruction.
    for (const Case& c : cases) ExpectCase(c);
}

// The longest text the escapes produce: lock text, the longest mnemonic, the
// lone-blank keyword, the segment text and the longest address expression.
TEST(X87Test, LongestText) {
    // There are 11 bytes: four prefixes, DF, B4 (mod 2, reg 6 for fbstp, rm 4 for SIB), SIB FD,
    // and disp32. In SIB FD, scale *8, index 7 plus REX.X gives r15d, and base 5 plus REX.B gives
    // r13d. The 67 prefix selects the 32-bit register names. The displacement 80000000h prints as
    // -80000000h.
    ExpectCase({"F0 64 67 43 DF B4 FD 00 00 00 80", 64, 0, 0, 11,
                "Lock fbstp packed-BCD  fs:[r13d+r15d*8-80000000h]", 0, 0, 0});
    // The same form in 32-bit mode without 67 or REX has 9 bytes. SIB ED has both base and index
    // 5, so ebp appears twice; with mod 2, the base 5 is ebp rather than a bare displacement.
    ExpectCase({"F0 64 DF B4 ED 00 00 00 80", 0, 0, 0, 9, "Lock fbstp packed-BCD  fs:[ebp+ebp*8-80000000h]",
                0, 0, 0});
}

}  // namespace
