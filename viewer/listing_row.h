// A row of the listing and its colours: all that the listing's layout, selection and clipboard code
// need, without the walker's threads and locks. Platform-free.
#ifndef VUDU_VIEWER_LISTING_ROW_H
#define VUDU_VIEWER_LISTING_ROW_H

#include <cstdint>

#include "Disasm.h"
#include "walk/row_colours.h"
#include "walk/walk.h"

namespace vudu {

// Rows in the table: LineCount plus room for the view scrolled down to row LineCount with a full
// screen below it. Rows from LineCount on are never written and stay empty.
inline constexpr int RowCapacity = LineCount + 56;

struct ListingRow {
    char AddressText[17] = {};  // 16 upper-case hexadecimal digits and a zero
    char InstructionText[VUDU_TEXT_CAPACITY] = {};
    Colour TextColour = Black;
    Colour BackColour = White;  // white: no highlight
    bool Selected = false;      // owned by the window; the walker never changes it
    int32_t BranchKind = 0;     // the engine's branch kind of the instruction
    uint64_t BranchTarget = 0;  // the target of a direct jump, conditional transfer or call; 0 for none
};

// The address as the view shows it: the last 8 of the 16 digits in 32-bit decoding (mode 0), all 16
// in 64-bit decoding.
inline const char* ShownAddress(const ListingRow& row, uint32_t mode) {
    return mode == 64 ? row.AddressText : row.AddressText + 8;
}

}  // namespace vudu

#endif
