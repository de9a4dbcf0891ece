/*
 * Runs any stabiliser type from its PssModel table, so that a type supplies only parameters and
 * equations. PSS_MODEL_MAIN takes a mode: the data-line modes go through parse, check and format,
 * while the others point at the slot's record and call the type's own functions. Initialisation
 * gives the record its place in the state vector, which the later equation modes build on.
 * PSS_MODEL_COMPANION passes the output on to the exciter, and the signal functions give a type
 * its machine inputs as a value, as Jacobian entries and as the part those entries leave out.
 */
#include "dynamics/models/stabilisers/stabiliser_frame.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/stabilisers/ctrl_line.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// The built types; a new stabiliser adds its definition here.
const PssModel* const kModels[] = {&PS01_DEF, &PS02_DEF, &PS03_DEF, &PS04_DEF, &PS05_DEF, &PS06_DEF, &PS07_DEF};

// Reads the reals and the selectors; every status but a clean read (or a "/")
// refuses the line: a line shorter than the list must end with "/".
bool parse(const PssModel& md, std::string_view text, PSS_REC& r, const EXTNUM& bus) {
  // The targets are filled strictly in this order, so it must match the order in which format
  // writes the fields.
  std::vector<rt::Target> t;
  std::string bus1, bus2;
  if (md.bus_fields) {
    t.push_back(rt::Target::of(r.IWork1));
    t.push_back(rt::Target::text(bus1, 9));
    t.push_back(rt::Target::of(r.IWork2));
    t.push_back(rt::Target::text(bus2, 9));
  }
  for (std::size_t i = 0; i < md.reals.size(); ++i) t.push_back(rt::Target::of(r.P[md.first_param + i]));
  // With bus fields the selectors were already queued ahead of the reals, so they must not be
  // queued again here.
  if (!md.bus_fields && md.selector_title != nullptr) t.push_back(rt::Target::of(r.IWork1));
  if (!md.bus_fields && md.selector2_title != nullptr) t.push_back(rt::Target::of(r.IWork2));
  const int ios = rt::LIST_READ_FINITE(text, t);
  if (ios == rt::IOSTAT_OK || (ios == rt::IOSTAT_END && md.accepts_short_line)) return true;
  DYN_STATUS = status::READ_ERROR;
  MSG_WRITE_BAD_PARAMS(ios, bus, CTRL_TAG8(md.keyword));
  return false;
}

// The checks once a line is read: the type's first ones, the table's, then
// the type's own.
void check(const PssModel& md, PSS_REC& r, const EXTNUM& bus) {
  if (md.check_first != nullptr) md.check_first(r, bus);
  // The table's checks get the address of the first real, so entry i of md.reals belongs to
  // P[first_param + i].
  CTRL_PARAM_CHECKS(md.keyword, md.reals, bus, &r.P[static_cast<std::size_t>(md.first_param)]);
  if (md.check != nullptr) md.check(r, bus);
}

// Counts the editor's columns: 10 reals and one selector make 11, while 10 reals with bus fields
// make 14, for two selectors and two buses.
int columns(const PssModel& md) {
  if (md.bus_fields) return static_cast<int>(md.reals.size()) + 4;
  return static_cast<int>(md.reals.size()) + (md.selector_title != nullptr ? 1 : 0) +
         (md.selector2_title != nullptr ? 1 : 0);
}

void format(const PssModel& md, int mode, int slot, int& arg) {
  const PSS_REC& r = PSS.point_at(slot);
  std::string line;
  if (md.bus_fields) {
    const std::string bus(EXTNUM_TO_TEXT(MAQ[slot].Bus).view());
    line += rt::FMT("(I2)", {r.IWork1}) + " " + bus + (md.packed_bus_fields ? "" : " ") + rt::FMT("(I2)", {r.IWork2}) +
            " " + bus + " ";
  }
  for (std::size_t i = 0; i < md.reals.size(); ++i) line += DYN_F15_7_FIELD(r.P[md.first_param + i]) + " ";
  // Each real has left a blank behind it, so the first selector needs none; the second brings its
  // own.
  if (!md.bus_fields && md.selector_title != nullptr) line += rt::FMT("(I2)", {r.IWork1});
  if (!md.bus_fields && md.selector2_title != nullptr) line += " " + rt::FMT("(I2)", {r.IWork2});
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += " /";
  DYN_SET_LINE(DYN_EDIT_LINE, line);
  const int n = columns(md);
  DYN_EDIT_NF0 = n;
  arg = 0;
  if (mode == DYN_MODE_EDIT_FORMAT) {
    int k = 0;
    // The counter is raised before use, so titles start at TITL0[1] and k always holds the last
    // column filled.
    auto title = [&k](const char* text) { TITL0[static_cast<std::size_t>(++k)] = text; };
    if (md.bus_fields) title(md.selector_title), title("Bus"), title(md.selector2_title), title("Bus2");
    for (const CtrlParam& p : md.reals) CTRL_PARAM_COLUMN(++k, p);
    if (!md.bus_fields && md.selector_title != nullptr) title(md.selector_title);
    if (!md.bus_fields && md.selector2_title != nullptr) title(md.selector2_title);
    // The entry just past the last column is marked, which is why n must agree with the titles set
    // above.
    TITL0[static_cast<std::size_t>(n + 1)] = "void";
    return;
  }
  if (DYN_WRITE_DATA_LINE(line) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
}

// Pe = vd id + vq iq + Ra (id^2 + iq^2) of the machine at the present values.
double machine_pe(const MAQ_REC& m) {
  // A machine without an angle, a current or a bus position has nothing to index, so its power
  // counts as zero.
  if (m.AnglePos <= 0 || m.CurrentPos <= 0 || m.BusIndex <= 0) return 0.0;
  const double d = TDS_YN()[m.AnglePos], id = TDS_YN()[m.CurrentPos], iq = TDS_YN()[m.CurrentPos + 1];
  // Bus voltages lie in pairs counted from 1, real part then imaginary: bus 3 uses elements 5 and
  // 6.
  const double vr = TDS_VN()[2 * m.BusIndex - 1], vi = TDS_VN()[2 * m.BusIndex];
  const double c = std::cos(d), s = std::sin(d);
  // Turns the network voltage by the rotor angle into the machine's axes; at angle 0, vd is vr and
  // vq is vi.
  const double vd = vr * c + vi * s, vq = vi * c - vr * s;
  return vd * id + vq * iq + m.Ra * (id * id + iq * iq);
}

}  // namespace

const PssModel* PSS_MODEL_OF(int type) {
  for (const PssModel* md : kModels)
    if (md->type == type) return md;
  return nullptr;
}

double PSS_MACHINE_PE(int slot) { return machine_pe(MAQ[slot]); }

void PSS_SIGNAL_ENTRIES(int slot, PssSignal s, double g) {
  const MAQ_REC& m = MAQ[slot];
  const double kb = m.Scale;
  switch (s) {
    case PssSignal::SPEED_DEVIATION:
    // The speed sits just before the angle in the state vector. The deviation shares this entry,
    // because its constant 1.0 has no derivative.
    case PssSignal::SPEED: TDS_JAC_PUT(m.AnglePos - 1, 1, g); return;
    // The power's entries are those of the machine's speed row: the air-gap
    // power written with the stator equations (the machine's own variables).
    case PssSignal::ELECTRICAL_POWER: MACH_PE_JAC_ENTRIES(-g * kb); return;
    case PssSignal::ACCELERATING_POWER: {
      // Pm comes from the governor that drives the shaft: the preceding
      // slot's for the second machine of a cross-compound unit.
      double c = g * kb;
      if (m.GovType < 0 && slot > 1) REGV_MODEL_EQUATIONS(61, slot - 1, c);
      // The sign is opposite to that of the electrical power signal, because Pe is subtracted in
      // Pm - Pe.
      MACH_PE_JAC_ENTRIES(g * kb);
      // The factor is set afresh, so that this call does not depend on what the governor call
      // above left in c.
      c = g * kb;
      if (m.GovType > 0) REGV_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, c);
      return;
    }
    case PssSignal::TERMINAL_VOLTAGE: {
      const int k = m.BusIndex;
      // The floor keeps the divisions below finite when the bus voltage has collapsed.
      const double v = std::max(BUS_VOLTAGE_MAGNITUDE(k), 1e-5);
      const int row = TDS_JAC_CURRENT_ROW();
      // The derivative of the magnitude is each component over the magnitude: at 0.6 + j0.8 the
      // entries are 0.6 g and 0.8 g.
      TDS_JAC_ADD_B(g * TDS_VN()[2 * k - 1] / v, row, 2 * k - 1);
      TDS_JAC_ADD_B(g * TDS_VN()[2 * k] / v, row, 2 * k);
      return;
    }
    case PssSignal::NONE: return;
  }
}

double PSS_SIGNAL_VALUE(int slot, PssSignal s, double g) {
  const MAQ_REC& m = MAQ[slot];
  switch (s) {
    case PssSignal::SPEED_DEVIATION: return g * (TDS_YN()[m.AnglePos - 1] - 1.0);
    case PssSignal::SPEED: return g * TDS_YN()[m.AnglePos - 1];
    case PssSignal::ELECTRICAL_POWER: return g * m.Scale * PSS_MACHINE_PE(slot);
    case PssSignal::ACCELERATING_POWER: return g * m.Scale * (m.Pm - PSS_MACHINE_PE(slot));
    case PssSignal::TERMINAL_VOLTAGE: return g * BUS_VOLTAGE_MAGNITUDE(m.BusIndex);
    case PssSignal::NONE: return 0.0;
  }
  return 0.0;
}

// Splits g (w - 1) into g w, which the matrix entry carries, and the constant -g. With g = 20 and
// w = 1.01 the entry gives 20.2 and the term -20, together 0.2. Power and voltage are not linear,
// so their whole value is returned.
double PSS_SIGNAL_TERM(int slot, PssSignal s, double g) {
  switch (s) {
    case PssSignal::SPEED_DEVIATION: return -g;  // the speed itself is a linear entry
    case PssSignal::SPEED: return 0.0;
    default: return PSS_SIGNAL_VALUE(slot, s, g);
  }
}

void PSS_MODEL_MAIN(const PssModel& md, int mode, int slot_or_type, int& arg) {
  const auto parse_with = [&md](std::string_view text, PSS_REC& r, const EXTNUM& bus) {
    return parse(md, text, r, bus);
  };
  const auto usable = [&md](const PSS_REC& r, const EXTNUM& bus, int unit) {
    return CTRL_PARAMS_USABLE(md.keyword, md.reals, bus, unit, &r.P[static_cast<std::size_t>(md.first_param)]);
  };
  const auto check_with = [&md](PSS_REC& r, const EXTNUM& bus) { check(md, r, bus); };
  switch (mode) {
    case DYN_MODE_READ:
      CTRL_READ_RECORD(
          PSS, slot_or_type, md.nstates, md.keyword, arg,
          [&md](PSS_REC& r) {
            // Defaults go in first, so that fields an accepted short line does not reach still
            // hold them.
            CTRL_PARAM_DEFAULTS(md.reals, &r.P[static_cast<std::size_t>(md.first_param)]);
            r.IWork1 = md.selector_default;
            r.IWork2 = md.selector2_default;
          },
          parse_with, usable, check_with);
      return;
    case DYN_MODE_EDIT_PARSE: CTRL_EDIT_RECORD(PSS, slot_or_type, parse_with, usable, check_with); return;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: format(md, mode, slot_or_type, arg); return;
    default: break;
  }
  const int slot = slot_or_type;
  // Reached only after the data-line modes have returned, since in read mode the argument need not
  // be a slot.
  PSS_REC& r = PSS.point_at(slot);
  switch (mode) {
    case DYN_MODE_JACOBIAN: md.rows(slot, r); return;
    case DYN_MODE_INIT:
      // The position is stored before init runs, so that the type can place its states; the
      // counter then moves past them. With arg 40 and three states, FirstState is 40 and arg
      // leaves as 43.
      r.FirstState = arg;
      md.init(slot, r, MAQ[slot]);
      arg += md.nstates;
      return;
    case DYN_MODE_RESIDUAL: md.residual(slot, r); return;
    case DYN_MODE_PLOT_TITLE: DYN_NAMES_PLOT_TITLE(md.plot_names, arg); return;
    case DYN_MODE_PLOT_VALUE: {
      const int m = static_cast<int>(md.plot_names.size());
      double v = 0.0;
      // A variable out of range or a machine out of service still records a value, 0, so the curve
      // gets its point.
      if (arg >= 1 && arg <= m && IS_TRUE(MAQ[slot].InService))
        v = md.plot_value != nullptr ? md.plot_value(slot, r, arg) : md.output(slot, r);
      TREND_PUT_VALUE(v);
      return;
    }
    case DYN_MODE_PLOT_LIST: arg = DYN_NAMES_PLOT_LIST(md.keyword, md.plot_names); return;
    default: return;
  }
}

void PSS_MODEL_COMPANION(const PssModel& md, int mode, int slot, double& value) {
  PSS_REC& r = PSS.point_at(slot);
  if (mode == DYN_MODE_COMPANION) {
    md.output_entries(slot, r, value);
  } else if (mode == 7) {
    // The exciter record already pointed at is preferred; the slot's own is the fallback. In this
    // mode value is left untouched.
    REGT_REC& e = REGT.cur != nullptr ? *REGT.cur : REGT.at(slot);
    e.Vs = md.output(slot, r);
  }
}

}  // namespace kelvora
