// Distance and crossing-time relays with blinders, in the impedance plane of
// the apparent impedance:
//   PROT02  three circular zones with pickup timers, a directional line, two
//           blinders, transfer trip and one reclosing shot;
//   PROT09  one quadrilateral zone: reactance reach, directional line and two
//           blinders;
//   PROT15  one quadrilateral zone of four blinders;
//   PROT10  outer and inner quadrilaterals, tripping when the impedance is in
//           the inner one while the time since it entered the outer one lies
//           inside a window;
//   PROT06  the same quadrilaterals timing the crossing of the band between
//           them, with transfer trip.
// Every entered value is kept as entered (and written back so); the working
// values are derived from them when the line is read.

#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/characteristics.h"
#include "dynamics/models/relays/impedance.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/relays/relay_lines.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace protdetail;
using relaychar::Blinder;
using relaychar::blinder_of;
constexpr double kDeg = 0.017453292519944444;
constexpr double kNever = 1.0e20;

// A type's tables: keyword, plot labels (title first), column headings and
// the columns of its data line.
struct BlinderType {
  const char* keyword;
  std::span<const char* const> labels;
  std::span<const char* const> titles;
  std::span<const Column> cols;
};

template <class M>
int format_by_columns(const M& m, const PROT_REC& r) {
  DYN_SET_LINE(DYN_EDIT_LINE, format_columns(m.cols, r));
  headings(m.titles);
  return 0;
}

void init_impedance(const BlinderType&, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
}

// Picked up: a current strictly above the threshold (and not none at all).
bool picked_up(const BranchEnd& z, double threshold) { return z.i2() > 0.0 && std::sqrt(z.i2()) > threshold; }

// Blinder i from its entered type, intercept and angle; an unknown type is
// kept as no blinder, and written back as such.
void blinder_entered(std::int32_t& type, double& intercept, double& angle) {
  if (blinder_of(type, intercept, angle).type != 0) return;
  type = 0;
  intercept = 0.0;
  angle = 0.0;
}

// The four blinders of a quadrilateral, fixed types 2, 1, -2, -1, from
// (intercept, angle) pairs at R[first], R[first + 1], ...
std::array<Blinder, 4> quadrilateral(const PROT_REC& r, int first) {
  constexpr int kTypes[4] = {2, 1, -2, -1};
  std::array<Blinder, 4> q;
  for (int i = 0; i < 4; ++i)
    q[static_cast<std::size_t>(i)] =
        blinder_of(kTypes[i], r.R[static_cast<std::size_t>(first + 2 * i)],
                   r.R[static_cast<std::size_t>(first + 2 * i + 1)]);
  return q;
}
bool quad_sided(const std::array<Blinder, 4>& q, double R, double X) {
  for (const Blinder& b : q)
    if (!relaychar::blinder_sided_holds(b, R, X)) return false;
  return true;
}
bool quad_below(const std::array<Blinder, 4>& q, double R, double X) {
  for (const Blinder& b : q)
    if (!relaychar::blinder_below_holds(b, R, X)) return false;
  return true;
}

// ------------------------------------------------ fixed-column row texts
// PROT02 and PROT06 write their rows in fixed columns; values go through
// f11, which keeps every digit F11.4 would lose, so a row reads back into
// the same relay.

// The name right-justified in 12 columns; one that a list-directed read
// would not take back as one item (blank, or with a separator) is quoted.
std::string name12(const FText<6>& name) {
  const std::string n = rtrim(name.str());
  if (!n.empty() && n.find_first_of(" ,/'\"") == std::string::npos) return rt::FMT("(1X,A12)", {name});
  const std::string q = "'" + n + "'";
  return " " + std::string(12 - q.size(), ' ') + q;
}

// The own branch and the three transfer slots, then the two permissions.
std::string branches_and_permissions(const PROT_REC& r, int self, int transfer) {
  std::string s = bus(r.bus1) + bus(r.bus2) + circuit(r.circuit);
  for (int j = 0; j < 3; ++j)
    s += bus(r.E[static_cast<std::size_t>(j)]) + bus(r.E[static_cast<std::size_t>(3 + j)]) +
         circuit(r.C[static_cast<std::size_t>(j)]);
  return s + " " + rt::FMT_FIT("(I2)", r.I[static_cast<std::size_t>(self)]) + " " +
         rt::FMT_FIT("(I2)", r.I[static_cast<std::size_t>(transfer)]);
}

// A zone centre as written back from its coordinates: the angle
// (atan2, radians) and the distance from the origin, which are the entered
// ones for a positive distance and an angle inside (-pi, pi].
void centre_written(double angle, double distance, double& a, double& d) {
  constexpr double kPi = 3.14159265358979323846;
  if (distance > 0.0 && angle > -kPi && angle <= kPi) {
    a = angle;
    d = distance;
    return;
  }
  const double cr = distance * std::cos(angle), cx = distance * std::sin(angle);
  a = std::atan2(cx, cr);
  d = std::hypot(cr, cx);
}

// ------------------------------------------------------------------ PROT02
// Entered: zone z (0..2) pickup (cycles), diameter, centre angle (radians),
// centre distance at 4z..4z+3; the rest as named.
enum : int {
  P2_DIR = 12,  // degrees
  P2_ITH,
  P2_SLFBRK,  // cycles
  P2_SLFRCL,
  P2_TRFBRK,
  P2_TRFRCL,
  P2_B1I,
  P2_B1A,
  P2_B2I,
  P2_B2A,
  // Working values.
  P2_CR = 30,   // 3
  P2_CX = 33,   // 3
  P2_RAD = 36,  // 3: radius, or the reactance reach of zones 1 and 2 of type 3
  P2_PICK = 39,
  P2_TM = 42,
  P2_DIRT = 45,
  P2_SLF_S,
  P2_SLFR_S,
  P2_TRF_S,
  P2_TRFR_S,
  P2_RECLOSE,
};
enum : int { P2_PSLF, P2_PTRF, P2_BT1, P2_BT2 };

constexpr Column kProt02Cols[] = {
    {Col::Number},        {Col::Name},          {Col::ModelInt},      {Col::Bus1},          {Col::Bus2},
    {Col::Circuit},       {Col::XBus, 0},       {Col::XBus, 3},       {Col::XCkt, 0},       {Col::XBus, 1},
    {Col::XBus, 4},       {Col::XCkt, 1},       {Col::XBus, 2},       {Col::XBus, 5},       {Col::XCkt, 2},
    {Col::Int, P2_PSLF},  {Col::Int, P2_PTRF},  {Col::Real, 0},       {Col::Real, 1},       {Col::Real, 2},
    {Col::Real, 3},       {Col::Real, 4},       {Col::Real, 5},       {Col::Real, 6},       {Col::Real, 7},
    {Col::Real, 8},       {Col::Real, 9},       {Col::Real, 10},      {Col::Real, 11},      {Col::Real, P2_DIR},
    {Col::Real, P2_ITH},  {Col::Real, P2_SLFBRK}, {Col::Real, P2_SLFRCL}, {Col::Real, P2_TRFBRK},
    {Col::Real, P2_TRFRCL}, {Col::Int, P2_BT1}, {Col::Real, P2_B1I},  {Col::Real, P2_B1A},  {Col::Int, P2_BT2},
    {Col::Real, P2_B2I},  {Col::Real, P2_B2A},
};
constexpr const char* kProt02Titles[] = {
    "ID",       "Name",     "Type",     "Bus From", "Bus To",    "Circuit",   "BusTrf1F", "BusTrf1T", "CircTrf1",
    "BusTrf2F", "BusTrf2T", "CircTrf2", "BusTrf3F", "BusTrf3T",  "CircTrf3",  "PFlag slf", "PFlag trf", "Z1 pickT",
    "Z1 diam",  "Z1 cent",  "Z1 dist",  "Z2 pickT", "Z2 diam",   "Z2 cent",   "Z2 dist",  "Z3 pickT", "Z3 diam",
    "Z3 cent",  "Z3 dist",  "Dir Angle", "Ithresh", "SlfBrkT",   "SlfRclT",   "TrfBrkT",  "TrfRclT",  "Bld1Type",
    "Bld1Intr", "Bld1Rot",  "Bld2Type", "Bld2Intr", "Bld2Rot"};
constexpr const char* kProt02Labels[] = {"PROT02",       "R102  |Z|   ", "R102   R    ", "R102   X    ",
                                         "R102|dZ1|   ", "R102 dR1    ", "R102 dX1    ", "R102|dZ2|   ",
                                         "R102 dR2    ", "R102 dX2    ", "R102|dZ3|   ", "R102 dR3    ",
                                         "R102 dX3    "};
constexpr BlinderType kProt02{"PROT02", kProt02Labels, kProt02Titles, kProt02Cols};

bool read_prot02(const BlinderType& m, int mode) {
  if (!read_columns(m.cols, mode, 102, "Protec02")) return false;
  PROT_REC& r = PROT_STAGED;
  const int number = r.number;
  if (!branch_checks(r, "Protec02", "Protec02")) return false;
  if (!transfer_checks(r, "Protec02")) return false;
  const int type = r.model_int;
  if (type < 1 || type > 3) {
    raise(status::INVALID_ITEM);
    if (detail())
      MSG_LINE("Error(Protec02): Protection type not allowed for model number (" + rt::FMT_FIT("(I4)", number) + ")");
  }
  const char* names[] = {"T1  ", "T2  ", "T3  "};
  for (int z = 0; z < 3; ++z) CHECK_PROT_TIME_CONST("Protec02", names[z], number, r.R[static_cast<std::size_t>(4 * z)]);
  CHECK_PROT_TIME_CONST("Protec02", "TSo ", number, r.R[P2_SLFBRK]);
  CHECK_PROT_TIME_CONST("Protec02", "TSc ", number, r.R[P2_SLFRCL]);
  CHECK_PROT_TIME_CONST("Protec02", "TTo ", number, r.R[P2_TRFBRK]);
  CHECK_PROT_TIME_CONST("Protec02", "TTc ", number, r.R[P2_TRFRCL]);
  for (int z = 0; z < 3; ++z) {
    const auto e = static_cast<std::size_t>(4 * z);
    r.R[e] = std::fabs(r.R[e]);
    r.R[e + 1] = std::fabs(r.R[e + 1]);
    const auto w = static_cast<std::size_t>(z);
    r.R[P2_PICK + w] = r.R[e] / 60.0;
    if (type == 3 && z < 2) {
      // Reactance reach; "cent" and "dist" are kept as coordinates.
      r.R[P2_RAD + w] = r.R[e + 1];
      r.R[P2_CR + w] = r.R[e + 2];
      r.R[P2_CX + w] = r.R[e + 3];
    } else {
      r.R[P2_RAD + w] = type == 3 ? r.R[e + 1] : r.R[e + 1] * 0.5;
      r.R[P2_CR + w] = r.R[e + 3] * std::cos(r.R[e + 2]);
      r.R[P2_CX + w] = r.R[e + 3] * std::sin(r.R[e + 2]);
    }
  }
  r.R[P2_DIRT] = std::tan(r.R[P2_DIR] * kDeg);
  if (r.R[P2_ITH] < 0.0) r.R[P2_ITH] = 0.0;
  blinder_entered(r.I[P2_BT1], r.R[P2_B1I], r.R[P2_B1A]);
  blinder_entered(r.I[P2_BT2], r.R[P2_B2I], r.R[P2_B2A]);
  permission_checks(r.I[P2_PSLF], r.I[P2_PTRF], "Prote02", number);
  r.R[P2_SLF_S] = std::max(0.0, r.R[P2_SLFBRK] / 60.0);
  r.R[P2_TRF_S] = std::max(0.0, r.R[P2_TRFBRK] / 60.0);
  r.R[P2_SLFR_S] = r.R[P2_SLFRCL] / 60.0 > 0.0 ? r.R[P2_SLFRCL] / 60.0 : kNever;
  r.R[P2_TRFR_S] = r.R[P2_TRFRCL] / 60.0 > 0.0 ? r.R[P2_TRFRCL] / 60.0 : kNever;
  return true;
}

// The row: number, name, Type, the branches and permissions, then per zone
// the pickup (cycles), the diameter (type 3: the reaches and the zone 3
// radius), the centre's angle and distance (type 3: zones 1 and 2 as
// entered), Dir Angle, Ithresh, the four delays (cycles; no reclosing is 0)
// and each blinder's type, intercept and angle.
int format_prot02(const BlinderType& m, const PROT_REC& r) {
  std::string s = " " + rt::FMT_FIT("(I3)", r.number) + name12(r.name) + " " + rt::FMT_FIT("(I4)", r.model_int) +
                  branches_and_permissions(r, P2_PSLF, P2_PTRF);
  for (int z = 0; z < 3; ++z) {
    const auto e = static_cast<std::size_t>(4 * z);
    double a = r.R[e + 2], d = r.R[e + 3];
    if (!(r.model_int == 3 && z < 2)) centre_written(r.R[e + 2], r.R[e + 3], a, d);
    s += f11(r.R[e]) + f11(r.R[e + 1]) + f11(a) + f11(d);
  }
  s += f11(angle_from_tangent(r.R[P2_DIR])) + f11(r.R[P2_ITH]);
  s += f11(r.R[P2_SLFBRK]) + f11(r.R[P2_SLFR_S] < kNever ? r.R[P2_SLFRCL] : 0.0);
  s += f11(r.R[P2_TRFBRK]) + f11(r.R[P2_TRFR_S] < kNever ? r.R[P2_TRFRCL] : 0.0);
  for (int i = 0; i < 2; ++i) {
    const auto b = static_cast<std::size_t>(2 * i);
    s += rt::FMT("(1X,I11)", {r.I[static_cast<std::size_t>(P2_BT1 + i)]}) + f11(r.R[P2_B1I + b]) +
         f11(angle_from_tangent(r.R[P2_B1A + b]));
  }
  DYN_SET_LINE(DYN_EDIT_LINE, s);
  headings(m.titles);
  return 0;
}

void init_prot02(const BlinderType& m, PROT_REC& r) {
  init_impedance(m, r);
  r.R[P2_RECLOSE] = kNever;
  for (int z = 0; z < 3; ++z) r.R[static_cast<std::size_t>(P2_TM + z)] = 0.0;
}

Blinder prot02_blinder(const PROT_REC& r, int i) {
  return blinder_of(r.I[static_cast<std::size_t>(P2_BT1 + i)], r.R[static_cast<std::size_t>(P2_B1I + 2 * i)],
                    r.R[static_cast<std::size_t>(P2_B1A + 2 * i)]);
}

void step_prot02(const BlinderType&, PROT_REC& r, int&) {
  const double t = time_now(), h = step();
  double* tm = &r.R[P2_TM];
  const bool transfer = r.I[P2_PTRF] != 0;
  if (IS_TRUE(r.tripped)) {
    if (IS_TRUE(r.latch)) {
      // Re-armed once the reclosing time has come; a second trip finds the
      // shot spent and the time passed, so it re-arms in the next step.
      if (t >= r.R[P2_RECLOSE]) r.tripped = L_FALSE;
      return;
    }
    // The step after the trip: its message and the one reclosing shot. A
    // delay entered as none holds 1e20, so its closing never falls due.
    PROT_TRIP_MESSAGE(t + h, "PROT02", r.number);
    if (r.R[P2_SLFR_S] != 0.0) {
      r.R[P2_RECLOSE] = t + r.R[P2_SLFR_S];
      TDS_EVENT_ADD(EVENT_TYPE_CLOSE_BRANCH, r.bus1, r.bus2, r.circuit, 0.0, 0.0, r.R[P2_RECLOSE], 0.0);
    }
    if (r.R[P2_TRFR_S] != 0.0 && transfer)
      switch_transfer(r, EVENT_TYPE_CLOSE_BRANCH, t + r.R[P2_TRFR_S], TransferSlots::Every);
    r.latch = L_TRUE;
    return;
  }
  auto reset = [&] { tm[0] = tm[1] = tm[2] = 0.0; };
  const BranchEnd z = branch_end(r);
  if (!picked_up(z, r.R[P2_ITH])) return reset();
  const double R = z.r(), X = z.x();
  const int type = r.model_int;
  if (type == 2 && !(X > r.R[P2_DIRT] * R)) return reset();
  if (!relaychar::blinder_below_holds(prot02_blinder(r, 0), R, X) ||
      !relaychar::blinder_below_holds(prot02_blinder(r, 1), R, X))
    return reset();
  bool trip = false;
  auto advance = [&](int zn) {
    tm[zn] += h;
    if (tm[zn] >= r.R[static_cast<std::size_t>(P2_PICK + zn)]) trip = true;
  };
  if (type == 1 || type == 2) {
    for (int zn = 0; zn < 3; ++zn) {
      const auto w = static_cast<std::size_t>(zn);
      if (relaychar::circle_holds({r.R[P2_CR + w], r.R[P2_CX + w]}, r.R[P2_RAD + w], {R, X})) {
        advance(zn);
      } else {
        tm[zn] = 0.0;
      }
    }
  } else if (type == 3) {
    // The reactance zones time only inside the zone 3 circle and hold their
    // time outside it; they restart only through the tests above or a trip.
    if (relaychar::circle_holds({r.R[P2_CR + 2], r.R[P2_CX + 2]}, r.R[P2_RAD + 2], {R, X})) {
      advance(2);
      for (int zn = 0; zn < 2; ++zn)
        if (0.0 < X && X < r.R[static_cast<std::size_t>(P2_RAD + zn)]) advance(zn);
    } else {
      tm[2] = 0.0;
    }
  }
  if (!trip) return;
  // Self-trip is the relay's permission to act at all: without it nothing
  // opens, not even the transfer branches, and the timers run on.
  if (r.I[P2_PSLF] == 0) return;
  r.tripped = L_TRUE;
  open_branch(r, t + r.R[P2_SLF_S]);
  reset();
  // Every slot gets its event: an empty one names no bus and its event
  // changes nothing; one whose branch is missing is reported when it falls due.
  if (transfer) switch_transfer(r, EVENT_TYPE_OPEN_BRANCH, t + r.R[P2_TRF_S], TransferSlots::Every);
  PROTLOG_APPEND(r.number, t, branch_log_text(r));
  // The trip message follows in the next step, with the reclosing.
}

double value_prot02(const BlinderType&, PROT_REC& r, int n) {
  if (n >= 1 && n <= 3) return impedance_channel(r, n);
  if (n < 4 || n > 12) return 0.0;
  const BranchEnd z = branch_end(r);
  double R = kNever, X = 0.0;
  if (z.ir != 0.0 || z.ii != 0.0) {
    R = z.r();
    X = z.x();
  }
  const auto w = static_cast<std::size_t>((n - 4) / 3);
  const double dR = R - r.R[P2_CR + w], dX = X - r.R[P2_CX + w];
  switch ((n - 4) % 3) {
    case 0:
      return std::hypot(dR, dX);
    case 1:
      return dR;
    default:
      return dX;
  }
}

// ------------------------------------------------------------------ PROT09
enum : int { P9_REACH, P9_TREL, P9_TBRK, P9_DIR, P9_ITH, P9_B1I, P9_B1A, P9_B2I, P9_B2A };
enum : int { P9_BT1, P9_BT2 };
constexpr Column kProt09Cols[] = {
    {Col::Number},        {Col::Bus1},         {Col::Bus2},         {Col::Circuit},       {Col::Real, P9_REACH},
    {Col::Angle, P9_DIR}, {Col::Real, P9_ITH}, {Col::Int, P9_BT1},  {Col::Real, P9_B1I},  {Col::Angle, P9_B1A},
    {Col::Int, P9_BT2},   {Col::Real, P9_B2I}, {Col::Angle, P9_B2A}, {Col::Real, P9_TREL}, {Col::Real, P9_TBRK},
};
constexpr const char* kProt09Titles[] = {"ID",       "Bus From", "Bus To",   "Circuit",  "Z1 reach",
                                         "Directional", "Ithresh", "Bld1Type", "Bld1Intr", "Bld1Rot",
                                         "Bld2Type", "Bld2Intr", "Bld2Rot",  "Trelay",   "Tbreaker"};
constexpr const char* kProt09Labels[] = {"PROT09", "R191  |Z|   ", "R191   R    ", "R191   X    "};
constexpr BlinderType kProt09{"PROT09", kProt09Labels, kProt09Titles, kProt09Cols};

bool read_prot09(const BlinderType& m, int mode) {
  if (!read_columns(m.cols, mode, 109, "PROT09")) return false;
  PROT_REC& r = PROT_STAGED;
  if (!branch_checks(r, "PROT09", "PROT09")) return false;
  CHECK_PROT_TIME_CONST("PROT09", "Trel", r.number, r.R[P9_TREL]);
  CHECK_PROT_TIME_CONST("PROT09", "Tbre", r.number, r.R[P9_TBRK]);
  r.R[P9_REACH] = std::fabs(r.R[P9_REACH]);
  if (r.R[P9_ITH] < 0.0) r.R[P9_ITH] = 0.0;
  blinder_entered(r.I[P9_BT1], r.R[P9_B1I], r.R[P9_B1A]);
  blinder_entered(r.I[P9_BT2], r.R[P9_B2I], r.R[P9_B2A]);
  return true;
}

// The zone of PROT09: above the directional line, between its blinders,
// below the reach.
bool prot09_holds(const PROT_REC& r, double R, double X) {
  const double dir = std::tan(r.R[P9_DIR] * kDeg);
  return X > dir * R && X < r.R[P9_REACH] &&
         relaychar::blinder_sided_holds(blinder_of(r.I[P9_BT1], r.R[P9_B1I], r.R[P9_B1A]), R, X) &&
         relaychar::blinder_sided_holds(blinder_of(r.I[P9_BT2], r.R[P9_B2I], r.R[P9_B2A]), R, X);
}

void step_prot09(const BlinderType&, PROT_REC& r, int&) {
  if (IS_TRUE(r.tripped)) return;
  const BranchEnd z = branch_end(r);
  if (!picked_up(z, r.R[P9_ITH]) || !prot09_holds(r, z.r(), z.x())) return;
  trip_branch(r, "PROT09", time_now() + step() + r.R[P9_TREL] + r.R[P9_TBRK]);
}

double value_zero_when_idle(const BlinderType&, PROT_REC& r, int n) { return impedance_channel(r, n, 0.0); }

// ------------------------------------------------------------------ PROT15
enum : int { P15_B = 0, P15_TREL = 8, P15_TBRK };
constexpr Column kProt15Cols[] = {
    {Col::Number},  {Col::Bus1},     {Col::Bus2},    {Col::Circuit},  {Col::Real, 0},        {Col::Angle, 1},
    {Col::Real, 2}, {Col::Angle, 3}, {Col::Real, 4}, {Col::Angle, 5}, {Col::Real, 6},        {Col::Angle, 7},
    {Col::Real, P15_TREL},           {Col::Real, P15_TBRK},
};
constexpr const char* kProt15Titles[] = {"ID",       "Bus From", "Bus To",   "Circuit",  "Bld1Intr", "Bld1Rot", "Bld2Intr",
                                         "Bld2Rot",  "Bld3Intr", "Bld3Rot",  "Bld4Intr", "Bld4Rot",  "Trelay",  "Tbreaker"};
constexpr const char* kProt15Labels[] = {"PROT15", "R197  |Z|   ", "R197   R    ", "R197   X    "};
constexpr BlinderType kProt15{"PROT15", kProt15Labels, kProt15Titles, kProt15Cols};

bool read_prot15(const BlinderType& m, int mode) {
  if (!read_columns(m.cols, mode, 115, "PROT15")) return false;
  PROT_REC& r = PROT_STAGED;
  if (!branch_checks(r, "PROT15", "PROT15")) return false;
  CHECK_PROT_TIME_CONST("PROT15", "Trel", r.number, r.R[P15_TREL]);
  CHECK_PROT_TIME_CONST("PROT15", "Tbre", r.number, r.R[P15_TBRK]);
  return true;
}

void step_prot15(const BlinderType&, PROT_REC& r, int&) {
  if (IS_TRUE(r.tripped)) return;
  const BranchEnd z = branch_end(r);
  // The line gives no pickup: any current picks the relay up.
  if (!picked_up(z, 0.0) || !quad_sided(quadrilateral(r, P15_B), z.r(), z.x())) return;
  trip_branch(r, "PROT15", time_now() + step() + r.R[P15_TREL] + r.R[P15_TBRK]);
}

// ------------------------------------------------------------------ PROT10
enum : int { P10_ITH, P10_TMIN, P10_TMAX, P10_B = 3, P10_TREL = 19, P10_TBRK, P10_TIMER };
constexpr Column kProt10Cols[] = {
    {Col::Number},   {Col::Bus1},      {Col::Bus2},     {Col::Circuit},   {Col::Real, 0},  {Col::Real, 1},
    {Col::Real, 2},  {Col::Real, 3},   {Col::Angle, 4}, {Col::Real, 5},   {Col::Angle, 6}, {Col::Real, 7},
    {Col::Angle, 8}, {Col::Real, 9},   {Col::Angle, 10}, {Col::Real, 11}, {Col::Angle, 12}, {Col::Real, 13},
    {Col::Angle, 14}, {Col::Real, 15}, {Col::Angle, 16}, {Col::Real, 17}, {Col::Angle, 18}, {Col::Real, P10_TREL},
    {Col::Real, P10_TBRK},
};
constexpr const char* kProt10Titles[] = {
    "ID",       "Bus From", "Bus To",   "Circuit",  "Ithresh",  "Tmin",     "Tmax",     "Bld1Intr", "Bld1Rot",
    "Bld2Intr", "Bld2Rot",  "Bld3Intr", "Bld3Rot",  "Bld4Intr", "Bld4Rot",  "Bld5Intr", "Bld5Rot",  "Bld6Intr",
    "Bld6Rot",  "Bld7Intr", "Bld7Rot",  "Bld8Intr", "Bld8Rot",  "Trelay",   "Tbreaker"};
constexpr const char* kProt10Labels[] = {"PROT10", "R192  |Z|   ", "R192   R    ", "R192   X    "};
constexpr BlinderType kProt10{"PROT10", kProt10Labels, kProt10Titles, kProt10Cols};

bool read_prot10(const BlinderType& m, int mode) {
  if (!read_columns(m.cols, mode, 110, "PROT10")) return false;
  PROT_REC& r = PROT_STAGED;
  const int number = r.number;
  if (!branch_checks(r, "PROT10", "PROT10")) return false;
  CHECK_PROT_TIME_CONST("PROT10", "Trel", number, r.R[P10_TREL]);
  CHECK_PROT_TIME_CONST("PROT10", "Tbre", number, r.R[P10_TBRK]);
  CHECK_PROT_TIME_CONST("PROT10", "Tmin", number, r.R[P10_TMIN]);
  CHECK_PROT_TIME_CONST("PROT10", "Tmax", number, r.R[P10_TMAX]);
  if (r.R[P10_ITH] < 0.0) r.R[P10_ITH] = 0.0;
  return true;
}

void init_timer(const BlinderType& m, PROT_REC& r, int timer) {
  init_impedance(m, r);
  r.R[static_cast<std::size_t>(timer)] = 0.0;
}
void init_prot10(const BlinderType& m, PROT_REC& r) { init_timer(m, r, P10_TIMER); }

void step_prot10(const BlinderType&, PROT_REC& r, int&) {
  if (IS_TRUE(r.tripped)) return;
  const BranchEnd z = branch_end(r);
  // Below the pickup the timer holds.
  if (!picked_up(z, r.R[P10_ITH])) return;
  const double R = z.r(), X = z.x();
  double& timer = r.R[P10_TIMER];
  if (!quad_sided(quadrilateral(r, P10_B), R, X)) {
    timer = 0.0;
    return;
  }
  timer += step();
  // Judged in every step inside the inner quadrilateral: an impedance that
  // came in early and stays trips once the timer passes Tmin.
  if (!quad_sided(quadrilateral(r, P10_B + 8), R, X)) return;
  if (r.R[P10_TMIN] < timer && timer < r.R[P10_TMAX])
    trip_branch(r, "PROT10", time_now() + step() + r.R[P10_TREL] + r.R[P10_TBRK]);
}

// ------------------------------------------------------------------ PROT06
enum : int { P6_ITH, P6_T1, P6_T2, P6_SLFBRK, P6_TRFBRK, P6_B = 5, P6_TIMER = 21 };
enum : int { P6_PSLF, P6_PTRF };
constexpr Column kProt06Cols[] = {
    {Col::Number},       {Col::Name},          {Col::Bus1},     {Col::Bus2},     {Col::Circuit},  {Col::XBus, 0},
    {Col::XBus, 3},      {Col::XCkt, 0},       {Col::XBus, 1},  {Col::XBus, 4},  {Col::XCkt, 1},  {Col::XBus, 2},
    {Col::XBus, 5},      {Col::XCkt, 2},       {Col::Int, P6_PSLF}, {Col::Int, P6_PTRF}, {Col::Real, P6_ITH},
    {Col::Real, P6_T1},  {Col::Real, P6_T2},   {Col::Real, P6_SLFBRK}, {Col::Real, P6_TRFBRK}, {Col::Real, 5},
    {Col::Real, 6},      {Col::Real, 7},       {Col::Real, 8},  {Col::Real, 9},  {Col::Real, 10}, {Col::Real, 11},
    {Col::Real, 12},     {Col::Real, 13},      {Col::Real, 14}, {Col::Real, 15}, {Col::Real, 16}, {Col::Real, 17},
    {Col::Real, 18},     {Col::Real, 19},      {Col::Real, 20},
};
constexpr const char* kProt06Titles[] = {
    "ID",       "Name",      "Bus From",  "Bus To",   "Circuit",  "BusTrf1F", "BusTrf1T", "CircTrf1",
    "BusTrf2F", "BusTrf2T",  "CircTrf2",  "BusTrf3F", "BusTrf3T", "CircTrf3", "PFlag slf", "PFlag trf",
    "Ithresh",  "T1",        "T2",        "SlfBrkT",  "TrfBrkT",  "Bld1Intr", "Bld1Rot",  "Bld2Intr",
    "Bld2Rot",  "Bld3Intr",  "Bld3Rot",   "Bld4Intr", "Bld4Rot",  "Bld5Intr", "Bld5Rot",  "Bld6Intr",
    "Bld6Rot",  "Bld7Intr",  "Bld7Rot",   "Bld8Intr", "Bld8Rot"};
constexpr const char* kProt06Labels[] = {"PROT06", "|Z|         ", "R           ", "X           "};
constexpr BlinderType kProt06{"PROT06", kProt06Labels, kProt06Titles, kProt06Cols};

bool read_prot06(const BlinderType& m, int mode) {
  if (!read_columns(m.cols, mode, 106, "Prot06")) return false;
  PROT_REC& r = PROT_STAGED;
  const int number = r.number;
  if (!branch_checks(r, "Prot06", "Prot06")) return false;
  if (!transfer_checks(r, "Prot06")) return false;
  CHECK_PROT_TIME_CONST("Prot06", "TSo ", number, r.R[P6_SLFBRK]);
  CHECK_PROT_TIME_CONST("Prot06", "TTo ", number, r.R[P6_TRFBRK]);
  CHECK_PROT_TIME_CONST("Prot06", "Tmin", number, r.R[P6_T1]);
  CHECK_PROT_TIME_CONST("Prot06", "Tmax", number, r.R[P6_T2]);
  if (r.R[P6_ITH] < 0.0) r.R[P6_ITH] = 0.0;
  permission_checks(r.I[P6_PSLF], r.I[P6_PTRF], "Prot06", number);
  return true;
}

// The row: number, name, the branches and permissions, Ithresh, T1, T2,
// SlfBrkT, TrfBrkT and each blinder's intercept and angle.
int format_prot06(const BlinderType& m, const PROT_REC& r) {
  std::string s = " " + rt::FMT_FIT("(I4)", r.number) + name12(r.name) + branches_and_permissions(r, P6_PSLF, P6_PTRF);
  for (int f : {P6_ITH, P6_T1, P6_T2, P6_SLFBRK, P6_TRFBRK}) s += f11(r.R[static_cast<std::size_t>(f)]);
  for (int i = 0; i < 8; ++i) {
    const auto b = static_cast<std::size_t>(P6_B + 2 * i);
    s += f11(r.R[b]) + f11(angle_from_tangent(r.R[b + 1]));
  }
  DYN_SET_LINE(DYN_EDIT_LINE, s);
  headings(m.titles);
  return 0;
}

void init_prot06(const BlinderType& m, PROT_REC& r) { init_timer(m, r, P6_TIMER); }

void step_prot06(const BlinderType&, PROT_REC& r, int&) {
  if (IS_TRUE(r.tripped)) return;
  const BranchEnd z = branch_end(r);
  if (!picked_up(z, r.R[P6_ITH])) return;
  const double R = z.r(), X = z.x(), t = time_now(), h = step();
  double& timer = r.R[P6_TIMER];
  if (!quad_below(quadrilateral(r, P6_B), R, X)) {
    timer = 0.0;
    return;
  }
  if (!quad_below(quadrilateral(r, P6_B + 8), R, X)) {
    timer += h;
    return;
  }
  // Inside the inner quadrilateral: judged on the time the band took; an
  // impedance that came straight in (a fault) has no time and never trips.
  if (timer > 0.0) timer += h;
  if (!(r.R[P6_T1] < timer && timer < r.R[P6_T2])) {
    timer = 0.0;
    return;
  }
  r.tripped = L_TRUE;
  PROTLOG_APPEND(r.number, t, branch_log_text(r));
  PROT_TRIP_MESSAGE(t + h, "PROT06", r.number);
  if (r.I[P6_PSLF] != 0) open_branch(r, t + h + r.R[P6_SLFBRK]);
  if (r.I[P6_PTRF] != 0) switch_transfer(r, EVENT_TYPE_OPEN_BRANCH, t + h + r.R[P6_TRFBRK]);
}

double value_impedance(const BlinderType&, PROT_REC& r, int n) { return impedance_channel(r, n); }

constexpr RelayOps<BlinderType> kOps02{read_prot02, format_prot02, init_prot02, step_prot02,
                                       value_prot02};
constexpr RelayOps<BlinderType> kOps09{read_prot09, format_by_columns<BlinderType>, init_impedance, step_prot09,
                                       value_zero_when_idle};
constexpr RelayOps<BlinderType> kOps15{read_prot15, format_by_columns<BlinderType>, init_impedance, step_prot15,
                                       value_zero_when_idle};
constexpr RelayOps<BlinderType> kOps10{read_prot10, format_by_columns<BlinderType>, init_prot10, step_prot10,
                                       value_zero_when_idle};
constexpr RelayOps<BlinderType> kOps06{read_prot06, format_prot06, init_prot06, step_prot06,
                                       value_impedance};

}  // namespace

void PROT02_MODEL(int mode, int k, int& answer) { serve(kProt02, kOps02, mode, k, answer); }
void PROT06_MODEL(int mode, int k, int& answer) { serve(kProt06, kOps06, mode, k, answer); }
void PROT09_MODEL(int mode, int k, int& answer) { serve(kProt09, kOps09, mode, k, answer); }
void PROT10_MODEL(int mode, int k, int& answer) { serve(kProt10, kOps10, mode, k, answer); }
void PROT15_MODEL(int mode, int k, int& answer) { serve(kProt15, kOps15, mode, k, answer); }

}  // namespace kelvora
