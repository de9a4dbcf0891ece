#include "dynamics/models/compensator/svc.h"

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/compensator/compensator.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus.h"
#include "network/case_base.h"
#include "network/gen.h"
#include "network/shunt.h"
#include "platform/rt/rt.h"

namespace kelvora {

Table<CE_REC> CE;
CE_REC CE_TEMP;
CE_REC* CE_CUR = &CE_TEMP;

namespace {

constexpr const char* kIdTitles[] = {"Bus", "Ctrl Bus", "N", "ID", "BName", "BcName", "Fq(%)"};
constexpr const char* kParTitles[] = {"Ka", "Ta(s)", "Bmin MVA", "Bmax MVA", "Base"};
constexpr const char* kPlots[] = {"Q(MVAR)", "B(pu)", "Vref(pu)"};

Table<CE_REC> saved;
bool saved_held = false;
// Raised when a susceptance becomes held at a bound or free again.
int limiter_changed = 0;

void ensure_table() { SVC_TABLE_ENSURE(); }

bool valid(int i) { return i >= 1 && i <= SVC_COUNT(); }

// The first record at the bus, 0 when the bus does not exist or has none.
int first_at(const EXTNUM& bus) {
  if (BUS_FIND_INDEX(bus) <= 0) return 0;
  for (int i = 1; i <= SVC_COUNT(); ++i)
    if (EXTNUM_EQUAL(CE[i].bus, bus)) return i;
  return 0;
}

// Copies record i into the work record, moved from its bus to new_bus, and
// appends it; copies past the table's capacity are refused.
void append_copy(int i, const EXTNUM& new_bus) {
  if (SVC_COUNT() >= CE_CAPACITY) {
    MSG_WRITE_CAPACITY("SVC01");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  CE_TEMP = CE[i];
  CE_CUR = &CE_TEMP;
  if (EXTNUM_EQUAL(CE_TEMP.ctrl_bus, CE_TEMP.bus)) CE_TEMP.ctrl_bus = new_bus;
  CE_TEMP.bus = new_bus;
  SVC_APPEND();
}

// Reads one bus field of a data line: the text before a blank-free token.
EXTNUM bus_from(const FText<9>& text) {
  std::string_view t = text.view();
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return EXTNUM_FROM_TEXT(t);
}

// Parses the identification line and the parameter line into rec (whose
// earlier values stay where a line stops early). False on a read failure,
// with status 7000 and the message.
bool parse_lines(CE_REC& rec, std::string_view id_line, std::string_view par_line) {
  FText<9> bus = EXTNUM_TO_TEXT(rec.bus), ctrl = EXTNUM_TO_TEXT(rec.ctrl_bus);
  FText<12> bname = " ", bcname = " ";
  double fq = rec.Fq * 100.0;
  std::int32_t n = rec.N, id = rec.id;
  const rt::Target id_targets[] = {rt::Target::of(bus),   rt::Target::of(ctrl),   rt::Target::of(n),
                                   rt::Target::of(id),    rt::Target::of(bname), rt::Target::of(bcname),
                                   rt::Target::of(fq)};
  int ios = rt::LIST_READ(id_line, id_targets);
  if (ios == rt::IOSTAT_END) ios = rt::IOSTAT_OK;  // fields not given keep their values
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, rec.bus, "SVC01   ");
    return false;
  }
  rec.bus = bus_from(bus);
  rec.ctrl_bus = bus_from(ctrl);
  rec.type = SVC01_TYPE;
  EXTNUM resolved = rec.bus;
  if (BUS_RESOLVE_REF(resolved, bname.view())) rec.bus = resolved;
  rec.states = 3;
  rec.N = n;
  rec.id = id;
  rec.Fq = (fq <= 0.0 ? 100.0 : fq) / 100.0;

  // The parameter line holds the values as entered.
  const double sb = SYSTEM_MVA_BASE;
  const double base0 = rec.Base;
  double ka = rec.N != 0 && base0 != 0.0 ? rec.Ka * sb / (rec.N * base0) : rec.Ka;
  double ta = rec.Ta, bmin = rec.Bmin * sb, bmax = rec.Bmax * sb, base = base0;
  const rt::Target par_targets[] = {rt::Target::of(ka), rt::Target::of(ta), rt::Target::of(bmin),
                                    rt::Target::of(bmax), rt::Target::of(base)};
  ios = rt::LIST_READ(par_line, par_targets);
  if (ios == rt::IOSTAT_END) ios = rt::IOSTAT_OK;
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, rec.bus, "SVC01   ");
    return false;
  }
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

bool read_file_lines(std::string& id_line, std::string& par_line) {
  if (DYN_READ_DATA_LINE(id_line) != rt::IOSTAT_OK || DYN_READ_DATA_LINE(par_line) != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(rt::IOSTAT_END, CE_TEMP.bus, "SVC01   ");
    return false;
  }
  return true;
}

// The two data lines of record r. Reals are written so that they read back
// to the same value: a gain stored on the system base must survive a save.
void format_lines(const CE_REC& r, std::string& id_line, std::string& par_line) {
  id_line = EXTNUM_TO_TEXT(r.bus).str() + "  " + EXTNUM_TO_TEXT(r.ctrl_bus).str() + "  " +
            rt::FMT("(I3,1X,I3)", {r.N, r.id}) + " " + FText<12>(" xx").str() + " " + FText<12>(" xx").str() +
            DYN_REAL_FIELD(r.Fq * 100.0);
  const double sb = SYSTEM_MVA_BASE;
  const double ka = r.N != 0 && r.Base != 0.0 ? r.Ka * sb / (r.N * r.Base) : r.Ka;
  par_line = DYN_REAL_FIELD(ka) + DYN_REAL_FIELD(r.Ta) + DYN_REAL_FIELD(r.Bmin * sb) +
             DYN_REAL_FIELD(r.Bmax * sb) + DYN_REAL_FIELD(r.Base);
}

void to_exchange(const CE_REC& r) {
  std::string a, b;
  format_lines(r, a, b);
  DYN_SET_LINE(DYN_EDIT_LINE, a);
  DYN_SET_LINE(DBF1[1], b);
  for (std::size_t k = 1; k <= DYN_TITLE_SLOTS; ++k) TITL0[k] = TITL1[k] = "void";
  for (std::size_t k = 0; k < std::size(kIdTitles); ++k) TITL0[k + 1] = kIdTitles[k];
  for (std::size_t k = 0; k < std::size(kParTitles); ++k) TITL1[k + 1] = kParTitles[k];
  DYN_EDIT_NF0 = static_cast<int>(std::size(kIdTitles));
  DYN_EDIT_NF1 = static_cast<int>(std::size(kParTitles));
  DYN_EDIT_NL1 = 1;
}

int write_lines(const CE_REC& r) {
  std::string a, b;
  format_lines(r, a, b);
  const rt::Value kw[] = {"SVC01"};
  int ios = DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw));
  for (std::string* s : {&a, &b}) {
    while (!s->empty() && s->back() == ' ') s->pop_back();
    if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(*s);
  }
  return ios;
}

void init(CE_REC& r, int& arg, int entry) {
  const int k = BUS_FIND_INDEX(r.bus);
  if (k <= 0 || k > TDS.nb) {
    r.active = L_FALSE;
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  const double v = std::max(BUS_VOLTAGE_MAGNITUDE(k), 1e-5);
  r.FqRun = r.Fq;  // until the bus's shares are balanced
  double b0 = 0.0, lo = 0.0, hi = 0.0;
  const int sh = SHT_GET(k);
  if (sh >= 1 && SHUNT[sh].MODE == 2) {
    b0 = r.Fq * SHUNT_B_AT_BUS(r.bus);
    hi = SHUNT[sh].BMAX;
    lo = SHUNT[sh].BMIN;
  } else if (GEN[k].LIST >= 1) {
    b0 = r.Fq * GEN_GET_Q(k) / (v * v);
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
  TDS.F[p] = TDS_LIMIT_DERIV_FLAGGED(p, r.Ka * (r.Vref - v) - y[p], limiter_changed);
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

}  // namespace

void SVC01_MODEL(int mode, int i, int& arg, int entry) {
  ensure_table();
  switch (mode) {
    case DYN_MODE_READ: {
      CE_CUR = &CE_TEMP;
      std::string a, b;
      if (!read_file_lines(a, b)) return;
      // A line that fails leaves the work record as it was.
      CE_REC rec;
      rec.bus = CE_TEMP.bus;
      if (!parse_lines(rec, a, b)) return;
      CE_TEMP = rec;
      if (SVC_COUNT() < CE_CAPACITY) {
        SVC_APPEND();
      } else {
        MSG_WRITE_CAPACITY("SVC01");
        DYN_STATUS = status::CAPACITY;
      }
      break;
    }
    case DYN_MODE_EDIT_PARSE: {
      arg = 0;
      if (!valid(i)) return;
      CE_TEMP = CE[i];
      CE_CUR = &CE_TEMP;
      if (!parse_lines(CE_TEMP, DYN_EDIT_LINE, DBF1[1])) return;
      // The instance keeps its registry entry.
      CE_TEMP.din = CE[i].din;
      CE[i] = CE_TEMP;
      break;
    }
    case DYN_MODE_EDIT_FORMAT:
      if (!valid(i)) return;
      to_exchange(CE[i]);
      arg = 1;
      break;
    case DYN_MODE_WRITE:
      if (!valid(i)) return;
      if (write_lines(CE[i]) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
      arg = 1;
      break;
    case DYN_MODE_INIT:
      if (valid(i)) init(CE[i], arg, entry);
      break;
    case DYN_MODE_JACOBIAN:
      if (valid(i) && IS_TRUE(CE[i].active)) jacobian(CE[i]);
      break;
    case DYN_MODE_RESIDUAL:
      if (valid(i) && IS_TRUE(CE[i].active)) residual(CE[i]);
      break;
    case DYN_MODE_PLOT_LIST:
      arg = DYN_NAMES_PLOT_LIST("SVC01", kPlots);
      break;
    case DYN_MODE_PLOT_TITLE:
      DYN_NAMES_PLOT_TITLE(kPlots, arg);
      break;
    case DYN_MODE_PLOT_VALUE:
      TREND_PUT_VALUE(valid(i) ? plot_value(CE[i], arg) : 0.0);
      break;
    default:
      break;
  }
}

void SVC_APPEND() {
  ensure_table();
  const CE_REC rec = *CE_CUR;
  if (BUS_FIND_INDEX(rec.bus) <= 0) {
    DYN_WARN_BUS_NOT_FOUND("SVC   ", rec.bus);
    return;
  }
  int id = rec.id;
  int st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_SVC, SVC_COUNT() + 1, "SVC     ", rec.bus, EXTNUM{}, rec.states, id, rec.type,
                         st);
  if (st != 0) {
    DYN_STATUS = st;
    return;
  }
  const int n = SVC_COUNT() + 1;
  CE.set_count(n);
  CE[n] = rec;
  CE[n].din = DIN_COUNT();
}

void SVC_LINK_AFTER_READ() {
  const int count = SVC_COUNT();
  EXTNUM list[99];
  for (int i = 1; i <= count; ++i) {
    int n = 0;
    BUS_LIST_BY_NUMBER(99, CE[i].bus.main, n, list);
    n = std::min(n, 99);
    for (int l = 0; l < n; ++l) {
      const EXTNUM& b = list[l];
      if (EXTNUM_EQUAL(b, CE[i].bus)) continue;
      const int k = BUS_FIND_INDEX(b);
      if (k <= 0 || SHT_GET(k) == 0) continue;
      int entry = 0;
      if (DIN_FIND_ON_BUS(b, DYN_CAT_SVC, CE[i].id, entry)) continue;
      append_copy(i, b);
    }
  }
}

void SVC_COPY_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  const int i = first_at(old_bus);
  if (i > 0) append_copy(i, new_bus);
}

void SVC_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  const int i = first_at(old_bus);
  if (i == 0) return;
  if (EXTNUM_EQUAL(CE[i].ctrl_bus, old_bus)) CE[i].ctrl_bus = new_bus;
  CE[i].bus = new_bus;
}

void SVC_REMOVE_AT_BUS(const EXTNUM& bus) {
  const int i = first_at(bus);
  if (i == 0) return;
  const int n = SVC_COUNT();
  // Move the table first: the registry removal then renumbers the entries
  // behind, and the records' entry indices with them.
  const int entry = CE[i].din;
  for (int j = i; j < n; ++j) CE[j] = CE[j + 1];
  CE[n] = CE_REC{};
  CE.set_count(n - 1);
  int st = 0;
  if (entry >= 1 && entry <= DIN_COUNT()) DIN_REMOVE(entry, st);
}

double SVC_BUS_MVAR(int bus_index) {
  if (bus_index < 1 || bus_index > BUS.count()) return 0.0;
  double q = 0.0;
  for (int l = BUS[bus_index].DYNHEAD; l != 0; l = DINONBUS[l].next) {
    const DIN_REC& e = DIN[DINONBUS[l].entry];
    if (e.category != DYN_CAT_SVC || !valid(e.instance)) continue;
    CE_CUR = &CE[e.instance];
    const int sh = CE_CUR->shunt;
    // Only a compensator driving the bus's shunt device has one to report.
    if (sh < 1 || sh > SHUNT_COUNT) continue;
    const int k = CE_CUR->bus_index;
    const double v = k >= 1 && k <= TDS.nb ? BUS_VOLTAGE_MAGNITUDE(k) : 0.0;
    // A switching compensator in a run holds the device's susceptance itself.
    const bool switching = CE_CUR->kind == 2 && IS_TRUE(CE_CUR->active);
    q += v * v * (switching ? CE_CUR->Bsim : SHUNT[sh].BO) * SYSTEM_MVA_BASE;
  }
  return q;
}

void SVC_PLOT_LABEL(int i, std::string& text) {
  if (!valid(i)) {
    BUS_UNIT_LABEL_TEXT(0, "  ", text);
    return;
  }
  BUS_UNIT_LABEL_TEXT(BUS_FIND_INDEX(CE[i].bus), rt::FMT("(I2)", {CE[i].id}), text);
}

EXTNUM SVC_BUS_OF(int i) { return valid(i) ? CE[i].bus : EXTNUM{}; }

void SVC_QSHARE_ADD(double& sum, int i) {
  if (valid(i)) sum += CE[i].Fq;
}

void SVC_QSHARE_DIVIDE(double divisor, int i) {
  // A zero total leaves the share as entered rather than dividing by it.
  if (valid(i)) CE[i].FqRun = divisor != 0.0 ? CE[i].Fq / divisor : CE[i].Fq;
}

void SVC_SET_ALL_OFF(LOGICAL v) {
  for (int i = 1; i <= SVC_COUNT(); ++i) SVC_SET_OFF(i, v);
}

void SVC_SET_OFF(int i, LOGICAL v) {
  if (!valid(i)) return;
  const int e = CE[i].din;
  if (e >= 1 && e <= DIN_COUNT()) DIN[e].out_of_service = v;
}

bool SVC_FIND_AT_BUS(const EXTNUM& bus, int& i) {
  const int f = first_at(bus);
  if (f == 0) return false;
  i = f;
  return true;
}

void SVC_LIST_IDS_AT_BUS(int bus_index, int& n, std::vector<int>& ids) {
  n = 0;
  ids.clear();
  if (bus_index <= 0) return;
  for (int i = 1; i <= SVC_COUNT(); ++i) {
    if (BUS_FIND_INDEX(CE[i].bus) != bus_index) continue;
    ++n;
    ids.push_back(CE[i].id);
  }
}

bool SVC_BUS_HAS_KIND(int bus_index, int kind) {
  // By the records' own buses: a renumbered record leaves its registry
  // entry on the old bus's chain.
  if (bus_index < 1) return false;
  for (int i = 1; i <= SVC_COUNT(); ++i)
    if (CE[i].kind == kind && BUS_FIND_INDEX(CE[i].bus) == bus_index && (kind != 2 || IS_TRUE(CE[i].active)))
      return true;
  return false;
}

double SVC_GEN_Q_SHARE(int bus_index) {
  const int sh = SHT_GET(bus_index);
  if (bus_index < 1 || (sh >= 1 && SHUNT[sh].MODE == 2)) return 0.0;
  double share = 0.0;
  for (int i = 1; i <= SVC_COUNT(); ++i)
    if (CE[i].kind == 1 && IS_TRUE(CE[i].active) && CE[i].bus_index == bus_index) share += CE[i].Fq;
  return std::clamp(share, 0.0, 1.0);
}

void SVC_SET_COUNT(int n) {
  ensure_table();
  CE.set_count(std::clamp(n, 0, CE_CAPACITY));
}

int SVC_COUNT() { return CE.allocated() ? CE.count() : 0; }

void SVC_TABLE_ENSURE() {
  if (!CE.allocated()) CE.allocate(CE_CAPACITY);
}

void SVC_TABLE_CLEAR() {
  ensure_table();
  for (int i = 1; i <= CE.count(); ++i) CE[i] = CE_REC{};
  CE.set_count(0);
  CE_CUR = &CE_TEMP;
}

void SVC_TABLE_SAVE() {
  ensure_table();
  saved_held = saved.copy_from(CE);
}

void SVC_TABLE_RESTORE() {
  if (saved_held) CE.copy_from(saved);
}

void SVC_TABLE_DROP_SAVED() {
  saved.release();
  saved_held = false;
}

void SVC_DIN_REMOVED(int entry) {
  for (int i = 1; i <= SVC_COUNT(); ++i)
    if (CE[i].din > entry) --CE[i].din;
}

}  // namespace kelvora
