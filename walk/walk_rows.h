// A walk's rows with everything known about them, and the JSON forms of rows, of a walk's end and of
// decoded instructions: what `vudu walk --json` and `vudu decode --json` print and what the Python
// module's as_dict() and rows_json give, one definition for all. A row and a decoded instruction
// share their fields' names. Platform-free.
#ifndef VUDU_WALK_WALK_ROWS_H
#define VUDU_WALK_WALK_ROWS_H

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/image_loader.h"
#include "walk/decode_stream.h"
#include "walk/row_colours.h"
#include "walk/walk.h"

namespace vudu {

struct WalkRow {
    uint64_t Address = 0;
    std::vector<uint8_t> Bytes;  // the instruction's bytes; one byte for an undefined opcode
    std::string Text;
    Colour TextColour = Black;
    Colour BackColour = White;
    int32_t BranchKind = 0;
    int32_t BranchCondition = 0;
    uint64_t BranchTarget = 0;       // 0: no direct target
    std::vector<uint64_t> Followed;  // addresses of the jumps followed, and hidden, just before the row
    std::string Label;               // the export at the row's address, or empty
    std::string Ref;                 // what the instruction refers to (RefOf), or empty
};

struct WalkReport {
    WalkEnd End = WalkEnd::Stopped;
    std::string Status;  // the status text; a completed walk says how many lines it listed
    std::vector<WalkRow> Rows;
};

// The status text of a walk that listed count lines: CompletedStatus for LineCount.
std::string CompletedStatusFor(uint64_t count);

// The status text of a walk of count rows that ended with outcome, addresses written for mode;
// empty for a stopped walk. A loop's names the address it comes back to and its rows.
std::string StatusOf(const WalkOutcome& outcome, uint64_t count, uint32_t mode);

// The row of one listed instruction of a walk over image.
WalkRow MakeRow(const ImageBuffer& image, const WalkStep& step);

// Walks as the window does, from the virtual address start, for at most count rows, decoding in isa.
WalkReport WalkRows(const ImageBuffer& image, uint64_t start, int count,
                    const std::atomic<bool>* stop = nullptr, InstructionSet isa = InstructionSet::Classic);

// "#RRGGBB".
std::string ColourText(Colour colour);

// Upper-case hexadecimal byte pairs joined by separator.
std::string BytesText(std::span<const uint8_t> bytes, std::string_view separator);

// One row as a JSON object on one line: address, bytes, length, text, text_colour, back_colour,
// branch_kind, branch_condition, branch_target (null without one), followed, label and ref (null
// when empty).
std::string RowJson(const WalkRow& row, uint32_t mode);

// The object that ends a walk's JSON output: {"status": ..., "end": ..., "start": ..., "isa": ...},
// with end a WalkEndName and start the address walked from.
std::string WalkEndJson(std::string_view status, WalkEnd end, uint64_t start, uint32_t mode,
                        InstructionSet isa);

// One decoded instruction as a JSON object on one line, in the rows' names: address, bytes, length
// (1 for bytes that are no instruction), text, branch_kind, branch_condition, branch_target (null
// without one) and isa.
std::string DecodedJson(const DecodedInstruction& instruction, const InstructionRecord& record, uint32_t mode,
                        InstructionSet isa);

}  // namespace vudu

#endif
