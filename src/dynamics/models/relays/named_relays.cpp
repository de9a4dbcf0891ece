// Named distance, loss-of-field and electromechanical out-of-step relays.
// Their settings are in secondary ohms with the CT and VT data, converted
// to per unit on a fixed 100 MVA base at the start of a run; they compare
// phasors as the relays do, each comparison one of the shared shapes:
//   SEL311C21  mho circle through the origin;
//   D6021      memory-polarised mho, or quadrilateral of reach line and
//              blinders, both with a directional comparator;
//   REL51121   quadrilateral of reactance line, resistive line parallel to
//              the line impedance and a directional sector;
//   CEY21      mho unit with a restraint tap (diameter Zr / tap);
//   CEH40      offset mho below the origin, on the machine's terminals;
//   CEX-68/78  two ohm units (lines) by their torques;
//   CEB-68/78  offset mho outer unit and mho inner unit, timing the swing
//              between them to tell a swing from a fault.

#include <cmath>
#include <complex>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/characteristics.h"
#include "dynamics/models/relays/impedance.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/relays/relay_lines.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace protdetail;
using relaychar::comparator_angle;
using relaychar::comparator_passes;
using cplx = std::complex<double>;
constexpr double kDeg = 0.017453292519944444;

// A type's tables. `trel` is the first of its two delays; `ct` the first of
// PTC, STC, PTP, STP in that order; `keyword` the one it is written under.
using NamedType = NamedRelayType;

cplx volts(const BranchEnd& z) { return {z.vr, z.vi}; }
cplx amps(const BranchEnd& z) { return {z.ir, z.ii}; }

// The common reading of the named relays: the line (unreadable: "Protecao"),
// the relay number and the buses with the tag, the branch, negative delays
// set to 0 with their warnings.
bool read_named(const NamedType& m, int mode, bool branch = true) {
  if (!read_columns(m.cols, mode, m.type, "Protecao")) return false;
  PROT_REC& r = PROT_STAGED;
  if (!number_ok(r.number, m.tag)) return false;
  if (!bus_exists(r.bus1, m.tag)) return false;
  if (branch && (!bus_exists(r.bus2, m.tag) || !link_branch(r))) return false;
  nonneg(r.R[static_cast<std::size_t>(m.trel)], m.tag, "Trelay", r.number);
  nonneg(r.R[static_cast<std::size_t>(m.trel + 1)], m.tag, "Tbreaker", r.number);
  return true;
}
bool read_plain(const NamedType& m, int mode) { return read_named(m, mode); }

void init_named(const NamedType&, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
}

// Channels 1 R, 2 X of the present measurement (0 with no current at all).
double rx_channel(const PROT_REC& r, int n) { return impedance_channel(r, n + 1, 0.0); }

// --------------------------------------------------------------- SEL311C21
enum : int { S21_TREL, S21_TBRK, S21_REACH, S21_ANGLE, S21_PTC, S21_STC, S21_PTP, S21_STP, S21_BASEKV, S21_BETA, S21_ZR };
constexpr Column kS21Cols[] = {{Col::Number},          {Col::Bus1},          {Col::Bus2},          {Col::Circuit},
                               {Col::Real, S21_REACH}, {Col::Real, S21_ANGLE}, {Col::Real, S21_TREL}, {Col::Real, S21_TBRK},
                               {Col::Real, S21_PTP},   {Col::Real, S21_STP},   {Col::Real, S21_PTC},  {Col::Real, S21_STC}};
constexpr const char* kS21Titles[] = {"ID",     "Bus From", "Bus To", "Circuit", "Reach(ohm)", "Angle(degree",
                                      "Trelay", "Tbreaker", "PTP",    "STP",     "PTC",        "STC"};
constexpr const char* kS21Labels[] = {"SEL311C21", "R SEL311C21", "X SEL311C21", "beta SEL311C"};
constexpr NamedType kS21{"SEL311C21", "SEL311C21", 156, kS21Labels, kS21Titles, kS21Cols, S21_TREL, S21_PTC};

void init_s21(const NamedType& m, PROT_REC& r) {
  init_named(m, r);
  r.R[S21_BASEKV] = r.R[S21_PTP] / 1000.0;
  cput(r, S21_ZR, at_angle(r.R[S21_REACH] * ct_factor(m, r), r.R[S21_ANGLE]));
}

void step_s21(const NamedType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  if (z.i2() <= 1.0e-4) return;
  const cplx V = volts(z), I = amps(z), s = cget(r, S21_ZR) * I - V;
  r.R[S21_BETA] = comparator_angle(s, V);
  if (IS_TRUE(r.tripped)) return;
  // Inside the circle through the origin with diameter Zr.
  if (relaychar::mho_holds(cget(r, S21_ZR), V / I)) trip_branch(r, m.tag, trip_time(m, r));
}

double value_s21(const NamedType&, PROT_REC& r, int n) {
  if (n == 3) return r.R[S21_BETA];
  return n == 1 || n == 2 ? rx_channel(r, n) : 0.0;
}

// ------------------------------------------------------------------- D6021
enum : int {
  D21_TREL,
  D21_TBRK,
  D21_BETA = 2,  // 5: MHO, REAT, DIR, RB, LB
  D21_MEMT = 7,
  D21_LOWT,
  D21_ZR,
  D21_RCA,
  D21_DIRRCA,
  D21_COMPLIM,
  D21_DIRLIM,
  D21_RGT,
  D21_RGTRCA,
  D21_LFT,
  D21_LFTRCA,
  D21_PTC,
  D21_STC,
  D21_PTP,
  D21_STP,
  D21_BASEKV,
  D21_CP = 30,  // complex entries 1..6 at 30 + 2 (i - 1)
};
enum : int { D21_NCYC, D21_MEMCOUNT };
constexpr int cp(int base, int i) { return base + 2 * (i - 1); }
constexpr Column kD21Cols[] = {
    {Col::Number},           {Col::Bus1},              {Col::Bus2},           {Col::Circuit},
    {Col::ModelInt},         {Col::Real, D21_ZR},      {Col::Real, D21_RCA},  {Col::Real, D21_DIRRCA},
    {Col::Real, D21_COMPLIM}, {Col::Real, D21_DIRLIM}, {Col::Real, D21_RGT},  {Col::Real, D21_RGTRCA},
    {Col::Real, D21_LFT},    {Col::Real, D21_LFTRCA},  {Col::Int, D21_NCYC},  {Col::Real, D21_TREL},
    {Col::Real, D21_TBRK},   {Col::Real, D21_PTP},     {Col::Real, D21_STP},  {Col::Real, D21_PTC},
    {Col::Real, D21_STC}};
constexpr const char* kD21Titles[] = {"ID",          "Bus From",   "Bus To",   "Circuit", "Mho/Qld",     "Zr",
                                      "RCA",         "DIR RCA",    "COMP LIMIT", "DIR COMP LIM", "RGT BLD", "RGT BLD RCA",
                                      "LFT BLD",     "LFT BLD RCA", "Ncycles", "Trelay",  "Tbreaker",    "PTP",
                                      "STP",         "PTC",        "STC"};
constexpr const char* kD21Labels[] = {"D6021",      "R D6021",  "X D6021", "MHO D6021",
                                      "REAT D6021", "DIR D6021", "RB D6021", "LB D6021"};
constexpr NamedType kD21{"D6021", "D6021", 154, kD21Labels, kD21Titles, kD21Cols, D21_TREL, D21_PTC};

bool read_d21(const NamedType& m, int mode) {
  if (!read_named(m, mode)) return false;
  const PROT_REC& r = PROT_STAGED;
  if (r.model_int == 0 || r.model_int == 1) return true;
  MSG_LINE("Error(PROT12): Definicao incorreta da caracteristica de protecao para protecao numero:" +
           rt::FMT_FIT("(I3)", r.number));
  return false;
}

void init_d21(const NamedType& m, PROT_REC& r) {
  init_named(m, r);
  const double f = ct_factor(m, r);
  r.R[D21_BASEKV] = r.R[D21_PTP] / 1000.0;
  cput(r, cp(D21_CP, 1), at_angle(r.R[D21_ZR] * f, r.R[D21_RCA]));
  cput(r, cp(D21_CP, 2), at_angle(1.0, r.R[D21_DIRRCA]));
  if (r.model_int == 1) {
    cput(r, cp(D21_CP, 3), relaychar::blinder_point(r.R[D21_RGT] * f, r.R[D21_RGTRCA]));
    cput(r, cp(D21_CP, 4), relaychar::blinder_point(-r.R[D21_LFT] * f, r.R[D21_LFTRCA]));
  }
  const BranchEnd z = branch_end(r);
  cput(r, cp(D21_CP, 5), volts(z));
  cput(r, cp(D21_CP, 6), volts(z));
  r.I[D21_MEMCOUNT] = 1;
  r.R[D21_MEMT] = r.R[D21_LOWT] = 0.0;
}

void step_d21(const NamedType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  const cplx V = volts(z), I = amps(z);
  const double h = step(), vmag = std::abs(V);
  cplx pol;
  if (vmag >= 0.8) {
    r.R[D21_LOWT] = 0.0;
    cput(r, cp(D21_CP, 5), V);
    r.R[D21_MEMT] += h;
    // The memory follows the healthy voltage every 0.05 s, timed from its
    // last refresh (or from the end of a dip), not against a deadline that
    // grows with every refresh: that would leave the memory after a dip as
    // stale as the run was long.
    if (r.R[D21_MEMT] >= 0.05) {
      r.R[D21_MEMT] = 0.0;
      ++r.I[D21_MEMCOUNT];
      cput(r, cp(D21_CP, 6), V);
    }
    pol = cget(r, cp(D21_CP, 5));
  } else {
    r.R[D21_MEMT] = 0.0;
    r.R[D21_LOWT] += h;
    pol = (r.R[D21_LOWT] < r.I[D21_NCYC] / 60.0 || vmag < 0.1) ? cget(r, cp(D21_CP, 6)) : cget(r, cp(D21_CP, 5));
  }
  if (z.i2() <= 1.0e-4 || cget(r, cp(D21_CP, 6)) == cplx(0.0, 0.0)) return;
  const cplx zr = cget(r, cp(D21_CP, 1)), s = zr * I - V, dir = I * cget(r, cp(D21_CP, 2));
  double* beta = &r.R[D21_BETA];
  beta[1] = comparator_angle(s, zr * I);
  beta[2] = comparator_angle(dir, pol);
  const cplx pr = cget(r, cp(D21_CP, 3)) * I, pl = cget(r, cp(D21_CP, 4)) * I;
  if (r.model_int == 0) {
    beta[0] = comparator_angle(s, pol);
  } else {
    beta[3] = comparator_angle(pr - V, pr);
    beta[4] = comparator_angle(pl - V, pl);
  }
  if (IS_TRUE(r.tripped)) return;
  const double lim = r.R[D21_COMPLIM], dlim = r.R[D21_DIRLIM];
  bool operate = comparator_passes(s, zr * I, lim) && comparator_passes(dir, pol, dlim);
  if (r.model_int == 0) {
    operate = operate && comparator_passes(s, pol, lim);
  } else {
    operate = operate && relaychar::line_holds(cget(r, cp(D21_CP, 3)), V / I) &&
              relaychar::line_holds(cget(r, cp(D21_CP, 4)), V / I);
  }
  if (operate) trip_branch(r, m.tag, trip_time(m, r));
}

double value_d21(const NamedType&, PROT_REC& r, int n) {
  if (n == 1 || n == 2) return rx_channel(r, n);
  return n >= 3 && n <= 7 ? r.R[static_cast<std::size_t>(D21_BETA + n - 3)] : 0.0;
}

// ---------------------------------------------------------------- REL51121
enum : int {
  R21_TREL,
  R21_TBRK,
  R21_R1,
  R21_X1,
  R21_RFPP,
  R21_ARGDIR,
  R21_ARGNEG,
  R21_PTC,
  R21_STC,
  R21_PTP,
  R21_STP,
  R21_RM,
  R21_XM,
  R21_BETAM,
  R21_THETA,
  R21_R1PU,
  R21_X1PU,
  R21_RFPU,
};
constexpr Column kR21Cols[] = {{Col::Number},           {Col::Bus1},            {Col::Bus2},           {Col::Circuit},
                               {Col::Real, R21_R1},     {Col::Real, R21_X1},    {Col::Real, R21_RFPP}, {Col::Real, R21_ARGDIR},
                               {Col::Real, R21_ARGNEG}, {Col::Real, R21_TREL},  {Col::Real, R21_TBRK}, {Col::Real, R21_PTP},
                               {Col::Real, R21_STP},    {Col::Real, R21_PTC},   {Col::Real, R21_STC}};
constexpr const char* kR21Titles[] = {"ID",           "Bus From",     "Bus To", "Circuit",  "R1(ohm)",
                                      "X1(ohm)",      "RFPP(ohm)",    "ArgDir(degre", "ArgNegRes(de", "Trelay",
                                      "Tbreaker",     "PTP",          "STP",    "PTC",      "STC"};
constexpr const char* kR21Labels[] = {"REL51121", "Rm REL51121", "Xm REL51121", "BETAm REL511"};
constexpr NamedType kR21{"REL51121", "REL51121", 157, kR21Labels, kR21Titles, kR21Cols, R21_TREL, R21_PTC};

void init_r21(const NamedType& m, PROT_REC& r) {
  init_named(m, r);
  const double f = ct_factor(m, r);
  r.R[R21_THETA] = std::atan2(r.R[R21_X1], r.R[R21_R1]);
  r.R[R21_R1PU] = r.R[R21_R1] * f;
  r.R[R21_X1PU] = r.R[R21_X1] * f;
  r.R[R21_RFPU] = r.R[R21_RFPP] * f;
}

// The zone: below the reactance line, left of the resistive line parallel
// to the line impedance through RFPP, and within the directional sector
// from -ArgDir (below the resistance axis) to ArgNegRes (both degrees).
bool r21_holds(const PROT_REC& r, double Rm, double Xm, double beta_deg) {
  const double th = r.R[R21_THETA];
  // Rm <= Xm / tan(theta) + RFPP, multiplied through by sin(theta): a line
  // entered below the resistance axis (X1 < 0) has sin(theta) < 0, which
  // turns the comparison. At sin(theta) = +-0 (X1 = +-0) the sign of the zero
  // picks the side, which is the line's limit as theta reaches 0 from there.
  const double s = std::sin(th);
  const double lhs = Rm * s, rhs = Xm * std::cos(th) + r.R[R21_RFPU] * s;
  const bool resistive = std::signbit(s) ? lhs >= rhs : lhs <= rhs;
  return Xm < r.R[R21_X1PU] && resistive && beta_deg >= -r.R[R21_ARGDIR] && beta_deg <= r.R[R21_ARGNEG];
}

void step_r21(const NamedType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  if (z.ir != 0.0 || z.ii != 0.0) {
    r.R[R21_RM] = z.r();
    r.R[R21_XM] = z.x();
    // Plotted in radians, as the arctangent gives it; the directional
    // sector is entered in degrees and compared so.
    r.R[R21_BETAM] = std::atan2(r.R[R21_XM], r.R[R21_RM]);
  }
  if (z.i2() <= 1.0e-4 || IS_TRUE(r.tripped)) return;
  if (r21_holds(r, r.R[R21_RM], r.R[R21_XM], r.R[R21_BETAM] / kDeg)) trip_branch(r, m.tag, trip_time(m, r));
}

double value_r21(const NamedType&, PROT_REC& r, int n) {
  return n >= 1 && n <= 3 ? r.R[static_cast<std::size_t>(R21_RM + n - 1)] : 0.0;
}

// ------------------------------------------------------------------- CEY21
enum : int { Y_TREL, Y_TBRK, Y_BMR, Y_MTA, Y_PTS, Y_PTC, Y_STC, Y_PTP, Y_STP, Y_BASEKV, Y_BETA, Y_TORQUE, Y_ZR };
constexpr Column kYCols[] = {{Col::Number},        {Col::Bus1},         {Col::Bus2},         {Col::Circuit},
                             {Col::Real, Y_BMR},   {Col::Real, Y_MTA},  {Col::Real, Y_PTS},  {Col::Real, Y_TREL},
                             {Col::Real, Y_TBRK},  {Col::Real, Y_PTP},  {Col::Real, Y_STP},  {Col::Real, Y_PTC},
                             {Col::Real, Y_STC}};
constexpr const char* kYTitles[] = {"ID",       "Bus From", "Bus To", "Circuit", "BMR(ohm)", "MTA(degree)", "PTS(%)",
                                    "Trelay",   "Tbreaker", "PTP",    "STP",     "PTC",      "STC"};
constexpr const char* kYLabels[] = {"CEY21", "|Z| CEY21", "R CEY21", "X CEY21", "beta CEY21", "torque CEY21"};
constexpr NamedType kCEY21{"CEY21", "CEY21", 150, kYLabels, kYTitles, kYCols, Y_TREL, Y_PTC};

void init_cey21(const NamedType& m, PROT_REC& r) {
  init_named(m, r);
  r.R[Y_BASEKV] = r.R[Y_PTP] / 1000.0;
  cput(r, Y_ZR, at_angle(r.R[Y_BMR] * ct_factor(m, r), r.R[Y_MTA]));
}

void step_cey21(const NamedType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  if (z.i2() <= 1.0e-4) {
    r.R[Y_TORQUE] = 0.0;
    return;
  }
  const cplx V = volts(z), I = amps(z);
  // The mho unit with its restraint tap: positive inside the circle through
  // the origin with diameter Zr / tap.
  const cplx s = cget(r, Y_ZR) * I - (r.R[Y_PTS] / 100.0) * V;
  r.R[Y_BETA] = comparator_angle(s, V);
  r.R[Y_TORQUE] = (s * std::conj(V)).real();
  if (!IS_TRUE(r.tripped) && r.R[Y_TORQUE] > 0.001) trip_branch(r, m.tag, trip_time(m, r));
}

double value_cey21(const NamedType&, PROT_REC& r, int n) {
  if (n >= 1 && n <= 3) return impedance_channel(r, n, 0.0);
  return n == 4 ? r.R[Y_BETA] : n == 5 ? r.R[Y_TORQUE] : 0.0;
}

// ------------------------------------------------------------------- CEH40
enum : int { H_TREL, H_TBRK, H_OSH, H_OSL, H_SR, H_IR, H_PTC, H_STC, H_PTP, H_STP, H_BMD, H_O, H_D, H_R, H_X };
enum : int { H_GROUP, H_UNITS };
constexpr Column kHCols[] = {{Col::Number},       {Col::Bus1},        {Col::Int, H_GROUP}, {Col::Real, H_OSH},
                             {Col::Real, H_OSL},  {Col::Real, H_SR},  {Col::Real, H_IR},   {Col::Real, H_BMD},
                             {Col::Real, H_TREL}, {Col::Real, H_TBRK}, {Col::Real, H_PTP}, {Col::Real, H_STP},
                             {Col::Real, H_PTC},  {Col::Real, H_STC}};
constexpr const char* kHTitles[] = {"ID",       "Bus",    "Grupo",    "OSH(ohm)", "OSL(ohm)", "SR(%)", "IR(%)",
                                    "BMD(ohms)", "Trelay", "Tbreaker", "PTP",      "STP",      "PTC",   "STC"};
constexpr const char* kHLabels[] = {"CEH40", "R124   R", "R124   X", "Centro", "Distancia", "Raio"};
constexpr NamedType kCEH40{"CEH40", "CEH40", 165, kHLabels, kHTitles, kHCols, H_TREL, H_PTC};

bool read_ceh40(const NamedType& m, int mode) { return read_named(m, mode, false); }

void init_ceh40(const NamedType& m, PROT_REC& r) {
  init_named(m, r);
  const double f = ct_factor(m, r), taps = (r.R[H_SR] + r.R[H_IR]) / 100.0;
  r.R[H_O] = (r.R[H_OSH] - r.R[H_OSL]) * f;
  r.R[H_D] = taps > 0.0 ? r.R[H_BMD] * f / taps : 0.0;
  r.I[H_UNITS] = 1;
}

// The apparent impedance at the machine's terminals as one unit sees it:
// the bus voltage over the machine's stator current per unit in service.
// false when the machine is not there or carries no current.
bool ceh40_measure(PROT_REC& r) {
  r.R[H_R] = r.R[H_X] = 0.0;
  const int slot = MACH_FIND_BY_BUS_ID(r.bus1, r.I[H_GROUP]);
  if (slot == 0 || r.bus_index < 1 || !TDS_YN().allocated()) return false;
  const MAQ_REC& mq = MAQ[slot];
  const int units = MACH_UNITS(slot);
  double ir = 0.0, ii = 0.0;
  ROTATE_BY_ANGLE(TDS_YN()[mq.AnglePos], TDS_YN()[mq.CurrentPos], TDS_YN()[mq.CurrentPos + 1], ir, ii);
  const cplx I(ir, ii), V(TDS_VN()[2 * r.bus_index - 1], TDS_VN()[2 * r.bus_index]);
  if (units < 1 || std::norm(I) <= 1.0e-8) return false;
  const cplx Z = V * static_cast<double>(units) / I;
  r.R[H_R] = Z.real();
  r.R[H_X] = Z.imag();
  return true;
}

void step_ceh40(const NamedType& m, PROT_REC& r, int&) {
  if (!ceh40_measure(r) || IS_TRUE(r.tripped)) return;
  const double o = r.R[H_O], d = r.R[H_D];
  if (!relaychar::circle_holds({0.0, -(o + d / 2.0)}, d / 2.0, {r.R[H_R], r.R[H_X]})) return;
  const double at = trip_time(m, r);
  r.tripped = L_TRUE;
  PROT_TRIP_MESSAGE(at, m.tag, r.number);
  TDS_EVENT_ADD(EVENT_TYPE_GEN_SHED, r.bus1, EXTNUM{r.I[H_GROUP], 0}, ID2_FROM_INT(r.I[H_UNITS]), 0.0, 0.0, at, 0.0);
  PROTLOG_APPEND(r.number, time_now(), bus_log_text(r) + "#" + ID2_FROM_INT(r.I[H_GROUP]).str());
}

double value_ceh40(const NamedType&, PROT_REC& r, int n) {
  ceh40_measure(r);
  const double o = r.R[H_O], d = r.R[H_D], centre = -(o + d / 2.0);
  switch (n) {
    case 1:
      return r.R[H_R];
    case 2:
      return r.R[H_X];
    case 3:
      return centre;
    case 4:
      return std::hypot(r.R[H_R], r.R[H_X] - centre);
    case 5:
      return d / 2.0;
    default:
      return 0.0;
  }
}

// --------------------------------------------------------------- CEX-68/78
enum : int { X_TREL, X_TBRK, X_TOP, X_BOTTOM, X_TB, X_TR, X_AMT, X_PTC, X_STC, X_PTP, X_STP, X_TBPU, X_TRF, X_BETA };
constexpr Column kXCols[] = {{Col::Number},       {Col::Bus1},        {Col::Bus2},        {Col::Circuit},
                             {Col::Real, X_TB},   {Col::Real, X_TR},  {Col::Real, X_AMT}, {Col::Real, X_TREL},
                             {Col::Real, X_TBRK}, {Col::Real, X_PTP}, {Col::Real, X_STP}, {Col::Real, X_PTC},
                             {Col::Real, X_STC}};
constexpr const char* kXTitles[] = {"ID",     "Bus From", "Bus To", "Circuit", "TB(ohm)", "TR(%)", "AMT(degree)",
                                    "Trelay", "Tbreaker", "PTP",    "STP",     "PTC",     "STC"};
constexpr const char* kXLabels[] = {"CEX-68/78",    "|Z| CEX-68/7", "R CEX-68/78",
                                    "X CEX-68/78",  "Top CEX-68/7", "Bottom CEX-6"};
constexpr NamedType kCEX{"CEX68", "CEX-68/78", 163, kXLabels, kXTitles, kXCols, X_TREL, X_PTC};

void init_cex(const NamedType& m, PROT_REC& r) {
  init_named(m, r);
  r.R[X_TBPU] = r.R[X_TB] * ct_factor(m, r);
  r.R[X_TRF] = r.R[X_TR] / 100.0;
}

void step_cex(const NamedType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  if (z.i2() <= 1.0e-4) return;
  const cplx V = volts(z), I = amps(z);
  const double beta = relaychar::phasor_angle(I) - relaychar::phasor_angle(V);
  const double op = r.R[X_TBPU] * std::norm(I), rs = r.R[X_TRF] * std::abs(V) * std::abs(I);
  // Ohm units: the top one operates while the impedance lies on the origin's
  // side of its line, at TB / TR from the origin.
  r.R[X_BETA] = beta;
  r.R[X_BOTTOM] = op - std::cos((beta + 180.0 - r.R[X_AMT]) * kDeg) * rs;
  if (IS_TRUE(r.tripped)) {
    r.R[X_TOP] = 0.0;
    return;
  }
  r.R[X_TOP] = op - std::cos((beta - r.R[X_AMT]) * kDeg) * rs;
  if (r.R[X_TOP] > 0.001) trip_branch(r, m.tag, trip_time(m, r));
}

double value_cex(const NamedType&, PROT_REC& r, int n) {
  if (n >= 1 && n <= 3) return impedance_channel(r, n, 0.0);
  return n == 4 ? r.R[X_TOP] : n == 5 ? r.R[X_BOTTOM] : 0.0;
}

// --------------------------------------------------------------- CEB-68/78
enum : int {
  B_T1,
  B_TREL,
  B_TBRK,
  B_TIMER,
  B_TP1,
  B_TP2,
  B_BMR,
  B_AMT,
  B_ZOFF,
  B_PTS,
  B_PTC,
  B_STC,
  B_PTP,
  B_STP,
  B_BETA,
  B_ZR = 16,
  B_ZO = 18,
};
enum : int { B_DECISION };
constexpr Column kBCols[] = {{Col::Number},       {Col::Bus1},        {Col::Bus2},         {Col::Circuit},
                             {Col::Real, B_BMR},  {Col::Real, B_AMT}, {Col::Real, B_ZOFF}, {Col::Real, B_PTS},
                             {Col::Real, B_T1},   {Col::Real, B_TREL}, {Col::Real, B_TBRK}, {Col::Real, B_PTP},
                             {Col::Real, B_STP},  {Col::Real, B_PTC}, {Col::Real, B_STC}};
constexpr const char* kBTitles[] = {"ID", "Bus From", "Bus To",   "Circuit", "BMR(ohm)", "AMT(degree)", "Zoffset", "PTS(%)",
                                    "T1", "Trelay",   "Tbreaker", "PTP",     "STP",      "PTC",         "STC"};
constexpr const char* kBLabels[] = {"CEB-68/78",    "|Z| CEB-68/7", "R CEB-68/78",  "X CEB-68/78",
                                    "torque1 CEB-", "torque2 CEB-", "timer CEB-68"};
constexpr NamedType kCEB{"CEB68", "CEB-68/78", 162, kBLabels, kBTitles, kBCols, B_TREL, B_PTC};

bool read_ceb(const NamedType& m, int mode) {
  if (!read_columns(m.cols, mode, m.type, "Protecao")) return false;
  PROT_REC& r = PROT_STAGED;
  if (!number_ok(r.number, m.tag) || !bus_exists(r.bus1, m.tag) || !bus_exists(r.bus2, m.tag) || !link_branch(r))
    return false;
  nonneg(r.R[B_T1], m.tag, "T1", r.number);
  nonneg(r.R[B_TREL], m.tag, "Trelay", r.number);
  nonneg(r.R[B_TBRK], m.tag, "Tbreaker", r.number);
  return true;
}

void init_ceb(const NamedType& m, PROT_REC& r) {
  init_named(m, r);
  r.I[B_DECISION] = 0;
  r.R[B_TIMER] = 0.0;
  const double f = ct_factor(m, r);
  cput(r, B_ZR, at_angle(r.R[B_BMR] * f, r.R[B_AMT]));
  cput(r, B_ZO, at_angle(r.R[B_ZOFF] * f, r.R[B_AMT] + 180.0));
}

void step_ceb(const NamedType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  if (z.i2() <= 1.0e-4) return;
  const cplx V = volts(z), I = amps(z);
  const double k = r.R[B_PTS] / 100.0;
  const cplx zr = cget(r, B_ZR), zo = cget(r, B_ZO);
  // Each unit's torque: its operating quantity Zb I - k (V + Za I) against
  // the voltage, positive inside. The outer unit (Za = Zo, Zb = Zr - Zo) is
  // the mho through the origin to (Zr - (1 + k) Zo) / k, the inner one
  // (Za = 0, Zb = Zr) the mho to Zr / k.
  auto torque = [&](cplx za, cplx zb) {
    const cplx s = zb * I - k * (V + za * I);
    r.R[B_BETA] = comparator_angle(s, V);
    return (s * std::conj(V)).real();
  };
  r.R[B_TP1] = torque(zo, zr - zo);
  r.R[B_TP2] = torque(0.0, zr);
  if (r.I[B_DECISION] != 0) {
    r.R[B_TIMER] = 0.0;
    return;
  }
  if (r.R[B_TP1] > 0.001) {
    r.R[B_TIMER] += step();
  } else {
    r.R[B_TIMER] = 0.0;
  }
  if (r.R[B_TP2] <= 0.001) return;
  const std::string what = r.R[B_TIMER] > r.R[B_T1] ? "bloqueada" : "nao bloqueada";
  MSG_LINE("Warning(CEB-68/78): Unidade de distancia " + what + " para protecao:" + rt::FMT_FIT("(I3)", r.number));
  r.tripped = L_TRUE;
  r.I[B_DECISION] = 9;
  (void)m;
}

double value_ceb(const NamedType&, PROT_REC& r, int n) {
  if (n >= 1 && n <= 3) return impedance_channel(r, n, 0.0);
  return n == 4 ? r.R[B_TP1] : n == 5 ? r.R[B_TP2] : n == 6 ? r.R[B_TIMER] : 0.0;
}

// Every type converts its settings by its CT and VT ratings: each reader
// ends with their check.
constexpr RelayOps<NamedType> kOpsS21{read_rated<read_plain>, format_named, init_s21, step_s21, value_s21};
constexpr RelayOps<NamedType> kOpsD21{read_rated<read_d21>, format_named, init_d21, step_d21, value_d21};
constexpr RelayOps<NamedType> kOpsR21{read_rated<read_plain>, format_named, init_r21, step_r21, value_r21};
constexpr RelayOps<NamedType> kOpsCEY{read_rated<read_plain>, format_named, init_cey21, step_cey21, value_cey21};
constexpr RelayOps<NamedType> kOpsCEH{read_rated<read_ceh40>, format_named, init_ceh40, step_ceh40, value_ceh40};
constexpr RelayOps<NamedType> kOpsCEX{read_rated<read_plain>, format_named, init_cex, step_cex, value_cex};
constexpr RelayOps<NamedType> kOpsCEB{read_rated<read_ceb>, format_named, init_ceb, step_ceb, value_ceb};

}  // namespace

void SEL311C21_MODEL(int mode, int k, int& answer) { serve(kS21, kOpsS21, mode, k, answer); }
void D6021_MODEL(int mode, int k, int& answer) { serve(kD21, kOpsD21, mode, k, answer); }
void REL51121_MODEL(int mode, int k, int& answer) { serve(kR21, kOpsR21, mode, k, answer); }
void CEY21_MODEL(int mode, int k, int& answer) { serve(kCEY21, kOpsCEY, mode, k, answer); }
void CEH40_MODEL(int mode, int k, int& answer) { serve(kCEH40, kOpsCEH, mode, k, answer); }
void CEX_68_78_MODEL(int mode, int k, int& answer) { serve(kCEX, kOpsCEX, mode, k, answer); }
void CEB_68_78_MODEL(int mode, int k, int& answer) { serve(kCEB, kOpsCEB, mode, k, answer); }

}  // namespace kelvora
