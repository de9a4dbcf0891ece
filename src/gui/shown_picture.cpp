/*
 * Keeps two images, the clean drawing and what is shown, and a region of repaints that marks have
 * asked for. Drawing or restoring a mark adds to that region, and the next paint uses it to tell
 * which pixels to keep.
 */
#include "gui/shown_picture.h"

#include <QPaintEvent>
#include <QWidget>

namespace kelvora::gui {

void ShownPicture::show_drawing(const QImage& drawing) {
  drawing_ = drawing;
  shown_ = drawing;
  asked_ = QRegion();
}

void ShownPicture::ask(QWidget* widget, const QRect& area) {
  // A hidden window gets no repaint; nothing stays asked for it.
  if (widget == nullptr || !widget->isVisible()) return;
  // Anything outside the widget would never be repainted and would stay in asked_.
  const QRect r = area.intersected(widget->rect());
  if (r.isEmpty()) return;
  asked_ += r;
  widget->update(r);
}

QImage ShownPicture::save(const QRect& area) const { return shown_.copy(area); }

void ShownPicture::restore(QWidget* widget, const QRect& area, const QImage& saved) {
  if (saved.isNull()) return;
  // A 50x20 area with a 30x20 copy draws back only 30x20.
  const QRect from = QRect(QPoint(0, 0), area.size()).intersected(saved.rect());
  draw(widget, area, [&](QPainter& p) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(area.topLeft(), saved, from);
  });
}

QRegion ShownPicture::not_asked(const QPaintEvent* event) const { return event->region() - asked_; }

void ShownPicture::paint(QWidget* widget, const QPaintEvent* event) {
  // Worked out before asked_ loses this region; afterwards the whole event would count as not
  // asked for.
  const QRegion fresh = not_asked(event);
  asked_ -= event->region();
  if (!fresh.isEmpty() && !drawing_.isNull()) {
    QPainter p(&shown_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRegion(fresh);
    p.drawImage(0, 0, drawing_);
  }
  // A paint event sent from outside a repaint has no screen to draw on.
  if (!widget->testAttribute(Qt::WA_WState_InPaintEvent)) return;
  QPainter p(widget);
  p.setClipRegion(event->region());
  p.drawImage(0, 0, shown_);
}

}  // namespace kelvora::gui
