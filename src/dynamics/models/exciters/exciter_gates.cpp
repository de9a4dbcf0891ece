/*
 * Turns the gate weights into one signal and its derivatives, and for static exciters limits that
 * signal to a window that moves with bus voltage and field current. EXC_STATIC_LIMITS settles the
 * gates and then stores the window; the output and its entries use both as stored.
 */
#include "dynamics/models/exciters/exciter_gates.h"

#include <algorithm>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {
constexpr int kRefresh = 7;  // the companions' mode that writes their output into the record
}  // namespace

double EXC_GATED_OUTPUT(int slot, REGT_REC& r, double va) {
  double zero = 0.0;
  // The OEL's gate is the last in the chain, so it is asked first: when it has taken over, the
  // UEL's choice no longer matters.
  if (r.WorkA[EXC_GATE_WO] != 0.0) {
    OEL_MODEL_EQUATIONS(kRefresh, slot, zero);
    REGT.point_at(slot);
    return r.Voel;
  }
  if (r.WorkA[EXC_GATE_WU] != 0.0) {
    UEL_MODEL_EQUATIONS(kRefresh, slot, zero);
    REGT.point_at(slot);
    return r.Vuel;
  }
  return va;
}

void EXC_GATED_ENTRIES(int slot, const REGT_REC& r, int va_column, double k) {
  const double wa = r.WorkA[EXC_GATE_WA], wu = r.WorkA[EXC_GATE_WU];
  const double wh = r.WorkA[EXC_GATE_WH], wo = r.WorkA[EXC_GATE_WO];
  TDS_JAC_PUT(va_column, 0, wa * k * wh);
  EXC_VUEL_ENTRIES(slot, wh * k * wu);
  EXC_VOEL_ENTRIES(slot, k * wo);
  REGT.point_at(slot);
}

void EXC_STATIC_WINDOW(int slot, REGT_REC& r, double efdmin, double efdmax, double kc) {
  const MAQ_REC& m = MAQ[slot];
  const double vt = std::max(1e-5, BUS_VOLTAGE_MAGNITUDE(m.BusIndex));
  r.WorkB[EXC_STATIC_VT] = vt;
  r.P[EXC_STATIC_ELO] = efdmin * vt;
  // With efdmax = 6, vt = 1, kc = 0.1 and Ifd = 2 the ceiling is 5.8; the floor takes no such
  // drop.
  r.P[EXC_STATIC_EHI] = efdmax * vt - kc * m.Ifd;
}

void EXC_STATIC_LIMITS(int slot, REGT_REC& r, double efdmin, double efdmax, double kc, int& changed) {
  EXC_GATES_DECIDE(slot, r, TDS_YN()[r.FirstState], true, changed);
  REGT.point_at(slot);
  EXC_STATIC_WINDOW(slot, r, efdmin, efdmax, kc);
}

void EXC_STATIC_OUTPUT_ENTRIES(int slot, REGT_REC& r, double value) {
  // At a limit the output no longer follows the signal, so s becomes 0 and the entries vanish.
  const double s = value * INSIDE_LIMITS_FLAG(MAQ[slot].Efd, r.P[EXC_STATIC_ELO], r.P[EXC_STATIC_EHI]);
  EXC_GATED_ENTRIES(slot, r, r.FirstState, s);
}

double EXC_STATIC_OUTPUT(int slot, REGT_REC& r) {
  return CLAMP_TO_LIMITS(EXC_GATED_OUTPUT(slot, r, TDS_YN()[r.FirstState]), r.P[EXC_STATIC_ELO],
                         r.P[EXC_STATIC_EHI]);
}

}  // namespace kelvora
