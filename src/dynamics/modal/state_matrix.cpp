// State matrix set-up, reduction to the states and the eigen solution.

#include "dynamics/modal/state_matrix.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/eig_assemble.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/modal/modal_report.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/registry/passes.h"
#include "network/bus/bus.h"
#include "numerics/eigen_rg.h"

namespace kelvora {

// Eliminates the algebraic variables one at a time, each on its own diagonal entry, and leaves the
// matrix of the states in the front of a. Bit 0 of mask marks a state. With rows (1, 2) and (3,
// 4), the first variable a state and the second algebraic, the result is 1 - 2 * 3 / 4 = -0.5 and
// ns is 1.
void EIG_REDUCE_TO_STATES(int n, int& ns, double* a, const int* mask, int& zero_pivot) {
  ns = 0;
  zero_pivot = 0;
  auto A = [a, n](int i, int j) -> double& { return a[static_cast<std::size_t>(j - 1) * n + (i - 1)]; };
  std::vector<char> sw(static_cast<std::size_t>(n > 0 ? n : 0), 1);
  for (int i = 1; i <= n; ++i) {
    if ((mask[i - 1] & 1) || !sw[static_cast<std::size_t>(i - 1)]) continue;
    // A zero pivot means the linearised equation leaves its variable free:
    // there is no state matrix to compute.
    if (A(i, i) == 0.0) {
      // ns is still 0 here, and a may already be partly reduced, so the caller must not use it.
      zero_pivot = i;
      return;
    }
    const double e = 1.0 / A(i, i);
    // Takes the pivot's row and column out of the update below. They must keep their values,
    // because A(i, k) and A(j, i) are read from them for every remaining column.
    sw[static_cast<std::size_t>(i - 1)] = 0;
    for (int k = 1; k <= n; ++k) {
      if (!sw[static_cast<std::size_t>(k - 1)]) continue;
      const double aik = A(i, k) * e;
      if (aik == 0.0) continue;
      for (int j = 1; j <= n; ++j) {
        if (sw[static_cast<std::size_t>(j - 1)]) A(j, k) -= A(j, i) * aik;
      }
    }
  }
  // Pack the remaining rows and columns; copying in increasing order never
  // overwrites an entry still to be read.
  for (int i = 1; i <= n; ++i) {
    if (!sw[static_cast<std::size_t>(i - 1)]) continue;
    // The full count is needed before packing starts, since ns is the column length of the packed
    // matrix.
    ++ns;
  }
  int jj = 0;
  for (int k = 1; k <= n; ++k) {
    if (!sw[static_cast<std::size_t>(k - 1)]) continue;
    ++jj;
    int ii = 0;
    for (int i = 1; i <= n; ++i) {
      if (!sw[static_cast<std::size_t>(i - 1)]) continue;
      ++ii;
      // The target uses columns of length ns, the source columns of length n. With n = 3 and
      // states 1 and 3, entry (3, 3) moves from index 8 to index 3.
      a[static_cast<std::size_t>(jj - 1) * ns + (ii - 1)] = A(i, k);
    }
  }
}

// Does the same reduction in one block: solves the algebraic equations for all state columns
// together, then subtracts their effect from the state block. Row exchanges let it pass a zero on
// the diagonal, which EIG_REDUCE_TO_STATES rejects. The work is done in copies, so a is unchanged
// when singular is set.
void EIG_REDUCE_PIVOTED(int n, int& ns, double* a, const int* mask, bool& singular) {
  ns = 0;
  singular = false;
  const auto N = static_cast<std::size_t>(n > 0 ? n : 0);
  std::vector<int> st, al;
  for (int i = 0; i < n; ++i) ((mask[i] & 1) ? st : al).push_back(i);
  const std::size_t S = st.size(), Q = al.size();
  auto A = [a, N](std::size_t i, std::size_t j) -> double& { return a[j * N + i]; };
  // Aqq X = Aqs by Gaussian elimination with partial pivoting, by columns.
  std::vector<double> qq(Q * Q), x(Q * S);
  for (std::size_t j = 0; j < Q; ++j)
    for (std::size_t i = 0; i < Q; ++i) qq[j * Q + i] = A(static_cast<std::size_t>(al[i]), static_cast<std::size_t>(al[j]));
  for (std::size_t j = 0; j < S; ++j)
    for (std::size_t i = 0; i < Q; ++i) x[j * Q + i] = A(static_cast<std::size_t>(al[i]), static_cast<std::size_t>(st[j]));
  double scale = 0.0;
  for (double v : qq) scale = std::max(scale, std::fabs(v));
  for (std::size_t k = 0; k < Q; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < Q; ++i)
      if (std::fabs(qq[k * Q + i]) > std::fabs(qq[k * Q + p])) p = i;
    // The limit is relative to the largest entry of the algebraic block: with 1000 as the largest,
    // a pivot must exceed 1e-10. The negated test also catches a NaN and a block of zeros.
    if (!(std::fabs(qq[k * Q + p]) > 1e-13 * scale)) {
      singular = true;
      return;
    }
    if (p != k) {
      // The right-hand sides must be exchanged with the rows of the matrix, or each equation would
      // be solved with another's values.
      for (std::size_t j = 0; j < Q; ++j) std::swap(qq[j * Q + k], qq[j * Q + p]);
      for (std::size_t j = 0; j < S; ++j) std::swap(x[j * Q + k], x[j * Q + p]);
    }
    const double piv = qq[k * Q + k];
    for (std::size_t i = k + 1; i < Q; ++i) {
      const double f = qq[k * Q + i] / piv;
      if (f == 0.0) continue;
      // Starts at k + 1: the entries below the pivot are not set to zero, and the back
      // substitution reads only the upper triangle.
      for (std::size_t j = k + 1; j < Q; ++j) qq[j * Q + i] -= f * qq[j * Q + k];
      for (std::size_t j = 0; j < S; ++j) x[j * Q + i] -= f * x[j * Q + k];
    }
  }
  for (std::size_t j = 0; j < S; ++j) {
    // Runs from Q - 1 down to 0. The test before the decrement keeps the unsigned index from
    // wrapping, also when Q is 0.
    for (std::size_t k = Q; k-- > 0;) {
      double v = x[j * Q + k];
      for (std::size_t c = k + 1; c < Q; ++c) v -= qq[c * Q + k] * x[j * Q + c];
      x[j * Q + k] = v / qq[k * Q + k];
    }
  }
  // Built apart from a, because the products still read entries of a that the packed result would
  // overwrite.
  std::vector<double> out(S * S);
  for (std::size_t j = 0; j < S; ++j) {
    for (std::size_t i = 0; i < S; ++i) {
      double v = A(static_cast<std::size_t>(st[i]), static_cast<std::size_t>(st[j]));
      for (std::size_t k = 0; k < Q; ++k) v -= A(static_cast<std::size_t>(st[i]), static_cast<std::size_t>(al[k])) * x[j * Q + k];
      out[j * S + i] = v;
    }
  }
  std::copy(out.begin(), out.end(), a);
  ns = static_cast<int>(S);
}

namespace {

// Machines and infinite buses read their island from the search.
void find_islands() {
  int count = 0;
  TDS_FIND_ISLANDS(BUS_COUNT(), count);
  MACH_SET_ISLANDS();
  BINF_SET_ISLANDS();
}

}  // namespace

// Initialises the models, factors the network, assembles the linearised equations, reduces them to
// the states and solves for the eigenvalues, returning at the first stage that fails. The result
// is filled only after the reduction has succeeded.
void EIGEN_STATE_MATRIX_SETUP(bool convert, int& status, EigenStateResult* result, bool network_with_models) {
  status = 0;
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  find_islands();
  TDS_SWAP_STEP_BUFFERS();
  // Shares balanced before the models take them, as a simulation run does.
  if (convert) DYN_GEN_SHARE_START();
  DYN_INIT_PASS(status);
  if (status != 0) return;
  // Done after the models have initialised and before the check, which therefore sees the
  // converted injections.
  if (convert) {
    DYN_GEN_TO_SHUNT();
    DYN_INJ_TO_SHUNT();
  }
  DYN_CHECK_INITIAL(status);
  if (status != 0) return;
  if (TDS_TERM_CODE < 0) {
    MSG_LINE("Error(Eigen) Initialization mismatches ");
    return;
  }
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_NET_ANALYSE(status);
  if (status != 0) return;
  find_islands();
  int bus = 0;
  TDS_NET_LU_FULL(bus);
  // A singular pivot is replaced by the identity in the factors: every
  // eigenvalue computed from them would be wrong.
  const bool joint = bus > 0 && network_with_models;
  if (bus != 0 && !joint) {
    // The range check protects the BUS lookup; a number outside the table prints an empty bus
    // number.
    const EXTNUM num = bus > 0 && bus <= BUS_COUNT() ? BUS[bus].NUM : EXTNUM{};
    MSG_FORMAT_LINE("('Error(Eigen) Singular network matrix at bus ',A9)", {EXTNUM_TO_TEXT(num).view()});
    status = bus > 0 ? EIG_STATUS_SINGULAR_NETWORK : status::ALLOC_FAILED;
    return;
  }

  std::vector<double> mataa;
  std::vector<int> mask;
  if (joint) {
    EIG_ASSEMBLE_WITH_NETWORK(mataa, mask, status);
  } else {
    EIG_ASSEMBLE_JACOBIAN(mataa, mask, status);
  }
  if (status != 0) return;
  const int n = static_cast<int>(mask.size());
  int ns = 0, zero_pivot = 0;
  if (joint) {
    bool singular = false;
    EIG_REDUCE_PIVOTED(n, ns, mataa.data(), mask.data(), singular);
    if (singular) {
      MSG_LINE("Error(Eigen) The network and model equations do not determine the algebraic variables");
      status = EIG_STATUS_ZERO_PIVOT;
      return;
    }
  } else {
    EIG_REDUCE_TO_STATES(n, ns, mataa.data(), mask.data(), zero_pivot);
  }
  if (zero_pivot != 0) {
    // Called before the message, which takes the bus and the ID from TDS_FAIL_INFO.
    DYN_DESCRIBE_VARIABLE(zero_pivot);
    MSG_FORMAT_LINE("('Error(Eigen) Zero pivot of algebraic variable',I5,' at bus ',A9,' ID = ',A2)",
                    {zero_pivot, EXTNUM_TO_TEXT(TDS_FAIL_INFO.bus1).view(), TDS_FAIL_INFO.id.view()});
    status = EIG_STATUS_ZERO_PIVOT;
    return;
  }
  std::vector<double> mata, wr, wi, freq, damp, z, scale;
  std::vector<int> work;
  try {
    const auto N = static_cast<std::size_t>(ns);
    // The reduction packed its result into the first ns * ns entries of mataa; what follows them
    // is left over from the full system.
    mata.assign(mataa.begin(), mataa.begin() + static_cast<std::ptrdiff_t>(N * N));
    wr.assign(N, 0.0);
    wi.assign(N, 0.0);
    freq.assign(N, 0.0);
    damp.assign(N, 0.0);
    scale.assign(N, 0.0);
    work.assign(N, 0);
    z.assign(1, 0.0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  // Swapping with an empty vector frees the full matrix before the solver runs; clear() would keep
  // its memory.
  std::vector<double>().swap(mataa);
  if (result != nullptr) {
    result->ns = ns;
    // Copied before the solver is called, because the solver receives mata through a writable
    // pointer.
    result->a = mata;
    result->states.clear();
    for (int i = 1; i <= n; ++i) {
      // Positions count from 1 in the full system and follow the order of the reduced rows: a mask
      // of 1, 0, 1 gives states 1 and 3.
      if (mask[static_cast<std::size_t>(i - 1)] & 1) result->states.push_back(i);
    }
  }
  int ierr = 0;
  // Eigenvalues only: the 0 asks for no vectors, which is why z holds a single element.
  EIG_RG_DRIVER(ns, ns, mata.data(), wr.data(), wi.data(), 0, z.data(), work.data(), scale.data(), ierr);
  MODAL_EIG_TABLE(ns, ierr, ns, wr.data(), wi.data(), freq.data(), damp.data());
  if (result != nullptr) {
    result->wr = wr;
    result->wi = wi;
    result->freq = freq;
    result->damping = damp;
    result->solver_error = ierr;
  }
  // The table's last line is not the only place a failed solution shows.
  if (ierr != 0) status = EIG_STATUS_SOLVER_FAILED;
}

// Solves the matrix and its transpose separately, since the vectors of the transpose are the left
// eigenvectors of a. The two solutions may order their eigenvalues differently; MODAL_MODE_SHAPES
// pairs them by distance. If either solution fails, nothing is printed.
void EIG_MODE_SHAPES_OF(const std::vector<double>& a, int ns, int& status) {
  status = 0;
  const auto N = static_cast<std::size_t>(ns > 0 ? ns : 0);
  std::vector<double> right(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(N * N)), left(N * N);
  for (std::size_t i = 0; i < N; ++i) {
    // Entry (i, j) of left takes entry (j, i) of a, both stored by columns.
    for (std::size_t j = 0; j < N; ++j) left[j * N + i] = a[i * N + j];
  }
  std::vector<double> rr(N), ri(N), lr(N), li(N), ev(N * N), ev2(N * N), scale(N);
  std::vector<int> work(N);
  int ierr = 0, ierr2 = 0;
  EIG_RG_DRIVER(ns, ns, right.data(), rr.data(), ri.data(), 1, ev.data(), work.data(), scale.data(), ierr);
  // work and scale are scratch space shared by both calls; nothing from the first solution is read
  // from them afterwards.
  EIG_RG_DRIVER(ns, ns, left.data(), lr.data(), li.data(), 1, ev2.data(), work.data(), scale.data(), ierr2);
  if (ierr != 0 || ierr2 != 0) {
    status = EIG_STATUS_SOLVER_FAILED;
    return;
  }
  MODAL_MODE_SHAPES(ns, ns, ev.data(), ev2.data(), rr.data(), lr.data(), ri.data(), li.data());
}

}  // namespace kelvora
