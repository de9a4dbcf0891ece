// A plot window's redraw over full sample buffers (TREND_ROWS rows): one
// curve over the whole range and in a zoomed view in the middle, and ten
// curves. The curves are decimated for the screen only; the samples stay as
// recorded.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "dynamics/models/trends/trend_store.h"
#include "gui/plot_window.h"
#include "plots/plot_list.h"
#include "plots/plot_load.h"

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

// n curves of rows samples each: a swing with fast ripple, as a rotor angle
// under a poorly damped mode looks over a long run.
void make_curves(int n, int rows) {
  int s = 0;
  PLOT_HOOKS_SET({});
  TRENDDEF_ALLOC(n, s);
  for (int k = 1; k <= n; ++k) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = k;
    TRNDDEF_STAGED.title = "Angle " + std::to_string(k);
    TRNDDEF_APPEND_STAGED();
  }
  TREND_ALLOC(1, s);
  TRNDS.rows = std::min(rows, TRNDS.capacity);
  rows = TRNDS.rows;
  for (int r = 0; r < rows; ++r) {
    const double t = 100.0 * r / rows;
    TRNDS.column(0)[r] = static_cast<float>(t);
    for (int k = 1; k <= n; ++k)
      TRNDS.column(k)[r] = static_cast<float>(30.0 * k * std::exp(-0.02 * t) * std::sin(2.0 * t + k) +
                                              2.0 * std::sin(157.0 * t));
  }
  PLT_ALLOC(50, s);
  PLT_REC g;
  g.TITLE = "Rotor angles";
  PLT_APPEND_GRAPH(g);
  for (int k = 1; k <= n; ++k) PLT_ADD_INTERNAL(k, 1);
  PLOT_NEW_TDS_CURVES();
  PLT(1).CLIENT_WIDTH = 1200;
  PLT(1).CLIENT_HEIGHT = 800;
}

void redraw(benchmark::State& state, bool zoomed) {
  QImage image(1200, 800, QImage::Format_RGB32);
  if (zoomed) {
    PLT(1).XMIN_VIEW = 40.0F;
    PLT(1).XMAX_VIEW = 45.0F;
  }
  for (auto _ : state) {
    QPainter p(&image);
    gui::PLOT_DRAW(p, 1);
    p.end();
    benchmark::DoNotOptimize(image.bits());
  }
  state.counters["samples"] = static_cast<double>(TRNDS.rows) * TRENDDEF_COUNT();
}

void BM_PlotRedrawFullBuffer(benchmark::State& state) {
  ensure_app();
  make_curves(1, static_cast<int>(state.range(0)));
  redraw(state, false);
}

void BM_PlotRedrawFullBufferZoomed(benchmark::State& state) {
  ensure_app();
  make_curves(1, static_cast<int>(state.range(0)));
  redraw(state, true);
}

void BM_PlotRedrawTenCurves(benchmark::State& state) {
  ensure_app();
  make_curves(10, static_cast<int>(state.range(0)));
  redraw(state, false);
}

}  // namespace

BENCHMARK(BM_PlotRedrawFullBuffer)->Arg(TREND_ROWS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotRedrawFullBufferZoomed)->Arg(TREND_ROWS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotRedrawTenCurves)->Arg(TREND_ROWS)->Unit(benchmark::kMillisecond);

}  // namespace kelvora::bench
