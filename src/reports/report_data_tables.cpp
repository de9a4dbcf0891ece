// The input-data tables of the group "Data-PF": buses, load units,
// generating units, shunt devices, lines, transformers and DC poles, shown
// in their entered meaning.

#include <cmath>

#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "reports/report_tables.h"
#include "dynamics/models/machines/maq.h"
#include "steady/dclink.h"

namespace kelvora::repbuild {

namespace {

// Fills one table per kind of network element, a row for each element, with the stored per-unit
// values turned back into MW, Mvar, ohms and degrees. Each builder sets the element kind, headings
// and column modes, tells select how many rows and columns it needs, and fills cells only if
// select succeeds. Buses, units, shunts and branches are filtered by a MONITOR flag, so their
// builders count first and fill in a second pass with the same filter; DC poles and machines are
// all listed. The small helpers below are shared, so a change to one reaches several tables.
bool monitored_bus(int i) { return IS_TRUE(BUS[i].MONITOR); }

// The bus with that number, or false (its cells stay blank).
bool bus_of(const EXTNUM& num, int& i) {
  // The index is overwritten even when the lookup fails, so callers must go by the result before
  // they use it as a subscript.
  i = bus_index(num);
  return i > 0;
}

// Units of a chain, guarded against a damaged link.
template <typename Fn>
void walk_chain(int head, int capacity, auto next, Fn&& fn) {
  // The step limit ends a chain that loops back on itself: with a capacity of 3, fn runs at most 4
  // times. Counting and filling use this same walk and so reach the same number of units even
  // then. The link is read after fn returns, so fn must not change it.
  int steps = 0;
  for (int u = head; u >= 1 && u <= capacity && steps <= capacity; u = next(u), ++steps) fn(u);
}

// R and X back from the stored series admittance; false when it is zero.
bool impedance(const BRANCH_REC& br, double& r, double& x) {
  // Inverts G + jB: the conjugate divided by the squared magnitude. G = 3 and B = -4 give d = 25,
  // r = 0.12 and x = 0.16. On a zero admittance r and x keep the values the caller gave them.
  const double d = br.G * br.G + br.B * br.B;
  if (d == 0.0) return false;
  r = br.G / d;
  x = -br.B / d;
  return true;
}

// The identity columns and the owner (I4).
void branch_data_identity(REPORT_ROW& row, int i) {
  branch_identity(row, i);
  // Cell numbers count from the column after the row key, so cell 6 stands under the seventh
  // heading, "Owner".
  putf(row.SUBITEM(6), "(I4)", {BRANCH[i].OWNER});
}

// End shunts and breakers, from cell k on.
void branch_ends(REPORT_ROW& row, const BRANCH_REC& br, int k, double s) {
  // Takes eight cells in a row, k to k + 7. Lines pass 13 and end at cell 20, transformers pass 21
  // and end at cell 28, the last column of each table; a column added before them must move k as
  // well.
  put(row.SUBITEM(k), on_off(br.SHTFST));
  putf(row.SUBITEM(k + 1), "(F7.1)", {br.GSHTFR * s});
  putf(row.SUBITEM(k + 2), "(F7.1)", {br.BSHTFR * s});
  put(row.SUBITEM(k + 3), on_off(br.SHTTST));
  putf(row.SUBITEM(k + 4), "(F7.1)", {br.GSHTTO * s});
  putf(row.SUBITEM(k + 5), "(F7.1)", {br.BSHTTO * s});
  put(row.SUBITEM(k + 6), IS_TRUE(br.BRKF) ? "Closed" : "Opened");
  put(row.SUBITEM(k + 7), IS_TRUE(br.BRKT) ? "Closed" : "Opened");
}

// The transformer table lists whatever this rejects, so each monitored branch appears in exactly
// one of the two tables. A new branch kind lands among the transformers as "INVALID" unless it is
// added here or given a word there.
bool is_line_kind(int kind) {
  return kind == BRANCH_KIND_LINE || kind == BRANCH_KIND_SERIES_CAP || kind == BRANCH_KIND_JUMPER;
}

}  // namespace

void bus_data(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BUS;
  int n = 0;
  // This count is the number of rows requested, so its filter must stay the same as the one in the
  // filling loop.
  for (int i = 1; i <= BUS_COUNT(); ++i) n += monitored_bus(i) ? 1 : 0;
  titles(b, {"Bus", "Bus Name", "Area", "Zone", "Owner", "Type", "VBase(kV)", "Volt(pu)", "Ang(deg)", "VMin(pu)",
             "VMax(pu)", "Sht Status", "GSht (MW)", "BSht (Mvar)", "Substation"});
  modes(b, {0, -1, -1, -1, 0, -1, -1, -1, -1, -1, 0, -1, -1, -1});
  if (!select(b, n, 15, status)) return;
  const double s = SYSTEM_MVA_BASE;
  int r = 0;
  for (int i = 1; i <= BUS_COUNT() && r < n; ++i) {
    if (!monitored_bus(i)) continue;
    const BusRecord& bus = BUS[i];
    REPORT_ROW& row = b.row_for_build(++r);
    row.ROWKEY = BUS_LABEL_TEXT(i).view();
    put(row.SUBITEM(1), bus.NAME.view());
    putf(row.SUBITEM(2), "(I3)", {bus.AREA});
    putf(row.SUBITEM(3), "(I4)", {bus.ZONE});
    putf(row.SUBITEM(4), "(I3)", {bus.OWNER});
    FText<3> type("   ");
    BUS_TYPE_TEXT(bus.TB, type);
    put(row.SUBITEM(5), type.view());
    putf(row.SUBITEM(6), "(F7.1)", {bus.KV});
    putf(row.SUBITEM(7), "(F7.3)", {bus.UM});
    putf(row.SUBITEM(8), "(F9.2)", {bus.UA * kDeg});
    putf(row.SUBITEM(9), "(F7.3)", {bus.VMIN});
    putf(row.SUBITEM(10), "(F7.3)", {bus.VMAX});
    put(row.SUBITEM(11), on_off(bus.SS));
    // Per-unit power times the system base: 0.5 on a base of 100 MVA shows as 50.0.
    putf(row.SUBITEM(12), "(F7.1)", {bus.GC * s});
    putf(row.SUBITEM(13), "(F7.1)", {bus.BC * s});
    putf(row.SUBITEM(14), "(I5)", {bus.SBT});
  }
}

// One row per load unit. The units of a bus hang on a chain that starts at LOAD[i].LIST and goes
// on through NEXT, so rows come out grouped by bus and in chain order.
void load_unit_data(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::LOAD_UNIT;
  const int cap = LOADUNIT.capacity();
  auto next = [](int u) { return LOADUNIT[u].NEXT; };
  int n = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i)
    if (monitored_bus(i) && i <= LOAD.capacity()) walk_chain(LOAD[i].LIST, cap, next, [&](int) { ++n; });
  titles(b, {"Bus", "Bus Name", "Unit Id", "Status", "Area", "Zone", "Owner", "MW ConstP", "Mvar ConstQ",
             "MW ConstI", "Mvar ConstI", "MW ConstZ", "Mvar ConstZ"});
  modes(b, {0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1});
  if (!select(b, n, 13, status)) return;
  b.head.LINKCOL = 3;
  const double s = SYSTEM_MVA_BASE;
  int r = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    // The load table may hold fewer entries than there are buses; a bus beyond its capacity has no
    // chain to read. The count above skips the same buses.
    if (!monitored_bus(i) || i > LOAD.capacity()) continue;
    walk_chain(LOAD[i].LIST, cap, next, [&](int u) {
      // Returning from the lambda skips this unit only; the walk goes on, and later units are
      // turned away here too once n rows are filled.
      if (r >= n) return;
      REPORT_ROW& row = b.row_for_build(++r);
      const LOADUNIT_REC& lu = LOADUNIT[u];
      int j = 0;
      // The row has been taken by now, because the unit was counted. If its own bus number is
      // unknown, none of the row's cells are written, and the following units keep their places.
      if (!bus_of(lu.BUS, j)) return;
      row.ROWKEY = BUS_LABEL_TEXT(j).view();
      put(row.SUBITEM(1), BUS[j].NAME.view());
      put(row.SUBITEM(2), lu.ID.view());
      put(row.SUBITEM(3), on_off(lu.STATUS));
      putf(row.SUBITEM(4), "(I3)", {lu.AREA});
      putf(row.SUBITEM(5), "(I3)", {lu.ZONE});
      putf(row.SUBITEM(6), "(I3)", {lu.OWNER});
      // Splits the load into constant power, current and impedance parts, with the power part as
      // the remainder. For PL = 0.8 on 100 MVA, FIP = 0.2 and FZP = 0.3, the cells show 40.0, 16.0
      // and 24.0 MW, which add up to 80. The reactive load has its own fractions, FIQ and FZQ.
      putf(row.SUBITEM(7), "(F7.1)", {lu.PL * s * (1.0 - lu.FIP - lu.FZP)});
      putf(row.SUBITEM(8), "(F7.1)", {lu.QL * s * (1.0 - lu.FIQ - lu.FZQ)});
      putf(row.SUBITEM(9), "(F7.1)", {lu.PL * s * lu.FIP});
      putf(row.SUBITEM(10), "(F7.1)", {lu.QL * s * lu.FIQ});
      putf(row.SUBITEM(11), "(F7.1)", {lu.PL * s * lu.FZP});
      putf(row.SUBITEM(12), "(F7.1)", {lu.QL * s * lu.FZQ});
    });
  }
}

// Follows the same pattern as the load units, with chains that start at GEN[i].LIST. Powers and
// their limits are scaled by the system base, while the unit's MVA base, voltage setpoint and
// transformer values are shown as stored.
void gen_unit_data(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::GEN_UNIT;
  const int cap = GENUNIT.capacity();
  auto next = [](int u) { return GENUNIT[u].NEXT; };
  int n = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i)
    if (monitored_bus(i) && i <= GEN.capacity()) walk_chain(GEN[i].LIST, cap, next, [&](int) { ++n; });
  titles(b, {"Bus", "Bus Name", "Unit Id", "Status", "Gen Group", "Pg (MW)", "Qg (Mvar)", "PMin (MW)", "PMax (MW)",
             "QMin (Mvar)", "QMax (Mvar)", "Base (MVA)", "VSpec (pu)", "CBus", "CBus Name", "R Trf(pu)", "X Trf(pu)",
             "Tap Trf(pu)", "Part.Factor(%)"});
  modes(b, {0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1});
  if (!select(b, n, 19, status)) return;
  b.head.LINKCOL = 3;
  const double s = SYSTEM_MVA_BASE;
  int r = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!monitored_bus(i) || i > GEN.capacity()) continue;
    walk_chain(GEN[i].LIST, cap, next, [&](int u) {
      if (r >= n) return;
      REPORT_ROW& row = b.row_for_build(++r);
      const GENUNIT_REC& g = GENUNIT[u];
      int j = 0;
      if (!bus_of(g.BUS, j)) return;
      row.ROWKEY = BUS_LABEL_TEXT(j).view();
      put(row.SUBITEM(1), BUS[j].NAME.view());
      put(row.SUBITEM(2), g.ID.view());
      put(row.SUBITEM(3), on_off(g.STAT));
      putf(row.SUBITEM(4), "(I4)", {g.GROUP});
      putf(row.SUBITEM(5), "(F8.1)", {g.PGEN * s});
      putf(row.SUBITEM(6), "(F8.1)", {g.QGEN * s});
      putf(row.SUBITEM(7), "(F8.1)", {g.PMIN * s});
      putf(row.SUBITEM(8), "(F8.1)", {g.PMAX * s});
      putf(row.SUBITEM(9), "(F8.1)", {g.QMIN * s});
      putf(row.SUBITEM(10), "(F8.1)", {g.QMAX * s});
      putf(row.SUBITEM(11), "(F7.1)", {g.MVABASE});
      putf(row.SUBITEM(12), "(F7.3)", {g.VSET});
      int c = 0;
      // An unknown controlled bus blanks these two cells only; the rest of the row is still
      // written.
      if (bus_of(g.CTRLBUS, c)) {
        put(row.SUBITEM(13), BUS_LABEL_TEXT(c).view());
        put(row.SUBITEM(14), BUS[c].NAME.view());
      }
      putf(row.SUBITEM(15), "(F7.3)", {g.RT});
      putf(row.SUBITEM(16), "(F9.2)", {g.XT});
      putf(row.SUBITEM(17), "(F7.3)", {g.TAP});
      putf(row.SUBITEM(18), "(F7.3)", {g.PARTIC});
    });
  }
}

void shunt_data(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::SHUNT;
  // A device needs a known bus that is monitored. One whose bus number is not found is left out
  // altogether, unlike a load or generating unit, which keeps a row.
  auto listed = [](int d) {
    int i = 0;
    return bus_of(SHUNT[d].SHTBUS, i) && monitored_bus(i);
  };
  int n = 0;
  for (int d = 1; d <= SHUNT_COUNT; ++d) n += listed(d) ? 1 : 0;
  titles(b, {"Bus", "Bus Name", "Mode", "VMax (pu)", "VMin (pu)", "CBus", "CBus Name", "Init. B (Mvar)", "Status",
             "#Elem. Set 1", "Mvar Set 1", "#Elem. Set 2", "Mvar Set 2", "#Elem. Set 3", "Mvar Set 3", "#Elem. Set 4",
             "Mvar Set 4", "#Elem. Set 5", "Mvar Set 5", "#Elem. Set 6", "Mvar Set 6", "#Elem. Set 7", "Mvar Set 7",
             "#Elem. Set 8", "Mvar Set 8"});
  modes(b, {0, 0, -1, -1, 0, 0, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
  if (!select(b, n, 25, status)) return;
  const double s = SYSTEM_MVA_BASE;
  int r = 0;
  for (int d = 1; d <= SHUNT_COUNT && r < n; ++d) {
    if (!listed(d)) continue;
    const SHUNT_REC& sh = SHUNT[d];
    REPORT_ROW& row = b.row_for_build(++r);
    int i = 0;
    // The result can be ignored because listed has just found this same bus.
    bus_of(sh.SHTBUS, i);
    row.ROWKEY = BUS_LABEL_TEXT(i).view();
    put(row.SUBITEM(1), BUS[i].NAME.view());
    static constexpr const char* kMode[] = {"Fixed", "Discrete", "Continuous"};
    // The range test protects the array subscript; any other mode leaves the cell blank.
    if (sh.MODE >= 0 && sh.MODE <= 2) put(row.SUBITEM(2), kMode[sh.MODE]);
    putf(row.SUBITEM(3), "(F7.3)", {sh.VMAX});
    putf(row.SUBITEM(4), "(F7.3)", {sh.VMIN});
    int c = 0;
    if (bus_of(sh.CTRLBUS, c)) {
      put(row.SUBITEM(5), BUS_LABEL_TEXT(c).view());
      put(row.SUBITEM(6), BUS[c].NAME.view());
    }
    putf(row.SUBITEM(7), "(F7.1)", {sh.BOINIT * s});
    put(row.SUBITEM(8), on_off(sh.STATUS));
    // Set k fills cells 9 + 2k and 10 + 2k, so the eighth set ends at cell 24, the last of the 25
    // columns. The fixed limit of 8 keeps the cells inside the row should SHUNT_SETS be larger.
    for (int k = 0; k < SHUNT_SETS && k < 8; ++k) {
      putf(row.SUBITEM(9 + 2 * k), "(I3)", {sh.NB[static_cast<std::size_t>(k)]});
      // The stored value is scaled by the base but not multiplied by the element count, which has
      // its own cell just before.
      putf(row.SUBITEM(10 + 2 * k), "(F7.1)", {sh.B[static_cast<std::size_t>(k)] * s});
    }
  }
}

// Lists the monitored branches that is_line_kind accepts, in branch order.
void line_data(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BRANCH;
  auto listed = [](int i) { return IS_TRUE(BRANCH[i].MONITOR) && is_line_kind(BRANCH[i].KIND); };
  int n = 0;
  for (int i = 1; i <= BRANCH_COUNT; ++i) n += listed(i) ? 1 : 0;
  titles(b, {"Bus From", "BFrom Name", "Bus To Circ#", "BTo Name", "Area", "Zone", "Owner", "Resistance (pu)",
             "Reactance (pu)", "Line Charg. (p)", "Normal Rat.(MVA)", "Overl. Rat.(MVA)", "Emerg. Rat.(MVA)",
             "ShtF Status", "GSht From (MW)", "BSht From (Mvar)", "ShtT Status", "GSht To (MW)", "BSht To (Mvar)",
             "Brk From", "Brk To"});
  modes(b, {0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, 0, -1, -1, 0, 0});
  if (!select(b, n, 21, status)) return;
  b.head.LINKCOL = 3;
  const double s = SYSTEM_MVA_BASE;
  int r = 0;
  for (int i = 1; i <= BRANCH_COUNT && r < n; ++i) {
    if (!listed(i)) continue;
    const BRANCH_REC& br = BRANCH[i];
    REPORT_ROW& row = b.row_for_build(++r);
    branch_data_identity(row, i);
    double rr = 0.0, xx = 0.0;
    // A branch with zero admittance has no finite impedance, so both cells stay blank instead of
    // showing a number.
    if (impedance(br, rr, xx)) {
      putf(row.SUBITEM(7), "(F9.5)", {rr});
      putf(row.SUBITEM(8), "(F9.5)", {xx});
    }
    putf(row.SUBITEM(9), "(F9.5)", {br.BSH});
    // Ratings are already in MVA and are not scaled, unlike the end shunts written by branch_ends.
    putf(row.SUBITEM(10), "(F8.1)", {br.NORMAL});
    putf(row.SUBITEM(11), "(F8.1)", {br.OVERL});
    putf(row.SUBITEM(12), "(F8.1)", {br.EMERG});
    branch_ends(row, br, 13, s);
  }
}

// Shares the identity, impedance and end-shunt helpers with the line table; the cells between them
// hold the tap, the angle and the control data. The stored ratio is the inverse of the one shown,
// which decides several signs and limits below.
void transformer_data(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BRANCH;
  auto listed = [](int i) { return IS_TRUE(BRANCH[i].MONITOR) && !is_line_kind(BRANCH[i].KIND); };
  int n = 0;
  for (int i = 1; i <= BRANCH_COUNT; ++i) n += listed(i) ? 1 : 0;
  titles(b, {"Bus From", "BFrom Name", "Bus To Circ#", "BTo Name", "Area", "Zone", "Owner", "Type",
             "Resistance (pu)", "Reactance (pu)", "Normal Rat.(MVA)", "Overl. Rat.(MVA)", "Emerg. Rat.(MVA)",
             "Tap (pu)", "Phase Shift (deg)", "CBus", "CBus Name", "Tap or Phs Min", "Tap or Phs Max",
             "V or Flow Max", "V or Flow Min", "ShtF Status", "GSht From (MW)", "BSht From (Mvar)", "ShtT Status",
             "GSht To (MW)", "BSht To (Mvar)", "Brk From", "Brk To"});
  modes(b, {0, 0, 0, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, 0, -1, -1, 0, -1, -1, 0, 0});
  if (!select(b, n, 29, status)) return;
  b.head.LINKCOL = 3;
  const double s = SYSTEM_MVA_BASE;
  int r = 0;
  for (int i = 1; i <= BRANCH_COUNT && r < n; ++i) {
    if (!listed(i)) continue;
    const BRANCH_REC& br = BRANCH[i];
    REPORT_ROW& row = b.row_for_build(++r);
    branch_data_identity(row, i);
    switch (br.KIND) {
      case BRANCH_KIND_FIXED_TAP: put(row.SUBITEM(7), "Trafo"); break;
      // The word tells whether the tap changer is regulating; only a positive ACTIVE counts as on.
      case BRANCH_KIND_TAP_CHANGER: put(row.SUBITEM(7), br.ACTIVE > 0 ? "OLTC(ON)" : "OLTC(OFF)"); break;
      case BRANCH_KIND_PHASE_SHIFTER: put(row.SUBITEM(7), "PShft"); break;
      default: put(row.SUBITEM(7), "INVALID"); break;
    }
    double rr = 0.0, xx = 0.0;
    if (impedance(br, rr, xx)) {
      putf(row.SUBITEM(8), "(F9.5)", {rr});
      putf(row.SUBITEM(9), "(F9.5)", {xx});
    }
    putf(row.SUBITEM(10), "(F8.1)", {br.NORMAL});
    putf(row.SUBITEM(11), "(F8.1)", {br.OVERL});
    putf(row.SUBITEM(12), "(F8.1)", {br.EMERG});
    // A stored value of 0 has no reciprocal: the cell stays blank.
    if (br.TAP != 0.0) putf(row.SUBITEM(13), "(F9.5)", {1.0 / br.TAP});
    // Inverting a complex ratio takes the reciprocal of its size and flips the sign of its angle,
    // so the minus sign here belongs with the 1 / TAP above.
    putf(row.SUBITEM(14), "(F9.5)", {-br.DEF * kDeg});
    int c = 0;
    if (bus_of(br.BC, c)) {
      put(row.SUBITEM(15), BUS_LABEL_TEXT(c).view());
      put(row.SUBITEM(16), BUS[c].NAME.view());
    }
    // Cells 17 to 20 change meaning with the kind: angle limits and MW flow limits for a phase
    // shifter, tap limits and voltage limits for all others. The unit is therefore written into
    // each cell.
    if (br.KIND == BRANCH_KIND_PHASE_SHIFTER) {
      // Changing the sign also swaps the ends of the range: stored limits of -10 and 40 degrees
      // are shown as a minimum of -40 and a maximum of 10.
      putf(row.SUBITEM(17), "(F7.2,' deg')", {-br.DEFMAX * kDeg});
      putf(row.SUBITEM(18), "(F7.2,' deg')", {-br.DEFMIN * kDeg});
      // VMAX and VMIN hold per-unit power in this case, so 1.5 on a base of 100 MVA reads 150.0
      // MW.
      putf(row.SUBITEM(19), "(F7.1,' MW')", {br.VMAX * s});
      putf(row.SUBITEM(20), "(F7.1,' MW')", {br.VMIN * s});
    } else {
      // The reciprocal swaps the limits too: a stored TAPMAX of 1.25 is the minimum of 0.800
      // shown, and a stored TAPMIN of 0.8 is the maximum of 1.250.
      if (br.TAPMAX != 0.0) putf(row.SUBITEM(17), "(F7.3,' pu')", {1.0 / br.TAPMAX});
      if (br.TAPMIN != 0.0) putf(row.SUBITEM(18), "(F7.3,' pu')", {1.0 / br.TAPMIN});
      putf(row.SUBITEM(19), "(F7.3,' pu')", {br.VMAX});
      putf(row.SUBITEM(20), "(F7.3,' pu')", {br.VMIN});
    }
    branch_ends(row, br, 21, s);
  }
}

// Row p is always pole p, with no monitor filter, so no separate row counter is needed. The
// rectifier's values fill cells 15 to 25 and the inverter's cells 26 to 36, in the same order.
void hvdc_data(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::DC_LINK;
  titles(b, {"Rec. AC Bus #", "Rec. AC Bus Name", "Inv. AC Bus #", "Inv. AC Bus Name", "Pole #", "Area", "Zone",
             "Mode", "# of Converters", "DC Line R (ohms)", "Setpoint(MW or A)", "VCC Sched (kV)", "VCC Lim (kV)",
             "I Max. (A)", "Compound R (ohms)", "Alpha Max (deg)", "Alpha Min (deg)", "R(pu) Rect.Trf.",
             "X(pu) Rect.Trf.", "Sec.Base(kV) Rect", "Turns Ratio Rect", "Trf.Tap Rect.", "Min.Tap Rect.Trf.",
             "Max.Tap Rect.Trf.", "Tap Step Rec.Trf.", "CCC X(ohms) Rect", "Gamma Max (deg)", "Gamma Min (deg)",
             "R(pu) Inv.Trf.", "X(pu) Inv.Trf.", "Sec.Base(kV) Inv.", "Turns Ratio Inv.", "Tap Inv.Trf.",
             "Min.Tap Inv.Trf.", "Max.Tap Inv.Trf.", "Tap Step Inv.Trf.", "CCC X(ohms) Inv."});
  // Entry k describes cell k; the key column has none, so 37 columns need entries 1 to 36.
  b.head.MODE[1] = 0;
  b.head.MODE[2] = 0;
  b.head.MODE[3] = 0;
  for (int k = 4; k <= 6; ++k) b.head.MODE[static_cast<std::size_t>(k)] = -1;
  b.head.MODE[7] = 0;
  for (int k = 8; k <= 36; ++k) b.head.MODE[static_cast<std::size_t>(k)] = -1;
  const int n = DCPOLE_COUNT();
  if (!select(b, n, 37, status)) return;
  b.head.LINKCOL = 5;
  const double s = SYSTEM_MVA_BASE;
  auto f94 = [](FText<15>& cell, double v) { putf(cell, "(F9.4)", {v}); };
  // A zero divisor leaves the cell blank.
  auto inv = [&](FText<15>& cell, double v) {
    if (v != 0.0) f94(cell, 1.0 / v);
  };
  for (int p = 1; p <= n; ++p) {
    const DCPOLE_REC& d = P1[p];
    REPORT_ROW& row = b.row_for_build(p);
    const double vr = d.VBASER;
    // Per-unit resistance times kV squared over MVA gives ohms: 0.01 at 500 kV on 100 MVA is 25. A
    // zero system base gives 0 instead of a division by zero.
    const double rline = s != 0.0 ? vr * vr * d.RLINE / s : 0.0;
    row.ROWKEY = EXTNUM_TO_TEXT(d.RECBUS).view();
    put(row.SUBITEM(1), bus_name(d.RECBUS).view());
    put(row.SUBITEM(2), EXTNUM_TO_TEXT(d.INVBUS).view());
    put(row.SUBITEM(3), bus_name(d.INVBUS).view());
    put(row.SUBITEM(4), d.POLE.view());
    putf(row.SUBITEM(5), "(I3)", {d.AREANUM});
    putf(row.SUBITEM(6), "(I4)", {d.ZONENUM});
    switch (d.MODE) {
      case DCLINK_MODE_POWER_INV: put(row.SUBITEM(7), "Pot. at Inv."); break;
      case DCLINK_MODE_CURRENT_INV: put(row.SUBITEM(7), "Curr. at Inv."); break;
      case DCLINK_MODE_POWER_REC: put(row.SUBITEM(7), "Pot at Rect"); break;
      case DCLINK_MODE_CURRENT_REC: put(row.SUBITEM(7), "Curr. at Rect."); break;
      default: break;
    }
    putf(row.SUBITEM(8), "(I2)", {d.NCONV});
    f94(row.SUBITEM(9), rline);
    // The setpoint is a power or a current depending on the mode. A current of 2 per unit on 100
    // MVA and 500 kV becomes 2 * 100 * 1000 / 500 = 400 A; without a base voltage the cell stays
    // blank.
    if (d.MODE == DCLINK_MODE_POWER_INV || d.MODE == DCLINK_MODE_POWER_REC) {
      putf(row.SUBITEM(10), "(F9.2)", {d.PD * s});
    } else if (vr != 0.0) {
      putf(row.SUBITEM(10), "(F9.2)", {d.ID * s * 1000.0 / vr});
    }
    f94(row.SUBITEM(11), d.VD * vr);
    if (d.VD != 0.0) f94(row.SUBITEM(12), d.VCCMIN / d.VD);
    f94(row.SUBITEM(13), d.IMARG);
    // Compares the numeric value of the mode, so renumbering the DCLINK_MODE constants would
    // change which poles show the line resistance here.
    f94(row.SUBITEM(14), d.MODE > 2 ? 0.0 : rline);
    putf(row.SUBITEM(15), "(F9.2)", {d.ALFA * kDeg});
    putf(row.SUBITEM(16), "(F9.2)", {d.ALFAMIN * kDeg});
    if (s != 0.0) {
      // Moves the impedance from the system base to the converter's own: 0.05 on 100 MVA becomes
      // 0.10 on 200 MVA. The inverter side below does the same with PBASEI.
      f94(row.SUBITEM(17), d.RCR * d.PBASER / s);
      f94(row.SUBITEM(18), d.XCR * d.PBASER / s);
    }
    f94(row.SUBITEM(19), vr);
    f94(row.SUBITEM(20), d.TRR);
    inv(row.SUBITEM(21), d.TAPR);
    // The taps are stored inverted, so the reciprocal of the largest stored tap is the minimum
    // shown, and the smallest gives the maximum.
    inv(row.SUBITEM(22), d.TAPRMAXR);
    inv(row.SUBITEM(23), d.TAPMINR);
    f94(row.SUBITEM(24), d.STPR);
    f94(row.SUBITEM(25), d.XRCCC);
    putf(row.SUBITEM(26), "(F9.2)", {d.GAMA * kDeg});
    putf(row.SUBITEM(27), "(F9.2)", {d.GAMAMIN * kDeg});
    if (s != 0.0) {
      f94(row.SUBITEM(28), d.RCI * d.PBASEI / s);
      f94(row.SUBITEM(29), d.XCI * d.PBASEI / s);
    }
    f94(row.SUBITEM(30), d.VBASEI);
    f94(row.SUBITEM(31), d.TRI);
    inv(row.SUBITEM(32), d.TAPI);
    inv(row.SUBITEM(33), d.TAPRMAXI);
    inv(row.SUBITEM(34), d.TAPMINI);
    f94(row.SUBITEM(35), d.STPI);
    f94(row.SUBITEM(36), d.XICCC);
  }
}

// Row and machine slot share one number, and the same slot is used to ask the controller tables
// for their types.
void machine_data(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::MACHINE;
  titles(b, {"Bus", "Bus Name", "Area", "Zone", "Owner", "SGen", "AVR", "Rc", "Xc", "Tr", "Bc", "PSS", "OEL", "UEL",
             "GOV"});
  modes(b, {0, -1, -1, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0});
  const int n = MACH_COUNT();
  if (!select(b, n, 15, status)) return;
  // "--" for no controller, the word and the type in two digits otherwise.
  auto model = [](const char* word, int type) -> std::string {
    if (type < 1) return "--";
    // Types up to 9 get a literal zero in front, so 3 reads "AVR03" and 12 reads "AVR12".
    return rt::FMT(type <= 9 ? "(A,'0',I1)" : "(A,I2)", {word, type});
  };
  for (int slot = 1; slot <= n; ++slot) {
    const MAQ_REC& m = MAQ[slot];
    REPORT_ROW& row = b.row_for_build(slot);
    row.ROWKEY = EXTNUM_TO_TEXT(m.Bus).view();
    const int i = bus_index(m.Bus);
    if (i > 0) {
      put(row.SUBITEM(1), BUS[i].NAME.view());
      putf(row.SUBITEM(2), "(I3)", {BUS[i].AREA});
      putf(row.SUBITEM(3), "(I4)", {BUS[i].ZONE});
      putf(row.SUBITEM(4), "(I3)", {BUS[i].OWNER});
    } else {
      // A machine whose bus is not in the case shows question marks in these cells instead of
      // blanks; its key and controller cells are filled as usual.
      putf(row.SUBITEM(1), "(A12)", {"???"});
      for (int k = 2; k <= 4; ++k) put(row.SUBITEM(k), "???");
    }
    putf(row.SUBITEM(5), "('SGEN',I1)", {m.SmType});
    // The AVR type comes from the controller table if that table can answer for a slot, and from
    // the machine record otherwise. The governor further down is read from the machine record
    // alone.
    const int avr =
        MACH_CTRL(MACH_CTRL_AVR).slot_type != nullptr ? MACH_CTRL_SLOT_TYPE(MACH_CTRL_AVR, slot) : m.AvrType;
    put(row.SUBITEM(6), model("AVR", avr));
    // The transducer's own record when its table answers, the machine line's values otherwise.
    EXTNUM ctrl = m.CtrlBus;
    double rc = m.LineRc, xc = m.LineXc, tr = m.LineTr;
    const MachCtrlOps& t = MACH_CTRL(MACH_CTRL_TRANSD);
    // The call may replace all four values, so the cells must be written after it. The controlled
    // bus is part of that set and needs no lookup, since only its number is shown.
    if (t.get_params != nullptr) t.get_params(slot, ctrl, rc, xc, tr);
    putf(row.SUBITEM(7), "(F7.4)", {rc});
    putf(row.SUBITEM(8), "(F7.4)", {xc});
    putf(row.SUBITEM(9), "(F7.4)", {tr});
    put(row.SUBITEM(10), EXTNUM_TO_TEXT(ctrl).view());
    put(row.SUBITEM(11), model("PSS", MACH_CTRL_SLOT_TYPE(MACH_CTRL_PSS, slot)));
    put(row.SUBITEM(12), model("OEL", MACH_CTRL_SLOT_TYPE(MACH_CTRL_OEL, slot)));
    put(row.SUBITEM(13), model("UEL", MACH_CTRL_SLOT_TYPE(MACH_CTRL_UEL, slot)));
    put(row.SUBITEM(14), model("GOV", m.GovType));
  }
}

}  // namespace kelvora::repbuild
