#pragma once
// A block diagram written out in a test, integrated separately with a
// fixed-step fourth-order Runge-Kutta, and read at any instant of a run.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace kelvora::rk4test {

using State = std::vector<double>;

inline double clamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// A state held between lo and hi without windup: at a bound it stays
// there while its derivative points outwards, and leaves it as soon as the
// derivative turns back.
struct Held {
  std::size_t index;
  double lo, hi;
};

// The states of y' = f(y) from y0 at every step h over [0, t_end].
class Curve {
 public:
  Curve(const std::function<State(const State&)>& f, State y, double t_end, double h,
        const std::vector<Held>& held = {})
      : h_(h) {
    const auto axpy = [](const State& a, double s, const State& b) {
      State r(a);
      for (std::size_t i = 0; i < r.size(); ++i) r[i] += s * b[i];
      return r;
    };
    const auto g = [&](const State& x) {
      State d = f(x);
      for (const Held& l : held) {
        if ((x[l.index] >= l.hi && d[l.index] > 0.0) || (x[l.index] <= l.lo && d[l.index] < 0.0)) d[l.index] = 0.0;
      }
      return d;
    };
    y_.push_back(y);
    for (double t = 0.0; t < t_end - 1e-12; t += h) {
      const State k1 = g(y), k2 = g(axpy(y, h / 2, k1)), k3 = g(axpy(y, h / 2, k2)), k4 = g(axpy(y, h, k3));
      for (std::size_t i = 0; i < y.size(); ++i) y[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
      for (const Held& l : held) y[l.index] = clamp(y[l.index], l.lo, l.hi);
      y_.push_back(y);
    }
  }
  const State& last() const { return y_.back(); }
  // out(y) at time t, linear between the steps.
  double at(double t, const std::function<double(const State&)>& out) const {
    const double s = std::max(t, 0.0) / h_;
    const std::size_t k = std::min(static_cast<std::size_t>(s), y_.size() - 2);
    const double w = std::min(s - static_cast<double>(k), 1.0);
    return (1.0 - w) * out(y_[k]) + w * out(y_[k + 1]);
  }

 private:
  double h_;
  std::vector<State> y_;
};

}  // namespace kelvora::rk4test
