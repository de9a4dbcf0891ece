#include "gui/plot_window.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFileInfo>
#include <QPrinter>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/work_file.h"
#include "gui/gdi_shapes.h"
#include "gui/mdi_child.h"
#include "gui/printing.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "plots/plot_file.h"
#include "plots/plot_geometry.h"
#include "plots/plot_load.h"
#include "plots/plot_prefs.h"
#include "plots/plot_prony.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"

namespace kelvora::gui {

namespace {

QColor curve_color(int k) {  // k-th curve drawn, from 1
  return rgb(PLOT_DRAW_COLORS.PALETTE[static_cast<std::size_t>((k - 1) % 33 + 1)]);
}

QFont plot_font(int height) {
  QFont f("Arial");
  f.setPixelSize(height);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

// Text with its cell's top-left corner at (x, y), on the background colour.
void text_at(QPainter& p, int x, int y, const QString& s) {
  p.drawText(x, y + p.fontMetrics().ascent(), s);
}

QString first(std::string_view s, std::size_t n) { return QString::fromStdString(std::string(s.substr(0, std::min(n, s.size())))); }

void draw_curves(QPainter& p, const PLT_REC& g) {
  std::vector<PlotSegment> segments;
  std::vector<QLineF> lines;
  int k = 0;
  auto draw = [&](const float* xs, const float* ys, int rows, bool skip_outside) {
    ++k;
    PLOT_CURVE_SEGMENTS(g, xs, ys, rows, skip_outside, segments);
    lines.clear();
    lines.reserve(segments.size());
    for (const PlotSegment& s : segments) lines.emplace_back(s.x0, s.y0, s.x1, s.y1);
    p.setPen(QPen(curve_color(k), 1, Qt::SolidLine));
    if (!lines.empty()) p.drawLines(lines.data(), static_cast<int>(lines.size()));
  };
  for (int j = 1; j <= g.NVARID; ++j)
    draw(PLOT_COLUMN(g.XREF), PLOT_COLUMN(g.VARID[static_cast<std::size_t>(j)]), PLOT_ROW_COUNT, true);
  if (PLOT_EXT_CURVES_ON)
    for (int j = 1; j <= g.NVARID2; ++j)
      draw(PLOT_EXT_COLUMN(g.XREF2), PLOT_EXT_COLUMN(g.VARID2[static_cast<std::size_t>(j)]), TRNDSE_ROWS, false);
}

std::vector<QPointer<PlotWindow>> g_windows;
QPointer<QMdiArea> g_area;

}  // namespace

void PLOT_TICK_MARKS_DRAW(QPainter& p, const PlotAxesDrawing& a) {
  const QPen dotted(rgb(a.colors.GRID_COLOR), 1, Qt::DotLine);
  const QPen black(Qt::black, 1);
  p.setBackground(rgb(a.colors.AREA_BACKGROUND));
  // Each line runs from its first point up to its last one, which it leaves
  // out: grid lines stop at the area's right column and bottom row, which
  // the area leaves out too, and a tick mark is 4 pixels long.
  for (std::size_t t = 1; t + 1 < a.x.size(); ++t) {
    const int px = a.x[t].pos;
    p.setPen(a.x_grid ? dotted : black);
    if (a.x_grid) {
      p.drawLine(px, a.top, px, a.bottom - 1);
    } else {
      p.drawLine(px, a.bottom - 3, px, a.bottom);
    }
  }
  for (std::size_t t = 1; t + 1 < a.y.size(); ++t) {
    const int py = a.y[t].pos;
    p.setPen(a.y_grid ? dotted : black);
    p.drawLine(a.left, py, (a.y_grid ? a.right : a.left + 4) - 1, py);
  }
}

void PLOT_TICK_LABELS_DRAW(QPainter& p, const PlotAxesDrawing& a, int y_label_left, int half_line) {
  p.setPen(rgb(a.colors.TEXT_COLOR));
  p.setBackground(rgb(a.colors.WINDOW_BACKGROUND));
  for (const PlotTick& t : a.x) text_at(p, t.pos - 16, a.bottom + 4, QString::fromStdString(t.text));
  for (const PlotTick& t : a.y) text_at(p, y_label_left, t.pos - half_line, QString::fromStdString(t.text));
}

void PLOT_CURSOR_READOUT_DRAW(QPainter& p, int gnum, const QString& text, int curve) {
  const PLT_REC& g = GRAFP(gnum);
  const PlotLayout l = PLOT_LAYOUT(g.CLIENT_WIDTH, g.CLIENT_HEIGHT);
  if (l.fh <= 12) return;
  p.save();
  p.setFont(plot_font(l.font_height));
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(rgb(PLOT_DRAW_COLORS.WINDOW_BACKGROUND));
  p.setPen((g.LEGEND & 1) && curve > 0 ? curve_color(curve) : rgb(PLOT_DRAW_COLORS.PALETTE[1]));
  // The blanks clear the whole line first.
  const int y = g.AREA_BOTTOM + l.fh + 4;
  text_at(p, g.AREA_LEFT, y, QString(80, ' '));
  if (!text.isEmpty()) text_at(p, g.AREA_LEFT, y, text);
  p.restore();
}

void PLOT_DRAW(QPainter& p, int gnum) {
  PLT_REC& g = GRAFP(gnum);
  const int w = g.CLIENT_WIDTH, h = g.CLIENT_HEIGHT;
  const PlotLayout l = PLOT_LAYOUT(w, h);
  const PlotDrawColors& c = PLOT_DRAW_COLORS;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(plot_font(l.font_height));
  p.fillRect(QRect(0, 0, w, h), rgb(c.WINDOW_BACKGROUND));
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(rgb(c.WINDOW_BACKGROUND));
  p.setPen(rgb(c.TEXT_COLOR));
  // Lines of text FH apart, whatever the font.
  text_at(p, l.left, l.top - l.fh - 2, first(g.TITLE.view(), 30));
  text_at(p, l.right - 30, l.bottom + l.fh + 4, first(CVP(g.XREF).title.view(), 14));
  if (g.LEGEND & 1) {
    int d = 2, k = 0;
    auto legend = [&](std::string_view title) {
      p.setPen(curve_color(++k));
      text_at(p, l.right + 3, l.top + d, first(title, 14));
      d += l.fh;
    };
    for (int j = 1; j <= g.NVARID; ++j) legend(CVP(g.VARID[static_cast<std::size_t>(j)]).title.view());
    if (PLOT_EXT_CURVES_ON)
      for (int j = 1; j <= g.NVARID2; ++j) legend(TRNDDEFE(g.VARID2[static_cast<std::size_t>(j)]).title.view());
  }
  // Plotting area and its frame (the frame's right and bottom edges inside
  // the area, as a filled rectangle of that size has them).
  p.fillRect(QRect(l.left, l.top, l.right - l.left, l.bottom - l.top), rgb(c.AREA_BACKGROUND));
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(l.left, l.top, l.right - l.left - 1, l.bottom - l.top - 1));

  // Ticks or grid lines at the inner ticks of each axis.
  const std::vector<PlotTick> x_ticks = PLOT_X_TICKS(g, l);
  const std::vector<PlotTick> y_ticks = PLOT_Y_TICKS(g, l);
  const PlotAxesDrawing axes{l.left, l.top, l.right, l.bottom, x_ticks, y_ticks, (g.GRID_X & 1) != 0,
                             (g.GRID_Y & 1) != 0, c};
  PLOT_TICK_MARKS_DRAW(p, axes);
  // Labels from the window's left edge (over the frame where they are wider
  // than the room before it).
  PLOT_TICK_LABELS_DRAW(p, axes, l.left - 3 * l.fh - 3, l.fh / 2);
  PLOT_SET_AREA(g, l);
  p.setClipRect(QRect(l.left, l.top, l.right - l.left, l.bottom - l.top));
  draw_curves(p, g);
  p.setClipping(false);
  p.restore();
}

PlotWindow::PlotWindow(int graph, QWidget* parent) : QWidget(parent), graph_(graph) {
  setMouseTracking(true);
  setMinimumSize(50, 50);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
  resize(640, 400);
}

void PlotWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  GRAFP(graph_).CLIENT_WIDTH = width();
  GRAFP(graph_).CLIENT_HEIGHT = height();
  // The new drawing fills the whole window, the readout line with it; the
  // next mouse move writes the line again.
  dirty_ = true;
}

void PlotWindow::render_cache() {
  PLOT_PREFS_APPLY();
  PLT_REC& g = GRAFP(graph_);
  g.CLIENT_WIDTH = width();
  g.CLIENT_HEIGHT = height();
  QImage drawing(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
  {
    QPainter p(&drawing);
    if (g.NVARID != 0 || PLOT_EXT_CURVES_ON) {
      PLOT_DRAW(p, graph_);
    } else {
      p.fillRect(drawing.rect(), rgb(PLOT_DRAW_COLORS.WINDOW_BACKGROUND));
    }
  }
  shown_.show_drawing(drawing);
  dirty_ = false;
}

QImage PlotWindow::picture() {
  if (dirty_ || shown_.shown().size() != QSize(std::max(width(), 1), std::max(height(), 1))) render_cache();
  return shown_.shown();
}

void PlotWindow::paintEvent(QPaintEvent* event) {
  picture();
  shown_.paint(this, event);
}

void PlotWindow::redraw() {
  dirty_ = true;
  update();
}

QRect PlotWindow::rubber_area() const {
  const QRect r = QRect(first_, current_).normalized();
  return QRect(r.left() - 4, r.top() - 4, r.width() + 8, r.height() + 8);
}

void PlotWindow::rubber_save() { under_ = shown_.save(rubber_area()); }

void PlotWindow::rubber_restore() { shown_.restore(this, rubber_area(), under_); }

void PlotWindow::rubber_draw() {
  const QRect r = QRect(first_, current_).normalized();
  shown_.draw(this, rubber_area(), [&](QPainter& p) {
    // Dotted in the text colour, the gaps in the plotting area's colour.
    p.setPen(QPen(rgb(PLOT_DRAW_COLORS.TEXT_COLOR), 1, Qt::DotLine));
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(rgb(PLOT_DRAW_COLORS.AREA_BACKGROUND));
    p.setBrush(Qt::NoBrush);
    // The rectangle (press, pointer) leaves out its right column and bottom
    // row. A press and a pointer in one column or row make an empty rectangle.
    if (r.width() >= 2 && r.height() >= 2) p.drawRect(gdi_rect(r.left(), r.top(), r.right(), r.bottom()));
  });
}

void PlotWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  picture();
  // Nothing is drawn yet: the rectangle comes with the first move.
  first_ = event->position().toPoint();
  current_ = first_ + QPoint(2, 2);
  rubber_save();
  dragging_ = true;
}

bool PLOT_LEFT_BUTTON_ALONE(const QMouseEvent& event) {
  return event.buttons() == Qt::LeftButton && !(event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

void PlotWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (PLOT_LEFT_BUTTON_ALONE(*event)) {
    if (dragging_) {
      picture();
      rubber_restore();
      current_ = at;
      rubber_save();
      rubber_draw();
    }
    return;
  }
  // The drag ends here; its rectangle stays on the screen until a repaint.
  dragging_ = false;
  picture();
  const PLT_REC& g = GRAFP(graph_);
  const PlotLayout l = PLOT_LAYOUT(g.CLIENT_WIDTH, g.CLIENT_HEIGHT);
  if (l.fh <= 12) return;  // the smallest windows have no readout line
  if (at.x() < g.AREA_LEFT || at.x() > g.AREA_RIGHT || at.y() < g.AREA_TOP || at.y() > g.AREA_BOTTOM) return;
  int curve = 0;
  const QString text = QString::fromStdString(PLOT_READOUT_TEXT(g, at.x(), at.y(), &curve));
  // The readout writes its own line only.
  const int y = g.AREA_BOTTOM + l.fh + 4;
  shown_.draw(this, QRect(0, y, width(), std::max(height() - y, 1)),
              [&](QPainter& p) { PLOT_CURSOR_READOUT_DRAW(p, graph_, text, curve); });
}

void PlotWindow::drag_zoom(QPoint from, QPoint to) {
  if (std::abs(to.x() - from.x()) > 10 && std::abs(to.y() - from.y()) > 10) {
    PLOT_ZOOM_TO_RECT(GRAFP(graph_), from.x(), from.y(), to.x(), to.y());
    redraw();
  }
}

void PlotWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  const QPoint at = event->position().toPoint();
  if (std::abs(at.x() - first_.x()) > 10 && std::abs(at.y() - first_.y()) > 10) {
    current_ = at;
    drag_zoom(first_, at);
  } else {
    // The rectangle goes, the view stays.
    picture();
    rubber_restore();
  }
}

void PlotWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  int status = 0;
  const QPoint at = event->position().toPoint();
  PRONY_RUN_ON_CURVE(graph_, at.x(), at.y(), status);
  MSG_BOX_STATUS(status);
}

void PLOT_POPUP_MENU(QMenu& menu) {
  menu.addAction("Copy")->setData(cmd::PLOTWND_COPY);
  menu.addSeparator();
  menu.addAction("Print")->setData(cmd::PLOTWND_PRINT);
  menu.addAction("Export Data")->setData(cmd::PLOTWND_EXPORT_DATA);
  menu.addSeparator();
  menu.addAction("Zoom Out")->setData(cmd::PLOTWND_ZOOM_OUT);
  menu.addSeparator();
  menu.addAction("Preferences")->setData(cmd::PLOTWND_PREFERENCES);
}

void PlotWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  PLOT_POPUP_MENU(menu);
  if (QAction* chosen = menu.exec(event->globalPos())) command(chosen->data().toInt());
}

bool PLOT_PICTURE_COMMAND(QWidget* window, int id, const std::function<QImage()>& picture) {
  switch (id) {
    case cmd::PLOTWND_COPY: case cmd::TB_COPY: case cmd::ACCEL_COPY:
      QApplication::clipboard()->setImage(picture());
      return true;
    case cmd::PLOTWND_PRINT: case cmd::FILE_PRINT: case cmd::TB_PRINT:
      PRINT_BITMAP(window, PRINT_OUTER_PICTURE(window, picture()));
      return true;
    default:
      return false;
  }
}

bool PlotWindow::command(int id) {
  if (PLOT_PICTURE_COMMAND(this, id, [this] { return picture(); })) return true;
  switch (id) {
    case cmd::PLOTWND_EXPORT_DATA:
      export_data();
      return true;
    case cmd::PLOTWND_ZOOM_OUT:
      zoom_out();
      return true;
    case cmd::PLOTWND_PREFERENCES:
      PLOT_PREFERENCES_DIALOG(window());
      return true;
    default:
      return false;
  }
}

bool PlotWindow::save_image(const QString& file) {
  // Encoded in memory and written through the save layer: an export that
  // fails part way (a full disk) leaves the image saved before as it was.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  const QByteArray format = QFileInfo(file).suffix().toLower().toLatin1();
  if (format.isEmpty() || !buffer.open(QIODevice::WriteOnly) || !picture().save(&buffer, format.constData()))
    return false;
  std::string why;
  return WORK_FILE_WRITE_WHOLE(file.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())),
                               why);
}

bool PlotWindow::print_pdf(const QString& file) {
  return PRINT_BITMAP_TO_PDF(file, picture());
}

void PlotWindow::export_data() {
  std::string chosen;
  if (!FRAME_HOOKS().file_save_dialog || !FRAME_HOOKS().file_save_dialog("*.plt", chosen)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int status = 0;
  PLOT_DATA_SAVE(chosen, status);
  QApplication::restoreOverrideCursor();
}

void PlotWindow::zoom_out() {
  PLOT_ZOOM_OUT(GRAFP(graph_));
  redraw();
}

std::vector<PlotWindow*> PLOT_WINDOWS() {
  std::vector<PlotWindow*> out;
  for (const QPointer<PlotWindow>& w : g_windows)
    if (w) out.push_back(w.data());
  return out;
}

int PLOT_OPEN_WINDOW(QMdiArea* area, int g, std::string_view title) {
  PLOT_PREFS_READ();
  std::string caption = FText<22>(title).trimmed();
  caption = caption.substr(0, std::min<std::size_t>(caption.size(), 19));
  auto* window = new PlotWindow(g);
  window->setWindowTitle(QString::fromStdString(caption));
  g_windows.erase(std::remove_if(g_windows.begin(), g_windows.end(), [](const QPointer<PlotWindow>& w) { return !w; }),
                  g_windows.end());
  g_windows.emplace_back(window);
  if (area == nullptr) {
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->show();
    return 1;
  }
  QMdiSubWindow* sub = MDI_CHILD_ATTACH_WINDOW(area, window, "PlotClass", std::string(caption));
  if (sub == nullptr) return 0;
  // A child of default size, as the frame gives it: three quarters of the
  // area each way (the window itself has no size of its own to offer).
  sub->resize(PLOT_DEFAULT_SIZE(area->viewport()->size()));
  sub->show();
  return 1;
}

QSize PLOT_DEFAULT_SIZE(QSize area) {
  // Never below a readable 320 x 240, unless the area itself is smaller.
  return QSize(std::max(area.width() * 3 / 4, std::min(area.width(), 320)),
               std::max(area.height() * 3 / 4, std::min(area.height(), 240)));
}

void PLOT_WINDOWS_INSTALL(QMdiArea* area) {
  g_area = area;
  PlotHooks h;
  h.close_windows = [] {
    ui::GUI_CALL([] {
      for (const QPointer<PlotWindow>& w : g_windows) {
        if (!w) continue;
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
          sub->showNormal();
          sub->close();
        } else {
          w->close();
        }
      }
      // Closing a sub-window deletes it later; the list forgets them now.
      g_windows.clear();
    });
  };
  h.tile = [] {
    ui::GUI_CALL([] {
      MDI_ARRANGE(g_area, ui::MdiArrangement::TILE_HORIZONTAL);
    });
  };
  h.open_window = [](int g, std::string_view title) {
    int ok = 0;
    const std::string kept(title);
    ui::GUI_CALL([&ok, g, &kept] { ok = PLOT_OPEN_WINDOW(g_area, g, kept); });
    return ok;
  };
  PLOT_HOOKS_SET(std::move(h));
}

void PLOT_REPAINT_ALL() {
  for (PlotWindow* w : PLOT_WINDOWS()) w->redraw();
}

}  // namespace kelvora::gui
