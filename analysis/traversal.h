// The recursive traversal behind a function's control-flow graph, kept for reuse: whole-image
// discovery runs one traversal after another on the same object, reads what each found (rows,
// calls, jumps, the blocks' ends) without making the graph, and only the graphs someone asks for are
// made. Platform-free.
#ifndef VUDU_ANALYSIS_TRAVERSAL_H
#define VUDU_ANALYSIS_TRAVERSAL_H

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/address_map.h"
#include "analysis/cfg.h"
#include "analysis/fold_state.h"
#include "analysis/image_facts.h"
#include "analysis/instruction_bytes.h"
#include "analysis/jump_tables.h"

namespace vudu::analysis {

inline constexpr uint32_t NoRow = UINT32_MAX;

// A row: one instruction the traversal reached, and the edges that leave it.
struct TraversalRow {
    uint64_t Address = 0;
    uint64_t BranchTarget = 0;
    uint32_t Length = 0;
    int32_t Result = 0;
    int32_t BranchKind = 0;
    int32_t BranchCondition = 0;
    uint32_t FirstEdge = 0;  // in Edges()
    uint32_t EdgeCount = 0;
    uint32_t InCount = 0;
    uint32_t Predecessor = 0;  // the last row with an edge here
    // The row whose edge first led here, and whether by its taken arm: the path a jump table's
    // bound is looked for on. NoRow where a path starts afresh (the start, a table's entries).
    uint32_t From = NoRow;
    bool FromTaken = false;
    bool Branching = false;  // a real conditional jump or a table: its successors start blocks
};

// An edge to the first row really executed from where it leads, with the jumps (and folded
// branches) stepped over on the way.
struct TraversalEdge {
    uint64_t To = 0;
    uint32_t FirstHidden = 0;  // in the traversal's hidden addresses
    uint32_t HiddenCount = 0;
    EdgeKind Kind = EdgeKind::Fallthrough;
    uint32_t ToRow = NoRow;  // the row at To, once the traversal is done
};

class Traversal {
  public:
    explicit Traversal(const ImageFacts& facts);

    // Traverses the function at start; what it found stays until the next Run. options must
    // outlive the calls that read the results.
    void Run(uint64_t start, const CfgOptions& options);

    // The graph, as BuildCfg gives it.
    Cfg Graph() const;

    bool Mapped() const { return mapped_; }
    bool Limited() const { return limited_; }
    uint32_t Decoded() const { return decoded_; }
    std::span<const TraversalRow> Rows() const { return rows_; }
    std::span<const TraversalEdge> Edges() const { return edges_; }
    const std::vector<CallSite>& Calls() const { return calls_; }
    const std::vector<uint64_t>& JumpTargets() const { return jumpTargets_; }  // ascending, once each
    const std::vector<std::pair<uint64_t, uint32_t>>& HiddenSpans() const { return hiddenSpans_; }
    const std::vector<uint64_t>& PathEnds() const { return pathEnds_; }
    const std::vector<uint64_t>& LeaTargets() const { return leaTargets_; }
    // The blocks: how many, and the last row of each.
    uint32_t BlockCount() const { return static_cast<uint32_t>(blockBegin_.size()); }
    uint32_t BlockEnd(uint32_t block) const;

  private:
    struct Work {
        uint64_t Row = 0;
        uint32_t From = NoRow;
        bool Taken = false;
        uint32_t State = NoRow;  // the fold state it starts with, when folding
    };

    void Reset();
    bool Decode(uint64_t address, Instruction& in, InstructionRecord* record);
    bool IsTailCall(uint64_t target) const;
    uint64_t Resolve(uint64_t address, FoldState* state, std::vector<uint64_t>& hidden, EdgeKind& kind);
    std::optional<uint64_t> Fold(const Instruction& in, const InstructionRecord& record, FoldState& state);
    void MakeEdge(uint64_t target, EdgeKind kind, const FoldState* state, uint32_t from, bool taken,
                  uint64_t hiddenFirst = 0, bool hasHiddenFirst = false);
    void ShowEdge(uint64_t target, EdgeKind kind);
    uint32_t Keep(FoldState* state);
    std::vector<PathStep> PathTo(uint32_t row) const;
    void Traverse();
    void Process(const Work& w);
    void NoteLea(const Instruction& in, const OpcodeBytes& op);
    bool SlotNeverReturns(const Instruction& in) const;
    void Conditional(const Instruction& in, bool flagJump, const FoldState* after, uint32_t self);
    void Partition();
    bool FindFolds();
    std::optional<uint64_t> ProbeFold(const Instruction& in, const FoldState& state) const;
    const uint32_t* RowAt(uint64_t address) const { return index_.Find(address); }

    const ImageFacts& facts_;
    const bool wide_;
    uint64_t start_ = 0;
    const CfgOptions* options_ = nullptr;
    bool mapped_ = false;

    std::vector<TraversalRow> rows_;
    std::vector<TraversalEdge> edges_;
    std::vector<uint64_t> hidden_;  // the edges' hidden addresses, one run per edge
    AddressMap<uint32_t> index_;    // row by address
    std::vector<Work> work_;
    std::vector<CallSite> calls_;
    std::vector<uint64_t> tables_;
    std::vector<uint64_t> jumpTargets_;
    std::vector<std::pair<uint64_t, uint32_t>> hiddenSpans_;
    std::vector<uint64_t> pathEnds_;
    std::vector<uint64_t> leaTargets_;
    std::vector<FoldState> states_;              // the states works start with, when folding
    std::vector<uint64_t> visibleJumps_;         // jumps that close a cycle of jumps: shown as rows
    std::unordered_set<uint64_t> allowFold_;     // branches a previous round showed fixed by their block
    std::map<uint64_t, std::string> decisions_;  // folded branches and their reasons
    std::unordered_set<uint64_t> hiddenFolds_;
    std::map<uint64_t, std::string> otherFolds_;
    std::vector<uint64_t> entryHidden_;
    uint64_t startRow_ = 0;
    uint32_t decoded_ = 0;
    bool limited_ = false;

    // The blocks, made by Partition: block b's rows are blockRows_[blockBegin_[b]] on, up to the
    // next block's first; the blocks that start at a leader come first, in the order of rows_.
    std::vector<uint32_t> blockRows_;
    std::vector<uint32_t> blockBegin_;
    uint32_t leaderBlocks_ = 0;
    std::vector<uint8_t> leader_;
    std::vector<uint8_t> assigned_;
};

}  // namespace vudu::analysis

#endif
