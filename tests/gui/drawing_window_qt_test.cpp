// The drawing window on the offscreen platform: each kind of symbol drawn
// where its geometry puts it at two zoom levels, the IEEE 14-bus diagram
// drawn with the mouse, and the picture printed to PDF.

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "../diagram/diagram_fixture.h"
#include "../fixtures/qt_app.h"
#include "core/params.h"
#include "network/case_globals.h"
#include "gui/drawing_window.h"
#include "gui/tooltip.h"
#include "screen_marks.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"

namespace kelvora::gui {
namespace {

constexpr int kRed = 0x0000FF;  // 0x00BBGGRR

class DrawingWindowQt : public diagramtest::DiagramTest {
 protected:
  void SetUp() override {
    testqt::ensure_qt_app();
    DiagramTest::SetUp();
    diagramtest::open_ieee14();
    for (int i = 1; i <= 10; ++i) COLOR[i] = kRed;  // every bus of the case is below 100 kV
    window_ = std::make_unique<DrawingWindow>();
    window_->resize(420, 420);
    DRW_WINDOW_CREATED(1);
    DRW_SIZE(window_->viewport()->width(), window_->viewport()->height());
  }
  void TearDown() override {
    window_.reset();
    DiagramTest::TearDown();
  }

  // The smallest rectangle holding every pixel that is not the background.
  QRect ink() {
    const QImage img = window_->picture().convertToFormat(QImage::Format_RGB32);
    const QRgb back = img.pixel(img.width() - 1, img.height() - 1);
    QRect r;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        if (img.pixel(x, y) != back) r = r.united(QRect(x, y, 1, 1));
      }
    }
    return r;
  }
  bool red_near(int x, int y) {
    const QImage img = window_->picture().convertToFormat(QImage::Format_RGB32);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (img.pixel(x + dx, y + dy) == qRgb(255, 0, 0)) return true;
      }
    }
    return false;
  }

  std::unique_ptr<DrawingWindow> window_;
};

// Text is written opaque over its whole 22-character field, blanks included,
// and the selection band's dotted pen fills its gaps with the background.
TEST(DrawingCanvasQt, TextFieldAndBandGapsTakeTheBackground) {
  testqt::ensure_qt_app();
  const int ink = 0x0000FF, back = 0x00FF00;  // red on green, 0x00BBGGRR
  QImage img(400, 200, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter painter(&img);
    QtDrwCanvas canvas(painter, nullptr);
    int right = 0, bottom = 0;
    canvas.text(ink, back, 20, 10, 10, std::string("AB") + std::string(20, ' '), right, bottom);
    // The field reaches past its two letters (measured at the largest size the
    // canvas may take for a 20-pixel cell), so the pixel below is padding.
    QFont largest("Arial");
    largest.setPixelSize(20);
    ASSERT_GT(right - 10, QFontMetrics(largest).horizontalAdvance("AB") + 5);
    // Well inside the padding: the background, not the white under it.
    EXPECT_EQ(img.pixel(right - 5, (10 + bottom) / 2), qRgb(0, 255, 0));
    canvas.band(ink, back, 50, 100, 350, 180);
  }
  // The band (50, 100)-(350, 180) is a rectangle without its right column
  // and bottom row: its top edge covers columns 50 to 349.
  int red = 0, green = 0;
  for (int x = 50; x <= 350; ++x) {
    const QRgb c = img.pixel(x, 100);
    if (c == qRgb(255, 0, 0)) ++red;
    if (c == qRgb(0, 255, 0)) ++green;
  }
  EXPECT_GT(red, 50);
  EXPECT_GT(green, 50);
  EXPECT_EQ(red + green, 300);  // no white left on the band's edge
  EXPECT_EQ(img.pixel(350, 100), qRgb(255, 255, 255));
  EXPECT_NE(img.pixel(349, 140), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(200, 180), qRgb(255, 255, 255));
}

// Rectangles, rounded rectangles and ellipses leave out the right column
// and the bottom row of their box, outline included: a box (10, 10)-(20, 20)
// is outlined on columns 10 and 19 and rows 10 and 19, filled inside.
TEST(DrawingCanvasQt, ShapesLeaveOutTheRightAndBottomEdgesOfTheirBox) {
  testqt::ensure_qt_app();
  const int ink = 0x0000FF, fill = 0x00FF00;  // red outline, green fill, 0x00BBGGRR
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), white = qRgb(255, 255, 255);
  enum Shape { RECT, ROUND, ELLIPSE };
  for (const Shape shape : {RECT, ROUND, ELLIPSE}) {
    SCOPED_TRACE(shape == RECT ? "rectangle" : shape == ROUND ? "rounded" : "ellipse");
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      QtDrwCanvas canvas(painter, nullptr);
      if (shape == ELLIPSE) {
        canvas.ellipse(ink, 0, 1, 10, 10, 20, 20, fill);
      } else {
        canvas.rectangle(ink, 0, 1, 10, 10, 20, 20, fill, shape == ROUND ? 2 : 0);
      }
    }
    // Across the middle row and down the middle column.
    EXPECT_EQ(img.pixel(9, 15), white);
    EXPECT_EQ(img.pixel(10, 15), red);
    EXPECT_EQ(img.pixel(15, 15), green);
    EXPECT_EQ(img.pixel(19, 15), red);
    EXPECT_EQ(img.pixel(20, 15), white);
    EXPECT_EQ(img.pixel(15, 9), white);
    EXPECT_EQ(img.pixel(15, 10), red);
    EXPECT_EQ(img.pixel(15, 19), red);
    EXPECT_EQ(img.pixel(15, 20), white);
  }
}

// Tooltip texts break between words at the maximum tip width: no line is
// wider unless it holds a single word, and no word is lost or split.
TEST(TooltipQt, TextsBreakBetweenWordsAtTheMaximumWidth) {
  testqt::ensure_qt_app();
  const QFont font = QToolTip::font();
  const QFontMetrics fm(font);
  const QString text = "P from-to (MW) of the branch between Bus 4 and Bus 7, circuit 1 Anextraordinarilylongwordthatfitsnowhere";
  for (int width : {100, 500}) {
    const QString wrapped = TOOLTIP_WRAPPED(text, font, width);
    EXPECT_EQ(wrapped.split('\n').join(' '), text) << width;
    for (const QString& line : wrapped.split('\n')) {
      if (line.contains(' ')) {
        EXPECT_LE(fm.horizontalAdvance(line), width) << line.toStdString();
      }
    }
    if (fm.horizontalAdvance(text) > width) {
      EXPECT_TRUE(wrapped.contains('\n')) << width;
    }
  }
  EXPECT_EQ(TOOLTIP_WRAPPED("one", font, 1), "one");
}

const EXTNUM kBus4{4, 0};

// One symbol of each kind, as placing at level 4 makes it.
void only(int kind) {
  DRW_STATE_RESET();
  for (int i = 1; i <= 10; ++i) COLOR[i] = kRed;
  switch (kind) {
    case drwkind::BUS: {
      BUSD.set_count(1);
      BUSD_REC& b = BUSD[1];
      b = BUSD_REC{};
      b.X1 = b.X2 = 200, b.Y1 = 100, b.Y2 = 260, b.BUS_KEY = kBus4;
      DRW_BUS_CORNERS(b);
      break;
    }
    case drwkind::GENERATOR: {
      GEND.set_count(1);
      GEND_REC& g = GEND[1];
      g = GEND_REC{};
      g.ATTACH_X = 200, g.ATTACH_Y = 300, g.BOX_LEFT = 220, g.BOX_TOP = 280, g.BOX_RIGHT = 260, g.BOX_BOTTOM = 320;
      g.BUS_KEY = kBus4;
      break;
    }
    case drwkind::TRANSFORMER: case drwkind::SERIES_CAP: {
      Table<BIPOLE_REC>& t = *DRW_BIPOLE_BIND(kind);
      t.set_count(1);
      BIPOLE_REC& r = t[1];
      r = BIPOLE_REC{};
      r.ATTACH1_X = 100, r.ATTACH1_Y = 300, r.ATTACH2_X = 300, r.ATTACH2_Y = 300;
      r.BOX_LEFT = 176, r.BOX_TOP = 276, r.BUS1_KEY = kBus4, r.BUS2_KEY = EXTNUM{7, 0};
      break;
    }
    case drwkind::LINE: {
      TLINED.set_count(1);
      TLINE_REC& l = TLINED[1];
      l = TLINE_REC{};
      l.NPOINTS = 2, l.X[0] = 100, l.Y[0] = 300, l.X[1] = 300, l.Y[1] = 300, l.BUS1_KEY = kBus4;
      break;
    }
    case drwkind::DCLINK: {
      DCLINKD.set_count(1);
      DCLINK_REC& l = DCLINKD[1];
      l = DCLINK_REC{};
      l.NPOINTS = 2, l.X[0] = 100, l.Y[0] = 300, l.X[1] = 300, l.Y[1] = 300, l.BUS1_KEY = kBus4;
      break;
    }
    default: {
      Table<SHUNTDEV_REC>& t = *DRW_SHUNTDEV_BIND(kind);
      t.set_count(1);
      SHUNTDEV_REC& s = t[1];
      s = SHUNTDEV_REC{};
      s.ATTACH_X = 200, s.ATTACH_Y = 100, s.BOX_LEFT = 216, s.BOX_TOP = 100, s.BOX_RIGHT = 240, s.BOX_BOTTOM = 148;
      s.BUS_KEY = EXTNUM{9, 0};  // bus 9 has a fixed shunt of positive susceptance
      break;
    }
  }
}

// Extents worked from each symbol's geometry (z = 4, then the same symbol
// rescaled to z = 2, every coordinate halved); one pixel of slack for the
// pen and GDI's exclusive right and bottom edges.
TEST_F(DrawingWindowQt, EachSymbolKindLandsOnItsPixelsAtTwoZoomLevels) {
  struct Case {
    const char* what;
    int kind;
    QRect at4, at2;
    QPoint stroke4, stroke2;  // a point on a red stroke
  } cases[] = {
      {"bus bar", drwkind::BUS, QRect(QPoint(198, 100), QPoint(202, 260)), QRect(QPoint(99, 50), QPoint(101, 130)),
       {200, 180}, {100, 90}},
      {"generator", drwkind::GENERATOR, QRect(QPoint(200, 280), QPoint(260, 320)),
       QRect(QPoint(100, 140), QPoint(130, 160)), {240, 300}, {120, 150}},
      {"transformer", drwkind::TRANSFORMER, QRect(QPoint(100, 276), QPoint(300, 324)),
       QRect(QPoint(50, 138), QPoint(150, 162)), {150, 300}, {75, 150}},
      {"series capacitor", drwkind::SERIES_CAP, QRect(QPoint(100, 284), QPoint(300, 308)),
       QRect(QPoint(50, 142), QPoint(150, 154)), {193, 296}, {96, 148}},
      {"line", drwkind::LINE, QRect(QPoint(100, 296), QPoint(300, 304)), QRect(QPoint(50, 148), QPoint(150, 152)),
       {200, 300}, {100, 150}},
      {"fixed shunt", drwkind::FSHUNT, QRect(QPoint(200, 96), QPoint(238, 148)), QRect(QPoint(100, 48), QPoint(119, 74)),
       {228, 110}, {114, 55}},
      {"variable shunt", drwkind::VSHUNT, QRect(QPoint(200, 96), QPoint(238, 148)),
       QRect(QPoint(100, 48), QPoint(119, 74)), {228, 110}, {114, 55}},
      {"load", drwkind::LOAD, QRect(QPoint(200, 96), QPoint(234, 148)), QRect(QPoint(100, 48), QPoint(117, 74)),
       {228, 120}, {114, 60}},
  };
  for (const Case& c : cases) {
    only(c.kind);
    DRW_ZOOM = DRW_ZOOM_PREV = 4;
    window_->redraw();
    const QRect a = ink();
    EXPECT_NEAR(a.left(), c.at4.left(), 1) << c.what;
    EXPECT_NEAR(a.top(), c.at4.top(), 1) << c.what;
    EXPECT_NEAR(a.right(), c.at4.right(), 1) << c.what;
    EXPECT_NEAR(a.bottom(), c.at4.bottom(), 1) << c.what;
    EXPECT_TRUE(red_near(c.stroke4.x(), c.stroke4.y())) << c.what;
    DRW_ZOOM_OUT_STEP();
    DRW_ZOOM_OUT_STEP();
    ASSERT_EQ(DRW_ZOOM, 2);
    window_->redraw();
    const QRect b = ink();
    EXPECT_NEAR(b.left(), c.at2.left(), 1) << c.what;
    EXPECT_NEAR(b.top(), c.at2.top(), 1) << c.what;
    EXPECT_NEAR(b.right(), c.at2.right(), 1) << c.what;
    EXPECT_NEAR(b.bottom(), c.at2.bottom(), 1) << c.what;
    EXPECT_TRUE(red_near(c.stroke2.x(), c.stroke2.y())) << c.what;
  }
}

// The DC link has no pole in the case: drawn black, with a converter mark
// 5z from each end (squares of 6z), none of them at level 1.
TEST_F(DrawingWindowQt, DcLinkConverterMarksAndNoTextAtLevelOne) {
  only(drwkind::DCLINK);
  DRW_ZOOM = DRW_ZOOM_PREV = 4;
  window_->redraw();
  QRect a = ink();
  EXPECT_NEAR(a.top(), 288, 1);
  EXPECT_NEAR(a.bottom(), 312, 1);
  EXPECT_NEAR(a.left(), 100, 1);
  EXPECT_NEAR(a.right(), 300, 1);
  DRW_ZOOM_OUT_STEP();
  DRW_ZOOM_OUT_STEP();
  window_->redraw();
  a = ink();
  EXPECT_NEAR(a.top(), 144, 1);
  EXPECT_NEAR(a.bottom(), 156, 1);
  // A text box at level 1 shows nothing.
  only(drwkind::BUS);
  DRW_ZOOM = DRW_ZOOM_PREV = 4;
  DRW_TEXTBOX_ADD_FOR_ELEMENT(40, 40, false, txkind::BUS, 2, kBus4, EXTNUM{}, " ");
  BUSD.set_count(0);
  window_->redraw();
  // Arial of 14 pixels in a field of 22 characters from (40, 40).
  const QRect t = ink();
  EXPECT_FALSE(t.isNull());
  EXPECT_GE(t.left(), 40);
  EXPECT_LE(t.right(), 40 + 22 * 14);
  EXPECT_GE(t.top(), 40);
  EXPECT_LE(t.bottom(), 40 + 17);
  DRW_ZOOM_OUT_STEP();
  DRW_ZOOM_OUT_STEP();
  DRW_ZOOM_OUT_STEP();
  window_->redraw();
  EXPECT_TRUE(ink().isNull());
}

// Leaving edit mode clears the selection but paints nothing: the marks stay
// on screen until the next paint. Placing, copying and entering edit mode
// leave the picture as it is too, even when the drawing changed meanwhile.
// The tip of a text box wraps at 500 pixels while the drawing has the focus
// and at 100 once it has lost it.
TEST_F(DrawingWindowQt, TipWidthFollowsTheDrawingsFocus) {
  TOOLTIP_SET_MAX_WIDTH(100);
  QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
  QApplication::sendEvent(window_.get(), &in);
  EXPECT_EQ(TOOLTIP_MAX_WIDTH(), 500);
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(window_.get(), &out);
  EXPECT_EQ(TOOLTIP_MAX_WIDTH(), 100);
}

// The drawing moves only by what its bars answer: the horizontal bar's
// arrows, page areas and thumb where it is released; the vertical bar's
// arrows, page areas, thumb while it is dragged, top and bottom. No key,
// no turn of the wheel (over the drawing or over a bar, with or without a
// key held) and neither end of the horizontal bar's menu moves it, in
// either mode.
TEST_F(DrawingWindowQt, OnlyTheBarsStatedActionsScrollTheDrawing) {
  window_->show();
  DRW_SIZE(window_->viewport()->width(), window_->viewport()->height());
  window_->sync_scrollbars();
  QScrollBar* h = window_->horizontalScrollBar();
  QScrollBar* v = window_->verticalScrollBar();
  ASSERT_GT(h->maximum(), 2 * h->pageStep() + 10);
  ASSERT_GT(v->maximum(), 2 * v->pageStep() + 10);
  const int h0 = h->maximum() / 2, v0 = v->maximum() / 2;
  QWidget* view = window_->viewport();
  const auto key = [this](Qt::Key k) {
    return [this, k] { QTest::keyClick(window_.get(), k); };
  };
  const auto wheel = [](QWidget* target, QPoint delta, Qt::KeyboardModifiers mods) {
    return [target, delta, mods] {
      const QPointF at(target->width() / 2.0, target->height() / 2.0);
      QWheelEvent e(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, mods, Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &e);
    };
  };
  const auto act = [](QScrollBar* bar, QAbstractSlider::SliderAction a) { return [bar, a] { bar->triggerAction(a); }; };
  const auto drag = [](QScrollBar* bar, int to, bool release) {
    return [bar, to, release] {
      bar->setSliderDown(true);
      bar->setSliderPosition(to);
      if (release) bar->setSliderDown(false);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    int h, v;  // the bars' positions afterwards
  };
  const Case cases[] = {
      {"Page Up", key(Qt::Key_PageUp), h0, v0},
      {"Page Down", key(Qt::Key_PageDown), h0, v0},
      {"Home", key(Qt::Key_Home), h0, v0},
      {"End", key(Qt::Key_End), h0, v0},
      {"wheel down", wheel(view, {0, -120}, Qt::NoModifier), h0, v0},
      {"wheel up", wheel(view, {0, 120}, Qt::NoModifier), h0, v0},
      {"wheel right", wheel(view, {-120, 0}, Qt::NoModifier), h0, v0},
      {"Alt+wheel", wheel(view, {0, -120}, Qt::AltModifier), h0, v0},
      {"Shift+wheel", wheel(view, {0, -120}, Qt::ShiftModifier), h0, v0},
      {"Ctrl+wheel", wheel(view, {0, -120}, Qt::ControlModifier), h0, v0},
      {"wheel over the vertical bar", wheel(v, {0, -120}, Qt::NoModifier), h0, v0},
      {"wheel over the horizontal bar", wheel(h, {0, -120}, Qt::NoModifier), h0, v0},
      {"left edge", act(h, QAbstractSlider::SliderToMinimum), h0, v0},
      {"right edge", act(h, QAbstractSlider::SliderToMaximum), h0, v0},
      {"horizontal thumb dragged", drag(h, h0 + 7, false), h0, v0},
      {"horizontal thumb released", drag(h, h0 + 7, true), h0 + 7, v0},
      {"line right", act(h, QAbstractSlider::SliderSingleStepAdd), h0 + 1, v0},
      {"line left", act(h, QAbstractSlider::SliderSingleStepSub), h0 - 1, v0},
      {"page right", act(h, QAbstractSlider::SliderPageStepAdd), h0 + DRW_CLIENT_W / DRW_SCROLL_UNIT, v0},
      {"page left", act(h, QAbstractSlider::SliderPageStepSub), h0 - DRW_CLIENT_W / DRW_SCROLL_UNIT, v0},
      {"vertical thumb dragged", drag(v, v0 + 5, false), h0, v0 + 5},
      {"line down", act(v, QAbstractSlider::SliderSingleStepAdd), h0, v0 + 1},
      {"line up", act(v, QAbstractSlider::SliderSingleStepSub), h0, v0 - 1},
      {"page down", act(v, QAbstractSlider::SliderPageStepAdd), h0, v0 + DRW_CLIENT_H / DRW_SCROLL_UNIT},
      {"page up", act(v, QAbstractSlider::SliderPageStepSub), h0, v0 - DRW_CLIENT_H / DRW_SCROLL_UNIT},
      {"top", act(v, QAbstractSlider::SliderToMinimum), h0, 0},
      {"bottom", act(v, QAbstractSlider::SliderToMaximum), h0, DRW_DOC_SIZE / DRW_SCROLL_UNIT - DRW_CLIENT_H / DRW_SCROLL_UNIT},
  };
  for (const bool edit : {true, false}) {
    DRW_EDIT_MODE = edit;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (edit ? " (edit mode)" : " (view mode)"));
      h->setSliderDown(false);
      v->setSliderDown(false);
      h->setValue(h0);
      v->setValue(v0);
      ASSERT_EQ(DRW_SCROLL_X, h0 * DRW_SCROLL_UNIT);
      ASSERT_EQ(DRW_SCROLL_Y, v0 * DRW_SCROLL_UNIT);
      c.act();
      QApplication::processEvents();
      EXPECT_EQ(h->value(), c.h);
      EXPECT_EQ(v->value(), c.v);
      // The drawing follows the bar only where the bar's value moved.
      EXPECT_EQ(DRW_SCROLL_X, h->value() * DRW_SCROLL_UNIT);
      EXPECT_EQ(DRW_SCROLL_Y, v->value() * DRW_SCROLL_UNIT);
    }
  }
  h->setSliderDown(false);
  v->setSliderDown(false);
}

TEST_F(DrawingWindowQt, ModeTogglePlaceAndCopyLeaveThePictureAsItIs) {
  only(drwkind::BUS);
  DRW_ZOOM = DRW_ZOOM_PREV = 4;
  DRW_EDIT_MODE = true;
  DRW_SELECT_ALL();
  window_->redraw();
  const QImage marked = window_->picture();
  window_->command(cmd::TB_VIEW_EDIT_MODE);
  EXPECT_FALSE(DRW_EDIT_MODE);
  EXPECT_EQ(DRW_SELECT_COUNT, 0);
  EXPECT_TRUE(window_->picture() == marked);
  // The next paint shows the bus without its marks.
  window_->redraw();
  const QImage plain = window_->picture();
  EXPECT_FALSE(plain == marked);
  EXPECT_FALSE(ink().isNull());

  // The bus goes from the tables with no paint asked for.
  BUSD.set_count(0);
  const int untouched[] = {cmd::DRAW_BUS, cmd::TB_COPY, cmd::TB_VIEW_EDIT_MODE};
  for (int id : untouched) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(window_->command(id));
    EXPECT_TRUE(window_->picture() == plain);
  }
  EXPECT_TRUE(DRW_EDIT_MODE);
  window_->redraw();
  EXPECT_TRUE(ink().isNull());
}

// While a data dialog is open the window's own commands are refused like
// the drawing ones: the warning, and no copy and no save.
TEST_F(DrawingWindowQt, CopyAndSaveAreRefusedWhileADataDialogIsOpen) {
  only(drwkind::BUS);
  const auto dialog_open = DRW_WINDOW_HOOKS.dialog_open;
  const auto warning = DRW_WINDOW_HOOKS.warning;
  const auto save_dialog = FRAME_HOOKS().file_save_dialog;
  std::vector<std::string> warned;
  int save_asked = 0;
  DRW_WINDOW_HOOKS.dialog_open = [] { return true; };
  DRW_WINDOW_HOOKS.warning = [&](std::string_view, std::string_view text) { warned.emplace_back(text); };
  FRAME_HOOKS().file_save_dialog = [&](std::string_view, std::string&) {
    ++save_asked;
    return false;
  };
  const int ids[] = {cmd::TB_COPY, cmd::DRWWND_COPY, cmd::ACCEL_COPY, cmd::DRWWND_SAVE};
  for (int id : ids) {
    SCOPED_TRACE(id);
    warned.clear();
    QApplication::clipboard()->setText("kept");
    EXPECT_TRUE(window_->command(id));
    ASSERT_EQ(warned.size(), 1U);
    EXPECT_EQ(warned[0], "Have to Close Dialog Box to Edit Drawing");
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
  }
  EXPECT_EQ(save_asked, 0);
  DRW_WINDOW_HOOKS.dialog_open = dialog_open;
  DRW_WINDOW_HOOKS.warning = warning;
  FRAME_HOOKS().file_save_dialog = save_dialog;
}

// Bands drawn by the mouse stay on the screen until a repaint the window did
// not ask for, which draws the symbols from the tables there; the next move
// draws the band again. A view-mode zoom box 1 pixel wide changes nothing
// at the release, so it stays until such a repaint.
TEST_F(DrawingWindowQt, BandsGoWithARepaintNotAskedForAndComeBackWithTheNextMove) {
  only(drwkind::BUS);
  DRW_ZOOM = DRW_ZOOM_PREV = 4;
  window_->show();
  DRW_SIZE(window_->viewport()->width(), window_->viewport()->height());
  window_->redraw();
  QWidget* vp = window_->viewport();
  const QImage plain = testing_gui::on_screen(vp);
  const auto send = [vp](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  };
  const QPoint start(30, 260), view_start = start + QPoint(4, 4);  // a view-mode box starts 4 pixels in
  const struct {
    const char* name;
    std::function<void()> act;
    QRect band;  // where the band is shown; null for none
  } steps[] = {
      {"view mode, right press", [&] {
         DRW_EDIT_MODE = false;
         send(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
       }, QRect()},
      {"right drag", [&] { send(QEvent::MouseMove, start + QPoint(60, 50), Qt::NoButton, Qt::RightButton); },
       QRect(view_start, view_start + QPoint(60, 50))},
      {"repaint not asked for", [&] { vp->repaint(); }, QRect()},
      {"drag on, 1 pixel wide", [&] { send(QEvent::MouseMove, start + QPoint(1, 50), Qt::NoButton, Qt::RightButton); },
       QRect(view_start, view_start + QPoint(1, 50))},
      {"release: no zoom", [&] { send(QEvent::MouseButtonRelease, start + QPoint(1, 50), Qt::RightButton, Qt::NoButton); },
       QRect(view_start, view_start + QPoint(1, 50))},
      {"repaint after the release", [&] { vp->repaint(); }, QRect()},
      {"edit mode, left press", [&] {
         DRW_EDIT_MODE = true;
         send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
       }, QRect()},
      {"left drag", [&] { send(QEvent::MouseMove, start + QPoint(50, 60), Qt::NoButton, Qt::LeftButton); },
       QRect(start, start + QPoint(50, 60))},
      {"repaint during the drag", [&] { vp->repaint(); }, QRect()},
      {"drag on", [&] { send(QEvent::MouseMove, start + QPoint(70, 40), Qt::NoButton, Qt::LeftButton); },
       QRect(start, start + QPoint(70, 40))},
      {"release", [&] { send(QEvent::MouseButtonRelease, start + QPoint(70, 40), Qt::LeftButton, Qt::NoButton); },
       QRect()},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    const QRect marks = testing_gui::differing(testing_gui::on_screen(vp), plain);
    if (step.band.isNull()) {
      EXPECT_TRUE(marks.isNull()) << marks.x() << "," << marks.y() << " " << marks.width() << "x" << marks.height();
    } else {
      EXPECT_TRUE(step.band.adjusted(-1, -1, 1, 1).contains(marks)) << marks.x() << "," << marks.y();
      EXPECT_GE(marks.width(), step.band.width() - 2);
      EXPECT_GE(marks.height(), step.band.height() - 2);
    }
  }
  EXPECT_EQ(DRW_ZOOM, 4);
}

// A line placed segment by segment: the segment fixed at a bend point stays
// on the screen while the pointer swings the next one around, back toward
// the start and over the segment's end, move after move.
TEST_F(DrawingWindowQt, FixedSegmentsOfALineBeingPlacedStayDrawnAsThePointerMoves) {
  only(drwkind::BUS);
  DRW_ZOOM = DRW_ZOOM_PREV = 4;
  window_->show();
  DRW_SIZE(window_->viewport()->width(), window_->viewport()->height());
  window_->redraw();
  window_->picture();
  ASSERT_TRUE(window_->command(cmd::DRAW_LINE));
  QWidget* vp = window_->viewport();
  const auto send = [vp](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  };
  const auto click = [&](QPoint at) {
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  };
  // From the bar at x 200 to a bend point at (320, 180); a segment is drawn
  // up to its end point, not on it.
  click(QPoint(200, 180));
  click(QPoint(320, 180));
  const QPoint swings[] = {QPoint(260, 240), QPoint(240, 120), QPoint(228, 172), QPoint(340, 300)};
  for (const QPoint& at : swings) {
    SCOPED_TRACE(std::to_string(at.x()) + ", " + std::to_string(at.y()));
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    const QImage img = window_->picture().convertToFormat(QImage::Format_RGB32);
    for (int x = 204; x < 320; ++x) {
      ASSERT_EQ(img.pixel(x, 180), qRgb(0, 0, 0)) << "x " << x;
    }
  }
}

TEST_F(DrawingWindowQt, Ieee14DiagramDrawnWithTheMouseAndPrintedToPdf) {
  // The window is the user's surface: the same strokes through Qt events.
  window_->resize(1400, 1150);
  window_->show();
  DRW_SIZE(window_->viewport()->width(), window_->viewport()->height());
  user.bus = EXTNUM{1, 0};
  window_->command(cmd::DRAW_BUS);
  QWidget* vp = window_->viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(80, 120));
  QMouseEvent move(QEvent::MouseMove, QPointF(80, 280), vp->mapToGlobal(QPointF(80, 280)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(80, 280));
  ASSERT_EQ(BUSD.count(), 1);
  EXPECT_EQ(BUSD[1].Y2, 280);
  DRW_DELETE_IN_RECT();
  draw_ieee14();
  int status = 0;
  const double kept = PRM_MISMATCH_TOL;
  PRM_MISMATCH_TOL = 1e-7;
  PF_RUN_AND_REPORT(status);
  PRM_MISMATCH_TOL = kept;
  window_->redraw();
  const QImage img = window_->picture();
  EXPECT_TRUE(red_near(80, 200));  // the bar of bus 1
  const auto pdf = diagramtest::scratch("ieee14.pdf");
  ASSERT_TRUE(window_->print_pdf(QString::fromStdString(pdf.string())));
  QFile f(QString::fromStdString(pdf.string()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5) == "%PDF-");
  EXPECT_GT(f.size(), 2000);
  if (const char* dir = std::getenv("KELVORA_PICTURES")) {
    const auto save = [&](const char* name) {
      window_->redraw();
      window_->picture().save(QString::fromStdString((std::filesystem::path(dir) / name).string()));
    };
    save("ieee14_diagram_zoom4.png");
    window_->command(cmd::DRAW_ZOOM_OUT);
    save("ieee14_diagram_zoom3.png");
    window_->command(cmd::DRAW_ZOOM_OUT);
    save("ieee14_diagram_zoom2.png");
    window_->print_pdf(QString::fromStdString((std::filesystem::path(dir) / "ieee14_diagram.pdf").string()));
  }
}

}  // namespace
}  // namespace kelvora::gui
