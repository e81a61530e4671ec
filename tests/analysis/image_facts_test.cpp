// What the analysis keeps of an image to go fast must answer as the slow way does: addresses mapped
// as MapAddress maps them on section tables of every odd shape, and the brief traversal that
// discovery runs finding what a full one finds, instruction by instruction.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/functions.h"
#include "analysis/traversal.h"
#include "pe_builder.h"

namespace vudu::analysis {
namespace {

using test::PeLayout;
using test::SectionLayout;

SectionLayout Section(uint32_t rva, uint32_t rawSize, uint32_t rawAt) {
    SectionLayout s;
    s.VirtualAddress = rva;
    s.SizeOfRawData = rawSize;
    s.PointerToRawData = rawAt;
    s.Raw.assign(std::min<uint32_t>(rawSize, 0x400), 0x90);
    return s;
}

TEST(ImageFacts, MapsEveryAddressAsMapAddressDoes) {
    struct Case {
        const char* name;
        std::vector<SectionLayout> sections;
        uint32_t sizeOfImage = 0;
    };
    const std::vector<Case> cases = {
        {"in order", {Section(0x1000, 0x400, 0x400), Section(0x2000, 0x200, 0x800)}},
        {"out of order", {Section(0x3000, 0x200, 0x400), Section(0x1000, 0x400, 0x600)}},
        // A later header that starts inside an earlier section takes its bytes from there on.
        {"overlapping", {Section(0x1000, 0x800, 0x400), Section(0x1200, 0x200, 0x600)}},
        // Raw data that the file holds only in part, and a pointer that is not a multiple of 200.
        {"cut by the file", {Section(0x1000, 0x2000, 0x410)}},
        {"no raw data", {Section(0x1000, 0, 0x400), Section(0x2000, 0x200, 0x400)}},
        {"cut by SizeOfImage", {Section(0x1000, 0x400, 0x400)}, 0x1100},
        // Starts the compare reads as negative: the sections are picked by a signed compare.
        {"high", {Section(0x1000, 0x200, 0x400), Section(0x80001000, 0x200, 0x600)}, 0xFFFFF000},
        // Too many to lay out: every address is looked up the slow way.
        {"300 sections", {}},
    };
    for (Case c : cases) {
        if (c.sections.empty())
            for (uint32_t i = 0; i < 300; ++i)
                c.sections.push_back(Section(0x1000 + i * 0x20, 0x20, 0x3000 + i * 0x20));
        PeLayout layout;
        layout.Sections = c.sections;
        layout.SizeOfImage = c.sizeOfImage;
        const LoadResult loaded = LoadImageFromBytes(test::BuildPe(layout));
        ASSERT_TRUE(loaded.Image) << c.name;
        const ImageBuffer& image = *loaded.Image;
        const ImageFacts facts(image, InstructionSet::Classic);
        // Every rva near a point where the answer may turn.
        std::vector<uint64_t> rvas;
        for (uint64_t rva = 0; rva < 0x4000; ++rva) rvas.push_back(rva);
        for (const SectionLayout& s : c.sections)
            for (uint64_t at : {uint64_t{s.VirtualAddress}, uint64_t{s.VirtualAddress} + s.SizeOfRawData})
                for (uint64_t k = 0; k < 0x40; ++k) rvas.push_back((at + k - 0x20) & 0xFFFFFFFFu);
        for (uint64_t rva : rvas) {
            const uint64_t address = image.ImageBase + rva;
            const uint8_t* expected = MapAddress(image, address);
            ASSERT_EQ(facts.Map(address).Position, expected) << c.name << " rva " << std::hex << rva;
            ASSERT_EQ(facts.CellAt(address).Position, expected) << c.name << " rva " << std::hex << rva;
            if (!expected) continue;
            // The decode kept for the byte is the fresh one, with or without a laid-out table.
            Instruction kept, fresh;
            InstructionRecord record{};
            const bool decodes = facts.Decode(address, fresh, record);
            ASSERT_EQ(facts.Decode(address, kept), decodes) << c.name;
            ASSERT_EQ(facts.Decode(address, kept), decodes) << c.name;
            if (decodes) {
                ASSERT_EQ(kept.Length, fresh.Length) << c.name;
            }
            ASSERT_EQ(facts.Map(address).Available, MapRva(image, static_cast<uint32_t>(rva)).Available)
                << c.name;
            // The run it reports is one: each address in it lies one byte after the one before.
            const uint32_t run = std::min<uint32_t>(facts.Contiguous(address), 0x100);
            ASSERT_GE(run, 1u) << c.name;
            for (uint32_t k = 1; k < run; ++k)
                ASSERT_EQ(MapAddress(image, address + k), expected + k)
                    << c.name << " rva " << std::hex << rva;
        }
    }
}

// For every function discovery finds: a brief traversal finds what a full one finds, and every
// instruction decoded from the kept words is the one a fresh decode gives.
TEST(ImageFacts, BriefTraversalsAndKeptInstructionsAgreeWithFreshOnes) {
    std::vector<std::string> files;
    for (const char* name :
         {"cfg32.exe", "cfg64.exe", "obfuscated32.exe", "obfuscated64.exe", "symbols64.exe"})
        files.push_back(std::string(VUDU_SOURCE_DIR) + "/tests/fixtures/" + name);
    const char* wine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll";
    if (std::filesystem::exists(wine)) files.push_back(wine);
    for (const std::string& file : files) {
        const LoadResult loaded = LoadImage(file);
        ASSERT_TRUE(loaded.Image) << file;
        for (InstructionSet isa : {InstructionSet::Classic, InstructionSet::Modern}) {
            const ImageFacts facts(*loaded.Image, isa);
            const ImageAnalysis analysis = AnalyseImage(facts);
            std::vector<uint64_t> starts;
            for (const FunctionInfo& f : analysis.Functions) starts.push_back(f.Address);
            CfgOptions options;
            options.IsOtherStart = [&](uint64_t a) {
                return std::binary_search(starts.begin(), starts.end(), a);
            };
            Traversal full(facts), brief(facts);
            for (uint64_t start : starts) {
                full.Run(start, options);
                brief.Run(start, options, true);
                ASSERT_EQ(brief.Decoded(), full.Decoded()) << file << " " << std::hex << start;
                ASSERT_EQ(brief.Limited(), full.Limited());
                ASSERT_EQ(brief.BlockCount(), full.Graph().Blocks.size()) << file << " " << std::hex << start;
                ASSERT_EQ(brief.Rows().size(), full.Rows().size());
                for (size_t i = 0; i < full.Rows().size(); ++i) {
                    const TraversalRow& a = full.Rows()[i];
                    const TraversalRow& b = brief.Rows()[i];
                    ASSERT_EQ(b.Address, a.Address);
                    ASSERT_EQ(b.Position, a.Position);
                    ASSERT_EQ(b.Length, a.Length);
                    ASSERT_EQ(b.Defined, a.Defined);
                    ASSERT_EQ(b.From, a.From);
                    Instruction kept, fresh;
                    InstructionRecord record{};
                    ASSERT_TRUE(facts.Decode(a.Address, kept));
                    ASSERT_TRUE(facts.Decode(a.Address, fresh, record));
                    EXPECT_EQ(kept.Length, fresh.Length);
                    EXPECT_EQ(kept.Result, fresh.Result);
                    EXPECT_EQ(kept.BranchKind, fresh.BranchKind);
                    EXPECT_EQ(kept.BranchCondition, fresh.BranchCondition);
                    EXPECT_EQ(kept.BranchTarget, fresh.BranchTarget);
                    EXPECT_EQ(kept.Traits, fresh.Traits);
                    EXPECT_EQ(kept.LeaTarget, fresh.LeaTarget);
                }
                EXPECT_EQ(brief.LeaTargets(), full.LeaTargets());
                EXPECT_EQ(brief.JumpTargets(), full.JumpTargets());
                EXPECT_EQ(brief.HiddenSpans(), full.HiddenSpans());
                EXPECT_EQ(brief.PathEnds(), full.PathEnds());
                ASSERT_EQ(brief.Calls().size(), full.Calls().size());
                for (size_t i = 0; i < full.Calls().size(); ++i) {
                    EXPECT_EQ(brief.Calls()[i].Address, full.Calls()[i].Address);
                    EXPECT_EQ(brief.Calls()[i].Target, full.Calls()[i].Target);
                    EXPECT_EQ(brief.Calls()[i].Tail, full.Calls()[i].Tail);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vudu::analysis
