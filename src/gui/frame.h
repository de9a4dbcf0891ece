#pragma once
// The frame of the desktop program: the MDI frame with the main menu and its
// keys, the tool bar with tooltips and the editable bus combo box, the
// three-part status bar, the MDI area holding the message window and every
// other child, and drop of one file. Commands go to the engine's dispatch
// (FRAME_COMMAND); states of items and buttons follow the engine's tables.

#include <QColor>
#include <QFont>
#include <QMainWindow>

#include <QList>
#include <QUrl>

#include <map>
#include <string>
#include <string_view>

class QAction;
class QComboBox;
class QFont;
class QMdiArea;
class QToolBar;

namespace kelvora::gui {

// Asked when the frame is closed while a run is under way.

class Frame : public QMainWindow {
  Q_OBJECT
 public:
  explicit Frame(QWidget* parent = nullptr);
  ~Frame() override;

  QMdiArea* mdi_area() const { return mdi_; }
  QToolBar* tool_bar() const { return tools_; }
  QComboBox* bus_combo() const { return combo_; }
  // The menu action or tool-bar button of a command; nullptr when there is none.
  QAction* menu_action(int id) const;
  QAction* tool_action(int id) const;
  QAction* key_action(int id) const;   // the accelerator of a command
  // False when the parameter file stopped the creation part way.
  bool created_fully() const { return created_fully_; }
  // Creates the message window when it is not there.
  void open_message_window();
  // Rebuilds the bus combo box from the bus table; the typed text stays only
  // while the list is the same case's.
  void fill_bus_combo();
  // Tools > Text Font: the font dialog starts from the kept font and colour,
  // offers every screen font with its effects and a text colour, and keeps
  // what was chosen for the message windows. True when chosen.
  bool choose_text_font();
  QFont text_font() const { return text_font_; }
  QColor text_colour() const { return text_colour_; }
  // Opens a file as File > Open does (the file-input thread).
  void open_file(const QString& name);
  // Files dropped on the frame: exactly one is opened.
  void drop_files(const QList<QUrl>& urls);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_menus();
  void build_tool_bar();
  void build_keys();
  void install_hooks();
  void sync_menu_item(int id);
  void sync_button(int id);
  void combo_typed();
  void combo_selected(int index);
  void fill_window_menu();

  QMdiArea* mdi_ = nullptr;
  QToolBar* tools_ = nullptr;
  QToolBar* combo_bar_ = nullptr;
  QComboBox* combo_ = nullptr;
  QMenu* window_menu_ = nullptr;
  std::vector<QAction*> window_items_;   // the child list at the foot of the Window menu
  std::map<int, QAction*> menu_actions_;
  std::map<int, QAction*> tool_actions_;
  std::map<int, QAction*> key_actions_;
  std::vector<int> combo_buses_;   // the bus shown by each combo item
  int menu_token_ = 0;
  int tool_token_ = 0;
  bool created_fully_ = false;
  QFont text_font_;
  QColor text_colour_ = Qt::black;
};

// The frame of the program and its MDI area, for windows of other parts that
// open as its children (nullptr while no frame exists).
Frame* FRAME_WINDOW();
QMdiArea* FRAME_MDI_AREA();

// Qt filter strings of a filter text of the file dialogs.
QStringList QT_FILTERS(const std::string& filter_text);
// The Open dialog's filters for a name: those of the filter text, the PSS/E
// line also offering revision 27 files (which the reader takes).
QStringList QT_OPEN_FILTERS(std::string_view name);

// The title of the frame, the same whatever case is loaded.
QString FRAME_TITLE();

}  // namespace kelvora::gui
