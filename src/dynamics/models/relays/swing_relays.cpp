// Out-of-step functions of numerical line relays, which tell a power swing
// from a fault by how long the apparent impedance takes between nested
// characteristics:
//   SEL311C-68/78  zone 6 and zone 5 quadrilaterals (blinders parallel to
//                  the line angle, top and bottom lines across it);
//   D60-68/78      outer, middle and inner characteristics, mho (a lens
//                  between a forward and a reverse reach, cut by blinders) or
//                  quadrilateral, in two- or three-step timing;
//   REL511-68/78   the speed of the apparent resistance as it enters an
//                  outer rectangle.
// The class a swing gets is announced (whether the distance unit would be
// blocked); SEL311C-68/78 and D60-68/78 then trip by their own sequence
// (leaving zone 5; the time spent inside the inner characteristic) whatever
// that class was.

#include <cmath>
#include <complex>
#include <string>

#include "core/messages.h"
#include "core/status.h"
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
using cplx = std::complex<double>;

using SwingType = NamedRelayType;


std::string i3(int v) { return rt::FMT_FIT("(I3)", v); }
void say(const SwingType& m, std::string_view kind, std::string_view text, int number) {
  MSG_LINE(std::string(kind) + "(" + m.tag + "): " + std::string(text) + i3(number));
}

bool read_swing(const SwingType& m, int mode) {
  if (!read_columns(m.cols, mode, m.type, "Protecao")) return false;
  PROT_REC& r = PROT_STAGED;
  return number_ok(r.number, m.tag) && bus_exists(r.bus1, m.tag) && bus_exists(r.bus2, m.tag) && link_branch(r);
}

// The line comparator on point P: angle into `angle`, true when the
// impedance lies on the origin's side of the line through P across P. It
// compares I P - V with I P, so no current holds nothing (and divides by
// nothing).
bool line(cplx p, cplx V, cplx I, double& angle) {
  angle = comparator_angle(I * p - V, I * p);
  return relaychar::comparator_passes(I * p - V, I * p, 90.0);
}

// ----------------------------------------------------------- SEL311C-68/78
enum : int {
  S_TREL,
  S_TBRK,
  S_OSTD,
  S_OSBD,
  S_TIMER,
  S_TP = 5,  // 4 x 4: TP(i, j) at S_TP + 4 (i - 1) + (j - 1)
  S_FWDRCA = 21,
  S_R1L6,
  S_R1R6,
  S_X1B6,
  S_X1T6,
  S_R1L5,
  S_R1R5,
  S_X1B5,
  S_X1T5,
  S_PTC,
  S_STC,
  S_PTP,
  S_STP,
  S_CP = 40,  // complex entries 1..8
};
enum : int { S_EOOST, S_ZONES, S_STATE };
constexpr Column kSCols[] = {
    {Col::Number},         {Col::Bus1},         {Col::Bus2},         {Col::Circuit},      {Col::Real, S_FWDRCA},
    {Col::Real, S_R1L6},   {Col::Real, S_R1R6}, {Col::Real, S_X1B6}, {Col::Real, S_X1T6}, {Col::Real, S_R1L5},
    {Col::Real, S_R1R5},   {Col::Real, S_X1B5}, {Col::Real, S_X1T5}, {Col::Real, S_OSTD}, {Col::Real, S_OSBD},
    {Col::Int, S_EOOST},   {Col::Real, S_TREL}, {Col::Real, S_TBRK}, {Col::Real, S_PTP},  {Col::Real, S_STP},
    {Col::Real, S_PTC},    {Col::Real, S_STC}};
constexpr const char* kSTitles[] = {"ID",   "Bus From", "Bus To", "Circuit", "FWD RCA", "R1L6",   "R1R6", "X1B6",
                                    "X1T6", "R1L5",     "R1R5",   "X1B5",    "X1T5",    "OSTD",   "OSBD", "EOOST",
                                    "Trelay", "Tbreaker", "PTP",  "STP",     "PTC",     "STC"};
constexpr const char* kSLabels[] = {"SEL311C-68/7", "R SEL311C-68", "X SEL311C-68", "TOP6 SEL311C",
                                    "BOT6 SEL311C", "RB6 SEL311C-", "LB6 SEL311C-", "TOP5 SEL311C",
                                    "BOT5 SEL311C", "RB5 SEL311C-", "LB5 SEL311C-", "DELAY1 SEL31"};
constexpr SwingType kSel{"SEL311C68", "SEL311C-68/78", 160, kSLabels, kSTitles, kSCols, S_TREL, S_PTC};
constexpr int kIdle = 0, kSwing = 9, kClassified = 99;

bool read_sel(const SwingType& m, int mode) {
  if (!read_swing(m, mode)) return false;
  PROT_REC& r = PROT_STAGED;
  nonneg(r.R[S_OSTD], m.tag, "OSTD", r.number);
  nonneg(r.R[S_OSBD], m.tag, "OSBD", r.number);
  if (r.I[S_EOOST] != 0 && r.I[S_EOOST] != 1) {
    say(m, "Error", "Definicao incorreta do parametro EOOST para protecao numero:", r.number);
    return false;
  }
  if (r.R[S_OSTD] > r.R[S_OSBD]) {
    say(m, "Error", "OSTD greater than OSBD para protecao numero:", r.number);
    return false;
  }
  return true;
}

void init_sel(const SwingType& m, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  r.I[S_STATE] = kIdle;
  r.I[S_ZONES] = 1;
  r.R[S_TIMER] = 0.0;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
  const double f = ct_factor(m, r), phi = r.R[S_FWDRCA];
  // Right blinders 1, 2; left 3, 4; top 5, 6; bottom 7, 8 (zone 6, zone 5).
  cput(r, S_CP + 0, relaychar::blinder_point(r.R[S_R1R6] * f, phi));
  cput(r, S_CP + 2, relaychar::blinder_point(r.R[S_R1R5] * f, phi));
  cput(r, S_CP + 4, relaychar::blinder_point(-r.R[S_R1L6] * f, phi));
  cput(r, S_CP + 6, relaychar::blinder_point(-r.R[S_R1L5] * f, phi));
  cput(r, S_CP + 8, at_angle(r.R[S_X1T6] * f, phi));
  cput(r, S_CP + 10, at_angle(r.R[S_X1T5] * f, phi));
  cput(r, S_CP + 12, at_angle(r.R[S_X1B6] * f, phi + 180.0));
  cput(r, S_CP + 14, at_angle(r.R[S_X1B5] * f, phi + 180.0));
}

// Zone i (1 = zone 6, 2 = zone 5) holds the impedance; its four angles into TP.
bool sel_zone(PROT_REC& r, int i, cplx V, cplx I) {
  const auto tp = static_cast<std::size_t>(S_TP + 4 * (i - 1));
  const int lines[4] = {i + 4, i + 6, i, i + 2};  // top, bottom, right, left
  bool in = true;
  for (int j = 0; j < 4; ++j) in = line(cget(r, S_CP + 2 * (lines[j] - 1)), V, I, r.R[tp + static_cast<std::size_t>(j)]) && in;
  return in;
}

void step_sel(const SwingType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  if (z.i2() <= 1.0e-4) return;
  const cplx V(z.vr, z.vi), I(z.ir, z.ii);
  const double h = step();
  // Zone 5 joins from the next step: the count is read once.
  const int n = r.I[S_ZONES];
  int& state = r.I[S_STATE];
  double& timer = r.R[S_TIMER];
  for (int i = 1; i <= n; ++i) {
    const bool in = sel_zone(r, i, V, I);
    if (IS_TRUE(r.tripped)) {
      timer = 0.0;
      continue;
    }
    if (i == 1) {
      // Leaving zone 6 only pauses the timer; the swing goes on from there.
      if (!in) continue;
      if (state == kIdle) {
        state = kSwing;
        r.I[S_ZONES] = 2;
        timer += h;
      } else if (state == kSwing) {
        timer += h;
      }
      continue;
    }
    if (in && state == kSwing) {
      if (timer >= r.R[S_OSBD]) {
        say(m, "Warning", "(Zone6-Zone5) Unidade de distancia bloqueada para protecao:", r.number);
      } else if (timer < r.R[S_OSTD]) {
        say(m, "Warning", "(Zone6-Zone5) Unidade de distancia nao bloqueada para protecao:", r.number);
      } else if (r.I[S_EOOST] == 1) {
        say(m, "Warning", "Sinal de trip gerado apos entrada na Zona 5 para protecao:", r.number);
        trip_branch(r, m.tag, trip_time(m, r));
      } else {
        say(m, "Warning", "Sinal de trip gerado apos saida da Zona 5 para protecao:", r.number);
      }
      state = kClassified;
    } else if (!in && state == kClassified) {
      // Whatever the class, the swing trips on its way out of zone 5.
      trip_branch(r, m.tag, trip_time(m, r));
    }
  }
}

double value_sel(const SwingType&, PROT_REC& r, int n) {
  if (n == 1 || n == 2) return impedance_channel(r, n + 1, 0.0);
  if (n >= 3 && n <= 10) return r.R[static_cast<std::size_t>(S_TP + n - 3)];
  return n == 11 ? r.R[S_TIMER] : 0.0;
}

// --------------------------------------------------------------- D60-68/78
enum : int {
  D_TREL,
  D_TBRK,
  D_TB = 2,   // T1..T4 at D_TB + 0..3
  D_TM = 8,   // DELAY1..4
  D_TP = 14,  // 4 x 4
  D_SUPV = 30,
  D_FWDREACH,
  D_REVREACH,
  D_FWDRCA,
  D_REVRCA,
  D_INNERLIM,
  D_MIDDLELIM,
  D_OUTERLIM,
  D_IRB,
  D_MRB,
  D_ORB,
  D_ILB,
  D_MLB,
  D_OLB,
  D_QFWDM,
  D_QFWDO,
  D_QREVM,
  D_QREVO,
  D_PTC,
  D_STC,
  D_PTP,
  D_STP,
  D_CP = 60,  // complex entries 1..12
};
enum : int { D_POWERSWING, D_PSMODE, D_NCHAR, D_STATE };
constexpr Column kDCols[] = {
    {Col::Number},          {Col::Bus1},            {Col::Bus2},            {Col::Circuit},
    {Col::ModelInt},        {Col::Int, D_POWERSWING}, {Col::Int, D_PSMODE}, {Col::Real, D_SUPV},
    {Col::Real, D_FWDREACH}, {Col::Real, D_REVREACH}, {Col::Real, D_FWDRCA}, {Col::Real, D_REVRCA},
    {Col::Real, D_INNERLIM}, {Col::Real, D_MIDDLELIM}, {Col::Real, D_OUTERLIM}, {Col::Real, D_IRB},
    {Col::Real, D_MRB},     {Col::Real, D_ORB},     {Col::Real, D_ILB},     {Col::Real, D_MLB},
    {Col::Real, D_OLB},     {Col::Real, D_QFWDM},   {Col::Real, D_QFWDO},   {Col::Real, D_QREVM},
    {Col::Real, D_QREVO},   {Col::Real, D_TB + 0},  {Col::Real, D_TB + 1},  {Col::Real, D_TB + 2},
    {Col::Real, D_TB + 3},  {Col::Real, D_TREL},    {Col::Real, D_TBRK},    {Col::Real, D_PTP},
    {Col::Real, D_STP},     {Col::Real, D_PTC},     {Col::Real, D_STC}};
constexpr const char* kDTitles[] = {
    "ID",           "Bus From",     "Bus To",       "Circuit",      "Mho/Qld",      "POWER SWING",  "PS MODE",
    "PS SUPV",      "FWD REACH",    "REV REACH",    "FWD RCA",      "REV RCA",      "INNER LIMIT",  "MIDDLE LIMIT",
    "OUTER LIMIT",  "INNER RGT BL", "MIDDLE RGT B", "OUTER RGT BL", "INNER LFT BL", "MIDDLE LFT B", "OUTER LFT BL",
    "QUAD FWD REA", "QUAD FWD REA", "QUAD REV REA", "QUAD REV REA", "T1",           "T2",           "T3",
    "T4",           "Trelay",       "Tbreaker",     "PTP",          "STP",          "PTC",          "STC"};
constexpr const char* kDLabels[] = {
    "D60-68/78",    "R D60-68/78",  "X D60-68/78",  "MHO1 D60-68/", "REA1 D60-68/", "REV1 D60-68/", "RB1 D60-68/7",
    "LB1 D60-68/7", "MHO2 D60-68/", "REA2 D60-68/", "REV2 D60-68/", "RB2 D60-68/7", "LB2 D60-68/7", "MHO3 D60-68/",
    "REA3 D60-68/", "REV3 D60-68/", "RB3 D60-68/7", "LB3 D60-68/7", "DELAY1 D60-6", "DELAY2 D60-6", "DELAY3 D60-6",
    "DELAY4 D60-6"};
constexpr SwingType kD60{"D6068", "D60-68/78", 155, kDLabels, kDTitles, kDCols, D_TREL, D_PTC};
// States: idle, swing under way, classified at the inner characteristic,
// early trip due, delayed trip armed.
constexpr int kDIdle = 0, kDSwing = 9, kDClassified = 999, kDEarly = 99, kDDelayed = 9999;

bool read_d60(const SwingType& m, int mode) {
  if (!read_swing(m, mode)) return false;
  PROT_REC& r = PROT_STAGED;
  const char* names[] = {"Timer1", "Timer2", "Timer3", "Timer4"};
  for (int j = 0; j < 4; ++j) {
    double& x = r.R[static_cast<std::size_t>(D_TB + j)];
    if (x < 0.0) {
      x = 0.0;
      say(m, "Status", std::string(names[j]) + " < 0 para protecao numero:", r.number);
    }
  }
  for (int f : {D_TREL, D_TBRK}) {
    double& x = r.R[static_cast<std::size_t>(f)];
    if (x < 0.0) {
      x = 0.0;
      say(m, "Status", std::string(f == D_TREL ? "Trelay" : "Tbreaker") + " < 0 para protecao numero:", r.number);
    }
  }
  if (r.model_int != 0 && r.model_int != 1) {
    say(m, "Error", "Definicao incorreta da caracteristica de protecao para protecao numero:", r.number);
    return false;
  }
  if (r.I[D_POWERSWING] != 0 && r.I[D_POWERSWING] != 1) {
    say(m, "Error", "Definicao incorreta do bloqueio da unidade de distancia para protecao numero:", r.number);
    return false;
  }
  if (r.I[D_PSMODE] != 2 && r.I[D_PSMODE] != 3) {
    say(m, "Error", "Definicao incorreta do modo de operacao de zonas para protecao numero:", r.number);
    return false;
  }
  return true;
}

void init_d60(const SwingType& m, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  r.I[D_STATE] = kDIdle;
  r.I[D_NCHAR] = 1;
  for (int j = 0; j < 4; ++j) r.R[static_cast<std::size_t>(D_TM + j)] = 0.0;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
  const double f = ct_factor(m, r), phi = r.R[D_FWDRCA];
  const bool quad = r.model_int == 1;
  auto cpi = [](int i) { return D_CP + 2 * (i - 1); };
  cput(r, cpi(1), relaychar::blinder_point(r.R[D_ORB] * f, phi));
  cput(r, cpi(2), relaychar::blinder_point(r.R[D_MRB] * f, phi));
  cput(r, cpi(3), relaychar::blinder_point(r.R[D_IRB] * f, phi));
  cput(r, cpi(4), relaychar::blinder_point(-r.R[D_OLB] * f, phi));
  cput(r, cpi(5), relaychar::blinder_point(-r.R[D_MLB] * f, phi));
  cput(r, cpi(6), relaychar::blinder_point(-r.R[D_ILB] * f, phi));
  cput(r, cpi(7), quad ? at_angle(r.R[D_QFWDO] * f, phi) : cplx{});
  cput(r, cpi(8), quad ? at_angle(r.R[D_QFWDM] * f, phi) : cplx{});
  cput(r, cpi(9), at_angle(r.R[D_FWDREACH] * f, phi));
  cput(r, cpi(10), quad ? at_angle(r.R[D_QREVO] * f, phi + 180.0) : cplx{});
  cput(r, cpi(11), quad ? at_angle(r.R[D_QREVM] * f, phi + 180.0) : cplx{});
  cput(r, cpi(12), at_angle(r.R[D_REVREACH] * f, (quad ? phi : r.R[D_REVRCA]) + 180.0));
}

// Characteristic i (1 outer, 2 middle, 3 inner) holds the impedance; its
// angles into TP.
bool d60_holds(PROT_REC& r, int i, cplx V, cplx I) {
  auto cpi = [&](int e) { return cget(r, D_CP + 2 * (e - 1)); };
  auto tp = [&](int row, int col) -> double& {
    return r.R[static_cast<std::size_t>(D_TP + 4 * (row - 1) + (col - 1))];
  };
  bool in = line(cpi(i), V, I, tp(i, 3));
  in = line(cpi(i + 3), V, I, tp(i, 4)) && in;
  if (r.model_int == 1) {
    in = line(cpi(i + 6), V, I, tp(i, 1)) && in;
    in = line(cpi(i + 9), V, I, tp(i, 2)) && in;
    return in;
  }
  // The lens (or circle) between the forward and the reverse reach points.
  const cplx zf = cpi(9), zr = cpi(12);
  const double lim = r.R[static_cast<std::size_t>(i == 1 ? D_OUTERLIM : i == 2 ? D_MIDDLELIM : D_INNERLIM)];
  tp(4, i) = comparator_angle(I * zf - V, V - I * zr);
  return relaychar::comparator_passes(I * zf - V, V - I * zr, lim) && in;
}

void d60_trip(const SwingType& m, PROT_REC& r) { trip_branch(r, m.tag, trip_time(m, r)); }

void step_d60(const SwingType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  // A negative supervision examines a branch without current too: nothing
  // contains it, and an armed delayed trip times on outside.
  if (z.i2() <= r.R[D_SUPV]) return;
  const cplx V(z.vr, z.vi), I(z.ir, z.ii);
  const double h = step();
  // A characteristic added in this step is examined from the next one.
  const int n = r.I[D_NCHAR], mode = r.I[D_PSMODE];
  int& state = r.I[D_STATE];
  double* tm = &r.R[D_TM];
  const double* tb = &r.R[D_TB];
  for (int i = 1; i <= n; ++i) {
    const bool in = d60_holds(r, i, V, I);
    if (IS_TRUE(r.tripped)) {
      for (int j = 0; j < 4; ++j) tm[j] = 0.0;
      continue;
    }
    if (!in) {
      // Only the armed delayed trip acts outside a characteristic: it
      // times on and trips outside the outer one. Nothing else resets.
      if (i == 1 && state == kDDelayed) {
        tm[3] += h;
        if (tm[3] > tb[3]) {
          say(m, "Status", "Sinal de trip gerado no modo \"delayed\" para protecao:", r.number);
          d60_trip(m, r);
        }
      }
      continue;
    }
    if (i == 1) {
      if (state == kDIdle && mode == 3) {
        r.I[D_NCHAR] = 2;
        tm[0] += h;
      } else if (state == kDIdle && mode == 2) {
        r.I[D_NCHAR] = 3;
        tm[0] += h;
        state = kDSwing;
      } else if (state == kDSwing && mode == 2) {
        tm[0] += h;
      } else if (state == kDDelayed) {
        tm[3] += h;
      }
    } else if (i == 2) {
      if (mode != 3) continue;
      r.I[D_NCHAR] = 3;
      if (state != kDClassified && state != kDDelayed) tm[1] += h;
      if (state == kDIdle) {
        const bool slow = tb[0] <= tm[0];
        say(m, "Status",
            std::string("(OUTER-MIDDLE) Unidade de distancia ") + (slow ? "bloqueada" : "nao bloqueada") +
                " para protecao:",
            r.number);
        state = kDSwing;
      }
    } else {
      if (state != kDDelayed) tm[2] += h;
      if (state == kDSwing) {
        const int k = mode == 2 ? 0 : 1;
        const bool slow = tb[k] <= tm[k];
        const char* pair =
            mode == 2 ? (slow ? "(OUTER-INEER)" : "(OUTER-INNER)") : (slow ? "(MIDDLE-INEER)" : "(MIDDLE-INNER)");
        say(m, "Status",
            std::string(pair) + " Unidade de distancia " + (slow ? "bloqueada" : "nao bloqueada") + " para protecao:",
            r.number);
        state = kDClassified;
      }
      // The classification only announces: the inner timer trips either way.
      if (tm[2] > tb[2]) {
        if (r.I[D_POWERSWING] == 0) {
          state = kDEarly;
          say(m, "Status", "Sinal de trip gerado no modo \"early\" para protecao:", r.number);
        } else {
          tm[3] += h;
          state = kDDelayed;
        }
      }
      if (state == kDEarly) d60_trip(m, r);
    }
  }
}

double value_d60(const SwingType&, PROT_REC& r, int n) {
  if (n == 1 || n == 2) return impedance_channel(r, n + 1, 0.0);
  if (n >= 3 && n <= 17) {
    const int i = (n - 3) / 5 + 1, j = (n - 3) % 5;  // j: 0 mho, 1 top, 2 bottom, 3 right, 4 left
    const int row = j == 0 ? 4 : i, col = j == 0 ? i : j;
    return r.R[static_cast<std::size_t>(D_TP + 4 * (row - 1) + (col - 1))];
  }
  return n >= 18 && n <= 21 ? r.R[static_cast<std::size_t>(D_TM + n - 18)] : 0.0;
}

// ------------------------------------------------------------ REL511-68/78
enum : int {
  E_T,
  E_TREL,
  E_TBRK,
  E_R1IN,
  E_X1IN,
  E_KR,
  E_KX,
  E_PTC,
  E_STC,
  E_PTP,
  E_STP,
  E_LIMIT,
  E_RATE,
  E_PREV = 14,
  E_PRES = 16,
  E_R1PU = 18,
  E_X1PU,
};
enum : int { E_FIRST };
constexpr Column kECols[] = {{Col::Number},       {Col::Bus1},         {Col::Bus2},        {Col::Circuit},
                             {Col::Real, E_R1IN}, {Col::Real, E_X1IN}, {Col::Real, E_KR},  {Col::Real, E_KX},
                             {Col::Real, E_T},    {Col::Real, E_TREL}, {Col::Real, E_TBRK}, {Col::Real, E_PTP},
                             {Col::Real, E_STP},  {Col::Real, E_PTC},  {Col::Real, E_STC}};
constexpr const char* kETitles[] = {"ID",     "Bus From", "Bus To", "Circuit", "R1in(ohm)", "X1in(ohm)", "KR(%)", "KX(%)",
                                    "T",      "Trelay",   "Tbreaker", "PTP",   "STP",       "PTC",       "STC"};
constexpr const char* kELabels[] = {"REL511-68/78", "R REL511-68/", "X REL511-68/", "Vimp REL511-", "Vlim REL511-"};
constexpr SwingType kRel{"REL51168", "REL511-68/78", 161, kELabels, kETitles, kECols, E_TREL, E_PTC};

bool read_rel(const SwingType& m, int mode) {
  if (!read_swing(m, mode)) return false;
  PROT_REC& r = PROT_STAGED;
  nonneg(r.R[E_T], m.tag, "T", r.number);
  nonneg(r.R[E_TREL], m.tag, "Trelay", r.number);
  nonneg(r.R[E_TBRK], m.tag, "Tbreaker", r.number);
  return true;
}

void init_rel(const SwingType& m, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  r.I[E_FIRST] = 0;
  cput(r, E_PREV, 0.0);
  cput(r, E_PRES, 0.0);
  r.R[E_RATE] = 0.0;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
  const double f = ct_factor(m, r);
  r.R[E_R1PU] = r.R[E_R1IN] * f;
  r.R[E_X1PU] = r.R[E_X1IN] * f;
  // The speed of a swing that crosses from the outer to the inner rectangle
  // in T; with T = 0 no swing is too fast.
  const double span = r.R[E_R1PU] * (r.R[E_KR] / 100.0 - 1.0);
  r.R[E_LIMIT] = r.R[E_T] > 0.0 ? span / r.R[E_T] : HUGE_VAL;
}

void step_rel(const SwingType& m, PROT_REC& r, int&) {
  const BranchEnd z = branch_end(r);
  double R = 0.0, X = 0.0;
  if (z.ir != 0.0 || z.ii != 0.0) {
    R = z.r();
    X = z.x();
    if (r.I[E_FIRST] == 0) {
      r.I[E_FIRST] = 1;
    } else {
      cput(r, E_PREV, cget(r, E_PRES));
    }
    cput(r, E_PRES, {R, X});
  }
  if (z.i2() <= 1.0e-4 || IS_TRUE(r.tripped)) return;
  const double kr = r.R[E_KR] / 100.0 * r.R[E_R1PU], kx = r.R[E_KX] / 100.0 * r.R[E_X1PU];
  if (!relaychar::rectangle_holds(kr, kx, {R, X})) return;
  const double rate = std::fabs(r.R[E_PREV] - R) / step();
  r.R[E_RATE] = rate;
  if (rate > r.R[E_LIMIT]) {
    say(m, "Warning", "(Zout-Zin) Unidade de distancia nao bloqueada para protecao:", r.number);
    r.tripped = L_TRUE;
    return;
  }
  say(m, "Warning", "(Zout-Zin) Unidade de distancia bloqueada para protecao:", r.number);
  trip_branch(r, m.tag, trip_time(m, r));
}

double value_rel(const SwingType&, PROT_REC& r, int n) {
  if (n == 1 || n == 2) return impedance_channel(r, n + 1, 0.0);
  return n == 3 ? r.R[E_RATE] : n == 4 ? r.R[E_LIMIT] : 0.0;
}

// Their settings are converted by the CT and VT ratings: each reader ends
// with their check.
constexpr RelayOps<SwingType> kOpsSel{read_rated<read_sel>, format_named, init_sel, step_sel, value_sel};
constexpr RelayOps<SwingType> kOpsD60{read_rated<read_d60>, format_named, init_d60, step_d60, value_d60};
constexpr RelayOps<SwingType> kOpsRel{read_rated<read_rel>, format_named, init_rel, step_rel, value_rel};

}  // namespace

void SEL311C_68_78_MODEL(int mode, int k, int& answer) { serve(kSel, kOpsSel, mode, k, answer); }
void D60_68_78_MODEL(int mode, int k, int& answer) { serve(kD60, kOpsD60, mode, k, answer); }
void REL511_68_78_MODEL(int mode, int k, int& answer) { serve(kRel, kOpsRel, mode, k, answer); }

}  // namespace kelvora
