#include "plots/plot_load.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/messages.h"
#include "core/status.h"
#include "platform/ui/ui.h"
#include "plots/plot_file.h"
#include "steady/cpf.h"

namespace kelvora {

int PLOT_CURVE_COUNT = 0, PLOT_GRAPH_COUNT = 0, PLOT_ROW_COUNT = 0;
bool PLOT_EXT_CURVES_ON = false;
FText<256> EXT_PLOT_FILE;

namespace {

PlotHooks g_hooks;
PlotSet g_set = PlotSet::TDS;
std::vector<float> g_min, g_max;          // definition records 0..n
std::vector<float> g_ext_min, g_ext_max;  // external records 0..e

float range_of(const std::vector<float>& v, int k) {
  return k >= 0 && k < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(k)] : 0.0F;
}

// Range of rows 1..rows of a column; with no row both take row 1's value.
void column_range(const float* col, int rows, float& lo, float& hi) {
  lo = hi = col != nullptr ? col[0] : 0.0F;
  if (col == nullptr) return;
  for (int r = 1; r < rows; ++r) {
    lo = std::min(lo, col[r]);
    hi = std::max(hi, col[r]);
  }
}

// Anything of that name counts: what is not a file of samples (a folder, a
// pipe) is refused by the read, which says so.
bool file_exists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::exists(name, ec);
}

void box(std::string_view text) { ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Plot - Error", text); }

int plot_list_size(PlotSet set) { return set == PlotSet::TDS ? MAXPLT : PLT2_SIZE(); }
// The last definition record; none at all (a set never defined) holds no
// curve either, and a load of no curve from it is no error.
int def_size(PlotSet set) { return std::max(set == PlotSet::TDS ? TRENDDEF_CAPACITY() : TRENDDEF2_CAPACITY(), 0); }

}  // namespace

void PLOT_HOOKS_SET(PlotHooks hooks) { g_hooks = std::move(hooks); }
PlotHooks& PLOT_HOOKS() { return g_hooks; }

PLT_REC& GRAFP(int g) { return g_set == PlotSet::TDS ? PLT(g) : PLT2(g); }
TRNDDEF_REC& CVP(int k) { return g_set == PlotSet::TDS ? TRNDDEF(k) : TRNDDEF2(k); }
PlotSet PLOT_BOUND_SET() { return g_set; }

const float* PLOT_COLUMN(int k) {
  if (k < 0 || k >= TRNDS.cols || TRNDS.capacity <= 0) return nullptr;
  return TRNDS.column(k);
}
const float* PLOT_EXT_COLUMN(int k) {
  if (k < 0 || k >= TRNDSE.cols || TRNDSE.capacity <= 0) return nullptr;
  return TRNDSE.column(k);
}

float PLOT_CURVE_MIN(int k) { return range_of(g_min, k); }
float PLOT_CURVE_MAX(int k) { return range_of(g_max, k); }
float PLOT_EXT_CURVE_MIN(int k) { return range_of(g_ext_min, k); }
float PLOT_EXT_CURVE_MAX(int k) { return range_of(g_ext_max, k); }

namespace {
void close_plot_windows() {
  if (g_hooks.close_windows) g_hooks.close_windows();
}
}  // namespace

void PLOT_CLOSE_ALL() {
  close_plot_windows();
  if (g_hooks.tile) g_hooks.tile();
}

void PLOT_LOAD_CURVES(int n, PlotSet set, int g, int r, std::string_view ext_file) {
  // Only the plot windows go: the others stay where the user put them.
  close_plot_windows();
  g_set = set;
  PLOT_CURVE_COUNT = n;
  PLOT_GRAPH_COUNT = g;
  PLOT_ROW_COUNT = r;
  if (TRNDS.capacity < r || (r > 0 && TRNDS.set != static_cast<int>(set))) {
    box("Number of points wrong.");
    return;
  }
  if (plot_list_size(set) < g) {
    box("Number of plots wrong.");
    return;
  }
  // The samples of another set, or none: no column is read.
  const bool own_samples = TRNDS.set == static_cast<int>(set);
  if (def_size(set) < n || (r > 0 && TRNDS.cols < n + 1)) {
    box("Number of curves wrong.");
    return;
  }

  PLOT_EXT_CURVES_ON = false;
  for (int k = 1; k <= g && !PLOT_EXT_CURVES_ON; ++k) {
    const PLT_REC& p = GRAFP(k);
    for (int j = 1; j <= p.NVARID2; ++j)
      if (p.VARID2[static_cast<std::size_t>(j)] != 0) PLOT_EXT_CURVES_ON = true;
  }
  if (PLOT_EXT_CURVES_ON) {
    const std::string name = FText<256>(ext_file).trimmed();
    if (!file_exists(name)) {
      PLOT_EXT_CURVES_ON = false;
    } else {
      int status = 0;
      PLOT_EXT_CURVES_ON = PLOT_EXT_DATA_READ(true, name, status);
      MSG_BOX_STATUS(status);
    }
  }

  // The time column grows from row to row: its range is its first and last row.
  g_min.assign(static_cast<std::size_t>(n) + 1, 0.0F);
  g_max.assign(static_cast<std::size_t>(n) + 1, 0.0F);
  const auto column = [own_samples](int k) { return own_samples ? PLOT_COLUMN(k) : nullptr; };
  if (const float* t = column(0)) {
    g_min[0] = t[0];
    g_max[0] = t[std::max(r, 1) - 1];
  }
  for (int k = 1; k <= n; ++k) column_range(column(k), r, g_min[static_cast<std::size_t>(k)], g_max[static_cast<std::size_t>(k)]);
  g_ext_min.clear();
  g_ext_max.clear();
  const int e = TRNDDEFE_COUNT();
  if (PLOT_EXT_CURVES_ON) {
    g_ext_min.assign(static_cast<std::size_t>(e) + 1, 0.0F);
    g_ext_max.assign(static_cast<std::size_t>(e) + 1, 0.0F);
    for (int k = 0; k <= e; ++k)
      column_range(PLOT_EXT_COLUMN(k), TRNDSE_ROWS, g_ext_min[static_cast<std::size_t>(k)], g_ext_max[static_cast<std::size_t>(k)]);
  }

  for (int k = 1; k <= g; ++k) {
    PLT_REC& p = GRAFP(k);
    if (p.YMIN != 0.0F || p.YMAX != 0.0F) {
      p.YFIXED = -1;
      p.YMIN_PLOT = p.YMIN;
      p.YMAX_PLOT = p.YMAX;
    } else {
      p.YFIXED = 0;
      bool first = true;
      auto take = [&](float lo, float hi) {
        if (first) {
          p.YMIN_PLOT = lo;
          p.YMAX_PLOT = hi;
          first = false;
        } else {
          p.YMIN_PLOT = std::min(p.YMIN_PLOT, lo);
          p.YMAX_PLOT = std::max(p.YMAX_PLOT, hi);
        }
      };
      for (int j = 1; j <= p.NVARID; ++j) {
        const int c = p.VARID[static_cast<std::size_t>(j)];
        take(PLOT_CURVE_MIN(c), PLOT_CURVE_MAX(c));
      }
      if (PLOT_EXT_CURVES_ON)
        for (int j = 1; j <= p.NVARID2; ++j) {
          const int c = p.VARID2[static_cast<std::size_t>(j)];
          take(PLOT_EXT_CURVE_MIN(c), PLOT_EXT_CURVE_MAX(c));
        }
      // A graph with nothing to take its range from gets 0 to 1.
      if (first) {
        p.YMIN_PLOT = 0.0F;
        p.YMAX_PLOT = 1.0F;
      }
    }
    p.XMIN = PLOT_CURVE_MIN(p.XREF);
    p.XMAX = PLOT_CURVE_MAX(p.XREF);
    if (PLOT_EXT_CURVES_ON) {
      p.XMIN = std::min(p.XMIN, PLOT_EXT_CURVE_MIN(p.XREF2));
      p.XMAX = std::max(p.XMAX, PLOT_EXT_CURVE_MAX(p.XREF2));
    }
    if (p.YFIXED == 0) {
      double m = (static_cast<double>(p.YMAX_PLOT) - p.YMIN_PLOT) * 0.01;
      if (m < 0.02) m = std::fabs(p.YMIN_PLOT) > 0.02 ? std::fabs(static_cast<double>(p.YMIN_PLOT)) * 0.01 : static_cast<double>(0.001F);
      p.YMIN_PLOT = static_cast<float>(p.YMIN_PLOT - m);
      p.YMAX_PLOT = static_cast<float>(p.YMAX_PLOT + m);
    }
    p.XMIN_VIEW = p.XMIN;
    p.XMAX_VIEW = p.XMAX;
    p.YMIN_VIEW = p.YMIN_PLOT;
    p.YMAX_VIEW = p.YMAX_PLOT;
  }

  if (!g_hooks.open_window) return;
  for (int k = 1; k <= g; ++k) {
    const PLT_REC& p = GRAFP(k);
    if (p.NVARID != 0 || PLOT_EXT_CURVES_ON) g_hooks.open_window(k, p.TITLE.view());
  }
}

void PLOT_NEW_TDS_CURVES() {
  PLOT_LOAD_CURVES(TRENDDEF_COUNT(), PlotSet::TDS, NPLT, TRNDS.set == 1 ? TREND_ROW_COUNT() : 0,
                   EXT_PLOT_FILE.view());
}

void PLOT_NEW_CPF_CURVES() {
  PLOT_LOAD_CURVES(std::max(TRENDDEF2_CAPACITY(), 0), PlotSet::SECOND, NPLT2,
                   TRNDS.set == 2 ? TREND_ROW_COUNT() : 0, " ");
}

void PLOT_SHOW_CPF_RESULT() {
  int status = 0;
  PLOT_STORE_CPF_CURVES(status);
  if (status == 0) PLOT_NEW_CPF_CURVES();
}

void PLOT_SHOW_SECOND_SET() {
  if (TRNDS.set == 2 && TREND_ROW_COUNT() > 0 && TRENDDEF2_CAPACITY() > 0) PLOT_NEW_CPF_CURVES();
}

void PLOT_STORE_CPF_CURVES(int& status) {
  status = 0;
  const CpfCurves& c = CPF_CURVES;
  const int m = static_cast<int>(c.titles.size());
  if (m == 0) return;
  TRENDDEF2_ALLOC(m, status);
  if (status == 0) TREND_ALLOC(2, status);
  if (status != 0) return;
  // The first column of a curve sample holds 0: a continuation point has
  // no time; x is the parameter or the load, curve 1.
  std::vector<float> row(static_cast<std::size_t>(m) + 1, 0.0F);
  for (const std::vector<double>& values : c.rows) {
    for (int j = 1; j <= m; ++j)
      row[static_cast<std::size_t>(j)] =
          j - 1 < static_cast<int>(values.size()) ? static_cast<float>(values[static_cast<std::size_t>(j - 1)]) : 0.0F;
    TREND_APPEND_ROW(row.data());
  }
  TREND2_DEFINE(1, c.titles, c.plot_title, true, status);
}

}  // namespace kelvora
