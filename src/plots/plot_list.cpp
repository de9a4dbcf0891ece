/*
 * Holds two tables of graph records, numbered from 1 with slot 0 as padding, and edits the curve
 * lists packed at the front of each record. The first table is sized by PLT_ALLOC and then filled,
 * edited and shrunk within MAXPLT, with NPLT counting the graphs in use. The second is rebuilt
 * whole by TREND2_DEFINE, which also fills the definitions its graphs name and takes their y
 * limits from the recorded samples.
 */
#include "plots/plot_list.h"

#include <algorithm>
#include <new>

#include "core/status.h"
#include "dynamics/models/trends/trend_store.h"

namespace kelvora {

int NPLT = 0;
int MAXPLT = 0;
int NPLT2 = 0;

namespace {

std::vector<PLT_REC> g_plt;   // index 0 unused
std::vector<PLT_REC> g_plt2;  // index 0 unused

// A graph number outside the table reaches a scratch record, never memory
// beyond it.
PLT_REC& at(std::vector<PLT_REC>& t, int g) {
  // One record serves both tables and is blanked at each bad access, so a stray write is gone by
  // the next one.
  static PLT_REC scratch;
  if (g < 1 || g >= static_cast<int>(t.size())) {
    scratch = PLT_REC{};
    return scratch;
  }
  return t[static_cast<std::size_t>(g)];
}

bool valid(int g) { return g >= 1 && g <= NPLT && g < static_cast<int>(g_plt.size()); }

int curves(const PLT_REC& p) { return p.NVARID + p.NVARID2; }

bool contains(const std::array<std::int32_t, PLT_MAX_CURVES + 1>& list, int n, int v) {
  for (int j = 1; j <= n; ++j)
    if (list[static_cast<std::size_t>(j)] == v) return true;
  return false;
}

void empty_lists(PLT_REC& p) {
  p.VARID.fill(0);
  p.VARID2.fill(0);
  p.NVARID = 0;
  p.NVARID2 = 0;
}

}  // namespace

// The reference lasts until PLT_ALLOC rebuilds the table.
PLT_REC& PLT(int g) { return at(g_plt, g); }
PLT_REC& PLT2(int g) { return at(g_plt2, g); }
int PLT2_SIZE() { return std::max(static_cast<int>(g_plt2.size()) - 1, 0); }

void PLT_ALLOC(int n, int& status) {
  status = 0;
  g_plt.clear();
  g_plt.shrink_to_fit();
  MAXPLT = std::max(n, 0);
  NPLT = 0;
  try {
    g_plt.resize(static_cast<std::size_t>(MAXPLT) + 1);
  } catch (const std::bad_alloc&) {
    // The table is empty here, so a zero capacity makes the range checks of the editing functions
    // refuse every graph.
    MAXPLT = 0;
    status = status::ALLOC_FAILED;
  }
}

void PLT_RESET() {
  // Runs to MAXPLT, not NPLT, because slots past the count can hold curves too. Titles and limits
  // stay.
  for (int g = 1; g <= MAXPLT; ++g) {
    PLT_REC& p = PLT(g);
    empty_lists(p);
    p.LEGEND = -1;
  }
  NPLT = 0;
}

void PLT_APPEND_GRAPH(const PLT_REC& graph) {
  if (NPLT >= MAXPLT) return;  // the callers check; never write past the table
  ++NPLT;
  PLT(NPLT) = graph;
}

// NPLT is left alone: a record put above it is stored but not counted.
void PLT_PUT_GRAPH(const PLT_REC& graph, int g) {
  if (g >= 1 && g <= MAXPLT) PLT(g) = graph;
}

void PLT_GET_GRAPH(PLT_REC& graph, int g) { graph = PLT(g); }

void PLT_DELETE_GRAPH(int g) {
  if (!valid(g)) return;
  // Later graphs move down one number: deleting 1 of 3 copies 2 to 1 and 3 to 2, then empties the
  // lists of slot 3.
  for (int k = g; k < NPLT; ++k) PLT(k) = PLT(k + 1);
  empty_lists(PLT(NPLT));
  --NPLT;
}

void PLT_ADD_INTERNAL_RECORD(int k, int g) {
  if (k < 1 || g < 1 || g > MAXPLT) return;
  PLT_REC& p = PLT(g);
  // Internal and external curves share one limit: 250 of one and 150 of the other fill a graph.
  if (contains(p.VARID, p.NVARID, k) || curves(p) + 1 > PLT_MAX_CURVES) return;
  p.VARID[static_cast<std::size_t>(++p.NVARID)] = k;
}

// An unknown code is looked up as 0, which the record check refuses.
void PLT_ADD_INTERNAL(int c, int g) { PLT_ADD_INTERNAL_RECORD(TRENDDEF_FIND(c), g); }

void PLT_ADD_EXTERNAL(int c, int g) {
  if (g < 1 || g > MAXPLT) return;
  PLT_REC& p = PLT(g);
  if (contains(p.VARID2, p.NVARID2, c) || curves(p) + 1 > PLT_MAX_CURVES) return;
  p.VARID2[static_cast<std::size_t>(++p.NVARID2)] = c;
}

void PLT_REMOVE_EXTERNAL(int c, int g) {
  if (g < 1 || g > MAXPLT) return;
  PLT_REC& p = PLT(g);
  int kept = 0;
  // Packs in place, keeping the order: removing 5 from 5, 7, 5, 9 leaves 7, 9 and a count of 2.
  // Entries past the count are stale.
  for (int j = 1; j <= p.NVARID2; ++j)
    if (p.VARID2[static_cast<std::size_t>(j)] != c) p.VARID2[static_cast<std::size_t>(++kept)] = p.VARID2[static_cast<std::size_t>(j)];
  p.NVARID2 = kept;
}

void PLT_CLEAR_EXTERNAL(int g) {
  if (g < 1 || g > MAXPLT) return;
  PLT(g).VARID2.fill(0);
  PLT(g).NVARID2 = 0;
}

void PLT_CLEAR_CURVES() {
  for (int g = 1; g <= MAXPLT; ++g) empty_lists(PLT(g));
}

bool PLT_ANY_EXTERNAL() {
  for (int g = 1; g <= NPLT; ++g)
    if (PLT(g).NVARID2 > 0) return true;
  return false;
}

// Must run before the definitions are deleted, while the record numbers still lead to their codes.
// Running it twice would take codes for record numbers.
void PLT_INDEXES_TO_CODES() {
  for (int g = 1; g <= NPLT; ++g) {
    PLT_REC& p = PLT(g);
    for (int j = 1; j <= p.NVARID; ++j) {
      auto& v = p.VARID[static_cast<std::size_t>(j)];
      v = TRNDDEF(v).curve;
    }
  }
}

void PLT_DROP_MISSING_CURVES() {
  for (int g = 1; g <= NPLT; ++g) {
    PLT_REC& p = PLT(g);
    int kept = 0;
    // The lists hold codes at this point, and those without a definition are squeezed out.
    for (int j = 1; j <= p.NVARID; ++j) {
      const int code = p.VARID[static_cast<std::size_t>(j)];
      if (TRENDDEF_FIND(code) != 0) p.VARID[static_cast<std::size_t>(++kept)] = code;
    }
    p.NVARID = kept;
    if (p.XREF > 0) p.XREF = TRENDDEF_FIND(p.XREF);
  }
}

// Comes last, since each code left must have a record, or its entry turns into 0.
void PLT_CODES_TO_INDEXES() {
  for (int g = 1; g <= NPLT; ++g) {
    PLT_REC& p = PLT(g);
    for (int j = 1; j <= p.NVARID; ++j) {
      auto& v = p.VARID[static_cast<std::size_t>(j)];
      v = TRENDDEF_FIND(v);
    }
  }
}

void TREND2_DEFINE(int x, const std::vector<std::string>& titles, std::string_view graph_title, bool legend,
                   int& status) {
  status = 0;
  const int n = std::min(static_cast<int>(titles.size()), std::max(TRENDDEF2_CAPACITY(), 0));
  // With nothing to define, the previous second set stays and status is 0.
  if (n <= 0) return;
  TRNDDEF2(0).title = "time";
  for (int i = 1; i <= n; ++i) {
    TRNDDEF_REC& r = TRNDDEF2(i);
    r.curve = i;
    r.scale = 1.0F;
    r.title = titles[static_cast<std::size_t>(i - 1)];
  }
  // Rounds up: 400 titles give 1 graph, 401 give 2.
  const int g = (n + PLT_MAX_CURVES - 1) / PLT_MAX_CURVES;
  NPLT2 = g;
  g_plt2.clear();
  g_plt2.shrink_to_fit();
  try {
    g_plt2.resize(static_cast<std::size_t>(g) + 1);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  // Samples of another set are not read for the limits.
  const int rows = TRNDS.set == 2 ? TRNDS.rows : 0;
  int o = 0;
  for (int m = 1; m <= g; ++m) {
    const int k = std::min(PLT_MAX_CURVES, n - o);
    PLT_REC& p = PLT2(m);
    p = PLT_REC{};
    // The leading x columns are not drawn: 250 titles with x = 1 give 249 curves, records 2 to
    // 250.
    p.NVARID = std::max(k - x, 0);
    for (int j = 1; j <= p.NVARID; ++j) p.VARID[static_cast<std::size_t>(j)] = o + x + j;
    float ymin = 9999.0F, ymax = -9999.0F;
    for (int j = 1; j <= p.NVARID; ++j) {
      const int c = o + x + j;
      // A definition can lack a sample column, and then adds nothing to the limits.
      if (c >= TRNDS.cols) continue;
      const float* col = TRNDS.column(c);
      for (int r = 0; r < rows; ++r) {
        ymin = std::min(ymin, col[r]);
        ymax = std::max(ymax, col[r]);
      }
    }
    // With no point recorded (or no curve in the block) the limits stay at
    // 9999 and -9999, and the window takes them as fixed.
    p.YMIN = ymin;
    p.YMAX = ymax;
    p.XREF = x;
    p.XREF2 = 0;
    p.GRID_X = p.GRID_Y = -1;
    p.LEGEND = legend ? -1 : 0;
    p.TITLE = graph_title;
    o += k;
  }
}

}  // namespace kelvora
