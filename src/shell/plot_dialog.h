#pragma once
// Edit > Dynamic Data > Plottings: the "Time Domain Simulation Plotting Data"
// dialog. It edits the curve definitions, the external curves and the plot
// list in place; Save and Save As write the plot-definition file.

namespace kelvora {

inline constexpr int PLOT_DIALOG_RESOURCE = 131;

// Runs the dialog to its end (modal).
void PLOT_DIALOG_OPEN();

}  // namespace kelvora
