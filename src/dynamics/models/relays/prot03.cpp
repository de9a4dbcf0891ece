// PROT03: braking resistors switched by the accelerating power of a station.
// The power leaving the station into up to 6 monitored circuits is taken as
// the reference at the start of the run; when its drop stays above a
// resistor's threshold longer than the common delay, the resistor (a shunt
// conductance at its bus) is switched in after its closing delay, out after
// its hold, and re-armed after its lock-out.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"

namespace kelvora {

namespace {

using namespace protdetail;

constexpr int kCircuits = 6, kResistors = 4;
constexpr const char* kTag = "Protec03";

// Record layout (resistor j at base + j - 1, circuit i likewise).
enum : int { PR = 0, PTHR = 4, TCL = 8, TOP = 12, TN = 16, TL = 20, TIMER = 24, P0 = 28, TD = 29 };
enum : int { BRKID = 0, LINER = 4, NCIRC = 10, NRES = 11, INS = 12 };
enum : int { RBUS = 0, BFR = 4, BTR = 10 };  // buses
int at(int base, int j) { return base + j - 1; }

constexpr const char* kHeadings[] = {"ID", "Name", "Circuits", "Breakers", "Td"};
constexpr const char* kCircuitHeadings[] = {"Bus From", "Bus To", "Circuit"};
constexpr const char* kResistorHeadings[] = {"Bus No", "Brk ID", "Pr", "Pthr", "Tcl(s)", "Top(s)", "Tn(s)", "Tl(s)"};
constexpr const char* kLabels[] = {"PROT03      ", "Pacc (pu)   ", "BrkRestMW   "};

// Active power out of the station into the monitored circuits. A circuit
// whose branch was not found adds nothing.
double station_power(const PROT_REC& r) {
  double p = 0.0;
  for (int i = 1; i <= r.I[NCIRC]; ++i) {
    const int b = r.I[at(LINER, i)];
    if (b < 1 || b > BRANCH_COUNT) continue;
    p += EXTNUM_EQUAL(BRANCH_GET_FROM_BUSNO(b), r.E[at(BFR, i)]) ? BRANCH_P_AT_FROM_END(b) : BRANCH_P_AT_TO_END(b);
  }
  return p;
}

// The branch of monitored circuit i, 0 for none; found at reading and again
// at every start (the network's branches may be renumbered in between).
int circuit_branch(const PROT_REC& r, int i) {
  if (BUS_FIND_INDEX(r.E[at(BFR, i)]) == 0) return 0;
  int index = 0, open = 0, kind = 0, reversed = 0;
  BRANCH_FIND(r.E[at(BFR, i)], r.E[at(BTR, i)], r.C[static_cast<std::size_t>(i - 1)], index, open, kind, reversed);
  return index;
}

bool read(int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = 103;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, "Protecao")) return false;
  std::int32_t number = 0, ncirc = 0, nres = 0;
  FText<6> name;
  const rt::Target t[] = {rt::Target::of(number), rt::Target::of(name), rt::Target::of(ncirc), rt::Target::of(nres),
                          rt::Target::of(r.R[TD])};
  if (!parse(line, t, number, "Protecao")) return false;
  // The continuation lines are taken off the file even when the record is
  // refused, so the next keyword is read as one.
  if (mode == DYN_MODE_READ) {
    const int nc = std::clamp<int>(ncirc, 0, DYN_EXTRA_LINES), nr = std::clamp<int>(nres, 0, DYN_EXTRA_LINES);
    for (int i = 1; i <= nc; ++i)
      if (!read_line(DBF1[static_cast<std::size_t>(i)], kTag)) return false;
    for (int j = 1; j <= nr; ++j)
      if (!read_line(DBF2[static_cast<std::size_t>(j)], kTag)) return false;
  }
  r.number = number;
  r.name = name;
  if (number >= 1000) {
    raise(status::INVALID_ITEM);
    if (detail()) MSG_LINE("Error(Protec): Protection system number (" + rt::FMT_FIT("(I4)", number) + ") not supported.");
    return false;
  }
  CHECK_PROT_TIME_CONST("Protecao", "Td  ", number, r.R[TD]);
  if (ncirc > kCircuits) {
    raise(status::INVALID_ITEM);
    if (detail())
      MSG_LINE("Error(Protec03): No. of monitored circuits > 6. Protection no." + rt::FMT_FIT("(I4)", number));
    return false;
  }
  if (nres > kResistors) {
    raise(status::INVALID_ITEM);
    if (detail())
      MSG_LINE("Error(Protec03): No. of breaking resistors > 4. Protection no." + rt::FMT_FIT("(I4)", number));
    return false;
  }
  // Kept as read: a count below 1 has no circuit (resistor) and is written
  // back as it was.
  r.I[NCIRC] = ncirc;
  r.I[NRES] = nres;
  for (int i = 1; i <= r.I[NCIRC]; ++i) {
    FText<9> b1, b2;
    FText<2> ckt;
    const rt::Target c[] = {rt::Target::of(b1), rt::Target::of(b2), rt::Target::of(ckt)};
    if (!parse(DBF1[static_cast<std::size_t>(i)], c, number, kTag)) return false;
    r.E[at(BFR, i)] = bus_of(b1);
    r.E[at(BTR, i)] = bus_of(b2);
    r.C[static_cast<std::size_t>(i - 1)] = circuit_of(ckt);
  }
  for (int j = 1; j <= r.I[NRES]; ++j) {
    FText<9> b;
    const rt::Target c[] = {rt::Target::of(b),
                            rt::Target::of(r.I[at(BRKID, j)]),
                            rt::Target::of(r.R[at(PR, j)]),
                            rt::Target::of(r.R[at(PTHR, j)]),
                            rt::Target::of(r.R[at(TCL, j)]),
                            rt::Target::of(r.R[at(TOP, j)]),
                            rt::Target::of(r.R[at(TN, j)]),
                            rt::Target::of(r.R[at(TL, j)])};
    if (!parse(DBF2[static_cast<std::size_t>(j)], c, number, kTag)) return false;
    r.E[at(RBUS, j)] = bus_of(b);
  }
  for (int j = 1; j <= r.I[NRES]; ++j) {
    bus_exists(r.E[at(RBUS, j)], kTag);
    CHECK_PROT_TIME_CONST(kTag, "Tcl ", number, r.R[at(TCL, j)]);
    CHECK_PROT_TIME_CONST(kTag, "Top ", number, r.R[at(TOP, j)]);
    CHECK_PROT_TIME_CONST(kTag, "Th  ", number, r.R[at(TN, j)]);
    CHECK_PROT_TIME_CONST(kTag, "Tl  ", number, r.R[at(TL, j)]);
    r.R[at(PTHR, j)] /= SYSTEM_MVA_BASE;
  }
  for (int i = 1; i <= r.I[NCIRC]; ++i) {
    r.I[at(LINER, i)] = 0;
    if (BUS_FIND_INDEX(r.E[at(BFR, i)]) == 0) continue;
    if (!bus_exists(r.E[at(BFR, i)], kTag) || !bus_exists(r.E[at(BTR, i)], kTag)) return false;
    r.I[at(LINER, i)] = circuit_branch(r, i);
    if (r.I[at(LINER, i)] == 0) PROT_WARN_NO_BRANCH(r.E[at(BFR, i)], r.E[at(BTR, i)], r.C[static_cast<std::size_t>(i - 1)]);
  }
  return true;
}

void format(const PROT_REC& r) {
  DYN_SET_LINE(DYN_EDIT_LINE,
               rt::FMT_EXACT("(1X,I4,1X,A12,1X,I2,1X,I2)", {r.number, r.name, r.I[NCIRC], r.I[NRES]}) + f11(r.R[TD]));
  for (int i = 1; i <= r.I[NCIRC]; ++i)
    DYN_SET_LINE(DBF1[static_cast<std::size_t>(i)],
                 rt::FMT("(1X,A9,1X,A9,1X,A2)", {EXTNUM_TO_TEXT(r.E[at(BFR, i)]), EXTNUM_TO_TEXT(r.E[at(BTR, i)]),
                                                 r.C[static_cast<std::size_t>(i - 1)]}));
  for (int j = 1; j <= r.I[NRES]; ++j)
    DYN_SET_LINE(DBF2[static_cast<std::size_t>(j)],
                 rt::FMT("(1X,A9,1X,I4)", {EXTNUM_TO_TEXT(r.E[at(RBUS, j)]), r.I[at(BRKID, j)]}) + f11(r.R[at(PR, j)]) +
                     f11(rt::Value::scaled(r.R[at(PTHR, j)], SYSTEM_MVA_BASE)) + f11(r.R[at(TCL, j)]) + f11(r.R[at(TOP, j)]) +
                     f11(r.R[at(TN, j)]) + f11(r.R[at(TL, j)]));
  headings(kHeadings);
  for (int j = 1; j <= 3; ++j) TITL1[static_cast<std::size_t>(j)] = kCircuitHeadings[j - 1];
  TITL1[4] = "void";
  for (int j = 1; j <= 8; ++j) TITL2[static_cast<std::size_t>(j)] = kResistorHeadings[j - 1];
  TITL2[9] = "void";
  DYN_EDIT_NF1 = 3;
  // The editor's tables cannot have fewer than no rows.
  DYN_EDIT_NL1 = std::max(r.I[NCIRC], 0);
  DYN_EDIT_NF2 = 8;
  DYN_EDIT_NL2 = std::max(r.I[NRES], 0);
}

void step_logic(PROT_REC& r) {
  const double t = time_now(), h = step();
  const double pacc = r.R[P0] - station_power(r);
  for (int j = 1; j <= r.I[NRES]; ++j) {
    double& timer = r.R[at(TIMER, j)];
    const double tcl = r.R[at(TCL, j)], top = r.R[at(TOP, j)], tn = r.R[at(TN, j)], tl = r.R[at(TL, j)];
    if (IS_TRUE(r.I[at(INS, j)])) {
      timer += h;
      if (timer > tcl + top + tn + tl) {
        r.I[at(INS, j)] = L_FALSE;
        timer = 0.0;
      }
      continue;
    }
    const double tp = pacc > r.R[at(PTHR, j)] ? timer + h : 0.0;
    if (tp <= r.R[TD]) {
      timer = tp;
      continue;
    }
    // Fired: the closing delay counts from when Td ran out, inside this step.
    const double d = tp - r.R[TD];
    const double in = d < tcl ? t + h - d + tcl : t + h;
    r.tripped = L_TRUE;
    PROT_TRIP_MESSAGE(t + h, "PROT03", r.number);
    const EXTNUM& bus = r.E[at(RBUS, j)];
    // A resistor on a bus that does not exist switches nothing.
    if (BUS_FIND_INDEX(bus) > 0) {
      const double g = r.R[at(PR, j)] / SYSTEM_MVA_BASE;
      TDS_EVENT_ADD(EVENT_TYPE_ADD_BUS_Y, bus, EXTNUM{}, FText<2>("0 "), g, 0.0, in, 0.0);
      TDS_EVENT_ADD(EVENT_TYPE_REMOVE_BUS_Y, bus, EXTNUM{}, FText<2>("0 "), g, 0.0, t + h + tcl + top + tn, 0.0);
    }
    r.I[at(INS, j)] = L_TRUE;
    timer = 0.0;
    PROTLOG_APPEND(r.number, t, r.name.view());
  }
}

struct Model {
  const char* keyword;
  std::span<const char* const> labels;
};
constexpr Model kModel{"PROT03", kLabels};

bool read_lines(const Model&, int mode) { return read(mode); }

int format_lines(const Model&, const PROT_REC& r) {
  format(r);
  return 2;
}

void init(const Model&, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  for (int i = 1; i <= r.I[NCIRC]; ++i) r.I[at(LINER, i)] = circuit_branch(r, i);
  r.R[P0] = station_power(r);
  for (int j = 1; j <= kResistors; ++j) {
    r.R[at(TIMER, j)] = 0.0;
    r.I[at(INS, j)] = L_FALSE;
  }
}

void step_of(const Model&, PROT_REC& r, int& /*answer*/) { step_logic(r); }

double value(const Model&, PROT_REC& r, int n) {
  // Channel 1: the flows at the from ends of the monitored circuits, summed
  // whichever end the scheme measures, without the reference.
  if (n == 1) {
    double p = 0.0;
    for (int i = 1; i <= r.I[NCIRC]; ++i) {
      const int b = r.I[at(LINER, i)];
      if (b >= 1 && b <= BRANCH_COUNT) p += BRANCH_P_AT_FROM_END(b);
    }
    return p;
  }
  double v = 0.0;
  if (n == 2) {
    for (int j = 1; j <= r.I[NRES]; ++j) {
      const double timer = r.R[at(TIMER, j)], tcl = r.R[at(TCL, j)];
      if (IS_TRUE(r.I[at(INS, j)]) && timer > tcl && timer < tcl + r.R[at(TOP, j)] + r.R[at(TN, j)])
        v += r.R[at(PR, j)];
    }
  }
  return v;
}

constexpr RelayOps<Model> kOps{read_lines, format_lines, init, step_of, value};

}  // namespace

void PROT03_MODEL(int mode, int k, int& answer) { serve(kModel, kOps, mode, k, answer); }

}  // namespace kelvora
