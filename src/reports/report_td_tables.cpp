// The time-domain tables: the summary of every dynamic contingency's
// assessment and the lists behind it (margins, damping, voltage criteria,
// overloads, protection trips, rotor angles). They show what the assessment
// stored in the contingency table and compute nothing.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/params.h"
#include "dynamics/events/criteria.h"
#include "dynamics/events/tdsctg.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "reports/report_tables.h"

namespace kelvora::repbuild {

namespace {

// Lays out the stored results of the dynamic contingencies as report tables, chosen by item in
// time_domain_table. Apart from the summary, which has one row per contingency, the builders first
// count the entries that qualify, size the buffer through select, then walk TDSCTG again in the
// same order and write them. The row number runs on across contingencies, so both passes must
// apply identical limits and conditions. The stored counts are clamped before they bound a loop
// over a record's arrays. Contingencies are numbered from 1 and the arrays inside a record from 0.
FText<20> td_key(int c) { return FText<20>(TDSCTG[static_cast<std::size_t>(c)].NAME.view().substr(0, 15)); }

// Keeps a stored count within the loop bound: with most at 20, a count of 25 becomes 20 and -1
// becomes 0. The counting and filling loops must pass the same bound or the row numbers drift from
// the size given to select.
int clamp_count(int n, int most) { return std::clamp(n, 0, most); }

// Bus label, area and zone into cells first..first+2; blank when the bus is gone.
void bus_cells(REPORT_ROW& row, int first, const EXTNUM& num) {
  const int i = bus_index(num);
  if (i == 0) return;
  put(row.SUBITEM(first), BUS_LABEL_TEXT(i).view());
  putf(row.SUBITEM(first + 1), "(I3)", {BUS[i].AREA});
  putf(row.SUBITEM(first + 2), "(I4)", {BUS[i].ZONE});
}

const char* yes_no(int flag) { return IS_TRUE(flag) ? " Yes" : " No"; }

// A group is left out only when neither margin is below 900. With 120 forward and 999 backward it
// is listed, and both values are then printed as stored.
bool group_listed(const TDSCTG_REC& r, int k) { return r.GMARGIN[k] < 900.0 || r.GMARGIN_[k] < 900.0; }
bool island_listed(const TDSCTG_REC& r, int k) { return r.CMARGIN[k] < 900.0 || r.CMARGIN_[k] < 900.0; }

// Each contingency contributes up to three blocks of rows in a fixed order: single buses, then the
// six group combinations, then islands. The counting pass adds them up under the same conditions.
void margins(ReportBuffer& b, int& status) {
  titles(b, {"Contingency", "Bus/Group", "Area", "Zone", "Island", "MarginF(MW)", "MarginB(MW)", "BackSwing"});
  modes(b, {0, -1, -1, -1, -1, -1, 0});
  int n = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    // Bus margins are counted before the ASSESS_DONE check, so they are listed even for a
    // contingency without a finished assessment. Groups and islands need the flag. The filling
    // loop has its check at the same place.
    n += clamp_count(r.NMBUS, 20);
    if (!IS_TRUE(r.ASSESS_DONE)) continue;
    for (int k = 0; k < 6; ++k) n += group_listed(r, k) ? 1 : 0;
    for (int k = 0; k < clamp_count(r.NCMARGIN, 20); ++k) n += island_listed(r, k) ? 1 : 0;
  }
  if (!select(b, n, 8, status)) return;
  int row_no = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    // Cells 4 to 7 mean the same in the three kinds of row, so they are written here; the callers
    // fill the key and cells 1 to 3.
    auto values = [&](REPORT_ROW& row, int island, double f, double back, int swing) {
      putf(row.SUBITEM(4), "(I4)", {island});
      putf(row.SUBITEM(5), "(F10.4)", {f});
      putf(row.SUBITEM(6), "(F10.4)", {back});
      put(row.SUBITEM(7), yes_no(swing));
    };
    for (int k = 0; k < clamp_count(r.NMBUS, 20); ++k) {
      REPORT_ROW& row = b.row_for_build(++row_no);
      row.ROWKEY = td_key(c);
      const int i = bus_index(r.MBUS[static_cast<std::size_t>(k)]);
      // The row is already taken when the bus is looked up. A bus that no longer exists leaves
      // cells 1 to 3 unwritten but keeps its margins, and the count stays right.
      if (i > 0) {
        put(row.SUBITEM(1), BUS_LABEL_TEXT(i).view());
        putf(row.SUBITEM(2), "(I3)", {BUS[i].AREA});
        putf(row.SUBITEM(3), "(I4)", {BUS[i].ZONE});
      }
      values(row, r.BISLND[static_cast<std::size_t>(k)], r.MARGIN[static_cast<std::size_t>(k)],
             r.MARGIN_[static_cast<std::size_t>(k)], r.BCKSWING[static_cast<std::size_t>(k)]);
    }
    if (!IS_TRUE(r.ASSESS_DONE)) continue;
    // The names follow the index order of GMARGIN and its companion arrays, so entry 3 is
    // Group1+2. The two must be reordered together.
    static constexpr const char* kGroups[] = {"Group1", "Group2", "Group3", "Group1+2", "Group1+3", "Group2+3"};
    for (int k = 0; k < 6; ++k) {
      if (!group_listed(r, k)) continue;
      REPORT_ROW& row = b.row_for_build(++row_no);
      row.ROWKEY = td_key(c);
      put(row.SUBITEM(1), kGroups[k]);
      // A group spans no single area or zone, so these cells get a literal zero as text.
      put(row.SUBITEM(2), " 0 ");
      put(row.SUBITEM(3), " 0 ");
      values(row, r.GISLND[static_cast<std::size_t>(k)], r.GMARGIN[static_cast<std::size_t>(k)],
             r.GMARGIN_[static_cast<std::size_t>(k)], r.GBCKSWING[static_cast<std::size_t>(k)]);
    }
    for (int k = 0; k < clamp_count(r.NCMARGIN, 20); ++k) {
      if (!island_listed(r, k)) continue;
      REPORT_ROW& row = b.row_for_build(++row_no);
      row.ROWKEY = td_key(c);
      put(row.SUBITEM(1), "Island");
      put(row.SUBITEM(2), " 0 ");
      put(row.SUBITEM(3), " 0 ");
      values(row, r.CISLND[static_cast<std::size_t>(k)], r.CMARGIN[static_cast<std::size_t>(k)],
             r.CMARGIN_[static_cast<std::size_t>(k)], r.CBCKSWING[static_cast<std::size_t>(k)]);
    }
  }
}

void damping(ReportBuffer& b, int& status) {
  titles(b, {"Contingency", "Bus", "Area", "Zone", "Freq1(Hz)", "Damp1(1/s)", "Freq2(Hz)", "Damp2(1/s)"});
  modes(b, {0, -1, -1, -1, -1, -1, -1});
  int n = 0;
  // No condition besides the clamped count applies here: a stored damping entry gets its row
  // whether or not the assessment is marked done.
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) n += clamp_count(TDSCTG[static_cast<std::size_t>(c)].NDBUS, 20);
  if (!select(b, n, 8, status)) return;
  int row_no = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    for (int k = 0; k < clamp_count(r.NDBUS, 20); ++k) {
      const std::size_t j = static_cast<std::size_t>(k);
      REPORT_ROW& row = b.row_for_build(++row_no);
      row.ROWKEY = td_key(c);
      // Writes cells 1 to 3, or none of them if the bus is not found. The frequencies and dampings
      // from cell 4 on are printed either way.
      bus_cells(row, 1, r.DBUS[j]);
      putf(row.SUBITEM(4), "(F10.3)", {r.FREQ1[j]});
      putf(row.SUBITEM(5), "(F10.3)", {r.DAMP1[j]});
      putf(row.SUBITEM(6), "(F10.3)", {r.FREQ2[j]});
      putf(row.SUBITEM(7), "(F10.3)", {r.DAMP2[j]});
    }
  }
}

// Items 3 to 8: one bus list per criterion.
void voltage_list(int item, ReportBuffer& b, int& status) {
  // Describes one criterion by pointers to members of the contingency record, so a single pair of
  // loops serves six lists. A null values pointer means the list holds buses without a measured
  // value, and value_title is then unused.
  struct List {
    const std::int32_t TDSCTG_REC::*count;
    const std::array<EXTNUM, 10> TDSCTG_REC::*buses;
    const std::array<double, 10> TDSCTG_REC::*values;
    const char* value_title;
  };
  static const List kLists[] = {
      {&TDSCTG_REC::NILBUS, &TDSCTG_REC::ILBUS, nullptr, nullptr},
      {&TDSCTG_REC::NIHBUS, &TDSCTG_REC::IHBUS, nullptr, nullptr},
      {&TDSCTG_REC::NTLBUS, &TDSCTG_REC::TLBUS, nullptr, nullptr},
      {&TDSCTG_REC::NTHBUS, &TDSCTG_REC::THBUS, nullptr, nullptr},
      {&TDSCTG_REC::NSDBUS, &TDSCTG_REC::SDBUS, &TDSCTG_REC::SDV, "Vdrop"},
      {&TDSCTG_REC::NSVBUS, &TDSCTG_REC::SVBUS, &TDSCTG_REC::SVV, "Volt(pu)"},
  };
  // The array starts with item 3, so item 8 reads the last entry, index 5. Items outside 3 to 8
  // would index past it; time_domain_table passes on no others.
  const List& l = kLists[item - 3];
  // Decides titles, modes, column count and the fifth cell alike, so the header matches the rows.
  // Items 7 and 8 have values.
  const bool valued = l.values != nullptr;
  if (valued) {
    titles(b, {"Contingency", "Bus", "Area", "Zone", l.value_title});
    modes(b, {0, -1, -1, -1});
  } else {
    titles(b, {"Contingency", "Bus", "Area", "Zone"});
    modes(b, {0, -1, -1});
  }
  int n = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) n += clamp_count(TDSCTG[static_cast<std::size_t>(c)].*l.count, 10);
  if (!select(b, n, valued ? 5 : 4, status)) return;
  int row_no = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    for (int k = 0; k < clamp_count(r.*l.count, 10); ++k) {
      const std::size_t j = static_cast<std::size_t>(k);
      REPORT_ROW& row = b.row_for_build(++row_no);
      row.ROWKEY = td_key(c);
      // The pointer to member picks the bus array of this criterion, and the same position j
      // addresses the value array below.
      bus_cells(row, 1, (r.*l.buses)[j]);
      if (valued) putf(row.SUBITEM(4), "(F7.4)", {(r.*l.values)[j]});
    }
  }
}

void thermal(ReportBuffer& b, int& status) {
  const bool by_current = IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT);
  titles(b, {"Contingency", "Bus From", "BFrom Name", "Bus To Circ#", "BTo Name", by_current ? "MVA/V" : "MVA",
             by_current ? "% Limit/V" : "% Limit", "Overl.Lim.(MVA)"});
  modes(b, {0, 0, 0, 0, -1, -1, -1});
  int n = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    // THRMV is a percentage of the rating, and only loadings above 100 are counted; exactly 100 is
    // not an overload. The filling loop repeats the comparison in the same form.
    for (int k = 0; k < clamp_count(r.NTHRM, 10); ++k) n += r.THRMV[static_cast<std::size_t>(k)] > 100.0 ? 1 : 0;
  }
  if (!select(b, n, 8, status)) return;
  int row_no = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    for (int k = 0; k < clamp_count(r.NTHRM, 10); ++k) {
      const std::size_t j = static_cast<std::size_t>(k);
      if (!(r.THRMV[j] > 100.0)) continue;
      REPORT_ROW& row = b.row_for_build(++row_no);
      row.ROWKEY = td_key(c);
      const int fi = bus_index(r.THRMF[j]), ti = bus_index(r.THRMT[j]);
      const int br = fi > 0 && ti > 0 ? BRANCH_FIND_BY_INDICES(fi, ti, r.THRMC[j]) : 0;
      // The row has been counted and taken, so it stays in the table with just the contingency
      // name when either bus or the branch cannot be found.
      if (br == 0) continue;
      const double rating = BRANCH_RATING(br);
      // The stored pair of buses may run against the direction of the branch record. The names are
      // swapped in that case so that they stay next to the labels of the stored ends.
      const bool same_way = BUS_FIND_INDEX(BRANCH[br].FROMBUS) == fi;
      put(row.SUBITEM(1), EXTNUM_TO_TEXT(r.THRMF[j]).view());
      put(row.SUBITEM(2), bus_name(same_way ? BRANCH[br].FROMBUS : BRANCH[br].TOBUS).view());
      putf(row.SUBITEM(3), "(A9,1X,'#',A2)", {EXTNUM_TO_TEXT(r.THRMT[j]), r.THRMC[j]});
      put(row.SUBITEM(4), bus_name(same_way ? BRANCH[br].TOBUS : BRANCH[br].FROMBUS).view());
      // The flow is worked back from the stored percentage: a rating of 250 MVA at 120 percent
      // gives 300.
      putf(row.SUBITEM(5), "(F9.2)", {rating * r.THRMV[j] / 100.0});
      putf(row.SUBITEM(6), "(F9.2)", {r.THRMV[j]});
      // The rating as a whole number, rounded.
      putf(row.SUBITEM(7), "(I6)", {static_cast<long long>(std::llround(rating))});
    }
  }
}

void protection(ReportBuffer& b, int& status) {
  titles(b, {"Contingency", "Protec ID", "Time"});
  modes(b, {0, -1});
  int n = 0;
  // Ten is the bound for the trip entries in both passes. Text and time of a trip share the index
  // j.
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) n += clamp_count(TDSCTG[static_cast<std::size_t>(c)].NPROT, 10);
  if (!select(b, n, 3, status)) return;
  int row_no = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    for (int k = 0; k < clamp_count(r.NPROT, 10); ++k) {
      const std::size_t j = static_cast<std::size_t>(k);
      REPORT_ROW& row = b.row_for_build(++row_no);
      row.ROWKEY = td_key(c);
      // The first 15 characters of the trip text.
      put(row.SUBITEM(1), r.PROTID[j].view().substr(0, 15));
      putf(row.SUBITEM(2), "(F7.3)", {r.PROTTM[j]});
    }
  }
}

// Item 11 the transient angles (received from the distributed assessment:
// time and three angles in the reserved values), 12 the steady-state angles.
void angles(int item, ReportBuffer& b, int& status) {
  const bool transient = item == 11;
  const FText<9> t1 = EXTNUM_TO_TEXT(TDS_CRITERIA.angle_bus[0]), t2 = EXTNUM_TO_TEXT(TDS_CRITERIA.angle_bus[1]),
                 t3 = EXTNUM_TO_TEXT(TDS_CRITERIA.angle_bus[2]);
  // titles takes plain character pointers, so the three labels are kept in named strings that live
  // through the call.
  const std::string s1 = t1.str(), s2 = t2.str(), s3 = t3.str();
  if (transient) {
    titles(b, {"Contingency", "Time", s1.c_str(), s2.c_str(), s3.c_str()});
    modes(b, {-1, -1, -1, -1});
  } else {
    titles(b, {"Contingency", s1.c_str(), s2.c_str(), s3.c_str()});
    modes(b, {-1, -1, -1});
  }
  // Zero marks an absent result. A transient row needs a non-zero time, a steady-state row
  // non-zero first and second angles; the third angle is shown but not tested.
  auto selected = [transient](const TDSCTG_REC& r) {
    return transient ? r.RESERVED[0] != 0.0 : r.ASSESS_ANGLE1 != 0.0 && r.ASSESS_ANGLE2 != 0.0;
  };
  int n = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) n += selected(TDSCTG[static_cast<std::size_t>(c)]) ? 1 : 0;
  if (!select(b, n, transient ? 5 : 4, status)) return;
  int row_no = 0;
  for (int c = 1; c <= TDSCTG_COUNT(); ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    if (!selected(r)) continue;
    REPORT_ROW& row = b.row_for_build(++row_no);
    row.ROWKEY = td_key(c);
    if (transient) {
      putf(row.SUBITEM(1), "(F9.3)", {r.RESERVED[0]});
      // The angles lie in RESERVED[1] to RESERVED[3], behind the time in entry 0, and go to cells
      // 2 to 4.
      for (int j = 1; j <= 3; ++j) putf(row.SUBITEM(j + 1), "(F9.2)", {r.RESERVED[static_cast<std::size_t>(j)]});
    } else {
      putf(row.SUBITEM(1), "(F9.2)", {r.ASSESS_ANGLE1});
      putf(row.SUBITEM(2), "(F9.2)", {r.ASSESS_ANGLE2});
      putf(row.SUBITEM(3), "(F9.2)", {r.ASSESS_ANGLE3});
    }
  }
}

// Gives one row per contingency without a filter, so row c belongs to contingency c. How many
// verdicts a row gets depends on how far its assessment came: none, the first six, or the full
// set.
void summary(ReportBuffer& b, int& status) {
  titles(b, {"Contingency", "Stable", "Damped", "Temp Vsag", "Temp Vswell", "Inst Vsag", "Inst Vswell", "Vdrop",
             "Vlimit", "Overload", "Trans Ang", "Steady Ang", "Protection", "OEL"});
  modes(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const int n = TDSCTG_COUNT();
  if (!select(b, n, 14, status)) return;
  const auto& on = TDS_CRITERIA.on;
  // A criterion that is switched off reads Not Checked whatever the stored result is, so ok
  // matters only when checked is true.
  auto verdict = [](bool checked, bool ok) { return !checked ? "Not Checked" : ok ? "Ok" : "Not OK"; };
  for (int c = 1; c <= n; ++c) {
    const TDSCTG_REC& r = TDSCTG[static_cast<std::size_t>(c)];
    REPORT_ROW& row = b.row_for_build(c);
    row.ROWKEY = td_key(c);
    if (!IS_TRUE(r.ASSESS_DONE)) {
      for (int j = 1; j <= 13; ++j) put(row.SUBITEM(j), "Not Checked");
      continue;
    }
    // A run that failed or did not settle is never stable: the assessment
    // clears its margin flag.
    put(row.SUBITEM(1), verdict(true, IS_TRUE(r.ASSESS_MARGIN_OK)));
    put(row.SUBITEM(2), verdict(true, IS_TRUE(r.ASSESS_DAMP_OK)));
    put(row.SUBITEM(3), verdict(IS_TRUE(on[1]), r.NTLBUS == 0));
    put(row.SUBITEM(4), verdict(IS_TRUE(on[2]), r.NTHBUS == 0));
    put(row.SUBITEM(5), verdict(IS_TRUE(on[3]), r.NILBUS == 0));
    put(row.SUBITEM(6), verdict(IS_TRUE(on[4]), r.NIHBUS == 0));
    // Without convergence the columns from Vdrop on are not judged, while stability, damping and
    // the four sag and swell columns above keep their verdicts.
    if (!IS_TRUE(r.CONVERGED)) {
      for (int j = 7; j <= 13; ++j) put(row.SUBITEM(j), "Not Checked");
      continue;
    }
    put(row.SUBITEM(7), verdict(IS_TRUE(on[5]), r.NSDBUS == 0));
    put(row.SUBITEM(8), verdict(IS_TRUE(on[6]), r.NSVBUS == 0));
    // Looks at the first stored loading only, and only if the list is not empty. A loading of
    // exactly 100 is still Ok, as in the overload table.
    put(row.SUBITEM(9), verdict(IS_TRUE(on[7]), !(r.NTHRM > 0 && r.THRMV[0] > 100.0)));
    // One switch, on[8], governs both angle columns. The transient one is Ok when no time was
    // stored, the steady-state one when both of its first two angles are 0.
    put(row.SUBITEM(10), verdict(IS_TRUE(on[8]), r.RESERVED[0] == 0.0));
    put(row.SUBITEM(11), verdict(IS_TRUE(on[8]), r.ASSESS_ANGLE1 == 0.0 && r.ASSESS_ANGLE2 == 0.0));
    // The last two columns report whether something happened, not whether a criterion was met, so
    // they read Yes or No and have no switch.
    put(row.SUBITEM(12), r.NPROT >= 1 ? "Yes" : "No");
    put(row.SUBITEM(13), r.NOLBUS >= 1 ? "Yes" : "No");
  }
}

}  // namespace

// Item 0 is the summary and 1 to 12 are the lists. voltage_list and angles receive the item itself
// because they select their data by it; an unknown item writes nothing.
void time_domain_table(int item, ReportBuffer& b, int& status) {
  switch (item) {
    case 0: summary(b, status); break;
    case 1: margins(b, status); break;
    case 2: damping(b, status); break;
    case 3: case 4: case 5: case 6: case 7: case 8: voltage_list(item, b, status); break;
    case 9: thermal(b, status); break;
    case 10: protection(b, status); break;
    case 11: case 12: angles(item, b, status); break;
    default: break;
  }
}

}  // namespace kelvora::repbuild
