/*
 * Joins the instruction texts of the selected rows among the first LineCount rows, each ended by
 * CR LF; strnlen stops at the array's end when a text fills it without a terminator.
 */
#include "viewer/clipboard_text.h"

#include <algorithm>
#include <cstring>

namespace vudu {

std::string CopyInstructionsText(std::span<const ListingRow> rows) {
    std::string text;
    const std::size_t count = std::min(rows.size(), static_cast<std::size_t>(LineCount));
    for (std::size_t i = 0; i < count; ++i) {
        const ListingRow& row = rows[i];
        if (!row.Selected) continue;
        text.append(row.InstructionText, strnlen(row.InstructionText, sizeof row.InstructionText));
        text.append("\r\n");
    }
    return text;
}

}  // namespace vudu
