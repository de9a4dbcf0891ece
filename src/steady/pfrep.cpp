// Power-flow text reports. Layouts are fixed: users and later readers rely on
// every column, so each line is one format text of the run-time layer.

#include "steady/pfrep.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <span>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_base.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/monitreg.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

using rt::Value;

// Turns the solved network tables into fixed-column text. The tables are per unit, so powers are
// multiplied by this base just before they are printed, while the branch flow routines already
// return MW and Mvar. A report walks the buses by number, by area list or by index, visits the
// adjacency list where it needs branches, and sends each line out by one of two routes: through
// the shared message line, or as a direct formatted write to the unit. Nothing is written back to
// the network tables, so the numbers are those of the last solution.
double base() { return SYSTEM_MVA_BASE; }
// When true, branch_line divides the MVA flow by the bus voltage before comparing it with the
// rating, and the headings say (%/V) instead of (%).
bool loading_by_current() { return IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT); }

// A line of the message-line reports: formatted into the shared 128-character
// line and handed over at that length (a file receives it as it is).
void msg_line(int unit, std::string_view format, std::initializer_list<Value> items) {
  std::vector<std::string> records;
  // A format that fails drops the whole line before anything is sent, and the caller is not told.
  // One format can yield several records, and each goes out as its own line.
  if (rt::FORMAT_WRITE(format, std::span<const Value>(items.begin(), items.size()), records) != rt::IOSTAT_OK) return;
  for (const std::string& r : records) {
    MSG_TEXT = r;
    MSG_LINE_TO_UNIT(unit, MSG_TEXT.view());
  }
}

// A formatted write straight to the unit (the list reports of the case
// report file); unit 6 goes to the message output. Returns the iostat.
int unit_write(int unit, std::string_view format, std::initializer_list<Value> items) {
  const std::span<const Value> list(items.begin(), items.size());
  // Other units are written by the run-time layer directly. Unit 6 has to be formatted into
  // records first because it goes to the message output.
  if (unit != 6) return rt::UNIT_FORMAT_WRITE(unit, format, list);
  std::vector<std::string> records;
  const int iostat = rt::FORMAT_WRITE(format, list, records);
  if (iostat == rt::IOSTAT_OK)
    for (const std::string& r : records) MSG_LINE_TO_UNIT(6, r);
  return iostat;
}

// Calls f(bus) in bus-number order. The walk starts at the first bus of each
// main number, so the buses of a number without a plain bus are not lost.
template <class F>
void for_each_bus_by_number(F&& f) {
  const int n = BUS_COUNT();
  if (n == 0) return;
  // Bounded by both the highest bus number and the size of the index, which is addressed by the
  // number itself: an index of 1000 entries allows numbers up to 999.
  const int top = std::min<int>(BUS_MAX_NUMBER(), static_cast<int>(NE2NI.size()) - 1);
  for (int num = 1; num <= top; ++num) {
    // No chain can hold more buses than the table, so n visits are enough and a NEXTNUM chain that
    // closes on itself still ends.
    int guard = n;
    for (int i = NE2NI[static_cast<std::size_t>(num)]; bus_in_use(i) && guard-- > 0; i = BUS[i].NEXTNUM) f(num, i);
  }
}

// Adjacency entries of bus i in list order: f(other bus, branch).
template <class F>
void for_each_branch_at(int i, F&& f) {
  // A bus beyond the adjacency heads has no list to read. Below, the walk ends at the first entry
  // index outside 1..capacity, and the guard ends it if the links form a loop.
  if (i > NET_POINT.capacity()) return;
  int guard = NET.capacity();
  for (int e = NET_POINT[i]; e >= 1 && e <= NET.capacity() && guard-- > 0; e = NET[e].NEXT) f(NET[e].OTHER, NET[e].BRANCH);
}

FText<3> type_text(int i) {
  FText<3> t;
  BUS_TYPE_TEXT(BUS[i].TB, t);
  return t;
}

void voltage_list(int unit, bool over) {
  unit_write(unit, over ? "(1X,'Overvoltage Report',/)" : "(1X,'Undervoltage Report',/)", {});
  unit_write(unit, "('V(pu)      Bus      Name           Area')", {});
  for_each_bus_by_number([&](int, int i) {
    const BusRecord& b = BUS[i];
    if (!BUS_IS_MONITORED(i)) return;
    // Both tests are strict and use the bus's own limits: with VMAX 1.050 a voltage of 1.050 is
    // not listed and 1.051 is. Written as negated comparisons, they also leave out a voltage that
    // is not a number.
    if (over ? !(b.UM > b.VMAX) : !(b.UM < b.VMIN)) return;
    unit_write(unit, "(1X,F6.3,4X,A9,5X,A12,5X,I2)", {b.UM, BUS_LABEL_TEXT(i), b.NAME, b.AREA});
  });
}

}  // namespace

// ============================================================ summary and lists

void REPORT_SYSTEM_SUMMARY(int unit) {
  const double s = base();
  int gen_buses = 0;
  double pg = 0.0, qg = 0.0, pl = 0.0, ql = 0.0, gv = 0.0, gsum = 0.0, bv = 0.0, bsum = 0.0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& b = BUS[i];
    // Buses out of service add nothing to the sums or to the generating bus count. The unit count
    // further down looks at the unit's own status alone.
    if (!IS_TRUE(b.STATUS)) continue;
    if (GEN[i].LIST > 0) ++gen_buses;
    pg += GEN_GET_P(i) * s;
    qg += GEN_GET_Q(i) * s;
    // Shunt conductance is counted as load at the actual voltage, and equivalent injection PEQ
    // reduces the load. With GS 0.02, U2 1.0, PCV 0.50 and PEQ 0.10 the bus adds 0.42 pu, or 42 MW
    // on a 100 MVA base. In the reactive sum QEQ is added, not subtracted.
    pl += (b.GS * b.U2 + LOAD[i].PCV - LOAD[i].PEQ) * s;
    ql += (LOAD[i].QCV + LOAD[i].QEQ) * s;
    gv += b.GS * b.U2 * s;
    gsum += b.GS;
    const double btot = b.BS + b.BSHT + LOAD_GET_EXTRA_B(i);
    bv += btot * b.U2 * s;
    bsum += btot;
  }
  // The count is kept apart from the table, so the capacity also bounds the loop.
  int units_on = 0;
  for (int u = 1; u <= GENUNIT_COUNT && u <= GENUNIT.capacity(); ++u)
    if (IS_TRUE(GENUNIT[u].STAT)) ++units_on;
  const double ploss = pg - pl;
  // Shunts supply Mvar, so their output at actual voltage joins the generation: 30 generated, 50
  // load and 40 from shunts leave 20 of losses. The active line needs no such term because the
  // conductance is already inside pl.
  const double qloss = qg - ql + bv;
  const char* dashes = "('------------------------------------------------------------')";
  msg_line(unit, "(' ')", {});
  msg_line(unit, dashes, {});
  msg_line(unit, "(' SYSTEM SUMMARY')", {});
  msg_line(unit, dashes, {});
  msg_line(unit, "('Areas:      ',6X,I4)", {AREAS_WITH_BUSES});
  msg_line(unit, "('Buses:      ',4X,I6)", {BUS_COUNT()});
  msg_line(unit, "('Gen Buses:  ',5X,I5)", {gen_buses});
  msg_line(unit, "('Generators: ',5X,I5)", {GENUNIT_COUNT});
  msg_line(unit, "('Gen in Serv:',5X,I5)", {units_on});
  msg_line(unit, "('Branches:   ',4X,I6)", {BRANCH_COUNT});
  msg_line(unit, "('Generation: ',F10.2,' MW + j',F10.2,' MVAR')", {pg, qg});
  msg_line(unit, "('Load:       ',F10.2,' MW + j',F10.2,' MVAR')", {pl, ql});
  msg_line(unit, "('Losses:     ',F10.2,' MW + j',F10.2,' MVAR')", {ploss, qloss});
  // Nominal shunt power at 1 pu voltage; the next line gives it at the solved voltage. A 100 Mvar
  // shunt at 0.9 pu shows as 100 here and 81 there.
  msg_line(unit, "('Shunt:      ',F10.2,' MW + j',F10.2,' MVAR')", {gsum * s, bsum * s});
  msg_line(unit, "('Shunt*V**2: ',F10.2,' MW + j',F10.2,' MVAR')", {gv, bv});
  msg_line(unit, dashes, {});
}

void REPORT_OVERVOLTAGE(int unit) { voltage_list(unit, true); }
void REPORT_UNDERVOLTAGE(int unit) { voltage_list(unit, false); }

void REPORT_MVAR_GENERATION(int unit) {
  const double s = base();
  unit_write(unit, "(1X,'MVAR Generation Report',/)", {});
  unit_write(unit, "('    Q_Gener.     MinQ    MaxQ  Bus  Name         Area')", {});
  unit_write(unit, "('   (%)   MVAR    MVAR    MVAR')", {});
  for_each_bus_by_number([&](int, int i) {
    if (!BUS_IS_MONITORED(i) || !BUS_IS_PV_OR_SWING(i)) return;
    FText<40> text;
    const FText<9> label = BUS_LABEL_TEXT(i);  // the items refer to it, so it must outlive them
    const Value items[] = {GEN_MVAR_LOADING(i) * 100.0, GEN[i].QG * s, GEN[i].QMIN * s, GEN[i].QMAX * s, label};
    // The numbers and label are built first as one 40-character field: 6 + 3 x 8 + 1 + 9 = 40. A
    // change to this format must keep that sum in step with the A40 below. A failure skips this
    // bus only, since the return leaves just the lambda.
    if (rt::FORMAT_WRITE_INTERNAL(text.data(), 40, "(F6.1,3(1X,F7.1),1X,A9)", items) != rt::IOSTAT_OK) return;
    unit_write(unit, "(1X,A40,1X,A12,1X,I3)", {text, BUS[i].NAME, BUS[i].AREA});
  });
}

// ============================================================ branch flows

void REPORT_BUS_DETAIL(int unit, int i) {
  if (!bus_in_use(i)) return;
  const double s = base();
  const BusRecord& b = BUS[i];
  msg_line(unit, "(100('_'))", {});
  msg_line(unit, "('Bus:',A9,1X,A12,'  Type: ',A3,' Area:',I3,' Zone:',I3,10X,' Volt: ',F7.3,'pu, ',F7.2,'deg')",
           {BUS_LABEL_TEXT(i), b.NAME, type_text(i), b.AREA, b.ZONE, b.UM, b.UA * RAD_TO_DEG});
  msg_line(unit, "(39X,'MW     MVAR   Code  Tap  Bp')", {});
  // Generation at its reactive upper limit "S", at its lower limit "R".
  std::string code = " ";
  if (b.TB == 2 || b.TB == 3) {
    // The upper margin is tested first, so a generator with no room either way is marked "S". The
    // tolerance of 1e-6 accepts a value that rests on its limit apart from rounding.
    if (std::fabs(GEN_MVAR_MARGIN_UP(i, 1.0)) <= 1e-6) {
      code = "S";
    } else if (std::fabs(GEN_MVAR_MARGIN_DOWN(i)) <= 1e-6) {
      code = "R";
    }
  }
  msg_line(unit, "(27X,'Gen:   ',F7.1,1X,F8.1,2X,A1)", {GEN[i].PG * s, GEN[i].QG * s, code});
  msg_line(unit, "(27X,'Load:  ',F7.1,1X,F8.1)", {LOAD[i].PCV * s, LOAD[i].QCV * s});
  // Only BS and BSHT enter the reactive part here. The BEQ share has its own InjSh line below,
  // printed when the bus has some equivalent injection.
  msg_line(unit, "(27X,'Shunt: ',F7.1,1X,F8.1)", {b.GS * b.U2 * s, (b.BS + b.BSHT) * b.U2 * s});
  const LOAD_REC& l = LOAD[i];
  if (l.PEQ != 0.0 || l.QEQ != 0.0 || l.BEQ != 0.0) {
    msg_line(unit, "(25X,'Injec: ',F7.1,1X,F8.1)", {l.PEQ * s, l.QEQ * s});
    msg_line(unit, "(25X,'InjSh: ',F7.1,1X,F8.1)", {0.0, l.BEQ * b.U2 * s});
  }
  // Poles are matched by external bus number, not by table index. A pole is reported here for one
  // end only, the rectifier end being tested first. The tap shown is the inverse of the stored
  // one, or 0 when that is zero.
  for (int k = 1; k <= DCPOLE_COUNT(); ++k) {
    const DCPOLE_REC& d = P1[k];
    if (d.RECBUS == b.NUM) {
      msg_line(unit, "(27X,A7,F7.1,1X,F8.1,7X,F5.3,1X,A2)",
               {"DCRect:", d.PREC * s, d.QREC * s, d.TAPR != 0.0 ? 1.0 / d.TAPR : 0.0, d.POLE});
    } else if (d.INVBUS == b.NUM) {
      msg_line(unit, "(27X,A7,F7.1,1X,F8.1,7X,F5.3,1X,A2)",
               {"DCInv: ", d.PINV * s, d.QINV * s, d.TAPI != 0.0 ? 1.0 / d.TAPI : 0.0, d.POLE});
    }
  }
}

namespace {

// One line of the branch table of bus p for branch k to bus q.
void branch_line(int unit, int p, int q, int k) {
  const double s = base();
  const BRANCH_REC& r = BRANCH[k];
  // Tells which end of the branch this bus is. Tap, phase sign and breaker columns all depend on
  // it, as the same branch is printed from either end.
  const bool from_here = p == BUS_FIND_INDEX(r.FROMBUS);
  const bool xf = r.KIND == BRANCH_KIND_FIXED_TAP || r.KIND == BRANCH_KIND_TAP_CHANGER ||
                  r.KIND == BRANCH_KIND_PHASE_SHIFTER;
  double shf = 0.0, sht = 0.0;
  BRANCH_END_SHUNT_MVAR(k, p, shf, sht);
  double pmw = 0.0, qmv = 0.0;
  std::string here = "O", far = "O";
  // The blank defaults are as wide as the A6, A7 and A5 fields of the final line, so the columns
  // stay aligned when there is nothing to show.
  std::string tap_col(6, ' '), phase_col(7, ' '), vo_col(5, ' ');
  // TAP is stored as the inverse of the ratio printed: a stored 0.8 shows as 1.250.
  const double tap = r.TAP != 0.0 ? 1.0 / r.TAP : 0.0;
  const double phase = r.DEF * RAD_TO_DEG;
  auto tap_text = [](double t, const char* mark) { return rt::FMT("(F5.3,A1)", {t, mark}); };
  auto phase_text = [](double a, const char* mark) { return rt::FMT("(F6.1,A1)", {a, mark}); };

  if (IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT)) {
    here = far = "C";
    BRANCH_FLOW_AT_END(k, p, pmw, qmv);
    if (xf && from_here) {
      const char* tmark = " ";
      const char* pmark = " ";
      if (r.KIND == BRANCH_KIND_FIXED_TAP) {
        tmark = "F";
      } else if (r.KIND == BRANCH_KIND_TAP_CHANGER) {
        // TAPMAX holds the inverse of the lower ratio limit, TAPMIN that of the upper.
        tmark = std::fabs(r.TAP - r.TAPMAX) <= 1e-6 ? "I" : (std::fabs(r.TAP - r.TAPMIN) <= 1e-6 ? "S" : "R");
      } else {
        pmark = std::fabs(r.DEF - r.DEFMIN) <= 1e-6 ? "I" : (std::fabs(r.DEF - r.DEFMAX) <= 1e-6 ? "S" : "R");
      }
      tap_col = tap_text(tap, tmark);
      phase_col = phase_text(phase, pmark);
    } else if (xf) {
      tap_col = tap_text(1.0, " ");
      phase_col = phase_text(-phase, " ");
    }
  } else {
    const bool from_on = IS_TRUE(r.BRKF), to_on = IS_TRUE(r.BRKT);
    if (from_on || to_on) {
      // The closed end is this bus when this bus sits at the end in service.
      const bool this_closed = from_on ? from_here : !from_here;
      double g = 0.0, b = 0.0, ratio = 0.0;
      if (this_closed) {
        here = "C";
        // The routine returns g and b of the branch as seen from its closed end, used here as an
        // admittance: P is U2 times g and Q is minus U2 times b. With U2 1.0, b 0.2 and a base of
        // 100, Q is -20 Mvar. The voltage at the open end is the bus voltage times ratio.
        BRANCH_OPEN_END_IMPEDANCE(p, k, g, b, ratio);
        pmw = s * BUS[p].U2 * g;
        qmv = -s * BUS[p].U2 * b;
        vo_col = rt::FMT("(F5.3)", {BUS[p].UM * ratio});
      } else {
        // This bus is at the open end, so its flow stays zero. The open-end voltage still has to
        // be worked out, from the voltage of the far bus that feeds the branch.
        far = "C";
        BRANCH_OPEN_END_IMPEDANCE(q, k, g, b, ratio);
        vo_col = rt::FMT("(F5.3)", {BUS[q].UM * ratio});
      }
    } else {
      // With both ends open the branch is dead, so its end shunts are cleared and their columns
      // stay blank.
      shf = sht = 0.0;
    }
    if (xf) {
      tap_col = tap_text(from_here ? tap : 1.0, " ");
      phase_col = phase_text(from_here ? phase : -phase, " ");
    }
  }
  const std::string shunt_col = (shf != 0.0 || sht != 0.0) ? rt::FMT("(1X,F8.1,1X,F8.1)", {shf, sht}) : std::string(18, ' ');
  double mag = std::sqrt(pmw * pmw + qmv * qmv);
  // Turns MVA into a current-like measure: 95 MVA at 0.95 pu counts as 100. A zero voltage leaves
  // the MVA value, which avoids the division.
  if (loading_by_current() && BUS[p].UM != 0.0) mag /= BUS[p].UM;
  const double rating = BRANCH_RATING(k);
  const double pct = rating > 0.0 ? 100.0 * mag / rating : 999.0;
  // The test comes before the rounding because lround has no defined result for a value that is
  // not finite. The cap also keeps the number inside its three-digit field; a branch without a
  // positive rating shows 999 too.
  const int loading = pct > 999.0 || !std::isfinite(pct) ? 999 : static_cast<int>(std::lround(pct));
  msg_line(unit, "('To:',A9,1X,A12,1X,A2,1X,I3,1X,F8.1,1X,F8.1,1X,I3,3X,A6,1X,A7,1X,A5,1X,A1,A1,A18)",
           {BUS_LABEL_TEXT(q), BUS[q].NAME, r.CKT, BUS[q].AREA, pmw, qmv, loading, tap_col, phase_col, vo_col, here,
            far, shunt_col});
}

}  // namespace

void REPORT_BRANCH_FLOWS(int unit, int bus, int flags) {
  if (!bus_in_use(bus)) return;
  REPORT_BUS_DETAIL(unit, bus);
  if (!IS_TRUE(flags)) return;
  msg_line(unit, "(26X,72('-'))", {});
  if (loading_by_current()) {
    msg_line(unit, "(26X,'ID Are Flow(MW) Flow(MVAR)(%/V) Tap  Phs(dg) VO(pu) Bk ShF_MVAR ShT_MVAR')", {});
  } else {
    msg_line(unit, "(26X,'ID Are Flow(MW) Flow(MVAR)(%)   Tap  Phs(dg) VO(pu) Bk ShF_MVAR ShT_MVAR')", {});
  }
  msg_line(unit, "(26X,72('-'))", {});
  for_each_branch_at(bus, [&](int other, int k) {
    // Branches with open breakers are still listed, with their state in the Bk column; only
    // entries that point outside the tables are passed over.
    if (bus_in_use(other) && k >= 1 && k <= BRANCH_COUNT) branch_line(unit, bus, other, k);
  });
  msg_line(unit, "(100('_'))", {});
}

void REPORT_FLOWS_BY_NAME(std::string& text, int flags) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  // A text of blanks only gives an empty key, which is found in every name, so every bus is then
  // reported.
  const std::string key = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    std::string name = BUS[i].NAME.str();
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (name.find(key) != std::string::npos) REPORT_BRANCH_FLOWS(6, i, flags);
  }
}

void REPORT_FLOWS_MONITORED(int unit, int flags) {
  for_each_bus_by_number([&](int, int i) {
    if (BUS_IS_MONITORED(i)) REPORT_BRANCH_FLOWS(unit, i, flags);
  });
}

// ============================================================ loading and areas

void REPORT_BRANCH_LOADING(int unit) {
  unit_write(unit, "(1X,'Branch Loading Report',/)", {});
  unit_write(unit, "('   Loading     MaxL  Fr   To  #C Area')", {});
  unit_write(unit, loading_by_current() ? "('  (%/V) MVA     MVA')" : "('  (%)   MVA     MVA')", {});
  for_each_bus_by_number([&](int num, int i) {
    for_each_branch_at(i, [&](int, int k) {
      // A branch is listed under the main number of its from bus: one from bus 12 to bus 40
      // appears when the walk is at 12 and is passed over at 40.
      if (k < 1 || k > BRANCH_COUNT || !BRANCH_IS_MONITORED(k) || BRANCH[k].FROMBUS.main != num) return;
      double loading = 0.0, flow = 0.0, rating = 0.0;
      BRANCH_LOADING(k, loading, flow, rating);
      // The rating is shown in whole MVA, rounded; one beyond the field shows asterisks.
      const long long mva = std::isfinite(rating) && std::fabs(rating) < 1e9 ? std::llround(rating) : 999999;
      // Kept as a named object because the item below is a view into its characters. The view is
      // cut to the 20 characters of the field.
      const FText<22> label = BRANCH_LABEL_TEXT(k);
      unit_write(unit, "(1X,F6.1,1X,F8.1,2X,I5,2X,A20,1X,I3)",
                 {loading, flow, mva, label.view().substr(0, 20), BRANCH_GET_AREA(k)});
    });
  });
}

void REPORT_AREA_INTERCHANGE(int unit) {
  const double s = base();
  std::array<double, 8> grand{};
  // One extra element lets area numbers from 1 index the vectors directly.
  std::vector<double> ptemp(AREA_CAPACITY + 1), qtemp(AREA_CAPACITY + 1);
  for (int a = 1; a <= AREA_CAPACITY; ++a) {
    // Areas without buses or not monitored are skipped before any summing, so the final Total line
    // covers only the areas printed.
    if (AREA[a].BUSHEAD == 0 || !MONREG_AREA_MONITORED(a)) continue;
    // ---- generation, load, shunts and branch losses of the area
    double pg = 0, qg = 0, pl = 0, ql = 0, psh = 0, qsh = 0, plos = 0, qlos = 0;
    int guard = BUS_COUNT();
    for (int i = AREA_FIRST_BUS(a); bus_in_use(i) && guard-- > 0; i = LINKAREABUS_NEXT(i)) {
      pg += GEN[i].PG * s;
      qg += GEN[i].QG * s;
      // Unlike the system summary, the load here leaves out shunt conductance, which has its own
      // Psh column.
      pl += (LOAD[i].PCV - LOAD[i].PEQ) * s;
      ql += (LOAD[i].QCV + LOAD[i].QEQ) * s;
      psh += BUS_SHUNT_P(i) * s;
      qsh += BUS_SHUNT_Q_TOTAL(i) * s;
      for_each_branch_at(i, [&](int k, int br) {
        if (!bus_in_use(k) || br < 1 || br > BRANCH_COUNT) return;
        // Keeps a branch from being counted twice. Inside the area it is met from both ends and
        // taken only at the lower index, so a branch between buses 5 and 9 counts at 5. A tie to
        // another area counts only in the area that BRANCH_GET_AREA assigns it to.
        const bool counted = BUS[k].AREA != a ? BRANCH_GET_AREA(br) == a : i < k;
        if (!counted) return;
        double p1 = 0, q1 = 0, p2 = 0, q2 = 0;
        BRANCH_FLOW_AT_END(br, i, p1, q1);
        BRANCH_FLOW_AT_END(br, k, p2, q2);
        // The flows at the two ends have opposite signs apart from the losses: 50.0 and -49.2 MW
        // leave 0.8 MW. They are already in MW and Mvar, so the base is not applied.
        plos += p1 + p2;
        qlos += q1 + q2;
      });
    }
    HVDC_AREA_TOTALS(a, plos, qlos);
    msg_line(unit, "('Ar. Code      Pg(MW) Qg(MVAR)   Pl(MW) Ql(MVar)   Psh(MW) Qsh(MVAR)  Plos(MW) Qlos(MVAR)')", {});
    msg_line(unit, "(1X,I3,1X,A6,4(1X,F8.1),4(2X,F8.1))", {a, AREA[a].CODE, pg, qg, pl, ql, psh, qsh, plos, qlos});
    const std::array<double, 8> sums{pg, qg, pl, ql, psh, qsh, plos, qlos};
    for (std::size_t j = 0; j < 8; ++j) grand[j] += sums[j];
    // ---- interchange with every other area
    double tp = 0.0, tq = 0.0;
    AREA_INTERCHANGE_SUM(a, tp, tq, ptemp, qtemp);
    msg_line(unit, "('            To:   Area Code   Interc_P Interc_Q')", {});
    msg_line(unit, "('                                 MW      MVAR')", {});
    for (int j = 1; j <= AREA_CAPACITY; ++j) {
      const auto jj = static_cast<std::size_t>(j);
      // An area with exactly zero P and Q exchange is left out, as is one without buses. The
      // exchange values are per unit and are scaled only when printed.
      if ((ptemp[jj] == 0.0 && qtemp[jj] == 0.0) || AREA[j].BUSHEAD == 0) continue;
      msg_line(unit, "(20X,I3,1X,A6,2(1X,F8.1))", {j, AREA[j].CODE, ptemp[jj] * s, qtemp[jj] * s});
    }
    if (IS_TRUE(MSG_DETAIL_FLAG.load())) msg_line(unit, "(13X,'Total',12X,2(1X,F8.1))", {tp * s, tq * s});
  }
  msg_line(unit, "('Total         Pg(MW) Qg(MVAR)   Pl(MW) Ql(MVAR)   Psh(MW) Qsh(MVAR)  Plos(MW) Qlos(MVAR)')", {});
  msg_line(unit, "(11X,4(1X,F8.1),4(2X,F8.1))",
           {grand[0], grand[1], grand[2], grand[3], grand[4], grand[5], grand[6], grand[7]});
}

// ============================================================ HVDC

void REPORT_HVDC_CONVERTERS(int unit, int pole) {
  if (pole < 1 || pole > DCPOLE_COUNT()) return;
  const double s = base();
  const DCPOLE_REC& d = P1[pole];
  const double vb = d.VBASER;
  // Base current in amperes from MVA and kV: 100 MVA at 500 kV gives 200 A. A zero voltage base
  // gives zero current instead of a division by zero.
  const double ib = vb != 0.0 ? s * 1000.0 / vb : 0.0;
  msg_line(unit, "('Bus   Name              CONV Pl   P(MW) Q(MVAR) Vd(kV)    Id(A)  Angle     Mu   Tap')", {});
  // The "C" marks the controlled quantity, power or current, at the converter that controls it. A
  // mode that matches none of the four leaves all the marks blank.
  const char* p_inv = d.MODE == DCLINK_MODE_POWER_INV ? "C" : " ";
  const char* i_inv = d.MODE == DCLINK_MODE_CURRENT_INV ? "C" : " ";
  const char* p_rec = d.MODE == DCLINK_MODE_POWER_REC ? "C" : " ";
  const char* i_rec = d.MODE == DCLINK_MODE_CURRENT_REC ? "C" : " ";
  auto name_of = [](const EXTNUM& num) {
    const int i = BUS_FIND_INDEX(num);
    // A converter whose bus number is not in the table still gets its line, with an empty name.
    return i > 0 ? BUS_GET_NAME(i) : FText<12>();
  };
  const char* fmt =
      "(A9,1X,A12,2X,A3,1X,A2,1X,F7.1,A1,F7.1,1X,F6.1,1X,F9.1,A1,1X,F5.2,2X,F5.2,1X,F5.3)";
  msg_line(unit, fmt,
           {EXTNUM_TO_TEXT(d.RECBUS), name_of(d.RECBUS), "Ret", d.POLE, d.PREC * s, p_rec, d.QREC * s, d.VDR * vb,
            d.IDC * ib, i_rec, d.ALFAS * RAD_TO_DEG, d.MUR * RAD_TO_DEG, d.TAPR != 0.0 ? 1.0 / d.TAPR : 0.0});
  // The inverter's voltage and current use the rectifier's bases too, since both were formed from
  // VBASER above. The current is printed with its sign reversed, so the same link current shows as
  // 1000.0 at the rectifier and -1000.0 here.
  msg_line(unit, fmt,
           {EXTNUM_TO_TEXT(d.INVBUS), name_of(d.INVBUS), "Inv", d.POLE, d.PINV * s, p_inv, d.QINV * s, d.VDI * vb,
            -(d.IDC * ib), i_inv, d.GAMAS * RAD_TO_DEG, d.MUI * RAD_TO_DEG, d.TAPI != 0.0 ? 1.0 / d.TAPI : 0.0});
}

}  // namespace kelvora
