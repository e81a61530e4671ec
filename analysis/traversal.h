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
    uint32_t Position = 0;   // of its first byte in the file
    uint32_t Length = 0;     // bytes covered: 1 for an undefined opcode
    uint32_t FirstEdge = 0;  // in Edges()
    uint32_t EdgeCount = 0;
    uint32_t InCount = 0;
    uint32_t Predecessor = 0;  // a row with an edge here: the one, when InCount is 1
    // The row whose edge first led here, and whether by its taken arm: the path a jump table's
    // bound is looked for on. NoRow where a path starts afresh (the start, a table's entries).
    uint32_t From = NoRow;
    bool FromTaken = false;
    bool Branching = false;  // a real conditional jump or a table: its successors start blocks
    bool Defined = false;    // the engine decoded an instruction here, not undefined bytes
};

// An edge to the first row really executed from where it leads, with the jumps (and folded
// branches) stepped over on the way.
struct TraversalEdge {
    uint64_t To = 0;
    const uint32_t* ToMark = nullptr;  // the mark of To's byte; null where To is not mapped
    uint32_t FirstHidden = 0;          // in the traversal's hidden addresses
    uint32_t HiddenCount = 0;
    EdgeKind Kind = EdgeKind::Fallthrough;
    uint32_t ToRow = NoRow;  // the row at To, once the traversal is done
};

// An edge's row not known yet: its work was not done when the traversal stopped.
inline constexpr uint32_t RowUnknown = UINT32_MAX - 1;

class Traversal {
  public:
    explicit Traversal(const ImageFacts& facts);

    // Traverses the function at start; what it found stays until the next Run. options must
    // outlive the calls that read the results. A brief run (without folding only) finds the same
    // rows, calls, jumps and blocks, but keeps neither the edges nor the hidden jumps before each
    // row: Graph and BlockEnd are not for it.
    void Run(uint64_t start, const CfgOptions& options, bool brief = false);

    // The graph, as BuildCfg gives it.
    Cfg Graph();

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
    uint32_t BlockCount() const { return blockCount_; }
    uint32_t BlockEnd(uint32_t block);

  private:
    struct Work {
        uint64_t Row = 0;
        ImageFacts::Cell Cell;
        uint32_t From = NoRow;
        uint32_t Edge = NoRow;    // the edge that leads here, whose row this work settles
        uint32_t Source = NoRow;  // the row that edge leaves
        uint32_t State = NoRow;   // the fold state it starts with, when folding
        bool Taken = false;
    };

    void Reset();
    void EndRound();
    // Counts one decoded instruction against the limit; false, counting none, once it is reached.
    bool Count() {
        if (decoded_ >= maxDecoded_) {
            limited_ = true;
            return false;
        }
        ++decoded_;
        return true;
    }
    // Folding reasons quote the instructions' texts; without folding nothing needs them.
    template <bool Folding>
    bool Decode(const ImageFacts::Cell& cell, uint64_t address, Instruction& in,
                InstructionRecord& record) const {
        if constexpr (Folding) return facts_.Decode(address, in, record);
        return facts_.Decode(cell, address, in);
    }
    bool IsTailCall(uint64_t target) const;
    // The row marked at a byte in this round, or NoRow.
    uint32_t RowOf(const uint32_t* mark) const {
        if (!mark) return NoRow;
        const uint32_t row = *mark - markBase_;
        return row < rowCount_ ? row : NoRow;
    }
    template <bool Folding>
    uint64_t Resolve(uint64_t address, FoldState* state, std::vector<uint64_t>& hidden, EdgeKind& kind,
                     ImageFacts::Cell& cell);
    std::optional<uint64_t> Fold(const Instruction& in, const InstructionRecord& record, FoldState& state);
    template <bool Folding>
    void MakeEdge(uint64_t target, EdgeKind kind, const FoldState* state, uint32_t from, bool taken,
                  uint64_t hiddenFirst = 0, bool hasHiddenFirst = false);
    void ShowEdge(uint64_t target, EdgeKind kind);
    uint32_t Keep(FoldState* state);
    std::vector<PathStep> PathTo(uint32_t row) const;
    template <bool Folding>
    void Traverse();
    // The work of a brief run: the row to make, and the row whose edge leads there.
    struct BriefWork {
        uint64_t Row = 0;
        ImageFacts::Cell Cell;
        uint32_t From = NoRow;
        uint32_t Source = NoRow;
        bool Taken = false;
    };
    void TraverseBriefly();
    uint64_t ResolveBriefly(uint64_t address, ImageFacts::Cell& cell, uint64_t* known = nullptr);
    uint32_t MakeRowBriefly(uint64_t address, const ImageFacts::Cell& cell, uint32_t from, uint32_t source,
                            bool taken, bool afterPlain, uint32_t length, bool defined);
    void BranchBriefly(uint64_t address, ImageFacts::Cell cell, ImageFacts::Brief in, uint32_t self);
    // Whether a row reached from p alone starts a block: p branches, or has other than one edge.
    static bool StartsBlockAfter(const TraversalRow& p) { return p.Branching || p.EdgeCount != 1; }
    // Settle for a brief run, which keeps the count of blocks as the edges settle rather than
    // counting them at the end: a row other than the first becomes a block's first once a second
    // edge reaches it.
    void SettleBriefly(uint32_t source, uint32_t row) {
        if (source == NoRow || row == NoRow) return;
        TraversalRow& r = rows_[row];
        if (++r.InCount == 2 && row != 0 && !StartsBlockAfter(rows_[r.Predecessor])) ++blockCount_;
        r.Predecessor = source;
    }
    template <bool Folding>
    void Process(const Work& w);
    template <bool Folding>
    void Conditional(const Instruction& in, const FoldState* after, uint32_t self);
    // The row an edge leads to, once its work is done (or the traversal stopped before it).
    void Settle(const Work& w, uint32_t row) {
        if (w.Source == NoRow) return;
        if (w.Edge != NoRow) edges_[w.Edge].ToRow = row;
        if (row == NoRow) return;
        rows_[row].InCount++;
        rows_[row].Predecessor = w.Source;
    }
    // Counts the blocks from the edges settled; every row but the first is reached by the edge
    // that made it, so each block starts at a row that starts one (no cycle goes unentered).
    void CountBlocks();
    // Lists each block's rows (and counts them again).
    void Partition(bool rows);
    void Blocks() {
        if (!blocksListed_) Partition(true);
    }
    bool FindFolds();
    std::optional<uint64_t> ProbeFold(const Instruction& in, const FoldState& state) const;

    const ImageFacts& facts_;
    const bool wide_;
    const uint8_t* const bufferStart_;  // the image's, which rows' positions count from
    uint64_t start_ = 0;
    const CfgOptions* options_ = nullptr;
    bool mapped_ = false;

    std::vector<TraversalRow> rows_;
    std::vector<TraversalEdge> edges_;
    std::vector<uint64_t> hidden_;  // the edges' hidden addresses, one run per edge
    // Rows are found by their address through the marks of the image's bytes: row r of this round
    // is marked markBase_ + r.
    uint32_t markBase_ = 0;
    uint32_t rowCount_ = 0;    // rows_.size()
    uint32_t source_ = NoRow;  // the row whose edges are being made
    bool marking_ = false;
    std::vector<Work> work_;
    std::vector<BriefWork> briefWork_;
    std::vector<CallSite> calls_;
    std::vector<uint64_t> tables_;
    std::vector<uint64_t> jumpTargets_;
    std::vector<std::pair<uint64_t, uint32_t>> hiddenSpans_;
    std::vector<uint64_t> pathEnds_;
    std::vector<uint64_t> leaTargets_;
    std::vector<FoldState> states_;              // the states works start with, when folding
    FoldState after_;                            // the state after the row being processed, when folding
    std::vector<uint64_t> visibleJumps_;         // jumps that close a cycle of jumps: shown as rows
    std::unordered_set<uint64_t> allowFold_;     // branches a previous round showed fixed by their block
    std::map<uint64_t, std::string> decisions_;  // folded branches and their reasons
    std::unordered_set<uint64_t> hiddenFolds_;
    std::map<uint64_t, std::string> otherFolds_;
    std::vector<uint64_t> entryHidden_;
    uint64_t startRow_ = 0;
    uint32_t decoded_ = 0;
    uint32_t maxDecoded_ = 0;  // options_->MaxInstructions
    bool limited_ = false;

    // The blocks, made by Partition: block b's rows are blockRows_[blockBegin_[b]] on, up to the
    // next block's first; the blocks that start at a leader come first, in the order of rows_.
    std::vector<uint32_t> blockRows_;
    std::vector<uint32_t> blockBegin_;
    uint32_t leaderBlocks_ = 0;
    uint32_t blockCount_ = 0;
    bool blocksListed_ = false;
    std::vector<uint8_t> leader_;
    std::vector<uint8_t> assigned_;
};

}  // namespace vudu::analysis

#endif
