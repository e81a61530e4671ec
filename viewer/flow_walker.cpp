#include "viewer/flow_walker.h"

#include <cstring>
#include <system_error>

#include "walk/address_text.h"
#include "walk/row_colours.h"

namespace vudu {

Listing::Listing() : rows_(RowCapacity) {}

ListingRow Listing::Row(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return ListingRow{};
    return rows_[static_cast<size_t>(index)];
}

namespace {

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
