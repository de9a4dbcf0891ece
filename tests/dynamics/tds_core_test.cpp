// Simulation core storage, variable services and the assembly of A, B and C.

#include <gtest/gtest.h>

#include <vector>

#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"

namespace kelvora {
namespace {

void core(int n, int nb = 4, int m = 4) {
  int status = -1;
  TDS_ALLOC_ALL(n, nb, nb + 4, m, status);
  ASSERT_EQ(status, 0);
  TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
}

std::vector<int> chain(int head, const Table<int>& link) {
  std::vector<int> entries;
  for (int e = head; e != 0; e = link[e]) entries.push_back(e);
  return entries;
}

TEST(TdsCore, AllocationAndBufferNames) {
  core(5);
  core(5);  // a second allocation releases the first and gives the same sizes
  EXPECT_EQ(TDS.n, 5);
  EXPECT_EQ(TDS.V1.capacity(), 2 * 8);
  EXPECT_EQ(TDS.WGHT2.capacity(), 2 * 4);
  EXPECT_EQ(TDS.YN, &TDS.YN1);
  EXPECT_EQ(TDS.VN_1, &TDS.V2);
  for (int i = 1; i <= 5; ++i) TDS_YN()[i] = 10.0 + i;
  TDS_SYNC_YN_BUFFERS();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(TDS_YN_1()[i], 10.0 + i);
  TDS_SWAP_STEP_BUFFERS();
  EXPECT_EQ(TDS.YN, &TDS.YN2);
  EXPECT_EQ(TDS.FVN_1, &TDS.FVN1);
  TDS_SWAP_STEP_BUFFERS();
  EXPECT_EQ(TDS.YN, &TDS.YN1);
  TDS_SET_BUS_VOLTAGE_POLAR(2, 2.0, 0.0);
  EXPECT_EQ(TDS.V1[3], 2.0);
  EXPECT_EQ(TDS.V2[3], 2.0);
  EXPECT_EQ(TDS.V2[4], 0.0);
  int status = -1;
  TDS_FREE_ALL(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TDS.YN, nullptr);
}

TEST(TdsCore, TimeConstantsMarkFastVariables) {
  core(4);
  TDS_SET_TIME_CONSTANT(1, 0.0);
  TDS_SET_TIME_CONSTANT(2, 0.01);
  TDS_SET_TIME_CONSTANT(3, 0.011);
  EXPECT_EQ(TDS.Y[1].fast, -1);
  EXPECT_EQ(TDS.Y[2].fast, -1);
  EXPECT_EQ(TDS.Y[3].fast, 0);
  TDS.Y[3].fast = -1;
  TDS_SET_TIME_CONSTANT(3, 0.011);  // left as it was
  EXPECT_EQ(TDS.Y[3].fast, -1);
  TDS_SET_TIME_CONSTANT(1, 0.0, 0);  // a flag of 0 clears it whatever T is
  EXPECT_EQ(TDS.Y[1].fast, 0);
  TDS_SET_TIME_CONSTANT(4, 5.0, 3);
  EXPECT_EQ(TDS.Y[4].fast, -1);
  EXPECT_EQ(TDS.T[4], 5.0);
}

TEST(TdsCore, Limiters) {
  core(1);
  TDS_YN()[1] = 2.0;
  EXPECT_EQ(TDS_LIMIT_STATE(1, 0.0, 2.0), 2.0);
  EXPECT_EQ(TDS.Y[1].coef, 0.0);
  EXPECT_EQ(TDS.Y[1].limit_state, 0);
  EXPECT_EQ(TDS.Y[1].limited, -1);
  TDS_YN()[1] = 1.0;
  EXPECT_EQ(TDS_LIMIT_STATE(1, 0.0, 2.0), 1.0);
  EXPECT_EQ(TDS.Y[1].coef, 1.0);
  EXPECT_EQ(TDS.Y[1].limit_state, 3);
  TDS_YN()[1] = 3.0;
  EXPECT_EQ(TDS_LIMIT_STATE(1, 0.0, 2.0), 2.0);
  EXPECT_EQ(TDS_YN()[1], 3.0);  // the stored value is not changed

  // Non-windup limit at the upper bound.
  TDS_INTEG.h = 0.01;
  TDS_YN()[1] = 2.0;
  EXPECT_EQ(TDS_LIMITED_DERIVATIVE(1, 0.0), 0.0);
  EXPECT_EQ(TDS.Y[1].coef, 0.0);
  EXPECT_EQ(TDS_YN()[1], 2.0);
  // Leaving the bound: d·min(1, |(y - 0.01 - L)/(0.2·h·d)|) and free.
  const double d = -5000.0;
  const double expect = d * std::min(1.0, std::abs((2.0 - 0.01 - 0.0) / (0.2 * 0.01 * d)));
  int changed = 0;
  EXPECT_DOUBLE_EQ(TDS_LIMIT_DERIV_FLAGGED(1, d, changed), expect);
  EXPECT_LT(expect, 0.0);
  EXPECT_GT(expect, d);  // the rate is scaled down near the bound
  EXPECT_EQ(TDS.Y[1].coef, 1.0);
  EXPECT_EQ(changed, -1);
  changed = 0;
  TDS_LIMIT_DERIV_FLAGGED(1, d, changed);
  EXPECT_EQ(changed, 0);
  // With h = 0 the rate is never scaled.
  TDS_INTEG.h = 0.0;
  EXPECT_EQ(TDS_LIMITED_DERIVATIVE(1, d), d);
}

TEST(TdsCore, InstanceRecords) {
  core(6);
  TDS_MODEL_LIST_ADD(1, 3);
  TDS_MODEL_LIST_ADD(4, 6);
  TDS_MODEL_LIST_MERGE();  // the second machine is tied to the first
  EXPECT_EQ(TDS_MODEL_COUNT(), 2);
  EXPECT_EQ(TDS_MODEL_FIRST_VAR(1), 1);
  EXPECT_EQ(TDS_MODEL_LAST_VAR(1), 6);
  EXPECT_EQ(TDS_MODEL_FIRST_VAR(2), 7);
  EXPECT_EQ(TDS_MODEL_LAST_VAR(2), 6);
  EXPECT_EQ(TDS_VAR_COUNT(), 6);
  TDS_JAC_RESET();
  int rows = -1, network = -1;
  TDS_SYSTEM_SIZES(rows, network);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(network, 8);
}

TEST(TdsAssembly, RowsAndLinearPart) {
  core(4);
  TDS_MODEL_LIST_ADD(1, 4);
  TDS_JAC_RESET();
  TDS_JAC_PUT(1, -1, 1.0);
  TDS_JAC_PUT(2, -1, 2.0);
  EXPECT_EQ(TDS_JAC_PUT(3, 0, 3.0), 4);
  EXPECT_EQ(TDS_JAC_END_ROW(), 4);
  EXPECT_EQ(TDS.POINTA[1], 1);
  EXPECT_EQ(TDS.POINTA[2], 4);
  EXPECT_EQ(TDS_JAC_CURRENT_ROW(), 2);
  TDS_JAC_PUT(2, 0, 7.0);  // only non-linear entries: the model adds the term
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(4, -1, -2.0);
  TDS_JAC_PUT(3, -1, 1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(4, 1, 1.0);  // any value with the lowest bit set is true
  TDS_JAC_END_ROW();
  TDS_YN()[1] = 1.0;
  TDS_YN()[2] = 10.0;
  TDS_YN()[3] = 100.0;
  TDS_YN()[4] = 0.5;
  TDS.F[2] = 99.0;
  TDS_EVAL_LINEAR_PART(TDS.F, TDS_YN());
  EXPECT_EQ(TDS.F[1], 21.0);
  EXPECT_EQ(TDS.F[2], 0.0);
  EXPECT_EQ(TDS.F[3], 99.0);  // -2·0.5 + 100
  EXPECT_EQ(TDS.F[4], 0.5);
}

TEST(TdsAssembly, CouplingChains) {
  core(8, 4);
  TDS_JAC_RESET();
  for (int row : {7, 3, 5}) TDS_JAC_ADD_B(row * 1.0, row, 2);
  TDS_JAC_ADD_B(33.0, 3, 2);  // same row: in front of the first one
  EXPECT_EQ(chain(TDS.POINTB[2], TDS.LINKB), (std::vector<int>{4, 2, 3, 1}));
  for (int col : {6, 1, 4}) TDS_JAC_ADD_C(col * 1.0, 5, col);
  EXPECT_EQ(chain(TDS.POINTC[5], TDS.LINKC), (std::vector<int>{2, 3, 1}));
  // Mode off: values, rows and columns stored, chains untouched.
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_JAC_RESET();
  for (int row : {7, 3, 5}) TDS_JAC_ADD_B(-row * 1.0, row, 2);
  TDS_JAC_ADD_B(-33.0, 3, 2);
  EXPECT_EQ(chain(TDS.POINTB[2], TDS.LINKB), (std::vector<int>{4, 2, 3, 1}));
  EXPECT_EQ(TDS.B[4], -33.0);
  EXPECT_EQ(TDS.LINB[1], 7);
  // Clearing and listing again gives the same chains.
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  EXPECT_EQ(TDS.POINTB[2], 0);
  for (int row : {7, 3, 5}) TDS_JAC_ADD_B(row * 1.0, row, 2);
  TDS_JAC_ADD_B(33.0, 3, 2);
  EXPECT_EQ(chain(TDS.POINTB[2], TDS.LINKB), (std::vector<int>{4, 2, 3, 1}));
}

TEST(TdsAssembly, StoresGrowPastTheirStartingCapacity) {
  // 3 variables: A starts at 18 entries, B and C at 15 (m = 1).
  core(3, 2, 1);
  TDS_MODEL_LIST_ADD(1, 3);
  TDS_JAC_RESET();
  TDS_MODEL_MARK_ENTRIES(1);
  for (int r = 1; r <= 3; ++r) {
    for (int rep = 0; rep < 10; ++rep)
      for (int c = 1; c <= 3; ++c) TDS_JAC_PUT(c, -1, c == r ? 1.0 : 0.0);
    TDS_JAC_END_ROW();
    for (int rep = 0; rep < 10; ++rep) {
      TDS_JAC_ADD_B(0.0, r, 1);
      TDS_JAC_ADD_C(0.0, 2, r);
    }
  }
  EXPECT_EQ(TDS_CORE_STORE_STATUS(), 0);
  EXPECT_EQ(TDS.next_a, 91);
  EXPECT_EQ(TDS.count_b, 30);
  EXPECT_EQ(chain(TDS.POINTB[1], TDS.LINKB).size(), 30u);
  TDS_YN()[1] = 1.0;
  TDS_YN()[2] = 2.0;
  TDS_YN()[3] = 3.0;
  TDS_EVAL_LINEAR_PART(TDS.F, TDS_YN());
  EXPECT_EQ(TDS.F[2], 20.0);
}

TEST(TdsAssembly, VariablesBeyondTheCapacityStopTheRun) {
  core(3);
  TDS_MODEL_LIST_ADD(1, 4);
  EXPECT_EQ(TDS_CORE_STORE_STATUS(), status::CAPACITY);
  EXPECT_STREQ(TDS_CORE_STORE_LIMIT(), "YN");
  EXPECT_EQ(TDS_MODEL_COUNT(), 0);
  int row = 0, bus = 0, status = 0;
  TDS_FACTORIZE(1, TDS.SS, 0.0, row, bus, status);
  EXPECT_EQ(status, status::CAPACITY);
  // A new allocation starts clean.
  core(3);
  EXPECT_EQ(TDS_CORE_STORE_STATUS(), 0);
}

}  // namespace
}  // namespace kelvora
