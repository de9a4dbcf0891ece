#pragma once
// Where a graph lands in its window: the size class of the window, the
// plotting area, the ticks, the conversions between pixels and values, the
// zoom, the cursor readout text, and the screen polyline of a curve. The Qt
// window paints what these give; nothing here draws.

#include <cstdint>
#include <string>
#include <vector>

#include "plots/plot_list.h"

namespace kelvora {

struct PlotLayout {
  int font_height = 14;  // logical units of the "Arial" font
  int fh = 16;           // line step
  int left = 0, top = 0, right = 0, bottom = 0;  // plotting area
  int nx = 1, ny = 1;    // tick intervals
};

// The layout of a client area W x H (the graph's CLIENT_WIDTH/HEIGHT).
PlotLayout PLOT_LAYOUT(int width, int height);
// Stores the layout's area and the scales of the view into the graph record.
void PLOT_SET_AREA(PLT_REC& p, const PlotLayout& l);

void PLOT_VALUE_TO_POINT(const PLT_REC& p, float x, float y, int& px, int& py);
void PLOT_POINT_TO_VALUE(const PLT_REC& p, int px, int py, float& x, float& y);
// The 9-character tick label: F9.4 below 1000, F9.3 below 1000000, D9.3
// beyond. A value too wide for its field (100000 and more in F9.3) is
// written with the same decimals in as many columns as it needs, rather than
// as asterisks.
std::string PLOT_TICK_LABEL(float value);

// The ticks of an axis cut into n equal intervals, value lo at pixel `from`
// and hi at pixel `to`: tick t at the integer part of
// from + (to - from) t / n, labelled with lo + t (hi - lo) / n.
struct PlotTick {
  float value = 0.0F;
  int pos = 0;
  std::string text;
};
std::vector<PlotTick> PLOT_EQUAL_TICKS(float lo, float hi, int from, int to, int n,
                                       std::string (*label)(float) = PLOT_TICK_LABEL);
// A graph's ticks in layout l: NX intervals left to right, NY bottom to top.
std::vector<PlotTick> PLOT_X_TICKS(const PLT_REC& g, const PlotLayout& l);
std::vector<PlotTick> PLOT_Y_TICKS(const PLT_REC& g, const PlotLayout& l);

// Zoom of a graph to a client-pixel rectangle, and back to the full ranges.
void PLOT_ZOOM_TO_RECT(PLT_REC& p, int x0, int y0, int x1, int y1);
void PLOT_ZOOM_OUT(PLT_REC& p);

// The segments of one curve as the screen shows them: rows 1..rows of xs
// against ys, in pixels of the graph's last layout, clipped to the plotting
// area. Points of consecutive rows that land in the same pixel column are
// merged into the column's vertical extent, so a million rows give a few
// thousand segments and the same pixels. `skip_outside` follows the
// time-domain rule: a segment whose two ends both lie left or right of the
// area is not drawn.
struct PlotSegment {
  float x0, y0, x1, y1;
};
void PLOT_CURVE_SEGMENTS(const PLT_REC& p, const float* xs, const float* ys, int rows, bool skip_outside,
                         std::vector<PlotSegment>& out);

// The internal curve of a graph nearest to the values (vx, vy), distances
// measured in fractions of the view's ranges: its position j in VARID (0
// when the graph has none), the nearest sample's row, and a point on the
// curve there: at an inner sample x = vx and y on the line through the
// sample and its neighbour (the one before it when vx is not past the
// sample and x rises into it, else the one after; the other way round when
// it does not rise); at the first and the last row the sample itself.
struct PlotNearest {
  int j = 0;
  int row = 0;
  float x = 0, y = 0;
};
PlotNearest PLOT_NEAREST_POINT(const PLT_REC& p, float vx, float vy);
// The curve under the pointer at (px, py): its point on the curve as above
// when that point lies less than 4 pixels from the pointer; j 0 otherwise.
PlotNearest PLOT_CURVE_UNDER(const PLT_REC& p, int px, int py);
// The readout line for a pointer at (px, py): empty when the pointer is
// outside the area or 4 or more pixels from every curve.
std::string PLOT_READOUT_TEXT(const PLT_REC& p, int px, int py, int* curve_position = nullptr);

}  // namespace kelvora
