// The MMX-form integer instructions with their SSE2 forms under 66, the
// shift-by-immediate groups, emms, and the SSSE3 rows of the 0F 38 and
// 0F 3A maps.
#include <gtest/gtest.h>

#include <string>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// k32 and k64 are the mode values passed as each Case's second field. Only the k64 rows carry REX
// bytes (40 to 4F) as prefixes.
constexpr uint32_t k32 = 0;
constexpr uint32_t k64 = 64;

// Runs ExpectCase on each row in array order. N is deduced from the array, so a table can grow
// without a separate count to keep in step.
template <size_t N>
void ExpectAll(const Case (&cases)[N]) {
    for (const Case& c : cases) ExpectCase(c);
}

// Each row expands into four cases: the memory form and the register form, each with and without
// 66. ModRM 00 is reg 0 with [eax], giving mm0 or xmm0 and the memory text. ModRM CA is mod 11,
// reg 1, rm 2, giving mm1, mm2 or xmm1, xmm2. Under 66 the memory keyword is always dqword; the
// MMX keyword comes from the row.
TEST(SimdInteger, CommonFamilyHasAnMmFormAndAnXmmFormUnder66) {
    struct Row {
        const char* opcode;  // the bytes after 0F
        const char* text;
        // Keyword of the MMX memory operand: dword for the three low unpack rows 60 to 62, qword
        // for every other row in this table.
        const char* noPrefixKeyword;
    };
    const Row rows[] = {
        {"60", "punpcklbw ", "dword ptr "},   {"61", "punpcklwd ", "dword ptr "},
        {"62", "punpckldq ", "dword ptr "},   {"63", "packsswb ", "qword ptr "},
        {"64", "pcmpgtb ", "qword ptr "},     {"65", "pcmpgtw ", "qword ptr "},
        {"66", "pcmpgtd ", "qword ptr "},     {"67", "packuswb ", "qword ptr "},
        {"68", "punpckhbw ", "qword ptr "},   {"69", "punpckhwd ", "qword ptr "},
        {"6A", "punpckhdq ", "qword ptr "},   {"6B", "packssdw ", "qword ptr "},
        {"74", "pcmpeqb ", "qword ptr "},     {"75", "pcmpeqw ", "qword ptr "},
        {"76", "pcmpeqd ", "qword ptr "},     {"D1", "psrlw ", "qword ptr "},
        {"D2", "psrld ", "qword ptr "},       {"D3", "psrlq ", "qword ptr "},
        {"D4", "paddq ", "qword ptr "},       {"D5", "pmullw ", "qword ptr "},
        {"D8", "psubusb ", "qword ptr "},     {"D9", "psubusw ", "qword ptr "},
        {"DA", "pminub ", "qword ptr "},      {"DB", "pand ", "qword ptr "},
        {"DC", "paddusb ", "qword ptr "},     {"DD", "paddusw ", "qword ptr "},
        {"DE", "pmaxub ", "qword ptr "},      {"DF", "pandn ", "qword ptr "},
        {"E0", "pavgb ", "qword ptr "},       {"E1", "psraw ", "qword ptr "},
        {"E2", "psrad ", "qword ptr "},       {"E3", "pavgw ", "qword ptr "},
        {"E4", "pmulhuw ", "qword ptr "},     {"E5", "pmulhw ", "qword ptr "},
        {"E8", "psubsb ", "qword ptr "},      {"E9", "psubsw ", "qword ptr "},
        {"EA", "pminsw ", "qword ptr "},      {"EB", "por ", "qword ptr "},
        {"EC", "paddsb ", "qword ptr "},      {"ED", "paddsw ", "qword ptr "},
        {"EE", "pmaxsw ", "qword ptr "},      {"EF", "pxor ", "qword ptr "},
        {"F1", "psllw ", "qword ptr "},       {"F2", "pslld ", "qword ptr "},
        {"F3", "psllq ", "qword ptr "},       {"F4", "pmuludq ", "qword ptr "},
        {"F5", "pmaddwd ", "qword ptr "},     {"F6", "psadbw ", "qword ptr "},
        {"F8", "psubb ", "qword ptr "},       {"F9", "psubw ", "qword ptr "},
        {"FA", "psubd ", "qword ptr "},       {"FB", "psubq ", "qword ptr "},
        {"FC", "paddb ", "qword ptr "},       {"FD", "paddw ", "qword ptr "},
        {"FE", "paddd ", "qword ptr "},       {"38 00", "pshufb ", "qword ptr "},
        {"38 01", "phaddw ", "qword ptr "},   {"38 02", "phaddd ", "qword ptr "},
        {"38 03", "phaddsw ", "qword ptr "},  {"38 04", "pmaddubsw ", "qword ptr "},
        {"38 05", "phsubw ", "qword ptr "},   {"38 06", "phsubd ", "qword ptr "},
        {"38 07", "phsubsw ", "qword ptr "},  {"38 08", "psignb ", "qword ptr "},
        {"38 09", "psignw ", "qword ptr "},   {"38 0A", "psignd ", "qword ptr "},
        {"38 0B", "pmulhrsw ", "qword ptr "}, {"38 1C", "pabsb ", "qword ptr "},
        {"38 1D", "pabsw ", "qword ptr "},    {"38 1E", "pabsd ", "qword ptr "},
    };
    for (const Row& r : rows) {
        const std::string op = r.opcode;
        // Example: "38 00" is five characters, so 0F 38 00 00 is 4 bytes. "DB" is two, so 0F DB 00
        // is 3.
        const int32_t length = op.size() > 2 ? 4 : 3;  // 0F 38 xx is one byte longer
        const std::string none = "0F " + op + " 00", p66 = "66 0F " + op + " 00", reg = "0F " + op + " CA",
                          reg66 = "66 0F " + op + " CA";
        const std::string noneText = std::string(r.text) + "mm0, " + r.noPrefixKeyword + "[eax]";
        const std::string p66Text = std::string(r.text) + "xmm0, dqword ptr [eax]";
        const std::string regText = std::string(r.text) + "mm1, mm2";
        const std::string reg66Text = std::string(r.text) + "xmm1, xmm2";
        // Fields as used here: bytes, mode, address, a block field left at 0 so the whole input is
        // decoded, the expected result length and the expected text. Each 66 form is one byte
        // longer for the prefix.
        ExpectCase({none.c_str(), k32, 0, 0, length, noneText.c_str(), 0, 0, 0});
        ExpectCase({p66.c_str(), k32, 0, 0, length + 1, p66Text.c_str(), 0, 0, 0});
        ExpectCase({reg.c_str(), k32, 0, 0, length, regText.c_str(), 0, 0, 0});
        ExpectCase({reg66.c_str(), k32, 0, 0, length + 1, reg66Text.c_str(), 0, 0, 0});
    }
}

// Example: 45 sets REX.R and REX.B, and C1 is reg 0, rm 1, so the MMX form prints mm0, mm1 and the
// 66 form prints xmm8, xmm9. In 66 48 the REX.W byte after 66 cancels the 66 variant, so the MMX
// form is chosen. A 44 (REX.R only) before pshufb moves just the reg operand to xmm8.
TEST(SimdInteger, RegisterClassesAndRex) {
    const Case cases[] = {
        // mm names ignore REX.R and REX.B; xmm names take them.
        {"45 0F FC C1", k64, 0, 0, 4, "paddb mm0, mm1", 0, 0, 0},
        {"66 45 0F FC C1", k64, 0, 0, 5, "paddb xmm8, xmm9", 0, 0, 0},
        {"66 48 0F FC C1", k64, 0, 0, 5, "paddb mm0, mm1", 0, 0, 0},
        {"66 44 0F 38 00 C1", k64, 0, 0, 6, "pshufb xmm8, xmm1", 0, 0, 0},
        // An untested repeat prefix keeps its text.
        {"F3 0F FC C1", k32, 0, 0, 4, "rep paddb mm0, mm1", 0, 0, 0},
        {"F2 66 0F FC C1", k32, 0, 0, 5, "repne paddb xmm0, xmm1", 0, 0, 0},
        {"F3 0F 38 00 C1", k32, 0, 0, 5, "rep pshufb mm0, mm1", 0, 0, 0},
        {"0F 6B C1", k32, 0, 0, 3, "packssdw mm0, mm1", 0, 0, 0},
    };
    ExpectAll(cases);
}

TEST(SimdInteger, OtherFormsEveryVariant) {
    const Case cases[] = {
        {"0F 6C C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"F2 0F 6C C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 0F 6C C1", k32, 0, 0, 4, "puncklqdq xmm0, xmm1", 0, 0, 0},
        {"F3 66 0F 6C C1", k32, 0, 0, 5, "rep puncklqdq xmm0, xmm1", 0, 0, 0},
        {"0F 6D C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 0F 6D 00", k32, 0, 0, 4, "punpckhqdq xmm0, dqword ptr [eax]", 0, 0, 0},
        {"0F 6E C0", k32, 0, 0, 3, "movd mm0, eax", 0, 0, 0},
        {"0F 6E 00", k32, 0, 0, 3, "movd mm0, dword ptr [eax]", 0, 0, 0},
        {"66 0F 6E C0", k32, 0, 0, 4, "movd xmm0, ax", 0, 0, 0},
        {"66 0F 6E 08", k32, 0, 0, 4, "movd xmm1, dword ptr [eax]", 0, 0, 0},
        {"48 0F 6E C0", k64, 0, 0, 4, "movd mm0, rax", 0, 0, 0},
        {"66 44 0F 6E C0", k64, 0, 0, 5, "movd xmm8, ax", 0, 0, 0},
        {"0F 6F 00", k32, 0, 0, 3, "movq mm0, qword ptr [eax]", 0, 0, 0},
        {"66 0F 6F 00", k32, 0, 0, 4, "movdqa xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F3 0F 6F 00", k32, 0, 0, 4, "movdqu xmm0, dqword ptr [eax]", 0, 0, 0},
        {"F3 66 0F 6F C1", k32, 0, 0, 5, "movdqu xmm0, xmm1", 0, 0, 0},
        {"F2 0F 6F C1", k32, 0, 0, 4, "repne movq mm0, mm1", 0, 0, 0},
        {"0F 70 C1 1B", k32, 0, 0, 4, "pshufw mm0, mm1, 1Bh", 0, 0, 0},
        {"0F 70 00 1B", k32, 0, 0, 4, "pshufw mm0, qword ptr [eax], 1Bh", 0, 0, 0},
        {"66 0F 70 C1 1B", k32, 0, 0, 5, "pshufd xmm0, xmm1, 1Bh", 0, 0, 0},
        {"F3 0F 70 00 1B", k32, 0, 0, 5, "pshufhw xmm0, dqword ptr [eax], 1Bh", 0, 0, 0},
        {"F2 0F 70 00 1B", k32, 0, 0, 5, "pshuflw xmm0, dqword ptr [eax], 1Bh", 0, 0, 0},
        {"0F 7E C0", k32, 0, 0, 3, "movd eax, mm0", 0, 0, 0},
        {"0F 7E 00", k32, 0, 0, 3, "movd dword ptr [eax], mm0", 0, 0, 0},
        {"66 0F 7E 00", k32, 0, 0, 4, "movd dword ptr [eax], xmm0", 0, 0, 0},
        {"66 0F 7E C0", k32, 0, 0, 4, "movd ax, xmm0", 0, 0, 0},
        {"F3 0F 7E C1", k32, 0, 0, 4, "movq xmm0, xmm1", 0, 0, 0},
        {"F3 0F 7E 00", k32, 0, 0, 4, "movq xmm0, qword ptr [eax]", 0, 0, 0},
        {"66 48 0F 7E C0", k64, 0, 0, 5, "movd rax, mm0", 0, 0, 0},
        {"0F 7F 00", k32, 0, 0, 3, "movq qword ptr [eax], mm0", 0, 0, 0},
        {"66 0F 7F 00", k32, 0, 0, 4, "movdqa dqword ptr [eax], xmm0", 0, 0, 0},
        {"F3 0F 7F C1", k32, 0, 0, 4, "movdqu xmm1, xmm0", 0, 0, 0},
        {"F3 0F 7F 00", k32, 0, 0, 4, "movdqu dqword ptr [eax], xmm0", 0, 0, 0},
        {"0F C4 C0 03", k32, 0, 0, 4, "pinsrw mm0, eax, 3h", 0, 0, 0},
        {"0F C4 00 03", k32, 0, 0, 4, "pinsrw mm0, word ptr [eax], 3h", 0, 0, 0},
        {"66 0F C4 C0 03", k32, 0, 0, 5, "pinsrw xmm0, ax, 3h", 0, 0, 0},
        {"66 0F C4 40 10 03", k32, 0, 0, 6, "pinsrw xmm0, word ptr [eax+10h], 3h", 0, 0, 0},
        {"0F C5 C1 02", k32, 0, 0, 4, "pextrw eax, mm1, 2h", 0, 0, 0},
        {"66 0F C5 C1 05", k32, 0, 0, 5, "pextrw ax, xmm1, 5h", 0, 0, 0},
        {"0F C5 00 02", k32, 0, 0, 4, "pextrw eax, qword ptr [eax], 2h", 0, 0, 0},
        {"66 0F C5 00 02", k32, 0, 0, 5, "pextrw ax, dqword ptr [eax], 2h", 0, 0, 0},
        {"0F D7 C1", k32, 0, 0, 3, "pmovmskb eax, mm1", 0, 0, 0},
        {"66 0F D7 C1", k32, 0, 0, 4, "pmovmskb ax, xmm1", 0, 0, 0},
        {"0F E7 00", k32, 0, 0, 3, "movntq qword ptr [eax], mm0", 0, 0, 0},
        {"66 0F E7 00", k32, 0, 0, 4, "movntq dqword ptr [eax], xmm0", 0, 0, 0},
        {"0F F7 C1", k32, 0, 0, 3, "maskmovq mm0, mm1", 0, 0, 0},
        {"66 0F F7 C1", k32, 0, 0, 4, "maskmovdqu xmm0, xmm1", 0, 0, 0},
        {"0F 77", k32, 0, 0, 2, "emms", 0, 0, 0},
        {"F3 0F 77", k32, 0, 0, 3, "rep emms", 0, 0, 0},
        {"66 0F 77", k32, 0, 0, 3, "emms", 0, 0, 0},
        // emms reads nothing after its opcode byte.
        {"0F 77", k32, 0, 2, 2, "emms", 0, 0, 0},
    };
    ExpectAll(cases);
}

// 0F D6 has one variant per prefix: F2 movdq2q (mm from xmm), F3 movq2dq (xmm from mm), 66 a movq
// store, and none undefined. With F2 and 66 both present, F2 wins. In movdq2q, REX.B (41) moves
// the xmm rm to xmm9, while REX.R (44) leaves the mm reg at mm0.
TEST(SimdInteger, MovesBetweenMmAndXmmTakeRegistersOnly) {
    // In the guard row, ModRM 80 is mod 10, which needs a four-byte displacement. Only two of
    // those bytes lie inside the six-byte block, so the result is 0 (stopped) rather than -1, even
    // though a decoded memory form would be undefined.
    const Case cases[] = {
        {"F2 0F D6 C1", k32, 0, 0, 4, "movdq2q mm0, xmm1", 0, 0, 0},
        {"F3 0F D6 C1", k32, 0, 0, 4, "movq2dq xmm0, mm1", 0, 0, 0},
        {"66 0F D6 00", k32, 0, 0, 4, "movq qword ptr [eax], xmm0", 0, 0, 0},
        {"66 0F D6 C1", k32, 0, 0, 4, "movq xmm1, xmm0", 0, 0, 0},
        {"0F D6 C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"F2 66 0F D6 C1", k32, 0, 0, 5, "movdq2q mm0, xmm1", 0, 0, 0},
        // Each operand keeps its own class under REX.
        {"F2 41 0F D6 C1", k64, 0, 0, 5, "movdq2q mm0, xmm9", 0, 0, 0},
        {"F2 44 0F D6 C1", k64, 0, 0, 5, "movdq2q mm0, xmm1", 0, 0, 0},
        {"F3 44 0F D6 C1", k64, 0, 0, 5, "movq2dq xmm8, mm1", 0, 0, 0},
        // A memory operand is no encoding of theirs.
        {"F2 0F D6 00", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"F3 0F D6 40 10", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"F3 0F D6 05 00 30 40 00", k64, 0x401000, 0, -1, "??? ", 5, 0, 0},
        // Its ModRM bytes are still read under the guard.
        {"F3 0F D6 80 00 00", k32, 0, 6, 0, "", 0, 0, 0},
    };
    ExpectAll(cases);
}

// Groups 71, 72 and 73 pick the operation from the ModRM reg field: 2 is a logical right shift, 4
// an arithmetic right shift, 6 a left shift. Group 73 adds slot 3 (psrldq) and slot 7 (pslldq),
// which exist only under 66. Example: D1 is mod 11, reg 2, rm 1, so 0F 71 D1 05 is psrlw mm1, 5h.
// The immediate prints in hex with an h suffix and a leading 0 before a letter, as 0Fh and 0FFh.
TEST(SimdInteger, ShiftByImmediateGroups) {
    // Undefined rows cover: reg 0 (C1), reg 1 (C9) and reg 5 (EF); reg 4 in group 73 (E1); slots 3
    // and 7 without 66, or with 66 cancelled by REX.W; and any mod other than 11. In the guard
    // rows, a block of 2 leaves out the ModRM byte and a block of 3 leaves out the immediate. Both
    // stop with 0; at 4 the whole instruction fits and decodes.
    const Case cases[] = {
        {"0F 71 D1 05", k32, 0, 0, 4, "psrlw mm1, 5h", 0, 0, 0},
        {"0F 71 E2 0F", k32, 0, 0, 4, "psraw mm2, 0Fh", 0, 0, 0},
        {"0F 71 F3 10", k32, 0, 0, 4, "psllw mm3, 10h", 0, 0, 0},
        {"0F 72 D1 05", k32, 0, 0, 4, "psrld mm1, 5h", 0, 0, 0},
        {"0F 72 E1 05", k32, 0, 0, 4, "psrad mm1, 5h", 0, 0, 0},
        {"0F 72 F1 05", k32, 0, 0, 4, "pslld mm1, 5h", 0, 0, 0},
        {"0F 73 D1 05", k32, 0, 0, 4, "psrlq mm1, 5h", 0, 0, 0},
        {"0F 73 F1 FF", k32, 0, 0, 4, "psllq mm1, 0FFh", 0, 0, 0},
        {"66 0F 71 D1 05", k32, 0, 0, 5, "psrlw xmm1, 5h", 0, 0, 0},
        {"66 0F 72 E7 00", k32, 0, 0, 5, "psrad xmm7, 0h", 0, 0, 0},
        {"66 0F 73 D9 08", k32, 0, 0, 5, "psrldq xmm1, 8h", 0, 0, 0},
        {"66 0F 73 F9 08", k32, 0, 0, 5, "pslldq xmm1, 8h", 0, 0, 0},
        {"F3 0F 71 D1 05", k32, 0, 0, 5, "rep psrlw mm1, 5h", 0, 0, 0},
        // The slot is the raw reg field; REX.B reaches xmm9 but not mm9.
        {"44 0F 71 D1 05", k64, 0, 0, 5, "psrlw mm1, 5h", 0, 0, 0},
        {"41 0F 71 D1 05", k64, 0, 0, 5, "psrlw mm1, 5h", 0, 0, 0},
        {"66 41 0F 73 D9 08", k64, 0, 0, 6, "psrldq xmm9, 8h", 0, 0, 0},
        {"66 44 0F 73 F9 08", k64, 0, 0, 6, "pslldq xmm1, 8h", 0, 0, 0},
        // Undefined slots, the 66-only slots without 66, and memory forms.
        {"0F 73 D9 08", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 73 F9 08", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 48 0F 73 D9 08", k64, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 71 C1 05", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 72 C9 05", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 73 E1 05", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 71 EF 05", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 71 10 05", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 0F 73 58 10 08", k32, 0, 0, -1, "??? ", 5, 0, 0},
        // Guards: the ModRM byte, then the immediate byte at its own position.
        {"0F 71", k32, 0, 2, 0, "", 0, 0, 0},
        {"0F 71 D1", k32, 0, 3, 0, "", 0, 0, 0},
        {"0F 71 D1 05", k32, 0, 4, 4, "psrlw mm1, 5h", 0, 0, 0},
    };
    ExpectAll(cases);
}

// The 0F 38 rows follow the same mm/xmm rule as the two-byte rows. Undefined slots such as 0C, 1F
// and 1B stay undefined with or without 66. In 0F 3A only 0F (palignr, with an immediate) is shown
// to decode, and 0F 3A 00 is reported undefined with no ModRM byte present. Example for the
// RIP-relative row: the instruction is 0Ah bytes at 401000h with displacement 100h, so the target
// is 401000h + 0Ah + 100h = 40110Ah.
TEST(SimdSsse3, ThreeByteMaps) {
    // In the guard rows a five-byte block, which ends before the palignr immediate, stops with 0.
    // The six-byte block ends on the immediate and decodes in full.
    const Case cases[] = {
        {"0F 38 00 C1", k32, 0, 0, 4, "pshufb mm0, mm1", 0, 0, 0},
        {"66 0F 38 00 C1", k32, 0, 0, 5, "pshufb xmm0, xmm1", 0, 0, 0},
        {"0F 38 0C C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 38 1F C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 0F 38 1B C1", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 0F 3A 0F C1 08", k32, 0, 0, 6, "palignr xmm0, xmm1, 8h", 0, 0, 0},
        {"0F 3A 0F C1 08", k32, 0, 0, 5, "palignr mm0, mm1, 8h", 0, 0, 0},
        {"0F 3A 0F 00 0F", k32, 0, 0, 5, "palignr mm0, qword ptr [eax], 0Fh", 0, 0, 0},
        {"66 0F 3A 0F 00 0F", k32, 0, 0, 6, "palignr xmm0, dqword ptr [eax], 0Fh", 0, 0, 0},
        {"F2 0F 3A 0F C1 08", k32, 0, 0, 6, "repne palignr mm0, mm1, 8h", 0, 0, 0},
        {"0F 3A 0E C1 08", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 3A 00", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"66 0F 3A 0F C1", k32, 0, 5, 0, "", 0, 0, 0},
        {"66 0F 3A 0F C1 08", k32, 0, 6, 6, "palignr xmm0, xmm1, 8h", 0, 0, 0},
        // RIP-relative: the target counts the escape bytes and the immediate.
        {"66 0F 3A 0F 05 00 01 00 00 08", k64, 0x401000, 0, 10, "palignr xmm0, dqword ptr [40110Ah], 8h", 0,
         0, 0},
    };
    ExpectAll(cases);
}

}  // namespace
}  // namespace vudu::test
