#pragma once
// The Find box of a table window (report tables, all models) as its request
// opens it: Down, whole word, "Match case" unticked and greyed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

namespace kelvora::testing_gui {

inline void EXPECT_FIND_BOX_AS_REQUESTED(const QWidget* window) {
  struct Box {
    const char* text;
    bool checked;
    bool enabled;
  };
  const Box boxes[] = {{"Match &whole word only", true, true}, {"Match &case", false, false}, {"&Down", true, true},
                       {"&Up", false, true}};
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.text);
    QAbstractButton* found = nullptr;
    for (QDialog* d : window->findChildren<QDialog*>())
      for (QAbstractButton* button : d->findChildren<QAbstractButton*>())
        if (button->text() == b.text) found = button;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->isChecked(), b.checked);
    EXPECT_EQ(found->isEnabled(), b.enabled);
  }
}

}  // namespace kelvora::testing_gui
