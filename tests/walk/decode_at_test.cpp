/*
 * Tests DecodeAt, which decodes one instruction into an InstructionRecord at a given virtual
 * address with the classic or the modern engine. The first test pins texts and branch targets at
 * address 0, the second checks that other addresses give the same length, text and target as
 * calling Disasm or DisasmModern directly, and the last checks the instruction set names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Disasm.h"
#include "walk/decode_at.h"
#include "pe_builder.h"

namespace vudu {
namespace {

struct Decoded {
    int32_t result;
    std::string text;
    uint64_t target;
};

Decoded DecodeBytes(std::vector<uint8_t> bytes, uint32_t mode, uint64_t address,
                    InstructionSet isa = InstructionSet::Classic) {
    // Sixteen zero bytes after the instruction give the decoder room to read past a short
    // encoding, and the size passed includes them.
    bytes.resize(bytes.size() + 16);
    InstructionRecord record{};
    record.Mode = mode;
    const int32_t result = DecodeAt(record, bytes.data(), static_cast<uint32_t>(bytes.size()), address, isa);
    // The result is the decoded length in bytes, which the tests compare with the instruction's
    // own size.
    return {result, record.Text, record.BranchTarget};
}

// At address 0 the engine would put where the bytes lie in this process into the text; the
// instruction must read as lying at 0 instead. The modern texts write their numbers as the classic
// ones do, so moving the one address-dependent number back works for them too.
TEST(DecodeAt, AddressZeroIsAnAddressLikeAnyOther) {
    struct Case {
        uint32_t mode;
        std::vector<uint8_t> bytes;
        const char* text;
        uint64_t target;
        InstructionSet isa = InstructionSet::Classic;
    };
    // Targets are address plus length plus displacement, wrapping at the mode's width: E8 F6FFFFFF
    // is 5 - 10 = -5, so 0FFFFFFFBh in mode 0 and the 64-bit wrap in mode 64, and 66 E9 10 00 is 4
    // + 10h = 14h.
    const std::vector<Case> cases = {
        {0, {0xEB, 0xFE}, "jmp 0h", 0},
        {0, {0xE8, 0x00, 0x00, 0x00, 0x00}, "call 5h", 5},
        {0, {0xE8, 0xF6, 0xFF, 0xFF, 0xFF}, "call 0FFFFFFFBh", 0xFFFFFFFB},
        {0, {0x66, 0xE9, 0x10, 0x00}, "jmp 14h", 0x14},
        {64, {0xEB, 0xFE}, "jmp 0h", 0},
        {64, {0xEB, 0x0C}, "jmp 0Eh", 0xE},  // 0Fh and 10h at the helper addresses
        {64, {0xE8, 0x00, 0x00, 0x00, 0x00}, "call 5h", 5},
        {64, {0xE8, 0xF6, 0xFF, 0xFF, 0xFF}, "call 0FFFFFFFFFFFFFFFBh", 0xFFFFFFFFFFFFFFFB},
        {64, {0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00}, "mov rax, qword ptr [17h]", 0},
        {64,
         {0xC7, 0x05, 0xF0, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00},
         "mov dword ptr [0FFFFFFFFFFFFFFFAh], 0Ah",
         0},
        {64, {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00}, "jmp near qword ptr [6h]", 0},
        {64, {0x48, 0x89, 0xC8}, "mov rax, rcx", 0},
        {0, {0xEB, 0xFE}, "jmp 0h", 0, InstructionSet::Modern},
        {64, {0xE8, 0x00, 0x00, 0x00, 0x00}, "call 5h", 5, InstructionSet::Modern},
        {64,
         {0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00},
         "mov rax, qword ptr [17h]",
         0,
         InstructionSet::Modern},
    };
    // RIP-relative operands also read from 0, as 7 + 10h = 17h and 10 - 10h wraps to
    // 0FFFFFFFFFFFFFFFAh, while instructions that do not branch keep target 0.
    for (const Case& c : cases) {
        const Decoded d = DecodeBytes(c.bytes, c.mode, 0, c.isa);
        EXPECT_EQ(d.result, static_cast<int32_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.target, c.target) << c.text;
    }
}

TEST(DecodeAt, OtherAddressesDecodeAsTheEngineDoes) {
    const struct {
        InstructionSet isa;
        int32_t (*engine)(InstructionRecord*);
    } decoders[] = {{InstructionSet::Classic, Disasm}, {InstructionSet::Modern, DisasmModern}};
    for (const auto& decoder : decoders) {
        // C3 tells the two decoders apart: "ret " against "ret".
        for (const std::vector<uint8_t>& code :
             {std::vector<uint8_t>{0xE8, 0x10, 0x00, 0x00, 0x00}, {0xC3}}) {
            // Near the top of the range the call's target wraps past zero: FFFFFFFFFFFFFFF0h + 5 +
            // 10h is 5h.
            for (uint64_t address : {uint64_t{1}, uint64_t{0x401000}, uint64_t{0xFFFFFFFFFFFFFFF0}}) {
                std::vector<uint8_t> bytes = code;
                bytes.resize(bytes.size() + 16);
                InstructionRecord expected{};
                expected.Mode = 64;
                // The engine gets the same padded bytes and address that DecodeAt is given.
                expected.CodePtr = bytes.data();
                expected.VirtualAddress = address;
                const int32_t result = decoder.engine(&expected);
                const Decoded d = DecodeBytes(code, 64, address, decoder.isa);
                EXPECT_EQ(d.result, result);
                EXPECT_EQ(d.text, expected.Text);
                EXPECT_EQ(d.target, expected.BranchTarget);
            }
        }
    }
}

TEST(InstructionSetName, ReadsBackWhatItWritesAndNothingElse) {
    for (InstructionSet isa : {InstructionSet::Classic, InstructionSet::Modern})
        EXPECT_EQ(ParseInstructionSet(InstructionSetName(isa)), isa);
    EXPECT_STREQ(InstructionSetName(InstructionSet::Modern), "modern");
    // Parsing is exact, so a change of case, added spaces or another name all give nullopt.
    for (const char* text : {"", "Modern", "CLASSIC", "modern ", "vex"})
        EXPECT_EQ(ParseInstructionSet(text), std::nullopt) << text;
}

}  // namespace
}  // namespace vudu
