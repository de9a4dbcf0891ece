// The pure control blocks: their partial derivatives against central
// differences of their values, their rest states against the steady state
// of the transfer function, and the gates' and holds' choices.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {
namespace {

constexpr double kStep = 1e-6;

double slope(const std::function<double(double)>& f, double at) {
  return (f(at + kStep) - f(at - kStep)) / (2.0 * kStep);
}

// Each term's du and dx against central differences of its value.
TEST(ControlBlocks, PartialsMatchFiniteDifferences) {
  struct Case {
    const char* name;
    std::function<BlockTerm(double u, double x)> term;
  };
  const LeadLag ll = LEAD_LAG(0.3, 0.08);
  const Case cases[] = {
      {"lead-lag rate", [&](double u, double x) { return ll.rate(u, x); }},
      {"lead-lag output", [&](double u, double x) { return ll.output(u, x); }},
      {"washout rate", WASHOUT_RATE},
      {"washout output", WASHOUT_OUTPUT},
      {"lag free", [](double u, double x) { return LIMITED_LAG_RATE(2.5, u, x, false); }},
      {"lag held", [](double u, double x) { return LIMITED_LAG_RATE(2.5, u, x, true); }},
      {"integrator free", [](double u, double) { return LIMITED_INTEGRATOR_RATE(-4.0, u, false); }},
      {"integrator held", [](double u, double) { return LIMITED_INTEGRATOR_RATE(-4.0, u, true); }},
  };
  for (const Case& c : cases) {
    for (const auto& at : {std::pair{0.7, -0.2}, std::pair{-1.3, 2.1}}) {
      const double u = at.first, x = at.second;
      const BlockTerm t = c.term(u, x);
      const bool held = std::string_view(c.name).ends_with("held");
      EXPECT_NEAR(t.du, slope([&](double v) { return c.term(v, x).value; }, u), 1e-8) << c.name;
      EXPECT_NEAR(t.dx, slope([&](double v) { return c.term(u, v).value; }, x), 1e-8) << c.name;
      if (held) EXPECT_EQ(t.value, 0.0) << c.name;
    }
  }
}

// At rest under a constant input the lead-lag's state does not move and its
// output is the input (the transfer function is 1 at s = 0); a cascade of
// two multiplies the gains as the rows of a chain do.
TEST(ControlBlocks, LeadLagRestsAtUnitGain) {
  const LeadLag first = LEAD_LAG(0.15, 0.015), second = LEAD_LAG(0.22, 0.39);
  for (double u : {1.0, -0.35, 12.5}) {
    const double x1 = first.rest_state(u);
    EXPECT_NEAR(first.rate(u, x1).value, 0.0, 1e-12);
    const double y1 = first.output(u, x1).value;
    EXPECT_NEAR(y1, u, 1e-12 * std::abs(u));
    const double x2 = second.rest_state(y1);
    EXPECT_NEAR(second.output(y1, x2).value, u, 1e-12 * std::abs(u));
  }
  // a = Ta/Tb; the state's gain 1 - a, the output's a.
  EXPECT_DOUBLE_EQ(first.to_output(), 10.0);
  EXPECT_DOUBLE_EQ(first.to_state(), -9.0);
}

TEST(ControlBlocks, GatesAndHolds) {
  struct Gate {
    double a, b;
    double high, low;
    bool high_a, low_a;
  };
  const Gate gates[] = {
      {1.0, 2.0, 2.0, 1.0, false, true},
      {3.0, -1.0, 3.0, -1.0, true, false},
      {0.5, 0.5, 0.5, 0.5, true, true},  // ties choose a
  };
  for (const Gate& g : gates) {
    const GateChoice h = HIGH_VALUE_GATE(g.a, g.b), l = LOW_VALUE_GATE(g.a, g.b);
    EXPECT_EQ(h.value, g.high);
    EXPECT_EQ(l.value, g.low);
    EXPECT_EQ(h.picks_a(), g.high_a);
    EXPECT_EQ(l.picks_a(), g.low_a);
    EXPECT_EQ(h.da + h.db, 1.0);
    EXPECT_EQ(l.da + l.db, 1.0);
  }
  struct Hold {
    double x, rate;
    bool held;
  };
  // Bounds [-1, 2]: held only at a bound and driven outward.
  const Hold holds[] = {{2.0, 0.1, true},   {2.0, -0.1, false}, {-1.0, -0.1, true},
                        {-1.0, 0.1, false}, {0.5, 9.0, false},  {2.0, 0.0, false}};
  for (const Hold& h : holds) EXPECT_EQ(WINDUP_HELD(h.x, -1.0, 2.0, h.rate), h.held) << h.x << " " << h.rate;
}

}  // namespace
}  // namespace kelvora
