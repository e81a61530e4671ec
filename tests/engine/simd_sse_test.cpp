// SSE, SSE2 and SSE3 rows of the two-byte map, and the mandatory-prefix
// rule they share: the order of the prefix tests and the erasure of the
// prefix texts.
#include <gtest/gtest.h>

#include <string>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Mode values for the second Case field. The k64 rows also exercise REX prefixes and RIP-relative
// addressing.
constexpr uint32_t k32 = 0;
constexpr uint32_t k64 = 64;

// Runs each of the count rows through ExpectCase in order.
void ExpectAll(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) ExpectCase(cases[i]);
}

// Forwards the deduced element count to the pointer overload, so table tests need not count their
// rows.
template <size_t N>
void ExpectAll(const Case (&cases)[N]) {
    ExpectAll(cases, N);
}

// A variant is taken only when its prefix was seen and the row defines it. So 52 and 53, which
// test F3 but not F2, print repne rsqrtps for an F2, and a 66 that 52 does not test adds no text.
// For 7C and 7D the no-prefix row also erases: F0 0F 7D 00 drops the Lock text even with no F2 or
// F3 present.
TEST(SimdPrefixChoice, TestsF2ThenF3Then66AndErasesOnlyForF2AndF3Variants) {
    // A REX byte before 66 leaves the 66 variant in force: 48 66 gives addpd. D0, F0 and E6 have
    // no variant without a tested prefix, so a lone F3 or F0 there is undefined. E6 still decodes
    // under F3 66 because F3 is tested before 66.
    const Case cases[] = {
        // F2 is tested first, whatever the order of the prefixes.
        {"F2 F3 0F 58 C1", k32, 0, 0, 5, "addsd xmm0, xmm1", 0, 0, 0},
        {"F3 F2 0F 58 C1", k32, 0, 0, 5, "addsd xmm0, xmm1", 0, 0, 0},
        {"66 F2 0F 58 C1", k32, 0, 0, 5, "addsd xmm0, xmm1", 0, 0, 0},
        // F3 wins over 66.
        {"66 F3 0F 58 C1", k32, 0, 0, 5, "addss xmm0, xmm1", 0, 0, 0},
        {"F3 66 0F 58 C1", k32, 0, 0, 5, "addss xmm0, xmm1", 0, 0, 0},
        {"66 0F 58 C1", k32, 0, 0, 4, "addpd xmm0, xmm1", 0, 0, 0},
        {"0F 58 C1", k32, 0, 0, 3, "addps xmm0, xmm1", 0, 0, 0},
        // An F2 or F3 variant erases every prefix text before it, "Lock " too.
        {"F3 0F 58 00", k32, 0, 0, 4, "addss xmm0, dword ptr [eax]", 0, 0, 0},
        {"F2 0F 58 00", k32, 0, 0, 4, "addsd xmm0, qword ptr [eax]", 0, 0, 0},
        {"F0 F3 0F 58 C1", k32, 0, 0, 5, "addss xmm0, xmm1", 0, 0, 0},
        {"F2 F0 0F 58 C1", k32, 0, 0, 5, "addsd xmm0, xmm1", 0, 0, 0},
        // The 66 variant and the variant without prefix keep the texts before them.
        {"F0 0F 58 C1", k32, 0, 0, 4, "Lock addps xmm0, xmm1", 0, 0, 0},
        {"F0 66 0F 58 C1", k32, 0, 0, 5, "Lock addpd xmm0, xmm1", 0, 0, 0},
        // A prefix that a row does not test keeps its text and takes no part.
        {"F2 0F 54 C1", k32, 0, 0, 4, "repne andps xmm0, xmm1", 0, 0, 0},
        {"F3 0F 54 C1", k32, 0, 0, 4, "rep andps xmm0, xmm1", 0, 0, 0},
        {"F3 66 0F 54 C1", k32, 0, 0, 5, "rep andpd xmm0, xmm1", 0, 0, 0},
        {"F2 F3 0F 54 C1", k32, 0, 0, 5, "repne rep andps xmm0, xmm1", 0, 0, 0},
        {"F2 0F 52 C1", k32, 0, 0, 4, "repne rsqrtps xmm0, xmm1", 0, 0, 0},
        {"F3 66 0F 52 C1", k32, 0, 0, 5, "rsqrtss xmm0, xmm1", 0, 0, 0},
        {"66 0F 52 C1", k32, 0, 0, 4, "rsqrtps xmm0, xmm1", 0, 0, 0},
        {"66 0F 53 C1", k32, 0, 0, 4, "rcpps xmm0, xmm1", 0, 0, 0},
        {"F3 0F 53 00", k32, 0, 0, 4, "rcpss xmm0, dword ptr [eax]", 0, 0, 0},
        // 0F 7C and 0F 7D: the row without a 66 prefix erases, with F2, F3 or none.
        {"0F 7C C1", k32, 0, 0, 3, "haddps xmm0, xmm1", 0, 0, 0},
        {"F2 0F 7C C1", k32, 0, 0, 4, "haddps xmm0, xmm1", 0, 0, 0},
        {"F3 0F 7D C1", k32, 0, 0, 4, "hsubps xmm0, xmm1", 0, 0, 0},
        {"F0 0F 7D 00", k32, 0, 0, 4, "hsubps xmm0, dqword ptr [eax]", 0, 0, 0},
        {"66 0F 7C 00", k32, 0, 0, 4, "haddpd xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F2 66 0F 7D C1", k32, 0, 0, 5, "repne hsubpd xmm0, xmm1", 0, 0, 0},
        // Undefined without the tested prefix, whatever untested prefix stands there.
        {"0F D0 C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"F3 0F D0 C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"F3 66 0F D0 C1", k32, 0, 0, 5, "rep addsubpd xmm0, xmm1", 0, 0, 0},
        {"66 F2 0F D0 C1", k32, 0, 0, 5, "addsubps xmm0, xmm1", 0, 0, 0},
        {"0F F0 00", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 0F F0 00", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"F3 0F F0 00", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 F2 0F F0 00", k32, 0, 0, 5, "lddqu xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F0 0F E6 C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 F3 0F E6 C1", k32, 0, 0, 5, "cvtdq2pd xmm0, xmm1", 0, 0, 0},
        // The 66 variant is recognised by OperandSize alone: REX.W after 66 undoes it.
        {"66 48 0F 58 C1", k64, 0, 0, 5, "addps xmm0, xmm1", 0, 0, 0},
        {"48 66 0F 58 C1", k64, 0, 0, 5, "addpd xmm0, xmm1", 0, 0, 0},
        // REX after a repeat prefix passes on to the 0F map.
        {"F2 48 0F 2A C0", k64, 0, 0, 5, "cvtsi2sd xmm0, rax", 0, 0, 0},
        {"F3 41 0F 58 C1", k64, 0, 0, 5, "addss xmm0, xmm9", 0, 0, 0},
    };
    ExpectAll(cases);
}

// Each row yields five cases: the memory form under F2, F3, 66 and no prefix, plus an F2 register
// form. The keyword follows the variant's data width. F2 scalar double reads qword, F3 scalar
// single reads dword, and the packed 66 and no-prefix forms read dqword.
TEST(SimdSse, ArithmeticTakesTheKeywordOfItsVariant) {
    struct Row {
        const char* opcode;
        // The mnemonics, each with its trailing space, are one per prefix variant. The field name
        // gives the prefix that selects it.
        const char* f2;
        const char* f3;
        const char* p66;
        const char* none;
    };
    const Row rows[] = {
        {"51", "sqrtsd ", "sqrtss ", "sqrtpd ", "sqrtps "}, {"58", "addsd ", "addss ", "addpd ", "addps "},
        {"59", "mulsd ", "mulss ", "mulpd ", "mulps "},     {"5C", "subsd ", "subss ", "subpd ", "subps "},
        {"5D", "minsd ", "minss ", "minpd ", "minps "},     {"5E", "divsd ", "divss ", "divpd ", "divps "},
        {"5F", "maxsd ", "maxss ", "maxpd ", "maxps "},
    };
    for (const Row& r : rows) {
        const std::string op = r.opcode;
        // ModRM 00 selects xmm0 and [eax]. CA (mod 11, reg 1, rm 2) selects xmm1, xmm2. Each
        // prefixed form is one byte longer than the 3-byte 0F xx 00.
        const std::string f2 = "F2 0F " + op + " 00", f3 = "F3 0F " + op + " 00", p66 = "66 0F " + op + " 00",
                          none = "0F " + op + " 00", reg = "F2 0F " + op + " CA";
        const std::string f2Text = std::string(r.f2) + "xmm0, qword ptr [eax]";
        const std::string f3Text = std::string(r.f3) + "xmm0, dword ptr [eax]";
        const std::string p66Text = std::string(r.p66) + "xmm0, dqword ptr [eax]";
        const std::string noneText = std::string(r.none) + "xmm0, dqword ptr [eax]";
        const std::string regText = std::string(r.f2) + "xmm1, xmm2";
        ExpectCase({f2.c_str(), k32, 0, 0, 4, f2Text.c_str(), 0, 0, 0});
        ExpectCase({f3.c_str(), k32, 0, 0, 4, f3Text.c_str(), 0, 0, 0});
        ExpectCase({p66.c_str(), k32, 0, 0, 4, p66Text.c_str(), 0, 0, 0});
        ExpectCase({none.c_str(), k32, 0, 0, 3, noneText.c_str(), 0, 0, 0});
        ExpectCase({reg.c_str(), k32, 0, 0, 4, regText.c_str(), 0, 0, 0});
    }
}

// These rows test only 66, so each has two variants. FF is mod 11, reg 7, rm 7, giving xmm7, xmm7
// with the no-prefix mnemonic in 3 bytes.
TEST(SimdSse, LogicalAndUnpackRowsTestOnly66) {
    struct Row {
        const char* opcode;
        const char* p66;
        const char* none;
    };
    const Row rows[] = {
        {"14", "unpcklpd ", "unpcklps "}, {"15", "unpckhpd ", "unpckhps "}, {"54", "andpd ", "andps "},
        {"55", "andnpd ", "andnps "},     {"56", "orpd ", "orps "},         {"57", "xorpd ", "xorps "},
    };
    for (const Row& r : rows) {
        const std::string op = r.opcode;
        const std::string p66 = "66 0F " + op + " 00", none = "0F " + op + " 00", reg = "0F " + op + " FF";
        const std::string p66Text = std::string(r.p66) + "xmm0, dqword ptr [eax]";
        const std::string noneText = std::string(r.none) + "xmm0, dqword ptr [eax]";
        const std::string regText = std::string(r.none) + "xmm7, xmm7";
        ExpectCase({p66.c_str(), k32, 0, 0, 4, p66Text.c_str(), 0, 0, 0});
        ExpectCase({none.c_str(), k32, 0, 0, 3, noneText.c_str(), 0, 0, 0});
        ExpectCase({reg.c_str(), k32, 0, 0, 3, regText.c_str(), 0, 0, 0});
    }
}

// Some rows pair xmm with mm or a general register, and some read the register form differently
// from the memory form: 0F 12 C1 is movhlps, but 0F 12 00 is movlps. General registers follow the
// operand size, so 66 turns eax into ax for movmskpd and movnti. REX.W turns them into rax and
// rcx.
TEST(SimdSse, MovesConversionsAndComparesEveryVariant) {
    // In store rows the ModRM rm is the destination. F2 0F 11 C8 is mod 11, reg 1, rm 0 and prints
    // movsd xmm0, xmm1; 0F 29 C1 prints movaps xmm1, xmm0. The compare rows print their immediate
    // as a plain hex number, so values above 7 such as 0Eh and 0FFh still decode.
    const Case cases[] = {
        {"0F 10 00", k32, 0, 0, 3, "movups xmm0, dqword ptr [eax]", 0, 0, 0},
        {"66 0F 10 00", k32, 0, 0, 4, "movupd xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F3 0F 10 00", k32, 0, 0, 4, "movss xmm0, dword ptr [eax]", 0, 0, 0},
        {"F2 0F 10 00", k32, 0, 0, 4, "movsd xmm0, qword ptr [eax]", 0, 0, 0},
        {"0F 11 00", k32, 0, 0, 3, "movups dqword ptr [eax], xmm0", 0, 0, 0},
        {"66 0F 11 08", k32, 0, 0, 4, "movupd dqword ptr [eax], xmm1", 0, 0, 0},
        {"F3 0F 11 08", k32, 0, 0, 4, "movss dword ptr [eax], xmm1", 0, 0, 0},
        {"F2 0F 11 C8", k32, 0, 0, 4, "movsd xmm0, xmm1", 0, 0, 0},
        {"0F 12 C1", k32, 0, 0, 3, "movhlps xmm0, xmm1", 0, 0, 0},
        {"0F 12 00", k32, 0, 0, 3, "movlps xmm0, qword ptr [eax]", 0, 0, 0},
        {"66 0F 12 00", k32, 0, 0, 4, "movlpd xmm0, qword ptr [eax]", 0, 0, 0},
        {"66 0F 12 C1", k32, 0, 0, 4, "movlpd xmm0, xmm1", 0, 0, 0},
        {"F3 0F 12 00", k32, 0, 0, 4, "movsldup xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F2 0F 12 00", k32, 0, 0, 4, "movddup xmm0, qword ptr [eax]", 0, 0, 0},
        {"0F 13 00", k32, 0, 0, 3, "movlps qword ptr [eax], xmm0", 0, 0, 0},
        {"66 0F 13 00", k32, 0, 0, 4, "movlpd qword ptr [eax], xmm0", 0, 0, 0},
        {"0F 16 C1", k32, 0, 0, 3, "movlhps xmm0, xmm1", 0, 0, 0},
        {"0F 16 00", k32, 0, 0, 3, "movhps xmm0, qword ptr [eax]", 0, 0, 0},
        {"66 0F 16 00", k32, 0, 0, 4, "movhpd xmm0, qword ptr [eax]", 0, 0, 0},
        {"F3 0F 16 00", k32, 0, 0, 4, "movshdup xmm0, dqword ptr [eax]", 0, 0, 0},
        {"0F 17 00", k32, 0, 0, 3, "movhps qword ptr [eax], xmm0", 0, 0, 0},
        {"66 0F 17 00", k32, 0, 0, 4, "movhpd qword ptr [eax], xmm0", 0, 0, 0},
        {"0F 28 00", k32, 0, 0, 3, "movaps xmm0, dqword ptr [eax]", 0, 0, 0},
        {"66 0F 28 00", k32, 0, 0, 4, "movapd xmm0, dqword ptr [eax]", 0, 0, 0},
        {"0F 29 00", k32, 0, 0, 3, "movaps dqword ptr [eax], xmm0", 0, 0, 0},
        {"0F 29 C1", k32, 0, 0, 3, "movaps xmm1, xmm0", 0, 0, 0},
        {"66 0F 29 00", k32, 0, 0, 4, "movapd dqword ptr [eax], xmm0", 0, 0, 0},
        {"F2 0F 2A C0", k32, 0, 0, 4, "cvtsi2sd xmm0, eax", 0, 0, 0},
        {"F2 0F 2A 00", k32, 0, 0, 4, "cvtsi2sd xmm0, dword ptr [eax]", 0, 0, 0},
        {"F3 0F 2A C0", k32, 0, 0, 4, "cvtsi2ss xmm0, eax", 0, 0, 0},
        {"0F 2A C1", k32, 0, 0, 3, "cvtpi2ps xmm0, mm1", 0, 0, 0},
        {"0F 2A 00", k32, 0, 0, 3, "cvtpi2ps xmm0, qword ptr [eax]", 0, 0, 0},
        {"66 0F 2A C1", k32, 0, 0, 4, "cvtpi2pd xmm0, mm1", 0, 0, 0},
        {"0F 2B 00", k32, 0, 0, 3, "movntps dqword ptr [eax], xmm0", 0, 0, 0},
        {"66 0F 2B 00", k32, 0, 0, 4, "movntpd dqword ptr [eax], xmm0", 0, 0, 0},
        // The rm operand of 0F 2B has no register class: a register is a general one.
        {"0F 2B C1", k32, 0, 0, 3, "movntps ecx, xmm0", 0, 0, 0},
        {"F2 0F 2C C1", k32, 0, 0, 4, "cvttsd2si eax, xmm1", 0, 0, 0},
        {"F2 0F 2C 00", k32, 0, 0, 4, "cvttsd2si eax, qword ptr [eax]", 0, 0, 0},
        {"F3 0F 2C 00", k32, 0, 0, 4, "cvttss2si eax, dword ptr [eax]", 0, 0, 0},
        {"66 0F 2C 00", k32, 0, 0, 4, "cvttpd2pi mm0, dqword ptr [eax]", 0, 0, 0},
        {"0F 2C C1", k32, 0, 0, 3, "cvttps2pi mm0, xmm1", 0, 0, 0},
        {"0F 2C 00", k32, 0, 0, 3, "cvttps2pi mm0, qword ptr [eax]", 0, 0, 0},
        {"F2 0F 2D C1", k32, 0, 0, 4, "cvtsd2si eax, xmm1", 0, 0, 0},
        {"F3 0F 2D 00", k32, 0, 0, 4, "cvtss2si eax, dword ptr [eax]", 0, 0, 0},
        {"66 0F 2D C1", k32, 0, 0, 4, "cvtpd2pi mm0, xmm1", 0, 0, 0},
        {"66 0F 2D 00", k32, 0, 0, 4, "cvtpd2pi mm0, dqword ptr [eax]", 0, 0, 0},
        {"0F 2D 00", k32, 0, 0, 3, "cvtps2pi mm0, qword ptr [eax]", 0, 0, 0},
        {"0F 2E 00", k32, 0, 0, 3, "ucomiss xmm0, dword ptr [eax]", 0, 0, 0},
        {"66 0F 2E 00", k32, 0, 0, 4, "ucomisd xmm0, qword ptr [eax]", 0, 0, 0},
        {"0F 2F 00", k32, 0, 0, 3, "comiss xmm0, dword ptr [eax]", 0, 0, 0},
        {"66 0F 2F C1", k32, 0, 0, 4, "comisd xmm0, xmm1", 0, 0, 0},
        {"0F 50 C1", k32, 0, 0, 3, "movmskps eax, xmm1", 0, 0, 0},
        {"66 0F 50 C1", k32, 0, 0, 4, "movmskpd ax, xmm1", 0, 0, 0},
        {"0F 50 00", k32, 0, 0, 3, "movmskps eax, dqword ptr [eax]", 0, 0, 0},
        {"F2 0F 5A 00", k32, 0, 0, 4, "cvtsd2ss xmm0, qword ptr [eax]", 0, 0, 0},
        {"F3 0F 5A 00", k32, 0, 0, 4, "cvtss2sd xmm0, dword ptr [eax]", 0, 0, 0},
        {"66 0F 5A 00", k32, 0, 0, 4, "cvtpd2ps xmm0, dqword ptr [eax]", 0, 0, 0},
        {"0F 5A 00", k32, 0, 0, 3, "cvtps2pd xmm0, qword ptr [eax]", 0, 0, 0},
        {"F3 0F 5B 00", k32, 0, 0, 4, "cvttps2dq xmm0, dqword ptr [eax]", 0, 0, 0},
        {"66 0F 5B 00", k32, 0, 0, 4, "cvtps2dq xmm0, dqword ptr [eax]", 0, 0, 0},
        {"0F 5B C1", k32, 0, 0, 3, "cvtdq2ps xmm0, xmm1", 0, 0, 0},
        {"F2 0F 5B C1", k32, 0, 0, 4, "repne cvtdq2ps xmm0, xmm1", 0, 0, 0},
        {"0F C2 C1 00", k32, 0, 0, 4, "cmpps xmm0, xmm1, 0h", 0, 0, 0},
        {"0F C2 C1 0E", k32, 0, 0, 4, "cmpps xmm0, xmm1, 0Eh", 0, 0, 0},
        {"66 0F C2 00 07", k32, 0, 0, 5, "cmppd xmm0, dqword ptr [eax], 7h", 0, 0, 0},
        {"F3 0F C2 00 FF", k32, 0, 0, 5, "cmpss xmm0, dword ptr [eax], 0FFh", 0, 0, 0},
        {"F2 0F C2 40 08 01", k32, 0, 0, 6, "cmpsd xmm0, qword ptr [eax+8h], 1h", 0, 0, 0},
        {"0F C3 00", k32, 0, 0, 3, "movnti dword ptr [eax], eax", 0, 0, 0},
        {"66 0F C3 08", k32, 0, 0, 4, "movnti word ptr [eax], cx", 0, 0, 0},
        {"48 0F C3 08", k64, 0, 0, 4, "movnti qword ptr [rax], rcx", 0, 0, 0},
        {"F3 0F C3 00", k32, 0, 0, 4, "rep movnti dword ptr [eax], eax", 0, 0, 0},
        {"0F C6 C1 1B", k32, 0, 0, 4, "shufps xmm0, xmm1, 1Bh", 0, 0, 0},
        {"66 0F C6 00 01", k32, 0, 0, 5, "shufpd xmm0, dqword ptr [eax], 1h", 0, 0, 0},
        {"66 0F D0 00", k32, 0, 0, 4, "addsubpd xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F2 0F D0 00", k32, 0, 0, 4, "addsubps xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F2 0F E6 00", k32, 0, 0, 4, "cvtpd2dq xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F3 0F E6 00", k32, 0, 0, 4, "cvtdq2pd xmm0, qword ptr [eax]", 0, 0, 0},
        {"66 0F E6 00", k32, 0, 0, 4, "cvttpd2dq xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F2 0F F0 00", k32, 0, 0, 4, "lddqu xmm0, dqword ptr [eax]", 0, 0, 0},
        // lddqu's rm has no register class either.
        {"F2 0F F0 C1", k32, 0, 0, 4, "lddqu xmm0, ecx", 0, 0, 0},
    };
    ExpectAll(cases);
}

// REX.R extends the ModRM reg and REX.B the rm, reaching xmm8 to xmm15. In 64-bit mode without
// REX.W the general register stays 32-bit (eax), while memory bases are 64-bit ([rax]). 4C sets W
// and R, so C9 (reg 1, rm 1) gives r9 and xmm1.
TEST(SimdSse, RegistersAddressingAndModes) {
    // RIP-relative targets add the displacement to the address after the whole instruction,
    // immediate included. For example, 401000h + 8 + 10h = 401018h, and 401000h + 8 - 10h =
    // 400FF8h. 67 in 32-bit code switches to 16-bit addressing, where ModRM 00 is [bx+si]. SIB 8E
    // is scale 4, index ecx, base esi. SIB 24 with disp8 F8 is [esp-8h].
    const Case cases[] = {
        // REX.R and REX.B reach xmm8 to xmm15; general registers follow OperandSize.
        {"44 0F 58 C1", k64, 0, 0, 4, "addps xmm8, xmm1", 0, 0, 0},
        {"41 0F 58 C1", k64, 0, 0, 4, "addps xmm0, xmm9", 0, 0, 0},
        {"66 45 0F 29 C1", k64, 0, 0, 5, "movapd xmm9, xmm8", 0, 0, 0},
        {"66 45 0F 28 FF", k64, 0, 0, 5, "movapd xmm15, xmm15", 0, 0, 0},
        {"F2 4C 0F 2D C9", k64, 0, 0, 5, "cvtsd2si r9, xmm1", 0, 0, 0},
        {"F3 0F 2C C1", k64, 0, 0, 4, "cvttss2si eax, xmm1", 0, 0, 0},
        {"F2 0F 2A 00", k64, 0, 0, 4, "cvtsi2sd xmm0, dword ptr [rax]", 0, 0, 0},
        // RIP-relative: the target counts the immediate byte after the operand.
        {"0F C2 05 10 00 00 00 01", k64, 0x401000, 0, 8, "cmpps xmm0, dqword ptr [401018h], 1h", 0, 0, 0},
        {"F2 0F 10 05 F0 FF FF FF", k64, 0x401000, 0, 8, "movsd xmm0, qword ptr [400FF8h]", 0, 0, 0},
        // Segment and address-size prefixes.
        {"64 0F 58 00", k32, 0, 0, 4, "addps xmm0, dqword ptr fs:[eax]", 0, 0, 0},
        {"64 0F 11 00", k32, 0, 0, 4, "movups dqword ptr fs:[eax], xmm0", 0, 0, 0},
        {"67 0F 58 00", k32, 0, 0, 4, "addps xmm0, dqword ptr [bx+si]", 0, 0, 0},
        {"0F 58 84 8E 00 01 00 00", k32, 0, 0, 8, "addps xmm0, dqword ptr [esi+ecx*4+100h]", 0, 0, 0},
        {"0F C6 44 24 F8 1B", k32, 0, 0, 6, "shufps xmm0, dqword ptr [esp-8h], 1Bh", 0, 0, 0},
    };
    ExpectAll(cases);
}

// A nonzero fourth field cuts the block to that many bytes. Cutting before the ModRM byte or
// before the immediate stops with 0 and empty text. A block that ends exactly on the last byte
// decodes in full. 0F D0 has no no-prefix variant, so it is reported undefined at block 2 without
// reading ModRM.
TEST(SimdSse, GuardsTheModRmAndTheImmediateByte) {
    const Case cases[] = {
        {"0F 58", k32, 0, 2, 0, "", 0, 0, 0},
        {"F3 0F 58", k32, 0, 3, 0, "", 0, 0, 0},
        {"0F 58 C1", k32, 0, 3, 3, "addps xmm0, xmm1", 0, 0, 0},
        // The immediate is guarded at its own position: ending the block on it is fine.
        {"0F C6 C1 1B", k32, 0, 4, 4, "shufps xmm0, xmm1, 1Bh", 0, 0, 0},
        {"0F C6 C1", k32, 0, 3, 0, "", 0, 0, 0},
        {"F2 0F C2 40 08", k32, 0, 5, 0, "", 0, 0, 0},
        {"F2 0F C2 40 08 01", k32, 0, 6, 6, "cmpsd xmm0, qword ptr [eax+8h], 1h", 0, 0, 0},
        // An undefined variant is known before the ModRM byte is read.
        {"0F D0", k32, 0, 2, -1, "??? ", 5, 0, 0},
    };
    ExpectAll(cases);
}

// The order of these three calls matters. The decode stopped at the shufps immediate runs first.
// The two full decodes after it would show any third operand or xmm naming left behind: addps must
// print exactly two operands, and mov must print general registers.
TEST(SimdSse, AStoppedImmediateLeavesNoThirdOperandBehind) {
    ExpectCase({"0F C6 C1", k32, 0, 3, 0, "", 0, 0, 0});
    ExpectCase({"0F 58 C1", k32, 0, 0, 3, "addps xmm0, xmm1", 0, 0, 0});
    ExpectCase({"89 C8", k32, 0, 0, 2, "mov eax, ecx", 0, 0, 0});
}

}  // namespace
}  // namespace vudu::test
