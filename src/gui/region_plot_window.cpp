#include "gui/region_plot_window.h"
#include "gui/tooltip.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPolygon>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "assessment/secreg/secreg_report.h"
#include "gui/mdi_child.h"
#include "gui/gdi_shapes.h"
#include "gui/plot_window.h"
#include "platform/ui/ui.h"
#include "plots/region_plot.h"
#include "shell/menu_ids.h"

namespace kelvora::gui {

namespace {

std::vector<QPointer<RegionPlotWindow>> g_windows;
int g_focus_slot = 0;
// The pointer's last client position, written by every mouse message of any
// region window; a window losing the focus shows it.
QPoint g_last_pointer;
// The window that holds each slot (1..3): a replaced window going away later
// leaves its successor's open flag alone.
std::array<RegionPlotWindow*, GRAF_SLOTS + 1> g_slot_window{};

void slot_closed(const RegionPlotWindow* w) {
  const int k = w->slot();
  if (k < 1 || k > GRAF_SLOTS || g_slot_window[static_cast<std::size_t>(k)] != w) return;
  g_slot_window[static_cast<std::size_t>(k)] = nullptr;
  SREG_CURVES_SET_WINDOW(k, false);
}

// Trajectory colour k (1..12) of the drawing.
QColor traj(int k) { return rgb(SREG_DRAW_COLORS.PALETTE[static_cast<std::size_t>(k)]); }

QString text_of(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// A text placed by its top-left corner, in an opaque cell of the
// painter's background colour.
void text_at(QPainter& p, int x, int y, const QString& s) { p.drawText(x, y + p.fontMetrics().ascent(), s); }

// The markers of a curve's points, each with its tip area unless its text
// begins with "None".
// A marker is the circle in the box (x - 4, y - 4)-(x + 4, y + 4), which
// leaves out its right column and bottom row, outline included; so does its
// tip area.
// The painter's opaque background (for the texts) would make Qt draw the
// circle one pixel smaller: it is drawn in transparent mode.
void marker(QPainter& p, int x, int y) {
  const Qt::BGMode mode = p.backgroundMode();
  p.setBackgroundMode(Qt::TransparentMode);
  p.drawEllipse(gdi_rect(x - 4, y - 4, x + 4, y + 4));
  p.setBackgroundMode(mode);
}

void markers(QPainter& p, const std::vector<SregCurvePoint>& pts, std::vector<RegionTip>& tips) {
  for (const SregCurvePoint& q : pts) {
    marker(p, q.x, q.y);
    if (SREG_POINT_HAS_TIP(q)) tips.push_back(RegionTip{QRect(q.x - 4, q.y - 4, 8, 8), text_of(q.tip)});
  }
}

QPolygon closed(const std::vector<SregCurvePoint>& pts, bool round) {
  QPolygon poly;
  for (const std::array<int, 2>& v : SREG_REGION_VERTICES(pts, round)) poly << QPoint(v[0], v[1]);
  poly << poly.front();
  return poly;
}

}  // namespace

QFont SREG_LABEL_FONT(int height) {
  QFont f("Arial");
  f.setPixelSize(std::max(height, 1));
  f.setStyleHint(QFont::SansSerif);
  return f;
}

std::vector<RegionTip> SREG_DRAW(QPainter& p, GRAF_RECORD& r, const GrafTable& table, int k) {
  std::vector<RegionTip> tips;
  const SregLayout l = SREG_LAYOUT(r);
  SREG_LAYOUT_STORE(r, l);
  const int fs = l.fs;
  const QColor bk = rgb(SREG_DRAW_COLORS.WINDOW_BACKGROUND);
  const QColor area = rgb(SREG_DRAW_COLORS.AREA_BACKGROUND);
  const QColor text = rgb(SREG_DRAW_COLORS.TEXT_COLOR);

  p.save();
  p.setFont(SREG_LABEL_FONT(fs));
  p.fillRect(0, 0, r.CLIENTW, r.CLIENTH, bk);
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(bk);
  p.setPen(text);
  text_at(p, l.L, 3 * fs - 2, text_of(r.TITLE.view()));
  text_at(p, r.CLIENTW / 2 - 10, l.B + fs + 4, text_of(r.XNAME.view().substr(0, 14)));

  // Legend on the line at fs, an entry every 10 fs, each in the colour of
  // its curve's outline (the operating point's own); the note line under
  // it in the voltage-violation colour.
  auto entry = [&](int e, int colour) {
    p.setPen(traj(colour));
    text_at(p, l.L + 2 + 10 * fs * e, fs, text_of(r.TITLEC[static_cast<std::size_t>(e)].view().substr(0, 14)));
  };
  entry(0, 7);
  entry(1, 8);
  entry(2, 3);
  text_at(p, l.L + 2, 2 * fs, text_of(FText<40>("(*) No curve = whole region violated").view()));
  entry(3, 9);

  p.setPen(QPen(Qt::black, 1));
  p.setBrush(area);
  // The rectangle (L, T, R, B) leaves out its right column and bottom row,
  // both for the frame and for the clipping of what is drawn inside it.
  p.drawRect(gdi_rect(l.L, l.T, l.R, l.B));

  // Curves and the operating point inside the plot area.
  p.setClipRect(QRect(l.L, l.T, l.R - l.L, l.B - l.T));
  p.setRenderHint(QPainter::Antialiasing, false);
  GrafTable t = table;
  t[static_cast<std::size_t>(k - 1)] = r;
  // Each curve whole, in the order 1, 2, 3: curves 1 and 2 filled with
  // their outline, curve 3 as an outline; then its markers.
  for (int c = 1; c <= GRAF_CURVES; ++c) {
    bool round = false;
    const std::vector<SregCurvePoint> q = SREG_CURVE_PIXELS(t, k, c, &round);
    if (q.empty()) continue;
    const QPen pen(traj(c <= 2 ? c + 6 : 3), 1);
    if (c <= 2) {
      // A ring is filled through a seam along one ray, which runs inside
      // the region: its edges are drawn below, without the seam.
      p.setPen(round ? QPen(Qt::NoPen) : pen);
      p.setBrush(traj(c));
      p.drawPolygon(closed(q, round), Qt::WindingFill);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (!round && c > 2) p.drawPolyline(closed(q, false));
    if (round) {
      std::vector<SregCurvePoint> outer, inner;
      for (const SregCurvePoint& v : q) (v.code >= 0 ? outer : inner).push_back(v);
      for (const auto* ring : {&outer, &inner})
        if (!ring->empty()) p.drawPolyline(closed(*ring, false));
    }
    p.setPen(pen);
    p.setBrush(traj(c));
    markers(p, q, tips);
  }
  int ox = 0, oy = 0;
  SREG_MW_TO_PIXEL(r, r.OPX, r.OPY, ox, oy);
  p.setPen(QPen(traj(9), 1));
  p.setBrush(traj(9));
  marker(p, ox, oy);
  p.setClipping(false);
  p.setBrush(Qt::NoBrush);

  // Over the curves: dotted grid lines (or 4-pixel ticks) at the inner
  // ticks, then the labels of every tick, y labels from fs pixels in.
  const std::vector<PlotTick> xticks = SREG_X_TICKS(r, l);
  const std::vector<PlotTick> yticks = SREG_Y_TICKS(r, l);
  const PlotAxesDrawing axes{l.L, l.T, l.R, l.B, xticks, yticks, IS_TRUE(r.XGRID), IS_TRUE(r.YGRID), SREG_DRAW_COLORS};
  PLOT_TICK_MARKS_DRAW(p, axes);
  PLOT_TICK_LABELS_DRAW(p, axes, fs, fs / 2);
  // The y name reads upward.
  p.setFont(SREG_LABEL_FONT(fs - 2));
  p.translate(2, r.CLIENTH / 2 + 10);
  p.rotate(-90.0);
  text_at(p, 0, 0, text_of(r.YNAME.view().substr(0, 14)));
  p.restore();
  return tips;
}

// ------------------------------------------------------------ window

RegionPlotWindow::RegionPlotWindow(int slot, QWidget* parent) : QWidget(parent), slot_(slot) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setCursor(Qt::CrossCursor);
  setMinimumSize(50, 50);
}

RegionPlotWindow::~RegionPlotWindow() { slot_closed(this); }

void RegionPlotWindow::render() {
  SREG_PREFS_APPLY();
  const GrafTable g = SREG_CURVES_SNAPSHOT();
  GRAF_RECORD r = g[static_cast<std::size_t>(slot_ - 1)];
  r.CLIENTW = width();
  r.CLIENTH = height();
  QImage img(size(), QImage::Format_ARGB32);
  img.fill(rgb(SREG_DRAW_COLORS.WINDOW_BACKGROUND));
  {
    QPainter p(&img);
    tips_ = SREG_DRAW(p, r, g, slot_);
  }
  drawn_ = r;
  SREG_CURVES_SET_LAYOUT(slot_, r.XSCALE, r.YSCALE, r.XORG, r.YORG, r.XEND, r.YEND);
  // The drawing fills the whole window, the pointer line with it; the next
  // mouse move or loss of the focus draws the line again.
  shown_.show_drawing(img);
  coord_.clear();
  dirty_ = false;
}

QImage RegionPlotWindow::picture() {
  if (dirty_ || shown_.shown().size() != size()) render();
  return shown_.shown();
}

void RegionPlotWindow::paintEvent(QPaintEvent* event) {
  picture();
  if (shown_.not_asked(event).intersects(coord_area_)) coord_.clear();
  shown_.paint(this, event);
}

void RegionPlotWindow::resizeEvent(QResizeEvent*) {
  SREG_CURVES_SET_CLIENT(slot_, width(), height());
  dirty_ = true;
}

void RegionPlotWindow::redraw() {
  // The drawing asked for covers the pointer line.
  dirty_ = true;
  coord_.clear();
  update();
}

void RegionPlotWindow::pixel_to_mw(QPoint at, float& x, float& y) const { SREG_PIXEL_TO_MW(drawn_, at.x(), at.y(), x, y); }

void RegionPlotWindow::pointer_at(QPoint at) {
  if (slot_ != g_focus_slot) return;
  picture();
  const bool inside = at.x() >= drawn_.XORG && at.x() <= drawn_.XEND && at.y() >= drawn_.YORG && at.y() <= drawn_.YEND;
  QString line;
  if (!inside) {
    line = QString(50, ' ');
  } else if (SREG_COORD_HEIGHT(drawn_.CLIENTW) > 12) {
    float x = 0.0f, y = 0.0f;
    pixel_to_mw(at, x, y);
    line = text_of(SREG_COORD_TEXT(x, y));
  } else {
    return;  // small windows show no position
  }
  // Written straight onto the window at every move, over what it showed.
  coord_ = line;
  const int h = SREG_COORD_HEIGHT(drawn_.CLIENTW);
  const int top = drawn_.YEND + h + 4;
  coord_area_ = QRect(0, top, width(), std::max(height() - top, 1));
  shown_.draw(this, coord_area_, [&](QPainter& p) {
    p.setFont(SREG_LABEL_FONT(h > 10 ? h : SREG_FONT_SIZE(drawn_.CLIENTW)));
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(rgb(SREG_DRAW_COLORS.WINDOW_BACKGROUND));
    p.setPen(rgb(SREG_DRAW_COLORS.TEXT_COLOR));
    text_at(p, 2, top, QString(50, ' '));
    text_at(p, 2, top, line);
  });
}

void RegionPlotWindow::mouseMoveEvent(QMouseEvent* event) {
  g_last_pointer = event->position().toPoint();
  // A drag with the left button alone leaves the line as it was.
  if (PLOT_LEFT_BUTTON_ALONE(*event)) return;
  pointer_at(g_last_pointer);
}

void RegionPlotWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) g_last_pointer = event->position().toPoint();
  QWidget::mousePressEvent(event);
}

void RegionPlotWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) g_last_pointer = event->position().toPoint();
  QWidget::mouseReleaseEvent(event);
}

void RegionPlotWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) g_last_pointer = event->position().toPoint();
  QWidget::mouseDoubleClickEvent(event);
}

void RegionPlotWindow::focusOutEvent(QFocusEvent* event) {
  // The window that last had the focus shows where the pointer was last.
  // No repaint follows: the line stays until the next one.
  pointer_at(g_last_pointer);
  event->accept();
}

void RegionPlotWindow::focusInEvent(QFocusEvent* event) {
  g_focus_slot = slot_;
  // The region plots' long tips take the wider tooltip, from here on.
  TOOLTIP_SET_MAX_WIDTH(500);
  // Gaining the focus repaints nothing.
  event->accept();
}

bool RegionPlotWindow::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    for (const RegionTip& t : tips_) {
      if (t.area.contains(help->pos())) {
        TOOLTIP_SHOW(help->globalPos(), t.text, this, t.area);
        return true;
      }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

void SREG_POPUP_MENU(QMenu& menu) {
  // The plot windows' menu: Export Data and Zoom Out are taken and do
  // nothing here, the region having no zoom and no data of its own.
  PLOT_POPUP_MENU(menu);
}

void RegionPlotWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  SREG_POPUP_MENU(menu);
  if (QAction* chosen = menu.exec(event->globalPos())) command(chosen->data().toInt());
}

void RegionPlotWindow::closeEvent(QCloseEvent* event) {
  slot_closed(this);
  QWidget::closeEvent(event);
}

bool RegionPlotWindow::command(int id) {
  if (PLOT_PICTURE_COMMAND(this, id, [this] { return picture(); })) return true;
  switch (id) {
    case cmd::PLOTWND_PREFERENCES:
      SREG_PREFERENCES_DIALOG(window());
      return true;
    case cmd::PLOTWND_ZOOM_OUT: case cmd::PLOTWND_EXPORT_DATA:
      return true;  // nothing to do here
    default:
      return false;
  }
}

// ------------------------------------------------------------ the three windows

std::vector<RegionPlotWindow*> SREG_WINDOWS() {
  std::vector<RegionPlotWindow*> out;
  for (const QPointer<RegionPlotWindow>& w : g_windows)
    if (w) out.push_back(w.data());
  return out;
}

int SREG_FOCUS_SLOT() { return g_focus_slot; }

int SREG_CREATE_WINDOW(QMdiArea* area, int slot, std::string_view title) {
  if (slot < 1 || slot > GRAF_SLOTS) return 0;
  SREG_PREFS_FILE();
  const std::string caption = FText<20>(title).str().substr(0, 19);
  auto* window = new RegionPlotWindow(slot);
  window->setWindowTitle(QString::fromStdString(caption));
  g_windows.erase(std::remove_if(g_windows.begin(), g_windows.end(), [](const QPointer<RegionPlotWindow>& w) { return !w; }),
                  g_windows.end());
  g_windows.emplace_back(window);
  if (area == nullptr) {
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->show();
  } else {
    QMdiSubWindow* sub = MDI_CHILD_ATTACH_WINDOW(area, window, SECREG_PLOT_WINDOW_CLASS, caption);
    if (sub == nullptr) return 0;
    sub->resize(PLOT_DEFAULT_SIZE(area->viewport()->size()));
    sub->show();
  }
  g_slot_window[static_cast<std::size_t>(slot)] = window;
  SREG_CURVES_SET_WINDOW(slot, true);
  return 1;
}

void SREG_OPEN_WINDOW(QMdiArea* area) {
  for (RegionPlotWindow* w : SREG_WINDOWS()) {
    const int slot = w->slot();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
      sub->showNormal();
      sub->close();
    } else {
      w->close();
    }
    if (g_slot_window[static_cast<std::size_t>(slot)] == w) g_slot_window[static_cast<std::size_t>(slot)] = nullptr;
    SREG_CURVES_SET_WINDOW(slot, false);
  }
  g_windows.clear();
  static const char* const kTitles[GRAF_SLOTS] = {"Main Plot: G1 x G2", "Extra Plot: G1 x G3", "Extra Plot: G2 x G3"};
  for (int slot = GRAF_SLOTS; slot >= 1; --slot) {
    if (!SREG_CURVES_WINDOW_OPEN(slot)) SREG_CREATE_WINDOW(area, slot, kTitles[slot - 1]);
  }
  MDI_ARRANGE(area, ui::MdiArrangement::TILE_HORIZONTAL);
}

void SREG_REPAINT_ALL() {
  for (RegionPlotWindow* w : SREG_WINDOWS()) w->redraw();
}

void SREG_PREFERENCES_DIALOG(QWidget* owner) {
  SREG_PREFS_READ_TABLE();
  PLOT_COLOUR_TABLE_DIALOG(owner, SREG_COLOR.data(), [] { return SREG_PREFS_WRITE(); });
  SREG_REPAINT_ALL();
}

}  // namespace kelvora::gui
