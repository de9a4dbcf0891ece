// Switched-shunt section of the network file: one line per device, a head
// of eight fields followed by one (steps, Mvar per step) pair per block set
// up to the last one in use. Susceptances are Mvar at 1 pu voltage in the file.

#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "network/case_base.h"
#include "files/ntw/ntw_internal.h"
#include "network/bus/bus.h"
#include "network/shunt/shunt.h"

namespace kelvora::ntw {

bool NTW_WRITE_SHUNTS() {
  const double s = SYSTEM_MVA_BASE;
  for (int d = 1; d <= SHUNT_COUNT; ++d) {
    const SHUNT_REC& r = SHUNT[d];
    // A record left by a removal has no bus; written, it would read as the
    // section's terminator and end the section early.
    if (r.SHTBUS.main == 0) continue;
    // Pairs up to the last set in use; an empty set before it is written as
    // an empty pair so the sets after it read back in their own places.
    int n = 0;
    for (int k = 1; k <= SHUNT_SETS; ++k) {
      if (r.NB[static_cast<std::size_t>(k - 1)] != 0) n = k;
    }
    // The reader leaves out a device without units in its first set.
    if (n > 1 && r.NB[0] == 0) {
      MSG_FORMAT_LINE("('Warning(Shunt): Data for shunt blocks at bus ',A9,' not in order')",
                      {EXTNUM_TO_TEXT(r.SHTBUS)});
    }
    std::string format = R"((A9,",'",A2,"',",I2,",",F9.5,",",F9.5,",",A9,",",F7.2,",",L2)";
    for (int k = 1; k <= n; ++k) format += R"(,",",I2,",",F7.2)";
    format += ")";
    const FText<9> bus_text = EXTNUM_TO_TEXT(r.SHTBUS);
    const FText<9> ctrl_text = EXTNUM_TO_TEXT(r.CTRLBUS);
    const FText<2> id = quotable(r.SHTID);
    std::vector<rt::Value> items{bus_text, id, r.MODEINIT, r.VMAX, r.VMIN, ctrl_text, r.BO * s,
                                 rt::Logical{r.STATUS}};
    for (int k = 1; k <= n; ++k) {
      items.emplace_back(r.NB[static_cast<std::size_t>(k - 1)]);
      items.emplace_back(r.B[static_cast<std::size_t>(k - 1)] * s);
    }
    put_items(format, items);
  }
  put_terminator("0 / END OF SWITCHED SHUNT DATA, BEGIN TRANSMISSION LINE DATA");
  return true;
}

bool NTW_READ_SHUNTS(int& status) {
  status = 0;
  FText<2> id = "1";  // an empty field keeps the line before's id
  for (;;) {
    FText<9> first;
    if (!next_line()) {
      // The counting pass has already refused a file without the terminator.
      return true;
    }
    if (!first_text(first)) return read_error(status);
    if (EXTNUM_FROM_TEXT(first.view()).main == 0) return true;

    // Block pairs the line leaves out read as empty sets.
    std::string text = FRAME.text;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    text += " 0 0. 0 0. 0 0. 0 0. 0 0. 0 0. 0 0. 0 0.";

    FText<9> bus_text, ctrl_text;
    std::int32_t mode = 0;
    double vmax = 0.0, vmin = 0.0, bo = 0.0;
    std::int32_t in_service = L_TRUE;
    std::int32_t nb[SHUNT_SETS] = {};
    double b[SHUNT_SETS] = {};
    using rt::Target;
    std::vector<Target> targets{Target::of(bus_text), Target::of(id),        Target::of(mode),
                                Target::of(vmax),     Target::of(vmin),      Target::of(ctrl_text),
                                Target::of(bo),       Target::logical(in_service)};
    for (int k = 0; k < SHUNT_SETS; ++k) {
      targets.push_back(Target::of(nb[k]));
      targets.push_back(Target::of(b[k]));
    }
    if (rt::LIST_READ(text, targets) != rt::IOSTAT_OK) return read_error(status);
    if (!FRAME.commit) continue;

    const EXTNUM bus = bus_number(bus_text);
    const FText<9> label = bus_label(bus, bus_text);
    if (!BUS_NUMBER_IS_VALID(bus.main)) {
      MSG_FORMAT_LINE("('Warning(Shunt): Invalid Bus Number: ',A9)", {label});
      continue;
    }
    if (!BUS_EXISTS(bus)) {
      MSG_FORMAT_LINE("('Warning(Shunt): Bus ',A9,' does not exist')", {label});
      continue;
    }
    if (nb[0] == 0 || b[0] == 0.0) continue;
    if (mode == SHUNT_MODE_CONTINUOUS && vmax != vmin) vmin = (vmax + vmin) * 0.5;

    SHUNT_REC t;
    SHUNT_RECORD_DEFAULT(t);
    t.SHTBUS = bus;
    t.SHTID = id;
    t.MODE = mode;
    t.MODEINIT = mode;
    t.VMAX = vmax;
    t.VMIN = vmin;
    t.CTRLBUS = ctrl_text.blank() ? EXTNUM{} : bus_number(ctrl_text);
    t.BO = bo;
    t.STATUS = TO_LOGICAL(IS_TRUE(in_service));
    for (int k = 0; k < SHUNT_SETS; ++k) {
      t.NB[static_cast<std::size_t>(k)] = nb[k];
      t.B[static_cast<std::size_t>(k)] = b[k];
    }
    SHUNT_TEMP = t;
    SHUNT_TEMP_TO_PU();
    SHUNT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return true;
  }
}

}  // namespace kelvora::ntw
