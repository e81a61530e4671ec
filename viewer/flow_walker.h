// The window's walks: the listing of rows with its lock, a walk into it from the address-box text, and
// the worker threads that run those walks while the window stays responsive. Platform-free.
//
// Threading, in short:
// - Walk() is synchronous: it runs one walk on the calling thread into a listing.
// - FlowWalker runs walks on worker threads for the window. Start() and RequestStop() never block.
//   A new Start() asks the running walk to stop, and the new worker first waits for the previous one,
//   so the window's walks never overlap (they share its one listing). The worker holds a reference to the
//   image it reads, so the window may drop its own reference (Open File) at any moment.
// - Rows live in a Listing guarded by a mutex; the walker locks it for each row it writes, and the
//   window reads it through WithRows(), so a row is never read while it is being written.
// - Status texts and the repaint request reach the window through callbacks called on the worker
//   thread with no lock held, so they may block (SendMessage). For the same reason the thread that
//   serves those callbacks must not block waiting for the walker while its window can still receive
//   them: the destructor waits for the workers, so destroy the FlowWalker after the window is gone
//   (a SendMessage to a destroyed window returns at once), or wait with WaitUntilIdle() in short
//   slices while pumping sent messages.
#ifndef VUDU_VIEWER_FLOW_WALKER_H
#define VUDU_VIEWER_FLOW_WALKER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pe/image_loader.h"
#include "viewer/listing_row.h"
#include "walk/decode_at.h"
#include "walk/walk.h"

namespace vudu {

// The table of rows with its lock.
class Listing {
  public:
    Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // Runs f(std::span<ListingRow>) with the rows locked and returns its result. Keep f short
    // (painting, copying, selecting) and never wait for the walker inside it.
    template <class F>
    decltype(auto) WithRows(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(std::span<ListingRow>(rows_));
    }
    template <class F>
    decltype(auto) WithRows(F&& f) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(std::span<const ListingRow>(rows_));
    }

    // A copy of one row (an empty row for an index outside the table).
    ListingRow Row(int index) const;

  private:
    mutable std::mutex mutex_;
    std::vector<ListingRow> rows_;
};

// Runs one walk on the calling thread over the image, from the address in boxText, writing rows
// 0 to LineCount - 1 of the listing. stop, when given, is polled before every instruction.
// Walks on different threads may run at once (the engine decodes in a context per thread) as long as
// each writes a listing of its own.
WalkOutcome Walk(const ImageBuffer& image, std::string_view boxText, Listing& listing,
                 const std::atomic<bool>* stop = nullptr, InstructionSet isa = InstructionSet::Classic);

// Walks on worker threads for the window.
class FlowWalker {
  public:
    using StatusCallback = std::function<void(const char* status)>;
    using RepaintCallback = std::function<void()>;

    // The listing must outlive the FlowWalker. The callbacks run on worker threads.
    FlowWalker(Listing& listing, StatusCallback onStatus, RepaintCallback onRepaint);
    ~FlowWalker();  // asks the running walk to stop and waits for every worker
    FlowWalker(const FlowWalker&) = delete;
    FlowWalker& operator=(const FlowWalker&) = delete;

    // Starts a walk of image from boxText on a new worker thread and returns at once. A walk still
    // running is asked to stop; its callbacks are not called after it noticed. Call from one thread.
    // completedStatus, when given, replaces the status of a walk that lists all its rows. isa picks
    // the decoder of this walk alone.
    void Start(std::shared_ptr<const ImageBuffer> image, std::string boxText,
               std::string completedStatus = {}, InstructionSet isa = InstructionSet::Classic);

    // Asks the running walk, if any, to stop; returns at once.
    void RequestStop();

    bool IsRunning() const;

    // Waits up to timeout for every started walk to end; true when none is running.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

  private:
    Listing& listing_;
    StatusCallback onStatus_;
    RepaintCallback onRepaint_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> currentStop_;
    mutable std::mutex stateMutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace vudu

#endif
