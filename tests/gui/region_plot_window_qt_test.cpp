// The security-region plot windows on the offscreen platform: a region of
// eight directions recorded through the region curves and drawn where the
// layout rules put it (the edges in their colours, the operating point, the
// legend), the point tips, the pointer position in MW, and the opening of
// the three windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QFocusEvent>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "../fixtures/qt_app.h"
#include "drawing_recorder.h"
#include "screen_marks.h"
#include "assessment/secreg/secreg_curves.h"
#include "assessment/secreg/secreg_edges.h"
#include "assessment/secreg/secreg_report.h"
#include "gui/region_plot_window.h"
#include "plots/plot_prefs.h"
#include "plots/region_plot.h"
#include "shell/menu_ids.h"
#include "steady/cpf_group.h"

namespace kelvora::gui {
namespace {

constexpr QRgb kLightGrey = 0xFFC0C0C0;  // window background
constexpr QRgb kWhite = 0xFFFFFFFF;      // plotting area
constexpr QRgb kBlue = 0xFF0000FF;       // voltage-stability edge (trajectory 1)
constexpr QRgb kRed = 0xFFFF0000;        // thermal edge (trajectory 2)
constexpr QRgb kGreen = 0xFF00FF00;      // voltage-violation edge (trajectory 3)
constexpr QRgb kGrey = 0xFF808080;       // operating point (trajectory 9)
constexpr QRgb kCyan = 0xFF00FFFF;       // legend of the first edge (trajectory 7)

// The top of the plot area: 4 fs whatever the font.
int area_top(int fs) { return 4 * fs; }

// Slot 1 of 600 x 400 by the layout rules, worked by hand: fs 14, area
// (59, 56)-(586, 358); G1 332.5..800 MW (0.95 (500 - 100 - 50)), G2 0..400 MW.
int px_of(double g1) { return 59 + static_cast<int>((g1 - 332.5) * 527.0 / 467.5); }
int py_of(double g2) { return area_top(14) + static_cast<int>((400.0 - g2) * (358.0 - area_top(14)) / 400.0); }

using testing_gui::DrawingRecorder;
using testing_gui::DrawnText;

// The texts SREG_DRAW draws for slot k at a client size of w x h.
std::vector<DrawnText> texts_drawn(int k, int w, int h, GRAF_RECORD* drawn = nullptr) {
  const GrafTable g = SREG_CURVES_SNAPSHOT();
  GRAF_RECORD r = g[static_cast<std::size_t>(k - 1)];
  r.CLIENTW = w;
  r.CLIENTH = h;
  SREG_PREFS_APPLY();
  DrawingRecorder dev(w, h);
  {
    QPainter p(&dev);
    SREG_DRAW(p, r, g, k);
  }
  if (drawn != nullptr) *drawn = r;
  return dev.texts;
}

class RegionPlotQt : public ::testing::Test {
 protected:
  void SetUp() override {
    testqt::ensure_qt_app();
    SREG_PREFS_PATH_SET(std::filesystem::temp_directory_path() / ("sregpref_none_" + std::to_string(::getpid())));
    PLOT_COLOR_TABLE_DEFAULTS(SREG_COLOR);
    SREG_CURVES_CLEAR();
    const char* names[3] = {"NORTH", "SOUTH", "EAST"};
    const double pg[3] = {500.0, 300.0, 200.0}, pmax[3] = {800.0, 400.0, 250.0};
    for (int g = 1; g <= 3; ++g) {
      GROUP[g].NAME = names[g - 1];
      GROUP[g].PG = pg[g - 1];
      GROUP[g].PGMAX = pmax[g - 1];
      GROUP[g].PGMIN = 0.0;
    }
    SREG_CURVES_INIT("IEEE14");
    record_region();
  }
  void TearDown() override {
    for (RegionPlotWindow* w : SREG_WINDOWS()) delete w;
    int st = 0;
    SECREG_EDGES_FREE(SECREG_VSA2, st);
    SECREG_SET_NDIRECTIONS(0);
    SECREG_UI_HOOKS = SecregUiHooks{};
    for (int g = 1; g <= 3; ++g) GROUP[g] = GROUP_REC{};
    SREG_CURVES_CLEAR();
    SREG_PREFS_PATH_SET({});
  }

  // Eight directions 45 degrees apart in the G1-G2 plane, the operating
  // point inside: the voltage-stability edge 80 MW out, the thermal edge
  // 50 MW, the voltage-violation edge 65 MW; G3 takes 40 % of the change.
  // The thermal edge of direction 1 may lie elsewhere (beyond the stability edge).
  static void record_region(double thermal_dir1 = 50.0) {
    SECREG_METHOD& m = SECREG_VSA2;
    SECREG_SET_NDIRECTIONS(8);
    m.NCTG = 0;
    int st = 0;
    SECREG_EDGES_INIT(m, st);
    m.OPPG1 = 500.0;
    m.OPPG2 = 300.0;
    m.OPPG3 = 200.0;
    auto put = [](EDGE_RECORD& e, int d, double r, const std::string& label) {
      const double a = (d - 1) * M_PI / 4.0;
      e.DIST = r;
      e.PG1 = 500.0 + r * std::cos(a);
      e.PG2 = 300.0 + r * std::sin(a);
      e.PG3 = 200.0 - 0.4 * r * (std::cos(a) + std::sin(a));
      e.LABEL = label;
    };
    SECREG_UI_HOOKS.process_count = [] { return 2; };
    SECREG_UI_HOOKS.plots_repaint = [] {};
    SECREG_UI_HOOKS.status = [](const std::string&) {};
    for (int d = 1; d <= 8; ++d) {
      for (EDGE_ARRAY* a : {&m.VSEDGE, &m.TLEDGE, &m.VVEDGE}) put((*a)(1, d), d, 0.0, "");
      put(m.VSEDGE(2, d), d, 80.0, "#" + std::to_string(d) + " VS out");
      put(m.TLEDGE(2, d), d, d == 1 ? thermal_dir1 : 50.0, d == 5 ? "None" : "#" + std::to_string(d) + " TL out");
      put(m.VVEDGE(2, d), d, 65.0, "#" + std::to_string(d) + " VV out");
      SECREG_REGION_PLOT(m, d);
    }
  }
  static void save(RegionPlotWindow& w, const char* name) {
    // Pictures for a look by eye, when a folder is named for them.
    if (const char* dir = std::getenv("KELVORA_SCREENS_DIR")) w.picture().save(QString(dir) + "/" + name);
  }
};

TEST_F(RegionPlotQt, EdgesOperatingPointAndLegendLandOnTheirPixels) {
  RegionPlotWindow w(1);
  w.resize(600, 400);
  const QImage img = w.picture().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(img.size(), QSize(600, 400));
  save(w, "region-g1-g2.png");
  EXPECT_EQ(img.pixel(3, 3), kLightGrey);
  EXPECT_EQ(img.pixel(70, 330), kWhite);        // plot area outside the region
  EXPECT_EQ(img.pixel(px_of(500), py_of(300)), kGrey);   // operating point
  EXPECT_EQ(img.pixel(px_of(520), py_of(300)), kRed);    // 20 MW out: inside the thermal edge
  EXPECT_EQ(img.pixel(px_of(573), py_of(300)), kBlue);   // 73 MW out: inside the stability edge only
  EXPECT_EQ(img.pixel(px_of(565), py_of(300)), kGreen);  // the voltage-violation crossing of direction 1
  EXPECT_EQ(img.pixel(px_of(500), py_of(372)), kBlue);   // direction 3, straight up G2
  EXPECT_EQ(img.pixel(px_of(500), py_of(228)), kBlue);   // direction 7, down
  // The thermal crossing of direction 5 labelled "None" has its marker too,
  // filled in the thermal colour: 3 pixels left of it, outside the thermal
  // area, over the stability area.
  EXPECT_EQ(img.pixel(px_of(450) - 3, py_of(300)), kRed);
  EXPECT_EQ(img.pixel(px_of(450) - 6, py_of(300)), kBlue);
  // The legend line at fs = 14 from the top, its entries 140 pixels apart
  // from x = 61: texts in trajectory colours 7 (cyan), 8 (the background's
  // grey), 3 (green) and 9 (grey), no markers; the note line below it, from
  // y = 28, in green.
  auto count = [&img](QRgb colour, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < std::min(x1, 600); ++x) n += img.pixel(x, y) == colour;
    return n;
  };
  EXPECT_GT(count(kCyan, 61, 201, 14, 28), 0);
  EXPECT_GT(count(kGreen, 341, 481, 14, 28), 0);
  EXPECT_GT(count(kGrey, 481, 600, 14, 28), 0);
  EXPECT_EQ(count(kBlue, 0, 600, 0, 40), 0);
  EXPECT_EQ(count(kRed, 0, 600, 0, 40), 0);
  EXPECT_GT(count(kGreen, 61, 600, 28, 40), 0);
  // The area and scales of the drawing went into the store.
  const GRAF_RECORD r = SREG_CURVES_SNAPSHOT()[0];
  EXPECT_EQ(r.XORG, 59);
  EXPECT_EQ(r.YEND, 358);
  EXPECT_FLOAT_EQ(r.XSCALE, 527.0f / 467.5f);

  // The other planes show the same region in their own groups.
  RegionPlotWindow w2(2), w3(3);
  w2.resize(600, 400);
  w3.resize(600, 400);
  save(w2, "region-g1-g3.png");
  save(w3, "region-g2-g3.png");
  EXPECT_EQ(SREG_CURVES_SNAPSHOT()[2].XNAME.trimmed(), "SOUTH");
}

// The plot area is the rectangle (59, 56)-(586, 358) with its right and
// bottom edges left out: framed on columns 59 and 585 and rows 56 and 357,
// and nothing of the curves or the operating point on column 586 or row 358.
// An operating point placed 2 pixels past the right end of the G1 axis (and
// one 2 pixels below the bottom of the G2 axis) shows only its part inside.
TEST_F(RegionPlotQt, PlotAreaLeavesOutItsRightAndBottomEdges) {
  RegionPlotWindow w(1);
  w.resize(600, 400);
  const QImage img = w.picture().convertToFormat(QImage::Format_ARGB32);
  constexpr QRgb kBlack = 0xFF000000;
  EXPECT_EQ(img.pixel(59, 230), kBlack);
  EXPECT_EQ(img.pixel(585, 150), kBlack);
  EXPECT_EQ(img.pixel(586, 150), kLightGrey);
  EXPECT_EQ(img.pixel(300, 56), kBlack);
  EXPECT_EQ(img.pixel(300, 357), kBlack);
  EXPECT_EQ(img.pixel(300, 358), kLightGrey);
  EXPECT_EQ(img.pixel(584, 150), kWhite);
  EXPECT_EQ(img.pixel(300, 356), kWhite);

  const GrafTable g = SREG_CURVES_SNAPSHOT();
  GRAF_RECORD r = g[0];
  r.CLIENTW = 600;
  r.CLIENTH = 400;
  SREG_PREFS_APPLY();
  const float xscale = 527.0f / (r.XMAX - r.XMIN);
  const float yscale = (358.0f - 56.0f) / (r.YMAX - r.YMIN);
  struct Case {
    float x, y;
    int inside_x, inside_y, outside_x, outside_y;
  };
  const Case cases[] = {
      {r.XMAX + 2.5f / xscale, r.YMIN + 0.45f * (r.YMAX - r.YMIN), 585, 222, 586, 222},
      {r.XMIN + 0.75f * (r.XMAX - r.XMIN), r.YMIN - 2.5f / yscale, 454, 357, 454, 358},
  };
  for (const Case& c : cases) {
    GRAF_RECORD d = r;
    d.OPX = c.x;
    d.OPY = c.y;
    QImage pic(600, 400, QImage::Format_ARGB32);
    pic.fill(Qt::black);
    {
      QPainter p(&pic);
      SREG_DRAW(p, d, g, 1);
    }
    EXPECT_EQ(pic.pixel(c.inside_x, c.inside_y), kGrey) << c.inside_x << "," << c.inside_y;
    EXPECT_EQ(pic.pixel(c.outside_x, c.outside_y), kLightGrey) << c.outside_x << "," << c.outside_y;
  }
}

// Tick marks and grid lines run from their first point up to their last,
// which they leave out, as the area does its right column and bottom row:
// the first inner x tick (x = 59 + 527 / 7 = 134) marks rows 355 to 358,
// not 354; the grid lines stop at row 357 and column 585. The grid drawn
// in a colour of its own to tell its dots from the window.
TEST_F(RegionPlotQt, TicksAndGridLinesLeaveOutTheirLastPixel) {
  const GrafTable g = SREG_CURVES_SNAPSHOT();
  GRAF_RECORD r = g[0];
  r.CLIENTW = 600;
  r.CLIENTH = 400;
  SREG_PREFS_APPLY();
  SREG_DRAW_COLORS.GRID_COLOR = 0x00FF00FF;  // magenta, as a colour reference
  constexpr QRgb kBlack = 0xFF000000;
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "ticks");
    GRAF_RECORD d = r;
    d.XGRID = d.YGRID = grid ? L_TRUE : L_FALSE;
    QImage pic(600, 400, QImage::Format_ARGB32);
    pic.fill(Qt::black);
    {
      QPainter p(&pic);
      SREG_DRAW(p, d, g, 1);
    }
    if (grid) {
      EXPECT_EQ(pic.pixel(134, 358), kLightGrey);
      EXPECT_EQ(pic.pixel(586, 257), kLightGrey);
    } else {
      EXPECT_EQ(pic.pixel(134, 354), kWhite);
      for (int y = 355; y <= 358; ++y) EXPECT_EQ(pic.pixel(134, y), kBlack) << y;
    }
  }
  SREG_PREFS_APPLY();
}

// Markers are the circles in the boxes (x - 4, y - 4)-(x + 4, y + 4) that
// leave out their right column and bottom row: the operating point's
// (grey, inside the thermal area) reaches 4 pixels left and up of its
// pixel and 3 right and down.
TEST_F(RegionPlotQt, MarkersLeaveOutTheRightAndBottomEdgesOfTheirBox) {
  RegionPlotWindow w(1);
  w.resize(600, 400);
  const QImage img = w.picture().convertToFormat(QImage::Format_ARGB32);
  const GRAF_RECORD r = SREG_CURVES_SNAPSHOT()[0];
  int x = 0, y = 0;
  SREG_MW_TO_PIXEL(r, r.OPX, r.OPY, x, y);
  EXPECT_EQ(img.pixel(x - 4, y), kGrey);
  EXPECT_EQ(img.pixel(x + 3, y), kGrey);
  EXPECT_EQ(img.pixel(x + 4, y), kRed);
  EXPECT_EQ(img.pixel(x, y - 4), kGrey);
  EXPECT_EQ(img.pixel(x, y + 3), kGrey);
  EXPECT_EQ(img.pixel(x, y + 4), kRed);
  EXPECT_EQ(img.pixel(x - 5, y), kRed);
}

// The texts above and below the plot area, by the layout rules worked by
// hand for four window widths (height 400): fs, L = 4 fs + 3, the area's
// top 4 fs and bottom 400 - 3 fs; the title at (L, 3 fs - 2), the x name at
// (W/2 - 10, bottom + fs + 4), the legend entries 10 fs apart from L + 2
// on the line at fs, its note at (L + 2, 2 fs). Texts are drawn in that
// order, on opaque cells of the window background; the title and x name in
// the text colour, the legend in trajectory colours 7, 8, 3 (with the note)
// and 9, at the defaults cyan, light grey, green and grey.
TEST_F(RegionPlotQt, HeaderTextsStandWhereTheLayoutPutsThemInTheirColours) {
  struct Case {
    int width, fs, left, top, bottom;
    QPoint title, xname, note;
    int legend_x[4];
  };
  const Case cases[] = {
      {600, 14, 59, 56, 358, {59, 40}, {290, 376}, {61, 28}, {61, 201, 341, 481}},
      {400, 12, 51, 48, 364, {51, 34}, {190, 380}, {53, 24}, {53, 173, 293, 413}},
      {200, 10, 43, 40, 370, {43, 28}, {90, 384}, {45, 20}, {45, 145, 245, 345}},
      {100, 8, 35, 32, 376, {35, 22}, {40, 388}, {37, 16}, {37, 117, 197, 277}},
  };
  const QColor black(0, 0, 0), light_grey(192, 192, 192), cyan(0, 255, 255), green(0, 255, 0), grey(128, 128, 128);
  const QString title = QString("Basecase:     IEEE14") + QString(20, ' ');
  const QString legend[4] = {"VS Limit      ", "TL Limit      ", "VD Limit(*)   ", "OP Point      "};
  const QColor legend_colour[4] = {cyan, light_grey, green, grey};
  const QString note = QString("(*) No curve = whole region violated") + QString(4, ' ');
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    GRAF_RECORD drawn;
    const std::vector<DrawnText> t = texts_drawn(1, c.width, 400, &drawn);
    // The plot area went into the record.
    EXPECT_EQ(drawn.XORG, c.left);
    EXPECT_EQ(drawn.YORG, c.top);
    EXPECT_EQ(drawn.YEND, c.bottom);
    ASSERT_GE(t.size(), 7u);
    struct Want {
      QString text;
      QPoint at;
      QColor pen;
    };
    const Want want[7] = {
        {title, c.title, black},
        {QString("NORTH") + QString(9, ' '), c.xname, black},
        {legend[0], {c.legend_x[0], c.fs}, legend_colour[0]},
        {legend[1], {c.legend_x[1], c.fs}, legend_colour[1]},
        {legend[2], {c.legend_x[2], c.fs}, legend_colour[2]},
        {note, c.note, green},
        {legend[3], {c.legend_x[3], c.fs}, legend_colour[3]},
    };
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE("text " + std::to_string(i));
      EXPECT_EQ(t[static_cast<std::size_t>(i)].text, want[i].text);
      EXPECT_EQ(t[static_cast<std::size_t>(i)].top_left, want[i].at);
      EXPECT_EQ(t[static_cast<std::size_t>(i)].pen, want[i].pen);
      EXPECT_EQ(t[static_cast<std::size_t>(i)].background, light_grey);
      EXPECT_TRUE(t[static_cast<std::size_t>(i)].opaque);
    }
  }
  // The legend follows the trajectory colours the user chose.
  SREG_COLOR[12] = 0x00FF00FF;  // trajectory 7: magenta
  const std::vector<DrawnText> t = texts_drawn(1, 600, 400);
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[2].pen, QColor(255, 0, 255));
  PLOT_COLOR_TABLE_DEFAULTS(SREG_COLOR);
}

TEST_F(RegionPlotQt, PointTipsAndThePointerPositionInMegawatts) {
  RegionPlotWindow w(1);
  w.resize(600, 400);
  w.picture();
  // 24 crossings; the thermal one labelled "None" has no tip.
  ASSERT_EQ(w.tips().size(), 23u);
  const QPoint vertex(px_of(580), py_of(300));  // direction 1's stability crossing
  bool found = false;
  for (const RegionTip& t : w.tips()) {
    if (t.text == "#1 VS out ") {
      found = true;
      EXPECT_TRUE(t.area.contains(vertex));
      // The tip area is the marker's box (x - 4, y - 4)-(x + 4, y + 4)
      // without its right column and bottom row.
      EXPECT_EQ(t.area.width(), 8);
      EXPECT_EQ(t.area.height(), 8);
    }
  }
  EXPECT_TRUE(found);

  // Only the window that had the focus last shows the pointer position.
  RegionPlotWindow other(2);
  other.resize(600, 400);
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(&other, &focus);
  EXPECT_EQ(SREG_FOCUS_SLOT(), 2);
  w.pointer_at(QPoint(px_of(600), py_of(250)));
  EXPECT_TRUE(w.coord_line().isEmpty());
  QApplication::sendEvent(&w, &focus);
  EXPECT_EQ(SREG_FOCUS_SLOT(), 1);
  w.pointer_at(QPoint(px_of(600), py_of(250)));
  double x = 0.0, y = 0.0;
  ASSERT_EQ(std::sscanf(w.coord_line().toLatin1().constData(), "x = %lf y = %lf", &x, &y), 2);
  EXPECT_NEAR(x, 600.0, 1.0);  // one pixel is 0.89 MW of G1 and 1.32 MW of G2
  EXPECT_NEAR(y, 250.0, 1.4);
  w.pointer_at(QPoint(5, 5));
  EXPECT_EQ(w.coord_line(), QString(50, ' '));
  // A repaint of every region window (after each direction of a run, or
  // new colours) draws the plot over the line; the next move shows it.
  w.pointer_at(QPoint(px_of(600), py_of(250)));
  ASSERT_FALSE(w.coord_line().trimmed().isEmpty());
  w.redraw();
  EXPECT_TRUE(w.coord_line().isEmpty());
  w.pointer_at(QPoint(px_of(600), py_of(250)));
  EXPECT_FALSE(w.coord_line().trimmed().isEmpty());
  // A narrow window shows no position.
  w.resize(200, 300);
  w.picture();
  w.pointer_at(QPoint(60, 100));
  EXPECT_TRUE(w.coord_line().isEmpty());
}

TEST_F(RegionPlotQt, LosingTheFocusShowsWhereThePointerWasLast) {
  RegionPlotWindow w(1);
  w.resize(600, 400);
  w.picture();
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(&w, &in);
  const auto mw_of = [&w] {
    double x = 0.0, y = 0.0;
    EXPECT_EQ(std::sscanf(w.coord_line().toLatin1().constData(), "x = %lf y = %lf", &x, &y), 2);
    return std::pair<double, double>(x, y);
  };
  const auto move = [&w](QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  };
  move(QPoint(px_of(600), py_of(250)), Qt::NoButton);
  EXPECT_NEAR(mw_of().first, 600.0, 1.0);
  // A drag with the left button alone records the position, the line stays.
  move(QPoint(px_of(500), py_of(200)), Qt::LeftButton);
  EXPECT_NEAR(mw_of().first, 600.0, 1.0);
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&w, &out);
  EXPECT_NEAR(mw_of().first, 500.0, 1.0);
  EXPECT_NEAR(mw_of().second, 200.0, 1.4);
  // A left press records it too; a right one does not.
  const QPoint pressed(px_of(550), py_of(300));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(pressed), QPointF(w.mapToGlobal(pressed)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
  const QPoint right(px_of(450), py_of(150));
  QMouseEvent rpress(QEvent::MouseButtonPress, QPointF(right), QPointF(w.mapToGlobal(right)), Qt::RightButton, Qt::RightButton,
                     Qt::NoModifier);
  QApplication::sendEvent(&w, &rpress);
  QApplication::sendEvent(&w, &out);
  EXPECT_NEAR(mw_of().first, 550.0, 1.0);
  EXPECT_NEAR(mw_of().second, 300.0, 1.4);
  // A window that is not the last focused one shows nothing on losing it.
  RegionPlotWindow other(2);
  other.resize(600, 400);
  QApplication::sendEvent(&other, &out);
  EXPECT_TRUE(other.coord_line().isEmpty());
}

// The pointer line is written by the moves and the loss of the focus; a
// repaint the window did not ask for (uncovered, a menu or dialog closed over
// it) takes it away until the next move or loss of the focus.
TEST_F(RegionPlotQt, PointerLineGoesWithARepaintNotAskedFor) {
  RegionPlotWindow w(1);
  w.resize(600, 400);
  w.show();
  QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
  QApplication::sendEvent(&w, &in);
  const QImage plain = testing_gui::on_screen(&w);
  const auto move = [&w](QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  };
  const struct {
    const char* name;
    std::function<void()> act;
    double g1;  // MW of G1 on the line; 0 for no line
  } steps[] = {
      {"move", [&] { move(QPoint(px_of(600), py_of(250)), Qt::NoButton); }, 600.0},
      {"repaint not asked for", [&] { w.repaint(); }, 0.0},
      {"next move", [&] { move(QPoint(px_of(550), py_of(250)), Qt::NoButton); }, 550.0},
      {"left drag", [&] { move(QPoint(px_of(500), py_of(200)), Qt::LeftButton); }, 550.0},
      {"repaint during the drag", [&] { w.repaint(); }, 0.0},
      {"focus lost", [&] { QApplication::sendEvent(&w, &out); }, 500.0},
      {"focus back", [&] { QApplication::sendEvent(&w, &in); }, 500.0},
      // The line stands below the plotting area's bottom edge (0 MW of G2).
      {"repaint above the line", [&] { w.repaint(QRect(0, 0, w.width(), py_of(0.0))); }, 500.0},
      {"repaint over the line", [&] { w.repaint(QRect(0, py_of(0.0) + 1, w.width(), w.height() - py_of(0.0) - 1)); }, 0.0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    const QRect marks = testing_gui::differing(testing_gui::on_screen(&w), plain);
    if (step.g1 == 0.0) {
      EXPECT_TRUE(marks.isNull()) << marks.x() << "," << marks.y();
      EXPECT_TRUE(w.coord_line().isEmpty());
      continue;
    }
    EXPECT_FALSE(marks.isNull());
    EXPECT_GT(marks.top(), py_of(0.0)) << "below the plot area only";
    double x = 0.0, y = 0.0;
    ASSERT_EQ(std::sscanf(w.coord_line().toLatin1().constData(), "x = %lf y = %lf", &x, &y), 2);
    EXPECT_NEAR(x, step.g1, 1.0);
  }
}

// A move with the left button held leaves the pointer line as it was,
// whatever Alt or the logo key does: only Shift and Ctrl count with the
// button. With Shift or Ctrl, another button or no button the line follows.
TEST_F(RegionPlotQt, AltOrMetaHeldDuringALeftDragLeavesThePointerLine) {
  RegionPlotWindow w(1);
  w.resize(600, 400);
  w.picture();
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(&w, &in);
  const auto move = [&w](QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers mods) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::NoButton, held, mods);
    QApplication::sendEvent(&w, &e);
  };
  const struct {
    const char* name;
    Qt::MouseButtons held;
    Qt::KeyboardModifiers mods;
    double g1;  // MW of G1 the line shows after the move to 500 MW
  } cases[] = {
      {"left", Qt::LeftButton, Qt::NoModifier, 600.0},
      {"left, Alt", Qt::LeftButton, Qt::AltModifier, 600.0},
      {"left, Meta", Qt::LeftButton, Qt::MetaModifier, 600.0},
      {"left, Alt+Meta", Qt::LeftButton, Qt::AltModifier | Qt::MetaModifier, 600.0},
      {"left, Shift", Qt::LeftButton, Qt::ShiftModifier, 500.0},
      {"left, Ctrl", Qt::LeftButton, Qt::ControlModifier, 500.0},
      {"left, Alt+Ctrl", Qt::LeftButton, Qt::AltModifier | Qt::ControlModifier, 500.0},
      {"left and right", Qt::LeftButton | Qt::RightButton, Qt::NoModifier, 500.0},
      {"none, Alt", Qt::NoButton, Qt::AltModifier, 500.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    move(QPoint(px_of(600), py_of(250)), Qt::NoButton, Qt::NoModifier);
    move(QPoint(px_of(500), py_of(200)), c.held, c.mods);
    double x = 0.0, y = 0.0;
    ASSERT_EQ(std::sscanf(w.coord_line().toLatin1().constData(), "x = %lf y = %lf", &x, &y), 2);
    EXPECT_NEAR(x, c.g1, 1.0);
  }
}

TEST_F(RegionPlotQt, OpeningGivesThreeFreshWindowsWithSlotOneActive) {
  QMdiArea area;
  area.resize(900, 700);
  area.show();
  SREG_OPEN_WINDOW(&area);
  ASSERT_EQ(SREG_WINDOWS().size(), 3u);
  ASSERT_EQ(area.subWindowList().size(), 3);
  ASSERT_NE(area.activeSubWindow(), nullptr);
  EXPECT_EQ(area.activeSubWindow()->windowTitle(), "Main Plot: G1 x G2 ");
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(SREG_CURVES_WINDOW_OPEN(k));
  // Opening again replaces them.
  RegionPlotWindow* old = SREG_WINDOWS()[0];
  SREG_OPEN_WINDOW(&area);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(area.subWindowList().size(), 3);
  for (RegionPlotWindow* w : SREG_WINDOWS()) EXPECT_NE(w, old);
  // Closing one clears its slot's flag.
  RegionPlotWindow* extra = nullptr;
  for (RegionPlotWindow* w : SREG_WINDOWS())
    if (w->slot() == 3) extra = w;
  ASSERT_NE(extra, nullptr);
  qobject_cast<QMdiSubWindow*>(extra->parentWidget())->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(SREG_CURVES_WINDOW_OPEN(3));
  EXPECT_TRUE(SREG_CURVES_WINDOW_OPEN(1));
  area.closeAllSubWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window's Preferences: template 4 (red) given to trajectory 1 goes to
// the region plots' own file, and the stability edge is red from the next
// paint on; the time-domain plots' colours stay.
TEST_F(RegionPlotQt, PreferencesRecolourTheRegionPlotsOnly) {
  const auto file = std::filesystem::temp_directory_path() / ("sregpref_dialog_" + std::to_string(::getpid()));
  std::filesystem::remove(file);
  SREG_PREFS_PATH_SET(file);
  ASSERT_EQ(SREG_CREATE_WINDOW(nullptr, 1, "Main Plot: G1 x G2"), 1);
  RegionPlotWindow* w = SREG_WINDOWS().back();
  w->resize(600, 400);
  EXPECT_EQ(w->picture().pixel(px_of(573), py_of(300)), kBlue);
  const std::int32_t td_trajectory1 = PLOT_COLOR[6];
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d == nullptr) {
      ADD_FAILURE() << "no dialog shown";
      return;
    }
    for (int i : {21, 6}) {
      if (auto* b = d->findChild<QPushButton*>(QString("color%1").arg(i))) b->click();
    }
    auto* box = d->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_TRUE(w->command(cmd::PLOTWND_PREFERENCES));
  EXPECT_EQ(SREG_COLOR[6], 255);
  EXPECT_EQ(w->picture().pixel(px_of(573), py_of(300)), kRed);
  EXPECT_EQ(PLOT_COLOR[6], td_trajectory1);
  std::ifstream in(file);
  std::vector<long> lines;
  for (long v = 0; in >> v;) lines.push_back(v);
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[5], 255);
  std::filesystem::remove(file);
  PLOT_COLOR_TABLE_DEFAULTS(SREG_COLOR);
}

// Copy from the window's menu or the keys puts the window's picture on the
// clipboard; a command the window does not have is not taken.
TEST_F(RegionPlotQt, CopyPutsThePictureOnTheClipboard) {
  ASSERT_EQ(SREG_CREATE_WINDOW(nullptr, 1, "Main Plot: G1 x G2"), 1);
  RegionPlotWindow* w = SREG_WINDOWS().back();
  w->resize(600, 400);
  const QImage shown = w->picture().convertToFormat(QImage::Format_ARGB32);
  for (int id : {cmd::PLOTWND_COPY, cmd::ACCEL_COPY}) {
    QApplication::clipboard()->clear();
    ASSERT_TRUE(w->command(id));
    const QImage got = QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(got, shown) << id;
  }
  EXPECT_EQ(shown.pixel(px_of(573), py_of(300)), kBlue);
  w->close();
}

// The pop-up menu is the plot windows' one, every item usable; Export Data
// and Zoom Out are taken and leave the picture as it was.
TEST_F(RegionPlotQt, ThePopUpMenuOffersThePlotWindowsItems) {
  ASSERT_EQ(SREG_CREATE_WINDOW(nullptr, 1, "Main Plot: G1 x G2"), 1);
  RegionPlotWindow* w = SREG_WINDOWS().back();
  w->resize(600, 400);
  const struct {
    const char* text;
    int id;
    bool inert;
  } items[] = {{"Copy", cmd::PLOTWND_COPY, false},
               {"Print", cmd::PLOTWND_PRINT, false},
               {"Export Data", cmd::PLOTWND_EXPORT_DATA, true},
               {"Zoom Out", cmd::PLOTWND_ZOOM_OUT, true},
               {"Preferences", cmd::PLOTWND_PREFERENCES, false}};
  QMenu menu;
  SREG_POPUP_MENU(menu);
  std::vector<QAction*> actions;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) actions.push_back(a);
  ASSERT_EQ(actions.size(), std::size(items));
  const QImage before = w->picture();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(items[i].text);
    EXPECT_EQ(actions[i]->text(), items[i].text);
    EXPECT_EQ(actions[i]->data().toInt(), items[i].id);
    EXPECT_TRUE(actions[i]->isEnabled());
    if (!items[i].inert) continue;
    EXPECT_TRUE(w->command(items[i].id));
    EXPECT_EQ(w->picture(), before);
  }
  w->close();
}


// An operating point in a hole of the region (In crossings 30 MW out on
// every direction, Out ones 80 MW out; a contingency fails at the operating
// point), the voltage-violation edge running along the stability edge (its
// Out crossings copies, labelled "None"): the region is a ring, filled
// between the rays of the last and the first direction too and open in its
// hole, with no edge drawn across it; the voltage edge, drawn last, shows
// over the stability edge along it, markers included.
TEST_F(RegionPlotQt, AHoleAroundTheOperatingPointGivesARingWithoutASeam) {
  SREG_CURVES_INIT("IEEE14");
  SECREG_METHOD& m = SECREG_VSA2;
  for (int d = 1; d <= 8; ++d) {
    const double a = (d - 1) * M_PI / 4.0;
    auto put = [a](EDGE_RECORD& e, double r, const char* label) {
      e.VALID = L_TRUE;
      e.DIST = r;
      e.PG1 = 500.0 + r * std::cos(a);
      e.PG2 = 300.0 + r * std::sin(a);
      e.PG3 = 200.0 - 0.4 * r * (std::cos(a) + std::sin(a));
      e.LABEL = label;
    };
    put(m.VSEDGE(1, d), 30.0, "VS in");
    put(m.VSEDGE(2, d), 80.0, "VS out");
    m.TLEDGE(1, d).VALID = m.TLEDGE(2, d).VALID = L_FALSE;
    put(m.VVEDGE(1, d), 0.0, "None");
    put(m.VVEDGE(2, d), 80.0, "None");
  }
  m.VSOPOK = L_FALSE;
  m.TLOPOK = m.VVOPOK = L_TRUE;
  for (int d = 1; d <= 8; ++d) SECREG_REGION_PLOT(m, d);
  ASSERT_EQ(SREG_CURVES_SNAPSHOT()[0].SORT[0], L_TRUE);
  RegionPlotWindow w(1);
  w.resize(600, 400);
  const QImage img = w.picture().convertToFormat(QImage::Format_ARGB32);
  save(w, "region-ring.png");
  auto at = [&img](double r, double deg) {
    const double a = deg * M_PI / 180.0;
    return img.pixel(px_of(500.0 + r * std::cos(a)), py_of(300.0 + r * std::sin(a)));
  };
  EXPECT_EQ(at(15.0, 0.0), kWhite);     // in the hole
  EXPECT_EQ(at(15.0, 202.5), kWhite);
  for (double deg = 22.5; deg < 360.0; deg += 45.0) EXPECT_EQ(at(55.0, deg), kBlue) << deg;  // between the rays
  // No seam along the first ray, where the ring is filled through: the
  // points between its In and Out crossings lie inside the region.
  EXPECT_EQ(at(55.0, 0.0), kBlue);
  // The voltage-violation curve, drawn after the stability one, puts its
  // markers on the copies of the Out crossings and its outline along them.
  for (int d = 1; d <= 8; ++d) EXPECT_EQ(at(80.0, (d - 1) * 45.0), kGreen) << d;
  const double mx = 500.0 + 40.0 * (1.0 + std::cos(M_PI / 4.0)), my = 300.0 + 40.0 * std::sin(M_PI / 4.0);
  int cyan = 0, green = 0;
  for (int y = py_of(my) - 2; y <= py_of(my) + 2; ++y) {
    for (int x = px_of(mx) - 2; x <= px_of(mx) + 2; ++x) {
      cyan += img.pixel(x, y) == kCyan;
      green += img.pixel(x, y) == kGreen;
    }
  }
  EXPECT_EQ(cyan, 0);
  EXPECT_GT(green, 0);
}

// The grid lines are drawn after the curves: their dots (grid colour, gaps
// in the area's white) cross the filled region instead of hiding under it.
// Slot 1 at 600 x 400: area (59, top)-(586, 358), seven x intervals of 527/7
// pixels (527 / 70), (358 - top) / 50 y intervals.
TEST_F(RegionPlotQt, GridLinesCrossTheFilledRegion) {
  RegionPlotWindow w(1);
  w.resize(600, 400);
  const QImage img = w.picture().convertToFormat(QImage::Format_ARGB32);
  ASSERT_TRUE(IS_TRUE(SREG_CURVES_SNAPSHOT()[0].XGRID));
  ASSERT_TRUE(IS_TRUE(SREG_CURVES_SNAPSHOT()[0].YGRID));
  struct Counts {
    int grid = 0, gap = 0, fill = 0;
  };
  auto add = [&img](Counts& n, int x, int y) {
    const QRgb c = img.pixel(x, y);
    n.grid += c == kLightGrey;
    n.gap += c == kWhite;
    n.fill += c == kBlue || c == kRed;
  };
  // The third x tick, 59 + 2 * 527 / 7 = 209 (G1 465.6 MW), runs through the
  // thermal area between G2 285 and 315 MW.
  Counts column;
  for (int y = py_of(315); y <= py_of(285); ++y) add(column, 209, y);
  EXPECT_GT(column.grid, 0);
  EXPECT_GT(column.gap, 0);
  EXPECT_EQ(column.fill, 0);
  // The inner y tick nearest G2 300 MW, between G1 510 and 525 MW (clear of
  // the operating point's marker), inside the stability area.
  const int top = area_top(14), ny = (358 - top) / 50;
  int row = -1;
  double g2 = 0.0;
  for (int k = 1; k < ny; ++k) {
    const int py = static_cast<int>(358.0 - k * static_cast<double>(358 - top) / ny);
    const double v = 400.0 - (py - top) * 400.0 / (358 - top);
    if (row < 0 || std::abs(v - 300.0) < std::abs(g2 - 300.0)) {
      row = py;
      g2 = v;
    }
  }
  ASSERT_LT(std::abs(g2 - 300.0), 60.0) << g2;
  Counts line;
  for (int x = px_of(510); x <= px_of(525); ++x) add(line, x, row);
  EXPECT_GT(line.grid, 0);
  EXPECT_EQ(line.fill, 0);
}

// The swing group without a limit (99999 MW): its axis runs from its
// minimum to 99999 MW as the curve store gives it, so that the G1 x G3 and
// G2 x G3 regions (G3 150 to 250 MW) lie on the area's bottom row; a
// thermal area reaching beyond the stability edge covers it there.
// Pictures of the three plots are written.
TEST_F(RegionPlotQt, UnlimitedGroupAxisRunsToItsLimit) {
  GROUP[3].PGMAX = 99999.0;
  SREG_CURVES_INIT("IEEE14");
  record_region(100.0);
  RegionPlotWindow w1(1), w2(2), w3(3);
  RegionPlotWindow* windows[3] = {&w1, &w2, &w3};
  const char* names[3] = {"region-g1-g2-unlimited.png", "region-g1-g3-unlimited.png", "region-g2-g3-unlimited.png"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("slot " + std::to_string(k + 1));
    windows[k]->resize(600, 400);
    const QImage img = windows[k]->picture().convertToFormat(QImage::Format_ARGB32);
    save(*windows[k], names[k]);
    EXPECT_TRUE(img.save(QDir::temp().filePath(QString("kelvora_") + names[k])));
  }
  // G3's axis: from 0 (0.95 (200 - 300 - 100) = -190 is below Pmin 0) to
  // 99999 MW over the area's 302 pixels (56 to 358); its top label is
  // 99999.0 in F8.1, right-adjusted in 9 characters.
  for (int k : {2, 3}) {
    SCOPED_TRACE("slot " + std::to_string(k));
    GRAF_RECORD drawn;
    const std::vector<DrawnText> t = texts_drawn(k, 600, 400, &drawn);
    EXPECT_FLOAT_EQ(drawn.YMIN, 0.0f);
    EXPECT_FLOAT_EQ(drawn.YMAX, 99999.0f);
    EXPECT_FLOAT_EQ(drawn.YSCALE, 302.0f / 99999.0f);
    EXPECT_FLOAT_EQ(SREG_CURVES_SNAPSHOT()[static_cast<std::size_t>(k - 1)].YSCALE, 302.0f / 99999.0f);
    bool top_label = false;
    for (const DrawnText& d : t) top_label = top_label || (d.text == "  99999.0" && d.top_left == QPoint(14, 56 - 7));
    EXPECT_TRUE(top_label);
    // The operating point, G3 200 MW: 56 + (99999 - 200) 302 / 99999 = 357.4.
    int ox = 0, oy = 0;
    SREG_MW_TO_PIXEL(drawn, drawn.OPX, 200.0f, ox, oy);
    EXPECT_EQ(oy, 357);
  }
  // Slot 1 has no G3 axis: G1 from 0 (the swing could take up all of it)
  // to 800 MW.
  EXPECT_FLOAT_EQ(SREG_CURVES_SNAPSHOT()[0].XSCALE, 527.0f / 800.0f);
  // Direction 1: the stability crossing 80 MW out lies inside the thermal
  // area, which is drawn after the stability curve and its markers.
  const QImage img = w1.picture().convertToFormat(QImage::Format_ARGB32);
  int cx = 0, cy = 0;
  SREG_MW_TO_PIXEL(SREG_CURVES_SNAPSHOT()[0], 580.0f, 300.0f, cx, cy);
  EXPECT_EQ(img.pixel(cx, cy), kRed);
}

}  // namespace
}  // namespace kelvora::gui
