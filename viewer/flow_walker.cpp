#include "flow_walker.h"

#include <cstring>
#include <system_error>

#include "decode_at.h"

namespace vudu {

RowColours ColoursFor(int32_t branchKind, int32_t branchCondition) {
    switch (branchKind) {
        case VUDU_BRANCH_JUMP:
            return {Black, Yellow};
        case VUDU_BRANCH_CONDITIONAL:
            return {branchCondition < 0 ? Cyan : Red, Yellow};
        case VUDU_BRANCH_CALL:
        case VUDU_BRANCH_RETURN:
            return {Black, Cyan};
        case VUDU_BRANCH_UNDEFINED:
            return {Black, Red};
        case VUDU_BRANCH_LONE_REPEAT:
            return {LightGrey, White};
        default:
            return {Black, White};
    }
}

std::optional<uint64_t> ParseAddress(std::string_view boxText) {
    boxText = boxText.substr(0, AddressBoxLength);
    if (boxText.empty()) return std::nullopt;
    uint64_t address = 0;
    for (char c : boxText) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        address = address * 16 + digit;
    }
    return address;
}

const uint8_t* MapAddress(const ImageBuffer& image, uint64_t address) {
    // The distance from the image base must fit an rva. Taking only its low 32 bits would fold a
    // 64-bit target far outside the image back into it, and the walk would follow a jump that leaves.
    const uint64_t distance = address - image.ImageBase;
    if (distance > 0xFFFFFFFFu) return nullptr;
    return RvaToPosition(image, static_cast<uint32_t>(distance));
}

Listing::Listing() : rows_(RowCapacity) {}

ListingRow Listing::Row(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return ListingRow{};
    return rows_[static_cast<size_t>(index)];
}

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

// The window's rows: the listing's first rows, written one at a time under its lock.
class ListingSink final : public RowSink {
  public:
    explicit ListingSink(Listing& listing) : listing_(listing) {}

    void Row(const WalkStep& step) override {
        const RowColours colours = ColoursFor(step.Record.BranchKind, step.Record.BranchCondition);
        listing_.WithRows([&](std::span<ListingRow> rows) {
            ListingRow& row = rows[static_cast<size_t>(index_)];
            FormatAddressDigits(row.AddressText, step.Address);
            static_assert(sizeof row.InstructionText == sizeof step.Record.Text);
            std::memcpy(row.InstructionText, step.Record.Text, sizeof row.InstructionText);
            row.InstructionText[sizeof row.InstructionText - 1] = '\0';
            row.TextColour = colours.TextColour;
            row.BackColour = colours.BackColour;
            row.BranchKind = step.Record.BranchKind;
            row.BranchTarget = step.Record.BranchTarget;
        });
        ++index_;
    }

  private:
    Listing& listing_;
    int index_ = 0;
};

}  // namespace

WalkOutcome WalkFrom(const ImageBuffer& image, uint64_t start, int count, RowSink& sink,
                     const std::atomic<bool>* stop, InstructionSet isa) {
    return WalkState(image, sink, isa).Run(start, count, stop);
}

WalkOutcome Walk(const ImageBuffer& image, std::string_view boxText, Listing& listing,
                 const std::atomic<bool>* stop, InstructionSet isa) {
    const std::optional<uint64_t> start = ParseAddress(boxText);
    if (!start) return WalkOutcome{WalkEnd::BadAddress, EnterAddressStatus, false, 0};
    listing.WithRows([](std::span<ListingRow> rows) {
        for (int i = 0; i < LineCount; ++i) {
            rows[static_cast<size_t>(i)].TextColour = Black;
            rows[static_cast<size_t>(i)].BackColour = White;
        }
    });
    ListingSink sink(listing);
    return WalkFrom(image, *start, LineCount, sink, stop, isa);
}

FlowWalker::FlowWalker(Listing& listing, StatusCallback onStatus, RepaintCallback onRepaint)
    : listing_(listing), onStatus_(std::move(onStatus)), onRepaint_(std::move(onRepaint)) {}

FlowWalker::~FlowWalker() {
    RequestStop();
    // Each worker waits for the one before it, so joining the last one waits for them all.
    if (worker_.joinable()) worker_.join();
}

void FlowWalker::Start(std::shared_ptr<const ImageBuffer> image, std::string boxText,
                       std::string completedStatus, InstructionSet isa) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (currentStop_) currentStop_->store(true);
        currentStop_ = stop;
        ++running_;
    }
    // The previous worker is joined by the new one, never by the caller, so Start() does not block
    // the window's thread while the old walk may be sending it a message.
    auto previous = std::make_shared<std::thread>(std::move(worker_));
    auto body = [this, previous, image = std::move(image), boxText = std::move(boxText),
                 completedStatus = std::move(completedStatus), stop, isa]() mutable {
        if (previous->joinable()) previous->join();
        if (image && !stop->load()) {
            const WalkOutcome outcome = Walk(*image, boxText, listing_, stop.get(), isa);
            // The image goes before the walk counts as ended, so that a window waiting for the
            // walker may rely on the buffer being released.
            image.reset();
            const bool replaced = outcome.End == WalkEnd::Completed && !completedStatus.empty();
            const char* status = replaced ? completedStatus.c_str() : outcome.Status;
            if (!stop->load() && status && onStatus_) onStatus_(status);
            if (!stop->load() && outcome.RepaintRequested && onRepaint_) onRepaint_();
        }
        image.reset();
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            --running_;
        }
        idle_.notify_all();
    };
    try {
        worker_ = std::thread(std::move(body));
    } catch (const std::system_error&) {
        // No thread could be created: keep the previous worker to be joined later, count the walk
        // as ended and say so.
        worker_ = std::move(*previous);
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            --running_;
        }
        idle_.notify_all();
        if (onStatus_) onStatus_(WalkNotStartedStatus);
    }
}

void FlowWalker::RequestStop() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (currentStop_) currentStop_->store(true);
}

bool FlowWalker::IsRunning() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return running_ > 0;
}

bool FlowWalker::WaitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

}  // namespace vudu
