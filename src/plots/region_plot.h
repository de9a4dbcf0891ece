#pragma once
// The security-region plot: its colours and the geometry of its drawing,
// apart from the window that paints it. A plot slot is drawn from a copy of
// its record of the region curves (assessment/secreg/secreg_curves.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assessment/secreg/secreg_curves.h"
#include "plots/plot_geometry.h"
#include "plots/plot_prefs.h"

namespace kelvora {

// ------------------------------------------------------------ colours
// The region plots' own 33 colours (same layout and defaults as the
// time-domain plots'), kept in "SRegWnd_Pref.Prm" in the program directory.
extern PlotColorTable SREG_COLOR;
// Background, area, grid, text and the twelve trajectory colours (palette
// slots 1..12) that the drawing uses.
extern PlotDrawColors SREG_DRAW_COLORS;
std::filesystem::path SREG_PREFS_PATH();
void SREG_PREFS_PATH_SET(const std::filesystem::path& file);  // empty: the default again
// Reads the file over the table and copies it into the drawing colours.
void SREG_PREFS_FILE();
// Reads the file over the table only (the dialog's opening).
void SREG_PREFS_READ_TABLE();
bool SREG_PREFS_WRITE();
void SREG_PREFS_APPLY();

// ------------------------------------------------------------ geometry
// Label font size for a client width: 14 above 500, 12 above 250, 10 above
// 125, else 8 pixels.
int SREG_FONT_SIZE(int client_width);

struct SregLayout {
  int fs = 8;
  int L = 0, T = 0, R = 0, B = 0;  // plot area, pixels
  int NX = 1, NY = 1;              // tick intervals
  float XSCALE = 0.0f, YSCALE = 0.0f;  // pixels per MW
};
// The plot area and scales of a slot from its client size and axis ranges.
// An axis without a range (maximum not above minimum) is drawn over 1 MW
// round its value, so that its scale stays finite.
SregLayout SREG_LAYOUT(const GRAF_RECORD& r);
// Writes the layout into the record (the copy being drawn).
void SREG_LAYOUT_STORE(GRAF_RECORD& r, const SregLayout& l);

// MW to pixel by the slot's last drawing: XORG + (x - XMIN) XSCALE and
// YORG + (YMAX - y) YSCALE, cut toward zero to 16 bits.
void SREG_MW_TO_PIXEL(const GRAF_RECORD& r, float x, float y, int& px, int& py);
// A client pixel back into the MW of the slot's x and y groups.
void SREG_PIXEL_TO_MW(const GRAF_RECORD& r, int x, int y, float& x_mw, float& y_mw);
// The 9-character tick label: 8 columns by the value's magnitude (D8.1 from
// 100000, F8.1, F8.2, F8.3, F8.4, F8.5 below 10), then a blank.
std::string SREG_TICK_LABEL(float v);
// The ticks of a slot's axes in layout l, NX equal intervals from XMIN to
// XMAX left to right and NY from YMIN to YMAX upwards, labelled by
// SREG_TICK_LABEL; the y labels right-adjusted (their blank first).
std::vector<PlotTick> SREG_X_TICKS(const GRAF_RECORD& r, const SregLayout& l);
std::vector<PlotTick> SREG_Y_TICKS(const GRAF_RECORD& r, const SregLayout& l);
// The pointer-position line: "x = " F12.4 " y = " F12.4.
std::string SREG_COORD_TEXT(float x_mw, float y_mw);
// Height of the pointer-position text for a client width: 16 above 500, 14
// above 250, 12 above 125, else 10; the position shows only above 12.
int SREG_COORD_HEIGHT(int client_width);

// ------------------------------------------------------------ curves
struct SregCurvePoint {
  int x = 0, y = 0;   // pixels
  int code = 0;       // the point's KIND
  std::string tip;    // tooltip text: the label without trailing blanks, at most 58 characters, and a blank
  double fx = 0.0, fy = 0.0;  // pixels before they are cut to whole ones
};
std::string SREG_TIP_TEXT(const FText<60>& label);
// Exchange sorts as the drawing orders a curve: ascending by code, or by the
// clockwise screen angle round the points' rounded centre.
void SREG_ORDER_BY_CODE(std::vector<SregCurvePoint>& p);
void SREG_ORDER_BY_ANGLE(std::vector<SregCurvePoint>& p);
// The crossings of a curve as the outline of one simple polygon. Every
// crossing lies on the ray of its direction from the operating point (at
// ox, oy), in every plane of two groups; the Out crossings are taken in the
// angular order of their rays round the operating point, then the In
// crossings back in the reverse order, so that a region the operating point
// lies outside of (or in a hole of) is a band, not a star. The sweep starts
// after the widest angle without a crossing; crossings on one ray keep
// their order by code. True when the rays go round the operating point (no
// angle of half a turn or more without one).
bool SREG_ORDER_AROUND(std::vector<SregCurvePoint>& p, double ox, double oy);
// Curve c (1..3) of slot k of the table in drawing order, by the slot's
// scales, ordered round the slot's operating point; round as above.
std::vector<SregCurvePoint> SREG_CURVE_PIXELS(const GrafTable& g, int k, int c, bool* round = nullptr);
// The vertices of a curve's polygon from its ordered points. Where the rays
// go round the operating point and there are In crossings, the region is a
// ring: the outer ring is closed, then the inner one walked back from the
// same ray, so that the sector between the last ray and the first is not
// left out and the hole stays open under a winding fill.
std::vector<std::array<int, 2>> SREG_REGION_VERTICES(const std::vector<SregCurvePoint>& p, bool round);
// Where the drawing puts the operating point of a slot, before the cut to
// whole pixels.
void SREG_MW_TO_FPIXEL(const GRAF_RECORD& r, float x, float y, double& px, double& py);
// The tip of a point is shown unless its text begins with "None".
bool SREG_POINT_HAS_TIP(const SregCurvePoint& p);

}  // namespace kelvora
