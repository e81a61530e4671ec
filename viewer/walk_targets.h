// Where a new walk can start from a listed row: the row's own address, or the target of its
// instruction. Platform-free.
#ifndef VUDU_VIEWER_WALK_TARGETS_H
#define VUDU_VIEWER_WALK_TARGETS_H

#include <cstdint>
#include <optional>
#include <span>

#include "viewer/flow_walker.h"
#include "pe/image_loader.h"
#include "viewer/listing_selection.h"

namespace vudu {

// The row's address; nothing for a row no walk has written.
std::optional<uint64_t> RowAddress(const ListingRow& row);

// The direct target of the row's jump, conditional transfer, loop or call, when it lies in the image;
// nothing for any other row, an indirect transfer or a target outside the image.
std::optional<uint64_t> FollowTarget(const ListingRow& row, const ImageBuffer& image);

// The row that Enter follows: the anchor of the selection, while it is selected.
std::optional<int> CurrentRow(std::span<const ListingRow> rows, const ListingPointer& pointer);

}  // namespace vudu

#endif
