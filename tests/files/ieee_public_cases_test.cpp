// The public IEEE 57-, 118- and 300-bus common-format cases under data/, as
// users bring them: opened through the case-file dispatch and solved by the
// power-flow run. Reference numbers come from the files themselves and from a
// separate Newton power flow of the same data written outside this program
// (own fixed-column parse, own admittance matrix with the ratio at the tap
// bus, generators switched to their reactive limits), solved to 1e-10 pu.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/case_globals.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/op_slots.h"
#include "steady/pf_newton.h"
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

// Voltage (columns 28-33) and angle (34-40) of every bus card of a file.
struct Printed {
  int number;
  double v, angle;
};

std::vector<Printed> printed_solution(const std::string& path) {
  std::vector<Printed> p;
  bool buses = false;
  for (const std::string& l : textcase::file_lines(path)) {
    if (l.rfind("BUS DATA", 0) == 0) {
      buses = true;
    } else if (l.rfind("-999", 0) == 0) {
      if (buses) break;
    } else if (buses) {
      p.push_back({std::stoi(l.substr(0, 4)), std::stod(l.substr(27, 6)), std::stod(l.substr(33, 7))});
    }
  }
  return p;
}

// Solved with the controls a user leaves on, each case meets the solution
// printed in its file (voltages to 4 or 3 decimals, angles to 2) within the
// print and the published solution's own tolerance. Where the print does
// not balance the file's data the separate Newton solution is the reference:
// 57-bus bus 46 (printed 1.050 pu, -11.89 degrees) and 118-bus bus 30
// (printed 0.968 pu) and the 118-bus angles, printed about 0.3 degrees
// below any solution of the data. The 300-bus file is read without its
// leading "TAPE" line and solved with continuous taps, as it was published
// (its taps are off their steps).
TEST_F(IeeePublicCases, SolutionsMeetThePublishedOnes) {
  std::vector<std::string> lines = textcase::file_lines(data("ieee300cdf.iee"));
  ASSERT_EQ(lines.front(), "TAPE");
  lines.erase(lines.begin());
  const fs::path ieee300 = scratch("ieee300.iee");
  textcase::put_lines(ieee300, lines);
  struct Own {
    int number;
    double v, angle;  // separate Newton solution
  };
  const struct {
    std::string file;
    bool continuous_taps;
    double dv, dangle;  // allowed from the print; angle < 0: not compared
    std::vector<Own> own;
    std::vector<std::pair<int, double>> at_limit;  // bus, Mvar
  } cases[] = {
      {data("ieee57cdf.iee"), false, 0.0015, 0.06, {{46, 1.05980, -11.1161}, {32, 0.94987, -18.5123}}, {}},
      {data("ieee118cdf.iee"),
       false,
       0.0015,
       -1.0,
       {{1, 0.95500, 10.9823}, {10, 1.05000, 35.8837}, {30, 0.98552, 19.0396}, {89, 1.00500, 39.7414},
        {103, 1.00071, 24.4854}},
       {{19, -8.0}, {32, -14.0}, {34, -8.0}, {92, -3.0}, {103, 40.0}, {105, -8.0}}},
      {ieee300.string(), true, 0.0005, 0.05, {}, {{7003, 420.0}, {236, 300.0}, {171, 150.0}, {9002, 2.0}}},
  };
  // Either solver the run parameters choose ("Diagonal Pivoting Only" or the
  // general sparse LU) meets the same solutions.
  for (const bool diagonal_pivoting : {true, false})
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + (diagonal_pivoting ? " (2x2-block LU)" : " (general sparse LU)"));
    SetUp();
    PRM_DIAG_PIVOTING = diagonal_pivoting;
    if (c.continuous_taps) PF_SETTINGS[PF_SET_NORMAL].DISCRETE_TAP = L_FALSE;
    ASSERT_NO_FATAL_FAILURE(open(c.file));
    PRM_DIAG_PIVOTING = diagonal_pivoting;  // a case file may carry its own
    ASSERT_NO_FATAL_FAILURE(solve());
    EXPECT_EQ(PFJ_BLOCK_PATH(), diagonal_pivoting);
    const std::vector<Printed> printed = printed_solution(c.file);
    ASSERT_EQ(static_cast<int>(printed.size()), BUS_COUNT());
    for (const Printed& p : printed) {
      if (std::any_of(c.own.begin(), c.own.end(), [&](const Own& o) { return o.number == p.number; })) continue;
      const int i = bus(p.number);
      ASSERT_NE(i, 0) << p.number;
      EXPECT_NEAR(BUS[i].UM, p.v, c.dv) << "bus " << p.number;
      if (c.dangle > 0.0) EXPECT_NEAR(angle_deg(p.number), p.angle, c.dangle) << "bus " << p.number;
    }
    for (const Own& o : c.own) {
      EXPECT_NEAR(BUS[bus(o.number)].UM, o.v, 2e-5) << "bus " << o.number;
      EXPECT_NEAR(angle_deg(o.number), o.angle, 0.002) << "bus " << o.number;
    }
    for (const auto& [number, mvar] : c.at_limit) {
      EXPECT_NEAR(GEN[bus(number)].QG * SYSTEM_MVA_BASE, mvar, 0.01) << "bus " << number;
    }
  }
}

// What a save must carry for the case to solve again to the same point.
struct Held {
  int number;
  double v, angle, kv, g, b, qmax, qmin, vspec;
  int type, regulated;
};
struct HeldBranch {
  int from, to, kind;
  std::string ckt;
  double g, b, bfrom, bto, tap, def;  // bfrom, bto: charging and end shunts at each end
};

std::vector<Held> held_buses() {
  std::vector<Held> h;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& r = BUS[i];
    const int reg = r.REGBUS != 0 ? BUS[r.REGBUS].NUM.main : 0;
    h.push_back({r.NUM.main, r.UM, r.UA, r.KV, r.GC, r.BC, GEN[i].QMAX, GEN[i].QMIN, r.VSPEC, r.TB, reg});
  }
  return h;
}

std::vector<HeldBranch> held_branches() {
  std::vector<HeldBranch> h;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    h.push_back({r.FROMBUS.main, r.TOBUS.main, r.KIND, r.CKT.str(), r.G, r.B, r.BFROM, r.BTO, r.TAP, r.DEF});
  }
  // Formats that group lines and transformers write them in another order.
  std::sort(h.begin(), h.end(), [](const HeldBranch& x, const HeldBranch& y) {
    return std::tie(x.from, x.to, x.ckt) < std::tie(y.from, y.to, y.ckt);
  });
  return h;
}

// Saved in each writable format, read back and solved again, the 118- and
// 300-bus cases come back to the same solution (118: 1e-6 pu and 1e-6 rad) with
// the same buses, branches, reactive limits, taps, shunts and regulated
// buses. Tap changers keep the ratios of the file.
TEST_F(IeeePublicCases, EveryFormatSavesACaseThatSolvesTheSame) {
  std::vector<std::string> lines = textcase::file_lines(data("ieee300cdf.iee"));
  lines.erase(lines.begin());
  const fs::path ieee300 = scratch("ieee300_saved.iee");
  textcase::put_lines(ieee300, lines);
  // The 300-bus case solved again from its own solution moves by up to
  // 1e-5 pu even from the binary file: a generator held at a reactive limit
  // is released only 0.0001 pu past its set voltage, and the second run
  // starts on the other side of that band.
  const std::pair<std::string, double> files[] = {{data("ieee118cdf.iee"), 1e-6}, {ieee300.string(), 1e-4}};
  for (const auto& [file, tol] : files) {
    for (const char* ext : {"ntw", "sav", "raw", "iee"}) {
      SCOPED_TRACE(file + " as ." + ext);
      SetUp();
      // Tap changers held at their ratios: a control that may leave a tap
      // anywhere inside its band would measure the control, not the save.
      PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP = L_TRUE;
      PF_SETTINGS[PF_SET_NORMAL].BLOCK_SHIFT = L_TRUE;
      ASSERT_NO_FATAL_FAILURE(open(file));
      ASSERT_NO_FATAL_FAILURE(solve());
      const std::vector<Held> before = held_buses();
      const std::vector<HeldBranch> branches = held_branches();
      const fs::path out = scratch(std::string("saved.") + ext);
      int status = 0;
      CASE_FILE_SAVE(status, out.string());
      ASSERT_EQ(status, 0);
      ASSERT_NO_FATAL_FAILURE(open(out.string()));
      ASSERT_NO_FATAL_FAILURE(solve());
      const std::vector<Held> after = held_buses();
      ASSERT_EQ(after.size(), before.size());
      for (std::size_t i = 0; i < before.size(); ++i) {
        const Held &x = before[i], &y = after[i];
        SCOPED_TRACE("bus " + std::to_string(x.number));
        ASSERT_EQ(x.number, y.number);
        EXPECT_NEAR(x.v, y.v, tol);
        EXPECT_NEAR(x.angle, y.angle, tol);
        EXPECT_NEAR(x.kv, y.kv, 1e-9);
        EXPECT_NEAR(x.g, y.g, 1e-9);
        EXPECT_NEAR(x.b, y.b, 1e-9);
        EXPECT_NEAR(x.qmax, y.qmax, 1e-9);
        EXPECT_NEAR(x.qmin, y.qmin, 1e-9);
        if (x.type != 0) EXPECT_NEAR(x.vspec, y.vspec, 1e-9);  // a load bus keeps its last voltage there
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.regulated, y.regulated);
      }
      const std::vector<HeldBranch> again = held_branches();
      ASSERT_EQ(again.size(), branches.size());
      for (std::size_t k = 0; k < branches.size(); ++k) {
        const HeldBranch &x = branches[k], &y = again[k];
        SCOPED_TRACE("branch " + std::to_string(x.from) + "-" + std::to_string(x.to));
        EXPECT_EQ(x.from, y.from);
        EXPECT_EQ(x.to, y.to);
        EXPECT_EQ(x.ckt, y.ckt);
        // 300-bus 37-9001 is a tap changer without a controlled bus, out of
        // control from the start; the network and raw files bring it back as
        // a fixed-tap transformer at the same ratio.
        if (!(x.from == 37 && x.to == 9001)) EXPECT_EQ(x.kind, y.kind);
        EXPECT_NEAR(x.g, y.g, 1e-6 * std::max(1.0, std::fabs(x.g)));
        EXPECT_NEAR(x.b, y.b, 1e-6 * std::max(1.0, std::fabs(x.b)));
        EXPECT_NEAR(x.bfrom, y.bfrom, 1e-9);
        EXPECT_NEAR(x.bto, y.bto, 1e-9);
        EXPECT_NEAR(x.tap, y.tap, 1e-6);
        EXPECT_NEAR(x.def, y.def, 1e-9);
      }
    }
  }
}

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


// A case saved in the common format, read back and saved again writes the
// same file. The 30- and 57-bus files put their area record after the interchange
// section's end line, so their area 1 is named by its buses alone: it is
// written with the code a read gives an area without one. The raw case's
// title is shorter than the 30 columns the title line gives it: the line
// read back keeps its trailing blanks on the second save.
TEST_F(IeeePublicCases, SavedReadBackAndSavedAgainWritesTheSameFile) {
  const struct {
    const char* file;
    const char* section;  // the line after the one that starts with it; "" the title line
    std::size_t column;   // 0-based
    const char* text;     // expected there in the first save
    const char* later = nullptr;  // in the second save, when the read changed it
  } cases[] = {
      {"ieee14cdf.iee", "INTERCHANGE DATA", 37, "IEEE14"},
      // An area no area record defined: its code is blank in the first
      // save and the area's number, as the read gave it, from the second on.
      {"ieee30cdf.iee", "INTERCHANGE DATA", 37, "        No Name", "  1     No Name"},
      {"ieee57cdf.iee", "INTERCHANGE DATA", 37, "        No Name", "  1     No Name"},
      {"ieee118cdf.iee", "", 0, " 08/25/93 UW ARCHIVE           100.0  1961 W IEEE 118 Bus Test Case"},
      {"t_psse_case2.r29", "", 45, "Nine Bus System-Documentation "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_NO_FATAL_FAILURE(open(data(c.file)));
    const fs::path first = scratch("first.iee"), second = scratch("second.iee");
    int status = 0;
    CASE_FILE_SAVE(status, first.string());
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(open(first.string()));
    CASE_FILE_SAVE(status, second.string());
    ASSERT_EQ(status, 0);
    const std::vector<std::string> a = textcase::file_lines(first), b = textcase::file_lines(second);
    std::size_t at = 0;
    if (*c.section != '\0') {
      while (at < a.size() && a[at].rfind(c.section, 0) != 0) ++at;
      ++at;
    }
    ASSERT_LT(at, a.size());
    ASSERT_LT(at, b.size());
    EXPECT_EQ(a[at].substr(std::min(c.column, a[at].size()), std::string(c.text).size()), c.text) << a[at];
    const std::string later = c.later != nullptr ? c.later : c.text;
    EXPECT_EQ(b[at].substr(std::min(c.column, b[at].size()), later.size()), later) << b[at];
    // From the second save on, the file reads back to itself.
    if (c.later != nullptr) {
      ASSERT_NO_FATAL_FAILURE(open(second.string()));
      const fs::path third = scratch("third.iee");
      CASE_FILE_SAVE(status, third.string());
      ASSERT_EQ(status, 0);
      const std::vector<std::string> t = textcase::file_lines(third);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i != at) {
          EXPECT_EQ("[" + a[i] + "]", "[" + b[i] + "]") << "line " << i + 1;
        }
      }
      ASSERT_EQ(b.size(), t.size());
      for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ("[" + b[i] + "]", "[" + t[i] + "]") << "line " << i + 1;
      continue;
    }
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ("[" + a[i] + "]", "[" + b[i] + "]") << "line " << i + 1;
  }
}

}  // namespace
}  // namespace kelvora
