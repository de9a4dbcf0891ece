// After the run: the excursion threshold of the equivalents and the margin
// and damping tables handed to the contingency assessment.

#include <algorithm>
#include <array>
#include <new>
#include <cmath>
#include <vector>

#include "core/sort.h"
#include "core/status.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/omib/omib.h"
#include "network/case_base.h"
#include "numerics/prony.h"

namespace kelvora {

namespace {

double excursion(int k) { return OMIB(k).AngleMax - OMIB(k).AngleMin; }

// Fills up to NMARG entries from the eligible records, smallest key first;
// returns the count.
template <typename Key, typename Fill>
int select_table(int first, int last, int capacity, Key key, Fill fill) {
  if (capacity < 1) return 0;
  // Unused places keep index 0. Record numbers start at 1, so the first 0 met below ends the
  // table. With capacity 3, key 5 for record 2 and -4 for record 7, fill gets record 7 for place 1
  // and record 2 for place 2.
  std::vector<double> vector(static_cast<std::size_t>(capacity), OMIB_MARGIN_NONE);
  std::vector<std::int32_t> indice(static_cast<std::size_t>(capacity), 0);
  for (int k = first; k <= last; ++k) {
    double v = 0.0;
    if (key(k, v)) SORTED_INSERT_ASC(capacity, vector, v, indice, k);
  }
  int n = 0;
  while (n < capacity && indice[static_cast<std::size_t>(n)] > 0) {
    fill(n + 1, indice[static_cast<std::size_t>(n)]);
    ++n;
  }
  return n;
}

bool margin_key(int k, double& key) {
  // Tested first, so that OMIB is asked only for records in use.
  if (k > OMIB_RECORD_COUNT()) return false;
  const OMIB_REC& r = OMIB(k);
  if (excursion(k) < OMIB_EXCURSION_MIN) return false;
  if (!(r.MarginForward < OMIB_MARGIN_NONE) && !(r.MarginBack < OMIB_MARGIN_NONE)) return false;
  // The smaller margin ranks the record: -20 forward with 1000 back sorts as -20.
  key = r.MarginBack < r.MarginForward ? r.MarginBack : r.MarginForward;
  return true;
}

}  // namespace

// The threshold comes from the machines and generation groups; island records are held to it but
// add nothing to its statistics. OMIB_MARGINS filters with it and reads the fitted words, so it
// has to run afterwards.
void OMIB_POST_RUN() {
  const int nm = MACH_COUNT();
  const int last = std::min(nm + OMIB_GROUPS, OMIB_RECORD_COUNT());
  double sum = 0.0, sum2 = 0.0;
  int q = 0;
  for (int k = 1; k <= last; ++k) {
    const double x = excursion(k);
    if (!(x > 0.0)) continue;
    sum += x;
    sum2 += x * x;
    ++q;
  }
  if (q >= 2) {
    const double mean = sum / q;
    // Equals q(q-1) times the sample variance; for equal swings rounding can push it just below
    // zero, hence the floor. Excursions 1, 2 and 3 give 3 x 14 - 36 = 6, sd 1 and a threshold of 2
    // - 0.001 - 1.5 = 0.499.
    const double v = std::max(q * sum2 - sum * sum, 0.0);
    const double sd = std::sqrt(v / (static_cast<double>(q) * (q - 1)));
    // The 0.001 keeps records with identical excursions above the threshold, and the cap lets a
    // swing of 1.8 rad or more through whatever the mean is.
    OMIB_EXCURSION_MIN = std::min(mean - 0.001 - 1.5 * sd, 1.8);
  } else {
    OMIB_EXCURSION_MIN = q == 1 ? -0.0001 : OMIB_MARGIN_NONE;
  }
  auto settle = [](int r, double mc) {
    const double m = OMIB(r).M;
    // mc / m is the island's inertia over that of the rest: for 2 against 8, m is 1.6 and the
    // ratio 1.25. The side is picked last because it compares the two words the fits may change.
    const double scale = m != 0.0 ? SYSTEM_MVA_BASE * mc / m : 0.0;
    OMIB_FIT_MARGIN_FORWARD(r, scale);
    OMIB_FIT_MARGIN_BACKWARD(r, scale);
    OMIB_PICK_MARGIN_SIDE(r);
  };
  for (int r = 1; r <= std::min(nm, OMIB_RECORD_COUNT()); ++r) {
    if (excursion(r) >= OMIB_EXCURSION_MIN && OMIB_MACHINE_IN_RUN(r)) settle(r, MAQ[r].TwoH);
  }
  for (int g = 1; g <= OMIB_GROUPS && nm + g <= OMIB_RECORD_COUNT(); ++g) {
    if (excursion(nm + g) >= OMIB_EXCURSION_MIN) settle(nm + g, MGROUP[static_cast<std::size_t>(g)].M);
  }
  // Has to come before the island loop: it rewrites the critical groups' series over the run, and
  // the fits below read them.
  OMIB_ISLAND_EQUIVALENTS();
  const int ni = std::min(OMIB_ISLAND_COUNT(), ISLAND_RECORD_COUNT());
  for (int j = 1; j <= ni; ++j) {
    const int r = nm + OMIB_GROUPS + j;
    if (r <= OMIB_RECORD_COUNT() && ISLAND(j).Mc > 0.0 && excursion(r) >= OMIB_EXCURSION_MIN) settle(r, ISLAND(j).Mc);
  }
}

bool OMIB_SWING_POINTS(int r, bool back, SwingPoint& ext, SwingPoint& cross) {
  const OMIB_REC& e = OMIB(r);
  const int k0 = OMIB_START_SAMPLE, n = OMIB_SAMPLE;
  const int m = back ? e.MinSample : e.MaxSample;
  // An island's extreme can sit one sample before the monitoring start (it
  // is stored at the sample before the step that found it). Samples past the
  // current one are left over from before a wrap: no swing is read there.
  if (k0 < 1 || m < 1 || m > n) return false;
  auto at = [&](int k) { return SwingPoint{e.PE[static_cast<std::size_t>(k)], e.DT[static_cast<std::size_t>(k)], k}; };
  auto beyond = [&](double a, double b) { return back ? a < b : a > b; };
  // Accelerating power changing sign between samples k and k + step.
  auto crossing = [&](int k, int j) {
    const auto ki = static_cast<std::size_t>(k), ji = static_cast<std::size_t>(j);
    // True when sample k still drives the swing outwards and its neighbour j already holds it
    // back; a back swing swaps PM and PE. The crossing found is therefore the sample on the
    // accelerating side.
    return back ? e.PE[ki] > e.PM[ki] && e.PM[ji] > e.PE[ji] : e.PM[ki] > e.PE[ki] && e.PE[ji] > e.PM[ji];
  };
  SwingPoint later_ext = at(m), later_cross = at(k0), earlier_ext = at(m), earlier_cross = at(k0);
  for (int k = m + 1; k <= n; ++k) {
    if (beyond(e.PE[static_cast<std::size_t>(k)], later_ext.p)) later_ext = at(k);
    if (crossing(k, k - 1)) {
      later_cross = at(k);
      break;
    }
  }
  for (int k = m - 1; k >= k0; --k) {
    if (beyond(e.PE[static_cast<std::size_t>(k)], earlier_ext.p)) earlier_ext = at(k);
    if (k + 1 <= n && crossing(k, k + 1)) {
      earlier_cross = at(k);
      break;
    }
  }
  // On equal power extremes the stretch before the angle extreme wins. Both points come from the
  // same side, since the fit needs two points of one stretch.
  const bool earlier = back ? !(earlier_ext.p > later_ext.p) : !(earlier_ext.p < later_ext.p);
  ext = earlier ? earlier_ext : later_ext;
  cross = earlier ? earlier_cross : later_cross;
  // The 0.6 rad test applies to the angle at the power extreme, not to the largest angle of the
  // swing.
  return back ? ext.a < -0.6 : ext.a > 0.6;
}

namespace {

// The forward and back swings are mirror images of one fit.
void fit_margin(int r, double scale, bool back) {
  OMIB_REC& e = OMIB(r);
  double& word = back ? e.MarginBack : e.MarginForward;
  const int m = back ? e.MinSample : e.MaxSample;
  // A word at or below zero, as the run-away margins leave it, is final. Without a recorded
  // extreme sample there is no swing to fit.
  if (m < 1 || !(word > 0.0)) return;
  SwingPoint ext, cross;
  if (!OMIB_SWING_POINTS(r, back, ext, cross)) return;
  const auto at = [](int k) { return static_cast<std::size_t>(k); };
  const double dir = back ? -1.0 : 1.0;
  // The curve P0 + Pmax e sin(a + v) through the two swing points, its phase
  // moved until it passes the probe three samples from the peak.
  double v = 0.0, pmax = 0.0, p0 = 0.0;
  auto fit = [&] {
    // At a given phase v the two points leave two unknowns: the power difference removes p0 and
    // yields pmax, then p0 follows from ext. Each change of v needs a new fit.
    pmax = (ext.p - cross.p) / (e.EI[at(ext.s)] * std::sin(ext.a + v) - e.EI[at(cross.s)] * std::sin(cross.a + v));
    p0 = ext.p - pmax * e.EI[at(ext.s)] * std::sin(ext.a + v);
  };
  auto curve = [&](double a, double ei) { return p0 + pmax * ei * std::sin(a + v); };
  fit();
  // The probe lies three samples from the angle extreme towards ext; with ext closer than that,
  // phase 0 is kept. Otherwise v moves 0.01 rad per try, at most 0.3 rad in all, and the last fit
  // is used even if the probe never passes.
  if (std::abs(ext.s - m) > 3) {
    const int q = std::clamp(ext.s > m ? m + 3 : m - 3, 1, OMIB_SAMPLE);
    const double limit = e.PE[at(m)] + 0.01;
    for (int moves = 0; moves < 30; ++moves) {
      const double probe = curve(e.DT[at(q)], e.EI[at(q)]);
      const bool accepted = back ? !(probe > limit) : !(probe < limit);
      if (accepted) break;
      v -= 0.01 * dir;
      fit();
    }
  }
  // Extension from the peak in steps of 0.01 rad, the mechanical power and
  // the field current following their slopes since the crossing.
  const double span = e.DT[at(m)] - e.DT[at(cross.s)];
  // Change per 0.01 rad: PM rising from 0.80 to 0.82 over 0.4 rad gives 0.0005 per step. The
  // factor dir reverses it for a back swing, which extends towards smaller angles.
  const double dpm = 0.01 * (e.PM[at(m)] - e.PM[at(cross.s)]) / span;
  const double de = 0.01 * (e.EI[at(m)] - e.EI[at(cross.s)]) / span;
  auto angle = [&](int p) { return e.DT[at(m)] + dir * 0.01 * p; };
  auto term = [&](int p) {
    const double pe = curve(angle(p), e.EI[at(m)] + dir * p * de);
    const double pm = e.PM[at(m)] + dir * p * dpm;
    return back ? pm - pe : pe - pm;
  };
  if (!(term(0) > 0.0) || !(term(1) > 0.0)) return;
  constexpr double kAreaCap = 150.0;
  constexpr int kMaxPoints = 1000000;  // a curve that never stops decelerating ends at the cap first
  double area = 0.0, final_angle = angle(1);
  for (int p = 1; p < kMaxPoints; ++p) {
    // Trapezoid over one 0.01 rad strip: terms 0.3 and 0.2 add 0.005 x 0.5 = 0.0025. Unless the
    // cap ends it, the sum runs to the last point that still decelerates, and final_angle lies one
    // step further.
    area += 0.005 * (term(p - 1) + term(p));
    final_angle = angle(p + 1);
    if (area > kAreaCap) {
      area = kAreaCap;
      break;
    }
    if (!(term(p + 1) > 0.0)) break;
  }
  const double d = back ? e.DT[1] - final_angle : final_angle - e.DT[1];
  // Travel counts from the first sample. An area of 0.3 over 1.5 rad gives 0.2, and with a scale
  // of 125 a word of 1000 becomes 25.
  const double mu = d > 0.0 ? area / d : 0.0;
  if (word > mu) word = mu * scale;
}

}  // namespace

void OMIB_FIT_MARGIN_FORWARD(int r, double scale) { fit_margin(r, scale, false); }
void OMIB_FIT_MARGIN_BACKWARD(int r, double scale) { fit_margin(r, scale, true); }

void OMIB_MARGINS() {
  const int nm = MACH_COUNT();
  MARGEM_COUNT = select_table(1, nm, NMARG, margin_key, [](int l, int k) {
    MARGEM_REC& e = MARGEM(l);
    const MAQ_REC& m = MAQ[k];
    e.Bus = m.Bus.main;
    e.Sub = m.Bus.sub;
    e.UnitGroup = m.UnitGroup;
    e.Island = OMIB(k).Island;
    e.MarginForward = OMIB(k).MarginForward;
    e.MarginBack = OMIB(k).MarginBack;
    e.BackSide = OMIB(k).BackSide;
  });
  for (int g = 1; g <= OMIB_GROUPS; ++g) {
    const int k = nm + g;
    MGROUP[static_cast<std::size_t>(g)].MarginForward = k <= OMIB_RECORD_COUNT() ? OMIB(k).MarginForward : OMIB_MARGIN_NONE;
    MGROUP[static_cast<std::size_t>(g)].MarginBack = k <= OMIB_RECORD_COUNT() ? OMIB(k).MarginBack : OMIB_MARGIN_NONE;
  }
  const int ni = std::min(OMIB_ISLAND_COUNT(), ISLAND_RECORD_COUNT());
  CMARGEM_COUNT = select_table(nm + OMIB_GROUPS + 1, nm + OMIB_GROUPS + ni, NMARG, margin_key, [](int l, int k) {
    MARGEM_REC& e = CMARGEM(l);
    e.Island = OMIB(k).Island;
    e.MarginForward = OMIB(k).MarginForward;
    e.MarginBack = OMIB(k).MarginBack;
    e.BackSide = OMIB(k).BackSide;
  });
}

void OMIB_DAMPING_SELECT() {
  const int nm = std::min(MACH_COUNT(), OMIB_RECORD_COUNT());
  DAMP_COUNT = select_table(
      1, nm, NDAMP,
      [](int k, double& key) {
        const OMIB_REC& r = OMIB(k);
        const int j = MAQ[k].Island;
        // The island tests guard the ISLAND access after them. With a smallest index of 0.2 in the
        // island, a machine at 0.35 enters and one at 0.4 does not. A low index means little decay
        // of the kinetic energy, so the weakest decay heads the table.
        if (j < 1 || j > ISLAND_RECORD_COUNT() || !(r.EnergyIndex < 2.0 * ISLAND(j).EnergyIndexMin)) return false;
        key = r.EnergyIndex;
        return true;
      },
      [](int l, int k) {
        DAMP_REC& e = DAMP(l);
        const MAQ_REC& m = MAQ[k];
        e.Bus = m.Bus.main;
        e.Sub = m.Bus.sub;
        e.UnitGroup = m.UnitGroup;
        e.Slot = k;
        e.EnergyIndex = OMIB(k).EnergyIndex;
      });
}

}  // namespace kelvora

namespace kelvora {

void OMIB_PRONY_FIT(int k, int d, int& status) {
  status = 0;
  const int s = OMIB_SAMPLE;
  const int ndim = std::max(s, 1000);
  constexpr int kModes = 100;
  std::vector<double> tm, val, freq, dmp, ampl, teta;
  try {
    tm.assign(static_cast<std::size_t>(ndim) + 1, 0.0);
    val.assign(static_cast<std::size_t>(ndim) + 1, 0.0);
    freq.assign(kModes + 1, 0.0);
    dmp.assign(kModes + 1, 0.0);
    ampl.assign(kModes + 1, 0.0);
    teta.assign(kModes + 1, 0.0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  int n = OMIB_START_SAMPLE <= 0 ? 0 : std::min(s, OMIB_SERIES_LENGTH);
  for (int i = 1; i <= n; ++i) {
    tm[static_cast<std::size_t>(i)] = TMOMIB[static_cast<std::size_t>(i)];
    val[static_cast<std::size_t>(i)] = OMIB(k).DT[static_cast<std::size_t>(i)];
  }
  if (n < 6) return;
  double t_ev = TDS_LAST_EVENT_TIME();
  if (tm[static_cast<std::size_t>(n)] - t_ev <= 8.0) return;
  int p = 0;
  double fit_error = 0.0;
  PRONY_CORE(50, n, ndim, tm.data() + 1, val.data() + 1, t_ev, freq.data() + 1, dmp.data() + 1, ampl.data() + 1,
             teta.data() + 1, kModes, p, fit_error, status);
  // A failed analysis (a swing with no window after the event among them)
  // goes to the assessment, which says so.
  if (status != 0) return;
  double a = 0.0;
  for (int i = 1; i <= p; ++i) a = std::max(a, ampl[static_cast<std::size_t>(i)]);
  // The floor keeps the ratio below defined when the amplitudes are all zero. The strongest mode
  // counts even outside the frequency band: 0.4 at 0.05 Hz and 0.2 at 1 Hz leave one mode with
  // ratio 0.5.
  a = std::max(a, 1e-8);
  std::array<double, 5> ps{};
  std::array<std::int32_t, 5> ind{};
  int q = 0;
  for (int i = 1; i <= p; ++i) {
    const double f = freq[static_cast<std::size_t>(i)];
    if (f < 0.1 || f > 3.0) continue;
    const double r = ampl[static_cast<std::size_t>(i)] / a;
    if (r > 0.001) {
      ++q;
      SORTED_INSERT_DESC(5, ps, r, ind, i);
    }
  }
  DAMP_REC& e = DAMP(d);
  // q counts the modes that passed while ps and ind hold five, so the copy stops at the smaller
  // number. AMPL receives the ratio to the strongest mode, not the amplitude itself.
  for (int j = 0; j < std::min(q, 5); ++j) {
    const auto i = static_cast<std::size_t>(ind[static_cast<std::size_t>(j)]);
    e.FREQ[static_cast<std::size_t>(j)] = freq[i];
    e.DAMP[static_cast<std::size_t>(j)] = dmp[i] * 6.283;
    e.AMPL[static_cast<std::size_t>(j)] = ps[static_cast<std::size_t>(j)];
    e.PHAS[static_cast<std::size_t>(j)] = teta[i];
  }
}

}  // namespace kelvora
