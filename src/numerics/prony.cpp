// Prony analysis: conditioning, linear-prediction fit, roots, residues.

#include "numerics/prony.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "numerics/poly_roots.h"
#include "numerics/svd.h"

namespace kelvora {

namespace {

// Fits damped oscillations to one sampled signal, with PRONY_CORE driving the steps under one
// lock. A Work object carries the data: the conditioned samples in xp feed the prediction
// equations, their solution forms charpoly, and its roots go to xr and xi and give frequency and
// damping. The residues then overwrite xr and xi, so the modes have to be taken first. The order,
// sample count and spacing outlive a call in globals guarded by the mutex.
constexpr int STATUS_NO_MEMORY = 9000;

// One analysis at a time: the stored order and the last sample spacing are
// shared by the plot window's analysis and the run threads' fits.
std::mutex g_prony_mutex;
int g_order = PRONY_DEFAULT_ORDER;
int g_np = 0;
double g_dt = 0.0;

using Vec = std::vector<double>;

// Scratch of one analysis, for at most m - 1 modes, as charpoly has m entries and needs one more
// than the order. Matrices are stored by columns: PRONY_NS words per column in lpmat, m in a2r and
// a2i.
struct Work {
  int m = 0;
  Vec lpmat, lpcoef, a2r, a2i, xr, xi, tp, xp, xf, xsamp, lprhs, lpwgt;
  std::vector<std::complex<double>> charpoly, roots;

  Work(int mcap) : m(mcap) {
    const auto M = static_cast<std::size_t>(mcap);
    const auto NS = static_cast<std::size_t>(PRONY_NS);
    lpmat.assign(NS * M, 0.0);
    lpcoef.assign(M, 0.0);
    charpoly.assign(M, {0.0, 0.0});
    roots.assign(M, {0.0, 0.0});
    a2r.assign(M * (M + 1), 0.0);
    a2i.assign(M * (M + 1), 0.0);
    xr.assign(M, 0.0);
    xi.assign(M, 0.0);
    tp.assign(NS, 0.0);
    xp.assign(NS, 0.0);
    xf.assign(NS, 0.0);
    xsamp.assign(NS, 0.0);
    lprhs.assign(NS, 0.0);
    lpwgt.assign(NS, 0.0);
  }
};

// 1-based element of a vector.
inline double& e1(Vec& v, int i) { return v[static_cast<std::size_t>(i - 1)]; }

// Conditions the caller's signal and resamples it into w.tp/w.xp. Returns
// false when no usable window exists; t_req becomes the window start once
// one is found.
bool prony_resample(int& n, double* tm, double* val, double& t_req, Work& w, int& np_out, double& dt_out) {
  auto TM = [tm](int i) -> double& { return tm[i - 1]; };
  auto VAL = [val](int i) -> double& { return val[i - 1]; };
  // The first value is subtracted from every sample, itself included.
  const double v1 = VAL(1);
  // v1 is a copy, as the first pass sets VAL(1) to 0. The shift precedes the window checks, so the
  // caller's values change even when the window is refused.
  for (int k = 1; k <= n; ++k) VAL(k) -= v1;

  int i0 = 0;
  for (int i = 1; i <= n - 1; ++i) {
    if (TM(i) >= t_req) {
      i0 = i;
      break;
    }
  }
  if (i0 == 0) return false;

  // First sample at which the signal moves.
  int j1 = n;
  // A move is a change above 0.1 % of the present value, or above 1e-4 where that value is nearly
  // zero. If nothing moves, j1 stays n, and a window starting there has zero length and is
  // refused.
  for (int j = 2; j <= n - 1; ++j) {
    const double dv = VAL(j) - VAL(j - 1);
    const bool moved = std::fabs(VAL(j)) < 1e-7 ? std::fabs(dv) > 1e-4 : std::fabs(dv / VAL(j)) > 0.001;
    if (moved) {
      j1 = j;
      break;
    }
  }
  // The last drop across a repeated time stamp marks the last disturbance.
  int jd = j1;
  for (int j = i0; j <= n - 1; ++j) {
    if (TM(j) != TM(j + 1)) continue;
    const bool drop = std::fabs(VAL(j)) > 1e-7 ? (VAL(j) - VAL(j + 1)) / VAL(j) > 0.05 : VAL(j) - VAL(j + 1) > 0.05;
    if (drop) jd = j + 1;
  }
  const int s = std::max(i0, jd);
  t_req = TM(s);
  const double window = TM(n) - TM(s);
  if (!(window >= 8.0)) return false;

  // The spacing is a thousandth of the window but at least 0.05: a window of 20 gives 0.05 and 400
  // samples, one of 100 gives 0.1 and 1000. The last sample falls about one step before the
  // window's end, which leaves an input sample beyond it for the interpolation.
  const double dt = std::max(window / 1000.0, 0.05);
  const int np = std::min(static_cast<int>(window / dt), PRONY_NS);
  dt_out = dt;
  np_out = np;

  e1(w.tp, 1) = TM(s);
  e1(w.xp, 1) = VAL(s);
  double t = TM(s);
  int m = s + 1;
  for (int j = 2; j <= np; ++j) {
    t += dt;
    // k becomes the last sample before t and m the first at or after it, so TM(m) - TM(k) is
    // positive even across repeated times. Between 2 at time 1.0 and 4 at 1.2, t = 1.05 gives 2.5.
    int k = n;
    while (k > 1 && !(TM(k) < t)) --k;
    while (m < n && TM(m) < t) ++m;
    e1(w.xp, j) = VAL(k) + (t - TM(k)) * (VAL(m) - VAL(k)) / (TM(m) - TM(k));
    e1(w.tp, j) = t;
  }

  // The first filter subtracts the previous output from the present input.
  const double a = (6.0 / dt) / (1.0 + 6.0 / dt);
  e1(w.xf, 1) = e1(w.xp, 1);
  for (int k = 2; k <= np; ++k) e1(w.xf, k) = a * (e1(w.xp, k) - e1(w.xf, k - 1));
  // A lag of 0.01 s by backward Euler.
  const double g = 0.01 / dt;
  for (int k = 2; k <= np; ++k) e1(w.xp, k) = (g * e1(w.xp, k - 1) + e1(w.xf, k)) / (1.0 + g);

  n = np;
  for (int k = 1; k <= np; ++k) {
    TM(k) = e1(w.tp, k);
    VAL(k) = e1(w.xp, k);
  }
  return true;
}

// Weighted least squares of the prediction equations through the SVD.
void prony_lsq_svd(Work& w, int rows, int p, double& fit_error, int& status) {
  status = 0;
  const int M = w.m;
  Vec b, sv, v, u;
  try {
    b.assign(PRONY_NS, 0.0);
    sv.assign(static_cast<std::size_t>(M), 0.0);
    v.assign(static_cast<std::size_t>(M) * M, 0.0);
    u.assign(static_cast<std::size_t>(PRONY_NS) * M, 0.0);
  } catch (const std::bad_alloc&) {
    status = STATUS_NO_MEMORY;
    return;
  }
  for (int j = 1; j <= p; ++j) {
    for (int i = 1; i <= rows; ++i) {
      const std::size_t ij = static_cast<std::size_t>((j - 1) * PRONY_NS + (i - 1));
      u[ij] = w.lpmat[ij] / e1(w.lpwgt, i);
    }
  }
  for (int i = 1; i <= rows; ++i) e1(b, i) = e1(w.lprhs, i) / e1(w.lpwgt, i);
  SVD_DECOMPOSE(u.data(), rows, p, PRONY_NS, M, sv.data(), v.data(), status);
  if (status != 0) return;
  double wmax = 0.0;
  for (int j = 1; j <= p; ++j) wmax = std::max(wmax, e1(sv, j));
  // Singular values below 1e-4 of the largest mark combinations of columns that the samples hardly
  // determine, and are cleared before the back substitution. With a largest value of 5 the limit
  // is 0.0005.
  const double thresh = 1e-4 * wmax;
  for (int j = 1; j <= p; ++j) {
    if (e1(sv, j) < thresh) e1(sv, j) = 0.0;
  }
  SVD_BACKSUB(u.data(), sv.data(), v.data(), rows, p, PRONY_NS, M, b.data(), w.lpcoef.data());
  fit_error = 0.0;
  for (int i = 1; i <= rows; ++i) {
    double pred = 0.0;
    for (int j = 1; j <= p; ++j) {
      pred += e1(w.lpcoef, j) * w.lpmat[static_cast<std::size_t>((j - 1) * PRONY_NS + (i - 1))];
    }
    const double r = (e1(w.lprhs, i) - pred) / e1(w.lpwgt, i);
    fit_error += r * r;
  }
}

// Linear-prediction fit, roots, frequencies and dampings.
void prony_arma_fit(Work& w, int np, int p, double dt, double* freq, double* damp, int m, double& fit_error,
                    int& status) {
  status = 0;
  std::fill(w.lpcoef.begin(), w.lpcoef.end(), 0.0);
  std::fill(w.lpwgt.begin(), w.lpwgt.end(), 1.0);
  const int rows = np - p;
  // x(n + p) + a(1) x(n) + ... + a(p) x(n + p - 1) = 0
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= p; ++j) {
      w.lpmat[static_cast<std::size_t>((j - 1) * PRONY_NS + (i - 1))] = e1(w.xp, i + j - 1);
    }
    e1(w.lprhs, i) = -e1(w.xp, i + p);
  }
  prony_lsq_svd(w, rows, p, fit_error, status);
  if (status != 0) return;
  // lpcoef(1) belongs to the oldest sample, so the coefficients already stand in ascending powers.
  // Samples 1, 0.5, 0.25 at order 1 give a(1) = -0.5, hence z - 0.5 and the root 0.5.
  for (int i = 0; i < p; ++i) w.charpoly[static_cast<std::size_t>(i)] = {w.lpcoef[static_cast<std::size_t>(i)], 0.0};
  w.charpoly[static_cast<std::size_t>(p)] = {1.0, 0.0};
  POLY_ROOTS(w.charpoly.data(), p, w.roots.data(), true, status);
  // POLY_BAD_DEGREE has the same value as PRONY_SHORT_WINDOW, so the root finder's status is
  // replaced rather than passed on.
  if (status != 0) {
    status = PRONY_ROOTS_FAILED;
    return;
  }
  for (int i = 0; i < p; ++i) {
    w.xr[static_cast<std::size_t>(i)] = w.roots[static_cast<std::size_t>(i)].real();
    w.xi[static_cast<std::size_t>(i)] = w.roots[static_cast<std::size_t>(i)].imag();
  }
  PRONY_ROOTS_TO_MODES(w.xr.data(), w.xi.data(), p, dt, freq, damp, m, nullptr);
}

// Residues from sum over i of B(i) z(i)^(j-1) = x(j), j = 1..n, by complex
// Gauss-Jordan elimination; they replace the roots in xr, xi.
void prony_residues(Work& w, int n) {
  const int ld = w.m;
  auto AR = [&](int i, int j) -> double& { return w.a2r[static_cast<std::size_t>((j - 1) * ld + (i - 1))]; };
  auto AI = [&](int i, int j) -> double& { return w.a2i[static_cast<std::size_t>((j - 1) * ld + (i - 1))]; };
  for (int i = 1; i <= n; ++i) {
    double r = 0.0, th = 0.0;
    CMPLX_MOD_PHASE(e1(w.xr, i), e1(w.xi, i), r, th);
    // Row j holds the power j - 1 of each root, so row 1 is all ones and the system uses just the
    // first n conditioned samples.
    for (int j = 1; j <= n; ++j) {
      const double rp = std::pow(r, j - 1);
      AR(j, i) = rp * std::cos((j - 1) * th);
      AI(j, i) = rp * std::sin((j - 1) * th);
    }
  }
  for (int j = 1; j <= n; ++j) {
    AR(j, n + 1) = e1(w.xsamp, j);
    AI(j, n + 1) = 0.0;
  }
  for (int k = 1; k <= n; ++k) {
    int piv = k;
    double best = std::hypot(AR(k, k), AI(k, k));
    for (int j = k + 1; j <= n; ++j) {
      const double md = std::hypot(AR(j, k), AI(j, k));
      if (md > best) {
        best = md;
        piv = j;
      }
    }
    if (piv != k) {
      for (int j = k; j <= n + 1; ++j) {
        std::swap(AR(k, j), AR(piv, j));
        std::swap(AI(k, j), AI(piv, j));
      }
    }
    double pm = 0.0, pph = 0.0;
    CMPLX_MOD_PHASE(AR(k, k), AI(k, k), pm, pph);
    for (int j = k + 1; j <= n + 1; ++j) {
      double em = 0.0, eph = 0.0;
      CMPLX_MOD_PHASE(AR(k, j), AI(k, j), em, eph);
      CMPLX_FROM_POLAR(em / pm, eph - pph, AR(k, j), AI(k, j));
    }
    // Rows above k are cleared as well as those below, so no back substitution is needed and
    // column n + 1 ends as the solution.
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      const double fr = AR(i, k), fi = AI(i, k);
      for (int j = k + 1; j <= n + 1; ++j) {
        const double br = AR(k, j), bi = AI(k, j);
        AR(i, j) -= fr * br - fi * bi;
        AI(i, j) -= fr * bi + fi * br;
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    e1(w.xr, i) = AR(i, n + 1);
    e1(w.xi, i) = AI(i, n + 1);
  }
}

}  // namespace

int PRONY_GET_ORDER() {
  std::lock_guard<std::mutex> lock(g_prony_mutex);
  return g_order;
}

// The mutex is not recursive, so code that already holds it, such as PRONY_CORE, has to use
// g_order directly.
void PRONY_SET_ORDER(int order) {
  std::lock_guard<std::mutex> lock(g_prony_mutex);
  g_order = order;
}

int PRONY_LAST_NP() {
  std::lock_guard<std::mutex> lock(g_prony_mutex);
  return g_np;
}

double PRONY_LAST_DT() {
  std::lock_guard<std::mutex> lock(g_prony_mutex);
  return g_dt;
}

void CMPLX_MOD_PHASE(double re, double im, double& modulus, double& phase) {
  modulus = std::sqrt(re * re + im * im);
  phase = (re == 0.0 && im == 0.0) ? 0.0 : std::atan2(im, re);
}

void CMPLX_FROM_POLAR(double modulus, double angle, double& re, double& im) {
  re = modulus * std::cos(angle);
  im = modulus * std::sin(angle);
}

void PRONY_ROOTS_TO_MODES(const double* xr, const double* xi, int n, double dt, double* freq, double* damp, int m,
                          double* moduli) {
  for (int i = 0; i < m; ++i) {
    freq[i] = 0.0;
    damp[i] = 0.0;
  }
  for (int i = 0; i < n; ++i) {
    double r = 0.0, th = 0.0;
    CMPLX_MOD_PHASE(xr[i], xi[i], r, th);
    if (moduli != nullptr) moduli[i] = 0.0;
    // Growing roots, with modulus above 1, keep zero frequency and damping. Modulus 0.9 and phase
    // 0.3 at dt = 0.05 give a frequency of about 0.955 and a damping of 0.335; the conjugate root
    // gives the negative frequency.
    if (r <= 1.0) {
      freq[i] = th / (6.28318 * dt);
      damp[i] = std::log(r) / (-6.2832 * dt);
      if (moduli != nullptr) moduli[i] = r;
    }
  }
}

void PRONY_PAIR_FILTER(double* xr, double* xi, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const double dr = xr[i] - xr[j];
      const double di = xi[i] + xi[j];
      const double mi = std::hypot(xr[i], xi[i]);
      const double mj = std::hypot(xr[j], xi[j]);
      if (std::hypot(dr, di) < 0.01 * std::sqrt(mi * mj)) {
        // Two replaced entries do not match each other: their imaginary parts add up to 2e-4,
        // against a limit near 1.4e-6.
        xr[i] = xi[i] = xr[j] = xi[j] = 1e-4;
      }
    }
  }
}

bool VANDER_SOLVE_REAL(const double* x, const double* q, int n, double* w) {
  constexpr int NMAX = 15;
  if (n < 1 || n > NMAX) return false;
  if (n == 1) {
    w[0] = q[0];
    return true;
  }
  // c: coefficients of the polynomial whose roots are the x(i).
  double c[NMAX + 1] = {};
  c[n] = -x[0];
  // c(1..n) holds ascending powers with the leading 1 left out: x = 2, 3 gives c(1) = 6 and c(2) =
  // -5, for z^2 - 5 z + 6.
  for (int i = 2; i <= n; ++i) {
    const double xx = -x[i - 1];
    for (int j = n + 1 - i; j <= n - 1; ++j) c[j] += xx * c[j + 1];
    c[n] += xx;
  }
  // Dividing that polynomial by z - x(i) yields the factors b of q, while t becomes the product of
  // x(i) - x(j) over the other j, so the x(i) must differ. For x = 2, 3, w(1) = (q(2) - 3 q(1)) /
  // -1.
  for (int i = 1; i <= n; ++i) {
    const double xx = x[i - 1];
    double t = 1.0, b = 1.0, s = q[n - 1];
    for (int k = n; k >= 2; --k) {
      b = c[k] + xx * b;
      s += q[k - 2] * b;
      t = xx * t + b;
    }
    w[i - 1] = s / t;
  }
  return true;
}

void PRONY_CORE(int order_request, int& n, int ndim, double* tm, double* val, double& start_time, double* freq,
                double* damp, double* ampl, double* theta, int m, int& nmodes, double& fit_error, int& status) {
  std::lock_guard<std::mutex> lock(g_prony_mutex);
  status = 0;
  nmodes = 0;
  fit_error = 0.0;
  if (m < 2) {
    status = PRONY_SHORT_WINDOW;
    return;
  }
  for (int i = 0; i < m; ++i) freq[i] = damp[i] = ampl[i] = theta[i] = 0.0;
  std::unique_ptr<Work> w;
  try {
    w = std::make_unique<Work>(m);
  } catch (const std::bad_alloc&) {
    status = STATUS_NO_MEMORY;
    return;
  }
  // A negative order is never stored: it would make the prediction read
  // before the first sample.
  if (order_request > 0) g_order = order_request;
  // A positive request has been stored by now and outlasts this refusal. The values are still
  // shifted, as conditioning would have done, provided n fits the arrays.
  if (order_request < 0 || g_order < 1 || n < 2 || ndim < std::max(n, PRONY_NS)) {
    if (n >= 1 && n <= ndim) {
      const double v1 = val[0];
      for (int k = 0; k < n; ++k) val[k] -= v1;
    }
    status = PRONY_SHORT_WINDOW;
    return;
  }
  int np = 0;
  double dt = 0.0;
  if (!prony_resample(n, tm, val, start_time, *w, np, dt)) {
    status = PRONY_SHORT_WINDOW;
    return;
  }
  g_np = np;
  g_dt = dt;
  // A short window lowers the stored order, for the analyses that follow too.
  g_order = std::min(g_order, np / 2);
  // With a stored order of 120, 160 samples and m = 100, the stored order drops to 80 and p is 80.
  // The cap by m applies to this call alone.
  const int p = std::min(g_order, m - 1);
  std::copy(w->xp.begin(), w->xp.end(), w->xsamp.begin());
  prony_arma_fit(*w, np, p, dt, freq, damp, m, fit_error, status);
  if (status != 0) {
    for (int i = 0; i < m; ++i) freq[i] = damp[i] = 0.0;
    return;
  }
  prony_residues(*w, p);
  for (int i = 1; i <= p; ++i) {
    const double xr = e1(w->xr, i), xi = e1(w->xi, i);
    // The first sample has exponent 0, so the phase refers to the window start. A real cosine of
    // amplitude A shows as two rows of A / 2 with opposite frequency and phase.
    ampl[i - 1] = std::sqrt(xr * xr + xi * xi);
    theta[i - 1] = (xr == 0.0 && xi == 0.0) ? 0.0 : std::atan2(xi, xr) * 180.0 / 3.1415;
  }
  // Exchange sort by decreasing amplitude; equal amplitudes keep their order.
  for (int i = 0; i < p - 1; ++i) {
    for (int j = i + 1; j < p; ++j) {
      if (ampl[j] > ampl[i]) {
        std::swap(ampl[i], ampl[j]);
        std::swap(freq[i], freq[j]);
        std::swap(theta[i], theta[j]);
        std::swap(damp[i], damp[j]);
      }
    }
  }
  // Set last, so that each earlier return leaves nmodes at 0.
  nmodes = p;
}

}  // namespace kelvora
