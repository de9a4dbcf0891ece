// Danielson-Lanczos FFT and Bartlett spectrum.

#include "numerics/spectrum.h"

#include <cmath>
#include <utility>

namespace kelvora {

// Computes a complex transform in place and builds an averaged power estimate on it. The estimate
// packs two real segments into the real and imaginary slots of w1, windows and transforms them
// together, then adds squared magnitudes into p. With overlap, w2 carries the newest half segment
// into the next one.
void FFT_RADIX2(double* data, int nn, int isign) {
  // 1-based view of the interleaved array.
  auto x = [data](int i) -> double& { return data[i - 1]; };
  const int n = 2 * nn;
  int j = 1;
  for (int i = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(x(j), x(i));
      std::swap(x(j + 1), x(i + 1));
    }
    // Adds one to a bit-reversed counter, carrying from the top bit downwards: for nn = 4, j runs
    // 1, 5, 3, 7 while i runs 1, 3, 5, 7.
    int m = n / 2;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  int mmax = 2;
  while (n > mmax) {
    const int istep = 2 * mmax;
    const double theta = 6.28318530717959 / (isign * mmax);
    double wpr = std::sin(0.5 * theta);
    // This is cos(theta) - 1, written so that small angles lose no digits by cancellation.
    wpr = -2.0 * wpr * wpr;
    const double wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int m = 1; m <= mmax; m += 2) {
      for (int i = m; i <= n; i += istep) {
        const int jj = i + mmax;
        const double tr = wr * x(jj) - wi * x(jj + 1);
        const double ti = wr * x(jj + 1) + wi * x(jj);
        x(jj) = x(i) - tr;
        x(jj + 1) = x(i + 1) - ti;
        x(i) += tr;
        x(i + 1) += ti;
      }
      const double wtemp = wr;
      wr = wr + (wr * wpr - wi * wpi);
      wi = wi + (wi * wpr + wtemp * wpi);
    }
    mmax = istep;
  }
}

bool POWER_SPECTRUM_BARTLETT(double* p, int m, int k, int nsamples, bool overlap, const double* samples, double* w1,
                             double* w2) {
  if (m < 1 || k < 1 || (m & (m - 1)) != 0) return false;
  const long need = overlap ? static_cast<long>(2 * k + 1) * m : 4L * k * m;
  if (nsamples < need) return false;
  const int mm = m + m;
  const int m4 = mm + mm;
  const int m43 = 4 * m + 3;
  const int m44 = m43 + 1;
  const double facm = m;
  const double facp = 1.0 / m;
  // Zero at j = 1 and one at j = m + 1; with m = 4 the last point, j = 8, gets 0.25.
  auto window = [&](int j) { return 1.0 - std::fabs(((j - 1) - facm) * facp); };
  double sumw = 0.0;
  for (int j = 1; j <= mm; ++j) sumw += window(j) * window(j);
  for (int j = 0; j < m; ++j) p[j] = 0.0;
  double den = 0.0;
  // 1-based views.
  auto a1 = [w1](int i) -> double& { return w1[i - 1]; };
  auto a2 = [w2](int i) -> double& { return w2[i - 1]; };
  auto pp = [p](int i) -> double& { return p[i - 1]; };
  int next = 0;
  if (overlap) {
    for (int j = 1; j <= m; ++j) a2(j) = samples[next++];
  }
  for (int kk = 1; kk <= k; ++kk) {
    // Offset -1 fills the odd (real) slots and 0 the even (imaginary) ones.
    for (int joff = -1; joff <= 0; ++joff) {
      if (overlap) {
        for (int j = 1; j <= m; ++j) a1(joff + j + j) = a2(j);
        for (int j = 1; j <= m; ++j) a2(j) = samples[next++];
        const int joffn = joff + mm;
        for (int j = 1; j <= m; ++j) a1(joffn + j + j) = a2(j);
      } else {
        for (int j = joff + 2; j <= m4; j += 2) a1(j) = samples[next++];
      }
    }
    for (int j = 1; j <= mm; ++j) {
      const int j2 = j + j;
      const double w = window(j);
      a1(j2) *= w;
      a1(j2 - 1) *= w;
    }
    FFT_RADIX2(w1, mm, 1);
    pp(1) += a1(1) * a1(1) + a1(2) * a1(2);
    for (int j = 2; j <= m; ++j) {
      const int j2 = j + j;
      // Adding the mirrored negative frequency cancels the cross terms between the two packed
      // segments.
      pp(j) += a1(j2) * a1(j2) + a1(j2 - 1) * a1(j2 - 1) + a1(m44 - j2) * a1(m44 - j2) + a1(m43 - j2) * a1(m43 - j2);
    }
    den += sumw;
  }
  // den grew once per pair of segments, so 4m supplies 2 for the pair and 2m for the transform
  // length.
  den *= m4;
  for (int j = 1; j <= m; ++j) pp(j) /= den;
  return true;
}

}  // namespace kelvora
