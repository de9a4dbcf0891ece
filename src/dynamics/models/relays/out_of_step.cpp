// Out-of-step relays: PROT07 times the swing of the apparent impedance
// through the band between an outer and an inner lens (each the overlap of
// two circles) and trips its branch and up to three transfer branches when
// the transit time falls inside its window.

#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/impedance.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/relays/relay_lines.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace protdetail;

// Record layout: the circles as entered (diameter, centre angle in degrees,
// centre distance) and as used (centre R, X and radius), the window, the
// transit timer, the pickup and the breaker delays.
enum : int {
  // Each group of four holds one value per circle, so circle i is read at base + i. Circles 0 and
  // 1 form the outer lens, and circles 2 and 3 the inner one. The third circle, for example, has
  // its diameter at 2, its angle at 6 and its radius at 22.
  DIAM = 0,    // 4 values
  ANGLE = 4,   // 4
  DIST = 8,    // 4
  CR = 12,     // 4
  CX = 16,     // 4
  RAD = 20,    // 4
  TMIN = 24,
  TMAX,
  TIMER,
  ITH,
  SLFBRK,
  TRFBRK,
};
// A zero flag suppresses that kind of opening, and any other value allows it. The two flags are
// tested separately in trip.
enum : int { PSLF, PTRF };
// Transfer slots: from buses E[0..2], to buses E[3..5], circuits C[0..2].
constexpr int SLOTS = 3;

constexpr const char* kTag = "Prot07";
constexpr const char* kHeadings[] = {
    "ID",       "Name",     "Bus From", "Bus To",   "Circuit",   "BusTrf1F",  "BusTrf1T", "CircTrf1", "BusTrf2F",
    "BusTrf2T", "CircTrf2", "BusTrf3F", "BusTrf3T", "CircTrf3",  "PFlag slf", "PFlag trf", "Z1 diam", "Z1 cent",
    "Z1 dist",  "Z2 diam",  "Z2 cent",  "Z2 dist",  "Z3 diam",   "Z3 cent",   "Z3 dist",  "Z4 diam",  "Z4 cent",
    "Z4 dist",  "Ithresh",  "Tmin",     "Tmax",     "SlfBrkT",   "TrfBrkT"};
constexpr const char* kLabels[] = {"PROT07      ", "|Z|         ", "R           ", "X           "};

struct Prot07 {
  const char* keyword = "PROT07";
  std::span<const char* const> labels;
};
constexpr Prot07 kProt07{"PROT07", kLabels};

// Fills the staged record from the edit line, which is first loaded from the file only in read
// mode. A false return refuses the record.
bool read_record(const Prot07& m, int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = 107;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, kTag)) return false;
  FText<9> b1, b2, bf[SLOTS], bt[SLOTS];
  FText<2> ckt, cf[SLOTS];
  FText<6> name;
  std::int32_t number = 0;
  // The targets follow the order of the fields on the line, which format_record must write in the
  // same order.
  std::vector<rt::Target> t = {rt::Target::of(number), rt::Target::of(name), rt::Target::of(b1), rt::Target::of(b2),
                               rt::Target::of(ckt)};
  for (int j = 0; j < SLOTS; ++j) {
    t.push_back(rt::Target::of(bf[j]));
    t.push_back(rt::Target::of(bt[j]));
    t.push_back(rt::Target::of(cf[j]));
  }
  t.push_back(rt::Target::of(r.I[PSLF]));
  t.push_back(rt::Target::of(r.I[PTRF]));
  for (int i = 0; i < 4; ++i) {
    t.push_back(rt::Target::of(r.R[DIAM + i]));
    t.push_back(rt::Target::of(r.R[ANGLE + i]));
    t.push_back(rt::Target::of(r.R[DIST + i]));
  }
  // The pickup comes before the window on the line although it is stored after it, so this list
  // and the one in format_record must stay alike.
  for (int f : {ITH, TMIN, TMAX, SLFBRK, TRFBRK}) t.push_back(rt::Target::of(r.R[f]));
  if (!parse(line, t, number, kTag)) return false;
  r.number = number;
  if (!number_ok(number, kTag)) return false;
  r.name = name;
  r.bus1 = bus_of(b1);
  r.bus2 = bus_of(b2);
  r.circuit = circuit_of(ckt);
  if (!bus_exists(r.bus1, kTag) || !bus_exists(r.bus2, kTag)) return false;
  // A failed link refuses the whole record, whereas a transfer branch that is not found below only
  // draws a warning.
  if (!link_branch(r)) return false;
  for (int j = 0; j < SLOTS; ++j) {
    EXTNUM& from = r.E[static_cast<std::size_t>(j)];
    EXTNUM& to = r.E[static_cast<std::size_t>(SLOTS + j)];
    from = bus_of(bf[j]);
    to = bus_of(bt[j]);
    r.C[static_cast<std::size_t>(j)] = circuit_of(cf[j]);
    if (BUS_FIND_INDEX(from) == 0) continue;  // an empty slot
    if (!bus_exists(from, kTag) || !bus_exists(to, kTag)) return false;
    int index = 0, open = 0, kind = 0, reversed = 0;
    BRANCH_FIND(from, to, r.C[static_cast<std::size_t>(j)], index, open, kind, reversed);
    if (index == 0) PROT_WARN_NO_BRANCH(from, to, r.C[static_cast<std::size_t>(j)]);
  }
  CHECK_PROT_TIME_CONST(kTag, "T1  ", number, r.R[TMIN]);
  CHECK_PROT_TIME_CONST(kTag, "T2  ", number, r.R[TMAX]);
  CHECK_PROT_TIME_CONST(kTag, "TSo ", number, r.R[SLFBRK]);
  CHECK_PROT_TIME_CONST(kTag, "TSc ", number, r.R[TRFBRK]);
  for (int i = 0; i < 4; ++i) {
    // The entered values stay untouched, and the derived centre and radius go to their own slots.
    // step_logic reads only the derived ones, so a changed diameter, angle or distance needs this
    // conversion again.
    const Circle c = circle_of(r.R[DIAM + i], r.R[ANGLE + i], r.R[DIST + i]);
    r.R[CR + i] = c.r;
    r.R[CX + i] = c.x;
    r.R[RAD + i] = c.radius;
  }
  if (r.R[ITH] < 0.0) r.R[ITH] = 0.0;
  permission_checks(r.I[PSLF], r.I[PTRF], "Prot07", number);
  (void)m;
  return true;
}

// The circles are written as entered, so a written file reads back into
// the same relay.
int format_record(const Prot07&, const PROT_REC& r) {
  std::string s = rt::FMT("(1X,I4,1X,A12)", {r.number, r.name}) + bus(r.bus1) + bus(r.bus2) + circuit(r.circuit);
  for (int j = 0; j < SLOTS; ++j)
    s += bus(r.E[static_cast<std::size_t>(j)]) + bus(r.E[static_cast<std::size_t>(SLOTS + j)]) +
         circuit(r.C[static_cast<std::size_t>(j)]);
  s += rt::FMT_EXACT("(2(1X,I2))", {r.I[PSLF], r.I[PTRF]});
  for (int i = 0; i < 4; ++i) s += f11(r.R[DIAM + i]) + f11(r.R[ANGLE + i]) + f11(r.R[DIST + i]);
  for (int f : {ITH, TMIN, TMAX, SLFBRK, TRFBRK}) s += f11(r.R[f]);
  DYN_SET_LINE(DYN_EDIT_LINE, s);
  headings(kHeadings);
  return 0;
}

// Starting from a zero timer means that an impedance already inside the inner lens cannot trip,
// because it has not crossed the band.
void init(const Prot07&, PROT_REC& r) {
  r.R[TIMER] = 0.0;
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
}

// Marks the relay as tripped, which makes step_logic return at once from then on, and schedules
// the openings. Delays count from the end of the present step: at t = 1.00 with h = 0.01 and a
// delay of 0.08, the branch opens at 1.09.
void trip(PROT_REC& r) {
  const double t = time_now(), h = step();
  r.tripped = L_TRUE;
  PROTLOG_APPEND(r.number, t, branch_log_text(r));
  PROT_TRIP_MESSAGE(t + h, "PROT07", r.number);
  if (r.I[PSLF] != 0)
    TDS_EVENT_ADD(EVENT_TYPE_OPEN_BRANCH, r.bus1, r.bus2, r.circuit, 0.0, 0.0, t + h + r.R[SLFBRK], 0.0);
  if (r.I[PTRF] != 0) switch_transfer(r, EVENT_TYPE_OPEN_BRANCH, t + h + r.R[TRFBRK]);
}

// Places the impedance outside the outer lens, in the band or inside the inner lens. Only the band
// starts the timer, and only arrival in the inner lens can trip.
void step_logic(const Prot07&, PROT_REC& r, int& /*answer*/) {
  if (IS_TRUE(r.tripped)) return;
  const BranchEnd z = branch_end(r);
  // A current at or below the pickup discards the transit timed so far, and the swing must then
  // enter the band again.
  if (std::sqrt(z.i2()) <= r.R[ITH] || z.i2() == 0.0) {
    r.R[TIMER] = 0.0;
    return;
  }
  const double R = z.r(), X = z.x(), h = step();
  auto inside = [&](int i) { return in_circle(R, X, r.R[CR + i], r.R[CX + i], r.R[RAD + i]); };
  // A point is in a lens only when both of its circles contain it, so missing either outer circle
  // ends the transit.
  if (!(inside(0) && inside(1))) {
    r.R[TIMER] = 0.0;
    return;
  }
  // Inside the outer lens but not the inner one: this is the band, and the step is added to the
  // transit time.
  if (!(inside(2) && inside(3))) {
    r.R[TIMER] += h;
    return;
  }
  // A positive timer shows that the previous step was in the band, so the arriving step is counted
  // too. With h = 0.01, five steps in the band give 0.05 and arrival makes it 0.06, which trips
  // for a window of 0.04 to 0.10. Both limits are exclusive.
  if (r.R[TIMER] > 0.0) r.R[TIMER] += h;
  if (r.R[TIMER] > r.R[TMIN] && r.R[TIMER] < r.R[TMAX]) {
    trip(r);
  } else {
    // A transit that is too short or too long is dropped. While the impedance stays in the inner
    // lens the timer remains zero, so nothing trips until the band is crossed again.
    r.R[TIMER] = 0.0;
  }
}

double value(const Prot07&, PROT_REC& r, int n) { return impedance_channel(r, n); }

constexpr RelayOps<Prot07> kOps{read_record, format_record, init, step_logic, value};

}  // namespace

void PROT07_MODEL(int mode, int k, int& answer) { serve(kProt07, kOps, mode, k, answer); }

}  // namespace kelvora
