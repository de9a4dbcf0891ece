/*
 * Models a synchronous machine as a constant voltage behind one reactance, with four states:
 * speed, angle, id and iq. Data lines pass through MAQ_TEMP, where they are checked and put on the
 * system base, and reach the machine table only once they have parsed; writing and editing run the
 * same conversion backwards. At the start of a run init() takes the power-flow solution and sets
 * states that balance the equations. The solver then calls jacobian() and residual(), which both
 * begin with frame_of() and must describe the same equations. A governor, when there is one, keeps
 * its states and rows straight after the machine's.
 */
#include "dynamics/models/machines/sm01.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/net_refresh.h"
#include "network/bus.h"
#include "network/case_base.h"
#include "network/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr const char* kTag = "SM01";

// The six values of line 2 in the units of the data line.
struct Line2 {
  double xld = 0.0, ra = 0.0, base = 0.0, xt = 0.0, h = 0.0, d = 0.0;
};

// Undoes the scaling of parse_lines(). With Scale 0.5, Xt 0.1 and a stored Xld of 0.2, the line
// value is 0.2 / 0.5 - 0.1 = 0.3. A D raised to the stored floor of 0.001 comes back as 0.001 x
// Scale, not as the number first typed.
Line2 line2_of(const MAQ_REC& m) {
  Line2 l;
  l.xld = m.Xld / m.Scale - m.Xt;
  l.ra = m.Ra / m.Scale;
  l.base = m.MvaBase;
  l.xt = m.Xt;
  l.h = m.TwoH * m.Scale / 2.0;
  l.d = m.D * m.Scale;
  return l;
}

// Reads the two exchange lines into MAQ_TEMP (the current machine), checks
// and converts them; line-2 fields after a "/" keep the values of `keep`.
// False with status 7000 and the message when a line does not read.
bool parse_lines(const Line2& keep) {
  MAQ_REC& m = MAQ_TEMP;
  MACH_POINT_AT_TEMP();
  FText<9> bus_text = EXTNUM_TO_TEXT(m.Bus);
  FText<12> name;
  // Read into locals, so a line that fails leaves GovType and UnitGroup as they were. Bus is
  // stored before the status test because the error message names it.
  std::int32_t gov = m.GovType, group = m.UnitGroup;
  const rt::Target t1[] = {rt::Target::of(bus_text), rt::Target::of(gov), rt::Target::of(group),
                           rt::Target::of(name)};
  int ios = rt::LIST_READ(DYN_EDIT_LINE, t1);
  std::string_view bt = bus_text.view();
  while (!bt.empty() && bt.front() == ' ') bt.remove_prefix(1);
  m.Bus = EXTNUM_FROM_TEXT(bt);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, m.Bus, kTag);
    return false;
  }
  m.GovType = gov;
  m.UnitGroup = group;
  m.NStates = 4;
  m.SmType = SM01_TYPE;
  EXTNUM bus = m.Bus;
  if (BUS_RESOLVE_REF(bus, name.view())) m.Bus = bus;

  Line2 l = keep;
  const rt::Target t2[] = {rt::Target::of(l.xld), rt::Target::of(l.ra), rt::Target::of(l.base),
                           rt::Target::of(l.xt),  rt::Target::of(l.h),  rt::Target::of(l.d)};
  ios = rt::LIST_READ(DBF1[1], t2);
  if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, m.Bus, kTag);
    return false;
  }
  // Values no simulation can run with are refused here, before any run.
  const struct {
    const char* name;
    double value;
    ParamNeed need;
  } values[] = {{"Xld", l.xld, ParamNeed::ANY}, {"Ra", l.ra, ParamNeed::ANY},
                {"Base", l.base, ParamNeed::NOT_NEGATIVE}, {"Xt", l.xt, ParamNeed::ANY},
                {"H", l.h, ParamNeed::POSITIVE}, {"D", l.d, ParamNeed::ANY}};
  for (const auto& c : values)
    if (!CHECK_MACHINE_PARAM(kTag, m.Bus, m.UnitGroup, c.name, c.value, c.need)) return false;
  // With Xld, Xt and Ra all zero, the two stator equations would lose their id and iq terms and
  // could not be solved for the currents.
  if (l.xld == 0.0) l.xld = 0.001;
  m.BusIndex = BUS_FIND_INDEX(m.Bus);
  // Scale carries the line's MVA base only up to MACH_INIT_UNITS; the conversions below need the
  // system-base factor, so they must stay after that call.
  m.Scale = l.base;
  int units = 1;
  LOGICAL on = L_TRUE;
  MACH_INIT_UNITS(m.BusIndex, units, on);
  CHECK_NONNEG_ELSE_ZERO(kTag, "Xt  ", m.Bus, l.xt);
  CHECK_MIN_ELSE_DEFAULT(kTag, "Xld ", m.Bus, l.xld);
  CHECK_INERTIA_SMALL(kTag, m.Bus, l.h);
  m.Xt = l.xt;
  m.TwoH = 2.0 * l.h / m.Scale;
  m.Xld = (l.xld + l.xt) * m.Scale;
  // One reactance serves both axes. The equations below read it from Xq, so the two fields must
  // stay equal.
  m.Xq = m.Xld;
  m.Ra = l.ra * m.Scale;
  // Zero or negative damping is raised to 0.001 on the system base. With Scale 0.5, a D of 2 is
  // stored as 4 and a D of 0 as 0.001.
  m.D = std::max(l.d / m.Scale, 0.001);
  return true;
}

// Fills the same two buffers as format_lines(), so parse_lines() serves file input and edited
// lines alike.
bool read_file_lines() {
  std::string text;
  for (int l = 0; l < 2; ++l) {
    const int ios = DYN_READ_DATA_LINE(text);
    if (ios != rt::IOSTAT_OK) {
      DYN_STATUS = status::READ_ERROR;
      MSG_WRITE_BAD_PARAMS(rt::IOSTAT_END, MAQ_TEMP.Bus, kTag);
      return false;
    }
    DYN_SET_LINE(l == 0 ? DYN_EDIT_LINE : DBF1[1], text);
  }
  return true;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The closing " /" ends a list read, so fields deleted before it keep their old values in an edit.
// The counts 4 and 6 must match the read targets in parse_lines() and the headings in titles().
void format_lines(const MAQ_REC& m) {
  const Line2 l = line2_of(m);
  DYN_SET_LINE(DYN_EDIT_LINE, trimmed(rt::FMT("(1X,A9,2(1X,I3),1X,A12)",
                                              {EXTNUM_TO_TEXT(m.Bus), m.GovType, m.UnitGroup, FText<12>(" xx ")})) +
                                  " /");
  DYN_SET_LINE(DBF1[1], trimmed(rt::FMT("(6(F15.7,1X))", {l.xld, l.ra, l.base, l.xt, l.h, l.d})) + " /");
  DYN_EDIT_NF0 = 4;
  DYN_EDIT_NF1 = 6;
  DYN_EDIT_NL1 = 1;
}

void titles() {
  constexpr const char* t0[] = {"Bus", "Gov", "ID", "Bus Name", "void"};
  constexpr const char* t1[] = {"Xld(pu)", "Ra(pu)", "Base(MVA)", "Xt(pu)", "H(MW/MVA.s)", "D(pu/pu)", "void"};
  for (std::size_t k = 0; k < std::size(t0); ++k) TITL0[k + 1] = t0[k];
  for (std::size_t k = 0; k < std::size(t1); ++k) TITL1[k + 1] = t1[k];
}

// Frame quantities of the machine at the present values, into the work values.
struct Frame {
  double w, delta, id, iq, vr, vi, vd, vq, ir, ii;
};

// Bus voltages are stored in pairs: bus 3 has its real part at 5 and its imaginary part at 6.
// Besides returning the frame, this publishes it in MACH_WORK, so it has to run before any
// governor call that relies on this machine's values.
Frame frame_of(const MAQ_REC& m) {
  const Table<double>& y = TDS_YN();
  Frame f{};
  f.w = y[m.FirstState];
  f.delta = y[m.AnglePos];
  f.id = y[m.CurrentPos];
  f.iq = y[m.CurrentPos + 1];
  const int k = m.BusIndex;
  f.vr = TDS_VN()[2 * k - 1];
  f.vi = TDS_VN()[2 * k];
  ROTATE_BY_MINUS_ANGLE(f.delta, f.vr, f.vi, f.vd, f.vq);
  ROTATE_BY_ANGLE(f.delta, f.id, f.iq, f.ir, f.ii);
  MACH_WORK_REC& w = MACH_WORK;
  w.WorkFirstState = m.FirstState;
  w.WorkCurrentPos = m.IdPos;
  w.WorkDelta = f.delta;
  w.WorkId = f.id;
  w.WorkIq = f.iq;
  w.WorkVd = f.vd;
  w.WorkVq = f.vq;
  return f;
}

// On entry arg is the first free state position, on return the next free one. With arg 101 the
// machine takes 101 to 104 and its governor starts at 105. A machine without a bus or without
// units in service returns early, claims no states and has its entry flag cleared.
void init(int slot, int& arg, int entry) {
  MAQ_REC& m = MAQ[slot];
  const int k = BUS_FIND_INDEX(m.Bus);
  if (k <= 0) {
    m.InService = L_FALSE;
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  m.BusIndex = k;
  LOGICAL on = L_TRUE;
  MACH_SET_UNITS(k, on, 0, true);
  if (!IS_TRUE(on)) {
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  const int first = arg;
  MACH_WORK.WorkFirstState = first;
  MACH_SET_STATE_POSITIONS(slot);
  m.FirstState = first;
  // The angle, currents and vq used from here on are read from MACH_WORK, so nothing that needs
  // them may move above this call.
  MACH_INIT_FROM_PF(k, 0.0, true);
  const MACH_WORK_REC& w = MACH_WORK;
  const double x = m.Xq;
  // Mechanical power starts equal to air-gap power, terminal share plus stator loss, so the speed
  // equation is at rest at w = 1. With P = 0.8, Ra = 0.01, id = 0.6 and iq = 0.8 it is 0.8 + 0.01
  // x 1 = 0.81.
  m.Pm = MACH_WORK.WorkPower = GEN_GET_P(k) * m.PShare + m.Ra * (w.WorkId * w.WorkId + w.WorkIq * w.WorkIq);
  SGEN_CHECK_PE(m.Pm, kTag);
  if (IS_TRUE(REGV_IS_ENABLED(slot))) {
    // Switched on afresh at each start, so a governor deactivated here in one run for lack of
    // positive power can act again in the next.
    REGV_SET_ACTIVE(slot, L_TRUE);
    if (m.Pm <= 0.0 && m.GovType != 0) {
      REGV_SET_ACTIVE(slot, L_FALSE);
      MACH_WARN_GOV_DEACTIVATED(m.Bus, kTag);
    }
  }
  // The q-axis stator equation solved for the internal voltage, which makes its mismatch zero at
  // the start. With vq = 0.9, X = 0.3, id = 0.5 and Ra = 0 it gives 1.05. It then stays constant,
  // as there is no exciter.
  const double eq = m.Ra * w.WorkIq + w.WorkVq + x * w.WorkId;
  m.Efd = m.Ifd = eq;
  Table<double>& y = TDS_YN();
  y[first] = 1.0;
  TDS_SET_TIME_CONSTANT(first, m.TwoH);
  y[first + 1] = w.WorkDelta;
  TDS_SET_TIME_CONSTANT(first + 1, 1.0);
  m.AnglePos = first + 1;
  y[first + 2] = w.WorkId;
  // A zero time constant makes the row algebraic: id and iq have no dynamics of their own.
  TDS_SET_TIME_CONSTANT(first + 2, 0.0);
  m.CurrentPos = first + 2;
  y[first + 3] = w.WorkIq;
  TDS_SET_TIME_CONSTANT(first + 3, 0.0);
  arg = first + 4;
  if (m.GovType >= 1) REGV_MODEL_RUN(DYN_MODE_INIT, slot, arg);
  // The q axis, along which the internal voltage lies, is a quarter turn ahead of the angle state.
  m.DeltaRef = w.WorkDelta + MACH_HALF_PI;
  // Must follow the governor's initialisation, because the range up to arg - 1 includes the
  // governor's states.
  TDS_MODEL_LIST_ADD(first, arg - 1);
  // A negative GovType marks a low-pressure shaft, driven by the governor of the slot just before
  // it. Slot 1 has no predecessor, so the start fails there.
  if (m.GovType < 0) {
    if (slot == 1) {
      if (IS_TRUE(MSG_DETAIL_FLAG.load())) {
        MSG_FORMAT_LINE("('Error(SM01): At Bus ',A9,'. Data of low pressure shaft entered before high pressure')",
                        {EXTNUM_TO_TEXT(m.Bus)});
      }
      DYN_STATUS = status::MODEL_INIT_FAILED;
    } else {
      TDS_MODEL_LIST_NEXT();
      const int other = BUS_FIND_INDEX(MAQ[slot - 1].Bus);
      if (other > 0 && other != k) {
        // The two shafts sit on different buses. The entries are zero in both directions, so they
        // add places to the network matrix but no admittance.
        TDS_NET_ADD_OFFDIAG(k, other, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
        TDS_NET_ADD_OFFDIAG(other, k, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
      }
    }
  }
}

// Rows of the speed, angle and stator equations. The speed row carries the
// full derivative of the air-gap power Pe = vd id + vq iq + Ra (id^2 + iq^2),
// including its dependence on the rotor angle and the bus voltage.
void jacobian(int slot) {
  const MAQ_REC& m = MAQ[slot];
  const Frame f = frame_of(m);
  const int first = m.FirstState, ang = m.AnglePos, cur = m.CurrentPos;
  const double x = m.Xq;
  if (m.GovType < 0 && slot > 1) {
    double one = 1.0;
    REGV_MODEL_EQUATIONS(61, slot - 1, one);
  }
  // Noted while the speed row is still open, for the bus-voltage entries added to it below.
  const int row = TDS_JAC_CURRENT_ROW();
  TDS_JAC_PUT(first, 0, -m.D - m.Pm / (f.w * f.w));
  TDS_JAC_PUT(ang, 0, -(f.id * f.vq - f.iq * f.vd));
  TDS_JAC_PUT(cur, 0, -(f.vd + 2.0 * m.Ra * f.id));
  TDS_JAC_PUT(cur + 1, 0, -(f.vq + 2.0 * m.Ra * f.iq));
  if (m.GovType >= 1) {
    // Derivative of Pm / w with respect to Pm, the factor by which the governor's output enters
    // the speed row.
    double c = 1.0 / f.w;
    REGV_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, c);
  }
  // Pe changes with the real and imaginary bus voltage by ir and ii, and it enters the speed row
  // with a minus sign.
  TDS_JAC_ADD_B(-f.ir, row, 2 * m.BusIndex - 1);
  TDS_JAC_ADD_B(-f.ii, row, 2 * m.BusIndex);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(first, 1, MACH_OMEGA0);
  TDS_JAC_PUT(ang, 1, 0.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(ang, 0, f.vd);
  TDS_JAC_PUT(cur, 1, -x);
  TDS_JAC_PUT(cur + 1, 1, -m.Ra);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(ang, 0, -f.vq);
  TDS_JAC_PUT(cur, 1, -m.Ra);
  TDS_JAC_PUT(cur + 1, 1, x);
  TDS_JAC_END_ROW();
  if (m.GovType >= 1) {
    int zero = 0;
    REGV_MODEL_RUN(DYN_MODE_JACOBIAN, slot, zero);
  }
  // MACH_NETWORK_ENTRIES is given no slot and works on the current machine, so the pointer is set
  // again after the governor has run.
  MACH_POINT_AT_SLOT(slot);
  MACH_NETWORK_ENTRIES(2 * m.BusIndex - 1, 2 * m.BusIndex);
}

void residual(int slot, int& arg) {
  MAQ_REC& m = MAQ[slot];
  const Frame f = frame_of(m);
  m.Pe = f.vd * f.id + f.vq * f.iq + m.Ra * (f.id * f.id + f.iq * f.iq);
  MACH_WORK.WorkPower = m.Pe;
  // A machine out of service injects no current, but its equations below are still evaluated.
  if (IS_TRUE(m.InService)) TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, m.BusIndex, f.ir, f.ii);
  // The governor is called before the speed row is formed, so that row uses the Pm in the record
  // after the call.
  if (m.GovType < 0 && slot > 1) {
    double zero = 0.0;
    REGV_MODEL_EQUATIONS(71, slot - 1, zero);
  } else if (m.GovType >= 1) {
    double v = 0.0;
    REGV_MODEL_EQUATIONS(7, slot, v);
  }
  Table<double>& F = TDS.F;
  const int first = m.FirstState;
  // With w = 1.01, D = 2 and Pm = Pe = 0.8 this adds -0.02 + 0.792 - 0.8 = -0.028, which slows the
  // rotor.
  F[first] += (1.0 - f.w) * m.D + m.Pm / f.w - m.Pe;
  F[first + 1] -= SGEN_ISLAND_OMEGA();
  F[first + 2] += m.Efd - f.vq;
  F[first + 3] -= f.vd;
  if (m.GovType >= 1) REGV_MODEL_RUN(DYN_MODE_RESIDUAL, slot, arg);
}

}  // namespace

void SM01_MODEL(int mode, int slot, int& arg, int entry) {
  switch (mode) {
    case DYN_MODE_READ: {
      // A new machine starts from an empty record, not from the last one read.
      MAQ_TEMP = MAQ_REC{};
      MACH_LINE1 = MACH_LINE1_REC{};
      MACH_POINT_AT_TEMP();
      // Omitted line-2 fields count as zero here, so a new machine whose line stops before H is
      // refused, since H must be positive.
      if (!read_file_lines() || !parse_lines(Line2{})) return;
      arg = 0;
      // The governor's lines are read before the bus is looked up, so they are consumed even when
      // the machine is then dropped for an unknown bus. In this mode the second argument is the
      // type, not a slot.
      if (MAQ_TEMP.GovType >= 1) {
        REGV_MODEL_RUN(DYN_MODE_READ, MAQ_TEMP.GovType, arg);
        if (DYN_STATUS == status::DATA_ERROR) return;
      }
      MACH_POINT_AT_TEMP();
      if (BUS_FIND_INDEX(MAQ_TEMP.Bus) > 0) {
        SGEN_REGISTER();
      } else {
        DYN_WARN_BUS_NOT_FOUND(kTag, MAQ_TEMP.Bus);
      }
      return;
    }
    case DYN_MODE_EDIT_PARSE: {
      if (slot < 1 || slot > MACH_COUNT()) return;
      // Parsing works on a copy, so a rejected edit leaves the registered machine untouched and
      // fields not on the two lines survive an accepted one.
      MAQ_TEMP = MAQ[slot];
      if (!parse_lines(line2_of(MAQ[slot]))) return;
      // The machine stays where it is registered, with its governor: the
      // registry entry and the governor's slot do not follow an edited line.
      MAQ_TEMP.Bus = MAQ[slot].Bus;
      MAQ_TEMP.UnitGroup = MAQ[slot].UnitGroup;
      MAQ_TEMP.GovType = MAQ[slot].GovType;
      MAQ_TEMP.BusIndex = MAQ[slot].BusIndex;
      MAQ[slot] = MAQ_TEMP;
      return;
    }
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: {
      if (slot < 1 || slot > MACH_COUNT()) return;
      MACH_POINT_AT_SLOT(slot);
      format_lines(MAQ[slot]);
      arg = 1;
      if (mode == DYN_MODE_EDIT_FORMAT) {
        titles();
        return;
      }
      const rt::Value kw[] = {kTag};
      int ios = DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw));
      if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(trimmed(DYN_EDIT_LINE));
      if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(trimmed(DBF1[1]));
      if (ios != rt::IOSTAT_OK) {
        DYN_STATUS = status::READ_ERROR;
        return;
      }
      // The governor's lines follow the machine's, the order in which the read mode expects them.
      if (MAQ[slot].GovType >= 1) {
        int a = 0;
        REGV_MODEL_RUN(DYN_MODE_WRITE, slot, a);
      }
      return;
    }
    default: break;
  }
  if (slot < 1 || slot > MACH_COUNT()) return;
  MACH_POINT_AT_SLOT(slot);
  switch (mode) {
    case DYN_MODE_INIT: init(slot, arg, entry); break;
    case DYN_MODE_JACOBIAN: jacobian(slot); break;
    case DYN_MODE_RESIDUAL: residual(slot, arg); break;
    case DYN_MODE_LIMITS:
      if (IS_TRUE(MAQ[slot].InService) && MAQ[slot].GovType >= 1) REGV_MODEL_RUN(DYN_MODE_LIMITS, slot, arg);
      break;
    case DYN_MODE_PLOT_TITLE:
    case DYN_MODE_PLOT_VALUE:
    case DYN_MODE_PLOT_LIST: SGEN_PLOT_MODE(mode, slot, arg, kTag); break;
    case DYN_MODE_SHED_UNITS: {
      // A machine left without units stays in the equations, injecting
      // nothing: dropping its rows in mid-run leaves its variables without
      // a diagonal and ends the run.
      LOGICAL on = L_TRUE;
      // In this mode arg is the number of units to remove, not a state position.
      MACH_SET_UNITS(MAQ[slot].BusIndex, on, arg, false);
      break;
    }
    default: break;
  }
}

}  // namespace kelvora
