// Golub-Reinsch singular value decomposition and least squares.

#include "numerics/svd.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvora {

namespace {

// Reduces a matrix to bidiagonal form by reflections, builds V and then U from the reflection
// vectors left in a, and rotates the superdiagonal away. Mat is a non-owning, 1-based view of
// column storage with ld entries between columns. The diagonal in w and the superdiagonal in rv1
// pass from phase to phase, so the phases cannot be reordered. The solver and the covariance take
// the finished factors and skip only exact zeros in w, so a caller who wants tiny singular values
// ignored must zero them first.
struct Mat {
  double* p;
  int ld;
  double& operator()(int i, int j) const { return p[(j - 1) * ld + (i - 1)]; }
};

inline double sign_of(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

}  // namespace

// Factors out the larger magnitude so that only a ratio of at most one is squared: 3 and 4 give 4
// * sqrt(1 + 0.5625) = 5. The zero test keeps 0 / 0 from arising when both are zero.
double PYTHAG(double a, double b) {
  const double absa = std::fabs(a);
  const double absb = std::fabs(b);
  if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
  if (absb == 0.0) return 0.0;
  return absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

void SVD_DECOMPOSE(double* ap, int m, int n, int mp, int np, double* w_, double* vp, int& status) {
  status = 0;
  if (n < 1) return;
  Mat a{ap, mp};
  Mat v{vp, np};
  auto w = [&](int i) -> double& { return w_[i - 1]; };
  // The superdiagonal; local so that two threads may decompose at once.
  std::vector<double> rv1v(static_cast<std::size_t>(n) + 1, 0.0);
  auto rv1 = [&](int i) -> double& { return rv1v[static_cast<std::size_t>(i)]; };

  double g = 0.0, scale = 0.0, anorm = 0.0;
  int l = 1;
  for (int i = 1; i <= n; ++i) {
    l = i + 1;
    // Stores the superdiagonal entry left by the previous pass's row step, before g and scale are
    // reused; rv1(1) is therefore zero.
    rv1(i) = scale * g;
    g = 0.0;
    double s = 0.0;
    scale = 0.0;
    if (i <= m) {
      for (int k = i; k <= m; ++k) scale += std::fabs(a(k, i));
      if (scale != 0.0) {
        for (int k = i; k <= m; ++k) {
          a(k, i) /= scale;
          s += a(k, i) * a(k, i);
        }
        double f = a(i, i);
        // g takes the sign opposite to f, so f - g adds magnitudes instead of cancelling. A column
        // (3, 4) has scale 7, f = 3/7 and g = -5/7, which makes w(i) = -5.
        g = -sign_of(std::sqrt(s), f);
        const double h = f * g - s;
        a(i, i) = f - g;
        for (int j = l; j <= n; ++j) {
          s = 0.0;
          for (int k = i; k <= m; ++k) s += a(k, i) * a(k, j);
          f = s / h;
          for (int k = i; k <= m; ++k) a(k, j) += f * a(k, i);
        }
        // Undoes the scaling but keeps the reflection vector in a, where the accumulation of U
        // reads it.
        for (int k = i; k <= m; ++k) a(k, i) *= scale;
      }
    }
    w(i) = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; ++k) {
          a(i, k) /= scale;
          s += a(i, k) * a(i, k);
        }
        const double f = a(i, l);
        g = -sign_of(std::sqrt(s), f);
        const double h = f * g - s;
        a(i, l) = f - g;
        // rv1 from l onwards serves as scratch here; each later pass overwrites its own entry with
        // the real superdiagonal value.
        for (int k = l; k <= n; ++k) rv1(k) = a(i, k) / h;
        for (int j = l; j <= m; ++j) {
          s = 0.0;
          for (int k = l; k <= n; ++k) s += a(j, k) * a(i, k);
          for (int k = l; k <= n; ++k) a(j, k) += s * rv1(k);
        }
        for (int k = l; k <= n; ++k) a(i, k) *= scale;
      }
    }
    // The largest |w| + |rv1| is the yardstick for the negligibility tests further down.
    anorm = std::max(anorm, std::fabs(w(i)) + std::fabs(rv1(i)));
  }

  // Right-hand transformations.
  for (int i = n; i >= 1; --i) {
    // Here g and l still come from the pass for i + 1, so g is the superdiagonal entry belonging
    // to row i. A zero g means that row had no reflection.
    if (i < n) {
      if (g != 0.0) {
        // Divided twice to avoid a possible underflow of the product.
        for (int j = l; j <= n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;
        for (int j = l; j <= n; ++j) {
          double s = 0.0;
          for (int k = l; k <= n; ++k) s += a(i, k) * v(k, j);
          for (int k = l; k <= n; ++k) v(k, j) += s * v(k, i);
        }
      }
      for (int j = l; j <= n; ++j) {
        v(i, j) = 0.0;
        v(j, i) = 0.0;
      }
    }
    v(i, i) = 1.0;
    g = rv1(i);
    l = i;
  }

  // Left-hand transformations.
  for (int i = std::min(m, n); i >= 1; --i) {
    l = i + 1;
    g = w(i);
    // Clears the row's right-hand reflection vector, which V must already have absorbed.
    for (int j = l; j <= n; ++j) a(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j <= n; ++j) {
        double s = 0.0;
        for (int k = l; k <= m; ++k) s += a(k, i) * a(k, j);
        const double f = (s / a(i, i)) * g;
        for (int k = i; k <= m; ++k) a(k, j) += f * a(k, i);
      }
      for (int j = i; j <= m; ++j) a(j, i) *= g;
    } else {
      for (int j = i; j <= m; ++j) a(j, i) = 0.0;
    }
    a(i, i) += 1.0;
  }

  // Diagonalisation of the bidiagonal form.
  for (int k = n; k >= 1; --k) {
    for (int its = 1; its <= SVD_MAX_SWEEPS; ++its) {
      bool flag = true;
      int nm = 0;
      for (l = k; l >= 1; --l) {
        nm = l - 1;
        // An entry counts as negligible when adding it to anorm changes nothing in floating point.
        // Since rv1(1) stays zero, the search stops at l = 1 before w(0) could be read.
        if (std::fabs(rv1(l)) + anorm == anorm) {
          flag = false;
          break;
        }
        if (std::fabs(w(nm)) + anorm == anorm) break;
      }
      if (flag) {
        // Cancel rv1(l) when w(l - 1) is negligible.
        double c = 0.0, s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * rv1(i);
          rv1(i) = c * rv1(i);
          if (std::fabs(f) + anorm == anorm) break;
          g = w(i);
          double h = PYTHAG(f, g);
          w(i) = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 1; j <= m; ++j) {
            const double y = a(j, nm);
            const double z = a(j, i);
            a(j, nm) = y * c + z * s;
            a(j, i) = -y * s + z * c;
          }
        }
      }
      double z = w(k);
      // The value has split off. A negative one is flipped together with its column of V, which
      // leaves the product U diag(W) V^T unchanged.
      if (l == k) {
        if (z < 0.0) {
          w(k) = -z;
          for (int j = 1; j <= n; ++j) v(j, k) = -v(j, k);
        }
        break;
      }
      // The last sweep still runs and the loop moves on to the next k, so the status stays set
      // even if the remaining values converge.
      if (its == SVD_MAX_SWEEPS) status = SVD_NO_CONVERGENCE;
      double x = w(l);
      nm = k - 1;
      double y = w(nm);
      g = rv1(nm);
      double h = rv1(k);
      // Derives the shift from the trailing 2 x 2 block, scaled so that PYTHAG(f, 1) supplies the
      // root.
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = PYTHAG(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;
      double c = 1.0, s = 1.0;
      // Each step rotates columns j and i of V, then the same columns of a, chasing the unwanted
      // entry down to row k.
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1(i);
        y = w(i);
        h = s * g;
        g = c * g;
        z = PYTHAG(f, h);
        rv1(j) = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = -x * s + g * c;
        h = y * s;
        y *= c;
        for (int jj = 1; jj <= n; ++jj) {
          x = v(jj, j);
          z = v(jj, i);
          v(jj, j) = x * c + z * s;
          v(jj, i) = -x * s + z * c;
        }
        z = PYTHAG(f, h);
        w(j) = z;
        // With z zero both f and h are zero, so any rotation will do and the previous c and s
        // remain in use.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = -s * g + c * y;
        for (int jj = 1; jj <= m; ++jj) {
          y = a(jj, j);
          z = a(jj, i);
          a(jj, j) = y * c + z * s;
          a(jj, i) = -y * s + z * c;
        }
      }
      rv1(l) = 0.0;
      rv1(k) = f;
      w(k) = x;
    }
  }
}

void SVD_BACKSUB(const double* u, const double* w, const double* v, int m, int n, int mp, int np, const double* b,
                 double* x) {
  if (n < 1) return;
  std::vector<double> tmp(static_cast<std::size_t>(n), 0.0);
  // Forms diag(1/w) U^T b first: projections (6, 5) with w = (2, 0) give (3, 0). All of b is read
  // before x is written.
  for (int j = 1; j <= n; ++j) {
    double s = 0.0;
    if (w[j - 1] != 0.0) {
      for (int i = 1; i <= m; ++i) s += u[(j - 1) * mp + (i - 1)] * b[i - 1];
      s /= w[j - 1];
    }
    tmp[static_cast<std::size_t>(j - 1)] = s;
  }
  for (int j = 1; j <= n; ++j) {
    double s = 0.0;
    for (int k = 1; k <= n; ++k) s += v[(k - 1) * np + (j - 1)] * tmp[static_cast<std::size_t>(k - 1)];
    x[j - 1] = s;
  }
}

void SVD_COVARIANCE(const double* v, int ma, int np, const double* w, double* cvm, int ncvm) {
  std::vector<double> wti(static_cast<std::size_t>(std::max(ma, 0)), 0.0);
  for (int i = 1; i <= ma; ++i) {
    // Zero singular values keep weight 0, while w = 0.5 gets weight 4.
    if (w[i - 1] != 0.0) wti[static_cast<std::size_t>(i - 1)] = 1.0 / (w[i - 1] * w[i - 1]);
  }
  for (int i = 1; i <= ma; ++i) {
    // Only j up to i is summed; symmetry fills the other half. No residual variance is multiplied
    // in.
    for (int j = 1; j <= i; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= ma; ++k) {
        sum += v[(k - 1) * np + (i - 1)] * v[(k - 1) * np + (j - 1)] * wti[static_cast<std::size_t>(k - 1)];
      }
      cvm[(j - 1) * ncvm + (i - 1)] = sum;
      cvm[(i - 1) * ncvm + (j - 1)] = sum;
    }
  }
}

}  // namespace kelvora
