#pragma once
// Shared set-up of the data-dialog tests: scratch files of this process, the
// small split case and the IEEE 14-bus case read from network files, the
// headless form, and totals of the case that every edit must keep.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../files/ieee14_case.h"
#include "core/msg_table.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_network.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "files/file_names.h"
#include "steady/dclink.h"

namespace kelvora::dlgtest {

inline std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_dialogs_tests_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

inline void spill(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Four buses. Bus 2 holds two parallel lines to bus 1, lines to buses 3 and
// 4, two generating units, two load units, a switched shunt of two block sets
// and the inverter end of the DC pole from bus 3.
inline constexpr const char* kSplitCase = R"( 1
 05/06/07        100.0
Split case
     1, 'ONE', 500.0, 3, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     2, 'TWO', 500.0, 2, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     3, 'THREE', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     4, 'FOUR', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
 0
     2, '1', 1, 1, 1, 50.0, 20.0, 0.0, 0.0, 0.0, 0.0, 1
     2, '2', 1, 1, 1, 30.0, 10.0, 0.0, 0.0, 0.0, 0.0, 1
     3, '1', 1, 1, 1, 100.0, 40.0, 0.0, 0.0, 0.0, 0.0, 1
 0
     1, '1', 0.0, 0.0, 999.0, -999.0, 1.0, 1, 100.0, 0.0, 0.0, 1.0, 1, 100.0, 2000.0, 0.0, 1
     2, '1', 60.0, 0.0, 50.0, -50.0, 1.0, 2, 100.0, 0.0, 0.0, 1.0, 1, 100.0, 200.0, 0.0, 1
     2, '2', 40.0, 0.0, 50.0, -50.0, 1.0, 2, 100.0, 0.0, 0.0, 1.0, 1, 100.0, 200.0, 0.0, 2
 0
     2, '1', 1, 1.05, 0.95, 2, 0.0, T, 2, 10.0, 1, 25.0
 0
     1, 2, '1', 0.01, 0.1, 0.0
     1, 2, '2', 0.01, 0.1, 0.0
     2, 3, '1', 0.01, 0.1, 0.0
     2, 4, '1', 0.01, 0.1, 0.0
     3, 4, '1', 0.01, 0.1, 0.0
 0
 0
 0
   1 ,  1,  1,  1,  25.0000,  1000.00,   500.00,     0.00,   0.0000,  25.00000
     3,    1, 15.00,  5.00,   0.0000,   5.0000,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00626,   0.0000
     2,    1, 18.00, 15.00, .0000E+00, .5000E+01,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00626,   0.0000
 0
 0
 0
 0
 0
)";

// Reads a network file as File > Open does; the status of the read.
inline int open_case(const std::filesystem::path& file) {
  bool network = false;
  return CASE_FILE_OPEN_NAMED(file.string(), network, true);
}

inline int open_split_case() {
  const auto file = scratch("split.ntw");
  spill(file, kSplitCase);
  return open_case(file);
}

// The IEEE 14-bus case of the public common-format file, written once as a
// network file and read from it.
inline std::filesystem::path ieee14_file() {
  static std::filesystem::path path;
  if (!path.empty()) return path;
  int status = 0;
  filestest::build_ieee14(status);
  NETWORK_BUILD_AFTER_READ(status);
  const auto file = scratch("ieee14.ntw");
  CASE_FILE_SAVE(status, file.string());
  if (status == 0) path = file;
  return path;
}

// What an edit of the bus structure must keep.
struct CaseTotals {
  int units = 0, loads = 0, branches = 0, poles = 0;
  double pgen = 0, qgen = 0, pload = 0, qload = 0, shunt_b = 0, branch_x = 0, branch_r = 0;
  bool operator==(const CaseTotals&) const = default;
};

inline CaseTotals case_totals(bool without_jumpers = true) {
  CaseTotals t;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    if (GENUNIT[u].BUS.main == 0) continue;
    ++t.units;
    t.pgen += GENUNIT[u].PGEN;
    t.qgen += GENUNIT[u].QGEN;
  }
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    if (LOADUNIT[u].BUS.main == 0) continue;
    ++t.loads;
    t.pload += LOADUNIT[u].PL;
    t.qload += LOADUNIT[u].QL;
  }
  for (int d = 1; d <= SHUNT_COUNT; ++d) {
    if (SHUNT[d].SHTBUS.main == 0) continue;
    for (int k = 0; k < SHUNT_SETS; ++k) t.shunt_b += SHUNT[d].NB[static_cast<std::size_t>(k)] * SHUNT[d].B[static_cast<std::size_t>(k)];
  }
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (IS_TRUE(BRANCH[b].MARK) || (without_jumpers && BRANCH[b].KIND == 9)) continue;
    ++t.branches;
    t.branch_r += BRANCH[b].G;
    t.branch_x += BRANCH[b].B;
  }
  t.poles = DCPOLE_COUNT();
  // Sums compared to 1e-9: rounding of the same numbers added in another order.
  for (double* v : {&t.pgen, &t.qgen, &t.pload, &t.qload, &t.shunt_b, &t.branch_x, &t.branch_r})
    *v = std::round(*v * 1e9) / 1e9;
  return t;
}

// The index of the first item of a list or combo whose text starts with prefix.
inline int item_starting(const ui::Dialog& d, int id, const std::string& prefix) {
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, id, s);
  for (int k = 1; k <= n; ++k) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, id, k, t, s);
    if (t.rfind(prefix, 0) == 0) return k;
  }
  ADD_FAILURE() << "no item " << prefix << " in control " << id;
  return 0;
}

// The items of a list or combo, without trailing blanks.
inline std::vector<std::string> list_items(const ui::Dialog& d, int id) {
  int s = 0;
  std::vector<std::string> out;
  const int n = ui::DLG_LIST_COUNT(d, id, s);
  for (int k = 1; k <= n; ++k) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, id, k, t, s);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out.push_back(t);
  }
  return out;
}

inline bool msg_line_shown(const std::string& needle) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

inline bool box_shown(const std::string& caption, const std::string& text) {
  for (const ui::BoxRecord& b : ui::BOXES_SHOWN())
    if (b.caption == caption && b.text == text) return true;
  return false;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    DSA_MESSAGES_INIT();
    ui::GUI_THREAD_ATTACH();
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_ANSWERS_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ui::HEADLESS_DIALOGS_SHOWN_CLEAR();
    ui::MSGWIN_CLEAR();
    DIALOG_OPEN_FLAG.store(L_FALSE);
  }
};

}  // namespace kelvora::dlgtest
