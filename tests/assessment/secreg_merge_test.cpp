// The merge of finished security-region tasks into the thermal and voltage
// edges of their direction, and the master's handling of a direction whose
// tasks all finish: numbers by hand along a ray from the operating point.

#include <gtest/gtest.h>

#include <string>

#include "assessment/dsa_tasks.h"
#include "core/run_flags.h"
#include "assessment/secreg/secreg_edges.h"
#include "assessment/secreg/secreg_merge.h"
#include "services/secreg_methods.h"
#include "steady/cpf_group.h"
#include "steady/pfctg.h"

namespace kelvora {
namespace {

// VSA2 with four directions and two contingencies; direction 1 has its
// stability stretch from 0 to 100 MW on the ray (+60, +80, -140) per 100 MW
// from the operating point (100, 50, 200).
class SecregMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    SECREG_SET_NDIRECTIONS(4);
    PFCTG_CAPACITY = 10;
    int st = 0;
    PFCTG_RESET();
    PFCTG_ALLOC(st);
    ASSERT_EQ(st, 0);
    PFCTG_APPEND("LINE 1-2", st);
    PFCTG_APPEND("A NAME LONGER THAN FIFTEEN", st);
    m.NCTG = 2;
    SECREG_EDGES_INIT(m, st);
    ASSERT_EQ(st, 0);
    m.OPPG1 = 100.0;
    m.OPPG2 = 50.0;
    m.OPPG3 = 200.0;
    EDGE_RECORD& in = m.VSEDGE(1, 1);
    in.DIST = 0.0;
    in.PG1 = 100.0;
    in.PG2 = 50.0;
    in.PG3 = 200.0;
    EDGE_RECORD& out = m.VSEDGE(2, 1);
    out.DIST = 100.0;
    out.PG1 = 160.0;
    out.PG2 = 130.0;
    out.PG3 = 60.0;
    TASKLIST_ALLOC(3, st);
    for (int t = 1; t <= 3; ++t) {
      TASKLIST[static_cast<std::size_t>(t)].CTG = t == 2 ? 2 : 1;
      TASKLIST[static_cast<std::size_t>(t)].IPARAM[0] = t == 3 ? 2 : 1;
      TASKLIST[static_cast<std::size_t>(t)].STATE = TASK_RUNNING;
    }
    DSA_MSGBUF_CLEAR();
  }
  void TearDown() override {
    int st = 0;
    SECREG_EDGES_FREE(m, st);
    SECREG_SET_NDIRECTIONS(0);
    TASKLIST_ALLOC(0, st);
  }
  // The crossings a finished task reports.
  static void result(int edges, bool th, double th_in, double th_out, bool vv, double vv_in, double vv_out) {
    DSA_MSGBUF_CLEAR();
    INTDAT[2] = edges;
    LOGDAT[4] = TO_LOGICAL(th);
    LOGDAT[5] = TO_LOGICAL(vv);
    REALDAT[5] = th_in;
    REALDAT[6] = th_out;
    REALDAT[7] = vv_in;
    REALDAT[8] = vv_out;
  }
  SECREG_METHOD& m = SECREG_VSA2;
};

std::string padded(std::string s) {
  s.resize(60, ' ');
  return s;
}

TEST_F(SecregMerge, CrossingsMoveInwardOnTheRayAndAreCutBackToTheStabilityStretch) {
  result(2, true, 20.0, 70.0, true, 0.0, 150.0);
  int t = 1;
  VSA2_TASK_EDGES_MERGE(t);
  const EDGE_RECORD& tin = m.TLEDGE(1, 1);
  const EDGE_RECORD& tout = m.TLEDGE(2, 1);
  EXPECT_EQ(tin.CTG, 1);
  EXPECT_EQ(tin.ELEM, 0);
  EXPECT_DOUBLE_EQ(tin.DIST, 20.0);
  EXPECT_DOUBLE_EQ(tin.PG1, 112.0);
  EXPECT_DOUBLE_EQ(tin.PG2, 66.0);
  EXPECT_DOUBLE_EQ(tin.PG3, 172.0);
  EXPECT_EQ(tin.LABEL.str(), padded("# 1EL:NO ELEMENT           CTG:LINE 1-2       DIS:   20.0"));
  EXPECT_DOUBLE_EQ(tout.DIST, 70.0);
  EXPECT_DOUBLE_EQ(tout.PG2, 106.0);
  // The voltage crossings lie on the stability ends: those are taken.
  const EDGE_RECORD& vin = m.VVEDGE(1, 1);
  const EDGE_RECORD& vout = m.VVEDGE(2, 1);
  EXPECT_DOUBLE_EQ(vin.DIST, 0.0);
  EXPECT_EQ(vin.CTG, 0);
  EXPECT_EQ(vin.LABEL.str(), padded("None"));
  EXPECT_DOUBLE_EQ(vout.DIST, 100.0);
  EXPECT_DOUBLE_EQ(vout.PG1, 160.0);
  EXPECT_EQ(vout.LABEL.str(), padded("None"));
  EXPECT_TRUE(IS_TRUE(tin.VALID) && IS_TRUE(vin.VALID));

  // The second contingency's thermal stretch starts beyond the first's end:
  // nothing is left, the numbers stay as they are.
  result(2, true, 80.0, 90.0, true, 10.0, 95.0);
  t = 2;
  VSA2_TASK_EDGES_MERGE(t);
  EXPECT_FALSE(IS_TRUE(tin.VALID));
  EXPECT_FALSE(IS_TRUE(tout.VALID));
  EXPECT_DOUBLE_EQ(tin.DIST, 80.0);
  EXPECT_DOUBLE_EQ(tout.DIST, 70.0);
  EXPECT_EQ(tin.LABEL.str(), padded("None"));
  // Its voltage stretch narrows the voltage edge: the name cut to 15.
  EXPECT_TRUE(IS_TRUE(vin.VALID));
  EXPECT_DOUBLE_EQ(vin.DIST, 10.0);
  EXPECT_EQ(vin.CTG, 2);
  EXPECT_DOUBLE_EQ(vout.DIST, 95.0);
  EXPECT_EQ(vout.LABEL.str(), padded("# 1EL:NO ELEMENT           CTG:A NAME LONGER TDIS:   95.0"));

  // A thermal edge once empty takes nothing more; a task without a
  // stability edge closes the direction for every family.
  result(0, true, 0.0, 50.0, true, 30.0, 40.0);
  t = 1;
  VSA2_TASK_EDGES_MERGE(t);
  EXPECT_DOUBLE_EQ(tin.DIST, 80.0);
  EXPECT_FALSE(IS_TRUE(m.VSEDGE(1, 1).VALID));
  EXPECT_DOUBLE_EQ(vin.DIST, 10.0);
}

TEST_F(SecregMerge, AFamilyWithoutCrossingsClosesOnlyItsOwnEdge) {
  result(2, false, 0.0, 0.0, true, 5.0, 60.0);
  int t = 1;
  VSA2_TASK_EDGES_MERGE(t);
  EXPECT_FALSE(IS_TRUE(m.TLEDGE(1, 1).VALID));
  EXPECT_FALSE(IS_TRUE(m.TLEDGE(2, 1).VALID));
  EXPECT_DOUBLE_EQ(m.VVEDGE(1, 1).DIST, 5.0);
  EXPECT_DOUBLE_EQ(m.VVEDGE(2, 1).DIST, 60.0);
  // A stability edge of length 0: the generation of its Out crossing.
  EXPECT_DOUBLE_EQ(EDGE_RAY_SCALE(5.0, 10.0, 0.0), 5.0);
  EXPECT_DOUBLE_EQ(EDGE_RAY_SCALE(5.0, 10.0, 20.0), 2.5);
}

// The direction is complete only when its last task has finished; a task
// that failed counts as over, and leaves the direction without a region.
TEST_F(SecregMerge, ADirectionIsCompleteWithItsLastTask) {
  int t = 1;
  TASK_MARK_DONE(1);
  EXPECT_FALSE(VSA2_DIRECTION_DONE(t));
  EXPECT_FALSE(IS_TRUE(m.VSEDGE(1, 1).DONE));
  TASK_MARK_FAILED(2);
  EXPECT_TRUE(VSA2_DIRECTION_DONE(t));
  EXPECT_TRUE(IS_TRUE(m.VSEDGE(1, 1).DONE));
  t = 3;
  EXPECT_FALSE(VSA2_DIRECTION_DONE(t));
}


// The answer records as a run starts them, three tasks (contingencies 1, 2
// and 1, directions 1, 1 and 2) and two slaves.
void three_tasks_two_slaves(int& st) {
  TASK_TEMPLATES_INIT();
  st = 0;
  TASKLIST_ALLOC(3, st);
  for (int t = 1; t <= 3; ++t) {
    TASKLIST[static_cast<std::size_t>(t)].CTG = t == 2 ? 2 : 1;
    TASKLIST[static_cast<std::size_t>(t)].IPARAM[0] = t == 3 ? 2 : 1;
  }
  if (st == 0) PROCLIST_ALLOC(2, st);
}

// After Stop a slave that reports a finished task gets the stop record (no
// more tasks, stop mark), and the pending tasks stay pending; without Stop it
// gets the next pending task.
TEST_F(SecregMerge, AFinishedTaskAfterStopIsAnsweredWithTheStopRecord) {
  int st = 0;
  three_tasks_two_slaves(st);
  ASSERT_EQ(st, 0);
  TASKLIST[1].PROCESS = 1;
  PROCLIST[1].TASK = 1;
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    RUN_STOP_FLAG.store(stop ? L_TRUE : L_FALSE);
    TASKLIST[1].STATE = TASK_RUNNING;
    PROCLIST[1].TASK = 1;
    result(0, false, 0, 0, false, 0, 0);
    int call_s = 1, kind = MSG_FINISHED, c = 0;
    VSA2_ON_RESULT_MSG(DSA_CALL_MASTER_MESSAGE, call_s, kind, c);
    EXPECT_EQ(TASKLIST[1].STATE, TASK_FINISHED);
    if (stop) {
      EXPECT_EQ(TASK_MSG.TYPE, TASK_NO_MORE);
      EXPECT_EQ(TASK_MSG.STATE, TASK_STOP_MARK);
      EXPECT_EQ(TASKLIST[2].STATE, TASK_PENDING);
      EXPECT_EQ(TASKLIST[3].STATE, TASK_PENDING);
    } else {
      EXPECT_EQ(PROCLIST[1].TASK, 2);
      EXPECT_EQ(TASKLIST[2].STATE, TASK_RUNNING);
      EXPECT_EQ(TASK_MSG.IPARAM[0], 1);
    }
  }
  RUN_STOP_FLAG.store(L_FALSE);
  PROCLIST_ALLOC(0, st);
}

// A VSA2 task's report times are the times its own messages arrived: each
// partial or finished message moves the latest time to the one before and
// takes its own arrival, whatever message the master handled last.
TEST_F(SecregMerge, ReportTimesAreTheArrivalsOfTheTasksOwnMessages) {
  int st = 0;
  three_tasks_two_slaves(st);
  ASSERT_EQ(st, 0);
  RUN_STOP_FLAG.store(L_FALSE);
  TASKLIST[1].PROCESS = 1;
  TASKLIST[1].STATE = TASK_RUNNING;
  TASKLIST[1].TLAST = TASKLIST[1].TPREV = 10.0f;  // handed out at 10 s
  PROCLIST[1].TASK = 1;
  // The master last finished a message (of another slave) at 20 s; this
  // slave's messages arrive at 25 s and 31 s.
  DSA_LAST_MESSAGE_TIME = 20.0;
  struct Step {
    int kind;
    double arrival;
    float latest, before;
  };
  const Step steps[] = {{MSG_PARTIAL, 25.0, 25.0f, 10.0f}, {MSG_FINISHED, 31.0, 31.0f, 25.0f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.kind);
    PROCLIST[1].HEARD = s.arrival;
    result(0, false, 0, 0, false, 0, 0);
    int call_s = 1, kind = s.kind, c = 0;
    VSA2_ON_RESULT_MSG(DSA_CALL_MASTER_MESSAGE, call_s, kind, c);
    EXPECT_EQ(TASKLIST[1].TLAST, s.latest);
    EXPECT_EQ(TASKLIST[1].TPREV, s.before);
  }
  // The answer to the finished message is a pending task, handed out at the
  // master's clock.
  const int next = PROCLIST[1].TASK;
  ASSERT_GT(next, 1);
  EXPECT_EQ(TASKLIST[static_cast<std::size_t>(next)].TLAST, 20.0f);
  EXPECT_EQ(TASKLIST[static_cast<std::size_t>(next)].TPREV, 20.0f);
  DSA_LAST_MESSAGE_TIME = 0.0;
  PROCLIST_ALLOC(0, st);
}

}  // namespace
}  // namespace kelvora
