// The flow-following walk: decodes instructions from a virtual address, following direct jumps inside
// the image and the second of two conditional jumps in a row, so that code cut into pieces by an
// obfuscator reads as one straight listing. It runs on the calling thread and hands each listed
// instruction to a RowSink; the window's threads and listing are the viewer's (viewer/flow_walker.h).
// Platform-free.
#ifndef VUDU_WALK_WALK_H
#define VUDU_WALK_WALK_H

#include <atomic>
#include <cstdint>
#include <span>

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

}  // namespace vudu

#endif
