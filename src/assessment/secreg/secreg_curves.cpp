// The region curve store and the region curves of recorded directions.

#include "assessment/secreg/secreg_curves.h"

#include <algorithm>
#include <mutex>

#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_edges.h"
#include "assessment/secreg/secreg_report.h"
#include "platform/rt/rt.h"
#include "steady/cpf_group.h"

namespace kelvora {

namespace {

// Holds one mutex-guarded table of three plot slots and feeds it with the crossings of finished
// search directions. A run fills axes, names and operating point first, which also empties the
// curves; SECREG_REGION_PLOT then turns one direction's edge records into points, and, when a
// refresh is due, sets the sort flags and repaints. Functions that touch the table lock it for
// themselves, so none of them may be called with the lock already held. Readers take a whole copy
// and paint from that.
struct CurveStore {
  std::mutex lock;
  GrafTable graf{};
};

// Built on the first call, so the store does not depend on the order in which static objects of
// other files are initialised.
CurveStore& curves() {
  static CurveStore s;
  return s;
}

// Slots are numbered from 1 while the table starts at 0. The check must come before k - 1 is cast
// to size_t, since slot 0 would wrap to a huge index.
bool slot_ok(int k) { return k >= 1 && k <= GRAF_SLOTS; }

// The caller must hold the store's lock. Only the counts go to zero: old points stay in BRD, so a
// reader must go by the counts and never by the contents of the array.
void reset_locked(GrafTable& g) {
  for (GRAF_RECORD& r : g) {
    r.NPOINT.fill(0);
    r.CURRPOINT.fill(0);
  }
}

// The generation a group keeps when the other two rise to their maxima,
// scaled by 0.95, never below its own minimum.
double axis_min(int g, int a, int b) {
  // Example: G at 500 MW, the others 100 and 50 MW below their maxima, gives 0.95 * (500 - 100 -
  // 50) = 332.5 MW. With a PGMIN of 340 the axis starts at 340 instead.
  const GROUP_REC& G = GROUP[static_cast<std::size_t>(g)];
  const GROUP_REC& A = GROUP[static_cast<std::size_t>(a)];
  const GROUP_REC& B = GROUP[static_cast<std::size_t>(b)];
  return std::max(0.95 * (G.PG - (A.PGMAX - A.PG) - (B.PGMAX - B.PG)), G.PGMIN);
}

}  // namespace

void SREG_CURVES_INIT(std::string_view name) {
  const FText<26> base(name);
  const FText<40> title(rt::FMT("('Basecase: ',A30)", {base.str()}));
  const FText<20> n1(GROUP_GET_NAME(1).str()), n2(GROUP_GET_NAME(2).str()), n3(GROUP_GET_NAME(3).str());
  const float g1max = static_cast<float>(GROUP[1].PGMAX);
  const float g2max = static_cast<float>(GROUP[2].PGMAX);
  const float g3max = static_cast<float>(GROUP[3].PGMAX);
  const float g1min = static_cast<float>(axis_min(1, 2, 3));
  const float g2min = static_cast<float>(axis_min(2, 1, 3));
  const float g3min = static_cast<float>(axis_min(3, 1, 2));
  const float p1 = static_cast<float>(GROUP_GET_GEN_P(1));
  const float p2 = static_cast<float>(GROUP_GET_GEN_P(2));
  const float p3 = static_cast<float>(GROUP_GET_GEN_P(3));

  // The group data is collected before this point, so the lock is held only while the slots are
  // written and a painting window waits no longer than that.
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  // One row per slot in the order G1-G2, G1-G3, G2-G3. SREG_CURVE_ADD_POINT writes its coordinate
  // pairs in the same order, so the two must change together.
  const struct {
    float xmin, xmax, ymin, ymax, opx, opy;
    const FText<20>* xname;
    const FText<20>* yname;
  } planes[GRAF_SLOTS] = {{g1min, g1max, g2min, g2max, p1, p2, &n1, &n2},
                          {g1min, g1max, g3min, g3max, p1, p3, &n1, &n3},
                          {g2min, g2max, g3min, g3max, p2, p3, &n2, &n3}};
  for (int k = 0; k < GRAF_SLOTS; ++k) {
    GRAF_RECORD& r = s.graf[static_cast<std::size_t>(k)];
    const auto& p = planes[k];
    r.XMAX = p.xmax;
    r.XMIN = p.xmin;
    r.YMIN = p.ymin;
    r.YMAX = p.ymax;
    r.XGRID = L_TRUE;
    r.YGRID = L_TRUE;
    r.TITLE = title;
    r.XNAME = *p.xname;
    r.YNAME = *p.yname;
    r.TITLEC = {FText<20>("VS Limit"), FText<20>("TL Limit"), FText<20>("VD Limit(*)"), FText<20>("OP Point")};
    r.SORT.fill(L_TRUE);
    r.OPX = p.opx;
    r.OPY = p.opy;
  }
  // The lock is already held and std::mutex is not recursive, so the helper is called here and not
  // SREG_CURVES_RESET.
  reset_locked(s.graf);
}

void SREG_CURVES_RESET() {
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  reset_locked(s.graf);
}

void SREG_CURVE_ADD_POINT(int c, double pg2, double pg1, double pg3, const FText<60>& label, int code) {
  if (c < 1 || c > GRAF_CURVES) return;
  const auto ci = static_cast<std::size_t>(c - 1);
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  GRAF_RECORD& r1 = s.graf[0];
  // Slot 1 alone keeps the counts, so its fill level decides for all three slots. A full curve
  // drops the point before any count moves.
  if (r1.CURRPOINT[ci] >= GRAF_POINTS) return;
  r1.CURRPOINT[ci] += 1;
  // NPOINT grows only when the write position passes it; a position still inside the counted range
  // overwrites an existing point.
  if (r1.CURRPOINT[ci] > r1.NPOINT[ci]) r1.NPOINT[ci] += 1;
  const auto j = static_cast<std::size_t>(r1.CURRPOINT[ci] - 1);
  const float x1 = static_cast<float>(pg1), x2 = static_cast<float>(pg2), x3 = static_cast<float>(pg3);
  // All three slots get the same index j, which is what lets slot 1's counts serve them all. A
  // point with G1 300, G2 200 and G3 100 MW becomes (300, 200), (300, 100) and (200, 100).
  s.graf[0].BRD[ci][j] = GRAF_POINT{x1, x2, code, label};
  s.graf[1].BRD[ci][j] = GRAF_POINT{x1, x3, code, label};
  s.graf[2].BRD[ci][j] = GRAF_POINT{x2, x3, code, label};
}

void SREG_CURVES_SET_SORT(LOGICAL s1, LOGICAL s2, LOGICAL s3) {
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  // The flags are given in curve order and stored negated: a family that holds at the operating
  // point gets false, order by code, which runs from the In codes -d up to the Out codes +d.
  for (GRAF_RECORD& r : s.graf) r.SORT = {~s1, ~s2, ~s3};
}

void SREG_CURVES_TRIM() {
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  GRAF_RECORD& r = s.graf[0];
  for (int c = 0; c < GRAF_CURVES; ++c) {
    // The count is only ever lowered to the last written slot, never raised, and only slot 1 needs
    // it.
    if (r.CURRPOINT[static_cast<std::size_t>(c)] < r.NPOINT[static_cast<std::size_t>(c)])
      r.NPOINT[static_cast<std::size_t>(c)] = r.CURRPOINT[static_cast<std::size_t>(c)];
  }
}

void SREG_CURVES_CLEAR() {
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  // Unlike a reset or a new run, this also wipes the layout fields and the window flags, so each
  // slot counts as closed afterwards.
  s.graf = GrafTable{};
}

GrafTable SREG_CURVES_SNAPSHOT() {
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  // The returned copy is complete before the guard is released, so the caller needs no lock to
  // read it.
  return s.graf;
}

void SREG_CURVES_SET_WINDOW(int k, bool open) {
  if (!slot_ok(k)) return;
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  s.graf[static_cast<std::size_t>(k - 1)].WNDOPEN = TO_LOGICAL(open);
}

bool SREG_CURVES_WINDOW_OPEN(int k) {
  if (!slot_ok(k)) return false;
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  return IS_TRUE(s.graf[static_cast<std::size_t>(k - 1)].WNDOPEN);
}

void SREG_CURVES_SET_CLIENT(int k, int width, int height) {
  if (!slot_ok(k)) return;
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  s.graf[static_cast<std::size_t>(k - 1)].CLIENTW = width;
  s.graf[static_cast<std::size_t>(k - 1)].CLIENTH = height;
}

void SREG_CURVES_SET_LAYOUT(int k, float xscale, float yscale, int xorg, int yorg, int xend, int yend) {
  if (!slot_ok(k)) return;
  CurveStore& s = curves();
  std::lock_guard<std::mutex> guard(s.lock);
  GRAF_RECORD& r = s.graf[static_cast<std::size_t>(k - 1)];
  r.XSCALE = xscale;
  r.YSCALE = yscale;
  r.XORG = xorg;
  r.YORG = yorg;
  r.XEND = xend;
  r.YEND = yend;
}

// ------------------------------------------------------------ region curves

void SECREG_REGION_PLOT(const SECREG_METHOD& m, int d) {
  if (d < 1 || d > m.directions()) return;
  // The order matches curve numbers 1 to 3.
  const EDGE_ARRAY* arrays[3] = {&m.VSEDGE, &m.TLEDGE, &m.VVEDGE};
  for (int c = 1; c <= 3; ++c) {
    const EDGE_RECORD& e = (*arrays[c - 1])(1, d);
    // The distance test leaves out an In crossing still at its initial -1 and one at 0, where the
    // operating point itself is secure. Curve 1 is taken without looking at VALID; the other two
    // need it.
    if ((c == 1 || IS_TRUE(e.VALID)) && e.DIST > 1.0e-10) SREG_CURVE_ADD_POINT(c, e.PG2, e.PG1, e.PG3, e.LABEL, -d);
  }
  for (int c = 1; c <= 3; ++c) {
    const EDGE_RECORD& e = (*arrays[c - 1])(2, d);
    if (c == 1 || IS_TRUE(e.VALID)) SREG_CURVE_ADD_POINT(c, e.PG2, e.PG1, e.PG3, e.LABEL, d);
  }
  if (SECREG_PLOT_REFRESH_DUE()) {
    // The flags must be in the store before STATUSBAR_STEP_ANGLE asks for the repaint, otherwise a
    // window could paint the new points in the old order.
    SREG_CURVES_SET_SORT(m.VSOPOK, m.TLOPOK, m.VVOPOK);
    STATUSBAR_STEP_ANGLE(d);
  }
}

void VSA2_REGION_PLOT(int& d) { SECREG_REGION_PLOT(SECREG_VSA2, d); }
void DSA2_REGION_PLOT(int& d) { SECREG_REGION_PLOT(SECREG_DSA2, d); }

bool SECREG_PLOT_REFRESH_DUE() {
  const int np = SECREG_PROCESS_COUNT();
  // Returning here for small process counts also keeps the modulo below away from a zero divisor.
  if (np < 4) return true;
  int finished = 0;
  for (int t = 1; t <= TASK_COUNT && t < static_cast<int>(TASKLIST.size()); ++t) {
    if (TASKLIST[static_cast<std::size_t>(t)].STATE == TASK_FINISHED) ++finished;
  }
  // With 4 processes and 10 tasks this is true at 0, 4, 8 and 10 finished tasks.
  return finished == TASK_COUNT || finished % np == 0;
}
bool VSA2_PLOT_REFRESH_DUE() { return SECREG_PLOT_REFRESH_DUE(); }
bool DSA2_PLOT_REFRESH_DUE() { return SECREG_PLOT_REFRESH_DUE(); }

void STATUSBAR_STEP_ANGLE(int d) {
  SREG_REPAINT_ALL_FWD();
  // A direction outside ANG counts as angle 0 and is therefore shown as 90.00.
  const double ang = d >= 1 && d <= static_cast<int>(ANG.size()) ? ANG[static_cast<std::size_t>(d - 1)] : 0.0;
  const std::string text = rt::FMT("('Step:',I3,', Angle:',F7.2,' Completed')", {d, 90.0 - ang});
  SECREG_STATUS_TEXT(text.substr(0, 34));
}

}  // namespace kelvora
