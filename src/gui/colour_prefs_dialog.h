#pragma once
// The colour preference dialogs of the plot windows and of the drawing: a
// table of colour fields in groups and a row of template colours. A click on
// a template picks its colour; a click on another field then gives it that
// colour. "Choose Colors >>" edits the templates as the chooser's custom
// colours. OK writes the file; Cancel keeps the edits in memory until the
// file is next read.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <vector>

class QPushButton;

namespace kelvora::gui {

struct ColourGroup {
  const char* title;
  int first, last;        // entries of the table, 1-based
  const char* const* labels;  // one per entry, or nullptr for numbers 1, 2, ...
  int rows;                // fields per column
};

struct ColourTable {
  const char* caption;
  std::int32_t* colours;  // entry i at colours[i]
  std::vector<ColourGroup> groups;
  int template_first;     // the 16 template entries from here
  std::function<bool()> write;
};

class ColourPrefsDialog : public QDialog {
 public:
  ColourPrefsDialog(QWidget* owner, ColourTable table);
  std::int32_t picked() const { return picked_; }
  // A click on the field of entry i, as the user makes it.
  void click(int i);

 private:
  QPushButton* field(int i);
  void paint_all();
  void choose_colors();

  ColourTable t_;
  std::vector<QPushButton*> fields_;
  QPushButton* picked_field_ = nullptr;
  std::int32_t picked_ = -1;
};

}  // namespace kelvora::gui
