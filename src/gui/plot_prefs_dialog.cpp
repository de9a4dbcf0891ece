// "Plotting Preferences": the colour fields of the window and frame, the
// twelve trajectories and the sixteen templates.

#include "gui/colour_prefs_dialog.h"
#include "gui/plot_window.h"
#include "plots/plot_prefs.h"

namespace kelvora::gui {

void PLOT_PREFERENCES_DIALOG(QWidget* owner) {
  static const char* const kFrame[] = {"Window Background", "Plotting Area Background", "Grid", "Text", "Title"};
  PLOT_PREFS_READ_TABLE();
  ColourTable t{"Plotting Preferences",
                PLOT_COLOR.data(),
                {{"Window and Frame", 1, 5, kFrame, 5}, {"Trajectories", 6, 17, nullptr, 6}},
                18,
                [] { return PLOT_PREFS_WRITE(); }};
  ColourPrefsDialog dialog(owner, std::move(t));
  dialog.exec();
  PLOT_REPAINT_ALL();
}

}  // namespace kelvora::gui
