// The flow-following walk: decodes instructions from a virtual address, following direct jumps inside
// the image and the second of two conditional jumps in a row, so that code cut into pieces by an
// obfuscator reads as one straight listing. It runs on the calling thread and hands each listed
// instruction to a RowSink; the window's threads and listing are the viewer's (viewer/flow_walker.h).
// Platform-free.
#ifndef VUDU_WALK_WALK_H
#define VUDU_WALK_WALK_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Disasm.h"
#include "pe/image_loader.h"
#include "walk/decode_at.h"

namespace vudu {

// The rows of a walk unless asked for another count: the viewer's listing.
inline constexpr int LineCount = 200;

// Followed jumps allowed without a row in between. A cycle of jumps (a jump to itself, two jumps to
// each other, a conditional pair that leads back) would otherwise never end; long chains of junk
// jumps stay well below this.
inline constexpr int MaxJumpsWithoutRow = 1024;

enum class WalkEnd {
    Completed,   // LineCount rows written
    BadAddress,  // the address text is empty or not hexadecimal
    OutOfRange,  // the start address is not mapped inside the buffer
    Unreadable,  // Disasm would have read past the buffer
    JumpCycle,   // MaxJumpsWithoutRow jumps followed without a row in between
    Loop,        // past LineCount rows, the walk came back to a state it had been in: it never leaves
    Stopped,     // RequestStop() or a newer Start() ended it
};

// How a walk ended, as a lower-case name for machine-readable output ("completed", "loop", ...).
const char* WalkEndName(WalkEnd end);

// Status texts of a walk.
inline constexpr const char* EnterAddressStatus = "--> Enter a Virtual Address please";
inline constexpr const char* OutOfRangeStatus = "--> VirtualAddress is out of range";
inline constexpr const char* UnreadableStatus = "--> Security alert. Disasm tries to read unreadable memory";
inline constexpr const char* CompletedStatus = "--> 200 lines disassembled !";
inline constexpr const char* WalkNotStartedStatus = "--> the walk could not be started";
inline constexpr const char* JumpCycleStatus =
    "--> Jump cycle: the walk followed too many jumps without an instruction";
// A loop's status without its address; StatusOf (walk_rows.h) words it with the address and rows.
inline constexpr const char* LoopStatus = "--> Loop: the walk would repeat its rows forever";

struct WalkOutcome {
    WalkEnd End = WalkEnd::Stopped;
    const char* Status = nullptr;  // the text for the status bar; nullptr for a stopped walk
    bool RepaintRequested = false;
    int LinesDone = 0;
    // For a loop: the address of the row the walk would list next, the first of the loop's rows
    // again, and how many rows go round once.
    uint64_t LoopAddress = 0;
    uint64_t LoopRows = 0;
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

// Detects that a walk runs in a loop it can never leave, in constant memory. A walk is
// deterministic: what follows a row depends only on the row's address (its instruction, so where the
// walk goes on) and on the condition it leaves pending (a conditional jump's, which decides whether
// the next conditional jump is followed, or none). Once a row's address and pending condition recur,
// the rows between recur forever. Remembering every state would cost memory in proportion to the
// rows, so the detector is Brent's: it keeps one saved state and compares each new one with it,
// saving the current state anew whenever the steps since the last save reach a power of two. A loop
// of L rows entered after M rows is found within about 2 max(M, L) + L rows, never wrongly, as only
// equal states match. It gives the loop's length; where the loop is entered is then found by walking
// again (WalkCursor).
class LoopDetector {
  public:
    struct State {
        uint64_t Address = 0;
        int32_t Pending = 0;
        friend constexpr bool operator==(const State&, const State&) = default;
    };

    // The state of each row in turn.
    void Step(State state);
    // The states seen have closed a loop (and from then on).
    bool Found() const { return found_; }
    // Once found: a state inside the loop, and how many steps go round it.
    State Saved() const { return saved_; }
    uint64_t Length() const { return length_; }

  private:
    void Save(State state);

    State saved_;
    bool haveSaved_ = false;
    bool found_ = false;
    uint64_t power_ = 1;
    uint64_t length_ = 0;
};

// One walk that goes on from where it stopped: a caller that keeps no rows (a stream of them) asks
// for a few at a time. The image must outlive the cursor.
class WalkCursor {
  public:
    // isa picks the decoder; the jumps followed depend only on the branch kinds it reports, so both
    // instruction sets walk alike.
    WalkCursor(const ImageBuffer& image, uint64_t start, InstructionSet isa = InstructionSet::Classic);

    // Hands up to rows more rows to sink. Nothing when it listed them all and the walk may go on;
    // else how the walk ended (LinesDone counting every row of the walk, up to INT_MAX). stop, when
    // given, is polled before every instruction.
    //
    // A walk that comes back to a state it was in ends as a Loop, but only once it has listed
    // LineCount rows, so the viewer's listing of LineCount rows shows loops round and round as it
    // always has. It ends where the loop would start again, so that its last rows are the loop once
    // round from its first row, which the outcome names.
    std::optional<WalkOutcome> Continue(uint64_t rows, RowSink& sink,
                                        const std::atomic<bool>* stop = nullptr);

    uint64_t RowsDone() const { return rowsDone_; }

  private:
    struct NoLoops {};
    WalkCursor(const ImageBuffer& image, uint64_t start, InstructionSet isa, NoLoops);

    WalkOutcome End(WalkEnd end, const char* status, bool repaint = false) const;
    // Lists the instruction just decoded as a row of length bytes and moves past it, its pending
    // condition already set; false, listing nothing, where the walk ends in its loop.
    bool AddRowAndAdvance(int32_t length, RowSink& sink);
    // Once the detector found the loop's length: walks twice more from the start, the second walk
    // that many rows ahead, until both list a row in the same state, the loop's first row.
    void FindLoopEntry();

    const ImageBuffer& image_;
    InstructionSet isa_;
    uint64_t start_;
    InstructionRecord record_{};
    const uint8_t* position_ = nullptr;
    uint64_t address_ = 0;
    uint64_t rowsDone_ = 0;
    int32_t pendingCondition_ = 0;
    std::vector<uint64_t> followed_;  // the jumps followed since the last row
    std::optional<WalkOutcome> ended_;
    bool detectLoops_ = true;
    LoopDetector loops_;
    LoopDetector::State lastRow_;                   // the state of the row listed last
    std::optional<LoopDetector::State> loopEntry_;  // the state of the loop's first row, once known
};

// Runs one walk on the calling thread from the virtual address start, handing at most count rows
// to sink. A completed walk reports CompletedStatus whatever count is.
WalkOutcome WalkFrom(const ImageBuffer& image, uint64_t start, int count, RowSink& sink,
                     const std::atomic<bool>* stop = nullptr, InstructionSet isa = InstructionSet::Classic);

}  // namespace vudu

#endif
