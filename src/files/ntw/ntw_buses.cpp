// Bus section of the network file: one line per bus, in table order.
// Shunts are MW and Mvar at 1 pu voltage and angles degrees in the file.

#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/case_base.h"
#include "files/ntw/ntw_internal.h"
#include "network/bus/bus.h"
#include "network/groups/zone.h"

namespace kelvora::ntw {

namespace {
constexpr const char* kBusFormat =
    R"((A9,",'",A12,"',",F9.4,", ",I2,", ",I1,", ",F9.3,", ",F9.3,",",I3,", ",I3,", ",F9.5,", ",F10.4,", ",F9.5,", ",F9.5,",",I3,",",I6))";
}  // namespace

bool NTW_WRITE_BUSES() {
  const double base = SYSTEM_MVA_BASE;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BusRecord& b = BUS[i];
    // An apostrophe would end the quoted name early when the file is read.
    for (char& ch : b.NAME.c) {
      if (ch == '\'') ch = ' ';
    }
    const int type = IS_TRUE(b.STATUS) ? b.TB : 4;
    // A swing bus's voltage and angle are the case's reference, not a
    // starting point: its record keeps them whole.
    const FText<9> label = BUS_LABEL_TEXT(i);  // the items refer to it, so it must outlive them
    const rt::Value items[] = {label,       b.NAME, b.KV,   type, IS_TRUE(b.SS) ? 1 : 0, b.GC * base, b.BC * base,
                               b.AREA,      b.ZONE, b.UM,   FILE_DEGREES_VALUE(b.UA), b.VMAX, b.VMIN, b.OWNER,
                               b.SBT};
    static constexpr int kSolvedV[] = {9, 10};
    put_items(kBusFormat, items, true, type == 3 ? std::span<const int>() : std::span<const int>(kSolvedV));
  }
  put_terminator("0  / END OF BUS DATA, BEGIN LOAD DATA");
  return true;
}

bool NTW_READ_BUSES(int& status) {
  status = 0;
  std::int32_t shunt_on = 0;  // an empty field keeps the line before's value
  for (;;) {
    FText<9> first;
    if (!next_line() || !first_text(first)) return read_error(status);
    if (EXTNUM_FROM_TEXT(first.view()).main == 0) return true;

    FText<9> number;
    FText<12> name;
    double kv = 0.0, g = 0.0, b = 0.0, v = 1.0, angle = 0.0;
    double vsup = PRM_VBAND_HIGH, vinf = PRM_VBAND_LOW;
    std::int32_t type = 0, area = 1, zone = 1, owner = 1, substation = 0;
    using rt::Target;
    if (list_read({Target::of(number), Target::of(name), Target::of(kv), Target::of(type), Target::of(shunt_on),
                   Target::of(g), Target::of(b), Target::of(area), Target::of(zone), Target::of(v),
                   Target::of(angle), Target::of(vsup), Target::of(vinf), Target::of(owner),
                   Target::of(substation)}) != rt::IOSTAT_OK) {
      return read_error(status);
    }
    if (!FRAME.commit) continue;

    const EXTNUM num = bus_number(number);
    ZONE_FIND_OR_ADD(zone);
    if (!BUS_NUMBER_IS_VALID(num.main)) {
      const FText<9> label = bus_label(num, number);
      MSG_FORMAT_LINE("('Error(Bus): Invalid bus number: ',A9)", {label});
      MSG_FORMAT_LINE("('Warning(Bus): Bus number: ',A9,' is excluded')", {label});
      continue;
    }
    // Fields the file does not carry start from the default record rather
    // than from whatever the previous producer of buses left there.
    BUS_DEFAULT_STAGED();
    BusRecord& w = BUS_WORK;
    w.NUM = num;
    w.NAME = name;
    w.KV = kv;
    w.TB = type;
    w.AREA = area;
    w.ZONE = zone;
    w.OWNER = owner;
    w.SBT = substation;
    w.UA = angle;
    w.VMAX = vsup;
    w.VMIN = vinf;
    if (type == 4) {
      w.STATUS = L_FALSE;
      w.TB = 0;
      if (v == 0.0) v = 1.0;
    } else {
      w.STATUS = L_TRUE;
    }
    w.UM = v;
    w.VSPEC = v;
    w.GC = g / SYSTEM_MVA_BASE;
    w.BC = b / SYSTEM_MVA_BASE;
    w.SS = TO_LOGICAL(shunt_on != 0);
    BUS_STORE_STAGED(status);
    if (MSG_IS_SEVERE(status)) return true;
  }
}

}  // namespace kelvora::ntw
