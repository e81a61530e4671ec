/*
 * Tests RefOf, which names what a decoded instruction points at in the tables of the generated
 * TableImage: an import slot it reads or calls through, or an exported address it branches to.
 * Each case decodes its bytes at the given address and expects that name, or an empty string when
 * there is none.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Disasm.h"
#include "pe_builder.h"
#include "walk/decode_at.h"
#include "walk/instruction_refs.h"

namespace vudu {
namespace {

using test::TableImage;

TEST(InstructionRefs, NameImportSlotsAndExportedTargets) {
    struct Case {
        bool wide;
        uint64_t address;
        std::vector<uint8_t> code;
        const char* ref;
    };
    // In the 32-bit image the slots are at 401360h and 401364h, so 401362h is inside one, and Beta
    // is at 401204h, reached by 401200h + 5 - 1 while EB 03 misses it by one; in the 64-bit image
    // 140001206h + 15Ah reaches the first slot and 140001205h + 3 the export #9.
    const std::vector<Case> cases = {
        {false, 0x401200, {0xFF, 0x15, 0x60, 0x13, 0x40, 0x00}, "KERNEL32.dll!ExitProcess"},
        {false, 0x401200, {0xFF, 0x25, 0x64, 0x13, 0x40, 0x00}, "KERNEL32.dll!#7"},
        {false, 0x401200, {0xA1, 0x60, 0x13, 0x40, 0x00}, "KERNEL32.dll!ExitProcess"},
        {false, 0x401200, {0x8B, 0x04, 0x85, 0x60, 0x13, 0x40, 0x00}, ""},  // indexed: no fixed slot
        {false, 0x401200, {0x64, 0xA1, 0x60, 0x13, 0x40, 0x00}, ""},        // fs-relative
        {false, 0x401200, {0xFF, 0x15, 0x62, 0x13, 0x40, 0x00}, ""},        // inside a slot
        {false, 0x401200, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, "Beta"},
        {false, 0x401200, {0xEB, 0x02}, "Beta"},
        {false, 0x401200, {0x74, 0x02}, "Beta"},
        {false, 0x401200, {0xEB, 0x03}, ""},
        {true, 0x140001200, {0xFF, 0x15, 0x5A, 0x01, 0x00, 0x00}, "KERNEL32.dll!ExitProcess"},
        {true, 0x140001200, {0x48, 0x8B, 0x05, 0x61, 0x01, 0x00, 0x00}, "KERNEL32.dll!#7"},
        {true, 0x140001200, {0xFF, 0x14, 0x25, 0x60, 0x13, 0x00, 0x40}, ""},
        {true, 0x140001200, {0x65, 0x48, 0x8B, 0x04, 0x25, 0x60, 0x13, 0x00, 0x00}, ""},  // gs-relative
        {true, 0x140001200, {0xE8, 0x03, 0x00, 0x00, 0x00}, "#9"},
    };
    for (const Case& c : cases) {
        const LoadResult r = test::Load(TableImage(c.wide).Layout());
        ASSERT_TRUE(r.Image);
        InstructionRecord record{};
        record.Mode = c.wide ? 64 : 0;
        std::vector<uint8_t> bytes = c.code;
        bytes.resize(bytes.size() + 16);
        ASSERT_EQ(DecodeAt(record, bytes.data(), static_cast<uint32_t>(bytes.size()), c.address),
                  static_cast<int32_t>(c.code.size()))
            << record.Text;
        EXPECT_EQ(RefOf(*r.Image, record), c.ref) << record.Text;
    }
}

}  // namespace
}  // namespace vudu
