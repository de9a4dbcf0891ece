// DC-link section of the network file: three lines per pole (link,
// rectifier, inverter) in engineering units: ohms, MW or amperes, kV,
// degrees and tap ratios as entered. The reader converts part of a record
// itself and leaves the rest to the pole table's per-unit conversion, then
// checks the pole and appends it.
//
// The first value of a link line is its pole identifier, which may be any
// text, 0 included: the section ends at a line whose first value is 0 and
// that holds nothing else but a slash and its comment.

#include <cmath>
#include <string>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/strings.h"
#include "network/case_base.h"
#include "files/ntw/ntw_internal.h"
#include "network/bus/bus.h"
#include "steady/dclink.h"

namespace kelvora::ntw {

namespace {

double safe_div(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// One converter line as the file holds it.
struct ConverterLine {
  FText<9> bus_text;
  std::int32_t bridges = 0;
  double angle = 0.0, angle_min = 0.0;  // degrees
  double r_ohm = 0.0, x_ohm = 0.0;
  double ac_base = 0.0;                 // kV
  double ratio = 1.0, tap = 1.0, tap_max = 1.5, tap_min = 0.51, tap_step = 0.00626, xccc = 0.0;
};

bool read_converter_line(ConverterLine& c, int& status) {
  if (!next_line()) return read_error(status);
  using rt::Target;
  if (list_read({Target::of(c.bus_text), Target::of(c.bridges), Target::of(c.angle), Target::of(c.angle_min),
                 Target::of(c.r_ohm), Target::of(c.x_ohm), Target::of(c.ac_base), Target::of(c.ratio),
                 Target::of(c.tap), Target::of(c.tap_max), Target::of(c.tap_min), Target::of(c.tap_step),
                 Target::of(c.xccc)}) != rt::IOSTAT_OK) {
    return read_error(status);
  }
  return true;
}

}  // namespace

bool NTW_WRITE_DCLINKS() {
  const double s = SYSTEM_MVA_BASE;
  for (int k = 1; k <= DCPOLE_COUNT(); ++k) {
    const DCPOLE_REC& p = P1[k];
    const double vbr = p.VBASER;
    // The file has no field for a ground return: the loop's resistance
    // (line and electrodes in series) is written as the line's, so that the
    // link read back solves to the same DC circuit.
    const double r_ohm = vbr * vbr * DCPOLE_LOOP_RESISTANCE(p) / s;
    const bool current_order = p.MODE == DCLINK_MODE_CURRENT_INV || p.MODE == DCLINK_MODE_CURRENT_REC;
    const int kind = p.MODE == DCLINK_MODE_POWER_INV || p.MODE == DCLINK_MODE_POWER_REC ? 1
                     : current_order                                                    ? 2
                                                                                        : p.MODE;
    const double set_value = current_order ? safe_div(p.ID * s * 1000.0, vbr) : p.PD * s;
    put(R"((3X,A2,",",I3,",",I3,", ",I2,",",F9.4,", ",F9.2,", ",F9.2,", ",F9.2,", ",F9.4,", ",F9.5))",
        {p.POLE, p.AREANUM, p.ZONENUM, kind, r_ohm, set_value, p.VD * vbr,
         safe_div(safe_div(vbr, p.TRR) * p.VCCMIN, p.VD), p.IMARG, p.MODE > 2 ? r_ohm : 0.0});
    put(R"((A9,",",I5,",",F6.2,",",F6.2,",",F9.4,",",F9.4,",",F9.1,",",F9.5,",",F9.5,",",F9.5,",",F9.5,",",F9.5,",",F9.4))",
        {EXTNUM_TO_TEXT(p.RECBUS), p.NCONV, FILE_DEGREES_VALUE(p.ALFA), FILE_DEGREES_VALUE(p.ALFAMIN), vbr * vbr * p.RCR / s,
         vbr * vbr * p.XCR / s, safe_div(vbr, p.TRR), p.TRR, safe_div(1.0, p.TAPR), safe_div(1.0, p.TAPMINR),
         safe_div(1.0, p.TAPRMAXR), p.STPR, p.XRCCC});
    put(R"((A9,",",I5,",",F6.2,",",F6.2,",",E9.4,",",E9.4,",",F9.1,",",F9.5,",",F9.5,",",F9.5,",",F9.5,",",F9.5,",",F9.4))",
        {EXTNUM_TO_TEXT(p.INVBUS), p.NCONV, FILE_DEGREES_VALUE(p.GAMA), FILE_DEGREES_VALUE(p.GAMAMIN), vbr * vbr * p.RCI / s,
         vbr * vbr * p.XCI / s, safe_div(p.VBASEI, p.TRI), p.TRI, safe_div(1.0, p.TAPI), safe_div(1.0, p.TAPMINI),
         safe_div(1.0, p.TAPRMAXI), p.STPI, p.XICCC});
  }
  put_terminator("0  / END OF DCLINK DATA, BEGIN AREA DATA");
  return true;
}

bool NTW_READ_DCLINKS(int& status) {
  status = 0;
  const double s = SYSTEM_MVA_BASE;
  for (;;) {
    if (!next_line()) return true;
    const int kind = dclink_line_kind();
    if (kind < 0) return read_error(status);
    if (kind == 1) return true;

    FText<2> pole;
    std::int32_t area = 0, zone = 0, mode = 0;
    double r_ohm = 0.0, set_value = 0.0, vd_kv = 0.0, vccmin = 0.0, imarg = 0.0, compound = 0.0;
    using rt::Target;
    if (list_read({Target::of(pole), Target::of(area), Target::of(zone), Target::of(mode), Target::of(r_ohm),
                   Target::of(set_value), Target::of(vd_kv), Target::of(vccmin), Target::of(imarg),
                   Target::of(compound)}) != rt::IOSTAT_OK) {
      return read_error(status);
    }
    ConverterLine rec, inv;
    if (!read_converter_line(rec, status) || !read_converter_line(inv, status)) return false;
    if (!FRAME.commit) continue;

    // Fields the file does not carry start from the default pole record.
    DCLINK_WORK = DCPOLE_REC{};
    DCPOLE_REC& w = DCLINK_WORK;
    w.POLE = pole;
    ID2_ADJUSTL(w.POLE);
    w.AREANUM = area;
    w.ZONENUM = zone;
    w.RLINE = r_ohm;
    w.VD = vd_kv;
    w.IMARG = imarg;
    w.RCOMP = compound;
    w.CCCACC = 1.0;

    // A compounding resistance of at least half the line's puts the
    // scheduled end at the rectifier.
    const double a = std::fabs(set_value);
    w.MODE = mode;
    if (compound != 0.0 && !(compound < 0.5 * r_ohm)) {
      if (mode == DCLINK_MODE_POWER_INV) w.MODE = DCLINK_MODE_POWER_REC;
      if (mode == DCLINK_MODE_CURRENT_INV) w.MODE = DCLINK_MODE_CURRENT_REC;
    }
    if (mode == DCLINK_MODE_CURRENT_INV) {
      w.ID = a;
      w.PD = 0.0;
    } else {
      w.PD = a;
    }

    w.RECBUS = bus_number(rec.bus_text);
    w.NCONV = rec.bridges;
    w.ALFA = w.ALFAS = rec.angle;
    w.ALFAMIN = rec.angle_min;
    w.ALFAMAX = 180.0;
    w.FREQR = w.FREQI = 60.0;
    const double e = rec.ac_base;
    w.IBASER = safe_div(s, e);
    w.TRR = rec.ratio == 0.0 ? 1.0 : rec.ratio;
    w.VCCMIN = safe_div(vccmin, e);
    w.VBASER = e * w.TRR;
    w.PBASER = w.PBASEI = s;
    const double vbr2 = w.VBASER * w.VBASER;
    w.XCR = safe_div(rec.x_ohm * s, vbr2);
    w.RCR = safe_div(rec.r_ohm * s, vbr2);
    w.TAPR = rec.tap;
    w.TAPRMAXR = rec.tap_max;
    w.TAPMINR = rec.tap_min;
    w.STPR = rec.tap_step;
    w.XRCCC = rec.xccc;

    w.INVBUS = bus_number(inv.bus_text);
    w.GAMA = w.GAMAS = inv.angle;
    w.GAMAMIN = inv.angle_min;
    w.GAMAMAX = 180.0;
    w.XCI = safe_div(inv.x_ohm * s, vbr2);
    w.RCI = safe_div(inv.r_ohm * s, vbr2);
    w.IBASEI = safe_div(s, inv.ac_base);
    w.TRI = inv.ratio == 0.0 ? 1.0 : inv.ratio;
    w.VBASEI = inv.ac_base * w.TRI;
    w.TAPI = inv.tap;
    w.TAPRMAXI = inv.tap_max;
    w.TAPMINI = inv.tap_min;
    w.STPI = inv.tap_step;
    w.XICCC = inv.xccc;
    if (inv.bridges != w.NCONV) {
      MSG_LINE("Warning(hvdc): No. of converters differ. for Ret and Inv. This is not supported");
    }

    bool commit = true;
    for (const ConverterLine* c : {&rec, &inv}) {
      const EXTNUM& bus = c == &rec ? w.RECBUS : w.INVBUS;
      if (BUS_NUMBER_IS_VALID(bus.main)) continue;
      const std::string label = DCLINK_ID_TEXT(0).str().substr(0, 20);
      MSG_FORMAT_LINE("('Error(hvdc): Bus ',A9,' invalid. HVDC:',A)", {bus_label(bus, c->bus_text), label});
      commit = false;
    }
    w.METER = " ";
    w.ICR = w.ICI = w.IFR = w.IFI = w.ITR = w.ITI = 0.0;
    w.IDR = "1 ";
    w.IDI = "1 ";
    if (!commit) continue;
    HVDC_LINK_TO_PER_UNIT();
    HVDC_LINK_CHECK(0, status);
    if (status == 0) HVDC_LINK_APPEND(status);
  }
}

}  // namespace kelvora::ntw
