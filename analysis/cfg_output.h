// A function's graph and the image's functions as the front ends show them: rows as `vudu walk`
// makes them (with the string a row takes the address of), the graph's JSON, and its DOT text for
// Graphviz. Platform-free.
#ifndef VUDU_ANALYSIS_CFG_OUTPUT_H
#define VUDU_ANALYSIS_CFG_OUTPUT_H

#include <optional>
#include <string>
#include <vector>

#include "analysis/cfg.h"
#include "analysis/functions.h"
#include "analysis/image_facts.h"
#include "walk/walk_rows.h"

namespace vudu::analysis {

struct ShownRow {
    WalkRow Row;
    std::optional<std::string> String;  // the string whose address the row takes
};

// The row of the instruction at address, decoded again, with the jumps hidden before it.
ShownRow MakeShownRow(const ImageFacts& facts, uint64_t address, const std::vector<uint64_t>& followed);

// The rows of a block.
std::vector<ShownRow> BlockRows(const ImageFacts& facts, const CfgBlock& block);

// A row as `vudu walk --json` prints it, with "string" added when the row takes a string's address.
std::string ShownRowJson(const ShownRow& row, uint32_t mode);

// {"start": ..., "blocks": [{"address": ..., "rows": [...], "successors": [{"address": ..., "kind":
// ...}]}], "folded": [{"address": ..., "reason": ...}], "status": ...} on one line.
std::string CfgJson(const ImageFacts& facts, const Cfg& cfg);

// The graph in Graphviz's language: one node per block listing its rows in the viewer's colours,
// taken edges green, not-taken red, jumps and folded branches blue.
std::string CfgDot(const ImageFacts& facts, const Cfg& cfg);

// {"address": ..., "name": ..., "blocks": N, "instructions": N, "calls": [...], "callers": [...]}.
std::string FunctionJson(const FunctionInfo& function, uint32_t mode);

}  // namespace vudu::analysis

#endif
