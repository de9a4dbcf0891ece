// The per-step evaluation of the one-machine equivalents: island sums,
// energies and the smoothed dot product that decides angular instability,
// the equivalents of every machine and generation group, their swing
// extremes and their instability margins.

#include <algorithm>
#include <cmath>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/case_base.h"

namespace kelvora {

namespace {

constexpr double kHalfPi = 1.570796326795;
// OMIB_ENERGY_UPDATE and the two margin functions write the same factor with fewer digits, so a
// change has to reach all of them.
constexpr double kHalfOmega = 188.4955592154;
constexpr double kDotLag = 0.5;          // s, lag of the dot product
constexpr double kUnstableDot = -0.5;    // smoothed dot product that declares instability
constexpr double kEarlyWindowEnd = 10.0; // s

std::array<int, 7> ngrp{};
std::array<double, 7> grpei{};

double speed_of(const MAQ_REC& m) { return TDS_YN()[m.AnglePos - 1]; }
double angle_of(const MAQ_REC& m) { return TDS_YN()[m.AnglePos]; }
std::size_t idx(int s) { return static_cast<std::size_t>(s); }

int island_in(const MAQ_REC& m, int ni) { return m.Island >= 1 && m.Island <= ni ? m.Island : 0; }

int bus_group(const MAQ_REC& m) {
  const int g = m.BusIndex >= 1 && m.BusIndex <= BUS_COUNT() ? BUS_GET_GROUP(m.BusIndex) : 0;
  return g >= 1 && g <= 4 ? g : 0;
}

}  // namespace

// mt times the island mean is the island total; less the group's sum and divided by mn it gives
// the mean of the rest. With mt 10, mc 2, sw 2.04 and WCI 1.004 the group runs at 1.02, the rest
// at (10.04 - 2.04) / 8 = 1, and W is 0.02. The island's sums for this sample must be complete.
void OMIB_EQUIVALENT_FORM(int k, int j, double mc, double sw, double sd, double pe, double pm, double ei) {
  OMIB_REC& r = OMIB(k);
  const ISLAND_REC& isl = ISLAND(j);
  const auto s = idx(OMIB_SAMPLE);
  const double mt = isl.Mt, mn = mt - mc;
  // A group of no inertia in an island of none has no equivalent inertia.
  r.M = mc + mn != 0.0 ? mc * mn / (mc + mn) : 0.0;
  r.Island = j;
  // The group holds the whole island: there is no rest to swing against, so speed and angle are
  // zero and the powers go in unreduced.
  if (mt <= mc) {
    r.W[s] = 0.0;
    r.DT[s] = 0.0;
    r.PE[s] = pe;
    r.PM[s] = pm;
    r.EI[s] = 1.0;
    return;
  }
  r.W[s] = sw / mc - (mt * isl.WCI[s] - sw) / mn;
  r.DT[s] = sd / mc - (mt * isl.COI[s] - sd) / mn;
  r.PE[s] = r.M * (pe / mc - (isl.PE[s] - pe) / mn);
  r.PM[s] = r.M * (pm / mc - (isl.PM[s] - pm) / mn);
  r.EI[s] = ei;
}

void OMIB_ENERGY_UPDATE(int k, int j, double h) {
  OMIB_REC& r = OMIB(k);
  const int s = OMIB_SAMPLE;
  const auto si = idx(s);
  r.Vke = 188.5 * r.M * r.W[si] * r.W[si];
  // Until monitoring starts, each call sets a fresh baseline, with the lagged values equal to
  // their inputs so that they begin without a transient.
  if (OMIB_START_SAMPLE == 0) {
    const double q = (1.0 + r.W[si]) * (1.0 + r.W[si]);
    ISLAND_REC& isl = ISLAND(j);
    if (q > isl.SpeedSqMax) isl.SpeedSqMax = q;
    r.SpeedSq = q;
    r.Vpe = 0.5 * (r.PM[si] - r.PE[si]) * (r.DT[si] - r.DT[1]);
    r.Vpef = r.Vpe;
    r.Vkef = r.Vke;
    return;
  }
  const auto sp = idx(std::max(s - 1, 1));
  // Trapezoid of the accelerating power over the angle step: powers of 0.2 and 0.4 over 0.1 rad
  // lower Vpe by 0.03.
  r.Vpe -= 0.5 * (r.PM[si] - r.PE[si] + r.PM[sp] - r.PE[sp]) * (r.DT[si] - r.DT[sp]);
  // Implicit first-order lag: with h 0.01 the lagged value closes 1/101 of the gap, and h 0 leaves
  // it unchanged.
  r.Vpef = (h * r.Vpe + r.Vpef) / (h + 1.0);
  r.Vkef = (h * r.Vke + r.Vkef) / (h + 1.0);
}

void OMIB_DECAY_WATCH(int k, int j, double t) {
  if (OMIB_START_SAMPLE == 0) return;
  OMIB_REC& r = OMIB(k);
  if (t < kEarlyWindowEnd) {
    r.VkeMax = std::max(r.VkeMax, r.Vke);
    return;
  }
  // OMIB_STEP clears the flag after the machine loop of the first step from 10 s on, so the index
  // is taken once. A peak of 0.5 and a lagged energy of 0.1 give 0.8; a peak too small to divide
  // by counts as fully decayed.
  if (!OMIB_EARLY_WINDOW) return;
  r.EnergyIndex = r.VkeMax > 1e-7 ? (r.VkeMax - r.Vkef) / r.VkeMax : 1.0;
  ISLAND_REC& isl = ISLAND(j);
  if (isl.EnergyIndexMin > r.EnergyIndex) isl.EnergyIndexMin = r.EnergyIndex;
}

void OMIB_GROUP_POWER_SHARE(int k, int q, int j, bool which, double& acc) {
  const ISLAND_REC& isl = ISLAND(j);
  const double mt = isl.Mt;
  // An island without inertia has no share to give.
  if (!(mt > 0.0)) return;
  // Solves M = mc (mt - mc) / mt for the lighter group. With mt 10 and M 1.6, d is 36 and mc is
  // (10 - 6) / 2 = 2, a share of 0.2. The floor catches rounding when both groups weigh the same.
  const double d = std::max((mt - 4.0 * OMIB(k).M) * mt, 0.0);
  const double mc = (mt - std::sqrt(d)) / 2.0;
  const auto qi = idx(q);
  acc += (which ? isl.PM[qi] : isl.PE[qi]) * mc / mt;
}

namespace {

// Margins of record k and the side that governs. A record whose equivalent
// inertia is zero (a group holding its whole island) has no swing to measure:
// its scale is taken as zero.
void margins(int k, double mc) {
  const double m = OMIB(k).M;
  const double scale = m != 0.0 ? SYSTEM_MVA_BASE * mc / m : 0.0;
  OMIB_MARGIN_FORWARD(k, scale);
  OMIB_MARGIN_BACKWARD(k, scale);
  OMIB_PICK_MARGIN_SIDE(k);
}

void wrap_series(int records) {
  constexpr int shift = OMIB_SERIES_LENGTH - OMIB_WRAP_KEEP;
  // Samples 2901..3000 move to 1..100; the ranges do not overlap, so copying in place works.
  // OMIB_STEP carries on at sample 100, which is above 1, so the first-sample setup does not run
  // again.
  for (int n = 1; n <= OMIB_WRAP_KEEP; ++n) TMOMIB[idx(n)] = TMOMIB[idx(n + shift)];
  for (int k = 1; k <= records; ++k) {
    OMIB_REC& r = OMIB(k);
    for (OmibSeries* a : {&r.PE, &r.PM, &r.W, &r.DT, &r.EI}) {
      std::copy(a->begin() + shift + 1, a->end(), a->begin() + 1);
    }
  }
}

}  // namespace

void OMIB_Z_UPDATE(int i) {
  const MAQ_REC& m = MAQ[i];
  const int b = m.BusIndex;
  if (b < 1 || b > TDS.nb || m.CurrentPos < 1 || m.CurrentPos + 1 > TDS.n) return;
  const auto& y = TDS_YN();
  const auto& y1 = TDS_YN_1();
  double x1 = 0.0, yy1 = 0.0, x0 = 0.0, yy0 = 0.0;
  ROTATE_BY_ANGLE(y[m.AnglePos], y[m.CurrentPos], y[m.CurrentPos + 1], x1, yy1);
  ROTATE_BY_ANGLE(y1[m.AnglePos], y1[m.CurrentPos], y1[m.CurrentPos + 1], x0, yy0);
  const double di = std::hypot(x1 - x0, yy1 - yy0);
  const auto& v = TDS_VN();
  const auto& v1 = TDS_VN_1();
  const double dv = std::hypot(v[2 * b - 1] - v1[2 * b - 1], v[2 * b] - v1[2 * b]);
  if (di <= 0.01) return;
  const double z = dv / (di * m.Scale);
  if (!(z > 0.0)) return;
  OMIB_REC& r = OMIB(i);
  if (r.ZCount == 0) {
    r.ZCount = 1;
    r.Z = z;
    r.SigZ2 = 0.0;
    return;
  }
  const double n = r.ZCount;
  // Rebuilds the sum of squares from the old mean and variance, so it has to come before Z
  // changes. Z 0.2 with variance 0 after one sample and a new z of 0.4 give 0.20, then mean 0.3
  // and variance 0.20 / 2 - 0.09 = 0.01.
  const double sum2 = z * z + (r.Z * r.Z + r.SigZ2) * n;
  r.Z = (r.Z * n + z) / (n + 1.0);
  ++r.ZCount;
  r.SigZ2 = sum2 / r.ZCount - r.Z * r.Z;
}

void OMIB_PICK_MARGIN_SIDE(int k) {
  OMIB_REC& r = OMIB(k);
  r.BackSide = r.MarginBack <= r.MarginForward ? L_TRUE : L_FALSE;
}

void OMIB_TRACK_EXTREMES(int r_index) {
  OMIB_REC& r = OMIB(r_index);
  const int s = OMIB_SAMPLE;
  if (s < 2) return;
  const double dt = r.DT[idx(s)], prev = r.DT[idx(s - 1)], first = r.DT[1];
  const int k0 = OMIB_START_SAMPLE;
  if (dt > r.AngleMax) {
    r.AngleMax = dt;
  } else if (prev == r.AngleMax && s > k0 + 3 && dt - first > 0.3) {
    // The angle has turned: the previous sample is the stored maximum and this one did not exceed
    // it. Exact comparison works because AngleMax was copied from that sample. With 1.1 rad at
    // sample 41 and 1.05 at 42, sample 41 is recorded. A swing still climbing raises only
    // AngleMax.
    r.MaxSample = s - 1;
  }
  if (dt < r.AngleMin) {
    r.AngleMin = dt;
  } else if (prev == r.AngleMin && s > k0 + 3 && dt - first < -0.3) {
    r.MinSample = s - 1;
  }
}

void OMIB_MARGIN_FORWARD(int r_index, double scale) {
  OMIB_REC& r = OMIB(r_index);
  const int s = OMIB_SAMPLE;
  if (s < 2) return;
  const auto si = idx(s);
  // Only a record still accelerating away, more than 0.5 rad from its first angle, gets a run-away
  // margin. A word already at or below zero is kept, so the first one found stands.
  if (!(r.PM[si] > r.PE[si]) || !(r.DT[si] > r.DT[si - 1]) || !(r.DT[si] - r.DT[1] > 0.5) || !(r.MarginForward > 0.0))
    return;
  for (int k = s; k >= std::max(OMIB_START_SAMPLE + 1, 2); --k) {
    const auto ki = idx(k);
    if (r.DT[ki] > r.DT[1] && r.PE[ki - 1] > r.PM[ki - 1] && r.PM[ki] > r.PE[ki]) {
      // Kinetic energy left at the latest change from deceleration to acceleration, entered as a
      // negative margin. M 1.6, W 0.01 and 1.5 rad of travel give q of about -0.0201, and a scale
      // of 125 makes the margin -2.5.
      const double e = -188.49555 * r.M * r.W[ki] * r.W[ki];
      const double q = e / (r.DT[ki] - r.DT[1]);
      r.MarginForward = q > 0.0 ? OMIB_MARGIN_RUNAWAY_FORWARD : scale * q;
      return;
    }
  }
  r.MarginForward = OMIB_MARGIN_RUNAWAY_FORWARD;
}

// Mirror of OMIB_MARGIN_FORWARD with PM and PE swapped. The travel is negative here, so its
// absolute value keeps the margin negative, and a different run-away word tells the two directions
// apart.
void OMIB_MARGIN_BACKWARD(int r_index, double scale) {
  OMIB_REC& r = OMIB(r_index);
  const int s = OMIB_SAMPLE;
  if (s < 2) return;
  const auto si = idx(s);
  if (!(r.PE[si] > r.PM[si]) || !(r.DT[si] < r.DT[si - 1]) || !(r.DT[si] - r.DT[1] < -0.5) || !(r.MarginBack > 0.0))
    return;
  for (int k = s; k >= std::max(OMIB_START_SAMPLE + 1, 2); --k) {
    const auto ki = idx(k);
    if (r.DT[ki] < r.DT[1] && r.PM[ki - 1] > r.PE[ki - 1] && r.PE[ki] > r.PM[ki]) {
      const double q = -188.49555 * r.M * r.W[ki] * r.W[ki] / std::abs(r.DT[ki] - r.DT[1]);
      r.MarginBack = q > 0.0 ? OMIB_MARGIN_RUNAWAY_BACK : scale * q;
      return;
    }
  }
  r.MarginBack = OMIB_MARGIN_RUNAWAY_BACK;
}

// Each stage reads what earlier ones wrote at the same sample: island sums, energies and the
// instability test, machine equivalents, group equivalents, then margins or the island refresh.
// WCI and Mt must already be filled, as this function only reads them.
void OMIB_STEP(bool& unstable, bool real_step) {
  const double h = TDS_INTEG.h;
  const double t = TDS_TIME;
  if (OMIB_SAMPLE < 1) {
    unstable = OMIB_UNSTABLE;
    return;
  }
  const int nm = MACH_COUNT();
  const int ni = std::min(OMIB_ISLAND_COUNT(), ISLAND_RECORD_COUNT());
  const int records = nm + OMIB_GROUPS + ni;
  if (OMIB_SAMPLE >= OMIB_SERIES_LENGTH) {
    wrap_series(std::min(records, OMIB_RECORD_COUNT()));
    OMIB_SAMPLE = OMIB_WRAP_KEEP;
  }
  const int s = OMIB_SAMPLE;
  const auto si = idx(s);
  const bool first = s <= 1;

  // 3. First sample of the run.
  if (first) {
    OMIB_ENSURE_RECORDS(records);
    OMIB_START_SAMPLE = 0;
    OMIB_EARLY_WINDOW = true;
    for (int j = 1; j <= ISLAND_RECORD_COUNT(); ++j) {
      ISLAND_REC& r = ISLAND(j);
      r.Vke = r.VkePrev = r.VkeOld = r.Vpe = r.DotF = r.Mc = 0.0;
      r.EnergyIndexMin = 100.0;
    }
    for (int k = 1; k <= OMIB_RECORD_COUNT(); ++k) {
      OMIB_REC& r = OMIB(k);
      r.Z = r.SigZ2 = r.Vkef = r.VkeMax = r.AngleMax = r.AngleMin = 0.0;
      r.EnergyIndex = 1.0;
      r.ZCount = 0;
      r.Critical = L_FALSE;
    }
    for (int g = 1; g <= 7; ++g) MGROUP[idx(g)].M = 0.0;
    for (int i = 1; i <= nm; ++i) {
      const MAQ_REC& m = MAQ[i];
      const int g = OMIB_MACHINE_IN_RUN(i) ? bus_group(m) : 0;
      if (g == 0) continue;
      MGROUP[idx(g)].M += m.TwoH;
      MGROUP[idx(g)].Island = m.Island;
    }
    MGROUP[4].M = MGROUP[1].M + MGROUP[2].M;
    MGROUP[5].M = MGROUP[1].M + MGROUP[3].M;
    MGROUP[6].M = MGROUP[2].M + MGROUP[3].M;
    MGROUP[4].Island = MGROUP[5].Island = MGROUP[1].Island;
    MGROUP[6].Island = MGROUP[2].Island;
  }

  // 4. Per-call island reset.
  for (int j = 1; j <= ISLAND_RECORD_COUNT(); ++j) ISLAND(j).Accel = 0.0;
  for (int j = 1; j <= ni; ++j) {
    ISLAND_REC& r = ISLAND(j);
    r.COI[si] = r.PE[si] = r.PM[si] = 0.0;
    r.VkeOld = r.VkePrev;
    r.VkePrev = r.Vke;
    r.Vke = 0.0;
    r.StepFlag = L_FALSE;
  }

  // 5. Island sums and the centre-of-inertia angle.
  for (int i = 1; i <= nm; ++i) {
    MAQ_REC& m = MAQ[i];
    const int j = island_in(m, ni);
    if (!OMIB_MACHINE_IN_RUN(i) || j == 0) continue;
    ISLAND_REC& r = ISLAND(j);
    // A machine with mechanical power of 0.01 or less stays out of the island's power sums but
    // still counts in its centre, kinetic energy and acceleration.
    if (m.Pm > 0.01) {
      r.PE[si] += m.Pe;
      r.PM[si] += m.Pm;
    }
    r.COI[si] += m.TwoH * (angle_of(m) + kHalfPi);
    const double dw = speed_of(m) - r.WCI[si];
    r.Vke += m.TwoH * dw * dw;
    m.Pacc = m.Pm - m.Pe;
    r.Accel += m.Pacc;
  }
  for (int j = 1; j <= ni; ++j) {
    ISLAND_REC& r = ISLAND(j);
    if (IS_TRUE(r.InfBus) || r.Mt == 0.0) {
      r.Accel = 0.0;
      r.COI[si] = 0.0;
    } else {
      r.Accel /= r.Mt;
      r.COI[si] /= r.Mt;
    }
    r.Dot = 0.0;
  }
  if (first) {
    for (int i = 1; i <= nm; ++i) {
      MAQ_REC& m = MAQ[i];
      const int j = island_in(m, ni);
      // Step 6 measures angles from the island's centre, so the reference gives up the centre
      // angle of the first sample. A second pass would subtract it again.
      if (OMIB_MACHINE_IN_RUN(i) && j != 0) m.DeltaRef -= ISLAND(j).COI[si];
    }
  }

  // 6. Potential energy and the dot product of angle deviations and
  // relative accelerating powers.
  for (int i = 1; i <= nm; ++i) {
    MAQ_REC& m = MAQ[i];
    const int j = island_in(m, ni);
    if (!OMIB_MACHINE_IN_RUN(i) || j == 0) continue;
    ISLAND_REC& r = ISLAND(j);
    const double pr_old = m.OmibWork;
    m.OmibWork = m.Pacc - m.TwoH * r.Accel;
    // The old power was saved before being overwritten, for the trapezoid. Relative powers add up
    // to zero over an island whose Accel is the mean, so movement common to its machines cancels
    // and the angles need no centre subtracted.
    if (real_step) r.Vpe -= (pr_old + m.OmibWork) * 0.5 * (TDS_YN()[m.AnglePos] - TDS_YN_1()[m.AnglePos]);
    // Positive while the powers pull the machines back: 0.8 rad ahead with a relative power of
    // -0.5 adds 0.4, with 0.7 it takes off 0.56.
    r.Dot -= ((angle_of(m) + kHalfPi - r.COI[si]) - m.DeltaRef) * m.OmibWork;
  }

  // 7. Kinetic energy; the total energy at a minimum of the kinetic energy.
  bool new_maximum = false;
  for (int j = 1; j <= ni; ++j) {
    ISLAND_REC& r = ISLAND(j);
    r.Vke *= kHalfOmega;
    // The previous call was a minimum if its kinetic energy lies below both neighbours. That shows
    // only one call later, so e is the total energy at this step.
    if (real_step && r.VkePrev < r.Vke && r.VkePrev < r.VkeOld) {
      const double e = r.Vke + r.Vpe;
      if (OMIB_START_SAMPLE != 0 && e > r.EnergyMax && e > 0.001) {
        r.EnergyMax = e;
        r.StepFlag = L_TRUE;
        new_maximum = true;
      }
    }
  }

  // 8. The smoothed dot product and the instability test.
  bool instability_step = false;
  if (s == 1) {
    for (int j = 1; j <= ni; ++j) ISLAND(j).DotF = ISLAND(j).Dot;
  }
  if (real_step) {
    for (int j = 1; j <= ni; ++j) {
      ISLAND_REC& r = ISLAND(j);
      // A 0.01 s step moves DotF 1/51 of the way to Dot. From 0, with Dot held at -2, it passes
      // -0.5 at the 15th step, so a brief dip does not declare instability.
      r.DotF = (r.Dot * h + r.DotF * kDotLag) / (h + kDotLag);
      if (r.DotF < kUnstableDot && !OMIB_UNSTABLE) {
        // The flag stays set for the later steps, so instability_step is true only in the call
        // that sets it, and from here on swing extremes and impedances are no longer updated.
        OMIB_UNSTABLE = true;
        instability_step = true;
      }
    }
  }

  // 9, 10. The machines' equivalents.
  TMOMIB[si] = t;
  for (int i = 1; i <= nm; ++i) {
    const MAQ_REC& m = MAQ[i];
    const int j = island_in(m, ni);
    if (!OMIB_MACHINE_IN_RUN(i) || j == 0) continue;
    const double w = speed_of(m), d = angle_of(m) + kHalfPi;
    OMIB_EQUIVALENT_FORM(i, j, m.TwoH, m.TwoH * w, m.TwoH * d, m.Pe, m.Pm, m.Ifd);
    OMIB_ENERGY_UPDATE(i, j, h);
    OMIB_DECAY_WATCH(i, j, t);
    if (real_step && !OMIB_UNSTABLE) {
      OMIB_Z_UPDATE(i);
      if (OMIB_START_SAMPLE != 0) OMIB_TRACK_EXTREMES(i);
    }
  }
  if (t >= kEarlyWindowEnd && OMIB_EARLY_WINDOW) OMIB_EARLY_WINDOW = false;

  // 12. Generation groups and their unions.
  for (int g = 1; g <= 7; ++g) {
    MGROUP_REC& gr = MGROUP[idx(g)];
    gr.Pe = gr.Pm = gr.MW = gr.MDelta = gr.Mva = 0.0;
  }
  ngrp.fill(0);
  grpei.fill(0.0);
  for (int i = 1; i <= nm; ++i) {
    const MAQ_REC& m = MAQ[i];
    const int g = OMIB_MACHINE_IN_RUN(i) ? bus_group(m) : 0;
    if (g == 0) continue;
    MGROUP_REC& gr = MGROUP[idx(g)];
    ++ngrp[idx(g)];
    gr.MW += m.TwoH * speed_of(m);
    gr.MDelta += m.TwoH * (angle_of(m) + kHalfPi);
    gr.Pe += m.Pe;
    gr.Pm += m.Pm;
    gr.Mva += m.MvaBase;
    grpei[idx(g)] += m.Ifd;
  }
  for (int g = 1; g <= 3; ++g) {
    if (ngrp[idx(g)] > 0) MGROUP[idx(g)].Ei = grpei[idx(g)] / ngrp[idx(g)];
  }
  constexpr int unions[3][3] = {{4, 1, 2}, {5, 1, 3}, {6, 2, 3}};
  for (const auto& u : unions) {
    MGROUP_REC& gr = MGROUP[idx(u[0])];
    const MGROUP_REC &a = MGROUP[idx(u[1])], &b = MGROUP[idx(u[2])];
    gr.Pe = a.Pe + b.Pe;
    gr.Pm = a.Pm + b.Pm;
    gr.MW = a.MW + b.MW;
    gr.MDelta = a.MDelta + b.MDelta;
    gr.Mva = a.Mva + b.Mva;
    // Mean over the machines of both groups, not of the two means: a sum of 6 from three machines
    // and 4 from one gives 10 / 4 = 2.5, not 3.
    const int n = ngrp[idx(u[1])] + ngrp[idx(u[2])];
    if (n > 0) gr.Ei = (grpei[idx(u[1])] + grpei[idx(u[2])]) / n;
  }
  for (int g = 1; g <= OMIB_GROUPS; ++g) {
    const MGROUP_REC& gr = MGROUP[idx(g)];
    const int j = gr.Island;
    if (!(gr.M > 0.0) || j < 1 || j > ni) continue;
    OMIB_EQUIVALENT_FORM(nm + g, j, gr.M, gr.MW, gr.MDelta, gr.Pe, gr.Pm, gr.Ei);
    OMIB_ENERGY_UPDATE(nm + g, j, h);
    if (real_step && OMIB_START_SAMPLE != 0 && !OMIB_UNSTABLE) OMIB_TRACK_EXTREMES(nm + g);
  }

  // 13. The instability step: margins of every equivalent.
  if (instability_step) {
    for (int i = 1; i <= nm; ++i) {
      const MAQ_REC& m = MAQ[i];
      const int j = island_in(m, ni);
      if (!OMIB_MACHINE_IN_RUN(i) || j == 0) continue;
      margins(i, m.TwoH);
      if (t < kEarlyWindowEnd) {
        OMIB_REC& r = OMIB(i);
        // Instability before 10 s comes ahead of the evaluation in OMIB_DECAY_WATCH, so the index
        // is taken here. A tiny peak gives 1000, above the starting 100 of EnergyIndexMin, and
        // cannot become the island's smallest.
        r.EnergyIndex = r.VkeMax > 0.0001 ? (r.VkeMax - r.Vkef) / r.VkeMax : 1000.0;
        ISLAND_REC& isl = ISLAND(j);
        if (r.EnergyIndex < isl.EnergyIndexMin) isl.EnergyIndexMin = r.EnergyIndex;
      }
    }
    for (int g = 1; g <= OMIB_GROUPS; ++g) margins(nm + g, MGROUP[idx(g)].M);
    // With OMIB_UNSTABLE set this covers every island rather than the flagged ones, and stores Mc.
    // The margins below read the series and the Mc it publishes, so they follow it.
    ISLAND_CRITICAL_EQUIVALENT();
    for (int j = 1; j <= ni; ++j) {
      if (ISLAND(j).Mc > 0.0) margins(nm + OMIB_GROUPS + j, ISLAND(j).Mc);
    }
  } else if (real_step) {
    // 14. Refresh of the island equivalents at a new energy maximum, and the
    // start of the monitoring at the first real step.
    if (new_maximum) {
      ISLAND_CRITICAL_EQUIVALENT();
      for (int j = 1; j <= ni; ++j) {
        // Mc may remain from an earlier refresh, so StepFlag limits the energy update to islands
        // with a new maximum at this step.
        if (ISLAND(j).Mc > 0.0 && IS_TRUE(ISLAND(j).StepFlag)) OMIB_ENERGY_UPDATE(nm + OMIB_GROUPS + j, j, h);
      }
    }
    if (OMIB_START_SAMPLE == 0) {
      // Monitoring counts from the next sample. This step's angle becomes both extremes, so
      // excursions start at zero, and a sample number of 0 means no swing has been recorded.
      OMIB_START_SAMPLE = s + 1;
      for (int k = 1; k <= std::min(records, OMIB_RECORD_COUNT()); ++k) {
        OMIB_REC& r = OMIB(k);
        r.AngleMax = r.AngleMin = r.DT[si];
        r.MaxSample = r.MinSample = 0;
        r.MarginForward = r.MarginBack = OMIB_MARGIN_NONE;
      }
    }
  }
  unstable = OMIB_UNSTABLE;
}

// ---------------------------------------------------------------- machine side

double OMIB_MACHINE_CHANNEL(int slot, int k) {
  switch (k) {
    case 20: return OMIB_GET_THETA(slot);
    case 21: return OMIB_GET_SPEED(slot);
    case 22: return OMIB_GET_PM(slot);
    case 23: return OMIB_GET_PE(slot);
    case 24: return OMIB_GET_VKE(slot);
    case 25: return OMIB_GET_VPE(slot);
    case 26: return OMIB_GET_VKE(slot) + OMIB_GET_VPE(slot) - OMIB_GET_VT_OFFSET(slot);
    case 27: return OMIB_GET_VKEF(slot);
    // Rounding in the running variance can leave it slightly negative, which the square root must
    // not see.
    case 28: return std::sqrt(std::max(OMIB_GET_SIGZ_SQ(slot), 0.0));
    case 29: return OMIB_GET_Z(slot);
    case 30: return OMIB_GET_EI(slot);
    default: return 0.0;
  }
}

void OMIB_INSTALL() {
  // Runs during static initialisation through the constant below, so it hands over function
  // addresses only and must not depend on a loaded case.
  MachIslandOps ops;
  ops.speed = ISLAND_GET_COI_SPEED;
  ops.angle = ISLAND_GET_COI_ANGLE;
  MACH_ISLAND_INSTALL(ops);
  MACH_OMIB_INSTALL(OMIB_MACHINE_CHANNEL);
}

namespace {
// The run loop calls into this file, so it is always linked and installs the
// island frame before any run.
const bool installed = (OMIB_INSTALL(), true);
}  // namespace

}  // namespace kelvora
