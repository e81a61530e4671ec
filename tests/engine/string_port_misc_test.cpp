// String instructions, port input and output, les and lds, enter and leave.
#include <gtest/gtest.h>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Load address for every row. No operand here is RIP-relative, so the address never shows in a
// text.
constexpr uint64_t VA = 0x401000;

// Each bare string opcode reads nothing after itself, so a one-byte block still decodes with
// result 1. With 66, movs, stos and lods take the w suffix.
TEST(StringPortMisc, StringInstructions) {
    const Case cases[] = {
        {"A4", M32, VA, 1, 1, "movsb ", 0, 0, 0},
        {"A5", M32, VA, 1, 1, "movsd ", 0, 0, 0},
        {"66 A5", M32, VA, 0, 2, "movsw ", 0, 0, 0},
        {"48 A5", M64, VA, 0, 2, "movsq ", 0, 0, 0},
        {"A6", M32, VA, 1, 1, "cmpsb ", 0, 0, 0},
        {"A7", M32, VA, 1, 1, "cmps ", 0, 0, 0},
        {"66 A7", M32, VA, 0, 2, "cmps ", 0, 0, 0},
        {"48 A7", M64, VA, 0, 2, "cmps ", 0, 0, 0},
        {"AA", M32, VA, 1, 1, "stosb ", 0, 0, 0},
        {"AB", M32, VA, 1, 1, "stosd ", 0, 0, 0},
        {"66 AB", M32, VA, 0, 2, "stosw ", 0, 0, 0},
        {"48 AB", M64, VA, 0, 2, "stosd ", 0, 0, 0},
        {"AC", M32, VA, 1, 1, "lodsb ", 0, 0, 0},
        {"AD", M32, VA, 1, 1, "lodsd", 0, 0, 0},
        {"66 AD", M32, VA, 0, 2, "lodsw", 0, 0, 0},
        {"48 AD", M64, VA, 0, 2, "lodsq", 0, 0, 0},
        {"AE", M32, VA, 1, 1, "scasb ", 0, 0, 0},
        {"AF", M32, VA, 1, 1, "scas ", 0, 0, 0},
        {"66 AF", M32, VA, 0, 2, "scas ", 0, 0, 0},
        {"6C", M32, VA, 1, 1, "ins", 0, 0, 0},
        {"6D", M32, VA, 1, 1, "ins", 0, 0, 0},
        {"66 6D", M32, VA, 0, 2, "ins", 0, 0, 0},
        {"6E", M32, VA, 1, 1, "outs", 0, 0, 0},
        {"6F", M64, VA, 1, 1, "outs", 0, 0, 0},
        // The repeat prefixes write their text in front.
        {"F3 A4", M32, VA, 0, 2, "rep movsb ", 0, 0, 0},
        {"F3 A5", M32, VA, 0, 2, "rep movsd ", 0, 0, 0},
        {"F3 A6", M32, VA, 0, 2, "rep cmpsb ", 0, 0, 0},
        {"F2 AE", M32, VA, 0, 2, "repne scasb ", 0, 0, 0},
        {"F3 6C", M32, VA, 0, 2, "rep ins", 0, 0, 0},
        {"F3 48 A5", M64, VA, 0, 3, "rep movsq ", 0, 0, 0},
        {"F3 66 AB", M32, VA, 0, 3, "rep stosw ", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// E4 to E7 carry an eight-bit port number, and EC to EF take the port from dx. 66 narrows eax to
// ax, while REX.W in 64-bit mode leaves eax.
TEST(StringPortMisc, Ports) {
    // A port whose hex form starts with a letter gets a leading zero, so FF is written 0FFh.
    const Case cases[] = {
        {"E4 60", M32, VA, 0, 2, "in al, 60h", 0, 0, 0},
        {"E4 FF", M32, VA, 0, 2, "in al, 0FFh", 0, 0, 0},
        {"E5 60", M32, VA, 0, 2, "in eax, 60h", 0, 0, 0},
        {"66 E5 60", M32, VA, 0, 3, "in ax, 60h", 0, 0, 0},
        {"48 E5 60", M64, VA, 0, 3, "in eax, 60h", 0, 0, 0},
        {"E6 60", M32, VA, 0, 2, "out 60h, al", 0, 0, 0},
        {"E7 60", M32, VA, 0, 2, "out 60h, eax", 0, 0, 0},
        {"66 E7 60", M32, VA, 0, 3, "out 60h, ax", 0, 0, 0},
        {"EC", M32, VA, 1, 1, "in al, dx", 0, 0, 0},
        {"ED", M32, VA, 1, 1, "in eax, dx", 0, 0, 0},
        {"66 ED", M32, VA, 0, 2, "in ax, dx", 0, 0, 0},
        {"EE", M32, VA, 1, 1, "out dx, al", 0, 0, 0},
        {"EF", M32, VA, 1, 1, "out dx, eax", 0, 0, 0},
        {"48 EF", M64, VA, 0, 2, "out dx, eax", 0, 0, 0},
        {"66 EF", M32, VA, 0, 2, "out dx, ax", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The pointer size follows the operand size: fword at 32 bits and dword with 66. In 64-bit mode C4
// and C5 are undefined.
TEST(StringPortMisc, FarPointerLoads) {
    // A register rm, as in C5 C0, is not refused and prints as a plain register.
    const Case cases[] = {
        {"C4 00", M32, VA, 0, 2, "les eax, fword ptr [eax]", 0, 0, 0},
        {"66 C4 00", M32, VA, 0, 3, "les ax, dword ptr [eax]", 0, 0, 0},
        {"C5 C0", M32, VA, 0, 2, "lds eax, eax", 0, 0, 0},
        {"C5 44 24 08", M32, VA, 0, 4, "lds eax, fword ptr [esp+8h]", 0, 0, 0},
        {"C4 1D 00 30 40 00", M32, VA, 0, 6, "les ebx, fword ptr [403000h]", 0, 0, 0},
        {"C4 00", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"C5 00", M64, VA, 0, -1, "??? ", 7, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// enter reads a 16-bit size and then an 8-bit level, so C8 00 01 00 gives 100h and 0h. leave has
// nothing after its opcode.
TEST(StringPortMisc, EnterAndLeave) {
    const Case cases[] = {
        {"C8 10 00 01", M32, VA, 0, 4, "enter 10h, 1h", 0, 0, 0},
        {"C8 00 01 00", M32, VA, 0, 4, "enter 100h, 0h", 0, 0, 0},
        {"C8 FF FF FF", M64, VA, 0, 4, "enter 0FFFFh, 0FFh", 0, 0, 0},
        {"C9", M32, VA, 1, 1, "leave ", 4, 0, 0},
        {"C9", M64, VA, 1, 1, "leave ", 4, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// E4 guards the byte after its port number, E5 to E7 the port number
// itself; enter guards its last byte; les and lds their ModRM group.
TEST(StringPortMisc, GuardBoundaries) {
    // The disp8 form of C4 ends on its displacement and is accepted with three bytes. The six-byte
    // disp32 form of C5 is refused with six readable bytes and accepted only with the seventh.
    const Case cases[] = {
        {"E4 60 90", M32, VA, 1, 0, "", 0, 0, 0},
        {"E4 60 90", M32, VA, 2, 0, "", 0, 0, 0},
        {"E4 60 90", M32, VA, 3, 2, "in al, 60h", 0, 0, 0},
        {"E5 60", M32, VA, 1, 0, "", 0, 0, 0},
        {"E5 60", M32, VA, 2, 2, "in eax, 60h", 0, 0, 0},
        {"E6 60", M32, VA, 1, 0, "", 0, 0, 0},
        {"E6 60", M32, VA, 2, 2, "out 60h, al", 0, 0, 0},
        {"E7 60", M32, VA, 1, 0, "", 0, 0, 0},
        {"E7 60", M32, VA, 2, 2, "out 60h, eax", 0, 0, 0},
        {"C8 10 00 01", M32, VA, 3, 0, "", 0, 0, 0},
        {"C8 10 00 01", M32, VA, 4, 4, "enter 10h, 1h", 0, 0, 0},
        {"C4 00", M32, VA, 1, 0, "", 0, 0, 0},
        {"C4 00", M32, VA, 2, 2, "les eax, fword ptr [eax]", 0, 0, 0},
        {"C4 40 08", M32, VA, 2, 0, "", 0, 0, 0},
        {"C4 40 08", M32, VA, 3, 3, "les eax, fword ptr [eax+8h]", 0, 0, 0},
        {"C5 80 00 01 00 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"C5 80 00 01 00 00 90", M32, VA, 7, 6, "lds eax, fword ptr [eax+100h]", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

}  // namespace
}  // namespace vudu::test
