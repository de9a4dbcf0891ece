// A plot window on the offscreen platform: a known curve drawn where the
// layout rules put it, the frame and backgrounds in their colours, zoom by a
// dragged rectangle and back, the legend, and the picture saved and printed.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QFontMetrics>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <unistd.h>

#include "../fixtures/qt_app.h"
#include "drawing_recorder.h"
#include "screen_marks.h"
#include "../plots/plot_fixture.h"
#include "gui/plot_window.h"
#include "plots/plot_geometry.h"
#include "plots/plot_prefs.h"
#include "shell/menu_ids.h"
#include "../fixtures/file_size_limit.h"

namespace kelvora::gui {
namespace {

using plottest::add_graph;
using plottest::make_set;

constexpr QRgb kBlue = 0xFF0000FF;       // trajectory 1 (0xFF0000 as blue, green, red)
constexpr QRgb kRed = 0xFFFF0000;        // trajectory 2
constexpr QRgb kLightGrey = 0xFFC0C0C0;  // window background
constexpr QRgb kWhite = 0xFFFFFFFF;      // plotting area
constexpr QRgb kBlack = 0xFF000000;

class PlotWindowQt : public ::testing::Test {
 protected:
  void SetUp() override {
    testqt::ensure_qt_app();
    PLOT_PREFS_FILE_SET(std::filesystem::temp_directory_path() / ("plotpref_none_" + std::to_string(::getpid())));
    PLOT_COLOR_DEFAULTS();
    PLOT_PREFS_APPLY();
    // y = t over t = 0..10 s in 1001 rows, and a flat 2.0 as curve 2.
    make_set(2, 1001, [](int r, int c) {
      const float t = 0.01F * static_cast<float>(r - 1);
      return c == 0 ? t : (c == 1 ? t : 2.0F);
    });
    graph_ = add_graph("Rotor angles", {1, 2});
    PLOT_NEW_TDS_CURVES();
    window_ = std::make_unique<PlotWindow>(graph_);
    window_->resize(600, 400);
  }
  void TearDown() override { PLOT_PREFS_FILE_SET({}); }

  int graph_ = 0;
  std::unique_ptr<PlotWindow> window_;
};

using testing_gui::DrawingRecorder;
using testing_gui::DrawnText;

// The layout rules worked by hand for 600 x 400: area x 51..500, y 32..342;
// x 0..10 s (44.9 pixels a second), y -0.1..10.1 (1 % margin: 310/10.2).
int px_of(double t) { return 51 + static_cast<int>(t * 44.9); }
int py_of(double y) { return 32 + static_cast<int>((10.1 - y) * (310.0 / 10.2)); }

TEST_F(PlotWindowQt, KnownCurveFrameAndBackgroundsLandOnTheirPixels) {
  const QImage img = window_->picture().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(img.size(), QSize(600, 400));
  EXPECT_EQ(img.pixel(3, 3), kLightGrey);
  EXPECT_EQ(img.pixel(560, 380), kLightGrey);
  // The frame: left and top edges black, inside white.
  EXPECT_EQ(img.pixel(51, 150), kBlack);
  EXPECT_EQ(img.pixel(300, 32), kBlack);
  EXPECT_EQ(img.pixel(499, 150), kBlack);
  EXPECT_EQ(img.pixel(300, 341), kBlack);
  EXPECT_EQ(img.pixel(400, 60), kWhite);
  // Curve 1 passes through its samples: t = 4 and t = 7.3.
  EXPECT_EQ(img.pixel(px_of(4.0), py_of(4.0)), kBlue);
  EXPECT_EQ(img.pixel(px_of(7.3), py_of(7.3)), kBlue);
  // Curve 2, flat at 2.0, crosses curve 1 at t = 2; away from it (and from
  // the grid lines at every sixth of the 10 s), red.
  EXPECT_EQ(img.pixel(px_of(7.0), py_of(2.0)), kRed);
  EXPECT_EQ(img.pixel(px_of(7.0), py_of(2.0) - 3), kWhite);
  // The legend: the titles beside the area in their curves' colours.
  int blue = 0, red = 0;
  for (int y = 32; y < 32 + 2 * 16 + 2; ++y)
    for (int x = 503; x < 600; ++x) {
      blue += img.pixel(x, y) == kBlue;
      red += img.pixel(x, y) == kRed;
    }
  EXPECT_GT(blue, 10);
  EXPECT_GT(red, 10);
  // Tick labels below the area and left of it are written in the text colour.
  int dark_below = 0, dark_left = 0;
  for (int y = 346; y < 362; ++y)
    for (int x = 35; x < 100; ++x) dark_below += qGray(img.pixel(x, y)) < 80;
  for (int y = 330; y < 350; ++y)
    for (int x = 0; x < 50; ++x) dark_left += qGray(img.pixel(x, y)) < 80;
  EXPECT_GT(dark_below, 10);
  EXPECT_GT(dark_left, 10);
}

// The Y labels are written in the window's font from its left edge, one at
// each tick, the middle of a line of the font at the tick: whatever their
// width and the font installed, each tick's rows carry ink near the
// window's left edge, and a label as wide as 100000 and more (nine
// asterisks, as F9.3 writes it) carries its ink there too.
TEST_F(PlotWindowQt, YLabelsStandAtTheWindowsLeftEdgeAtEachTick) {
  struct Range {
    float low, high;
  };
  const Range ranges[] = {{-0.1F, 10.1F}, {-1500.0F, 0.0F}, {-12.25F, 3.5F}, {0.0F, 2.5e6F}, {-600000.0F, 0.0F}};
  const QSize sizes[] = {QSize(600, 400), QSize(400, 300), QSize(240, 200)};
  for (const QSize size : sizes) {
    for (const Range r : ranges) {
      SCOPED_TRACE(std::to_string(size.width()) + " wide, " + std::to_string(r.low) + " to " + std::to_string(r.high));
      window_->resize(size);
      PLT_REC& g = PLT(graph_);
      g.YMIN_VIEW = r.low;
      g.YMAX_VIEW = r.high;
      window_->redraw();
      const QImage img = window_->picture().convertToFormat(QImage::Format_ARGB32);
      if (const char* dir = std::getenv("KELVORA_PICTURES"))
        img.save(QString("%1/ylabels_%2_%3.png").arg(dir).arg(size.width()).arg(static_cast<int>(r.low)));
      const PlotLayout l = PLOT_LAYOUT(size.width(), size.height());
      const std::vector<PlotTick> ticks = PLOT_Y_TICKS(g, l);
      ASSERT_EQ(ticks.size(), static_cast<std::size_t>(l.ny) + 1);
      for (std::size_t t = 0; t < ticks.size(); ++t) {
        EXPECT_EQ(ticks[t].text.size(), 9U) << ticks[t].text;
        const int py = ticks[t].pos;
        int ink = 0;
        for (int y = std::max(py - l.fh / 2, 0); y < std::min(py + l.fh / 2 + 2, img.height()); ++y)
          for (int x = 0; x < l.left - 2; ++x) ink += qGray(img.pixel(x, y)) < 128;
        EXPECT_GT(ink, 4) << "label " << t;
      }
    }
  }
}

// The header texts of a drawing, whatever the font: the whole 30-character
// title FH + 2 above the area, the first 14 characters of the x axis's
// title FH + 4 below it 30 pixels left of its right edge, and the legend's
// 14-character titles from 2 below the area's top, FH apart, each in its
// curve's colour. A font taller than FH does not move them. The areas are
// the layout rules worked by hand for each size class.
struct HeaderCase {
  QSize size;
  int fh, left, top, right, bottom;
};

std::vector<DrawnText> drawing_texts(int graph, QSize size, std::vector<QRect>* frames = nullptr) {
  PLT_REC& g = PLT(graph);
  g.CLIENT_WIDTH = size.width();
  g.CLIENT_HEIGHT = size.height();
  PLOT_PREFS_APPLY();
  DrawingRecorder dev(size.width(), size.height());
  {
    QPainter p(&dev);
    PLOT_DRAW(p, graph);
  }
  if (frames != nullptr) *frames = dev.black_frames;
  return dev.texts;
}

TEST_F(PlotWindowQt, TitleAxisLabelAndLegendStandFHApartWhateverTheFont) {
  CVP(1).title = "Curve gjpqy";
  const HeaderCase cases[] = {{QSize(240, 200), 12, 39, 24, 170, 154},
                              {QSize(400, 300), 14, 45, 28, 315, 248},
                              {QSize(600, 400), 16, 51, 32, 500, 342}};
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + " wide");
    const std::vector<DrawnText> texts = drawing_texts(graph_, c.size);
    ASSERT_GE(texts.size(), 4U);
    EXPECT_EQ(texts[0].text, QString("Rotor angles") + QString(18, ' '));
    EXPECT_EQ(texts[0].top_left, QPoint(c.left, c.top - c.fh - 2));
    EXPECT_EQ(texts[0].pen.rgb(), kBlack);
    EXPECT_EQ(texts[1].text, QString("Time (s)      "));
    EXPECT_EQ(texts[1].top_left, QPoint(c.right - 30, c.bottom + c.fh + 4));
    EXPECT_EQ(texts[2].text, QString("Curve gjpqy   "));
    EXPECT_EQ(texts[2].top_left, QPoint(c.right + 3, c.top + 2));
    EXPECT_EQ(texts[2].pen.rgb(), kBlue);
    EXPECT_EQ(texts[3].text, QString("Curve 2       "));
    EXPECT_EQ(texts[3].top_left, QPoint(c.right + 3, c.top + 2 + c.fh));
    EXPECT_EQ(texts[3].pen.rgb(), kRed);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(texts[i].opaque) << i;
      EXPECT_EQ(texts[i].background.rgb(), kLightGrey) << i;
    }
  }
}

// The area is framed once, before the ticks or grid lines, which run over
// its edges; nothing frames it again after them.
TEST_F(PlotWindowQt, AreaIsFramedOnceBeforeTheGrid) {
  for (const bool grid : {true, false}) {
    SCOPED_TRACE(grid ? "grid" : "ticks");
    PLT(graph_).GRID_X = PLT(graph_).GRID_Y = grid ? -1 : 0;
    std::vector<QRect> frames;
    drawing_texts(graph_, QSize(600, 400), &frames);
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].left(), 51);
    EXPECT_EQ(frames[0].top(), 32);
  }
}

// The readout line, FH + 4 below the area from its left edge: 80 blanks
// that clear it, then the text when there is one, in the nearest curve's
// colour with the legend on, else in trajectory colour 1. A window 250
// pixels wide or less has no readout line.
TEST_F(PlotWindowQt, ReadoutLineIsClearedWithEightyBlanksBeforeItsText) {
  struct Case {
    QSize size;
    bool legend;
    QString text;
    int curve;
    int fh, left, bottom;  // 0 fh: nothing written
    QRgb colour;
  };
  const QString readout = "Time =     4.0000 y =      4.0000";
  const Case cases[] = {{QSize(600, 400), true, readout, 2, 16, 51, 342, kRed},
                        {QSize(600, 400), true, "", 2, 16, 51, 342, kRed},
                        {QSize(600, 400), false, readout, 2, 16, 51, 342, kBlue},
                        {QSize(400, 300), true, readout, 1, 14, 45, 248, kBlue},
                        {QSize(240, 200), true, readout, 1, 0, 0, 0, kBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + " wide, \"" + c.text.toStdString() + "\"");
    PLT(graph_).LEGEND = c.legend ? -1 : 0;
    drawing_texts(graph_, c.size);  // places the area
    DrawingRecorder dev(c.size.width(), c.size.height());
    {
      QPainter p(&dev);
      PLOT_CURSOR_READOUT_DRAW(p, graph_, c.text, c.curve);
    }
    if (c.fh == 0) {
      EXPECT_TRUE(dev.texts.empty());
      continue;
    }
    ASSERT_EQ(dev.texts.size(), c.text.isEmpty() ? 1U : 2U);
    EXPECT_EQ(dev.texts[0].text, QString(80, ' '));
    if (!c.text.isEmpty()) {
      EXPECT_EQ(dev.texts[1].text, c.text);
    }
    for (const DrawnText& t : dev.texts) {
      EXPECT_EQ(t.top_left, QPoint(c.left, c.bottom + c.fh + 4));
      EXPECT_EQ(t.pen.rgb(), c.colour);
      EXPECT_TRUE(t.opaque);
      EXPECT_EQ(t.background.rgb(), kLightGrey);
    }
  }
}

// A plot window opens as a child of usable size: three quarters of the
// frame's area, so the graph is drawn in the largest size class.
TEST_F(PlotWindowQt, OpensAtADefaultChildSizeOfTheArea) {
  QMdiArea area;
  area.resize(1200, 800);
  area.show();
  ASSERT_EQ(PLOT_OPEN_WINDOW(&area, graph_, "Rotor angles"), 1);
  QApplication::processEvents();
  ASSERT_FALSE(PLOT_WINDOWS().empty());
  PlotWindow* w = PLOT_WINDOWS().back();
  const QSize viewport = area.viewport()->size();
  EXPECT_GE(w->width(), viewport.width() / 2);
  EXPECT_GE(w->height(), viewport.height() / 2);
  EXPECT_GT(w->width(), 500);
  auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
  ASSERT_NE(sub, nullptr);
  EXPECT_LE(sub->geometry().right(), viewport.width());
  EXPECT_LE(sub->geometry().bottom(), viewport.height());
  // In a small frame it still opens big enough to read.
  area.resize(300, 200);
  ASSERT_EQ(PLOT_OPEN_WINDOW(&area, graph_, "Rotor angles"), 1);
  QApplication::processEvents();
  EXPECT_GE(PLOT_WINDOWS().back()->width(), 250);
  for (QMdiSubWindow* s : area.subWindowList()) s->close();
  QApplication::processEvents();
}

TEST_F(PlotWindowQt, DraggedRectangleZoomsAndZoomOutRestores) {
  window_->picture();
  // A drag from (t 2, y 6) to (t 6, y 1.5).
  window_->drag_zoom(QPoint(px_of(2.0), py_of(6.0)), QPoint(px_of(6.0), py_of(1.5)));
  const PLT_REC& p = PLT(graph_);
  EXPECT_NEAR(p.XMIN_VIEW, 2.0, 0.03);
  EXPECT_NEAR(p.XMAX_VIEW, 6.0, 0.03);
  EXPECT_NEAR(p.YMIN_VIEW, 1.5, 0.04);
  EXPECT_NEAR(p.YMAX_VIEW, 6.0, 0.04);
  // The curve now runs corner to corner: t = 4 sits near the middle.
  const QImage img = window_->picture().convertToFormat(QImage::Format_ARGB32);
  int x = 0, y = 0;
  PLOT_VALUE_TO_POINT(p, 4.0F, 4.0F, x, y);
  EXPECT_NEAR(x, 51 + 449 / 2, 4);
  EXPECT_EQ(img.pixel(x, y), kBlue);
  // A drag shorter than 11 pixels in one direction keeps the view.
  window_->drag_zoom(QPoint(100, 100), QPoint(300, 108));
  EXPECT_NEAR(p.XMIN_VIEW, 2.0, 0.03);
  window_->zoom_out();
  EXPECT_FLOAT_EQ(p.XMIN_VIEW, 0.0F);
  EXPECT_FLOAT_EQ(p.XMAX_VIEW, 10.0F);
  EXPECT_FLOAT_EQ(p.YMAX_VIEW, p.YMAX_PLOT);
}

// A left drag zooms to its box whatever Alt or the logo key does while it
// moves: only Shift and Ctrl count with the button. A move with Shift or
// Ctrl held ends the drag, and the release then zooms nothing.
TEST_F(PlotWindowQt, AltOrMetaHeldDuringADragStillZooms) {
  const PLT_REC& p = PLT(graph_);
  const QPoint from(px_of(2.0), py_of(6.0));
  const QPoint to(px_of(6.0), py_of(1.5));
  const auto send = [this](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                           Qt::KeyboardModifiers mods) {
    QMouseEvent e(type, QPointF(at), QPointF(window_->mapToGlobal(at)), button, held, mods);
    QApplication::sendEvent(window_.get(), &e);
  };
  const struct {
    const char* name;
    Qt::KeyboardModifiers held;
    bool zooms;
  } cases[] = {
      {"nothing", Qt::NoModifier, true},
      {"Alt", Qt::AltModifier, true},
      {"Meta", Qt::MetaModifier, true},
      {"Alt+Meta", Qt::AltModifier | Qt::MetaModifier, true},
      {"Shift", Qt::ShiftModifier, false},
      {"Ctrl", Qt::ControlModifier, false},
      {"Alt+Shift", Qt::AltModifier | Qt::ShiftModifier, false},
      {"Ctrl+Meta", Qt::ControlModifier | Qt::MetaModifier, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_->zoom_out();
    window_->picture();
    ASSERT_FLOAT_EQ(p.XMIN_VIEW, 0.0F);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, c.held);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, c.held);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, c.held);
    if (c.zooms) {
      // The box of the drag, as in the zoom by hand above.
      EXPECT_NEAR(p.XMIN_VIEW, 2.0, 0.03);
      EXPECT_NEAR(p.XMAX_VIEW, 6.0, 0.03);
      EXPECT_NEAR(p.YMIN_VIEW, 1.5, 0.04);
      EXPECT_NEAR(p.YMAX_VIEW, 6.0, 0.04);
    } else {
      EXPECT_FLOAT_EQ(p.XMIN_VIEW, 0.0F);
      EXPECT_FLOAT_EQ(p.XMAX_VIEW, 10.0F);
    }
  }
}

// The zoom rectangle is drawn by the moves of a left drag only, never at the
// press; a repaint the window did not ask for takes it away, and the next
// move draws it again. A move with Shift held ends the drag and leaves the
// rectangle on the screen while the readout line changes under the area; a
// release within 10 pixels puts back what the rectangle covered.
TEST_F(PlotWindowQt, ZoomRectangleComesWithTheMovesAndGoesWithARepaint) {
  window_->show();
  const QImage plain = testing_gui::on_screen(window_.get());
  const int line_top = 342 + 16 + 4;  // the readout line below the area
  const auto send = [this](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(at), QPointF(window_->mapToGlobal(at)), button, held, mods);
    QApplication::sendEvent(window_.get(), &e);
  };
  const QPoint a(px_of(5.0), py_of(9.0)), b(px_of(8.0), py_of(7.5)), c(px_of(7.0), py_of(6.5));
  const QPoint on_flat(px_of(3.0), py_of(2.0)), on_flat_later(px_of(4.0), py_of(2.0));
  const QPoint near(a + QPoint(30, 5));
  const struct {
    const char* name;
    std::function<void()> act;
    QRect box;     // the rectangle shown; null for none
    bool readout;  // text on the readout line
  } steps[] = {
      {"press, then a repaint", [&] { send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton); window_->repaint(); },
       QRect(), false},
      {"first move", [&] { send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton); }, QRect(a, b), false},
      {"repaint not asked for", [&] { window_->repaint(); }, QRect(), false},
      {"next move", [&] { send(QEvent::MouseMove, c, Qt::NoButton, Qt::LeftButton); }, QRect(a, c), false},
      {"move with Shift", [&] { send(QEvent::MouseMove, on_flat, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier); },
       QRect(a, c), true},
      {"readout changes", [&] { send(QEvent::MouseMove, on_flat_later, Qt::NoButton, Qt::NoButton); }, QRect(a, c), true},
      {"release after the drag ended", [&] { send(QEvent::MouseButtonRelease, on_flat_later, Qt::LeftButton, Qt::NoButton); },
       QRect(a, c), true},
      {"repaint with both", [&] { window_->repaint(); }, QRect(), false},
      {"short drag", [&] {
         send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
         send(QEvent::MouseMove, near, Qt::NoButton, Qt::LeftButton);
       }, QRect(a, near), false},
      {"release within 10 pixels", [&] { send(QEvent::MouseButtonRelease, near, Qt::LeftButton, Qt::NoButton); }, QRect(),
       false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    const QImage shown = testing_gui::on_screen(window_.get());
    const QRect marks = testing_gui::differing(shown.copy(0, 0, shown.width(), line_top), plain);
    const QRect line = testing_gui::differing(shown.copy(0, line_top, shown.width(), shown.height() - line_top),
                                              plain.copy(0, line_top, plain.width(), plain.height() - line_top));
    if (step.box.isNull()) {
      EXPECT_TRUE(marks.isNull()) << marks.x() << "," << marks.y() << " " << marks.width() << "x" << marks.height();
    } else {
      const QRect box = step.box.normalized();
      EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(marks)) << marks.x() << "," << marks.y();
      EXPECT_GE(marks.width(), box.width() - 2);
      EXPECT_GE(marks.height(), box.height() - 2);
    }
    EXPECT_EQ(!line.isNull(), step.readout);
    EXPECT_FLOAT_EQ(PLT(graph_).XMIN_VIEW, 0.0F) << "no zoom";
  }
}

// The zoom rectangle from the press to the pointer is drawn as the
// rectangle (press, pointer) that leaves out its right column and bottom
// row: its dots reach from the press to one pixel short of the pointer.
TEST_F(PlotWindowQt, ZoomRectangleLeavesOutItsRightAndBottomEdges) {
  window_->show();
  const QImage plain = testing_gui::on_screen(window_.get());
  const auto send = [this](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(window_->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &e);
  };
  const QPoint a(px_of(5.0), py_of(9.0)), b(px_of(8.0), py_of(7.5));
  send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
  const QRect marks = testing_gui::differing(testing_gui::on_screen(window_.get()), plain);
  EXPECT_EQ(marks, QRect(a, b - QPoint(1, 1))) << marks.x() << "," << marks.y() << " " << marks.width() << "x"
                                                << marks.height();
  send(QEvent::MouseButtonRelease, a + QPoint(2, 2), Qt::LeftButton, Qt::NoButton);
}

// A resize draws the whole window again, the readout line with it: the line
// written by the last mouse move is gone until the next move, wherever the
// new layout puts it, and the window shows what a fresh drawing shows.
TEST_F(PlotWindowQt, ResizeDrawsTheReadoutLineBlankUntilTheNextMove) {
  const struct {
    QSize to;
  } cases[] = {{QSize(500, 350)}, {QSize(700, 460)}, {QSize(600, 420)}};
  window_->show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.to.width()) + " x " + std::to_string(c.to.height()));
    window_->resize(600, 400);
    const QImage blank = window_->picture().convertToFormat(QImage::Format_ARGB32);
    const QPoint at(px_of(4.0), py_of(4.0));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(window_->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &move);
    ASSERT_NE(window_->picture().convertToFormat(QImage::Format_ARGB32), blank) << "no readout written";
    window_->resize(c.to);
    const QImage shown = window_->picture().convertToFormat(QImage::Format_ARGB32);
    PlotWindow fresh(graph_);
    fresh.resize(c.to);
    const QImage drawn = fresh.picture().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), drawn.size());
    const int row = PLT(graph_).AREA_BOTTOM + PLOT_LAYOUT(c.to.width(), c.to.height()).fh + 4;
    for (int x = 0; x < shown.width(); ++x) {
      ASSERT_EQ(shown.pixel(x, row + 4), drawn.pixel(x, row + 4)) << "x " << x;
    }
    EXPECT_EQ(shown, drawn);
  }
  window_->hide();
}

// An image saved over an earlier one on a disk that fills part way: the save
// says it failed and the earlier image stays whole.
TEST_F(PlotWindowQt, ImageSaveThatFailsPartWayKeepsTheEarlierImage) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("plot_kept_" + std::to_string(::getpid()) + ".png")).string();
  { std::ofstream(path, std::ios::binary) << "earlier image"; }
  {
    const testfix::FileSizeLimit full(64);
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(window_->save_image(QString::fromStdString(path)));
  }
  std::ifstream in(path, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "earlier image");
  std::filesystem::remove(path);
}

// The same for a PDF print over an earlier file.
TEST_F(PlotWindowQt, PdfPrintThatFailsPartWayKeepsTheEarlierFile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("plot_kept_" + std::to_string(::getpid()) + ".pdf")).string();
  { std::ofstream(path, std::ios::binary) << "earlier print"; }
  {
    const testfix::FileSizeLimit full(512);
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(window_->print_pdf(QString::fromStdString(path)));
  }
  std::ifstream in(path, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "earlier print");
  std::filesystem::remove(path);
}

TEST_F(PlotWindowQt, PictureSavesAsImageAndPrintsToPdf) {
  const std::string base = (std::filesystem::temp_directory_path() / ("plot_" + std::to_string(::getpid()))).string();
  const QString png = QString::fromStdString(base + ".png"), pdf = QString::fromStdString(base + ".pdf");
  ASSERT_TRUE(window_->save_image(png));
  QImage back(png);
  ASSERT_EQ(back.size(), QSize(600, 400));
  EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32).pixel(px_of(4.0), py_of(4.0)), kBlue);
  ASSERT_TRUE(window_->print_pdf(pdf));
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5).startsWith("%PDF-"));
  EXPECT_GT(f.size(), 1000);
  f.close();
  std::filesystem::remove(base + ".png");
  std::filesystem::remove(base + ".pdf");
}

TEST_F(PlotWindowQt, PreferenceColoursReachTheNextDrawing) {
  PLOT_COLOR[2] = 0x00FFFF;  // plotting area yellow (red 255, green 255)
  PLOT_COLOR[6] = 0x0000FF;  // trajectory 1 red
  window_->redraw();
  const QImage img = window_->picture().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(img.pixel(400, 60), 0xFFFFFF00);
  EXPECT_EQ(img.pixel(px_of(4.0), py_of(4.0)), kRed);
  PLOT_COLOR_DEFAULTS();
}

TEST_F(PlotWindowQt, CopyPutsThePictureOnTheClipboard) {
  QApplication::clipboard()->clear();
  ASSERT_TRUE(window_->command(cmd::PLOTWND_COPY));
  const QImage got = QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(got.size(), QSize(600, 400));
  EXPECT_EQ(got.pixel(px_of(4.0), py_of(4.0)), kBlue);
  EXPECT_EQ(got.pixel(5, 5), kLightGrey);
}

// The right-button menu holds exactly the window's own items, in their order,
// separators included ("-" below).
TEST(PlotWindowMenu, PopUpHoldsTheWindowsItemsInOrder) {
  testqt::ensure_qt_app();
  QMenu menu;
  PLOT_POPUP_MENU(menu);
  std::vector<std::pair<QString, int>> got;
  for (QAction* a : menu.actions()) got.emplace_back(a->isSeparator() ? QString("-") : a->text(), a->data().toInt());
  const std::vector<std::pair<QString, int>> want = {
      {"Copy", 4214}, {"-", 0}, {"Print", 4215}, {"Export Data", 4235}, {"-", 0}, {"Zoom Out", 4216}, {"-", 0},
      {"Preferences", 4217}};
  EXPECT_EQ(got, want);
}

// The dialog as the user works it: a template colour picked, then given to
// a field; OK writes the file, Cancel keeps the edit in memory only.
TEST_F(PlotWindowQt, PlottingPreferencesDialogGivesAPickedColourToAField) {
  const auto file = std::filesystem::temp_directory_path() / ("plotpref_dialog_" + std::to_string(::getpid()));
  std::filesystem::remove(file);
  PLOT_PREFS_FILE_SET(file);
  struct Seen {
    QString caption;
    QStringList labels, groups;
    int fields = 0;
  } seen;
  // Clicks the named fields in turn, then the button of the given role.
  const auto work = [&seen](std::vector<int> clicks, QDialogButtonBox::StandardButton button) {
    QTimer::singleShot(0, [&seen, clicks, button] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (d == nullptr) {
        ADD_FAILURE() << "no dialog shown";
        return;
      }
      seen.caption = d->windowTitle();
      seen.labels.clear();
      for (const QLabel* l : d->findChildren<QLabel*>()) seen.labels << l->text();
      seen.groups.clear();
      for (const QGroupBox* g : d->findChildren<QGroupBox*>()) seen.groups << g->title();
      seen.fields = 0;
      for (int i = 1; i <= 40; ++i) seen.fields += d->findChild<QPushButton*>(QString("color%1").arg(i)) != nullptr;
      for (int i : clicks) {
        if (auto* b = d->findChild<QPushButton*>(QString("color%1").arg(i))) {
          b->click();
        } else {
          ADD_FAILURE() << "no field " << i;
        }
      }
      auto* box = d->findChild<QDialogButtonBox*>();
      if (box != nullptr && box->button(button) != nullptr) {
        box->button(button)->click();
      } else {
        ADD_FAILURE() << "no button";
        d->reject();
      }
    });
    PLOT_PREFERENCES_DIALOG(nullptr);
  };

  const std::int32_t template1 = PLOT_COLOR[18], template2 = PLOT_COLOR[19], old7 = PLOT_COLOR[7];
  ASSERT_NE(PLOT_COLOR[6], template1);
  ASSERT_NE(old7, template2);
  work({18, 6}, QDialogButtonBox::Ok);
  EXPECT_EQ(seen.caption, "Plotting Preferences");
  for (const char* t : {"Window Background", "Plotting Area Background", "Grid", "Text", "Title", "1", "12"})
    EXPECT_TRUE(seen.labels.contains(t)) << t;
  EXPECT_EQ(seen.groups, (QStringList{"Window and Frame", "Trajectories", "Template"}));
  EXPECT_EQ(seen.fields, 33);  // 5 frame, 12 trajectories, 16 templates
  EXPECT_EQ(PLOT_COLOR[6], template1);
  // The file: one number a line, trajectory 1 on line 6.
  std::ifstream in(file);
  std::vector<long> lines;
  for (long v = 0; in >> v;) lines.push_back(v);
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[5], template1);
  EXPECT_EQ(lines[6], old7);

  // A field clicked before any template is picked keeps its colour; Cancel
  // leaves the file as it was.
  work({7, 19, 7}, QDialogButtonBox::Cancel);
  EXPECT_EQ(PLOT_COLOR[7], template2);
  std::ifstream again(file);
  std::vector<long> kept;
  for (long v = 0; again >> v;) kept.push_back(v);
  EXPECT_EQ(kept, lines);
  std::filesystem::remove(file);
  PLOT_COLOR_DEFAULTS();
}

}  // namespace
}  // namespace kelvora::gui

namespace kelvora::gui {
namespace {

// Pictures for the eye, written only when KELVORA_PICTURES names a folder.
TEST_F(PlotWindowQt, PicturesOfTheKnownCurve) {
  const char* dir = std::getenv("KELVORA_PICTURES");
  if (dir == nullptr) GTEST_SKIP() << "KELVORA_PICTURES not set";
  window_->resize(800, 500);
  EXPECT_TRUE(window_->save_image(QString(dir) + "/plot_known_curve.png"));
}

}  // namespace
}  // namespace kelvora::gui

#include "steady/cpf.h"

namespace kelvora::gui {
namespace {

// A P-V picture from the two-bus nose curve in closed form, p = sqrt(V^2 - V^4) / x
// with x = 0.5 (upper and lower branch), handed over as a continuation result table.
TEST(PlotWindowPictures, NoseCurveOfTwoBuses) {
  const char* dir = std::getenv("KELVORA_PICTURES");
  if (dir == nullptr) GTEST_SKIP() << "KELVORA_PICTURES not set";
  testqt::ensure_qt_app();
  PLOT_HOOKS_SET({});
  CPF_CURVES = CpfCurves{};
  CPF_CURVES.plot_title = "S x V Curve";
  CPF_CURVES.titles = {"Load(pu)", "        2", "        3"};
  for (int i = 0; i <= 200; ++i) {
    const double v = 1.0 - 0.0035 * i;  // down past the nose at 0.707
    const double p = std::sqrt(std::max(v * v - v * v * v * v, 0.0)) / 0.5;
    CPF_CURVES.rows.push_back({p, v, 0.5 * (1.0 + v)});
  }
  PLOT_SHOW_CPF_RESULT();
  PlotWindow w(1);
  w.resize(800, 500);
  EXPECT_TRUE(w.save_image(QString(dir) + "/plot_pv_curve.png"));
  // As it opens in a frame's area of 1280 x 800.
  QMdiArea area;
  area.resize(1280, 800);
  area.show();
  ASSERT_EQ(PLOT_OPEN_WINDOW(&area, 1, "S x V Curve"), 1);
  QApplication::processEvents();
  EXPECT_TRUE(area.grab().save(QString(dir) + "/plot_pv_curve_opened.png"));
  for (QMdiSubWindow* s : area.subWindowList()) s->close();
  QApplication::processEvents();
}

// A simulation's curve as its window opens in a frame's area of 1280 x 800.
TEST_F(PlotWindowQt, PictureOfASimulationPlotAtItsOpeningSize) {
  const char* dir = std::getenv("KELVORA_PICTURES");
  if (dir == nullptr) GTEST_SKIP() << "KELVORA_PICTURES not set";
  QMdiArea area;
  area.resize(1280, 800);
  area.show();
  ASSERT_EQ(PLOT_OPEN_WINDOW(&area, graph_, "Rotor angles"), 1);
  QApplication::processEvents();
  EXPECT_TRUE(area.grab().save(QString(dir) + "/plot_simulation_opened.png"));
  for (QMdiSubWindow* s : area.subWindowList()) s->close();
  QApplication::processEvents();
}


// A run of 200,000 s, in a full, a half-width and a small window: the x
// ticks cut the run into NX equal intervals, and the labels that F9.3 cannot
// hold (100000 s and on) fill their field with asterisks. The pictures are
// written for the eye.
TEST_F(PlotWindowQt, LongRunTicksAreEqualIntervalsWithAsterisksWhereTooWide) {
  // 2000 rows from 0 to 200,000 s.
  make_set(1, 2000, [](int r, int c) {
    const float t = static_cast<float>(200000.0 * (r - 1) / 1999.0);
    return c == 0 ? t : 1.0F + 0.5F * std::sin(t / 20000.0F);
  });
  const int graph = add_graph("Frequency, 200000 s", {1});
  PLOT_NEW_TDS_CURVES();
  PlotWindow w(graph);
  for (const QSize size : {QSize(900, 500), QSize(450, 400), QSize(240, 200)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " wide");
    w.resize(size);
    const QImage img = w.picture();
    const PLT_REC& g = PLT(graph);
    ASSERT_FLOAT_EQ(g.XMAX_VIEW, 200000.0F);
    const PlotLayout l = PLOT_LAYOUT(size.width(), size.height());
    const std::vector<PlotTick> ticks = PLOT_X_TICKS(g, l);
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(l.nx) + 1);
    for (std::size_t k = 0; k < ticks.size(); ++k) {
      const double value = 200000.0 * static_cast<double>(k) / l.nx;
      if (value < 99999.9995) {
        EXPECT_EQ(ticks[k].text.find('*'), std::string::npos) << ticks[k].text;
        EXPECT_NEAR(std::stod(ticks[k].text), value, 0.02) << ticks[k].text;
      } else {
        EXPECT_EQ(ticks[k].text, "*********") << value;
      }
      EXPECT_EQ(ticks[k].pos, l.left + (l.right - l.left) * static_cast<int>(k) / l.nx);
    }
    EXPECT_EQ(ticks.back().text, "*********");
    EXPECT_TRUE(img.save(QDir::temp().filePath(QString("kelvora_plot_200000s_%1.png").arg(size.width()))));
  }
}

}  // namespace
}  // namespace kelvora::gui
