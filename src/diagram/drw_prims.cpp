// Drawing primitives and geometry of the one-line diagram.

#include "diagram/drw_prims.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/messages.h"
#include "diagram/drw_state.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

// Turns document coordinates into canvas calls and supplies the geometry for placing and picking
// symbols. Each drawing wrapper subtracts DRW_SCROLL_X and DRW_SCROLL_Y and does nothing, or at
// most computes an extent, while DRW_DC is null. The geometry helpers work in document coordinates
// throughout, so their results can be stored in symbols or passed back to the wrappers. DRW_ZOOM
// is both the grid step and the unit in which marks, handles and breakers are sized.
constexpr int kBackground = 41;

// A fill of -1 stands for the background entry of COLOR, looked up at each call, so a palette
// change takes effect at the next draw.
int fill_colour(int fill) { return fill == -1 ? COLOR[kBackground] : fill; }

}  // namespace

int DRW_ROUND(double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); }

void GDI_LINE(int colour, int style, int width, int x1, int y1, int x2, int y2) {
  if (DRW_DC == nullptr) return;
  DRW_DC->line(colour, style, width, x1 - DRW_SCROLL_X, y1 - DRW_SCROLL_Y, x2 - DRW_SCROLL_X, y2 - DRW_SCROLL_Y);
}

void GDI_ARC(int colour, int style, int width, int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey) {
  if (DRW_DC == nullptr) return;
  const int ox = DRW_SCROLL_X, oy = DRW_SCROLL_Y;
  DRW_DC->arc(colour, style, width, x1 - ox, y1 - oy, x2 - ox, y2 - oy, sx - ox, sy - oy, ex - ox, ey - oy);
}

void GDI_RECTANGLE(int colour, int style, int width, const DrwRect& r, int fill) {
  if (DRW_DC == nullptr) return;
  DRW_DC->rectangle(colour, style, width, r[0] - DRW_SCROLL_X, r[1] - DRW_SCROLL_Y, r[2] - DRW_SCROLL_X,
                    r[3] - DRW_SCROLL_Y, fill_colour(fill), 0);
}

void GDI_ROUND_RECT(int colour, int style, int width, const DrwRect& r, int fill) {
  if (DRW_DC == nullptr) return;
  // The fill is used as given (-1 is not the background here: a hollow
  // bar); the corner ellipse follows the zoom.
  DRW_DC->rectangle(colour, style, width, r[0] - DRW_SCROLL_X, r[1] - DRW_SCROLL_Y, r[2] - DRW_SCROLL_X,
                    r[3] - DRW_SCROLL_Y, fill, std::max(DRW_ZOOM / 2, 0));
}

void GDI_ELLIPSE(int fill, int colour, int style, int width, int x1, int y1, int x2, int y2) {
  if (DRW_DC == nullptr) return;
  DRW_DC->ellipse(colour, style, width, x1 - DRW_SCROLL_X, y1 - DRW_SCROLL_Y, x2 - DRW_SCROLL_X, y2 - DRW_SCROLL_Y,
                  fill_colour(fill));
}

void GDI_POLYGON(int colour, int style, int width, const int* xs, const int* ys, int n) {
  if (DRW_DC == nullptr || n < 1) return;
  std::array<int, 16> px{}, py{};
  // The local arrays hold 16 points; further points are dropped rather than written past the end.
  n = std::min(n, 16);
  for (int i = 0; i < n; ++i) {
    px[i] = xs[i] - DRW_SCROLL_X;
    py[i] = ys[i] - DRW_SCROLL_Y;
  }
  DRW_DC->polygon(colour, style, width, px.data(), py.data(), n, 0);
}

void GDI_NODE_MARK(int x, int y) {
  const int h = DRW_ZOOM / 2;
  GDI_RECTANGLE(0, 1, 1, {x - h, y - h, x + h, y + h}, -1);
}

// The squares grow inward from the corners, so the handles stay within the given rectangle as long
// as it is at least one zoom unit wide and high.
void GDI_SELECT_HANDLES(int x1, int y1, int x2, int y2) {
  const int z = DRW_ZOOM;
  GDI_RECTANGLE(0, 1, 1, {x1, y1, x1 + z, y1 + z}, -1);
  GDI_RECTANGLE(0, 1, 1, {x2 - z, y1, x2, y1 + z}, -1);
  GDI_RECTANGLE(0, 1, 1, {x1, y2 - z, x1 + z, y2}, -1);
  GDI_RECTANGLE(0, 1, 1, {x2 - z, y2 - z, x2, y2}, -1);
}

int DRW_TEXT_HEIGHT(int zoom) {
  static constexpr int kHeights[] = {0, 0, 6, 10, 14, 16, 20};
  // Levels outside 1 to 6 give 0, which also keeps the table index in range.
  return zoom >= 1 && zoom <= 6 ? kHeights[zoom] : 0;
}

void DRW_TEXT_FIELD_EXTENT(int zoom, int& width, int& height) {
  const int h = DRW_TEXT_HEIGHT(zoom);
  // Counts half the font height per character, and the 5 rounds the division by ten. At zoom 4 the
  // height is 14, so the width is 1545 / 10 = 154 and the field height 14 + 2 = 16.
  width = (22 * h * 5 + 5) / 10;
  height = h + h / 6;
}

void GDI_TEXT(int colour, int x, int y, int& right, int& bottom, std::string_view text) {
  if (DRW_ZOOM <= 1) return;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  std::string field(text.substr(0, 22));
  // Padding after the cut makes the field exactly 22 characters, so short and long texts cover the
  // same number of cells.
  field.resize(22, ' ');
  const int h = DRW_TEXT_HEIGHT(DRW_ZOOM);
  if (DRW_DC == nullptr) {
    int w = 0, hh = 0;
    // Without a canvas the extent is computed instead of measured, so callers can still size a
    // text box.
    DRW_TEXT_FIELD_EXTENT(DRW_ZOOM, w, hh);
    right = x + w;
    bottom = y + hh;
    return;
  }
  int r = 0, b = 0;
  DRW_DC->text(colour, COLOR[kBackground], h, x - DRW_SCROLL_X, y - DRW_SCROLL_Y, field, r, b);
  // The canvas reports window coordinates; adding the scroll back returns them to document
  // coordinates.
  right = r + DRW_SCROLL_X;
  bottom = b + DRW_SCROLL_Y;
}

void GDI_ERASE_RECT(const DrwRect& r) {
  if (DRW_DC == nullptr) return;
  const int c = COLOR[kBackground];
  DRW_DC->rectangle(c, 0, 0, r[0] - 1 - DRW_SCROLL_X, r[1] - 1 - DRW_SCROLL_Y, r[2] + 1 - DRW_SCROLL_X,
                    r[3] + 1 - DRW_SCROLL_Y, c, 0);
}

void GDI_SAVE_UNDER(const DrwRect& r) {
  if (DRW_DC == nullptr) return;
  // The margin of 8 must match the one in GDI_RESTORE_UNDER, and the scroll must not change in
  // between, or the two calls name different areas.
  DRW_DC->save_under(r[0] - 8 - DRW_SCROLL_X, r[1] - 8 - DRW_SCROLL_Y, r[2] + 8 - DRW_SCROLL_X,
                     r[3] + 8 - DRW_SCROLL_Y);
}

void GDI_RESTORE_UNDER(const DrwRect& r) {
  if (DRW_DC == nullptr) return;
  DRW_DC->restore_under(r[0] - 8 - DRW_SCROLL_X, r[1] - 8 - DRW_SCROLL_Y, r[2] + 8 - DRW_SCROLL_X,
                        r[3] + 8 - DRW_SCROLL_Y);
}

void DRW_BAND_DRAW(const DrwRect& r) {
  if (DRW_DC == nullptr) return;
  // The band may be pulled in any direction, so its corners are put in order first.
  const DrwRect n = GDI_NORMALISE_RECT(r[0], r[1], r[2], r[3]);
  DRW_DC->band(COLOR[4], COLOR[kBackground], n[0] - DRW_SCROLL_X, n[1] - DRW_SCROLL_Y, n[2] - DRW_SCROLL_X,
               n[3] - DRW_SCROLL_Y);
}

DrwRect GDI_NORMALISE_RECT(int x1, int y1, int x2, int y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool GDI_RECT_NONEMPTY(const DrwRect& r) { return r[0] != r[2] && r[1] != r[3]; }

// Both rectangles must have ordered corners, since left and top take the minimum and right and
// bottom the maximum.
DrwRect GDI_RECT_UNION(const DrwRect& a, const DrwRect& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

bool GDI_RECT_INSIDE(const DrwRect& o, const DrwRect& i) {
  // Strict comparisons: a rectangle that touches the outer edge is not inside.
  return i[0] > o[0] && i[1] > o[1] && i[2] < o[2] && i[3] < o[3];
}

bool GDI_RECT_OVERLAP(const DrwRect& a, const DrwRect& b) {
  // Inclusive comparisons: rectangles that merely share an edge overlap, so a symbol on the border
  // of a redraw area is still drawn.
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

DrwRect DRW_POLYLINE_BBOX(int n, const int* xs, const int* ys) {
  // The seeds are inverted so that the first point replaces them, which holds for coordinates from
  // -1 to 10000. With n of 0 the inverted seed itself is returned.
  DrwRect r{10000, 10000, -1, -1};
  for (int i = 0; i < n; ++i) {
    r[0] = std::min(r[0], xs[i]);
    r[1] = std::min(r[1], ys[i]);
    r[2] = std::max(r[2], xs[i]);
    r[3] = std::max(r[3], ys[i]);
  }
  return r;
}

double DRW_POINT_DISTANCE(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

void DRW_PERP_FOOT(int px, int py, int x1, int y1, int x2, int y2, int& fx, int& fy) {
  // Vertical lines go first because the slope below would divide by zero.
  if (x1 == x2) {
    fx = x1;
    fy = py;
    return;
  }
  if (y1 == y2) {
    fx = px;
    fy = y1;
    return;
  }
  const double m = static_cast<double>(y2 - y1) / (x2 - x1);
  const double b = y1 - m * x1;
  // Intersects the line with its normal through P. For P (10, 0) and the line (0, 0) to (10, 10),
  // m is 1 and b is 0, so xf is 10 / 2 = 5 and the foot is (5, 5).
  const double xf = (px + m * (py - b)) / (1.0 + m * m);
  fx = static_cast<int>(xf);
  fy = static_cast<int>(m * xf + b);
}

float DRW_POINT_SEGMENT_DIST(int px, int py, int x1, int y1, int x2, int y2, int& fx, int& fy) {
  DRW_PERP_FOOT(px, py, x1, y1, x2, y2, fx, fy);
  if (fx < std::min(x1, x2) || fx > std::max(x1, x2) || fy < std::min(y1, y2) || fy > std::max(y1, y2)) {
    // The foot is set even here, so callers must test the distance before using it.
    return 1.0E10f;
  }
  const float dx = static_cast<float>(px - fx), dy = static_cast<float>(py - fy);
  return std::sqrt(dy * dy + dx * dx);
}

void DRW_PERP_FOOT_OFFSET(int d, int px, int py, int x1, int y1, int x2, int y2, int& fx, int& fy) {
  if (x1 == x2) {
    fx = x1 + d;
    fy = py;
    return;
  }
  if (y1 == y2) {
    fx = px;
    fy = y1 - d;
    return;
  }
  const double m = static_cast<double>(y2 - y1) / (x2 - x1);
  const double b = y1 - m * x1;
  const auto r16 = [](double v) { return static_cast<std::int16_t>(DRW_ROUND(v)); };
  const std::int16_t xf = r16((px + m * (py - b)) / (1.0 + m * m));
  const std::int16_t yf = r16(m * xf + b);
  // Moving x by t and y by -t / m is a step of length |d| along the normal. With m = 1 and d = 10,
  // t is 7.07, so the foot moves 7 right and 7 up. A negative d reverses both.
  double t = std::abs(static_cast<double>(d)) / std::sqrt(1.0 + 1.0 / (m * m));
  if (d < 0) t = -t;
  fx = static_cast<std::int16_t>(xf + r16(t));
  fy = static_cast<std::int16_t>(yf - r16(t / m));
}

double DRW_POINT_LINE_OFFSET(int px, int py, int x1, int y1, int x2, int y2, double& ratio) {
  if (x1 != x2) {
    ratio = std::abs(static_cast<double>(px - x1) / (x2 - x1));
    double off = py - y1;
    // A point level with the bar but past its end gets 10 instead of 0, so it does not count as
    // lying on the bar. For a bar from (100, 50) to (200, 50), the point (210, 50) gives ratio 1.1
    // and result 10.
    if (px < std::min(x1, x2) || px > std::max(x1, x2)) off += 10;
    return std::abs(off);
  }
  if (y1 != y2) {
    ratio = std::abs(static_cast<double>(py - y1) / (y2 - y1));
    double off = px - x1;
    if (py < std::min(y1, y2) || py > std::max(y1, y2)) off += 10;
    return std::abs(off);
  }
  MSG_LINE("Error(Draw): Inconsistent coordinates");
  return 1000;
}

void DRW_SNAP_TO_GRID(int x, int y, int& gx, int& gy) {
  const double z = DRW_ZOOM;
  // At zoom 4, 10 / 4 = 2.5 rounds to 3 and gives 12, while 9 gives 8. The inputs are taken by
  // value, so a caller may pass the same variables as outputs.
  gx = static_cast<int>(static_cast<double>(DRW_ROUND(x / z)) * z);
  gy = static_cast<int>(static_cast<double>(DRW_ROUND(y / z)) * z);
}

int DRW_KV_COLOUR(double kv) {
  if (kv < 0) return 0;
  if (kv >= 900) return COLOR[1];
  const int band = static_cast<int>(kv / 100.0);  // 0 .. 8
  // Higher voltages use lower entries: 345 kV is band 3 and takes COLOR[7], while 0 to just under
  // 100 kV takes COLOR[10].
  return COLOR[10 - band];
}

int DRW_BUS_KV_COLOUR(const EXTNUM& bus) { return DRW_KV_COLOUR(BUS_BASE_KV_BY_NUMBER(bus)); }

void DRW_DRAW_BREAKER(int colour, int style, int ax, int ay, int bx, int by, int closed) {
  const int z = DRW_ZOOM;
  if (z < 2) return;
  // On a line this short the box would crowd the ends, so none is drawn.
  if (static_cast<int>(DRW_POINT_DISTANCE(ax, ay, bx, by)) <= 5 * z) return;
  const int qx = bx < ax ? bx + 3 * z : bx - 3 * z;
  const int qy = by < ay ? by + 3 * z : by - 3 * z;
  int cx = 0, cy = 0;
  // The point three units back from B toward A on both axes is dropped onto the line to centre the
  // box. At zoom 4, from A (0, 0) to B (100, 0), the centre is (88, 0) and the box spans x 84 to
  // 92.
  DRW_PERP_FOOT(qx, qy, bx, by, ax, ay, cx, cy);
  const int fill = (closed & 1) ? (192 | (192 << 8) | (192 << 16)) : 0xFFFFFF;
  GDI_RECTANGLE(colour, style, 1, {cx - z, cy - z, cx + z, cy + z}, fill);
}

}  // namespace kelvora
