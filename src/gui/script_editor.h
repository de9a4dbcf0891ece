#pragma once
// The script editor: one MDI child of class "Script" holding the script text
// in a plain-text editor with a fixed-pitch font. Every edit goes to the
// script text that File > Save writes and Run > Script runs; a .spt file
// opened from File > Open is shown in it (the window is made when needed).

#include <QPlainTextEdit>

class QMdiArea;

namespace kelvora::gui {

class ScriptEditor : public QPlainTextEdit {
 public:
  explicit ScriptEditor(QWidget* parent = nullptr);
  // Edit > Script commands passed on by the frame; true when it was one of ours.
  bool command(int id);
  // Shows the script text as it is now (after a file was loaded).
  void show_script_text();
};

// View > Script Editor: makes the window, or clears the one there and titles
// it "Untitle.spt ".
ScriptEditor* SCRIPT_EDITOR_OPEN(QMdiArea* area);
ScriptEditor* SCRIPT_EDITOR();
// Follows the script text's loads and saves (title, text); call once from
// the GUI thread.
void SCRIPT_EDITOR_FOLLOW_FILES(QMdiArea* area);

}  // namespace kelvora::gui
