// Recursive traversal on small images: what folds and why, overlapping instructions, jump tables whose
// entries point anywhere, jump cycles and the work limits, each with a clear end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/cfg.h"
#include "analysis/functions.h"
#include "pe_builder.h"

namespace vudu::analysis {
namespace {

using test::CodeLayout;

constexpr uint64_t Base = 0x401000;

// The code in a section marked as code, as compilers mark theirs.
struct Loaded {
    std::shared_ptr<const ImageBuffer> Image;
    explicit Loaded(std::vector<uint8_t> code, bool wide = false) {
        const test::PeLayout layout = CodeLayout(std::move(code), wide);
        std::vector<uint8_t> bytes = test::BuildPe(layout);
        test::Put32(bytes, layout.NtOffset + 0x18 + (wide ? 0xF0 : 0xE0) + 0x24, 0x60000020);
        Image = LoadImageFromBytes(bytes).Image;
    }
};

Cfg Graph(const std::vector<uint8_t>& code, bool fold, uint32_t limit = MaxFunctionInstructions) {
    const Loaded loaded(code);
    EXPECT_TRUE(loaded.Image);
    const ImageFacts facts(*loaded.Image, InstructionSet::Classic);
    CfgOptions options;
    options.Fold = fold;
    options.MaxInstructions = limit;
    return BuildCfg(facts, Base, options);
}

std::vector<uint64_t> RowAddresses(const Cfg& cfg) {
    std::vector<uint64_t> rows;
    for (const CfgBlock& b : cfg.Blocks)
        for (const CfgRow& r : b.Rows) rows.push_back(r.Address);
    return rows;
}

// Each case: code at 401000, and with folding on, the one branch that folds (0: none) and a word of
// its reason. Junk (CC, or FF FF which is no instruction) lies where a folded branch's dead arm leads.
TEST(Fold, TheFlagsTableFoldsWhatTheBlockFixesAndNothingElse) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint64_t folded;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"stc + jc", {0xF9, 0x72, 0x02, 0xFF, 0xFF, 0xC3}, 0x401001, "always taken after stc"},
        {"clc + jc", {0xF8, 0x72, 0x01, 0xC3, 0xFF}, 0x401001, "never taken after clc"},
        {"stc, cmc + jnc",
         {0xF9, 0xF5, 0x73, 0x02, 0xFF, 0xFF, 0xC3},
         0x401002,
         "always taken after stc, cmc"},
        {"cmp r, r + jne", {0x39, 0xC0, 0x75, 0x01, 0xC3, 0xFF}, 0x401002, "never taken after cmp eax, eax"},
        {"sub r, r + je",
         {0x29, 0xD2, 0x74, 0x02, 0xFF, 0xFF, 0xC3},
         0x401002,
         "always taken after sub edx, edx"},
        {"xor r, r + js", {0x31, 0xC9, 0x78, 0x01, 0xC3, 0xFF}, 0x401002, "never taken after xor ecx, ecx"},
        {"or r, -1 + js",
         {0x83, 0xC8, 0xFF, 0x78, 0x02, 0xFF, 0xFF, 0xC3},
         0x401003,
         "always taken after or eax"},
        {"mov r, 5 + test r, r + je",
         {0xB8, 0x05, 0, 0, 0, 0x85, 0xC0, 0x74, 0x01, 0xC3, 0xFF},
         0x401007,
         "never taken after test eax, eax"},
        {"test r, r + jc, the register unknown",
         {0x85, 0xC0, 0x72, 0x01, 0xC3, 0xFF},
         0x401002,
         "never taken"},
        {"push imm32 + ret",
         {0x68, 0x07, 0x10, 0x40, 0x00, 0xC3, 0xFF, 0xC3},
         0x401005,
         "push 401007h + ret"},
        {"call $+5 + add [esp], n + ret",
         {0xE8, 0, 0, 0, 0, 0x83, 0x04, 0x24, 0x06, 0xC3, 0xFF, 0xC3},
         0x401009,
         "a jump to 0040100B"},
        {"call $+5 + pop", {0xE8, 0, 0, 0, 0, 0x59, 0xC3}, 0x401000, "gets the address 00401005"},
        // Nothing fixed: flags from a compare of two registers, from an add after stc, or a test of an
        // unknown register for zero.
        {"cmp eax, ebx + je", {0x39, 0xD8, 0x74, 0x01, 0xC3, 0xC3}, 0, ""},
        {"stc, add + jc", {0xF9, 0x01, 0xD8, 0x72, 0x01, 0xC3, 0xC3}, 0, ""},
        {"test r, r + je, the register unknown", {0x85, 0xC0, 0x74, 0x01, 0xC3, 0xC3}, 0, ""},
    };
    for (const Case& c : cases) {
        const Cfg folded = Graph(c.code, true);
        EXPECT_EQ(folded.End, CfgEnd::Complete) << c.name;
        if (c.folded == 0) {
            EXPECT_TRUE(folded.Folded.empty()) << c.name;
        } else {
            ASSERT_EQ(folded.Folded.size(), 1u) << c.name;
            EXPECT_EQ(folded.Folded[0].Address, c.folded) << c.name;
            EXPECT_NE(folded.Folded[0].Reason.find(c.reason), std::string::npos)
                << c.name << ": " << folded.Folded[0].Reason;
        }
        // No row of a folded graph lies in the junk, and without folding nothing is listed as folded.
        const Loaded loaded(c.code);
        for (uint64_t row : RowAddresses(folded)) {
            const uint8_t* p = MapAddress(*loaded.Image, row);
            ASSERT_NE(p, nullptr);
            EXPECT_NE(*p, 0xFF) << c.name << ": junk decoded at " << std::hex << row;
        }
        EXPECT_TRUE(Graph(c.code, false).Folded.empty()) << c.name;
    }
}

// A flag set before a join does not fold a branch after it: the loop's head is reached from a block
// where stc fixed the carry and from its own end, where nothing did.
TEST(Fold, NothingFoldsAcrossAJoin) {
    // 401000 stc; 401001 nop (head); 401002 jc 401001h; 401004 ret
    const Cfg cfg = Graph({0xF9, 0x90, 0x72, 0xFD, 0xC3}, true);
    EXPECT_TRUE(cfg.Folded.empty());
    ASSERT_EQ(cfg.Blocks.size(), 3u);
}

TEST(Traversal, OverlappingInstructionsShareBytes) {
    // jmp $+1 lands on its own displacement: FF C0 is inc eax.
    const Cfg cfg = Graph({0xEB, 0xFF, 0xC0, 0xC3}, false);
    ASSERT_EQ(cfg.Blocks.size(), 1u);
    ASSERT_EQ(cfg.Blocks[0].Rows.size(), 2u);
    EXPECT_EQ(cfg.Blocks[0].Rows[0].Address, 0x401001u);
    EXPECT_EQ(cfg.Blocks[0].Rows[0].Followed, std::vector<uint64_t>{0x401000});
    EXPECT_EQ(cfg.Blocks[0].Rows[1].Address, 0x401003u);
}

TEST(Traversal, JumpCyclesEndWithTheJumpThatClosesThem) {
    const std::vector<std::vector<uint8_t>> cycles = {
        {0xEB, 0xFE},                          // jmp $
        {0xEB, 0x00, 0xEB, 0xFC},              // two jumps to each other
        {0x74, 0x02, 0x75, 0x00, 0xEB, 0xFA},  // a pair that leads back
    };
    for (const std::vector<uint8_t>& code : cycles) {
        const Cfg cfg = Graph(code, false);
        EXPECT_EQ(cfg.End, CfgEnd::Complete);
        EXPECT_LE(cfg.Decoded, 4u * 1024u);
        ASSERT_FALSE(cfg.Blocks.empty());
        bool loops = false;
        for (const CfgBlock& b : cfg.Blocks)
            for (const CfgSuccessor& s : b.Successors) loops = loops || s.Address <= b.Address;
        EXPECT_TRUE(loops);
    }
}

TEST(Traversal, JumpTablesFollowTheirBoundAndOnlyEntriesIntoCode) {
    // cmp eax, N; ja 401020h; jmp dword ptr [eax*4+TABLE]; at 401010 the table; 401020 ret.
    auto code = [](uint8_t bound, uint32_t table, std::vector<uint32_t> entries) {
        std::vector<uint8_t> c = {0x83, 0xF8, bound, 0x77, 0x19, 0xFF, 0x24, 0x85};
        for (int k = 0; k < 4; ++k) c.push_back(static_cast<uint8_t>(table >> (8 * k)));
        c.resize(0x10, 0xCC);
        for (uint32_t e : entries)
            for (int k = 0; k < 4; ++k) c.push_back(static_cast<uint8_t>(e >> (8 * k)));
        c.resize(0x20, 0xCC);
        c.insert(c.end(), {0x90, 0xC3, 0x40, 0xC3});  // 401020 nop; ret; 401022 inc eax; ret
        return c;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        size_t targets;  // successors of the jump's block
    };
    const std::vector<Case> cases = {
        {"two entries", code(1, 0x401010, {0x401020, 0x401022}), 2},
        {"the bound cuts the table", code(0, 0x401010, {0x401022, 0x401020}), 1},
        {"entries that point anywhere", code(3, 0x401010, {0x401022, 0x12345678, 0xFFFFFFFF, 0}), 1},
        {"a table outside the image", code(3, 0x7FFF0000, {}), 0},
        {"a bound past any table", code(0x7F, 0x401010, {0x401020, 0x401022}), 2},
    };
    for (const Case& c : cases) {
        const Cfg cfg = Graph(c.code, false);
        EXPECT_EQ(cfg.End, CfgEnd::Complete) << c.name;
        const CfgBlock* jump = nullptr;
        for (const CfgBlock& b : cfg.Blocks)
            if (b.Address == 0x401005) jump = &b;
        ASSERT_NE(jump, nullptr) << c.name;
        EXPECT_EQ(jump->Successors.size(), c.targets) << c.name;
        for (const CfgSuccessor& s : jump->Successors) EXPECT_EQ(s.Kind, EdgeKind::Jump) << c.name;
    }
}

TEST(Traversal, LimitsEndTheWorkWithAStatus) {
    // 2000 conditional jumps to ret after each other: each adds a block.
    std::vector<uint8_t> code;
    for (int i = 0; i < 2000; ++i) code.insert(code.end(), {0x74, 0x00});
    code.push_back(0xC3);
    const Cfg cut = Graph(code, false, 500);
    EXPECT_EQ(cut.End, CfgEnd::InstructionLimit);
    EXPECT_LE(cut.Decoded, 500u);
    EXPECT_NE(cut.Status.find("limit of 500"), std::string::npos) << cut.Status;
    EXPECT_EQ(Graph(code, false).End, CfgEnd::Complete);

    const Loaded loaded({0xC3});
    const ImageFacts facts(*loaded.Image, InstructionSet::Classic);
    const Cfg outside = BuildCfg(facts, 0x501000);
    EXPECT_EQ(outside.End, CfgEnd::OutOfRange);
    EXPECT_EQ(outside.Status, CfgOutOfRangeStatus);
    EXPECT_TRUE(outside.Blocks.empty());

    AnalysisOptions tight;
    tight.MaxInstructions = 100;
    const ImageAnalysis image = AnalyseImage(ImageFacts(*Loaded(code).Image, InstructionSet::Classic), tight);
    EXPECT_EQ(image.End, AnalysisEnd::InstructionLimit);
    EXPECT_NE(image.Status.find("limit of 100"), std::string::npos) << image.Status;
}

TEST(Traversal, ACallToAnImportThatNeverReturnsEndsTheBlock) {
    const LoadResult loaded = LoadImage(std::string(VUDU_SOURCE_DIR) + "/tests/fixtures/symbols32.exe");
    ASSERT_TRUE(loaded.Image);
    const ImageFacts facts(*loaded.Image, InstructionSet::Classic);
    const Cfg cfg = BuildCfg(facts, loaded.Image->EntryAddress);  // call [ExitProcess]; call helper; ...
    ASSERT_EQ(cfg.Blocks.size(), 1u);
    EXPECT_EQ(cfg.Blocks[0].Rows.size(), 1u);
    EXPECT_TRUE(cfg.Blocks[0].Successors.empty());
}

}  // namespace
}  // namespace vudu::analysis
