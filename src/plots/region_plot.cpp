// The security-region plot's colours and drawing geometry.

#include "plots/region_plot.h"

#include <algorithm>
#include <cmath>

#include "platform/rt/rt.h"
#include "platform/settings/settings.h"

namespace kelvora {

// Keeps the region plot's colours and turns MW values into pixels, tick labels and ordered curve
// outlines. Colours go from the file into SREG_COLOR and reach SREG_DRAW_COLORS only through
// SREG_PREFS_APPLY, so a changed table needs that call before it shows. For the geometry,
// SREG_LAYOUT works out area and scales, and SREG_LAYOUT_STORE must put them into the record
// before the conversions and SREG_CURVE_PIXELS read them there. The points and round flag from
// SREG_CURVE_PIXELS then suit SREG_REGION_VERTICES, which relies on their order.
PlotColorTable SREG_COLOR{};
PlotDrawColors SREG_DRAW_COLORS;

namespace {

std::filesystem::path g_file;

// Fills both colour sets before first use. The object stands below the tables because objects of
// one source file are initialised in the order of their definitions.
struct Init {
  Init() {
    PLOT_COLOR_TABLE_DEFAULTS(SREG_COLOR);
    SREG_PREFS_APPLY();
  }
} g_init;

}  // namespace

std::filesystem::path SREG_PREFS_PATH() {
  return g_file.empty() ? settings::APP_DIRECTORY() / "SRegWnd_Pref.Prm" : g_file;
}
void SREG_PREFS_PATH_SET(const std::filesystem::path& file) { g_file = file; }
void SREG_PREFS_APPLY() { PLOT_COLOR_TABLE_APPLY(SREG_COLOR, SREG_DRAW_COLORS); }
void SREG_PREFS_READ_TABLE() { PLOT_COLOR_TABLE_READ(SREG_COLOR, SREG_PREFS_PATH()); }
void SREG_PREFS_FILE() {
  SREG_PREFS_READ_TABLE();
  SREG_PREFS_APPLY();
}
bool SREG_PREFS_WRITE() { return PLOT_COLOR_TABLE_WRITE(SREG_COLOR, SREG_PREFS_PATH()); }

int SREG_FONT_SIZE(int w) { return w > 500 ? 14 : w > 250 ? 12 : w > 125 ? 10 : 8; }
int SREG_COORD_HEIGHT(int w) { return w > 500 ? 16 : w > 250 ? 14 : w > 125 ? 12 : 10; }

SregLayout SREG_LAYOUT(const GRAF_RECORD& r) {
  SregLayout l;
  l.fs = SREG_FONT_SIZE(r.CLIENTW);
  // Margins grow with the font. A client of 400 by 300 gives fs 12, L 51, T 48, R 388 and B 264,
  // hence 337 / 70 = 4 and 216 / 50 = 4 intervals. The 40-pixel minimum keeps both spans positive
  // in a tiny window.
  l.L = 4 * l.fs + 3;
  l.T = 4 * l.fs;
  l.R = std::max(l.L + 40, r.CLIENTW - l.fs);
  l.B = std::max(l.T + 40, r.CLIENTH - 3 * l.fs);
  l.NX = std::max((l.R - l.L) / 70, 1);
  l.NY = std::max((l.B - l.T) / 50, 1);
  // An axis whose bounds are equal (or not numbers) takes a range of 1 MW;
  // a reversed one keeps its sign, so the curves run with its labels.
  const auto range = [](float lo, float hi) {
    const float d = hi - lo;
    return d != 0.0f && std::isfinite(d) ? d : 1.0f;
  };
  const float xr = range(r.XMIN, r.XMAX);
  const float yr = range(r.YMIN, r.YMAX);
  l.XSCALE = static_cast<float>(l.R - l.L) / xr;
  l.YSCALE = static_cast<float>(l.B - l.T) / yr;
  return l;
}

void SREG_LAYOUT_STORE(GRAF_RECORD& r, const SregLayout& l) {
  r.XORG = l.L;
  r.YORG = l.T;
  r.XEND = l.R;
  r.YEND = l.B;
  r.XSCALE = l.XSCALE;
  r.YSCALE = l.YSCALE;
}

namespace {

int to_pixel(double v) {
  // Cut toward zero and kept within 16 bits, as the pixel coordinates go.
  const double t = std::trunc(v);
  // Only NaN differs from itself. The clamp would let it through, and its conversion to int is
  // undefined.
  if (!(t == t)) return 0;
  return static_cast<int>(std::clamp(t, -32768.0, 32767.0));
}

}  // namespace

void SREG_MW_TO_PIXEL(const GRAF_RECORD& r, float x, float y, int& px, int& py) {
  // The offset is cut before the origin is added: with XORG 51 an offset of -0.6 gives 51, where
  // cutting the sum 50.4 would give 50. The outer call keeps the sum within 16 bits.
  px = to_pixel(r.XORG + to_pixel(static_cast<double>((x - r.XMIN) * r.XSCALE)));
  py = to_pixel(r.YORG + to_pixel(static_cast<double>((r.YMAX - y) * r.YSCALE)));
}

void SREG_PIXEL_TO_MW(const GRAF_RECORD& r, int x, int y, float& x_mw, float& y_mw) {
  // A zero scale cannot be divided by, so the value at the area's left or top edge is returned.
  x_mw = r.XSCALE != 0.0f ? static_cast<float>(x - r.XORG) / r.XSCALE + r.XMIN : r.XMIN;
  y_mw = r.YSCALE != 0.0f ? r.YMAX - static_cast<float>(y - r.YORG) / r.YSCALE : r.YMAX;
}

std::string SREG_TICK_LABEL(float v) {
  const float a = std::fabs(v);
  // One decimal goes for each further digit before the point, so the sign still fits in 8 columns:
  // -250 becomes "-250.000".
  const char* f = a >= 100000.0f ? "(D8.1)"
                  : a >= 10000.0f ? "(F8.1)"
                  : a >= 1000.0f  ? "(F8.2)"
                  : a >= 100.0f   ? "(F8.3)"
                  : a >= 10.0f    ? "(F8.4)"
                                  : "(F8.5)";
  return rt::FMT(f, {static_cast<double>(v)}) + " ";
}

std::vector<PlotTick> SREG_X_TICKS(const GRAF_RECORD& r, const SregLayout& l) {
  return PLOT_EQUAL_TICKS(r.XMIN, r.XMAX, l.L, l.R, l.NX, SREG_TICK_LABEL);
}

std::vector<PlotTick> SREG_Y_TICKS(const GRAF_RECORD& r, const SregLayout& l) {
  // Pixel rows grow downwards, so YMIN is paired with the bottom edge and YMAX with the top.
  return PLOT_EQUAL_TICKS(r.YMIN, r.YMAX, l.B, l.T, l.NY, [](float v) {
    std::string s = SREG_TICK_LABEL(v);
    const std::size_t end = s.find_last_not_of(' ');
    // Moves the trailing blanks to the front without changing the length.
    if (end != std::string::npos) std::rotate(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(end) + 1, s.end());
    return s;
  });
}

std::string SREG_COORD_TEXT(float x, float y) {
  return rt::FMT("('x = ',F12.4,' y = ',F12.4)", {static_cast<double>(x), static_cast<double>(y)});
}

std::string SREG_TIP_TEXT(const FText<60>& label) {
  std::string t = label.trimmed();
  if (t.size() > 58) t.resize(58);
  return t + " ";
}

// The comparison stops at the end of a shorter tip and minds case, so "none" is still shown.
bool SREG_POINT_HAS_TIP(const SregCurvePoint& p) { return p.tip.compare(0, 4, "None") != 0; }

void SREG_ORDER_BY_CODE(std::vector<SregCurvePoint>& p) {
  const std::size_t n = p.size();
  // Not a stable sort: codes 2a, 2b, 1 come out as 1, 2b, 2a.
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t k = i + 1; k < n; ++k)
      if (p[k].code < p[i].code) std::swap(p[i], p[k]);
}

void SREG_ORDER_BY_ANGLE(std::vector<SregCurvePoint>& p) {
  const std::size_t n = p.size();
  if (n == 0) return;
  long long sx = 0, sy = 0;
  for (const SregCurvePoint& q : p) {
    sx += q.x;
    sy += q.y;
  }
  const double xc = static_cast<double>(std::lround(static_cast<double>(sx) / static_cast<double>(n)));
  const double yc = static_cast<double>(std::lround(static_cast<double>(sy) / static_cast<double>(n)));
  std::vector<double> ang(n);
  for (std::size_t j = 0; j < n; ++j) {
    // With y growing downwards the angles run clockwise on the screen: a point straight below the
    // centre is at 90 degrees, one straight above at 270.
    const double dx = p[j].x - xc, dy = p[j].y - yc;
    if (dx == 0.0 && dy == 0.0) {
      ang[j] = 0.0;
    } else {
      ang[j] = std::atan2(dy, dx) * 57.29577951308232;
      if (ang[j] < 0.0) ang[j] += 360.0;
    }
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t k = i + 1; k < n; ++k) {
      if (ang[k] < ang[i]) {
        // Angles and points must be swapped together, or later comparisons would use another
        // point's angle.
        std::swap(ang[i], ang[k]);
        std::swap(p[i], p[k]);
      }
    }
  }
}

void SREG_MW_TO_FPIXEL(const GRAF_RECORD& r, float x, float y, double& px, double& py) {
  px = r.XORG + static_cast<double>(x - r.XMIN) * r.XSCALE;
  py = r.YORG + static_cast<double>(r.YMAX - y) * r.YSCALE;
}

bool SREG_ORDER_AROUND(std::vector<SregCurvePoint>& p, double ox, double oy) {
  const std::size_t n = p.size();
  if (n < 2) return false;
  // Sorting by code first lets the stable sort below leave points with equal keys in code order.
  SREG_ORDER_BY_CODE(p);
  constexpr double kTurn = 360.0;
  std::vector<double> ang(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double dx = p[j].fx - ox, dy = p[j].fy - oy;
    double a = dx == 0.0 && dy == 0.0 ? 0.0 : std::atan2(dy, dx) * 57.29577951308232;
    if (a < 0.0) a += kTurn;
    ang[j] = a;
  }
  // The sweep starts after the widest gap between the rays.
  std::vector<double> sorted = ang;
  std::sort(sorted.begin(), sorted.end());
  // The first candidate is the gap across 360 degrees. Rays at 10, 20, 200 and 340 give 30 there,
  // then 10, 180 and 140, so the sweep starts at 200.
  double start = sorted.front(), widest = sorted.front() + kTurn - sorted.back();
  for (std::size_t j = 1; j < n; ++j) {
    if (sorted[j] - sorted[j - 1] > widest) {
      widest = sorted[j] - sorted[j - 1];
      start = sorted[j];
    }
  }
  // Out crossings out along the sweep, In crossings back along it.
  std::vector<double> key(n);
  for (std::size_t j = 0; j < n; ++j) {
    double a = ang[j] - start;
    if (a < 0.0) a += kTurn;
    // Out keys lie from 0 to below 360 and In keys above 360 up to 720, so the In points follow
    // the Out points. In points at 140 and 170 get 580 and 550, which reverses them.
    key[j] = p[j].code < 0 ? 2.0 * kTurn - a : a;
  }
  std::vector<std::size_t> order(n);
  for (std::size_t j = 0; j < n; ++j) order[j] = j;
  // Indices are sorted instead of points, because key is addressed by the original position.
  std::stable_sort(order.begin(), order.end(), [&key](std::size_t a, std::size_t b) { return key[a] < key[b]; });
  std::vector<SregCurvePoint> out;
  out.reserve(n);
  for (std::size_t j : order) out.push_back(std::move(p[j]));
  p = std::move(out);
  // A gap of exactly 180 degrees already counts as not going round.
  return widest < 0.5 * kTurn;
}

std::vector<std::array<int, 2>> SREG_REGION_VERTICES(const std::vector<SregCurvePoint>& p, bool round) {
  std::vector<std::array<int, 2>> v;
  v.reserve(p.size() + 2);
  // Counts the leading Out points; this is the outer ring only if no In point stands among them.
  std::size_t outs = 0;
  while (outs < p.size() && p[outs].code >= 0) ++outs;
  for (std::size_t j = 0; j < p.size(); ++j) {
    // With Out points A, B, C and In points c, b, a the vertices are A, B, C, A, a, c, b, a.
    // Without In points j never reaches outs, so nothing is inserted.
    if (round && j == outs && outs > 0) {
      // Round the outer ring to its first ray, in along it to the inner one.
      v.push_back({p.front().x, p.front().y});
      v.push_back({p.back().x, p.back().y});
    }
    v.push_back({p[j].x, p[j].y});
  }
  return v;
}

std::vector<SregCurvePoint> SREG_CURVE_PIXELS(const GrafTable& g, int k, int c, bool* round) {
  if (round != nullptr) *round = false;
  std::vector<SregCurvePoint> out;
  if (k < 1 || k > GRAF_SLOTS || c < 1 || c > GRAF_CURVES) return out;
  const GRAF_RECORD& r = g[static_cast<std::size_t>(k - 1)];
  // The point counts of slot 1 count for every slot.
  const int n = std::clamp(g[0].NPOINT[static_cast<std::size_t>(c - 1)], 0, GRAF_POINTS);
  out.reserve(static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j) {
    const GRAF_POINT& q = r.point(c, j);
    SregCurvePoint p;
    // Whole pixels are for drawing; the uncut ones give the ray angles, which rounding would
    // distort close to the operating point.
    SREG_MW_TO_PIXEL(r, q.PX, q.PY, p.x, p.y);
    SREG_MW_TO_FPIXEL(r, q.PX, q.PY, p.fx, p.fy);
    p.code = q.KIND;
    p.tip = SREG_TIP_TEXT(q.LABEL);
    out.push_back(std::move(p));
  }
  // Not by the codes alone (in the other planes the directions' order is not
  // their rays' order) nor by the angle round the points' centre (which
  // mixes In and Out crossings into a star): round the operating point.
  double ox = 0.0, oy = 0.0;
  SREG_MW_TO_FPIXEL(r, r.OPX, r.OPY, ox, oy);
  const bool goes_round = SREG_ORDER_AROUND(out, ox, oy);
  if (round != nullptr) *round = goes_round;
  return out;
}

}  // namespace kelvora
