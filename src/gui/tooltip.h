#pragma once
// The one tooltip that the drawing, report and security-region windows
// share. Its texts break between words at the control's maximum tip width:
// 100 pixels from the frame's creation, 500 once a region plot has had the
// focus.

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

namespace kelvora::gui {

void TOOLTIP_SET_MAX_WIDTH(int width);
int TOOLTIP_MAX_WIDTH();
// The text with line breaks between words so that no line is wider than
// `width` pixels in `font`; a word wider than that stands on a line alone.
QString TOOLTIP_WRAPPED(const QString& text, const QFont& font, int width);
// Shows the text wrapped at the maximum tip width, for the area of `owner`.
void TOOLTIP_SHOW(const QPoint& global, const QString& text, QWidget* owner, const QRect& area = QRect());

}  // namespace kelvora::gui
