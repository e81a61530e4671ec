// The graphs of the generated fixtures, whose real control flow is known (tools/pe_fixture_generator.py
// writes it beside each image): every block with its rows and successors, every hidden jump, every
// folded branch, and nothing else, so no junk byte is ever taken for code.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/cfg.h"
#include "analysis/functions.h"
#include "pe_builder.h"

namespace vudu::analysis {
namespace {

// Rows holds the block's row addresses in order, so a comparison also checks their sequence;
// Successors is a set of (address, edge-kind name) pairs, so edge order never matters but a
// duplicate edge counts once.
struct KnownBlock {
    std::vector<uint64_t> Rows;
    std::set<std::pair<uint64_t, std::string>> Successors;
};

// Hidden and Folded gather the addresses from every block line of one function, so they are
// checked per function rather than per block.
struct KnownFunction {
    uint64_t Start = 0;
    std::map<uint64_t, KnownBlock> Blocks;
    std::set<uint64_t> Hidden;
    std::set<uint64_t> Folded;
};

// A lone "-" stands for an empty list; otherwise each comma-separated item is read as hexadecimal,
// so "401000,401005" gives {0x401000, 0x401005}, and an item that is not hex makes std::stoull
// throw.
std::vector<uint64_t> Addresses(const std::string& list) {
    std::vector<uint64_t> out;
    if (list == "-") return out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::stoull(item, nullptr, 16));
    return out;
}

// Each "function ADDR" line opens a new function, and every other line is a block of the most
// recent one, read as the block address followed by four labelled fields: rows, hidden, folded and
// successors. A file that cannot be opened yields an empty vector.
std::vector<KnownFunction> ReadKnown(const std::string& path) {
    std::ifstream in(path);
    std::vector<KnownFunction> functions;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream words(line);
        std::string kind, address;
        words >> kind >> address;
        if (kind == "function") {
            functions.push_back(KnownFunction{std::stoull(address, nullptr, 16), {}, {}, {}});
            continue;
        }
        std::string label, rows, hidden, folded, successors;
        // The four labels are read into one throwaway string; only the field after each label is
        // kept.
        words >> label >> rows >> label >> hidden >> label >> folded >> label >> successors;
        KnownBlock block;
        block.Rows = Addresses(rows);
        if (successors != "-") {
            std::stringstream list(successors);
            std::string item;
            while (std::getline(list, item, ',')) {
                const size_t colon = item.find(':');
                // Each successor item is written as "ADDR:kind"; the part before the colon is the
                // hex address, and the rest must match what EdgeKindName returns.
                block.Successors.emplace(std::stoull(item.substr(0, colon), nullptr, 16),
                                         item.substr(colon + 1));
            }
        }
        // A block line must come after some function line, because back() on an empty vector is
        // undefined.
        KnownFunction& f = functions.back();
        for (uint64_t h : Addresses(hidden)) f.Hidden.insert(h);
        for (uint64_t h : Addresses(folded)) f.Folded.insert(h);
        f.Blocks.emplace(std::stoull(address, nullptr, 16), std::move(block));
    }
    return functions;
}

// The parameter is a fixture's base name; ".exe" and ".cfg" are appended to it to get the image
// and its known graph.
class KnownGraph : public testing::TestWithParam<const char*> {};

TEST_P(KnownGraph, EachFunctionHasExactlyItsBlocksRowsEdgesAndHiddenJumps) {
    const std::string base = std::string(VUDU_SOURCE_DIR) + "/tests/fixtures/" + GetParam();
    // Folding is switched on only for the opaque fixtures, whose dead branch arms lead to junk
    // that must never be decoded.
    const bool opaque = std::string(GetParam()).find("opaque") != std::string::npos;
    const LoadResult loaded = LoadImage(base + ".exe");
    ASSERT_TRUE(loaded.Image);
    const std::vector<KnownFunction> known = ReadKnown(base + ".cfg");
    // Each fixture defines main and three other functions, which is why exactly four are expected.
    ASSERT_EQ(known.size(), 4u);
    const ImageFacts facts(*loaded.Image, InstructionSet::Classic);
    // Both instruction sets must give the very same graph, so a single known file checks each
    // decoding.
    for (const InstructionSet isa : {InstructionSet::Classic, InstructionSet::Modern}) {
        const ImageFacts decoding(*loaded.Image, isa);
        for (const KnownFunction& f : known) {
            SCOPED_TRACE(testing::Message() << GetParam() << " function " << std::hex << f.Start);
            CfgOptions options;
            options.Fold = opaque;
            const Cfg cfg = BuildCfg(decoding, f.Start, options);
            EXPECT_EQ(cfg.End, CfgEnd::Complete);
            EXPECT_EQ(cfg.Status, CfgCompleteStatus);
            ASSERT_FALSE(cfg.Blocks.empty());
            // Blocks are compared by address below, so the only place order matters is here, where
            // the start's block must be first.
            EXPECT_EQ(cfg.Blocks.front().Address, f.Start) << "the start's block comes first";
            std::set<uint64_t> followed, folded;
            std::map<uint64_t, KnownBlock> found;
            for (const CfgBlock& block : cfg.Blocks) {
                KnownBlock b;
                for (const CfgRow& row : block.Rows) {
                    b.Rows.push_back(row.Address);
                    // The Followed addresses of all rows together make up the hidden jumps that
                    // were walked; they must equal the file's Hidden set exactly.
                    followed.insert(row.Followed.begin(), row.Followed.end());
                }
                for (const CfgSuccessor& s : block.Successors)
                    b.Successors.emplace(s.Address, EdgeKindName(s.Kind));
                found.emplace(block.Address, std::move(b));
            }
            for (const FoldedBranch& branch : cfg.Folded) {
                folded.insert(branch.Address);
                EXPECT_FALSE(branch.Reason.empty());
            }
            // Matching sizes, combined with finding every known block, rule out extra blocks the
            // traversal might have invented.
            EXPECT_EQ(found.size(), f.Blocks.size());
            for (const auto& [address, block] : f.Blocks) {
                const auto it = found.find(address);
                ASSERT_NE(it, found.end()) << "no block at " << std::hex << address;
                EXPECT_EQ(it->second.Rows, block.Rows) << "rows of " << std::hex << address;
                EXPECT_EQ(it->second.Successors, block.Successors) << "successors of " << std::hex << address;
            }
            EXPECT_EQ(followed, f.Hidden);
            EXPECT_EQ(folded, f.Folded);
        }
    }
}

// Whole-image discovery has to find exactly the start addresses listed in the known file, with
// folding set the same way as in the graph test.
TEST_P(KnownGraph, DiscoveryFindsEveryFunctionAndNoOther) {
    const std::string base = std::string(VUDU_SOURCE_DIR) + "/tests/fixtures/" + GetParam();
    const LoadResult loaded = LoadImage(base + ".exe");
    ASSERT_TRUE(loaded.Image);
    std::set<uint64_t> starts;
    for (const KnownFunction& f : ReadKnown(base + ".cfg")) starts.insert(f.Start);
    const ImageFacts facts(*loaded.Image, InstructionSet::Classic);
    AnalysisOptions options;
    options.Fold = std::string(GetParam()).find("opaque") != std::string::npos;
    const ImageAnalysis analysis = AnalyseImage(facts, options);
    EXPECT_EQ(analysis.End, AnalysisEnd::Complete);
    std::set<uint64_t> found;
    for (const FunctionInfo& f : analysis.Functions) found.insert(f.Address);
    EXPECT_EQ(found, starts);
    // main calls the three others; each has main as its one caller.
    for (const FunctionInfo& f : analysis.Functions) {
        // The entry is main; it makes three calls and has no callers, and every other function's
        // only caller is main.
        if (f.Address == loaded.Image->EntryAddress) {
            EXPECT_EQ(f.Calls.size(), 3u);
            EXPECT_TRUE(f.Callers.empty());
        } else {
            EXPECT_EQ(f.Callers, std::vector<uint64_t>{loaded.Image->EntryAddress});
        }
    }
}

// Both 32-bit and 64-bit images are tested, each plain and in an opaque form that needs folding.
INSTANTIATE_TEST_SUITE_P(Fixtures, KnownGraph,
                         testing::Values("cfg32", "cfg64", "cfg32_opaque", "cfg64_opaque"));

}  // namespace
}  // namespace vudu::analysis
