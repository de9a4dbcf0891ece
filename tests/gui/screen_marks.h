#pragma once
// What a window shows on the (offscreen) screen, read back from its backing
// store without painting again, and where it differs from another picture:
// the marks that mouse actions drew over the window's drawing.

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kelvora::testing_gui {

// The pixels of w as the screen shows them, once pending repaints are done.
inline QImage on_screen(QWidget* w) {
  QApplication::processEvents();
  QWidget* top = w->window();
  const QPoint origin = w->mapTo(top, QPoint(0, 0));
  return top->screen()->grabWindow(top->winId(), origin.x(), origin.y(), w->width(), w->height()).toImage().convertToFormat(
      QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel of a that differs from b
// (null when they are the same).
inline QRect differing(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  QRect r;
  for (int row = 0; row < std::min(x.height(), y.height()); ++row)
    for (int col = 0; col < std::min(x.width(), y.width()); ++col)
      if (x.pixel(col, row) != y.pixel(col, row)) r |= QRect(col, row, 1, 1);
  return r;
}

}  // namespace kelvora::testing_gui
