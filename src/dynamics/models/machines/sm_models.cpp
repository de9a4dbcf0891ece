#include "dynamics/models/machines/sm_models.h"

#include "dynamics/models/machines/sm01.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/registry/net_refresh.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

// Tolerance of the saturation iterations of SM03 and SM05 at initialisation,
// and the passes they may take towards it once the usual tolerance is met.
constexpr double kTightTolerance = 1e-11;
constexpr int kTightPasses = 200;

// ------------------------------------------------------------------ parameter lines

// How a value of the parameter line is stored.
enum class Kind {
  REACT,  // (x + Xt) x Scale
  RA,     // x Scale
  BASE,   // MVA of one unit, 0 the system base
  H,      // 2H / Scale
  D,      // D / Scale
  TIME,   // as read, then at least 0.001
  RAW,    // as read
};

struct Param {
  const char* title;  // editor title
  const char* name;   // 4-character name of the check messages
  double MAQ_REC::*field;
  Kind kind;
};

struct Pair {
  const char* a;
  const char* b;
};

// The parameter line's values in the units of the file.
using Values = std::array<double, 18>;

struct Model;
using RowsFn = void (*)(int slot);
using ResidualFn = void (*)(int slot, int& arg);
using InitFn = void (*)(int slot, int n, int& arg);
using CoeffFn = void (*)(MAQ_REC& m);
using PrepareFn = void (*)(Values& v);

struct Model {
  const char* keyword;
  const char* tag;  // keyword blank-padded to 8
  int type;
  int nstates;
  std::span<const Param> params;
  std::span<const char* const> nonneg;
  std::span<const char* const> minimum;
  std::span<const Pair> not_greater;
  bool d_floor;        // damping raised to 0.001 on the system base
  bool exp_fit;        // the line gives S(1.0) and S(1.2), fitted to an exponential
  bool lp_shaft;       // a negative governor type makes a low-pressure shaft
  bool line1_slash;    // line 1 is written with " /"
  // Line 1 names the exciter, stabiliser, limiters and transducer; without
  // them it holds bus, governor, unit and name, and the machine has no exciter.
  bool controllers;
  CoeffFn coeffs;
  InitFn init;
  RowsFn rows;
  ResidualFn residual;
  PrepareFn prepare = nullptr;  // on the values read, before their checks
  CoeffFn finish = nullptr;     // on the record, once the values are stored
};

// ------------------------------------------------------------------ frame quantities

// The machine's speed, angle, currents and bus voltage in both frames, with
// the speed factor of the frequency-dependent option (wt = w when it is on).
struct Frame {
  double w, delta, id, iq, vr, vi, vd, vq, ir, ii, pe;
  double wt;  // w with the option, 1 without
  double f;   // 1 with the option, 0 without (factor of the w derivatives)
};

Frame frame_of(const MAQ_REC& m, bool speed_option) {
  const Table<double>& y = TDS_YN();
  Frame fr{};
  fr.w = y[m.AnglePos - 1];
  fr.delta = y[m.AnglePos];
  fr.id = y[m.CurrentPos];
  fr.iq = y[m.CurrentPos + 1];
  const int k = m.BusIndex;
  fr.vr = TDS_VN()[2 * k - 1];
  fr.vi = TDS_VN()[2 * k];
  ROTATE_BY_MINUS_ANGLE(fr.delta, fr.vr, fr.vi, fr.vd, fr.vq);
  ROTATE_BY_ANGLE(fr.delta, fr.id, fr.iq, fr.ir, fr.ii);
  fr.pe = fr.vd * fr.id + fr.vq * fr.iq + m.Ra * (fr.id * fr.id + fr.iq * fr.iq);
  const bool on = speed_option && PRM_SGEN_FREQ;
  fr.wt = on ? fr.w : 1.0;
  fr.f = on ? 1.0 : 0.0;
  MACH_WORK_REC& w = MACH_WORK;
  w.WorkFirstState = m.FirstState;
  w.WorkCurrentPos = m.IdPos;
  w.WorkDelta = fr.delta;
  w.WorkId = fr.id;
  w.WorkIq = fr.iq;
  w.WorkVd = fr.vd;
  w.WorkVq = fr.vq;
  return fr;
}

// Saturation S(x) of the current machine and the slope SatB S(x), kept
// also where the exponent is capped (S is flat there, but a zero slope would
// let Newton steps run on along the capped branch).
void exp_sat(double x, double& s, double& ds) {
  const MAQ_REC& m = MACH_CURRENT();
  s = SGEN_SAT_EXP(x);
  ds = m.SatB * s;
}

// The exact slope of the capped function: zero once the exponent passes the
// cap (or is not a number).
double capped_slope(double x, double ds) { return (x - 0.8) * MACH_CURRENT().SatB <= 10.0 ? ds : 0.0; }

const Model& model_of(int type);

// A negative governor type makes the machine the low-pressure shaft of the
// machine in the slot before it, for the models that have one; the others
// keep the power they started with.
bool low_pressure_shaft(int slot, const MAQ_REC& m) {
  return m.GovType < 0 && slot > 1 && m.SmType >= SM01_TYPE && m.SmType <= SM05_TYPE && model_of(m.SmType).lp_shaft;
}

// The speed row and the angle row. The air-gap power enters the speed row
// written with the stator equations: its derivatives at the machine's flux
// columns, then the speed entry dw, then those at Id and Iq, each times k,
// between the low-pressure shaft's entries and the governor's. Written so,
// the row has no rotor-angle or bus-voltage entries; it differs from the
// derivatives of vd id + vq iq + Ra (id^2 + iq^2) by Iq and Id times the
// stator rows, so the linearisation with the stator equations eliminated
// is the same. `linear` is the flag of the angle row's constant entries.
void speed_row(int slot, const MAQ_REC& m, double k, double dw, double gov_coef, int linear) {
  if (low_pressure_shaft(slot, m)) {
    double c = k;
    REGV_MODEL_EQUATIONS(61, slot - 1, c);
  }
  MACH_PE_FLUX_ENTRIES(k);
  TDS_JAC_PUT(m.AnglePos - 1, 0, dw);
  MACH_PE_CURRENT_ENTRIES(k);
  if (m.GovType >= 1) {
    double c = gov_coef;
    REGV_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, c);
  }
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(m.AnglePos - 1, linear, MACH_OMEGA0);
  TDS_JAC_PUT(m.AnglePos, linear, 0.0);
  TDS_JAC_END_ROW();
}

// Derivative of (Pm - Pe)/w with respect to w under the option, with Pm and
// Pe as the last residual pass stored them; below 0.1 pu speed a bounded
// stand-in keeps the row finite.
double torque_slope(const MAQ_REC& m, const Frame& fr) {
  if (fr.f == 0.0) return 0.0;
  return fr.w >= 0.1 ? -(m.Pm - m.Pe) / (fr.w * fr.w) : -10.0 * (m.Pm - m.Pe);
}

// The exciter's output column in the field row being built.
void exciter_entry(int slot) {
  double one = 1.0;
  AVR_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, one);
}

// Mechanical power and field voltage from the companions (mode 7).
void companions_out(int slot, const MAQ_REC& m, bool exciter = true) {
  double zero = 0.0;
  if (exciter) AVR_MODEL_EQUATIONS(7, slot, zero);
  if (m.GovType >= 1) {
    REGV_MODEL_EQUATIONS(7, slot, zero);
  } else if (low_pressure_shaft(slot, m)) {
    REGV_MODEL_EQUATIONS(71, slot - 1, zero);
  }
}

// The machine's variables from n on, with their time constants: the
// model's own, then the frame's speed, angle, Id and Iq, which end the list.
template <std::size_t N>
void start_states(MAQ_REC& m, int n, const double (&values)[N], const double (&ts)[N], int& arg) {
  for (int k = 0; k < static_cast<int>(N); ++k) {
    TDS_YN()[n + k] = values[k];
    TDS_SET_TIME_CONSTANT(n + k, ts[k]);
  }
  const int count = static_cast<int>(N);
  m.AnglePos = n + count - 3;
  m.CurrentPos = n + count - 2;
  arg = n + count;
}

// ------------------------------------------------------------------ SM01

constexpr Param kSm01[] = {
    {"Xld(pu)", "Xld ", &MAQ_REC::Xld, Kind::REACT},      {"Ra(pu)", "Ra  ", &MAQ_REC::Ra, Kind::RA},
    {"Base(MVA)", "Base", &MAQ_REC::MvaBase, Kind::BASE}, {"Xt(pu)", "Xt  ", &MAQ_REC::Xt, Kind::RAW},
    {"H(MW/MVA.s)", "H   ", &MAQ_REC::TwoH, Kind::H},     {"D(pu/pu)", "D   ", &MAQ_REC::D, Kind::D},
};
constexpr const char* kSm01Nonneg[] = {"Xt  "};
constexpr const char* kSm01Min[] = {"Xld "};

// A zero reactance stands for the smallest one, without a message.
void sm01_prepare(Values& v) {
  if (v[0] == 0.0) v[0] = 0.001;
}
// One reactance behind the voltage in both axes.
void sm01_finish(MAQ_REC& m) { m.Xq = m.Xld; }
void sm01_coeffs(MAQ_REC&) {}

void sm01_init(int slot, int n, int& arg) {
  MAQ_REC& m = MAQ[slot];
  const MACH_WORK_REC& w = MACH_WORK;
  const double eq = m.Ra * w.WorkIq + w.WorkVq + m.Xq * w.WorkId;
  m.Efd = m.Ifd = eq;
  const double values[] = {1.0, w.WorkDelta, w.WorkId, w.WorkIq};
  const double ts[] = {m.TwoH, 1.0, 0.0, 0.0};
  start_states(m, n, values, ts, arg);
}

// Rows of the speed, angle and stator equations; the angle row's constant
// entries are formed by the engine.
void sm01_rows(int slot) {
  const MAQ_REC& m = MAQ[slot];
  const Frame f = frame_of(m, false);
  const int ang = m.AnglePos, cur = m.CurrentPos;
  const double x = m.Xq;
  speed_row(slot, m, 1.0, -m.D - m.Pm / (f.w * f.w), 1.0 / f.w, 1);
  TDS_JAC_PUT(ang, 0, f.vd);
  TDS_JAC_PUT(cur, 1, -x);
  TDS_JAC_PUT(cur + 1, 1, -m.Ra);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(ang, 0, -f.vq);
  TDS_JAC_PUT(cur, 1, -m.Ra);
  TDS_JAC_PUT(cur + 1, 1, x);
  TDS_JAC_END_ROW();
}

void sm01_residual(int slot, int&) {
  MAQ_REC& m = MAQ[slot];
  const Frame f = frame_of(m, false);
  companions_out(slot, m, false);
  Table<double>& F = TDS.F;
  const int first = m.FirstState;
  F[first] += (1.0 - f.w) * m.D + m.Pm / f.w - m.Pe;
  F[first + 1] -= SGEN_ISLAND_OMEGA();
  F[first + 2] += m.Efd - f.vq;
  F[first + 3] -= f.vd;
}

// ------------------------------------------------------------------ SM02

constexpr Param kSm02[] = {
    {"Xd(pu)", "Xd  ", &MAQ_REC::Xd, Kind::REACT},          {"Xld(pu)", "Xld ", &MAQ_REC::Xld, Kind::REACT},
    {"Xq(pu)", "Xq  ", &MAQ_REC::Xq, Kind::REACT},          {"Ra(pu)", "Ra  ", &MAQ_REC::Ra, Kind::RA},
    {"Base(MVA)", "Base", &MAQ_REC::MvaBase, Kind::BASE},   {"Xl(pu)", "Xl  ", &MAQ_REC::Xl, Kind::REACT},
    {"Xt(pu)", "Xt  ", &MAQ_REC::Xt, Kind::RAW},            {"Tld(s)", "Tld ", &MAQ_REC::Tld, Kind::TIME},
    {"H(MW/MVA.s)", "H   ", &MAQ_REC::TwoH, Kind::H},       {"D(pu/pu)", "D   ", &MAQ_REC::D, Kind::D},
    {"Ag", "Ag  ", &MAQ_REC::SatA, Kind::RAW},              {"Bg", "Bg  ", &MAQ_REC::SatB, Kind::RAW},
};
constexpr const char* kSm02Nonneg[] = {"Xt  ", "Xl  "};
constexpr const char* kSm02Min[] = {"Xd  ", "Xld ", "Xq  "};
constexpr Pair kSm02Pairs[] = {{"Xq  ", "Xd  "}, {"Xld ", "Xq  "}};

void sm02_coeffs(MAQ_REC& m) { m.KdPlus1 = m.Xd - m.Xld; }

void sm02_init(int slot, int n, int& arg) {
  MAQ_REC& m = MAQ[slot];
  const MACH_WORK_REC& w = MACH_WORK;
  double se = 0.0, ds = 0.0;
  const double eq = w.WorkVq + m.Ra * w.WorkIq + m.Xld * w.WorkId;
  exp_sat(eq, se, ds);
  m.Efd = m.Ifd = se + m.KdPlus1 * w.WorkId + eq;
  const double values[] = {eq, 1.0, w.WorkDelta, w.WorkId, w.WorkIq};
  const double ts[] = {m.Tld, m.TwoH, 1.0, 0.0, 0.0};
  start_states(m, n, values, ts, arg);
}

void sm02_rows(int slot) {
  const MAQ_REC& m = MAQ[slot];
  const Frame fr = frame_of(m, false);
  const int n = m.FirstState;
  const double eq = TDS_YN()[n];
  double se = 0.0, ds = 0.0;
  exp_sat(eq, se, ds);
  TDS_JAC_PUT(n, 0, -1.0 - ds);
  TDS_JAC_PUT(m.CurrentPos, 0, -m.KdPlus1);
  exciter_entry(slot);
  TDS_JAC_END_ROW();
  speed_row(slot, m, 1.0, -m.D, 1.0, 0);
  TDS_JAC_PUT(n, 0, 1.0);
  TDS_JAC_PUT(m.AnglePos, 0, fr.vd);
  TDS_JAC_PUT(m.CurrentPos, 0, -m.Xld);
  TDS_JAC_PUT(m.CurrentPos + 1, 0, -m.Ra);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(m.AnglePos, 0, -fr.vq);
  TDS_JAC_PUT(m.CurrentPos, 0, -m.Ra);
  TDS_JAC_PUT(m.CurrentPos + 1, 0, m.Xq);
  TDS_JAC_END_ROW();
}

void sm02_residual(int slot, int&) {
  MAQ_REC& m = MAQ[slot];
  const Frame fr = frame_of(m, false);
  const int n = m.FirstState;
  Table<double>& F = TDS.F;
  const double eq = TDS_YN()[n];
  double se = 0.0, ds = 0.0;
  exp_sat(eq, se, ds);
  companions_out(slot, m);
  F[n] += m.Efd - se - eq - m.KdPlus1 * fr.id;
  m.Ifd = eq + se + m.KdPlus1 * fr.id;
  F[n + 1] += m.Pm - fr.pe + m.D * (1.0 - fr.w);
  F[n + 2] += MACH_OMEGA0 * fr.w - SGEN_ISLAND_OMEGA();
  F[n + 3] += eq - m.Xld * fr.id - m.Ra * fr.iq - fr.vq;
  F[n + 4] += -m.Ra * fr.id + m.Xq * fr.iq - fr.vd;
}

// ------------------------------------------------------------------ SM04

constexpr Param kSm04[] = {
    {"Xd(pu)", "Xd  ", &MAQ_REC::Xd, Kind::REACT},         {"Xld(pu)", "Xld ", &MAQ_REC::Xld, Kind::REACT},
    {"Xlld(pu)", "Xlld", &MAQ_REC::Xlld, Kind::REACT},     {"Xq(pu)", "Xq  ", &MAQ_REC::Xq, Kind::REACT},
    {" ", "Xlq ", &MAQ_REC::Xlq, Kind::RAW},               {"Xllq(pu)", "Xllq", &MAQ_REC::Xllq, Kind::REACT},
    {"Ra(pu)", "Ra  ", &MAQ_REC::Ra, Kind::RA},            {"Base(MVA)", "Base", &MAQ_REC::MvaBase, Kind::BASE},
    {"Xl(pu)", "Xl  ", &MAQ_REC::Xl, Kind::REACT},         {"Xt(pu)", "Xt  ", &MAQ_REC::Xt, Kind::RAW},
    {"Tld(s)", "Tld ", &MAQ_REC::Tld, Kind::TIME},         {"Tlld(s)", "Tlld", &MAQ_REC::Tlld, Kind::TIME},
    {" ", "Tlq ", &MAQ_REC::Tlq, Kind::RAW},               {"H(MW/MVA.s)", "H   ", &MAQ_REC::TwoH, Kind::H},
    {"D(pu/pu)", "D   ", &MAQ_REC::D, Kind::D},            {"Tllq(s)", "Tllq", &MAQ_REC::Tllq, Kind::TIME},
    {"Ag", "Ag  ", &MAQ_REC::SatA, Kind::RAW},             {"Bg", "Bg  ", &MAQ_REC::SatB, Kind::RAW},
};
constexpr const char* kSubNonneg[] = {"Xt  ", "Xl  "};
constexpr const char* kSm04Min[] = {"Xd  ", "Xld ", "Xlld", "Xq  ", "Xllq"};
constexpr Pair kSubPairs[] = {{"Xl  ", "Xlld"}, {"Xl  ", "Xllq"}, {"Xq  ", "Xd  "},
                              {"Xld ", "Xq  "}, {"Xllq", "Xld "}, {"Xlld", "Xllq"}};

void bus_message(const char* format, const MAQ_REC& m) {
  if (detail()) MSG_FORMAT_LINE(format, {EXTNUM_TO_TEXT(m.Bus)});
}

void sm04_coeffs(MAQ_REC& m) {
  const double g = m.Xld - m.Xl;
  if (std::abs(g) < 1e-9) {
    bus_message("('Error(SM04): Xl = Xld at bus ',A9)", m);
    DYN_STATUS = status::MODEL_INIT_FAILED;
  } else {
    m.Kd1 = (m.Xlld - m.Xl) / g;
    m.Kd2 = (m.Xld - m.Xlld) / g;
    m.Kd = (m.Xd - m.Xld) * (m.Xld - m.Xlld) / (g * g);
    if (g < 0.0) bus_message("('Warning(SM04): Xl > Xld at bus ',A9)", m);
  }
  m.XldMinusXl = g;
  m.KdPlus1 = m.Kd + 1.0;
  m.Cd = (m.Xd - m.Xld) - g * m.Kd;
  m.XqDiff = m.Xq - m.Xllq;
}

void sm04_init(int slot, int n, int& arg) {
  MAQ_REC& m = MAQ[slot];
  const MACH_WORK_REC& w = MACH_WORK;
  const double eq = w.WorkVq + m.Ra * w.WorkIq + m.Xld * w.WorkId;
  const double kd = eq - m.XldMinusXl * w.WorkId;
  const double qq = w.WorkVd + m.Ra * w.WorkId - m.Xllq * w.WorkIq;
  double se = 0.0, ds = 0.0;
  exp_sat(eq, se, ds);
  m.Efd = m.Ifd = se + m.Cd * w.WorkId + m.KdPlus1 * eq - m.Kd * kd;
  const double values[] = {eq, kd, qq, 1.0, w.WorkDelta, w.WorkId, w.WorkIq};
  const double ts[] = {m.Tld, m.Tlld, m.Tllq, m.TwoH, 1.0, 0.0, 0.0};
  start_states(m, n, values, ts, arg);
}

// The row of the d-axis damper flux of the subtransient models (it follows
// E'q less the leakage drop of Id), after their field row. Like every flux
// row it has no speed column, the speed option set or not: the speed enters
// the linearisation through the stator and speed rows only.
void damper_d_row(const MAQ_REC& m, const Frame& fr) {
  const int n = m.FirstState, id = m.CurrentPos;
  TDS_JAC_PUT(n, 0, 1.0);
  TDS_JAC_PUT(n + 1, 0, -1.0);
  TDS_JAC_PUT(id, 0, -m.XldMinusXl * fr.wt);
  TDS_JAC_END_ROW();
}

// The speed and angle rows and the two stator rows of the subtransient
// models: the d-axis subtransient flux from E'q and the damper flux, the
// q-axis one from the given flux columns and coefficients, and X''d, X''q
// carried with the speed.
void subtransient_stator_rows(int slot, const MAQ_REC& m, const Frame& fr,
                              std::initializer_list<std::pair<int, double>> q_flux) {
  const int n = m.FirstState, ws = m.AnglePos - 1, id = m.CurrentPos, iq = id + 1;
  const double k = 1.0 / fr.wt;
  speed_row(slot, m, k, -m.D + torque_slope(m, fr), k, 0);
  TDS_JAC_PUT(n, 0, m.Kd1);
  TDS_JAC_PUT(n + 1, 0, m.Kd2);
  TDS_JAC_PUT(ws, 0, -m.Xlld * fr.id * fr.f);
  TDS_JAC_PUT(m.AnglePos, 0, fr.vd);
  TDS_JAC_PUT(id, 0, -m.Xlld * fr.wt);
  TDS_JAC_PUT(iq, 0, -m.Ra);
  TDS_JAC_END_ROW();
  for (const auto& [col, coef] : q_flux) TDS_JAC_PUT(col, 0, coef);
  TDS_JAC_PUT(ws, 0, m.Xllq * fr.iq * fr.f);
  TDS_JAC_PUT(m.AnglePos, 0, -fr.vq);
  TDS_JAC_PUT(id, 0, -m.Ra);
  TDS_JAC_PUT(iq, 0, m.Xllq * fr.wt);
  TDS_JAC_END_ROW();
}

void sm04_rows(int slot) {
  const MAQ_REC& m = MAQ[slot];
  const Frame fr = frame_of(m, true);
  if (fr.f != 0.0 && m.GovType >= 1) {
    // The torque slope of the speed row takes the governor's present output.
    double zero = 0.0;
    REGV_MODEL_EQUATIONS(7, slot, zero);
  }
  const int n = m.FirstState, id = m.CurrentPos, iq = id + 1;
  const double eq = TDS_YN()[n];
  double se = 0.0, ds = 0.0;
  exp_sat(eq, se, ds);
  // Row E'q: its first three entries are the negated field-current derivatives.
  TDS_JAC_PUT(n, 0, -(m.KdPlus1 + capped_slope(eq, ds)));
  TDS_JAC_PUT(n + 1, 0, m.Kd);
  TDS_JAC_PUT(id, 0, -m.Cd * fr.wt);
  exciter_entry(slot);
  TDS_JAC_END_ROW();
  damper_d_row(m, fr);
  TDS_JAC_PUT(n + 2, 0, -1.0);
  TDS_JAC_PUT(iq, 0, m.XqDiff * fr.wt);
  TDS_JAC_END_ROW();
  subtransient_stator_rows(slot, m, fr, {{n + 2, 1.0}});
}

void sm04_residual(int slot, int&) {
  MAQ_REC& m = MAQ[slot];
  const Frame fr = frame_of(m, true);
  const int n = m.FirstState;
  const Table<double>& y = TDS_YN();
  Table<double>& F = TDS.F;
  const double eq = y[n], kd = y[n + 1], qq = y[n + 2];
  double se = 0.0, ds = 0.0;
  exp_sat(eq, se, ds);
  companions_out(slot, m);
  F[n] += m.Efd - se - m.KdPlus1 * eq + m.Kd * kd - m.Cd * fr.wt * fr.id;
  m.Ifd = m.KdPlus1 * eq - m.Kd * kd + m.Cd * fr.wt * fr.id + se;
  F[n + 1] += eq - kd - m.XldMinusXl * fr.wt * fr.id;
  F[n + 2] += -qq + m.XqDiff * fr.wt * fr.iq;
  F[n + 3] += (m.Pm - fr.pe) / fr.wt + m.D * (1.0 - fr.w);
  F[n + 4] += MACH_OMEGA0 * fr.w - SGEN_ISLAND_OMEGA();
  F[n + 5] += m.Kd1 * eq + m.Kd2 * kd - m.Ra * fr.iq - m.Xlld * fr.wt * fr.id - fr.vq;
  F[n + 6] += qq - m.Ra * fr.id + m.Xllq * fr.wt * fr.iq - fr.vd;
}

// ------------------------------------------------------------------ SM03

constexpr Param kSm03[] = {
    {"Xd(pu)", "Xd  ", &MAQ_REC::Xd, Kind::REACT},         {"Xld(pu)", "Xld ", &MAQ_REC::Xld, Kind::REACT},
    {"Xq(pu)", "Xq  ", &MAQ_REC::Xq, Kind::REACT},         {"Xlq(pu)", "Xlq ", &MAQ_REC::Xlq, Kind::REACT},
    {"Ra(pu)", "Ra  ", &MAQ_REC::Ra, Kind::RA},            {"Base(MVA)", "Base", &MAQ_REC::MvaBase, Kind::BASE},
    {"Xl(pu)", "Xl  ", &MAQ_REC::Xl, Kind::REACT},         {"Xt(pu)", "Xt  ", &MAQ_REC::Xt, Kind::RAW},
    {"Tld(s)", "Tld ", &MAQ_REC::Tld, Kind::TIME},         {"Tlq(s)", "Tlq ", &MAQ_REC::Tlq, Kind::TIME},
    {"H(MW/MVA.s)", "H   ", &MAQ_REC::TwoH, Kind::H},      {"D(pu/pu)", "D   ", &MAQ_REC::D, Kind::D},
    {"Ag", "Ag  ", &MAQ_REC::SatA, Kind::RAW},             {"Bg", "Bg  ", &MAQ_REC::SatB, Kind::RAW},
};
constexpr const char* kSm03Min[] = {"Xd  ", "Xld ", "Xq  ", "Xlq "};
constexpr Pair kSm03Pairs[] = {{"Xl  ", "Xld "}, {"Xl  ", "Xlq "}, {"Xq  ", "Xd  "},
                               {"Xld ", "Xq  "}, {"Xld ", "Xlq "}, {"Xlq ", "Xq  "}};

// Saturation of SM03 on the transient EMF: E' and Sr = S(E')/E'. The
// Jacobian and the start hold E' at 1e-5 or more; the residuals take it as
// it stands, but for no flux at all, where Sr E' would be 0/0 (the floor
// then gives the term 0).
void sm03_sat(double eq, double ed, double& e, double& sr, bool floored = true) {
  const double h = std::hypot(eq, ed);
  e = floored || h == 0.0 ? std::max(h, 0.00001) : h;
  sr = SGEN_SAT_EXP(e) / e;
}

void sm03_coeffs(MAQ_REC& m) {
  m.KdPlus1 = m.Xd - m.Xld;
  m.Kd = m.Xq - m.Xlq;
  if (m.Xd - m.Xl > 0.0) m.Cd = (m.Xq - m.Xl) / (m.Xd - m.Xl);
}

void sm03_init(int slot, int n, int& arg) {
  MAQ_REC& m = MAQ[slot];
  const MACH_WORK_REC& w = MACH_WORK;
  const int b = m.BusIndex;
  double s0 = SGEN_SAT_EXP(MACH_AIRGAP_VOLTAGE(b));
  double eq = 0.0, ed = 0.0, e = 0.0, s = 0.0;
  double old_id = 10000.0, old_iq = 10000.0;
  for (int k = 1;; ++k) {
    ed = m.Ra * w.WorkId + w.WorkVd - m.Xlq * w.WorkIq;
    eq = m.Xld * w.WorkId + w.WorkVq + m.Ra * w.WorkIq;
    e = std::hypot(ed, eq);
    s = SGEN_SAT_EXP(e);
    const double gq = e > 0.0 ? ed * m.Cd * s / e : 0.0;
    // Iterating on to a tight tolerance, on the saturation and on the rotor
    // position it moves (the currents), leaves no residue that would make an
    // undisturbed run drift; the usual tolerance on S still decides failure.
    const double change = std::abs(s0 - s);
    const double moved = std::max(std::abs(old_id - w.WorkId), std::abs(old_iq - w.WorkIq));
    if (change < kTightTolerance && moved < kTightTolerance) break;
    const bool loose = change < 0.000001;
    if ((k > 30 && !loose) || k > kTightPasses || s > 10000.0) {
      if (!loose) SGEN_SAT_INIT_FAILED(m.Bus);
      break;
    }
    s0 = s;
    old_id = w.WorkId;
    old_iq = w.WorkIq;
    MACH_INIT_FROM_PF(b, gq, true);
  }
  m.Efd = m.Ifd = (e > 0.0 ? s / e + 1.0 : 1.0) * eq + (m.Xd - m.Xld) * w.WorkId;
  const double values[] = {eq, ed, 1.0, w.WorkDelta, w.WorkId, w.WorkIq};
  const double ts[] = {m.Tld, m.Tlq, m.TwoH, 1.0, 0.0, 0.0};
  start_states(m, n, values, ts, arg);
}

void sm03_rows(int slot) {
  const MAQ_REC& m = MAQ[slot];
  const Frame fr = frame_of(m, false);
  const int n = m.FirstState, id = m.CurrentPos, iq = id + 1;
  const double eq = TDS_YN()[n], ed = TDS_YN()[n + 1];
  double e = 0.0, sr = 0.0;
  sm03_sat(eq, ed, e, sr);
  // d(Sr x)/dy = Sr [x = y] + k x y with k = (SatB - 1) Sr / E', which is
  // the slope of Sr over E' divided by E' at E' = 1 only; the q-axis share
  // is taken from the reactances as they stand (the stored one where they
  // give none).
  const double k = (m.SatB - 1.0) * sr / e;
  const double kr = m.Xd != m.Xl ? (m.Xq - m.Xl) / (m.Xd - m.Xl) : m.Cd;
  TDS_JAC_PUT(n, 0, -1.0 - sr - k * eq * eq);
  TDS_JAC_PUT(n + 1, 0, -k * eq * ed);
  TDS_JAC_PUT(id, 0, -m.KdPlus1);
  exciter_entry(slot);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n, 0, -kr * k * ed * eq);
  TDS_JAC_PUT(n + 1, 0, -1.0 - kr * (sr + k * ed * ed));
  TDS_JAC_PUT(iq, 0, m.Kd);
  TDS_JAC_END_ROW();
  speed_row(slot, m, 1.0, -m.D, 1.0, 0);
  TDS_JAC_PUT(n, 0, 1.0);
  TDS_JAC_PUT(m.AnglePos, 0, fr.vd);
  TDS_JAC_PUT(id, 0, -m.Xld);
  TDS_JAC_PUT(iq, 0, -m.Ra);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 1, 0, 1.0);
  TDS_JAC_PUT(m.AnglePos, 0, -fr.vq);
  TDS_JAC_PUT(id, 0, -m.Ra);
  TDS_JAC_PUT(iq, 0, m.Xlq);
  TDS_JAC_END_ROW();
}

void sm03_residual(int slot, int&) {
  MAQ_REC& m = MAQ[slot];
  const Frame fr = frame_of(m, false);
  const int n = m.FirstState;
  Table<double>& F = TDS.F;
  const double eq = TDS_YN()[n], ed = TDS_YN()[n + 1];
  double e = 0.0, sr = 0.0;
  sm03_sat(eq, ed, e, sr, false);
  companions_out(slot, m);
  F[n] += m.Efd - (1.0 + sr) * eq - m.KdPlus1 * fr.id;
  m.Ifd = (1.0 + sr) * eq + m.KdPlus1 * fr.id;
  F[n + 1] += -(1.0 + m.Cd * sr) * ed + m.Kd * fr.iq;
  F[n + 2] += m.Pm - fr.pe - m.D * (fr.w - 1.0);
  F[n + 3] += MACH_OMEGA0 * fr.w - SGEN_ISLAND_OMEGA();
  F[n + 4] += eq - m.Xld * fr.id - m.Ra * fr.iq - fr.vq;
  F[n + 5] += ed - m.Ra * fr.id + m.Xlq * fr.iq - fr.vd;
}

// ------------------------------------------------------------------ SM05

constexpr Param kSm05[] = {
    {"Xd(pu)", "Xd  ", &MAQ_REC::Xd, Kind::REACT},         {"Xld(pu)", "Xld ", &MAQ_REC::Xld, Kind::REACT},
    {"Xlld(pu)", "Xlld", &MAQ_REC::Xlld, Kind::REACT},     {"Xq(pu)", "Xq  ", &MAQ_REC::Xq, Kind::REACT},
    {"Xlq(pu)", "Xlq ", &MAQ_REC::Xlq, Kind::REACT},       {"Xllq(pu)", "Xllq", &MAQ_REC::Xllq, Kind::REACT},
    {"Ra(pu)", "Ra  ", &MAQ_REC::Ra, Kind::RA},            {"Base(MVA)", "Base", &MAQ_REC::MvaBase, Kind::BASE},
    {"Xl(pu)", "Xl  ", &MAQ_REC::Xl, Kind::REACT},         {"Xt(pu)", "Xt  ", &MAQ_REC::Xt, Kind::RAW},
    {"Tld(s)", "Tld ", &MAQ_REC::Tld, Kind::TIME},         {"Tlld(s)", "Tlld", &MAQ_REC::Tlld, Kind::TIME},
    {"Tlq(s)", "Tlq ", &MAQ_REC::Tlq, Kind::TIME},         {"H(MW/MVA.s)", "H   ", &MAQ_REC::TwoH, Kind::H},
    {"D(pu/pu)", "D   ", &MAQ_REC::D, Kind::D},            {"Tllq(pu)", "Tllq", &MAQ_REC::Tllq, Kind::TIME},
    {"S1.0", "S1.0", &MAQ_REC::S10, Kind::RAW},            {"S1.2", "S1.2", &MAQ_REC::S12, Kind::RAW},
};
constexpr const char* kSm05Min[] = {"Xd  ", "Xld ", "Xlld", "Xq  ", "Xlq ", "Xllq"};

void sm05_coeffs(MAQ_REC& m) {
  const double dd = m.Xld - m.Xl;
  if (std::abs(dd) >= 0.00001) {
    m.Kd1 = (m.Xlld - m.Xl) / dd;
    m.Kd2 = (m.Xld - m.Xlld) / dd;
    m.Kd = (m.Xd - m.Xld) * (m.Xld - m.Xlld) / (dd * dd);
    if (dd < 0.0) bus_message("('Warning(SM05): Xl > Xld at bus ',A9)", m);
  } else {
    bus_message("('Error(SM05): Xl = Xld at bus ',A9)", m);
    DYN_STATUS = status::MODEL_INIT_FAILED;
  }
  m.XldMinusXl = dd;
  m.KdPlus1 = m.Kd + 1.0;
  m.Cd = (m.Xd - m.Xld) - dd * m.Kd;
  const double dq = m.Xlq - m.Xl;
  m.XqDiff = dq;
  if (std::abs(dq) >= 0.000000001) {
    m.Kq1 = (m.Xllq - m.Xl) / dq;
    m.Kq2 = (m.Xlq - m.Xllq) / dq;
    m.Kq = (m.Xq - m.Xlq) * (m.Xlq - m.Xllq) / (dq * dq);
    if (dq < 0.0) bus_message("('Warning(SM05): Xl > Xlq at bus ',A9)", m);
  } else {
    bus_message("('Error(SM05): Xl = Xlq at bus ',A9)", m);
    DYN_STATUS = status::MODEL_INIT_FAILED;
  }
  m.KqPlus1 = m.Kq + 1.0;
  m.Cq = (m.Xq - m.Xlq) - m.Kq * dq;
  const double dx = m.Xd - m.Xl;
  if (std::abs(dx) >= 0.00001) {
    m.XqlRatio = (m.Xq - m.Xl) / dx;
    if (dx < 0.0) bus_message("('Warning(SM05): Xl > Xd at bus ',A9)", m);
  } else {
    bus_message("('Error(SM05): Xl = Xd at bus ',A9)", m);
    DYN_STATUS = status::MODEL_INIT_FAILED;
  }
}

// Saturation ratio Sr of the subtransient flux and k = dSr/dpsi'' / psi'' (for the
// exponential, (SatB psi'' - 1) Sr / psi''^2, also where S is capped). The
// Jacobian and the start hold psi'' at 1e-5 or more; the residuals take it
// as it stands, but for no flux at all (0/0; the floor gives the terms 0).
void sm05_sat(const MAQ_REC& m, double pd, double pq, double& sr, double& k, bool floored = true) {
  const double h = std::hypot(pd, pq);
  const double p = floored || h == 0.0 ? std::max(h, 0.00001) : h;
  if (m.SatKind == 2) {
    sr = SGEN_SAT_QUAD(p);
    k = SGEN_SAT_QUAD_SLOPE(p) / p;
    return;
  }
  double s = 0.0, ds = 0.0;
  exp_sat(p, s, ds);
  sr = s / p;
  k = (ds * p - s) / (p * p * p);
}

void sm05_init(int slot, int n, int& arg) {
  MAQ_REC& m = MAQ[slot];
  const MACH_WORK_REC& w = MACH_WORK;
  const int b = m.BusIndex;
  double old_id = 10000.0, old_iq = 10000.0;
  double eq = 0.0, kd = 0.0, ed = 0.0, kq = 0.0, pd = 0.0, sr = 0.0, k = 0.0;
  for (int pass = 1;; ++pass) {
    ed = m.Ra * w.WorkId + w.WorkVd - m.Xlq * w.WorkIq;
    kq = ed + (m.Xlq - m.Xl) * w.WorkIq;
    eq = m.Ra * w.WorkIq + m.Xld * w.WorkId + w.WorkVq;
    kd = eq - (m.Xld - m.Xl) * w.WorkId;
    pd = m.Kd1 * eq + m.Kd2 * kd;
    const double pq = m.Kq1 * ed + m.Kq2 * kq;
    sm05_sat(m, pd, pq, sr, k);
    const double gq = pq * m.XqlRatio * sr;
    const double change = std::max(std::abs(old_iq - w.WorkIq), std::abs(old_id - w.WorkId));
    if (change < kTightTolerance) break;
    const bool loose = change < 0.00001;
    if ((pass > 40 && !loose) || pass > kTightPasses || sr > 10000.0) {
      if (!loose) SGEN_SAT_INIT_FAILED(m.Bus);
      break;
    }
    old_id = w.WorkId;
    old_iq = w.WorkIq;
    MACH_INIT_FROM_PF(b, gq, true);
  }
  m.Efd = m.Ifd = pd * sr + m.Cd * w.WorkId + m.KdPlus1 * eq - m.Kd * kd;
  const double values[] = {eq, kd, ed, kq, 1.0, w.WorkDelta, w.WorkId, w.WorkIq};
  const double ts[] = {m.Tld, m.Tlld, m.Tlq, m.Tllq, m.TwoH, 1.0, 0.0, 0.0};
  for (int j = 0; j < 8; ++j) {
    TDS_YN()[n + j] = values[j];
    TDS_SET_TIME_CONSTANT(n + j, ts[j]);
  }
  m.AnglePos = n + 5;
  m.CurrentPos = n + 6;
  arg = n + 8;
}

void sm05_rows(int slot) {
  const MAQ_REC& m = MAQ[slot];
  const Frame fr = frame_of(m, true);
  const Table<double>& y = TDS_YN();
  const int n = m.FirstState, id = m.CurrentPos, iq = id + 1;
  const double pd = m.Kd1 * y[n] + m.Kd2 * y[n + 1];
  const double pq = m.Kq1 * y[n + 2] + m.Kq2 * y[n + 3];
  double sr = 0.0, k = 0.0;
  sm05_sat(m, pd, pq, sr, k);
  const double gdd = sr + k * pd * pd, gdq = k * pd * pq;
  const double gqq = m.XqlRatio * (sr + k * pq * pq), gqd = m.XqlRatio * k * pd * pq;
  // Row E'q: the four flux columns and Id first (the field-current entries).
  TDS_JAC_PUT(n, 0, -m.KdPlus1 - m.Kd1 * gdd);
  TDS_JAC_PUT(n + 1, 0, m.Kd - m.Kd2 * gdd);
  TDS_JAC_PUT(n + 2, 0, -m.Kq1 * gdq);
  TDS_JAC_PUT(n + 3, 0, -m.Kq2 * gdq);
  TDS_JAC_PUT(id, 0, -m.Cd * fr.wt);
  exciter_entry(slot);
  TDS_JAC_END_ROW();
  damper_d_row(m, fr);
  TDS_JAC_PUT(n, 0, -m.Kd1 * gqd);
  TDS_JAC_PUT(n + 1, 0, -m.Kd2 * gqd);
  TDS_JAC_PUT(n + 2, 0, -m.KqPlus1 - m.Kq1 * gqq);
  TDS_JAC_PUT(n + 3, 0, m.Kq - m.Kq2 * gqq);
  TDS_JAC_PUT(iq, 0, m.Cq * fr.wt);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 2, 0, 1.0);
  TDS_JAC_PUT(n + 3, 0, -1.0);
  TDS_JAC_PUT(iq, 0, m.XqDiff * fr.wt);
  TDS_JAC_END_ROW();
  subtransient_stator_rows(slot, m, fr, {{n + 2, m.Kq1}, {n + 3, m.Kq2}});
}

void sm05_residual(int slot, int&) {
  MAQ_REC& m = MAQ[slot];
  const Frame fr = frame_of(m, true);
  const Table<double>& y = TDS_YN();
  Table<double>& F = TDS.F;
  const int n = m.FirstState;
  const double eq = y[n], kd = y[n + 1], ed = y[n + 2], kq = y[n + 3];
  const double pd = m.Kd1 * eq + m.Kd2 * kd;
  const double pq = m.Kq1 * ed + m.Kq2 * kq;
  double sr = 0.0, k = 0.0;
  sm05_sat(m, pd, pq, sr, k, false);
  companions_out(slot, m);
  F[n] += m.Efd - m.KdPlus1 * eq + m.Kd * kd - m.Cd * fr.wt * fr.id - pd * sr;
  m.Ifd = pd * sr + m.KdPlus1 * eq - m.Kd * kd + m.Cd * fr.wt * fr.id;
  F[n + 1] += eq - kd - m.XldMinusXl * fr.wt * fr.id;
  F[n + 2] += -m.XqlRatio * pq * sr - m.KqPlus1 * ed + m.Kq * kq + m.Cq * fr.wt * fr.iq;
  F[n + 3] += ed - kq + m.XqDiff * fr.wt * fr.iq;
  F[n + 4] += (m.Pm - fr.pe) / fr.wt + m.D * (1.0 - fr.w);
  F[n + 5] += MACH_OMEGA0 * fr.w - SGEN_ISLAND_OMEGA();
  F[n + 6] += pd - m.Ra * fr.iq - m.Xlld * fr.wt * fr.id - fr.vq;
  F[n + 7] += pq - m.Ra * fr.id + m.Xllq * fr.wt * fr.iq - fr.vd;
}

// ------------------------------------------------------------------ models

constexpr Model kModels[] = {
    {"SM01", "SM01", SM01_TYPE, 4, kSm01, kSm01Nonneg, kSm01Min, {}, true, false, true, true, false, sm01_coeffs,
     sm01_init, sm01_rows, sm01_residual, sm01_prepare, sm01_finish},
    {"SM02", "SM02    ", SM02_TYPE, 5, kSm02, kSm02Nonneg, kSm02Min, kSm02Pairs, false, false, false, true, true,
     sm02_coeffs, sm02_init, sm02_rows, sm02_residual},
    {"SM03", "SM03    ", SM03_TYPE, 6, kSm03, kSubNonneg, kSm03Min, kSm03Pairs, true, false, true, false, true,
     sm03_coeffs, sm03_init, sm03_rows, sm03_residual},
    {"SM04", "SM04    ", SM04_TYPE, 7, kSm04, kSubNonneg, kSm04Min, kSubPairs, false, false, false, true, true,
     sm04_coeffs, sm04_init, sm04_rows, sm04_residual},
    {"SM05", "SM05    ", SM05_TYPE, 8, kSm05, kSubNonneg, kSm05Min, kSubPairs, false, true, true, false, true,
     sm05_coeffs, sm05_init, sm05_rows, sm05_residual},
};

const Model& model_of(int type) { return kModels[type - 1]; }

int param_index(const Model& md, const char* name) {
  for (std::size_t i = 0; i < md.params.size(); ++i)
    if (std::string_view(md.params[i].name) == name) return static_cast<int>(i);
  return -1;
}

// The parameter line in the units of the file, from a record.
Values line2_of(const Model& md, const MAQ_REC& m) {
  Values v{};
  for (std::size_t i = 0; i < md.params.size(); ++i) {
    const Param& p = md.params[i];
    const double x = m.*p.field;
    switch (p.kind) {
      case Kind::REACT: v[i] = m.Scale != 0.0 ? x / m.Scale - m.Xt : 0.0; break;
      case Kind::RA: v[i] = m.Scale != 0.0 ? x / m.Scale : 0.0; break;
      case Kind::BASE: v[i] = m.MvaBase; break;
      case Kind::H: v[i] = m.TwoH * m.Scale / 2.0; break;
      case Kind::D: v[i] = m.D * m.Scale; break;
      case Kind::TIME:
      case Kind::RAW: v[i] = x; break;
    }
  }
  return v;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string left(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return std::string(t);
}

// Line 1 without controllers: bus, governor, unit and name, all of them.
bool parse_short_line1(const Model& md, bool& found) {
  MAQ_REC& m = MAQ_TEMP;
  FText<9> bus_text = EXTNUM_TO_TEXT(m.Bus);
  FText<12> name;
  std::int32_t gov = m.GovType, group = m.UnitGroup;
  const rt::Target t1[] = {rt::Target::of(bus_text), rt::Target::of(gov), rt::Target::of(group),
                           rt::Target::of(name)};
  const int ios = rt::LIST_READ(DYN_EDIT_LINE, t1);
  m.Bus = EXTNUM_FROM_TEXT(left(bus_text.view()));
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, m.Bus, md.tag);
    return false;
  }
  m.GovType = gov;
  m.UnitGroup = group;
  m.NStates = md.nstates;
  m.SmType = md.type;
  EXTNUM bus = m.Bus;
  found = BUS_RESOLVE_REF(bus, name.view());
  if (found) m.Bus = bus;
  return true;
}

bool parse_line1(const Model& md, bool& found) {
  if (!md.controllers) return parse_short_line1(md, found);
  MAQ_REC& m = MAQ_TEMP;
  FText<9> bus_text = EXTNUM_TO_TEXT(m.Bus), ctrl_text = EXTNUM_TO_TEXT(m.CtrlBus);
  FText<12> name, ctrl_name;
  std::int32_t avr = m.AvrType, pss = MACH_LINE1.PssType, gov = m.GovType, uel = MACH_LINE1.UelType,
               oel = MACH_LINE1.OelType, group = m.UnitGroup;
  double rc = m.LineRc, xc = m.LineXc, tr = m.LineTr;
  const rt::Target t1[] = {rt::Target::of(bus_text), rt::Target::of(avr),  rt::Target::of(pss),
                           rt::Target::of(gov),      rt::Target::of(ctrl_text), rt::Target::of(rc),
                           rt::Target::of(xc),       rt::Target::of(tr),   rt::Target::of(uel),
                           rt::Target::of(oel),      rt::Target::of(group), rt::Target::of(name),
                           rt::Target::of(ctrl_name)};
  int ios = rt::LIST_READ_FINITE(DYN_EDIT_LINE, t1);
  m.Bus = EXTNUM_FROM_TEXT(left(bus_text.view()));
  if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, m.Bus, md.tag);
    return false;
  }
  // The compensation and the transducer's lag, as the values of line 2.
  for (const auto& [nm, v] : {std::pair{"Rc", rc}, std::pair{"Xc", xc}, std::pair{"Tr", tr}})
    if (!CHECK_MACHINE_PARAM(md.tag, m.Bus, group, nm, v, ParamNeed::ANY)) return false;
  m.AvrType = avr;
  m.GovType = gov;
  m.UnitGroup = group;
  m.LineRc = rc;
  m.LineXc = xc;
  m.LineTr = tr;
  m.NStates = md.nstates;
  m.SmType = md.type;
  m.CtrlBus = EXTNUM_FROM_TEXT(left(ctrl_text.view()));
  MACH_LINE1.PssType = pss;
  MACH_LINE1.UelType = uel;
  MACH_LINE1.OelType = oel;
  MACH_LINE1.CtrlBus = m.CtrlBus;
  MACH_LINE1.Rc = rc;
  MACH_LINE1.Xc = xc;
  MACH_LINE1.Tr = tr;
  EXTNUM bus = m.Bus;
  found = BUS_RESOLVE_REF(bus, name.view());
  if (found) m.Bus = bus;
  return true;
}

// Reads the two exchange lines into MAQ_TEMP (the current machine); the
// line-2 values after a "/" are those of `keep`. Returns false (7000 and the
// message) when a line does not read; `found` tells whether the bus exists.
bool parse_lines(const Model& md, const Values& keep, bool& found) {
  MAQ_REC& m = MAQ_TEMP;
  MACH_POINT_AT_TEMP();
  if (!parse_line1(md, found)) return false;

  Values v = keep;
  std::vector<rt::Target> t2;
  for (std::size_t i = 0; i < md.params.size(); ++i) t2.push_back(rt::Target::of(v[i]));
  const int ios = rt::LIST_READ(DBF1[1], t2);
  if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, m.Bus, md.tag);
    return false;
  }
  // Values no simulation can run with are refused here, before any run: no
  // finite number, or one whose square is none (the stator equations
  // multiply reactances, the scaling multiplies by the base), and an inertia
  // of 0 (the swing equation and the equivalent machine's inertia sums
  // divide by 2H / Scale). A negative inertia or base divides by nothing:
  // the inertia check below warns of it, and a run takes it as given.
  for (std::size_t i = 0; i < md.params.size(); ++i) {
    const Param& p = md.params[i];
    const ParamNeed need = p.kind == Kind::H ? ParamNeed::NONZERO : ParamNeed::ANY;
    if (!CHECK_MACHINE_PARAM(md.tag, m.Bus, m.UnitGroup, p.name, v[i], need)) return false;
  }
  if (md.prepare != nullptr) md.prepare(v);
  m.BusIndex = BUS_FIND_INDEX(m.Bus);
  m.Scale = v[static_cast<std::size_t>(param_index(md, "Base"))];
  int units = 1;
  LOGICAL on = L_TRUE;
  MACH_INIT_UNITS(m.BusIndex, units, on);

  auto at = [&](const char* name) -> double& { return v[static_cast<std::size_t>(param_index(md, name))]; };
  for (const char* nm : md.nonneg) CHECK_NONNEG_ELSE_ZERO(md.tag, nm, m.Bus, at(nm));
  for (const char* nm : md.minimum) CHECK_MIN_ELSE_DEFAULT(md.tag, nm, m.Bus, at(nm));
  for (const Pair& p : md.not_greater) CHECK_NOT_GREATER(md.tag, m.Bus, p.a, at(p.a), p.b, at(p.b));
  CHECK_INERTIA_SMALL(md.tag, m.Bus, at("H   "));

  m.Xt = at("Xt  ");
  for (std::size_t i = 0; i < md.params.size(); ++i) {
    const Param& p = md.params[i];
    double& f = m.*p.field;
    switch (p.kind) {
      case Kind::REACT: f = (v[i] + m.Xt) * m.Scale; break;
      case Kind::RA: f = v[i] * m.Scale; break;
      case Kind::BASE: break;  // MACH_INIT_UNITS set MvaBase
      case Kind::H: f = 2.0 * v[i] / m.Scale; break;
      case Kind::D: f = md.d_floor ? std::max(v[i] / m.Scale, 0.001) : v[i] / m.Scale; break;
      case Kind::TIME:
      case Kind::RAW: f = v[i]; break;
    }
  }
  for (const Param& p : md.params) {
    if (p.kind == Kind::TIME) CHECK_PARAM_OR_DEFAULT(md.tag, p.name, m.Bus, m.*p.field);
  }
  if (md.finish != nullptr) md.finish(m);
  if (md.exp_fit) {
    m.SatKind = 0;
    SGEN_SAT_EXP_FIT();
  }
  return true;
}

std::string line1_text(const Model& md, int slot) {
  const MAQ_REC& m = MAQ[slot];
  if (!md.controllers)
    return trimmed(
        rt::FMT("(1X,A9,2(1X,I3),1X,A12)", {EXTNUM_TO_TEXT(m.Bus), m.GovType, m.UnitGroup, " xx "}));
  EXTNUM ctrl = m.CtrlBus;
  double rc = m.LineRc, xc = m.LineXc, tr = m.LineTr;
  const MachCtrlOps& t = MACH_CTRL(MACH_CTRL_TRANSD);
  if (t.get_params != nullptr) t.get_params(slot, ctrl, rc, xc, tr);
  const int avr = MACH_CTRL(MACH_CTRL_AVR).slot_type != nullptr ? MACH_CTRL_SLOT_TYPE(MACH_CTRL_AVR, slot) : m.AvrType;
  // (1X,A9,3(1X,I3),1X,A9,3(1X,F11.4),3(1X,I3),2(1X,A12)); a transducer
  // value that four decimals would cut is written whole (rt::FMT_EXACT).
  std::string l1 = rt::FMT("(1X,A9,3(1X,I3),1X,A9)", {EXTNUM_TO_TEXT(m.Bus), avr,
                                                      MACH_CTRL_SLOT_TYPE(MACH_CTRL_PSS, slot), m.GovType,
                                                      EXTNUM_TO_TEXT(ctrl)});
  for (double x : {rc, xc, tr}) l1 += rt::FMT_EXACT("(1X,F11.4)", {x});
  l1 += rt::FMT("(3(1X,I3),2(1X,A12))", {MACH_CTRL_SLOT_TYPE(MACH_CTRL_UEL, slot),
                                          MACH_CTRL_SLOT_TYPE(MACH_CTRL_OEL, slot), m.UnitGroup,
                                          " xx ", " xx "});
  return trimmed(l1);
}

void format_lines(const Model& md, int slot) {
  const MAQ_REC& m = MAQ[slot];
  std::string l1 = line1_text(md, slot);
  if (md.line1_slash) l1 += " /";
  DYN_SET_LINE(DYN_EDIT_LINE, l1);
  const Values v = line2_of(md, m);
  // N(F15.7,1X): a blank after every value (an X at the end of a record
  // writes nothing, so each value's own format leaves the blank out).
  std::string l2;
  for (std::size_t i = 0; i < md.params.size(); ++i) {
    if (i > 0) l2 += ' ';
    l2 += DYN_F15_7_FIELD(v[i], DYN_CONVERTED_READ_BACK);
  }
  DYN_SET_LINE(DBF1[1], trimmed(l2) + " /");
  DYN_EDIT_NF0 = md.controllers ? 13 : 4;
  DYN_EDIT_NF1 = static_cast<int>(md.params.size());
  DYN_EDIT_NL1 = 1;
}

void titles(const Model& md) {
  constexpr const char* t0[] = {"Bus", "AVR", "PSS", "Gov", "Ctrl Bus", "Rc(pu)", "Xc(pu)",
                                "Tr(s)", "UEL", "OEL", "ID", "Bus Name", "Bc Name", "void"};
  constexpr const char* t0_short[] = {"Bus", "Gov", "ID", "Bus Name", "void"};
  if (md.controllers) {
    for (std::size_t k = 0; k < std::size(t0); ++k) TITL0[k + 1] = t0[k];
  } else {
    for (std::size_t k = 0; k < std::size(t0_short); ++k) TITL0[k + 1] = t0_short[k];
  }
  for (std::size_t k = 0; k < md.params.size(); ++k) TITL1[k + 1] = md.params[k].title;
  TITL1[md.params.size() + 1] = "void";
}

// Unit count and the model's coefficients; false when no unit is in service.
bool coefficients(const Model& md, int slot, int removed, bool recount, int entry) {
  MAQ_REC& m = MAQ[slot];
  MACH_POINT_AT_SLOT(slot);
  LOGICAL on = L_TRUE;
  MACH_SET_UNITS(m.BusIndex, on, removed, recount);
  // Shed in mid-run (no recount), the machine stays in the equations and
  // injects nothing; only at initialisation does it leave them.
  if (!IS_TRUE(on) && recount) DIN_SET_FLAGS(entry, L_FALSE);
  md.coeffs(m);
  return IS_TRUE(on);
}

void init(const Model& md, int slot, int& arg, int entry) {
  MAQ_REC& m = MAQ[slot];
  const int b = BUS_FIND_INDEX(m.Bus);
  if (b <= 0) {
    m.InService = L_FALSE;
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  m.BusIndex = b;
  if (!coefficients(md, slot, 0, true, entry)) return;
  const int n = arg;
  MACH_WORK.WorkFirstState = n;
  MACH_SET_STATE_POSITIONS(slot);
  m.FirstState = n;
  // SM03 and SM05 place the rotor first with the saturated q-axis reactance,
  // then iterate on their own saturation inside their step.
  const bool iterative = md.type == SM03_TYPE || md.type == SM05_TYPE;
  MACH_INIT_FROM_PF(b, 0.0, !iterative);
  const MACH_WORK_REC& w = MACH_WORK;
  md.init(slot, n, arg);
  m.Pm = MACH_WORK.WorkPower = GEN_GET_P(b) * m.PShare + m.Ra * (w.WorkId * w.WorkId + w.WorkIq * w.WorkIq);
  SGEN_CHECK_PE(m.Pm, md.tag);
  if (IS_TRUE(REGV_IS_ENABLED(slot))) {
    REGV_SET_ACTIVE(slot, L_TRUE);
    if (m.Pm <= 0.0 && m.GovType != 0) {
      REGV_SET_ACTIVE(slot, L_FALSE);
      MACH_WARN_GOV_DEACTIVATED(m.Bus, md.tag);
    }
  }
  if (md.controllers) AVR_MODEL_RUN(DYN_MODE_INIT, slot, arg);
  if (m.GovType >= 1) REGV_MODEL_RUN(DYN_MODE_INIT, slot, arg);
  m.DeltaRef = w.WorkDelta + MACH_HALF_PI;
  TDS_MODEL_LIST_ADD(m.FirstState, arg - 1);
  if (m.GovType >= 0 || !md.lp_shaft) return;
  if (slot <= 1) {
    if (detail()) {
      MSG_FORMAT_LINE(std::string("('Error(") + md.keyword + (md.type == SM03_TYPE ? "): At bus " : "): At Bus ") +
                          "',A9,'. Data of low pressure shaft entered before high pressure')",
                      {EXTNUM_TO_TEXT(m.Bus)});
    }
    DYN_STATUS = status::MODEL_INIT_FAILED;
    return;
  }
  TDS_MODEL_LIST_NEXT();
  const int other = MAQ[slot - 1].BusIndex;
  if (other > 0 && other != b) {
    TDS_NET_ADD_OFFDIAG(b, other, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    TDS_NET_ADD_OFFDIAG(other, b, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
  }
}

void read_mode(const Model& md, int& arg) {
  MAQ_TEMP = MAQ_REC{};
  MACH_LINE1 = MACH_LINE1_REC{};
  MACH_POINT_AT_TEMP();
  std::string line1, line2;
  const bool has1 = DYN_READ_DATA_LINE(line1) == rt::IOSTAT_OK;
  const bool has2 = has1 && DYN_READ_DATA_LINE(line2) == rt::IOSTAT_OK;
  DYN_SET_LINE(DYN_EDIT_LINE, line1);
  DYN_SET_LINE(DBF1[1], line2);
  bool found = false;
  if (!has2) {
    // The file ends inside the record. A machine line that is there is read
    // first, so the message names its bus (a line that does not read
    // reports itself); a missing parameter line is not a short one.
    if (has1 && !parse_line1(md, found)) return;
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(rt::IOSTAT_END, MAQ_TEMP.Bus, md.tag);
    return;
  }
  if (!parse_lines(md, Values{}, found)) return;
  arg = 0;
  if (md.controllers) {
    AVR_MODEL_RUN(DYN_MODE_READ, MAQ_TEMP.AvrType, arg);
    // An exciter chain with a type that has no model leaves its lines
    // unread: the governor would take one of them as its own. The record is
    // refused and passed over up to the next keyword.
    if (DYN_STATUS == status::DATA_ERROR) return;
  }
  if (MAQ_TEMP.GovType >= 1) {
    // A governor type without a model reads nothing; the machine is
    // registered without a governor and the governor's lines are passed over.
    REGV_MODEL_RUN(DYN_MODE_READ, MAQ_TEMP.GovType, arg);
  } else if (MAQ_TEMP.GovType < 0 && !md.lp_shaft) {
    if (detail()) {
      MSG_FORMAT_LINE(std::string("('Error(") + md.keyword +
                          "): Synchr. Machine at bus',A9,' does not accept negative HP/LP governor model')",
                      {EXTNUM_TO_TEXT(MAQ_TEMP.Bus)});
    }
    DYN_STATUS = status::MODEL_INIT_FAILED;
  }
  MACH_POINT_AT_TEMP();
  if (found) {
    SGEN_REGISTER();
  } else {
    DYN_WARN_BUS_NOT_FOUND(md.tag, MAQ_TEMP.Bus);
  }
}

void run_model(const Model& md, int mode, int slot, int& arg, int entry) {
  switch (mode) {
    case DYN_MODE_READ: read_mode(md, arg); return;
    case DYN_MODE_EDIT_PARSE: {
      if (slot < 1 || slot > MACH_COUNT()) return;
      MAQ_TEMP = MAQ[slot];
      bool found = false;
      if (!parse_lines(md, line2_of(md, MAQ[slot]), found)) return;
      // The machine stays where it is registered, with its controllers: the
      // registry entry and the controller slots do not follow an edited line.
      MAQ_TEMP.Bus = MAQ[slot].Bus;
      MAQ_TEMP.UnitGroup = MAQ[slot].UnitGroup;
      MAQ_TEMP.GovType = MAQ[slot].GovType;
      MAQ_TEMP.AvrType = MAQ[slot].AvrType;
      MAQ_TEMP.BusIndex = MAQ[slot].BusIndex;
      MAQ[slot] = MAQ_TEMP;
      return;
    }
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: {
      if (slot < 1 || slot > MACH_COUNT()) return;
      MACH_POINT_AT_SLOT(slot);
      format_lines(md, slot);
      arg = 1;
      if (mode == DYN_MODE_EDIT_FORMAT) {
        titles(md);
        return;
      }
      const rt::Value kw[] = {md.tag};
      int ios = DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw));
      if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(trimmed(DYN_EDIT_LINE));
      if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(trimmed(DBF1[1]));
      if (ios != rt::IOSTAT_OK) {
        DYN_STATUS = status::READ_ERROR;
        return;
      }
      int a = 0;
      if (md.controllers) AVR_MODEL_RUN(DYN_MODE_WRITE, slot, a);
      if (MAQ[slot].GovType >= 1) REGV_MODEL_RUN(DYN_MODE_WRITE, slot, a);
      arg = 1;
      return;
    }
    default: break;
  }
  if (slot < 1 || slot > MACH_COUNT()) return;
  MACH_POINT_AT_SLOT(slot);
  MAQ_REC& m = MAQ[slot];
  switch (mode) {
    case DYN_MODE_INIT: init(md, slot, arg, entry); break;
    case DYN_MODE_JACOBIAN: {
      md.rows(slot);
      int zero = 0;
      if (md.controllers) AVR_MODEL_RUN(DYN_MODE_JACOBIAN, slot, zero);
      if (m.GovType >= 1) REGV_MODEL_RUN(DYN_MODE_JACOBIAN, slot, zero);
      MACH_POINT_AT_SLOT(slot);
      MACH_NETWORK_ENTRIES(2 * m.BusIndex - 1, 2 * m.BusIndex);
      break;
    }
    case DYN_MODE_RESIDUAL: {
      // Pe, the injection, the model's own terms, then the controllers.
      const Frame fr = frame_of(m, false);
      m.Pe = MACH_WORK.WorkPower = fr.pe;
      if (IS_TRUE(m.InService)) TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, m.BusIndex, fr.ir, fr.ii);
      md.residual(slot, arg);
      if (md.controllers) AVR_MODEL_RUN(DYN_MODE_RESIDUAL, slot, arg);
      if (m.GovType >= 1) REGV_MODEL_RUN(DYN_MODE_RESIDUAL, slot, arg);
      break;
    }
    case DYN_MODE_LIMITS:
      if (!IS_TRUE(m.InService)) break;
      MACH_WORK.WorkFirstState = m.FirstState;
      MACH_WORK.WorkCurrentPos = m.IdPos;
      if (md.controllers) AVR_MODEL_RUN(DYN_MODE_LIMITS, slot, arg);
      if (m.GovType >= 1) REGV_MODEL_RUN(DYN_MODE_LIMITS, slot, arg);
      break;
    case DYN_MODE_PLOT_TITLE:
    case DYN_MODE_PLOT_VALUE:
    case DYN_MODE_PLOT_LIST: SGEN_PLOT_MODE(mode, slot, arg, md.tag); break;
    case DYN_MODE_SHED_UNITS: coefficients(md, slot, arg, false, entry); break;
    default: break;
  }
}

}  // namespace

void SM01_MODEL(int mode, int slot, int& arg, int entry) { run_model(model_of(SM01_TYPE), mode, slot, arg, entry); }
void SM02_MODEL(int mode, int slot, int& arg, int entry) { run_model(model_of(SM02_TYPE), mode, slot, arg, entry); }
void SM03_MODEL(int mode, int slot, int& arg, int entry) { run_model(model_of(SM03_TYPE), mode, slot, arg, entry); }
void SM04_MODEL(int mode, int slot, int& arg, int entry) { run_model(model_of(SM04_TYPE), mode, slot, arg, entry); }
void SM05_MODEL(int mode, int slot, int& arg, int entry) { run_model(model_of(SM05_TYPE), mode, slot, arg, entry); }

}  // namespace kelvora
