// AGC01: the area control error from the measured frequency deviation and
// the area's net interchange, limited, with a dead band and a limited gain;
// each participant's governor reference integrates the output signal times
// its own gain (forward Euler over the step being taken).

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace agcdetail;

// Parameter slots.
enum { BIAS = 1, K = 2, T1 = 3, T2 = 5, E = 14, L1MIN = 16, L1MAX = 17, L2MIN = 18, L2MAX = 19 };
constexpr const char* kName = "AGC01   ";
// Participant lines of one block: DBF1 holds 200 lines with the end line.
constexpr int kMaxLines = DYN_EXTRA_LINES - 1;

bool is_end(const EXTNUM& n) { return n.main == -99; }

// Parses the main line into the staged record; false after a read error.
// A main or participant line that ends before its bus name is one (the end
// of the data); a "/" before the name leaves it blank.
bool parse_main(const std::string& line, int element, FText<12>& name) {
  AGC_REC& r = AGC_STAGED;
  FText<9> bus;
  name = FText<12>();
  const rt::Target t[] = {rt::Target::of(r.area), rt::Target::of(bus),        rt::Target::of(r.P[BIAS]),
                          rt::Target::of(r.P[K]), rt::Target::of(r.P[T1]),     rt::Target::of(r.P[T2]),
                          rt::Target::of(r.P[E]), rt::Target::of(r.P[L1MIN]),  rt::Target::of(r.P[L1MAX]),
                          rt::Target::of(r.P[L2MIN]), rt::Target::of(r.P[L2MAX]), rt::Target::of(name)};
  const int ios = rt::LIST_READ_FINITE(line, t);
  if (ios != rt::IOSTAT_OK) {
    bad_params(ios, element, kName);
    return false;
  }
  r.fbus = EXTNUM_FROM_TEXT(bus.trimmed());
  return CHECK_LINE_VALUES(MODEL_PLACE(kName, r.fbus), t, "Record refused.");
}

void check_main(bool edit, const FText<12>& name) {
  AGC_REC& r = AGC_STAGED;
  const bool d = detail();
  const std::string a = area_text(r.area);
  if (r.area < 1 || r.area > AREA_CAPACITY) {
    if (d) MSG_LINE("Error(AGC01): Area" + a + " does not exist.");
    DYN_STATUS = status::INVALID_ITEM;
  }
  EXTNUM bus = r.fbus;
  if (BUS_RESOLVE_REF(bus, name.view())) {
    r.fbus = bus;
  } else {
    if (d)
      MSG_LINE("Error(AGC01): Bus" + EXTNUM_TO_TEXT(r.fbus).str() + "-" + name.str() +
               " does not exist. Can not measure frequency.");
    DYN_STATUS = status::INVALID_ITEM;
  }
  if (r.P[BIAS] <= 0.0 && d) MSG_LINE("Warning(AGC01): Bias for area" + a + " negative or zero");
  if (r.P[K] <= 0.0 && d) MSG_LINE("Warning(AGC01): Gain for area" + a + " negative or zero");
  if (r.P[E] < 0.0) {
    if (d) MSG_LINE("Warning(AGC01): Negative deadband for area" + a + ". Signal changed");
    r.P[E] = -r.P[E];
  }
  for (const auto& [lo, hi] : {std::pair{L1MIN, L1MAX}, std::pair{L2MIN, L2MAX}}) {
    if (r.P[lo] > r.P[hi]) {
      if (d) MSG_LINE("Warning(AGC01): Invalid limits for area" + a + ". Values exchanged");
      std::swap(r.P[lo], r.P[hi]);
    }
  }
  if (r.P[T1] < 0.0) {
    if (d) MSG_LINE("Warning(AGC01): Invalid Time Constant for area" + a + ". Value ignored");
    r.P[T1] = 0.0;
  }
  if (r.P[T2] < 0.02) r.P[T2] = 0.02;
  if (!edit && r.area >= 1 && r.area <= AREA_CAPACITY && AREA_GET_AGC_LINK(r.area) != 0 && d)
    MSG_LINE("Warning(AGC01): AGC data for area" + a + " already entered");
}

// Parses one participant line into the staged participant; 1 read, 0 end
// line, -1 read error.
int parse_participant(const std::string& line, int element, FText<12>& name) {
  AGCLINK_REC& s = AGCLINK_STAGED;
  s = AGCLINK_REC{};
  FText<9> bus;
  std::int32_t st = 0;
  name = FText<12>();
  const rt::Target t[] = {rt::Target::of(bus), rt::Target::of(s.id), rt::Target::of(s.gain), rt::Target::of(st),
                          rt::Target::of(name)};
  const int ios = rt::LIST_READ_FINITE(line, t);
  // The end line carries only its bus field.
  s.bus = EXTNUM_FROM_TEXT(bus.trimmed());
  if (is_end(s.bus)) return 0;
  if (ios != rt::IOSTAT_OK) {
    bad_params(ios, element, kName);
    return -1;
  }
  if (!CHECK_LINE_VALUES(MODEL_PLACE(kName, s.bus), t, "Record refused.")) return -1;
  s.status = st != 0 ? L_TRUE : L_FALSE;
  return 1;
}

void read_record() {
  AGC_STAGED = AGC_REC{};
  AGC_CURRENT = &AGC_STAGED;
  std::string line;
  if (!read_line(line, kName)) return;
  DYN_SET_LINE(DYN_EDIT_LINE, line);
  AGC_STAGED.type = AGC01_TYPE;
  FText<12> name;
  if (!parse_main(line, 1, name)) return;
  const int status_before = DYN_STATUS;
  check_main(false, name);
  const bool valid_area = AGC_STAGED.area >= 1 && AGC_STAGED.area <= AREA_CAPACITY;
  AGC_STAGED.head = 0;
  int running = AGCLINK_COUNT;
  for (int i = 1;; ++i) {
    if (!read_line(line, kName)) return;
    if (i <= DYN_EXTRA_LINES) DYN_SET_LINE(DBF1[static_cast<std::size_t>(i)], line);
    const int got = parse_participant(line, 1, name);
    if (got < 0) return;
    if (got == 0) break;
    // Only the editor's copy of the lines is bounded; every participant is
    // stored (the link table refuses, with its warning, what does not fit).
    AGC_ADD_LINK(DYN_MODE_READ, running, name.view());
  }
  // A record for an area the area table does not hold is not kept: nothing
  // could name it and its interchange cannot be measured.
  if (!valid_area) {
    AGC_STAGED.head = 0;
    return;
  }
  if (DYN_AGC_COUNT >= AGC_CAPACITY) {
    MSG_WRITE_CAPACITY("AGC     ");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  (void)status_before;
  AGCLINK_COUNT = running;
  ++DYN_AGC_COUNT;
  AREA_SET_AGC_LINK(AGC_STAGED.area, DYN_AGC_COUNT);
  AGC_STAGED.out_of_service = L_FALSE;
  AGC[DYN_AGC_COUNT] = AGC_STAGED;
}

void edit_record(int k) {
  if (k < 1 || k > AGC_COUNT()) return;
  AGC_STAGED = AGC[k];
  AGC_CURRENT = &AGC_STAGED;
  FText<12> name;
  if (!parse_main(DYN_EDIT_LINE, k, name)) return;
  check_main(true, name);
  const auto parse = [k](const std::string& line, FText<12>& n) { return parse_participant(line, k, n); };
  if (!AGC_EDIT_PARTICIPANTS(k, std::span<const std::string>(DBF1).subspan(1, kMaxLines), parse)) return;
  AGC[k] = AGC_STAGED;
}

std::string main_line(const AGC_REC& r) {
  char b[32];
  std::snprintf(b, sizeof b, "%4d ", static_cast<int>(r.area));
  std::string s = b + EXTNUM_TO_TEXT(r.fbus).str();
  for (int slot : {BIAS, K, T1, T2, E, L1MIN, L1MAX, L2MIN, L2MAX}) s += real11(r.P[static_cast<std::size_t>(slot)]);
  s += " xx ";
  return rtrim(s);
}

std::string participant_line(const AGCLINK_REC& p) {
  char b[64];
  std::snprintf(b, sizeof b, " %2d ", static_cast<int>(p.id));
  std::string s = EXTNUM_TO_TEXT(p.bus).str() + b + fixed_or_full(p.gain, 9, 2);
  s += (p.status & 1) != 0 ? " 1 " : " 0 ";
  s += "         xxx";
  return s;
}

void format_record(int mode, int k, int& arg) {
  if (k < 1 || k > AGC_COUNT()) return;
  const AGC_REC& r = AGC[k];
  DYN_SET_LINE(DYN_EDIT_LINE, main_line(r));
  int ios = rt::IOSTAT_OK;
  if (mode == DYN_MODE_WRITE) {
    ios = DYN_WRITE_DATA_LINE(" AGC01");
    if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(DYN_EDIT_LINE);
  } else {
    const char* t0[] = {"Area", "Freq.Bus", "Bias", "K", "T1(s)", "T2(s)>0", "e", "L1min", "L1max", "L2min",
                        "L2max", "Bus Name"};
    for (int j = 0; j < 12; ++j) TITL0[static_cast<std::size_t>(j + 1)] = t0[j];
    TITL0[13] = "void";
    const char* t1[] = {"Gen Bus", "Gen ID", "Gain", "Status", "Bus Name"};
    for (int j = 0; j < 5; ++j) TITL1[static_cast<std::size_t>(j + 1)] = t1[j];
    TITL1[6] = "void";
  }
  // The editor's buffer holds kMaxLines participants and its end line; the
  // file gets every participant of the list.
  int n = 0;
  for (int p = r.head; p != 0; p = AGCLINK[p].next) {
    if (n >= kMaxLines && mode != DYN_MODE_WRITE) break;
    DynLine line;
    DYN_SET_LINE(line, participant_line(AGCLINK[p]));
    if (++n <= kMaxLines) DBF1[static_cast<std::size_t>(n)] = line;
    if (mode == DYN_MODE_WRITE && ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE_PADDED(line);
  }
  n = std::min(n, kMaxLines);
  DYN_EDIT_NL1 = n;
  DYN_SET_LINE(DBF1[static_cast<std::size_t>(n + 1)], " -99 /");
  // The participant lines and the end line go to the file as their whole
  // line buffer, blank-padded (the main line is written trimmed); the end
  // line is not list-directed as AGC02's end lines.
  if (mode == DYN_MODE_WRITE && ios == rt::IOSTAT_OK)
    ios = DYN_WRITE_DATA_LINE_PADDED(DBF1[static_cast<std::size_t>(n + 1)]);
  if (ios != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
  DYN_EDIT_NF0 = 12;
  DYN_EDIT_NF1 = 5;
  arg = 1;
}

void init(AGC_REC& r) {
  r.fbus_index = BUS_FIND_INDEX(r.fbus);
  r.F = 0.0;
  r.fref = 0.0;
  AREA_NET_INTERCHANGE(r.area, r.P0);
  r.Pint = r.P0;
  r.ACE = 0.0;
  r.out = 0.0;
  for (int p = r.head; p != 0; p = AGCLINK[p].next) {
    AGCLINK_REC& g = AGCLINK[p];
    int entry = 0;
    if (DIN_FIND_ON_BUS(g.bus, DYN_CAT_SGEN, g.id, entry)) {
      g.din = entry;
      g.ref = REGV_GET_REF(machine_slot(g));
      g.ref_acc = g.ref;
    } else {
      g.din = 0;
      g.status = L_FALSE;
    }
  }
}

void evaluate(AGC_REC& r) {
  const double h = TDS_GET_STEP();
  r.F = r.fbus_index > 0 ? BUS_GET_FREQ(r.fbus_index) : 0.0;
  AREA_NET_INTERCHANGE(r.area, r.Pint);
  const double ace = r.P[BIAS] * (r.fref - r.F) + (r.P0 - r.Pint);
  r.ACE = CLAMP_TO_LIMITS(ace, r.P[L1MIN], r.P[L1MAX]);
  if (!(r.ACE < -r.P[E] || r.ACE > r.P[E])) return;
  r.out = CLAMP_TO_LIMITS(r.P[K] * r.ACE, r.P[L2MIN], r.P[L2MAX]);
  for (int p = r.head; p != 0; p = AGCLINK[p].next) {
    AGCLINK_REC& g = AGCLINK[p];
    const int slot = machine_slot(g);
    if ((g.status & 1) == 0 || slot <= 0) continue;
    g.ref = g.ref_acc + r.out * h * g.gain;
    REGV_SET_REF(slot, g.ref);
  }
}

void commit(AGC_REC& r) {
  r.out = 0.0;
  for (int p = r.head; p != 0; p = AGCLINK[p].next) AGCLINK[p].ref_acc = AGCLINK[p].ref;
}

double plot_value(const AGC_REC& r, int arg) {
  switch (arg) {
    case 1: return r.F;
    case 2: return r.Pint;
    case 3: return r.ACE;
    case 4: return r.out;
    default: return 0.0;
  }
}

}  // namespace

void AGC01_MODEL(int mode, int k, int& arg) {
  const bool valid = k >= 1 && k <= AGC_COUNT();
  switch (mode) {
    case DYN_MODE_READ: read_record(); return;
    case DYN_MODE_EDIT_PARSE: edit_record(k); return;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: format_record(mode, k, arg); return;
    case DYN_MODE_PLOT_LIST: {
      const char* t[] = {"AGC01", "Freq(pu)", "Pintchg(pu)", "ACE(pu)", "OutputSignal"};
      plot_titles(t, 4, arg);
      return;
    }
    default: break;
  }
  if (!valid) return;
  AGC_REC& r = AGC[k];
  AGC_CURRENT = &r;
  switch (mode) {
    case DYN_MODE_INIT: init(r); break;
    case DYN_MODE_RESIDUAL: evaluate(r); break;
    case AGC_MODE_STEP: commit(r); break;
    case DYN_MODE_PLOT_TITLE: {
      const char* n[] = {"Freq(pu)    ", "Pintchg(pu) ", "ACE(pu)     ", "OutputSignal"};
      PLOT_TITLE_MODEL(arg >= 1 && arg <= 4 ? n[arg - 1] : "Not Found   ");
      break;
    }
    case DYN_MODE_PLOT_VALUE: TREND_PUT_VALUE(plot_value(r, arg)); break;
    default: break;
  }
}

}  // namespace kelvora
