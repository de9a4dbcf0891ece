// Panning and zooming a drawing of 1,000 symbols (250 bus bars, 250 lines,
// 250 generators and 250 loads, with the bars' 500 text boxes) in a
// 1200 x 800 drawing window: each iteration moves the view (a pan of 37
// pixels, or a zoom step) and redraws it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "diagram/drw_modules.h"
#include "diagram/drw_window.h"
#include "gui/drawing_window.h"

namespace kelvora::bench {
namespace {

void ensure_app() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "kelvora_gui_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

// A 25 x 10 grid of cells, 96 pixels apart at level 4: a vertical bar, a
// generator on it, a load, and a line to the next cell's bar.
void make_drawing() {
  DRW_STATE_RESET();
  for (int i = 1; i <= 10; ++i) COLOR[i] = 0x0000C0;
  int n = 0;
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 25; ++c) {
      ++n;
      const int x = 40 + 96 * c, y = 40 + 160 * r;
      BUSD.set_count(n);
      BUSD_REC& b = BUSD[n];
      b = BUSD_REC{};
      b.X1 = b.X2 = x, b.Y1 = y, b.Y2 = y + 96, b.BUS_KEY = EXTNUM{n, 0};
      DRW_BUS_CORNERS(b);
      GEND.set_count(n);
      GEND_REC& g = GEND[n];
      g = GEND_REC{};
      g.ATTACH_X = x, g.ATTACH_Y = y + 80, g.BOX_LEFT = x + 20, g.BOX_TOP = y + 60, g.BOX_RIGHT = x + 60,
      g.BOX_BOTTOM = y + 100;
      LOADD.set_count(n);
      SHUNTDEV_REC& l = LOADD[n];
      l = SHUNTDEV_REC{};
      l.ATTACH_X = x, l.ATTACH_Y = y + 16, l.BOX_LEFT = x + 16, l.BOX_TOP = y + 16, l.BOX_RIGHT = x + 40,
      l.BOX_BOTTOM = y + 64;
      TLINED.set_count(n);
      TLINE_REC& t = TLINED[n];
      t = TLINE_REC{};
      t.NPOINTS = 3, t.X[0] = x, t.Y[0] = y + 48, t.X[1] = x + 48, t.Y[1] = y + 48 + 140;
      t.X[2] = x + 96, t.Y[2] = y + 48;
      DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y - 16, false, txkind::BUS, 2, b.BUS_KEY, EXTNUM{}, " ");
      DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y + 100, false, txkind::BUS, 3, b.BUS_KEY, EXTNUM{}, " ");
    }
  }
}

// The window as View > Drawing Editor opens it, over the drawing, at a zoom
// level: at 4 about a quarter of the symbols are in view, at 2 all of them.
gui::DrawingWindow& open_window(int level) {
  ensure_app();
  gui::DRAWING_WINDOWS_INSTALL(nullptr);
  make_drawing();
  gui::DRAWING_OPEN_WINDOW(nullptr);
  gui::DrawingWindow& w = *gui::DRAWING_WINDOW();
  w.resize(1200, 800);
  DRW_SIZE(w.viewport()->width(), w.viewport()->height());
  while (DRW_ZOOM > level) DRW_CMD_ZOOM_OUT();
  w.picture();
  return w;
}

void close_window(gui::DrawingWindow& w) {
  w.close();
  QApplication::processEvents();
}

void BM_DrawingPan(benchmark::State& state) {
  gui::DrawingWindow& w = open_window(static_cast<int>(state.range(0)));
  DRW_CMD_TOGGLE_MODE();  // view mode pans with the left button
  int step = 0;
  for (auto _ : state) {
    DRW_LBUTTON_DOWN(600, 400, mk::LBUTTON);
    const int d = (step++ % 20) < 10 ? -37 : 37;
    DRW_MOUSE_MOVE(600 + d, 400 + d / 2, mk::LBUTTON);
    DRW_LBUTTON_UP(600 + d, 400 + d / 2, 0);
    const QImage img = w.picture();
    benchmark::DoNotOptimize(img.constBits());
  }
  DRW_CMD_TOGGLE_MODE();
  close_window(w);
}
BENCHMARK(BM_DrawingPan)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DrawingZoom(benchmark::State& state) {
  gui::DrawingWindow& w = open_window(static_cast<int>(state.range(0)));
  int step = 0;
  for (auto _ : state) {
    // Levels 4 and 5 (2 and 3) map these coordinates onto each other exactly.
    if ((step++ % 2) == 0) {
      DRW_CMD_ZOOM_IN();
    } else {
      DRW_CMD_ZOOM_OUT();
    }
    const QImage img = w.picture();
    benchmark::DoNotOptimize(img.constBits());
  }
  close_window(w);
}
BENCHMARK(BM_DrawingZoom)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvora::bench
