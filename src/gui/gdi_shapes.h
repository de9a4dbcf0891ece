#pragma once
// The colour words and rectangles of the drawing, plot and region windows,
// drawn as GDI draws them.

#include <QColor>
#include <QRect>

#include <cstdint>

namespace kelvora::gui {

// A colour word: red in the low byte, then green, then blue.
inline QColor rgb(std::int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The rectangle (l, t, r, b) stroked as GDI draws it: without its right
// column and bottom row, outline included. A stroked QRect covers one pixel
// more than its width and height.
inline QRect gdi_rect(int l, int t, int r, int b) { return QRect(l, t, r - l - 1, b - t - 1); }

}  // namespace kelvora::gui
