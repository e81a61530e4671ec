// Geometry, scrolling and painting of the listing view, free of any window system: painting yields
// a list of drawing operations that the window layer replays with its own drawing calls.
#ifndef VUDU_VIEWER_LISTING_LAYOUT_H
#define VUDU_VIEWER_LISTING_LAYOUT_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "viewer/listing_row.h"

namespace vudu {

inline constexpr Colour PaleGreen{245, 255, 245};      // address column
inline constexpr Colour SelectionGrey{221, 221, 221};  // selected rows
inline constexpr Colour SeparatorGrey{170, 170, 170};  // the separator at rest
inline constexpr Colour SeparatorHotRed{255, 0, 0};    // the separator under the mouse

// The first row's top lies one pixel below ListTop.
inline constexpr int FirstRowTop = 5;

// Where texts and highlights sit in their column, in pixels: the address from the listing's left edge,
// the instruction from the separator. A highlight reaches as far as the text's length plus
// HighlightExtraCharacters average characters, HighlightRightOffset past the separator.
inline constexpr int AddressTextInset = 6;
inline constexpr int InstructionTextInset = 10;
inline constexpr int HighlightExtraCharacters = 2;
inline constexpr int HighlightRightOffset = 5;

// Where the scroll bar sits, in client pixels.
inline constexpr int ScrollBarLeft = 551;
inline constexpr int ScrollBarTop = 4;
inline constexpr int ScrollBarWidth = 18;
inline constexpr int ScrollBarHeight = 316;

// Rows moved by one page of the scroll bar.
inline constexpr int PageRows = 5;

// The layout values of the listing, in client pixels.
struct ListingLayout {
    int ListLeft = 191;
    int ListTop = 4;
    int ListRight = 551;
    int ListBottom = 320;
    int AddressColumnWidth = 120;
    int TextColumnWidth = 240;  // ListRight - ListLeft - AddressColumnWidth
    int TopRow = 0;
    int RowHeight = 13;        // the font's height
    int AverageCharWidth = 5;  // the font's average character width
    Colour SeparatorColour = SeparatorGrey;

    int SeparatorX() const { return ListLeft + AddressColumnWidth; }
};

// The layout for a font of the given height and average character width, as set at start-up. A
// height below one pixel is taken as one, so that row arithmetic never divides by zero.
ListingLayout MakeListingLayout(int fontHeight, int averageCharWidth);

struct Rect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class DrawKind {
    Fill,  // fill Area with Ink
    Text,  // draw Text in Ink from (Area.Left, Area.Top), clipped to Area
    Line,  // a one-pixel line in Ink from (Area.Left, Area.Top) to (Area.Right, Area.Bottom)
};

struct DrawOp {
    DrawKind Kind = DrawKind::Fill;
    Rect Area;
    Colour Ink;
    std::string Text;
    friend bool operator==(const DrawOp&, const DrawOp&) = default;
};

// The separator line between the columns, in its current colour. It is drawn last in every paint
// and redrawn alone after every mouse move.
DrawOp SeparatorLine(const ListingLayout& layout);

// Paints the listing from layout.TopRow down to ListBottom. rows is the whole table; a row past its
// end is painted empty. mode is the image's decoding mode (64 shows 16-digit addresses, else 8).
std::vector<DrawOp> PaintListing(const ListingLayout& layout, std::span<const ListingRow> rows,
                                 uint32_t mode);

// The scroll bar's requests.
enum class ScrollRequest { Top, Bottom, LineUp, LineDown, PageUp, PageDown, Thumb, Other };

// The TopRow after a scroll request, or nothing when the request changes nothing and asks for no
// repaint. thumbPosition is read for Thumb only.
std::optional<int> ScrollTopRow(int topRow, ScrollRequest request, int thumbPosition);

}  // namespace vudu

#endif
