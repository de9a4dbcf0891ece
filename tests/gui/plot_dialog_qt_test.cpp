// The plot definition dialog in its Qt form, driven through its widgets as a
// user does (clicks move the focus): after Add the form keeps what it shows,
// so a second Add stores the variable chosen next.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#ifdef KELVORA_HAVE_QTTEST
#include <QTest>
#endif

#include <functional>
#include <string>

#include "../fixtures/qt_app.h"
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

// The combo box whose items include one starting with prefix (after blanks).
QComboBox* combo_with(QDialog* dlg, const QString& prefix) {
  return widget_of<QComboBox>(dlg, [&](QComboBox* c) {
    for (int i = 0; i < c->count(); ++i)
      if (c->itemText(i).trimmed().startsWith(prefix)) return true;
    return false;
  });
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
    QTimer::singleShot(20000, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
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

}  // namespace
}  // namespace kelvora
