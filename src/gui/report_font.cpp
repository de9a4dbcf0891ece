/*
 * Measures real character advances to pick a column-safe font, and keeps the choice for the life
 * of the process, so the families are searched at most once.
 */
#include "gui/report_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace kelvora::gui {

bool FONT_FIXED_PITCH(const QFont& font) {
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
  // Without this, a font measuring zero throughout would pass, since 0 > 0 is false below.
  if (!(width > 0.0)) return false;
  for (const char c : {'i', 'l', '.', ' ', 'W', '0', '1', '|', '_'}) {
    // The tolerance is relative: with M 10 wide, 10.005 passes and 10.02 fails.
    if (std::abs(metrics.horizontalAdvance(QLatin1Char(c)) - width) > 1e-3 * width) return false;
  }
  return true;
}

QFont REPORT_FONT() {
  static const QFont chosen = [] {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (FONT_FIXED_PITCH(system)) return system;
    QStringList declared, others;
    for (const QString& family : QFontDatabase::families()) {
      if (QFontDatabase::isPrivateFamily(family)) continue;
      (QFontDatabase::isFixedPitch(family) ? declared : others) << family;
    }
    // The declared flag only sets the order; each candidate is still measured.
    for (const QStringList* list : {&declared, &others}) {
      for (const QString& family : *list) {
        QFont candidate = system;
        candidate.setFamilies({family});
        if (FONT_FIXED_PITCH(candidate)) return candidate;
      }
    }
    return system;
  }();
  return chosen;
}

}  // namespace kelvora::gui
