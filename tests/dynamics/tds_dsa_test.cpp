// A simulation task of the distributed assessment, called in-process as a
// worker calls it: the machine against an infinite bus, saved as a binary
// case file with two dynamic contingencies and as a dynamic data file. The
// task reads both again, solves the power flow, runs and assesses the
// contingency and hands its termination code to the assessment method; its
// results are those of a direct run of the same contingency, and the second
// task runs on the case the first one read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/params.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/dsa_hooks.h"
#include "services/dispatch/tds_run.h"
#include "../steady/pf_case_fixture.h"
#include "ctg_fixture.h"
#include "smib_fixture.h"

namespace kelvora {
namespace {

struct Outcome {
  int term = -99;
  int steps = 0;
  int margin_ok = 0;
  int n_margins = 0;
  double margin = 0.0;
};

Outcome outcome(int k) {
  const TDSCTG_REC& c = TDSCTG[k];
  return {TDS_TERM_CODE, TDS_RUN_SUMMARY.steps, c.ASSESS_MARGIN_OK, c.NMBUS, c.MARGIN[0]};
}

class DsaTask : public smibtest::SmibFixture {
 protected:
  void SetUp() override {
    SmibFixture::SetUp();
    detail_ = MSG_DETAIL_FLAG.load();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    MSG_DETAIL_FLAG.store(L_FALSE);
    // The fixture's machine and line as a case that the files carry: the
    // infinite bus's bus the swing, the machine's bus holding V2 with P.
    pftest::new_case(5, 5);
    const int b1 = pftest::add_bus(101, 3, 1.0);
    const int b2 = pftest::add_bus(102, 2, V2, theta * 180.0 / M_PI);
    pftest::add_branch(b1, b2, 0.0, XL, 0.0);
    BRANCH[1].CKT = "1 ";
    pftest::add_gen(b1, s1.real(), s1.imag(), -9.0, 9.0);
    pftest::add_gen(b2, s2.real(), s2.imag(), -9.0, 9.0);
    for (int u = 1; u <= GENUNIT_COUNT; ++u) GENUNIT[u].GROUP = 1;
    ASSERT_NO_FATAL_FAILURE(pftest::finish());
    read_infinite_bus();
    passtest::read_record(SM01_TYPE, "  102 0 1 'GEN' /\n  0.3 0 0 0 3.5 0 /\n");
    ASSERT_EQ(DYN_STATUS, 0);
    FILE_KIND_MARK_LOADED("DYN");
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 2.0;
    // A bolted fault at the machine's terminal at 0.1 s, cleared after 0.05 s
    // (the machine stays in step) and after 0.4 s (it slips a pole).
    TDSCTG_SET_COUNT(2);
    fault(1, "SHORT FAULT", 0.15);
    fault(2, "LONG FAULT", 0.4);
    dir_ = std::filesystem::temp_directory_path() / ("kelvora_dsa_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    int status = -1;
    for (const char* name : {"smib.sav", "smib.dyn"}) {
      CASE_FILE_SAVE(status, (dir_ / name).string());
      ASSERT_EQ(status, 0) << name;
    }
    bool network = false;
    for (const char* name : {"smib.sav", "smib.dyn"}) {
      ASSERT_EQ(CASE_FILE_OPEN_NAMED((dir_ / name).string(), network, true), 0) << name;
    }
    ASSERT_EQ(TDSCTG_COUNT(), 2);
    calls_.clear();
    DSA_HOOKS.method_message = [this](int call, int a, int b, int c) { calls_.push_back({call, a, b, c}); };
    TDS_WORKER_CASE_READY = false;
  }
  void TearDown() override {
    DSA_CASE_NEW_RUN();
    DSA_HOOKS.method_message = nullptr;
    TDS_WORKER_CASE_READY = false;
    TDSCTG_CLEAR_TABLE();
    TDS_EVENTS_CLEAR();
    TDS_TOTAL_TIME = 15.0;
    FILE_KINDS_CLEAR();
    std::filesystem::remove_all(dir_);
    SmibFixture::TearDown();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    MSG_DETAIL_FLAG.store(detail_);
  }

  static void fault(int k, const char* name, double clearing) {
    ctgtest::bus_fault(k, name, EXTNUM{102, 0}, 1e-6, 0.1, 0.1 + clearing);
  }

  std::filesystem::path dir_;
  std::vector<std::vector<int>> calls_;
  LOGICAL detail_ = L_FALSE;
};

TEST_F(DsaTask, TasksGiveTheResultsOfADirectRunAndTheSecondReusesTheCase) {
  // Direct runs of both contingencies on the case as read, solved.
  int status = -1;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  Outcome direct[3];
  for (int k = 1; k <= 2; ++k) {
    TDSCTG_SET_CURRENT_INDEX(k);
    TDS_RUN_SELECTED(status);
    ASSERT_EQ(status, 0);
    direct[k] = outcome(k);
  }
  ASSERT_EQ(direct[1].term, 0);
  EXPECT_TRUE(IS_TRUE(direct[1].margin_ok));
  EXPECT_FALSE(IS_TRUE(direct[2].margin_ok));
  ASSERT_EQ(direct[1].n_margins, 1);
  EXPECT_GT(direct[1].margin, 0.0);
  EXPECT_LT(direct[2].margin, 0.0);

  // What the worker holds in memory is not what it runs: the task reads the files.
  GEN[2].PG = 0.1;
  for (int k = 1; k <= 2; ++k) TDSCTG_CLEAR_RESULTS(k);
  TDS_RUN_DSA(1, status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(TDS_WORKER_CASE_READY);
  const Outcome first = outcome(1);
  EXPECT_EQ(first.term, direct[1].term);
  EXPECT_EQ(first.steps, direct[1].steps);
  EXPECT_EQ(first.margin_ok, direct[1].margin_ok);
  EXPECT_EQ(first.n_margins, direct[1].n_margins);
  EXPECT_NEAR(first.margin, direct[1].margin, 1e-12);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], (std::vector<int>{5, direct[1].term, 3, 1}));

  // The second task runs on the case read by the first: the files may be gone.
  std::filesystem::remove_all(dir_);
  TDS_RUN_DSA(2, status);
  ASSERT_EQ(status, 0);
  const Outcome second = outcome(2);
  EXPECT_EQ(second.term, direct[2].term);
  EXPECT_EQ(second.steps, direct[2].steps);
  EXPECT_EQ(second.margin_ok, direct[2].margin_ok);
  EXPECT_NEAR(second.margin, direct[2].margin, 1e-12);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1], (std::vector<int>{5, direct[2].term, 3, 2}));
}

// A search step passes the fault cleared after 0.15 s and fails it cleared
// after 0.4 s: the equal-area criterion puts the critical clearing time of
// this machine (X'd 0.3, H 3.5 s) behind the line and the infinite bus
// (X 0.1) between the two, at 50 Hz as at 60 Hz. The step fails whether the
// run stops at the loss of synchronism or, with that option off, runs on to
// its end time with the machine slipping poles.
TEST_F(DsaTask, SearchStepFailsAMachineOutOfStepWhetherOrNotTheRunStops) {
  using smibtest::cplx;
  const cplx i12 = (v1 - v2) / cplx(0.0, XL);
  const cplx e_machine = v2 - cplx(0.0, 0.3) * i12, e_infinite = v1 + cplx(0.0, 0.1) * i12;
  const double pm = s2.real(), d0 = std::arg(e_machine) - std::arg(e_infinite);
  const double pmax = std::abs(e_machine) * std::abs(e_infinite) / (0.3 + XL + 0.1);
  const double dcr = std::acos(pm / pmax * (M_PI - 2.0 * d0) - std::cos(d0));
  for (const double hz : {50.0, 60.0}) {
    const double tcr = std::sqrt(4.0 * 3.5 * (dcr - d0) / (2.0 * M_PI * hz * pm));
    ASSERT_GT(tcr, 0.15) << hz;
    ASSERT_LT(tcr, 0.4) << hz;
  }
  int status = -1;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  const bool stop_kept = TDS_STOP_ON_INSTABILITY;
  struct Case {
    int k;
    bool stop;
    int term;
    int result;
  };
  for (const Case c : {Case{1, true, TDS_END_TIME, 0}, Case{1, false, TDS_END_TIME, 0},
                       Case{2, true, TDS_END_UNSTABLE, 1}, Case{2, false, TDS_END_TIME, 1}}) {
    TDS_STOP_ON_INSTABILITY = c.stop;
    int result = -1, branch = 0, bus = 0;
    double loading = 0.0, shortfall = 0.0;
    status = -1;
    TDS_RUN_FOR_SEARCH(result, c.k, loading, branch, shortfall, bus, status);
    EXPECT_EQ(status, 0) << c.k << " " << c.stop;
    EXPECT_EQ(TDS_TERM_CODE, c.term) << c.k << " " << c.stop;
    EXPECT_EQ(result, c.result) << c.k << " " << c.stop;
  }
  TDS_STOP_ON_INSTABILITY = stop_kept;
}

TEST_F(DsaTask, AMissingCaseFileStopsTheTaskWithTheRankInItsMessage) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  DSA_HOOKS.rank = [] { return 3; };
  std::filesystem::remove(dir_ / "smib.sav");
  ui::MSGWIN_CLEAR();
  int status = 0;
  TDS_RUN_DSA(1, status);
  DSA_HOOKS.rank = nullptr;
  EXPECT_GE(status, 7000);
  EXPECT_FALSE(TDS_WORKER_CASE_READY);
  EXPECT_TRUE(calls_.empty());
  bool seen = false;
  for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT()) seen = seen || line == "Error(Rank 3): File Error";
  EXPECT_TRUE(seen);
}

// The case and the dynamic data as a slave is told of them: the master's
// marks of both files (content digest, size, owner) with the case's stamp.
// Another user who renames a file of their own over a staged name between
// the master's staging and the worker's read (a forged copy, the same bytes
// but one, a longer file, a link to the master's file) gets nothing run: the
// worker refuses the file, says why, and the task fails as it does for a
// file that is not there. The files as the master staged them run.
TEST_F(DsaTask, AStagedFileThatIsNotTheMastersIsRefused) {
  namespace fs = std::filesystem;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  DSA_HOOKS.rank = [] { return 3; };
  const std::string sav = (dir_ / "smib.sav").string(), dyn = (dir_ / "smib.dyn").string();
  const auto bytes_of = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string sav_bytes = bytes_of(sav), dyn_bytes = bytes_of(dyn);
  ASSERT_FALSE(dyn_bytes.empty());
  struct Case {
    const char* what;
    const char* file;                       // the staged name replaced
    std::function<void(const fs::path&)> forge;  // writes the other user's file
    std::uint64_t owner_shift;              // the mark names another owner
    const char* said;  // the reason line under the refusal
  };
  const auto put = [](std::string text) {
    return [text](const fs::path& p) { std::ofstream(p, std::ios::binary) << text; };
  };
  std::string one_byte = dyn_bytes;
  // The machine's inertia 3.5 s becomes 2.5 s: same size, other data.
  const std::size_t h = one_byte.find("3.5");
  ASSERT_NE(h, std::string::npos);
  one_byte[h] = '2';
  std::string other_case = sav_bytes;
  other_case[other_case.size() / 2] ^= 0x01;
  const Case cases[] = {
      {"one byte", "smib.dyn", put(one_byte), 0, " Not read: its content is not the master's"},
      {"longer", "smib.dyn", put(dyn_bytes + "/\n"), 0, " Not read: it holds"},
      {"link", "smib.dyn", [&](const fs::path& p) { fs::create_symlink(dyn + ".kept", p); }, 0,
       " Not read: it is a link"},
      {"owner", nullptr, nullptr, 1, " Not read: it belongs to user"},
      {"case", "smib.sav", put(other_case), 0, " Not read: its content is not the master's"},
      {"as staged", nullptr, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : {sav, dyn, dyn + ".kept"}) fs::remove(f);
    put(sav_bytes)(sav);
    put(dyn_bytes)(dyn);
    put(dyn_bytes)(dyn + ".kept");
    // What the master staged, as the case file's message brings it.
    DSA_CASE_NEW_RUN();
    DsaStagedMark sav_mark, dyn_mark;
    std::string why;
    ASSERT_TRUE(DSA_STAGED_MARK_OF(sav, sav_mark, why)) << why;
    ASSERT_TRUE(DSA_STAGED_MARK_OF(dyn, dyn_mark, why)) << why;
    EXPECT_EQ(dyn_mark.size, dyn_bytes.size());
    EXPECT_EQ(dyn_mark.owner, static_cast<std::uint64_t>(::geteuid()));
    dyn_mark.owner += c.owner_shift;
    FILE_KIND_REMEMBER("SAV", sav);
    FILE_KIND_REMEMBER("DYN", dyn);
    DSA_CASE_STAGED(sav, sav_mark.digest);
    DSA_STAGED_MARK("SAV", sav_mark);
    DSA_STAGED_MARK("DYN", dyn_mark);
    // The other user's file renamed over the staged name.
    if (c.forge) {
      const fs::path forged = dir_ / "forged";
      c.forge(forged);
      fs::rename(forged, dir_ / c.file);
    }
    calls_.clear();
    TDS_WORKER_CASE_READY = false;
    ui::MSGWIN_CLEAR();
    int status = -1;
    TDS_RUN_DSA(1, status);
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    const auto said = [&](const std::string& text) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    if (c.said == nullptr) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(calls_.size(), 1u);
      EXPECT_FALSE(said("the master staged"));
      continue;
    }
    EXPECT_GE(status, 7000);
    EXPECT_FALSE(TDS_WORKER_CASE_READY);
    EXPECT_TRUE(calls_.empty()) << "nothing is run on a file that is not the master's";
    EXPECT_TRUE(said(std::string(std::string(c.file ? c.file : "smib.dyn") == "smib.sav"
                                     ? "does not hold the case the master staged"
                                     : "does not hold the data the master staged")));
    EXPECT_TRUE(said(c.said)) << [&] { std::string all; for (const auto& l : lines) all += l + "\n"; return all; }();
    // The worker's line for a file it cannot read ("Error(Rank 3): File
    // Error" for the case, "Error(Rank 3) File Error" for the dynamic data).
    EXPECT_TRUE(said(std::string("Error(Rank 3)") + (std::string(c.file ? c.file : "smib.dyn") == "smib.sav" ? ":" : "") +
                     " File Error"));
  }
  DSA_HOOKS.rank = nullptr;
}

// Outside an assessment run no method is current: the hand-over of a task
// result does nothing and says nothing.
TEST_F(DsaTask, OutsideARunTheHandOverGoesNowhere) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  DSA_HOOKS.method_message = nullptr;
  ui::MSGWIN_CLEAR();
  int status = -1;
  TDS_RUN_DSA(1, status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("DSA") != std::string::npos; }));
}

}  // namespace
}  // namespace kelvora
