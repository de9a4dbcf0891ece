#pragma once
// The curve set the plot windows show, and the loader that binds it after a
// run: the views through which the windows, the drawing and the Prony curve
// pick read the graphs, definitions and samples; the value range of every
// curve; the full and shown ranges of every graph. No sample is copied.

#include <functional>
#include <string>
#include <string_view>

#include "dynamics/models/trends/trend_store.h"
#include "plots/plot_list.h"

namespace kelvora {

enum class PlotSet { TDS = 1, SECOND = 2 };

// What the loader needs of the window system; the desktop fills it. Empty
// (headless, tests of the engine): no window opens.
struct PlotHooks {
  std::function<void()> close_windows;                            // every plot window, nothing else
  std::function<void()> tile;                                     // tile the frame's children
  std::function<int(int graph, std::string_view title)> open_window;  // 1 when the window exists
};
void PLOT_HOOKS_SET(PlotHooks hooks);
PlotHooks& PLOT_HOOKS();

// ---- Views of the curve set last loaded ----
PLT_REC& GRAFP(int g);
TRNDDEF_REC& CVP(int k);  // definition record k (0: the x axis of time)
PlotSet PLOT_BOUND_SET();
extern int PLOT_CURVE_COUNT, PLOT_GRAPH_COUNT, PLOT_ROW_COUNT;
extern bool PLOT_EXT_CURVES_ON;
// Column k of the samples (0 time), rows 1..PLOT_ROW_COUNT at [0..); null
// when there is no such column.
const float* PLOT_COLUMN(int k);
// External column k (0 time), rows 1..TRNDSE_ROWS at [0..).
const float* PLOT_EXT_COLUMN(int k);
// Smallest and largest recorded value of definition record k of the set
// (external: of external record k), as of the last load.
float PLOT_CURVE_MIN(int k);
float PLOT_CURVE_MAX(int k);
float PLOT_EXT_CURVE_MIN(int k);
float PLOT_EXT_CURVE_MAX(int k);

// Closes the plot windows (and no other window), binds the views to the set,
// computes the ranges and opens one window per graph with something to show.
// r rows are recorded in TRNDS; with none, each such graph opens empty.
void PLOT_LOAD_CURVES(int n, PlotSet set, int g, int r, std::string_view ext_file);
// After a time-domain simulation: the time-domain set with the external file.
void PLOT_NEW_TDS_CURVES();
// After a continuation or synthetic dynamic power flow: the second set.
void PLOT_NEW_CPF_CURVES();
// The end of a continuation: its result table becomes the second curve set,
// shown as PLOT_NEW_CPF_CURVES shows it.
void PLOT_SHOW_CPF_RESULT();
// Opens the plots of the second curve set as it stands (the synthetic
// dynamic power flow defines its own), when it holds samples.
void PLOT_SHOW_SECOND_SET();
// Closes every plot window and tiles the windows left (run threads, before
// they run).
void PLOT_CLOSE_ALL();

// The name of the plot-sample file whose curves are the external curves.
extern FText<256> EXT_PLOT_FILE;

// Hands the continuation's result table to the second curve set: column 0
// the point number, column 1 the x variable (lambda or load), then one
// column per bus voltage; graph "S x V Curve". Status 0, 9000.
void PLOT_STORE_CPF_CURVES(int& status);

}  // namespace kelvora
