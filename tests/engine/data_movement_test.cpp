// Moves, lea, exchanges, the stack instructions, bound and arpl/movsxd.
#include <gtest/gtest.h>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Virtual address given to most rows. It only shows in the text through RIP-relative operands in
// 64-bit mode, where it is added to the instruction length and the 32-bit displacement.
constexpr uint64_t VA = 0x401000;

// REX changes the registers: 40 turns reg field 6 from dh into sil, 48 widens to rax, and 4C adds
// REX.R so reg 0 becomes r8. The last row shows the immediate counted in the length:
// 0x401000+10+0x10 = 0x40101A. The end of the displacement alone would give 0x401016.
TEST(DataMovement, RegisterAndMemoryMoves) {
    const Case cases[] = {
        {"89 45 FC", M32, VA, 0, 3, "mov dword ptr [ebp-4h], eax", 0, 0, 0},
        {"8A 06", M32, VA, 0, 2, "mov al, byte ptr [esi]", 0, 0, 0},
        {"8B EC", M32, VA, 0, 2, "mov ebp, esp", 0, 0, 0},
        {"88 F0", M32, VA, 0, 2, "mov al, dh", 0, 0, 0},
        {"40 88 F0", M64, VA, 0, 3, "mov al, sil", 0, 0, 0},
        {"66 89 C8", M32, VA, 0, 3, "mov ax, cx", 0, 0, 0},
        {"48 89 C8", M64, VA, 0, 3, "mov rax, rcx", 0, 0, 0},
        {"4C 8B 45 08", M64, VA, 0, 4, "mov r8, qword ptr [rbp+8h]", 0, 0, 0},
        // C7 does not look at its reg field.
        {"C7 00 01 00 00 00", M32, VA, 0, 6, "mov dword ptr [eax], 1h", 0, 0, 0},
        {"C7 08 01 00 00 00", M32, VA, 0, 6, "mov dword ptr [eax], 1h", 0, 0, 0},
        {"66 C7 00 01 00", M32, VA, 0, 5, "mov word ptr [eax], 1h", 0, 0, 0},
        {"48 C7 00 FF FF FF FF", M64, VA, 0, 7, "mov qword ptr [rax], 0FFFFFFFFh", 0, 0, 0},
        // The RIP-relative target counts the immediate after the displacement.
        {"C7 05 10 00 00 00 01 00 00 00", M64, VA, 0, 10, "mov dword ptr [40101Ah], 1h", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The reg field of 8C and 8E picks the segment register in the order es, cs, ss, ds, fs, gs, and 6
// and 7 print seg?. The RIP-relative row gives 0x401000+6+0x10 = 0x401016.
TEST(DataMovement, SegmentRegisterMoves) {
    const Case cases[] = {
        {"8C D8", M32, VA, 0, 2, "mov ax, ds", 0, 0, 0},
        {"8C 18", M32, VA, 0, 2, "mov word ptr [eax], ds", 0, 0, 0},
        {"8E D8", M32, VA, 0, 2, "mov ds, ax", 0, 0, 0},
        {"8E 18", M32, VA, 0, 2, "mov ds, word ptr [eax]", 0, 0, 0},
        {"8C C0", M32, VA, 0, 2, "mov ax, es", 0, 0, 0},
        {"8C C8", M32, VA, 0, 2, "mov ax, cs", 0, 0, 0},
        {"8C D0", M32, VA, 0, 2, "mov ax, ss", 0, 0, 0},
        {"8C E0", M32, VA, 0, 2, "mov ax, fs", 0, 0, 0},
        {"8C E8", M32, VA, 0, 2, "mov ax, gs", 0, 0, 0},
        {"8C F0", M32, VA, 0, 2, "mov ax, seg?", 0, 0, 0},
        {"8C F8", M32, VA, 0, 2, "mov ax, seg?", 0, 0, 0},
        // The r/m operand is a word whatever the prefixes say.
        {"48 8C D8", M64, VA, 0, 3, "mov ax, ds", 0, 0, 0},
        {"66 8E 18", M32, VA, 0, 3, "mov ds, word ptr [eax]", 0, 0, 0},
        {"64 8C 60 04", M32, VA, 0, 4, "mov word ptr fs:[eax+4h], fs", 0, 0, 0},
        // REX.R does not reach the segment register; REX.B does reach r/m.
        {"4C 8C D8", M64, VA, 0, 3, "mov ax, ds", 0, 0, 0},
        {"41 8E D8", M64, VA, 0, 3, "mov ds, r8w", 0, 0, 0},
        {"8E 1D 10 00 00 00", M64, VA, 0, 6, "mov ds, word ptr [401016h]", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The address here is a full-width immediate, not a ModRM displacement. It takes four bytes in
// 32-bit mode, two under 67, eight in 64-bit mode and four under 67 there, giving lengths of 5, 4,
// 9 and 6. REX.W widens the register to rax, while 49 prints the same as 48 because REX.B has no
// register to reach. The fs prefix appears inside the operand as fs:[30h].
TEST(DataMovement, DirectOffsetMoves) {
    const Case cases[] = {
        {"A0 00 30 40 00", M32, VA, 0, 5, "mov al, byte ptr [403000h]", 0, 0, 0},
        {"A1 00 30 40 00", M32, VA, 0, 5, "mov eax, dword ptr [403000h]", 0, 0, 0},
        {"A2 00 30 40 00", M32, VA, 0, 5, "mov byte ptr [403000h], al", 0, 0, 0},
        {"A3 00 30 40 00", M32, VA, 0, 5, "mov dword ptr [403000h], eax", 0, 0, 0},
        {"A1 FF FF FF FF", M32, VA, 0, 5, "mov eax, dword ptr [0FFFFFFFFh]", 0, 0, 0},
        {"66 A1 00 30 40 00", M32, VA, 0, 6, "mov ax, word ptr [403000h]", 0, 0, 0},
        {"66 A3 00 30 40 00", M32, VA, 0, 6, "mov word ptr [403000h], ax", 0, 0, 0},
        // The address width follows the address size.
        {"67 A1 00 30", M32, VA, 0, 4, "mov eax, dword ptr [3000h]", 0, 0, 0},
        {"67 A0 00 30", M32, VA, 0, 4, "mov al, byte ptr [3000h]", 0, 0, 0},
        {"64 A1 30 00 00 00", M32, VA, 0, 6, "mov eax, dword ptr fs:[30h]", 0, 0, 0},
        {"48 A1 88 77 66 55 44 33 22 11", M64, VA, 0, 10, "mov rax, qword ptr [1122334455667788h]", 0, 0, 0},
        {"49 A1 88 77 66 55 44 33 22 11", M64, VA, 0, 10, "mov rax, qword ptr [1122334455667788h]", 0, 0, 0},
        {"A1 88 77 66 55 44 33 22 11", M64, VA, 0, 9, "mov eax, dword ptr [1122334455667788h]", 0, 0, 0},
        {"A0 88 77 66 55 44 33 22 11", M64, VA, 0, 9, "mov al, byte ptr [1122334455667788h]", 0, 0, 0},
        {"48 A3 FF FF FF FF FF FF FF FF", M64, VA, 0, 10, "mov qword ptr [0FFFFFFFFFFFFFFFFh], rax", 0, 0, 0},
        {"67 A1 00 30 40 00", M64, VA, 0, 6, "mov eax, dword ptr [403000h]", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// B0 to B7 take a byte immediate and B8 to BF a full one. With any REX prefix, B4 reaches spl
// instead of ah, and REX.B gives r8L to r15L. 48 on a byte form keeps it a byte. 48 B8 reads an
// eight-byte immediate for a length of 10, 41 BF stays with four for r15d, and 66 41 BA reads two
// for r10w.
TEST(DataMovement, ImmediateMovesToRegisters) {
    const Case cases[] = {
        {"B0 12", M32, VA, 0, 2, "mov al, 12h", 0, 0, 0},
        {"B1 12", M32, VA, 0, 2, "mov cl, 12h", 0, 0, 0},
        {"B4 12", M32, VA, 0, 2, "mov ah, 12h", 0, 0, 0},
        {"B7 FF", M32, VA, 0, 2, "mov bh, 0FFh", 0, 0, 0},
        {"66 B0 12", M32, VA, 0, 3, "mov al, 12h", 0, 0, 0},
        {"40 B4 12", M64, VA, 0, 3, "mov spl, 12h", 0, 0, 0},
        {"41 B0 12", M64, VA, 0, 3, "mov r8L, 12h", 0, 0, 0},
        {"41 B4 12", M64, VA, 0, 3, "mov r12L, 12h", 0, 0, 0},
        {"48 B0 12", M64, VA, 0, 3, "mov al, 12h", 0, 0, 0},
        {"B8 78 56 34 12", M32, VA, 0, 5, "mov eax, 12345678h", 0, 0, 0},
        {"BC 00 00 00 80", M32, VA, 0, 5, "mov esp, 80000000h", 0, 0, 0},
        {"66 B8 34 12", M32, VA, 0, 4, "mov ax, 1234h", 0, 0, 0},
        {"48 B8 88 77 66 55 44 33 22 11", M64, VA, 0, 10, "mov rax, 1122334455667788h", 0, 0, 0},
        {"48 BB FF FF FF FF FF FF FF FF", M64, VA, 0, 10, "mov rbx, 0FFFFFFFFFFFFFFFFh", 0, 0, 0},
        {"49 BF 00 00 00 00 00 00 00 00", M64, VA, 0, 10, "mov r15, 0h", 0, 0, 0},
        {"41 BF 01 00 00 00", M64, VA, 0, 6, "mov r15d, 1h", 0, 0, 0},
        {"66 41 BA 34 12", M64, VA, 0, 5, "mov r10w, 1234h", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// C6 has a one-byte immediate after any displacement. In C6 84 24 00 01 00 00 80, ModRM 84 asks
// for a SIB byte and 24 selects esp with no index. The next four bytes give displacement 100h and
// the last byte the immediate 80h, eight bytes in all. In 64-bit mode the RIP-relative address
// counts the immediate: 0x401000+7+0x10 = 0x401017.
TEST(DataMovement, ImmediateMovesToByteOperands) {
    const Case cases[] = {
        {"C6 00 05", M32, VA, 0, 3, "mov byte ptr [eax], 5h", 0, 0, 0},
        {"C6 C0 05", M32, VA, 0, 3, "mov al, 5h", 0, 0, 0},
        {"C6 45 FF 00", M32, VA, 0, 4, "mov byte ptr [ebp-1h], 0h", 0, 0, 0},
        {"C6 84 24 00 01 00 00 80", M32, VA, 0, 8, "mov byte ptr [esp+100h], 80h", 0, 0, 0},
        // The reg field is not looked at, and the operand stays a byte.
        {"C6 C8 05", M32, VA, 0, 3, "mov al, 5h", 0, 0, 0},
        {"66 C6 00 05", M32, VA, 0, 4, "mov byte ptr [eax], 5h", 0, 0, 0},
        {"40 C6 C6 01", M64, VA, 0, 4, "mov sil, 1h", 0, 0, 0},
        {"C6 05 10 00 00 00 07", M64, VA, 0, 7, "mov byte ptr [401017h], 7h", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// lea prints its source like any memory operand, with a size keyword. The register form 8D C1 is
// accepted and prints the register. 48 8D 05 gives 0x401000+7+0x10 = 0x401017.
TEST(DataMovement, Lea) {
    const Case cases[] = {
        {"8D 44 24 04", M32, VA, 0, 4, "lea eax, dword ptr [esp+4h]", 0, 0, 0},
        {"8D 43 08", M32, VA, 0, 3, "lea eax, dword ptr [ebx+8h]", 0, 0, 0},
        {"8D C1", M32, VA, 0, 2, "lea eax, ecx", 0, 0, 0},
        {"66 8D 00", M32, VA, 0, 3, "lea ax, word ptr [eax]", 0, 0, 0},
        {"48 8D 05 10 00 00 00", M64, VA, 0, 7, "lea rax, qword ptr [401017h]", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// 91 to 97 exchange eax with the register in the opcode's low three bits. 90 on its own prints
// nop, and so does 48 90. REX.B moves the register to r8, so 41 90 and 49 90 print as real
// exchanges. With F3 the text is pause even under REX.B, and the F0 row shows no Lock text
// survives either.
TEST(DataMovement, ExchangesNopAndPause) {
    const Case cases[] = {
        {"86 C1", M32, VA, 0, 2, "xchg cl, al", 0, 0, 0},
        {"86 00", M32, VA, 0, 2, "xchg byte ptr [eax], al", 0, 0, 0},
        {"87 D8", M32, VA, 0, 2, "xchg eax, ebx", 0, 0, 0},
        {"91", M32, VA, 0, 1, "xchg eax, ecx", 0, 0, 0},
        {"97", M32, VA, 0, 1, "xchg eax, edi", 0, 0, 0},
        {"66 91", M32, VA, 0, 2, "xchg ax, cx", 0, 0, 0},
        {"48 91", M64, VA, 0, 2, "xchg rax, rcx", 0, 0, 0},
        {"41 91", M64, VA, 0, 2, "xchg eax, r9d", 0, 0, 0},
        {"49 97", M64, VA, 0, 2, "xchg rax, r15", 0, 0, 0},
        {"90", M32, VA, 0, 1, "nop", 0, 0, 0},
        {"66 90", M32, VA, 0, 2, "nop", 0, 0, 0},
        {"90", M64, VA, 0, 1, "nop", 0, 0, 0},
        {"48 90", M64, VA, 0, 2, "nop", 0, 0, 0},
        {"41 90", M64, VA, 0, 2, "xchg eax, r8d", 0, 0, 0},
        {"49 90", M64, VA, 0, 2, "xchg rax, r8", 0, 0, 0},
        {"66 41 90", M64, VA, 0, 3, "xchg ax, r8w", 0, 0, 0},
        // pause replaces the repeat prefix's text, and wins over REX.B.
        {"F3 90", M32, VA, 0, 2, "pause", 0, 0, 0},
        {"F3 90", M64, VA, 0, 2, "pause", 0, 0, 0},
        {"F3 41 90", M64, VA, 0, 3, "pause", 0, 0, 0},
        {"F0 F3 90", M32, VA, 0, 3, "pause", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// In 64-bit mode push and pop of a register are 64-bit whatever the prefix: 66 50 still prints
// push rax. 6A sign-extends its byte to the operand size: FF gives 0FFFFFFFFh with 32 bits and
// 0FFFFh under 66, and 80 gives 0FFFFFF80h. In 64-bit mode the sign-extended value still prints at
// 32-bit width, as 0FFFFFFFFh.
TEST(DataMovement, PushAndPopOfRegistersAndImmediates) {
    const Case cases[] = {
        {"50", M32, VA, 0, 1, "push eax", 0, 0, 0},
        {"57", M32, VA, 0, 1, "push edi", 0, 0, 0},
        {"66 50", M32, VA, 0, 2, "push ax", 0, 0, 0},
        {"5D", M32, VA, 0, 1, "pop ebp", 0, 0, 0},
        {"66 5D", M32, VA, 0, 2, "pop bp", 0, 0, 0},
        {"50", M64, VA, 0, 1, "push rax", 0, 0, 0},
        {"41 57", M64, VA, 0, 2, "push r15", 0, 0, 0},
        {"66 50", M64, VA, 0, 2, "push rax", 0, 0, 0},
        {"41 58", M64, VA, 0, 2, "pop r8", 0, 0, 0},
        {"5C", M64, VA, 0, 1, "pop rsp", 0, 0, 0},
        {"68 78 56 34 12", M32, VA, 0, 5, "push 12345678h", 0, 0, 0},
        {"68 FF FF FF FF", M32, VA, 0, 5, "push 0FFFFFFFFh", 0, 0, 0},
        {"66 68 34 12", M32, VA, 0, 4, "push 1234h", 0, 0, 0},
        {"66 68 34 12", M64, VA, 0, 4, "push 1234h", 0, 0, 0},
        {"48 68 78 56 34 12", M64, VA, 0, 6, "push 12345678h", 0, 0, 0},
        {"6A 10", M32, VA, 0, 2, "push 10h", 0, 0, 0},
        {"6A FF", M32, VA, 0, 2, "push 0FFFFFFFFh", 0, 0, 0},
        {"6A 80", M32, VA, 0, 2, "push 0FFFFFF80h", 0, 0, 0},
        {"66 6A FF", M32, VA, 0, 3, "push 0FFFFh", 0, 0, 0},
        {"6A FF", M64, VA, 0, 2, "push 0FFFFFFFFh", 0, 0, 0},
        {"48 6A 7F", M64, VA, 0, 3, "push 7Fh", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// 8F only defines reg field 0. Any other reg value fails with -1 and kind 5, whether the operand
// is memory or a register and with or without a lock prefix. As with push, 66 does not shrink the
// 64-bit pop below qword.
TEST(DataMovement, PopOfMemory) {
    const Case cases[] = {
        {"8F 00", M32, VA, 0, 2, "pop dword ptr [eax]", 0, 0, 0},
        {"66 8F 00", M32, VA, 0, 3, "pop word ptr [eax]", 0, 0, 0},
        {"8F C0", M32, VA, 0, 2, "pop eax", 0, 0, 0},
        {"8F 45 08", M32, VA, 0, 3, "pop dword ptr [ebp+8h]", 0, 0, 0},
        {"8F 00", M64, VA, 0, 2, "pop qword ptr [rax]", 0, 0, 0},
        {"66 8F 00", M64, VA, 0, 3, "pop qword ptr [rax]", 0, 0, 0},
        {"8F C0", M64, VA, 0, 2, "pop rax", 0, 0, 0},
        {"41 8F C0", M64, VA, 0, 3, "pop r8", 0, 0, 0},
        {"8F 05 10 00 00 00", M64, VA, 0, 6, "pop qword ptr [401016h]", 0, 0, 0},
        {"8F 08", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"8F 38", M64, VA, 0, -1, "??? ", 5, 0, 0},
        {"F0 8F C8", M32, VA, 0, -1, "??? ", 5, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// The one-byte segment pushes and pops and pushad/popad are rejected in 64-bit mode with kind 7.
// The 0F A0 to 0F A9 forms for fs and gs stay valid there. Under 66, 32-bit mode prints pushfd and
// popfd as pushf and popf, but pushad ignores 66. 64-bit mode prints pushfq either way.
TEST(DataMovement, SegmentPushesPopsAndFlags) {
    const Case cases[] = {
        {"06", M32, VA, 0, 1, "push es", 0, 0, 0},
        {"07", M32, VA, 0, 1, "pop es", 0, 0, 0},
        {"0E", M32, VA, 0, 1, "push cs", 0, 0, 0},
        {"16", M32, VA, 0, 1, "push ss", 0, 0, 0},
        {"17", M32, VA, 0, 1, "pop ss", 0, 0, 0},
        {"1E", M32, VA, 0, 1, "push ds", 0, 0, 0},
        {"1F", M32, VA, 0, 1, "pop ds", 0, 0, 0},
        {"06", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"07", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"0E", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"16", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"17", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"1E", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"1F", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"0F A0", M32, VA, 0, 2, "push fs", 0, 0, 0},
        {"0F A1", M32, VA, 0, 2, "pop fs", 0, 0, 0},
        {"0F A8", M32, VA, 0, 2, "push gs", 0, 0, 0},
        {"0F A9", M32, VA, 0, 2, "pop gs", 0, 0, 0},
        {"0F A0", M64, VA, 0, 2, "push fs", 0, 0, 0},
        {"0F A9", M64, VA, 0, 2, "pop gs", 0, 0, 0},
        {"60", M32, VA, 0, 1, "pushad ", 0, 0, 0},
        {"66 60", M32, VA, 0, 2, "pushad ", 0, 0, 0},
        {"61", M32, VA, 0, 1, "popad ", 0, 0, 0},
        {"60", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"61", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"9C", M32, VA, 0, 1, "pushfd ", 0, 0, 0},
        {"66 9C", M32, VA, 0, 2, "pushf ", 0, 0, 0},
        {"9C", M64, VA, 0, 1, "pushfq ", 0, 0, 0},
        {"66 9C", M64, VA, 0, 2, "pushfq ", 0, 0, 0},
        {"9D", M32, VA, 0, 1, "popfd ", 0, 0, 0},
        {"66 9D", M32, VA, 0, 2, "popf ", 0, 0, 0},
        {"9D", M64, VA, 0, 1, "popfq ", 0, 0, 0},
        // The invalid outcome drops prefix texts too.
        {"F0 06", M64, VA, 0, -1, "??? ", 7, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// 63 is arpl with word operands in 32-bit mode, whatever 66 says. In 64-bit mode it is movsxd,
// whose destination is rcx only with REX.W. 4C sets REX.R and reaches r8 as the destination, while
// 49 sets REX.B and reaches r8d as the 32-bit source. 62 is bound with a qword memory operand and
// is rejected in 64-bit mode.
TEST(DataMovement, BoundArplAndMovsxd) {
    const Case cases[] = {
        {"63 C8", M32, VA, 0, 2, "arpl ax, cx", 0, 0, 0},
        {"63 08", M32, VA, 0, 2, "arpl word ptr [eax], cx", 0, 0, 0},
        {"66 63 C8", M32, VA, 0, 3, "arpl ax, cx", 0, 0, 0},
        {"48 63 C8", M64, VA, 0, 3, "movsxd rcx, eax", 0, 0, 0},
        {"48 63 08", M64, VA, 0, 3, "movsxd rcx, dword ptr [rax]", 0, 0, 0},
        {"63 C8", M64, VA, 0, 2, "movsxd ecx, eax", 0, 0, 0},
        {"4C 63 C0", M64, VA, 0, 3, "movsxd r8, eax", 0, 0, 0},
        {"49 63 C0", M64, VA, 0, 3, "movsxd rax, r8d", 0, 0, 0},
        {"48 63 05 10 00 00 00", M64, VA, 0, 7, "movsxd rax, dword ptr [401017h]", 0, 0, 0},
        {"62 08", M32, VA, 0, 2, "bound ecx, qword ptr [eax]", 0, 0, 0},
        // The keyword is set after the ModRM decode: a register is bracketed too.
        {"62 C8", M32, VA, 0, 2, "bound ecx, qword ptr [eax]", 0, 0, 0},
        {"66 62 08", M32, VA, 0, 3, "bound cx, qword ptr [eax]", 0, 0, 0},
        {"62 44 24 08", M32, VA, 0, 4, "bound eax, qword ptr [esp+8h]", 0, 0, 0},
        {"62 08", M64, VA, 0, -1, "??? ", 7, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// Each guarded form with the block ending on its last byte and one byte
// earlier; forms guarded at the byte after their last byte also get a block
// one byte longer. B0, B8 to BF, C6, 68 and the moffs forms refuse an
// instruction that ends exactly at the block's end; B1 to B7 and 6A do not.
TEST(DataMovement, GuardBoundaries) {
    // Forms that need a byte after their last one get three blocks: too short by one, ending
    // exactly, and one longer. Only the last of these decodes. B0 12 fails with a block of 2, but
    // B1 12 and 6A 10 decode there. C6 00 05 needs a block of 4 for its 3 bytes. The 67 moffs form
    // needs 5 for 4 bytes, and the 64-bit moffs form needs 11 for 10.
    const Case cases[] = {
        {"B0 12 90", M32, VA, 1, 0, "", 0, 0, 0},
        {"B0 12 90", M32, VA, 2, 0, "", 0, 0, 0},
        {"B0 12 90", M32, VA, 3, 2, "mov al, 12h", 0, 0, 0},
        {"41 B0 12 90", M64, VA, 3, 0, "", 0, 0, 0},
        {"41 B0 12 90", M64, VA, 4, 3, "mov r8L, 12h", 0, 0, 0},
        {"B1 12", M32, VA, 1, 0, "", 0, 0, 0},
        {"B1 12", M32, VA, 2, 2, "mov cl, 12h", 0, 0, 0},
        {"B7 12", M32, VA, 1, 0, "", 0, 0, 0},
        {"B7 12", M32, VA, 2, 2, "mov bh, 12h", 0, 0, 0},
        {"41 B1 12", M64, VA, 3, 3, "mov r9L, 12h", 0, 0, 0},
        {"B8 78 56 34 12 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"B8 78 56 34 12 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"B8 78 56 34 12 90", M32, VA, 6, 5, "mov eax, 12345678h", 0, 0, 0},
        {"66 BF 34 12 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"66 BF 34 12 90", M32, VA, 5, 4, "mov di, 1234h", 0, 0, 0},
        {"48 B8 88 77 66 55 44 33 22 11 90", M64, VA, 9, 0, "", 0, 0, 0},
        {"48 B8 88 77 66 55 44 33 22 11 90", M64, VA, 10, 0, "", 0, 0, 0},
        {"48 B8 88 77 66 55 44 33 22 11 90", M64, VA, 11, 10, "mov rax, 1122334455667788h", 0, 0, 0},
        {"C6 00 05 90", M32, VA, 1, 0, "", 0, 0, 0},
        {"C6 00 05 90", M32, VA, 2, 0, "", 0, 0, 0},
        {"C6 00 05 90", M32, VA, 3, 0, "", 0, 0, 0},
        {"C6 00 05 90", M32, VA, 4, 3, "mov byte ptr [eax], 5h", 0, 0, 0},
        {"C6 45 FF 00 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"C6 45 FF 00 90", M32, VA, 5, 4, "mov byte ptr [ebp-1h], 0h", 0, 0, 0},
        {"C7 00 01 00 00 00 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"C7 00 01 00 00 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"C7 00 01 00 00 00 90", M32, VA, 7, 6, "mov dword ptr [eax], 1h", 0, 0, 0},
        {"68 78 56 34 12 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"68 78 56 34 12 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"68 78 56 34 12 90", M32, VA, 6, 5, "push 12345678h", 0, 0, 0},
        {"66 68 34 12 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"66 68 34 12 90", M32, VA, 5, 4, "push 1234h", 0, 0, 0},
        {"6A 10", M32, VA, 1, 0, "", 0, 0, 0},
        {"6A 10", M32, VA, 2, 2, "push 10h", 0, 0, 0},
        {"A0 00 30 40 00 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"A0 00 30 40 00 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"A0 00 30 40 00 90", M32, VA, 6, 5, "mov al, byte ptr [403000h]", 0, 0, 0},
        {"A1 00 30 40 00 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"A1 00 30 40 00 90", M32, VA, 6, 5, "mov eax, dword ptr [403000h]", 0, 0, 0},
        {"A2 00 30 40 00 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"A2 00 30 40 00 90", M32, VA, 6, 5, "mov byte ptr [403000h], al", 0, 0, 0},
        {"A3 00 30 40 00 90", M32, VA, 5, 0, "", 0, 0, 0},
        {"A3 00 30 40 00 90", M32, VA, 6, 5, "mov dword ptr [403000h], eax", 0, 0, 0},
        {"67 A1 00 30 90", M32, VA, 3, 0, "", 0, 0, 0},
        {"67 A1 00 30 90", M32, VA, 4, 0, "", 0, 0, 0},
        {"67 A1 00 30 90", M32, VA, 5, 4, "mov eax, dword ptr [3000h]", 0, 0, 0},
        {"48 A1 88 77 66 55 44 33 22 11 90", M64, VA, 10, 0, "", 0, 0, 0},
        {"48 A1 88 77 66 55 44 33 22 11 90", M64, VA, 11, 10, "mov rax, qword ptr [1122334455667788h]", 0, 0,
         0},
        // ModRM forms: the ModRM byte, and an 8-bit displacement guarded at itself.
        {"8C 18", M32, VA, 1, 0, "", 0, 0, 0},
        {"8C 18", M32, VA, 2, 2, "mov word ptr [eax], ds", 0, 0, 0},
        {"8E 58 04", M32, VA, 2, 0, "", 0, 0, 0},
        {"8E 58 04", M32, VA, 3, 3, "mov ds, word ptr [eax+4h]", 0, 0, 0},
        {"8F 00", M32, VA, 1, 0, "", 0, 0, 0},
        {"8F 00", M32, VA, 2, 2, "pop dword ptr [eax]", 0, 0, 0},
        {"8F 80 00 01 00 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"8F 80 00 01 00 00 90", M32, VA, 7, 6, "pop dword ptr [eax+100h]", 0, 0, 0},
        {"8D 80 00 01 00 00 90", M32, VA, 6, 0, "", 0, 0, 0},
        {"8D 80 00 01 00 00 90", M32, VA, 7, 6, "lea eax, dword ptr [eax+100h]", 0, 0, 0},
        {"63 08", M32, VA, 1, 0, "", 0, 0, 0},
        {"63 08", M64, VA, 1, 0, "", 0, 0, 0},
        {"63 08", M64, VA, 2, 2, "movsxd ecx, dword ptr [rax]", 0, 0, 0},
        {"62 08", M32, VA, 1, 0, "", 0, 0, 0},
        {"62 08", M32, VA, 2, 2, "bound ecx, qword ptr [eax]", 0, 0, 0},
        {"0F A0", M32, VA, 1, 0, "", 0, 0, 0},
        {"0F A0", M32, VA, 2, 2, "push fs", 0, 0, 0},
        // Rows that read nothing after the opcode decode with a block of one.
        {"50", M32, VA, 1, 1, "push eax", 0, 0, 0},
        {"91", M32, VA, 1, 1, "xchg eax, ecx", 0, 0, 0},
        {"06", M32, VA, 1, 1, "push es", 0, 0, 0},
        {"9C", M32, VA, 1, 1, "pushfd ", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

}  // namespace
}  // namespace vudu::test
