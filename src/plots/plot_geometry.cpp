#include "plots/plot_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "numerics/clip.h"
#include "platform/rt/rt.h"
#include "plots/plot_load.h"

namespace kelvora {

namespace {

// Integer part, toward zero, kept inside a range that no drawing overflows.
int trunc_px(double v) {
  if (!(v == v)) return 0;  // NaN
  return static_cast<int>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}

// A real in (Fw.d); one too wide for that field fills it with asterisks, as
// formatted output does. These texts are only shown, never read back.
std::string fixed_field(float v, int w, int d) {
  return rt::FMT("(F" + std::to_string(w) + "." + std::to_string(d) + ")", {v});
}

}  // namespace

PlotLayout PLOT_LAYOUT(int w, int h) {
  PlotLayout l;
  int right_margin = 100, bottom_margin = 58;
  if (w <= 250) {
    l.font_height = 10;
    l.fh = 12;
    right_margin = 70;
    bottom_margin = 46;
  } else if (w <= 500) {
    l.font_height = 12;
    l.fh = 14;
    right_margin = 85;
    bottom_margin = 52;
  }
  l.left = 3 * l.fh + 3;
  l.top = 2 * l.fh;
  l.right = std::max(l.left + 40, w - right_margin);
  l.bottom = std::max(l.top + 40, h - bottom_margin);
  l.nx = std::max((l.right - l.left) / 70, 1);
  l.ny = std::max((l.bottom - l.top) / 50, 1);
  return l;
}

void PLOT_SET_AREA(PLT_REC& p, const PlotLayout& l) {
  p.AREA_LEFT = static_cast<std::int16_t>(l.left);
  p.AREA_TOP = static_cast<std::int16_t>(l.top);
  p.AREA_RIGHT = static_cast<std::int16_t>(l.right);
  p.AREA_BOTTOM = static_cast<std::int16_t>(l.bottom);
  p.XSCALE = static_cast<float>(l.right - l.left) / (p.XMAX_VIEW - p.XMIN_VIEW);
  p.YSCALE = static_cast<float>(l.bottom - l.top) / (p.YMAX_VIEW - p.YMIN_VIEW);
}

void PLOT_VALUE_TO_POINT(const PLT_REC& p, float x, float y, int& px, int& py) {
  px = p.AREA_LEFT + trunc_px(static_cast<double>((x - p.XMIN_VIEW) * p.XSCALE));
  py = p.AREA_TOP + trunc_px(static_cast<double>((p.YMAX_VIEW - y) * p.YSCALE));
}

void PLOT_POINT_TO_VALUE(const PLT_REC& p, int px, int py, float& x, float& y) {
  x = static_cast<float>(px - p.AREA_LEFT) / p.XSCALE + p.XMIN_VIEW;
  y = p.YMAX_VIEW - static_cast<float>(py - p.AREA_TOP) / p.YSCALE;
}

std::string PLOT_TICK_LABEL(float value) {
  const float a = std::fabs(value);
  if (a < 1000.0F) return fixed_field(value, 9, 4);
  if (a < 1000000.0F) return fixed_field(value, 9, 3);
  std::string s = rt::FMT("(D9.3)", {value});
  if (s.size() != 9) s.assign(9, '*');
  return s;
}

std::vector<PlotTick> PLOT_EQUAL_TICKS(float lo, float hi, int from, int to, int n, std::string (*label)(float)) {
  n = std::max(n, 1);
  std::vector<PlotTick> ticks;
  ticks.reserve(static_cast<std::size_t>(n) + 1);
  for (int t = 0; t <= n; ++t) {
    PlotTick k;
    k.pos = trunc_px(from + static_cast<double>(to - from) * t / n);
    k.value = lo + static_cast<float>(t) * (hi - lo) / static_cast<float>(n);
    k.text = label(k.value);
    ticks.push_back(std::move(k));
  }
  return ticks;
}

std::vector<PlotTick> PLOT_X_TICKS(const PLT_REC& g, const PlotLayout& l) {
  return PLOT_EQUAL_TICKS(g.XMIN_VIEW, g.XMAX_VIEW, l.left, l.right, l.nx);
}

std::vector<PlotTick> PLOT_Y_TICKS(const PLT_REC& g, const PlotLayout& l) {
  return PLOT_EQUAL_TICKS(g.YMIN_VIEW, g.YMAX_VIEW, l.bottom, l.top, l.ny);
}

void PLOT_ZOOM_OUT(PLT_REC& p) {
  p.XMIN_VIEW = p.XMIN;
  p.XMAX_VIEW = p.XMAX;
  p.YMIN_VIEW = p.YMIN_PLOT;
  p.YMAX_VIEW = p.YMAX_PLOT;
}

void PLOT_ZOOM_TO_RECT(PLT_REC& p, int x0, int y0, int x1, int y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (x0 > p.AREA_RIGHT || x1 < p.AREA_LEFT || y0 > p.AREA_BOTTOM || y1 < p.AREA_TOP) {
    PLOT_ZOOM_OUT(p);
    return;
  }
  float vx1 = 0, vy1 = 0, vx2 = 0, vy2 = 0;
  PLOT_POINT_TO_VALUE(p, x0, y0, vx1, vy1);
  PLOT_POINT_TO_VALUE(p, x1, y1, vx2, vy2);
  vx1 = std::max(vx1, p.XMIN);
  vx2 = std::min(vx2, p.XMAX);
  // A rectangle of no width in values (one pixel at the range's end) or with
  // values that are not numbers keeps the view: such a view has no scale.
  // x1 and x2 are held inside XMIN..XMAX, so any x1 not below x2 is one at
  // that end; y is not held, and a fixed range entered top to bottom (its
  // minimum above its maximum) zooms with its sign kept.
  const bool finite = std::isfinite(vx1) && std::isfinite(vx2) && std::isfinite(vy1) && std::isfinite(vy2);
  if (!finite || !(vx2 > vx1) || vy1 == vy2) return;
  p.XMIN_VIEW = vx1;
  p.XMAX_VIEW = vx2;
  p.YMIN_VIEW = vy2;
  p.YMAX_VIEW = vy1;
}

void PLOT_CURVE_SEGMENTS(const PLT_REC& p, const float* xs, const float* ys, int rows, bool skip_outside,
                         std::vector<PlotSegment>& out) {
  out.clear();
  if (xs == nullptr || ys == nullptr || rows < 2) return;
  const double l = p.AREA_LEFT, t = p.AREA_TOP, r = p.AREA_RIGHT, b = p.AREA_BOTTOM;
  const double xmin = p.XMIN_VIEW, ymax = p.YMAX_VIEW, xs_ = p.XSCALE, ys_ = p.YSCALE;
  auto to_px = [&](int i, double& px, double& py) {
    px = l + std::trunc(static_cast<double>(static_cast<float>((xs[i] - static_cast<float>(xmin)) * static_cast<float>(xs_))));
    py = t + std::trunc(static_cast<double>(static_cast<float>((static_cast<float>(ymax) - ys[i]) * static_cast<float>(ys_))));
  };
  auto emit = [&](double x0, double y0, double x1, double y1) {
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return;
    if (!SEGMENT_CLIP(x0, y0, x1, y1, l, t, r, b)) return;
    out.push_back({static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)});
  };
  // A run: consecutive points in one pixel column inside the area, kept as
  // the first, last, lowest and highest pixel rows of the column.
  bool in_run = false;
  double run_x = 0, run_first = 0, run_last = 0, run_lo = 0, run_hi = 0;
  auto close_run = [&] {
    if (in_run && run_hi > run_lo) emit(run_x, run_lo, run_x, run_hi);
    in_run = false;
  };
  double qx = 0, qy = 0;
  to_px(0, qx, qy);
  bool q_in = qx >= l && qx <= r;
  if (q_in) {
    in_run = true;
    run_x = qx;
    run_first = run_last = run_lo = run_hi = qy;
  }
  for (int i = 1; i < rows; ++i) {
    double px = 0, py = 0;
    to_px(i, px, py);
    const bool p_in = px >= l && px <= r;
    if (in_run && p_in && px == run_x) {
      run_last = py;
      run_lo = std::min(run_lo, py);
      run_hi = std::max(run_hi, py);
      qy = py;
      continue;
    }
    close_run();
    if (!skip_outside || p_in || q_in) emit(qx, qy, px, py);
    if (p_in) {
      in_run = true;
      run_x = px;
      run_first = run_last = run_lo = run_hi = py;
    }
    qx = px;
    qy = py;
    q_in = p_in;
  }
  close_run();
  (void)run_first;
  (void)run_last;
}

PlotNearest PLOT_NEAREST_POINT(const PLT_REC& p, float vx, float vy) {
  PlotNearest best;
  const float* xs = PLOT_COLUMN(p.XREF);
  const int rows = PLOT_ROW_COUNT;
  if (xs == nullptr || rows < 1) return best;
  const double sx = 1.0 / (std::fabs(static_cast<double>(p.XMIN_VIEW) - p.XMAX_VIEW) + 1e-10);
  const double sy = 1.0 / (std::fabs(static_cast<double>(p.YMAX_VIEW) - p.YMIN_VIEW) + 1e-10);
  const float* best_ys = nullptr;
  float best_d = 1e10F;
  for (int j = 1; j <= p.NVARID; ++j) {
    const float* ys = PLOT_COLUMN(p.VARID[static_cast<std::size_t>(j)]);
    if (ys == nullptr) continue;
    for (int r = 0; r < rows; ++r) {
      const double dx = static_cast<float>((static_cast<double>(vx) - xs[r]) * sx);
      const double dy = (static_cast<double>(vy) - ys[r]) * sy;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < best_d) {
        best_d = static_cast<float>(d);
        best = {j, r + 1, xs[r], ys[r]};
        best_ys = ys;
      }
    }
  }
  const int j = best.row;
  if (best_ys == nullptr || j <= 1 || j >= rows) return best;
  // An inner sample: the point moves onto the line at vx, beside the lower
  // neighbour a when vx is not past the sample, else beside the upper b.
  const auto x = [&](int k) { return xs[k - 1]; };
  const auto y = [&](int k) { return best_ys[k - 1]; };
  int a = j - 1, b = j + 1;
  if (!(x(j) > x(j - 1))) std::swap(a, b);
  const bool before = vx <= x(j);
  best.x = vx;
  if (x(before ? a : b) != x(j)) {
    best.y = before ? y(a) + (y(j) - y(a)) * (vx - x(a)) / (x(j) - x(a))
                    : y(j) + (y(b) - y(j)) * (vx - x(j)) / (x(b) - x(j));
    return best;
  }
  // That neighbour shares the sample's abscissa (two samples at one
  // instant) and gives no slope: the other one's line is taken.
  const int o = before ? b : a;
  best.y = x(o) == x(j) ? y(j) : y(j) + (y(o) - y(j)) * (vx - x(j)) / (x(o) - x(j));
  return best;
}

PlotNearest PLOT_CURVE_UNDER(const PLT_REC& p, int px, int py) {
  if (px < p.AREA_LEFT || px > p.AREA_RIGHT || py < p.AREA_TOP || py > p.AREA_BOTTOM) return {};
  float vx = 0, vy = 0;
  PLOT_POINT_TO_VALUE(p, px, py, vx, vy);
  const PlotNearest n = PLOT_NEAREST_POINT(p, vx, vy);
  if (n.j == 0) return n;
  int qx = 0, qy = 0;
  PLOT_VALUE_TO_POINT(p, n.x, n.y, qx, qy);
  if (!(std::hypot(static_cast<double>(qx - px), static_cast<double>(qy - py)) < 4.0)) return {};
  return n;
}

std::string PLOT_READOUT_TEXT(const PLT_REC& p, int px, int py, int* curve_position) {
  if (curve_position != nullptr) *curve_position = 0;
  const PlotNearest n = PLOT_CURVE_UNDER(p, px, py);
  if (n.j == 0) return {};
  if (curve_position != nullptr) *curve_position = n.j;
  // A value too wide for its field (a time from 100,000 s on) shows asterisks.
  auto field = [](float v, int w) { return fixed_field(v, w, 4); };
  if (p.XREF == 0) return "Time = " + field(n.x, 10) + " y = " + field(n.y, 11);
  const float* t = PLOT_COLUMN(0);
  const float time = t != nullptr ? t[n.row - 1] : 0.0F;
  return "x = " + field(n.x, 11) + " y = " + field(n.y, 11) + " Time = " + field(time, 10);
}

}  // namespace kelvora
