// The public IEEE 57-, 118- and 300-bus common-format cases under data/, as
// users bring them: opened through the case-file dispatch and solved by the
// power-flow run. Reference numbers come from the files themselves and from a
// separate Newton power flow of the same data written outside this program
// (own fixed-column parse, own admittance matrix with the ratio at the tap
// bus, generators switched to their reactive limits), solved to 1e-10 pu.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_globals.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/op_slots.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

std::string data(const std::string& name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

fs::path scratch(const std::string& name) { return textcase::scratch_in("kelvora_ieee_public_", name); }

int bus(int number) { return BUS_FIND_INDEX(EXTNUM{number, 0}); }

double angle_deg(int number) { return BUS[bus(number)].UA * 180.0 / M_PI; }

class IeeePublicCases : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    MSG_DETAIL_FLAG.store(L_FALSE);
    RUN_STOP_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
  }
  static void open(const std::string& path) {
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(path, network, true), 0) << path;
    ASSERT_TRUE(network);
  }
  static void solve() {
    int status = 0;
    PRM_MISMATCH_TOL = 1e-10;
    PF_RUN_AND_REPORT(status);
    ASSERT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  }
};

// Both files give every parallel circuit the circuit number 1 (57: two
// 4-18 and two 24-25 transformers; 118: seven pairs of lines). Each branch
// must be found again by its own buses and circuit id, and the second of
// each pair keeps its own impedance from the file.
TEST_F(IeeePublicCases, ParallelCircuitsGivenOneNumberAreToldApart) {
  struct Second {
    int from, to;
    double x;  // reactance of the second line of the pair in the file
  };
  const struct {
    const char* file;
    int branches;
    std::vector<Second> seconds;
  } cases[] = {
      {"ieee57cdf.iee", 80, {{4, 18, 0.43}, {24, 25, 1.23}}},
      {"ieee118cdf.iee",
       186,
       {{42, 49, 0.323}, {49, 54, 0.291}, {56, 59, 0.239}, {49, 66, 0.0919}, {77, 80, 0.105}, {89, 90, 0.0997},
        {89, 92, 0.1581}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_NO_FATAL_FAILURE(open(data(c.file)));
    ASSERT_EQ(BRANCH_COUNT, c.branches);
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      int index = 0, open_state = 0, kind = 0, reversed = 0;
      BRANCH_FIND(BRANCH[k].FROMBUS, BRANCH[k].TOBUS, BRANCH[k].CKT, index, open_state, kind, reversed);
      EXPECT_EQ(index, k) << BRANCH_LABEL_TEXT(k).str();
    }
    for (const Second& s : c.seconds) {
      int index = 0, open_state = 0, kind = 0, reversed = 0;
      BRANCH_FIND(EXTNUM{s.from, 0}, EXTNUM{s.to, 0}, FText<2>("2"), index, open_state, kind, reversed);
      ASSERT_NE(index, 0) << s.from << "-" << s.to;
      const BRANCH_REC& br = BRANCH[index];
      EXPECT_EQ(br.CIRCNUM, 2);
      // Stored as the series admittance G + jB of 1/(R + jX).
      EXPECT_NEAR(-br.B / (br.G * br.G + br.B * br.B), s.x, 1e-9) << s.from << "-" << s.to;
    }
    EXPECT_TRUE(textcase::message_seen("already given; read as circuit 2"));
    EXPECT_FALSE(textcase::message_seen("is duplicated"));
  }
  // Written back, the second circuit carries its own number and reads
  // back as the same branch.
  const fs::path out = scratch("parallel.iee");
  int status = 0;
  CASE_FILE_SAVE(status, out.string());
  ASSERT_EQ(status, 0);
  ui::MSGWIN_CLEAR();
  ASSERT_NO_FATAL_FAILURE(open(out.string()));
  EXPECT_FALSE(textcase::message_seen("already given"));
  int index = 0, open_state = 0, kind = 0, reversed = 0;
  BRANCH_FIND(EXTNUM{89, 0}, EXTNUM{92, 0}, FText<2>("2"), index, open_state, kind, reversed);
  ASSERT_NE(index, 0);
  EXPECT_NEAR(BRANCH[index].B, -0.1581 / (0.0393 * 0.0393 + 0.1581 * 0.1581), 1e-6);

  // A number that a later line of the file gives the same buses is not
  // taken for an earlier duplicate: 4-18 with circuits 1, 1 and 2 reads as
  // 1, 3 and 2.
  std::vector<std::string> lines = textcase::file_lines(data("ieee57cdf.iee"));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (lines[n].rfind("   4   18", 0) == 0) {
      std::string third = lines[n];
      third[16] = '2';
      third.replace(29, 10, "    0.6000");
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(n) + 2, third);
      break;
    }
  }
  const fs::path three = scratch("three.iee");
  textcase::put_lines(three, lines);
  ASSERT_NO_FATAL_FAILURE(open(three.string()));
  const double x_of[] = {0.0, 0.555, 0.6, 0.43};  // by circuit number
  for (int id = 1; id <= 3; ++id) {
    const int k = BRANCH_FIND_BY_INDICES(bus(4), bus(18), FText<2>(std::to_string(id)));
    ASSERT_NE(k, 0) << id;
    EXPECT_NEAR(-BRANCH[k].B / (BRANCH[k].G * BRANCH[k].G + BRANCH[k].B * BRANCH[k].B), x_of[id], 1e-9) << id;
  }
}

// The contingency of each 89-92 line of the 118-bus case opens that line.
// Separate Newton solution of the case without the line (reactive limits
// on): without the low-impedance first line (0.0099 + j0.0505) the angle
// across 89-92 is 15.181 degrees and bus 92 falls to 0.98006 pu; without the
// second (0.0393 + j0.1581) it is 7.298 degrees and bus 92 holds 0.99000 pu.
TEST_F(IeeePublicCases, EachParallelLineOutageOpensItsOwnLine) {
  ASSERT_NO_FATAL_FAILURE(open(data("ieee118cdf.iee")));
  ASSERT_NO_FATAL_FAILURE(solve());
  int status = 0;
  PFCTG_SETTINGS_RESET();
  PFCTG_FREE(status);
  PFEVT_FREE(status);
  PFCTG_CAPACITY = PFEVT_CAPACITY = 0;
  const struct {
    const char* id;
    double angle, v92;
  } outages[] = {{"1", 15.181, 0.98006}, {"2", 7.298, 0.99000}};
  for (const auto& o : outages) {
    const int k = PFCTG_APPEND(std::string("L89_92_") + o.id, status);
    PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, EXTNUM{89, 0}, EXTNUM{92, 0}, FText<2>(o.id), 0.0, 0.0, status);
    ASSERT_EQ(status, 0);
  }
  PRM_MISMATCH_TOL = 1e-10;
  CASE_STATE_SAVE(2);
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    CASE_STATE_RESTORE(2);
    double loading = 0.0, margin = 0.0;
    int branch = 0, worst_bus = 0;
    PFCTG_RUN_ONE(status, loading, branch, margin, worst_bus, k, false, false, 2);
    ASSERT_EQ(status, 0);
    const int open = BRANCH_FIND_BY_INDICES(bus(89), bus(92), FText<2>(outages[k - 1].id));
    ASSERT_NE(open, 0);
    EXPECT_FALSE(BRANCH_IS_CLOSED(open));
    EXPECT_NEAR(angle_deg(89) - angle_deg(92), outages[k - 1].angle, 0.01);
    EXPECT_NEAR(BUS[bus(92)].UM, outages[k - 1].v92, 2e-4);
  }
  CASE_STATE_RESTORE(2);
}

}  // namespace
}  // namespace kelvora
