// The edge records of the security-region methods and the merge of partial
// results from the slaves.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_edges.h"
#include "assessment/secreg/secreg_merge.h"
#include "steady/cpf_group.h"
#include "steady/pfctg.h"

namespace kelvora {
namespace {

TEST(SecregEdges, AllocationGivesEveryRecordItsStartingValue) {
  struct Case {
    SECREG_METHOD* m;
    int ndir, nctg;
    const char* first_name;
    const char* last_name;
  };
  for (const Case& c : {Case{&SECREG_VSA2, 20, 5, "VSA2#01   ", "VSA2#20   "},
                        Case{&SECREG_DSA2, 3, 0, "DSA2#01   ", "DSA2#03   "},
                        Case{&SECREG_VSA2, 100, 1, "VSA2#01   ", "VSA2#**   "},
                        Case{&SECREG_VSA2, 0, 0, "", ""}}) {
    SCOPED_TRACE(c.ndir);
    SECREG_SET_NDIRECTIONS(c.ndir);
    SECREG_METHOD& m = *c.m;
    m.NCTG = c.nctg;
    // Whatever a previous run left is replaced.
    int st = -1;
    SECREG_EDGES_INIT(m, st);
    if (c.ndir > 0) m.VSEDGE(1, 1).DIST = 77.0;
    SECREG_EDGES_INIT(m, st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(m.directions(), c.ndir);
    EXPECT_EQ(static_cast<int>(m.CTGLOG.size()), c.nctg);
    EXPECT_EQ(static_cast<int>(m.REP.size()), c.ndir);
    for (EDGE_ARRAY* a : {&m.VSEDGE, &m.TLEDGE, &m.VVEDGE}) {
      EXPECT_EQ(a->directions(), c.ndir);
      for (int d = 1; d <= c.ndir; ++d) {
        EXPECT_EQ((*a)(1, d).DIST, -1.0);
        EXPECT_EQ((*a)(2, d).DIST, 1.0e7);
        for (int i = 1; i <= 2; ++i) {
          EXPECT_TRUE(IS_TRUE((*a)(i, d).VALID));
          EXPECT_TRUE((*a)(i, d).LABEL.blank());
          EXPECT_EQ((*a)(i, d).CTG, 0);
        }
        EXPECT_FALSE(IS_TRUE((*a)(1, d).DONE));
      }
    }
    for (const CTGLOG_RECORD& r : m.CTGLOG) {
      EXPECT_TRUE(IS_TRUE(r.OPOK));
      EXPECT_TRUE(IS_TRUE(r.OPPENDING));
    }
    if (c.ndir > 0) {
      EXPECT_EQ(m.rep(1).CASENAME.str(), c.first_name);
      EXPECT_EQ(m.rep(c.ndir).CASENAME.str(), c.last_name);
      EXPECT_EQ(m.rep(c.ndir).UDTROW, 0);
    }
  }
  // The two methods keep separate sets.
  SECREG_SET_NDIRECTIONS(4);
  SECREG_DSA2.NCTG = 1;
  int st = 0;
  SECREG_EDGES_INIT(SECREG_DSA2, st);
  EXPECT_EQ(SECREG_VSA2.directions(), 0);
  EXPECT_EQ(SECREG_DSA2.directions(), 4);
  SECREG_EDGES_FREE(SECREG_DSA2, st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(SECREG_DSA2.VSEDGE.allocated());
  SECREG_SET_NDIRECTIONS(0);
}

// Two contingencies, ONE and TWO, and directions 1 to 3; the operating point
// at G1 500, G2 300, G3 200 MW. Tasks: (ctg, direction) = (1,1) (2,1) (1,2)
// (2,2) (1,3) (2,3) (1,2).
class EdgeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    PFCTG_RESET_COUNT();
    int st = 0;
    for (const char* name : {"ONE", "A CONTINGENCY NAMED AT LENGTH"}) PFCTG_APPEND(name, st);
    SECREG_SET_NDIRECTIONS(3);
    m.NCTG = 2;
    SECREG_EDGES_INIT(m, st);
    ASSERT_EQ(st, 0);
    m.OPPG1 = 500.0;
    m.OPPG2 = 300.0;
    m.OPPG3 = 200.0;
    m.OPFAIL = L_FALSE;
    m.VSOPOK = m.TLOPOK = m.VVOPOK = L_TRUE;
    TASK_TEMPLATES_INIT();
    TASKLIST_ALLOC(7, st);
    ASSERT_EQ(st, 0);
    int t = 1;
    for (int d = 1; d <= 3; ++d) {
      for (int c = 1; c <= 2; ++c, ++t) {
        TASKLIST[t].TYPE = TASK_CPF_SAVED;
        TASKLIST[t].CTG = c;
        TASKLIST[t].IPARAM[0] = d;
        TASKLIST[t].STATE = TASK_PENDING;
      }
    }
    TASKLIST[7] = TASKLIST[3];  // a second task of contingency 1 along direction 2
  }
  void TearDown() override {
    int st = 0;
    SECREG_EDGES_FREE(m, st);
    SECREG_SET_NDIRECTIONS(0);
    PFCTG_RESET_COUNT();
  }
  // A partial result of task t at the generation (g1, g2, g3).
  void point(int t, double g1, double g2, double g3, int edge_code, int limit_kind = 2, int crossings = 1) {
    DSA_MSGBUF_CLEAR();
    DSA_G = {0.0, g1, g2, g3};
    RESINT[2] = edge_code;
    INTDAT[1] = limit_kind;
    INTDAT[2] = crossings;
    INTDAT[3] = 0;
    TASK_MSG = TASK_RECORD{};
    TASK_MSG.TYPE = 0;
    TASKLIST[t].STATE = TASK_RUNNING;
    SECREG_EDGE_STORE(m, t);
  }
  void op_result(int t, bool solved, double loading, double violation) {
    DSA_MSGBUF_CLEAR();
    DSA_G = {0.0, 500.0, 300.0, 200.0};
    INTDAT[3] = 1;
    INTDAT[4] = 0;
    INTDAT[9] = 7;   // the branch and the bus that set the two indices
    INTDAT[10] = 9;
    LOGDAT[8] = TO_LOGICAL(solved);
    REALDAT[3] = loading;
    REALDAT[4] = violation;
    TASK_MSG = TASK_RECORD{};
    TASK_MSG.TYPE = 0;
    TASKLIST[t].STATE = TASK_RUNNING;
    SECREG_EDGE_STORE(m, t);
  }
  bool stopped() const { return TASK_MSG.TYPE == TASK_WAIT && TASK_MSG.STATE == TASK_STOP_MARK; }

  SECREG_METHOD& m = SECREG_VSA2;
};

TEST_F(EdgeStore, CrossingsNarrowTheDirectionToTheStretchSecureUnderAll) {
  // Contingency 1 solves at the operating point: the In crossing sits there;
  // a loading of exactly 100 % and a violation of exactly 0 are within limits.
  TASKLIST[5].LPARAM[0] = L_TRUE;  // contingency 1's pending task of direction 3
  op_result(1, true, 100.0, 0.0);
  EXPECT_FALSE(stopped());
  EXPECT_EQ(m.VSEDGE(1, 1).DIST, 0.0);
  EXPECT_EQ(m.VSEDGE(1, 1).LIMTEXT.trimmed(), "None");
  EXPECT_EQ(m.VSEDGE(1, 1).PG2, 300.0);
  EXPECT_TRUE(m.VSEDGE(1, 1).LABEL.blank());
  EXPECT_FALSE(IS_TRUE(m.ctglog(1).OPPENDING));
  EXPECT_TRUE(IS_TRUE(m.TLOPOK));
  EXPECT_TRUE(IS_TRUE(m.VVOPOK));
  // The result is handed to the contingency's pending tasks, not to others,
  // with the limiting branch and bus (not the point kind) as its elements.
  EXPECT_EQ(TASKLIST[3].RPARAM[2], 100.0f);
  EXPECT_EQ(TASKLIST[3].IPARAM[2], 7);
  EXPECT_EQ(TASKLIST[3].IPARAM[3], 9);
  EXPECT_EQ(TASKLIST[4].IPARAM[2], 0);
  EXPECT_EQ(TASKLIST[5].LPARAM[0], L_FALSE);
  EXPECT_EQ(TASKLIST[5].LPARAM[1], L_TRUE);

  // Contingency 1 leaves the region 50 MW out (40 and 30 MW in G1 and G2).
  point(1, 540.0, 330.0, 130.0, 2);
  EXPECT_EQ(m.VSEDGE(2, 1).DIST, 50.0);
  EXPECT_EQ(m.VSEDGE(2, 1).CTG, 1);
  EXPECT_EQ(m.VSEDGE(2, 1).PG3, 130.0);
  EXPECT_EQ(m.VSEDGE(2, 1).LABEL.str(),
            std::string("# 1 Nose Limit           Ctg:            ONE dist:   50.0") + std::string(3, ' '));
  // Contingency 2 enters 10 MW out at a generation limit and leaves at 40 MW.
  point(2, 508.0, 306.0, 190.0, 1, 1);
  EXPECT_EQ(m.VSEDGE(1, 1).DIST, 10.0);
  EXPECT_EQ(m.VSEDGE(1, 1).CTG, 2);
  EXPECT_EQ(m.VSEDGE(1, 1).LABEL.str(),
            std::string("# 1 Generation Limit     Ctg:           None dist:   10.0") + std::string(3, ' '));
  point(2, 532.0, 324.0, 144.0, 2, 3);
  EXPECT_EQ(m.VSEDGE(2, 1).DIST, 40.0);
  EXPECT_EQ(m.VSEDGE(2, 1).LIMTEXT.trimmed(), "Convergence Limit");
  // A long name shows its first 15 characters.
  EXPECT_EQ(m.VSEDGE(2, 1).LABEL.str().substr(29, 15), "A CONTINGENCY N");
  // Crossings no better than those stored change nothing.
  point(1, 540.0, 330.0, 130.0, 2);
  point(1, 504.0, 303.0, 190.0, 1);
  EXPECT_EQ(m.VSEDGE(2, 1).DIST, 40.0);
  EXPECT_EQ(m.VSEDGE(1, 1).DIST, 10.0);
  // A later operating-point result keeps the In crossing found.
  op_result(2, true, 10.0, 0.0);
  EXPECT_EQ(m.VSEDGE(1, 1).DIST, 10.0);
  // Search points: up to the Out crossing they go on, beyond it they stop.
  point(1, 532.0, 324.0, 144.0, 0);
  EXPECT_FALSE(stopped());
  point(1, 536.0, 327.0, 144.0, 0);
  EXPECT_TRUE(stopped());
  EXPECT_TRUE(IS_TRUE(m.VSEDGE(1, 1).VALID));  // the task had found its In crossing
}

TEST_F(EdgeStore, ADirectionWithoutSecureStretchIsClosedAndItsPendingTasksDropped) {
  struct Case {
    const char* what;
    int edge_code;
    int crossings;
    bool stop;
  };
  for (const Case& c : {Case{"In crossing beyond the others' Out crossing", 1, 1, true},
                        Case{"no crossing along the direction", 3, 0, false},
                        Case{"search beyond the Out crossing without an In crossing", 0, 0, true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Contingency 1 leaves direction 2 at 20 MW (12 and 16 MW in G1, G2).
    point(3, 512.0, 316.0, 172.0, 2);
    ASSERT_EQ(m.VSEDGE(2, 2).DIST, 20.0);
    const double d = c.edge_code == 3 ? 5.0 : 25.0;  // along (0.6, 0.8)
    point(4, 500.0 + 0.6 * d, 300.0 + 0.8 * d, 200.0, c.edge_code, 4, c.crossings);
    EXPECT_EQ(stopped(), c.stop);
    EXPECT_FALSE(IS_TRUE(m.VSEDGE(1, 2).VALID));
    EXPECT_FALSE(IS_TRUE(m.VSEDGE(2, 2).VALID));
    EXPECT_EQ(m.VSEDGE(1, 2).CTG, 2);
    EXPECT_EQ(m.VSEDGE(1, 2).LIMTEXT.str(), "No Sec. Reg. Found  ");
    EXPECT_EQ(m.VSEDGE(2, 2).DIST, 20.0);
    // Direction 2's pending task is never handed out; direction 3's are.
    EXPECT_EQ(TASKLIST[7].STATE, TASK_FINISHED);
    EXPECT_EQ(TASKLIST[4].STATE, TASK_RUNNING);
    EXPECT_EQ(TASKLIST[5].STATE, TASK_PENDING);
    EXPECT_EQ(TASKLIST[6].STATE, TASK_PENDING);
    // Later points of the closed direction are stopped and change nothing...
    point(3, 503.0, 304.0, 200.0, 2);
    EXPECT_TRUE(stopped());
    EXPECT_EQ(m.VSEDGE(2, 2).DIST, 20.0);
    // ...but an operating-point result is still taken in.
    op_result(3, true, 0.0, 0.0);
    EXPECT_FALSE(stopped());
    EXPECT_EQ(m.VSEDGE(1, 2).DIST, 0.0);
    TearDown();
  }
  SetUp();
}

TEST_F(EdgeStore, AContingencyFailingAtTheOperatingPointIsLoggedOnce) {
  op_result(2, false, 120.0, 0.5);
  EXPECT_TRUE(IS_TRUE(m.OPFAIL));
  EXPECT_FALSE(IS_TRUE(m.VSOPOK));
  EXPECT_FALSE(IS_TRUE(m.TLOPOK));
  EXPECT_FALSE(IS_TRUE(m.VVOPOK));
  EXPECT_FALSE(IS_TRUE(m.ctglog(2).OPOK));
  EXPECT_TRUE(IS_TRUE(m.ctglog(1).OPOK));
  EXPECT_EQ(m.VSEDGE(1, 1).DIST, -1.0);  // untouched
  EXPECT_EQ(TASKLIST[4].RPARAM[2], 120.0f);
  // The second result of that contingency is not shared again.
  TASKLIST[6].RPARAM[2] = 0.0f;
  op_result(4, false, 130.0, 0.5);
  EXPECT_EQ(TASKLIST[6].RPARAM[2], 0.0f);
}

// A result names its direction through its task: a task index or a direction
// outside the records must leave every record as it was.
TEST_F(EdgeStore, AStrayTaskOrDirectionTouchesNoRecord) {
  TASKLIST[5].IPARAM[0] = 4;  // one past the three directions
  TASKLIST[6].IPARAM[0] = 0;
  struct Case {
    int t;
    bool found;
    int ctg, d;
  };
  const Case cases[] = {{1, true, 1, 1}, {4, true, 2, 2}, {7, true, 1, 2}, {5, false, 0, 0},
                        {6, false, 0, 0}, {0, false, 0, 0}, {8, false, 0, 0}, {-1, false, 0, 0}};
  for (const Case& c : cases) {
    int ctg = 0, d = 0;
    EXPECT_EQ(SECREG_TASK_DIRECTION(m, c.t, ctg, d), c.found) << "task " << c.t;
    if (c.found) {
      EXPECT_EQ(ctg, c.ctg) << "task " << c.t;
      EXPECT_EQ(d, c.d) << "task " << c.t;
    }
  }
  for (int t : {5, 6}) {
    point(t, 480.0, 320.0, 200.0, 1);
    SECREG_TASK_EDGES_MERGE(m, t);
  }
  // The same result under task numbers the list does not hold.
  for (int t : {0, 8}) {
    SECREG_EDGE_STORE(m, t);
    SECREG_TASK_EDGES_MERGE(m, t);
  }
  for (int d = 1; d <= 3; ++d) {
    EXPECT_EQ(m.VSEDGE(1, d).DIST, -1.0) << d;
    EXPECT_EQ(m.VSEDGE(2, d).DIST, 1.0e7) << d;
    for (int x = 1; x <= 2; ++x) {
      EXPECT_EQ(m.VSEDGE(x, d).CTG, 0) << d;
      EXPECT_EQ(m.VSEDGE(x, d).VALID, L_TRUE) << d;
      EXPECT_EQ(m.TLEDGE(x, d).VALID, L_TRUE) << d;
    }
  }
}

}  // namespace
}  // namespace kelvora
