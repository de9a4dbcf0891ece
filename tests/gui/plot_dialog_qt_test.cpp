// The plot definition dialog in its Qt form, driven through its widgets as a
// user does (clicks move the focus): after Add the form keeps what it shows,
// so a second Add stores the variable chosen next.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QAbstractItemView>
#include <QAbstractButton>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#ifdef KELVORA_HAVE_QTTEST
#include <QTest>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../fixtures/qt_app.h"
#include "gui/frame.h"
#include "shell/menu_ids.h"
#include "../shell/shell_test_support.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/ui/qt/qt_form.h"
#include "plots/plot_list.h"
#include "shell/plot_dialog.h"

namespace kelvora {
namespace {

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

template <class W>
W* widget_of(QDialog* dlg, const std::function<bool(W*)>& is) {
  for (W* w : dlg->findChildren<W*>())
    if (is(w)) return w;
  return nullptr;
}

QPushButton* button(QDialog* dlg, const QString& text) {
  return widget_of<QPushButton>(dlg, [&](QPushButton* b) { return b->text() == text; });
}

// A user's click: the widget takes the focus first, as the mouse gives it.
void click(QWidget* w) {
  ASSERT_NE(w, nullptr);
#ifdef KELVORA_HAVE_QTTEST
  QTest::mouseClick(w, Qt::LeftButton);
#else
  w->setFocus(Qt::MouseFocusReason);
  if (auto* b = qobject_cast<QPushButton*>(w)) b->click();
#endif
  settle();
}

void choose(QComboBox* c, const QString& prefix) {
  ASSERT_NE(c, nullptr) << prefix.toStdString();
  c->setFocus(Qt::MouseFocusReason);
  settle();
  for (int i = 0; i < c->count(); ++i) {
    if (c->itemText(i).trimmed().startsWith(prefix)) {
      c->setCurrentIndex(i);
      emit c->activated(i);
      settle();
      return;
    }
  }
  ADD_FAILURE() << "no item " << prefix.toStdString();
}

class PlotDialogQt : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    testqt::ensure_qt_app();
    ui::qtform::QT_FORM_INSTALL();
    ShellTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(shelltest::open_ieee14_with_classical_machines());
    int status = 0;
    TRENDDEF_ALLOC(10, status);
    ASSERT_EQ(status, 0);
    PLT_ALLOC(5, status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    ShellTest::TearDown();
    ui::qtform::QT_FORM_UNINSTALL();
  }
  // Runs act on the dialog once it is shown, then closes it.
  static void with_dialog(const std::function<void(QDialog*)>& act) {
    bool acted = false;
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr) return;
      acted = true;
      settle();
      act(dlg);
      if (QPushButton* close = button(dlg, "Close")) close->click();
    });
    const testqt::ModalCloser closer(20000);
    PLOT_DIALOG_OPEN();
    EXPECT_TRUE(acted);
  }
};

TEST_F(PlotDialogQt, SecondAddStoresTheNextVariableAndTheFormKeepsItsChoices) {
  with_dialog([](QDialog* dlg) {
    // The left column's combo boxes in their order: source, Bus 1, Bus 2, variable.
    const QList<QComboBox*> combos = dlg->findChildren<QComboBox*>();
    ASSERT_GE(combos.size(), 4);
    QComboBox *source = combos[0], *bus1 = combos[1], *bus2 = combos[2], *variable = combos[3];
    ASSERT_NO_FATAL_FAILURE(choose(source, "BRA"));
    ASSERT_NO_FATAL_FAILURE(choose(bus1, "1 "));
    ASSERT_NO_FATAL_FAILURE(choose(bus2, "2 "));
    ASSERT_NO_FATAL_FAILURE(choose(variable, "1 "));
    const QString bus1_text = bus1->currentText(), bus2_text = bus2->currentText();
    click(button(dlg, "Add to Internal Variable List >>"));
    ASSERT_EQ(TRENDDEF_COUNT(), 1);
    // The form still shows what was added.
    EXPECT_EQ(bus1->currentText(), bus1_text);
    EXPECT_EQ(bus2->currentText(), bus2_text);
    EXPECT_TRUE(bus2->isEnabled());
    EXPECT_TRUE(variable->currentText().trimmed().startsWith("1 ")) << variable->currentText().toStdString();
    for (QLabel* l : dlg->findChildren<QLabel*>()) EXPECT_NE(l->text(), "NA");

    ASSERT_NO_FATAL_FAILURE(choose(variable, "2 "));
    click(button(dlg, "Add to Internal Variable List >>"));
    ASSERT_EQ(TRENDDEF_COUNT(), 2);
    EXPECT_EQ(TRNDDEF(1).variable, 1);
    EXPECT_EQ(TRNDDEF(2).variable, 2);
    EXPECT_EQ(TRNDDEF(2).element1, TRNDDEF(1).element1);
    EXPECT_EQ(TRNDDEF(2).element2, TRNDDEF(1).element2);
    for (QLabel* l : dlg->findChildren<QLabel*>()) EXPECT_NE(l->text(), "NA");
  });
}

#ifdef KELVORA_HAVE_QTTEST
// A user's choice in a combo box: a click opens its list, then a click on
// the entry, or the arrow keys and Return, take it, so that Qt fires its
// signals in its own order.
bool by_mouse = true;
void pick(QComboBox* c, const QString& prefix) {
  ASSERT_NE(c, nullptr) << prefix.toStdString();
  ASSERT_TRUE(c->isEnabled()) << prefix.toStdString();
  int row = -1;
  for (int i = 0; i < c->count() && row < 0; ++i)
    if (c->itemText(i).trimmed().startsWith(prefix)) row = i;
  ASSERT_GE(row, 0) << "no item " << prefix.toStdString();
  QTest::mouseClick(c, Qt::LeftButton);
  settle();
  QAbstractItemView* list = c->view();
  ASSERT_TRUE(list->isVisible());
  if (by_mouse) {
    const QModelIndex at = list->model()->index(row, c->modelColumn(), list->rootIndex());
    list->scrollTo(at);
    const QPoint p = list->visualRect(at).center();
    QTest::mouseMove(list->viewport(), p);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, p);
  } else {
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < row; ++i) QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
  }
  settle();
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(c->currentIndex(), row);
}

// The user's work in the dialog: a bus-angle difference, then branch
// quantities added twice (the second time only the variable changed), then
// another branch, each chosen after switching the source.
void drive_two_kinds(QDialog* dlg) {
  const QList<QComboBox*> combos = dlg->findChildren<QComboBox*>();
  ASSERT_GE(combos.size(), 4);
  QComboBox *source = combos[0], *bus1 = combos[1], *bus2 = combos[2], *variable = combos[3];
  QPushButton* add = button(dlg, "Add to Internal Variable List >>");
  const auto labels_na = [&] {
    int n = 0;
    for (QLabel* l : dlg->findChildren<QLabel*>()) n += l->text() == "NA" ? 1 : 0;
    return n;
  };
  ASSERT_NO_FATAL_FAILURE(pick(source, "SM "));
  ASSERT_NO_FATAL_FAILURE(pick(bus1, ""));
  // Bus angle differences: a pair of buses and no variable.
  ASSERT_NO_FATAL_FAILURE(pick(source, "AA "));
  ASSERT_NO_FATAL_FAILURE(pick(bus1, "1 "));
  ASSERT_NO_FATAL_FAILURE(pick(bus2, "2 "));
  click(add);
  ASSERT_EQ(TRENDDEF_COUNT(), 1);
  EXPECT_EQ(labels_na(), 0);
  ASSERT_NO_FATAL_FAILURE(pick(source, "BRA"));
  ASSERT_NO_FATAL_FAILURE(pick(bus1, "1 "));
  ASSERT_NO_FATAL_FAILURE(pick(bus2, "2 "));
  ASSERT_NO_FATAL_FAILURE(pick(variable, "1 "));
  click(add);
  ASSERT_EQ(TRENDDEF_COUNT(), 2);
  EXPECT_EQ(labels_na(), 0);
  ASSERT_NO_FATAL_FAILURE(pick(variable, "2 "));
  click(add);
  ASSERT_EQ(TRENDDEF_COUNT(), 3);
  EXPECT_EQ(labels_na(), 0);
  ASSERT_NO_FATAL_FAILURE(pick(bus1, "2 "));
  ASSERT_NO_FATAL_FAILURE(pick(bus2, "3 "));
  ASSERT_NO_FATAL_FAILURE(pick(variable, "2 "));
  click(add);
  ASSERT_EQ(TRENDDEF_COUNT(), 4);
  EXPECT_EQ(labels_na(), 0);
}

// The dialog opened from the frame's Edit menu, its combo boxes used with the
// mouse and keys: a bus-angle difference, then branch quantities added twice
// (the second time only the variable changed), then another branch.
class PlotDialogFromMenu : public PlotDialogQt, public ::testing::WithParamInterface<bool> {};

TEST_P(PlotDialogFromMenu, AddsAfterSwitchingTheSourceKeepTheBusPairAndTheVariableChosen) {
  // Message boxes are answered (Yes to losing the case the fixture opened)
  // and kept: none may come from the dialog.
  QStringList boxes;
  QTimer boxes_closer;
  boxes_closer.setInterval(20);
  QObject::connect(&boxes_closer, &QTimer::timeout, [&boxes] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        boxes << box->text();
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (yes == nullptr) yes = box->button(QMessageBox::Ok);
        if (yes != nullptr) {
          yes->click();
        } else {
          box->close();
        }
      }
    }
  });
  boxes_closer.start();
  gui::Frame frame;
  frame.resize(1280, 800);
  frame.show();
  settle();
  // The case opened as the user opens it, through File > Open.
  std::string chosen = shelltest::ieee14_network_file();
  FRAME_HOOKS().file_open_dialog = [&chosen](std::string_view, std::string& name) {
    name = chosen;
    return true;
  };
  frame.menu_action(cmd::FILE_OPEN)->trigger();
  shelltest::wait_for_run_end();
  settle();
  const auto dyn = shelltest::scratch_dir() / "classical_from_menu.dyn";
  std::ofstream(dyn) << shelltest::kIeee14ClassicalMachines;
  chosen = dyn.string();
  frame.menu_action(cmd::FILE_OPEN)->trigger();
  shelltest::wait_for_run_end();
  settle();
  ASSERT_TRUE(FILE_KIND_LOADED("DYN"));
  boxes.clear();
  int status = 0;
  TRENDDEF_ALLOC(10, status);
  ASSERT_EQ(status, 0);
  QAction* item = frame.menu_action(cmd::EDIT_PLOTTINGS);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  // The dialog is driven once it shows, however long the frame takes to open it.
  bool acted = false;
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr || dlg->windowTitle() != "Time Domain Simulation Plotting Data" || acted) return;
    acted = true;
    look.stop();
    settle();
    drive_two_kinds(dlg);
    if (QPushButton* close = button(dlg, "Close")) close->click();
  });
  look.start();
  by_mouse = GetParam();
  const testqt::ModalCloser closer(30000);
  item->trigger();
  settle();
  boxes_closer.stop();
  EXPECT_TRUE(acted);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
  ASSERT_EQ(TRENDDEF_COUNT(), 4);
  EXPECT_EQ(TRNDDEF(1).element1.main, 1);
  EXPECT_EQ(TRNDDEF(1).element2.main, 2);
  EXPECT_EQ(TRNDDEF(2).variable, 1);
  EXPECT_EQ(TRNDDEF(3).variable, 2);
  EXPECT_EQ(TRNDDEF(2).element1.main, 1);
  EXPECT_EQ(TRNDDEF(2).element2.main, 2);
  EXPECT_EQ(TRNDDEF(3).element1, TRNDDEF(2).element1);
  EXPECT_EQ(TRNDDEF(3).element2, TRNDDEF(2).element2);
  EXPECT_EQ(TRNDDEF(4).variable, 2);
  EXPECT_EQ(TRNDDEF(4).element1.main, 2);
  EXPECT_EQ(TRNDDEF(4).element2.main, 3);
}

INSTANTIATE_TEST_SUITE_P(MouseAndKeys, PlotDialogFromMenu, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Mouse" : "Keys"; });
#endif

}  // namespace
}  // namespace kelvora
