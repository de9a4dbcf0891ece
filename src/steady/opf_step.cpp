// One interior-point iteration after its Newton direction is known: the
// convergence test with its report line (before the solve), the primal and
// dual step lengths by ratio tests, and the update of the variables, the
// multipliers, the gap, the centering and the barrier parameter.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/params.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "steady/opf.h"

namespace kelvora {

namespace {

// Whether |x| is a new largest value (a value that is not a number never is).
bool larger(double x, double than) { return std::fabs(x) > than; }

const char* control_code(int kind) {
  switch (kind) {
    case OPF_CTRL_PG: return "PG";
    case OPF_CTRL_QG: return "QG";
    case OPF_CTRL_TAP: return "TP";
    default: return nullptr;
  }
}

// Generation of objective entry j in MW, false when its bus is gone.
bool entry_mw(int j, double& mw) {
  if (j > OPF_OBJECTIVE_COUNT || j > OBFNC.capacity()) return false;
  const int b = BUS_FIND_INDEX_ALT(OBFNC[j].BUS);
  if (b < 1) return false;
  mw = GEN[b].PG * SYSTEM_MVA_BASE;
  return true;
}

double primal_ratio(int k, double d) {
  if (IS_TRUE(OPF.LOOSEVAR[k])) return 1.0;
  const double m = OPF_BOUND_MARGIN;
  if (d < 0.0) return (OPF.SL[k] - m) / (-d);
  if (d > 0.0) return (OPF.SU[k] - m) / d;
  return 1.0;
}

// The bus a generation control is reported by: its first unit's bus.
EXTNUM gen_bus_number(int b) {
  const int u = GEN[b].LIST;
  if (u >= 1 && u <= GENUNIT.capacity()) return GENUNIT[u].BUS;
  return BUS[b].NUM;
}

void control_limit_line(bool primal, int k) {
  const OPF_LB_REC& r = OPF.LB[k];
  const std::string side = primal ? "Primal" : "Dual";
  switch (r.KIND) {
    case OPF_CTRL_PG:
      MSG_FORMAT_LINE("(1X,A,' limited due to Pg at bus:',A9)", {side, EXTNUM_TO_TEXT(gen_bus_number(r.ELEM))});
      break;
    case OPF_CTRL_QG:
      MSG_FORMAT_LINE("(1X,A,' limited due to Qg at bus:',A9)", {side, EXTNUM_TO_TEXT(gen_bus_number(r.ELEM))});
      break;
    case OPF_CTRL_TAP: {
      const BRANCH_REC& b = BRANCH[r.ELEM];
      MSG_FORMAT_LINE("(1X,A,' limited due to Tap at OLTC:',A9,'-',A9,'#',A2)",
                      {side, EXTNUM_TO_TEXT(b.FROMBUS), EXTNUM_TO_TEXT(b.TOBUS), b.CKT});
      break;
    }
    default:
      break;
  }
}

// Residual of entry e's row with its bound multipliers in place of the
// barrier term; row is the right-hand side of that row.
double dual_residual(int e, double row) {
  if (IS_TRUE(OPF.LOOSEVAR[e])) return row;
  const double r = OPF_BARRIER * (1.0 / OPF.SL[e] - 1.0 / OPF.SU[e]);
  return row - r + OPF.LL[e] + OPF.LU[e];
}

}  // namespace

void OPF_CONVERGENCE_REPORT(bool& cont, int& status) {
  cont = true;
  OPF_GLB_MISMATCH = 0.0;
  const OpfArrays& a = OPF;
  for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) {
    if (!larger(a.BLB[k], OPF_GLB_MISMATCH)) continue;
    OPF_GLB_MISMATCH = std::fabs(a.BLB[k]);
    if (const char* c = control_code(a.LB[k].KIND)) OPF_MISMATCH_CODE = c;
  }
  OPF_PF_MISMATCH = 0.0;
  OPF_PF_MISMATCH_REACTIVE = false;
  int bus = 0;
  const int nb = BUS_COUNT();
  for (int b = 1; b <= nb; ++b) {
    const double rows[4] = {a.RU1[b], a.RU2[b], a.RU3[b], a.RU4[b]};
    static constexpr const char* kCodes[4] = {"AN", "VO", "LP", "LQ"};
    for (int q = 0; q < 4; ++q) {
      if (larger(rows[q], OPF_GLB_MISMATCH)) {
        OPF_GLB_MISMATCH = std::fabs(rows[q]);
        OPF_MISMATCH_CODE = kCodes[q];
      }
      if (q >= 2 && larger(rows[q], OPF_PF_MISMATCH)) {
        OPF_PF_MISMATCH = std::fabs(rows[q]);
        bus = b;
        OPF_PF_MISMATCH_REACTIVE = q == 3;
      }
    }
  }
  OPF_PF_MISMATCH_BUS = bus;
  OPF_DUAL_MISMATCH = 0.0;
  for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) {
    OPF_DUAL_MISMATCH = std::max(OPF_DUAL_MISMATCH, std::fabs(dual_residual(k, a.BLB[k])));
  }
  for (int b = 1; b <= nb; ++b) {
    OPF_DUAL_MISMATCH = std::max(OPF_DUAL_MISMATCH, std::fabs(dual_residual(OPF_ANGLE_ENTRY(b), a.RU1[b])));
    OPF_DUAL_MISMATCH = std::max(OPF_DUAL_MISMATCH, std::fabs(dual_residual(OPF_VOLT_ENTRY(b), a.RU2[b])));
  }
  OPF_COST = 0.0;
  for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) {
    const OPF_LB_REC& r = a.LB[k];
    if (r.KIND != OPF_CTRL_PG || r.OBJ < 1 || r.OBJ > OPF_OBJECTIVE_COUNT) continue;
    OPF_COST += GEN[r.ELEM].PG * OBFNC[r.OBJ].COEF;
  }
  if (OPF_ITERATION == 0) {
    MSG_LINE("Beginning iteractive process...");
    MSG_LINE(" It   Barrier      Gap      GlbMismat Cd   PFMismat    Bus      AlphaP     AlphaD      Cost");
  }
  // The bus column stays blank while no balance residual is above zero; an
  // entry whose bus is gone leaves its generation column out.
  const FText<9> bus_text = bus > 0 ? EXTNUM_TO_TEXT(BUS[bus].NUM) : FText<9>();
  std::string line = rt::FMT("(1X,I3,1X,E10.3,1X,E10.3,1X,E10.3,1X,A2,1X,E10.3,1X,A9,1X,E10.3,1X,E10.3,1X,E10.3)",
                             {OPF_ITERATION, OPF_BARRIER, OPF_GAP, OPF_GLB_MISMATCH, OPF_MISMATCH_CODE,
                              OPF_PF_MISMATCH, bus_text, OPF_ALPHA_P, OPF_ALPHA_D, OPF_COST});
  for (int j = 1; j <= std::min(OPF_OBJECTIVE_COUNT, 2); ++j) {
    double mw = 0.0;
    if (entry_mw(j, mw)) line += rt::FMT("(1X,F6.1)", {mw});
  }
  MSG_LINE(line);
  if (OPF_PF_MISMATCH - OPF_PF_TOLERANCE < OPF_ZERO_TOL && OPF_BARRIER < 1e-6) {
    cont = false;
    MSG_LINE("OPF Converged...");
    return;
  }
  if (OPF_ITERATION >= 2 * PF_SETTINGS[PF_SET_NORMAL].MAX_ITER) {
    MSG_LINE("OPF did not converge...");
    status = status::OPF_NOT_CONVERGED;
    cont = false;
  }
  ++OPF_ITERATION;
}

bool OPF_DUAL_RATIO(double d, int k) {
  if (IS_TRUE(OPF.LOOSEVAR[k])) return false;
  const double a0 = OPF_ALPHA_D;
  const double m = OPF_BOUND_MARGIN, mu = OPF_BARRIER, eps = OPF_ZERO_TOL;
  OpfArrays& a = OPF;
  // A multiplier the step takes towards zero stops a margin short of it.
  // One that is already within the margin (the start gives mu / slack, which
  // a range wider than 2 mu / margin, such as the summed reactive limits of
  // many units, puts below it) stops short of zero instead: measured from the
  // margin its ratio would be negative, a step backwards along the whole
  // dual direction that drives the multipliers without bound.
  const auto ratio = [m](double distance, double rate) {
    return distance > m ? (distance - m) / rate : distance / rate;
  };
  a.XLL[k] = (mu - (a.SL[k] + d) * a.LL[k]) / a.SL[k];
  if (a.XLL[k] < -eps) OPF_ALPHA_D = std::min(OPF_ALPHA_D, ratio(a.LL[k], -a.XLL[k]));
  a.XLU[k] = ((d - a.SU[k]) * a.LU[k] - mu) / a.SU[k];
  if (a.XLU[k] > eps) OPF_ALPHA_D = std::min(OPF_ALPHA_D, ratio(-a.LU[k], a.XLU[k]));
  return OPF_ALPHA_D < a0;
}

void OPF_STEP_LENGTHS() {
  OPF_ALPHA_P = 1.0;
  OPF_ALPHA_D = 1.0;
  int pc = 0, dc = 0, pb = 0, db = 0;
  const OpfArrays& a = OPF;
  for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) {
    const double d = a.XLB[k];
    const double r = primal_ratio(k, d);
    if (r < OPF_ALPHA_P) {
      OPF_ALPHA_P = r;
      pc = k;
    }
    if (OPF_DUAL_RATIO(d, k)) dc = k;
  }
  for (int b = 1; b <= BUS_COUNT(); ++b) {
    const int ea = OPF_ANGLE_ENTRY(b), ev = OPF_VOLT_ENTRY(b);
    double r = primal_ratio(ea, a.X1[b]);
    if (r < OPF_ALPHA_P) {
      OPF_ALPHA_P = r;
      pb = b;
    }
    if (OPF_DUAL_RATIO(a.X1[b], ea)) db = b;
    r = primal_ratio(ev, a.X2[b]);
    if (r < OPF_ALPHA_P) {
      OPF_ALPHA_P = r;
      pb = -b;
    }
    if (OPF_DUAL_RATIO(a.X2[b], ev)) db = -b;
  }
  if (IS_TRUE(OPF_EQUAL_STEPS)) OPF_ALPHA_P = OPF_ALPHA_D = std::min(OPF_ALPHA_P, OPF_ALPHA_D);
  OPF_STEP_LIMIT_REPORT(pc, dc, pb, db);
}

void OPF_STEP_LIMIT_REPORT(int primal_control, int dual_control, int primal_bus, int dual_bus) {
  const auto bus_line = [](bool primal, int b) {
    if (b > 0) {
      MSG_FORMAT_LINE(primal ? "(1X,'Primal limited due to angle at Bus:',I4,' a= ',F7.3)"
                             : "(1X,'Dual limited due to angle Bus:',I4,' a= ',F7.3)",
                      {b, BUS[b].UA});
    } else {
      MSG_FORMAT_LINE(primal ? "(1X,'Primal limited due to voltage at Bus:',I4,' v= ',F7.3)"
                             : "(1X,'Dual limited due to voltage Bus:',I4,' v= ',F7.3)",
                      {-b, BUS[-b].UM});
    }
  };
  if (primal_bus != 0) {
    bus_line(true, primal_bus);
  } else if (primal_control != 0) {
    control_limit_line(true, primal_control);
  }
  if (dual_bus != 0) {
    bus_line(false, dual_bus);
  } else if (dual_control != 0) {
    control_limit_line(false, dual_control);
  }
}

void OPF_UPDATE_VARIABLES() {
  OpfArrays& a = OPF;
  const double sp = OPF_STEP_FACTOR * OPF_ALPHA_P;
  const double sd = OPF_STEP_FACTOR * OPF_ALPHA_D;
  for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) {
    const double delta = sp * a.XLB[k];
    const OPF_LB_REC& r = a.LB[k];
    switch (r.KIND) {
      case OPF_CTRL_PG: GEN[r.ELEM].PG += delta; break;
      case OPF_CTRL_QG: GEN[r.ELEM].QG += delta; break;
      case OPF_CTRL_TAP: BRANCH[r.ELEM].TAP += delta; break;
      default: break;
    }
    if (!IS_TRUE(a.LOOSEVAR[k])) {
      a.SL[k] += delta;
      a.SU[k] -= delta;
    }
  }
  for (int b = 1; b <= BUS_COUNT(); ++b) {
    const int ea = OPF_ANGLE_ENTRY(b), ev = OPF_VOLT_ENTRY(b);
    double delta = sp * a.X1[b];
    BUS[b].UA += delta;
    if (!IS_TRUE(a.LOOSEVAR[ea])) {
      a.SL[ea] += delta;
      a.SU[ea] -= delta;
    }
    delta = sp * a.X2[b];
    BUS[b].UM += delta;
    if (!IS_TRUE(a.LOOSEVAR[ev])) {
      a.SL[ev] += delta;
      a.SU[ev] -= delta;
    }
    a.LHP[b] += sd * a.X3[b];
    a.LHQ[b] += sd * a.X4[b];
  }
  OPF_GAP = 0.0;
  OPF_COMPLEMENTARITY = 0.0;
  int count = 0;
  for (int k = 1; k <= OPF_INEQ_COUNT; ++k) {
    if (IS_TRUE(a.LOOSEVAR[k])) continue;
    a.LL[k] += sd * a.XLL[k];
    a.LU[k] += sd * a.XLU[k];
    const double lower = a.SL[k] * a.LL[k], upper = -a.SU[k] * a.LU[k];
    OPF_GAP += lower + upper;
    OPF_COMPLEMENTARITY = std::max({OPF_COMPLEMENTARITY, std::fabs(lower), std::fabs(upper)});
    ++count;
  }
  // Without a bounded entry the average gap is undefined: the barrier
  // parameter then goes on from its own value.
  const double f = IS_TRUE(OPF_UPDATE_BARRIER) && count > 0 ? OPF_GAP * 0.5 / count : OPF_BARRIER;
  const double sigma = (OPF_ALPHA_P < 0.5 || OPF_ALPHA_D < 0.5) ? 0.5 : 0.1;
  OPF_CENTERING = sigma;
  OPF_BOUND_MARGIN = sigma * OPF_BOUND_MARGIN;
  OPF_BARRIER = std::clamp(sigma * f, OPF_BARRIER_MIN, OPF_BARRIER_MAX);
  BUS_UPDATE_VSQUARED();
  LOAD_EVAL_ALL_BUSES();
}

}  // namespace kelvora
