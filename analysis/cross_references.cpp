/*
 * Finds every instruction that refers to one address by hooking the whole-image analysis. For each
 * function graph the analysis hands over, every row is decoded again and its references are
 * compared with the target. The hits are then sorted, and repeats of one instruction and kind are
 * dropped.
 */
#include "analysis/cross_references.h"

#include <algorithm>

namespace vudu::analysis {

CrossReferences FindCrossReferences(const ImageFacts& facts, uint64_t target, AnalysisOptions options) {
    CrossReferences out;
    // Replaces any OnFunction the caller set. Because options is a copy, the caller's own options
    // keep theirs.
    options.OnFunction = [&](const Cfg& cfg) {
        for (const CfgBlock& block : cfg.Blocks) {
            for (const CfgRow& row : block.Rows) {
                Instruction in;
                InstructionRecord record{};
                // A row that no longer decodes is skipped and contributes no reference.
                if (!facts.Decode(row.Address, in, record)) continue;
                for (const Reference& ref : ReferencesOf(facts, in, record))
                    if (ref.To == target)
                        out.Found.push_back(CrossReference{row.Address, ref.Kind, cfg.Start});
            }
        }
    };
    out.Analysis = AnalyseImage(facts, options);
    // Sorting on Function last makes the lowest function start survive the unique below. Example:
    // functions at 0x1000 and 0x2000 share a read at 0x2010, and the kept entry names 0x1000.
    std::sort(out.Found.begin(), out.Found.end(), [](const CrossReference& a, const CrossReference& b) {
        if (a.From != b.From) return a.From < b.From;
        if (a.Kind != b.Kind) return a.Kind < b.Kind;
        return a.Function < b.Function;
    });
    // Functions may share code: one line per instruction and kind.
    out.Found.erase(std::unique(out.Found.begin(), out.Found.end(),
                                [](const CrossReference& a, const CrossReference& b) {
                                    return a.From == b.From && a.Kind == b.Kind;
                                }),
                    out.Found.end());
    return out;
}

}  // namespace vudu::analysis
