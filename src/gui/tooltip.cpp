/*
 * Wraps tip text greedily by measured pixel width and shows it through QToolTip, with one width
 * limit shared by all callers.
 */
#include "gui/tooltip.h"

#include <QFontMetrics>
#include <QStringList>
#include <QToolTip>

namespace kelvora::gui {

namespace {
int g_max_width = 100;
}  // namespace

void TOOLTIP_SET_MAX_WIDTH(int width) { g_max_width = width; }
int TOOLTIP_MAX_WIDTH() { return g_max_width; }

QString TOOLTIP_WRAPPED(const QString& text, const QFont& font, int width) {
  const QFontMetrics fm(font);
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QString line;
    for (const QString& word : paragraph.split(' ', Qt::SkipEmptyParts)) {
      const QString longer = line.isEmpty() ? word : line + ' ' + word;
      // At width 100, a 60-pixel line that a further word would make 110 ends here, and the word
      // starts the next.
      if (!line.isEmpty() && fm.horizontalAdvance(longer) > width) {
        lines << line;
        line = word;
      } else {
        line = longer;
      }
    }
    // An empty paragraph adds an empty line, so blank lines survive.
    lines << line;
  }
  return lines.join('\n');
}

void TOOLTIP_SHOW(const QPoint& global, const QString& text, QWidget* owner, const QRect& area) {
  QToolTip::showText(global, TOOLTIP_WRAPPED(text, QToolTip::font(), g_max_width), owner, area);
}

}  // namespace kelvora::gui
