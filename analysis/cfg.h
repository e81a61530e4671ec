// The control-flow graph of one function, found by recursive traversal on the walk's own decoding:
// direct jumps, both arms of every real conditional jump, jump tables whose bound is visible, and the
// fall-through after calls. Junk is folded as the walk folds it: a direct jump, and the second of a
// pair of opposite conditional jumps, join blocks instead of ending them, and are listed in the
// `followed` of the row after them. With folding on, a conditional jump whose outcome the block's
// own instructions fix (and push imm32 + ret, call $+5 + add [esp], n + ret) becomes a jump too, and
// each is listed with its reason. Instructions may overlap: the graph is one of instructions, each
// decoded at its own address. Platform-free.
#ifndef VUDU_ANALYSIS_CFG_H
#define VUDU_ANALYSIS_CFG_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/image_facts.h"

namespace vudu::analysis {

// The work one function may cost: instructions decoded, hidden ones included. A function that needs
// more is cut off there, with a status that says so.
inline constexpr uint32_t MaxFunctionInstructions = 200000;

enum class EdgeKind : uint8_t { Taken, NotTaken, Jump, Fallthrough, Folded };

// "taken", "not_taken", "jump", "fallthrough", "folded".
const char* EdgeKindName(EdgeKind kind);

struct CfgSuccessor {
    uint64_t Address = 0;  // the first instruction really executed there
    EdgeKind Kind = EdgeKind::Fallthrough;
    friend bool operator==(const CfgSuccessor&, const CfgSuccessor&) = default;
};

struct CfgRow {
    uint64_t Address = 0;
    uint32_t Length = 0;
    std::vector<uint64_t> Followed;  // the jumps (and folded branches) hidden just before the row
};

struct CfgBlock {
    uint64_t Address = 0;
    std::vector<CfgRow> Rows;
    std::vector<CfgSuccessor> Successors;
};

struct FoldedBranch {
    uint64_t Address = 0;
    std::string Reason;
};

struct CallSite {
    uint64_t Address = 0;  // the call (or the jump of a tail call)
    uint64_t Target = 0;
    bool Tail = false;
};

enum class CfgEnd { Complete, OutOfRange, InstructionLimit };

struct Cfg {
    uint64_t Start = 0;
    CfgEnd End = CfgEnd::Complete;
    std::string Status;
    std::vector<CfgBlock> Blocks;  // the start's block first, then by address
    std::vector<FoldedBranch> Folded;
    std::vector<CallSite> Calls;
    std::vector<uint64_t> Tables;       // where the jump tables followed lie
    std::vector<uint64_t> JumpTargets;  // where its direct jumps lead, hidden ones included
    // Hidden instructions (address and length), and where instructions that end a path (returns,
    // jumps, traps) end: what whole-image discovery needs to tell its code from gaps.
    std::vector<std::pair<uint64_t, uint32_t>> HiddenSpans;
    std::vector<uint64_t> PathEnds;
    std::vector<uint64_t> LeaTargets;  // addresses that lea r, [rip+X] rows take, in 64-bit code
    uint32_t Instructions = 0;         // rows in all blocks
    uint32_t Decoded = 0;              // instructions decoded, hidden ones and repeats included
};

struct CfgOptions {
    bool Fold = false;
    uint32_t MaxInstructions = MaxFunctionInstructions;
    // Other functions' starts: a direct jump there is a tail call, not part of this function.
    std::function<bool(uint64_t)> IsOtherStart;
};

Cfg BuildCfg(const ImageFacts& facts, uint64_t start, const CfgOptions& options = {});

// Status texts.
inline constexpr const char* CfgCompleteStatus = "complete";
inline constexpr const char* CfgOutOfRangeStatus = "out of range: the start address is not mapped";

}  // namespace vudu::analysis

#endif
