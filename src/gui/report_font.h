#pragma once
// The font of reports and messages. Their columns line up only in a font
// whose characters all take the same width. Whether a font is such a font is
// judged by its metrics: the font database's fixed-pitch flag comes from the
// font's own declaration, and monospaced fonts that also hold a few wide
// symbols (Noto Sans Mono) are not declared fixed-pitch at all.

#include <QFont>

namespace kelvora::gui {

// True when narrow and wide characters (i, l, period, blank, W, M, digits)
// take the same advance in font.
bool FONT_FIXED_PITCH(const QFont& font);

// The system's fixed font when it is fixed-pitch by FONT_FIXED_PITCH, else the
// first installed family that is (those the database declares fixed-pitch
// first), at the same size; the system's fixed font when none is.
QFont REPORT_FONT();

}  // namespace kelvora::gui
