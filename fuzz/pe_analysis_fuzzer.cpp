// Whole-image analysis of PE files made by mutating valid images: function discovery through hostile
// export, TLS, relocation and function tables, graphs with folding on and off, jump tables pointing
// anywhere, cross-references and the graphs' JSON and DOT. Every run must end within its limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "analysis/cfg.h"
#include "analysis/cfg_output.h"
#include "analysis/functions.h"
#include "analysis/references.h"
#include "pe/image_loader.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pe_analysis_fuzzer: %s\n", what);
    std::abort();
}

// Small limits, so that each input costs little while every limit is still met now and then.
constexpr uint64_t ImageLimit = 200000;
constexpr uint32_t FunctionLimit = 2000;
constexpr uint32_t GraphLimit = 20000;

// JSON and DOT output are built only for graphs of at most 64 blocks.
void CheckGraph(const vudu::analysis::ImageFacts& facts, const vudu::analysis::Cfg& cfg, uint32_t limit) {
    if (cfg.Decoded > limit) Fail("a graph decoded past its limit");
    if (cfg.Status.empty()) Fail("a graph without a status");
    if ((cfg.End == vudu::analysis::CfgEnd::Complete) != (cfg.Status == vudu::analysis::CfgCompleteStatus))
        Fail("a status that disagrees with the end");
    uint32_t rows = 0;
    for (const vudu::analysis::CfgBlock& block : cfg.Blocks) {
        if (block.Rows.empty() || block.Rows.front().Address != block.Address)
            Fail("a block without its first row");
        rows += static_cast<uint32_t>(block.Rows.size());
        // Both counts must be equal and at most one. A block therefore has no conditional edges,
        // or exactly one taken and one not-taken edge; for example, 1 and 0 fails, and so does 2
        // and 2.
        int taken = 0, notTaken = 0;
        for (const vudu::analysis::CfgSuccessor& s : block.Successors) {
            taken += s.Kind == vudu::analysis::EdgeKind::Taken;
            notTaken += s.Kind == vudu::analysis::EdgeKind::NotTaken;
        }
        if (taken != notTaken || taken > 1)
            Fail("a conditional block without one taken and one not-taken successor");
        for (const vudu::analysis::CfgRow& row : block.Rows) {
            vudu::analysis::Instruction in;
            InstructionRecord record{};
            // Every row's address must decode again through the same facts that built the graph.
            if (!facts.Decode(row.Address, in, record)) Fail("a row that does not decode");
            // The result is unused; the call runs only so that every row of a hostile image
            // reaches it.
            vudu::analysis::ReferencesOf(facts, in, record);
            if (const auto text = vudu::analysis::StringTakenBy(facts, in, record)) {
                if (text->size() > vudu::analysis::ShownStringLength * 2 + 3) Fail("a string too long");
            }
        }
    }
    if (rows != cfg.Instructions) Fail("rows and the instruction count disagree");
    if (cfg.Blocks.size() <= 64) {
        if (vudu::analysis::CfgJson(facts, cfg).find('\n') != std::string::npos)
            Fail("graph JSON on two lines");
        // rfind with position 0 tests that the DOT output starts with this text.
        if (vudu::analysis::CfgDot(facts, cfg).rfind("digraph cfg {", 0) != 0) Fail("DOT without its graph");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vudu::LoadResult loaded = vudu::LoadImageFromBytes(std::span<const uint8_t>(data, size));
    if (!loaded.Image) return 0;
    const vudu::ImageBuffer& image = *loaded.Image;
    // Bits of the last input byte choose the options: bit 0 turns folding on, bit 1 selects Modern
    // over Classic, and bit 2 is passed as ImageFacts' third argument.
    const bool fold = size > 0 && (data[size - 1] & 1);
    const vudu::InstructionSet isa =
        size > 0 && (data[size - 1] & 2) ? vudu::InstructionSet::Modern : vudu::InstructionSet::Classic;
    const vudu::analysis::ImageFacts facts(image, isa, size > 0 && (data[size - 1] & 4));

    vudu::analysis::AnalysisOptions options;
    options.Fold = fold;
    options.MaxInstructions = ImageLimit;
    options.MaxFunctions = FunctionLimit;
    uint64_t graphs = 0;
    // Only the first 16 graphs reported during analysis are checked, each against
    // MaxFunctionInstructions rather than GraphLimit.
    options.OnFunction = [&](const vudu::analysis::Cfg& cfg) {
        if (++graphs <= 16) CheckGraph(facts, cfg, vudu::analysis::MaxFunctionInstructions);
    };
    const vudu::analysis::ImageAnalysis analysis = vudu::analysis::AnalyseImage(facts, options);
    // Discovery and the final pass each stop at the limit; gap probes and pairs may add a little.
    if (analysis.Decoded > 2 * ImageLimit + 2 * 20000) Fail("the image limit passed");
    if (analysis.Functions.size() > FunctionLimit) Fail("more functions than the limit");
    if (analysis.Status.empty()) Fail("an analysis without a status");
    // Addresses must strictly increase, so a duplicate function address also fails.
    for (size_t i = 1; i < analysis.Functions.size(); ++i)
        if (analysis.Functions[i - 1].Address >= analysis.Functions[i].Address)
            Fail("functions out of order");

    vudu::analysis::CfgOptions graphOptions;
    graphOptions.Fold = fold;
    graphOptions.MaxInstructions = GraphLimit;
    // The entry point's graph is built separately under GraphLimit, with the same folding choice.
    CheckGraph(facts, vudu::analysis::BuildCfg(facts, image.EntryAddress, graphOptions), GraphLimit);
    return 0;
}
