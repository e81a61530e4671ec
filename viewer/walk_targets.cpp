/*
 * Derives where a walk can start from a row, and which row Enter follows.
 */
#include "viewer/walk_targets.h"

#include "walk/address_text.h"

#include <cstring>
#include <string_view>

namespace vudu {

std::optional<uint64_t> RowAddress(const ListingRow& row) {
    // strnlen keeps the read inside the 17-byte array even without a terminating zero.
    return ParseAddress(std::string_view(row.AddressText, strnlen(row.AddressText, sizeof row.AddressText)));
}

std::optional<uint64_t> FollowTarget(const ListingRow& row, const ImageBuffer& image) {
    // Zero means no direct target; a target that MapAddress rejects is dropped too.
    if (row.BranchTarget == 0 || !MapAddress(image, row.BranchTarget)) return std::nullopt;
    return row.BranchTarget;
}

std::optional<int> CurrentRow(std::span<const ListingRow> rows, const ListingPointer& pointer) {
    const int anchor = pointer.SelectionAnchor;
    if (anchor < 0 || static_cast<std::size_t>(anchor) >= rows.size()) return std::nullopt;
    // An anchor whose row a Control click unselected yields nothing.
    if (!rows[static_cast<std::size_t>(anchor)].Selected) return std::nullopt;
    return anchor;
}

}  // namespace vudu
