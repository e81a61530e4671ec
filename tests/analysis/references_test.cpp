// What an instruction refers to, and the strings rows take the address of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/references.h"
#include "pe_builder.h"

namespace vudu::analysis {
namespace {

// Code at 1000 and data at 2000 in one image (32- or 64-bit); the data holds "Hello, world" at 2000,
// UTF-16 "Wide text" at 2020, "abc" (too short) at 2040, and 300 'x' at 2100.
std::shared_ptr<const ImageBuffer> Image(const std::vector<uint8_t>& code, bool wide) {
    // Code is placed at RVA 0x1000 and a second section at 0x2000 holds the data strings; 32-bit
    // images load at base 0x400000, which makes the data begin at 0x402000.
    test::PeLayout layout = test::CodeLayout(code, wide);
    // The data starts out zeroed, so each string ends at a zero byte and any untouched region
    // reads as zero bytes.
    std::vector<uint8_t> data(0x400);
    const char hello[] = "Hello, world";
    // sizeof includes the terminating zero, so that zero is copied as well.
    std::copy(hello, hello + sizeof hello, data.begin());
    const char wideText[] = "Wide text";
    // Each char lands on an even offset and the odd byte after it stays zero, which makes
    // little-endian UTF-16 text, terminator included.
    for (size_t i = 0; i < sizeof wideText; ++i) data[0x20 + 2 * i] = static_cast<uint8_t>(wideText[i]);
    data[0x40] = 'a', data[0x41] = 'b', data[0x42] = 'c';
    // The 300 'x' are longer than ShownStringLength, so StringAt has to cut them short.
    std::fill(data.begin() + 0x100, data.begin() + 0x100 + 300, 'x');
    layout.Sections.push_back(test::SectionLayout{0x2000, 0x400, 0x400, data});
    return test::Load(layout).Image;
}

// This is the pair of outputs that ImageFacts::Decode fills in and that ReferencesOf and
// StringTakenBy read back.
struct Decoded {
    Instruction In;
    InstructionRecord Record{};
};

TEST(References, KindsOfEachOperandAndTarget) {
    struct Case {
        const char* name;
        bool wide;
        std::vector<uint8_t> code;
        std::vector<std::pair<uint64_t, RefKind>> refs;
    };
    const std::vector<Case> cases = {
        {"call", false, {0xE8, 0x0B, 0, 0, 0}, {{0x401010, RefKind::Call}}},
        {"jmp", false, {0xEB, 0x0E}, {{0x401010, RefKind::Jump}}},
        {"jne", false, {0x75, 0x0E}, {{0x401010, RefKind::Branch}}},
        {"read", false, {0xA1, 0x00, 0x20, 0x40, 0x00}, {{0x402000, RefKind::Read}}},
        {"write", false, {0x89, 0x05, 0x00, 0x20, 0x40, 0x00}, {{0x402000, RefKind::Write}}},
        {"read-modify-write", false, {0x01, 0x05, 0x00, 0x20, 0x40, 0x00}, {{0x402000, RefKind::Write}}},
        {"cmp reads", false, {0x39, 0x05, 0x00, 0x20, 0x40, 0x00}, {{0x402000, RefKind::Read}}},
        {"lea", false, {0x8D, 0x05, 0x00, 0x20, 0x40, 0x00}, {{0x402000, RefKind::Address}}},
        {"push imm32, no relocations", false, {0x68, 0x00, 0x20, 0x40, 0x00}, {{0x402000, RefKind::Address}}},
        {"an immediate outside the image", false, {0x68, 0x00, 0x20, 0x40, 0x70}, {}},
        {"call through a slot", false, {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, {{0x402000, RefKind::Call}}},
        {"fs is no address", false, {0x64, 0xA1, 0x00, 0x20, 0x40, 0x00}, {}},
        {"rip-relative read", true, {0x48, 0x8B, 0x05, 0xF9, 0x0F, 0, 0}, {{0x140002000, RefKind::Read}}},
        {"rip-relative lea", true, {0x48, 0x8D, 0x0D, 0xF9, 0x0F, 0, 0}, {{0x140002000, RefKind::Address}}},
        {"rip-relative jump through a slot", true, {0xFF, 0x25, 0xFA, 0x0F, 0, 0}, {{0x140002000, RefKind::Jump}}},
    };
    // Every case gets its own image so its code is the only instruction at the section start.
    for (const Case& c : cases) {
        const auto image = Image(c.code, c.wide);
        ASSERT_TRUE(image) << c.name;
        const ImageFacts facts(*image, InstructionSet::Classic);
        Decoded d;
        // Decoding starts at the first code byte, at the image base plus 0x1000.
        ASSERT_TRUE(facts.Decode(image->ImageBase + 0x1000, d.In, d.Record)) << c.name;
        std::vector<std::pair<uint64_t, RefKind>> found;
        // The found list is compared as a vector, so both the count and the order of references
        // must match, and an empty expectation means no reference may appear.
        for (const Reference& r : ReferencesOf(facts, d.In, d.Record)) found.emplace_back(r.To, r.Kind);
        EXPECT_EQ(found, c.refs) << c.name << ": " << d.Record.Text;
    }
}

TEST(References, StringsAtTakenAddresses) {
    const auto image = Image({0x90}, false);
    ASSERT_TRUE(image);
    const ImageFacts facts(*image, InstructionSet::Classic);
    EXPECT_EQ(StringAt(facts, 0x402000), "Hello, world");
    // Starting seven bytes into "Hello, world" gives the tail "world", which shows a string can
    // begin inside another.
    EXPECT_EQ(StringAt(facts, 0x402007), "world");
    EXPECT_EQ(StringAt(facts, 0x402020), "Wide text");
    EXPECT_EQ(StringAt(facts, 0x402040), std::nullopt) << "shorter than a string";
    // This address is still inside the 0x400 data bytes, but everything there is zero.
    EXPECT_EQ(StringAt(facts, 0x402300), std::nullopt) << "zero bytes";
    EXPECT_EQ(StringAt(facts, 0x402100), std::string(ShownStringLength, 'x') + "...") << "cut";
    EXPECT_EQ(StringAt(facts, 0x901000), std::nullopt) << "unmapped";

    // The pushed immediate is the address of the wide string, so the string it takes comes from
    // the UTF-16 text.
    const auto pushing = Image({0x68, 0x20, 0x20, 0x40, 0x00}, false);
    const ImageFacts pushFacts(*pushing, InstructionSet::Classic);
    Decoded d;
    ASSERT_TRUE(pushFacts.Decode(0x401000, d.In, d.Record));
    EXPECT_EQ(StringTakenBy(pushFacts, d.In, d.Record), "Wide text");
}

}  // namespace
}  // namespace vudu::analysis
