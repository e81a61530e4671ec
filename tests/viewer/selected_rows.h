// The indices of the selected rows, for tests of the listing's selection and keys.
#pragma once

#include <cstddef>
#include <vector>

#include "viewer/listing_row.h"

namespace vudu {

inline std::vector<int> SelectedRows(const std::vector<ListingRow>& rows) {
    std::vector<int> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Selected) out.push_back(static_cast<int>(i));
    }
    return out;
}

}  // namespace vudu
