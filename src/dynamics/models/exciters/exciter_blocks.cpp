/*
 * Works out the parts of an exciter's equations that several types have in common and puts them
 * into the simulation's state, residual and Jacobian arrays. The gates are kept as four weights in
 * WorkA: EXC_GATES_INIT sets them, EXC_GATES_DECIDE lets the limiters change them, and EXC_GATED
 * and EXC_GATED_VE_ROW read them, so the signal and its derivatives follow the same choice. The
 * rectifier functions find VE and Ifd at fixed offsets from FirstState, which must be set first.
 */
#include "dynamics/models/exciters/exciter_blocks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

double& EXC_WORD(REGT_REC& r, int k) {
  if (k >= 1 && k <= EXC_PARAMS) return r.P[static_cast<std::size_t>(k)];
  switch (k) {
    case 29: case 30: case 31: case 32: return r.WorkA[static_cast<std::size_t>(k - 28)];
    case 33: return r.Vref;
    case 34: return r.Vs;
    case 35: return r.Vuel;
    case 36: return r.Voel;
    case 37: return r.Vc;
    default: return r.WorkB[static_cast<std::size_t>(k >= 38 && k <= 52 ? k - 37 : 0)];
  }
}

double EXC_WORD(const REGT_REC& r, int k) { return EXC_WORD(const_cast<REGT_REC&>(r), k); }

void EXC_VC_ENTRIES(int slot, double c) {
  int row = TDS_JAC_CURRENT_ROW();
  TRANSD(DYN_MODE_COMPANION, slot, row, c);
  REGT.point_at(slot);
}

void EXC_VS_ENTRIES(int slot, double c) { PSS_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, c); }
void EXC_VUEL_ENTRIES(int slot, double c) { UEL_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, c); }
void EXC_VOEL_ENTRIES(int slot, double c) { OEL_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, c); }

// With the low gate the weights 1, 0, 1, 0 pass the regulator signal unchanged, and the starting
// limiter outputs lose at both gates. Without it the last two weights are 0 and EXC_GATED would
// return 0, so such a type has to read the first pair itself.
void EXC_GATES_INIT(REGT_REC& r, bool low_gate) {
  r.WorkA[1] = 1.0;
  r.WorkA[2] = 0.0;
  r.WorkA[3] = low_gate ? 1.0 : 0.0;
  r.WorkA[4] = 0.0;
  r.Vuel = -1.0e10;
  r.Voel = low_gate ? 1.0e10 : 0.0;
}

double EXC_GATED(const REGT_REC& r, double reg) {
  return (r.WorkA[1] * reg + r.WorkA[2] * r.Vuel) * r.WorkA[3] + r.WorkA[4] * r.Voel;
}

void EXC_GATES_DECIDE(int slot, REGT_REC& r, double reg, bool low_gate, int& changed) {
  double zero = 0.0, out = 0.0;
  if (UEL_SLOT_TYPE(slot) != 0) {
    UEL_MODEL_EQUATIONS(7, slot, zero);
    HV_GATE_SWITCH(reg, r.Vuel, out, r.WorkA[1], r.WorkA[2], changed);
  }
  // The low gate compares the signal after the high gate, so the first pair of weights must be
  // settled before. With reg 3, Vuel 4 and Voel 3.5 the high gate passes 4 and the low gate then
  // 3.5.
  if (low_gate && OEL_SLOT_TYPE(slot) != 0) {
    OEL_MODEL_EQUATIONS(7, slot, zero);
    LV_GATE_SWITCH(r.WorkA[1] * reg + r.WorkA[2] * r.Vuel, r.Voel, out, r.WorkA[3], r.WorkA[4], changed);
  }
}

void EXC_IFD_INIT(int i, const MAQ_REC& m) {
  TDS_YN()[i] = m.Ifd;
  TDS_SET_TIME_CONSTANT(i, 0.0);
}

void EXC_IFD_ROW(int i) {
  MACH_IFD_JAC_ENTRIES(1.0);
  TDS_JAC_PUT(i, -1, -1.0);
  TDS_JAC_END_ROW();
}

void EXC_IFD_RESIDUAL(int i, const MAQ_REC& m) { TDS.F[i] += m.Ifd; }

double EXC_QUAD_VX(double ve, double ke, double a, double b) { return (ke + REG_CURVE_QUAD2(ve, a, b)) * ve; }

// With Ke = 1, A = 2, B = 0.5 and VE = 4, SE is 0.5 and SE' 0.375, so the slope is 1 + 0.5 + 1.5 =
// 3.
double EXC_QUAD_VX_SLOPE(double ve, double ke, double a, double b) {
  return ke + REG_CURVE_QUAD2(ve, a, b) + ve * REG_CURVE_QUAD1(ve, a, b);
}

double EXC_RECT_EFD(const REGT_REC& r, double kc) {
  const int n = r.FirstState;
  const double ve = TDS_YN()[n + EXC_RECT_VE];
  return EXC_RECT_LOADING_FEX(REG_SAFE_RATIO(kc * TDS_YN()[n + EXC_RECT_IFD], ve)) * ve;
}

void EXC_RECT_EFD_ENTRIES(const REGT_REC& r, double kc, double c) {
  const int n = r.FirstState;
  const double in = REG_SAFE_RATIO(kc * TDS_YN()[n + EXC_RECT_IFD], TDS_YN()[n + EXC_RECT_VE]);
  const double fex = EXC_RECT_LOADING_FEX(in), dfex = EXC_RECT_LOADING_DFEX(in);
  // The ratio falls as VE rises, d(in)/dVE = -in / VE, which turns the product rule into FEX - in
  // FEX'.
  TDS_JAC_PUT(n + EXC_RECT_VE, 0, (fex - in * dfex) * c);
  TDS_JAC_PUT(n + EXC_RECT_IFD, 0, kc * dfex * c);
}

double EXC_RECT_PLOT(int slot, const REGT_REC& r, int k, int x2) {
  const int n = r.FirstState;
  switch (k) {
    case 1: return r.Vref;
    case 2: return MAQ[slot].Efd;
    case 3: return TDS_YN()[n + x2];
    case 4:
    case 5: return TDS_YN()[n + EXC_RECT_VE];
    default: return TDS_YN()[n + EXC_RECT_IFD];
  }
}

void EXC_GATED_VE_ROW(int slot, const REGT_REC& r, int reg, double lo, double hi, double slope, double kd) {
  const int n = r.FirstState;
  const auto& wa = r.WorkA;
  const bool free = TDS_STATE_FREE_COEF(n + EXC_RECT_VE) != 0.0;
  // k drops the signal's derivatives when the clamp is active, and both factors are 0 when VE is
  // held. The entries are put as zeros all the same, so the row keeps its columns.
  const double k = free ? INSIDE_LIMITS_FLAG(EXC_GATED(r, TDS_YN()[n + reg]), lo, hi) : 0.0;
  const double e = free ? 1.0 : 0.0;
  TDS_JAC_PUT(n + reg, 0, wa[3] * k * wa[1]);
  TDS_JAC_PUT(n + EXC_RECT_VE, 0, -e * slope);
  TDS_JAC_PUT(n + EXC_RECT_IFD, 0, -e * kd);
  EXC_VUEL_ENTRIES(slot, wa[3] * k * wa[2]);
  EXC_VOEL_ENTRIES(slot, k * wa[4]);
  TDS_JAC_END_ROW();
}

double EXC_RECT_VE_INIT(int i, const char* keyword, const MAQ_REC& m, double kc, double ifd, double lower) {
  int failed = 0;
  double ve = REG_SOLVE_ITERATIVE(m.Efd, kc * ifd, failed);
  // The fixed-point solve stops within 1e-4 of the root; a few Newton steps
  // on FEX(Kc Ifd / VE) VE - Efd put the exciter at rest to rounding.
  for (int k = 0; failed == 0 && ve >= 1e-7 && k < 8; ++k) {
    const double in = kc * ifd / ve;
    const double slope = EXC_RECT_LOADING_FEX(in) - in * EXC_RECT_LOADING_DFEX(in);
    // A zero slope would divide by zero and a negative one would turn the step round, so the
    // solution reached so far is kept.
    if (slope <= 0.0) break;
    const double step = (EXC_RECT_LOADING_FEX(in) * ve - m.Efd) / slope;
    // VE must stay at or above 1e-7 because the next pass divides by it.
    if (ve - step < 1e-7) break;
    ve -= step;
    if (std::abs(step) <= 1e-15 * std::abs(ve)) break;
  }
  TDS_YN()[i] = ve;
  if (failed != 0) {
    DYN_STATUS = status::MODEL_INIT_FAILED;
    if (IS_TRUE(MSG_DETAIL_FLAG.load())) {
      MSG_FORMAT_LINE("('Error(',A,'): Initialization of rect. commutation voltage drop at bus ',A9,' failed')",
                      {std::string(keyword), EXTNUM_TO_TEXT(m.Bus)});
    }
  }
  // The returned value ignores `lower`: with a solution of 1.5 and lower = 2 the state starts at
  // 2, but 1.5 is returned.
  const double kept = std::clamp(ve, 1.0e-7, 1.0e10);
  TDS_YN()[i] = TDS_LIMIT_STATE(i, lower, 1.0e10);
  return kept;
}

}  // namespace kelvora
