#include "analysis/cfg.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analysis/fold_state.h"
#include "analysis/instruction_bytes.h"
#include "analysis/jump_tables.h"
#include "pe/pe_symbols.h"
#include "walk/address_text.h"
#include "walk/walk.h"

namespace vudu::analysis {
namespace {

// Rows of the path kept for the jump-table search.
constexpr size_t PathLength = 16;
// Rounds of checking folded branches against their blocks before folding gives up on them.
constexpr int FoldRounds = 16;

std::string Trimmed(const char* text) {
    std::string out(text);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Imports after whose call execution does not come back.
bool NeverReturns(std::string_view name) {
    static constexpr std::string_view names[] = {"ExitProcess",
                                                 "ExitThread",
                                                 "FreeLibraryAndExitThread",
                                                 "RtlExitUserThread",
                                                 "RtlExitUserProcess",
                                                 "RaiseFailFastException",
                                                 "abort",
                                                 "exit",
                                                 "_exit",
                                                 "_Exit",
                                                 "quick_exit",
                                                 "_invalid_parameter_noinfo_noreturn",
                                                 "_CxxThrowException",
                                                 "RtlRaiseStatus",
                                                 "longjmp",
                                                 "__stack_chk_fail",
                                                 "__chk_fail",
                                                 "__report_gsfailure"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The address a memory operand without base or index names: absolute, or RIP-relative in 64-bit code.
std::optional<uint64_t> FixedMemoryOperand(const Instruction& in, bool wide) {
    const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, wide);
    if (!op) return std::nullopt;
    const std::optional<ModRm> rm = ReadModRm(in.Bytes, *op, wide);
    if (!rm || !rm->Memory || rm->HasBase || rm->HasIndex) return std::nullopt;
    if (rm->RipRelative) return in.Address + in.Length + static_cast<uint64_t>(rm->Displacement);
    return wide ? static_cast<uint64_t>(rm->Displacement)
                : static_cast<uint64_t>(rm->Displacement) & 0xFFFFFFFFu;
}

bool IsIndirectJumpThroughSlot(const Instruction& in, bool wide) {
    const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, wide);
    return op && !op->TwoByte && op->Opcode == 0xFF && op->ModRmAt < in.Bytes.size() &&
           (in.Bytes[op->ModRmAt] & 0x38) == 0x20;
}

bool IsCallToNext(const Instruction& in) {
    return in.BranchKind == VUDU_BRANCH_CALL && in.BranchTarget == in.Address + in.Length && in.Length >= 5;
}

struct Edge {
    uint64_t To = 0;
    EdgeKind Kind = EdgeKind::Fallthrough;
    std::vector<uint64_t> Hidden;
};

constexpr uint32_t None = UINT32_MAX;

struct Node {
    Instruction In;
    std::vector<Edge> Out;
    uint32_t InCount = 0;
    uint32_t Predecessor = 0;  // the last node with an edge here
    bool Branching = false;    // a real conditional jump or a table: its successors start blocks
    // The row whose edge first led here, and whether by its taken arm: the path a jump table's
    // bound is looked for on. None where a path starts afresh (the start, a table's entries).
    uint32_t From = None;
    bool FromTaken = false;
};

// A row to decode, and how it was reached; the fold state it starts with, when folding, lies apart.
struct Work {
    uint64_t Row = 0;
    uint32_t From = None;
    bool Taken = false;
    uint32_t State = None;
};

class Builder {
  public:
    Builder(const ImageFacts& facts, uint64_t start, const CfgOptions& options)
        : facts_(facts), wide_(facts.Wide()), start_(start), options_(options) {}

    Cfg Run() {
        Cfg cfg;
        cfg.Start = start_;
        if (!facts_.IsMapped(start_)) {
            cfg.End = CfgEnd::OutOfRange;
            cfg.Status = CfgOutOfRangeStatus;
            return cfg;
        }
        // Folding grows round by round from none: a branch folds only once a graph without it shows
        // the instructions that fix it in its own block. Folding takes edges away and never adds a
        // join, so what folded stays fixed, and a fold can never be what made itself possible.
        Traverse();
        for (int round = 0; options_.Fold && round < FoldRounds && !limited_; ++round) {
            if (!FindFolds()) break;
            Traverse();
        }
        MakeBlocks(cfg);
        cfg.Instructions = static_cast<uint32_t>(nodes_.size());
        cfg.Decoded = decoded_;
        cfg.Calls = calls_;
        cfg.Tables = tables_;
        std::sort(jumpTargets_.begin(), jumpTargets_.end());
        jumpTargets_.erase(std::unique(jumpTargets_.begin(), jumpTargets_.end()), jumpTargets_.end());
        cfg.JumpTargets = std::move(jumpTargets_);
        cfg.HiddenSpans = std::move(hiddenSpans_);
        cfg.PathEnds = std::move(pathEnds_);
        cfg.LeaTargets = std::move(leaTargets_);
        for (const auto& [address, reason] : decisions_)
            if (hiddenFolds_.count(address)) cfg.Folded.push_back({address, reason});
        for (const auto& [address, reason] : otherFolds_) cfg.Folded.push_back({address, reason});
        std::sort(cfg.Folded.begin(), cfg.Folded.end(),
                  [](const FoldedBranch& a, const FoldedBranch& b) { return a.Address < b.Address; });
        if (limited_) {
            cfg.End = CfgEnd::InstructionLimit;
            cfg.Status = "partial: the function's limit of " + std::to_string(options_.MaxInstructions) +
                         " decoded instructions was reached";
        } else {
            cfg.Status = CfgCompleteStatus;
        }
        return cfg;
    }

  private:
    void Reset() {
        nodes_.clear();
        index_.clear();
        calls_.clear();
        tables_.clear();
        jumpTargets_.clear();
        hiddenSpans_.clear();
        pathEnds_.clear();
        leaTargets_.clear();
        states_.clear();
        decisions_.clear();
        hiddenFolds_.clear();
        otherFolds_.clear();
        limited_ = false;  // the count of decoded instructions runs on over every round
        entryHidden_.clear();
    }

    bool Decode(uint64_t address, Instruction& in, InstructionRecord& record) {
        if (decoded_ >= options_.MaxInstructions) {
            limited_ = true;
            return false;
        }
        ++decoded_;
        return facts_.Decode(address, in, record);
    }

    bool IsTailCall(uint64_t target) const {
        return target != start_ && options_.IsOtherStart && options_.IsOtherStart(target);
    }

    // The first instruction really executed from address on: hidden jumps (and, folding, branches
    // the state fixes) are stepped over and added to hidden.
    uint64_t Resolve(uint64_t address, FoldState& state, std::vector<uint64_t>& hidden, EdgeKind& kind) {
        InstructionRecord record;  // the decoder fills what is read
        Instruction in;
        size_t steps = 0;
        for (;;) {
            if (index_.count(address)) return address;
            if (!Decode(address, in, record)) return address;
            if (++steps > static_cast<size_t>(MaxJumpsWithoutRow)) {
                // A cycle of jumps with no instruction between: the jump that closes it is shown.
                visibleJumps_.insert(address);
                return address;
            }
            if (in.BranchKind == VUDU_BRANCH_JUMP && in.BranchTarget != 0 &&
                facts_.IsMapped(in.BranchTarget) && !visibleJumps_.count(address) &&
                !IsTailCall(in.BranchTarget)) {
                hidden.push_back(address);
                hiddenSpans_.emplace_back(address, in.Length);
                pathEnds_.push_back(address + in.Length);
                jumpTargets_.push_back(in.BranchTarget);
                kind = EdgeKind::Jump;
                address = in.BranchTarget;
                continue;
            }
            if (options_.Fold && allowFold_.count(address)) {
                if (std::optional<uint64_t> to = Fold(in, record, state)) {
                    hidden.push_back(address);
                    hiddenSpans_.emplace_back(address, in.Length);
                    hiddenFolds_.insert(address);
                    kind = EdgeKind::Folded;
                    address = *to;
                    continue;
                }
            }
            return address;
        }
    }

    // Where a branch the state fixes goes, with its reason noted; nothing for one it does not fix.
    std::optional<uint64_t> Fold(const Instruction& in, const InstructionRecord& record, FoldState& state) {
        if (in.Result > 0 && in.BranchKind == VUDU_BRANCH_CONDITIONAL && IsFlagJump(in.Bytes, wide_)) {
            const Outcome outcome = state.Decide(in.BranchCondition);
            if (outcome == Outcome::Unknown) return std::nullopt;
            const bool taken = outcome == Outcome::Taken;
            const uint64_t to = taken ? in.BranchTarget : in.Address + in.Length;
            if (!facts_.IsMapped(to)) return std::nullopt;
            decisions_.try_emplace(in.Address,
                                   Trimmed(record.Text) +
                                       (taken ? ": always taken after " : ": never taken after ") +
                                       state.FlagsReason());
            return to;
        }
        if (in.BranchKind == VUDU_BRANCH_RETURN && in.Length == 1 && in.Bytes[0] == 0xC3 &&
            state.KnowsTop() && facts_.IsMapped(state.Top())) {
            const uint64_t to = state.Top();
            decisions_.try_emplace(
                in.Address, state.TopReason() + " + ret: a jump to " + AddressText(to, facts_.Image().Mode));
            state.Pop();
            return to;
        }
        return std::nullopt;
    }

    // An edge from row from (None: a fresh path) to the first row really executed from target.
    Edge MakeEdge(uint64_t target, EdgeKind kind, FoldState state, uint32_t from, bool taken,
                  std::vector<uint64_t> hidden = {}) {
        Edge edge;
        edge.Hidden = std::move(hidden);
        EdgeKind hiddenKind = kind;
        edge.To = Resolve(target, state, edge.Hidden, hiddenKind);
        edge.Kind = (kind == EdgeKind::Fallthrough && !edge.Hidden.empty()) ? hiddenKind : kind;
        pending_.push_back(Work{edge.To, from, taken, Keep(std::move(state))});
        return edge;
    }

    uint32_t Keep(FoldState state) {
        if (!options_.Fold) return None;
        states_.push_back(std::move(state));
        return static_cast<uint32_t>(states_.size() - 1);
    }

    // The rows that led to node, oldest first, up to PathLength of them.
    std::vector<PathStep> PathTo(uint32_t node) const {
        std::vector<PathStep> path;
        for (uint32_t at = node; nodes_[at].From != None && path.size() < PathLength; at = nodes_[at].From)
            path.push_back(PathStep{nodes_[nodes_[at].From].In.Address, nodes_[at].FromTaken});
        std::reverse(path.begin(), path.end());
        return path;
    }

    void Traverse() {
        Reset();
        index_.reserve(256);
        FoldState state;
        EdgeKind kind = EdgeKind::Jump;
        const uint64_t first = Resolve(start_, state, entryHidden_, kind);
        startRow_ = first;
        std::vector<Work> work;
        work.push_back(Work{first, None, false, Keep(state)});
        while (!work.empty() && !limited_) {
            Work w = std::move(work.back());
            work.pop_back();
            Process(w);
            for (Work& p : pending_) work.push_back(std::move(p));
            pending_.clear();
        }
    }

    void Process(Work& w) {
        if (index_.count(w.Row)) return;
        Instruction in;
        InstructionRecord record;  // the decoder fills what is read
        if (!Decode(w.Row, in, record)) return;
        const uint32_t self = static_cast<uint32_t>(nodes_.size());
        index_.emplace(w.Row, self);
        nodes_.push_back(Node{in, {}, 0, 0, false, w.From, w.Taken});
        const uint64_t next = in.Address + in.Length;

        FoldState after;
        if (options_.Fold) {
            if (w.State != None) after = std::move(states_[w.State]);
            after.Apply(in, record.Text, wide_);
            if (after.AddressTakenBy())
                otherFolds_[after.AddressTakenBy()] =
                    "call $+5 + " + Trimmed(record.Text) + ": gets the address " +
                    AddressText(after.AddressTakenBy() + 5, facts_.Image().Mode);
        }

        std::vector<Edge> out;
        auto fallthrough = [&](uint64_t to) {
            out.push_back(MakeEdge(to, EdgeKind::Fallthrough, after, self, false));
        };
        if (wide_ && in.Result > 0) NoteLea(in);
        const int32_t kindOf = in.BranchKind;
        if (in.Result < 0 || StopsExecution(in.Bytes, wide_) || kindOf == VUDU_BRANCH_RETURN ||
            kindOf == VUDU_BRANCH_JUMP)
            pathEnds_.push_back(next);
        if (in.Result < 0 || StopsExecution(in.Bytes, wide_) || kindOf == VUDU_BRANCH_RETURN) {
            // Nothing follows: undefined bytes, a trap, a return.
        } else if (kindOf == VUDU_BRANCH_JUMP && in.BranchTarget != 0) {
            // A jump shown as a row: it closes a cycle, leaves the image, or is a tail call.
            if (IsTailCall(in.BranchTarget)) {
                calls_.push_back(CallSite{in.Address, in.BranchTarget, true});
            } else if (facts_.IsMapped(in.BranchTarget)) {
                out.push_back(MakeEdge(in.BranchTarget, EdgeKind::Jump, FoldState{}, None, false));
            } else {
                out.push_back(Edge{in.BranchTarget, EdgeKind::Jump, {}});
            }
        } else if (kindOf == VUDU_BRANCH_JUMP) {
            if (std::optional<JumpTable> table = FindJumpTable(facts_, in, PathTo(self))) {
                tables_.push_back(table->Table);
                std::vector<uint64_t> seen;
                for (uint64_t target : table->Targets) {
                    if (std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
                    seen.push_back(target);
                    out.push_back(MakeEdge(target, EdgeKind::Jump, FoldState{}, None, false));
                }
                nodes_[self].Branching = true;
            }
        } else if (kindOf == VUDU_BRANCH_CALL) {
            bool returns = true;
            if (options_.Fold && IsCallToNext(in)) {
                // call $+5: a way to get an address, not a call; what it is for is noted at its pop
                // or ret.
            } else if (in.BranchTarget != 0) {
                // call $+5 only ever gets an address: no function starts there.
                if (!IsCallToNext(in)) calls_.push_back(CallSite{in.Address, in.BranchTarget, false});
                Instruction thunk;
                InstructionRecord thunkRecord{};
                if (facts_.Decode(in.BranchTarget, thunk, thunkRecord) &&
                    IsIndirectJumpThroughSlot(thunk, wide_))
                    returns = !SlotNeverReturns(thunk);
            } else {
                returns = !SlotNeverReturns(in);
            }
            if (returns) fallthrough(next);
        } else if (kindOf == VUDU_BRANCH_CONDITIONAL) {
            Conditional(in, after, self, out);
            nodes_[self].Branching = out.size() > 1;
        } else {
            fallthrough(next);
        }
        nodes_[self].Out = std::move(out);
    }

    void NoteLea(const Instruction& in) {
        const std::optional<OpcodeBytes> op = ReadOpcode(in.Bytes, true);
        if (!op || op->TwoByte || op->Opcode != 0x8D) return;
        const std::optional<ModRm> rm = ReadModRm(in.Bytes, *op, true);
        if (rm && rm->RipRelative)
            leaTargets_.push_back(in.Address + in.Length + static_cast<uint64_t>(rm->Displacement));
    }

    bool SlotNeverReturns(const Instruction& in) const {
        const std::optional<uint64_t> slot = FixedMemoryOperand(in, wide_);
        if (!slot) return false;
        const ImportSymbol* symbol = ImportAt(facts_.Image(), *slot);
        return symbol && NeverReturns(symbol->Name);
    }

    void Conditional(const Instruction& in, const FoldState& after, uint32_t self, std::vector<Edge>& out) {
        const uint64_t next = in.Address + in.Length;
        // The second of a pair of opposite conditional jumps is taken whenever the first is not.
        Instruction second;
        InstructionRecord record{};
        if (IsFlagJump(in.Bytes, wide_) && facts_.Decode(next, second, record) &&
            second.BranchKind == VUDU_BRANCH_CONDITIONAL && IsFlagJump(second.Bytes, wide_) &&
            second.BranchCondition == -in.BranchCondition && second.BranchTarget != 0 &&
            facts_.IsMapped(second.BranchTarget)) {
            ++decoded_;
            if (second.BranchTarget == in.BranchTarget) {
                out.push_back(
                    MakeEdge(in.BranchTarget, EdgeKind::Jump, after, self, false, {second.Address}));
                return;
            }
            out.push_back(MakeEdge(in.BranchTarget, EdgeKind::Taken, FoldState{}, self, true));
            out.push_back(MakeEdge(second.BranchTarget, EdgeKind::NotTaken, FoldState{}, self, false,
                                   {second.Address}));
            return;
        }
        out.push_back(MakeEdge(in.BranchTarget, EdgeKind::Taken, FoldState{}, self, true));
        out.push_back(MakeEdge(next, EdgeKind::NotTaken, FoldState{}, self, false));
    }

    void CountPredecessors() {
        for (Node& n : nodes_) n.InCount = 0;
        for (uint32_t i = 0; i < nodes_.size(); ++i) {
            for (const Edge& e : nodes_[i].Out) {
                const auto it = index_.find(e.To);
                if (it == index_.end()) continue;
                nodes_[it->second].InCount++;
                nodes_[it->second].Predecessor = i;
            }
        }
    }

    bool IsLeader(uint32_t i) const {
        const Node& n = nodes_[i];
        if (n.In.Address == startRow_ || n.InCount != 1) return true;
        const Node& p = nodes_[n.Predecessor];
        return p.Branching || p.Out.size() != 1;
    }

    // The rows of the block that starts at node leader, in order.
    std::vector<uint32_t> Chain(uint32_t leader, const std::vector<bool>& leaders,
                                std::vector<bool>& assigned) const {
        std::vector<uint32_t> rows{leader};
        assigned[leader] = true;
        uint32_t at = leader;
        for (;;) {
            const Node& n = nodes_[at];
            if (n.Out.size() != 1 || n.Branching) break;
            const auto it = index_.find(n.Out[0].To);
            if (it == index_.end() || leaders[it->second] || assigned[it->second]) break;
            at = it->second;
            assigned[at] = true;
            rows.push_back(at);
        }
        return rows;
    }

    std::vector<std::vector<uint32_t>> Blocks() {
        CountPredecessors();
        std::vector<bool> leaders(nodes_.size());
        for (uint32_t i = 0; i < nodes_.size(); ++i) leaders[i] = IsLeader(i);
        std::vector<bool> assigned(nodes_.size());
        std::vector<uint32_t> order(nodes_.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return nodes_[a].In.Address < nodes_[b].In.Address; });
        std::vector<std::vector<uint32_t>> blocks;
        for (uint32_t i : order)
            if (leaders[i]) blocks.push_back(Chain(i, leaders, assigned));
        // Rows in a cycle entered from nowhere else: none, unless the start lies inside one.
        for (uint32_t i : order) {
            if (assigned[i]) continue;
            leaders[i] = true;
            blocks.push_back(Chain(i, leaders, assigned));
        }
        return blocks;
    }

    // Replays each block from its first row: a branch whose outcome the block's own instructions fix
    // may fold in the next round. True when there is one more.
    bool FindFolds() {
        const size_t before = allowFold_.size();
        for (const std::vector<uint32_t>& rows : Blocks()) {
            FoldState state;
            for (uint32_t i : rows) {
                const Node& n = nodes_[i];
                InstructionRecord record{};
                Instruction in;
                facts_.Decode(n.In.Address, in, record);
                if (!allowFold_.count(in.Address) && ProbeFold(in, state)) allowFold_.insert(in.Address);
                state.Apply(in, record.Text, wide_);
                if (n.Out.size() != 1) break;
                for (uint64_t h : n.Out[0].Hidden) {
                    Instruction hiddenIn;
                    InstructionRecord hiddenRecord{};
                    if (facts_.Decode(h, hiddenIn, hiddenRecord) && hiddenIn.BranchKind == VUDU_BRANCH_RETURN)
                        state.Pop();
                }
            }
        }
        return allowFold_.size() != before;
    }

    std::optional<uint64_t> ProbeFold(const Instruction& in, const FoldState& state) const {
        if (in.Result > 0 && in.BranchKind == VUDU_BRANCH_CONDITIONAL && IsFlagJump(in.Bytes, wide_)) {
            const Outcome outcome = state.Decide(in.BranchCondition);
            if (outcome == Outcome::Unknown) return std::nullopt;
            const uint64_t to = outcome == Outcome::Taken ? in.BranchTarget : in.Address + in.Length;
            return facts_.IsMapped(to) ? std::optional<uint64_t>(to) : std::nullopt;
        }
        if (in.BranchKind == VUDU_BRANCH_RETURN && in.Length == 1 && in.Bytes[0] == 0xC3 &&
            state.KnowsTop() && facts_.IsMapped(state.Top()))
            return state.Top();
        return std::nullopt;
    }

    void MakeBlocks(Cfg& cfg) {
        std::vector<std::vector<uint32_t>> blocks = Blocks();
        // Hidden instructions before each row: from every edge that reaches it.
        std::unordered_map<uint64_t, std::vector<uint64_t>> followed;
        for (const Node& n : nodes_)
            for (const Edge& e : n.Out)
                if (!e.Hidden.empty()) {
                    std::vector<uint64_t>& list = followed[e.To];
                    for (uint64_t h : e.Hidden)
                        if (std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
                }
        if (!entryHidden_.empty()) {
            std::vector<uint64_t>& list = followed[startRow_];
            list.insert(list.begin(), entryHidden_.begin(), entryHidden_.end());
        }
        for (const std::vector<uint32_t>& rows : blocks) {
            CfgBlock block;
            block.Address = nodes_[rows.front()].In.Address;
            for (uint32_t i : rows) {
                const Node& n = nodes_[i];
                CfgRow row{n.In.Address, n.In.Length, {}};
                if (const auto it = followed.find(n.In.Address); it != followed.end())
                    row.Followed = it->second;
                block.Rows.push_back(std::move(row));
            }
            for (const Edge& e : nodes_[rows.back()].Out) block.Successors.push_back({e.To, e.Kind});
            if (block.Address == startRow_) {
                cfg.Blocks.insert(cfg.Blocks.begin(), std::move(block));
            } else {
                cfg.Blocks.push_back(std::move(block));
            }
        }
    }

    const ImageFacts& facts_;
    bool wide_;
    uint64_t start_;
    const CfgOptions& options_;
    std::vector<Node> nodes_;
    std::unordered_map<uint64_t, uint32_t> index_;
    std::vector<Work> pending_;
    std::vector<CallSite> calls_;
    std::vector<uint64_t> tables_;
    std::vector<uint64_t> jumpTargets_;
    std::vector<std::pair<uint64_t, uint32_t>> hiddenSpans_;
    std::vector<uint64_t> pathEnds_;
    std::vector<uint64_t> leaTargets_;
    std::vector<FoldState> states_;  // the states works start with, when folding
    std::unordered_set<uint64_t> visibleJumps_;
    std::unordered_set<uint64_t> allowFold_;     // branches a previous round showed fixed by their block
    std::map<uint64_t, std::string> decisions_;  // folded branches and their reasons
    std::unordered_set<uint64_t> hiddenFolds_;
    std::map<uint64_t, std::string> otherFolds_;
    std::vector<uint64_t> entryHidden_;
    uint64_t startRow_ = 0;
    uint32_t decoded_ = 0;
    bool limited_ = false;
};

}  // namespace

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
    return "";
}

Cfg BuildCfg(const ImageFacts& facts, uint64_t start, const CfgOptions& options) {
    return Builder(facts, start, options).Run();
}

}  // namespace vudu::analysis
