// The Prony fit and the power spectrum of an infinite-bus test's response,
// written as one line of "Dump.plt".

#include <algorithm>
#include <new>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/events/run_events.h"
#include "dynamics/modal/prony_curve.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "numerics/prony.h"
#include "numerics/spectrum.h"
#include "platform/rt/rt.h"
#include "services/testbench.h"

namespace kelvora {

namespace {

// The five largest values seen so far, descending, with their indices.
struct TopFive {
  double value[5] = {0, 0, 0, 0, 0};
  int index[5] = {0, 0, 0, 0, 0};
  int count = 0;
  // Equal values keep their arrival order, because the search passes every stored value that is
  // not smaller. With 5, 4, 3, 2, 1 stored, a new 3 lands in slot 3 and gives 5, 4, 3, 3, 2.
  void insert(double v, int i) {
    int p = 0;
    while (p < count && value[p] >= v) ++p;
    if (p >= 5) return;
    // Shifts from the bottom up so no entry is overwritten before it is copied; when the table is
    // full, the smallest one drops out.
    for (int q = std::min(count, 4); q > p; --q) {
      value[q] = value[q - 1];
      index[q] = index[q - 1];
    }
    value[p] = v;
    index[p] = i;
    count = std::min(count + 1, 5);
  }
};

}  // namespace

// Fits the recorded curve first, then takes the spectrum of what the fit left in the work arrays,
// so the two steps cannot be swapped. Each early return leaves without writing a line.
void PRONY_OF_RESPONSE(int param, double v, double pg, double qg, double vt, double xe, double z, double sigz2,
                       int signal, int& status) {
  const int n = TRNDS.rows;
  const double t0 = TDS_LAST_EVENT_TIME();
  // A response must run more than 3.0 past the last event; a shorter one is skipped with status
  // unchanged.
  if (static_cast<double>(TREND_SAMPLE(n, 0)) - t0 <= 3.0) return;
  const int column = signal == 2 ? 2 : signal == 3 ? 3 : 1;
  PronyWork w;
  if (!PRONY_WORK_ALLOC(w, n)) {
    status = status::ALLOC_FAILED;
    return;
  }
  std::vector<double>&tm = w.tm, &val = w.val, &freq = w.freq, &damp = w.damp, &ampl = w.ampl;
  for (int i = 1; i <= n; ++i) {
    tm[static_cast<std::size_t>(i - 1)] = TREND_SAMPLE(i, 0);
    val[static_cast<std::size_t>(i - 1)] = TREND_SAMPLE(i, column);
  }
  int np = n, k = 0, fit_status = 0;
  double start = t0, fit = 0.0;
  PRONY_CORE(0, np, static_cast<int>(tm.size()), tm.data(), val.data(), start, freq.data(), damp.data(),
             ampl.data(), w.theta.data(), PRONY_MODE_CAPACITY, k, fit, fit_status);
  // Codes above 8999 end the analysis; a lower nonzero code is passed on in status, but the line
  // is still written if modes were found.
  if (fit_status > 8999) {
    status = fit_status;
    return;
  }
  PRONY_STATUS_LINE(fit_status);
  if (fit_status != 0) status = fit_status;
  if (k <= 0) return;
  // The small floor keeps the division below from dividing by zero. The maximum covers all modes,
  // also those outside the 0.1 to 3.0 band, so the listed ratios may all stay below 1.
  double amax = 1e-8;
  for (int i = 0; i < k; ++i) amax = std::max(amax, ampl[static_cast<std::size_t>(i)]);
  TopFive modes;
  for (int i = 0; i < k; ++i) {
    const double f = freq[static_cast<std::size_t>(i)];
    if (f >= 0.1 && f <= 3.0) modes.insert(ampl[static_cast<std::size_t>(i)] / amax, i);
  }
  double fr[5] = {0, 0, 0, 0, 0}, dp[5] = {0, 0, 0, 0, 0}, ap[5] = {0, 0, 0, 0, 0};
  for (int j = 0; j < modes.count; ++j) {
    const auto i = static_cast<std::size_t>(modes.index[j]);
    fr[j] = freq[i];
    dp[j] = 6.283 * damp[i];
    ap[j] = modes.value[j];
  }
  // The spectrum of the samples as the fit left them (shifted by the first
  // value, resampled and filtered), on their spacing: the largest power of
  // two below n / 8 bins, two segments.
  const double dt = tm[1] - tm[0];
  // For n = 200, q is 25 and nfft grows 2, 4, 8, 16, stopping because 32 is not below 25.
  const int q = n / 8;
  int nfft = 1;
  if (q >= 3) {
    nfft = 2;
    while (nfft * 2 < q) nfft *= 2;
  }
  std::vector<double> pp, ff, w1, w2;
  try {
    pp.assign(static_cast<std::size_t>(nfft), 0.0);
    ff.assign(static_cast<std::size_t>(nfft), 0.0);
    w1.assign(static_cast<std::size_t>(4 * nfft), 0.0);
    w2.assign(static_cast<std::size_t>(nfft), 0.0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  POWER_SPECTRUM_BARTLETT(pp.data(), nfft, 2, n, false, val.data(), w1.data(), w2.data());
  TopFive peaks;
  for (int i = 1; i <= nfft; ++i) {
    // Bins start at zero frequency; dt = 0.01 and nfft = 16 space them 3.125 apart.
    ff[static_cast<std::size_t>(i - 1)] = (i - 1) * (0.5 / dt) / nfft;
    peaks.insert(pp[static_cast<std::size_t>(i - 1)], i - 1);
  }
  double fs[5] = {0, 0, 0, 0, 0}, ps[5] = {0, 0, 0, 0, 0};
  for (int j = 0; j < peaks.count; ++j) {
    fs[j] = ff[static_cast<std::size_t>(peaks.index[j])];
    // No peak list is defined for a spectrum without power.
    ps[j] = peaks.value[0] > 0.0 ? peaks.value[j] / peaks.value[0] : 0.0;
  }
  // The integer param must come first to match I4; the other 8 values here plus 15 for modes and
  // 10 for peaks fill the 33 real fields.
  std::vector<rt::Value> items{param, v, pg, qg, vt, xe, z, sigz2, fit};
  for (int j = 0; j < 5; ++j) {
    items.emplace_back(fr[j]);
    items.emplace_back(dp[j]);
    items.emplace_back(ap[j]);
  }
  for (int j = 0; j < 5; ++j) {
    items.emplace_back(fs[j]);
    items.emplace_back(ps[j]);
  }
  rt::UNIT_FORMAT_WRITE(TDS_TEST_UNIT, "(I4,33(1X,E11.5))", items);
}

}  // namespace kelvora
