#pragma once
// Edit > Dynamic Data > Plottings: the "Time Domain Simulation Plotting Data"
// dialog. It edits the curve definitions, the external curves and the plot
// list in place; Save and Save As write the plot-definition file.

namespace kelvora {

inline constexpr int PLOT_DIALOG_RESOURCE = 131;

// Controls of the dialog.
namespace plotdlg {
inline constexpr int SOURCE = 1531, BUS1 = 1533, BUS2 = 1536, VARIABLE = 1532, FACTOR = 1538;
inline constexpr int BUS1_LABEL = 1597, BUS2_LABEL = 1596, VARIABLE_LABEL = 1598;
inline constexpr int ADD = 1539, UPDATE = 1552, INTERNAL = 1530, REMOVE_INTERNAL = 1540;
inline constexpr int READ_EXTERNAL = 1601, EXTERNAL_FILE = 1606, EXTERNAL = 1550, ADD_TO_GRAPH = 1541;
inline constexpr int GRAPH = 1535, ADD_GRAPH = 1604, REMOVE_GRAPH = 1607, GRID_X = 1547, GRID_Y = 1548;
inline constexpr int X_INTERNAL = 1549, X_EXTERNAL = 1551, YMAX = 1545, YMIN = 1546, GRAPH_CURVES = 1543;
inline constexpr int REMOVE_FROM_GRAPH = 1542, SAVE = 2135, SAVE_AS = 1614;
}  // namespace plotdlg

// Runs the dialog to its end (modal).
void PLOT_DIALOG_OPEN();

}  // namespace kelvora
