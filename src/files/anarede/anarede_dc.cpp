// DC links of an Anarede case: the DC buses, lines, converters and controls
// collected from their sections become one two-terminal pole per DC link.

#include <cmath>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_internal.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "steady/dclink.h"

namespace kelvora::anaimpl {

namespace {

constexpr double kTwoPi = 6.28318530718;

struct Side {
  int bus = 0;        // DCBA entry
  int converter = 0;  // DCNV entry
  int control = 0;    // DCCV entry
};

Side side_of(int dc_bus) {
  Side s;
  s.bus = ANA_DC_BUS_ENTRY(dc_bus);
  s.converter = last_entry(DCNV, [&](const AnaDcnv& c) { return c.DC == dc_bus; });
  if (s.converter != 0) s.control = ANA_DC_CONTROL_ENTRY(DCNV[s.converter].NUM);
  return s;
}

bool is(char c, char letter) { return c == letter || c == static_cast<char>(letter + ('a' - 'A')); }

// No capacitor unless C is positive; a frequency of 0 would divide by zero.
double capacitor_reactance(const AnaDcnv& c) {
  if (c.CAP <= 0.0 || c.FREQ == 0.0) return 0.0;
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

// The DC line a link's pole is built from: the first group head whose two
// DC buses belong to the link and that no earlier link took; its sides with
// the rectifier first.
struct LinkLine {
  int line = 0;
  Side rect, inv;
};

LinkLine link_line(int link, const std::vector<bool>& taken) {
  LinkLine l;
  for (int n = 1; n <= DCLI.count(); ++n) {
    if (LCCP[n] < 0 || taken[static_cast<std::size_t>(n)]) continue;
    const Side s1 = side_of(DCLI[n].FROM);
    const Side s2 = side_of(DCLI[n].TO);
    if (s1.bus == 0 || s2.bus == 0) continue;
    if (DCBA[s1.bus].LINK != link || DCBA[s2.bus].LINK != link) continue;
    l.line = n;
    l.rect = s1;
    l.inv = s2;
    break;
  }
  if (l.line == 0 || l.rect.converter == 0 || l.inv.converter == 0) return l;
  if (is(DCNV[l.inv.converter].OP, 'R') && is(DCNV[l.rect.converter].OP, 'I')) std::swap(l.rect, l.inv);
  return l;
}

bool complete(const LinkLine& l) {
  return l.rect.converter != 0 && l.inv.converter != 0 && l.rect.control != 0 && l.inv.control != 0;
}

// What the DC bus voltages and the converter records and controls of a link
// enter into its pole (file units): mode, DC voltages, orders, angles, taps,
// minimum voltage and bridges. The DC cards change these records, so this
// is also what a card restates.
void enter_controls(DCPOLE_REC& w, const LinkLine& l) {
  const AnaDcnv& rc = DCNV[l.rect.converter];
  const AnaDccv& rk = DCCV[l.rect.control];
  const AnaDccv& ik = DCCV[l.inv.control];

  // Mixed or unknown control letters give no mode of their own: the pole
  // then takes power control, the usual order of a link.
  int mode = 1;
  if (is(rk.CTRL, 'C') && is(ik.CTRL, 'C')) mode = 2;
  if (is(ik.END, 'F')) mode += 2;
  const bool at_rectifier = mode >= 3;
  w.MODE = mode;

  w.VDR = DCBA[l.rect.bus].V;
  w.VDI = DCBA[l.inv.bus].V;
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
  w.NCONV = rc.BRIDGES;
}

// Fills DCLINK_WORK for DELO entry k from its line (file units).
void link_to_pole(int k, const LinkLine& l) {
  const AnaDcnv& rc = DCNV[l.rect.converter];
  const AnaDcnv& ic = DCNV[l.inv.converter];

  DCLINK_WORK = DCPOLE_REC{};
  DCPOLE_REC& w = DCLINK_WORK;
  w.RECBUS = EXTNUM_FROM_INT(rc.AC);
  w.INVBUS = EXTNUM_FROM_INT(ic.AC);
  double g = 0.0, capacity = 0.0;
  bool shorted = false;  // a line of no resistance shorts its group
  for_each_parallel(l.line, [&](int m) {
    if (DCLI[m].R != 0.0) {
      g += 1.0 / DCLI[m].R;
    } else {
      shorted = true;
    }
    capacity += DCLI[m].CAP;
  });
  w.RLINE = g > 0.0 && !shorted ? 1.0 / g : 0.0;
  w.RGROUND = 0.0;
  for (const int neutral : {rc.NEUTRAL, ic.NEUTRAL}) {
    const int e = ANA_DC_BUS_ENTRY(neutral);
    if (e != 0) w.RGROUND += DCBA[e].RG;
  }
  w.XCR = rc.XC / 100.0;
  w.XCI = ic.XC / 100.0;
  w.VBASER = rc.VBASE;
  w.VBASEI = ic.VBASE;
  w.PBASER = rc.PBASE;
  w.PBASEI = ic.PBASE;
  enter_controls(w, l);
  w.IMAX = DELO[k].R1 != 0.0 ? capacity / DELO[k].R1 : 0.0;
  w.FREQR = rc.FREQ;
  w.FREQI = ic.FREQ;
  w.XRCCC = capacitor_reactance(rc);
  w.XICCC = capacitor_reactance(ic);
  w.TRR = transformer_ratio(rc);
  w.TRI = transformer_ratio(ic);
  w.POLE = ANA_ID2(DCBA[l.rect.bus].LINK);
  w.METER = " ";
  w.CCCITMX = 40;
  w.CCCACC = 0.3;
  w.STPR = w.STPI = 0.00626;
  w.ICR = w.IFR = w.ITR = 0.0;
  w.ICI = w.IFI = w.ITI = 0.0;
  w.IDR = w.IDI = "1 ";
}

// Whether a link's line gives a pole; a line without its converter or
// control records is passed over with a message.
bool link_found(const LinkLine& l) {
  if (l.line == 0) return false;
  if (complete(l)) return true;
  MSG_FORMAT_LINE("('Warning(Ana): DC line ',I4,' - ',I4,' without converter or control data ignored')",
                  {DCLI[l.line].FROM, DCLI[l.line].TO});
  return false;
}

}  // namespace

void ANA_DC_CONVERT() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].PSCHED = 0.0;
    BUS[i].QSCHED = 0.0;
  }
  P1.set_count(0);
  // Lines already turned into a pole (the parallel rings stay whole: a DC
  // card later rebuilds its link from them).
  std::vector<bool> taken(static_cast<std::size_t>(DCLI.count()) + 1, false);
  for (int k = 1; k <= DELO.count(); ++k) {
    const LinkLine l = link_line(DELO[k].NUM, taken);
    if (l.line != 0) taken[static_cast<std::size_t>(l.line)] = true;
    if (!link_found(l)) continue;
    link_to_pole(k, l);
    HVDC_LINK_TO_PER_UNIT();
    int status = 0;
    HVDC_LINK_CHECK(0, status);
    if (status != 0) continue;
    HVDC_LINK_APPEND(status);
  }
}

}  // namespace kelvora::anaimpl

namespace kelvora {

bool ANA_DC_RESTATE(int link, unsigned fields) {
  using namespace anaimpl;
  int k = 0;
  for (int e = 1; e <= DELO.count() && k == 0; ++e) {
    if (DELO[e].NUM == link) k = e;
  }
  if (k == 0) return false;
  const LinkLine l = link_line(link, std::vector<bool>(static_cast<std::size_t>(DCLI.count()) + 1, false));
  if (l.line == 0 || !complete(l)) return false;
  // The pole as a read of these records builds it: per unit and through the
  // check's bounds, which are part of what a read gives.
  const DCPOLE_REC kept = DCLINK_WORK;
  link_to_pole(k, l);
  HVDC_LINK_TO_PER_UNIT();
  int status = 0;
  HVDC_LINK_CHECK(1, status);
  const DCPOLE_REC w = DCLINK_WORK;
  DCLINK_WORK = kept;
  const int d = DCPOLE_FIND_BY_BUSES(w.RECBUS, w.INVBUS, w.POLE);
  if (d <= 0) return false;
  DCPOLE_REC& p = P1[d];
  if ((fields & (ANA_DC_BUS_VOLTAGE | ANA_DC_CONTROLS)) != 0) {
    for (double DCPOLE_REC::*f : {&DCPOLE_REC::VDR, &DCPOLE_REC::VDI, &DCPOLE_REC::VD, &DCPOLE_REC::PD,
                                  &DCPOLE_REC::ID, &DCPOLE_REC::VCCMIN}) {
      p.*f = w.*f;
    }
  }
  if ((fields & ANA_DC_CONTROLS) != 0) {
    p.MODE = w.MODE;
    for (double DCPOLE_REC::*f :
         {&DCPOLE_REC::ALFA, &DCPOLE_REC::ALFAS, &DCPOLE_REC::ALFAMIN, &DCPOLE_REC::ALFAMAX, &DCPOLE_REC::GAMA,
          &DCPOLE_REC::GAMAS, &DCPOLE_REC::GAMAMIN, &DCPOLE_REC::GAMAMAX, &DCPOLE_REC::TAPMINR,
          &DCPOLE_REC::TAPRMAXR, &DCPOLE_REC::TAPMINI, &DCPOLE_REC::TAPRMAXI}) {
      p.*f = w.*f;
    }
  }
  if ((fields & ANA_DC_BRIDGES) != 0) p.NCONV = w.NCONV;
  return true;
}

}  // namespace kelvora
