#pragma once
// A time-domain curve set built in place: n curves, rows of samples from a
// function of (row, column), and an empty plot list of 50 graphs.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dynamics/models/trends/trend_store.h"
#include "platform/ui/headless.h"
#include "plots/plot_list.h"
#include "plots/plot_load.h"

namespace kelvora::plottest {

inline void make_set(int n, int rows, const std::function<float(int row, int column)>& f, int capacity = 0) {
  int s = 0;
  PLOT_HOOKS_SET({});
  TRENDDEF_ALLOC(capacity > 0 ? capacity : n, s);
  for (int k = 1; k <= n; ++k) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = k;
    TRNDDEF_STAGED.title = "Curve " + std::to_string(k);
    TRNDDEF_APPEND_STAGED();
  }
  TREND_ALLOC(1, s);
  // A recording never holds more rows than its buffer.
  if (rows > TRNDS.capacity) {
    ADD_FAILURE() << rows << " rows asked of a buffer of " << TRNDS.capacity;
    rows = TRNDS.capacity;
  }
  TRNDS.rows = rows;
  for (int c = 0; c <= n; ++c)
    for (int r = 1; r <= rows; ++r) TRNDS.column(c)[r - 1] = f(r, c);
  PLT_ALLOC(50, s);
  int e = 0;
  TRNDDEFE_FREE(true, e);
  EXT_PLOT_FILE = "";
  ui::BOXES_SHOWN_CLEAR();
}

// Hooks that open no window but note the graph of each one asked for, in order.
inline PlotHooks recording_windows(std::vector<int>& opened) {
  PlotHooks h;
  h.open_window = [&opened](int g, std::string_view) {
    opened.push_back(g);
    return 1;
  };
  return h;
}

// Appends a graph with the given internal curves (record numbers) and x.
inline int add_graph(std::string_view title, std::initializer_list<int> curves, int xref = 0) {
  PLT_REC g;
  g.TITLE = title;
  g.XREF = xref;
  PLT_APPEND_GRAPH(g);
  for (int c : curves) PLT_ADD_INTERNAL(c, NPLT);
  return NPLT;
}

}  // namespace kelvora::plottest
