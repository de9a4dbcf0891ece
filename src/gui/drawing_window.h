#pragma once
// The drawing window: the MDI child in which the one-line diagram is seen
// and edited. Its behaviour is the diagram's state machine; this widget
// turns Qt events into it and draws the tables with QPainter. The picture
// of the symbols is kept in an image and redrawn only when the engine asks
// for a repaint; bands, rubber bands and dragged outlines are drawn over it,
// and the engine's save-under keeps a copy of the picture as shown under
// them, so lines being placed stay where they were drawn. A repaint the
// window did not ask for draws the symbols from the tables again there.

#include <QAbstractScrollArea>
#include <QImage>

#include <string>

#include "diagram/drw_state.h"
#include "gui/shown_picture.h"

class QMdiArea;
class QPainter;

namespace kelvora::gui {

// A drawing surface on a painter; colours 0x00BBGGRR.
class QtDrwCanvas : public DrwCanvas {
 public:
  // saved: where save_under keeps what the picture shows; none for a canvas
  // that only draws.
  QtDrwCanvas(QPainter& painter, QImage* saved) : p_(painter), saved_(saved) {}
  void line(int colour, int style, int width, int x1, int y1, int x2, int y2) override;
  void arc(int colour, int style, int width, int l, int t, int r, int b, int sx, int sy, int ex, int ey) override;
  void rectangle(int colour, int style, int width, int l, int t, int r, int b, int fill, int corner) override;
  void ellipse(int colour, int style, int width, int l, int t, int r, int b, int fill) override;
  void polygon(int colour, int style, int width, const int* xs, const int* ys, int n, int fill) override;
  void text(int colour, int background, int height, int x, int y, std::string_view s, int& right,
            int& bottom) override;
  void band(int colour, int background, int l, int t, int r, int b) override;
  void save_under(int l, int t, int r, int b) override;
  void restore_under(int l, int t, int r, int b) override;

 private:
  QPainter& p_;
  QImage* saved_;
};

class DrawingWindow : public QAbstractScrollArea {
 public:
  explicit DrawingWindow(QWidget* parent = nullptr);
  ~DrawingWindow() override;
  // The picture as the window shows it now.
  QImage picture();
  // The drawing commands that reach the window; true when it was one of its own.
  bool command(int id);
  void copy();
  void print();
  bool print_pdf(const QString& file);
  // Repaints from the tables at the next paint.
  void redraw();
  void sync_scrollbars();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  QImage draw_tables() const;
  void render();
  bool stale() const;
  // Runs an engine handler with the picture as shown as its drawing surface.
  template <class F>
  void with_overlay(F&& f);
  void update_cursor(bool pressed);
  void popup(QPoint global);

  ShownPicture shown_;  // the symbols as last drawn from the tables, and whatever is drawn over them
  QImage saved_;        // the save-under copy of part of what is shown
  bool dirty_ = true;
  bool syncing_ = false;
};

// Opens the drawing window in the MDI area (1), or 0 when it cannot.
int DRAWING_OPEN_WINDOW(QMdiArea* area);
DrawingWindow* DRAWING_WINDOW();
// Installs the diagram's window and dialog hooks on the frame's MDI area.
void DRAWING_WINDOWS_INSTALL(QMdiArea* area);
// The "Drawing Color Preferences" dialog; repaints the drawing window.
void DRAWING_PREFERENCES_DIALOG(QWidget* owner);

}  // namespace kelvora::gui
