// The continuation run: set-up and direction, the predictor along the
// tangent, the corrector (the Newton power flow with one more equation that
// holds the parameter), the step control with the nose and stop rules, the
// curve samples and the step table.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/topology/island.h"
#include "network/topology/netadj.h"
#include "network/load/load.h"
#include "network/op_point.h"
#include "network/shunt/shunt.h"
#include "network/branch/tapctrl.h"
#include "platform/rt/rt.h"
#include "platform/threads/threads.h"
#include "steady/cpf.h"
#include "steady/cpf_group.h"
#include "steady/cpf_secreg.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"
#include "steady/pfpart.h"

namespace kelvora {

std::int32_t CPF_MODE = CPF_MODE_LOAD_LEVEL;
std::int32_t CPF_NCRIT = 6;
LOGICAL CPF_VSTOP = L_FALSE;
LOGICAL CPF_MWSTOP = L_FALSE;
LOGICAL CPF_AXIS_LAMBDA = L_TRUE;
EXTNUM BIDCV[CPF_PLOT_MAX] = {};
std::int32_t CPF_NPLOT = 0;
double CPF_TARGET = 1.0;
double CPF_MIN_STEP = 0.005;
double CPF_DLAMBDA = 0.0;
double CPF_KPG_FRACTION = 1.0;
LOGICAL CPF_END = L_FALSE;
LOGICAL CPF_STOPPED = L_FALSE;
std::int32_t CPF_ISLAND = 0;
double CPF_BASE_LOAD = 0.0;
std::int32_t CPF_STEP_COUNT = 0;
std::int32_t PF_LAST_RESULT = 0;
CpfCurves CPF_CURVES;
std::vector<std::int32_t> CONT_BNUM;
std::vector<double> CONT_XM;
CpfRecordFn CPF_UDT_RECORD_ENTRY = nullptr;

namespace {

constexpr int kMaxSolves = 14;
constexpr double kCorrectorStepLimit = 0.2;
constexpr int kFastIter = 3;
constexpr int kMaxRedefinitions = 20;
// A step that passes the nose in the modes that stop there is taken again,
// a quarter as long, until it is this short: the last point before the
// nose is then that close to it.
constexpr double kNoseResolution = 0.0005;
// The smallest voltage magnitude the state update leaves.
constexpr double kVoltageFloor = 0.01;
// Largest change (pu) of a load bus's voltage along one prediction of a
// curve: where the curve bends the points come close, and the nose shows.
constexpr double kMaxVoltageStep = 0.02;
// A correction of the conventional modes within the power-flow tolerance is
// taken on to this fraction of it, in at most kExtraSolves more solves: near
// the nose a state with the parameter (or a voltage) held a little beyond it
// still has a small mismatch, which would pass for a point of the curve and
// make the curve step back after it. A point of the curve gets there at once
// (quadratic convergence); a correction that ends neither below
// kFailFraction of the tolerance nor below half the mismatch it had within
// the tolerance made no progress: it has failed.
constexpr double kTightFraction = 1e-3;
constexpr double kFailFraction = 0.1;
constexpr int kExtraSolves = 2;

struct Run {
  int order = 0;       // rows of the power-flow system (buses and phase shifters)
  double alpha = 0.0;  // step length of the last prediction
  double tnorm = 0.0;  // norm of the last tangent
  double smax = 0.0;   // largest voltage sensitivity of the last tangent
  int sbus = 0;        // its bus
  const char* pname = " Lambda";
  int line = 9;        // step-table line counter
  int fast = 0;        // consecutive fast corrections
  double last_load = 0.0;  // island load at the last converged point
  double mismatch = 10.0;
  // The last tangent, of unit length (angles, relative voltages, parameter):
  // the next one points the same way, so the path goes on past the nose.
  std::vector<double> prev_t;
  double prev_d = 0.0;
  bool have_prev = false;
  // The buses' equation codes that tangent was solved with: a control that
  // took over or let go since then (a tap changer holding a bus, a unit at
  // its limit) changed the equations, and the two tangents belong to
  // different curves.
  std::vector<std::int32_t> prev_codes;
  // What was recorded up to the point of slot 6: a step that passed the
  // nose is taken back, and so are its curve sample and load.
  std::size_t rows_at_point6 = 0;
  double load_at_point6 = 0.0;
};

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }
bool group_mode() { return CPF_IS_GROUP_MODE(CPF_MODE); }
bool edge_search() { return CPF_MODE == CPF_MODE_STATIC_EDGE || CPF_MODE == CPF_MODE_DYNAMIC_EDGE; }
// Modes whose path ends at the nose, which they resolve by shorter steps.
bool stops_at_nose() {
  return CPF_MODE == CPF_MODE_LOAD_LEVEL || CPF_MODE == CPF_MODE_MAX_LOADABILITY || group_mode();
}
// The point before the step under way: the group modes keep slots 5 to 8
// for the history of their search, and start every step from slot 4.
int nose_slot() { return group_mode() ? 4 : 6; }
// A search that never ends is cut off here.
constexpr int kGroupStepLimit = 5000;
LOGICAL block_path() { return TO_LOGICAL(PFJ_BLOCK_PATH()); }
const PF_SETTINGS_SET& working() { return PF_SETTINGS[PF_SET_WORKING]; }

// The growth of bus b per unit of the parameter in its two rows, by the
// bus's equation code: the load increment less the generation pick-up in the
// active row, the reactive load increment in the reactive row.
void column_entries(int b, double& a, double& r) {
  a = r = 0.0;
  const bool units = b <= LOAD.capacity() && LOAD[b].LIST >= 1;
  const double av = (units ? LOAD[b].KPC : 0.0) - (b <= GEN.capacity() ? GEN[b].KPG : 0.0);
  const double rv = units ? LOAD[b].KQC : 0.0;
  if (!(std::fabs(av) > 0.0 || std::fabs(rv) > 1e-6)) return;
  switch (BUS[b].TIPO) {
    case eq::LOAD: case eq::TAP_HELD: case eq::PV_LIMIT:
      a = av;
      r = rv;
      break;
    case eq::PV: case eq::REMOTE_PV: case eq::REMOTE_HELD: case eq::SHUNT_HELD: case eq::SHUNT_REMOTE:
    case eq::SHUNTS_HELD: case eq::PV_LIMIT_HELD:
      a = av;
      break;
    case eq::SWING_LIMIT: case eq::AREA_SWING_LIMIT:
      r = rv;
      break;
    default:
      break;
  }
}

// Factorises the power-flow Jacobian of the store. 0, a solver code or a
// severe status.
int factor(int& order) {
  int st = 0, rows = 0, columns = 0;
  PFJ_FACTOR_ONLY(order, st, rows, columns, 1, block_path());
  if (st != 0 && !MSG_IS_SEVERE(st)) PF_SOLVE_STATUS_MSG(st, rows, columns);
  return st;
}

// The bordered system [J c; e' d] [x; dl] = [rhs; s] on the factors of J,
// by block elimination: y = J^-1 rhs, z = J^-1 c, then the border row fixes
// dl and x = y - z dl. The row holds the parameter (bus 0: dl = s) or the
// relative voltage change of one bus (x2 of that bus = s). rhs is in RU on
// entry (zero_rhs: it is zero and not solved for); x ends in X. Returns 0 or
// a solver code (the voltage row does not fix dl).
int bordered_solve(int order, bool zero_rhs, int bus, double s, double& dl) {
  int st = 0;
  if (zero_rhs) {
    PFJ_SOLUTION_CLEAR();
  } else {
    PFJ_SOLVE_FACTORED(order, block_path(), st);
    if (st != 0) return st;
  }
  if (!PFJ_SOLUTION_SAVE()) return PFJ_NO_SPACE;  // y
  dl = 0.0;
  if (bus == 0 && s == 0.0) return 0;
  PFJ_RHS_CLEAR();
  const int n = BUS.count();
  for (int b = 1; b <= n; ++b) {
    double a = 0.0, r = 0.0;
    column_entries(b, a, r);
    if (a != 0.0 || r != 0.0) PFJ_RHS_SET(b, a, r);
  }
  PFJ_SOLVE_FACTORED(order, block_path(), st);
  if (st != 0) return st;
  if (bus == 0) {
    dl = s;
  } else {
    const double z2 = PFJ.X2[bus];
    if (!(std::fabs(z2) > 1e-12)) return PFJ_SINGULAR;
    dl = (PFJ.Y2[bus] - s) / z2;
  }
  for (int i = 1; i <= order; ++i) {
    PFJ.X1[i] = PFJ.Y1[i] - PFJ.X1[i] * dl;
    PFJ.X2[i] = PFJ.Y2[i] - PFJ.X2[i] * dl;
  }
  return 0;
}

// The present point and its continuation state into slot k, and back. The
// slot brings back the loads' base values only: what they draw is evaluated
// again at the restored voltages, or the loads (the total the MW stop
// compares, the load terms of the reactive outputs) would stay those of the
// point left.
void point_save(int k) {
  NETWORK_POINT_SAVE(k);
  CPF_STATE_SAVE(k);
}
void point_restore(int k) {
  NETWORK_POINT_RESTORE(k);
  LOAD_EVAL_ALL_BUSES();
  CPF_STATE_RESTORE(k);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  GEN_Q_AT_PV_BUSES(0.0);
}

// The lower branch ends at the voltage below which the run's option set
// turns loads into impedances (never below the floor of the state update).
bool any_voltage_at_floor() {
  const double floor = std::max(kVoltageFloor, working().VCONST_P) + 1e-12;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (IS_TRUE(BUS[i].STATUS) && BUS[i].UM <= floor) return true;
  }
  return false;
}

double island_load() { return LOAD_SUM_P_OF_ISLAND(CPF_ISLAND); }

void sample_record(double x) {
  std::vector<double> row;
  row.reserve(static_cast<std::size_t>(CPF_NPLOT) + 1);
  row.push_back(IS_TRUE(CPF_AXIS_LAMBDA) ? CPF_LAMBDA : x);
  for (int i = 0; i < CPF_NPLOT; ++i) {
    const int b = BUS_FIND_INDEX_ALT(BIDCV[i]);
    row.push_back(b > 0 ? BUS[b].UM : 0.0);
  }
  CPF_CURVES.rows.push_back(std::move(row));
}

// Numbers of 9 columns with 3 digits after the point; exponent form when the
// fixed form does not fit.
std::string num9(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%9.3f", v);
  if (std::string(t).size() > 9) std::snprintf(t, sizeof t, "%9.2E", v);
  return t;
}

void step_report(Run& r, double load_change) {
  int c = 0;
  for (const std::int32_t b : CONT_BNUM) c += b != 0 ? 1 : 0;
  if (++r.line > 9) {
    const std::string dash(115, '-');
    MSG_LINE(dash);
    MSG_LINE("   Step    Alfa   Lambda dLoad-pu    TVnorm     dXmax   Param | Critical Buses...");
    MSG_LINE(dash);
    r.line = 0;
  }
  char head[80];
  std::snprintf(head, sizeof head, "%7.3f%7.4f%8.3f%8.3f", CPF_STEP, r.alpha, CPF_LAMBDA, load_change);
  std::string line = std::string(head) + num9(r.tnorm) + num9(r.smax) + r.pname + " |";
  // Six numbers close up behind the bar; each further line of six starts
  // at column 62 with a blank before every number.
  int shown = 0;
  bool continued = false;
  for (const std::int32_t b : CONT_BNUM) {
    if (b == 0) continue;
    if (shown == 6) {
      MSG_LINE(line);
      line = std::string(61, ' ');
      shown = 0;
      continued = true;
    }
    if (continued) line += ' ';
    line += EXTNUM_TO_TEXT(BUS[b].NUM).view();
    ++shown;
  }
  MSG_LINE(line);
}

// The parameter of the next correction and the ranking of the buses whose
// voltage falls fastest along the tangent in X.
void choose_parameter(Run& r, double scaled) {
  const int ncrit = std::max(0, CPF_NCRIT);
  CONT_XM.assign(static_cast<std::size_t>(ncrit), 0.0);
  CONT_BNUM.assign(static_cast<std::size_t>(ncrit), 0);
  double s = 0.0;
  int sbus = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (!IS_TRUE(BUS[i].STATUS) || BUS[i].TIPO != eq::LOAD) continue;
    const double dv = PFJ.X2[i];
    if (std::fabs(dv) > std::fabs(s)) {
      s = dv;
      sbus = i;
    }
    if (dv > 1e-6) continue;
    for (int k = 0; k < ncrit; ++k) {
      if (CONT_XM[k] > dv) {
        for (int m = ncrit - 1; m > k; --m) {
          CONT_XM[m] = CONT_XM[m - 1];
          CONT_BNUM[m] = CONT_BNUM[m - 1];
        }
        CONT_XM[k] = dv;
        CONT_BNUM[k] = i;
        break;
      }
    }
  }
  r.smax = s;
  r.sbus = sbus;
  if (std::fabs(scaled) >= std::fabs(s) || sbus == 0) {
    CPF_PARAM = 0;
    CPF_PARAM_BUS = 0;
    r.pname = " Lambda";
  } else {
    CPF_PARAM = 1;
    CPF_PARAM_BUS = sbus;
    r.pname = "Voltage";
  }
}

// True when every bus has the equation code it had when codes were taken.
bool same_codes_as(const std::vector<std::int32_t>& codes) {
  if (static_cast<int>(codes.size()) != BUS.count()) return false;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (codes[static_cast<std::size_t>(i - 1)] != BUS[i].TIPO) return false;
  }
  return true;
}

// One predictor step: 0, or 2 when the linear solver fails; a severe status
// goes to status.
int predictor(Run& r, int& status) {
  const bool stops_at_nose = kelvora::stops_at_nose();
  if (CPF_SEARCH_RESTARTED) {
    CPF_SEARCH_RESTARTED = false;
    r.have_prev = false;
  }
  double d = CPF_E_K, alpha0 = 0.0, alpha = 0.0;
  for (int pass = 0;; ++pass) {
    HVDC_DC_NETWORK_SOLVE(0);
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    PF_JACOBIAN_BUILD(r.order);
    const int st = factor(r.order);
    if (MSG_IS_SEVERE(st)) {
      status = st;
      return 2;
    }
    if (st != 0) return 2;
    d = 0.0;
    const int bs = bordered_solve(r.order, true, 0, 1.0, d);
    if (bs != 0) {
      PF_SOLVE_STATUS_MSG(bs, r.order, r.order);
      return 2;
    }
    const double xn = PFJ_SOLUTION_NORM(r.order);
    r.tnorm = std::sqrt(xn * xn + d * d);
    // The way along the path: that of the last tangent when there is one
    // solved with the same equations (past the nose the parameter falls
    // along it), else CPF_E_K. A tangent taken before a control took over
    // or let go belongs to another curve: compared with it, the new one
    // can point back at every point after the change, and the path then
    // turns at a nose that is not there. A real nose still shows as a
    // correction whose parameter falls.
    double sign = CPF_E_K < 0.0 ? -1.0 : 1.0;
    const bool same_equations = r.have_prev && static_cast<int>(r.prev_t.size()) == 2 * r.order &&
                                same_codes_as(r.prev_codes);
    if (same_equations) {
      double dot = r.prev_d * d;
      for (int i = 1; i <= r.order; ++i) {
        dot += r.prev_t[2 * (i - 1)] * PFJ.X1[i] + r.prev_t[2 * (i - 1) + 1] * PFJ.X2[i];
      }
      sign = dot < 0.0 ? -1.0 : 1.0;
    }
    if (sign < 0.0) {
      PFJ_SOLUTION_SCALE(-1.0);
      d = -d;
    }
    if (same_equations && r.smax < 0.0 && r.sbus > 0 && BUS[r.sbus].TIPO == eq::LOAD && PFJ.X2[r.sbus] > 0.0) {
      // Along a P-V curve the voltage that falls fastest keeps falling, past
      // the nose too. Where the curve turns sharply between two points the
      // last tangent can point back up the curve: followed, the path would
      // go back and forth between the same two points for ever. The rule
      // holds for that bus's voltage only: where a tap changer or a lost
      // remote control takes over, another load bus's voltage may rise as
      // the load grows, and turning the path on that would end it at a
      // false nose.
      PFJ_SOLUTION_SCALE(-1.0);
      d = -d;
    }
    if (stops_at_nose && r.have_prev && r.prev_d > 0.0 && d < 0.0) {
      // The last step passed the nose: back to the point before it, with a
      // shorter step, until the nose is resolved.
      const double step = CPF_STEP;
      point_restore(nose_slot());
      if (CPF_CURVES.rows.size() > r.rows_at_point6) CPF_CURVES.rows.resize(r.rows_at_point6);
      r.last_load = r.load_at_point6;
      r.have_prev = false;
      r.fast = 0;
      CPF_E_K = 1.0;
      if (step * 0.25 < kNoseResolution) {
        MSG_LINE("Nose point reached.");
        CPF_NOSEREACHED = CPF_END = L_TRUE;
        return -1;
      }
      CPF_STEP = 0.25 * step;
      pass = -1;
      continue;
    }
    CPF_E_K = d < 0.0 ? -1.0 : 1.0;
    alpha0 = CPF_STEP / r.tnorm;
    alpha = alpha0;
    if (CPF_MODE == CPF_MODE_LOAD_LEVEL && d != 0.0) {
      alpha = std::min(alpha0, std::fabs((CPF_TARGET - CPF_LAMBDA) / d));
    } else if (CPF_MODE == CPF_MODE_MAX_LOADABILITY && CPF_LAMBDA + alpha0 * d < 0.0) {
      alpha = std::min(alpha0, std::fabs((CPF_LAMBDA + 0.000001) / d));
    }
    double dv = 0.0;
    for (int i = 1; i <= BUS.count(); ++i) {
      if (BUS[i].TIPO == eq::LOAD) dv = std::max(dv, std::fabs(PFJ.X2[i]) * BUS[i].UM);
    }
    if (alpha * dv > kMaxVoltageStep) alpha = kMaxVoltageStep / dv;
    const double f = group_mode() ? GROUP_MAX_STEP_FRACTION(alpha * d)
                                  : KPG_MAX_STEP_FRACTION(CPF_ISLAND, alpha * d, L_FALSE);
    CPF_KPG_FRACTION = f;
    alpha *= std::max(f, 0.0);
    CPF_DLAMBDA = alpha * d;
    LOGICAL changed = L_FALSE;
    if (CPF_DLAMBDA != 0.0) {
      if (group_mode()) {
        KPG_REDEFINE(CPF_DLAMBDA, changed, L_FALSE);
      } else {
        KPG_PREDICT_LIMITS(CPF_ISLAND, CPF_DLAMBDA, changed, L_FALSE);
      }
    }
    if (!IS_TRUE(changed) || pass >= kMaxRedefinitions) break;
  }
  if (stops_at_nose && !group_mode()) {
    point_save(6);
    r.rows_at_point6 = CPF_CURVES.rows.size();
    r.load_at_point6 = r.last_load;
  }
  r.prev_t.resize(static_cast<std::size_t>(2 * r.order));
  for (int i = 1; i <= r.order; ++i) {
    r.prev_t[2 * (i - 1)] = PFJ.X1[i] / r.tnorm;
    r.prev_t[2 * (i - 1) + 1] = PFJ.X2[i] / r.tnorm;
  }
  r.prev_d = d / r.tnorm;
  r.have_prev = true;
  r.prev_codes.resize(static_cast<std::size_t>(BUS.count()));
  for (int i = 1; i <= BUS.count(); ++i) r.prev_codes[static_cast<std::size_t>(i - 1)] = BUS[i].TIPO;
  choose_parameter(r, alpha0 * d);
  PF_STATE_UPDATE(alpha);
  r.alpha = alpha;
  if (group_mode()) {
    MSG_LINE(rt::FMT("('Predictor: xn = ',F8.4,'  xk =  ',F8.4,' Norm = ',F8.4,' ctg:',I3)",
                     {d, r.smax, r.tnorm, SECREG_STATE.CTG}));
  }
  return 0;
}

// After a converged correction: commits the step, the nose and stop rules,
// step growth; a severe status goes to status.
void step_control(Run& r, int k, int& status);

// One correction: 0 (converged, or go back with a smaller step), 1 (the step
// fell below the minimum), 2 (a severe status in the step control), 3 (the
// linear solver failed).
int corrector(Run& r, int& status) {
  const PF_SETTINGS_SET& w = working();
  int extra = 0;
  double within = 0.0;  // mismatch when the tolerance was first met
  const bool conventional = CPF_MODE >= CPF_MODE_LOAD_LEVEL && CPF_MODE <= CPF_MODE_NOSE_CURVE;
  for (int k = 1;; ++k) {
    LOGICAL more = L_FALSE;
    HVDC_DC_NETWORK_SOLVE(0);
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    GEN_Q_FROM_BALANCE_CPF(CPF_DLAMBDA);
    if (!IS_TRUE(w.BLOCK_TAP)) {
      PF_OLTC_VCTRL(k, L_FALSE);
      PF_OLTC_LIMITS(k);
    }
    if (!IS_TRUE(w.BLOCK_SHIFT)) PF_PHSHIFT_CTRL(k);
    PF_GEN_QLIMIT_CTRL(k, more, r.mismatch);
    PF_SHUNT_CTRL(k, more, TO_LOGICAL(r.mismatch < 0.1));
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    int order = 0;
    PF_MISMATCH_AT(CPF_DLAMBDA, r.mismatch, order, more);
    // A state that is not a number is a failed correction.
    bool failed = !std::isfinite(r.mismatch) || (k > kMaxSolves + extra && IS_TRUE(more));
    if (conventional && !failed && !IS_TRUE(more) && r.mismatch > kTightFraction * PRM_MISMATCH_TOL) {
      if (extra == 0) within = r.mismatch;
      if (extra < kExtraSolves) {
        more = L_TRUE;
        ++extra;
      } else {
        failed = r.mismatch > kFailFraction * PRM_MISMATCH_TOL && r.mismatch > 0.5 * within;
      }
    }
    if (!failed && !IS_TRUE(more)) {
      step_control(r, k, status);
      if (MSG_IS_SEVERE(status)) return 2;
      BUS_CLEAR_BOUNCE_COUNTS();
      ++CPF_STEP_COUNT;
      return 0;
    }
    if (failed) {
      // The slot holds the step of that point: the shorter one is kept, or
      // a correction that keeps failing would be tried again forever.
      const double step = CPF_STEP;
      point_restore(4);
      CPF_STEP = 0.25 * step;
      CPF_DLAMBDA = 0.0;
      r.fast = 0;
      r.mismatch = 10.0;
      if (edge_search()) {
        // The search ends its path at the last converged point and checks it.
        if (CPF_STEP < 0.25 * CPF_MIN_STEP) {
          CPF_CONVERGENCELIMIT = L_TRUE;
          step_control(r, k, status);
          if (MSG_IS_SEVERE(status)) return 2;
        }
        return 0;
      }
      return CPF_STEP < CPF_MIN_STEP ? 1 : 0;
    }
    PF_BUS_SCHEDULED_INJECTION_AT(CPF_DLAMBDA);
    PF_JACOBIAN_BUILD(r.order);
    const int st = factor(r.order);
    if (MSG_IS_SEVERE(st)) {
      status = st;
      return 0;
    }
    if (st != 0) return 3;
    double dl = 0.0;
    const int bs = bordered_solve(r.order, false, CPF_PARAM == 1 ? CPF_PARAM_BUS : 0, 0.0, dl);
    if (bs != 0) {
      PF_SOLVE_STATUS_MSG(bs, r.order, r.order);
      return 3;
    }
    const double alpha = PF_STEP_LIMIT_FACTOR(kCorrectorStepLimit, r.order);
    PF_STATE_UPDATE(alpha);
    CPF_DLAMBDA += alpha * dl;
  }
}

// The end of a step of the group modes: the exchange of mode 4, the
// security search of modes 5 and 7, and the step growth.
void group_step_end(Run& r, int k, int& status) {
  if (CPF_MODE == CPF_MODE_GROUP_TRANSFER) {
    SECREG_EXCHANGE(SECREG_REPORT_PROGRESS, status);
  } else {
    SECREG_STEP(k, status);
    if (MSG_IS_SEVERE(status)) return;
  }
  if (CPF_STEP_COUNT >= kGroupStepLimit && !IS_TRUE(CPF_END)) {
    MSG_LINE("Error(Continuation): Step count limit reached");
    CPF_END = L_TRUE;
  }
  if (SECREG_STATE.BINARY || k > kFastIter) {
    r.fast = 0;
  } else if (++r.fast == 3) {
    CPF_STEP *= 2.0;
    r.fast = 0;
  }
}

// After a converged correction, in every mode: the step committed, the
// nose, the stop rules of the mode, the step growth.
void step_control(Run& r, int k, int& status) {
  status = 0;
  const double dlambda = CPF_DLAMBDA;
  CPF_LAMBDA += dlambda;
  // The loads first: the swing's generation is its own load plus its injection.
  LOAD_APPLY_CPF_STEP(dlambda);
  double clip = 0.0;
  GEN_CPF_ADVANCE(clip, dlambda, L_FALSE);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  GEN_Q_AT_PV_BUSES(0.0);
  LOGICAL limit = L_FALSE;
  GROUP_RETOTAL_CHECK(limit);
  if (IS_TRUE(limit)) CPF_GENLIMITREACHED = L_TRUE;
  CPF_GROUPGENCHANGE = SECREG_LAST_STEP_DIST();
  CPF_DIST = SECREG_DIST_EDGE();
  double load = island_load();
  if (detail()) {
    sample_record(load - CPF_BASE_LOAD);
    if (!group_mode()) step_report(r, load - CPF_BASE_LOAD);
  }
  if (dlambda < 0.0 && CPF_MODE != CPF_MODE_NOSE_CURVE) {
    // Past the nose: the run ends at the point before this step.
    MSG_LINE("Nose point reached.");
    point_restore(4);
    CPF_DLAMBDA = 0.0;
    CPF_NOSEREACHED = CPF_END = L_TRUE;
    LOGICAL unused = L_FALSE;
    GROUP_RETOTAL_CHECK(unused);
    CPF_DIST = SECREG_DIST_EDGE();
    load = island_load();
  }
  if (!group_mode() && CPF_UDT_RECORD_ENTRY != nullptr) {
    const std::string name = "L=" + rt::FMT("(F8.3)", {CPF_LAMBDA});
    CPF_UDT_RECORD_ENTRY(FText<10>(name));
  }
  CPF_E_K = CPF_DLAMBDA >= 0.0 ? 1.0 : -1.0;
  point_save(4);
  // A group at its bound moves no more: the path ends there.
  if (group_mode() && !IS_TRUE(CPF_GENLIMITREACHED) && CPF_KPG_FRACTION < 1e-6) CPF_GENLIMITREACHED = L_TRUE;
  if (IS_TRUE(CPF_GENLIMITREACHED)) {
    MSG_LINE("MW gen limit reached");
    CPF_END = L_TRUE;
  }
  CPF_DLAMBDA = 0.0;
  if (group_mode()) {
    group_step_end(r, k, status);
    return;
  }
  bool grow = true;
  switch (CPF_MODE) {
    case CPF_MODE_LOAD_LEVEL:
      if (CPF_TARGET - CPF_LAMBDA < 0.001) {
        MSG_LINE("Load level completed");
        CPF_END = L_TRUE;
      }
      break;
    case CPF_MODE_MAX_LOADABILITY:
      if (IS_TRUE(CPF_VSTOP) && BUS_ANY_VOLT_VIOLATION()) {
        MSG_LINE("Voltage violation detected");
        CPF_END = L_TRUE;
        grow = false;
      } else if (IS_TRUE(CPF_MWSTOP) && LOAD_MW_DECREASE_CHECK(load, r.last_load)) {
        MSG_LINE("MW Load decrease detected");
        CPF_END = L_TRUE;
        grow = false;
      }
      break;
    case CPF_MODE_NOSE_CURVE:
      // A lower branch that runs into the voltage floor never brings the
      // parameter below zero: the curve ends there too.
      if (CPF_LAMBDA < 0.0 || any_voltage_at_floor()) {
        MSG_LINE("Nose curve completed");
        CPF_END = L_TRUE;
      } else if (CPF_KPG_FRACTION < 0.001) {
        MSG_LINE("Maximum Generation Capacity");
        CPF_END = L_TRUE;
      }
      break;
    default:
      break;
  }
  // The generators that take up the growth are at their limits: every later
  // step would be of length 0, and the step would double for ever. The rule
  // of the nose curve holds in the two other modes too.
  if ((CPF_MODE == CPF_MODE_LOAD_LEVEL || CPF_MODE == CPF_MODE_MAX_LOADABILITY) && !IS_TRUE(CPF_END) &&
      CPF_KPG_FRACTION < 0.001) {
    MSG_LINE("Maximum Generation Capacity");
    CPF_END = L_TRUE;
  }
  r.last_load = load;
  if (!grow) return;
  if (k > kFastIter) {
    r.fast = 0;
  } else if (++r.fast == 3) {
    CPF_STEP *= 2.0;
    r.fast = 0;
  }
}

void result_message(int code) {
  const char* t = CPF_RESULT_TEXT(code);
  if (*t != '\0') MSG_LINE(t);
}

// The end of a run that reached the loop: loads and generation back to the
// tables' form, the step count and the outcome. A run that a failed
// prediction or correction ended (result not converged) says only how it
// failed: its steps are counted only when it ends on a converged point.
void finish_run(int result) {
  LOAD_BACKUP_RESTORE();
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  GEN_OUTPUT_FROM_SOLUTION();
  SHUNT_FROM_GEN_Q();
  BUS_CLEAR_BOUNCE_COUNTS();
  BRANCH_RESET_TAP_BOUNCES();
  // The grown bus loads go to their units, so that the case holds the point
  // it is left at.
  LOAD_SPREAD_TO_UNITS_ALL();
  // So does the generation the growth moved: the unit check re-totals a
  // generator bus in fixed mode from its units' active outputs, which would
  // put it back at its output before the run while the network carries the
  // grown one.
  for (int b = 1; b <= BUS_COUNT(); ++b) {
    if (BUS_GET_TYPE(b) == 2 && GEN[b].MODE == genmode::FIX && GEN_UNITS_IN_SERVICE(b) >= 1) {
      GEN_SPREAD_P_CHANGE_BY_PMAX(b, GENUNIT, GEN[b].PG);
    }
  }
  GEN_CHECK_UNITS(false);
  if (result == CPF_RESULT_CONVERGED) MSG_FORMAT_LINE("('Number of steps = ',I4)", {CPF_STEP_COUNT});
  PF_LAST_RESULT = result;
  result_message(result);
}

// Units that the solved point left at a reactive limit: by their codes
// before the equation codes are set up again, or, where the codes do not
// say it (a case read back), by their state: the output on a limit and the
// voltage they regulate off its set point on the side that limit explains.
std::vector<char> units_at_limit() {
  std::vector<char> at(static_cast<std::size_t>(BUS_COUNT()) + 1, 0);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int c = BUS[i].TIPO;
    bool limited = c == eq::PV_LIMIT || c == eq::SWING_LIMIT || c == eq::AREA_SWING_LIMIT ||
                   c == eq::PV_LIMIT_HELD || c == eq::SWING_LIMIT_HELD || c == eq::AREA_SWING_LIMIT_HELD;
    if (!limited && (BUS[i].TB == 2 || BUS[i].TB == 3) && GEN[i].LIST > 0 && GEN_MVAR_RANGE(i) > 0.001) {
      const int r = BUS[i].REGBUS >= 1 && BUS[i].REGBUS <= BUS_COUNT() ? BUS[i].REGBUS : i;
      const double dv = BUS[r].UM - BUS[r].VSPEC;
      limited = (std::fabs(GEN[i].QG - GEN[i].QMAX) <= 1e-6 && dv < -0.0001) ||
                (std::fabs(GEN[i].QG - GEN[i].QMIN) <= 1e-6 && dv > 0.0001);
    }
    at[static_cast<std::size_t>(i)] = limited;
  }
  return at;
}

// The set-up of the equation codes puts every unit under voltage control,
// at the voltage it finds. A unit that the solved point left at a reactive
// limit would then hold its bus at the voltage the limit let sag (or rise)
// to, with an output inside its limits, and the load could grow past the
// nose of the case. It stays at its limit, as the power flow's own control
// keeps it, until its voltage comes back to its set point; one whose
// voltage is already back holds its set point.
void keep_units_at_limit(const std::vector<char>& at) {
  for (int i = 1; i <= BUS_COUNT() && static_cast<std::size_t>(i) < at.size(); ++i) {
    if (!at[static_cast<std::size_t>(i)]) continue;
    const int c = BUS[i].TIPO;
    const bool controls = c == eq::PV || c == eq::SWING || c == eq::AREA_SWING || c == eq::REMOTE_PV ||
                          c == eq::SWING_REMOTE || c == eq::AREA_SWING_REMOTE;
    if (!controls || !IS_TRUE(BUS[i].STATUS)) continue;
    const int r = BUS[i].REGBUS >= 1 && BUS[i].REGBUS <= BUS_COUNT() ? BUS[i].REGBUS : i;
    const double vr = BUS[r].UM, vs = BUS[r].VSPEC;
    GEN_REC& g = GEN[i];
    const bool upper = !(g.QG < g.QMAX - 0.0001);
    const bool back = upper ? vr >= vs + 0.0001 : vr <= vs - 0.0001;
    if (back) {
      double change = 0.0;
      BUS_VOLT_INTO_BAND(r, L_FALSE, change);
      continue;
    }
    GEN_QLIMIT_ENGAGE(i);
    g.QG = upper ? g.QMAX : g.QMIN;
  }
}

}  // namespace

const char* CPF_RESULT_TEXT(int code) {
  switch (code) {
    case CPF_RESULT_CONVERGED: return "Case converged!";
    case CPF_RESULT_NO_CONVERGENCE: return "Lack of convergence for the power flow!";
    case CPF_RESULT_FAILED: return "Execution failed. ";
    case CPF_RESULT_SOLVER: return "Error solving HVDC. ";
    case CPF_RESULT_MIN_STEP: return "Case did not converged. Minimum step reached. ";
    case CPF_RESULT_PREDICTOR: return "Predictor step failed. ";
    default: return "";
  }
}

void CPF_PREDICTOR_CORRECTOR(int& status) {
  status = 0;
  if (!(CPF_MODE >= CPF_MODE_LOAD_LEVEL && CPF_MODE <= CPF_MODE_NOSE_CURVE) && !group_mode()) {
    MSG_FORMAT_LINE("('Error(Continuation): Unknown continuation mode ',I3)", {CPF_MODE});
    status = CPF_NOT_AVAILABLE;
    return;
  }
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_CONTINUATION];
  const PF_SETTINGS_SET& w = working();
  LOAD_BACKUP_SAVE_AND_APPLY();

  Run r;
  CPF_MIN_STEP = 0.005;
  CPF_EDGE_TOL = 20.0;
  CPF_CHECK_INTERVAL = 200.0;
  {
    // The base point's security is the task's, set before the run (the
    // outage case of a contingency task) or by the base check.
    const bool base_secure = SECREG_STATE.BASE_SECURE;
    SECREG_SEARCH_RESET(SECREG_TASK.ctg);
    SECREG_STATE.BASE_SECURE = base_secure;
  }
  CPF_DLAMBDA = CPF_LAMBDA = CPF_GROUPGENCHANGE = CPF_DIST = 0.0;
  CPF_STEP = CPF_E_K = CPF_KPG_FRACTION = 1.0;
  CPF_END = CPF_NOSEREACHED = CPF_GENLIMITREACHED = CPF_CONVERGENCELIMIT = CPF_STOPPED = L_FALSE;
  CPF_PARAM = CPF_PARAM_BUS = 0;
  CPF_STEP_COUNT = 0;
  CPF_NPLOT = std::clamp(CPF_NPLOT, 0, CPF_PLOT_MAX);
  CPF_CURVES = CpfCurves{};
  CPF_CURVES.plot_title = "S x V Curve";
  CPF_CURVES.titles.emplace_back(IS_TRUE(CPF_AXIS_LAMBDA) ? "Lambda" : "Load(pu)");
  for (int i = 0; i < CPF_NPLOT; ++i) CPF_CURVES.titles.emplace_back(EXTNUM_TO_TEXT(BIDCV[i]).view());
  CONT_XM.assign(static_cast<std::size_t>(std::max(0, CPF_NCRIT)), 0.0);
  CONT_BNUM.assign(static_cast<std::size_t>(std::max(0, CPF_NCRIT)), 0);

  // Area interchange is not held while the load grows.
  const std::vector<char> at_limit = units_at_limit();
  BUS_INIT_EQ_CODES(status, L_FALSE, w.ITER_GEN_QLIM);
  if (MSG_IS_SEVERE(status)) {
    LOAD_BACKUP_RESTORE();
    return;
  }
  if (w.ITER_GEN_QLIM <= w.MAX_ITER) keep_units_at_limit(at_limit);
  status = 0;
  // A bus alone in its island (reached only through a DC link that is not
  // solved) would leave an empty row once its code asks for an equation (a
  // swing at its reactive limit): it takes no part, as in the sensitivities.
  NET_LONE_BUSES_TAKE_NO_PART();
  if (IS_TRUE(w.BLOCK_SHUNT)) {
    MSG_LINE("Shunts blocked");
  } else {
    SHUNT_ENGAGE_DISCRETE_ALL();
    MSG_LINE("Shunts unblocked");
  }
  MSG_LINE("Beginning Predictor/Corrector process...");

  int st = 0;
  if (group_mode()) {
    if (!BUS_ANY_IN_GROUP()) {
      MSG_LINE("Error(Continuation): Cannot run specified mode without group information");
      LOAD_BACKUP_RESTORE();
      PF_LAST_RESULT = CPF_RESULT_FAILED;
      return;
    }
    const int d = SECREG_TASK.direction;
    if (d < 1 || d > SECREG_GET_NDIRECTIONS() || static_cast<std::size_t>(d) > GROUP[1].KPG0.size()) {
      MSG_FORMAT_LINE("('Error(Continuation): Search direction ',I4,' is not defined')", {d});
      LOAD_BACKUP_RESTORE();
      PF_LAST_RESULT = CPF_RESULT_FAILED;
      return;
    }
    // Only the grouped buses take the direction's factors and increments;
    // a bus in no group keeps the ones it had.
    double group_step = 0.0;
    LOGICAL use_pmin = L_FALSE;
    GROUP_SETUP_DIRECTION(d, group_step, use_pmin);
    // Nothing moves along a direction whose groups have no generation to
    // give or take: the path would never leave its first point.
    if (!(std::fabs(GROUP[1].DKPG) + std::fabs(GROUP[2].DKPG) > 1e-9)) {
      MSG_FORMAT_LINE("('Error(Continuation): No generation to move along direction ',I4)", {d});
      LOAD_BACKUP_RESTORE();
      PF_LAST_RESULT = CPF_RESULT_FAILED;
      SECREG_STATE.REPORT = SECREG_REPORT_NO_EDGE;
      return;
    }
    CPF_CHECK_INTERVAL = std::min(0.25 * group_step, 400.0);
  } else {
    CPF_GROWTH_DIRECTIONS(st);
    if (st != 0) {
      MSG_LINE("Error(Continuation): Insufficient growing factor data specification");
      LOAD_BACKUP_RESTORE();
      PF_LAST_RESULT = CPF_RESULT_FAILED;
      return;
    }
  }
  CPF_ISLAND = ISLAND_DROP_OUTSIDE_MAIN();
  LOAD_EVAL_ALL_BUSES();
  CPF_BASE_LOAD = island_load();
  r.last_load = CPF_BASE_LOAD;
  sample_record(0.0);
  point_save(4);
  point_save(5);
  if (group_mode()) {
    LOGICAL limit = L_FALSE;
    GROUP_RETOTAL_CHECK(limit);
    CPF_DIST = SECREG_DIST_EDGE();
  }
  SECREG_BASE_CHECK(status);
  if (MSG_IS_SEVERE(status)) {
    LOAD_BACKUP_RESTORE();
    return;
  }
  status = 0;

  int result = CPF_RESULT_CONVERGED;
  while (!IS_TRUE(CPF_END)) {
    if (CPF_MODE == CPF_MODE_LOAD_LEVEL) CPF_TARGET = 1.0;
    int pr = predictor(r, status);
    if (MSG_IS_SEVERE(status)) {
      LOAD_BACKUP_RESTORE();
      return;
    }
    if (pr < 0) {
      // The nose is resolved; a search checks the last point before it and
      // may go back along the path.
      if (!group_mode()) break;
      int k0 = 0;
      group_step_end(r, k0, status);
      if (MSG_IS_SEVERE(status)) {
        LOAD_BACKUP_RESTORE();
        return;
      }
      continue;
    }
    if (pr != 0) {
      point_restore(4);
      result = pr;
      break;
    }
    const int cr = corrector(r, status);
    if (MSG_IS_SEVERE(status)) {
      LOAD_BACKUP_RESTORE();
      return;
    }
    if (cr != 0) {
      if (cr != 1) point_restore(4);
      CPF_END = CPF_CONVERGENCELIMIT = L_TRUE;
      result = cr;
      break;
    }
    threads::RUN_HOLD_WAIT();
    if (IS_TRUE(RUN_STOP_FLAG.load())) {
      RUN_STOP_FLAG.store(L_FALSE);
      CPF_END = CPF_STOPPED = L_TRUE;
      MSG_LINE("User requested termination");
      // The point reached is a converged one: said now, and again with
      // the step count when the run closes.
      PF_LAST_RESULT = CPF_RESULT_CONVERGED;
      result_message(CPF_RESULT_CONVERGED);
    }
  }
  finish_run(result);
  if (edge_search()) SECREG_EDGE_DISTANCES();
}

void CPF_RUN_SV_CURVE(int& status) {
  status = 0;
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, PF_SOLVER_OPTION());
  if (status != 0) return;
  CPF_PREDICTOR_CORRECTOR(status);
  int st = 0;
  PFJ_FREE(st, PF_SOLVER_OPTION());
  if (status == 0) status = st;
}

}  // namespace kelvora
