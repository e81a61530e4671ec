/*
 * Follows code from a start address, listing each instruction to a RowSink but hiding direct jumps
 * and the second of two conditional jumps in a row by moving to their targets. Continue decodes
 * and decides; AddRowAndAdvance lists a row, advances and feeds the row's address and pending
 * condition to a LoopDetector. Once a state recurs, FindLoopEntry replays the walk with two
 * cursors that detect nothing, and the walk later ends at that entry.
 */
#include "walk/walk.h"

#include <algorithm>
#include <climits>

namespace vudu {

const char* WalkEndName(WalkEnd end) {
    switch (end) {
        case WalkEnd::Completed:
            return "completed";
        case WalkEnd::BadAddress:
            return "bad_address";
        case WalkEnd::OutOfRange:
            return "out_of_range";
        case WalkEnd::Unreadable:
            return "unreadable";
        case WalkEnd::JumpCycle:
            return "jump_cycle";
        case WalkEnd::Loop:
            return "loop";
        case WalkEnd::Stopped:
            break;
    }
    return "stopped";
}

// Trace with rows A, B, C, B, C: A is saved; B reaches power 1, so power becomes 2 and B is saved;
// C makes length 1; B again matches at length 2, the loop's row count.
void LoopDetector::Step(State state) {
    if (found_) return;
    if (!haveSaved_) {
        Save(state);
        return;
    }
    ++length_;
    if (state == saved_) {
        found_ = true;
    } else if (length_ == power_) {
        power_ *= 2;
        Save(state);
    }
}

void LoopDetector::Save(State state) {
    saved_ = state;
    haveSaved_ = true;
    length_ = 0;
}

namespace {

class NoRows final : public RowSink {
  public:
    void Row(const WalkStep&) override {}
};

}  // namespace

WalkCursor::WalkCursor(const ImageBuffer& image, uint64_t start, InstructionSet isa)
    : WalkCursor(image, start, isa, NoLoops{}) {
    detectLoops_ = true;
}

WalkCursor::WalkCursor(const ImageBuffer& image, uint64_t start, InstructionSet isa, NoLoops)
    : image_(image), isa_(isa), start_(start), address_(start), detectLoops_(false) {
    record_.Mode = image.Mode;
    position_ = MapAddress(image_, address_);
    followed_.reserve(MaxJumpsWithoutRow + 1);
}

void WalkCursor::FindLoopEntry() {
    WalkCursor behind(image_, start_, isa_, NoLoops{});
    WalkCursor ahead(image_, start_, isa_, NoLoops{});
    NoRows rows;
    // Neither can end: they list again rows this walk has listed.
    behind.Continue(1, rows);
    // ahead leads behind by exactly the loop's length, so the two first list the same state at the
    // loop's first row.
    ahead.Continue(loops_.Length() + 1, rows);
    while (behind.lastRow_ != ahead.lastRow_) {
        behind.Continue(1, rows);
        ahead.Continue(1, rows);
    }
    loopEntry_ = behind.lastRow_;
}

std::optional<WalkOutcome> WalkCursor::Continue(uint64_t rows, RowSink& sink, const std::atomic<bool>* stop) {
    if (ended_) return ended_;
    if (!position_) return ended_ = End(WalkEnd::OutOfRange, OutOfRangeStatus);

    // listed holds rowsDone_ on entry, so rows counts only rows listed in this call; followed
    // jumps add no row.
    for (uint64_t listed = rowsDone_; rowsDone_ - listed < rows;) {
        if (stop && stop->load(std::memory_order_relaxed)) return ended_ = End(WalkEnd::Stopped, nullptr);
        // Only the file's bytes are code. The engine may look into the zero margin after them
        // while it decides a length, but an instruction that needs a byte past the file's end
        // is not the file's: the walk stops there as at unreadable memory.
        if (position_ >= image_.FileEnd) return ended_ = End(WalkEnd::Unreadable, UnreadableStatus);
        const auto inFile = static_cast<uint32_t>(image_.FileEnd - position_);
        const int32_t length =
            DecodeAt(record_, position_, static_cast<uint32_t>(image_.BufferEnd - position_), address_, isa_);
        if (length == VUDU_RESULT_OUT_OF_BLOCK || (length > 0 && static_cast<uint32_t>(length) > inFile)) {
            return ended_ = End(WalkEnd::Unreadable, UnreadableStatus);
        }
        // Any other negative length lists one byte as a row and leaves no condition pending.
        if (length < 0) {
            pendingCondition_ = 0;
            if (!AddRowAndAdvance(1, sink)) return ended_;
            continue;
        }
        const bool jump = record_.BranchKind == VUDU_BRANCH_JUMP && record_.BranchTarget != 0;
        // The second conditional is followed whenever the row before left a nonzero condition
        // pending, whatever that condition's value.
        const bool secondOfPair = record_.BranchKind == VUDU_BRANCH_CONDITIONAL && pendingCondition_ != 0;
        if (jump || secondOfPair) {
            pendingCondition_ = 0;
            // A target outside the mapped image is not followed: the jump stays in the listing as
            // an ordinary row.
            if (const uint8_t* target = MapAddress(image_, record_.BranchTarget)) {
                if (followed_.size() >= static_cast<size_t>(MaxJumpsWithoutRow)) {
                    // Show the jump that closes the cycle, so the listing ends where it turns.
                    if (!AddRowAndAdvance(length, sink)) return ended_;
                    return ended_ = End(WalkEnd::JumpCycle, JumpCycleStatus, true);
                }
                followed_.push_back(address_);
                position_ = target;
                address_ = record_.BranchTarget;
                continue;
            }
            if (!AddRowAndAdvance(length, sink)) return ended_;
            continue;
        }
        // Set before listing, so this row's loop state holds the condition it leaves for the next
        // instruction.
        pendingCondition_ = record_.BranchKind == VUDU_BRANCH_CONDITIONAL ? record_.BranchCondition : 0;
        if (!AddRowAndAdvance(length, sink)) return ended_;
    }
    return std::nullopt;
}

WalkOutcome WalkCursor::End(WalkEnd end, const char* status, bool repaint) const {
    return WalkOutcome{end, status, repaint, static_cast<int>(std::min<uint64_t>(rowsDone_, INT_MAX))};
}

bool WalkCursor::AddRowAndAdvance(int32_t length, RowSink& sink) {
    const LoopDetector::State row{address_, pendingCondition_};
    // A loop ends the walk only past the viewer's listing, and where it would start again, so that
    // the last rows listed are the loop once round from its first row.
    if (loopEntry_ && rowsDone_ >= static_cast<uint64_t>(LineCount) && row == *loopEntry_) {
        ended_ = End(WalkEnd::Loop, LoopStatus, true);
        ended_->LoopAddress = row.Address;
        ended_->LoopRows = loops_.Length();
        return false;
    }
    // Bytes, Record and Followed point into the cursor's own storage, which the next row
    // overwrites or clears, so a sink must copy what it keeps.
    sink.Row(WalkStep{address_, position_, static_cast<uint32_t>(length), record_, followed_});
    followed_.clear();
    position_ += length;
    address_ += static_cast<uint64_t>(length);
    ++rowsDone_;
    lastRow_ = row;
    if (detectLoops_ && !loopEntry_) {
        loops_.Step(row);
        if (loops_.Found()) FindLoopEntry();
    }
    return true;
}

WalkOutcome WalkFrom(const ImageBuffer& image, uint64_t start, int count, RowSink& sink,
                     const std::atomic<bool>* stop, InstructionSet isa) {
    WalkCursor cursor(image, start, isa);
    // A negative count walks no rows and then reports Completed with LinesDone 0.
    if (std::optional<WalkOutcome> ended =
            cursor.Continue(count < 0 ? 0 : static_cast<uint64_t>(count), sink, stop))
        return *ended;
    return WalkOutcome{WalkEnd::Completed, CompletedStatus, true, count < 0 ? 0 : count};
}

}  // namespace vudu
