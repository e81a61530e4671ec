/*
 * Replays DrawOps onto a device context in list order, so later operations paint over earlier
 * ones. Fill and Line create a brush or pen for each operation and delete it before returning,
 * while Text uses whatever font and background mode the caller has selected into the context.
 */
#include "viewer/win32/gdi_painter.h"

namespace vudu::ui {

COLORREF ToColorRef(Colour colour) { return RGB(colour.Red, colour.Green, colour.Blue); }

namespace {

void Fill(HDC dc, const Rect& area, Colour colour) {
    // An empty or inverted rectangle, as a column dragged to zero width gives, is skipped.
    if (area.Right <= area.Left || area.Bottom <= area.Top) return;
    RECT rect{area.Left, area.Top, area.Right, area.Bottom};
    HBRUSH brush = CreateSolidBrush(ToColorRef(colour));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Text(HDC dc, const DrawOp& op) {
    // An empty or inverted clip (a column dragged to nothing) shows nothing.
    if (op.Area.Right <= op.Area.Left || op.Area.Bottom <= op.Area.Top || op.Text.empty()) return;
    RECT rect{op.Area.Left, op.Area.Top, op.Area.Right, op.Area.Bottom};
    SetTextColor(dc, ToColorRef(op.Ink));
    // DT_NOPREFIX keeps an ampersand in instruction text from turning into an underline, and
    // DT_SINGLELINE keeps the text on one line clipped to the rectangle.
    DrawTextA(dc, op.Text.data(), static_cast<int>(op.Text.size()), &rect,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

void Line(HDC dc, const DrawOp& op) {
    HPEN pen = CreatePen(PS_SOLID, 1, ToColorRef(op.Ink));
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, op.Area.Left, op.Area.Top, nullptr);
    LineTo(dc, op.Area.Right, op.Area.Bottom);
    // The previous pen is selected back first, because a pen must not be deleted while it is still
    // selected into the context.
    SelectObject(dc, previous);
    DeleteObject(pen);
}

}  // namespace

void ReplayDrawOps(HDC dc, std::span<const DrawOp> ops) {
    for (const DrawOp& op : ops) {
        switch (op.Kind) {
            case DrawKind::Fill:
                Fill(dc, op.Area, op.Ink);
                break;
            case DrawKind::Text:
                Text(dc, op);
                break;
            case DrawKind::Line:
                Line(dc, op);
                break;
        }
    }
}

}  // namespace vudu::ui
