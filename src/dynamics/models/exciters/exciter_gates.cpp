#include "dynamics/models/exciters/exciter_gates.h"

#include <algorithm>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

void EXC_GATES_START(REGT_REC& r) {
  r.WorkA[EXC_GATE_WA] = 1.0;
  r.WorkA[EXC_GATE_WU] = 0.0;
  r.WorkA[EXC_GATE_WH] = 1.0;
  r.WorkA[EXC_GATE_WO] = 0.0;
  r.Vuel = -1e10;
  r.Voel = 1e10;
}

double EXC_GATED_SIGNAL(const REGT_REC& r, double va) {
  return (r.WorkA[EXC_GATE_WA] * va + r.WorkA[EXC_GATE_WU] * r.Vuel) * r.WorkA[EXC_GATE_WH] +
         r.WorkA[EXC_GATE_WO] * r.Voel;
}

void EXC_GATES_SWITCH(int slot, REGT_REC& r, double va, bool low_gate, int& changed) {
  double zero = 0.0;
  double out = 0.0;
  if (UEL_SLOT_TYPE(slot) != 0) {
    UEL_MODEL_EQUATIONS(EXC_MODE_REFRESH, slot, zero);
    REGT.point_at(slot);
    HV_GATE_SWITCH(va, r.Vuel, out, r.WorkA[EXC_GATE_WA], r.WorkA[EXC_GATE_WU], changed);
  }
  if (low_gate && OEL_SLOT_TYPE(slot) != 0) {
    OEL_MODEL_EQUATIONS(EXC_MODE_REFRESH, slot, zero);
    REGT.point_at(slot);
    const double h = r.WorkA[EXC_GATE_WA] * va + r.WorkA[EXC_GATE_WU] * r.Vuel;
    LV_GATE_SWITCH(h, r.Voel, out, r.WorkA[EXC_GATE_WH], r.WorkA[EXC_GATE_WO], changed);
  }
}

double EXC_GATED_OUTPUT(int slot, REGT_REC& r, double va) {
  double zero = 0.0;
  if (r.WorkA[EXC_GATE_WO] != 0.0) {
    OEL_MODEL_EQUATIONS(EXC_MODE_REFRESH, slot, zero);
    REGT.point_at(slot);
    return r.Voel;
  }
  if (r.WorkA[EXC_GATE_WU] != 0.0) {
    UEL_MODEL_EQUATIONS(EXC_MODE_REFRESH, slot, zero);
    REGT.point_at(slot);
    return r.Vuel;
  }
  return va;
}

void EXC_GATED_ENTRIES(int slot, const REGT_REC& r, int va_column, double k) {
  const double wa = r.WorkA[EXC_GATE_WA], wu = r.WorkA[EXC_GATE_WU];
  const double wh = r.WorkA[EXC_GATE_WH], wo = r.WorkA[EXC_GATE_WO];
  TDS_JAC_PUT(va_column, 0, wa * k * wh);
  double v = wh * k * wu;
  UEL_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, v);
  v = k * wo;
  OEL_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, v);
  REGT.point_at(slot);
}

void EXC_STATIC_WINDOW(int slot, REGT_REC& r, double efdmin, double efdmax, double kc) {
  const MAQ_REC& m = MAQ[slot];
  const double vt = std::max(1e-5, BUS_VOLTAGE_MAGNITUDE(m.BusIndex));
  r.WorkB[EXC_STATIC_VT] = vt;
  r.P[EXC_STATIC_ELO] = efdmin * vt;
  r.P[EXC_STATIC_EHI] = efdmax * vt - kc * m.Ifd;
}

}  // namespace kelvora
