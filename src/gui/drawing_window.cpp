// The drawing window (MDI child "MDIClass").

#include "gui/drawing_window.h"
#include "gui/tooltip.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <numbers>

#include "diagram/drw_file.h"
#include "diagram/drw_modules.h"
#include "diagram/drw_window.h"
#include "files/file_kinds.h"
#include "gui/gdi_shapes.h"
#include "gui/mdi_child.h"
#include "gui/printing.h"
#include "gui/scroll_bars.h"
#include "platform/threads/run_flags.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "services/dispatch/case_files.h"
#include "shell/commands.h"
#include "shell/drawing_links.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"

namespace kelvora::gui {

namespace {

// Shows the diagram in an MDI child: Qt events turn into DRW_ calls, and the diagram code draws
// back through QtDrwCanvas. A full drawing goes from the tables into a fresh image, while mouse
// and arrow-key handling draws over the image already shown, through DRW_DC, which with_overlay
// sets for the length of one call. DRAWING_WINDOWS_INSTALL stores the area and fills the hooks by
// which the diagram code opens, repaints, scrolls and retitles the window. g_window becomes null
// by itself when the window is destroyed, which is what lets another be opened.
QPointer<DrawingWindow> g_window;
QPointer<QMdiArea> g_area;
int g_next_handle = 1;

// Style 2 is dashed and other styles are solid. Widths below 1 are raised to 1, and flat caps end
// a thick line at its end points instead of half a width beyond them.
QPen pen(int colour, int style, int width) {
  QPen p(rgb(colour));
  p.setWidth(std::max(width, 1));
  p.setStyle(style == 2 ? Qt::DashLine : Qt::SolidLine);
  p.setCapStyle(Qt::FlatCap);
  return p;
}

}  // namespace

void QtDrwCanvas::line(int colour, int style, int width, int x1, int y1, int x2, int y2) {
  p_.setPen(pen(colour, style, width));
  p_.drawLine(x1, y1, x2, y2);
}

void QtDrwCanvas::arc(int colour, int style, int width, int l, int t, int r, int b, int sx, int sy, int ex, int ey) {
  const double cx = 0.5 * (l + r), cy = 0.5 * (t + b);
  // Screen y grows downwards, so cy - y is used to get the counter-clockwise angles drawArc
  // expects. In the box 0, 0, 100, 100 a start at (100, 50) gives 0 degrees and an end at (50, 0)
  // gives 90, the upper right quarter.
  const double a0 = std::atan2(cy - sy, sx - cx) * 180.0 / std::numbers::pi;
  const double a1 = std::atan2(cy - ey, ex - cx) * 180.0 / std::numbers::pi;
  // atan2 jumps from 180 to -180, so the difference can be negative: from 90 to -90 it is -180,
  // and one full turn makes it 180. Equal start and end angles give 360, the whole ellipse.
  double span = a1 - a0;
  while (span <= 0) span += 360.0;  // counter-clockwise from start to end
  p_.setPen(pen(colour, style, width));
  p_.setBrush(Qt::NoBrush);
  // drawArc counts in sixteenths of a degree, so 90 degrees is passed as 1440.
  p_.drawArc(QRectF(l, t, r - l, b - t), static_cast<int>(std::lround(a0 * 16)), static_cast<int>(std::lround(span * 16)));
}

// A width of 0 or less means a fill with no border. With a border, a negative fill leaves the
// inside untouched.
void QtDrwCanvas::rectangle(int colour, int style, int width, int l, int t, int r, int b, int fill, int corner) {
  p_.setPen(width > 0 ? pen(colour, style, width) : QPen(Qt::NoPen));
  p_.setBrush(fill < 0 ? QBrush(Qt::NoBrush) : QBrush(rgb(fill)));
  if (width <= 0) {
    // A QRect built from two points includes both, so r and b are lowered by one to stay outside:
    // l = 10 and r = 20 fill columns 10 to 19.
    p_.fillRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)), rgb(fill));
  } else if (corner > 0) {
    // corner is the full width of the rounding, while drawRoundedRect takes radii, hence the half.
    p_.drawRoundedRect(gdi_rect(l, t, r, b), corner / 2.0, corner / 2.0);
  } else {
    p_.drawRect(gdi_rect(l, t, r, b));
  }
}

void QtDrwCanvas::ellipse(int colour, int style, int width, int l, int t, int r, int b, int fill) {
  p_.setPen(pen(colour, style, width));
  p_.setBrush(QBrush(rgb(fill)));
  p_.drawEllipse(gdi_rect(l, t, r, b));
}

void QtDrwCanvas::polygon(int colour, int style, int width, const int* xs, const int* ys, int n, int fill) {
  QPolygon poly;
  for (int i = 0; i < n; ++i) poly << QPoint(xs[i], ys[i]);
  p_.setPen(pen(colour, style, width));
  p_.setBrush(QBrush(rgb(fill)));
  // With an outline that crosses itself, winding fill also paints the parts it goes round twice in
  // the same direction, which the default odd-even rule would leave open.
  p_.drawPolygon(poly, Qt::WindingFill);
}

// x and y are the top-left corner of the field. right and bottom return its far edges as measured
// with the font really used, so the caller need not guess the text's size.
void QtDrwCanvas::text(int colour, int background, int height, int x, int y, std::string_view s, int& right,
                       int& bottom) {
  // The height is that of the character cell, as the diagram's layout counts
  // it (a name 4 zoom units above its bar stays clear of it): the pixel size
  // is lowered until a line of this font fits in it, whatever the font.
  QFont font("Arial");
  // The search stops at 4 pixels, so for a very small height the line may still be taller than
  // asked.
  int size = height;
  font.setPixelSize(size);
  while (size > 4 && QFontMetrics(font).height() + QFontMetrics(font).leading() > height) font.setPixelSize(--size);
  p_.setFont(font);
  const QFontMetrics fm(font);
  // Latin-1 maps each byte to one character, so any byte value is accepted and the length in
  // characters equals the length of s.
  const QString q = QString::fromLatin1(s.data(), static_cast<int>(s.size()));
  const int w = fm.horizontalAdvance(q);
  const int h = fm.height() + fm.leading();
  // The whole field is written opaque: its blanks too hide what lies under them.
  p_.fillRect(QRect(x, y, w, h), rgb(background));
  p_.setPen(rgb(colour));
  // drawText places the baseline, so the ascent is added to y to put the top of the text at y.
  p_.drawText(x, y + fm.ascent(), q);
  right = x + w;
  bottom = y + h;
}

void QtDrwCanvas::band(int colour, int background, int l, int t, int r, int b) {
  QPen p(rgb(colour));
  p.setStyle(Qt::DotLine);
  p_.setPen(p);
  p_.setBrush(Qt::NoBrush);
  // The gaps of the dotted pen take the background colour.
  const Qt::BGMode mode = p_.backgroundMode();
  // The mode and the brush are put back at the end, because later calls on the same painter would
  // otherwise inherit the opaque background.
  const QBrush back = p_.background();
  p_.setBackgroundMode(Qt::OpaqueMode);
  p_.setBackground(QBrush(rgb(background)));
  p_.drawRect(gdi_rect(l, t, r, b));
  p_.setBackgroundMode(mode);
  p_.setBackground(back);
}

// Works only on a canvas that was given a saved image and paints on a QImage. draw_tables passes
// nullptr, so a drawing from the tables leaves the kept copy alone.
void QtDrwCanvas::save_under(int l, int t, int r, int b) {
  // A copy of the picture as shown, not of the last drawing from the tables:
  // what was drawn since (the segments of a line being placed) comes back
  // with the restore.
  if (saved_ == nullptr || p_.device() == nullptr || p_.device()->devType() != QInternal::Image) return;
  // The device type test above is what makes this cast valid. The copied area includes r and b: l
  // = 10 and r = 20 keep 11 columns, and restore_under builds its area the same way.
  const auto* shown = static_cast<const QImage*>(p_.device());
  *saved_ = shown->copy(QRect(QPoint(l, t), QPoint(r, b)));
}

void QtDrwCanvas::restore_under(int l, int t, int r, int b) {
  if (saved_ == nullptr || saved_->isNull()) return;
  // The saved copy from its top-left corner, as much of it as the area takes.
  const QRect area = QRect(QPoint(l, t), QPoint(r, b));
  // The area may differ in size from the one saved. Clipping to the saved image keeps a larger
  // area from asking for pixels that were never kept.
  const QRect from = QRect(QPoint(0, 0), area.size()).intersected(saved_->rect());
  const QPainter::CompositionMode mode = p_.compositionMode();
  // Source mode replaces the pixels outright instead of blending the copy with what lies there.
  p_.setCompositionMode(QPainter::CompositionMode_Source);
  p_.drawImage(area.topLeft(), *saved_, from);
  p_.setCompositionMode(mode);
}

DrawingWindow::DrawingWindow(QWidget* parent) : QAbstractScrollArea(parent) {
  // Closing does not delete the widget by itself. DRAWING_OPEN_WINDOW turns this on for a window
  // that has no MDI area around it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Without tracking, Qt sends moves only while a button is held, and DRW_MOUSE_MOVE would not see
  // the pointer in between.
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The vertical bar follows its thumb; the horizontal one only where it is released.
  horizontalScrollBar()->setTracking(false);
  // The horizontal bar answers its arrows, its page areas and its thumb;
  // its menu's "Left edge" and "Right edge" leave it where it is.
  SCROLL_BY_BARS_ONLY(this);
  // Setting the bars from sync_scrollbars also emits valueChanged. syncing_ stops that from coming
  // back as a scroll request.
  auto moved = [this] {
    if (syncing_) return;
    DRW_SCROLL_TO(horizontalScrollBar()->value(), verticalScrollBar()->value());
  };
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, moved);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, moved);
  update_cursor(false);
}

DrawingWindow::~DrawingWindow() { DRW_WINDOW_CLOSED(); }

// Brings the bars in line with the diagram's scroll state. The bars count in scroll units and
// DRW_SCROLL_X and DRW_SCROLL_Y in pixels: if the unit were 10, an offset of 250 would stand at
// 25.
void DrawingWindow::sync_scrollbars() {
  syncing_ = true;
  const int unit = DRW_SCROLL_UNIT;
  // The range goes before the value, because setValue clamps to the range in force and would cut
  // off a position that only the new range allows.
  horizontalScrollBar()->setRange(0, DRW_SCROLL_MAX_X());
  horizontalScrollBar()->setPageStep(std::max(1, DRW_CLIENT_W / unit));
  horizontalScrollBar()->setValue(DRW_SCROLL_X / unit);
  verticalScrollBar()->setRange(0, DRW_SCROLL_MAX_Y());
  verticalScrollBar()->setPageStep(std::max(1, DRW_CLIENT_H / unit));
  verticalScrollBar()->setValue(DRW_SCROLL_Y / unit);
  syncing_ = false;
}

// Draws nothing itself. The next paint, overlay or picture() call finds the picture stale and
// renders it, so several requests in a row cost one drawing.
void DrawingWindow::redraw() {
  dirty_ = true;
  viewport()->update();
}

QImage DrawingWindow::draw_tables() const {
  const QSize size = viewport()->size();
  // A painter cannot work on an empty image, so an empty viewport gets a single pixel.
  QImage drawing(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_RGB32);
  // Entry 41 is the one the preferences dialog offers as the background colour.
  drawing.fill(rgb(COLOR[41]));
  QPainter painter(&drawing);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QtDrwCanvas canvas(painter, nullptr);
  DRW_PAINT(&canvas, {0, 0, drawing.width(), drawing.height()});
  return drawing;
}

void DrawingWindow::render() {
  shown_.show_drawing(draw_tables());
  dirty_ = false;
}

// The size test catches a changed viewport even when redraw() was not called. An empty viewport is
// compared as 1 x 1, as draw_tables makes it; otherwise it would count as stale for ever.
bool DrawingWindow::stale() const {
  const QSize size = viewport()->size();
  return dirty_ || shown_.shown().size() != (size.isEmpty() ? QSize(1, 1) : size);
}

// Renders first when stale, so copying and printing do not depend on a paint event having come
// since the last change.
QImage DrawingWindow::picture() {
  if (stale()) render();
  return shown_.shown();
}

// Runs f with DRW_DC aimed at the shown image. A stale picture is rendered first, or the next
// paint would replace what f drew. The canvas lives only inside the lambda, so DRW_DC is cleared
// before it goes and nothing may keep the pointer.
template <class F>
void DrawingWindow::with_overlay(F&& f) {
  if (stale()) render();
  shown_.draw(viewport(), viewport()->rect(), [&](QPainter& painter) {
    QtDrwCanvas canvas(painter, &saved_);
    DRW_DC = &canvas;
    f();
    DRW_DC = nullptr;
  });
}

void DrawingWindow::paintEvent(QPaintEvent* event) {
  if (stale()) {
    render();
  } else if (!shown_.not_asked(event).isEmpty()) {
    // A repaint the window did not ask for draws from the tables where it
    // repaints: bands, rubber bands and dragged outlines there are gone.
    shown_.set_drawing(draw_tables());
  }
  shown_.paint(viewport(), event);
}

void DrawingWindow::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The diagram learns the new size first, then the bars are set from its state, and last the
  // picture is marked for drawing at that size.
  DRW_SIZE(viewport()->width(), viewport()->height());
  sync_scrollbars();
  redraw();
}

namespace {
// Packs buttons and modifiers into the mk bits the DRW_ mouse calls take. In a release event Qt no
// longer lists the released button, so DRW_LBUTTON_UP gets flags without LBUTTON.
int flags_of(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  int f = 0;
  if (buttons & Qt::LeftButton) f |= mk::LBUTTON;
  if (buttons & Qt::RightButton) f |= mk::RBUTTON;
  if (buttons & Qt::MiddleButton) f |= mk::MBUTTON;
  if (mods & Qt::ShiftModifier) f |= mk::SHIFT;
  if (mods & Qt::ControlModifier) f |= mk::CONTROL;
  return f;
}
}  // namespace

// pressed matters only outside edit mode, where the open hand closes while the left button is
// down. In edit mode the arrow stays.
void DrawingWindow::update_cursor(bool pressed) {
  if (DRW_EDIT_MODE) {
    viewport()->setCursor(Qt::ArrowCursor);
  } else {
    viewport()->setCursor(pressed ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  }
}

void DrawingWindow::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const int flags = flags_of(e->buttons(), e->modifiers());
  if (e->button() == Qt::LeftButton) {
    update_cursor(true);
    with_overlay([&] { DRW_LBUTTON_DOWN(p.x(), p.y(), flags); });
  } else if (e->button() == Qt::RightButton) {
    with_overlay([&] { DRW_RBUTTON_DOWN(p.x(), p.y()); });
  }
}

void DrawingWindow::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const int flags = flags_of(e->buttons(), e->modifiers());
  with_overlay([&] { DRW_MOUSE_MOVE(p.x(), p.y(), flags); });
}

void DrawingWindow::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const int flags = flags_of(e->buttons(), e->modifiers());
  if (e->button() == Qt::LeftButton) {
    update_cursor(false);
    with_overlay([&] { DRW_LBUTTON_UP(p.x(), p.y(), flags); });
  } else if (e->button() == Qt::RightButton) {
    with_overlay([&] { DRW_RBUTTON_UP(p.x(), p.y()); });
    // The menu opens after with_overlay has returned. Its exec runs an event loop in which this
    // window may have to paint, and by then the overlay's painter is gone and DRW_DC is null.
    if (DRW_EDIT_MODE) popup(e->globalPosition().toPoint());
  }
}

void DrawingWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt delivers the second press of a double click here instead of to mousePressEvent, so
  // DRW_LBUTTON_DOWN is not called for it, though the release that follows still calls
  // DRW_LBUTTON_UP.
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  with_overlay([&] { DRW_DOUBLE_CLICK(p.x(), p.y()); });
}

void DrawingWindow::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    // Delete takes the same path as the menu item and gets no overlay canvas, unlike the arrow
    // keys, whose nudges draw on the shown image.
    case Qt::Key_Delete: command(cmd::DRAW_DELETE); return;
    case Qt::Key_Left: with_overlay([] { DRW_NUDGE(-1, 0); }); return;
    case Qt::Key_Right: with_overlay([] { DRW_NUDGE(1, 0); }); return;
    case Qt::Key_Up: with_overlay([] { DRW_NUDGE(0, -1); }); return;
    case Qt::Key_Down: with_overlay([] { DRW_NUDGE(0, 1); }); return;
    default:
      // Other keys do nothing here; Page Up and Page Down do not scroll.
      e->accept();
  }
}

void DrawingWindow::focusInEvent(QFocusEvent* e) {
  // The focus repaints nothing: what the mouse drew stays.
  e->accept();
  MENU_DRAWING_WINDOW_ITEMS(true);
  // Text-box tips are wider while the drawing has the focus.
  TOOLTIP_SET_MAX_WIDTH(500);
}

void DrawingWindow::focusOutEvent(QFocusEvent* e) {
  e->accept();
  TOOLTIP_SET_MAX_WIDTH(100);
}

bool DrawingWindow::viewportEvent(QEvent* e) {
  // The window's own context menu comes from the right-button release.
  if (e->type() == QEvent::ContextMenu) return true;
  if (e->type() == QEvent::ToolTip) {
    // A text box names its element; the newest box under the point answers.
    auto* help = static_cast<QHelpEvent*>(e);
    // Text boxes are stored in drawing coordinates, so the scroll offset is added to the viewport
    // point: 40 with an offset of 200 is looked up at 240.
    const int x = help->pos().x() + DRW_SCROLL_X, y = help->pos().y() + DRW_SCROLL_Y;
    for (int i = TXBOXD.count(); i >= 1; --i) {
      const DRAW_TEXT_BOX& b = TXBOXD[i];
      if (b.LEFT <= x && x <= b.RIGHT && b.TOP <= y && y <= b.BOTTOM) {
        // TTTEXT shares its index with TXBOXD. The label is a copy, so cutting its trailing blanks
        // leaves the table as it is.
        std::string label = TTTEXT[static_cast<std::size_t>(i)];
        while (!label.empty() && label.back() == ' ') label.pop_back();
        TOOLTIP_SHOW(help->globalPos(), QString::fromStdString(label), viewport());
        return true;
      }
    }
    // With no box under the pointer, a tip still showing from an earlier box is taken down.
    QToolTip::hideText();
    return true;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// Each action carries its command id as data, and the one chosen goes through command(), so the
// menu needs no handling of its own.
void DrawingWindow::popup(QPoint global) {
  QMenu menu(this);
  struct Item {
    const char* text;
    int id;
  };
  const Item places[] = {{"Bus", cmd::DRAW_BUS},
                         {"Transmission Line", cmd::DRAW_LINE},
                         {"Transformer", cmd::DRAW_TRANSFORMER},
                         {"Generator", cmd::DRAW_GENERATOR},
                         {"Series Capacitor", cmd::DRAW_SERIES_CAPACITOR},
                         {"Load", cmd::DRAW_LOAD},
                         {"DC Link", cmd::DRAW_DC_LINK},
                         {"Variable Shunt", cmd::DRAW_VARIABLE_SHUNT},
                         {"Fixed Shunt", cmd::DRAW_FIXED_SHUNT},
                         {"Output Variable", cmd::DRAW_OUTPUT_LABEL}};
  QMenu* insert = menu.addMenu("Insert");
  for (const Item& i : places) insert->addAction(i.text)->setData(i.id);
  menu.addAction("Delete")->setData(cmd::DRAW_DELETE);
  menu.addAction("Select All")->setData(cmd::DRWWND_SELECT_ALL);
  menu.addAction("Clear All")->setData(cmd::DRWWND_CLEAR_ALL);
  menu.addAction("Add Node")->setData(cmd::DRWWND_ADD_NODE);
  QAction* associate = menu.addAction("Associate");
  associate->setData(cmd::DRWWND_ASSOCIATE);
  associate->setEnabled(false);
  menu.addSeparator();
  menu.addAction("Zoom In")->setData(cmd::DRWWND_ZOOM_IN);
  menu.addAction("Zoom Out")->setData(cmd::DRWWND_ZOOM_OUT);
  menu.addSeparator();
  menu.addAction("Copy")->setData(cmd::DRWWND_COPY);
  menu.addAction("Print")->setData(cmd::DRWWND_PRINT);
  menu.addAction("Save")->setData(cmd::DRWWND_SAVE);
  menu.addAction("Preferences")->setData(cmd::DRWWND_PREFERENCES);
  // exec returns null when the menu is dismissed without a choice.
  if (QAction* chosen = menu.exec(global)) command(chosen->data().toInt());
}

// The result tells whether the id belongs to this window, not whether the work was done: a refused
// command or a cancelled file dialog still returns true.
bool DrawingWindow::command(int id) {
  bool done = true;
  switch (id) {
    case cmd::TB_VIEW_EDIT_MODE:
      DRW_CMD_TOGGLE_MODE();
      // The toggle changes DRW_EDIT_MODE, which decides between arrow and hand, so the cursor is
      // chosen again after it.
      update_cursor(false);
      break;
    case cmd::DRAW_BUS: case cmd::TB_INSERT_BUS: DRW_CMD_PLACE(drwkind::BUS); break;
    case cmd::DRAW_LINE: case cmd::TB_INSERT_LINE: DRW_CMD_PLACE(drwkind::LINE); break;
    case cmd::DRAW_GENERATOR: case cmd::TB_INSERT_GENERATOR: DRW_CMD_PLACE(drwkind::GENERATOR); break;
    case cmd::DRAW_FIXED_SHUNT: case cmd::TB_INSERT_FIXED_SHUNT: DRW_CMD_PLACE(drwkind::FSHUNT); break;
    case cmd::DRAW_VARIABLE_SHUNT: case cmd::TB_INSERT_VARIABLE_SHUNT: DRW_CMD_PLACE(drwkind::VSHUNT); break;
    case cmd::DRAW_TRANSFORMER: case cmd::TB_INSERT_TRANSFORMER: DRW_CMD_PLACE(drwkind::TRANSFORMER); break;
    case cmd::DRAW_LOAD: case cmd::TB_INSERT_LOAD: DRW_CMD_PLACE(drwkind::LOAD); break;
    case cmd::DRAW_SERIES_CAPACITOR: case cmd::TB_INSERT_SERIES_CAPACITOR: DRW_CMD_PLACE(drwkind::SERIES_CAP); break;
    case cmd::DRAW_DC_LINK: case cmd::TB_INSERT_DC_LINK: DRW_CMD_PLACE(drwkind::DCLINK); break;
    case cmd::DRAW_OUTPUT_LABEL: case cmd::TB_INSERT_OUTPUT_LABEL: DRW_CMD_PLACE(drwkind::TEXTBOX); break;
    case cmd::DRAW_DELETE: DRW_CMD_DELETE(); break;
    case cmd::DRAW_ZOOM_IN: case cmd::TB_ZOOM_IN: case cmd::DRWWND_ZOOM_IN: DRW_CMD_ZOOM_IN(); break;
    case cmd::DRAW_ZOOM_OUT: case cmd::TB_ZOOM_OUT: case cmd::DRWWND_ZOOM_OUT: DRW_CMD_ZOOM_OUT(); break;
    case cmd::DRWWND_SELECT_ALL: DRW_CMD_SELECT_ALL(); break;
    case cmd::DRWWND_CLEAR_ALL: DRW_CMD_CLEAR_ALL(); break;
    case cmd::DRWWND_ADD_NODE: DRW_CMD_ADD_NODE(); break;
    case cmd::FILE_PRINT: case cmd::TB_PRINT: case cmd::DRWWND_PRINT:
      if (!DRW_CMD_REFUSED()) print();
      break;
    case cmd::TB_COPY: case cmd::DRWWND_COPY: case cmd::ACCEL_COPY:
      if (!DRW_CMD_REFUSED()) copy();
      break;
    case cmd::DRWWND_PREFERENCES:
      if (DRW_CMD_REFUSED()) break;
      DRAWING_PREFERENCES_DIALOG(this);
      redraw();
      break;
    case cmd::DRWWND_SAVE: {
      if (DRW_CMD_REFUSED()) break;
      std::string name;
      // A loaded drawing is saved under its own name without asking. Otherwise the frame's dialog
      // has to supply one, and a hook that is not set or a dialog that returns false ends the
      // command with nothing saved.
      if (FILE_KIND_LOADED("DRW")) {
        name = FILE_KIND_NAME("DRW").trimmed();
      } else if (!FRAME_HOOKS().file_save_dialog || !FRAME_HOOKS().file_save_dialog("*.drw", name)) {
        break;
      }
      // Override cursors stack, so each set needs its restore: leaving between these two calls
      // would keep the wait cursor on.
      QApplication::setOverrideCursor(Qt::WaitCursor);
      int status = 0;
      CASE_FILE_SAVE(status, name);
      QApplication::restoreOverrideCursor();
      break;
    }
    default:
      done = false;
  }
  // The commands that change the picture ask for their own repaint (delete,
  // select all, clear all, zoom, preferences); the others leave it as it is,
  // so leaving edit mode keeps the selection marks until the next paint.
  return done;
}

void DrawingWindow::copy() { QApplication::clipboard()->setImage(picture()); }

void DrawingWindow::print() { PRINT_BITMAP(this, picture()); }

bool DrawingWindow::print_pdf(const QString& file) {
  return PRINT_BITMAP_TO_PDF(file, picture());
}

DrawingWindow* DRAWING_WINDOW() { return g_window.data(); }

// Returns 1 when a window was opened, and 0 when one exists already or the area gave no child for
// it.
int DRAWING_OPEN_WINDOW(QMdiArea* area) {
  if (g_window) return 0;
  auto* window = new DrawingWindow;
  g_window = window;
  // The tool bar's drawing buttons act on this window from now on.
  TOOLBAR_ENABLE_DRAWING();
  // Only the last part of the path goes into the title: cases/north.drw shows as north.drw.
  const std::string title =
      FILE_KIND_LOADED("DRW") ? std::filesystem::path(FILE_KIND_NAME("DRW").trimmed()).filename().string() : "Untitle";
  // Handles count up from 1 and are not reused, so a reopened window gets a new number.
  const int handle = g_next_handle++;
  // Without an area the widget is a top-level window that nothing else owns. It deletes itself on
  // close, which clears g_window and lets a later call open another.
  if (area == nullptr) {
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->setWindowTitle(QString::fromStdString(title));
    DRW_WINDOW_CREATED(handle);
    window->show();
    return 1;
  }
  QMdiSubWindow* sub = MDI_CHILD_ATTACH_WINDOW(area, window, "MDIClass", title);
  if (sub == nullptr) return 0;
  // Tied to the destruction of the sub-window, so the menu is put right however the child goes.
  // The lambda captures nothing and so cannot touch a widget that is already gone.
  QObject::connect(sub, &QObject::destroyed, [] {
    // The frame's item loses its mark and the drawing items grey.
    MENU_ITEM_CHECK(cmd::VIEW_DRAWING_EDITOR, false);
    MENU_DRAWING_WINDOW_ITEMS(false);
  });
  DRW_WINDOW_CREATED(handle);
  sub->show();
  return 1;
}

void DRAWING_WINDOWS_INSTALL(QMdiArea* area) {
  g_area = area;
  DRW_STATE_RESET();
  // Qt widgets may be created only on the GUI thread, so the opening is passed through GUI_CALL.
  DRW_WINDOW_HOOKS.open_window = [] { ui::GUI_CALL([] { DRAWING_OPEN_WINDOW(g_area); }); };
  // The hooks stay set when the window closes, so this one and the next two test g_window before
  // using it.
  DRW_WINDOW_HOOKS.invalidate = [] {
    if (g_window) g_window->redraw();
  };
  DRW_WINDOW_HOOKS.scrollbars = [] {
    if (g_window) g_window->sync_scrollbars();
  };
  DRW_WINDOW_HOOKS.set_title = [](const std::string& t) {
    if (!g_window) return;
    // In an MDI area the title bar belongs to the sub-window around this widget, which is its
    // parent. A window standing alone has no parent and takes the title itself.
    QWidget* w = g_window->parentWidget() != nullptr ? g_window->parentWidget() : g_window.data();
    w->setWindowTitle(QString::fromStdString(t));
  };
  DRW_WINDOW_HOOKS.dialog_open = [] { return IS_TRUE(DIALOG_OPEN_FLAG.load()); };
  DRAWING_DIALOGS_LINK();
  DRW_WINDOW_HOOKS.warning = [](std::string_view caption, std::string_view text) {
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, caption, text);
  };
}

}  // namespace kelvora::gui
