// The Qt form on the offscreen platform: a dialog with every control kind
// driven through its widgets, boxes raised from a worker while the GUI thread
// is busy, and the status bar and MDI bindings.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QFontMetrics>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../ui/all_controls_dialog.h"
#include "platform/ui/form.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qt_form.h"
#include "platform/ui/window_services.h"
#include "../../fixtures/qt_app.h"

namespace kelvora::ui::testing {
namespace {

using qtform::DLG_WIDGET;

// Qt widgets and fonts need an application object to exist first, so the fixture calls this before
// any test of the suite runs.
void ensure_app() { testqt::ensure_qt_app(); }

// Ends a dialog that a failed check left shown, so a failing test cannot hang.
// The timer goes with the test's scope: a shot left pending would otherwise
// fire in a later test's event loop, at a dialog that no longer exists.
class Watchdog {
 public:
  // Holds the dialog by reference, so it must be declared after the dialog and thus be destroyed
  // before it. The timer counts ten seconds but can fire only while an event loop runs, which is
  // where a stuck DLG_MODAL sits. The DLG_IS_OPEN check makes a late shot do nothing.
  explicit Watchdog(Dialog& dlg) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [&dlg] {
      if (DLG_IS_OPEN(dlg)) DLG_EXIT(dlg, -1);
    });
    timer_.start(10000);
  }

 private:
  QTimer timer_;
};

// Installs the Qt form before each test and removes it afterwards. The record of shown boxes is
// cleared on both sides, because a test that expects exactly one box would otherwise count those
// of its neighbours.
class QtFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_app(); }
  void SetUp() override {
    qtform::QT_FORM_INSTALL();
    BOXES_SHOWN_CLEAR();
  }
  void TearDown() override {
    qtform::QT_FORM_UNINSTALL();
    BOXES_SHOWN_CLEAR();
  }
};

// Finds a control's widget as type W. The cast gives null both for a control without a widget and
// for one of another widget class. The check is an EXPECT because gtest's ASSERT macros need a
// function that returns void, so a failure is recorded and the null still goes back to the caller.
template <class W>
W* widget(const Dialog& dlg, int id) {
  auto* w = qobject_cast<W*>(DLG_WIDGET(dlg, id));
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

// Sends a press and a release per character straight to the widget. sendEvent is synchronous, so
// every handler and callback has run by the time this returns; " 14" makes three presses and so
// three change events.
void type_keys(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    const int code = ch.toUpper().unicode();  // Qt's key codes of letters, digits and blank
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

// For keys that carry no text, such as Down, Escape and Return. Only the press is sent.
void key(QWidget* w, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// Reads through the dialog's own interface and not through a widget, so it also works after the
// window is gone. For a list or combo box the text is that of the chosen entry.
std::string text_of(const Dialog& dlg, int id) {
  std::string t;
  int status = 0;
  DLG_GET_TEXT(dlg, id, t, status);
  EXPECT_EQ(status, 0);
  return t;
}
// Positions in lists and tabs count from 1 here, while Qt counts from 0: a tab control at Qt index
// 1 reads as 2.
int int_of(const Dialog& dlg, int id) {
  int v = -1;
  int status = 0;
  DLG_GET_INT(dlg, id, v, status);
  EXPECT_EQ(status, 0);
  return v;
}
bool check_of(const Dialog& dlg, int id) {
  bool v = false;
  int status = 0;
  DLG_GET_CHECK(dlg, id, v, status);
  EXPECT_EQ(status, 0);
  return v;
}

// Runs in three stages: code sets values before a window exists, a zero-length timer then checks
// and works the widgets inside DLG_MODAL's event loop, and the results are read back from the
// dialog after the window has closed.
TEST_F(QtFormTest, EveryControlKindShowsCodeValuesAndTakesUserActions) {
  Dialog dlg;
  Dialog page;
  int status = 0;
  DLG_INIT(dlg, ALL_CONTROLS_TEMPLATE(), status);
  DLG_INIT(page, PAGE_TEMPLATE(), status);
  ASSERT_EQ(status, 0);
  for (const char* bus : {"     1 NORTH", "     2 SOUTH", "     3 EAST"}) DLG_LIST_ADD(dlg, kBuses, bus, status);
  // This list sorts its entries: "Central" is added second but is expected in the first row below.
  // The bus list is chosen from by the position in which its entries were added.
  for (const char* area : {"west", "Central", "east"}) DLG_LIST_ADD(dlg, kAreas, area, status);
  for (const char* kind : {"Line", "Transformer"}) DLG_LIST_ADD(dlg, kKind, kind, status);
  for (const char* c : {"base", "Alpha", "peak"}) DLG_LIST_ADD(dlg, kCase, c, status);
  for (const char* p : {"General", "Limits"}) DLG_LIST_ADD(dlg, kPages, p, status);
  DLG_SET_TEXT(dlg, kName, "IEEE", status);
  DLG_SET_CHECK(dlg, kModeA, true, status);
  // Selects by position counted from 1, so 2 stands for "     2 SOUTH".
  DLG_SET_INT(dlg, kBuses, 2, status);
  DLG_SET_INT(dlg, kKind, 1, status);
  // The number goes to the arrows, and the edit field tied to them is expected to show it as "2".
  DLG_SET_INT(dlg, kStepsSpin, 2, status);
  DLG_SET_INT(dlg, kAlpha, 3, status);
  DLG_SET_INT(dlg, kProgress, 60, status);
  ASSERT_EQ(status, 0);

  // Each callback appends "id:event number", which makes the order across different controls
  // comparable in a single check at the end.
  std::vector<std::string> events;
  const DlgEvent all[] = {DlgEvent::CLICKED, DlgEvent::DBL_CLICKED, DlgEvent::SEL_CHANGE, DlgEvent::CHANGE,
                          DlgEvent::VALUE_CHANGE, DlgEvent::KILL_FOCUS};
  for (const auto& c : dlg.state().tpl.controls) {
    // OK and Cancel keep their default action, which ends the dialog. A callback on them would
    // take that over, and the click on OK below would no longer close the window.
    if (c.id == IDOK || c.id == IDCANCEL) continue;
    for (DlgEvent e : all)
      DLG_SET_CALLBACK(dlg, c.id, e, [&events](Dialog&, int id, DlgEvent ev) {
        events.push_back(std::to_string(id) + ":" + std::to_string(static_cast<int>(ev)));
      }, status);
  }
  // The page is attached while the dialog opens, at tab 2, "Limits". Its text is set on the page's
  // own Dialog, since the page keeps its controls and values apart from those of the outer dialog.
  DLG_SET_CALLBACK(dlg, DLG_SELF, DlgEvent::INIT, [&](Dialog& d, int, DlgEvent) {
    int s = 0;
    DLG_TAB_ATTACH_PAGE(d, kPages, 2, page, s);
    DLG_SET_TEXT(page, kPageValue, "0.001", s);
    EXPECT_EQ(s, 0);
  }, status);

  // Shows that the timer's function really ran; without it, a dialog that closed early would skip
  // all the widget checks unnoticed.
  bool acted = false;
  QTimer::singleShot(0, [&] {
    acted = true;
    // What code set is what the widgets show.
    auto* name = widget<QLineEdit>(dlg, kName);
    EXPECT_EQ(name->text(), "IEEE");
    EXPECT_EQ(widget<QLabel>(dlg, kNameLabel)->text(), "Case name");
    EXPECT_TRUE(widget<QRadioButton>(dlg, kModeA)->isChecked());
    const auto chosen = widget<QListWidget>(dlg, kBuses)->selectedItems();
    // A failed ASSERT leaves only this function, not the test. OK is then never pressed, and the
    // watchdog has to end the dialog.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0]->text(), "     2 SOUTH");
    EXPECT_EQ(widget<QListWidget>(dlg, kAreas)->item(0)->text(), "Central");
    EXPECT_EQ(widget<QComboBox>(dlg, kKind)->currentText(), "Line");
    EXPECT_EQ(widget<QComboBox>(dlg, kCase)->itemText(0), "Alpha");
    EXPECT_EQ(widget<QTabWidget>(dlg, kPages)->tabText(1), "Limits");
    EXPECT_EQ(widget<QLineEdit>(dlg, kSteps)->text(), "2");
    EXPECT_EQ(widget<QSlider>(dlg, kAlpha)->value(), 3);
    EXPECT_EQ(widget<QProgressBar>(dlg, kProgress)->value(), 60);
    // Looked up through the page and not the outer dialog, because the control belongs to the
    // page.
    auto* page_edit = qobject_cast<QLineEdit*>(DLG_WIDGET(page, kPageValue));
    ASSERT_NE(page_edit, nullptr);
    EXPECT_EQ(page_edit->text(), "0.001");
    // Creating the widgets and filling them with the stored values must not look like user input,
    // so no callback may have fired yet.
    EXPECT_TRUE(events.empty());

    // The user's actions, through the widgets.
    name->setFocus();
    // Puts the cursor at the end with nothing selected, so that typing " 14" extends "IEEE" to
    // "IEEE 14" and does not replace it.
    name->end(false);
    type_keys(name, " 14");
    widget<QCheckBox>(dlg, kDetail)->click();
    widget<QRadioButton>(dlg, kModeB)->click();
    // Qt's row 2 is the third entry, "     3 EAST".
    widget<QListWidget>(dlg, kBuses)->setCurrentRow(2);
    auto* areas = widget<QListWidget>(dlg, kAreas);
    areas->item(0)->setSelected(true);
    key(widget<QComboBox>(dlg, kKind), Qt::Key_Down);
    widget<QTabWidget>(dlg, kPages)->setCurrentIndex(1);
    // Turns "0.001" into "0.0015". The page's controls have no callbacks, so this leaves no entry
    // in the event list.
    type_keys(page_edit, "5");
    auto* steps = widget<QLineEdit>(dlg, kSteps);
    // With everything selected, the typed 4 replaces the 2. The down arrow then has to step from 4
    // to 3; stepping from the old stored value would give 1.
    steps->selectAll();
    type_keys(steps, "4");  // the arrows start from the typed number
    DLG_WIDGET(dlg, kStepsSpin)->findChild<QToolButton*>("down")->click();
    widget<QSlider>(dlg, kAlpha)->setValue(8);
    widget<QPushButton>(dlg, IDOK)->click();
  });
  const Watchdog watchdog(dlg);
  EXPECT_EQ(DLG_MODAL(dlg, status), IDOK);
  EXPECT_TRUE(acted);
  EXPECT_EQ(status, 0);

  // The same values read back as in the headless form.
  EXPECT_EQ(text_of(dlg, kName), "IEEE 14");
  EXPECT_TRUE(check_of(dlg, kDetail));
  EXPECT_FALSE(check_of(dlg, kModeA));
  EXPECT_TRUE(check_of(dlg, kModeB));
  EXPECT_EQ(text_of(dlg, kBuses), "     3 EAST");
  EXPECT_EQ(text_of(dlg, kAreas), "Central");
  EXPECT_EQ(text_of(dlg, kKind), "Transformer");
  EXPECT_EQ(int_of(dlg, kPages), 2);
  EXPECT_EQ(text_of(page, kPageValue), "0.0015");
  EXPECT_EQ(int_of(dlg, kStepsSpin), 3);
  EXPECT_EQ(text_of(dlg, kSteps), "3");
  EXPECT_EQ(int_of(dlg, kAlpha), 8);
  // The comparison is exact, so an extra event, a missing one or a changed order fails. Mode A
  // losing its mark when mode B is clicked adds no event of its own.
  const std::vector<std::string> expected = {
      "101:5", "101:5", "101:5",  // one CHANGE per key
      "101:7",                    // the edit loses the focus to the check box
      "104:2", "107:2", "108:4", "109:4", "110:4",
      "110:7",                    // the combo box loses it to the tab control
      "112:4",
      "113:5", "114:6",           // the buddy typed into, then the arrow
      "113:7", "115:6",           // the buddy loses the focus to the track bar
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(DLG_WIDGET(dlg, kName), nullptr);  // the window is gone
}

// A dialog sizes to its content, whatever the font: the caption fits the
// window's width, and a combo box in a narrow column shows its whole entry,
// its first character included, in an editable box as in a list.
TEST_F(QtFormTest, CaptionAndComboEntriesFitTheirWidgets) {
  DialogTemplate t;
  t.resource = 9901;
  t.caption = "Time Domain Simulation Execution Controls";
  t.controls.push_back(DLG_CONTROL(10, ControlKind::STATIC_TEXT, "Bus", 0, 0));
  t.controls.push_back(DLG_CONTROL(11, ControlKind::COMBO_BOX, "", 1, 0, DLG_SELF, DLG_STYLE_EDITABLE));
  t.controls.push_back(DLG_CONTROL(12, ControlKind::COMBO_BOX, "", 2, 0));
  t.controls.push_back(DLG_CONTROL(IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 3, 0));
  Dialog dlg;
  int status = 0;
  DLG_INIT(dlg, t, status);
  ASSERT_EQ(status, 0);
  // The leading blanks are part of the entries and count towards their width. The second entry has
  // a run of wide letters and is the one selected below, so the editable box must show it in full.
  const std::vector<std::string> names = {"     1  Bus 1 HV GENERATION", " 12345  WWWWWWWWWWWW MMMM", "     9  Bus 9 LV"};
  for (int id : {11, 12})
    for (const std::string& n : names) DLG_LIST_ADD(dlg, id, n, status);
  DLG_SET_INT(dlg, 11, 2, status);
  DLG_SET_INT(dlg, 12, 2, status);
  DLG_SET_CALLBACK(dlg, IDCANCEL, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { DLG_EXIT(d, IDCANCEL); }, status);
  QTimer::singleShot(0, [&] {
    // Lets pending layout work finish, as the widths measured below are final only after that.
    QApplication::processEvents();
    auto* window = qobject_cast<QDialog*>(DLG_WIDGET(dlg, DLG_SELF));
    ASSERT_NE(window, nullptr);
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    // Asks for the caption's width plus three title font heights as room beside the text: a
    // caption 300 pixels wide in a font 16 pixels high needs a window of at least 348.
    EXPECT_GE(window->width(), title.horizontalAdvance(window->windowTitle()) + 3 * title.height());
    for (int id : {11, 12}) {
      auto* box = widget<QComboBox>(dlg, id);
      ASSERT_NE(box, nullptr);
      QStyleOptionComboBox opt;
      opt.initFrom(box);
      // initFrom copies only the general widget state, so the editable flag is set by hand; the
      // style may place the edit field differently for the two kinds of box.
      opt.editable = box->isEditable();
      // The part of the box left for text, without frame and arrow. Comparing with the whole box's
      // width would accept entries that the arrow covers.
      const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
      for (int i = 0; i < box->count(); ++i)
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->itemText(i)), field.width())
            << id << ": " << box->itemText(i).toStdString();
      // Only an editable combo box has a line edit; for control 12 this is null.
      if (box->lineEdit() != nullptr) {
        // The whole text in sight: the field does not scroll it.
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->lineEdit()->text()), box->lineEdit()->width());
      }
    }
    DLG_EXIT(dlg, IDCANCEL);
  });
  const Watchdog watchdog(dlg);
  EXPECT_EQ(DLG_MODAL(dlg, status), IDCANCEL);
}

// A dialog of `rows` fields (ids 100 on) with a combo box below them and the
// default button either beside the first field (where it scrolls with the
// fields) or at the dialog's foot beside Cancel.
DialogTemplate many_fields_template(int rows, bool default_at_foot) {
  DialogTemplate t;
  t.resource = 9903;
  t.caption = "Many Fields";
  // Ids run from 100 to 99 + rows, so a dialog of three rows has the fields 100, 101 and 102.
  for (int r = 0; r < rows; ++r) t.controls.push_back(DLG_CONTROL(100 + r, ControlKind::EDIT, "", r, 0));
  t.controls.push_back(DLG_CONTROL(20, ControlKind::COMBO_BOX, "", rows, 0));
  // With three rows, the foot is row 4, below the combo box in row 3: the default button takes
  // column 0 there and Close column 1. Otherwise the button stands in row 0, column 1, and scrolls
  // with the fields.
  t.controls.push_back(DLG_CONTROL(IDOK, ControlKind::PUSH_BUTTON, "Save As", default_at_foot ? rows + 1 : 0,
                                   default_at_foot ? 0 : 1, DLG_SELF, DLG_STYLE_DEFAULT_BUTTON));
  t.controls.push_back(DLG_CONTROL(IDCANCEL, ControlKind::PUSH_BUTTON, "Close", rows + 1, 1));
  return t;
}

// Enter in a field presses the default button only where the user sees it:
// not when it is hidden, nor when it has scrolled out of sight in a dialog
// taller than the screen. A dialog taller than the screen keeps its foot's
// buttons in sight under its scrolled controls.
TEST_F(QtFormTest, EnterPressesOnlyADefaultButtonInSight) {
  // Enough rows to overflow any screen: each field is taken to be at least one text line high, so
  // 800 usable pixels and a font of 16 give 58 rows, or at least 928 pixels. The lower limit of 1
  // prevents a division by zero.
  const int tall = 8 + QGuiApplication::primaryScreen()->availableGeometry().height() /
                           std::max(QFontMetrics(QApplication::font()).height(), 1);
  struct Case {
    const char* name;
    int rows;
    bool default_at_foot;
    bool hide_default;
    int enter_in;  // the control that has the focus when Enter is pressed
    bool pressed;
  };
  // The two tall cases differ only in where the default button stands, so the different outcomes
  // come from its being in sight or not.
  const Case cases[] = {
      {"short dialog, Enter in the combo box", 3, true, false, 20, true},
      {"short dialog, Enter in a field", 3, true, false, 101, true},
      {"short dialog, default button hidden", 3, true, true, 20, false},
      {"tall dialog, default button at the foot", tall, true, false, 20, true},
      {"tall dialog, default button scrolled away", tall, false, false, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog dlg;
    int status = 0;
    DLG_INIT(dlg, many_fields_template(c.rows, c.default_at_foot), status);
    ASSERT_EQ(status, 0);
    DLG_LIST_ADD(dlg, 20, "Bus", status);
    DLG_LIST_ADD(dlg, 20, "Branch", status);
    if (c.hide_default) DLG_SET_VISIBLE(dlg, IDOK, false, status);
    int pressed = 0;
    // The callback counts and does not close the dialog, so the count can be checked while the
    // window is still open.
    DLG_SET_CALLBACK(dlg, IDOK, DlgEvent::CLICKED, [&](Dialog&, int, DlgEvent) { ++pressed; }, status);
    QTimer::singleShot(0, [&] {
      QApplication::processEvents();
      auto* window = qobject_cast<QDialog*>(DLG_WIDGET(dlg, DLG_SELF));
      ASSERT_NE(window, nullptr);
      // The window and its foot's buttons on the screen's usable part.
      const QRect screen = window->screen()->availableGeometry();
      EXPECT_LE(window->height(), screen.height()) << c.rows << " rows";
      auto* close = widget<QPushButton>(dlg, IDCANCEL);
      ASSERT_NE(close, nullptr);
      EXPECT_TRUE(screen.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())));
      // The geometry check above would also pass for a button that is covered or clipped by its
      // parent; the visible region shows that its centre can really be seen.
      EXPECT_TRUE(close->visibleRegion().contains(close->rect().center()));
      QWidget* field = DLG_WIDGET(dlg, c.enter_in);
      ASSERT_NE(field, nullptr);
      field->setFocus();
      // The focus on the last row scrolls the first rows away, as a user's Tab does.
      if (auto* area = window->findChild<QScrollArea*>()) area->ensureWidgetVisible(field);
      // The scrolling must have taken effect before Enter arrives, since the outcome depends on
      // what is in sight at that moment.
      QApplication::processEvents();
      key(field, Qt::Key_Return);
      EXPECT_EQ(pressed, c.pressed ? 1 : 0);
      DLG_EXIT(dlg, IDCANCEL);
    });
    const Watchdog watchdog(dlg);
    DLG_MODAL(dlg, status);
  }
}

// Escape and the window's close box must both arrive as a click on Cancel. Escape brings the count
// to 1 and the callback leaves the dialog open; closing the window brings it to 2, and the
// callback then ends the dialog.
TEST_F(QtFormTest, CloseBoxAndEscapeActAsCancel) {
  Dialog dlg;
  int status = 0;
  DLG_INIT(dlg, ALL_CONTROLS_TEMPLATE(), status);
  int asked = 0;
  DLG_SET_CALLBACK(dlg, IDCANCEL, DlgEvent::CLICKED, [&](Dialog& d, int, DlgEvent) {
    if (++asked == 2) DLG_EXIT(d, IDCANCEL);  // the first time the user keeps the dialog
  }, status);
  QTimer::singleShot(0, [&] {
    auto* window = qobject_cast<QDialog*>(DLG_WIDGET(dlg, DLG_SELF));
    ASSERT_NE(window, nullptr);
    key(window, Qt::Key_Escape);
    EXPECT_TRUE(DLG_IS_OPEN(dlg));
    window->close();
  });
  const Watchdog watchdog(dlg);
  EXPECT_EQ(DLG_MODAL(dlg, status), IDCANCEL);
  EXPECT_EQ(asked, 2);
}

TEST_F(QtFormTest, ModelessDialogStaysUntilClosedAndFollowsCodeChanges) {
  Dialog dlg;
  int status = 0;
  DLG_INIT(dlg, ALL_CONTROLS_TEMPLATE(), status);
  bool destroyed = false;
  DLG_SET_CALLBACK(dlg, DLG_SELF, DlgEvent::DESTROY, [&](Dialog&, int, DlgEvent) { destroyed = true; }, status);
  // Returns while the window stays shown, so the checks follow in line and need no timer.
  DLG_MODELESS(dlg, status);
  ASSERT_EQ(status, 0);
  QWidget* window = DLG_WIDGET(dlg, DLG_SELF);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // Changes made by code while the window shows fire nothing, though the widgets follow them.
  int fired = 0;
  for (const auto& c : dlg.state().tpl.controls) {
    for (DlgEvent e : {DlgEvent::CLICKED, DlgEvent::SEL_CHANGE, DlgEvent::CHANGE, DlgEvent::VALUE_CHANGE,
                       DlgEvent::KILL_FOCUS}) {
      // Cancel gets no callback, so that the click at the end still closes the dialog by its
      // default action.
      if (c.id != IDCANCEL) DLG_SET_CALLBACK(dlg, c.id, e, [&fired](Dialog&, int, DlgEvent) { ++fired; }, status);
    }
  }
  for (const char* p : {"General", "Limits"}) DLG_LIST_ADD(dlg, kPages, p, status);
  DLG_LIST_ADD(dlg, kCase, "base", status);
  DLG_LIST_ADD(dlg, kAreas, "north", status);
  // The focus goes to the name field and later on to the case box, so a loss of focus caused by
  // code is among the changes that must fire nothing.
  DLG_SET_FOCUS(dlg, kName, status);
  DLG_SET_TEXT(dlg, kName, "typed by code", status);
  DLG_SET_INT(dlg, kPages, 2, status);
  DLG_SET_INT(dlg, kAlpha, 9, status);
  DLG_SET_TEXT(dlg, kCase, "base", status);
  DLG_LIST_SET_SELECTED(dlg, kAreas, 1, true, status);
  DLG_SET_CHECK(dlg, kModeB, true, status);
  DLG_SET_FOCUS(dlg, kCase, status);
  // Thousands of items filled one by one show at the next turn of the loop.
  DLG_LIST_SET_COUNT(dlg, kBuses, 3000, status);
  // Item i is Qt's row i - 1, so "bus 3000" is looked for in row 2999 below.
  for (int i = 1; i <= 3000; ++i) DLG_LIST_SET_ITEM(dlg, kBuses, i, "bus " + std::to_string(i), status);
  DLG_SET_INT(dlg, kBuses, 3000, status);
  DLG_SET_ENABLE(dlg, kApply, false, status);
  ASSERT_EQ(status, 0);
  // Gives the delayed list filling its turn, and also any queued callback, which makes the zero
  // count below meaningful.
  QCoreApplication::processEvents();
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(widget<QLineEdit>(dlg, kName)->text(), "typed by code");
  EXPECT_EQ(widget<QTabWidget>(dlg, kPages)->currentIndex(), 1);
  EXPECT_EQ(widget<QSlider>(dlg, kAlpha)->value(), 9);
  EXPECT_EQ(widget<QComboBox>(dlg, kCase)->currentText(), "base");
  EXPECT_TRUE(widget<QListWidget>(dlg, kAreas)->item(0)->isSelected());
  EXPECT_TRUE(widget<QRadioButton>(dlg, kModeB)->isChecked());
  EXPECT_FALSE(widget<QRadioButton>(dlg, kModeA)->isChecked());
  EXPECT_TRUE(widget<QListWidget>(dlg, kBuses)->item(2999)->isSelected());
  EXPECT_EQ(widget<QListWidget>(dlg, kBuses)->count(), 3000);
  EXPECT_EQ(widget<QListWidget>(dlg, kBuses)->item(2999)->text(), "bus 3000");
  EXPECT_FALSE(DLG_WIDGET(dlg, kApply)->isEnabled());
  widget<QPushButton>(dlg, IDCANCEL)->click();
  // Checked before events are processed again: by the time the click returns, the dialog is
  // closed, DESTROY has fired and its widgets can no longer be looked up.
  EXPECT_FALSE(DLG_IS_OPEN(dlg));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(DLG_WIDGET(dlg, DLG_SELF), nullptr);
  QCoreApplication::processEvents();
}

TEST_F(QtFormTest, TabPageReplacedByAnotherShowsOnlyTheNewOne) {
  Dialog dlg;
  Dialog first;
  Dialog second;
  int status = 0;
  DLG_INIT(dlg, ALL_CONTROLS_TEMPLATE(), status);
  DLG_INIT(first, PAGE_TEMPLATE(), status);
  DLG_INIT(second, PAGE_TEMPLATE(), status);
  DLG_LIST_ADD(dlg, kPages, "Only", status);
  DLG_TAB_ATTACH_PAGE(dlg, kPages, 1, first, status);
  DLG_MODELESS(dlg, status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(DLG_WIDGET(first, kPageValue), nullptr);
  // Attaching to a tab that already has a page, in an open window, must close the old page and
  // build the new one at once.
  DLG_TAB_ATTACH_PAGE(dlg, kPages, 1, second, status);
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(DLG_IS_OPEN(first));
  EXPECT_EQ(DLG_WIDGET(first, kPageValue), nullptr);
  auto* edit = qobject_cast<QLineEdit*>(DLG_WIDGET(second, kPageValue));
  ASSERT_NE(edit, nullptr);
  // Qt objects released with deleteLater stay alive until this event is delivered. Sending it here
  // lets the count of line edits below see only what remains.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* tabs = widget<QTabWidget>(dlg, kPages);
  EXPECT_TRUE(tabs->widget(0)->isAncestorOf(edit));
  EXPECT_EQ(tabs->widget(0)->findChildren<QLineEdit*>().size(), 1);  // the first page's field is gone
  // Closing the outer dialog must also close the page attached to it.
  DLG_EXIT(dlg, IDOK);
  EXPECT_FALSE(DLG_IS_OPEN(second));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The worker blocks inside MESSAGE_BOX until the GUI thread shows the box and has an answer. While
// the GUI thread sleeps, the call must wait and not return with a default.
TEST_F(QtFormTest, BoxFromWorkerWhileGuiIsBusyIsShownAndAnswered) {
  std::atomic<bool> done{false};
  BoxAnswer answer = BoxAnswer::OK;
  std::thread worker([&] {
    answer = MESSAGE_BOX(BoxKind::QUESTION_YESNO, "Confirm Data Overwrite", "  Current data will be lost.  ");
    // Set after the answer is stored, so the GUI thread stops waiting only when there is one.
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the GUI thread is busy
  EXPECT_FALSE(done);
  QString seen_caption;
  QString seen_text;
  QTimer poll;
  // Looks every 20 milliseconds for the box, as the moment it appears is not known. The timer
  // fires only while GUI_WAIT_WHILE below processes events.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen_caption = box->windowTitle();
    seen_text = box->text();
    box->button(QMessageBox::Yes)->click();
  });
  poll.start(20);
  GUI_WAIT_WHILE([&] { return !done; });
  poll.stop();
  // Must follow the wait: joining earlier would stop the GUI thread from showing the box the
  // worker is waiting for, and both would hang.
  worker.join();
  EXPECT_EQ(answer, BoxAnswer::YES);
  EXPECT_EQ(seen_caption, "Confirm Data Overwrite");
  // Trailing blanks are cut from the text while the two leading ones stay.
  EXPECT_EQ(seen_text, "  Current data will be lost.");
  const auto boxes = BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].answer, BoxAnswer::YES);
}

// Each box kind shows its icon and its buttons; the answer is the button pressed.
TEST_F(QtFormTest, BoxKindsShowTheirIconAndButtons) {
  const struct {
    BoxKind kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    BoxAnswer answer;
  } cases[] = {
      {BoxKind::ERROR, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, BoxAnswer::OK},
      {BoxKind::WARNING, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, BoxAnswer::OK},
      {BoxKind::INFORMATION, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, BoxAnswer::OK},
      {BoxKind::QUESTION_OK, QMessageBox::Question, QMessageBox::Ok, QMessageBox::Ok, BoxAnswer::OK},
      {BoxKind::QUESTION_YESNO, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
       BoxAnswer::YES},
      {BoxKind::QUESTION_YESNOCANCEL, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Cancel, BoxAnswer::CANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Starts from a value no case expects, so a box that was never seen fails the icon check.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      icon = box->icon();
      buttons = box->standardButtons();
      QAbstractButton* b = box->button(c.press);
      // If the expected button is missing, the first one present is pressed instead, so the case
      // fails on its comparisons and does not wait forever in the box.
      if (b == nullptr) b = box->buttons().value(0);
      if (b != nullptr) b->click();
    });
    poll.start(20);
    EXPECT_EQ(MESSAGE_BOX(c.kind, "Caption", "text"), c.answer);
    poll.stop();
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
  }
}

TEST_F(QtFormTest, StatusBarShowsTextsSetFromAnyThread) {
  QStatusBar bar;
  // Set before a status bar is bound, to show that the binding brings over texts that are already
  // stored. Pane n is the label at index n - 1.
  STATUS_BAR_SET_TEXT(2, "NTW: None");
  qtform::STATUS_BAR_BIND(&bar);
  const auto labels = bar.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 3);
  EXPECT_EQ(labels[1]->text(), "NTW: None");
  std::thread worker([] { STATUS_BAR_SET_TEXT(1, "Simulation Completed "); });
  worker.join();
  // The join only proves that the worker's call has returned. The label changes on the GUI thread,
  // so events are processed until the text arrives.
  GUI_WAIT_WHILE([&] { return labels[0]->text().isEmpty(); });
  // The trailing blank is kept here, unlike in a message box.
  EXPECT_EQ(labels[0]->text(), "Simulation Completed ");
}

TEST_F(QtFormTest, MdiSubWindowsAreRegisteredActivatedAndClosed) {
  // Removes windows that are still registered, since the checks below compare the whole list.
  for (WindowId id : MDI_CHILDREN()) MDI_CHILD_REMOVE(id);
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  int refreshed = 0;
  MdiChildHooks hooks;
  hooks.refresh = [&] { ++refreshed; };
  hooks.close = [] {};  // the message window stays
  const WindowId msg = qtform::MDI_ADD_SUBWINDOW(&area, new QPlainTextEdit, "MDITxt", "Message Window", hooks);
  // Without hooks of its own this window takes the defaults: it adds nothing to the refresh count
  // and closes with MDI_CLOSE_ALL.
  const WindowId plot = qtform::MDI_ADD_SUBWINDOW(&area, new QLabel("plot"), "PlotClass", "Plot 1", {});
  EXPECT_EQ(MDI_CHILDREN(), (std::vector<WindowId>{msg, plot}));
  area.setActiveSubWindow(area.subWindowList().at(0));
  EXPECT_EQ(MDI_ACTIVE(), msg);
  MDI_REFRESH_ALL();
  EXPECT_EQ(refreshed, 1);
  MDI_CLOSE_ALL();
  QCoreApplication::processEvents();
  // A closed window may be deleted only later, so its deletion is carried out before the registry
  // is read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(MDI_CHILDREN("PlotClass").empty());  // closed by the default hook
  EXPECT_EQ(MDI_CHILDREN(), (std::vector<WindowId>{msg}));  // its own hook kept it
  // Closing through Qt bypasses the hook that kept the message window, and its registration must
  // go along with it.
  area.closeAllSubWindows();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(MDI_CHILDREN().empty());
}

}  // namespace
}  // namespace kelvora::ui::testing
