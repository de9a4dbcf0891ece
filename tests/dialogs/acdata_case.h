#pragma once
// Shared set-up of the AC Data dialog tests: the IEEE 14-bus case written
// once as a network file and read afresh for every case, the case written
// back as text for comparisons, script lines, and the dialog run headless.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../files/ieee14_case.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dialogs/network/acdata.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files/file_names.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "script/script.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"

namespace kelvora::acdatatest {

inline std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_dialogs_tests_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

// The IEEE 14-bus case as a network file, written once.
inline const std::string& ieee14_file() {
  static std::string path;
  if (!path.empty()) return path;
  int status = 0;
  PRM_SET_DEFAULTS();
  filestest::build_ieee14(status);
  NETWORK_BUILD_AFTER_READ(status);
  const std::string file = scratch("ieee14.ntw").string();
  CASE_FILE_SAVE(status, file);
  if (status == 0) path = file;
  return path;
}

// Reads the case file afresh (nothing asked: no case is loaded first).
inline void load_case() {
  const std::string& file = ieee14_file();
  ASSERT_FALSE(file.empty());
  int freed = 0;
  NETWORK_FREE_ALL(freed);
  FILE_KINDS_CLEAR();
  bool network_read = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network_read, true), 0);
  ASSERT_TRUE(network_read);
}

// The case file's text with `edit` applied to it, read as the loaded case.
inline void load_edited_case(const std::function<void(std::string& text)>& edit) {
  std::ifstream in(ieee14_file());
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  edit(text);
  const std::string file = scratch("edited.ntw").string();
  {
    std::ofstream out(file);
    out << text;
  }
  int freed = 0;
  NETWORK_FREE_ALL(freed);
  FILE_KINDS_CLEAR();
  bool network_read = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network_read, true), 0);
  ASSERT_TRUE(network_read);
}

// Puts a line before the first line that holds `marker`.
inline void insert_before(std::string& text, const std::string& marker, const std::string& line) {
  std::size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos) << marker;
  at = text.rfind('\n', at);
  text.insert(at + 1, line + "\n");
}

// Replaces the whole line that begins with `start`.
inline void replace_line(std::string& text, const std::string& start, const std::string& line) {
  const std::size_t at = text.find("\n" + start);
  ASSERT_NE(at, std::string::npos) << start;
  const std::size_t end = text.find('\n', at + 1);
  text.replace(at + 1, end - at - 1, line);
}

inline bool message_line_shown(const std::string& needle) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

// The loaded case as the network file writes it, without its heading lines.
inline std::string case_text() {
  const std::string file = scratch("snapshot.ntw").string();
  int status = 0;
  CASE_FILE_SAVE(status, file);
  EXPECT_EQ(status, 0);
  std::ifstream in(file);
  std::string line, text;
  int n = 0;
  while (std::getline(in, line))
    if (++n > 3) text += line + "\n";
  return text;
}

// One script line through the interpreter, then the network build a file read ends with.
inline int script(const std::string& line) {
  std::string padded = line;
  const int length = static_cast<int>(padded.size());
  padded.resize(256, ' ');
  int status = 0, kind = 0;
  SCRIPT_EXEC_LINE(status, kind, length, 1, padded);
  int built = 0;
  NETWORK_BUILD_AFTER_READ(built);
  return status != 0 ? status : built;
}

// Opens the dialog with the request and runs `actions` on it once it is shown.
inline void run_dialog(DATA_DIALOG_REQUEST& request, std::function<void(ui::Dialog& frame)> actions) {
  ui::HEADLESS_DIALOG_SCRIPT(acdata_res::FRAME, [actions](ui::Dialog& d) { actions(d); });
  ACDATA_DIALOG_OPEN(request);
}

inline DATA_DIALOG_REQUEST on_bus(int bus, int page, int bus2 = 0, const char* id = "  ") {
  DATA_DIALOG_REQUEST r;
  r.bus = EXTNUM{bus, 0};
  r.bus2 = EXTNUM{bus2, 0};
  r.origin = DLG_ORIGIN_ELEMENT;
  r.first_page = page;
  r.id = id;
  return r;
}

// The lines where two case texts differ, for a short failure message.
inline std::string case_diff(const std::string& got, const std::string& expected) {
  std::istringstream a(got), b(expected);
  std::string la, lb, out;
  int n = 0;
  while (true) {
    const bool ga = static_cast<bool>(std::getline(a, la));
    const bool gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) break;
    ++n;
    if (la != lb) out += "line " + std::to_string(n) + "\n  got:      " + la + "\n  expected: " + lb + "\n";
    if (!ga) la.clear();
    if (!gb) lb.clear();
  }
  return out;
}
#define EXPECT_SAME_CASE(got, expected) EXPECT_TRUE((got) == (expected)) << case_diff(got, expected)
#define EXPECT_CASE_CHANGED(got, before) EXPECT_FALSE((got) == (before)) << "the case did not change"

inline bool box_shown(const std::string& text) {
  for (const ui::BoxRecord& b : ui::BOXES_SHOWN())
    if (b.text == text) return true;
  return false;
}

class AcdataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's own settings, whatever an earlier test left.
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ui::HEADLESS_ANSWERS_CLEAR();
    DIALOG_OPEN_FLAG.store(L_FALSE);
    load_case();
  }
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ui::HEADLESS_ANSWERS_CLEAR();
  }
};

// Types a field's text on a page as the user does.
inline void type(ui::Dialog& d, int id, const std::string& text) {
  int s = 0;
  ui::DLG_USER_EDIT(d, id, text, s);
  EXPECT_EQ(s, 0) << "field " << id;
}
inline void click(ui::Dialog& d, int id) {
  int s = 0;
  ui::DLG_USER_CLICK(d, id, s);
  EXPECT_EQ(s, 0) << "control " << id;
}
// What the user does on a page: a field typed, or a box clicked.
struct Edit {
  int id;
  std::string text;
  bool click = false;
};
inline Edit clicked(int id) { return Edit{id, "", true}; }
inline void perform(ui::Dialog& page, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) {
    if (e.click) {
      click(page, e.id);
    } else {
      type(page, e.id, e.text);
    }
  }
}

inline std::string text_of(const ui::Dialog& d, int id) {
  int s = 0;
  std::string t;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}

}  // namespace kelvora::acdatatest
