#pragma once
// The network equations of an IEEE common-format case formed from the file's
// own data (complex admittances of its branches and bus shunts), with a dense
// Gaussian elimination: the independent side of the tests that compare the
// program's power flows with a solution of their own.

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "../steady/pf_case_fixture.h"

namespace kelvora::filestest {

using cplx = std::complex<double>;
using pftest::CdfBranch;
using pftest::CdfBus;
using pftest::CdfCase;

struct Net {
  const CdfCase& c;
  int n;
  std::vector<int> pos_of;  // bus number -> position
  explicit Net(const CdfCase& cc) : c(cc), n(static_cast<int>(cc.buses.size())) {
    for (int k = 0; k < n; ++k) {
      const int num = c.buses[static_cast<std::size_t>(k)].number;
      if (num >= static_cast<int>(pos_of.size())) pos_of.resize(static_cast<std::size_t>(num) + 1, -1);
      pos_of[static_cast<std::size_t>(num)] = k;
    }
  }
  int pos(int number) const { return pos_of[static_cast<std::size_t>(number)]; }

  // Current into the network at every bus for voltages v, branch `out` left out.
  std::vector<cplx> injections(const std::vector<cplx>& v, int out) const {
    std::vector<cplx> inj(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      const CdfBus& b = c.buses[static_cast<std::size_t>(k)];
      inj[static_cast<std::size_t>(k)] = cplx(b.g, b.b) * v[static_cast<std::size_t>(k)];
    }
    for (int e = 0; e < static_cast<int>(c.branches.size()); ++e) {
      if (e == out) continue;
      const CdfBranch& br = c.branches[static_cast<std::size_t>(e)];
      const auto f = static_cast<std::size_t>(pos(br.from));
      const auto t = static_cast<std::size_t>(pos(br.to));
      const auto [i_f, i_t] = end_currents(br, v[f], v[t]);
      inj[f] += i_f;
      inj[t] += i_t;
    }
    return inj;
  }

  static std::pair<cplx, cplx> end_currents(const CdfBranch& br, cplx vf, cplx vt) {
    const double a = br.ratio == 0.0 ? 1.0 : br.ratio;
    const cplx ys = 1.0 / cplx(br.r, br.x), half(0.0, br.b / 2.0);
    const cplx shift = std::polar(1.0, br.shift * M_PI / 180.0);
    return {(ys + half) / (a * a) * vf - ys / (a * std::conj(shift)) * vt,
            (ys + half) * vt - ys / (a * shift) * vf};
  }

  bool connected_without(int out) const {
    std::vector<std::vector<int>> adj(static_cast<std::size_t>(n));
    for (int e = 0; e < static_cast<int>(c.branches.size()); ++e) {
      if (e == out) continue;
      const CdfBranch& br = c.branches[static_cast<std::size_t>(e)];
      adj[static_cast<std::size_t>(pos(br.from))].push_back(pos(br.to));
      adj[static_cast<std::size_t>(pos(br.to))].push_back(pos(br.from));
    }
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    std::vector<int> stack{0};
    seen[0] = true;
    int reached = 1;
    while (!stack.empty()) {
      const int k = stack.back();
      stack.pop_back();
      for (int m : adj[static_cast<std::size_t>(k)]) {
        if (seen[static_cast<std::size_t>(m)]) continue;
        seen[static_cast<std::size_t>(m)] = true;
        ++reached;
        stack.push_back(m);
      }
    }
    return reached == n;
  }
};

// v with unknown var of a polar Newton moved by h: the angles of the buses
// at the positions in theta first, then the magnitudes of those in mag.
inline std::vector<cplx> moved_polar(std::vector<cplx> v, const std::vector<int>& theta, const std::vector<int>& mag,
                                     std::size_t var, double h) {
  if (var < theta.size()) {
    auto& x = v[static_cast<std::size_t>(theta[var])];
    x = std::polar(std::abs(x), std::arg(x) + h);
  } else {
    auto& x = v[static_cast<std::size_t>(mag[var - theta.size()])];
    x = std::polar(std::abs(x) + h, std::arg(x));
  }
  return v;
}

// Gaussian elimination with partial pivoting; false when singular.
inline bool dense_solve(std::vector<std::vector<double>>& a, std::vector<double>& x) {
  const std::size_t m = x.size();
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t p = col;
    for (std::size_t r = col + 1; r < m; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[p][col])) p = r;
    if (std::fabs(a[p][col]) < 1e-14) return false;
    std::swap(a[p], a[col]);
    std::swap(x[p], x[col]);
    const std::vector<double>& pivot = a[col];
    for (std::size_t r = col + 1; r < m; ++r) {
      std::vector<double>& row = a[r];
      if (row[col] == 0.0) continue;  // network matrices are mostly zeros
      const double f = row[col] / pivot[col];
      for (std::size_t k = col; k < m; ++k) row[k] -= f * pivot[k];
      x[r] -= f * x[col];
    }
  }
  for (std::size_t r = m; r-- > 0;) {
    for (std::size_t k = r + 1; k < m; ++k) x[r] -= a[r][k] * x[k];
    x[r] /= a[r][r];
  }
  return true;
}

}  // namespace kelvora::filestest
