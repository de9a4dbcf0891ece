// Dense elimination of the network from the model Jacobian.

#include "dynamics/engine/eig_assemble.h"

#include <new>

#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"

namespace kelvora {

void EIG_ASSEMBLE_JACOBIAN(std::vector<double>& mat, std::vector<int>& mask, int& status) {
  status = 0;
  auto& s = TDS;
  int r = 0, net = 0;
  TDS_SYSTEM_SIZES(r, net);
  const int nb = s.nb;
  const auto R = static_cast<std::size_t>(r > 0 ? r : 0);
  const auto NN = static_cast<std::size_t>(2 * nb);
  std::vector<double> matb, matc;
  try {
    mat.assign(R * R, 0.0);
    mask.assign(R, 0);
    matb.assign(R * NN, 0.0);
    matc.assign(NN * R, 0.0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  auto M = [&](int i, int j) -> double& { return mat[static_cast<std::size_t>(j - 1) * R + (i - 1)]; };
  auto MB = [&](int i, int j) -> double& { return matb[static_cast<std::size_t>(j - 1) * R + (i - 1)]; };
  auto MC = [&](int i, int j) -> double& { return matc[static_cast<std::size_t>(j - 1) * NN + (i - 1)]; };

  // Entries of one position add up, as the simulation's own solve adds them.
  for (int i = 1; i <= r; ++i) {
    double d = 1.0;
    if (s.T[i] != 0.0) {
      mask[static_cast<std::size_t>(i - 1)] = -1;
      d = s.T[i];
    }
    for (int k = s.POINTA[i]; k < s.POINTA[i + 1]; ++k) {
      const int col = s.COLA[k];
      if (col >= 1 && col <= r) M(i, col) += s.A[k] / d;
    }
  }
  for (int j = 1; j <= 2 * nb; ++j) {
    for (int e = s.POINTB[j]; e != 0; e = s.LINKB[e]) {
      const int row = s.LINB[e];
      if (row < 1 || row > r) continue;
      MB(row, j) += mask[static_cast<std::size_t>(row - 1)] != 0 ? s.B[e] / s.T[row] : s.B[e];
    }
  }
  for (int i = 1; i <= 2 * nb; ++i) {
    for (int e = s.POINTC[i]; e != 0; e = s.LINKC[e]) {
      const int col = s.COLC[e];
      if (col >= 1 && col <= r) MC(i, col) += s.C[e];
    }
  }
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

}  // namespace kelvora
