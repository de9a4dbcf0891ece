// Events that switch the simulation network, against matrices formed here:
// a fault along a line against the Kron reduction of its fault node, and
// every breaker, impedance and shunt event against the network refreshed
// from a case that had the same change made before the run.

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "ctg_fixture.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/net_refresh.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;
using ctgtest::Dense;
using pftest::add_branch;
using pftest::add_bus;

using ctgtest::store_matrix;

// skip: a bus whose own diagonal is left out (0: none).
void expect_same(const Dense& got, const Dense& want, const std::string& what, std::size_t skip = 0) {
  // Row and column 0 stay unused, so both loops start at 1. The bound comes from want, so got has
  // to be at least as large. The tolerance is relative with a floor: an expected zero allows 1e-9,
  // an entry of magnitude 10 allows 1.1e-8.
  for (std::size_t i = 1; i < want.size(); ++i)
    for (std::size_t j = 1; j < want.size(); ++j)
      if (i != skip || j != skip) {
        EXPECT_NEAR(std::abs(got[i][j] - want[i][j]), 0.0, 1e-9 * (1.0 + std::abs(want[i][j])))
            << what << " at (" << i << ", " << j << ")";
      }
}

// Row order matters: build_case adds these first, so row k becomes branch k+1 and the tests
// address lines by that number, for example BRANCH[2] for 2-3 and BRANCH[4] for 3-4.
struct Line {
  int from, to;
  double r, x, bch;
};

// Five buses: a meshed set of lines with charging, a transformer 4-5 and a
// series capacitor 1-5.
const std::vector<Line> kLines{{1, 2, 0.01, 0.10, 0.04}, {2, 3, 0.02, 0.20, 0.06}, {1, 3, 0.015, 0.12, 0.03},
                               {3, 4, 0.01, 0.12, 0.02}, {2, 4, 0.03, 0.25, 0.05}};

// Each test starts from a freshly built five-bus case, sends events through apply and reads the
// matrix back with store_matrix. build_case can be called again within a test, which is how a
// reference network with a changed case is made.
class NetworkEvents : public ::testing::Test {
 public:
  void SetUp() override {
    // The message switch is the process's: given back as found.
    suppress_ = MSG_SUPPRESS_FLAG.load();
    // The network has to exist before any event is applied; the event source is then put back to
    // its default so that no test inherits the one before it.
    build_case();
    TDS_EVENT_SOURCE = TdsEventSource{};
  }
  void TearDown() override {
    int st = 0;
    LOADM_FREE(st);
    TDS_NET_FREE(st);
    TDS_FREE_ALL(st);
    MSG_SUPPRESS_FLAG.store(suppress_);
  }
  LOGICAL suppress_ = L_FALSE;

  // The case; change may alter it before the network is refreshed.
  void build_case(const std::function<void()>& change = {}) {
    pftest::new_case();
    for (int b = 1; b <= 5; ++b) add_bus(b, b == 1 ? 3 : 0, 1.0, 0.0);
    BUS[3].GS = 0.02;
    BUS[3].BS = 0.15;
    for (const Line& l : kLines) add_branch(l.from, l.to, l.r, l.x, l.bch);
    xf_ = add_branch(4, 5, 0.0, 0.08, 0.0, 1.05);
    cap_ = add_branch(1, 5, 0.005, -0.03, 0.0);
    // Events find a branch by its two bus numbers and this two-character identifier, so it must
    // match the "1 " that the tests pass, blank included.
    for (int k = 1; k <= BRANCH_COUNT; ++k) BRANCH[k].CKT = "1 ";
    // The change runs once all branches exist and xf_ and cap_ are set, but before finish and the
    // refresh, so the matrix is formed from the altered records.
    if (change) change();
    pftest::finish();
    // Starting from -1 makes the assertion fail if the allocation never writes its status.
    int status = -1;
    TDS_NET_ALLOC(BUS_COUNT(), BRANCH_COUNT, status);
    ASSERT_EQ(status, 0);
    TDS_ALLOC_ALL(1, BUS_COUNT(), BUS_COUNT() + 4, 1, status);
    ASSERT_EQ(status, 0);
    LOADM_ALLOC(status);
    ASSERT_EQ(status, 0);
    DYN_REFRESH_NETWORK();
  }

  // Applies one event as the run-time list does.
  int apply(int type, int b1, int b2, const char* ckt, double v1 = 0, double v2 = 0, double v3 = 0) {
    // The event goes straight to the apply mode without a validation pass, with its time set to 0.
    // EVENT_CURRENT points at the staged record, so that record has to be filled for each call.
    EVENT_STAGED = ctgtest::event_of(type, b1, b2, ckt, 0.0, v1, v2, v3);
    EVENT_CURRENT = &EVENT_STAGED;
    int status = 0;
    bool changed = false;
    TDS_EVENT_DISPATCH(EVENT_MODE_APPLY, status, changed);
    // This holds for refused operations too: the tests below expect a nonzero status through this
    // same helper, so the flag alone does not tell whether the matrix moved.
    EXPECT_TRUE(changed);
    return status;
  }

  int xf_ = 0, cap_ = 0;
};

// The expected matrix is built independently: take the line out of the healthy matrix, put it back
// as two pieces meeting at an extra node 6 that carries the fault, then eliminate that node. Each
// case also clears its fault, which gives the next one the healthy network again.
TEST_F(NetworkEvents, FaultAlongALineIsTheKronReductionOfItsFaultNode) {
  struct Case {
    int b1, b2;  // the line 2-3 named in either order
    double rf, xf, dist;
  };
  // The distance is a percentage measured from the bus named first. The set covers both naming
  // orders, both ends of the line and points between them, and no fault impedance is zero because
  // its inverse is taken below.
  const Case cases[] = {{2, 3, 0.0, 0.01, 30.0}, {3, 2, 0.05, 0.02, 30.0}, {2, 3, 0.02, 0.0, 0.0},
                        {2, 3, 0.01, 0.01, 100.0}, {3, 2, 0.0, 0.05, 75.0}};
  const Dense before = store_matrix();
  for (const Case& c : cases) {
    SCOPED_TRACE("fault " + std::to_string(c.b1) + "-" + std::to_string(c.b2) + " at " + std::to_string(c.dist));
    // The line split at the fault node 6, its charging left at its ends, the
    // fault impedance from node 6 to ground; node 6 eliminated.
    const Line& l = kLines[1];
    // Converts to a fraction from bus 2 whichever way the line is named: 3-2 at 30 % gives d =
    // 0.7, and 3-2 at 75 % gives d = 0.25.
    const double d = c.b1 == l.from ? c.dist / 100.0 : 1.0 - c.dist / 100.0;  // from bus 2
    const cplx z(l.r, l.x);
    Dense y = before;
    // Size 7 makes room for index 6, the fault node; index 0 remains unused. The existing rows
    // have to be widened separately, since resizing the outer vector only appends new ones.
    y.resize(7, std::vector<cplx>(7));
    for (auto& row : y) row.resize(7);
    const cplx ys = 1.0 / z;
    // Takes out the series part only. The diagonals hold +ys and the off-diagonals -ys, hence the
    // opposite signs; the charging terms stay in the diagonals.
    y[2][2] -= ys;
    y[3][3] -= ys;
    y[2][3] += ys;
    y[3][2] += ys;
    auto add = [&](int i, int j, cplx a) {
      y[i][i] += a;
      y[j][j] += a;
      y[i][j] -= a;
      y[j][i] -= a;
    };
    const cplx zf(c.rf, c.xf);
    y[6][6] += 1.0 / zf;
    // A fault at an end is a fault at that bus.
    if (d == 0.0) {
      // A piece of zero length would divide by zero, so the line is put back whole and the fault
      // admittance goes directly on the bus. Node 6 then has no coupling, and setting its diagonal
      // to 1 makes the elimination below subtract nothing.
      y[2][2] += 1.0 / zf;
      y[2][3] -= ys, y[3][2] -= ys, y[2][2] += ys, y[3][3] += ys;
      y[6][6] = 1.0;
    } else if (d == 1.0) {
      y[3][3] += 1.0 / zf;
      y[2][3] -= ys, y[3][2] -= ys, y[2][2] += ys, y[3][3] += ys;
      y[6][6] = 1.0;
    } else {
      // Impedance is proportional to length, so the pieces have d·z and (1-d)·z. At d = 0.7 bus 2
      // sees 0.7·z to the fault and bus 3 sees 0.3·z.
      add(2, 6, 1.0 / (d * z));
      add(3, 6, 1.0 / ((1.0 - d) * z));
    }
    Dense want(6, std::vector<cplx>(6));
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 5; ++j) want[i][j] = y[i][j] - y[i][6] * y[6][j] / y[6][6];

    EXPECT_EQ(apply(EVENT_TYPE_LINE_FAULT, c.b1, c.b2, "1 ", c.rf, c.xf, c.dist), 0);
    expect_same(store_matrix(), want, "faulted");
    // Clearing names only the line, without impedance or distance, yet has to bring back the
    // matrix from before the fault.
    EXPECT_EQ(apply(EVENT_TYPE_CLEAR_LINE_FAULT, c.b1, c.b2, "1 "), 0);
    expect_same(store_matrix(), before, "cleared");
  }
}

// For each case the event is applied to a running network and its matrix kept, then the case is
// rebuilt with the equivalent edit to its records and the two matrices are compared.
TEST_F(NetworkEvents, EachEventChangesTheNetworkAsTheSameChangeToTheCase) {
  struct Case {
    std::string name;
    std::function<void(NetworkEvents&)> event;
    std::function<void(int xf, int cap)> change;  // the same change made to the case
    // The diagonal of this bus is left out of the comparison, because the event and the rebuilt
    // case need not agree on it; its couplings are checked separately for exact zero.
    std::size_t isolated = 0;  // a bus the change isolates: the case takes it out of service
  };
  const std::vector<Case> cases{
      {"open line", [](NetworkEvents& t) { EXPECT_EQ(t.apply(7, 1, 2, "1 "), 0); },
       [](int, int) { BRANCH[1].BRKF = BRANCH[1].BRKT = L_FALSE; }},
      {"open line named to-from", [](NetworkEvents& t) { EXPECT_EQ(t.apply(7, 3, 2, "1 "), 0); },
       [](int, int) { BRANCH[2].BRKF = BRANCH[2].BRKT = L_FALSE; }},
      {"open transformer", [](NetworkEvents& t) { EXPECT_EQ(t.apply(7, 4, 5, "1 "), 0); },
       [](int xf, int) { BRANCH[xf].BRKF = BRANCH[xf].BRKT = L_FALSE; }},
      {"open to end", [](NetworkEvents& t) { EXPECT_EQ(t.apply(9, 2, 3, "1 "), 0); },
       [](int, int) { BRANCH[2].BRKT = L_FALSE; }},
      // Named (to, from): the line stays at the event's first bus, its to end.
      {"open far end named to-from", [](NetworkEvents& t) { EXPECT_EQ(t.apply(9, 3, 2, "1 "), 0); },
       [](int, int) { BRANCH[2].BRKF = L_FALSE; }},
      {"open from end", [](NetworkEvents& t) { EXPECT_EQ(t.apply(10, 2, 3, "1 "), 0); },
       [](int, int) { BRANCH[2].BRKF = L_FALSE; }},
      {"open and reclose",
       [](NetworkEvents& t) {
         EXPECT_EQ(t.apply(7, 1, 3, "1 "), 0);
         EXPECT_EQ(t.apply(8, 1, 3, "1 "), 0);
       },
       [](int, int) {}},
      {"open one end then close",
       [](NetworkEvents& t) {
         // Opened at the from end only, then closed with the buses named the other way round:
         // closing has to restore the line whatever the naming order.
         EXPECT_EQ(t.apply(10, 3, 4, "1 "), 0);
         EXPECT_EQ(t.apply(8, 4, 3, "1 "), 0);
       },
       [](int, int) {}},
      {"one end then the other",
       [](NetworkEvents& t) {
         EXPECT_EQ(t.apply(9, 3, 4, "1 "), 0);
         // The expected case has just the from end open, so the second event has to reconnect the
         // to end rather than leave both open. The line's charging at bus 4 tells the two outcomes
         // apart.
         EXPECT_EQ(t.apply(10, 3, 4, "1 "), 0);
       },
       [](int, int) { BRANCH[4].BRKF = L_FALSE; }},
      {"bus breakers", [](NetworkEvents& t) { t.apply(22, 4, 0, "  "); },
       [](int xf, int) { BRANCH[4].BRKF = BRANCH[4].BRKT = BRANCH[5].BRKF = BRANCH[5].BRKT = BRANCH[xf].BRKF =
                             BRANCH[xf].BRKT = L_FALSE; },
       4},
      {"set impedance", [](NetworkEvents& t) { EXPECT_EQ(t.apply(1, 1, 2, "1 ", 0.03, 0.3), 0); },
       [](int, int) {
         // The new impedance replaces the old one as an admittance: r² + x² = 0.0009 + 0.09 =
         // 0.0909, so G = r/0.0909 and B = -x/0.0909.
         BRANCH[1].G = 0.03 / 0.0909;
         BRANCH[1].B = -0.3 / 0.0909;
       }},
      {"add impedance", [](NetworkEvents& t) { EXPECT_EQ(t.apply(2, 2, 1, "1 ", 0.01, 0.05), 0); },
       [](int, int) {
         const cplx y = 1.0 / cplx(0.02, 0.15);
         BRANCH[1].G = y.real();
         BRANCH[1].B = y.imag();
       }},
      {"close capacitor gap", [](NetworkEvents& t) { EXPECT_EQ(t.apply(11, 1, 5, "1 "), 0); },
       [](int, int cap) {
         // A closed gap stands for a series reactance of 0.001, the inverse of -j1000, in place of
         // the capacitor's -0.03.
         BRANCH[cap].G = 0.0;
         BRANCH[cap].B = -1000.0;
       }},
      {"close and open capacitor gap",
       [](NetworkEvents& t) {
         EXPECT_EQ(t.apply(11, 5, 1, "1 "), 0);
         EXPECT_EQ(t.apply(12, 5, 1, "1 "), 0);
       },
       [](int, int) {}},
      {"shunt switched in", [](NetworkEvents& t) { t.apply(3, 2, 0, "  ", 0.1, 0.4); },
       [](int, int) {
         BUS[2].GS += 0.1;
         BUS[2].BS += 0.4;
       }},
      {"shunt switched out", [](NetworkEvents& t) { t.apply(5, 3, 0, "  ", 0.02, 0.15); },
       [](int, int) { BUS[3].GS = BUS[3].BS = 0.0; }},
      {"reactor as impedance", [](NetworkEvents& t) { t.apply(4, 4, 0, "  ", 0.0, 2.0); },
       [](int, int) { BUS[4].BS += -0.5; }},
      {"impedance in and out",
       [](NetworkEvents& t) {
         // Event 4 takes an impedance, as the reactor case shows with j2.0 becoming -0.5 of
         // susceptance. Event 6 with the same values has to remove the same admittance, about
         // 0.073 - j0.489.
         t.apply(4, 4, 0, "  ", 0.3, 2.0);
         t.apply(6, 4, 0, "  ", 0.3, 2.0);
       },
       [](int, int) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build_case();
    c.event(*this);
    // Copied before the rebuild below, which replaces the network being read.
    const Dense after_event = store_matrix();
    build_case([&] { c.change(xf_, cap_); });
    expect_same(after_event, store_matrix(), c.name, c.isolated);
    // Nothing but the isolated bus's own terms is left at it.
    if (c.isolated != 0)
      for (std::size_t j = 1; j <= 5; ++j)
        if (j != c.isolated) {
          EXPECT_EQ(after_event[c.isolated][j], cplx(0.0, 0.0));
        }
  }
}

// Checks that a refused event returns its status, writes exactly the listed messages and leaves
// the matrix as it was. The statuses met here are 1 for a branch not found, 2 for an invalid
// operation and 3 for an operation that needs a closed branch.
TEST_F(NetworkEvents, RefusedOperationsLeaveTheNetworkAndWriteTheirMessages) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  struct Case {
    std::string name;
    std::vector<int> setup;  // event types applied first to branch 2-3
    int type;
    int status;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases{
      {"close a closed branch", {}, 8, 2,
       {"Warning: Order to close already closed breakers.", "Error(Event): operation invalid"}},
      {"open an open branch", {7}, 7, 2, {"Error(Event): operation invalid"}},
      {"fault on an open branch", {7}, 13, 3, {"Error(Event): operation failed because branch is opened"}},
      {"gap on a branch open at one end", {9}, 11, 3, {"Error(Event): operation failed because branch is opened"}},
      {"impedance of an open branch", {10}, 1, 2, {"Error(Event): operation invalid"}},
      {"open the open end again", {9}, 9, 2, {"Error(Event): operation invalid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build_case();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    for (int t : c.setup) EXPECT_EQ(apply(t, 2, 3, "1 "), 0);
    const Dense before = store_matrix();
    // Emptied after the setup events, so only messages of the refused operation are counted.
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(apply(c.type, 2, 3, "1 ", 0.1, 0.1, 50.0), c.status);
    expect_same(store_matrix(), before, c.name);
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    // A fatal check, since the loop below indexes the expected messages by the number of lines
    // received.
    ASSERT_EQ(lines.size(), c.messages.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], c.messages[i]);
  }
  // A branch that does not exist.
  build_case();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  // Buses 1 and 4 both exist but no branch joins them directly, so the search for the branch is
  // what fails.
  EXPECT_EQ(apply(7, 1, 4, "1 "), 1);
  const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Error(Event): operation failed because branch not found");
}

}  // namespace
}  // namespace kelvora
