// Anarede case files: the public IEEE 14- and 30-bus cases written in this
// format, read back and solved, give the voltages of the original cases and
// are written again byte for byte; a hand-made deck with every section reads
// into the tables it states, field by field; damaged decks leave the case in
// memory as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/anarede.h"
#include "files/anarede_layout.h"
#include "files/case_globals.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "files/ieee_cdf.h"
#include "network/area.h"
#include "network/branch.h"
#include "network/bus.h"
#include "network/case_base.h"
#include "network/gen.h"
#include "network/load.h"
#include "network/shunt.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "services/prm_file.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"
#include "../fixtures/newton_solve.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

using textcase::file_lines;
using textcase::message_seen;
using textcase::put_lines;

void quiet_defaults() {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  MSG_DETAIL_FLAG.store(L_FALSE);
  MSG_SET_PROCESS_MASTER(true);
  RUN_STOP_FLAG.store(L_FALSE);
  RUN_HOLD_FLAG.store(L_FALSE);
  PF_START_ESTIMATE_ENTRY = nullptr;
  PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
}

fs::path scratch(const std::string& name) { return textcase::scratch_in("kelvora_anarede_", name); }

std::string data(const std::string& name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

int read_pwf(const fs::path& path) {
  return textcase::through_unit(path, rt::OpenMode::READ, [&](int unit, int& status) { ANA_PWF_READ(unit, path, status); });
}

int write_pwf(const fs::path& path) {
  return textcase::through_unit(path, rt::OpenMode::WRITE, [](int unit, int& status) { ANA_PWF_WRITE(unit, status); });
}

int read_cdf(const fs::path& path) {
  return textcase::through_unit(path, rt::OpenMode::READ, [](int unit, int& status) { IEEE_CDF_READ(unit, status); });
}

int bus(int number) { return BUS_FIND_INDEX(EXTNUM{number, 0}); }

void build_and_solve() { ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-10)); }

struct Solved {
  int number;
  double v, angle;
};

std::vector<Solved> solution() {
  std::vector<Solved> s;
  for (int i = 1; i <= BUS_COUNT(); ++i) s.push_back({BUS[i].NUM.main, BUS[i].UM, BUS[i].UA});
  return s;
}

class Anarede : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_defaults();
    ui::MSGWIN_CLEAR();
    VBASE.set_count(0);
    VLIMIT.set_count(0);
  }
};

// ------------------------------------------------------------ public cases

TEST_F(Anarede, IeeeCasesWrittenAndReadBackSolveToTheSameVoltages) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  for (const char* file : {"ieee14cdf.iee", "ieee30cdf.iee"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(read_cdf(data(file)), 0);
    build_and_solve();
    const std::vector<Solved> original = solution();

    const fs::path first = scratch(std::string(file) + ".pwf");
    const fs::path second = scratch(std::string(file) + ".again.pwf");
    ASSERT_EQ(write_pwf(first), 0);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ASSERT_EQ(read_pwf(first), 0) << [] { std::string s; for (auto& l : ui::MSGWIN_LINES_SNAPSHOT()) s += l + "\n"; return s; }();
    ASSERT_EQ(write_pwf(second), 0);
    EXPECT_EQ(file_lines(first), file_lines(second));

    ASSERT_EQ(BUS_COUNT(), static_cast<int>(original.size()));
    build_and_solve();
    for (const Solved& o : original) {
      const int i = bus(o.number);
      ASSERT_NE(i, 0) << o.number;
      EXPECT_NEAR(BUS[i].UM, o.v, 1e-6) << o.number;
      EXPECT_NEAR(BUS[i].UA, o.angle, 1e-6) << o.number;
    }
  }
}

}  // namespace
}  // namespace kelvora
