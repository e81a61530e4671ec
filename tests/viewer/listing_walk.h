// A walk into a listing, and the rows it wrote, for the tests that check walks as the window sees them.
#ifndef VUDU_TESTS_LISTING_WALK_H
#define VUDU_TESTS_LISTING_WALK_H

#include <string_view>
#include <vector>

#include "viewer/flow_walker.h"

namespace vudu::test {

struct WalkResult {
    WalkOutcome Outcome;
    std::vector<ListingRow> Rows;  // the rows the walk produced
};

inline WalkResult WalkImage(const ImageBuffer& image, std::string_view box, Listing& listing) {
    WalkResult result;
    result.Outcome = Walk(image, box, listing);
    for (int i = 0; i < result.Outcome.LinesDone; ++i) result.Rows.push_back(listing.Row(i));
    return result;
}

inline WalkResult WalkImage(const ImageBuffer& image, std::string_view box) {
    Listing listing;
    return WalkImage(image, box, listing);
}

}  // namespace vudu::test

#endif
