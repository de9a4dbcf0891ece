#pragma once
// Shared set-up of the shell tests: a scratch settings file, the headless
// form attached to the test thread, the IEEE 14-bus case as a file the
// openers read, and waits for the run slot.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../files/ieee14_case.h"
#include "../fixtures/ieee14_machines.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "platform/settings/settings.h"
#include "platform/threads/threads.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "services/prm_file.h"
#include "services/script_text.h"
#include "shell/commands.h"
#include "files/file_names.h"
#include "shell/run.h"
#include "network/groups/area.h"

namespace kelvora::shelltest {

inline std::filesystem::path scratch_dir() {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_shell_tests_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The IEEE 14-bus case from the public common-format file, written once as
// a network file by the case-file writer, flat start.
inline std::string ieee14_network_file() {
  static std::string path;
  if (!path.empty()) return path;
  int status = 0;
  filestest::build_ieee14(status);
  NETWORK_BUILD_AFTER_READ(status);
  const std::string file = (scratch_dir() / "ieee14.ntw").string();
  CASE_FILE_SAVE(status, file);
  if (status == 0) path = file;
  int freed = 0;
  NETWORK_FREE_ALL(freed);
  FILE_NAMES_CLEAR();
  return path;
}

inline bool line_shown(const std::string& needle) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

inline bool box_shown(const std::string& caption, const std::string& text) {
  for (const ui::BoxRecord& b : ui::BOXES_SHOWN())
    if (b.caption == caption && b.text.find(text) != std::string::npos) return true;
  return false;
}

// Runs queued calls of the run thread until the slot is free again.
inline void wait_for_run_end() {
  ui::GUI_WAIT_WHILE([] { return threads::RUN_SLOT_BUSY(); });
  threads::RUN_SLOT_JOIN();
}

// Opens a file through the frame's file input, as the File menu does.
inline void open_file(const std::string& file) {
  INPUT_FILE_SET(file);
  ASSERT_NE(FILE_INPUT_START(), 0);
  wait_for_run_end();
}

using testdata::kIeee14ClassicalMachines;

// The IEEE 14-bus network file, then the classical machines from a dynamic data file.
inline void open_ieee14_with_classical_machines() {
  ASSERT_NO_FATAL_FAILURE(open_file(ieee14_network_file()));
  const auto dyn = scratch_dir() / "classical.dyn";
  std::ofstream(dyn) << kIeee14ClassicalMachines;
  ASSERT_NO_FATAL_FAILURE(open_file(dyn.string()));
  ASSERT_TRUE(FILE_KIND_LOADED("DYN"));
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::SET_SETTINGS_FILE(scratch_dir() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini"));
    std::filesystem::remove(settings::SETTINGS_FILE());
    ui::GUI_THREAD_ATTACH();
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_ANSWERS_CLEAR();
    ui::MSGWIN_CLEAR();
    RUN_PERMIT_FLAG.store(L_FALSE);
    RUN_STOP_FLAG.store(L_FALSE);
    RUN_HOLD_FLAG.store(L_FALSE);
    FRAME_HOOKS_SET(FrameHooks{});
    // The run parameters as the frame's creation leaves them.
    int prm = 0;
    PRM_FILE_READ(prm);
    ui::MSGWIN_CLEAR();
    // Every test starts without a case.
    int freed = 0;
    NETWORK_FREE_ALL(freed);
    AREA_RESET_ALL();  // the area table and its interchange flag are kept apart from the freed tables
    FILE_NAMES_CLEAR();
    RECENT_FILES_LOAD();
    // No script text that a test before left unsaved.
    SCRIPT_TEXT_RESET();
  }
  void TearDown() override {
    wait_for_run_end();
    ui::GUI_THREAD_DETACH();
    FRAME_HOOKS_SET(FrameHooks{});
  }
};

}  // namespace kelvora::shelltest
