// Distance relays: PROT01, an instantaneous impedance relay with one
// circular zone in the R-X plane, and PROT11, whose zone is the overlap
// (type 0) or the union (type 1) of two circles. Both open their branch.

#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/impedance.h"
#include "dynamics/models/relays/relay.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace protdetail;

// Record layout.
enum : int { RO, XO, ZO, TRELAY, TBRK };

// Per-model table handed to every operation of this relay. The input line, the bus and
// time-constant checks report under tag, while the record's default name comes from keyword.
struct Prot01 {
  const char* keyword = "PROT01";
  const char* tag = "Protecao";  // data-check messages; the trip message says PROT01
  std::span<const char* const> labels;
};

constexpr const char* kHeadings[] = {"ID",     "Bus From", "Bus To", "Circuit", "Ro(pu)",
                                     "Xo(pu)", "Zo(pu)",   "Trelay", "Tbreaker"};
constexpr const char* kLabels[] = {"PROT01      ", "R190  |Z|   ", "R190   R    ", "R190   X    ",
                                   "R190 |dZ|   ", "R190  dR    ", "R190  dX    "};
constexpr Prot01 kProt01{"PROT01", "Protecao", kLabels};

// Fills the staged record and stops at the first check that fails, so a false return can leave it
// half filled. The branch is linked last of the identity checks because it needs both buses and
// the circuit in place.
bool read_record(const Prot01& m, int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = 101;
  std::string& line = DYN_EDIT_LINE;
  // A new line is fetched in read mode only; in any other mode the text already in the edit line
  // is parsed.
  if (mode == DYN_MODE_READ && !read_line(line, m.tag)) return false;
  FText<9> b1, b2;
  FText<2> ckt;
  std::int32_t number = 0;
  // The targets stand in the order of kHeadings and of the fields format_record writes; change one
  // and the other two must follow, or a written line reads back into the wrong fields.
  const rt::Target t[] = {rt::Target::of(number),  rt::Target::of(b1),          rt::Target::of(b2),
                          rt::Target::of(ckt),     rt::Target::of(r.R[RO]),     rt::Target::of(r.R[XO]),
                          rt::Target::of(r.R[ZO]), rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TBRK])};
  if (!parse(line, t, number, m.tag)) return false;
  r.number = number;
  if (!number_ok(number, "PROT01")) return false;
  r.bus1 = bus_of(b1);
  r.bus2 = bus_of(b2);
  r.circuit = circuit_of(ckt);
  // Only a blank name is filled in, so a name already on the record is kept.
  if (r.name.blank()) r.name = std::string_view(m.keyword).substr(0, 6);
  if (!bus_exists(r.bus1, m.tag) || !bus_exists(r.bus2, m.tag)) return false;
  if (!link_branch(r)) return false;
  CHECK_PROT_TIME_CONST(m.tag, "Trelay", number, r.R[TRELAY]);
  CHECK_PROT_TIME_CONST(m.tag, "Tbreaker", number, r.R[TBRK]);
  return true;
}

int format_record(const Prot01&, const PROT_REC& r) {
  DYN_SET_LINE(DYN_EDIT_LINE, integer(r.number) + bus(r.bus1) + bus(r.bus2) + circuit(r.circuit) + real(r.R[RO]) +
                                  real(r.R[XO]) + real(r.R[ZO]) + real(r.R[TRELAY]) + real(r.R[TBRK]));
  headings(kHeadings);
  return 0;
}

// Shared by PROT01 and PROT11. It clears only the trip state and looks up the bus index, which
// branch_end needs for the voltage; the settings and PROT11's derived circles stay as read.
template <class M>
void init(const M&, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
}

// Instantaneous logic with no pickup timer: the first step with enough current and the impedance
// strictly inside the circle schedules the opening, and an impedance that leaves the circle
// afterwards does not cancel it.
void step_logic(const Prot01&, PROT_REC& r, int& /*answer*/) {
  const BranchEnd z = branch_end(r);
  // Below 0.01 pu the impedance means nothing (an open or idle branch).
  if (z.i2() <= 1.0e-4) return;
  if (IS_TRUE(r.tripped)) return;
  if (!in_circle(z.r(), z.x(), r.R[RO], r.R[XO], r.R[ZO])) return;
  const double t = time_now(), h = step();
  // The delay counts from the end of the step. With t = 1.0, h = 0.005, Trelay = 0.02 and Tbreaker
  // = 0.05 the branch opens at 1.075.
  const double at = t + h + r.R[TRELAY] + r.R[TBRK];
  // From here on the test above ends each later step early, so one run queues a single opening.
  r.tripped = L_TRUE;
  PROT_TRIP_MESSAGE(at, "PROT01", r.number);
  TDS_EVENT_ADD(EVENT_TYPE_OPEN_BRANCH, r.bus1, r.bus2, r.circuit, 0.0, 0.0, at, 0.0);
  PROTLOG_APPEND(r.number, t, branch_log_text(r));
}

// Channels 1 to 3 give the impedance seen from the origin, 4 to 6 the same seen from the circle's
// centre. Channel 4 compared with Zo therefore shows how near the relay is to operating.
double value(const Prot01&, PROT_REC& r, int n) {
  const BranchEnd z = branch_end(r);
  // Without current the quotient is undefined and every channel reads 0, unlike PROT11, whose |Z|
  // and R then read 1e20.
  if (z.ir == 0.0 && z.ii == 0.0) return 0.0;
  const double R = z.r(), X = z.x(), dR = R - r.R[RO], dX = X - r.R[XO];
  switch (n) {
    case 1:
      return std::hypot(R, X);
    case 2:
      return R;
    case 3:
      return X;
    case 4:
      return std::hypot(dR, dX);
    case 5:
      return dR;
    case 6:
      return dX;
    default:
      return 0.0;
  }
}

constexpr RelayOps<Prot01> kOps{read_record, format_record, init, step_logic, value};

// PROT11: the circles as entered (diameter, angle, distance) and as used.
enum : int { DIAM1, ANG1, DIST1, DIAM2, ANG2, DIST2, ITH, TREL11, TBRK11, CR1, CX1, RAD1, CR2, CX2, RAD2 };

struct Prot11 {
  const char* keyword = "PROT11";
  std::span<const char* const> labels;
};
constexpr const char* kHeadings11[] = {"ID",      "Type",    "Bus From", "Bus To",  "Circuit", "Z1 diam", "Z1 cent",
                                       "Z1 dist", "Z2 diam", "Z2 cent",  "Z2 dist", "Ithresh", "Trelay",  "Tbreaker"};
constexpr const char* kLabels11[] = {"PROT11      ", "R193  |Z|   ", "R193   R    ", "R193   X    "};
constexpr Prot11 kProt11{"PROT11", kLabels11};
constexpr const char* kTag11 = "PROT11";

// Reads the line as read_record does, then turns the two entered circles into centre and radius
// once, so that the step logic has no trigonometry to do.
bool read_prot11(const Prot11& m, int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = 111;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, kTag11)) return false;
  FText<9> b1, b2;
  FText<2> ckt;
  std::int32_t number = 0;
  const rt::Target t[] = {rt::Target::of(number),      rt::Target::of(r.model_int),  rt::Target::of(b1),
                          rt::Target::of(b2),          rt::Target::of(ckt),          rt::Target::of(r.R[DIAM1]),
                          rt::Target::of(r.R[ANG1]),   rt::Target::of(r.R[DIST1]),   rt::Target::of(r.R[DIAM2]),
                          rt::Target::of(r.R[ANG2]),   rt::Target::of(r.R[DIST2]),   rt::Target::of(r.R[ITH]),
                          rt::Target::of(r.R[TREL11]), rt::Target::of(r.R[TBRK11])};
  if (!parse(line, t, number, kTag11)) return false;
  r.number = number;
  if (!number_ok(number, kTag11)) return false;
  r.bus1 = bus_of(b1);
  r.bus2 = bus_of(b2);
  r.circuit = circuit_of(ckt);
  if (r.name.blank()) r.name = std::string_view(m.keyword).substr(0, 6);
  if (!bus_exists(r.bus1, kTag11) || !bus_exists(r.bus2, kTag11)) return false;
  if (!link_branch(r)) return false;
  CHECK_PROT_TIME_CONST(kTag11, "Trelay", number, r.R[TREL11]);
  CHECK_PROT_TIME_CONST(kTag11, "Tbreaker", number, r.R[TBRK11]);
  // circle_of also changes the stored diameter to its magnitude. An entry of diameter -0.4, angle
  // 90 and distance 0.2 gives a centre near (0, 0.2) and radius 0.2, and is written back with
  // diameter 0.4.
  const Circle c1 = circle_of(r.R[DIAM1], r.R[ANG1], r.R[DIST1]);
  const Circle c2 = circle_of(r.R[DIAM2], r.R[ANG2], r.R[DIST2]);
  r.R[CR1] = c1.r;
  r.R[CX1] = c1.x;
  r.R[RAD1] = c1.radius;
  r.R[CR2] = c2.r;
  r.R[CX2] = c2.x;
  r.R[RAD2] = c2.radius;
  // A negative threshold counts as zero, which lets any non-zero current through to the circle
  // tests.
  if (r.R[ITH] < 0.0) r.R[ITH] = 0.0;
  // The step logic treats every type other than 0 as a union, so only this check keeps a mistyped
  // value from acting as type 1.
  if (r.model_int != 0 && r.model_int != 1) {
    MSG_LINE("Error(PROT11): Definicao incorreta da caracteristica para protecao numero:" + rt::FMT_FIT("(I3)", number));
    return false;
  }
  return true;
}

// The circles are written as entered, so a written line reads back into
// the same relay.
int format_prot11(const Prot11&, const PROT_REC& r) {
  std::string s = integer(r.number) + integer(r.model_int) + bus(r.bus1) + bus(r.bus2) + circuit(r.circuit);
  // Only entered fields are listed; the centres and radii are left out because read_prot11 derives
  // them again.
  for (int f : {DIAM1, ANG1, DIST1, DIAM2, ANG2, DIST2, ITH, TREL11, TBRK11}) s += real(r.R[f]);
  DYN_SET_LINE(DYN_EDIT_LINE, s);
  headings(kHeadings11);
  return 0;
}

void step_prot11(const Prot11&, PROT_REC& r, int& /*answer*/) {
  if (IS_TRUE(r.tripped)) return;
  const BranchEnd z = branch_end(r);
  // The current must exceed the threshold; a current equal to it does not operate. Returning here
  // also keeps a zero current out of the division in r() and x().
  if (z.i2() == 0.0 || std::sqrt(z.i2()) <= r.R[ITH]) return;
  const double R = z.r(), X = z.x();
  const bool in1 = in_circle(R, X, r.R[CR1], r.R[CX1], r.R[RAD1]);
  const bool in2 = in_circle(R, X, r.R[CR2], r.R[CX2], r.R[RAD2]);
  // A point inside circle 1 only trips type 1 but not type 0; a point inside both trips either
  // type.
  if (!(r.model_int == 0 ? in1 && in2 : in1 || in2)) return;
  const double t = time_now(), h = step();
  // Same timing rule as PROT01: one step, then the relay time, then the breaker time after the
  // present time.
  const double at = t + h + r.R[TREL11] + r.R[TBRK11];
  r.tripped = L_TRUE;
  PROTLOG_APPEND(r.number, t, branch_log_text(r));
  PROT_TRIP_MESSAGE(at, "PROT11", r.number);
  TDS_EVENT_ADD(EVENT_TYPE_OPEN_BRANCH, r.bus1, r.bus2, r.circuit, 0.0, 0.0, at, 0.0);
}

double value_prot11(const Prot11&, PROT_REC& r, int n) { return impedance_channel(r, n); }

// The shared init serves here too, because it uses nothing from the model table.
constexpr RelayOps<Prot11> kOps11{read_prot11, format_prot11, init, step_prot11, value_prot11};

}  // namespace

void PROT01_MODEL(int mode, int k, int& answer) { serve(kProt01, kOps, mode, k, answer); }
void PROT11_MODEL(int mode, int k, int& answer) { serve(kProt11, kOps11, mode, k, answer); }

}  // namespace kelvora
