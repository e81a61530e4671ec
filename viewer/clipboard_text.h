// The texts the listing puts on the clipboard, free of any window system.
#ifndef VUDU_VIEWER_CLIPBOARD_TEXT_H
#define VUDU_VIEWER_CLIPBOARD_TEXT_H

#include <span>
#include <string>

#include "viewer/listing_row.h"

namespace vudu {

inline constexpr const char* DumpMemoryText = "Dump memory function is not implemented yet";

// The instruction texts of the selected rows among rows 0 to LineCount - 1, in order, each ended by
// CR LF. Addresses are not copied; no selected row gives an empty text. The text grows with the rows'
// texts, whatever their length.
std::string CopyInstructionsText(std::span<const ListingRow> rows);

}  // namespace vudu

#endif
