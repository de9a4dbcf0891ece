// SVC02: a static var compensator made of the mechanically switched units of
// its bus's discrete shunt device. It keeps the bus voltage inside a band by
// switching one unit at a time after a pick-up time; each switching reaches
// the network through an admittance event after the unit's closing or
// opening time. No variables or equations of its own.

#include <algorithm>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr const char* kTag = "SVC02   ";
constexpr const char* kIdTitles[] = {"Bus", "BName", "Fq(%)"};
constexpr const char* kParTitles[] = {"Vmax", "Vmin", "PThi(s)", "PTlo(s)", "BTcl(s)", "BTop(s)"};
constexpr const char* kPlots[] = {"Qsvc(MVAR)", "Bsht(pu)", "dV(pu)"};
// The susceptance counts as at a bound of the device within this margin.
constexpr double kRoom = 0.0001;
// Ladder sums within this of the starting susceptance count as reached.
constexpr double kLadderTol = 1e-6;

// The first shunt device whose bus is the compensator's, 0 when none.
int device_at(const EXTNUM& bus) {
  for (int s = 1; s <= SHUNT_COUNT; ++s)
    if (EXTNUM_EQUAL(SHUNT[s].SHTBUS, bus)) return s;
  return 0;
}

// Parses both lines into rec (values after a "/" keep theirs) and checks
// them. False when the record is not to be kept.
bool parse_lines(CE_REC& rec, std::string_view id_line, std::string_view par_line) {
  FText<9> bus = EXTNUM_TO_TEXT(rec.bus);
  FText<12> bname = " ";
  double fq = rec.Fq * 100.0;
  const rt::Target id_targets[] = {rt::Target::of(bus), rt::Target::of(bname), rt::Target::of(fq)};
  // A line that ends before its last value is refused (end of record).
  int ios = rt::LIST_READ_FINITE(id_line, id_targets);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, rec.bus, kTag);
    return false;
  }
  rec.bus = SVC_BUS_FROM_TEXT(bus);
  if (!CHECK_LINE_VALUES(MODEL_PLACE(kTag, rec.bus), id_targets, "Record refused.")) return false;
  rec.id = 1;
  rec.type = SVC02_TYPE;
  EXTNUM resolved = rec.bus;
  if (BUS_RESOLVE_REF(resolved, bname.view())) rec.bus = resolved;
  rec.states = 0;
  rec.Fq = (fq > 0.0 ? fq : 100.0) / 100.0;

  const rt::Target par_targets[] = {rt::Target::of(rec.Vmax), rt::Target::of(rec.Vmin), rt::Target::of(rec.PThi),
                                    rt::Target::of(rec.PTlo), rt::Target::of(rec.BTcl), rt::Target::of(rec.BTop)};
  ios = rt::LIST_READ_FINITE(par_line, par_targets);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, rec.bus, kTag);
    return false;
  }
  if (!CHECK_LINE_VALUES(MODEL_PLACE(kTag, rec.bus), par_targets, "Record refused.")) return false;
  rec.kind = 2;
  rec.shunt = device_at(rec.bus);
  if (rec.shunt == 0) {
    if (IS_TRUE(MSG_DETAIL_FLAG.load()))
      MSG_FORMAT_LINE("('Warning(SVC02  ): There is no shunt device at bus ',A9,', data ignored')",
                      {EXTNUM_TO_TEXT(rec.bus)});
    return false;
  }
  CHECK_LIMITS_ORDER("SVC02", rec.bus, rec.Vmin, rec.Vmax);
  for (double* t : {&rec.PThi, &rec.PTlo, &rec.BTcl, &rec.BTop}) *t = std::max(*t, 0.0);
  return true;
}

// The two data lines.
void format_lines(const CE_REC& r, std::string& id_line, std::string& par_line) {
  id_line = EXTNUM_TO_TEXT(r.bus).str() + " " + std::string("         xx ") +
            rt::FMT_EXACT("(F10.3)", {rt::Value::scaled(r.Fq, 100.0)});
  par_line.clear();
  for (double x : {r.Vmax, r.Vmin, r.PThi, r.PTlo, r.BTcl, r.BTop}) par_line += DYN_F10_3_FIELD(x);
}

// First set whose unit is not a reactor; 9 when all eight are.
int first_capacitor_set(const SHUNT_REC& d) {
  for (int j = 1; j <= SHUNT_SETS; ++j)
    if (d.B[j - 1] >= 0.0) return j;
  return SHUNT_SETS + 1;
}

// The switching position that the starting susceptance b0 reaches on the ladder.
void start_position(CE_REC& r, const SHUNT_REC& d, double b0) {
  const int j0 = first_capacitor_set(d);
  r.set = std::min(j0, SHUNT_SETS);
  r.units = 0;
  double sum = 0.0;
  if (b0 > 0.0) {
    for (int j = j0; j <= SHUNT_SETS; ++j) {
      for (int n = 1; n <= d.NB[j - 1]; ++n) {
        sum += d.B[j - 1];
        if (sum > b0 + kLadderTol) return;
        r.set = j;
        r.units = n;
      }
    }
  } else if (b0 < 0.0) {
    for (int j = j0 - 1; j >= 1; --j) {
      for (int n = 1; n <= d.NB[j - 1]; ++n) {
        sum += d.B[j - 1];
        if (sum < b0 - kLadderTol) return;
        r.set = j;
        r.units = n;
      }
    }
  }
}

void drop(CE_REC& r, int entry) {
  r.active = L_FALSE;
  DIN_SET_FLAGS(entry, L_FALSE);
}

void init(CE_REC& r, int& arg, int entry) {
  const int k = BUS_FIND_INDEX(r.bus);
  const int sh = k >= 1 && k <= TDS.nb ? SHT_GET(k) : 0;
  if (sh < 1 || SHUNT[sh].MODE != 1 || r.shunt < 1 || r.shunt > SHUNT_COUNT || !IS_TRUE(SHUNT[r.shunt].STATUS)) {
    drop(r, entry);
    return;
  }
  r.active = L_TRUE;
  r.bus_index = k;
  r.shunt = sh;
  const SHUNT_REC& d = SHUNT[sh];
  r.Bsim = d.BO;
  // The engine's network carries the bus's fixed shunt only.
  TDS_NET_ADD_SHUNT(k, 0.0, d.BO);
  start_position(r, d, d.BO);
  r.t_high = r.t_low = r.t_oper = 0.0;
  const double v0 = std::max(BUS_VOLTAGE_MAGNITUDE(k), 1e-5);
  if (r.Vmax == 0.0) {
    r.Vmax = d.VMAX;
    r.Vmin = d.VMIN;
  } else if (r.Vmax <= 0.5) {
    // Offsets from the starting voltage; kept absolute from now on.
    r.Vmax = v0 + r.Vmax;
    r.Vmin = v0 + r.Vmin;
  }
  TDS_MODEL_LIST_ADD(arg, arg - 1);
}

// One unit switched: its signed susceptance, delay and the new position.
struct Move {
  bool any = false;
  double db = 0.0, delay = 0.0;
  int set = 0, units = 0;
};

// The unit of set s switched in (delay BTcl) or out (BTop), ending at (set, units).
Move move(const CE_REC& r, const SHUNT_REC& d, int s, bool in, int set, int units) {
  return {true, in ? d.B[s - 1] : -d.B[s - 1], in ? r.BTcl : r.BTop, set, units};
}

// One ladder step up (raise) or down from the present position; none when
// the ladder ends.
Move ladder_step(const CE_REC& r, const SHUNT_REC& d, bool raise) {
  const int j = r.set, n = r.units;
  auto B = [&](int s) { return d.B[s - 1]; };
  auto NB = [&](int s) { return d.NB[s - 1]; };
  auto in_range = [](int s) { return s >= 1 && s <= SHUNT_SETS; };
  if (!in_range(j)) return {};
  if (raise) {
    if (B(j) >= 0.0) {
      if (n < NB(j)) return move(r, d, j, true, j, n + 1);
      return in_range(j + 1) ? move(r, d, j + 1, true, j + 1, 1) : Move{};
    }
    if (n > 1) return move(r, d, j, false, j, n - 1);
    if (n == 1) {
      if (j < SHUNT_SETS && B(j + 1) < 0.0) return move(r, d, j, false, j + 1, NB(j + 1));
      return move(r, d, j, false, j, 0);
    }
    return in_range(j + 1) ? move(r, d, j + 1, true, j + 1, 1) : Move{};
  }
  if (B(j) <= 0.0) {
    if (n < NB(j)) return move(r, d, j, true, j, n + 1);
    return in_range(j - 1) ? move(r, d, j - 1, true, j - 1, 1) : Move{};
  }
  if (n > 1) return move(r, d, j, false, j, n - 1);
  if (n == 1) {
    if (j > 1 && B(j - 1) > 0.0) return move(r, d, j, false, j - 1, NB(j - 1));
    return move(r, d, j, false, j, 0);
  }
  return in_range(j - 1) ? move(r, d, j - 1, true, j - 1, 1) : Move{};
}

// The device holds the unit at once, the network after the delay. When the
// run's event list is full nothing is switched, so that the device and the
// network keep the same susceptance.
void switch_unit(CE_REC& r, const Move& m, double h) {
  if (!m.any) return;
  if (!TDS_EVENT_ADD(EVENT_TYPE_ADD_BUS_Y, r.bus, EXTNUM{}, FText<2>("0 "), 0.0, m.db, TDS_TIME + h + m.delay, 0.0))
    return;
  r.Bsim += m.db;
  r.set = m.set;
  r.units = m.units;
  r.t_oper = m.delay;
  r.t_high = r.t_low = 0.0;
}

void limits(CE_REC& r) {
  const double h = TDS_GET_STEP();
  if (r.t_oper > 0.0) {
    r.t_oper = std::max(r.t_oper - h, 0.0);
    return;
  }
  const SHUNT_REC& d = SHUNT[r.shunt];
  const double v = BUS_VOLTAGE_MAGNITUDE(r.bus_index);
  const double s = r.Bsim;
  if (v < r.Vmin) {
    r.t_high = 0.0;
    r.t_low = s < d.BMAX - kRoom ? r.t_low + h : 0.0;
  } else if (v > r.Vmax) {
    r.t_low = 0.0;
    r.t_high = s > d.BMIN + kRoom ? r.t_high + h : 0.0;
  } else {
    r.t_high = r.t_low = 0.0;
  }
  if (r.t_high > r.PThi) {
    switch_unit(r, ladder_step(r, d, false), h);
  } else if (r.t_low > r.PTlo) {
    switch_unit(r, ladder_step(r, d, true), h);
  }
}

double plot_value(const CE_REC& r, int k) {
  if (!IS_TRUE(r.active)) return 0.0;
  const double v = BUS_VOLTAGE_MAGNITUDE(r.bus_index);
  switch (k) {
    case 1: return v * v * r.Bsim * SYSTEM_MVA_BASE;
    case 2: return r.Bsim;
    case 3: return v > r.Vmax ? v - r.Vmax : (v < r.Vmin ? v - r.Vmin : 0.0);
    default: return 0.0;
  }
}

const SvcModel kModel{"SVC02", kTag,    kIdTitles, kParTitles, kPlots, parse_lines, format_lines,
                      init,    nullptr, nullptr,   limits,     plot_value};

}  // namespace

void SVC02_MODEL(int mode, int i, int& arg, int entry) { SVC_MODEL_CALL(kModel, mode, i, arg, entry); }

}  // namespace kelvora
