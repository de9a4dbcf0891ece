// Load section of the network file: one line per load unit, grouped by bus
// in bus order. The file carries the constant-power, constant-current and
// constant-admittance parts in MW and Mvar at 1 pu voltage; the table keeps
// the totals in pu and the shares as fractions.

#include "core/extnum.h"
#include "core/messages.h"
#include "core/strings.h"
#include "network/case_base.h"
#include "files/ntw/ntw_internal.h"
#include "network/bus/bus.h"
#include "network/load/load.h"

namespace kelvora::ntw {

bool NTW_WRITE_LOADS() {
  const double s = SYSTEM_MVA_BASE;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    int u = i <= LOAD.capacity() ? LOAD[i].LIST : 0;
    // The step limit ends the walk after LOADUNIT_COUNT units, so a NEXT chain that loops back on
    // itself cannot hang the write.
    for (int steps = 0; u >= 1 && u <= LOADUNIT_COUNT && steps < LOADUNIT_COUNT; ++steps) {
      const LOADUNIT_REC& r = LOADUNIT[u];
      // The constant-power part is what the two stored shares leave over: with a base of 100, PL
      // 0.5, FIP 0.2 and FZP 0.3 the line carries 25, 10 and 15 MW.
      put(R"((A9,",'",A2,"',",I2,",",I3,", ",I3,", ",F10.3,", ",F10.3,", ",F9.3,", ",F11.3,", ",F11.3,", ",F9.3,",",I3))",
          {EXTNUM_TO_TEXT(r.BUS), quotable(r.ID), IS_TRUE(r.STATUS) ? 1 : 0, r.AREA, r.ZONE, s * r.PL * (1.0 - r.FIP - r.FZP),
           s * r.QL * (1.0 - r.FIQ - r.FZQ), s * r.PL * r.FIP, s * r.QL * r.FIQ, s * r.PL * r.FZP, s * r.QL * r.FZQ,
           r.OWNER});
      u = r.NEXT;
    }
  }
  put_terminator("0  / END OF LOAD DATA, BEGIN GENERATOR DATA");
  return true;
}

bool NTW_READ_LOADS(int& status) {
  status = 0;
  std::int32_t in_service = 1;  // an empty field keeps the line before's value
  for (;;) {
    FText<9> first;
    if (!next_line() || !first_text(first)) return read_error(status);
    if (EXTNUM_FROM_TEXT(first.view()).main == 0) return true;

    // Declared inside the loop, so an empty field falls back to these defaults and not to the line
    // before.
    FText<9> bus_text;
    FText<2> id = "1";
    std::int32_t area = 100, zone = 1, owner = 1;
    double pp = 0.0, qp = 0.0, pi = 0.0, qi = 0.0, pz = 0.0, qz = 0.0;
    using rt::Target;
    if (list_read({Target::of(bus_text), Target::of(id), Target::of(in_service), Target::of(area), Target::of(zone),
                   Target::of(pp), Target::of(qp), Target::of(pi), Target::of(qi), Target::of(pz), Target::of(qz),
                   Target::of(owner)}) != rt::IOSTAT_OK) {
      return read_error(status);
    }
    // The checking pass stops here, after the same parse as the filling pass, with no table
    // touched.
    if (!FRAME.commit) continue;

    const EXTNUM bus = bus_number(bus_text);
    ID2_ADJUSTL(id);
    // A number such as 1234567 is refused by bus_number, and the label then shows it as the file
    // has it.
    const FText<9> label = bus_label(bus, bus_text);
    if (!BUS_NUMBER_IS_VALID(bus.main)) {
      MSG_FORMAT_LINE("('Warning(Load): Invalid Bus Number: ',A9)", {label});
      continue;
    }
    if (!BUS_EXISTS(bus)) {
      MSG_FORMAT_LINE("('Warning(Load): Bus ',A9,' does not exist')", {label});
      continue;
    }
    LOADUNIT_TEMP = LOADUNIT_REC{};
    LOADUNIT_REC& t = LOADUNIT_TEMP;
    t.BUS = bus;
    t.ID = id;
    t.AREA = area;
    t.ZONE = zone;
    t.OWNER = owner;
    t.PL = pp + pi + pz;
    // A zero total gets zero shares, which avoids a division by zero. Parts of 25, 10 and 15 give
    // PL 50, FIP 0.2 and FZP 0.3.
    t.FIP = t.PL == 0.0 ? 0.0 : pi / t.PL;
    t.FZP = t.PL == 0.0 ? 0.0 : pz / t.PL;
    t.QL = qp + qi + qz;
    t.FIQ = t.QL == 0.0 ? 0.0 : qi / t.QL;
    t.FZQ = t.QL == 0.0 ? 0.0 : qz / t.QL;
    t.STATUS = TO_LOGICAL(in_service == 1);
    LOADUNIT_TEMP_TO_PU();
    LOAD_CHECK_DUP_IDS();
    LOADUNIT_ADD_FROM_TEMP(status);
    // True here does not mean success: section_result sees the severe status and ends the pass.
    if (MSG_IS_SEVERE(status)) return true;
  }
}

}  // namespace kelvora::ntw
