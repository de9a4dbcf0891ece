// FFT against the O(N^2) DFT, Bartlett spectrum against directly computed
// windowed periodograms, and the Prony fit of signals whose modes are known.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "numerics/prony.h"
#include "numerics/spectrum.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;
const double PI = std::acos(-1.0);

std::vector<cplx> dft(const std::vector<cplx>& x, int sign) {
  const int n = static_cast<int>(x.size());
  std::vector<cplx> out(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    cplx s = 0.0;
    for (int m = 0; m < n; ++m) s += x[m] * std::polar(1.0, sign * 2.0 * PI * ((static_cast<long>(m) * k) % n) / n);
    out[k] = s;
  }
  return out;
}

std::vector<double> interleave(const std::vector<cplx>& x) {
  std::vector<double> d;
  for (const cplx& c : x) {
    d.push_back(c.real());
    d.push_back(c.imag());
  }
  return d;
}

TEST(Fft, EqualsTheDirectTransform) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  for (int nn : {1, 2, 4, 8, 64, 512}) {
    for (int sign : {1, -1}) {
      std::vector<cplx> x(static_cast<std::size_t>(nn));
      for (auto& c : x) c = {uni(gen), uni(gen)};
      std::vector<double> d = interleave(x);
      FFT_RADIX2(d.data(), nn, sign);
      const std::vector<cplx> ref = dft(x, sign);
      for (int k = 0; k < nn; ++k) {
        EXPECT_NEAR(d[2 * k], ref[k].real(), 1e-12 * nn) << "nn " << nn << " sign " << sign << " bin " << k;
        EXPECT_NEAR(d[2 * k + 1], ref[k].imag(), 1e-12 * nn) << "nn " << nn << " sign " << sign << " bin " << k;
      }
      // Forward then back gives nn times the input.
      FFT_RADIX2(d.data(), nn, -sign);
      for (int k = 0; k < nn; ++k) {
        EXPECT_NEAR(d[2 * k], nn * x[k].real(), 1e-12 * nn);
        EXPECT_NEAR(d[2 * k + 1], nn * x[k].imag(), 1e-12 * nn);
      }
    }
  }
  // The positive exponent shows exp(2 pi i m / 4) at bin 3, the negative at 1.
  std::vector<cplx> x;
  for (int m = 0; m < 4; ++m) x.push_back(std::polar(1.0, 2.0 * PI * m / 4.0));
  for (int sign : {1, -1}) {
    std::vector<double> d = interleave(x);
    FFT_RADIX2(d.data(), 4, sign);
    const int hot = sign > 0 ? 3 : 1;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::hypot(d[2 * k], d[2 * k + 1]), k == hot ? 4.0 : 0.0, 1e-14);
  }
}

// Bartlett's estimate computed directly: every segment windowed and
// transformed on its own, the bins folded into 0 .. m - 1.
std::vector<double> bartlett_direct(const std::vector<double>& s, int m, int k, bool overlap) {
  const int len = 2 * m;
  std::vector<double> w(static_cast<std::size_t>(len));
  double sumw = 0.0;
  for (int j = 0; j < len; ++j) {
    w[j] = 1.0 - std::fabs((j - m) / static_cast<double>(m));
    sumw += w[j] * w[j];
  }
  std::vector<double> p(static_cast<std::size_t>(m), 0.0);
  for (int seg = 0; seg < 2 * k; ++seg) {
    const int start = overlap ? seg * m : seg * len;
    std::vector<cplx> x(static_cast<std::size_t>(len));
    for (int j = 0; j < len; ++j) x[j] = w[j] * s[static_cast<std::size_t>(start + j)];
    const std::vector<cplx> X = dft(x, 1);
    p[0] += std::norm(X[0]);
    for (int j = 1; j < m; ++j) p[j] += std::norm(X[j]) + std::norm(X[len - j]);
  }
  for (double& v : p) v /= 4.0 * m * k * sumw;
  return p;
}

TEST(Bartlett, EightOnesAndRandomSignalsAgainstDirectPeriodograms) {
  std::vector<double> ones(8, 1.0), p(2), w1(8), w2(2);
  ASSERT_TRUE(POWER_SPECTRUM_BARTLETT(p.data(), 2, 1, 8, false, ones.data(), w1.data(), w2.data()));
  EXPECT_NEAR(p[0], 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(p[1], 1.0 / 3.0, 1e-15);

  std::mt19937 gen(11);
  std::normal_distribution<double> nd;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int m, k;
    bool overlap;
    int reads;
  };
  for (const Case c : {Case{4, 2, false, 32}, Case{4, 1, true, 12}, Case{8, 3, true, 56}, Case{16, 2, false, 128}}) {
    SCOPED_TRACE(testing::Message() << "m " << c.m << " k " << c.k << " overlap " << c.overlap);
    // Samples past the ones read are NaN: reading one more spoils the result.
    std::vector<double> s(static_cast<std::size_t>(c.reads + 8), nan);
    for (int i = 0; i < c.reads; ++i) s[i] = nd(gen) + 0.3;
    std::vector<double> spec(static_cast<std::size_t>(c.m)), a(static_cast<std::size_t>(4 * c.m)),
        b(static_cast<std::size_t>(c.m));
    ASSERT_TRUE(POWER_SPECTRUM_BARTLETT(spec.data(), c.m, c.k, static_cast<int>(s.size()), c.overlap, s.data(),
                                        a.data(), b.data()));
    const std::vector<double> ref = bartlett_direct(s, c.m, c.k, c.overlap);
    for (int j = 0; j < c.m; ++j) EXPECT_NEAR(spec[j], ref[j], 1e-12) << "bin " << j;
    // One sample short of what is read: refused.
    EXPECT_FALSE(POWER_SPECTRUM_BARTLETT(spec.data(), c.m, c.k, c.reads - 1, c.overlap, s.data(), a.data(),
                                         b.data()));
  }
  EXPECT_FALSE(POWER_SPECTRUM_BARTLETT(p.data(), 3, 1, 100, false, ones.data(), w1.data(), w2.data()));
  EXPECT_FALSE(POWER_SPECTRUM_BARTLETT(p.data(), 2, 0, 100, false, ones.data(), w1.data(), w2.data()));
}

struct PronyRun {
  std::vector<double> tm, val, freq, damp, ampl, theta;
  int n = 0, nmodes = -1, status = -1;
  double start = 0.0, fit = -1.0;
};

// Samples f(t) at step h over [0, tend] and runs the analysis.
template <class F>
PronyRun run_prony(F f, double h, double tend, double start, int order_request) {
  PronyRun r;
  const int n = static_cast<int>(std::lround(tend / h)) + 1;
  const int ndim = std::max(n, PRONY_NS);
  r.tm.assign(static_cast<std::size_t>(ndim), 0.0);
  r.val.assign(static_cast<std::size_t>(ndim), 0.0);
  for (int i = 0; i < n; ++i) {
    r.tm[i] = i * h;
    r.val[i] = f(i * h);
  }
  r.n = n;
  r.start = start;
  const int m = PRONY_MODE_CAPACITY;
  r.freq.assign(m, -1);
  r.damp.assign(m, -1);
  r.ampl.assign(m, -1);
  r.theta.assign(m, -1);
  PRONY_CORE(order_request, r.n, ndim, r.tm.data(), r.val.data(), r.start, r.freq.data(), r.damp.data(),
             r.ampl.data(), r.theta.data(), m, r.nmodes, r.fit, r.status);
  return r;
}

// Index of the mode row nearest to the frequency f.
int nearest_mode(const PronyRun& r, double f) {
  int best = 0;
  for (int i = 1; i < r.nmodes; ++i) {
    if (std::fabs(r.freq[i] - f) < std::fabs(r.freq[best] - f)) best = i;
  }
  return best;
}

TEST(Prony, RecoversFrequencyAndDampingOfADampedCosineWithOffset) {
  struct Case {
    double f, sigma, amp, offset, h, tend, tol;
  };
  // Sampled at a divisor of the resampling step, so that the linear
  // interpolation of the conditioning adds no error of its own. The long
  // window (1000 points of 0.08 s) fits a slowly decaying mode less tightly.
  for (const Case c : {Case{0.7, 0.35, 0.8, 1.5, 0.01, 20.0, 1e-5}, Case{0.55, 0.1, 2.0, -3.0, 0.025, 30.0, 1e-5},
                       Case{1.2, 0.6, 0.05, 10.0, 0.01, 12.0, 1e-5}, Case{0.3, 0.05, 1.0, 0.2, 0.08, 80.08, 5e-5}}) {
    SCOPED_TRACE(testing::Message() << "f " << c.f << " sigma " << c.sigma << " window " << c.tend);
    PRONY_SET_ORDER(PRONY_DEFAULT_ORDER);
    auto sig = [&](double t) { return c.offset + c.amp * std::exp(-c.sigma * t) * std::cos(2 * PI * c.f * t + 0.4); };
    PronyRun r = run_prony(sig, c.h, c.tend, 0.0, 0);
    ASSERT_EQ(r.status, 0);
    ASSERT_GT(r.nmodes, 0);
    const int i = nearest_mode(r, c.f);
    const int j = nearest_mode(r, -c.f);
    EXPECT_NEAR(r.freq[i], c.f, c.tol);
    EXPECT_NEAR(r.freq[j], -c.f, c.tol);
    // damp is the decay rate over 2 pi.
    EXPECT_NEAR(r.damp[i] * 2 * PI, c.sigma, c.tol);
    EXPECT_NEAR(r.damp[j] * 2 * PI, c.sigma, c.tol);
    // The pair: equal amplitudes, opposite phases.
    EXPECT_NEAR(r.ampl[i], r.ampl[j], 1e-4 * r.ampl[i]);
    EXPECT_NEAR(r.theta[i], -r.theta[j], 1e-2);
    // Rows by decreasing amplitude, zero past the order used.
    for (int k = 1; k < r.nmodes; ++k) EXPECT_GE(r.ampl[k - 1], r.ampl[k]);
    for (int k = r.nmodes; k < PRONY_MODE_CAPACITY; ++k) EXPECT_EQ(r.ampl[k], 0.0);
    EXPECT_LT(r.fit, 1e-5);
  }
}

TEST(Prony, WindowAndResampling) {
  auto sig = [](double t) { return std::exp(-0.2 * t) * std::sin(2 * PI * 0.9 * t); };
  PRONY_SET_ORDER(PRONY_DEFAULT_ORDER);
  // 20.01 s after the first moving sample: 400 points at 0.05 s.
  PronyRun r = run_prony(sig, 0.01, 20.02, 0.0, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.n, 400);
  EXPECT_DOUBLE_EQ(r.start, 0.01);
  EXPECT_NEAR(PRONY_LAST_DT(), 0.05, 1e-15);
  EXPECT_NEAR(r.tm[399], 0.01 + 399 * 0.05, 1e-9);
  // 100 s: W / 1000 spacing, 1000 points or one short of it.
  r = run_prony(sig, 0.02, 100.0, 0.0, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_GE(r.n, 999);
  EXPECT_LE(r.n, 1000);
  EXPECT_NEAR(PRONY_LAST_DT(), 99.98 / 1000, 1e-12);
  // The window starts at the requested time when the signal moves before it.
  r = run_prony(sig, 0.01, 30.0, 5.0, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.start, 5.0, 1e-9);
  // Shorter than 8 s after the start: refused, the values already shifted.
  r = run_prony([](double t) { return 2.0 + t; }, 0.01, 20.0, 13.0, 0);
  EXPECT_EQ(r.status, PRONY_SHORT_WINDOW);
  EXPECT_EQ(r.nmodes, 0);
  EXPECT_NEAR(r.start, 13.0, 1e-9);
  EXPECT_NEAR(r.val[100], 1.0, 1e-12);
  for (int k = 0; k < PRONY_MODE_CAPACITY; ++k) EXPECT_EQ(r.ampl[k], 0.0);
  // A signal that never moves starts its window at the last sample.
  r = run_prony([](double) { return 4.0; }, 0.01, 20.0, 0.0, 0);
  EXPECT_EQ(r.status, PRONY_SHORT_WINDOW);
  // No sample at or after the start time.
  r = run_prony(sig, 0.01, 20.0, 25.0, 0);
  EXPECT_EQ(r.status, PRONY_SHORT_WINDOW);
}

TEST(Prony, DropAcrossARepeatedTimeStampMovesTheStart) {
  // Recorded values just before and just after each event share their time:
  // a drop at 2 s, then a rise at 4 s from a level above the first value,
  // which does not count.
  std::vector<double> tm, val;
  auto add = [&](double t, double v) {
    tm.push_back(t);
    val.push_back(v);
  };
  for (int i = 0; i <= 200; ++i) add(i * 0.01, 1.0 + 0.01 * std::sin(i * 0.01));
  add(2.0, 0.5);
  for (int i = 201; i <= 400; ++i) {
    const double t = i * 0.01;
    add(t, 1.2 - 0.7 * std::exp(-3.0 * (t - 2.0)));
  }
  add(4.0, 1.6);
  for (int i = 401; i <= 1500; ++i) {
    const double t = i * 0.01;
    add(t, 1.6 + 0.1 * std::exp(-(t - 4.0)) * std::cos(5.0 * t));
  }
  int n = static_cast<int>(tm.size());
  tm.resize(static_cast<std::size_t>(std::max(n, PRONY_NS)));
  val.resize(tm.size());
  std::vector<double> f(100), d(100), a(100), th(100);
  double start = 0.0, fit = 0.0;
  int nm = 0, status = -1;
  PRONY_SET_ORDER(PRONY_DEFAULT_ORDER);
  PRONY_CORE(0, n, static_cast<int>(tm.size()), tm.data(), val.data(), start, f.data(), d.data(), a.data(),
             th.data(), 100, nm, fit, status);
  ASSERT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(start, 2.0);
  EXPECT_EQ(n, 260);  // 13 s at 0.05 s
}

TEST(Prony, ShortWindowLowersTheStoredOrder) {
  auto sig = [](double t) { return std::exp(-0.3 * t) * std::cos(2 * PI * 1.1 * t); };
  // 9.01 s: 180 points, so order 99 runs as 90, and 90 stays for the next
  // analysis that asks for no order of its own.
  PronyRun r = run_prony(sig, 0.01, 9.02, 0.0, 99);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.n, 180);
  EXPECT_EQ(r.nmodes, 90);
  EXPECT_EQ(PRONY_GET_ORDER(), 90);
  r = run_prony(sig, 0.01, 30.0, 0.0, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.nmodes, 90);
  // A request sets it again.
  r = run_prony(sig, 0.01, 30.0, 0.0, 99);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.nmodes, 99);
  // A negative request is refused and not kept.
  r = run_prony(sig, 0.01, 30.0, 0.0, -4);
  EXPECT_EQ(r.status, PRONY_SHORT_WINDOW);
  EXPECT_EQ(PRONY_GET_ORDER(), 99);
  PRONY_SET_ORDER(PRONY_DEFAULT_ORDER);
}

TEST(Prony, GrowingOscillationKeepsAmplitudeWithoutFrequency) {
  PRONY_SET_ORDER(6);
  auto sig = [](double t) { return 0.01 * std::exp(0.15 * t) * std::cos(2 * PI * 0.8 * t); };
  PronyRun r = run_prony(sig, 0.01, 15.0, 0.0, 0);
  ASSERT_EQ(r.status, 0);
  // The growing pair is outside the unit circle: frequency and damping 0.
  bool found = false;
  for (int i = 0; i < r.nmodes; ++i) {
    if (r.freq[i] == 0.0 && r.damp[i] == 0.0 && r.ampl[i] > 1e-3) found = true;
    EXPECT_GE(r.damp[i], -1e-12) << "row " << i;
  }
  EXPECT_TRUE(found);
  PRONY_SET_ORDER(PRONY_DEFAULT_ORDER);
}

TEST(Prony, AnalysesFromTwoThreadsGiveTheSameModes) {
  PRONY_SET_ORDER(PRONY_DEFAULT_ORDER);
  auto sig = [](double t) { return 1.0 + std::exp(-0.2 * t) * std::cos(2 * PI * 0.6 * t); };
  PronyRun a, b;
  std::thread t1([&] { a = run_prony(sig, 0.01, 25.0, 0.0, 0); });
  std::thread t2([&] { b = run_prony(sig, 0.01, 25.0, 0.0, 0); });
  t1.join();
  t2.join();
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(a.freq, b.freq);
  EXPECT_EQ(a.damp, b.damp);
  EXPECT_NEAR(a.freq[nearest_mode(a, 0.6)], 0.6, 1e-5);
}

TEST(Prony, HelperRoutines) {
  double mod = -1, ph = -1;
  CMPLX_MOD_PHASE(0, 0, mod, ph);
  EXPECT_EQ(mod, 0.0);
  EXPECT_EQ(ph, 0.0);
  CMPLX_MOD_PHASE(-3, 4, mod, ph);
  EXPECT_DOUBLE_EQ(mod, 5.0);
  EXPECT_DOUBLE_EQ(ph, std::atan2(4.0, -3.0));
  // Roots to modes: a root on the negative real axis is the Nyquist frequency.
  const double xr[3] = {-0.5, 0.9, 1.2}, xi[3] = {0, 0, 0};
  double f[4], d[4], mods[3];
  PRONY_ROOTS_TO_MODES(xr, xi, 3, 0.05, f, d, 4, mods);
  EXPECT_NEAR(f[0], PI / (6.28318 * 0.05), 1e-12);
  EXPECT_NEAR(d[1], std::log(0.9) / (-6.2832 * 0.05), 1e-12);
  EXPECT_EQ(f[2], 0.0);
  EXPECT_EQ(d[2], 0.0);
  EXPECT_EQ(mods[2], 0.0);
  EXPECT_EQ(f[3], 0.0);
  // Nearly conjugate pair filtered, a lone root kept.
  double pr[3] = {0.5, 0.5001, 0.2}, pi[3] = {0.3, -0.3, 0.1};
  PRONY_PAIR_FILTER(pr, pi, 3);
  EXPECT_EQ(pr[0], 1e-4);
  EXPECT_EQ(pi[1], 1e-4);
  EXPECT_EQ(pr[2], 0.2);
  // Real Vandermonde system against its solution.
  const double x[4] = {0.5, -1.0, 2.0, 3.0}, w[4] = {1.0, -2.0, 0.25, 0.5};
  double q[4] = {0, 0, 0, 0}, got[4];
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 4; ++i) q[k] += w[i] * std::pow(x[i], k);
  }
  ASSERT_TRUE(VANDER_SOLVE_REAL(x, q, 4, got));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], w[i], 1e-12);
  EXPECT_FALSE(VANDER_SOLVE_REAL(x, q, 16, got));
}

}  // namespace
}  // namespace kelvora
