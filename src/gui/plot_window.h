#pragma once
// Plot windows: one MDI child per graph of the curve set last loaded. The
// graph is drawn with QPainter from the graph record and the samples in
// place; the picture is kept until the view, the size or the colours change.
// The zoom rectangle and the cursor readout are drawn over it as the mouse
// moves, and a repaint the window did not ask for takes them away.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "plots/plot_geometry.h"
#include "gui/shown_picture.h"
#include "plots/plot_prefs.h"

class QMdiArea;
class QMenu;
class QMouseEvent;
class QPainter;

namespace kelvora::gui {

// Draws graph g of the bound curve set on a client area of the graph's
// CLIENT_WIDTH x CLIENT_HEIGHT; stores its area and scales in the record.
void PLOT_DRAW(QPainter& painter, int g);
// The cursor readout line of graph g below its plotting area (as the last
// PLOT_DRAW placed it): 80 blanks, then text when there is one, in the colour
// of curve `curve` of the drawing order when the legend is on (else the first
// trajectory colour). The smallest windows have no readout line.
void PLOT_CURSOR_READOUT_DRAW(QPainter& painter, int g, const QString& text, int curve);
// The axes of a plot area (left, top, right, bottom in pixels), the ticks
// cut into them, the grid switches and the colours they are drawn in.
struct PlotAxesDrawing {
  int left, top, right, bottom;
  const std::vector<PlotTick>& x;
  const std::vector<PlotTick>& y;
  bool x_grid, y_grid;
  const PlotDrawColors& colors;
};
// The inner ticks of both axes (the ends lie on the frame): a dotted line
// in the grid colour across the area, its gaps in the area's, where the
// axis has a grid, else a black mark 4 pixels long inside the bottom or left
// edge.
void PLOT_TICK_MARKS_DRAW(QPainter& painter, const PlotAxesDrawing& a);
// The labels of every tick in the text colour on the background: x labels
// 16 pixels left of their tick and 4 below the area, y labels from
// y_label_left, their line's middle (half_line below its top) at the tick.
void PLOT_TICK_LABELS_DRAW(QPainter& painter, const PlotAxesDrawing& a, int y_label_left, int half_line);
// The size a plot window opens at in an MDI area of the given viewport size.
QSize PLOT_DEFAULT_SIZE(QSize area);
// Copy and Print of a window that shows a picture, from its menu, the tool bar
// or the keys: the picture to the clipboard, or the print dialog on the shared
// printer with the picture of the window's outer size. False for any other command (the picture is not drawn then).
bool PLOT_PICTURE_COMMAND(QWidget* window, int id, const std::function<QImage()>& picture);
// The right-button pop-up of a plot window, its items in their order.
void PLOT_POPUP_MENU(QMenu& menu);
// A mouse move with the left button alone held: no other button, neither
// Shift nor Ctrl (Alt and the logo key are not part of a mouse key state).
bool PLOT_LEFT_BUTTON_ALONE(const QMouseEvent& event);

class PlotWindow : public QWidget {
 public:
  explicit PlotWindow(int graph, QWidget* parent = nullptr);
  int graph() const { return graph_; }
  // The picture as the window shows it now (readout line and zoom rectangle
  // included).
  QImage picture();
  // Menu commands of the window; true when it was one of its own.
  bool command(int id);
  void export_data();
  // Saves the picture (PNG, BMP or JPEG by the name); false when it cannot.
  bool save_image(const QString& file);
  // Prints the picture to a PDF file, one page.
  bool print_pdf(const QString& file);
  void zoom_out();
  // The graph's view changed outside the window, or the colours did.
  void redraw();
  // Zoom to a rectangle of client pixels as a drag would.
  void drag_zoom(QPoint from, QPoint to);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void render_cache();
  // The area the zoom rectangle's save-under keeps: the rectangle grown by 4.
  QRect rubber_area() const;
  void rubber_save();
  void rubber_restore();
  void rubber_draw();

  int graph_;
  ShownPicture shown_;
  bool dirty_ = true;
  bool dragging_ = false;
  QPoint first_, current_;
  QImage under_;  // what the zoom rectangle's area showed before it was drawn
};

// Opens the window of graph g with its caption (the first 19 characters of
// the title); 1 when it exists.
int PLOT_OPEN_WINDOW(QMdiArea* area, int g, std::string_view title);
// Every plot window, in the order they were opened.
std::vector<PlotWindow*> PLOT_WINDOWS();
// Installs the loader's window hooks on an MDI area (the frame's).
void PLOT_WINDOWS_INSTALL(QMdiArea* area);
// Repaints every plot window (the preferences dialog closed).
void PLOT_REPAINT_ALL();
// The "Plotting Preferences" dialog; repaints every plot window when it closes.
void PLOT_PREFERENCES_DIALOG(QWidget* owner);
// The same dialog over any table of 33 plot colours, written by write on OK.
void PLOT_COLOUR_TABLE_DIALOG(QWidget* owner, std::int32_t* colours, std::function<bool()> write);

}  // namespace kelvora::gui
