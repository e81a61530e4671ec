#include "walk/walk.h"

#include <vector>

namespace vudu {

namespace {

class WalkState {
  public:
    WalkState(const ImageBuffer& image, RowSink& sink, InstructionSet isa)
        : image_(image), sink_(sink), isa_(isa) {
        record_.Mode = image.Mode;
        followed_.reserve(MaxJumpsWithoutRow + 1);
    }

    WalkOutcome Run(uint64_t start, int count, const std::atomic<bool>* stop) {
        address_ = start;
        position_ = MapAddress(image_, address_);
        if (!position_) return End(WalkEnd::OutOfRange, OutOfRangeStatus);

        while (linesDone_ < count) {
            if (stop && stop->load(std::memory_order_relaxed)) return End(WalkEnd::Stopped, nullptr);
            // Only the file's bytes are code. The engine may look into the zero margin after them
            // while it decides a length, but an instruction that needs a byte past the file's end
            // is not the file's: the walk stops there as at unreadable memory.
            if (position_ >= image_.FileEnd) return End(WalkEnd::Unreadable, UnreadableStatus);
            const auto inFile = static_cast<uint32_t>(image_.FileEnd - position_);
            const int32_t length = DecodeAt(
                record_, position_, static_cast<uint32_t>(image_.BufferEnd - position_), address_, isa_);
            if (length == VUDU_RESULT_OUT_OF_BLOCK ||
                (length > 0 && static_cast<uint32_t>(length) > inFile)) {
                return End(WalkEnd::Unreadable, UnreadableStatus);
            }
            if (length < 0) {
                pendingCondition_ = 0;
                AddRowAndAdvance(1);
                continue;
            }
            const bool jump = record_.BranchKind == VUDU_BRANCH_JUMP && record_.BranchTarget != 0;
            const bool secondOfPair = record_.BranchKind == VUDU_BRANCH_CONDITIONAL && pendingCondition_ != 0;
            if (jump || secondOfPair) {
                pendingCondition_ = 0;
                if (const uint8_t* target = MapAddress(image_, record_.BranchTarget)) {
                    if (followed_.size() >= static_cast<size_t>(MaxJumpsWithoutRow)) {
                        // Show the jump that closes the cycle, so the listing ends where it turns.
                        AddRowAndAdvance(length);
                        return End(WalkEnd::JumpCycle, JumpCycleStatus, true);
                    }
                    followed_.push_back(address_);
                    position_ = target;
                    address_ = record_.BranchTarget;
                    continue;
                }
                AddRowAndAdvance(length);
                continue;
            }
            pendingCondition_ = record_.BranchKind == VUDU_BRANCH_CONDITIONAL ? record_.BranchCondition : 0;
            AddRowAndAdvance(length);
        }
        return End(WalkEnd::Completed, CompletedStatus, true);
    }

  private:
    WalkOutcome End(WalkEnd end, const char* status, bool repaint = false) const {
        return WalkOutcome{end, status, repaint, linesDone_};
    }

    void AddRowAndAdvance(int32_t length) {
        sink_.Row(WalkStep{address_, position_, static_cast<uint32_t>(length), record_, followed_});
        followed_.clear();
        position_ += length;
        address_ += static_cast<uint64_t>(length);
        ++linesDone_;
    }

    const ImageBuffer& image_;
    RowSink& sink_;
    InstructionSet isa_;
    InstructionRecord record_{};
    const uint8_t* position_ = nullptr;
    uint64_t address_ = 0;
    int linesDone_ = 0;
    int32_t pendingCondition_ = 0;
    std::vector<uint64_t> followed_;  // the jumps followed since the last row
};

}  // namespace

WalkOutcome WalkFrom(const ImageBuffer& image, uint64_t start, int count, RowSink& sink,
                     const std::atomic<bool>* stop, InstructionSet isa) {
    return WalkState(image, sink, isa).Run(start, count, stop);
}

}  // namespace vudu
