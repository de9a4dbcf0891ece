// The published solution of the IEEE 14-bus case (data/ieee14cdf.iee, bus
// voltages and angles as printed, 3 decimals and 0.01 degree) must satisfy
// the power balance at every bus with the branch flows of this table: the
// flows leaving a bus sum to its generation minus its load plus its shunt.
// The three transformers carry their off-nominal ratio at the from (tap) bus.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "branch_fixture.h"

namespace kelvora {
namespace {

using branch_test::BusSpec;
using branch_test::commit;
using branch_test::fill_flow_terms;
using branch_test::make_network;
using branch_test::N;
using branch_test::stage;

struct CdfBus {
  int number;
  double v, angle_deg, pl, ql, pg, qg, gs, bs;
};

struct CdfBranch {
  int from, to;
  double r, x, b, ratio;
};

void read_case(std::vector<CdfBus>& buses, std::vector<CdfBranch>& branches) {
  std::ifstream in(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  ASSERT_TRUE(in.good());
  std::string line;
  int section = 0;
  while (std::getline(in, line)) {
    if (line.rfind("BUS DATA", 0) == 0) {
      section = 1;
      continue;
    }
    if (line.rfind("BRANCH DATA", 0) == 0) {
      section = 2;
      continue;
    }
    if (line.rfind("-999", 0) == 0) {
      section = 0;
      continue;
    }
    if (section == 1) {
      // Number in columns 1-4, name in 6-17, then free fields.
      std::istringstream f(line.substr(18));
      CdfBus b{};
      b.number = std::stoi(line.substr(0, 4));
      int area, zone, type;
      double base_kv, vdes, qmax, qmin;
      f >> area >> zone >> type >> b.v >> b.angle_deg >> b.pl >> b.ql >> b.pg >> b.qg >> base_kv >> vdes >>
          qmax >> qmin >> b.gs >> b.bs;
      buses.push_back(b);
    } else if (section == 2) {
      std::istringstream f(line);
      CdfBranch br{};
      int area, zone, circuit, type, r1, r2, r3, ctrl, side;
      f >> br.from >> br.to >> area >> zone >> circuit >> type >> br.r >> br.x >> br.b >> r1 >> r2 >> r3 >> ctrl >>
          side >> br.ratio;
      branches.push_back(br);
    }
  }
}

TEST(BranchIeee14, PublishedSolutionBalancesAtEveryBus) {
  std::vector<CdfBus> buses;
  std::vector<CdfBranch> branches;
  read_case(buses, branches);
  ASSERT_EQ(buses.size(), 14u);
  ASSERT_EQ(branches.size(), 20u);
  const double deg = 3.14159265358979323846 / 180.0;
  std::vector<BusSpec> spec;
  for (const auto& b : buses) spec.push_back(BusSpec{N(b.number), b.v, b.angle_deg * deg});
  make_network(spec);
  for (const auto& br : branches) {
    // A line with a non-zero ratio is a fixed-tap transformer.
    stage(N(br.from), N(br.to), br.r, br.x, br.ratio != 0.0 ? BRANCH_KIND_FIXED_TAP : BRANCH_KIND_LINE);
    BRANCH_TEMP.BSH = br.b;
    if (br.ratio != 0.0) BRANCH_TEMP.TAP = br.ratio;
    const int k = commit();
    fill_flow_terms(k);
  }
  ASSERT_EQ(BRANCH_COUNT, 20);
  std::vector<double> p(15, 0.0), q(15, 0.0);
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    for (int end : {BUS_FIND_INDEX(BRANCH[k].FROMBUS), BUS_FIND_INDEX(BRANCH[k].TOBUS)}) {
      double pk, qk;
      BRANCH_FLOW_AT_END(k, end, pk, qk);
      p[static_cast<std::size_t>(BUS[end].NUM.main)] += pk;
      q[static_cast<std::size_t>(BUS[end].NUM.main)] += qk;
    }
  }
  for (const auto& b : buses) {
    SCOPED_TRACE(b.number);
    const double v2 = b.v * b.v;
    const double p_net = b.pg - b.pl - 100.0 * b.gs * v2;
    const double q_net = b.qg - b.ql + 100.0 * b.bs * v2;
    // The printed voltages are rounded to 0.001 pu: through the short 4-5 line
    // (x = 0.042) that alone leaves about 4.2 Mvar at bus 4, as the same
    // balance computed with MATPOWER's branch matrix shows; angles to 0.01
    // degree keep the active balance within a few tenths of a MW.
    EXPECT_NEAR(p[static_cast<std::size_t>(b.number)], p_net, 0.5);
    EXPECT_NEAR(q[static_cast<std::size_t>(b.number)], q_net, 5.0);
  }
}

}  // namespace
}  // namespace kelvora
