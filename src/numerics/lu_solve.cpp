// Solve entry, block substitution, iterative refinement and the triangular
// solves over the stored LU elements.

#include "numerics/lu_solve.h"

#include <algorithm>
#include <cmath>

#include "numerics/blas.h"
#include "numerics/lu_array1.h"

namespace kelvora::numerics {

namespace {

using CI1 = Array1<const int>;
using CX1 = Array1<const double>;
using X1 = Array1<double>;

// Decoded header of one LU element: p pivots, c further rows in L, r further columns in U, values
// from v and header at e. Seven header words are followed by the c row indices and then the r
// column indices. The values hold a (p+c) by p block with the pivots and L, then a p by r block of
// U. For p = 2, c = 3 and r = 4 the U part starts at v + 10.
struct Element {
  int v, p, r, c, e;
};

inline Element element(CI1 LUP, CI1 LUI, int j) {
  int e = LUP(j);
  return Element{LUI(e), LUI(e + 1), LUI(e + 2), LUI(e + 3), e};
}

}  // namespace

// Forward substitution with unit lower L, in place in x. k is the number of pivots already
// eliminated, so the pivots of an element occupy x(k+1..k+p), and the result is then subtracted
// from the c rows it reaches. W needs room for the largest c.
void UMD2_L_SOLVE(int NEL, int NPIV, int N, const int* LUP_, const int* LUI_, const double* LUX_, double* X_,
                  double* W_) {
  (void)NPIV;
  (void)N;
  if (NEL < 1) return;
  CI1 LUP{LUP_}, LUI{LUI_};
  CX1 LUX{LUX_};
  X1 x{X_}, W{W_};
  int k = 0;
  for (int j = 1; j <= NEL; ++j) {
    Element el = element(LUP, LUI, j);
    const int rows = el.e + 7;
    // A single pivot avoids the gather and the BLAS calls. With a multiplier 0.5 and xk = 4, a
    // target of 10 becomes 8.
    if (el.p == 1) {
      k += 1;
      double xk = x(k);
      for (int i = 1; i <= el.c; ++i) x(LUI(rows + i - 1)) -= LUX(el.v + i) * xk;
    } else {
      const int ld = el.p + el.c;
      blas::dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasUnit, el.p, LUX.ptr(el.v), ld, x.ptr(k + 1), 1);
      // The target rows are scattered over x, so they are gathered in W for the dense product and
      // put back afterwards.
      for (int i = 1; i <= el.c; ++i) W(i) = x(LUI(rows + i - 1));
      blas::dgemv(CblasColMajor, CblasNoTrans, el.c, el.p, -1.0, LUX.ptr(el.v + el.p), ld, x.ptr(k + 1), 1, 1.0,
                  W.ptr(1), 1);
      for (int i = 1; i <= el.c; ++i) x(LUI(rows + i - 1)) = W(i);
      k += el.p;
    }
  }
}

// Back substitution with U. Elements run backwards from the last pivot, since an element needs the
// solution at its r further columns, which belong to later pivots.
void UMD2_U_SOLVE(int NEL, int NPIV, int N, const int* LUP_, const int* LUI_, const double* LUX_, double* X_,
                  double* W_) {
  (void)N;
  if (NEL < 1) return;
  CI1 LUP{LUP_}, LUI{LUI_};
  CX1 LUX{LUX_};
  X1 x{X_}, W{W_};
  int k = NPIV;
  for (int j = NEL; j >= 1; --j) {
    Element el = element(LUP, LUI, j);
    const int cols = el.e + 7 + el.c;
    if (el.p == 1) {
      double s = x(k);
      for (int i = 1; i <= el.r; ++i) s -= LUX(el.v + el.c + i) * x(LUI(cols + i - 1));
      x(k) = s / LUX(el.v);
      k -= 1;
    } else {
      // k is lowered first, so x(k+1..k+p) are this element's pivots. The known part must be
      // subtracted before the triangular solve.
      k -= el.p;
      for (int i = 1; i <= el.r; ++i) W(i) = x(LUI(cols + i - 1));
      blas::dgemv(CblasColMajor, CblasNoTrans, el.p, el.r, -1.0, LUX.ptr(el.v + el.p * (el.p + el.c)), el.p,
                  W.ptr(1), 1, 1.0, x.ptr(k + 1), 1);
      blas::dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, el.p, LUX.ptr(el.v), el.p + el.c,
                  x.ptr(k + 1), 1);
    }
  }
}

// Forward substitution with the transpose of U: the pivots are solved first, then their effect is
// pushed to the r further columns. This is the reverse of UMD2_U_SOLVE, which pulls the values in.
void UMD2_UT_SOLVE(int NEL, int NPIV, int N, const int* LUP_, const int* LUI_, const double* LUX_, double* X_,
                   double* W_) {
  (void)NPIV;
  (void)N;
  if (NEL < 1) return;
  CI1 LUP{LUP_}, LUI{LUI_};
  CX1 LUX{LUX_};
  X1 x{X_}, W{W_};
  int k = 0;
  for (int j = 1; j <= NEL; ++j) {
    Element el = element(LUP, LUI, j);
    const int cols = el.e + 7 + el.c;
    if (el.p == 1) {
      k += 1;
      x(k) = x(k) / LUX(el.v);
      double xk = x(k);
      for (int i = 1; i <= el.r; ++i) x(LUI(cols + i - 1)) -= LUX(el.v + el.c + i) * xk;
    } else {
      blas::dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, el.p, LUX.ptr(el.v), el.p + el.c,
                  x.ptr(k + 1), 1);
      for (int i = 1; i <= el.r; ++i) W(i) = x(LUI(cols + i - 1));
      blas::dgemv(CblasColMajor, CblasTrans, el.p, el.r, -1.0, LUX.ptr(el.v + el.p * (el.p + el.c)), el.p,
                  x.ptr(k + 1), 1, 1.0, W.ptr(1), 1);
      for (int i = 1; i <= el.r; ++i) x(LUI(cols + i - 1)) = W(i);
      k += el.p;
    }
  }
}

// Back substitution with the transpose of L. The c row values are pulled in before the triangular
// solve; L has a unit diagonal, so a single pivot needs no division.
void UMD2_LT_SOLVE(int NEL, int NPIV, int N, const int* LUP_, const int* LUI_, const double* LUX_, double* X_,
                   double* W_) {
  (void)N;
  if (NEL < 1) return;
  CI1 LUP{LUP_}, LUI{LUI_};
  CX1 LUX{LUX_};
  X1 x{X_}, W{W_};
  int k = NPIV;
  for (int j = NEL; j >= 1; --j) {
    Element el = element(LUP, LUI, j);
    const int rows = el.e + 7;
    if (el.p == 1) {
      double s = x(k);
      for (int i = 1; i <= el.c; ++i) s -= LUX(el.v + i) * x(LUI(rows + i - 1));
      x(k) = s;
      k -= 1;
    } else {
      k -= el.p;
      for (int i = 1; i <= el.c; ++i) W(i) = x(LUI(rows + i - 1));
      const int ld = el.p + el.c;
      blas::dgemv(CblasColMajor, CblasTrans, el.c, el.p, -1.0, LUX.ptr(el.v + el.p), ld, W.ptr(1), 1, 1.0,
                  x.ptr(k + 1), 1);
      blas::dtrsv(CblasColMajor, CblasLower, CblasTrans, CblasUnit, el.p, LUX.ptr(el.v), ld, x.ptr(k + 1), 1);
    }
  }
}

namespace {

// The located parts of the factors.
struct Parts {
  int n = 0, nz = 0, nzoff = 0, nblks = 1;
  bool preserved = false;
  // AP, AI and AX are set only for a preserved matrix, and OFFI, OFFX, LUBLKP, BLKP and OFFP only
  // with several blocks. Code must test preserved or nblks before using them.
  CI1 AP, AI, OFFI, LUI, LUBLKP, BLKP, OFFP, CPERM, RPERM;
  CX1 AX, OFFX, LUX;
};

// One of the four triangular solves on the block that starts at header p of
// LUI (p = 1 for a single block, whose value base is LUX itself).
enum class Tri { L, U, UT, LT };

// The block header gives the value base, the number of elements and the number of pivots in its
// first three words. The element pointers start at its sixth word and the element records follow
// them, addressed relative to their own start.
void block_solve(const Parts& f, Tri which, int p, int order, bool single, double* x, double* z) {
  int nel = f.LUI(p + 1);
  int npiv = f.LUI(p + 2);
  const int* lup = f.LUI.ptr(p + 5);
  const int* lui = f.LUI.ptr(p + 5 + nel);
  const double* lux = single ? f.LUX.ptr(1) : f.LUX.ptr(f.LUI(p));
  switch (which) {
    case Tri::L: UMD2_L_SOLVE(nel, npiv, order, lup, lui, lux, x, z); break;
    case Tri::U: UMD2_U_SOLVE(nel, npiv, order, lup, lui, lux, x, z); break;
    case Tri::UT: UMD2_UT_SOLVE(nel, npiv, order, lup, lui, lux, x, z); break;
    case Tri::LT: UMD2_LT_SOLVE(nel, npiv, order, lup, lui, lux, x, z); break;
  }
}

// Block substitution of the full solve on R (permuted numbering).
void full_substitution(const Parts& f, bool transa, X1 R, X1 Z) {
  const int n = f.n;
  // A is P'LUQ', so L comes before U; the transpose reverses this to U' before L'.
  if (f.nblks == 1) {
    if (!transa) {
      block_solve(f, Tri::L, 1, n, true, R.ptr(1), Z.ptr(1));
      block_solve(f, Tri::U, 1, n, true, R.ptr(1), Z.ptr(1));
    } else {
      block_solve(f, Tri::UT, 1, n, true, R.ptr(1), Z.ptr(1));
      block_solve(f, Tri::LT, 1, n, true, R.ptr(1), Z.ptr(1));
    }
    return;
  }
  if (!transa) {
    // The permuted matrix is block upper triangular, so the last block is solved first. OFFI then
    // points at later blocks whose R is final. An entry 2 in column 3 with R(3) = 4 turns R(1) =
    // 10 into 2.
    for (int k = f.nblks; k >= 1; --k) {
      int k1 = f.BLKP(k), k2 = f.BLKP(k + 1) - 1;
      for (int i = k1; i <= k2; ++i) {
        double s = R(i);
        for (int q = f.OFFP(i); q < f.OFFP(i + 1); ++q) s -= f.OFFX(q) * R(f.OFFI(q));
        R(i) = s;
      }
      if (k1 == k2) {
        // For a block of order 1, LUBLKP points straight at the pivot in LUX; there is no header
        // to read.
        R(k1) = R(k1) / f.LUX(f.LUBLKP(k));
      } else {
        block_solve(f, Tri::L, f.LUBLKP(k), k2 - k1 + 1, false, R.ptr(k1), Z.ptr(1));
        block_solve(f, Tri::U, f.LUBLKP(k), k2 - k1 + 1, false, R.ptr(k1), Z.ptr(1));
      }
    }
  } else {
    // The transpose is block lower triangular, so blocks run forwards and each solved value is
    // pushed on to the later blocks.
    for (int k = 1; k <= f.nblks; ++k) {
      int k1 = f.BLKP(k), k2 = f.BLKP(k + 1) - 1;
      if (k1 == k2) {
        R(k1) = R(k1) / f.LUX(f.LUBLKP(k));
      } else {
        block_solve(f, Tri::UT, f.LUBLKP(k), k2 - k1 + 1, false, R.ptr(k1), Z.ptr(1));
        block_solve(f, Tri::LT, f.LUBLKP(k), k2 - k1 + 1, false, R.ptr(k1), Z.ptr(1));
      }
      for (int i = k1; i <= k2; ++i) {
        double ri = R(i);
        for (int q = f.OFFP(i); q < f.OFFP(i + 1); ++q) R(f.OFFI(q)) -= f.OFFX(q) * ri;
      }
    }
  }
}

// JOB 1 applies only the L part, JOB 2 only the U part, and other values the full solve with
// refinement. R, Z, Y and S are workspace of n words. X must not overlap B, because the
// permutations read B while X is written, and refinement reads B again.
void UMD2_SOLVE_CORE(const Parts& f, int JOB, bool transa, const double* B_, double* X_, X1 R, X1 Z, X1 Y, X1 S,
                     const LuCntl& CNTL, LuInfo& INFO, LuRinfo& RINFO, int IRSTEP) {
  const int n = f.n;
  CX1 B{B_};
  X1 X{X_};
  if (JOB == 1) {
    if (!transa) {
      for (int i = 1; i <= n; ++i) X(i) = B(f.RPERM(i));
      if (f.nblks == 1) {
        block_solve(f, Tri::L, 1, n, true, X.ptr(1), Z.ptr(1));
      } else {
        for (int k = 1; k <= f.nblks; ++k) {
          int k1 = f.BLKP(k), k2 = f.BLKP(k + 1) - 1;
          // A block of order 1 has L = 1, so it is skipped.
          if (k2 > k1) block_solve(f, Tri::L, f.LUBLKP(k), k2 - k1 + 1, false, X.ptr(k1), Z.ptr(1));
        }
      }
    } else {
      for (int i = 1; i <= n; ++i) R(i) = B(i);
      if (f.nblks == 1) {
        block_solve(f, Tri::LT, 1, n, true, R.ptr(1), Z.ptr(1));
      } else {
        for (int k = 1; k <= f.nblks; ++k) {
          int k1 = f.BLKP(k), k2 = f.BLKP(k + 1) - 1;
          if (k2 > k1) block_solve(f, Tri::LT, f.LUBLKP(k), k2 - k1 + 1, false, R.ptr(k1), Z.ptr(1));
        }
      }
      // The transposed L solve is the last stage, so its result goes back to original row numbers
      // here.
      for (int i = 1; i <= n; ++i) X(f.RPERM(i)) = R(i);
    }
    return;
  }
  if (JOB == 2) {
    if (!transa) {
      if (f.nblks == 1) {
        for (int i = 1; i <= n; ++i) R(i) = B(i);
        block_solve(f, Tri::U, 1, n, true, R.ptr(1), Z.ptr(1));
      } else {
        // JOB 1 applied L to the right-hand side without the off-diagonal terms. They are
        // therefore summed separately, passed through the same L and subtracted, which makes JOB 1
        // followed by JOB 2 agree with the full solve.
        for (int k = f.nblks; k >= 1; --k) {
          int k1 = f.BLKP(k), k2 = f.BLKP(k + 1) - 1;
          for (int i = k1; i <= k2; ++i) {
            double s = 0.0;
            for (int q = f.OFFP(i); q < f.OFFP(i + 1); ++q) s += f.OFFX(q) * R(f.OFFI(q));
            X(i) = s;
          }
          if (k1 == k2) {
            // For order 1 the L step has no effect, leaving a subtraction and a division.
            R(k1) = (B(k1) - X(k1)) / f.LUX(f.LUBLKP(k));
          } else {
            block_solve(f, Tri::L, f.LUBLKP(k), k2 - k1 + 1, false, X.ptr(k1), Z.ptr(1));
            for (int i = k1; i <= k2; ++i) R(i) = B(i) - X(i);
            block_solve(f, Tri::U, f.LUBLKP(k), k2 - k1 + 1, false, R.ptr(k1), Z.ptr(1));
          }
        }
      }
      for (int i = 1; i <= n; ++i) X(f.CPERM(i)) = R(i);
    } else {
      for (int i = 1; i <= n; ++i) X(i) = B(f.CPERM(i));
      if (f.nblks == 1) {
        block_solve(f, Tri::UT, 1, n, true, X.ptr(1), Z.ptr(1));
        return;
      }
      // X keeps the result before the transposed L solve, which is what JOB 1 expects as its
      // input. The later blocks need the finished values, so these are computed in the copy R and
      // used for the off-diagonal updates.
      for (int k = 1; k <= f.nblks; ++k) {
        int k1 = f.BLKP(k), k2 = f.BLKP(k + 1) - 1;
        if (k1 == k2) {
          X(k1) = X(k1) / f.LUX(f.LUBLKP(k));
          R(k1) = X(k1);
        } else {
          block_solve(f, Tri::UT, f.LUBLKP(k), k2 - k1 + 1, false, X.ptr(k1), Z.ptr(1));
          for (int i = k1; i <= k2; ++i) R(i) = X(i);
          block_solve(f, Tri::LT, f.LUBLKP(k), k2 - k1 + 1, false, R.ptr(k1), Z.ptr(1));
        }
        for (int i = k1; i <= k2; ++i)
          for (int q = f.OFFP(i); q < f.OFFP(i + 1); ++q) X(f.OFFI(q)) -= f.OFFX(q) * R(i);
      }
    }
    return;
  }

  // Full solve with optional refinement steps.
  double eps = CNTL[2];
  const double eps_floor = std::ldexp(1.0, -15);
  // CNTL(3) is used only when it lies above 0 and at most 2^-15, about 3.05E-5. Other values, NaN
  // included, give 2^-15.
  if (!(eps > 0.0 && eps <= eps_floor)) eps = eps_floor;
  // The factor is formed in 64 bits, since 1000 * n exceeds an int above about 2.1 million.
  const double T = eps * static_cast<double>(1000LL * n);
  double last = 0.0, prev_o1 = 0.0, prev_o2 = 0.0;
  // rin gathers the right-hand side into pivot order and cout scatters the solution back. The
  // transpose exchanges the two permutations.
  CI1 rin = transa ? f.CPERM : f.RPERM;
  CI1 cout = transa ? f.RPERM : f.CPERM;
  for (int step = 0; step <= IRSTEP; ++step) {
    if (step == 0) {
      for (int i = 1; i <= n; ++i) R(i) = B(rin(i));
    } else {
      // Later steps solve for a correction: the residual B - A*X, in original numbering, becomes
      // the new right-hand side and the result is added to X.
      for (int i = 1; i <= n; ++i) Z(i) = B(i);
      for (int j = 1; j <= n; ++j)
        for (int p = f.AP(j); p < f.AP(j + 1); ++p) {
          if (!transa)
            Z(f.AI(p)) -= f.AX(p) * X(j);
          else
            Z(j) -= f.AX(p) * X(f.AI(p));
        }
      for (int i = 1; i <= n; ++i) R(i) = Z(rin(i));
    }
    full_substitution(f, transa, R, Z);
    if (step == 0) {
      for (int i = 1; i <= n; ++i) X(cout(i)) = R(i);
    } else {
      for (int i = 1; i <= n; ++i) X(cout(i)) += R(i);
    }
    // Without refinement the error estimates are skipped, so RINFO(7) and RINFO(8) keep the zeros
    // set by UMD2SO, and Y and S are not touched.
    if (IRSTEP == 0) break;
    int m = static_cast<int>(blas::idamax(n, X.ptr(1), 1)) + 1;
    double xnorm = std::fabs(X(m));
    // One pass over the matrix forms the residual in R, the sums of |a|*|x| in Z and the row sums
    // of |a| in Y (columns for the transpose).
    for (int i = 1; i <= n; ++i) {
      R(i) = B(i);
      Z(i) = 0.0;
      Y(i) = 0.0;
    }
    for (int j = 1; j <= n; ++j)
      for (int p = f.AP(j); p < f.AP(j + 1); ++p) {
        double a = f.AX(p);
        int i = f.AI(p);
        if (!transa) {
          double t = X(j) * a;
          R(i) -= t;
          Z(i) += std::fabs(t);
          Y(i) += std::fabs(a);
        } else {
          double t = X(i) * a;
          R(j) -= t;
          Z(j) += std::fabs(t);
          Y(j) += std::fabs(a);
        }
      }
    double o1 = 0.0, o2 = 0.0;
    for (int i = 1; i <= n; ++i) {
      // The residual is measured against |b| + |A||x| unless that is too small to be a fair scale.
      // Such rows use the larger denominator with the norm of X and go into o2. For |b| = 1, Z = 3
      // and a residual of 1E-12, o1 gets 2.5E-13. A row with d and tau both 0 is skipped, avoiding
      // 0/0.
      double tau = (Y(i) * xnorm + std::fabs(B(i))) * T;
      double d = std::fabs(B(i)) + Z(i);
      if (d > tau) {
        o1 = std::max(o1, std::fabs(R(i)) / d);
      } else if (tau > 0.0) {
        // An empty row with a right-hand side gives |r| / 0: no solution.
        const double den = Y(i) * xnorm + Z(i);
        o2 = std::max(o2, std::fabs(R(i)) / den);
      }
    }
    RINFO[6] = o1;
    RINFO[7] = o2;
    double s = o1 + o2;
    // The error no longer changes 1.0 in double precision, so another step has nothing to gain.
    if (s + 1.0 <= 1.0) {
      INFO[23] = step;
      return;
    }
    // A step must at least halve the error for the loop to go on. After 1E-10, 4E-11 continues and
    // 6E-11 stops but keeps the new X. At 2E-10 the step made things worse, so the saved X and its
    // error figures return.
    if (step > 0 && s > 0.5 * last) {
      if (s > last) {
        for (int i = 1; i <= n; ++i) X(i) = S(i);
        RINFO[6] = prev_o1;
        RINFO[7] = prev_o2;
      }
      INFO[23] = step - 1;
      return;
    }
    INFO[23] = step;
    // The accepted iterate is saved because the next step may have to be undone.
    for (int i = 1; i <= n; ++i) S(i) = X(i);
    last = s;
    prev_o1 = o1;
    prev_o2 = o2;
  }
}

}  // namespace

// Checks KEEP and the descriptor, locates the parts of the factors and hands them to
// UMD2_SOLVE_CORE. VALUE and INDEX are only read, so the same factors serve repeated solves. W
// needs 2*N words, or 4*N with refinement.
void UMD2SO(int N, int JOB, bool TRANSA, int LVALUE, int LINDEX, const double* VALUE_, const int* INDEX_,
            const LuKeep& KEEP, const double* B, double* X, double* W_, const LuCntl& CNTL, const LuIcntl& ICNTL,
            LuInfo& INFO, LuRinfo& RINFO) {
  RINFO[6] = RINFO[7] = 0.0;
  INFO[23] = 0;
  int irstep = std::max(ICNTL[7], 0);
  auto corrupted = [&]() {
    INFO[0] = -7;
    if (ICNTL[2] >= 1) UMD2_MESSAGE(UMD2_CALLER_SOLVE, -7, 0, 0, 0.0, ICNTL[0]);
  };
  // The positions are widened so that the sums and products below cannot overflow an int.
  const long long k1 = KEEP[0], k2 = KEEP[1], k3 = KEEP[2], k4 = KEEP[3], k5 = KEEP[4];
  // These tests come before the first read of INDEX, because the descriptor is found through
  // KEEP(5). Zeros left by a failed factorisation stop here with -7.
  if (k4 < 1 || k4 > k5 - 6 || k5 > LINDEX || k1 < 1 || k1 > k2 || k2 > LVALUE || k3 < 1 || k3 > k4 || k4 > k5 ||
      N < 1) {
    corrupted();
    return;
  }
  INFO[0] = 0;
  CI1 INDEX{INDEX_};
  CX1 VALUE{VALUE_};
  Parts f;
  const long long k = k5;
  f.nzoff = INDEX(k - 5);
  f.nblks = INDEX(k - 4);
  f.preserved = INDEX(k - 3) != 0;
  f.nz = INDEX(k - 2);
  f.n = INDEX(k - 1);
  if (f.n != N || f.nz < 1 || f.nblks < 1 || f.nblks > N || f.nzoff < 0) {
    corrupted();
    return;
  }
  const long long n = N;
  // luiend is the last word the LU indices can occupy. For n = 10, k = 200 and one block it is
  // 173, followed by CPERM at 174, RPERM at 184 and the descriptor at 194.
  long long luiend = f.nblks > 1 ? k - 3 * n - 2LL * f.nblks - 9 : k - 2 * n - 7;
  long long luxstart = k1 + (f.preserved ? f.nz : 0) + (f.nblks > 1 ? f.nzoff : 0);
  // KEEP(4) is derived again from KEEP(3) and the descriptor; a mismatch means that the two do not
  // belong together.
  long long expect4 = k3 + (f.preserved ? n + 1 + f.nz : 0) + (f.nblks > 1 ? f.nzoff : 0);
  if (k4 > luiend || luxstart > k2 || expect4 != k4) {
    corrupted();
    return;
  }
  if (f.preserved) {
    f.AP = INDEX.from(k3);
    f.AI = INDEX.from(k3 + n + 1);
    f.AX = VALUE.from(k1);
  }
  if (f.nblks > 1) {
    f.OFFI = INDEX.from(k3 + (f.preserved ? n + 1 + f.nz : 0));
    f.OFFX = VALUE.from(k1 + (f.preserved ? f.nz : 0));
    f.LUBLKP = INDEX.from(k - 3 * n - 2LL * f.nblks - 8);
    f.BLKP = INDEX.from(k - 3 * n - f.nblks - 8);
    f.OFFP = INDEX.from(k - 3 * n - 7);
  }
  f.LUI = INDEX.from(k4);
  f.LUX = VALUE.from(luxstart);
  f.CPERM = INDEX.from(k - 2 * n - 6);
  f.RPERM = INDEX.from(k - n - 6);
  // Refinement needs the original matrix for residuals and a complete solve. Otherwise it is
  // dropped with warning 8 and the solve still goes ahead.
  if (irstep > 0 && (!f.preserved || JOB == 1 || JOB == 2)) {
    UMD2_SET_ERROR(UMD2_CALLER_SOLVE, ICNTL, INFO, 8, f.preserved ? 1 : 0);
    irstep = 0;
  }
  X1 W{W_};
  X1 R = W, Z = W.from(N + 1);
  // Without refinement Y and S merely alias W, which the core does not touch through them, so the
  // caller need not supply the upper 2*N words.
  X1 Y = irstep > 0 ? W.from(2 * N + 1) : W;
  X1 S = irstep > 0 ? W.from(3 * N + 1) : W;
  UMD2_SOLVE_CORE(f, JOB, TRANSA, B, X, R, Z, Y, S, CNTL, INFO, RINFO, irstep);
}

}  // namespace kelvora::numerics
