/*
 * Gives each edge kind its printed name, and builds one function's graph by running a fresh
 * traversal from start with the given options and returning the graph it assembled.
 */
#include "analysis/cfg.h"

#include "analysis/traversal.h"

namespace vudu::analysis {

const char* EdgeKindName(EdgeKind kind) {
    switch (kind) {
        case EdgeKind::Taken:
            return "taken";
        case EdgeKind::NotTaken:
            return "not_taken";
        case EdgeKind::Jump:
            return "jump";
        case EdgeKind::Fallthrough:
            return "fallthrough";
        case EdgeKind::Folded:
            return "folded";
    }
    // Reached only for a value outside the five kinds.
    return "";
}

Cfg BuildCfg(const ImageFacts& facts, uint64_t start, const CfgOptions& options) {
    Traversal traversal(facts);
    traversal.Run(start, options);
    return traversal.Graph();
}

}  // namespace vudu::analysis
