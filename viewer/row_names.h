// The names the image's export and import tables give a listed row, as the status bar shows them for
// the selected row. Platform-free.
#ifndef VUDU_VIEWER_ROW_NAMES_H
#define VUDU_VIEWER_ROW_NAMES_H

#include <cstdint>
#include <string>

#include "viewer/flow_walker.h"
#include "pe/image_loader.h"

namespace vudu {

struct RowNames {
    std::string Label;  // the export at the row's own address, else empty
    std::string Ref;    // "DLL!Name" of the import slot the instruction reads, or the export it reaches
};

RowNames NamesOf(const ListingRow& row, const ImageBuffer& image);

// "--> 00401000 start", "--> 00401003 refers to KERNEL32.dll!GetTickCount", or both:
// "--> 00401000 start, refers to helper"; empty when the row has no name. The address is shown as
// the listing shows it (mode 64: 16 digits, else 8).
std::string RowNamesStatus(const ListingRow& row, uint32_t mode, const RowNames& names);

}  // namespace vudu

#endif
