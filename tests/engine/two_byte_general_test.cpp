// General-purpose rows of the two-byte map: every output of each row, with
// the block ending at an unreadable page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Load address for the RIP-relative rows. Each target adds this address, the displacement and the
// full length, immediate included.
constexpr uint64_t kVa = 0x401000;

// The condition texts, written out so each opcode's spelling is checked.
constexpr const char* kCmov[16] = {"cmovo ",  "cmovno ",  "cmovb ",  "cmovnb ", "cmove ", "cmovne ",
                                   "cmovbe ", "cmovnbe ", "cmovs ",  "cmovns ", "cmovp ", "cmovnp ",
                                   "cmovl ",  "cmovnl ",  "cmovle ", "cmovnle "};
// Same order as kCmov, but entries 12 and 13 are spelled setnge and setge, where kCmov has cmovl
// and cmovnl.
constexpr const char* kSet[16] = {"seto ",   "setno ",  "setb ",  "setnb ", "sete ", "setne ",
                                  "setbe ",  "setnbe ", "sets ",  "setns ", "setp ", "setnp ",
                                  "setnge ", "setge ",  "setle ", "setnle "};

// ModRM C1 has mod 3, reg 0 and rm 1, so every row moves ecx into eax.
TEST(TwoByteGeneral, ConditionalMovesSpellEveryCondition) {
    for (int low = 0; low < 16; ++low) {
        // The low opcode digit is picked from the hex string by index, so low 10 builds 0F 4A C1.
        const std::string hex = std::string("0F 4") + "0123456789ABCDEF"[low] + " C1";
        const std::string text = std::string(kCmov[low]) + "eax, ecx";
        // Length 3 is the escape, the opcode and ModRM; a register form has no displacement.
        ExpectCase(Row(hex.c_str(), 0, 3, text.c_str()));
    }
}

// ModRM 00 makes each of 0F 90 to 0F 9F write the byte at [eax].
TEST(TwoByteGeneral, SetOnConditionSpellsEveryCondition) {
    for (int low = 0; low < 16; ++low) {
        const std::string hex = std::string("0F 9") + "0123456789ABCDEF"[low] + " 00";
        const std::string text = std::string(kSet[low]) + "byte ptr [eax]";
        ExpectCase(Row(hex.c_str(), 0, 3, text.c_str()));
    }
}

// 0F BC and 0F BD share the conditional moves' operand layout, and 67 switches the address to
// 16-bit [bx+si].
TEST(TwoByteGeneral, ConditionalMovesAndBitScans) {
    // For the RIP row, 0x401000 plus length 7 plus displacement 0x10 gives 401017h.
    ExpectCases({
        Row("0F 44 C1", 0, 3, "cmove eax, ecx"),
        Row("66 0F 4F C1", 0, 4, "cmovnle ax, cx"),
        Row("0F 40 00", 0, 3, "cmovo eax, dword ptr [eax]"),
        Row("0F 4C 44 24 08", 0, 5, "cmovl eax, dword ptr [esp+8h]"),
        Row("4C 0F 42 04 24", 64, 5, "cmovb r8, qword ptr [rsp]"),
        Row("67 0F 46 00", 0, 4, "cmovbe eax, dword ptr [bx+si]"),
        // RIP-relative: the target counts the whole instruction.
        Row("0F 45 05 10 00 00 00", 64, 7, "cmovne eax, dword ptr [401017h]", 0, kVa),
        Row("0F BC C1", 0, 3, "bsf eax, ecx"),
        Row("0F BD 00", 0, 3, "bsr eax, dword ptr [eax]"),
        Row("48 0F BD 00", 64, 4, "bsr rax, qword ptr [rax]"),
        // Repeat prefixes are not part of these opcodes: their texts stay.
        Row("F3 0F BC C1", 0, 4, "rep bsf eax, ecx"),
        Row("F2 0F 44 C1", 0, 4, "repne cmove eax, ecx"),
        Row("64 0F 44 00", 0, 4, "cmove eax, dword ptr fs:[eax]"),
    });
}

// Only rm is printed: F8 has reg 7 and rm 0, giving al. Without REX, rm 6 is dh in both modes; any
// REX byte makes it sil, and REX.B turns rm 0 into r8L.
TEST(TwoByteGeneral, SetOnConditionIsAByteOperandAndIgnoresReg) {
    ExpectCases({
        Row("0F 9C C0", 0, 3, "setnge al"),
        Row("0F 9D 00", 0, 3, "setge byte ptr [eax]"),
        Row("0F 94 F8", 0, 3, "sete al"),
        Row("0F 94 C6", 0, 3, "sete dh"),
        Row("0F 94 C6", 64, 3, "sete dh"),
        Row("40 0F 94 C6", 64, 4, "sete sil"),
        Row("41 0F 94 C0", 64, 4, "sete r8L"),
        // Neither 66 nor REX.W widens the byte operand.
        Row("66 0F 95 C1", 0, 4, "setne cl"),
        Row("48 0F 95 01", 64, 4, "setne byte ptr [rcx]"),
        Row("0F 97 80 00 01 00 00", 0, 7, "setnbe byte ptr [eax+100h]"),
    });
}

TEST(TwoByteGeneral, BitTestsWithARegister) {
    ExpectCases({
        Row("0F A3 C8", 0, 3, "bt eax, ecx"),
        Row("0F AB 08", 0, 3, "bts dword ptr [eax], ecx"),
        Row("0F B3 C8", 0, 3, "btr eax, ecx"),
        Row("66 0F BB 08", 0, 4, "btc word ptr [eax], cx"),
        Row("48 0F A3 08", 64, 4, "bt qword ptr [rax], rcx"),
        Row("F0 0F AB 08", 0, 4, "Lock bts dword ptr [eax], ecx"),
    });
}

// Reg 4 to 7 are bt, bts, btr and btc with an eight-bit bit number, and reg 0 to 3 are undefined.
// For the RIP row, 0x401000 + 8 + 0x10 gives 401018h, because the immediate counts in the length.
TEST(TwoByteGeneral, Group8DecodesItsMembersAndRefusesTheOthers) {
    ExpectCases({
        Row("0F BA E0 05", 0, 4, "bt eax, 5h"),
        Row("0F BA 28 05", 0, 4, "bts dword ptr [eax], 5h"),
        Row("0F BA F0 FF", 0, 4, "btr eax, 0FFh"),
        Row("0F BA 38 80", 0, 4, "btc dword ptr [eax], 80h"),
        Row("66 0F BA E0 0A", 0, 5, "bt ax, 0Ah"),
        Row("48 0F BA 20 01", 64, 5, "bt qword ptr [rax], 1h"),
        Row("0F BA 60 10 05", 0, 5, "bt dword ptr [eax+10h], 5h"),
        Row("0F BA A4 24 00 01 00 00 07", 0, 9, "bt dword ptr [esp+100h], 7h"),
        Row("0F BA 25 10 00 00 00 05", 64, 8, "bt dword ptr [401018h], 5h", 0, kVa),
        Row("F0 0F BA 28 05", 0, 5, "Lock bts dword ptr [eax], 5h"),
        Undefined("0F BA C0 05", 0),
        Undefined("0F BA 08 05", 0),
        Undefined("0F BA D0 05", 64),
        Undefined("0F BA 18 05", 0),
        // The undefined outcome drops the prefix text too.
        Undefined("F0 0F BA C0 05", 0),
    });
}

// A group 8 form decodes only when the block reaches one byte past its immediate, as 0F BA E0 05
// does with block 5.
TEST(TwoByteGeneral, Group8GuardsTheByteAfterItsImmediate) {
    ExpectCases({
        Row("0F BA E0 05 90", 0, 4, "bt eax, 5h", 5),
        Refused("0F BA E0 05", 0, 4),  // the block ends on the immediate
        Refused("0F BA E0 05", 0, 3),  // the block ends on the ModRM byte
        Refused("0F BA", 0, 2),
        Row("0F BA 60 10 05 90", 0, 5, "bt dword ptr [eax+10h], 5h", 6),
        Refused("0F BA 60 10 05", 0, 5),
        Refused("0F BA 60 10 05", 0, 4),
        // The guard comes before the reg field is judged.
        Refused("0F BA C0 05", 0, 4),
        Undefined("0F BA C0 05 90", 0, 5),
    });
}

// A4 and AC take an immediate count, while A5 and AD print cl right after the comma with a
// trailing space. ModRM C8 puts rm eax first and reg ecx second.
TEST(TwoByteGeneral, DoubleShifts) {
    ExpectCases({
        Row("0F A4 C8 04", 0, 4, "shld eax, ecx, 4h"),
        Row("0F A5 C8", 0, 3, "shld eax, ecx,cl "),
        Row("0F AC C8 04", 0, 4, "shrd eax, ecx, 4h"),
        Row("0F AD C8", 0, 3, "shrd eax, ecx,cl "),
        Row("0F A5 D8", 0, 3, "shld eax, ebx,cl "),
        Row("0F A4 08 FF", 0, 4, "shld dword ptr [eax], ecx, 0FFh"),
        Row("66 0F AC 08 10", 0, 5, "shrd word ptr [eax], cx, 10h"),
        Row("66 0F AD 08", 0, 4, "shrd word ptr [eax], cx,cl "),
        Row("49 0F A4 C0 3F", 64, 5, "shld r8, rax, 3Fh"),
        Row("0F A4 05 10 00 00 00 04", 64, 8, "shld dword ptr [401018h], eax, 4h", 0, kVa),
        Row("0F AC 05 00 30 40 00 01", 0, 8, "shrd dword ptr [403000h], eax, 1h"),
    });
}

// For the immediate forms, a block ending on the immediate and one ending on ModRM are both
// refused.
TEST(TwoByteGeneral, DoubleShiftsGuardTheByteAfterTheirImmediate) {
    ExpectCases({
        Row("0F A4 C8 04 90", 0, 4, "shld eax, ecx, 4h", 5),
        Refused("0F A4 C8 04", 0, 4),
        Refused("0F A4 C8 04", 0, 3),
        Row("0F AC C8 04 90", 0, 4, "shrd eax, ecx, 4h", 5),
        Refused("0F AC C8 04", 0, 4),
        Refused("0F AC C8 04", 0, 3),
        Row("0F AC 44 24 08 03 90", 0, 6, "shrd dword ptr [esp+8h], eax, 3h", 7),
        Refused("0F AC 44 24 08 03", 0, 6),
        Refused("0F AC 44 24 08 03", 0, 5),
        // The CL forms have no immediate: the block may end on the ModRM byte.
        Row("0F A5 C8", 0, 3, "shld eax, ecx,cl ", 3),
        Row("0F AD C8", 0, 3, "shrd eax, ecx,cl ", 3),
        Refused("0F AD C8", 0, 2),
    });
}

// A refused double shift must not leave its third operand for the next call.
TEST(TwoByteGeneral, RefusedDoubleShiftLeavesNoThirdOperand) {
    // One register form and one memory form, each with a four-byte block that ends on its
    // immediate.
    for (const char* refused : {"0F A4 C8 04", "0F AC 08 04"}) {
        SCOPED_TRACE(refused);
        // The immediate byte is the last readable one, so the decode is refused with result 0.
        EXPECT_EQ(Decode(Hex(refused), 0, 0, 4).result, 0);
        // A two-operand form decoded right after a refusal would show any third operand that was
        // kept. bswap repeats the check with no ModRM byte at all.
        ExpectCase(Row("0F A3 C8", 0, 3, "bt eax, ecx"));
        EXPECT_EQ(Decode(Hex(refused), 0, 0, 4).result, 0);
        ExpectCase(Row("0F C8", 0, 2, "bswap eax"));
    }
}

// B0 and C0 are byte forms that neither 66 nor REX.W widens, while B1 and C1 follow the operand
// size. F7 gives bh and dh without REX, and dil and sil with REX 40.
TEST(TwoByteGeneral, ExchangeForms) {
    ExpectCases({
        Row("0F B0 C8", 0, 3, "cmpxchg al, cl"),
        Row("0F B1 08", 0, 3, "cmpxchg dword ptr [eax], ecx"),
        Row("0F C0 C8", 0, 3, "xadd al, cl"),
        Row("0F C1 08", 0, 3, "xadd dword ptr [eax], ecx"),
        Row("F0 0F B1 08", 0, 4, "Lock cmpxchg dword ptr [eax], ecx"),
        Row("66 0F B0 08", 0, 4, "cmpxchg byte ptr [eax], cl"),
        Row("66 0F B1 08", 0, 4, "cmpxchg word ptr [eax], cx"),
        Row("40 0F C0 F7", 64, 4, "xadd dil, sil"),
        Row("0F C0 F7", 64, 3, "xadd bh, dh"),
        Row("48 0F C1 08", 64, 4, "xadd qword ptr [rax], rcx"),
        Row("48 0F B0 08", 64, 4, "cmpxchg byte ptr [rax], cl"),
    });
}

// A memory source is always read as a word, while a register source follows the operand size: cx
// with 66 and rcx with REX.W.
TEST(TwoByteGeneral, AccessRightsAndLimitLoads) {
    ExpectCases({
        Row("0F 02 C1", 0, 3, "lar eax, ecx"),
        Row("0F 02 01", 0, 3, "lar eax, word ptr [ecx]"),
        Row("0F 03 00", 0, 3, "lsl eax, word ptr [eax]"),
        Row("66 0F 03 C1", 0, 4, "lsl ax, cx"),
        Row("48 0F 02 C1", 64, 4, "lar rax, rcx"),
        Row("48 0F 03 00", 64, 4, "lsl rax, word ptr [rax]"),
    });
}

// The memory operand is the far pointer: fword at 32 bits, dword with 66 and tbyte with REX.W, so
// its size grows with the destination.
TEST(TwoByteGeneral, FarPointerLoadsNameThePointerSize) {
    ExpectCases({
        Row("0F B2 00", 0, 3, "lss eax, fword ptr [eax]"),
        Row("66 0F B4 00", 0, 4, "lfs ax, dword ptr [eax]"),
        Row("48 0F B5 00", 64, 4, "lgs rax, tbyte ptr [rax]"),
        Row("0F B4 00", 64, 3, "lfs eax, fword ptr [rax]"),
        Row("0F B5 45 F8", 0, 4, "lgs eax, fword ptr [ebp-8h]"),
        // A register source is not refused.
        Row("0F B2 C1", 0, 3, "lss eax, ecx"),
        Row("66 0F B5 C1", 0, 4, "lgs ax, cx"),
    });
}

// B6 and BE read a byte and B7 and BF a word, and prefixes change only the destination. Without
// REX rm 6 is dh, and with any REX it is sil.
TEST(TwoByteGeneral, ZeroAndSignExtension) {
    ExpectCases({
        Row("0F B6 C1", 0, 3, "movzx eax, cl"),
        Row("0F B6 00", 0, 3, "movzx eax, byte ptr [eax]"),
        Row("0F B7 C1", 0, 3, "movzx eax, cx"),
        Row("0F B7 00", 0, 3, "movzx eax, word ptr [eax]"),
        Row("0F BE C1", 0, 3, "movsx eax, cl"),
        Row("0F BF 00", 0, 3, "movsx eax, word ptr [eax]"),
        Row("66 0F B6 C1", 0, 4, "movzx ax, cl"),
        Row("66 0F B7 C1", 0, 4, "movzx ax, cx"),
        Row("66 0F BE 00", 0, 4, "movsx ax, byte ptr [eax]"),
        Row("48 0F BE C1", 64, 4, "movsx rax, cl"),
        Row("48 0F B7 C1", 64, 4, "movzx rax, cx"),
        Row("4C 0F BF 00", 64, 4, "movsx r8, word ptr [rax]"),
        Row("44 0F B6 C6", 64, 4, "movzx r8d, sil"),
        Row("0F B6 C6", 64, 3, "movzx eax, dh"),
        Row("49 0F B6 C0", 64, 4, "movzx rax, r8L"),
        Row("67 0F B6 00", 0, 4, "movzx eax, byte ptr [bx+si]"),
        Row("64 0F B6 00", 0, 4, "movzx eax, byte ptr fs:[eax]"),
        Row("F2 0F B6 C1", 0, 4, "repne movzx eax, cl"),
    });
}

// The register is the low three bits of C8 to CF, plus 8 with REX.B. REX.W gives the 64-bit name,
// and 66 leaves eax.
TEST(TwoByteGeneral, ByteSwapNamesTheOpcodeRegister) {
    ExpectCases({
        Row("0F C8", 0, 2, "bswap eax"),
        Row("0F C8", 0, 2, "bswap eax", 2),  // nothing after the opcode is read
        Row("66 0F C8", 0, 3, "bswap eax"),
        Row("0F CF", 0, 2, "bswap edi"),
        Row("0F CC", 64, 2, "bswap esp"),
        Row("48 0F C8", 64, 3, "bswap rax"),
        Row("41 0F CA", 64, 3, "bswap r10d"),
        Row("49 0F CF", 64, 3, "bswap r15"),
        Row("66 41 0F C9", 64, 4, "bswap r9d"),
    });
}

// Each form is refused when the block ends before its ModRM byte or before any SIB or displacement
// byte that ModRM calls for. 66 0F lacks its opcode byte.
TEST(TwoByteGeneral, ModRmOutsideTheBlockIsRefused) {
    ExpectCases({
        Refused("0F B6", 0, 2),
        Refused("0F 94", 0, 2),
        Refused("0F 44", 64, 2),
        Refused("0F B2", 0, 2),
        Refused("0F 02", 0, 2),
        Refused("0F A5", 0, 2),
        Refused("0F 44 80 00 01 00", 0, 6),                             // inside the displacement
        Refused("0F B7 04", 0, 3),                                      // before the SIB byte
        Refused("0F BE 04 85 00 30", 0, 6),                             // inside the SIB displacement
        Row("0F 44 40 10", 0, 4, "cmove eax, dword ptr [eax+10h]", 4),  // disp8 may end the block
        Refused("66 0F", 0, 2),
    });
}

// The longest text found for these rows: every prefix text, the fs segment,
// a 32-bit base with a scaled extended index, a full negative displacement
// and an immediate third operand.
TEST(TwoByteGeneral, LongestTextFitsItsRecord) {
    // Fifteen bytes: seven prefixes, 0F A4, ModRM BC with reg 7, SIB FD with scale 8, index 7 and
    // base 5, disp32 80000000h and imm FF. REX 47 adds 8 to reg, index and base, giving r15d, r15d
    // and r13d, and 67 keeps 32-bit address names.
    ExpectCase(Row("64 F0 F2 F3 67 47 0F A4 BC FD 00 00 00 80 FF", 64, 15,
                   "Lock repne rep shld dword ptr fs:[r13d+r15d*8-80000000h], r15d, 0FFh"));
}

}  // namespace
}  // namespace vudu::test
