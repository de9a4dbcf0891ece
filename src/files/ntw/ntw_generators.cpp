// Generator section of the network file: one line per generating unit,
// grouped by bus in bus order. Powers are MW and Mvar in the file. The
// section ends with the steps that need every unit of the case: voltage
// control checks, demotion of regulating buses without units, swing list.

#include "core/extnum.h"
#include "core/messages.h"
#include "core/strings.h"
#include "dynamics/models/machines/maq.h"
#include "network/case_base.h"
#include "files/ntw/ntw_internal.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/bus/swing.h"

namespace kelvora::ntw {

// A unit without an MVA base or step-up reactance of its own is written with
// those of its machine model (0 when it has none).
bool NTW_WRITE_GENERATORS() {
  const double s = SYSTEM_MVA_BASE;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    int u = i <= GEN.capacity() ? GEN[i].LIST : 0;
    for (int steps = 0; u >= 1 && u <= GENUNIT_COUNT && steps < GENUNIT_COUNT; ++steps) {
      const GENUNIT_REC& r = GENUNIT[u];
      const int slot = MACH_FIND_BY_BUS_ID(r.BUS, r.GROUP);
      const double mva = r.MVABASE != 0.0 ? r.MVABASE : MACH_MVA_BASE(slot);
      const double xt = r.XT != 0.0 ? r.XT : MACH_SOURCE_X(slot);
      // The set point, limits and impedances are data; the reactive output
      // (field 3) is what the last solution left.
      static constexpr int kSolvedQ[] = {3};
      put(R"((A9,",'",A2,"',",F10.3,", ",F10.3,", ",F10.3,", ",F10.3,", ",F9.5,", ",A9,", ",F10.3,", ",F9.5,", ",F9.5,", ",F9.5,",",I3,", ",F5.1,", ",F11.3,", ",F11.3,",",I5))",
          {EXTNUM_TO_TEXT(r.BUS), quotable(r.ID), r.PGEN * s, r.QGEN * s, r.QMAX * s, r.QMIN * s, r.VSET,
           EXTNUM_TO_TEXT(r.CTRLBUS), mva, r.RT, xt, r.TAP, IS_TRUE(r.STAT) ? 1 : 0, r.PARTIC, r.PMAX * s,
           r.PMIN * s, r.GROUP},
          kSolvedQ);
      u = r.NEXT;
    }
  }
  put_terminator("0  / END OF GENERATOR DATA, BEGIN SHUNT DATA");
  return true;
}

bool NTW_READ_GENERATORS(int& status) {
  status = 0;
  // Fields whose empty value keeps the line before's value.
  FText<2> id = "1";
  std::int32_t group = GENUNIT_REC{}.GROUP;
  for (;;) {
    FText<9> first;
    if (!next_line() || !first_text(first)) return read_error(status);
    if (EXTNUM_FROM_TEXT(first.view()).main == 0) break;

    FText<9> bus_text, ctrl_text;
    double p = 0.0, q = 0.0, qmax = 9999.0, qmin = -9999.0, vset = 1.0, mva = SYSTEM_MVA_BASE;
    double rt_ = 0.0, xt = 0.0, tap = 1.0, partic = 100.0, pmax = 9999.0, pmin = -9999.0;
    std::int32_t stat = 1;
    using rt::Target;
    if (list_read({Target::of(bus_text), Target::of(id), Target::of(p), Target::of(q), Target::of(qmax),
                   Target::of(qmin), Target::of(vset), Target::of(ctrl_text), Target::of(mva), Target::of(rt_),
                   Target::of(xt), Target::of(tap), Target::of(stat), Target::of(partic), Target::of(pmax),
                   Target::of(pmin), Target::of(group)}) != rt::IOSTAT_OK) {
      return read_error(status);
    }
    if (!FRAME.commit) continue;

    const EXTNUM bus = bus_number(bus_text);
    ID2_ADJUSTL(id);
    if (!BUS_NUMBER_IS_VALID(bus.main)) {
      MSG_FORMAT_LINE("('Warning(Gen): Invalid Bus Number: ',A9)", {bus_text});
      continue;
    }
    if (!BUS_EXISTS(bus)) {
      MSG_FORMAT_LINE("('Warning(Gen): Bus ',A9,' does not exist')", {bus_text});
      continue;
    }
    const int bus_index = BUS_FIND_INDEX(bus);
    GENUNIT_STAGED = GENUNIT_REC{};
    GENUNIT_REC& t = GENUNIT_STAGED;
    t.BUS = bus;
    t.CTRLBUS = ctrl_text.blank() ? bus : bus_number(ctrl_text);
    t.ID = id;
    t.PGEN = p;
    t.QGEN = q;
    t.QMAX = qmax;
    t.QMIN = qmin;
    t.VSET = vset;
    t.MVABASE = mva;
    t.RSRC = 0.0;
    t.XSRC = 1.0;
    t.RT = rt_;
    t.XT = xt;
    t.TAP = tap;
    t.STAT = TO_LOGICAL(stat == 1 && !BUS_IS_INACTIVE(bus_index));
    t.PARTIC = partic <= 0.0 ? 100.0 : partic;
    t.PMAX = pmax;
    t.PMIN = pmin;
    t.GROUP = group;
    t.OWNER[0] = 1;
    t.COMPBUS = EXTNUM_FROM_INT(0);
    t.BLCK = L_FALSE;
    GEN_CHECK_LIMITS(BUS[bus_index].TB, status);
    if (MSG_IS_SEVERE(status)) return true;
    GENUNIT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return true;
  }

  if (!FRAME.commit) return true;
  GEN_CHECK_VOLTAGE_CONTROL();
  BUS_DEMOTE_PV_WITHOUT_GEN();
  SWINGLIST_BUILD(status);
  if (!MSG_IS_SEVERE(status)) GEN_SET_STATE_ALL();
  return true;
}

}  // namespace kelvora::ntw
