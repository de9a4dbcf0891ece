#pragma once
// The plot list: the graphs the plot windows show and the curves each graph
// carries. PLT belongs to the time-domain curve set (edited by the plot
// definition dialog, kept in the plot-definition file); PLT2 to the second
// set (continuation and synthetic dynamic power flow), built in one go at the
// end of those runs. A graph names its curves; it holds no samples.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ftext.h"

namespace kelvora {

inline constexpr int PLT_MAX_CURVES = 400;

struct PLT_REC {
  float XMAX = 0, XMIN = 0;            // full x range, set by the curve loader
  float YMIN = 0, YMAX = 0;            // the user's limits; both 0: automatic
  float YMIN_PLOT = 0, YMAX_PLOT = 0;  // working limits
  float YMIN_VIEW = 0, YMAX_VIEW = 0;  // shown now
  float XMAX_VIEW = 0, XMIN_VIEW = 0;
  float XSCALE = 0, YSCALE = 0;        // pixels per unit, set by each drawing
  std::int16_t AREA_LEFT = 0, AREA_TOP = 0, AREA_RIGHT = 0, AREA_BOTTOM = 0;
  std::int32_t CLIENT_WIDTH = 0, CLIENT_HEIGHT = 0;
  std::int32_t NVARID = 0, NVARID2 = 0;
  std::int32_t XREF = 0;   // internal x variable: definition record, 0 time
  std::int32_t XREF2 = 0;  // external x variable: external curve, 0 time column
  std::int32_t GRID_X = -1, GRID_Y = -1, YFIXED = 0, LEGEND = -1;  // -1 true, 0 false
  std::array<std::int32_t, PLT_MAX_CURVES + 1> VARID{};   // 1..NVARID used
  std::array<std::int32_t, PLT_MAX_CURVES + 1> VARID2{};  // 1..NVARID2 used
  FText<30> TITLE;
};

// The time-domain plot list: graphs 1..NPLT of capacity MAXPLT.
extern int NPLT;
extern int MAXPLT;
PLT_REC& PLT(int g);
// The second set's list: exactly NPLT2 records.
extern int NPLT2;
PLT_REC& PLT2(int g);
int PLT2_SIZE();  // records PLT2 holds (NPLT2 unless its allocation failed)

// Allocates PLT for n graphs (none below 1); status 0, 9000.
void PLT_ALLOC(int n, int& status);
// Empties every graph's curve lists, LEGEND on; NPLT 0.
void PLT_RESET();
void PLT_APPEND_GRAPH(const PLT_REC& graph);
void PLT_PUT_GRAPH(const PLT_REC& graph, int g);
void PLT_GET_GRAPH(PLT_REC& graph, int g);
void PLT_DELETE_GRAPH(int g);
// Adds the curve whose code is c; nothing for an unknown code, a duplicate or
// a full graph.
void PLT_ADD_INTERNAL(int c, int g);
void PLT_ADD_EXTERNAL(int c, int g);
// The same on a record number instead of a code (plot-definition reader).
void PLT_ADD_INTERNAL_RECORD(int k, int g);
void PLT_REMOVE_EXTERNAL(int c, int g);
void PLT_CLEAR_EXTERNAL(int g);
// Empties the curve lists of every graph (the graphs stay).
void PLT_CLEAR_CURVES();
bool PLT_ANY_EXTERNAL();
// The three steps around a deletion of curve definitions.
void PLT_INDEXES_TO_CODES();
void PLT_DROP_MISSING_CURVES();
void PLT_CODES_TO_INDEXES();

// Builds the second set's definitions and PLT2 from the titles of its
// variables; x is the number of leading x columns of every block (0 or 1).
void TREND2_DEFINE(int x, const std::vector<std::string>& titles, std::string_view graph_title, bool legend,
                   int& status);

}  // namespace kelvora
