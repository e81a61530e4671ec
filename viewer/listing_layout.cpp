/*
 * Turns the listing's layout and rows into drawing operations and scroll positions, with no window
 * system involved. MakeListingLayout fixes the row height and column widths. PaintListing splits
 * the area below FirstRowTop into row bands from TopRow and emits the address column, then the
 * instruction column, then the separator line. ScrollTopRow answers scroll-bar requests and,
 * unlike KeyScrollTopRow, allows TopRow up to LineCount.
 */
#include "viewer/listing_layout.h"

#include <algorithm>
#include <cstring>

namespace vudu {

ListingLayout MakeListingLayout(int fontHeight, int averageCharWidth) {
    ListingLayout layout;
    // A row height of at least 1 keeps VisibleRows advancing; a negative character width counts as
    // 0.
    layout.RowHeight = std::max(fontHeight, 1);
    layout.AverageCharWidth = std::max(averageCharWidth, 0);
    layout.TextColumnWidth = layout.ListRight - layout.ListLeft - layout.AddressColumnWidth;
    return layout;
}

DrawOp SeparatorLine(const ListingLayout& layout) {
    const int x = layout.SeparatorX();
    return {DrawKind::Line, {x, layout.ListTop, x, layout.ListBottom - 1}, layout.SeparatorColour, {}};
}

namespace {

// A row's vertical extent: rows are RowHeight apart from FirstRowTop, and the last one is cut at
// ListBottom.
struct RowBand {
    int Index;
    int Top;
    int Bottom;
};

std::vector<RowBand> VisibleRows(const ListingLayout& layout) {
    std::vector<RowBand> bands;
    int row = layout.TopRow;
    // Bands are cut at ListBottom: with RowHeight 16 and 40 pixels to fill they are 16, 16 and 8
    // high; indices run on from TopRow and may pass the table's end.
    for (int y = FirstRowTop; y < layout.ListBottom; ++row) {
        const int bottom = std::min(y + layout.RowHeight, layout.ListBottom);
        bands.push_back({row, y, bottom});
        y = bottom;
    }
    return bands;
}

const ListingRow& RowOrEmpty(std::span<const ListingRow> rows, int index) {
    // Rows past the table, as when TopRow is near LineCount, paint as this blank row.
    static const ListingRow empty{};
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return empty;
    return rows[static_cast<std::size_t>(index)];
}

std::string TextOf(const char* text, std::size_t capacity) {
    // strnlen stops at capacity, so a text with no terminator is never read past its array.
    return std::string(text, strnlen(text, capacity));
}

}  // namespace

std::vector<DrawOp> PaintListing(const ListingLayout& layout, std::span<const ListingRow> rows,
                                 uint32_t mode) {
    std::vector<DrawOp> ops;
    const std::vector<RowBand> bands = VisibleRows(layout);
    const int columnX = layout.SeparatorX();

    ops.push_back(
        {DrawKind::Fill, {layout.ListLeft, layout.ListTop, columnX, layout.ListBottom}, PaleGreen, {}});
    for (const RowBand& band : bands) {
        const ListingRow& row = RowOrEmpty(rows, band.Index);
        if (row.Selected) {
            ops.push_back(
                {DrawKind::Fill, {layout.ListLeft, band.Top, columnX, band.Bottom}, SelectionGrey, {}});
        }
        const char* address = ShownAddress(row, mode);
        ops.push_back(
            {DrawKind::Text,
             {layout.ListLeft + AddressTextInset, band.Top, columnX, band.Bottom},
             Black,
             TextOf(address, sizeof row.AddressText - static_cast<std::size_t>(address - row.AddressText))});
    }

    ops.push_back(
        {DrawKind::Fill, {columnX, layout.ListTop, layout.ListRight, layout.ListBottom}, White, {}});
    const int textX = columnX + InstructionTextInset;
    for (const RowBand& band : bands) {
        const ListingRow& row = RowOrEmpty(rows, band.Index);
        std::string text = TextOf(row.InstructionText, sizeof row.InstructionText);
        Colour ink = row.TextColour;
        // An unselected row's text is clipped to the text column; a selected one may run to
        // ListRight.
        int clipRight = std::min(textX + layout.TextColumnWidth, layout.ListRight);
        if (row.Selected) {
            ops.push_back(
                {DrawKind::Fill, {columnX, band.Top, layout.ListRight, band.Bottom}, SelectionGrey, {}});
            ink = Black;
            clipRight = layout.ListRight;
        } else if (row.BackColour != White && row.BackColour != Black) {
            const int textLength = static_cast<int>(text.size());
            const int highlightRight =
                std::min((textLength + HighlightExtraCharacters) * layout.AverageCharWidth + columnX +
                             HighlightRightOffset,
                         layout.ListRight);
            ops.push_back(
                {DrawKind::Fill, {textX, band.Top, highlightRight, band.Bottom}, row.BackColour, {}});
        }
        ops.push_back({DrawKind::Text, {textX, band.Top, clipRight, band.Bottom}, ink, std::move(text)});
    }

    // Emitted after every fill so that none of them covers the line.
    ops.push_back(SeparatorLine(layout));
    return ops;
}

std::optional<int> ScrollTopRow(int topRow, ScrollRequest request, int thumbPosition) {
    switch (request) {
        case ScrollRequest::Top:
            return 0;
        case ScrollRequest::Bottom:
            return LineCount;
        case ScrollRequest::LineUp:
            // At either end LineUp and LineDown return nullopt, while PageUp near the top returns
            // topRow unchanged.
            if (topRow > 0) return topRow - 1;
            return std::nullopt;
        case ScrollRequest::LineDown:
            if (topRow < LineCount) return topRow + 1;
            return std::nullopt;
        case ScrollRequest::PageUp:
            // Near the top the position stays, yet the view is still repainted.
            return topRow > PageRows ? topRow - PageRows : topRow;
        case ScrollRequest::PageDown:
            // Within PageRows of LineCount a page down is refused rather than cut short.
            if (topRow < LineCount - PageRows) return topRow + PageRows;
            return std::nullopt;
        case ScrollRequest::Thumb:
            // The scroll bar's range bounds the thumb; a stray value must not index past the rows.
            return std::clamp(thumbPosition, 0, LineCount);
        case ScrollRequest::Other:
            break;
    }
    return topRow;
}

}  // namespace vudu
