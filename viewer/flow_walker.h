// The flow-following walker: decodes LineCount instructions from a virtual address, following direct
// jumps inside the image and the second of two conditional jumps in a row, so that code cut into
// pieces by an obfuscator reads as one straight listing. Platform-free.
//
// Threading, in short:
// - Walk() is synchronous: it runs one walk on the calling thread (the command-line tool uses it).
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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Disasm.h"
#include "decode_at.h"
#include "image_loader.h"
#include "listing_row.h"

namespace vudu {

// Followed jumps allowed without a row in between. A cycle of jumps (a jump to itself, two jumps to
// each other, a conditional pair that leads back) would otherwise never end; long chains of junk
// jumps stay well below this.
inline constexpr int MaxJumpsWithoutRow = 1024;

// The address-box text is read up to this many characters.
inline constexpr std::size_t AddressBoxLength = 16;

struct RowColours {
    Colour TextColour;
    Colour BackColour;
};

// The colours of a row by the BranchKind and BranchCondition of its instruction.
RowColours ColoursFor(int32_t branchKind, int32_t branchCondition);

// The address-box text parsed as a hexadecimal address: at most AddressBoxLength characters are read,
// each must be a hexadecimal digit, and the text must not be empty.
std::optional<uint64_t> ParseAddress(std::string_view boxText);

// The position of virtual address A in the image, or nullptr when it is out of range.
const uint8_t* MapAddress(const ImageBuffer& image, uint64_t address);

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

enum class WalkEnd {
    Completed,   // LineCount rows written
    BadAddress,  // the address text is empty or not hexadecimal
    OutOfRange,  // the start address is not mapped inside the buffer
    Unreadable,  // Disasm would have read past the buffer
    JumpCycle,   // MaxJumpsWithoutRow jumps followed without a row in between
    Stopped,     // RequestStop() or a newer Start() ended it
};

// Status texts of a walk.
inline constexpr const char* EnterAddressStatus = "--> Enter a Virtual Address please";
inline constexpr const char* OutOfRangeStatus = "--> VirtualAddress is out of range";
inline constexpr const char* UnreadableStatus = "--> Security alert. Disasm tries to read unreadable memory";
inline constexpr const char* CompletedStatus = "--> 200 lines disassembled !";
inline constexpr const char* WalkNotStartedStatus = "--> the walk could not be started";
inline constexpr const char* JumpCycleStatus =
    "--> Jump cycle: the walk followed too many jumps without an instruction";

struct WalkOutcome {
    WalkEnd End = WalkEnd::Stopped;
    const char* Status = nullptr;  // the text for the status bar; nullptr for a stopped walk
    bool RepaintRequested = false;
    int LinesDone = 0;
};

// One listed instruction, as a walk hands it to whoever keeps the rows.
struct WalkStep {
    uint64_t Address;
    const uint8_t* Bytes;                // the instruction's bytes in the image
    uint32_t Length;                     // bytes the row covers: 1 for an undefined opcode
    const InstructionRecord& Record;     // the decoded instruction (Text, BranchKind, ...)
    std::span<const uint64_t> Followed;  // addresses of the jumps followed since the previous row
};

class RowSink {
  public:
    virtual void Row(const WalkStep& step) = 0;

  protected:
    ~RowSink() = default;
};

// Runs one walk on the calling thread from the virtual address start, handing at most count rows
// to sink. A completed walk reports CompletedStatus whatever count is. stop, when given, is polled
// before every instruction. isa picks the decoder; the jumps followed depend only on the branch
// kinds it reports, so both instruction sets walk alike.
WalkOutcome WalkFrom(const ImageBuffer& image, uint64_t start, int count, RowSink& sink,
                     const std::atomic<bool>* stop = nullptr, InstructionSet isa = InstructionSet::Classic);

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
