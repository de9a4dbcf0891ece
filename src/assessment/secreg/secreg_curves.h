#pragma once
// The region curves: the security region of the last run seen in the three
// planes of two transfer groups (slot 1 G1-G2, slot 2 G1-G3, slot 3 G2-G3),
// each with its axis ranges, the operating point, three curves of edge
// points (1 voltage-stability or dynamic-security edge, 2 thermal edge, 3
// voltage-violation edge), the title, the group names and the legend, and
// the layout fields that the plot window keeps there.
//
// The store is written on the assessment thread (method start, recorded
// directions, method end) and read by the plot windows on the user-interface
// thread whenever they paint. Every operation takes the store's lock; a
// window paints from a copy (SREG_CURVES_SNAPSHOT), so a point added while it
// paints shows at the next repaint and never half-written.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/ftext.h"
#include "steady/cpf_group.h"

namespace kelvora {

struct SECREG_METHOD;

inline constexpr int GRAF_SLOTS = 3;
inline constexpr int GRAF_CURVES = 3;
// Two points (In and Out) per direction, for the most directions a run takes.
inline constexpr int GRAF_POINTS = 2 * SECREG_MAX_DIRECTIONS;

struct GRAF_POINT {
  float PX = 0.0f;      // MW of the slot's x group
  float PY = 0.0f;      // MW of the slot's y group
  std::int32_t KIND = 0;  // -d In crossing, +d Out crossing of direction d
  FText<60> LABEL;      // the point's tip
};

struct GRAF_RECORD {
  float XMAX = 0.0f, XMIN = 0.0f, YMIN = 0.0f, YMAX = 0.0f;  // axis ranges, MW
  float XSCALE = 0.0f, YSCALE = 0.0f;                        // pixels per MW (drawing)
  float OPX = 0.0f, OPY = 0.0f;                              // operating point, MW
  // Point counts and last written slot per curve (element c - 1); those of
  // slot 1 count for all three slots.
  std::array<std::int32_t, GRAF_CURVES> NPOINT{};
  std::array<std::int32_t, GRAF_CURVES> CURRPOINT{};
  std::int32_t XORG = 0, YORG = 0, XEND = 0, YEND = 0;  // plot area, pixels (drawing)
  std::int32_t CLIENTW = 0, CLIENTH = 0;                // client size of the slot's window
  LOGICAL XGRID = L_FALSE, YGRID = L_FALSE;             // dotted grid lines instead of ticks
  LOGICAL WNDOPEN = L_FALSE;                            // the slot's window is open
  // Per curve: true orders the points by angle round their centre, false by code.
  std::array<LOGICAL, GRAF_CURVES> SORT{};
  std::array<std::array<GRAF_POINT, GRAF_POINTS>, GRAF_CURVES> BRD{};  // BRD[c - 1][j - 1]
  FText<40> TITLE;
  FText<20> XNAME, YNAME;
  std::array<FText<20>, 4> TITLEC;  // legends of curves 1 to 3 and of the operating point

  const GRAF_POINT& point(int c, int j) const {
    return BRD[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(j - 1)];
  }
};

using GrafTable = std::array<GRAF_RECORD, GRAF_SLOTS>;  // slot k at element k - 1

// Initialises the three slots for a run from the transfer groups: axes, grid,
// title ("Basecase: " and the network file's base name), group names,
// legends, empty curves, sort flags true, the operating point. The layout
// fields and the window flags of every slot are kept.
void SREG_CURVES_INIT(std::string_view name);
void SREG_CURVES_RESET();
// Appends one point to curve c (1..3) of all three slots; the generations
// come in the edge records' order G2, G1, G3. A curve holds GRAF_POINTS
// points, two for each of the most directions a run takes; a point beyond
// that is not stored.
void SREG_CURVE_ADD_POINT(int c, double pg2, double pg1, double pg3, const FText<60>& label, int code);
// SORT(c) := not sc in every slot (a curve is ordered by angle when the
// operating point violates that family of limits).
void SREG_CURVES_SET_SORT(LOGICAL s1, LOGICAL s2, LOGICAL s3);
void SREG_CURVES_TRIM();
// Zeroes the whole table: the state at program start.
void SREG_CURVES_CLEAR();

// A copy of the three slots, taken under the lock.
GrafTable SREG_CURVES_SNAPSHOT();
// Layout fields of slot k (1..3), written by its window and its drawing.
void SREG_CURVES_SET_WINDOW(int k, bool open);
bool SREG_CURVES_WINDOW_OPEN(int k);
void SREG_CURVES_SET_CLIENT(int k, int width, int height);
void SREG_CURVES_SET_LAYOUT(int k, float xscale, float yscale, int xorg, int yorg, int xend, int yend);

// ------------------------------------------------------------ region curves
// Adds the crossings of recorded direction d (In with code -d, Out with +d)
// to the three curves, and refreshes the plot when it is due.
void SECREG_REGION_PLOT(const SECREG_METHOD& m, int d);
void VSA2_REGION_PLOT(int& d);
void DSA2_REGION_PLOT(int& d);
// True when the plot is to be refreshed now: with at most two slaves after
// every direction, otherwise when the finished tasks are all the tasks or a
// multiple of the process count.
bool SECREG_PLOT_REFRESH_DUE();
bool VSA2_PLOT_REFRESH_DUE();
bool DSA2_PLOT_REFRESH_DUE();
// Repaints every open region plot, then shows "Step:  7, Angle:  60.00
// Completed" (direction d and 90 minus its angle) in the status bar.
void STATUSBAR_STEP_ANGLE(int d);

}  // namespace kelvora
