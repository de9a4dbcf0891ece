// The power-flow result tables of the group "Power Flow", as the network
// stands when the table is built.

#include <cmath>
#include <vector>

#include "core/params.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/monitreg.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "network/bus/swing.h"
#include "reports/report_tables.h"
#include "steady/dclink.h"

namespace kelvora::repbuild {

namespace {

// Turns the solved network records into the fifteen power-flow result tables. power_flow_table
// picks a builder by item number; the builder writes titles and modes into the buffer's header,
// sizes the buffer through select, then fills the rows. Sizing needs the row count first, so
// filtered tables walk their source twice with the same test, once to count and once to write, and
// nothing may change the records in between. The records are global tables read in place, with
// generators and loads found under their bus's index. Powers are held per unit and scaled by
// SYSTEM_MVA_BASE for display, while voltages stay per unit.
bool monitored_bus(int i) { return IS_TRUE(BUS[i].MONITOR); }
bool monitored_branch(int i) { return IS_TRUE(BRANCH[i].MONITOR); }

// The voltage magnitude a table shows for a bus. A bus switched off (an
// island without generation) is dead: the magnitude its record still holds
// is left from before, not a solution, so it shows 0. The voltage, violation
// and load tables all take it from here, so the rows the voltage table marks
// are the rows of the violation tables.
double shown_voltage(int i) { return IS_TRUE(BUS[i].STATUS) ? BUS[i].UM : 0.0; }

// Read from the working settings when the table is built. In this table set it changes just a
// column title; BRANCH_LOADING is not passed the choice, so the title and the numbers agree only
// while both follow the same setting.
bool loading_by_current() { return IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT); }

// Label, name, area and zone of a bus in cells key, 1, 2, 3.
void bus_identity(REPORT_ROW& row, int i) {
  row.ROWKEY = BUS_LABEL_TEXT(i).view();
  put(row.SUBITEM(1), BUS[i].NAME.view());
  putf(row.SUBITEM(2), "(I3)", {BUS[i].AREA});
  putf(row.SUBITEM(3), "(I4)", {BUS[i].ZONE});
}

// A voltage with " +" above its upper and " -" below its lower limit.
void marked_voltage(FText<15>& cell, double v, double vmin, double vmax) {
  // The comparison uses the unrounded value, so a voltage of 1.0504 against a limit of 1.05 prints
  // as 1.050 and still carries the plus sign. A voltage exactly on a limit is unmarked.
  if (v > vmax) {
    putf(cell, "(F7.3,' +')", {v});
  } else if (vmin > v) {
    putf(cell, "(F7.3,' -')", {v});
  } else {
    putf(cell, "(F7.3)", {v});
  }
}

// The same against a control band, with a tolerance of 0.00005 pu.
void band_voltage(FText<15>& cell, double v, double vmin, double vmax) {
  // With a lower limit of 0.95 the mark starts below 0.94995: 0.94996 stays plain and 0.9499 gets
  // the minus sign. The unmarked case prints two blanks so that the digits line up with marked
  // rows.
  if (vmin - 0.00005 > v) {
    putf(cell, "(F8.3,' -')", {v});
  } else if (v > vmax + 0.00005) {
    putf(cell, "(F8.3,' +')", {v});
  } else {
    putf(cell, "(F8.3,'  ')", {v});
  }
}

// Branches in table order that pass the test, one row each.
template <typename Test, typename Fill>
void branch_rows(ReportBuffer& b, int columns, int linkcol, int& status, Test&& test, Fill&& fill) {
  // The count must come from the same test as the filling pass below, because select sizes the
  // buffer from it. Titles and modes are already set by the caller, so they are in the header even
  // if select returns false and no row is written.
  int n = 0;
  for (int i = 1; i <= BRANCH_COUNT; ++i) n += test(i) ? 1 : 0;
  if (!select(b, n, columns, status)) return;
  if (linkcol > 0) b.head.LINKCOL = linkcol;
  int r = 0;
  // The check r < n stops the walk once the last counted row is filled, which also keeps row
  // numbers within the size given to select. Rows are numbered from 1, hence the increment before
  // use.
  for (int i = 1; i <= BRANCH_COUNT && r < n; ++i)
    if (test(i)) fill(b.row_for_build(++r), i);
}

template <typename Test, typename Fill>
void bus_rows(ReportBuffer& b, int columns, int& status, Test&& test, Fill&& fill) {
  // Same two passes as branch_rows, over the buses. The index handed to fill is the internal bus
  // index, which the builders also use for GEN and LOAD.
  int n = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) n += test(i) ? 1 : 0;
  if (!select(b, n, columns, status)) return;
  int r = 0;
  for (int i = 1; i <= BUS_COUNT() && r < n; ++i)
    if (test(i)) fill(b.row_for_build(++r), i);
}

void branch_loading(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BRANCH;
  titles(b, {"Bus From", "BFrom Name", "Bus To Circ#", "BTo Name", "Area", "Zone", "MVA",
             loading_by_current() ? "% Limit/V" : "% Limit", "Limit(MVA)"});
  modes(b, {0, 0, 0, -1, -1, -1, -1, -1});
  branch_rows(b, 9, 3, status, monitored_branch, [](REPORT_ROW& row, int i) {
    // Fills the key and cells 1 to 5, so the table's own values start at cell 6. The other branch
    // tables rely on the same split.
    branch_identity(row, i);
    double loading = 0.0, flow = 0.0, rating = 0.0;
    BRANCH_LOADING(i, loading, flow, rating);
    putf(row.SUBITEM(6), "(F9.2)", {flow});
    putf(row.SUBITEM(7), "(F7.2)", {loading});
    putf(row.SUBITEM(8), "(F9.2)", {rating});
  });
}

// One builder serves both directions: over selects voltages above VMAX, otherwise those below
// VMIN. The comparisons are strict, as in marked_voltage, so a bus exactly on its limit is not
// listed.
void voltage_violations(bool over, ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BUS;
  titles(b, {"Bus", "Bus Name", "Area", "Zone", "VBase(kV)", "Volt(pu)", "VMin(pu)", "VMax(pu)"});
  modes(b, {0, -1, -1, -1, -1, -1, -1});
  auto test = [over](int i) {
    if (!monitored_bus(i)) return false;
    // A bus that is switched off counts as 0 here. With a VMIN of 0.95 it therefore appears in the
    // low-voltage table, and with a positive VMAX it stays out of the high-voltage one.
    const double v = shown_voltage(i);
    return over ? v > BUS[i].VMAX : BUS[i].VMIN > v;
  };
  bus_rows(b, 8, status, test, [](REPORT_ROW& row, int i) {
    bus_identity(row, i);
    putf(row.SUBITEM(4), "(F7.1)", {BUS[i].KV});
    putf(row.SUBITEM(5), "(F7.3)", {shown_voltage(i)});
    putf(row.SUBITEM(6), "(F7.3)", {BUS[i].VMIN});
    putf(row.SUBITEM(7), "(F7.3)", {BUS[i].VMAX});
  });
}

// Builds the MVAR table when mvar is set and the MW table otherwise. The two share the first four
// columns and the two unit counts at the end, but the MVAR form has one more column in between, so
// titles, modes, column count and k must be changed together.
void gen_margins(bool mvar, ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::GENERATOR;
  if (mvar) {
    titles(b, {"Bus", "Bus Name", "Area", "Zone", "Pos.Use(%)", "Neg.Use(%)", "Qg(MVAR)", "Qmin(MVAR)", "Qmax(MVAR)",
               "#Units ON", "Max. #Units"});
    modes(b, {0, -1, -1, 0, 0, -1, -1, -1, -1, -1});
  } else {
    titles(b, {"Bus", "Bus Name", "Area", "Zone", "Use(%)", "Pg(MW)", "Pmin(MW)", "Pmax(MW)", "#Units ON",
               "Max. #Units"});
    modes(b, {0, -1, -1, 0, -1, -1, -1, -1, -1});
  }
  const double s = SYSTEM_MVA_BASE;
  auto test = [](int i) { return monitored_bus(i) && BUS_HAS_GEN(i); };
  bus_rows(b, mvar ? 11 : 10, status, test, [mvar, s](REPORT_ROW& row, int i) {
    bus_identity(row, i);
    const GEN_REC& g = GEN[i];
    int k = 4;
    if (mvar) {
      // GEN_MVAR_LOADING gives a fraction, shown as a percentage in one of two columns by the sign
      // of QG. A loading of 0.8 with negative QG shows 0 under Pos.Use and 80 under Neg.Use; with
      // QG at zero both show 0.
      const double l = GEN_MVAR_LOADING(i);
      const double pos = g.QG > 0.0 ? 100.0 * l : 0.0;
      const double neg = g.QG < 0.0 ? 100.0 * l : 0.0;
      putf(row.SUBITEM(4), pos > 100.0 ? "(F10.2,'+')" : "(F10.2)", {pos});
      putf(row.SUBITEM(5), neg > 100.0 ? "(F10.2,'+')" : "(F10.2)", {neg});
      putf(row.SUBITEM(6), "(F10.2)", {g.QG * s});
      putf(row.SUBITEM(7), "(F10.2)", {g.QMIN * s});
      putf(row.SUBITEM(8), "(F10.2)", {g.QMAX * s});
      k = 9;
    } else {
      // Both powers are per unit, so the base cancels: PG 0.9 of PMAX 1.2 gives 75. A PMAX of zero
      // or less gives 0 instead of a division.
      const double u = g.PMAX > 0.0 ? 100.0 * g.PG / g.PMAX : 0.0;
      // Being below PMIN is tested first, so the minus sign wins over the plus sign if the limits
      // are such that both conditions hold.
      if (g.PMIN > g.PG) {
        putf(row.SUBITEM(4), "(F10.2,'-')", {u});
      } else if (u > 100.0) {
        putf(row.SUBITEM(4), "(F10.2,'+')", {u});
      } else {
        putf(row.SUBITEM(4), "(F10.2)", {u});
      }
      putf(row.SUBITEM(5), "(F10.2)", {g.PG * s});
      putf(row.SUBITEM(6), "(F10.2)", {g.PMIN * s});
      putf(row.SUBITEM(7), "(F10.2)", {g.PMAX * s});
      k = 8;
    }
    // k is the first cell after the limits, 9 in the MVAR table and 8 in the MW table, which puts
    // the two counts in the last two columns of either layout.
    putf(row.SUBITEM(k), "(I3)", {GEN_UNITS_IN_SERVICE(i)});
    putf(row.SUBITEM(k + 1), "(I3)", {GEN_UNIT_COUNT(i)});
  });
}

void voltages(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BUS;
  titles(b, {"Bus", "Bus Name", "Area", "Zone", "VBase(kV)", "Volt(pu)", "Ang(deg)", "VMin(pu)", "VMax(pu)"});
  modes(b, {0, -1, -1, -1, -1, -1, -1, -1});
  bus_rows(b, 9, status, monitored_bus, [](REPORT_ROW& row, int i) {
    const BusRecord& bus = BUS[i];
    // A dead bus has no angle either.
    const bool live = IS_TRUE(bus.STATUS);
    bus_identity(row, i);
    putf(row.SUBITEM(4), "(F7.1)", {bus.KV});
    marked_voltage(row.SUBITEM(5), shown_voltage(i), bus.VMIN, bus.VMAX);
    // UA is in radians and the column in degrees, so kDeg converts it.
    putf(row.SUBITEM(6), "(F9.3)", {live ? bus.UA * kDeg : 0.0});
    putf(row.SUBITEM(7), "(F7.3)", {bus.VMIN});
    putf(row.SUBITEM(8), "(F7.3)", {bus.VMAX});
  });
}

void swings(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::GENERATOR;
  titles(b, {"Bus", "Bus Name", "Area", "Zone", "Volt", "Pg(MW)", "Pmin(MW)", "Pmax(MW)", "Qg(MVAR)", "Qmin(MVAR)",
             "Qmax(MVAR)"});
  modes(b, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1});
  const double s = SYSTEM_MVA_BASE;
  // Rows are chosen by bus type alone. Unlike the neighbouring bus tables, this one does not look
  // at the MONITOR flag, so a swing bus appears even when it is not monitored.
  bus_rows(b, 11, status, [](int i) { return BUS[i].TB == 3; }, [s](REPORT_ROW& row, int i) {
    const GEN_REC& g = GEN[i];
    bus_identity(row, i);
    putf(row.SUBITEM(4), "(F7.3)", {BUS[i].UM});
    putf(row.SUBITEM(5), "(F10.2)", {g.PG * s});
    putf(row.SUBITEM(6), "(F10.2)", {g.PMIN * s});
    putf(row.SUBITEM(7), "(F10.2)", {g.PMAX * s});
    putf(row.SUBITEM(8), "(F10.2)", {g.QG * s});
    putf(row.SUBITEM(9), "(F10.2)", {g.QMIN * s});
    putf(row.SUBITEM(10), "(F10.2)", {g.QMAX * s});
  });
}

// Writes two rows for each pole, the rectifier end first and the inverter end second. Both ends
// run through the same code, with rec choosing which fields of the pole record are read.
void dc_links(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::DC_LINK;
  titles(b, {"Bus No", "Bus Name", "Volt(pu)", "Type", "Pole No.", "Control", "P(MW)", "Q(MVAR)", "Vdc(kV)",
             "Current(A)", "Alfa(deg)", "Mu(deg)", "Tap"});
  modes(b, {0, -1, 0, -1, 0, -1, -1, -1, -1, -1, -1, 0});
  const int n = DCPOLE_COUNT();
  if (!select(b, 2 * n, 13, status)) return;
  b.head.LINKCOL = 5;
  const double s = SYSTEM_MVA_BASE;
  for (int p = 1; p <= n; ++p) {
    const DCPOLE_REC& d = P1[p];
    for (int end = 0; end < 2; ++end) {
      const bool rec = end == 0;
      // Pole 1 fills rows 1 and 2, pole 2 rows 3 and 4, and so on, matching the 2 * n rows asked
      // of select.
      REPORT_ROW& row = b.row_for_build(2 * p - 1 + end);
      const EXTNUM& num = rec ? d.RECBUS : d.INVBUS;
      const int i = bus_index(num);
      // If the terminal bus is not found, the voltage is taken as 0. That also makes x zero
      // further down, so the overlap angle is shown as 0 instead of being divided out.
      const double v = i > 0 ? BUS[i].UM : 0.0;
      const double vbase = rec ? d.VBASER : d.VBASEI;
      const double vd = rec ? d.VDR : d.VDI;
      const double theta = rec ? d.ALFAS : d.GAMAS;
      const double ratio = rec ? d.TAPR : d.TAPI;
      row.ROWKEY = EXTNUM_TO_TEXT(num).view();
      if (i > 0) put(row.SUBITEM(1), BUS[i].NAME.view());
      putf(row.SUBITEM(2), "(F7.3)", {v});
      putf(row.SUBITEM(3), "(A10)", {rec ? "Rectifier" : "Inverter "});
      put(row.SUBITEM(4), d.POLE.view());
      // The control mode names both the quantity and the end that holds it, so the text goes only
      // into the row of the controlling end. The other end's Control cell is not written.
      const bool power = rec ? d.MODE == DCLINK_MODE_POWER_REC : d.MODE == DCLINK_MODE_POWER_INV;
      const bool current = rec ? d.MODE == DCLINK_MODE_CURRENT_REC : d.MODE == DCLINK_MODE_CURRENT_INV;
      if (power) put(row.SUBITEM(5), "Power");
      if (current) put(row.SUBITEM(5), "Current");
      putf(row.SUBITEM(6), "(F10.2)", {(rec ? d.PREC : d.PINV) * s});
      putf(row.SUBITEM(7), "(F10.2)", {(rec ? d.QREC : d.QINV) * s});
      putf(row.SUBITEM(8), "(F10.2)", {vd * vbase});
      if (vbase != 0.0) {
        // The per-unit current times the base in MVA, times 1000, over the base voltage in kV
        // gives amperes: 2.0 on 100 MVA and 500 kV is 400 A. The inverter row shows it negative,
        // and without a base voltage the cell is not written.
        const double amp = d.IDC * s * 1000.0 / vbase;
        putf(row.SUBITEM(9), "(F10.2)", {rec ? amp : -amp});
      }
      putf(row.SUBITEM(10), "(F10.2)", {theta * kDeg});
      const double x = d.NCONV * 1.3504744742355703 * v * ratio;
      double mu = 0.0;
      if (x != 0.0) {
        // From vd = x / 2 * (cos(theta) + cos(theta + mu)), k is the cosine of theta + mu. With
        // theta at 15 degrees and 2 * vd / x at 1.832, k is 0.866, which is 30 degrees, so mu is
        // 15 degrees. A k outside the open range 0 to 1 leaves mu at 0.
        const double k = 2.0 * vd / x - std::cos(theta);
        if (k > 0.0 && k < 1.0) mu = (std::acos(k) - theta) * kDeg;
      }
      putf(row.SUBITEM(11), "(F10.2)", {mu});
      // The table shows the reciprocal of the stored ratio, so 0.8 appears as 1.25. A stored zero
      // is written as a word because it has no reciprocal.
      if (ratio != 0.0) {
        putf(row.SUBITEM(12), "(F10.2)", {1.0 / ratio});
      } else {
        put(row.SUBITEM(12), "Infinity");
      }
    }
  }
}

void shunt_results(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::SHUNT;
  titles(b, {"Bus", "Bus Name", "Area", "Zone", "Mode", "Pos.Use(%)", "Neg.Use(%)", "Bo(MVAR)", "dBo(MVAR)",
             "Bmin(MVAR)", "Bmax(MVAR)", "Qsht(MVAR)", "Cntrl Bus", "CBus Name", "Vc(pu)", "Vmin(pu)", "Vmax(pu)",
             "Bus Status", "Shunt Status"});
  modes(b, {0, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, -1, -1, 0, 0});
  // A shunt is listed when its bus exists and is monitored. The filling loop depends on this,
  // since it indexes BUS with the result without checking it again.
  auto listed = [](int d) {
    const int i = bus_index(SHUNT[d].SHTBUS);
    return i > 0 && monitored_bus(i);
  };
  int n = 0;
  for (int d = 1; d <= SHUNT_COUNT; ++d) n += listed(d) ? 1 : 0;
  if (!select(b, n, 19, status)) return;
  const double s = SYSTEM_MVA_BASE;
  int r = 0;
  for (int d = 1; d <= SHUNT_COUNT && r < n; ++d) {
    if (!listed(d)) continue;
    const SHUNT_REC& sh = SHUNT[d];
    const int i = bus_index(sh.SHTBUS);
    REPORT_ROW& row = b.row_for_build(++r);
    bus_identity(row, i);
    static constexpr const char* kMode[] = {"Fixed", "Discrete", "Continuous"};
    // The range check protects the lookup in kMode: a mode outside 0 to 2 leaves the cell
    // unwritten.
    if (sh.MODE >= 0 && sh.MODE <= 2) put(row.SUBITEM(4), kMode[sh.MODE]);
    double pos = 0.0, neg = 0.0;
    // Use is measured against the limit on the same side as BO. BO of 0.3 with BMAX 0.5 shows 60
    // under Pos.Use, and BO of -0.2 with BMIN -0.4 shows 50 under Neg.Use. A limit of zero cannot
    // be a divisor, so a fixed 999 or -999 is shown instead.
    if (sh.BO > 0.0) pos = sh.BMAX == 0.0 ? 999.0 : 100.0 * sh.BO / sh.BMAX;
    if (sh.BO < 0.0) neg = sh.BMIN == 0.0 ? -999.0 : 100.0 * sh.BO / sh.BMIN;
    putf(row.SUBITEM(5), "(F10.2)", {pos});
    putf(row.SUBITEM(6), "(F10.2)", {neg});
    putf(row.SUBITEM(7), "(F10.2)", {sh.BO * s});
    putf(row.SUBITEM(8), "(F10.2)", {(sh.BO - sh.BOINIT) * s});
    putf(row.SUBITEM(9), "(F10.2)", {sh.BMIN * s});
    putf(row.SUBITEM(10), "(F10.2)", {sh.BMAX * s});
    // The output follows the square of the bus voltage: BO of 0.5 on a 100 MVA base at 1.02 pu
    // gives 50 * 1.0404, or 52.02 MVAR.
    putf(row.SUBITEM(11), "(F10.2)", {s * sh.BO * BUS[i].UM * BUS[i].UM});
    const int ci = bus_index(sh.CTRLBUS);
    // When the controlled bus cannot be found, the shunt's own bus stands in for it, so the three
    // cells below have a valid index.
    const int c = ci > 0 ? ci : i;
    put(row.SUBITEM(12), BUS_LABEL_TEXT(c).view());
    put(row.SUBITEM(13), BUS[c].NAME.view());
    band_voltage(row.SUBITEM(14), BUS[c].UM, sh.VMIN, sh.VMAX);
    putf(row.SUBITEM(15), "(F10.3)", {sh.VMIN});
    putf(row.SUBITEM(16), "(F10.3)", {sh.VMAX});
    put(row.SUBITEM(17), on_off(BUS[i].STATUS));
    put(row.SUBITEM(18), on_off(sh.STATUS));
  }
}

void line_shunts(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BRANCH;
  titles(b, {"Bus From", "BFrom Name", "Bus To #Circ", "BTo Name", "Area", "Zone", "V(pu) From", "MVAR From",
             "V(pu) To", "MVAR To"});
  modes(b, {0, 0, 0, -1, -1, 0, -1, 0, -1});
  auto test = [](int i) {
    // A non-zero shunt at either end is enough, so a listed line may show 0 MVAR at its other end.
    return monitored_branch(i) && (BRANCH[i].BSHTFR != 0.0 || BRANCH[i].BSHTTO != 0.0);
  };
  branch_rows(b, 10, 3, status, test, [](REPORT_ROW& row, int i) {
    const BRANCH_REC& br = BRANCH[i];
    branch_identity(row, i);
    const int f = bus_index(br.FROMBUS);
    const int t = bus_index(br.TOBUS);
    double near = 0.0, far = 0.0;
    // One call, made from the from bus, yields the shunt power of both ends. If that bus is not
    // found, both values keep their 0.
    if (f > 0) BRANCH_END_SHUNT_MVAR(i, f, near, far);
    if (f > 0) marked_voltage(row.SUBITEM(6), BUS[f].UM, BUS[f].VMIN, BUS[f].VMAX);
    putf(row.SUBITEM(7), "(F9.2)", {near});
    if (t > 0) marked_voltage(row.SUBITEM(8), BUS[t].UM, BUS[t].VMIN, BUS[t].VMAX);
    putf(row.SUBITEM(9), "(F9.2)", {far});
  });
}

void area_summary(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::NO_ELEMENT;
  titles(b, {"Num", "Name", "Gen MW", "Gen MVAR", "Load MW", "Load MVAR", "Shunt MVAR", "Export MW", "Export MVAR",
             "Loss MW", "Loss MVAR"});
  modes(b, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1});
  constexpr int kAreas = 1000;
  int n = 0;
  // Area numbers serve directly as the loop index, so areas above kAreas are not looked at. The
  // test is repeated unchanged in the filling loop.
  for (int a = 1; a <= kAreas; ++a) n += MONREG_AREA_MONITORED(a) ? 1 : 0;
  if (!select(b, n, 11, status)) return;
  const double s = SYSTEM_MVA_BASE;
  int r = 0;
  for (int a = 1; a <= kAreas && r < n; ++a) {
    if (!MONREG_AREA_MONITORED(a)) continue;
    double pg = 0.0, qg = 0.0, pl = 0.0, ql = 0.0, qsh = 0.0, ep = 0.0, eq = 0.0;
    int guard = 0;
    // Buses of an area form a linked chain. The guard bounds the walk by the bus count, so links
    // that run in a circle cannot hang the report.
    for (int i = AREA_FIRST_BUS(a); bus_in_use(i) && guard <= BUS_COUNT(); i = LINKAREABUS_NEXT(i), ++guard) {
      pg += GEN_GET_P(i);
      qg += GEN_GET_Q(i);
      if (i <= LOAD.capacity()) {
        pl += LOAD[i].PCV - LOAD[i].PEQ;
        ql += LOAD[i].QCV - LOAD[i].QEQ;
      }
      qsh += BUS_SHUNT_Q_TOTAL(i);
      int steps = 0;
      // Follows the chain of branches at bus i through the adjacency entries. The index is checked
      // against the capacity before each use, and steps bounds the walk as guard does above.
      for (int e = i <= NET_POINT.capacity() ? NET_POINT[i] : 0; e >= 1 && e <= NET.capacity() && steps <= NET.capacity();
           e = NET[e].NEXT, ++steps) {
        const int other = NET[e].OTHER;
        // Branches inside the area are skipped, so what they lose stays in the balance below. Only
        // ties to another area count as export, with the flow taken at this area's end.
        if (!bus_in_use(other) || BUS_GET_AREA_NUMBER(other) == a) continue;
        double p = 0.0, q = 0.0;
        BRANCH_FLOW_AT_END(NET[e].BRANCH, i, p, q);
        ep += p;
        eq += q;
      }
    }
    REPORT_ROW& row = b.row_for_build(++r);
    putf(row.ROWKEY, "(I3)", {a});
    put(row.SUBITEM(1), AREA_GET_NAME(a).view().substr(0, 12));
    putf(row.SUBITEM(2), "(F9.2)", {pg * s});
    putf(row.SUBITEM(3), "(F9.2)", {qg * s});
    putf(row.SUBITEM(4), "(F9.2)", {pl * s});
    putf(row.SUBITEM(5), "(F9.2)", {ql * s});
    putf(row.SUBITEM(6), "(F9.2)", {qsh * s});
    putf(row.SUBITEM(7), "(F9.2)", {ep});
    putf(row.SUBITEM(8), "(F9.2)", {eq});
    // The loss is what remains of generation after load and export. The export sums are already in
    // MW and MVAR and are not scaled: pg 5.0, pl 4.2, base 100 and ep 70 give 80 - 70, or 10 MW.
    // The reactive line below also adds the shunts as a source.
    putf(row.SUBITEM(9), "(F9.2)", {(pg - pl) * s - ep});
    putf(row.SUBITEM(10), "(F9.2)", {(qg - ql + qsh) * s - eq});
  }
}

void tap_changers(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BRANCH;
  titles(b, {"Bus From", "BFrom Name", "Bus To #", "BTo Name", "Area", "Zone", "Tap", "Tmax", "Tmin", "Contr.Bus",
             "CBus Name", "Vc(pu)", "Vmax", "Vmin", "Tap Status"});
  modes(b, {0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0, -1, -1, -1});
  auto test = [](int i) { return monitored_branch(i) && BRANCH[i].KIND == BRANCH_KIND_TAP_CHANGER; };
  branch_rows(b, 15, 3, status, test, [](REPORT_ROW& row, int i) {
    const BRANCH_REC& br = BRANCH[i];
    branch_identity(row, i);
    // A stored value of 0 has no reciprocal: the cell stays blank.
    if (br.TAP != 0.0) putf(row.SUBITEM(6), "(F7.3)", {1.0 / br.TAP});
    // Taking the reciprocal reverses the order, so the stored minimum supplies the Tmax column and
    // the stored maximum Tmin. TAPMIN 0.9 shows as 1.111 and TAPMAX 1.1 as 0.909.
    if (br.TAPMIN != 0.0) putf(row.SUBITEM(7), "(F7.3)", {1.0 / br.TAPMIN});
    if (br.TAPMAX != 0.0) putf(row.SUBITEM(8), "(F7.3)", {1.0 / br.TAPMAX});
    put(row.SUBITEM(9), EXTNUM_TO_TEXT(br.BC).view());
    const int c = bus_index(br.BC);
    if (c > 0) {
      put(row.SUBITEM(10), BUS[c].NAME.view());
      band_voltage(row.SUBITEM(11), BUS[c].UM, br.VMIN, br.VMAX);
    }
    putf(row.SUBITEM(12), "(F7.3)", {br.VMAX});
    putf(row.SUBITEM(13), "(F7.3)", {br.VMIN});
    put(row.SUBITEM(14), br.ACTIVE >= 1 ? "ACTIVE" : "FIXED");
  });
}

// Lists the whole bus table, monitored or not, so row numbers equal bus indices and no counting
// pass is needed.
void islands(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BUS;
  titles(b, {"Bus", "Bus Name", "Area", "Zone", "Island #", "Swing #", "Swing Name"});
  modes(b, {0, -1, -1, -1, 0, 0});
  const int n = BUS_COUNT();
  if (!select(b, n, 7, status)) return;
  for (int i = 1; i <= n; ++i) {
    REPORT_ROW& row = b.row_for_build(i);
    bus_identity(row, i);
    if (IS_TRUE(BUS[i].STATUS)) {
      putf(row.SUBITEM(4), "(I3)", {BUS[i].ISLAND / 3});
      // The search takes the stored ISLAND value, not the divided number shown in the cell above.
      // If it yields no bus in use, question marks fill both swing cells.
      const int sw = SWINGLIST_FIND(BUS[i].ISLAND);
      if (bus_in_use(sw)) {
        put(row.SUBITEM(5), BUS_LABEL_TEXT(sw).view());
        put(row.SUBITEM(6), BUS[sw].NAME.view());
      } else {
        put(row.SUBITEM(5), "???");
        put(row.SUBITEM(6), "???");
      }
    } else {
      putf(row.SUBITEM(4), "(I3)", {0});
      put(row.SUBITEM(5), EXTNUM_TO_TEXT(EXTNUM{}).view());
      put(row.SUBITEM(6), "Isolated Bus");
    }
  }
}

void phase_shifters(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::BRANCH;
  titles(b, {"Bus From", "BFrom Name", "Bus To #", "BTo Name", "Area", "Zone", "Def", "Dmax", "Dmin", "Pmax",
             "Pmin"});
  modes(b, {0, 0, 0, -1, -1, -1, -1, -1, -1, -1});
  const double s = SYSTEM_MVA_BASE;
  auto test = [](int i) { return monitored_branch(i) && BRANCH[i].KIND == BRANCH_KIND_PHASE_SHIFTER; };
  branch_rows(b, 11, 3, status, test, [s](REPORT_ROW& row, int i) {
    const BRANCH_REC& br = BRANCH[i];
    branch_identity(row, i);
    putf(row.SUBITEM(6), "(F9.2)", {-br.DEF * kDeg});
    // The sign is turned for display, which swaps the limits: a DEFMIN of -30 degrees becomes a
    // Dmax of 30. The two cells must stay crossed as long as the negation is there.
    putf(row.SUBITEM(7), "(F9.2)", {-br.DEFMIN * kDeg});
    putf(row.SUBITEM(8), "(F9.2)", {-br.DEFMAX * kDeg});
    // For a phase shifter VMAX and VMIN hold power limits per unit, hence the scaling to MW. In
    // the tap changer table the same fields are voltage limits.
    putf(row.SUBITEM(9), "(F9.2)", {br.VMAX * s});
    putf(row.SUBITEM(10), "(F9.2)", {br.VMIN * s});
  });
}

void loads(ReportBuffer& b, int& status) {
  b.head.ELEMKIND = elemkind::LOAD;
  titles(b, {"Bus", "Bus Name", "Area", "Zone", "VBase(kV)", "Volt(pu)", "Pl(MW)", "Ql(MVAR)", "MW-Ic(%)", "MW-Zc(%)",
             "MVAR-Ic(%)", "MVAR-Zc(%)"});
  modes(b, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
  const double s = SYSTEM_MVA_BASE;
  auto test = [](int i) {
    // The test reads PC and QC while the cells show PCV and QCV, so a load whose shown values are
    // 0 can still have a row. The capacity check comes before LOAD is indexed.
    return monitored_bus(i) && i <= LOAD.capacity() && (LOAD[i].PC != 0.0 || LOAD[i].QC != 0.0);
  };
  bus_rows(b, 12, status, test, [s](REPORT_ROW& row, int i) {
    const LOAD_REC& l = LOAD[i];
    // The load of a dead bus is not served.
    const bool live = IS_TRUE(BUS[i].STATUS);
    bus_identity(row, i);
    putf(row.SUBITEM(4), "(F7.1)", {BUS[i].KV});
    putf(row.SUBITEM(5), "(F7.3)", {shown_voltage(i)});
    putf(row.SUBITEM(6), "(F9.2)", {live ? l.PCV * s : 0.0});
    putf(row.SUBITEM(7), "(F9.2)", {live ? l.QCV * s : 0.0});
    putf(row.SUBITEM(8), "(F9.2)", {100.0 * l.FIP});
    putf(row.SUBITEM(9), "(F9.2)", {100.0 * l.FZP});
    putf(row.SUBITEM(10), "(F9.2)", {100.0 * l.FIQ});
    putf(row.SUBITEM(11), "(F9.2)", {100.0 * l.FZQ});
  });
}

}  // namespace

// Items 2 and 3 share a builder, as do 4 and 5, with the flag selecting low or high voltage and MW
// or MVAR. An unknown item leaves the buffer and status untouched.
void power_flow_table(int item, ReportBuffer& b, int& status) {
  switch (item) {
    case 1: branch_loading(b, status); break;
    case 2: voltage_violations(false, b, status); break;
    case 3: voltage_violations(true, b, status); break;
    case 4: gen_margins(false, b, status); break;
    case 5: gen_margins(true, b, status); break;
    case 6: voltages(b, status); break;
    case 7: swings(b, status); break;
    case 8: dc_links(b, status); break;
    case 9: shunt_results(b, status); break;
    case 10: line_shunts(b, status); break;
    case 11: area_summary(b, status); break;
    case 12: tap_changers(b, status); break;
    case 13: islands(b, status); break;
    case 14: phase_shifters(b, status); break;
    case 15: loads(b, status); break;
    default: break;
  }
}

}  // namespace kelvora::repbuild
