#pragma once
// Security-region plot windows: three MDI children, one per plane of two
// transfer groups (slot 1 G1 x G2, slot 2 G1 x G3, slot 3 G2 x G3), drawn
// with QPainter from a copy of the region curves taken at each paint. The
// picture is kept until the curves, the size or the colours change; the
// pointer-position line is written over it, and a repaint the window did not
// ask for takes the line away.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string_view>
#include <vector>

#include "assessment/secreg/secreg_curves.h"
#include "gui/plot_window.h"
#include "gui/shown_picture.h"
#include "plots/region_plot.h"

class QMdiArea;
class QMenu;
class QPainter;

namespace kelvora::gui {

// A point's tip area (client pixels) and text.
struct RegionTip {
  QRect area;
  QString text;
};

// The font of the drawing's texts at a height in pixels ("Arial", or the
// sans-serif face the system gives for it).
QFont SREG_LABEL_FONT(int height);

// Draws slot k of the table onto a client area of the record's CLIENTW x
// CLIENTH, storing the plot area and scales into the record; gives the tip
// areas of the curve points in drawing order.
std::vector<RegionTip> SREG_DRAW(QPainter& painter, GRAF_RECORD& slot_record, const GrafTable& table, int k);

class RegionPlotWindow : public QWidget {
 public:
  explicit RegionPlotWindow(int slot, QWidget* parent = nullptr);
  ~RegionPlotWindow() override;
  int slot() const { return slot_; }
  // The picture as the window shows it now (the pointer-position line included).
  QImage picture();
  // The tip areas of the last drawing (NUMTT of the slot is their count).
  const std::vector<RegionTip>& tips() const { return tips_; }
  // The MW under a client pixel by the last drawing.
  void pixel_to_mw(QPoint at, float& x, float& y) const;
  bool command(int id);
  void redraw();
  // The pointer at a client position, as a mouse move without a button.
  void pointer_at(QPoint at);
  // The pointer-position line as the screen shows it (empty when none is).
  const QString& coord_line() const { return coord_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void render();

  int slot_;
  ShownPicture shown_;
  bool dirty_ = true;
  GRAF_RECORD drawn_{};
  std::vector<RegionTip> tips_;
  QString coord_;      // the pointer line as the screen shows it; empty when it is not shown
  QRect coord_area_;   // where the pointer line was written
};

// The window's pop-up menu (Copy, Print, Export Data, Zoom Out,
// Preferences), each item carrying its command id.
void SREG_POPUP_MENU(QMenu& menu);

// The window of one slot with its title; 1 when it exists.
int SREG_CREATE_WINDOW(QMdiArea* area, int slot, std::string_view title);
// Closes every region window and opens the three slots afresh (3, 2, then 1,
// which ends active), tiled.
void SREG_OPEN_WINDOW(QMdiArea* area);
std::vector<RegionPlotWindow*> SREG_WINDOWS();
void SREG_REPAINT_ALL();
// "Plotting Preferences" of the region plots; repaints them when it closes.
void SREG_PREFERENCES_DIALOG(QWidget* owner);
// The slot whose window last had the focus (0 before any): only it shows the
// pointer position.
int SREG_FOCUS_SLOT();

}  // namespace kelvora::gui
