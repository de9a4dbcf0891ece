// SVC01: a static var compensator whose susceptance follows a first-order
// voltage regulator within the limits of the bus's continuous shunt device
// (or of its generator's reactive range); it acts on the network as a pair
// of current variables at its bus.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/registry/passes.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr const char* kIdTitles[] = {"Bus", "Ctrl Bus", "N", "ID", "BName", "BcName", "Fq(%)"};
constexpr const char* kParTitles[] = {"Ka", "Ta(s)", "Bmin MVA", "Bmax MVA", "Base"};
constexpr const char* kPlots[] = {"Q(MVAR)", "B(pu)", "Vref(pu)"};

// Parses the identification line and the parameter line into rec (values
// after a "/" keep theirs). False on a read failure, with status 7000 and
// the message; a line that ends before its last value is such a failure.
bool parse_lines(CE_REC& rec, std::string_view id_line, std::string_view par_line) {
  FText<9> bus = EXTNUM_TO_TEXT(rec.bus), ctrl = EXTNUM_TO_TEXT(rec.ctrl_bus);
  FText<12> bname = " ", bcname = " ";
  double fq = rec.Fq * 100.0;
  std::int32_t n = rec.N, id = rec.id;
  const rt::Target id_targets[] = {rt::Target::of(bus),   rt::Target::of(ctrl),   rt::Target::of(n),
                                   rt::Target::of(id),    rt::Target::of(bname), rt::Target::of(bcname),
                                   rt::Target::of(fq)};
  int ios = rt::LIST_READ_FINITE(id_line, id_targets);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, rec.bus, "SVC01   ");
    return false;
  }
  rec.bus = SVC_BUS_FROM_TEXT(bus);
  if (!CHECK_LINE_VALUES(MODEL_PLACE("SVC01", rec.bus), id_targets, "Record refused.")) return false;
  rec.ctrl_bus = SVC_BUS_FROM_TEXT(ctrl);
  rec.type = SVC01_TYPE;
  EXTNUM resolved = rec.bus;
  if (BUS_RESOLVE_REF(resolved, bname.view())) rec.bus = resolved;
  rec.states = 3;
  rec.N = n;
  rec.id = id;
  rec.Fq = (fq <= 0.0 ? 100.0 : fq) / 100.0;
  rec.FqRun = rec.Fq;  // until a run balances the bus's shares

  // The parameter line holds the values as entered.
  const double sb = SYSTEM_MVA_BASE;
  const double base0 = rec.Base;
  double ka = rec.N != 0 && base0 != 0.0 ? rec.Ka * sb / (rec.N * base0) : rec.Ka;
  double ta = rec.Ta, bmin = rec.Bmin * sb, bmax = rec.Bmax * sb, base = base0;
  const rt::Target par_targets[] = {rt::Target::of(ka), rt::Target::of(ta), rt::Target::of(bmin),
                                    rt::Target::of(bmax), rt::Target::of(base)};
  ios = rt::LIST_READ_FINITE(par_line, par_targets);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, rec.bus, "SVC01   ");
    return false;
  }
  if (!CHECK_LINE_VALUES(MODEL_PLACE("SVC01", rec.bus), par_targets, "Record refused.")) return false;
  rec.kind = 1;
  CHECK_POSITIVE_ELSE_ONE("SVC01", "Ka  ", rec.bus, ka);
  CHECK_PARAM_OR_DEFAULT("SVC01", "Ta  ", rec.bus, ta);
  CHECK_LIMITS_ORDER("SVC01", rec.bus, bmin, bmax);
  if (base <= 0.0) base = sb;
  rec.Base = base;
  rec.Ta = ta;
  rec.Ka = rec.N * base * ka / sb;
  rec.Bmin = bmin / sb;
  rec.Bmax = bmax / sb;
  return true;
}

// The two data lines of record r. Reals are written so that they read back
// to the same value: a gain stored on the system base must survive a save.
void format_lines(const CE_REC& r, std::string& id_line, std::string& par_line) {
  id_line = EXTNUM_TO_TEXT(r.bus).str() + "  " + EXTNUM_TO_TEXT(r.ctrl_bus).str() + "  " +
            rt::FMT("(I3,1X,I3,1X,A12,1X,A12)", {r.N, r.id, " xx", " xx"}) +
            rt::FMT_EXACT("(F10.3)", {rt::Value::scaled(r.Fq, 100.0)});
  const double sb = SYSTEM_MVA_BASE;
  const double ka = r.N != 0 && r.Base != 0.0 ? r.Ka * sb / (r.N * r.Base) : r.Ka;
  // The gain goes back through N, the unit base and the system base.
  par_line = DYN_F10_3_FIELD(ka, DYN_CONVERTED_READ_BACK) + DYN_F10_3_FIELD(r.Ta) + DYN_F10_3_FIELD(rt::Value::scaled(r.Bmin, sb)) +
             DYN_F10_3_FIELD(rt::Value::scaled(r.Bmax, sb)) + DYN_F10_3_FIELD(r.Base);
}

void init(CE_REC& r, int& arg, int entry) {
  const int k = BUS_FIND_INDEX(r.bus);
  if (k <= 0 || k > TDS.nb) {
    r.active = L_FALSE;
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  const double v = std::max(BUS_VOLTAGE_MAGNITUDE(k), 1e-5);
  const double fq = SVC_START_SHARE(r);
  double b0 = 0.0, lo = 0.0, hi = 0.0;
  const int sh = SHT_GET(k);
  if (sh >= 1 && SHUNT[sh].MODE == 2) {
    b0 = fq * SHUNT_B_AT_BUS(r.bus);
    hi = SHUNT[sh].BMAX;
    lo = SHUNT[sh].BMIN;
  } else if (GEN[k].LIST >= 1) {
    b0 = fq * GEN_GET_Q(k) / (v * v);
    hi = GEN[k].QMAX;
    lo = GEN[k].QMIN;
  } else {
    r.active = L_FALSE;
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  r.active = L_TRUE;
  r.bus_index = k;
  const int p = arg;
  r.first = p;
  Table<double>& y = TDS_YN();
  TDS_SET_TIME_CONSTANT(p, r.Ta);
  y[p] = b0;
  y[p] = TDS_LIMIT_STATE(p, lo, hi);
  r.Vref = y[p] / r.Ka + v;
  const double vr = TDS_VN()[2 * k - 1], vi = TDS_VN()[2 * k];
  r.second = p + 1;
  TDS_SET_TIME_CONSTANT(p + 1, 0.0);
  y[p + 1] = y[p] * vi;
  TDS_SET_TIME_CONSTANT(p + 2, 0.0);
  y[p + 2] = -y[p] * vr;
  arg = p + 3;
  TDS_MODEL_LIST_ADD(p, p + 2);
}

void jacobian(const CE_REC& r) {
  const int p = r.first, k = r.bus_index;
  const double vr = TDS_VN()[2 * k - 1], vi = TDS_VN()[2 * k];
  const double v = std::max(std::sqrt(vr * vr + vi * vi), 1e-5);
  const double c = TDS_STATE_FREE_COEF(p);
  const double b = TDS_YN()[p];
  TDS_JAC_PUT(p, 0, -c);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-r.Ka * vr * c / v, p, 2 * k - 1);
  TDS_JAC_ADD_B(-r.Ka * vi * c / v, p, 2 * k);
  TDS_JAC_PUT(p, 0, -vi);
  TDS_JAC_PUT(p + 1, -1, 1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-b, p + 1, 2 * k);
  TDS_JAC_PUT(p, 0, vr);
  TDS_JAC_PUT(p + 2, -1, 1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(b, p + 2, 2 * k - 1);
  TDS_JAC_ADD_C(-1.0, 2 * k - 1, p + 1);
  TDS_JAC_ADD_C(0.0, 2 * k - 1, p + 2);
  TDS_JAC_ADD_C(0.0, 2 * k, p + 1);
  TDS_JAC_ADD_C(-1.0, 2 * k, p + 2);
}

void residual(const CE_REC& r) {
  const int p = r.first, k = r.bus_index;
  Table<double>& y = TDS_YN();
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, k, y[p + 1], y[p + 2]);
  const double vr = TDS_VN()[2 * k - 1], vi = TDS_VN()[2 * k];
  const double v = std::sqrt(vr * vr + vi * vi);
  // B becoming held or free changes row p of the iteration matrix (-1 and the
  // voltage entries, or zeros): ask the engine for a new factorisation.
  int changed = 0;
  TDS.F[p] = TDS_LIMIT_DERIV_FLAGGED(p, r.Ka * (r.Vref - v) - y[p], changed);
  if (changed != 0) TDS_NET_CHANGED_FLAG = true;
  TDS.F[p + 1] -= vi * y[p];
  TDS.F[p + 2] += vr * y[p];
}

double plot_value(const CE_REC& r, int k) {
  if (!IS_TRUE(r.active) || r.first < 1) return 0.0;
  const double b = TDS_YN()[r.first];
  switch (k) {
    case 1: {
      const double v = BUS_VOLTAGE_MAGNITUDE(r.bus_index);
      return v * v * b * SYSTEM_MVA_BASE;
    }
    case 2: return b;
    case 3: return r.Vref;
    default: return 0.0;
  }
}

const SvcModel kModel{"SVC01", "SVC01   ", kIdTitles, kParTitles, kPlots, parse_lines, format_lines,
                      init,    jacobian,   residual,  nullptr,    plot_value};

}  // namespace

void SVC01_MODEL(int mode, int i, int& arg, int entry) { SVC_MODEL_CALL(kModel, mode, i, arg, entry); }

}  // namespace kelvora
