// Real general eigenproblem: balance, Hessenberg, shifted QR, vectors.

#include "numerics/eigen_rg.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvora {

namespace {

// Computes the eigenvalues, and on request the right eigenvectors, of a real square matrix by
// overwriting one array in stages. EIG_RG_DRIVER sets the order: balancing yields low, high and
// scale, the reduction yields int_ and its multipliers, and these must be accumulated into z
// before the QR iteration clears part of them. Both QR entry points run qr_iterate, where a null z
// selects the shorter work for eigenvalues alone. Balancing is undone last, on the finished
// vectors. No state outlives a call; everything passes through the caller's arrays.
constexpr double RADIX = 10.0;

// View that owns nothing. A const Mat still gives writable entries, which is how qr_iterate
// changes h through a const reference. With ld = 5, entry (2, 3) is p[11].
struct Mat {
  double* p;
  int ld;
  double& operator()(int i, int j) const { return p[(j - 1) * ld + (i - 1)]; }
};

struct CMat {
  const double* p;
  int ld;
  double operator()(int i, int j) const { return p[(j - 1) * ld + (i - 1)]; }
};

// Fortran SIGN: |a| with the sign of b, positive when b is zero.
inline double sign_of(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// (ar + i ai) / (br + i bi) without scaling.
inline void cdiv(double ar, double ai, double br, double bi, double& cr, double& ci) {
  // The divisor must not be zero; the complex back-substitution ensures this with q != 0 or a
  // replaced determinant. (1 + 2i) / (3 + 4i) has d = 25 and gives 0.44 + 0.08i.
  const double d = br * br + bi * bi;
  const double r = (ar * br + ai * bi) / d;
  const double i = (ai * br - ar * bi) / d;
  cr = r;
  ci = i;
}

double hessenberg_norm(const Mat& h, int n) {
  double norm = 0.0;
  for (int i = 1; i <= n; ++i) {
    // Row i starts at its subdiagonal entry because the places further left still hold multipliers
    // of the reduction, which are not part of the matrix.
    for (int j = std::max(1, i - 1); j <= n; ++j) norm += std::fabs(h(i, j));
  }
  return norm;
}

// The shifted QR iteration shared by both variants. With z null only the
// eigenvalues are computed (columns en/rows l ranges of the values variant);
// otherwise the full matrix and z are updated. Returns the norm.
double qr_iterate(int n, int low, int igh, const Mat& h, double* wr, double* wi, double* zp, int ld, int limit,
                  int& ierr, double tol) {
  const bool vec = zp != nullptr;
  Mat z{zp, ld};
  ierr = 0;
  const double norm = hessenberg_norm(h, n);
  for (int i = 1; i <= n; ++i) {
    if (i >= low && i <= igh) continue;
    wr[i - 1] = h(i, i);
    wi[i - 1] = 0.0;
  }
  // The active block ends at en, which moves up by one or two with each deflation. t sums the
  // exceptional shifts taken off the diagonal and is added back when a root is stored.
  int en = igh;
  double t = 0.0;
  while (en >= low) {
    int its = 0;
    const int na = en - 1;
    const int enm2 = na - 1;
    for (;;) {
      // Look for a single small subdiagonal element.
      int l = low;
      for (int ll = en; ll >= low + 1; --ll) {
        double s = std::fabs(h(ll - 1, ll - 1)) + std::fabs(h(ll, ll));
        if (s == 0.0) s = norm;
        // The scan runs upward, so l starts the lowest block that is still coupled, or stays at
        // low. With tol = 1e-8 and diagonal entries 3 and -5, a subdiagonal entry up to 8e-8
        // counts as zero.
        if (std::fabs(h(ll, ll - 1)) <= tol * s) {
          l = ll;
          break;
        }
      }
      double x = h(en, en);
      if (l == en) {
        // One real root.
        if (vec) h(en, en) = x + t;
        wr[en - 1] = x + t;
        wi[en - 1] = 0.0;
        en = na;
        break;
      }
      double y = h(na, na);
      double w = h(en, na) * h(na, en);
      if (l == na) {
        // A pair of roots from the trailing 2 by 2 block.
        double p = (y - x) / 2.0;
        // The roots are x + p +- sqrt(q). For rows (4, 1) and (2, 3): x = 3, y = 4, w = 2, p =
        // 0.5, q = 2.25, so zz becomes 0.5 + 1.5 = 2 and the roots are 3 + 2 = 5 and 3 - 2 / 2 =
        // 2.
        double q = p * p + w;
        double zz = std::sqrt(std::fabs(q));
        x = x + t;
        if (vec) {
          h(en, en) = x;
          h(na, na) = y + t;
        }
        if (q >= 0.0) {
          // Giving the square root the sign of p avoids cancellation in the sum; the other root
          // then follows from w / zz. zz = 0 means a double root.
          zz = p + sign_of(zz, p);
          wr[na - 1] = x + zz;
          wr[en - 1] = wr[na - 1];
          if (zz != 0.0) wr[en - 1] = x - w / zz;
          wi[na - 1] = 0.0;
          wi[en - 1] = 0.0;
          // A rotation built from the eigenvector (zz, h(en, na)) of the first root makes the
          // block upper triangular. s is not zero, since h(en, na) has just failed the smallness
          // test.
          if (vec) {
            x = h(en, na);
            double s = std::fabs(x) + std::fabs(zz);
            p = x / s;
            q = zz / s;
            const double r = std::sqrt(p * p + q * q);
            p /= r;
            q /= r;
            for (int j = na; j <= n; ++j) {
              zz = h(na, j);
              h(na, j) = q * zz + p * h(en, j);
              h(en, j) = q * h(en, j) - p * zz;
            }
            for (int i = 1; i <= en; ++i) {
              zz = h(i, na);
              h(i, na) = q * zz + p * h(i, en);
              h(i, en) = q * h(i, en) - p * zz;
            }
            for (int i = low; i <= igh; ++i) {
              zz = z(i, na);
              z(i, na) = q * zz + p * z(i, en);
              z(i, en) = q * z(i, en) - p * zz;
            }
          }
        } else {
          wr[na - 1] = x + p;
          wr[en - 1] = x + p;
          // The positive imaginary part goes first; EIG_QR_VECTORS relies on this order to tell
          // the upper member of a pair from the lower.
          wi[na - 1] = zz;
          wi[en - 1] = -zz;
        }
        en = enm2;
        break;
      }
      if (its == limit) {
        ierr = en;
        return norm;
      }
      if (its == 10 || its == 20) {
        // Exceptional shift.
        t += x;
        // The whole undeflated diagonal from low is shifted, not just l..en, because t is later
        // added to every root still to be found.
        for (int i = low; i <= en; ++i) h(i, i) -= x;
        const double s = std::fabs(h(en, na)) + std::fabs(h(na, enm2));
        // These values stand for two shifts with sum 1.5 s and product x * y - w = s * s.
        x = 0.75 * s;
        y = x;
        w = -0.4375 * s * s;
      }
      ++its;
      // Look for two consecutive small subdiagonal elements.
      int m = l;
      double p = 0.0, q = 0.0, r = 0.0;
      // (p, q, r) is proportional to the first column of the product of the two shifted matrices,
      // started at row m. Dividing by h(m + 1, m) is possible because the subdiagonal entries
      // inside l..en failed the smallness test. The scan always ends by m = l, since l <= enm2
      // here.
      for (m = enm2; m >= l; --m) {
        const double zz = h(m, m);
        r = x - zz;
        double s = y - zz;
        p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
        q = h(m + 1, m + 1) - zz - r - s;
        r = h(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        const double tst1 = std::fabs(p) * (std::fabs(h(m - 1, m - 1)) + std::fabs(zz) + std::fabs(h(m + 1, m + 1)));
        const double tst2 = std::fabs(h(m, m - 1)) * (std::fabs(q) + std::fabs(r));
        if (tst2 <= tol * tst1) break;
      }
      // These places hold old multipliers or remains of earlier sweeps, and the step reads some of
      // them as matrix entries.
      for (int i = m + 2; i <= en; ++i) {
        h(i, i - 2) = 0.0;
        if (i != m + 2) h(i, i - 3) = 0.0;
      }
      // Double QR step over rows l..en and columns m..en.
      for (int k = m; k <= na; ++k) {
        const bool notlas = k != na;
        if (k != m) {
          p = h(k, k - 1);
          q = h(k + 1, k - 1);
          r = notlas ? h(k + 2, k - 1) : 0.0;
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          // The column is already zero here, so there is nothing to reflect.
          if (x == 0.0) continue;
          p /= x;
          q /= x;
          r /= x;
        }
        // s takes the sign of p so that p + s cannot cancel. For a column (3, 4, 0) the factors
        // become x = 1.6, y = 0.8, q = 0.5, and the row update turns it into (-5, 0, 0).
        const double s = sign_of(std::sqrt(p * p + q * q + r * r), p);
        if (k != m) {
          // The row updates below start at column k, so the entry in column k - 1 is set here; x
          // restores the scale divided out above.
          h(k, k - 1) = -s * x;
        } else if (l != m) {
          h(k, k - 1) = -h(k, k - 1);
        }
        p += s;
        x = p / s;
        y = q / s;
        const double zz = r / s;
        q /= p;
        r /= p;
        // The vectors need the complete triangular form, so whole rows and columns are updated;
        // eigenvalues alone need just the active block. Rows below k + 3 are zero in the columns
        // touched.
        const int jcol = vec ? n : en;
        const int ilo = vec ? 1 : l;
        const int ihi = std::min(en, k + 3);
        if (!notlas) {
          for (int j = k; j <= jcol; ++j) {
            p = h(k, j) + q * h(k + 1, j);
            h(k, j) -= p * x;
            h(k + 1, j) -= p * y;
          }
          for (int i = ilo; i <= ihi; ++i) {
            p = x * h(i, k) + y * h(i, k + 1);
            h(i, k) -= p;
            h(i, k + 1) -= p * q;
          }
          if (vec) {
            for (int i = low; i <= igh; ++i) {
              p = x * z(i, k) + y * z(i, k + 1);
              z(i, k) -= p;
              z(i, k + 1) -= p * q;
            }
          }
        } else {
          for (int j = k; j <= jcol; ++j) {
            p = h(k, j) + q * h(k + 1, j) + r * h(k + 2, j);
            h(k, j) -= p * x;
            h(k + 1, j) -= p * y;
            h(k + 2, j) -= p * zz;
          }
          for (int i = ilo; i <= ihi; ++i) {
            p = x * h(i, k) + y * h(i, k + 1) + zz * h(i, k + 2);
            h(i, k) -= p;
            h(i, k + 1) -= p * q;
            h(i, k + 2) -= p * r;
          }
          if (vec) {
            for (int i = low; i <= igh; ++i) {
              p = x * z(i, k) + y * z(i, k + 1) + zz * z(i, k + 2);
              z(i, k) -= p;
              z(i, k + 1) -= p * q;
              z(i, k + 2) -= p * r;
            }
          }
        }
      }
    }
  }
  return norm;
}

}  // namespace

void EIG_BALANCE(int ld, int n, double* ap, int& low, int& high, double* scale) {
  Mat a{ap, ld};
  int k = 1;
  int l = n;
  // Exchanging rows and columns alike keeps the eigenvalues. The loops skip the parts already
  // known to be zero, below l and left of k. The index is recorded even when j == m, because
  // EIG_BACK_TRANSFORM reads it for each isolated position.
  auto exchange = [&](int j, int m) {
    scale[m - 1] = j;
    if (j == m) return;
    for (int i = 1; i <= l; ++i) std::swap(a(i, j), a(i, m));
    for (int i = k; i <= n; ++i) std::swap(a(j, i), a(m, i));
  };
  bool done = n < 1;
  // Rows isolating an eigenvalue go to the bottom.
  while (!done) {
    int found = 0;
    for (int j = l; j >= 1; --j) {
      bool zero = true;
      // A row that is zero off its diagonal within 1..l shows its eigenvalue on the diagonal.
      // After each exchange the search starts again, as the smaller block may isolate another row.
      for (int i = 1; i <= l && zero; ++i) {
        if (i != j && a(j, i) != 0.0) zero = false;
      }
      if (zero) {
        found = j;
        break;
      }
    }
    if (found == 0) break;
    exchange(found, l);
    if (l == 1) {
      done = true;
      break;
    }
    --l;
  }
  // Columns isolating an eigenvalue go to the left.
  while (!done) {
    int found = 0;
    for (int j = k; j <= l; ++j) {
      bool zero = true;
      for (int i = k; i <= l && zero; ++i) {
        if (i != j && a(i, j) != 0.0) zero = false;
      }
      if (zero) {
        found = j;
        break;
      }
    }
    if (found == 0) break;
    exchange(found, k);
    ++k;
  }
  if (!done) {
    for (int i = k; i <= l; ++i) scale[i - 1] = 1.0;
    const double b2 = RADIX * RADIX;
    bool noconv = true;
    while (noconv) {
      noconv = false;
      for (int i = k; i <= l; ++i) {
        double c = 0.0, r = 0.0;
        for (int j = k; j <= l; ++j) {
          if (j == i) continue;
          c += std::fabs(a(j, i));
          r += std::fabs(a(i, j));
        }
        if (c == 0.0 || r == 0.0) continue;
        // A row or column holding a value that is not a finite number is
        // left alone: no power of the radix brings its sums together, and
        // the scaling below would never end.
        if (!std::isfinite(c) || !std::isfinite(r)) continue;
        // c is multiplied by the square of f, so (c + r) / f is the new sum of both norms. With c
        // = 1 and r = 1000, f becomes 10 and c 100; 1100 / 10 = 110 is below 0.95 * 1001, so the
        // scaling is applied.
        double f = 1.0;
        const double s = c + r;
        while (c < r / RADIX) {
          f *= RADIX;
          c *= b2;
        }
        while (c >= r * RADIX) {
          f /= RADIX;
          c /= b2;
        }
        if ((c + r) / f >= 0.95 * s) continue;
        const double g = 1.0 / f;
        scale[i - 1] *= f;
        noconv = true;
        // Dividing the row and multiplying the column by the same factor is a similarity. Both
        // loops reach past k..l, to the entries that couple the block with the isolated positions.
        for (int j = k; j <= n; ++j) a(i, j) *= g;
        for (int j = 1; j <= l; ++j) a(j, i) *= f;
      }
    }
  }
  low = k;
  high = l;
}

void EIG_HESSENBERG(int ld, int n, int low, int high, double* ap, int* int_) {
  Mat a{ap, ld};
  for (int m = low + 1; m <= high - 1; ++m) {
    const int mm1 = m - 1;
    double x = 0.0;
    int i = m;
    for (int j = m; j <= high; ++j) {
      // Taking the largest entry as pivot keeps the multipliers at magnitude 1 or less.
      if (std::fabs(a(j, mm1)) > std::fabs(x)) {
        x = a(j, mm1);
        i = j;
      }
    }
    int_[m - 1] = i;
    if (i != m) {
      // Columns left of mm1 are not swapped, so their stored multipliers stay put;
      // EIG_ACCUM_TRANSFORMS replays the exchanges to match.
      for (int j = mm1; j <= n; ++j) std::swap(a(i, j), a(m, j));
      for (int j = 1; j <= high; ++j) std::swap(a(j, i), a(j, m));
    }
    if (x == 0.0) continue;
    for (int ii = m + 1; ii <= high; ++ii) {
      double y = a(ii, mm1);
      if (y == 0.0) continue;
      y /= x;
      a(ii, mm1) = y;
      for (int j = m; j <= n; ++j) a(ii, j) -= y * a(m, j);
      // The matching column operation completes the similarity; without it the eigenvalues would
      // change.
      for (int j = 1; j <= high; ++j) a(j, m) += y * a(j, ii);
    }
  }
}

void EIG_QR_VALUES(int ld, int n, int low, int high, double* h, double* wr, double* wi, int& ierr, double tol) {
  qr_iterate(n, low, high, Mat{h, ld}, wr, wi, nullptr, ld, EIG_QR_VALUES_LIMIT, ierr, tol);
}

void EIG_ACCUM_TRANSFORMS(int ld, int n, int low, int high, const double* ap, const int* int_, double* zp) {
  CMat a{ap, ld};
  Mat z{zp, ld};
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) z(i, j) = 0.0;
    z(j, j) = 1.0;
  }
  // The steps are applied last to first, so row mp is still a unit row when it is exchanged. That
  // is why the swap below can just move row i up and write a single 1 in its place.
  for (int mp = high - 1; mp >= low + 1; --mp) {
    for (int i = mp + 1; i <= high; ++i) z(i, mp) = a(i, mp - 1);
    const int i = int_[mp - 1];
    if (i == mp) continue;
    for (int j = mp; j <= high; ++j) {
      z(mp, j) = z(i, j);
      z(i, j) = 0.0;
    }
    z(i, mp) = 1.0;
  }
}

void EIG_QR_VECTORS(int ld, int n, int low, int high, double* hp, double* wr, double* wi, double* zp, int& ierr,
                    double tol) {
  Mat h{hp, ld};
  Mat z{zp, ld};
  const double norm = qr_iterate(n, low, high, h, wr, wi, zp, ld, EIG_QR_VECTORS_LIMIT, ierr, tol);
  if (ierr != 0) return;
  if (norm == 0.0) return;
  // Back-substitution for the vectors of the upper quasi-triangular form.
  for (int en = n; en >= 1; --en) {
    const double p = wr[en - 1];
    const double q = wi[en - 1];
    const int na = en - 1;
    // The upper member of a pair is skipped; both its columns were filled when the lower member
    // was handled.
    if (q > 0.0) continue;
    if (q == 0.0) {
      int m = en;
      h(en, en) = 1.0;
      double zz = 0.0, s = 0.0;
      for (int i = na; i >= 1; --i) {
        const double w = h(i, i) - p;
        double r = 0.0;
        for (int j = m; j <= en; ++j) r += h(i, j) * h(j, en);
        // This is the lower row of a 2 by 2 block; its diagonal and sum are kept until the upper
        // row, so both unknowns are solved together.
        if (wi[i - 1] < 0.0) {
          zz = w;
          s = r;
          continue;
        }
        m = i;
        if (wi[i - 1] == 0.0) {
          double t = w;
          // A repeated eigenvalue makes the divisor zero; a small one in its place keeps the
          // division finite.
          if (t == 0.0) t = tol * norm;
          h(i, en) = -r / t;
        } else {
          const double x = h(i, i + 1);
          const double y = h(i + 1, i);
          const double qq = (wr[i - 1] - p) * (wr[i - 1] - p) + wi[i - 1] * wi[i - 1];
          const double t = (x * s - zz * r) / qq;
          h(i, en) = t;
          // The second unknown comes from whichever row of the block has the larger divisor.
          if (std::fabs(x) > std::fabs(zz)) {
            h(i + 1, en) = (-r - w * t) / x;
          } else {
            h(i + 1, en) = (-s - y * t) / zz;
          }
        }
      }
      continue;
    }
    // Complex vector, the lower member of the pair at en.
    int m = na;
    // The last component is fixed at 0 + 1i, and the one above follows from the row of the block
    // with the larger off-diagonal entry. q is negative here, so the vector belongs to the root
    // with positive imaginary part.
    if (std::fabs(h(en, na)) > std::fabs(h(na, en))) {
      h(na, na) = q / h(en, na);
      h(na, en) = -(h(en, en) - p) / h(en, na);
    } else {
      double cr = 0.0, ci = 0.0;
      cdiv(0.0, -h(na, en), h(na, na) - p, q, cr, ci);
      h(na, na) = cr;
      h(na, en) = ci;
    }
    h(en, na) = 0.0;
    h(en, en) = 1.0;
    double zz = 0.0, r = 0.0, s = 0.0;
    for (int i = na - 1; i >= 1; --i) {
      const double w = h(i, i) - p;
      double ra = 0.0, sa = 0.0;
      for (int j = m; j <= en; ++j) {
        ra += h(i, j) * h(j, na);
        sa += h(i, j) * h(j, en);
      }
      if (wi[i - 1] < 0.0) {
        zz = w;
        r = ra;
        s = sa;
        continue;
      }
      m = i;
      double cr = 0.0, ci = 0.0;
      if (wi[i - 1] == 0.0) {
        cdiv(-ra, -sa, w, q, cr, ci);
        h(i, na) = cr;
        h(i, en) = ci;
      } else {
        const double x = h(i, i + 1);
        const double y = h(i + 1, i);
        double vr = (wr[i - 1] - p) * (wr[i - 1] - p) + wi[i - 1] * wi[i - 1] - q * q;
        const double vi = (wr[i - 1] - p) * 2.0 * q;
        if (vr == 0.0 && vi == 0.0) {
          vr = tol * norm * (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(zz));
        }
        cdiv(x * r - zz * ra + q * sa, x * s - zz * sa - q * ra, vr, vi, cr, ci);
        h(i, na) = cr;
        h(i, en) = ci;
        if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
          h(i + 1, na) = (-ra - w * h(i, na) + q * h(i, en)) / x;
          h(i + 1, en) = (-sa - w * h(i, en) - q * h(i, na)) / x;
        } else {
          cdiv(-r - y * h(i, na), -s - y * h(i, en), zz, q, cr, ci);
          h(i + 1, na) = cr;
          h(i + 1, en) = ci;
        }
      }
    }
  }
  // Vectors of the roots isolated by balancing.
  for (int i = 1; i <= n; ++i) {
    if (i >= low && i <= high) continue;
    for (int j = i; j <= n; ++j) z(i, j) = h(i, j);
  }
  // Multiply by the transformation matrix.
  for (int j = n; j >= low; --j) {
    const int m = std::min(j, high);
    for (int i = low; i <= high; ++i) {
      double zz = 0.0;
      for (int k = low; k <= m; ++k) zz += z(i, k) * h(k, j);
      z(i, j) = zz;
    }
  }
}

void EIG_BACK_TRANSFORM(int ld, int n, int low, int high, const double* scale, int m, double* zp) {
  if (m == 0) return;
  Mat z{zp, ld};
  // A block of one position was never scaled, and its scale entry may be a recorded index instead
  // of a factor.
  if (high != low) {
    for (int i = low; i <= high; ++i) {
      const double s = scale[i - 1];
      for (int j = 1; j <= m; ++j) z(i, j) *= s;
    }
  }
  auto undo = [&](int i) {
    const int k = static_cast<int>(scale[i - 1]);
    if (k == i) return;
    for (int j = 1; j <= m; ++j) std::swap(z(i, j), z(k, j));
  };
  // The exchanges are undone in reverse: balancing filled the bottom positions from n upward
  // first, then the left ones from 1.
  for (int i = low - 1; i >= 1; --i) undo(i);
  for (int i = high + 1; i <= n; ++i) undo(i);
}

void EIG_RG_DRIVER(int ld, int n, double* a, double* wr, double* wi, int vectors, double* z, int* int_,
                   double* scale, int& ierr, double tol) {
  if (n > ld) {
    ierr = 10 * n;
    return;
  }
  ierr = 0;
  if (n <= 0) return;
  // A matrix holding a value that is not a finite number has no eigenvalues
  // to compute: it ends as an iteration that never converges would, with the
  // error code of the last position, and every eigenvalue 0.
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (std::isfinite(a[static_cast<std::size_t>(j) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i)])) {
        continue;
      }
      std::fill(wr, wr + n, 0.0);
      std::fill(wi, wi + n, 0.0);
      ierr = n;
      return;
    }
  }
  int low = 0, high = 0;
  EIG_BALANCE(ld, n, a, low, high, scale);
  EIG_HESSENBERG(ld, n, low, high, a, int_);
  if (vectors == 0) {
    EIG_QR_VALUES(ld, n, low, high, a, wr, wi, ierr, tol);
    return;
  }
  EIG_ACCUM_TRANSFORMS(ld, n, low, high, a, int_, z);
  EIG_QR_VECTORS(ld, n, low, high, a, wr, wi, z, ierr, tol);
  if (ierr != 0) return;
  EIG_BACK_TRANSFORM(ld, n, low, high, scale, n, z);
}

}  // namespace kelvora
