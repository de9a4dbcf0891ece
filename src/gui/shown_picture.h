#pragma once
// What a window shows on the screen, kept as an image: the last drawing of
// the window from its tables, and the marks that mouse actions drew over it
// since (a pointer-position line, a zoom box, a band or a rubber band).
//
// Marks are drawn outside any paint, straight into the shown image, and the
// window is asked to repaint that area as its own doing. Any other repaint
// (the window uncovered, exposed or resized) shows the drawing there again:
// the marks in it are gone until the next mouse action draws them, and a
// save-under taken before still puts back what it saved.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

class QPaintEvent;
class QWidget;

namespace kelvora::gui {

class ShownPicture {
 public:
  // A new drawing from the tables, shown whole: no mark is left.
  void show_drawing(const QImage& drawing);
  // A new drawing from the tables that the next repaint not asked for shows
  // where it repaints; what is shown elsewhere stays.
  void set_drawing(const QImage& drawing) { drawing_ = drawing; }
  // The image as the screen shows it.
  const QImage& shown() const { return shown_; }

  // Draws a mark with f(QPainter&) into the shown image and asks widget to
  // repaint area (what the mark covers) as its own repaint.
  template <class F>
  void draw(QWidget* widget, const QRect& area, F&& f) {
    {
      QPainter painter(&shown_);
      f(painter);
    }
    ask(widget, area);
  }
  // The shown pixels of an area (a save-under), and their way back to the
  // shown image, from the saved copy's top-left corner.
  QImage save(const QRect& area) const;
  void restore(QWidget* widget, const QRect& area, const QImage& saved);

  // The part of a repaint that the window did not ask for; empty when the
  // window asked for all of it.
  QRegion not_asked(const QPaintEvent* event) const;
  // The window's paint: the part not asked for shows the drawing again, then
  // the shown image goes to the screen.
  void paint(QWidget* widget, const QPaintEvent* event);

 private:
  void ask(QWidget* widget, const QRect& area);

  QImage drawing_;
  QImage shown_;
  QRegion asked_;  // repaints asked for by the marks and not yet done
};

}  // namespace kelvora::gui
