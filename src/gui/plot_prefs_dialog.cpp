// "Plotting Preferences": the colour fields of the window and frame, the
// twelve trajectories and the sixteen templates.

#include <utility>

#include "gui/colour_prefs_dialog.h"
#include "gui/plot_window.h"
#include "plots/plot_prefs.h"

namespace kelvora::gui {

void PLOT_COLOUR_TABLE_DIALOG(QWidget* owner, std::int32_t* colours, std::function<bool()> write) {
  static const char* const kFrame[] = {"Window Background", "Plotting Area Background", "Grid", "Text", "Title"};
  ColourTable t{"Plotting Preferences",
                colours,
                {{"Window and Frame", 1, 5, kFrame, 5}, {"Trajectories", 6, 17, nullptr, 6}},
                18,
                std::move(write)};
  ColourPrefsDialog dialog(owner, std::move(t));
  dialog.exec();
}

void PLOT_PREFERENCES_DIALOG(QWidget* owner) {
  PLOT_PREFS_READ_TABLE();
  PLOT_COLOUR_TABLE_DIALOG(owner, PLOT_COLOR.data(), [] { return PLOT_PREFS_WRITE(); });
  PLOT_REPAINT_ALL();
}

}  // namespace kelvora::gui
