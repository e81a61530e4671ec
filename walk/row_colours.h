// The colours of a listed row, by the kind of its instruction: what the viewer paints, and what the
// rows' JSON and pictures carry. Platform-free.
#ifndef VUDU_WALK_ROW_COLOURS_H
#define VUDU_WALK_ROW_COLOURS_H

#include <cstdint>

namespace vudu {

struct Colour {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour Black{0, 0, 0};
inline constexpr Colour White{255, 255, 255};
inline constexpr Colour Yellow{255, 255, 0};
inline constexpr Colour Cyan{0, 255, 255};
inline constexpr Colour Red{255, 0, 0};
inline constexpr Colour LightGrey{204, 204, 204};

struct RowColours {
    Colour TextColour;
    Colour BackColour;
};

// The colours of a row by the BranchKind and BranchCondition of its instruction.
RowColours ColoursFor(int32_t branchKind, int32_t branchCondition);

}  // namespace vudu

#endif
