// Replays the listing's drawing operations with GDI.
#ifndef VUDU_VIEWER_UI_GDI_PAINTER_H
#define VUDU_VIEWER_UI_GDI_PAINTER_H

#include <windows.h>

#include <span>

#include "viewer/listing_layout.h"

namespace vudu::ui {

COLORREF ToColorRef(Colour colour);

// Draws ops on dc, which has the listing font selected and a transparent text background.
void ReplayDrawOps(HDC dc, std::span<const DrawOp> ops);

}  // namespace vudu::ui

#endif
