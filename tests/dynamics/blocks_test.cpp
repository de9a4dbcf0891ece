// Generic control blocks run in a small trapezoidal simulation of their own
// rows and compared with the closed-form step responses; their Jacobian
// rows against finite differences of their residuals.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../core/message_capture.h"
#include "dynamics/models/registry/blocks.h"

namespace kelvora {
namespace {

// Variable 1 is the input u(t), an algebraic row the simulation sets itself;
// the blocks take positions from 2.
class Sim : public BLOCK_SIMULATION {
 public:
  // Positions count from 1, so each array has n + 1 places and index 0 stays unused. n must equal
  // the input plus all positions the blocks take: a position without a row would leave a zero row
  // in the matrix and dense_solve would divide by zero.
  explicit Sim(int n) : n_(n), yn_(n + 1), f_(n + 1), t_(n + 1), j_((n + 1) * (n + 1)), lin_((n + 1) * (n + 1)) {}
  double& YN(int k) override { return yn_[static_cast<std::size_t>(k)]; }
  double& F(int k) override { return f_[static_cast<std::size_t>(k)]; }
  // A time constant above 0 makes solve() treat the row as t dy/dt = F. Rows that never get one
  // keep the initial 0 and are algebraic.
  void SET_TIME_CONSTANT(int k, double t) override { t_[static_cast<std::size_t>(k)] = t; }
  void JAC_BEGIN_ROW(int k) override { row_ = k; }
  // Entries add up, so a block may put several terms into one place. Linear ones also go to lin_,
  // from which eval() forms their share of F, so mode 4 has only the remaining terms to add.
  void JAC_PUT(double value, int column, bool linear) override {
    j_[idx(row_, column)] += value;
    if (linear) lin_[idx(row_, column)] += value;
  }
  void JAC_END_ROW() override {}

  std::function<double(double)> u = [](double) { return 0.0; };
  std::function<void(int mode, int& flag)> blocks;  // calls every block in one mode

  // F at the present values: linear entries times YN, then the blocks' terms.
  void eval(double time) {
    // Uses lin_ as the last jacobian() left it, so that call must come first. The row sums are set
    // before mode 4 because the blocks add to F.
    for (int r = 1; r <= n_; ++r) {
      double s = 0.0;
      for (int c = 1; c <= n_; ++c) s += lin_[idx(r, c)] * yn_[static_cast<std::size_t>(c)];
      f_[static_cast<std::size_t>(r)] = s;
    }
    int flag = 0;
    blocks(4, flag);
    // Row 1 belongs to the simulation and is written last. Its derivative is the -1 that
    // jacobian() places at (1, 1), kept out of lin_ because this line already holds the whole
    // residual.
    f_[1] = u(time) - yn_[1];
  }
  void jacobian() {
    // JAC_PUT adds, so entries of the previous call would be counted again without clearing.
    std::fill(j_.begin(), j_.end(), 0.0);
    std::fill(lin_.begin(), lin_.end(), 0.0);
    int flag = 0;
    blocks(2, flag);
    j_[idx(1, 1)] = -1.0;
  }
  void start(double time) {
    int flag = 0;
    // The input is set before mode 3, so the blocks initialise from u(0). A test that wants a step
    // response therefore changes u only after start().
    yn_[1] = u(0.0);
    blocks(3, flag);
    solve(time, 0.0);  // algebraic rows settle with the states held
    now_ = time;
  }
  // One trapezoidal step (h > 0), or the algebraic rows alone (h = 0).
  void solve(double time, double h) {
    const std::vector<double> yp = yn_;
    std::vector<double> fp;
    if (h > 0) {
      // The trapezoidal rule needs F at the old point too. It is taken before the iteration moves
      // yn_, and jacobian() precedes eval() to refresh lin_.
      jacobian();
      eval(now_);
      fp = f_;
    }
    // Newton iteration on r(y) = 0 with a = dr/dy. The matrix is rebuilt in each pass because
    // products and quotients have entries that depend on the present values.
    for (int it = 0; it < 30; ++it) {
      jacobian();
      eval(time);
      std::vector<double> a((n_ + 1) * (n_ + 1)), r(n_ + 1);
      for (int i = 1; i <= n_; ++i) {
        const double t = t_[static_cast<std::size_t>(i)];
        const auto ii = static_cast<std::size_t>(i);
        const bool dynamic = t > 0.0;
        if (dynamic && h == 0.0) {
          // With h = 0 a state is held: the residual is its distance from the old value, which is
          // 0, and the unit row gives a zero correction. Only algebraic rows move.
          r[ii] = yn_[ii] - yp[ii];
          a[idx(i, i)] = 1.0;
          continue;
        }
        if (dynamic) {
          // Trapezoidal residual t (y - yp) / h - (F + Fp) / 2. With t = 0.5 and h = 0.001 the
          // first factor is 500, which is also what the diagonal gains below on top of -j/2.
          r[ii] = t * (yn_[ii] - yp[ii]) / h - 0.5 * (f_[ii] + fp[ii]);
          for (int c = 1; c <= n_; ++c) a[idx(i, c)] = -0.5 * j_[idx(i, c)];
          a[idx(i, i)] += t / h;
        } else {
          // The sign matches the dynamic rows, whose F also enters negatively; residual and matrix
          // row change sign together, so the correction is the same.
          r[ii] = -f_[ii];
          for (int c = 1; c <= n_; ++c) a[idx(i, c)] = -j_[idx(i, c)];
        }
      }
      const std::vector<double> dx = dense_solve(a, r);
      double worst = 0.0;
      for (int i = 1; i <= n_; ++i) {
        yn_[static_cast<std::size_t>(i)] -= dx[static_cast<std::size_t>(i)];
        worst = std::max(worst, std::abs(dx[static_cast<std::size_t>(i)]));
      }
      if (worst < 1e-13) break;
    }
  }
  void run_to(double end, double h) {
    // The tolerance absorbs the rounding of the summed steps. Without it a time ending just below
    // the target would cost one step too many.
    while (now_ < end - 1e-12) {
      solve(now_ + h, h);
      now_ += h;
      int flag = 0;
      // Mode 5 runs once after each completed step, and a block raises the flag when its state has
      // switched. The algebraic rows are then solved again at the same time with the states held,
      // so the next step starts from consistent values.
      blocks(5, flag);
      if (flag != 0) solve(now_, 0.0);
    }
  }
  double y(int k) const { return yn_[static_cast<std::size_t>(k)]; }

 private:
  // Row-major with a stride of n_ + 1: for n_ = 2, row 1 and column 2 give 1 * 3 + 2 = 5.
  std::size_t idx(int r, int c) const { return static_cast<std::size_t>(r * (n_ + 1) + c); }
  // Gaussian elimination with partial pivoting. Both arguments are copies, so the elimination
  // leaves the caller's matrix and residual alone. The row exchange is needed since nothing
  // guarantees a nonzero diagonal in an algebraic row.
  std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b) const {
    for (int k = 1; k <= n_; ++k) {
      int p = k;
      for (int i = k + 1; i <= n_; ++i) {
        if (std::abs(a[idx(i, k)]) > std::abs(a[idx(p, k)])) p = i;
      }
      for (int c = 1; c <= n_; ++c) std::swap(a[idx(k, c)], a[idx(p, c)]);
      std::swap(b[static_cast<std::size_t>(k)], b[static_cast<std::size_t>(p)]);
      for (int i = k + 1; i <= n_; ++i) {
        const double m = a[idx(i, k)] / a[idx(k, k)];
        for (int c = k; c <= n_; ++c) a[idx(i, c)] -= m * a[idx(k, c)];
        b[static_cast<std::size_t>(i)] -= m * b[static_cast<std::size_t>(k)];
      }
    }
    std::vector<double> x(b.size());
    // Back substitution from the last row up; each row uses only the unknowns already found.
    for (int k = n_; k >= 1; --k) {
      double s = b[static_cast<std::size_t>(k)];
      for (int c = k + 1; c <= n_; ++c) s -= a[idx(k, c)] * x[static_cast<std::size_t>(c)];
      x[static_cast<std::size_t>(k)] = s / a[idx(k, k)];
    }
    return x;
  }
  int n_;
  std::vector<double> yn_, f_, t_, j_, lin_;
  int row_ = 0;
  double now_ = 0.0;
};

class Blocks : public ::testing::Test {
 protected:
  // The block library and its position counter outlive a test. Resetting them gives the first
  // block of each test position 2, next to the input at 1.
  void SetUp() override {
    BLOCK_LIBRARY_CLEAR();
    BLOCK_POSITION_SET(2);
  }
  // The simulations and networks are locals of the test bodies and are gone by now, so the library
  // must not keep pointers to them.
  void TearDown() override {
    BLOCK_SIMULATION_SET(nullptr);
    BLOCK_NETWORK_SET(nullptr);
  }
  const double h = 1e-3;
};

double step(double) { return 1.0; }

// The entries the blocks put in mode 2, collected through a second view of a
// simulation.
struct Rows : BLOCK_SIMULATION {
  // Values and residuals pass through to the simulation, so the blocks see the same state; only
  // the Jacobian entries are diverted into the map.
  Sim& s;
  std::map<std::pair<int, int>, double> j;  // (row, column) -> entry
  int row = 0;
  explicit Rows(Sim& sim) : s(sim) {}
  double& YN(int k) override { return s.YN(k); }
  double& F(int k) override { return s.F(k); }
  void SET_TIME_CONSTANT(int, double) override {}
  void JAC_BEGIN_ROW(int k) override { row = k; }
  void JAC_PUT(double v, int c, bool) override { j[{row, c}] += v; }
  void JAC_END_ROW() override {}
  // An entry never put counts as zero, which lets a test compare whole rows, including columns the
  // block leaves out.
  double at(int r, int c) const {
    const auto it = j.find({r, c});
    return it == j.end() ? 0.0 : it->second;
  }
  // Becomes the current simulation for one mode 2 call and then hands the role back; otherwise
  // later jacobian() calls would fill this map and not the matrix of the simulation. A second
  // put() would add to the first.
  void put() {
    BLOCK_SIMULATION_SET(this);
    int flag = 0;
    s.blocks(2, flag);
    BLOCK_SIMULATION_SET(&s);
  }
};

TEST_F(Blocks, LagFollowsItsExponential) {
  Sim sim(2);
  BLOCK_SIMULATION_SET(&sim);
  int pos = 0, f = 0;
  // Mode 1 assigns the position and must run before any other mode, since the lambda passes the
  // same variable on.
  BLOCK_LAG_LIMITED(1, pos, 1, 2.0, 0.5, -BLOCK_NO_LIMIT, BLOCK_NO_LIMIT, 0.0, f);
  sim.blocks = [&](int mode, int& flag) {
    BLOCK_LAG_LIMITED(mode, pos, 1, 2.0, 0.5, -BLOCK_NO_LIMIT, BLOCK_NO_LIMIT, 0.0, flag);
  };
  sim.start(0.0);
  sim.u = step;
  // Brings the input row to the step at 0+ while the lag is still at its initial value.
  sim.solve(0.0, 0.0);
  for (double t : {0.25, 0.5, 1.0, 2.0}) {
    sim.run_to(t, h);
    EXPECT_NEAR(sim.y(pos), 2.0 * (1.0 - std::exp(-t / 0.5)), 1e-6) << t;
  }
}

TEST_F(Blocks, LimitedLagStopsAtItsLimitAndLeavesItWithoutWindUp) {
  Sim sim(2);
  BLOCK_SIMULATION_SET(&sim);
  int pos = 0, f = 0;
  // Without the limit the lag would reach 1.5 where exp(-t / 0.5) = 0.25, at about t = 0.69. So it
  // is still free at 0.5 and held at 1.5 s.
  BLOCK_LAG_LIMITED(1, pos, 1, 2.0, 0.5, -1.0, 1.5, 0.0, f);
  sim.blocks = [&](int mode, int& flag) { BLOCK_LAG_LIMITED(mode, pos, 1, 2.0, 0.5, -1.0, 1.5, 0.0, flag); };
  sim.start(0.0);
  // The small margin keeps the input at 1 for the step that ends at 1.5, whose summed time may lie
  // slightly above it.
  sim.u = [](double t) { return t <= 1.5 + 1e-9 ? 1.0 : 0.0; };
  sim.solve(0.0, 0.0);
  sim.run_to(0.5, h);
  EXPECT_NEAR(sim.y(pos), 2.0 * (1.0 - std::exp(-1.0)), 1e-6);
  sim.run_to(1.5, h);
  EXPECT_NEAR(sim.y(pos), 1.5, 1e-12);
  // Released at once: the lag decays from its limit, not from 2.
  sim.run_to(2.0, h);
  // Expected about 0.552; a start from 2 would give 0.736. The wide tolerance allows for the
  // switch falling within a step: a shift by one h changes the value by about 0.0011.
  EXPECT_NEAR(sim.y(pos), 1.5 * std::exp(-(2.0 - 1.5) / 0.5), 3e-3);
}

TEST_F(Blocks, LeadLagAndWashoutStepResponses) {
  Sim sim(5);
  BLOCK_SIMULATION_SET(&sim);
  int ll = 0, wo = 0;
  BLOCK_LEAD_LAG(1, ll, 1, 0.2, 0.5, 0.0);
  BLOCK_WASHOUT(1, wo, 1, 0.3, 0.0);
  sim.blocks = [&](int mode, int&) {
    BLOCK_LEAD_LAG(mode, ll, 1, 0.2, 0.5, 0.0);
    BLOCK_WASHOUT(mode, wo, 1, 0.3, 0.0);
  };
  sim.start(0.0);
  sim.u = step;
  sim.solve(0.0, 0.0);
  // At 0+ the lead passes Ta/Tb of the step, the washout all of it.
  EXPECT_NEAR(BLOCK_LEAD_LAG(9, ll, 1, 0.2, 0.5, 0.0), 0.4, 1e-12);
  EXPECT_NEAR(BLOCK_WASHOUT(9, wo, 1, 0.3, 0.0), 1.0, 1e-12);
  for (double t : {0.1, 0.4, 1.0}) {
    sim.run_to(t, h);
    // The jump to 0.4 leaves 0.6 of the step to decay with Tb: at t = 0.4 the output is 1 - 0.6
    // exp(-0.8), about 0.730.
    EXPECT_NEAR(BLOCK_LEAD_LAG(9, ll, 1, 0.2, 0.5, 0.0), 1.0 - 0.6 * std::exp(-t / 0.5), 1e-6) << t;
    EXPECT_NEAR(BLOCK_WASHOUT(9, wo, 1, 0.3, 0.0), std::exp(-t / 0.3), 1e-6) << t;
  }
}

TEST_F(Blocks, BlocksWithoutATimeConstantFollowTheirInputAtOnce) {
  // The lag time 0: the lead-lag passes its input (its lead left out with
  // its lag), the lag gives K u and the washout nothing.
  Sim sim(6);
  BLOCK_SIMULATION_SET(&sim);
  int ll = 0, lag = 0, wo = 0, f = 0;
  const auto blocks = [&](int mode, int& flag) {
    BLOCK_LEAD_LAG(mode, ll, 1, 0.2, 0.0, 0.0);
    BLOCK_LAG_LIMITED(mode, lag, 1, 2.0, 0.0, -BLOCK_NO_LIMIT, BLOCK_NO_LIMIT, 0.0, flag);
    BLOCK_WASHOUT(mode, wo, 1, 0.0, 0.0);
  };
  blocks(1, f);
  // The copied lambda still refers to the local position variables, so it sees the positions that
  // mode 1 has just assigned.
  sim.blocks = blocks;
  sim.start(0.0);
  sim.u = step;
  sim.solve(0.0, 0.0);
  for (double t : {0.0, 0.1, 0.5}) {
    // At t = 0 the values are checked straight after the algebraic solve, so the outputs must
    // follow without any step.
    if (t > 0.0) sim.run_to(t, h);
    EXPECT_NEAR(BLOCK_LEAD_LAG(9, ll, 1, 0.2, 0.0, 0.0), 1.0, 1e-12) << t;
    EXPECT_NEAR(sim.y(lag), 2.0, 1e-12) << t;
    EXPECT_NEAR(BLOCK_WASHOUT(9, wo, 1, 0.0, 0.0), 0.0, 1e-12) << t;
  }
}

TEST_F(Blocks, IntegratorHoldsItsLimitsAndTurnsBackAtOnce) {
  Sim sim(2);
  BLOCK_SIMULATION_SET(&sim);
  int pos = 0, f = 0;
  // The output rises at 2 per second: 0.4 at 0.2 s, then the limit 0.5 from 0.25 s. After the
  // input reverses at 1 s it falls at the same rate, to 0.1 at 1.2 s, and meets -1 at 1.75 s.
  BLOCK_INTEGRATOR_LIMITED(1, pos, 1, 2.0, -1.0, 0.5, 0.0, f);
  sim.blocks = [&](int mode, int& flag) { BLOCK_INTEGRATOR_LIMITED(mode, pos, 1, 2.0, -1.0, 0.5, 0.0, flag); };
  sim.start(0.0);
  sim.u = [](double t) { return t <= 1.0 + 1e-9 ? 1.0 : -1.0; };
  sim.solve(0.0, 0.0);
  sim.run_to(0.2, h);
  EXPECT_NEAR(sim.y(pos), 0.4, 1e-9);
  sim.run_to(1.0, h);
  EXPECT_NEAR(sim.y(pos), 0.5, 1e-12);
  sim.run_to(1.2, h);
  EXPECT_NEAR(sim.y(pos), 0.5 - 2.0 * 0.2, 2e-3);
  sim.run_to(2.0, h);
  EXPECT_NEAR(sim.y(pos), -1.0, 1e-12);
}

TEST_F(Blocks, StaticBlocks) {
  Sim sim(7);
  BLOCK_SIMULATION_SET(&sim);
  int lim = 0, s2 = 0, s3 = 0, q = 0, p = 0, g = 0, f = 0;
  BLOCK_LIMITER(1, lim, 1, -0.5, 0.5, 0.0);
  // Each block reads the positions of earlier ones, so the mode 1 calls must run in this order for
  // lim, s2, s3 and q to be assigned before use.
  BLOCK_SUM2(1, s2, 1, lim, 2.0, -3.0, 0.0);
  BLOCK_SUM3(1, s3, 1, lim, s2, 1.0, 1.0, 1.0, 0.0);
  BLOCK_QUOTIENT(1, q, s3, 1, 1.0);
  BLOCK_PRODUCT(1, p, q, lim, 0.0);
  BLOCK_LV_GATE(1, g, 1, lim, 0.0, f);
  sim.blocks = [&](int mode, int& flag) {
    BLOCK_LIMITER(mode, lim, 1, -0.5, 0.5, 0.0);
    BLOCK_SUM2(mode, s2, 1, lim, 2.0, -3.0, 0.0);
    BLOCK_SUM3(mode, s3, 1, lim, s2, 1.0, 1.0, 1.0, 0.0);
    BLOCK_QUOTIENT(mode, q, s3, 1, 1.0);
    BLOCK_PRODUCT(mode, p, q, lim, 0.0);
    BLOCK_LV_GATE(mode, g, 1, lim, 0.0, flag);
  };
  // The input is the divisor of the quotient, so the start uses 0.2 and not the default 0.
  sim.u = [](double) { return 0.2; };
  sim.start(0.0);
  // One input inside the limiter's range and one above it. For 2.0 the chain gives l = 0.5, sum2 =
  // 2.5, sum3 = 5, quotient 2.5, product 1.25 and gate 0.5.
  for (double u : {0.2, 2.0}) {
    sim.u = [u](double) { return u; };
    sim.solve(0.0, 0.0);
    int flag = 0;
    // No time step is run here, so the test calls mode 5 itself to let the limiter and the gate
    // switch, then solves again with the new state.
    sim.blocks(5, flag);
    sim.solve(0.0, 0.0);
    const double l = std::min(u, 0.5);
    const double sum2 = 2.0 * u - 3.0 * l;
    const double sum3 = u + l + sum2;
    EXPECT_NEAR(sim.y(lim), l, 1e-12) << u;
    EXPECT_NEAR(sim.y(s2), sum2, 1e-12) << u;
    EXPECT_NEAR(sim.y(s3), sum3, 1e-12) << u;
    EXPECT_NEAR(sim.y(q), sum3 / u, 1e-12) << u;
    EXPECT_NEAR(sim.y(p), sum3 / u * l, 1e-12) << u;
    EXPECT_NEAR(sim.y(g), std::min(u, l), 1e-12) << u;
  }
}

TEST_F(Blocks, JacobianRowsMatchFiniteDifferencesOfTheResiduals) {
  Sim sim(5);
  BLOCK_SIMULATION_SET(&sim);
  sim.u = [](double) { return 0.3; };
  int lim = 0, q = 0, p = 0, lag = 0, f = 0;
  BLOCK_LIMITER(1, lim, 1, -0.5, 0.5, 0.0);
  BLOCK_QUOTIENT(1, q, 1, lim, 1.0);
  BLOCK_PRODUCT(1, p, q, 1, 0.0);
  BLOCK_LAG_LIMITED(1, lag, p, 3.0, 0.2, -9.0, 9.0, 0.0, f);
  sim.blocks = [&](int mode, int& flag) {
    BLOCK_LIMITER(mode, lim, 1, -0.5, 0.5, 0.0);
    BLOCK_QUOTIENT(mode, q, 1, lim, 1.0);
    BLOCK_PRODUCT(mode, p, q, 1, 0.0);
    BLOCK_LAG_LIMITED(mode, lag, p, 3.0, 0.2, -9.0, 9.0, 0.0, flag);
  };
  sim.start(0.0);
  // The index is the position; the first and last places are unused. The point does not satisfy
  // the block equations, but it stays inside the limits of the limiter and the lag, so no
  // difference straddles a corner.
  const double y0[] = {0.0, 0.3, 0.25, 1.7, -0.4, 0.9, 0.0};
  for (int k = 1; k <= 5; ++k) sim.YN(k) = y0[k];
  Rows rows(sim);
  // The entries of products and quotients depend on the values, so they are collected at y0 before
  // any value is shifted.
  rows.put();
  // Fills lin_ for the eval() calls below, which do not refresh it themselves.
  sim.jacobian();
  for (int c = 1; c <= 5; ++c) {
    const double d = 1e-7;
    sim.YN(c) = y0[c] + d;
    sim.eval(0.0);
    std::vector<double> fp(7);
    // The second eval() overwrites F, so the first residuals are copied. Row 1 is left out because
    // the simulation writes it, not a block.
    for (int r = 2; r <= 5; ++r) fp[static_cast<std::size_t>(r)] = sim.F(r);
    sim.YN(c) = y0[c] - d;
    sim.eval(0.0);
    for (int r = 2; r <= 5; ++r) {
      const double fd = (fp[static_cast<std::size_t>(r)] - sim.F(r)) / (2 * d);
      EXPECT_NEAR(rows.at(r, c), fd, 1e-6) << r << "," << c;
    }
    sim.YN(c) = y0[c];
  }
}

// Three buses 101, 205 and 7.2 at indices 1..3 with voltages of their own;
// the coupling entries and the reserved network entries are recorded.
struct Net : BLOCK_NETWORK {
  // Keys are (main, sub) numbers, so bus 7.2 is {7, 2}. A number not listed here gives index 0.
  std::map<std::pair<int, int>, int> index{{{101, 0}, 1}, {{205, 0}, 2}, {{7, 2}, 3}};
  double v[7] = {0.0, 1.02, -0.05, 0.61, 0.77, 0.98, 0.0};  // (Vr, Vi) of buses 1..3 from v[1]
  std::map<int, double> b;                                   // network column -> entry of the block's row
  std::vector<std::pair<int, int>> offdiag;
  int BUS_INDEX(const EXTNUM& n) override {
    const auto it = index.find({n.main, n.sub});
    return it == index.end() ? 0 : it->second;
  }
  double VR(int k) override { return v[2 * k - 1]; }
  double VI(int k) override { return v[2 * k]; }
  // The row argument is dropped, as the tests have a single block. Values add up over calls, so a
  // test must clear the map before the one it examines.
  void JAC_ADD_B(double value, int, int column) override { b[column] += value; }
  void ADD_OFFDIAG(int i, int j) override { offdiag.emplace_back(i, j); }
};

TEST_F(Blocks, ImportedVoltageRowMatchesFiniteDifferencesOfItsResidual) {
  Sim sim(2);
  Net net;
  BLOCK_SIMULATION_SET(&sim);
  BLOCK_NETWORK_SET(&net);
  int pos = 0;
  const EXTNUM own{101, 0}, measured{205, 0};
  BLOCK_IMPORT_VT(1, pos, own, measured, 0.0);
  sim.blocks = [&](int mode, int&) { BLOCK_IMPORT_VT(mode, pos, own, measured, 0.0); };
  sim.start(0.0);
  // Settled on the second bus's magnitude, |0.61 + j0.77|.
  EXPECT_NEAR(BLOCK_IMPORT_VT(9, pos, own, measured, 0.0), std::sqrt(0.61 * 0.61 + 0.77 * 0.77), 1e-12);
  // Moves the output away from its settled value, so that the row is checked at a point where the
  // residual is not zero.
  sim.YN(pos) = 0.9;
  // start() has already built the Jacobian at least once, and those entries would be added to the
  // ones under test.
  net.b.clear();
  sim.jacobian();
  ASSERT_EQ(net.b.size(), 2u);  // the measured bus's columns 3 and 4 only
  // Only evaluates, without jacobian(), so net.b keeps the entries being compared while the
  // voltages are shifted.
  const auto f_at = [&] {
    sim.eval(0.0);
    return sim.F(pos);
  };
  const double d = 1e-7;
  // Network columns and places in net.v have the same numbering: bus 2 has Vr at 3 and Vi at 4.
  for (int column : {3, 4}) {
    const double keep = net.v[column];
    net.v[column] = keep + d;
    const double fp = f_at();
    net.v[column] = keep - d;
    const double fm = f_at();
    net.v[column] = keep;
    EXPECT_NEAR(net.b[column], (fp - fm) / (2 * d), 1e-7) << column;
  }
  // The output's own entry, the only one the row puts.
  Rows rows(sim);
  rows.put();
  sim.YN(pos) = 0.9 + d;
  const double fp = f_at();
  sim.YN(pos) = 0.9 - d;
  const double fm = f_at();
  ASSERT_EQ(rows.j.size(), 1u);
  EXPECT_NEAR(rows.at(pos, pos), (fp - fm) / (2 * d), 1e-7);
}

TEST_F(Blocks, ImportedVoltageNamesMissingBusesAndReservesTheEntryBetweenTwoOthers) {
  struct Case {
    EXTNUM bus1, bus2;
    std::vector<std::string> lines;  // as written, trailing blanks cut
    std::vector<std::pair<int, int>> offdiag;
    double output;  // with the output row settled
  };
  // Bus 3 has no imaginary part, so its magnitude is just 0.98.
  const double v3 = std::sqrt(0.98 * 0.98);
  const Case cases[] = {
      {{101, 0}, {7, 2}, {}, {{1, 3}, {3, 1}}, v3},
      {{7, 2}, {7, 2}, {}, {}, v3},  // one bus: nothing between
      {{101, 0}, {300, 0}, {"Error(ImportVt): Invalid bus numbers:   101    ,    300"}, {}, 0.0},
      {{999999, 1}, {205, 0}, {"Error(ImportVt): Invalid bus numbers:999999.1  ,    205"}, {}, 0.0},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.bus1.main) + "/" + std::to_string(c.bus2.main);
    // Every case starts from an empty library, so the block gets position 2 again.
    BLOCK_LIBRARY_CLEAR();
    BLOCK_POSITION_SET(2);
    Sim sim(2);
    Net net;
    BLOCK_SIMULATION_SET(&sim);
    BLOCK_NETWORK_SET(&net);
    int pos = 0;
    // Mode 1 looks up the buses, reports missing ones and reserves the coupling entries, so the
    // messages are captured around this call alone.
    const auto lines = testing_core::slave_lines([&] { BLOCK_IMPORT_VT(1, pos, c.bus1, c.bus2, 0.0); });
    EXPECT_EQ(pos, 2) << name;
    EXPECT_EQ(lines, c.lines) << name;
    EXPECT_EQ(net.offdiag, c.offdiag) << name;
    sim.blocks = [&](int mode, int&) { BLOCK_IMPORT_VT(mode, pos, c.bus1, c.bus2, 0.0); };
    sim.start(0.0);
    // With an invalid bus number the block still takes its position, and its output settles at 0.
    EXPECT_NEAR(sim.y(pos), c.output, 1e-12) << name;
  }
}

}  // namespace
}  // namespace kelvora
