#include "analysis/traversal.h"

#include <algorithm>
#include <optional>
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

bool IsCallToNext(const Instruction& in) {
    return in.BranchKind == VUDU_BRANCH_CALL && in.BranchTarget == in.Address + in.Length && in.Length >= 5;
}

}  // namespace

Traversal::Traversal(const ImageFacts& facts)
    : facts_(facts), wide_(facts.Wide()), bufferStart_(facts.Image().BufferStart) {}

void Traversal::Run(uint64_t start, const CfgOptions& options, bool brief) {
    start_ = start;
    options_ = &options;
    maxDecoded_ = options.MaxInstructions;
    decoded_ = 0;
    visibleJumps_.clear();
    allowFold_.clear();
    Reset();
    blockRows_.clear();
    blockBegin_.clear();
    leaderBlocks_ = 0;
    blockCount_ = 0;
    blocksListed_ = false;
    mapped_ = facts_.IsMapped(start);
    if (!mapped_) return;
    // Folding grows round by round from none: a branch folds only once a graph without it shows
    // the instructions that fix it in its own block. Folding takes edges away and never adds a
    // join, so what folded stays fixed, and a fold can never be what made itself possible.
    if (!options.Fold && brief) {
        TraverseBriefly();  // counts the blocks as it goes
    } else if (!options.Fold) {
        Traverse<false>();
        CountBlocks();
    } else {
        Traverse<true>();
        for (int round = 0; round < FoldRounds && !limited_; ++round) {
            if (!FindFolds()) break;
            Traverse<true>();
        }
        CountBlocks();
    }
    EndRound();
    std::sort(jumpTargets_.begin(), jumpTargets_.end());
    jumpTargets_.erase(std::unique(jumpTargets_.begin(), jumpTargets_.end()), jumpTargets_.end());
}

void Traversal::EndRound() {
    if (!marking_) return;
    facts_.EndMarks(static_cast<uint32_t>(rows_.size()));
    marking_ = false;
}

void Traversal::Reset() {
    EndRound();
    rows_.clear();
    rowCount_ = 0;
    blocksListed_ = false;
    markBase_ = facts_.BeginMarks(options_->MaxInstructions);
    marking_ = true;
    edges_.clear();
    hidden_.clear();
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

bool Traversal::IsTailCall(uint64_t target) const {
    return target != start_ && options_->IsOtherStart && options_->IsOtherStart(target);
}

// The first instruction really executed from address on: hidden jumps (and, folding, branches the
// state fixes) are stepped over and added to hidden.
template <bool Folding>
uint64_t Traversal::Resolve(uint64_t address, FoldState* state, std::vector<uint64_t>& hidden, EdgeKind& kind,
                            ImageFacts::Cell& cell) {
    size_t steps = 0;
    for (;;) {
        cell = facts_.CellAt(address);
        if (RowOf(cell.Mark) != NoRow) return address;
        if (!Count()) return address;
        // Without folding only the jump matters here; folding needs the text besides.
        ImageFacts::Brief in;
        Instruction full;
        InstructionRecord record;  // the decoder fills what is read
        if constexpr (Folding) {
            if (!facts_.Decode(address, full, record)) return address;
            in = ImageFacts::Brief{full.Length,          full.BranchKind,   full.Traits,   full.Result < 0,
                                   full.BranchCondition, full.BranchTarget, full.LeaTarget};
        } else {
            if (!facts_.Peek(cell, address, in)) return address;
        }
        if (++steps > static_cast<size_t>(MaxJumpsWithoutRow)) {
            // A cycle of jumps with no instruction between: the jump that closes it is shown.
            visibleJumps_.push_back(address);
            return address;
        }
        if (in.BranchKind == VUDU_BRANCH_JUMP && (in.Traits & TraitTargetMapped) &&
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
        if constexpr (Folding) {
            if (allowFold_.count(address)) {
                if (std::optional<uint64_t> to = Fold(full, record, *state)) {
                    hidden.push_back(address);
                    hiddenSpans_.emplace_back(address, full.Length);
                    hiddenFolds_.insert(address);
                    kind = EdgeKind::Folded;
                    address = *to;
                    continue;
                }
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
template <bool Folding>
void Traversal::MakeEdge(uint64_t target, EdgeKind kind, const FoldState* state, uint32_t from, bool taken,
                         uint64_t hiddenFirst, bool hasHiddenFirst) {
    TraversalEdge edge;
    edge.FirstHidden = static_cast<uint32_t>(hidden_.size());
    if (hasHiddenFirst) hidden_.push_back(hiddenFirst);
    EdgeKind hiddenKind = kind;
    ImageFacts::Cell cell;
    const auto index = static_cast<uint32_t>(edges_.size());
    if constexpr (Folding) {
        FoldState own = *state;
        edge.To = Resolve<true>(target, &own, hidden_, hiddenKind, cell);
        work_.push_back(Work{edge.To, cell, from, index, source_, Keep(&own), taken});
    } else {
        edge.To = Resolve<false>(target, nullptr, hidden_, hiddenKind, cell);
        work_.push_back(Work{edge.To, cell, from, index, source_, NoRow, taken});
    }
    edge.ToMark = cell.Mark;
    edge.ToRow = RowUnknown;
    edge.HiddenCount = static_cast<uint32_t>(hidden_.size() - edge.FirstHidden);
    edge.Kind = (kind == EdgeKind::Fallthrough && edge.HiddenCount) ? hiddenKind : kind;
    edges_.push_back(edge);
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

template <bool Folding>
void Traversal::Traverse() {
    Reset();
    FoldState state;
    EdgeKind kind = EdgeKind::Jump;
    ImageFacts::Cell cell;
    const uint64_t first = Resolve<Folding>(start_, &state, entryHidden_, kind, cell);
    startRow_ = first;
    work_.push_back(Work{first, cell, NoRow, NoRow, NoRow, Folding ? Keep(&state) : NoRow, false});
    while (!work_.empty() && !limited_) {
        const Work w = work_.back();
        work_.pop_back();
        Process<Folding>(w);
    }
    // Stopped at the limit: the edges whose work was never done lead to whatever row is there.
    for (const Work& w : work_) Settle(w, RowOf(w.Cell.Mark));
}

// Traverse<false> and Process<false> without the edges and the hidden jumps before each row, in one
// loop: whole-image discovery makes most of its graphs only for what they find.
// cell, when it is not empty, is address's already. known, where given, gets the kept word of the
// instruction at the address returned when it was read there (and so no row is there yet), else 0.
[[gnu::always_inline]] inline uint64_t Traversal::ResolveBriefly(uint64_t address, ImageFacts::Cell& cell,
                                                                 uint64_t* known) {
    size_t steps = 0;
    if (known) *known = 0;
    for (;;) {
        if (!cell.Word) cell = facts_.CellAt(address);
        if (RowOf(cell.Mark) != NoRow) return address;
        if (!Count()) return address;
        // The word's parts, or Peek's where no word is kept.
        const uint64_t word = facts_.KeptWord(cell, address);
        uint32_t length;
        int32_t kind;
        uint16_t traits;
        uint64_t target;
        if (ImageFacts::Kept(word)) [[likely]] {
            if (known) *known = word;
            if (!ImageFacts::Decodes(word)) return address;
            if (++steps > static_cast<size_t>(MaxJumpsWithoutRow)) {
                visibleJumps_.push_back(address);
                return address;
            }
            // Most instructions are not jumps: nothing more to read of them.
            if (ImageFacts::KindOf(word) != VUDU_BRANCH_JUMP) return address;
            length = ImageFacts::LengthOf(word);
            kind = VUDU_BRANCH_JUMP;
            traits = ImageFacts::TraitsOf(word);
            target = ImageFacts::BranchTargetOf(word, address);
        } else {
            if (known) *known = 0;
            const std::optional<ImageFacts::Brief> in = facts_.PeekAfresh(cell, address);
            if (!in) return address;
            length = in->Length;
            kind = in->BranchKind;
            traits = in->Traits;
            target = in->BranchTarget;
            if (++steps > static_cast<size_t>(MaxJumpsWithoutRow)) {
                visibleJumps_.push_back(address);
                return address;
            }
        }
        if (kind == VUDU_BRANCH_JUMP && (traits & TraitTargetMapped) &&
            std::find(visibleJumps_.begin(), visibleJumps_.end(), address) == visibleJumps_.end() &&
            !IsTailCall(target)) {
            hiddenSpans_.emplace_back(address, length);
            pathEnds_.push_back(address + length);
            jumpTargets_.push_back(target);
            address = target;
            cell = {};
            if (known) *known = 0;
            continue;
        }
        return address;
    }
}

// The row for a work whose instruction decodes; its number.
[[gnu::always_inline]] inline uint32_t Traversal::MakeRowBriefly(uint64_t address,
                                                                 const ImageFacts::Cell& cell, uint32_t from,
                                                                 uint32_t source, bool taken, bool afterPlain,
                                                                 uint32_t length, bool defined) {
    const uint32_t self = rowCount_;
    *cell.Mark = markBase_ + self;
    rows_.push_back(TraversalRow{.Address = address,
                                 .Position = static_cast<uint32_t>(cell.Position - bufferStart_),
                                 .Length = length,
                                 .FirstEdge = 0,
                                 .EdgeCount = 1,
                                 .InCount = source != NoRow,
                                 .Predecessor = source == NoRow ? 0 : source,
                                 .From = from,
                                 .FromTaken = taken,
                                 .Branching = false,
                                 .Defined = defined});
    ++rowCount_;
    // The blocks, counted as the edges settle: a row starts one when it is the first, when more
    // than one edge reaches it, or when the one that does leaves a row that branches (afterPlain: a
    // row with only its fall-through, which does not).
    blockCount_ += source == NoRow || (!afterPlain && StartsBlockAfter(rows_[source]));
    return self;
}

void Traversal::TraverseBriefly() {
    Reset();
    blockCount_ = 0;
    briefWork_.clear();
    ImageFacts::Cell cell;
    const uint64_t first = ResolveBriefly(start_, cell);
    startRow_ = first;
    // The work done next, in scalars: the last one pushed, taken without the stack where the row
    // just made has only its fall-through.
    uint64_t at = first;
    uint32_t from = NoRow, source = NoRow;
    bool taken = false, afterPlain = false;
    // The kept word at the work's address where the resolve that led there read it: no row is there
    // then, and the word need not be read again.
    uint64_t known = 0;
    for (;;) {
        uint64_t word = known;
        if (word) {
            if (!Count()) word = 0;
        } else if (const uint32_t row = RowOf(cell.Mark); row != NoRow) {
            SettleBriefly(source, row);
        } else if (Count()) {
            word = facts_.KeptWord(cell, at);
            if (!word) word = ~uint64_t{0};  // none kept: Peek reads it
        }
        if (word) {
            if (ImageFacts::FallsThrough(word)) [[likely]] {
                const uint32_t length = ImageFacts::LengthOf(word);
                const uint32_t self = MakeRowBriefly(at, cell, from, source, taken, afterPlain, length, true);
                if (ImageFacts::TraitsOf(word) & TraitRipLea)
                    leaTargets_.push_back(ImageFacts::TargetOf(word, at));
                cell = ImageFacts::Advance(cell, length);
                at = ResolveBriefly(at + length, cell, &known);
                from = source = self;
                taken = false;
                afterPlain = true;
                if (!limited_) continue;
                briefWork_.push_back(BriefWork{at, cell, from, source, taken});
                break;
            }
            if (word == ~uint64_t{0}) word = 0;
            ImageFacts::Brief in;
            bool decodes;
            if (ImageFacts::Kept(word)) {
                decodes = ImageFacts::Decodes(word);
                if (decodes) in = ImageFacts::BriefOf(word, at);
            } else {
                decodes = facts_.Peek(cell, at, in);
            }
            if (decodes) {
                const uint32_t self =
                    MakeRowBriefly(at, cell, from, source, taken, afterPlain, in.Length, !in.Undefined);
                if (in.Traits & TraitRipLea) leaTargets_.push_back(in.LeaTarget);
                BranchBriefly(at, cell, in, self);
            }
        }
        known = 0;
        if (briefWork_.empty() || limited_) break;
        const BriefWork& w = briefWork_.back();
        at = w.Row;
        cell = w.Cell;
        from = w.From;
        source = w.Source;
        taken = w.Taken;
        afterPlain = false;
        briefWork_.pop_back();
    }
    // Stopped at the limit: the edges whose work was never done lead to whatever row is there.
    for (const BriefWork& left : briefWork_) SettleBriefly(left.Source, RowOf(left.Cell.Mark));
}

// The edges of a row that does more than fall through, each with its work pushed.
void Traversal::BranchBriefly(uint64_t address, ImageFacts::Cell cell, ImageFacts::Brief in, uint32_t self) {
    const uint64_t next = address + in.Length;
    const ImageFacts::Cell nextCell = ImageFacts::Advance(cell, in.Length);
    uint32_t edges = 0;
    auto edge = [&](uint64_t target, uint32_t from, bool taken) __attribute__((always_inline)) {
        ImageFacts::Cell to = target == next ? nextCell : ImageFacts::Cell{};
        const uint64_t address = ResolveBriefly(target, to);
        briefWork_.push_back(BriefWork{address, to, from, self, taken});
        ++edges;
    };
    const int32_t kind = in.BranchKind;
    const bool stops = in.Undefined || kind == VUDU_BRANCH_RETURN || (in.Traits & TraitStops);
    if (stops || kind == VUDU_BRANCH_JUMP) pathEnds_.push_back(next);
    if (stops) {
    } else if (kind == VUDU_BRANCH_JUMP && in.BranchTarget != 0) {
        if (IsTailCall(in.BranchTarget)) {
            calls_.push_back(CallSite{address, in.BranchTarget, true});
        } else if (in.Traits & TraitTargetMapped) {
            edge(in.BranchTarget, NoRow, false);
        } else {
            ++edges;  // shown, leading nowhere decoded
        }
    } else if (kind == VUDU_BRANCH_JUMP) {
        Instruction full;
        facts_.Decode(cell, address, full);
        if (std::optional<JumpTable> table = FindJumpTable(facts_, full, PathTo(self))) {
            tables_.push_back(table->Table);
            std::vector<uint64_t> seen;
            for (uint64_t target : table->Targets) {
                if (std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
                seen.push_back(target);
                edge(target, NoRow, false);
            }
            rows_[self].Branching = true;
        }
    } else if (kind == VUDU_BRANCH_CALL) {
        bool returns = true;
        const bool toNext = in.BranchTarget == next && in.Length >= 5;
        if (in.BranchTarget != 0) {
            if (!toNext) calls_.push_back(CallSite{address, in.BranchTarget, false});
            ImageFacts::Brief thunk;
            if (facts_.Peek(facts_.CellAt(in.BranchTarget), in.BranchTarget, thunk) &&
                (thunk.Traits & TraitSlotJump))
                returns = !(thunk.Traits & TraitNoReturnSlot);
        } else {
            returns = !(in.Traits & TraitNoReturnSlot);
        }
        if (returns) edge(next, self, false);
    } else if (kind == VUDU_BRANCH_CONDITIONAL) {
        ImageFacts::Brief second;
        if ((in.Traits & TraitFlagJump) &&
            facts_.Peek(nextCell.Word ? nextCell : facts_.CellAt(next), next, second) &&
            second.BranchKind == VUDU_BRANCH_CONDITIONAL && (second.Traits & TraitFlagJump) &&
            second.BranchCondition == -in.BranchCondition && second.BranchTarget != 0 &&
            (second.Traits & TraitTargetMapped)) {
            ++decoded_;
            if (second.BranchTarget == in.BranchTarget) {
                edge(in.BranchTarget, self, false);
            } else {
                edge(in.BranchTarget, self, true);
                edge(second.BranchTarget, self, false);
            }
        } else {
            edge(in.BranchTarget, self, true);
            edge(next, self, false);
        }
        rows_[self].Branching = edges > 1;
    } else {
        edge(next, self, false);
    }
    rows_[self].EdgeCount = edges;
}

template <bool Folding>
void Traversal::Process(const Work& w) {
    if (const uint32_t row = RowOf(w.Cell.Mark); row != NoRow) {
        Settle(w, row);
        return;
    }
    Instruction in;
    InstructionRecord record;  // the decoder fills what is read
    if (!Count()) return;
    if (!Decode<Folding>(w.Cell, w.Row, in, record)) {
        Settle(w, NoRow);
        return;
    }
    const uint32_t self = static_cast<uint32_t>(rows_.size());
    *w.Cell.Mark = markBase_ + self;
    source_ = self;
    TraversalRow& row = rows_.emplace_back();
    row.Address = in.Address;
    row.Position = static_cast<uint32_t>(w.Cell.Position - facts_.Image().BufferStart);
    row.Length = in.Length;
    row.FirstEdge = static_cast<uint32_t>(edges_.size());
    row.From = w.From;
    row.FromTaken = w.Taken;
    row.Defined = in.Result > 0;
    Settle(w, self);
    ++rowCount_;
    const uint64_t next = in.Address + in.Length;

    // Folding: the state after this row, which its fall-through starts with; every other edge
    // starts from none. Without folding there are no states at all.
    const FoldState* continuing = nullptr;
    const FoldState* none = nullptr;
    if constexpr (Folding) {
        after_ = FoldState{};
        if (w.State != NoRow) after_ = std::move(states_[w.State]);
        after_.Apply(in, record.Text, wide_);
        if (after_.AddressTakenBy())
            otherFolds_[after_.AddressTakenBy()] =
                "call $+5 + " + Trimmed(record.Text) + ": gets the address " +
                AddressText(after_.AddressTakenBy() + 5, facts_.Image().Mode);
        static const FoldState empty;
        continuing = &after_;
        none = &empty;
    }

    if (in.Traits & TraitRipLea) leaTargets_.push_back(in.LeaTarget);
    const int32_t kindOf = in.BranchKind;
    const bool stops = in.Result < 0 || kindOf == VUDU_BRANCH_RETURN || (in.Traits & TraitStops);
    if (stops || kindOf == VUDU_BRANCH_JUMP) pathEnds_.push_back(next);
    if (stops) {
        // Nothing follows: undefined bytes, a trap, a return.
    } else if (kindOf == VUDU_BRANCH_JUMP && in.BranchTarget != 0) {
        // A jump shown as a row: it closes a cycle, leaves the image, or is a tail call.
        if (IsTailCall(in.BranchTarget)) {
            calls_.push_back(CallSite{in.Address, in.BranchTarget, true});
        } else if (in.Traits & TraitTargetMapped) {
            MakeEdge<Folding>(in.BranchTarget, EdgeKind::Jump, none, NoRow, false);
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
                MakeEdge<Folding>(target, EdgeKind::Jump, none, NoRow, false);
            }
            rows_[self].Branching = true;
        }
    } else if (kindOf == VUDU_BRANCH_CALL) {
        bool returns = true;
        if (Folding && IsCallToNext(in)) {
            // call $+5: a way to get an address, not a call; what it is for is noted at its pop or
            // ret.
        } else if (in.BranchTarget != 0) {
            // call $+5 only ever gets an address: no function starts there.
            if (!IsCallToNext(in)) calls_.push_back(CallSite{in.Address, in.BranchTarget, false});
            Instruction thunk;
            if (facts_.Decode(in.BranchTarget, thunk) && (thunk.Traits & TraitSlotJump))
                returns = !(thunk.Traits & TraitNoReturnSlot);
        } else {
            returns = !(in.Traits & TraitNoReturnSlot);
        }
        if (returns) MakeEdge<Folding>(next, EdgeKind::Fallthrough, continuing, self, false);
    } else if (kindOf == VUDU_BRANCH_CONDITIONAL) {
        Conditional<Folding>(in, continuing, self);
        rows_[self].Branching = edges_.size() - rows_[self].FirstEdge > 1;
    } else {
        MakeEdge<Folding>(next, EdgeKind::Fallthrough, continuing, self, false);
    }
    rows_[self].EdgeCount = static_cast<uint32_t>(edges_.size() - rows_[self].FirstEdge);
}

template <bool Folding>
void Traversal::Conditional(const Instruction& in, const FoldState* after, uint32_t self) {
    const uint64_t next = in.Address + in.Length;
    static const FoldState empty;
    const FoldState* none = Folding ? &empty : nullptr;
    // The second of a pair of opposite conditional jumps is taken whenever the first is not.
    Instruction second;
    if ((in.Traits & TraitFlagJump) && facts_.Decode(next, second) &&
        second.BranchKind == VUDU_BRANCH_CONDITIONAL && (second.Traits & TraitFlagJump) &&
        second.BranchCondition == -in.BranchCondition && second.BranchTarget != 0 &&
        (second.Traits & TraitTargetMapped)) {
        ++decoded_;
        if (second.BranchTarget == in.BranchTarget) {
            MakeEdge<Folding>(in.BranchTarget, EdgeKind::Jump, after, self, false, second.Address, true);
            return;
        }
        MakeEdge<Folding>(in.BranchTarget, EdgeKind::Taken, none, self, true);
        MakeEdge<Folding>(second.BranchTarget, EdgeKind::NotTaken, none, self, false, second.Address, true);
        return;
    }
    MakeEdge<Folding>(in.BranchTarget, EdgeKind::Taken, none, self, true);
    MakeEdge<Folding>(next, EdgeKind::NotTaken, none, self, false);
}

// The blocks: a row starts one when it is the first row, when it is reached from more or fewer than
// one edge, or when the row before it branches; each block runs on to the next such row. Rows in a
// cycle entered from nowhere else start a block at the lowest address among them.
void Traversal::Partition(bool list) {
    blockRows_.clear();
    blockBegin_.clear();
    const uint32_t count = rowCount_;
    TraversalRow* rows = rows_.data();
    TraversalEdge* edges = edges_.data();
    for (uint32_t i = 0; i < count; ++i) rows[i].InCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t end = rows[i].FirstEdge + rows[i].EdgeCount;
        for (uint32_t e = rows[i].FirstEdge; e < end; ++e) {
            if (edges[e].ToRow == RowUnknown) edges[e].ToRow = RowOf(edges[e].ToMark);
            const uint32_t to = edges[e].ToRow;
            if (to == NoRow) continue;
            rows[to].InCount++;
            rows[to].Predecessor = i;
        }
    }
    leader_.assign(count, 0);
    assigned_.assign(count, 0);
    uint8_t* leader = leader_.data();
    uint8_t* assigned = assigned_.data();
    for (uint32_t i = 0; i < count; ++i) {
        const TraversalRow& r = rows[i];
        if (r.Address == startRow_ || r.InCount != 1) {
            leader[i] = 1;
        } else {
            const TraversalRow& p = rows[r.Predecessor];
            leader[i] = p.Branching || p.EdgeCount != 1;
        }
    }
    uint32_t placed = 0;
    blockCount_ = 0;
    auto chain = [&](uint32_t first) {
        ++blockCount_;
        if (list) {
            blockBegin_.push_back(static_cast<uint32_t>(blockRows_.size()));
            blockRows_.push_back(first);
        }
        assigned[first] = 1;
        ++placed;
        for (uint32_t at = first;;) {
            const TraversalRow& r = rows[at];
            if (r.EdgeCount != 1 || r.Branching) break;
            const uint32_t to = edges[r.FirstEdge].ToRow;
            if (to == NoRow || leader[to] || assigned[to]) break;
            at = to;
            assigned[at] = 1;
            ++placed;
            if (list) blockRows_.push_back(at);
        }
    };
    for (uint32_t i = 0; i < count; ++i)
        if (leader[i]) chain(i);
    leaderBlocks_ = blockCount_;
    blocksListed_ = list;
    if (placed == count) return;
    std::vector<uint32_t> rest;
    for (uint32_t i = 0; i < count; ++i)
        if (!assigned[i]) rest.push_back(i);
    std::sort(rest.begin(), rest.end(),
              [&](uint32_t a, uint32_t b) { return rows[a].Address < rows[b].Address; });
    for (uint32_t i : rest) {
        if (assigned[i]) continue;
        leader[i] = 1;
        chain(i);
    }
}

void Traversal::CountBlocks() {
    blockCount_ = 0;
    const TraversalRow* rows = rows_.data();
    for (uint32_t i = 0; i < rowCount_; ++i) {
        const TraversalRow& r = rows[i];
        if (r.Address == startRow_ || r.InCount != 1) {
            ++blockCount_;
        } else {
            const TraversalRow& p = rows[r.Predecessor];
            blockCount_ += p.Branching || p.EdgeCount != 1;
        }
    }
    blocksListed_ = false;
}

uint32_t Traversal::BlockEnd(uint32_t block) {
    Blocks();
    const size_t end = block + 1 < blockBegin_.size() ? blockBegin_[block + 1] : blockRows_.size();
    return blockRows_[end - 1];
}

// Replays each block from its first row: a branch whose outcome the block's own instructions fix
// may fold in the next round. True when there is one more.
bool Traversal::FindFolds() {
    Partition(true);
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

Cfg Traversal::Graph() {
    Cfg cfg;
    cfg.Start = start_;
    if (!mapped_) {
        cfg.End = CfgEnd::OutOfRange;
        cfg.Status = CfgOutOfRangeStatus;
        return cfg;
    }
    Blocks();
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
