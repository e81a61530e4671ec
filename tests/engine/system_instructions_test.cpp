// System rows of the two-byte map: fixed texts, no-operation forms, control
// and debug register moves, groups 6, 7 and 9, vmread and vmwrite.
#include <gtest/gtest.h>

#include <vector>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Load address for the RIP-relative rows: 0x401000 plus length 7 plus displacement 0x10 gives the
// 401017h they expect.
constexpr uint64_t kVa = 0x401000;

// Each row runs in both modes with a block of exactly two bytes, so any read past the opcode would
// be refused instead of giving length 2.
TEST(SystemInstructions, FixedTextsReadNothingAfterTheOpcode) {
    // Pairs an encoding with the one text it must give in either mode.
    struct Fixed {
        const char* hex;
        const char* text;
    };
    const Fixed rows[] = {
        {"0F 05", "syscall"}, {"0F 06", "clts"},   {"0F 07", "sysret"}, {"0F 08", "invd"},
        {"0F 09", "wbinvd"},  {"0F 0B", "ud2 "},   {"0F 0E", "femms"},  {"0F 30", "wrmsr"},
        {"0F 31", "rdtsc "},  {"0F 32", "rdmsr"},  {"0F 33", "rdpmc"},  {"0F 34", "sysenter"},
        {"0F 35", "sysexit"}, {"0F A2", "cpuid "}, {"0F AA", "rsm"},    {"0F B9", "ud2 "},
    };
    for (const Fixed& f : rows) {
        for (uint32_t mode : {0u, 64u}) {
            // The block ends right after the second opcode byte.
            ExpectCase(Row(f.hex, mode, 2, f.text, 2));
        }
    }
}

// Prefix texts stay in front of a fixed text, such as rep for F3 and Lock for F0, while 48 and 66
// add none. A lone 0F is refused because its second opcode byte is unreadable.
TEST(SystemInstructions, FixedTextsKeepPrefixTextsAndReportNoBranch) {
    ExpectCases({
        Row("0F B9 C0", 0, 2, "ud2 "),  // no ModRM byte is consumed
        Row("F3 0F 31", 0, 3, "rep rdtsc "),
        Row("F2 0F A2", 0, 3, "repne cpuid "),
        Row("F0 0F 05", 64, 3, "Lock syscall"),
        Row("48 0F 07", 64, 3, "sysret"),
        Row("66 0F 34", 0, 3, "sysenter"),
        Refused("0F", 0, 1),
    });
}

// 0F 1F and 0F 0D give nop, and 0F 19 to 0F 1E give hint_nop, each with one ModRM operand and an
// unused reg field. With 66 only a register operand narrows, and REX.W widens memory to qword.
TEST(SystemInstructions, NoOperationForms) {
    ExpectCases({
        Row("0F 1F 00", 0, 3, "nop dword ptr [eax]"),
        Row("0F 1F C0", 0, 3, "nop eax"),
        Row("0F 0D 00", 0, 3, "nop dword ptr [eax]"),
        Row("48 0F 1F 00", 64, 4, "nop qword ptr [rax]"),
        Row("66 0F 1F 00", 0, 4, "nop dword ptr [eax]"),  // 66 does not narrow the keyword
        Row("66 0F 1F C0", 0, 4, "nop ax"),
        Row("0F 1F 44 00 00", 0, 5, "nop dword ptr [eax+eax-0h]"),
        Row("66 0F 1F 84 00 00 00 00 00", 0, 9, "nop dword ptr [eax+eax-0h]"),
        Row("0F 1F 80 00 00 00 00", 64, 7, "nop dword ptr [rax-0h]"),
        Row("0F 1F 05 10 00 00 00", 64, 7, "nop dword ptr [401017h]", 0, kVa),
        Row("0F 19 00", 0, 3, "hint_nop dword ptr [eax]"),
        Row("0F 1A 00", 0, 3, "hint_nop dword ptr [eax]"),
        Row("0F 1B 00", 0, 3, "hint_nop dword ptr [eax]"),
        Row("0F 1C 00", 0, 3, "hint_nop dword ptr [eax]"),
        Row("0F 1D 00", 0, 3, "hint_nop dword ptr [eax]"),
        Row("0F 1E F8", 0, 3, "hint_nop eax"),  // the reg field is ignored
        Row("0F 1F 38", 0, 3, "nop dword ptr [eax]"),
        Row("49 0F 1E C1", 64, 4, "hint_nop r9"),
        Refused("0F 1F", 0, 2),
        Refused("0F 1F 80 00 00 00", 0, 6),
    });
}

// The reg field, plus REX.R, names the control or debug register, and rm, plus REX.B, the general
// one. Only REX.W or 66 changes the general size, so 64-bit mode alone still prints eax.
TEST(SystemInstructions, ControlAndDebugRegisterMoves) {
    // For 4D 0F 21 F7, reg 6 plus REX.R gives dr14 and rm 7 plus REX.B gives r15. Memory forms and
    // the F0 prefix give undefined.
    ExpectCases({
        Row("0F 20 C0", 0, 3, "mov eax, cr0"),
        Row("0F 20 C0", 64, 3, "mov eax, cr0"),
        Row("48 0F 20 C0", 64, 4, "mov rax, cr0"),
        Row("0F 22 D8", 0, 3, "mov cr3, eax"),
        Row("0F 23 F8", 0, 3, "mov dr7, eax"),
        Row("0F 21 C8", 0, 3, "mov eax, dr1"),
        Row("44 0F 20 C0", 64, 4, "mov eax, cr8"),
        Row("45 0F 22 C1", 64, 4, "mov cr8, r9d"),
        Row("4C 0F 23 FF", 64, 4, "mov dr15, rdi"),
        Row("4D 0F 21 F7", 64, 4, "mov r15, dr14"),
        Row("66 0F 20 C0", 0, 4, "mov ax, cr0"),
        Row("0F 20 C0", 0, 3, "mov eax, cr0", 3),
        Undefined("0F 20 00", 0),
        Undefined("0F 21 40 10", 0),
        Undefined("0F 22 80 00 00 00 00", 64),
        Undefined("F0 0F 23 00", 0),
        // The memory operand is decoded before it is refused.
        Refused("0F 20 80 00 00", 0, 5),
        Refused("0F 22", 0, 2),
    });
}

// Reg values 0 to 5 pick sldt, str, lldt, ltr, verr and verw, and 6 and 7 are undefined. Memory
// operands stay word ptr even with REX.W, while register operands follow 66 and REX.W.
TEST(SystemInstructions, Group6) {
    ExpectCases({
        Row("0F 00 C0", 0, 3, "sldt eax"), Row("66 0F 00 C0", 0, 4, "sldt ax"),
        Row("48 0F 00 C0", 64, 4, "sldt rax"), Row("0F 00 08", 0, 3, "str word ptr [eax]"),
        Row("0F 00 10", 0, 3, "lldt word ptr [eax]"), Row("0F 00 DB", 0, 3, "ltr ebx"),
        Row("0F 00 20", 0, 3, "verr word ptr [eax]"),
        Row("0F 00 2D 00 10 40 00", 0, 7, "verw word ptr [401000h]"),
        Row("48 0F 00 08", 64, 4, "str word ptr [rax]"), Undefined("0F 00 30", 0), Undefined("0F 00 38", 64),
        Undefined("0F 00 F0", 0), Undefined("0F 00 FF", 0), Refused("0F 00", 0, 2),
        Refused("0F 00 80 00 00 00", 0, 6),
        Refused("0F 00 B0 00 00 00", 0, 6),  // an undefined member, decoded first
    });
}

// Slots 0 to 3 print no size keyword, hence the double space. smsw and lmsw use word, invlpg uses
// byte, and slot 5 is undefined.
TEST(SystemInstructions, Group7MemoryForms) {
    ExpectCases({
        Row("0F 01 00", 0, 3, "sgdt  [eax]"), Row("0F 01 08", 0, 3, "sidt  [eax]"),
        Row("0F 01 10", 0, 3, "lgdt  [eax]"), Row("0F 01 18", 0, 3, "lidt  [eax]"),
        Row("0F 01 20", 0, 3, "smsw word ptr [eax]"), Row("0F 01 30", 0, 3, "lmsw word ptr [eax]"),
        Row("0F 01 38", 0, 3, "invlpg byte ptr [eax]"), Row("64 0F 01 00", 0, 4, "sgdt  fs:[eax]"),
        Row("0F 01 44 24 08", 0, 5, "sgdt  [esp+8h]"), Row("48 0F 01 20", 64, 4, "smsw word ptr [rax]"),
        Row("66 0F 01 08", 0, 4, "sidt  [eax]"),
        Row("0F 01 3D 10 00 00 00", 64, 7, "invlpg byte ptr [401017h]", 0, kVa), Undefined("0F 01 28", 0),
        Undefined("0F 01 68 10", 64), Refused("0F 01", 0, 2), Refused("0F 01 05 00 00 00", 0, 6),
        Refused("0F 01 2D 00 00 00", 0, 6),  // an undefined member, decoded first
    });
}

// Register forms are picked by the whole ModRM byte. F8 is swapgs only in 64-bit mode, and the
// other bytes listed are undefined.
TEST(SystemInstructions, Group7RegisterForms) {
    ExpectCases({
        Row("0F 01 C1", 0, 3, "vmcall"),
        Row("0F 01 C2", 0, 3, "vmlaunch"),
        Row("0F 01 C3", 0, 3, "vmresume"),
        Row("0F 01 C4", 0, 3, "vmxoff"),
        Row("0F 01 C8", 0, 3, "monitor"),
        Row("0F 01 C9", 64, 3, "mwait"),
        Row("0F 01 C1", 0, 3, "vmcall", 3),
        Row("41 0F 01 C1", 64, 4, "vmcall"),  // REX.B does not move the rm selection
        Row("F0 0F 01 C8", 0, 4, "Lock monitor"),
        Row("0F 01 F8", 64, 3, "swapgs"),
        Undefined("0F 01 F8", 0),
        Undefined("0F 01 F9", 64),
        Undefined("0F 01 C0", 0),
        Undefined("0F 01 C5", 0),
        Undefined("0F 01 C7", 64),
        Undefined("0F 01 CA", 0),
        Undefined("0F 01 CF", 0),
        Undefined("0F 01 D0", 0),
        Undefined("0F 01 D8", 0),
        Undefined("0F 01 E0", 0),
        Undefined("0F 01 E8", 0),
        Undefined("0F 01 F0", 0),
    });
}

// Reg 1 is cmpxchg8b and reg 7 is vmptrst. Reg 6 is vmptrld, or vmclear with 66 and vmxon with F3.
TEST(SystemInstructions, Group9) {
    // Reg values 0 and 2 to 5 stay undefined even behind F3. 0F C7 70 is refused because its disp8
    // lies outside the three-byte block.
    ExpectCases({
        Row("0F C7 08", 0, 3, "cmpxchg8b qword ptr [eax]"),
        Row("0F C7 C8", 0, 3, "cmpxchg8b eax"),  // register forms are not refused
        Row("48 0F C7 08", 64, 4, "cmpxchg8b qword ptr [rax]"),
        Row("F0 0F C7 0E", 0, 4, "Lock cmpxchg8b qword ptr [esi]"),
        Row("0F C7 30", 0, 3, "vmptrld qword ptr [eax]"),
        Row("66 0F C7 30", 0, 4, "vmclear qword ptr [eax]"),
        Row("F3 0F C7 30", 0, 4, "vmxon qword ptr [eax]"),
        Row("F0 F3 0F C7 30", 0, 5, "vmxon qword ptr [eax]"),        // every earlier text goes
        Row("66 F3 0F C7 30", 0, 5, "rep vmclear qword ptr [eax]"),  // 66 is tested first
        Row("F2 0F C7 30", 0, 4, "repne vmptrld qword ptr [eax]"),
        Row("0F C7 38", 0, 3, "vmptrst qword ptr [eax]"),
        Row("F3 0F C7 38", 0, 4, "rep vmptrst qword ptr [eax]"),
        Row("0F C7 35 10 00 00 00", 64, 7, "vmptrld qword ptr [401017h]", 0, kVa),
        Undefined("0F C7 00", 0),
        Undefined("0F C7 10", 0),
        Undefined("0F C7 18", 64),
        Undefined("0F C7 20", 0),
        Undefined("0F C7 28", 0),
        Undefined("F3 0F C7 00", 0),
        Refused("0F C7", 0, 2),
        Refused("0F C7 70", 0, 3),
    });
}

// vmread writes rm from reg, and vmwrite loads reg from rm. REX.W makes both operands 64-bit.
TEST(SystemInstructions, VmreadAndVmwrite) {
    ExpectCases({
        Row("0F 78 C8", 0, 3, "vmread eax, ecx"),
        Row("0F 79 C8", 0, 3, "vmwrite ecx, eax"),
        Row("48 0F 78 08", 64, 4, "vmread qword ptr [rax], rcx"),
        Row("0F 79 08", 0, 3, "vmwrite ecx, dword ptr [eax]"),
        Refused("0F 78", 0, 2),
    });
}

}  // namespace
}  // namespace vudu::test
