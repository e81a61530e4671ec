// The entry, prefixes, escapes, the read guard and the text formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "guarded_block.h"

namespace vudu::test {
namespace {

constexpr uint64_t VA = 0x401000;

TEST(DecoderCore, EntryOutcomes) {
    const Case cases[] = {
        {"C3", M32, 0, 0, 1, "ret ", 4, 0, 0},
        {"EB FE", M32, VA, 0, 2, "jmp 401000h", 1, 0, 0x401000},
        {"0F 04", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"F0 0F 04", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"9A 00 10 40 00 1B 00", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"37", M64, VA, 0, -1, "??? ", 7, 0, 0},
        {"74 05", M32, VA, 1, 0, "", 0, 0, 0},
        {"74 05", M32, VA, 2, 2, "je 401007h", 2, 3, 0x401007},
        {"74 05", M32, VA, 0, 2, "je 401007h", 2, 3, 0x401007},
        {"F5", M32, VA, 1, 1, "cmc ", 0, 0, 0},
        {"FA", M32, VA, 1, 1, "cli", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

TEST(DecoderCore, Prefixes) {
    const Case cases[] = {
        // inc and dec in 32-bit code; REX in 64-bit code adds no text.
        {"40", M32, VA, 1, 1, "inc eax", 0, 0, 0},
        {"66 40", M32, VA, 2, 2, "inc ax", 0, 0, 0},
        {"66 42", M32, VA, 2, 2, "inc dx", 0, 0, 0},
        {"4F", M32, VA, 1, 1, "dec edi", 0, 0, 0},
        {"40 C3", M64, VA, 0, 2, "ret ", 4, 0, 0},
        // Repeat prefixes: accepted lists, and the prefix alone otherwise.
        {"F2 A6", M32, VA, 0, 1, "repne ", 6, 0, 0},
        {"F2 90", M32, VA, 0, 1, "repne ", 6, 0, 0},
        {"F3 66 C3", M32, VA, 0, 1, "rep ", 6, 0, 0},
        {"66 F2 66 C3", M32, VA, 0, 2, "repne ", 6, 0, 0},
        // Lock writes its text first; an undefined opcode drops it.
        {"F0 F5", M32, VA, 0, 2, "Lock cmc ", 0, 0, 0},
        {"F0 0F 04", M32, VA, 0, -1, "??? ", 5, 0, 0},
        // Repeated prefixes write their text once.
        {"F0 F0 F0 F5", M32, VA, 0, 4, "Lock cmc ", 0, 0, 0},
        // Segment prefixes: only 64 leaves a trace.
        {"64 8B 00", M32, VA, 0, 3, "mov eax, dword ptr fs:[eax]", 0, 0, 0},
        {"2E 8B 00", M32, VA, 0, 3, "mov eax, dword ptr [eax]", 0, 0, 0},
        {"65 8B 00", M32, VA, 0, 3, "mov eax, dword ptr [eax]", 0, 0, 0},
        // Prefixes act in the order they stand.
        {"66 48 01 C8", M64, VA, 0, 4, "add rax, rcx", 0, 0, 0},
        {"48 66 01 C8", M64, VA, 0, 4, "add ax, cx", 0, 0, 0},
        // A second REX replaces the first one's bits.
        {"41 40 01 C8", M64, VA, 0, 4, "add eax, ecx", 0, 0, 0},
        // 67: 16-bit addressing in 32-bit code, 32-bit in 64-bit code; a
        // second 67 changes nothing more.
        {"67 8B 00", M32, VA, 0, 3, "mov eax, dword ptr [bx+si]", 0, 0, 0},
        {"67 67 8B 00", M32, VA, 0, 4, "mov eax, dword ptr [bx+si]", 0, 0, 0},
        {"67 48 8B 03", M64, VA, 0, 4, "mov rax, qword ptr [ebx]", 0, 0, 0},
        {"67 67 48 8B 03", M64, VA, 0, 5, "mov rax, qword ptr [ebx]", 0, 0, 0},
        {"D7", M64, VA, 0, 1, "xlatb", 0, 0, 0},
        {"67 D7", M64, VA, 0, 2, "xlat", 0, 0, 0},
        {"67 D7", M32, VA, 0, 2, "xlatb", 0, 0, 0},
        // A lone prefix or escape at the end of the block.
        {"66", M32, VA, 1, 0, "", 0, 0, 0},
        {"F0", M32, VA, 1, 0, "", 0, 0, 0},
        {"F2", M32, VA, 1, 0, "", 0, 0, 0},
        {"0F", M32, VA, 1, 0, "", 0, 0, 0},
        {"48", M64, VA, 1, 0, "", 0, 0, 0},
        {"0F 38", M32, VA, 2, 0, "", 0, 0, 0},
        // Escapes into the three-byte maps.
        {"0F 38 0C", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"0F 3A 00", M32, VA, 0, -1, "??? ", 5, 0, 0},
        {"0F FF", M32, VA, 0, -1, "??? ", 5, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

// A prefix after F2 or F3 defers the acceptance check to the first byte
// after the run of prefixes.
TEST(DecoderCore, RepeatPrefixFollowedByPrefixes) {
    const Case cases[] = {
        {"F3 48 A5", M64, VA, 0, 3, "rep movsq ", 0, 0, 0},
        {"F3 66 AB", M32, VA, 0, 3, "rep stosw ", 0, 0, 0},
        {"F2 F3 A4", M32, VA, 0, 3, "repne rep movsb ", 0, 0, 0},
        {"F3 66 C3", M32, VA, 0, 1, "rep ", 6, 0, 0},
        // The look-ahead reads under the guard.
        {"F3 66 66", M32, VA, 3, 0, "", 0, 0, 0},
        {"F3 66 66 AB", M32, VA, 4, 4, "rep stosw ", 0, 0, 0},
    };
    for (const Case& c : cases) ExpectCase(c);
}

TEST(DecoderCore, LongPrefixRunsNeitherRecurseNorWrapTheLength) {
    // 100,000 operand-size prefixes before a ret: the decode finishes (no
    // stack exhaustion) and, being longer than 255 bytes, is undefined.
    std::vector<uint8_t> bytes(100000, 0x66);
    bytes.push_back(0xC3);
    Decoded d = Decode(bytes, M32, VA, 0);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.text, "??? ");
    EXPECT_EQ(d.kind, VUDU_BRANCH_UNDEFINED);
    // The prefixes were undone in order: the state is back to the defaults.
    EXPECT_EQ(State.OperandSize, 32u);
    EXPECT_EQ(State.AddressSize, 32u);

    // Every prefix kind in a long run, with text prefixes among them.
    std::vector<uint8_t> mixed;
    const uint8_t kinds[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0x48};
    for (int i = 0; i < 20000; ++i) mixed.push_back(kinds[i % 10]);
    mixed.push_back(0xF5);
    d = Decode(mixed, M64, VA, 0);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.text, "??? ");
    EXPECT_EQ(State.OperandSize, 32u);
    EXPECT_EQ(State.AddressSize, 64u);

    // A block that ends inside the run is out of block, not undefined.
    d = Decode(bytes, M32, VA, 50000);
    EXPECT_EQ(d.result, 0);

    // 254 prefixes and one opcode: the longest length still reported.
    std::vector<uint8_t> longest(254, 0x2E);
    longest.push_back(0xF5);
    d = Decode(longest, M32, VA, 0);
    EXPECT_EQ(d.result, 255);
    EXPECT_EQ(d.text, "cmc ");
    longest.insert(longest.begin(), 0x2E);
    d = Decode(longest, M32, VA, 0);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.kind, VUDU_BRANCH_UNDEFINED);

    // A long run of repeat prefixes looks ahead once, not once per prefix.
    std::vector<uint8_t> reps(100000, 0xF3);
    reps.push_back(0xA4);
    d = Decode(reps, M32, VA, 0);
    EXPECT_EQ(d.result, -1);
}

TEST(DecoderCore, NothingCarriesOverBetweenCalls) {
    // A call that fails after prefixes and operand texts were set...
    EXPECT_EQ(Decode(Hex("F0 66 67 64 48 69 84 88"), M64, VA, 8).result, 0);
    // ...leaves the next call as if it had not happened.
    const Case after[] = {
        {"01 C8", M32, VA, 0, 2, "add eax, ecx", 0, 0, 0},
        {"8B 00", M64, VA, 0, 2, "mov eax, dword ptr [rax]", 0, 0, 0},
    };
    for (const Case& c : after) ExpectCase(c);
    EXPECT_EQ(Decode(Hex("69 C0 10 00 00 00"), M32, VA, 0).text, "imul eax, eax, 10h");
    ExpectCase({"85 C0", M32, VA, 0, 2, "test eax, eax", 0, 0, 0});
}

TEST(DecoderCore, HexFormatting) {
    struct Row {
        uint64_t value;
        bool wide;
        const char* text;
    };
    const Row rows[] = {
        {1, false, "1h"},
        {0xA, false, "0Ah"},
        {0x100, false, "100h"},
        {0, false, "0h"},
        {0x401000, false, "401000h"},
        {0xFFFFFFFF, false, "0FFFFFFFFh"},
        {0, true, "0h"},
        {0xFFFFFFFF, true, "0FFFFFFFFh"},
        {0x100000000, true, "100000000h"},
        {0x140001000, true, "140001000h"},
        {~0ull, true, "0FFFFFFFFFFFFFFFFh"},
        {0xA000000000000000, true, "0A000000000000000h"},
    };
    for (const Row& r : rows) {
        if (r.wide) {
            FormatHex64(r.value);
        } else {
            FormatHex32(static_cast<uint32_t>(r.value));
        }
        EXPECT_STREQ(State.ImmText, r.text) << std::hex << r.value;
    }
    // AppendImmText keeps a number that the next conversion overwrites.
    std::memset(State.OperandBuffer, 0, sizeof State.OperandBuffer);
    State.OperandCursor = State.OperandBuffer;
    FormatHex32(0x1B);
    AppendImmText();
    AppendOperandText(":");
    FormatHex32(0x401000);
    EXPECT_STREQ(AppendImmText(), "1Bh:401000h");
    std::memset(State.OperandBuffer, 0, sizeof State.OperandBuffer);
}

}  // namespace
}  // namespace vudu::test
