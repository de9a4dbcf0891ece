// Dense elimination of the network from the model Jacobian.

#include "dynamics/engine/eig_assemble.h"

#include <new>
#include <vector>

#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"

namespace kelvora {

namespace {

// The pieces A, B and C of the model Jacobian, dense: A (R x R), B (R x 2nb)
// and C (2nb x R), by columns, the state rows divided by their T. False when
// the matrices cannot be allocated.
struct Pieces {
  int r = 0, nb = 0;
  std::vector<double> a, b, c;
  std::vector<int> mask;
};

bool assemble_pieces(Pieces& p) {
  auto& s = TDS;
  int r = 0, net = 0;
  TDS_SYSTEM_SIZES(r, net);
  p.r = r > 0 ? r : 0;
  p.nb = s.nb;
  const auto R = static_cast<std::size_t>(p.r);
  const auto NN = static_cast<std::size_t>(2 * p.nb);
  try {
    p.a.assign(R * R, 0.0);
    p.mask.assign(R, 0);
    p.b.assign(R * NN, 0.0);
    p.c.assign(NN * R, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto M = [&](int i, int j) -> double& { return p.a[static_cast<std::size_t>(j - 1) * R + (i - 1)]; };
  auto MB = [&](int i, int j) -> double& { return p.b[static_cast<std::size_t>(j - 1) * R + (i - 1)]; };
  auto MC = [&](int i, int j) -> double& { return p.c[static_cast<std::size_t>(j - 1) * NN + (i - 1)]; };
  // Entries of one position add up, as the simulation's own solve adds them.
  for (int i = 1; i <= p.r; ++i) {
    double d = 1.0;
    if (s.T[i] != 0.0) {
      p.mask[static_cast<std::size_t>(i - 1)] = -1;
      d = s.T[i];
    }
    for (int k = s.POINTA[i]; k < s.POINTA[i + 1]; ++k) {
      const int col = s.COLA[k];
      if (col >= 1 && col <= p.r) M(i, col) += s.A[k] / d;
    }
  }
  for (int j = 1; j <= 2 * p.nb; ++j) {
    for (int e = s.POINTB[j]; e != 0; e = s.LINKB[e]) {
      const int row = s.LINB[e];
      if (row < 1 || row > p.r) continue;
      MB(row, j) += p.mask[static_cast<std::size_t>(row - 1)] != 0 ? s.B[e] / s.T[row] : s.B[e];
    }
  }
  for (int i = 1; i <= 2 * p.nb; ++i) {
    for (int e = s.POINTC[i]; e != 0; e = s.LINKC[e]) {
      const int col = s.COLC[e];
      if (col >= 1 && col <= p.r) MC(i, col) += s.C[e];
    }
  }
  return true;
}

}  // namespace

void EIG_ASSEMBLE_JACOBIAN(std::vector<double>& mat, std::vector<int>& mask, int& status) {
  status = 0;
  auto& s = TDS;
  Pieces p;
  if (!assemble_pieces(p)) {
    status = status::ALLOC_FAILED;
    return;
  }
  const int r = p.r, nb = p.nb;
  const auto R = static_cast<std::size_t>(r);
  const auto NN = static_cast<std::size_t>(2 * nb);
  mat.swap(p.a);
  mask.swap(p.mask);
  auto M = [&](int i, int j) -> double& { return mat[static_cast<std::size_t>(j - 1) * R + (i - 1)]; };
  auto MB = [&](int i, int j) -> double& { return p.b[static_cast<std::size_t>(j - 1) * R + (i - 1)]; };
  auto MC = [&](int i, int j) -> double& { return p.c[static_cast<std::size_t>(j - 1) * NN + (i - 1)]; };
  // Column j of C through the network: Yn^-1 C.
  for (int j = 1; j <= r; ++j) {
    bool any = false;
    for (int k = 1; k <= nb; ++k) {
      s.HR[k] = MC(2 * k - 1, j);
      s.HI[k] = MC(2 * k, j);
      any = any || s.HR[k] != 0.0 || s.HI[k] != 0.0;
    }
    if (!any) continue;
    TDS_NET_SOLVE(s.HR, s.HI, s.DV);
    for (int k = 1; k <= 2 * nb; ++k) MC(k, j) = s.DV[k];
  }
  for (int j = 1; j <= r; ++j) {
    for (int k = 1; k <= 2 * nb; ++k) {
      const double c = MC(k, j);
      if (c == 0.0) continue;
      for (int i = 1; i <= r; ++i) M(i, j) -= MB(i, k) * c;
    }
  }
}

void EIG_ASSEMBLE_WITH_NETWORK(std::vector<double>& mat, std::vector<int>& mask, int& status) {
  status = 0;
  Pieces p;
  if (!assemble_pieces(p)) {
    status = status::ALLOC_FAILED;
    return;
  }
  const int r = p.r, nb = p.nb, n = r + 2 * nb;
  const auto N = static_cast<std::size_t>(n);
  const auto R = static_cast<std::size_t>(r);
  const auto NN = static_cast<std::size_t>(2 * nb);
  try {
    mat.assign(N * N, 0.0);
    mask.assign(N, 0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  auto J = [&](int i, int j) -> double& { return mat[static_cast<std::size_t>(j - 1) * N + (i - 1)]; };
  for (int j = 1; j <= r; ++j) {
    for (int i = 1; i <= r; ++i) J(i, j) = p.a[static_cast<std::size_t>(j - 1) * R + (i - 1)];
    for (int i = 1; i <= 2 * nb; ++i) J(r + i, j) = p.c[static_cast<std::size_t>(j - 1) * NN + (i - 1)];
  }
  for (int j = 1; j <= 2 * nb; ++j) {
    for (int i = 1; i <= r; ++i) J(i, r + j) = p.b[static_cast<std::size_t>(j - 1) * R + (i - 1)];
  }
  for (int i = 1; i <= r; ++i) mask[static_cast<std::size_t>(i - 1)] = p.mask[static_cast<std::size_t>(i - 1)];
  // The network rows: the 2x2 blocks of the stored matrix, device terms on
  // the diagonal, exactly what the network solve would invert.
  const auto& y = TDS_NET;
  for (int k = 1; k <= nb; ++k) {
    const int rk = r + 2 * k - 1;
    J(rk, rk) += y.GMD[k] + y.GG1[k];
    J(rk, rk + 1) += y.BB1[k] - y.BMD[k];
    J(rk + 1, rk) += y.BMD[k] + y.BB2[k];
    J(rk + 1, rk + 1) += y.GMD[k] + y.GG2[k];
    for (int e = y.POINT[k]; e != 0; e = y.LINK[e]) {
      const int m = y.COL[e];
      if (m < 1 || m > nb) continue;
      const int cm = r + 2 * m - 1;
      J(rk, cm) += y.GOD[e];
      J(rk, cm + 1) -= y.BOD[e];
      J(rk + 1, cm) += y.BOD[e];
      J(rk + 1, cm + 1) += y.GOD[e];
    }
  }
}

}  // namespace kelvora
