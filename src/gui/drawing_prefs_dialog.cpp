// "Drawing Color Preferences": the voltage-level colours of the bus bars,
// the text, voltage and loading bands, the background and the templates.

#include "diagram/drw_file.h"
#include "diagram/drw_state.h"
#include "diagram/drw_window.h"
#include "gui/colour_prefs_dialog.h"
#include "gui/drawing_window.h"

namespace kelvora::gui {

// Runs the modal colour dialog on the drawing's COLOR table, from reading the preferences to the
// repaint after it closes. The groups cover entries 1 to 41 and the templates 42 to 57. The table
// points at COLOR itself, so the dialog's clicks change the live colours.
void DRAWING_PREFERENCES_DIALOG(QWidget* owner) {
  static const char* const kBase[] = {"900 - 1000+ KV", "800 - 899 KV", "700 - 799 KV", "600 - 699 KV",
                                      "500 - 599 KV",   "400 - 499 KV", "300 - 399 KV", "200 - 299 KV",
                                      "100 - 199KV",    "  0 -  99 KV"};
  static const char* const kText[] = {"Pload (MW)",  "Qload (Mvar)", "Pgen (MW)", "Qgen (Mvar)", "Pflow (MW)",
                                      "Qflow (Mvar)", "Voltage",      "Angle",     "Pload (MW)",  "Pload (MW)"};
  static const char* const kVolt[] = {"1.20 - 1.25+ pu", "1.15 - 1.20 pu", "1.10 - 1.15 pu", "1.05 - 1.10 pu",
                                      "1.00 - 1.05 pu",  "0.95 - 1.00 pu", "0.90 - 0.95 pu", "0.85 - 0.90 pu",
                                      "0.80 - 0.85 pu",  "0.00 - 0.80 pu"};
  static const char* const kLoad[] = {"180 - 200+ %", "160 - 179 %", "140 - 159 %", "120 - 139 %", "100 - 119 %",
                                      " 80 -  99 %",  " 60 -  79 %", " 40 -  59 %", " 20 - 39 %",  "  0 - 19 %"};
  static const char* const kBack[] = {"Background Color"};
  DRW_PREFS_READ();
  // Each label array needs one text per entry of its range, because the dialog indexes it by entry
  // minus first: entry 23 shows kVolt[2].
  ColourTable t{"Drawing Color Preferences",
                COLOR.data(),
                {{"Base Voltage", 1, 10, kBase, 5},
                 {"Text", 11, 20, kText, 5},
                 {"Voltage Level", 21, 30, kVolt, 5},
                 {"Loading", 31, 40, kLoad, 5},
                 {"", 41, 41, kBack, 1}},
                42,
                [] { return DRW_PREFS_WRITE(); }};
  ColourPrefsDialog dialog(owner, std::move(t));
  dialog.exec();
  // Needed after Cancel as well as OK, since a click on a field has already changed COLOR by then.
  DRW_REPAINT_ALL();
}

}  // namespace kelvora::gui
