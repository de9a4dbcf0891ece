// AGC02 and AGC03: discrete area controllers evaluated in the limits pass
// after a solved step. The area part is common: filtered frequency, the
// interchange over an explicit tie-line list, the ACE, a three-zone gain
// schedule, a dynamic dead band, proportional and integral signals. At the
// participants AGC02 integrates a limited lead-lag output into the governor
// reference; AGC03 adds the lead-lag output to the reference at start.
//
// Every lag is a backward-Euler step from the value of the last accepted
// step, so a step evaluated again recomputes the same values; mode 13
// commits them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace agcdetail;

// Parameter slots.
enum {
  BIAS = 1, G1N = 2, T1 = 3, G1A = 4, T2 = 5, G1E = 6, TDB = 7, G2N = 8, G2A = 10, G2E = 12,
  DB = 14, EMR = 15, L1MIN = 16, L1MAX = 17, AST = 19
};
// Main-line order of the reals.
constexpr int kMainSlots[] = {BIAS, DB, EMR, AST, TDB, T1, T2, L1MIN, L1MAX, G1N, G1A, G1E, G2N, G2A, G2E};
constexpr int kMaxLines = DYN_EXTRA_LINES - 1;

struct Variant {
  int type;
  const char* keyword;     // "AGC02"
  const char* name;        // 8 characters, for the read-error message
  const char* branch_sep;  // between the buses of the branch-not-found warning
  const char* not_found;   // plot name of an unknown variable
  bool integrates;         // AGC02: the reference integrates the limited lead-lag output
};
constexpr Variant kAgc02{AGC02_TYPE, "AGC02", "AGC02   ", " - ", "Nof Found   ", true};
constexpr Variant kAgc03{AGC03_TYPE, "AGC03", "AGC03   ", "-", "Not Found   ", false};

std::string tag(const Variant& v, const char* kind) { return std::string(kind) + "(" + v.keyword + "): "; }

// A main or participant line that ends before its bus name does not read
// (the end of the data); a "/" before the name leaves it blank.
bool parse_main(const Variant& v, const std::string& line, int element, FText<12>& name) {
  AGC_REC& r = AGC_STAGED;
  FText<9> bus;
  name = FText<12>();
  std::vector<rt::Target> t = {rt::Target::of(r.area), rt::Target::of(bus)};
  for (int s : kMainSlots) t.push_back(rt::Target::of(r.P[static_cast<std::size_t>(s)]));
  t.push_back(rt::Target::of(name));
  const int ios = rt::LIST_READ_FINITE(line, t);
  if (ios != rt::IOSTAT_OK) {
    bad_params(ios, element, v.name);
    return false;
  }
  r.fbus = EXTNUM_FROM_TEXT(bus.trimmed());
  return CHECK_LINE_VALUES(MODEL_PLACE(v.keyword, r.fbus), t, "Record refused.");
}

void check_main(const Variant& v, bool edit, const FText<12>& name) {
  AGC_REC& r = AGC_STAGED;
  const bool d = detail();
  const std::string a = area_text(r.area);
  const std::string err = tag(v, "Error"), warn = tag(v, "Warning");
  // The area table holds areas 1 to 1000; a record outside it is refused.
  if (r.area < 1 || r.area > AREA_CAPACITY) {
    if (d) MSG_LINE(err + "Area" + a + " does not exist.");
    DYN_STATUS = status::INVALID_ITEM;
  }
  EXTNUM bus = r.fbus;
  if (BUS_RESOLVE_REF(bus, name.view())) {
    r.fbus = bus;
  } else {
    if (d)
      MSG_LINE(err + "Bus" + EXTNUM_TO_TEXT(r.fbus).str() + " - " + name.str() +
               " does not exist. Can not measure frequency.");
    DYN_STATUS = status::INVALID_ITEM;
  }
  const std::string& w = warn;
  if (r.P[BIAS] <= 0.0 && d) MSG_LINE(w + "Bias for area" + a + " negative or zero");
  if (r.P[G1N] <= 0.0 && d) MSG_LINE(w + "Gain for area" + a + " negative or zero");
  if (r.P[DB] < 0.0) {
    if (d) MSG_LINE(w + "Negative deadband for area" + a + ". Signal changed");
    r.P[DB] = -r.P[DB];
  }
  if (r.P[L1MIN] > r.P[L1MAX]) {
    if (d) MSG_LINE(w + "Invalid limits for area" + a + ". Values exchanged");
    std::swap(r.P[L1MIN], r.P[L1MAX]);
  }
  if (r.P[T1] < 0.0) {
    if (d) MSG_LINE(w + "Invalid Time Constant for area" + a + ". Value ignored");
    r.P[T1] = 0.0;
  }
  if (r.P[T2] < 0.02) r.P[T2] = 0.02;
  if (!edit && r.area >= 1 && r.area <= AREA_CAPACITY && AREA_GET_AGC_LINK(r.area) != 0 && d)
    MSG_LINE(w + "AGC data for area" + a + " already entered");
}

// One tie-line line: 1 read (kept or dropped), 0 end line, -1 read error.
int parse_tie(const Variant& v, const std::string& line, int element, int& n) {
  AGC_REC& r = AGC_STAGED;
  FText<9> from, to;
  FText<2> ckt;
  const rt::Target t[] = {rt::Target::of(from), rt::Target::of(to), rt::Target::of(ckt)};
  const int ios = rt::LIST_READ(line, t);
  EXTNUM bf = EXTNUM_FROM_TEXT(from.trimmed());
  if (bf.main == -99) return 0;
  if (ios != rt::IOSTAT_OK) {
    bad_params(ios, element, v.name);
    return -1;
  }
  EXTNUM bt = EXTNUM_FROM_TEXT(to.trimmed());
  ID2_ADJUSTL(ckt);
  if (ckt == "0 ") ckt = "1 ";
  double dir = 1.0;
  if (bf.main < 0) {
    dir = -1.0;
    bf.main = -bf.main;
  }
  const std::string w = tag(v, "Warning");
  const std::string& ws = w;
  EXTNUM rf = bf, rt_ = bt;
  if (!BUS_RESOLVE_REF(rf, "")) {
    MSG_LINE(ws + "Bus" + EXTNUM_TO_TEXT(bf).str() + " not found.");
    return 1;
  }
  if (!BUS_RESOLVE_REF(rt_, "")) {
    MSG_LINE(ws + "Bus" + EXTNUM_TO_TEXT(bt).str() + " not found.");
    return 1;
  }
  int index = 0, open = 0, kind = 0, reversed = 0;
  BRANCH_FIND(bf, bt, ckt, index, open, kind, reversed);
  if (index <= 0) {
    MSG_LINE(ws + "Branch" + EXTNUM_TO_TEXT(bf).str() + v.branch_sep + EXTNUM_TO_TEXT(bt).str() + " #" + ckt.str() +
             " not found.");
    return 1;
  }
  if (n >= AGC_TIE_MAX) {
    char b[16];
    std::snprintf(b, sizeof b, "%4d", AGC_TIE_MAX);
    MSG_LINE(ws + "Interties exceed maximum allowed:" + b);
    return 1;
  }
  ++n;
  r.BF[static_cast<std::size_t>(n)] = bf;
  r.BT[static_cast<std::size_t>(n)] = bt;
  r.CRCID[static_cast<std::size_t>(n)] = ckt;
  r.tie_branch[static_cast<std::size_t>(n)] = index;
  r.DRCTN[static_cast<std::size_t>(n)] = dir;
  return 1;
}

int parse_participant(const Variant& v, const std::string& line, int element, FText<12>& name) {
  AGCLINK_REC& s = AGCLINK_STAGED;
  s = AGCLINK_REC{};
  FText<9> bus;
  name = FText<12>();
  std::vector<rt::Target> t = {rt::Target::of(bus), rt::Target::of(s.id), rt::Target::of(s.Pmax),
                               rt::Target::of(s.Pmin), rt::Target::of(s.K1), rt::Target::of(s.K2),
                               rt::Target::of(s.T1), rt::Target::of(s.T2), rt::Target::of(s.T3)};
  if (v.integrates) {
    t.push_back(rt::Target::of(s.Lmax));
    t.push_back(rt::Target::of(s.Lmin));
  }
  t.push_back(rt::Target::of(s.gain));
  if (v.integrates) t.push_back(rt::Target::of(s.K3));
  t.push_back(rt::Target::of(name));
  const int ios = rt::LIST_READ_FINITE(line, t);
  s.bus = EXTNUM_FROM_TEXT(bus.trimmed());
  if (s.bus.main == -99) return 0;
  if (ios != rt::IOSTAT_OK) {
    bad_params(ios, element, v.name);
    return -1;
  }
  if (!CHECK_LINE_VALUES(MODEL_PLACE(v.keyword, s.bus), t, "Record refused.")) return -1;
  return 1;
}

void read_record(const Variant& v) {
  AGC_STAGED = AGC_REC{};
  AGC_CURRENT = &AGC_STAGED;
  std::string line;
  if (!read_line(line, v.name)) return;
  DYN_SET_LINE(DYN_EDIT_LINE, line);
  AGC_STAGED.type = v.type;
  FText<12> name;
  if (!parse_main(v, line, 1, name)) return;
  check_main(v, false, name);
  int n = 0;
  for (int i = 1;; ++i) {
    if (!read_line(line, v.name)) return;
    if (i <= DYN_EXTRA_LINES) DYN_SET_LINE(DBF1[static_cast<std::size_t>(i)], line);
    const int got = parse_tie(v, line, 1, n);
    if (got < 0) return;
    if (got == 0) break;
  }
  AGC_STAGED.head = 0;
  int running = AGCLINK_COUNT;
  for (int j = 1;; ++j) {
    if (!read_line(line, v.name)) return;
    if (j <= DYN_EXTRA_LINES) DYN_SET_LINE(DBF2[static_cast<std::size_t>(j)], line);
    const int got = parse_participant(v, line, 1, name);
    if (got < 0) return;
    if (got == 0) break;
    // Only the editor's copy of the lines is bounded; every participant is
    // stored (the link table refuses, with its warning, what does not fit).
    AGC_ADD_LINK(DYN_MODE_READ, running, name.view());
  }
  if (AGC_STAGED.area < 1 || AGC_STAGED.area > AREA_CAPACITY) return;
  if (DYN_AGC_COUNT >= AGC_CAPACITY) {
    MSG_WRITE_CAPACITY("AGC     ");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  AGCLINK_COUNT = running;
  ++DYN_AGC_COUNT;
  AGC_STAGED.ties = n;
  AREA_SET_AGC_LINK(AGC_STAGED.area, DYN_AGC_COUNT);
  AGC_STAGED.out_of_service = L_FALSE;
  AGC[DYN_AGC_COUNT] = AGC_STAGED;
}

void edit_record(const Variant& v, int k) {
  if (k < 1 || k > AGC_COUNT()) return;
  AGC_STAGED = AGC[k];
  AGC_CURRENT = &AGC_STAGED;
  FText<12> name;
  if (!parse_main(v, DYN_EDIT_LINE, k, name)) return;
  check_main(v, true, name);
  int n = 0;
  for (int i = 1; i <= kMaxLines; ++i) {
    const int got = parse_tie(v, DBF1[static_cast<std::size_t>(i)], k, n);
    if (got < 0) return;
    if (got == 0) break;
  }
  // The edited list replaces the stored one: a line taken out stops counting.
  AGC_STAGED.ties = n;
  const auto parse = [&v, k](const std::string& line, FText<12>& n) { return parse_participant(v, line, k, n); };
  if (!AGC_EDIT_PARTICIPANTS(k, std::span<const std::string>(DBF2).subspan(1, kMaxLines), parse)) return;
  AGC[k] = AGC_STAGED;
}

std::string main_line(const AGC_REC& r) {
  char b[32];
  std::snprintf(b, sizeof b, "%4d ", static_cast<int>(r.area));
  std::string s = b + EXTNUM_TO_TEXT(r.fbus).str();
  for (int slot : kMainSlots) s += real11(r.P[static_cast<std::size_t>(slot)]);
  s += "  xx ";
  return rtrim(s);
}

std::string tie_line(const AGC_REC& r, int i) {
  const auto u = static_cast<std::size_t>(i);
  std::string from = EXTNUM_TO_TEXT(r.BF[u]).trimmed();
  while (!from.empty() && from.front() == ' ') from.erase(0, 1);
  from.resize(9, ' ');
  // The fields follow each other without a gap. A bus text that fills its 9
  // columns (a two-digit sub-number, or a six-digit number at the start of
  // the to bus) would run into its neighbour and read back as one word, so
  // only there a blank keeps them apart.
  const auto join = [](std::string a, const std::string& b) {
    if (!a.empty() && !b.empty() && a.back() != ' ' && b.front() != ' ') a += ' ';
    return a + b;
  };
  std::string s = std::string(" ") + (r.DRCTN[u] < 0.0 ? "-" : " ");
  s = join(join(s + from, EXTNUM_TO_TEXT(r.BT[u]).str()), r.CRCID[u].str());
  return rtrim(s);
}

std::string participant_line(const Variant& v, const AGCLINK_REC& p) {
  char b[16];
  std::snprintf(b, sizeof b, " %3d", static_cast<int>(p.id));
  std::string s = EXTNUM_TO_TEXT(p.bus).str() + b;
  for (double x : {p.Pmax, p.Pmin, p.K1, p.K2, p.T1, p.T2, p.T3}) s += real11(x);
  if (v.integrates) s += real11(p.Lmax) + real11(p.Lmin);
  s += real11(p.gain);
  if (v.integrates) s += real11(p.K3);
  s += "  xx ";
  return rtrim(s);
}

void format_record(const Variant& v, int mode, int k, int& arg) {
  if (k < 1 || k > AGC_COUNT()) return;
  const AGC_REC& r = AGC[k];
  const bool write = mode == DYN_MODE_WRITE;
  DYN_SET_LINE(DYN_EDIT_LINE, main_line(r));
  int ios = rt::IOSTAT_OK;
  auto put = [&](const std::string& line) {
    if (write && ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(line);
  };
  put(std::string(" ") + v.keyword);
  put(DYN_EDIT_LINE);
  for (int i = 1; i <= r.ties; ++i) {
    DYN_SET_LINE(DBF1[static_cast<std::size_t>(i)], tie_line(r, i));
    put(DBF1[static_cast<std::size_t>(i)]);
  }
  DYN_EDIT_NL1 = r.ties;
  DYN_SET_LINE(DBF1[static_cast<std::size_t>(r.ties + 1)], " -99 /");
  put("  -99 /");
  // The editor's buffer holds kMaxLines participants and its end line; the
  // file gets every participant of the list.
  int m = 0;
  for (int p = r.head; p != 0; p = AGCLINK[p].next) {
    if (m >= kMaxLines && !write) break;
    const std::string line = participant_line(v, AGCLINK[p]);
    if (++m <= kMaxLines) DYN_SET_LINE(DBF2[static_cast<std::size_t>(m)], line);
    put(line);
  }
  m = std::min(m, kMaxLines);
  DYN_EDIT_NL2 = m;
  DYN_SET_LINE(DBF2[static_cast<std::size_t>(m + 1)], " -99 /");
  put("  -99 /");
  if (ios != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
  if (!write) {
    const char* t0[] = {"Area", "Freq.Bus", "Bias", "db",    "Emr",   "Ast", "Tdb", "T1(s)", "T2(s)>0",
                        "L1min", "L1max",   "G1n",  "G1a",   "G1e",   "G2n", "G2a", "G2e",   "Bus Name"};
    for (int j = 0; j < 18; ++j) TITL0[static_cast<std::size_t>(j + 1)] = t0[j];
    TITL0[19] = "void";
    const char* t1[] = {"Bus From", "Bus To", "Circuit ID"};
    for (int j = 0; j < 3; ++j) TITL1[static_cast<std::size_t>(j + 1)] = t1[j];
    TITL1[4] = "void";
    const char* t2a[] = {"Gen Bus", "Gen ID", "Pmax", "Pmin", "K1",   "K2",  "T1",
                         "T2",      "T3",     "Lmax", "Lmin", "Gain", "K3",  "Bus Name"};
    const char* t2b[] = {"Gen Bus", "Gen ID", "Pmax", "Pmin", "K1", "K2", "T1", "T2", "T3", "Gain", "Bus Name"};
    const int n2 = v.integrates ? 14 : 11;
    for (int j = 0; j < n2; ++j) TITL2[static_cast<std::size_t>(j + 1)] = v.integrates ? t2a[j] : t2b[j];
    TITL2[static_cast<std::size_t>(n2 + 1)] = "void";
  }
  DYN_EDIT_NF0 = 18;
  DYN_EDIT_NF1 = 3;
  DYN_EDIT_NF2 = v.integrates ? 14 : 11;
  arg = 2;
}

double tie_sum(const AGC_REC& r) {
  double s = 0.0;
  for (int i = 1; i <= r.ties; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (r.tie_branch[u] <= 0) continue;
    const double p = BRANCH_P_MW_AT_BUS(r.tie_branch[u], r.BF[u]);
    s += r.DRCTN[u] > 0.0 ? p : -p;
  }
  return s;
}

void init(AGC_REC& r) {
  r.fbus_index = BUS_FIND_INDEX(r.fbus);
  r.fref = r.F = r.F_acc = 0.0;
  r.I = r.I_acc = 0.0;
  // The band starts held, as it is while the ACE stays inside db.
  r.D = r.D_acc = r.P[EMR];
  for (int i = 1; i <= r.ties; ++i) {
    const auto u = static_cast<std::size_t>(i);
    EXTNUM a = r.BF[u], b = r.BT[u];
    // A branch found at an earlier start means nothing once one of the
    // buses is gone: it would count another branch's flow.
    r.tie_branch[u] = 0;
    if (BUS_RESOLVE_REF(a, "") && BUS_RESOLVE_REF(b, "")) {
      int index = 0, open = 0, kind = 0, reversed = 0;
      BRANCH_FIND(r.BF[u], r.BT[u], r.CRCID[u], index, open, kind, reversed);
      r.tie_branch[u] = std::max(index, 0);
    }
  }
  r.P0 = r.Pint = r.Pint_acc = tie_sum(r);
  for (int p = r.head; p != 0; p = AGCLINK[p].next) {
    AGCLINK_REC& g = AGCLINK[p];
    g.din = 0;
    g.y1 = g.y1_acc = g.y2 = g.y2_acc = g.ref = g.ref_acc = g.pe0 = 0.0;
    EXTNUM bus = g.bus;
    if (!BUS_RESOLVE_REF(bus, "") || BUS_GET_AREA_NUMBER(BUS_FIND_INDEX(bus)) != r.area) continue;
    int entry = 0;
    if (!DIN_FIND_ON_BUS(bus, DYN_CAT_SGEN, g.id, entry)) continue;
    g.din = entry;
    const int slot = machine_slot(g);
    g.pe0 = MACH_PE(slot);
    r.pe0_pending = true;
    // AGC02 keeps the reference of the last accepted step here, AGC03 the one at start.
    g.ref_acc = REGV_GET_REF(slot);
    if (r.type == AGC02_TYPE) g.ref = g.ref_acc;
  }
}

// The backward-Euler lag step from the accepted value; a zero denominator
// (h = 0 with T = 0) keeps the accepted value.
// Without a time constant the lag passes its input; a negative one would
// make the step unstable (or divide by zero at h = -T).
double lag(double u, double x_acc, double t, double h) {
  return t > 0.0 ? (h * u + t * x_acc) / (h + t) : u;
}

void evaluate(const Variant& v, AGC_REC& r) {
  const double h = TDS_GET_STEP();
  const double f = r.fbus_index > 0 ? BUS_GET_FREQ(r.fbus_index) : 0.0;
  r.F = lag(f, r.F_acc, r.P[T2], h);
  r.Pint = lag(tie_sum(r), r.Pint_acc, r.P[T1], h);
  r.ACE = r.P[BIAS] * (r.fref - r.F) - r.Pint + r.P0;
  const double a = std::abs(r.ACE);
  if (a < r.P[DB]) {
    r.D = r.D_acc = r.P[EMR];
  } else {
    r.D = lag(r.P[DB], r.D_acc, r.P[TDB], h);
  }
  r.I = r.I_acc + h * r.ACE;
  r.I = r.I > r.P[L1MAX] ? r.P[L1MAX] : std::max(r.I, r.P[L1MIN]);
  double g1 = r.P[G1E], g2 = r.P[G2E];
  if (a < r.P[AST]) {
    g1 = r.P[G1N];
    g2 = r.P[G2N];
  } else if (a < r.P[EMR]) {
    g1 = r.P[G1A];
    g2 = r.P[G2A];
  }
  r.prop = a > r.D ? g1 * r.ACE : 0.0;
  r.intg = std::abs(r.I) > r.D ? g2 * r.I : 0.0;
  if (r.prop == 0.0 && r.intg == 0.0) return;
  for (int p = r.head; p != 0; p = AGCLINK[p].next) {
    AGCLINK_REC& g = AGCLINK[p];
    const int slot = machine_slot(g);
    // A participant whose machine was not found has nothing to drive.
    if (slot <= 0) continue;
    const double u = g.K1 * r.prop + g.K2 * r.intg;
    g.y1 = lag(u, g.y1_acc, g.T1, h);
    const double e = g.gain * (g.y1 + g.pe0 - MACH_PE(slot));
    // The lead-lag (1 + s T2)/(1 + s T3); without a lag it passes e through.
    double out = e;
    if (g.T3 > 0.0) {
      g.y2 = (g.T3 * g.y2_acc + h * (1.0 - g.T2 / g.T3) * e) / (h + g.T3);
      out = (g.T2 / g.T3) * e + g.y2;
    } else {
      g.y2 = 0.0;
    }
    double ref = 0.0;
    if (v.integrates) {
      ref = g.ref_acc + g.K3 * h * CLAMP_TO_LIMITS(out, g.Lmin, g.Lmax);
    } else {
      ref = g.ref_acc + out;
    }
    if (ref > g.Pmax) ref = g.Pmax;
    if (ref < g.Pmin) ref = g.Pmin;
    g.ref = ref;
    REGV_SET_REF(slot, ref);
  }
}

void commit(const Variant& v, AGC_REC& r) {
  r.F_acc = r.F;
  r.Pint_acc = r.Pint;
  r.I_acc = r.I;
  r.D_acc = r.D;
  for (int p = r.head; p != 0; p = AGCLINK[p].next) {
    AGCLINK_REC& g = AGCLINK[p];
    g.y1_acc = g.y1;
    g.y2_acc = g.y2;
    if (v.integrates) g.ref_acc = g.ref;
  }
}

double plot_value(const AGC_REC& r, int arg) {
  switch (arg) {
    case 1: return r.F;
    case 2: return r.Pint;
    case 3: return r.ACE;
    case 4: return r.prop;
    case 5: return r.intg;
    default: return 0.0;
  }
}

void model(const Variant& v, int mode, int k, int& arg) {
  switch (mode) {
    case DYN_MODE_READ: read_record(v); return;
    case DYN_MODE_EDIT_PARSE: edit_record(v, k); return;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: format_record(v, mode, k, arg); return;
    case DYN_MODE_PLOT_LIST: {
      const char* t[] = {v.keyword, "Freq(pu)", "Pintchg(pu)", "ACE(pu)", "ACEprop", "ACEintg"};
      plot_titles(t, 5, arg);
      return;
    }
    default: break;
  }
  if (k < 1 || k > AGC_COUNT()) return;
  AGC_REC& r = AGC[k];
  AGC_CURRENT = &r;
  switch (mode) {
    case DYN_MODE_INIT: init(r); break;
    case DYN_MODE_RESIDUAL:
      // The machines' electrical power is known once their first residuals
      // are evaluated (the check at t = 0), not yet during initialisation.
      if (r.pe0_pending) {
        r.pe0_pending = false;
        for (int p = r.head; p != 0; p = AGCLINK[p].next)
          if (machine_slot(AGCLINK[p]) > 0) AGCLINK[p].pe0 = MACH_PE(machine_slot(AGCLINK[p]));
      }
      break;
    case DYN_MODE_LIMITS: evaluate(v, r); break;
    case AGC_MODE_STEP: commit(v, r); break;
    case DYN_MODE_PLOT_TITLE: {
      const char* n[] = {"Freq(pu)    ", "Pintchg(pu) ", "ACE(pu)     ", "ACEprop     ", "ACEintg     "};
      PLOT_TITLE_MODEL(arg >= 1 && arg <= 5 ? n[arg - 1] : v.not_found);
      break;
    }
    case DYN_MODE_PLOT_VALUE: TREND_PUT_VALUE(plot_value(r, arg)); break;
    default: break;
  }
}

}  // namespace

void AGC02_MODEL(int mode, int k, int& arg) { model(kAgc02, mode, k, arg); }
void AGC03_MODEL(int mode, int k, int& arg) { model(kAgc03, mode, k, arg); }

}  // namespace kelvora
