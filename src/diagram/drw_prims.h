#pragma once
// Drawing primitives and geometry of the one-line diagram. The drawing
// routines take document coordinates, subtract the scroll origin and draw on
// DRW_DC; the geometry routines give the feet, distances and rectangles with
// which the element modules attach, hit-test and select symbols.

#include <array>
#include <string_view>

#include "core/extnum.h"

namespace kelvora {

using DrwRect = std::array<int, 4>;  // left, top, right, bottom

// Rounds half away from zero, as the grid and the offsets do.
int DRW_ROUND(double v);

void GDI_LINE(int colour, int style, int width, int x1, int y1, int x2, int y2);
void GDI_ARC(int colour, int style, int width, int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey);
void GDI_RECTANGLE(int colour, int style, int width, const DrwRect& r, int fill);
void GDI_ROUND_RECT(int colour, int style, int width, const DrwRect& r, int fill);
void GDI_ELLIPSE(int fill, int colour, int style, int width, int x1, int y1, int x2, int y2);
void GDI_POLYGON(int colour, int style, int width, const int* xs, const int* ys, int n);
void GDI_NODE_MARK(int x, int y);
void GDI_SELECT_HANDLES(int x1, int y1, int x2, int y2);
// Draws the text in a 22-character field at (x, y); right and bottom are
// set from what it took (left unchanged at zoom level 1).
void GDI_TEXT(int colour, int x, int y, int& right, int& bottom, std::string_view text);
void GDI_ERASE_RECT(const DrwRect& r);
void GDI_SAVE_UNDER(const DrwRect& r);
void GDI_RESTORE_UNDER(const DrwRect& r);
void DRW_BAND_DRAW(const DrwRect& r);

DrwRect GDI_NORMALISE_RECT(int x1, int y1, int x2, int y2);
bool GDI_RECT_NONEMPTY(const DrwRect& r);
DrwRect GDI_RECT_UNION(const DrwRect& a, const DrwRect& b);
bool GDI_RECT_INSIDE(const DrwRect& outer, const DrwRect& inner);
bool GDI_RECT_OVERLAP(const DrwRect& a, const DrwRect& b);
DrwRect DRW_POLYLINE_BBOX(int n, const int* xs, const int* ys);
double DRW_POINT_DISTANCE(double x1, double y1, double x2, double y2);
// Foot of the perpendicular and the distance, 1.0E10 when the foot lies
// outside the segment's rectangle.
float DRW_POINT_SEGMENT_DIST(int px, int py, int x1, int y1, int x2, int y2, int& fx, int& fy);
void DRW_PERP_FOOT(int px, int py, int x1, int y1, int x2, int y2, int& fx, int& fy);
void DRW_PERP_FOOT_OFFSET(int d, int px, int py, int x1, int y1, int x2, int y2, int& fx, int& fy);
// Where P lies along A-B: ratio out, the result is 0 for a point on the bar.
double DRW_POINT_LINE_OFFSET(int px, int py, int x1, int y1, int x2, int y2, double& ratio);
void DRW_SNAP_TO_GRID(int x, int y, int& gx, int& gy);
int DRW_BUS_KV_COLOUR(const EXTNUM& bus);
int DRW_KV_COLOUR(double kv);
void DRW_DRAW_BREAKER(int colour, int style, int ax, int ay, int bx, int by, int closed);

// Font height of the text boxes at a zoom level (0 at level 1).
int DRW_TEXT_HEIGHT(int zoom);
// Width and height of a text box's 22-character field at a zoom level
// (Arial's average character; no surface needed).
void DRW_TEXT_FIELD_EXTENT(int zoom, int& width, int& height);

}  // namespace kelvora
