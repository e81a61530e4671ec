// Groups 0F AE (state, MXCSR, fences, clflush) and 0F 18 (prefetch hints).
#include <gtest/gtest.h>

#include "guarded_block.h"

namespace vudu::test {
namespace {

// Mode value for 32-bit decoding: every k32 row shows 32-bit register names such as eax and esp.
constexpr uint32_t k32 = 0;
// Mode value for 64-bit decoding, where bytes 41 and 44 are read as REX prefixes and ModRM 3D
// gives a RIP-relative address.
constexpr uint32_t k64 = 64;

// Taking the array by reference lets N be deduced, so each table is checked in full with no
// separate count.
template <size_t N>
void ExpectAll(const Case (&cases)[N]) {
    for (const Case& c : cases) ExpectCase(c);
}

// In 0F AE the reg field picks the member. Memory forms use slots 0 to 3 and 7. Register forms use
// only slots 5 to 7, as fences, and ignore their rm bits, so F8 and FF both give sfence. Every
// other slot is undefined with result -1.
TEST(SimdStateAndFence, MemoryFormsFencesAndUndefinedSlots) {
    // For the RIP-relative row, 0x401000 plus the seven-byte length plus displacement 0x100 gives
    // 401107h. In the last row the disp32 needs seven bytes, so a six-byte block is refused.
    const Case cases[] = {
        {"0F AE 00", k32, 0, 0, 3, "fxsave  [eax]", 0, 0, 0},
        {"0F AE 08", k32, 0, 0, 3, "fxstor  [eax]", 0, 0, 0},
        {"0F AE 10", k32, 0, 0, 3, "ldmxcsr dword ptr [eax]", 0, 0, 0},
        {"0F AE 18", k32, 0, 0, 3, "stmxcsr dword ptr [eax]", 0, 0, 0},
        {"0F AE 38", k32, 0, 0, 3, "clflush byte ptr [eax]", 0, 0, 0},
        {"0F AE 84 24 00 01 00 00", k32, 0, 0, 8, "fxsave  [esp+100h]", 0, 0, 0},
        {"0F AE 7D FC", k32, 0, 0, 4, "clflush byte ptr [ebp-4h]", 0, 0, 0},
        {"0F AE E8", k32, 0, 0, 3, "lfence", 0, 0, 0},
        {"0F AE F0", k32, 0, 0, 3, "mfence", 0, 0, 0},
        {"0F AE F8", k32, 0, 0, 3, "sfence", 0, 0, 0},
        {"0F AE FF", k32, 0, 0, 3, "sfence", 0, 0, 0},
        {"0F AE EF", k32, 0, 0, 3, "lfence", 0, 0, 0},
        {"0F AE C0", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F AE C8", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F AE D0", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F AE D8", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F AE 20", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F AE E0", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F AE 28", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F AE 30", k32, 0, 0, -1, "??? ", 5, 0, 0},
        // No prefix is tested: 66 changes nothing, a repeat prefix keeps its text.
        {"66 0F AE 10", k32, 0, 0, 4, "ldmxcsr dword ptr [eax]", 0, 0, 0},
        {"F3 0F AE 38", k32, 0, 0, 4, "rep clflush byte ptr [eax]", 0, 0, 0},
        {"F2 0F AE F0", k32, 0, 0, 4, "repne mfence", 0, 0, 0},
        {"64 0F AE 18", k32, 0, 0, 4, "stmxcsr dword ptr fs:[eax]", 0, 0, 0},
        {"67 0F AE 00", k32, 0, 0, 4, "fxsave  [bx+si]", 0, 0, 0},
        // The slot is the raw reg field, REX.R or not.
        {"44 0F AE 10", k64, 0, 0, 4, "ldmxcsr dword ptr [rax]", 0, 0, 0},
        {"41 0F AE 38", k64, 0, 0, 4, "clflush byte ptr [r8]", 0, 0, 0},
        {"0F AE 3D 00 01 00 00", k64, 0x401000, 0, 7, "clflush byte ptr [401107h]", 0, 0, 0},
        // Guards: a fence needs its ModRM byte and nothing after it.
        {"0F AE", k32, 0, 2, 0, "", 0, 0, 0},
        {"0F AE E8", k32, 0, 3, 3, "lfence", 0, 0, 0},
        {"0F AE 80 00 01 00", k32, 0, 6, 0, "", 0, 0, 0},
    };
    ExpectAll(cases);
}

// Each fence follows a form with a 32-bit displacement, so a length carried over from the previous
// call would make the fence longer than three bytes.
TEST(SimdStateAndFence, FenceLengthIgnoresThePreviousDisplacement) {
    ExpectCase({"8B 80 00 01 00 00", k32, 0, 0, 6, "mov eax, dword ptr [eax+100h]", 0, 0, 0});
    ExpectCase({"0F AE E8", k32, 0, 0, 3, "lfence", 0, 0, 0});
    // ModRM 84 calls for a SIB byte, SIB 24 names esp with no index, and four displacement bytes
    // follow, eight bytes in all.
    ExpectCase({"0F AE 84 24 00 01 00 00", k32, 0, 0, 8, "fxsave  [esp+100h]", 0, 0, 0});
    ExpectCase({"0F AE F8", k32, 0, 0, 3, "sfence", 0, 0, 0});
}

// Only reg slots 0 to 3 of 0F 18 are hints, each with a byte memory operand. Slots 4 and 7, and
// register forms, are undefined.
TEST(SimdPrefetch, HintsTakeAByteMemoryOperand) {
    // In the last two rows, a three-byte block leaves the disp8 of 0F 18 40 unreadable and is
    // refused. A four-byte block ends on the disp8 and decodes.
    const Case cases[] = {
        {"0F 18 00", k32, 0, 0, 3, "prefetchNTA byte ptr [eax]", 0, 0, 0},
        {"0F 18 08", k32, 0, 0, 3, "prefetchT0 byte ptr [eax]", 0, 0, 0},
        {"0F 18 10", k32, 0, 0, 3, "prefetchT1 byte ptr [eax]", 0, 0, 0},
        {"0F 18 18", k32, 0, 0, 3, "prefetchT2 byte ptr [eax]", 0, 0, 0},
        {"0F 18 40 10", k32, 0, 0, 4, "prefetchNTA byte ptr [eax+10h]", 0, 0, 0},
        {"0F 18 0C 8E", k32, 0, 0, 4, "prefetchT0 byte ptr [esi+ecx*4]", 0, 0, 0},
        {"0F 18 C0", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 18 D8", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 18 20", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"0F 18 38", k32, 0, 0, -1, "??? ", 5, 0, 0},
        {"F3 0F 18 08", k32, 0, 0, 4, "rep prefetchT0 byte ptr [eax]", 0, 0, 0},
        {"4C 0F 18 10", k64, 0, 0, 4, "prefetchT1 byte ptr [rax]", 0, 0, 0},
        {"0F 18 40", k32, 0, 3, 0, "", 0, 0, 0},
        {"0F 18 40 10", k32, 0, 4, 4, "prefetchNTA byte ptr [eax+10h]", 0, 0, 0},
    };
    ExpectAll(cases);
}

}  // namespace
}  // namespace vudu::test
