#include "analysis/traversal.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "analysis/instruction_bytes.h"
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

}  // namespace

Traversal::Traversal(const ImageFacts& facts) : facts_(facts), wide_(facts.Wide()) {}

void Traversal::Run(uint64_t start, const CfgOptions& options) {
    start_ = start;
    options_ = &options;
    decoded_ = 0;
    visibleJumps_.clear();
    allowFold_.clear();
    Reset();
    blockRows_.clear();
    blockBegin_.clear();
    leaderBlocks_ = 0;
    mapped_ = facts_.IsMapped(start);
    if (!mapped_) return;
    // Folding grows round by round from none: a branch folds only once a graph without it shows
    // the instructions that fix it in its own block. Folding takes edges away and never adds a
    // join, so what folded stays fixed, and a fold can never be what made itself possible.
    Traverse();
    for (int round = 0; options.Fold && round < FoldRounds && !limited_; ++round) {
        if (!FindFolds()) break;
        Traverse();
    }
    Partition();
    std::sort(jumpTargets_.begin(), jumpTargets_.end());
    jumpTargets_.erase(std::unique(jumpTargets_.begin(), jumpTargets_.end()), jumpTargets_.end());
}

void Traversal::Reset() {
    rows_.clear();
    edges_.clear();
    hidden_.clear();
    index_.Clear();
    work_.clear();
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

// Folding reasons quote the instructions' texts; without folding nothing needs them.
bool Traversal::Decode(uint64_t address, Instruction& in, InstructionRecord* record) {
    if (decoded_ >= options_->MaxInstructions) {
        limited_ = true;
        return false;
    }
    ++decoded_;
    return record ? facts_.Decode(address, in, *record) : facts_.Decode(address, in);
}

bool Traversal::IsTailCall(uint64_t target) const {
    return target != start_ && options_->IsOtherStart && options_->IsOtherStart(target);
}

// The first instruction really executed from address on: hidden jumps (and, folding, branches the
// state fixes) are stepped over and added to hidden.
uint64_t Traversal::Resolve(uint64_t address, FoldState* state, std::vector<uint64_t>& hidden,
                            EdgeKind& kind) {
    InstructionRecord record;  // the decoder fills what is read
    Instruction in;
    size_t steps = 0;
    const bool fold = options_->Fold;
    for (;;) {
        if (RowAt(address)) return address;
        if (!Decode(address, in, fold ? &record : nullptr)) return address;
        if (++steps > static_cast<size_t>(MaxJumpsWithoutRow)) {
            // A cycle of jumps with no instruction between: the jump that closes it is shown.
            visibleJumps_.push_back(address);
            return address;
        }
        if (in.BranchKind == VUDU_BRANCH_JUMP && in.BranchTarget != 0 && facts_.IsMapped(in.BranchTarget) &&
            std::find(visibleJumps_.begin(), visibleJumps_.end(), address) == visibleJumps_.end() &&
            !IsTailCall(in.BranchTarget)) {
            hidden.push_back(address);
            hiddenSpans_.emplace_back(address, in.Length);
            pathEnds_.push_back(address + in.Length);
            jumpTargets_.push_back(in.BranchTarget);
            kind = EdgeKind::Jump;
            address = in.BranchTarget;
            continue;
        }
        if (fold && allowFold_.count(address)) {
            if (std::optional<uint64_t> to = Fold(in, record, *state)) {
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
std::optional<uint64_t> Traversal::Fold(const Instruction& in, const InstructionRecord& record,
                                        FoldState& state) {
    if (in.Result > 0 && in.BranchKind == VUDU_BRANCH_CONDITIONAL && IsFlagJump(in.Bytes, wide_)) {
        const Outcome outcome = state.Decide(in.BranchCondition);
        if (outcome == Outcome::Unknown) return std::nullopt;
        const bool taken = outcome == Outcome::Taken;
        const uint64_t to = taken ? in.BranchTarget : in.Address + in.Length;
        if (!facts_.IsMapped(to)) return std::nullopt;
        decisions_.try_emplace(in.Address, Trimmed(record.Text) +
                                               (taken ? ": always taken after " : ": never taken after ") +
                                               state.FlagsReason());
        return to;
    }
    if (in.BranchKind == VUDU_BRANCH_RETURN && in.Length == 1 && in.Bytes[0] == 0xC3 && state.KnowsTop() &&
        facts_.IsMapped(state.Top())) {
        const uint64_t to = state.Top();
        decisions_.try_emplace(
            in.Address, state.TopReason() + " + ret: a jump to " + AddressText(to, facts_.Image().Mode));
        state.Pop();
        return to;
    }
    return std::nullopt;
}

// An edge from row from (NoRow: a fresh path) to the first row really executed from target, with
// the work of decoding that row. state is the fold state the edge starts with, which it may change in
// a copy of its own; null without folding.
void Traversal::MakeEdge(uint64_t target, EdgeKind kind, const FoldState* state, uint32_t from, bool taken,
                         uint64_t hiddenFirst, bool hasHiddenFirst) {
    TraversalEdge edge;
    edge.FirstHidden = static_cast<uint32_t>(hidden_.size());
    if (hasHiddenFirst) hidden_.push_back(hiddenFirst);
    EdgeKind hiddenKind = kind;
    std::optional<FoldState> own;
    if (state) own.emplace(*state);
    edge.To = Resolve(target, own ? &*own : nullptr, hidden_, hiddenKind);
    edge.HiddenCount = static_cast<uint32_t>(hidden_.size() - edge.FirstHidden);
    edge.Kind = (kind == EdgeKind::Fallthrough && edge.HiddenCount) ? hiddenKind : kind;
    edges_.push_back(edge);
    work_.push_back(Work{edge.To, from, taken, own ? Keep(&*own) : NoRow});
}

// An edge shown as it is, to where nothing is decoded.
void Traversal::ShowEdge(uint64_t target, EdgeKind kind) {
    TraversalEdge edge;
    edge.To = target;
    edge.FirstHidden = static_cast<uint32_t>(hidden_.size());
    edge.Kind = kind;
    edges_.push_back(edge);
}

uint32_t Traversal::Keep(FoldState* state) {
    if (!options_->Fold) return NoRow;
    states_.push_back(std::move(*state));
    return static_cast<uint32_t>(states_.size() - 1);
}

// The rows that led to row, oldest first, up to PathLength of them.
std::vector<PathStep> Traversal::PathTo(uint32_t row) const {
    std::vector<PathStep> path;
    for (uint32_t at = row; rows_[at].From != NoRow && path.size() < PathLength; at = rows_[at].From)
        path.push_back(PathStep{rows_[rows_[at].From].Address, rows_[at].FromTaken});
    std::reverse(path.begin(), path.end());
    return path;
}

void Traversal::Traverse() {
    Reset();
    FoldState state;
    FoldState* folding = options_->Fold ? &state : nullptr;
    EdgeKind kind = EdgeKind::Jump;
    const uint64_t first = Resolve(start_, folding, entryHidden_, kind);
    startRow_ = first;
    work_.push_back(Work{first, NoRow, false, Keep(folding)});
    while (!work_.empty() && !limited_) {
        const Work w = work_.back();
        work_.pop_back();
        Process(w);
    }
}

void Traversal::Process(const Work& w) {
    if (RowAt(w.Row)) return;
    Instruction in;
    InstructionRecord record;  // the decoder fills what is read
    const bool fold = options_->Fold;
    if (!Decode(w.Row, in, fold ? &record : nullptr)) return;
    const uint32_t self = static_cast<uint32_t>(rows_.size());
    index_.Insert(w.Row, self);
    TraversalRow row;
    row.Address = in.Address;
    row.BranchTarget = in.BranchTarget;
    row.Length = in.Length;
    row.Result = in.Result;
    row.BranchKind = in.BranchKind;
    row.BranchCondition = in.BranchCondition;
    row.FirstEdge = static_cast<uint32_t>(edges_.size());
    row.From = w.From;
    row.FromTaken = w.Taken;
    rows_.push_back(row);
    const uint64_t next = in.Address + in.Length;

    // Folding: the state after this row, which its fall-through starts with; every other edge
    // starts from none. Without folding there are no states at all.
    std::optional<FoldState> after;
    const FoldState* none = nullptr;
    if (fold) {
        after.emplace();
        if (w.State != NoRow) *after = std::move(states_[w.State]);
        after->Apply(in, record.Text, wide_);
        if (after->AddressTakenBy())
            otherFolds_[after->AddressTakenBy()] =
                "call $+5 + " + Trimmed(record.Text) + ": gets the address " +
                AddressText(after->AddressTakenBy() + 5, facts_.Image().Mode);
        static const FoldState empty;
        none = &empty;
    }
    const FoldState* continuing = after ? &*after : nullptr;

    std::optional<OpcodeBytes> op;
    if (in.Result > 0) op = ReadOpcode(in.Bytes, wide_);
    if (wide_ && op) NoteLea(in, *op);
    const int32_t kindOf = in.BranchKind;
    const bool stops = in.Result < 0 || kindOf == VUDU_BRANCH_RETURN || (op && StopsExecution(*op, in.Bytes));
    if (stops || kindOf == VUDU_BRANCH_JUMP) pathEnds_.push_back(next);
    if (stops) {
        // Nothing follows: undefined bytes, a trap, a return.
    } else if (kindOf == VUDU_BRANCH_JUMP && in.BranchTarget != 0) {
        // A jump shown as a row: it closes a cycle, leaves the image, or is a tail call.
        if (IsTailCall(in.BranchTarget)) {
            calls_.push_back(CallSite{in.Address, in.BranchTarget, true});
        } else if (facts_.IsMapped(in.BranchTarget)) {
            MakeEdge(in.BranchTarget, EdgeKind::Jump, none, NoRow, false);
        } else {
            ShowEdge(in.BranchTarget, EdgeKind::Jump);
        }
    } else if (kindOf == VUDU_BRANCH_JUMP) {
        if (std::optional<JumpTable> table = FindJumpTable(facts_, in, PathTo(self))) {
            tables_.push_back(table->Table);
            std::vector<uint64_t> seen;
            for (uint64_t target : table->Targets) {
                if (std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
                seen.push_back(target);
                MakeEdge(target, EdgeKind::Jump, none, NoRow, false);
            }
            rows_[self].Branching = true;
        }
    } else if (kindOf == VUDU_BRANCH_CALL) {
        bool returns = true;
        if (fold && IsCallToNext(in)) {
            // call $+5: a way to get an address, not a call; what it is for is noted at its pop or
            // ret.
        } else if (in.BranchTarget != 0) {
            // call $+5 only ever gets an address: no function starts there.
            if (!IsCallToNext(in)) calls_.push_back(CallSite{in.Address, in.BranchTarget, false});
            Instruction thunk;
            if (facts_.Decode(in.BranchTarget, thunk) && IsIndirectJumpThroughSlot(thunk, wide_))
                returns = !SlotNeverReturns(thunk);
        } else {
            returns = !SlotNeverReturns(in);
        }
        if (returns) MakeEdge(next, EdgeKind::Fallthrough, continuing, self, false);
    } else if (kindOf == VUDU_BRANCH_CONDITIONAL) {
        Conditional(in, op && IsFlagJump(*op), continuing, self);
        rows_[self].Branching = edges_.size() - rows_[self].FirstEdge > 1;
    } else {
        MakeEdge(next, EdgeKind::Fallthrough, continuing, self, false);
    }
    rows_[self].EdgeCount = static_cast<uint32_t>(edges_.size() - rows_[self].FirstEdge);
}

void Traversal::NoteLea(const Instruction& in, const OpcodeBytes& op) {
    if (op.TwoByte || op.Opcode != 0x8D) return;
    const std::optional<ModRm> rm = ReadModRm(in.Bytes, op, true);
    if (rm && rm->RipRelative)
        leaTargets_.push_back(in.Address + in.Length + static_cast<uint64_t>(rm->Displacement));
}

bool Traversal::SlotNeverReturns(const Instruction& in) const {
    const std::optional<uint64_t> slot = FixedMemoryOperand(in, wide_);
    if (!slot) return false;
    const ImportSymbol* symbol = ImportAt(facts_.Image(), *slot);
    return symbol && NeverReturns(symbol->Name);
}

void Traversal::Conditional(const Instruction& in, bool flagJump, const FoldState* after, uint32_t self) {
    const uint64_t next = in.Address + in.Length;
    static const FoldState empty;
    const FoldState* none = after ? &empty : nullptr;
    // The second of a pair of opposite conditional jumps is taken whenever the first is not.
    Instruction second;
    if (flagJump && facts_.Decode(next, second) && second.BranchKind == VUDU_BRANCH_CONDITIONAL &&
        IsFlagJump(second.Bytes, wide_) && second.BranchCondition == -in.BranchCondition &&
        second.BranchTarget != 0 && facts_.IsMapped(second.BranchTarget)) {
        ++decoded_;
        if (second.BranchTarget == in.BranchTarget) {
            MakeEdge(in.BranchTarget, EdgeKind::Jump, after, self, false, second.Address, true);
            return;
        }
        MakeEdge(in.BranchTarget, EdgeKind::Taken, none, self, true);
        MakeEdge(second.BranchTarget, EdgeKind::NotTaken, none, self, false, second.Address, true);
        return;
    }
    MakeEdge(in.BranchTarget, EdgeKind::Taken, none, self, true);
    MakeEdge(next, EdgeKind::NotTaken, none, self, false);
}

// The blocks: a row starts one when it is the first row, when it is reached from more or fewer than
// one edge, or when the row before it branches; each block runs on to the next such row. Rows in a
// cycle entered from nowhere else start a block at the lowest address among them.
void Traversal::Partition() {
    blockRows_.clear();
    blockBegin_.clear();
    const size_t count = rows_.size();
    for (TraversalRow& r : rows_) r.InCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TraversalRow& r = rows_[i];
        for (uint32_t e = r.FirstEdge; e < r.FirstEdge + r.EdgeCount; ++e) {
            const uint32_t* to = RowAt(edges_[e].To);
            edges_[e].ToRow = to ? *to : NoRow;
            if (!to) continue;
            rows_[*to].InCount++;
            rows_[*to].Predecessor = i;
        }
    }
    leader_.assign(count, 0);
    assigned_.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const TraversalRow& r = rows_[i];
        if (r.Address == startRow_ || r.InCount != 1) {
            leader_[i] = 1;
        } else {
            const TraversalRow& p = rows_[r.Predecessor];
            leader_[i] = p.Branching || p.EdgeCount != 1;
        }
    }
    auto chain = [&](uint32_t leader) {
        blockBegin_.push_back(static_cast<uint32_t>(blockRows_.size()));
        blockRows_.push_back(leader);
        assigned_[leader] = 1;
        for (uint32_t at = leader;;) {
            const TraversalRow& r = rows_[at];
            if (r.EdgeCount != 1 || r.Branching) break;
            const uint32_t to = edges_[r.FirstEdge].ToRow;
            if (to == NoRow || leader_[to] || assigned_[to]) break;
            at = to;
            assigned_[at] = 1;
            blockRows_.push_back(at);
        }
    };
    for (uint32_t i = 0; i < count; ++i)
        if (leader_[i]) chain(i);
    leaderBlocks_ = static_cast<uint32_t>(blockBegin_.size());
    if (blockRows_.size() == count) return;
    std::vector<uint32_t> rest;
    for (uint32_t i = 0; i < count; ++i)
        if (!assigned_[i]) rest.push_back(i);
    std::sort(rest.begin(), rest.end(),
              [&](uint32_t a, uint32_t b) { return rows_[a].Address < rows_[b].Address; });
    for (uint32_t i : rest) {
        if (assigned_[i]) continue;
        leader_[i] = 1;
        chain(i);
    }
}

uint32_t Traversal::BlockEnd(uint32_t block) const {
    const size_t end = block + 1 < blockBegin_.size() ? blockBegin_[block + 1] : blockRows_.size();
    return blockRows_[end - 1];
}

// Replays each block from its first row: a branch whose outcome the block's own instructions fix
// may fold in the next round. True when there is one more.
bool Traversal::FindFolds() {
    Partition();
    const size_t before = allowFold_.size();
    // The blocks in the order of their first rows' addresses, as the graph lists them.
    std::vector<uint32_t> order(leaderBlocks_);
    for (uint32_t b = 0; b < leaderBlocks_; ++b) order[b] = b;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return rows_[blockRows_[blockBegin_[a]]].Address < rows_[blockRows_[blockBegin_[b]]].Address;
    });
    for (uint32_t b = leaderBlocks_; b < blockBegin_.size(); ++b) order.push_back(b);
    for (uint32_t b : order) {
        const size_t end = b + 1 < blockBegin_.size() ? blockBegin_[b + 1] : blockRows_.size();
        FoldState state;
        for (size_t k = blockBegin_[b]; k < end; ++k) {
            const TraversalRow& r = rows_[blockRows_[k]];
            InstructionRecord record{};
            Instruction in;
            facts_.Decode(r.Address, in, record);
            if (!allowFold_.count(in.Address) && ProbeFold(in, state)) allowFold_.insert(in.Address);
            state.Apply(in, record.Text, wide_);
            if (r.EdgeCount != 1) break;
            const TraversalEdge& e = edges_[r.FirstEdge];
            for (uint32_t h = e.FirstHidden; h < e.FirstHidden + e.HiddenCount; ++h) {
                Instruction hiddenIn;
                if (facts_.Decode(hidden_[h], hiddenIn) && hiddenIn.BranchKind == VUDU_BRANCH_RETURN)
                    state.Pop();
            }
        }
    }
    blockRows_.clear();
    blockBegin_.clear();
    leaderBlocks_ = 0;
    return allowFold_.size() != before;
}

std::optional<uint64_t> Traversal::ProbeFold(const Instruction& in, const FoldState& state) const {
    if (in.Result > 0 && in.BranchKind == VUDU_BRANCH_CONDITIONAL && IsFlagJump(in.Bytes, wide_)) {
        const Outcome outcome = state.Decide(in.BranchCondition);
        if (outcome == Outcome::Unknown) return std::nullopt;
        const uint64_t to = outcome == Outcome::Taken ? in.BranchTarget : in.Address + in.Length;
        return facts_.IsMapped(to) ? std::optional<uint64_t>(to) : std::nullopt;
    }
    if (in.BranchKind == VUDU_BRANCH_RETURN && in.Length == 1 && in.Bytes[0] == 0xC3 && state.KnowsTop() &&
        facts_.IsMapped(state.Top()))
        return state.Top();
    return std::nullopt;
}

Cfg Traversal::Graph() const {
    Cfg cfg;
    cfg.Start = start_;
    if (!mapped_) {
        cfg.End = CfgEnd::OutOfRange;
        cfg.Status = CfgOutOfRangeStatus;
        return cfg;
    }
    // Hidden instructions before each row: from every edge that reaches it.
    std::unordered_map<uint64_t, std::vector<uint64_t>> followed;
    for (const TraversalRow& r : rows_) {
        for (uint32_t e = r.FirstEdge; e < r.FirstEdge + r.EdgeCount; ++e) {
            const TraversalEdge& edge = edges_[e];
            if (!edge.HiddenCount) continue;
            std::vector<uint64_t>& list = followed[edge.To];
            for (uint32_t h = edge.FirstHidden; h < edge.FirstHidden + edge.HiddenCount; ++h)
                if (std::find(list.begin(), list.end(), hidden_[h]) == list.end()) list.push_back(hidden_[h]);
        }
    }
    if (!entryHidden_.empty()) {
        std::vector<uint64_t>& list = followed[startRow_];
        list.insert(list.begin(), entryHidden_.begin(), entryHidden_.end());
    }
    std::vector<uint32_t> order(leaderBlocks_);
    for (uint32_t b = 0; b < leaderBlocks_; ++b) order[b] = b;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return rows_[blockRows_[blockBegin_[a]]].Address < rows_[blockRows_[blockBegin_[b]]].Address;
    });
    for (uint32_t b = leaderBlocks_; b < blockBegin_.size(); ++b) order.push_back(b);
    cfg.Blocks.reserve(order.size());
    for (uint32_t b : order) {
        const size_t end = b + 1 < blockBegin_.size() ? blockBegin_[b + 1] : blockRows_.size();
        CfgBlock block;
        block.Address = rows_[blockRows_[blockBegin_[b]]].Address;
        for (size_t k = blockBegin_[b]; k < end; ++k) {
            const TraversalRow& r = rows_[blockRows_[k]];
            CfgRow row{r.Address, r.Length, {}};
            if (const auto it = followed.find(r.Address); it != followed.end()) row.Followed = it->second;
            block.Rows.push_back(std::move(row));
        }
        const TraversalRow& last = rows_[blockRows_[end - 1]];
        for (uint32_t e = last.FirstEdge; e < last.FirstEdge + last.EdgeCount; ++e)
            block.Successors.push_back({edges_[e].To, edges_[e].Kind});
        if (block.Address == startRow_) {
            cfg.Blocks.insert(cfg.Blocks.begin(), std::move(block));
        } else {
            cfg.Blocks.push_back(std::move(block));
        }
    }
    cfg.Instructions = static_cast<uint32_t>(rows_.size());
    cfg.Decoded = decoded_;
    cfg.Calls = calls_;
    cfg.Tables = tables_;
    cfg.JumpTargets = jumpTargets_;
    cfg.HiddenSpans = hiddenSpans_;
    cfg.PathEnds = pathEnds_;
    cfg.LeaTargets = leaTargets_;
    for (const auto& [address, reason] : decisions_)
        if (hiddenFolds_.count(address)) cfg.Folded.push_back({address, reason});
    for (const auto& [address, reason] : otherFolds_) cfg.Folded.push_back({address, reason});
    std::sort(cfg.Folded.begin(), cfg.Folded.end(),
              [](const FoldedBranch& a, const FoldedBranch& b) { return a.Address < b.Address; });
    if (limited_) {
        cfg.End = CfgEnd::InstructionLimit;
        cfg.Status = "partial: the function's limit of " + std::to_string(options_->MaxInstructions) +
                     " decoded instructions was reached";
    } else {
        cfg.Status = CfgCompleteStatus;
    }
    return cfg;
}

}  // namespace vudu::analysis
