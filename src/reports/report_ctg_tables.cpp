// The static contingency tables: the summary of every contingency's outcome
// and the ranked bus and branch results behind it.

#include <algorithm>

#include "core/params.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "reports/report_tables.h"
#include "steady/pfctg.h"

namespace kelvora::repbuild {

namespace {

// Turns the contingency results held in PFCTG into report rows. static_ctg_table picks a builder
// by item; the builder sets the headings, hands its row count to select and then fills the rows in
// contingency order. bus_results and thermal walk the records twice, first to count and then to
// fill, so both walks must apply the same test. Bus numbers in the results are looked up again at
// build time, which is why present names and limits can stand beside the values of an earlier run.
FText<20> ctg_key(int k) { return FText<20>(PFCTG[k].NAME.view().substr(0, 20)); }

// An overvoltage entry counts while its voltage exceeds the bus's present
// upper limit; an entry whose bus is gone no longer names a violation.
bool over_limit(const PFCTG_REP& e) {
  // With VMAX at 1.05 an entry of 1.08 counts; raise the limit to 1.10 and it drops out without a
  // new run. A voltage equal to the limit does not count.
  const int i = bus_index(e.BUSVHIGH);
  return i > 0 && e.VHIGH > BUS[i].VMAX;
}

void summary(ReportBuffer& b, int& status) {
  titles(b, {"Ctg ID", "Overvolt", "Undervolt", "Overload"});
  modes(b, {0, 0, 0});
  const int n = PFCTG_COUNT();
  if (!select(b, n, 4, status)) return;
  for (int k = 1; k <= n; ++k) {
    const PFCTG_REC& c = PFCTG[k];
    REPORT_ROW& row = b.row_for_build(k);
    row.ROWKEY = ctg_key(k);
    if (c.SOLSTATE != PFCTG_CONVERGED) {
      // "Invalid Event(s)" has 16 characters: the cell keeps its first 15.
      const char* word = c.SOLSTATE == PFCTG_NOT_SOLVED     ? "Not Checked"
                         : c.SOLSTATE == PFCTG_EVENTS_FAILED ? "Invalid Event(s)"
                                                              : "Not Converged";
      // Without a converged solution there is nothing to judge, so the same word fills all three
      // verdict cells and the REP entries are not read.
      for (int j = 1; j <= 3; ++j) put(row.SUBITEM(j), word);
      continue;
    }
    bool over = false;
    for (int e = 0; e < std::min<int>(c.NVHIGH, PFCTG_REP_COUNT) && !over; ++e)
      over = over_limit(c.REP[static_cast<std::size_t>(e)]);
    put(row.SUBITEM(1), over ? "Not Ok" : "Ok");
    put(row.SUBITEM(2), c.NVLOW > 0 ? "Not Ok" : "Ok");
    // Only the first entry is tested, which answers for the whole list as long as the highest
    // loading stands first. Exactly 100.0 is still "Ok".
    put(row.SUBITEM(3), c.NLOADING > 0 && c.REP[0].LOADING > 100.0 ? "Not Ok" : "Ok");
  }
}

// The four ranked bus lists, by item: 1 voltage change, 2 overvoltage,
// 3 undervoltage, 4 reactive generation change.
void bus_results(int item, ReportBuffer& b, int& status) {
  const bool wide = item == 2 || item == 3;
  if (wide) {
    titles(b, {"Ctg ID", "Bus", "Bus Name", "Area", "Zone", "VBase(kV)", "Volt(pu)", "VMin(pu)", "VMax(pu)"});
    modes(b, {0, 0, -1, -1, -1, -1, -1, -1});
  } else {
    titles(b, {"Ctg ID", "Bus", "Bus Name", "Area", "Zone", item == 1 ? "Volt Change" : "MVAR Change"});
    modes(b, {0, 0, -1, -1, -1});
  }
  auto count_of = [item](const PFCTG_REC& c) {
    const int n = item == 1 ? c.NDV : item == 2 ? c.NVHIGH : item == 3 ? c.NVLOW : c.NDQG;
    return std::clamp(n, 0, PFCTG_REP_COUNT);
  };
  // One REP element carries the entries of the same rank from all lists side by side, so the bus
  // number and the value must both come from the fields that belong to this item.
  auto bus_of = [item](const PFCTG_REP& e) {
    return item == 1 ? e.BUSDV : item == 2 ? e.BUSVHIGH : item == 3 ? e.BUSVLOW : e.BUSDQG;
  };
  // Overvoltages alone are tested again against the present limit; the other three lists show
  // every recorded entry.
  auto listed = [item](const PFCTG_REP& e) { return item != 2 || over_limit(e); };
  int n = 0;
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    const PFCTG_REC& c = PFCTG[k];
    for (int e = 0; e < count_of(c); ++e) n += listed(c.REP[static_cast<std::size_t>(e)]) ? 1 : 0;
  }
  if (!select(b, n, wide ? 9 : 6, status)) return;
  int r = 0;
  for (int k = 1; k <= PFCTG_COUNT() && r < n; ++k) {
    const PFCTG_REC& c = PFCTG[k];
    for (int e = 0; e < count_of(c) && r < n; ++e) {
      const PFCTG_REP& entry = c.REP[static_cast<std::size_t>(e)];
      if (!listed(entry)) continue;
      REPORT_ROW& row = b.row_for_build(++r);
      row.ROWKEY = ctg_key(k);
      // A bus removed since the run leaves its bus columns blank.
      const int i = bus_index(bus_of(entry));
      if (i > 0) {
        put(row.SUBITEM(1), BUS_LABEL_TEXT(i).view());
        put(row.SUBITEM(2), BUS[i].NAME.view());
        putf(row.SUBITEM(3), "(I3)", {BUS[i].AREA});
        putf(row.SUBITEM(4), "(I4)", {BUS[i].ZONE});
      } else {
        // The number stored with the result still tells the reader which bus was meant.
        put(row.SUBITEM(1), EXTNUM_TO_TEXT(bus_of(entry)).view());
      }
      if (item == 1) {
        putf(row.SUBITEM(5), "(F7.3)", {entry.DV});
      } else if (item == 4) {
        putf(row.SUBITEM(5), "(F7.2)", {entry.DQG});
      } else if (i > 0) {
        putf(row.SUBITEM(5), "(F7.1)", {BUS[i].KV});
        putf(row.SUBITEM(6), "(F7.3)", {item == 2 ? entry.VHIGH : entry.VLOW});
        putf(row.SUBITEM(7), "(F7.3)", {BUS[i].VMIN});
        putf(row.SUBITEM(8), "(F7.3)", {BUS[i].VMAX});
      } else {
        putf(row.SUBITEM(6), "(F7.3)", {item == 2 ? entry.VHIGH : entry.VLOW});
      }
    }
  }
}

void thermal(ReportBuffer& b, int& status) {
  // The setting changes two headings only; the cells below are computed the same way in both
  // cases.
  const bool by_current = IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT);
  titles(b, {"Ctg ID", "Bus From", "BFrom Name", "Bus To Circ#", "BTo Name", by_current ? "MVA/V" : "MVA",
             by_current ? "% Limit/V" : "% Limit", "Overl.Lim(MVA)"});
  modes(b, {0, 0, 0, 0, -1, -1, -1});
  auto count_of = [](const PFCTG_REC& c) { return std::clamp<int>(c.NLOADING, 0, PFCTG_REP_COUNT); };
  int n = 0;
  for (int k = 1; k <= PFCTG_COUNT(); ++k)
    for (int e = 0; e < count_of(PFCTG[k]); ++e) n += PFCTG[k].REP[static_cast<std::size_t>(e)].LOADING > 100.0 ? 1 : 0;
  if (!select(b, n, 8, status)) return;
  int r = 0;
  for (int k = 1; k <= PFCTG_COUNT() && r < n; ++k) {
    const PFCTG_REC& c = PFCTG[k];
    for (int e = 0; e < count_of(c) && r < n; ++e) {
      const PFCTG_REP& entry = c.REP[static_cast<std::size_t>(e)];
      // Written as a negation so that a loading that is not a number is skipped here, just as the
      // count above leaves it out.
      if (!(entry.LOADING > 100.0)) continue;
      REPORT_ROW& row = b.row_for_build(++r);
      row.ROWKEY = ctg_key(k);
      const int f = bus_index(entry.BUSFROM);
      const int t = bus_index(entry.BUSTO);
      const int i = f > 0 && t > 0 ? BRANCH_FIND_BY_INDICES(f, t, entry.CKT) : 0;
      // The row was already counted, so a branch that can no longer be found leaves a row with the
      // contingency name alone.
      if (i < 1 || i > BRANCH_COUNT) continue;
      const BRANCH_REC& br = BRANCH[i];
      const double rating = BRANCH_RATING(i);
      // Each name is that of the bus whose number stands before it, also
      // when the branch was entered the other way round since the run.
      put(row.SUBITEM(1), EXTNUM_TO_TEXT(br.FROMBUS).view());
      put(row.SUBITEM(2), bus_name(br.FROMBUS).view());
      putf(row.SUBITEM(3), "(A9,1X,'#',A2)", {EXTNUM_TO_TEXT(br.TOBUS), br.CKT});
      put(row.SUBITEM(4), bus_name(br.TOBUS).view());
      // The flow is worked back from the percentage and the present rating: 125 % of 200 MVA gives
      // 250.00.
      putf(row.SUBITEM(5), "(F7.2)", {rating * entry.LOADING / 100.0});
      putf(row.SUBITEM(6), "(F7.2)", {entry.LOADING});
      putf(row.SUBITEM(7), "(F8.2)", {rating});
    }
  }
}

}  // namespace

// An item outside 0 to 5 builds nothing and leaves status as it came in.
void static_ctg_table(int item, ReportBuffer& b, int& status) {
  switch (item) {
    case 0: summary(b, status); break;
    case 1: case 2: case 3: case 4: bus_results(item, b, status); break;
    case 5: thermal(b, status); break;
    default: break;
  }
}

}  // namespace kelvora::repbuild
