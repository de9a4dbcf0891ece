// DC links of an Anarede case: the DC buses, lines, converters and controls
// collected from their sections become one two-terminal pole per DC link.

#include <cmath>

#include "core/extnum.h"
#include "core/messages.h"
#include "files/anarede.h"
#include "files/anarede_internal.h"
#include "network/bus.h"
#include "network/case_base.h"
#include "steady/dclink.h"

namespace kelvora::anaimpl {

namespace {

constexpr double kTwoPi = 6.28318530718;

// Last entry of a table matching a predicate, 0 when none.
template <class T, class Match>
int last_match(const T& table, Match&& m) {
  int found = 0;
  for (int e = 1; e <= table.count(); ++e) {
    if (m(table[e])) found = e;
  }
  return found;
}

struct Side {
  int bus = 0;        // DCBA entry
  int converter = 0;  // DCNV entry
  int control = 0;    // DCCV entry
};

Side side_of(int dc_bus) {
  Side s;
  s.bus = last_match(DCBA, [&](const AnaDcba& b) { return b.NUM == dc_bus; });
  s.converter = last_match(DCNV, [&](const AnaDcnv& c) { return c.DC == dc_bus; });
  if (s.converter != 0) {
    const int n = DCNV[s.converter].NUM;
    s.control = last_match(DCCV, [&](const AnaDccv& c) { return c.NUM == n; });
  }
  return s;
}

bool is(char c, char letter) { return c == letter || c == static_cast<char>(letter + ('a' - 'A')); }

double capacitor_reactance(const AnaDcnv& c) {
  if (c.CAP <= 0.0 || c.FREQ <= 0.0) return 0.0;
  return 1.0e6 / (c.FREQ * kTwoPi * c.CAP);
}

double transformer_ratio(const AnaDcnv& c) {
  const int i = BUS_FIND_INDEX_ALT(EXTNUM_FROM_INT(c.AC));
  if (i == 0 || BUS[i].KV == 0.0) return 1.0;
  return c.VBASE / BUS[i].KV;
}

// Visits the members of the parallel group of line n, head first.
template <class Visit>
void for_each_parallel(int n, Visit&& v) {
  v(n);
  int guard = DCLI.count();
  for (int m = std::abs(LCCP[n]); m != 0 && m != n && guard-- > 0; m = std::abs(LCCP[m])) v(m);
}

// Fills DCLINK_WORK for DELO entry k; false when no DC line belongs to it,
// or when a line of it lacks a DC bus, converter or control record.
bool link_to_pole(int k) {
  const int link = DELO[k].NUM;
  int line = 0;
  Side a, b;
  for (int n = 1; n <= DCLI.count(); ++n) {
    if (LCCP[n] < 0) continue;
    const Side s1 = side_of(DCLI[n].FROM);
    const Side s2 = side_of(DCLI[n].TO);
    if (s1.bus == 0 || s2.bus == 0) continue;
    if (DCBA[s1.bus].LINK != link || DCBA[s2.bus].LINK != link) continue;
    line = n;
    a = s1;
    b = s2;
    break;
  }
  if (line == 0) return false;
  if (a.converter == 0 || b.converter == 0 || a.control == 0 || b.control == 0) {
    MSG_FORMAT_LINE("('Warning(Ana): DC line ',I4,' - ',I4,' without converter or control data ignored')",
                    {DCLI[line].FROM, DCLI[line].TO});
    LCCP[line] = -1;
    return false;
  }
  if (is(DCNV[b.converter].OP, 'R') && is(DCNV[a.converter].OP, 'I')) std::swap(a, b);
  const AnaDcnv& rc = DCNV[a.converter];
  const AnaDcnv& ic = DCNV[b.converter];
  const AnaDccv& rk = DCCV[a.control];
  const AnaDccv& ik = DCCV[b.control];

  // Mixed or unknown control letters give no mode of their own: the pole
  // then takes power control, the usual order of a link.
  int mode = 1;
  if (is(rk.CTRL, 'C') && is(ik.CTRL, 'C')) mode = 2;
  if (is(ik.END, 'F')) mode += 2;
  const bool at_rectifier = mode >= 3;

  DCLINK_WORK = DCPOLE_REC{};
  DCPOLE_REC& w = DCLINK_WORK;
  w.RECBUS = EXTNUM_FROM_INT(rc.AC);
  w.INVBUS = EXTNUM_FROM_INT(ic.AC);
  w.MODE = mode;
  double g = 0.0, capacity = 0.0;
  for_each_parallel(line, [&](int m) {
    if (DCLI[m].R != 0.0) g += 1.0 / DCLI[m].R;
    capacity += DCLI[m].CAP;
  });
  w.RLINE = g > 0.0 ? 1.0 / g : 0.0;
  w.RGROUND = 0.0;
  for (const int neutral : {rc.NEUTRAL, ic.NEUTRAL}) {
    const int e = last_match(DCBA, [&](const AnaDcba& x) { return x.NUM == neutral; });
    if (e != 0) w.RGROUND += DCBA[e].RG;
  }
  w.XCR = rc.XC / 100.0;
  w.XCI = ic.XC / 100.0;
  w.VBASER = rc.VBASE;
  w.VBASEI = ic.VBASE;
  w.PBASER = rc.PBASE;
  w.PBASEI = ic.PBASE;
  w.VDR = DCBA[a.bus].V;
  w.VDI = DCBA[b.bus].V;
  w.VD = at_rectifier ? w.VDR : w.VDI;
  const AnaDccv& set = at_rectifier ? rk : ik;
  const double v = at_rectifier ? w.VDR : w.VDI;
  if (mode == 1 || mode == 3) {
    w.PD = set.SET;
    w.ID = v != 0.0 ? set.SET * 1000.0 / v : 0.0;
  } else {
    w.ID = set.SET;
    w.PD = set.SET * v / 1000.0;
  }
  w.IMAX = DELO[k].R1 != 0.0 ? capacity / DELO[k].R1 : 0.0;
  w.ALFA = w.ALFAS = rk.ANGLE;
  w.ALFAMIN = rk.ANGMIN;
  w.ALFAMAX = rk.ANGMAX;
  w.GAMA = w.GAMAS = ik.ANGLE;
  w.GAMAMIN = ik.ANGMIN;
  w.GAMAMAX = ik.ANGMAX;
  w.TAPR = 1.0;
  w.TAPMINR = rk.TAPMIN;
  w.TAPRMAXR = rk.TAPMAX;
  w.TAPI = 1.0;
  w.TAPMINI = ik.TAPMIN;
  w.TAPRMAXI = ik.TAPMAX;
  w.VCCMIN = at_rectifier ? rk.VMIN : ik.VMIN;
  w.FREQR = rc.FREQ;
  w.FREQI = ic.FREQ;
  w.XRCCC = capacitor_reactance(rc);
  w.XICCC = capacitor_reactance(ic);
  w.TRR = transformer_ratio(rc);
  w.TRI = transformer_ratio(ic);
  w.NCONV = rc.BRIDGES;
  w.POLE = ANA_ID2(DCBA[a.bus].LINK);
  w.METER = " ";
  w.CCCITMX = 40;
  w.CCCACC = 0.3;
  w.STPR = w.STPI = 0.00626;
  w.ICR = w.IFR = w.ITR = 0.0;
  w.ICI = w.IFI = w.ITI = 0.0;
  w.IDR = w.IDI = "1 ";
  LCCP[line] = -1;
  return true;
}

}  // namespace

void ANA_DC_CONVERT() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].PSCHED = 0.0;
    BUS[i].QSCHED = 0.0;
  }
  P1.set_count(0);
  for (int k = 1; k <= DELO.count(); ++k) {
    if (!link_to_pole(k)) continue;
    HVDC_LINK_TO_PER_UNIT();
    int status = 0;
    HVDC_LINK_CHECK(0, status);
    if (status != 0) continue;
    HVDC_LINK_APPEND(status);
  }
}

}  // namespace kelvora::anaimpl
