#pragma once
// Puts the global state of the user-interface layer back between tests.

#include <gtest/gtest.h>

#include "core/run_flags.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"

namespace kelvora::ui::testing {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    GUI_THREAD_DETACH();
    BOXES_SHOWN_CLEAR();
    SET_BOX_OBSERVER({});
    HEADLESS_ANSWERS_CLEAR();
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    HEADLESS_DIALOGS_SHOWN_CLEAR();
    DIALOG_OPEN_FLAG.store(0);
    MSGWIN_CLEAR();
  }
};

}  // namespace kelvora::ui::testing
