/*
 * Computes the voltage an exciter sees and puts it into Vc of the current exciter record. Reading
 * fills the temporary record from the machine line, and initialisation then settles the controlled
 * bus, the compensation and the position of the lag's state, on which the residual, Jacobian and
 * companion modes rely. One function, measure, supplies both the voltage and its derivatives, so
 * the residual and the Jacobian rest on the same formula. With Tr = 0 there is no state, and the
 * exciter's own row takes the derivatives directly.
 */
#include "dynamics/models/controllers/transducer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

CtrlTable<TRANSD_REC> TRANSD_TABLE;

namespace {

// The measured voltage and its partial derivatives with respect to the bus
// voltage and the machine's rotor angle and stator currents.
struct Measure {
  double vm = 0.0, dvr = 0.0, dvi = 0.0, dang = 0.0, did = 0.0, diq = 0.0;
};

Measure measure(const TRANSD_REC& t, const MAQ_REC& m) {
  Measure r;
  const int k = t.CtrlBusIndex;
  if (k <= 0) return r;
  // The bus voltages lie in pairs, real part first: bus 3 has its parts at 5 and 6.
  const double vr = TDS_VN()[2 * k - 1], vi = TDS_VN()[2 * k];
  if (!IS_TRUE(t.Compensate) || m.AnglePos <= 0 || m.CurrentPos <= 0) {
    r.vm = std::hypot(vr, vi);
    // The floor applies to the divisor alone, so the derivatives stay finite at zero voltage while
    // vm is returned as it is. For vr = 0.6 and vi = 0.8, vm is 1 and the derivatives are 0.6 and
    // 0.8.
    const double mag = std::max(r.vm, 1e-5);
    r.dvr = vr / mag;
    r.dvi = vi / mag;
    return r;
  }
  // |V + (Rc + jXc) I| with the stator current I in the network frame. The
  // current turns with the rotor, so the angle has an entry too.
  const double d = TDS_YN()[m.AnglePos], id = TDS_YN()[m.CurrentPos], iq = TDS_YN()[m.CurrentPos + 1];
  const double c = std::cos(d), s = std::sin(d);
  const double ir = id * c - iq * s, ii = id * s + iq * c;
  const double rc = t.RcSys, xc = t.XcSys;
  // With d = 0, id = 1, iq = 0, Rc = 0, Xc = 0.1 and V = 1 + j0, the sum is 1 + j0.1 and vm is
  // about 1.005.
  const double re = vr + rc * ir - xc * ii, im = vi + rc * ii + xc * ir;
  r.vm = std::hypot(re, im);
  const double l = r.vm > 0.0 ? r.vm : 0.0001;
  r.dvr = re / l;
  r.dvi = im / l;
  // Each derivative is (re * d(re) + im * d(im)) / l. In the case above did = 0.1 * 0.1 / 1.005,
  // about 0.00995.
  r.did = (re * (rc * c - xc * s) + im * (rc * s + xc * c)) / l;
  r.diq = (re * (-rc * s - xc * c) + im * (rc * c - xc * s)) / l;
  // Turning the rotor changes ir by -ii and ii by ir, which gives the two brackets. In the same
  // case dang = -0.1 / 1.005, about -0.0995.
  r.dang = (re * (-rc * ii - xc * ir) + im * (rc * ir - xc * ii)) / l;
  return r;
}

// Entries of k·Vm in the row being built (machine variables) and in B.
void measure_entries(const TRANSD_REC& t, const MAQ_REC& m, const Measure& g, int row, double k) {
  if (m.CurrentPos > 0) {
    if (IS_TRUE(t.Compensate)) TDS_JAC_PUT(m.AnglePos, 0, k * g.dang);
    // Without compensation did and diq are 0, so these two entries are still put, as zeros; the
    // angle entry is left out.
    TDS_JAC_PUT(m.CurrentPos, 0, k * g.did);
    TDS_JAC_PUT(m.CurrentPos + 1, 0, k * g.diq);
  }
  if (t.CtrlBusIndex > 0) {
    TDS_JAC_ADD_B(k * g.dvr, row, 2 * t.CtrlBusIndex - 1);
    TDS_JAC_ADD_B(k * g.dvi, row, 2 * t.CtrlBusIndex);
  }
}

// The transducer writes into whichever exciter record is being worked on; with none current it
// falls back to the temporary one.
REGT_REC& exciter_record() { return REGT.cur != nullptr ? *REGT.cur : REGT.temp; }

// Entry 0 is the model name, entry 1 the plotted quantity, and entries 2 to 5 the editor's four
// fields in line order.
constexpr const char* kNames[] = {"Transducer01", "Vc(pu)", "Rc(pu)", "Xc(pu)", "Tr(s)", "Cntrl Bus"};

void read_mode(int& arg) {
  TRANSD_REC& t = TRANSD_TABLE.point_at_temp();
  t = TRANSD_REC{};
  const MAQ_REC& m = MACH_CURRENT();
  const EXTNUM given = MACH_LINE1.CtrlBus;
  if (BUS_FIND_INDEX(given) != 0) {
    t.CtrlBus = given;
  } else {
    t.CtrlBus = m.Bus;
    // A blank controlled bus (number 0) silently means the machine's own; the warning is for a
    // number that was given but not found.
    if (given.main != 0 && IS_TRUE(MSG_DETAIL_FLAG.load()))
      MSG_FORMAT_LINE("('Warning(Transd ): Controlled bus ',A9,' does not exist.')", {EXTNUM_TO_TEXT(given)});
  }
  t.Rc = MACH_LINE1.Rc;
  t.Xc = MACH_LINE1.Xc;
  t.Tr = MACH_LINE1.Tr;
  CHECK_NONNEG_ELSE_DEFAULT("Transdut", "Tr  ", m.Bus, t.Tr);
  // Counted after the check, so the count follows the value of Tr that the check leaves in the
  // record.
  if (t.Tr != 0.0) arg += 1;
}

void init_mode(int slot, int& arg) {
  TRANSD_REC& t = TRANSD_TABLE.point_at(slot);
  const MAQ_REC& m = MAQ[slot];
  if (PRM_TDS_REMOTE_CONTROL) {
    // Compensation is switched off when both values are exactly 0, which spares the rotor angle
    // entry in the Jacobian.
    t.Compensate = (t.Rc == 0.0 && t.Xc == 0.0) ? L_FALSE : L_TRUE;
    t.RcSys = t.Rc * m.Scale;
    t.XcSys = t.Xc * m.Scale;
    // The bus comes from the machine record and replaces the one in the transducer record, so an
    // edit has to change both.
    t.CtrlBus = m.CtrlBus;
  } else {
    t.RcSys = t.XcSys = 0.0;
    t.Compensate = L_FALSE;
    t.CtrlBus = m.Bus;
  }
  const int k = BUS_FIND_INDEX(t.CtrlBus);
  if (k != 0) {
    t.CtrlBusIndex = k;
    const int own = BUS_FIND_INDEX(m.Bus);
    if (k != own && own > 0) {
      // The two buses are coupled through the exciter's rows: the network
      // matrix keeps (zero) entries where the coupling lands.
      TDS_NET_ADD_OFFDIAG(own, k, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
      TDS_NET_ADD_OFFDIAG(k, own, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    }
  } else {
    t.CtrlBus = m.Bus;
    t.CtrlBusIndex = BUS_FIND_INDEX(m.Bus);
  }
  // Must follow the bus index, the scaled impedance and the Compensate flag set above, since
  // measure reads them all.
  const double vm = measure(t, m).vm;
  t.FirstState = arg;
  if (t.Tr > 0.0) {
    TDS_SET_TIME_CONSTANT(t.FirstState, t.Tr);
    // The lag starts at its own input, so it is in steady state at the first step. With arg = 41
    // it takes position 41 and leaves arg at 42; with Tr = 0 arg is unchanged.
    TDS_YN()[t.FirstState] = vm;
    ++arg;
  }
  exciter_record().Vc = vm;
}

// The edited line of the editor (Rc, Xc, Tr, controlled bus) into the
// slot's record, checked as a machine line's values are. Only a machine with
// an exciter has a record of its own; a line that does not read stores nothing.
void edit_parse(int slot) {
  if (!TRANSD_TABLE.valid(slot) || REGT.type(slot) == 0) return;
  // Work on a copy: a failed read or check returns before the copy is stored, leaving the slot as
  // it was.
  TRANSD_REC t = TRANSD_TABLE.at(slot);
  FText<9> bus = EXTNUM_TO_TEXT(t.CtrlBus);
  const rt::Target targets[] = {rt::Target::of(t.Rc), rt::Target::of(t.Xc), rt::Target::of(t.Tr),
                                rt::Target::of(bus)};
  const int ios = rt::LIST_READ_FINITE(DYN_EDIT_LINE, targets);
  // A line that ends early is accepted; any other failure sets the error status.
  if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) {
    DYN_STATUS = status::READ_ERROR;
    return;
  }
  MAQ_REC& m = MAQ[slot];
  for (const auto& [nm, v] : {std::pair{"Rc", t.Rc}, std::pair{"Xc", t.Xc}, std::pair{"Tr", t.Tr}})
    if (!CHECK_MACHINE_PARAM("Transdut", m.Bus, m.UnitGroup, nm, v, ParamNeed::ANY)) return;
  const EXTNUM given = EXTNUM_FROM_TEXT(bus.view());
  t.CtrlBus = BUS_FIND_INDEX(given) != 0 ? given : m.Bus;
  CHECK_NONNEG_ELSE_DEFAULT("Transdut", "Tr  ", m.Bus, t.Tr);
  TRANSD_TABLE.at(slot) = t;
  // The run takes the controlled bus from the machine, as a file read sets both.
  m.CtrlBus = t.CtrlBus;
}

}  // namespace

double TRANSD_MEASURED(int slot) {
  if (!TRANSD_TABLE.valid(slot)) return 0.0;
  return measure(TRANSD_TABLE.at(slot), MAQ[slot]).vm;
}

void TRANSD(int mode, int slot, int& arg, double value) {
  switch (mode) {
    case DYN_MODE_READ: read_mode(arg); return;
    case DYN_MODE_INIT: init_mode(slot, arg); return;
    default: break;
  }
  if (!TRANSD_TABLE.valid(slot)) return;
  TRANSD_REC& t = TRANSD_TABLE.point_at(slot);
  const MAQ_REC& m = MAQ[slot];
  switch (mode) {
    case DYN_MODE_RESIDUAL: {
      const double vm = measure(t, m).vm;
      exciter_record().Vc = vm;
      if (t.Tr > 0.0) {
        TDS.F[t.FirstState] += vm;
        // With a lag the exciter sees the state, not the fresh measurement, which only drives the
        // lag's equation.
        exciter_record().Vc = TDS_YN()[t.FirstState];
      }
      return;
    }
    case DYN_MODE_JACOBIAN: {
      if (t.Tr <= 0.0) return;
      const int row = TDS_JAC_CURRENT_ROW();
      // The lag's row holds the derivatives of the measured voltage with factor 1 and -1 on the
      // lag's own state.
      measure_entries(t, m, measure(t, m), row, 1.0);
      TDS_JAC_PUT(t.FirstState, 1, -1.0);
      TDS_JAC_END_ROW();
      return;
    }
    case DYN_MODE_COMPANION:
      if (t.Tr > 0.0) {
        // With a lag, Vc is a single variable, so its coefficient is one entry; without one, the
        // coefficient is spread over the bus voltage and, where present, the machine variables.
        TDS_JAC_PUT(t.FirstState, 0, value);
      } else {
        measure_entries(t, m, measure(t, m), arg, value);
      }
      return;
    // Refreshes Vc from the present solution without touching the residual.
    case 7: exciter_record().Vc = t.Tr > 0.0 ? TDS_YN()[t.FirstState] : measure(t, m).vm; return;
    case DYN_MODE_EDIT_FORMAT: {
      // (3(F15.7,1X),A9)
      std::string line;
      for (double x : {t.Rc, t.Xc, t.Tr}) line += DYN_F15_7_FIELD(x) + " ";
      line += rt::FMT("(A9)", {EXTNUM_TO_TEXT(t.CtrlBus)});
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // The slash ends a list-directed read, so the line can be read back by edit_parse.
      DYN_SET_LINE(DYN_EDIT_LINE, line + " /");
      DYN_EDIT_NF0 = 4;
      // Skips the model name and Vc: k = 1 gives Rc(pu) and k = 4 gives Cntrl Bus.
      for (int k = 1; k <= 4; ++k) TITL0[static_cast<std::size_t>(k)] = kNames[k + 1];
      TITL0[5] = "void";
      arg = 0;
      return;
    }
    case DYN_MODE_EDIT_PARSE: edit_parse(slot); return;
    case DYN_MODE_PLOT_LIST:
      arg = 1;
      TITL0[0] = kNames[0];
      TITL0[1] = kNames[1];
      return;
    case DYN_MODE_PLOT_TITLE: PLOT_TITLE_MODEL(arg == 1 ? "Vc(pu)      " : "Erro        "); return;
    case DYN_MODE_PLOT_VALUE:
      TREND_PUT_VALUE(IS_TRUE(m.InService) && arg == 1 ? REGT.at(slot).Vc : 0.0);
      return;
    default: return;
  }
}

void TRANSD_GET_PARAMS(int slot, EXTNUM& bus, double& rc, double& xc, double& tr) {
  // A machine without an exciter has no transducer record of its own: its
  // line keeps the values it was read with.
  if (!TRANSD_TABLE.valid(slot) || REGT.type(slot) == 0) return;
  const TRANSD_REC& t = TRANSD_TABLE.at(slot);
  bus = t.CtrlBus;
  rc = t.Rc;
  xc = t.Xc;
  tr = t.Tr;
}

void TRANSD_SET_CTRL_BUS(int slot, const EXTNUM& bus) {
  if (slot == 0) {
    TRANSD_TABLE.temp.CtrlBus = bus;
  } else if (TRANSD_TABLE.valid(slot)) {
    TRANSD_TABLE.at(slot).CtrlBus = bus;
  }
}

int TRANSD_SLOT_STATE_COUNT(int slot) {
  // The lag's state exists only while the slot's exciter does and is not skipped.
  if (!TRANSD_TABLE.valid(slot) || REGT.type(slot) == 0 || REGT.skipped(slot)) return 0;
  return TRANSD_TABLE.at(slot).Tr != 0.0 ? 1 : 0;
}

void TRANSD_SLOT_TO_TEMP(int slot) { TRANSD_TABLE.to_temp(slot); }

void TRANSD_SLOT_FROM_TEMP(int slot, const EXTNUM& bus) {
  // The bus is set in the temporary record first, so the copy into the slot carries it.
  TRANSD_TABLE.temp.CtrlBus = bus;
  TRANSD_TABLE.from_temp(slot);
}

void TRANSD_SLOT_RESTORE_OR_CLEAR(int flag, int slot) {
  // With flag 0 the record is left as it is; TRANSD_SLOT_STATE_COUNT ignores it once the slot has
  // no exciter.
  if (TRANSD_TABLE.valid(slot) && TRANSD_TABLE.cur != nullptr && flag != 0)
    TRANSD_TABLE.at(slot) = *TRANSD_TABLE.cur;
  TRANSD_TABLE.cur = nullptr;
}

void TRANSD_SLOTS_SHIFT_DOWN(int slot, int count) { TRANSD_TABLE.shift_down(slot, count); }

}  // namespace kelvora
