#pragma once
// The WSCC 3-machine 9-bus system (Anderson and Fouad) with classical
// machines and its loads as constant admittances, integrated here on its own:
// the network reduced to the machines' internal nodes for each topology and
// the swing equations integrated by the classical Runge-Kutta method on a
// fine fixed grid that lands on the switching instants. Nothing of it comes
// from the program except the power-flow point it starts from, which the
// caller checks against the network formed here.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace kelvora::wscc9 {

using cplx = std::complex<double>;

struct Branch {
  int from, to;
  double r, x, b;
};
// The six lines, then the three step-up transformers (100 MVA base).
inline constexpr Branch kBranches[] = {{4, 5, 0.0100, 0.0850, 0.1760}, {4, 6, 0.0170, 0.0920, 0.1580},
                                       {5, 7, 0.0320, 0.1610, 0.3060}, {6, 9, 0.0390, 0.1700, 0.3580},
                                       {7, 8, 0.0085, 0.0720, 0.1490}, {8, 9, 0.0119, 0.1008, 0.2090},
                                       {1, 4, 0.0, 0.0576, 0.0},       {2, 7, 0.0, 0.0625, 0.0},
                                       {3, 9, 0.0, 0.0586, 0.0}};
// Loads as shunt admittances G + jB (pu): 125 + j50, 90 + j30, 100 + j35 MVA at 1 pu.
struct Shunt {
  int bus;
  double g, b;
};
inline constexpr Shunt kLoads[] = {{5, 1.25, -0.50}, {6, 0.90, -0.30}, {8, 1.00, -0.35}};

// Classical machines: X'd and H (s) on the 100 MVA base.
struct Machine {
  int bus;
  double xd, h;
};
inline constexpr Machine kMachines[3] = {{1, 0.0608, 23.64}, {2, 0.1198, 6.40}, {3, 0.1813, 3.01}};

inline constexpr double kOmega0 = 2.0 * M_PI * 60.0;

using Matrix = std::vector<std::vector<cplx>>;

// Bus admittance matrix (index 0 = bus 1); `skip` names a branch left out by
// its ends (0, 0: none); `fault_b` is added at `fault_bus`.
inline Matrix bus_matrix(int skip_from = 0, int skip_to = 0, int fault_bus = 0, double fault_b = 0.0) {
  Matrix y(9, std::vector<cplx>(9));
  for (const Branch& br : kBranches) {
    if (br.from == skip_from && br.to == skip_to) continue;
    const cplx ys = 1.0 / cplx(br.r, br.x), half(0.0, br.b / 2.0);
    const auto i = static_cast<std::size_t>(br.from - 1), k = static_cast<std::size_t>(br.to - 1);
    y[i][i] += ys + half;
    y[k][k] += ys + half;
    y[i][k] -= ys;
    y[k][i] -= ys;
  }
  for (const Shunt& s : kLoads) y[static_cast<std::size_t>(s.bus - 1)][static_cast<std::size_t>(s.bus - 1)] += cplx(s.g, s.b);
  if (fault_bus > 0) y[static_cast<std::size_t>(fault_bus - 1)][static_cast<std::size_t>(fault_bus - 1)] += cplx(0.0, fault_b);
  return y;
}

// The matrix seen from the three internal nodes behind X'd: the bus nodes
// eliminated from the twelve-node matrix.
inline Matrix reduced(const Matrix& ybus) {
  constexpr std::size_t m = 3, n = 12;
  Matrix y(n, std::vector<cplx>(n));
  for (std::size_t i = 0; i < 9; ++i)
    for (std::size_t k = 0; k < 9; ++k) y[m + i][m + k] = ybus[i][k];
  for (std::size_t g = 0; g < m; ++g) {
    const cplx yg = 1.0 / cplx(0.0, kMachines[g].xd);
    const std::size_t b = m + static_cast<std::size_t>(kMachines[g].bus - 1);
    y[g][g] += yg;
    y[b][b] += yg;
    y[g][b] -= yg;
    y[b][g] -= yg;
  }
  for (std::size_t p = n - 1; p >= m; --p) {
    for (std::size_t i = 0; i < p; ++i) {
      const cplx f = y[i][p] / y[p][p];
      for (std::size_t k = 0; k < p; ++k) y[i][k] -= f * y[p][k];
    }
  }
  Matrix r(m, std::vector<cplx>(m));
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = 0; k < m; ++k) r[i][k] = y[i][k];
  return r;
}

// Largest |S computed - S given| over the buses for voltages v and the
// generators' outputs s_gen (index 0 = bus 1, zero where no generator).
inline double mismatch(const Matrix& ybus, const std::array<cplx, 9>& v, const std::array<cplx, 9>& s_gen) {
  double worst = 0.0;
  for (std::size_t i = 0; i < 9; ++i) {
    cplx inj = 0.0;
    for (std::size_t k = 0; k < 9; ++k) inj += ybus[i][k] * v[k];
    worst = std::max(worst, std::abs(v[i] * std::conj(inj) - s_gen[i]));
  }
  return worst;
}

// A fault through susceptance fault_b at fault_bus from t_fault, cleared at
// t_clear by opening the branch clear_from - clear_to. Angles in radians.
struct Trajectory {
  std::vector<double> t;
  std::vector<std::array<double, 3>> delta, rate;  // angle and its derivative

  // The angle of machine g at time t (cubic Hermite between grid points).
  double angle(int g, double at) const {
    // The switching instants are grid points, so no interval spans one.
    const auto it = std::upper_bound(t.begin(), t.end(), at);
    const std::size_t hi = std::min(std::max<std::size_t>(static_cast<std::size_t>(it - t.begin()), 1), t.size() - 1);
    const std::size_t lo = hi - 1;
    const double h = t[hi] - t[lo];
    const double s = std::min(std::max((at - t[lo]) / h, 0.0), 1.0);
    const auto k = static_cast<std::size_t>(g);
    const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s, h01 = -2 * s * s * s + 3 * s * s,
                 h11 = s * s * s - s * s;
    return h00 * delta[lo][k] + h10 * h * rate[lo][k] + h01 * delta[hi][k] + h11 * h * rate[hi][k];
  }
};

// The three topologies of a fault cleared by opening a branch, in order.
struct Segment {
  double from, to;
  Matrix y;  // reduced to the internal nodes
};
inline std::array<Segment, 3> fault_segments(int fault_bus, double fault_b, double t_fault, double t_clear,
                                             int clear_from, int clear_to, double t_end) {
  return {Segment{0.0, t_fault, reduced(bus_matrix())},
          Segment{t_fault, t_clear, reduced(bus_matrix(0, 0, fault_bus, fault_b))},
          Segment{t_clear, t_end, reduced(bus_matrix(clear_from, clear_to))}};
}

// Classical Runge-Kutta over the segments, each cut into equal steps of at
// most h_max; record(t) after every step.
template <class State, class F, class Record>
void runge_kutta(const std::array<Segment, 3>& segments, F f, State& x, Record record, double h_max) {
  record(0.0);
  for (const Segment& seg : segments) {
    const int steps = std::max(1, static_cast<int>(std::ceil((seg.to - seg.from) / h_max)));
    const double h = (seg.to - seg.from) / steps;
    for (int k = 0; k < steps; ++k) {
      const State k1 = f(seg.y, x);
      State x2, x3, x4;
      for (std::size_t j = 0; j < x.size(); ++j) x2[j] = x[j] + 0.5 * h * k1[j];
      const State k2 = f(seg.y, x2);
      for (std::size_t j = 0; j < x.size(); ++j) x3[j] = x[j] + 0.5 * h * k2[j];
      const State k3 = f(seg.y, x3);
      for (std::size_t j = 0; j < x.size(); ++j) x4[j] = x[j] + h * k3[j];
      const State k4 = f(seg.y, x4);
      for (std::size_t j = 0; j < x.size(); ++j) x[j] += h / 6.0 * (k1[j] + 2.0 * k2[j] + 2.0 * k3[j] + k4[j]);
      record(seg.from + (k + 1) * h);
    }
  }
}

struct Start {
  std::array<double, 3> e, delta, pm;
};

// Internal voltages and mechanical powers from the terminal voltage and
// output of each machine's generator.
inline Start start_from(const std::array<cplx, 3>& v_terminal, const std::array<cplx, 3>& s_out) {
  Start s{};
  for (std::size_t g = 0; g < 3; ++g) {
    const cplx i = std::conj(s_out[g] / v_terminal[g]);
    const cplx e = v_terminal[g] + cplx(0.0, kMachines[g].xd) * i;
    s.e[g] = std::abs(e);
    s.delta[g] = std::arg(e);
    s.pm[g] = s_out[g].real();
  }
  return s;
}

// damping: D of the swing equation 2H dw/dt = D (1 - w) + Pm / w - Pe (pu on
// the system base); the angles move at w0 (w - 1).
inline Trajectory integrate(const Start& s, double damping, int fault_bus, double fault_b, double t_fault,
                            double t_clear, int clear_from, int clear_to, double t_end, double h_max) {
  using State = std::array<double, 6>;  // w1..w3, delta1..delta3
  auto f = [&](const Matrix& y, const State& x) {
    std::array<cplx, 3> e;
    for (std::size_t g = 0; g < 3; ++g) e[g] = std::polar(s.e[g], x[3 + g]);
    State d{};
    for (std::size_t g = 0; g < 3; ++g) {
      cplx i = 0.0;
      for (std::size_t k = 0; k < 3; ++k) i += y[g][k] * e[k];
      const double pe = (e[g] * std::conj(i)).real();
      d[g] = (damping * (1.0 - x[g]) + s.pm[g] / x[g] - pe) / (2.0 * kMachines[g].h);
      d[3 + g] = kOmega0 * (x[g] - 1.0);
    }
    return d;
  };
  Trajectory tr;
  State x{1.0, 1.0, 1.0, s.delta[0], s.delta[1], s.delta[2]};
  auto record = [&](double t) {
    tr.t.push_back(t);
    tr.delta.push_back({x[3], x[4], x[5]});
    tr.rate.push_back({kOmega0 * (x[0] - 1.0), kOmega0 * (x[1] - 1.0), kOmega0 * (x[2] - 1.0)});
  };
  runge_kutta(fault_segments(fault_bus, fault_b, t_fault, t_clear, clear_from, clear_to, t_end), f, x, record, h_max);
  return tr;
}


// ---- The controlled case ----
// One-axis machines (E'q behind X'd, X'q = X'd so that the machine is a
// voltage behind a constant reactance), each with a first-order exciter and a
// droop governor with a turbine lead-lag:
//   T'd0 dE'q/dt = Efd - E'q - (Xd - X'd) id
//   2H dw/dt     = Pm - Pe + D (1 - w)
//   Ta dEfd/dt   = Ka (Vref - |Vt|) - Efd
//   T1 dx1/dt    = (ref - w)/R - x1
//   T3 dx2/dt    = (1 - T2/T3) x1 - x2,   Pm = (T2/T3) x1 + x2
// with id the direct-axis current in the frame of the rotor angle, the
// internal voltage j E'q e^(j delta) and the terminal Vt = E - j X'd I.
struct Controlled {
  double xd, tdo, d;     // machine: Xd, T'd0, D (X'd and H as above)
  double ka, ta;         // exciter
  double r, t1, t2, t3;  // governor
};

struct ControlledStart {
  std::array<double, 3> eq, delta, efd, vref, x1, x2, ref;
};

inline ControlledStart controlled_start(const std::array<Controlled, 3>& c, const std::array<cplx, 3>& v_terminal,
                                        const std::array<cplx, 3>& s_out) {
  ControlledStart s{};
  for (std::size_t g = 0; g < 3; ++g) {
    const cplx i = std::conj(s_out[g] / v_terminal[g]);
    const cplx e = v_terminal[g] + cplx(0.0, kMachines[g].xd) * i;
    s.eq[g] = std::abs(e);
    s.delta[g] = std::arg(e) - M_PI / 2.0;
    const double id = (i * std::polar(1.0, -s.delta[g])).real();
    s.efd[g] = s.eq[g] + (c[g].xd - kMachines[g].xd) * id;
    s.vref[g] = s.efd[g] / c[g].ka + std::abs(v_terminal[g]);
    const double p0 = s_out[g].real();
    s.x1[g] = p0;
    s.x2[g] = (1.0 - c[g].t2 / c[g].t3) * p0;
    s.ref[g] = 1.0 + c[g].r * p0;
  }
  return s;
}

inline Trajectory integrate_controlled(const std::array<Controlled, 3>& c, const ControlledStart& s, int fault_bus,
                                       double fault_b, double t_fault, double t_clear, int clear_from, int clear_to,
                                       double t_end, double h_max) {
  // Per machine g: E'q, w, delta, Efd, x1, x2 at 6 g + 0..5.
  using State = std::array<double, 18>;
  auto f = [&](const Matrix& y, const State& x) {
    std::array<cplx, 3> e;
    for (std::size_t g = 0; g < 3; ++g) e[g] = cplx(0.0, x[6 * g]) * std::polar(1.0, x[6 * g + 2]);
    State d{};
    for (std::size_t g = 0; g < 3; ++g) {
      const Controlled& k = c[g];
      const double* z = &x[6 * g];
      cplx i = 0.0;
      for (std::size_t m = 0; m < 3; ++m) i += y[g][m] * e[m];
      const cplx vt = e[g] - cplx(0.0, kMachines[g].xd) * i;
      const double id = (i * std::polar(1.0, -z[2])).real();
      const double pe = (vt * std::conj(i)).real();
      const double pm = k.t2 / k.t3 * z[4] + z[5];
      d[6 * g] = (z[3] - z[0] - (k.xd - kMachines[g].xd) * id) / k.tdo;
      d[6 * g + 1] = (pm - pe + k.d * (1.0 - z[1])) / (2.0 * kMachines[g].h);
      d[6 * g + 2] = kOmega0 * (z[1] - 1.0);
      d[6 * g + 3] = (k.ka * (s.vref[g] - std::abs(vt)) - z[3]) / k.ta;
      d[6 * g + 4] = ((s.ref[g] - z[1]) / k.r - z[4]) / k.t1;
      d[6 * g + 5] = ((1.0 - k.t2 / k.t3) * z[4] - z[5]) / k.t3;
    }
    return d;
  };
  Trajectory tr;
  State x{};
  for (std::size_t g = 0; g < 3; ++g) {
    x[6 * g] = s.eq[g];
    x[6 * g + 1] = 1.0;
    x[6 * g + 2] = s.delta[g];
    x[6 * g + 3] = s.efd[g];
    x[6 * g + 4] = s.x1[g];
    x[6 * g + 5] = s.x2[g];
  }
  auto record = [&](double t) {
    tr.t.push_back(t);
    tr.delta.push_back({x[2], x[8], x[14]});
    tr.rate.push_back({kOmega0 * (x[1] - 1.0), kOmega0 * (x[7] - 1.0), kOmega0 * (x[13] - 1.0)});
  };
  runge_kutta(fault_segments(fault_bus, fault_b, t_fault, t_clear, clear_from, clear_to, t_end), f, x, record, h_max);
  return tr;
}

}  // namespace kelvora::wscc9
