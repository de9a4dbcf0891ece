// The curve pick of the Prony analysis.

#include "plots/plot_prony.h"

#include "dynamics/events/run_events.h"
#include "dynamics/modal/prony_curve.h"
#include "dynamics/models/trends/trend_store.h"
#include "plots/plot_geometry.h"
#include "plots/plot_load.h"

namespace kelvora {

// Gets from a click to a Prony run in three lookups: the nearest curve's place in the graph, the
// stored column VARID holds for it, and that column's samples beside column 0, the times.
void PRONY_RUN_ON_CURVE(int g, int x, int y, int& status) {
  status = 0;
  if (g < 1 || g > PLOT_GRAPH_COUNT) return;
  const PLT_REC& p = GRAFP(g);
  const PlotNearest n = PLOT_CURVE_UNDER(p, x, y);
  if (n.j == 0) return;
  const int column = p.VARID[static_cast<std::size_t>(n.j)];
  const float* times = PLOT_COLUMN(0);
  const float* values = PLOT_COLUMN(column);
  // Either column may be absent, and status is then still 0.
  if (times == nullptr || values == nullptr) return;
  PRONY_RUN_ON_SAMPLES(times, values, PLOT_ROW_COUNT, TDS_LAST_EVENT_TIME(), CVP(column).title.view(), status);
}

}  // namespace kelvora
