// The critical-group equivalent of every island: the machines that swing
// ahead (or behind) of their island's centre, taken together against the
// rest of the island over the whole run so far.

#include <algorithm>
#include <memory>
#include <vector>

#include "dynamics/models/machines/maq.h"
#include "dynamics/omib/omib.h"

namespace kelvora {

namespace {

struct Work {
  double mf = 0.0, mb = 0.0;
  int mode = 0, ne = 0;
  bool usable = false;
  std::unique_ptr<OMIB_REC> comib = std::make_unique<OMIB_REC>();
};

// Scratch kept between calls so that a refresh allocates nothing once the
// islands of the case have been seen.
std::vector<Work> work;
std::vector<int> crt;

}  // namespace

void ISLAND_CRITICAL_EQUIVALENT() {
  const int s = OMIB_SAMPLE;
  if (s < 1 || s > OMIB_SERIES_LENGTH) return;
  const int nm = MACH_COUNT();
  const int ni = std::min(OMIB_ISLAND_COUNT(), ISLAND_RECORD_COUNT());
  if (OMIB_RECORD_COUNT() < nm + OMIB_GROUPS + ni) OMIB_ENSURE_RECORDS(nm + OMIB_GROUPS + ni);
  if (static_cast<int>(work.size()) < ni + 1) work.resize(static_cast<std::size_t>(ni) + 1);
  crt.assign(static_cast<std::size_t>(nm) + 1, 0);
  const auto us = static_cast<std::size_t>(s);
  auto selected = [&](int k) { return k >= 1 && k <= ni && (OMIB_UNSTABLE || IS_TRUE(ISLAND(k).StepFlag)); };
  auto in_island = [&](int i) { return OMIB_MACHINE_IN_RUN(i) && selected(MAQ[i].Island); };

  for (int k = 1; k <= ni; ++k) {
    Work& w = work[static_cast<std::size_t>(k)];
    w.mf = w.mb = 0.0;
    w.mode = w.ne = 0;
  }
  // 1. Split by the sign of each machine's angle against the rest.
  for (int i = 1; i <= nm; ++i) {
    if (!in_island(i)) continue;
    Work& w = work[static_cast<std::size_t>(MAQ[i].Island)];
    (OMIB(i).DT[us] > 0.0 ? w.mf : w.mb) += MAQ[i].TwoH;
  }
  // 2. The lighter side is critical; ties and an empty positive side take
  // the non-positive one.
  for (int k = 1; k <= ni; ++k) {
    if (!selected(k)) continue;
    Work& w = work[static_cast<std::size_t>(k)];
    if (w.mb > w.mf && w.mf > 0.0) {
      w.mode = 0;
    } else {
      w.mode = 1;
      w.mf = w.mb;
    }
    const double mt = ISLAND(k).Mt, mc = w.mf, mn = mt - mc;
    OMIB_REC& c = *w.comib;
    c.M = mc + mn != 0.0 ? mc * mn / (mc + mn) : 0.0;
    for (std::size_t t = 1; t <= us; ++t) c.PM[t] = c.PE[t] = c.W[t] = c.DT[t] = c.EI[t] = 0.0;
  }
  // 3. Accumulate the critical machines, rebuilt from their equivalents.
  for (int i = 1; i <= nm; ++i) {
    if (!in_island(i)) continue;
    const int k = MAQ[i].Island;
    Work& w = work[static_cast<std::size_t>(k)];
    const OMIB_REC& m = OMIB(i);
    const double dt = m.DT[us];
    if (!((w.mode == 0 && dt > 0.0) || (w.mode == 1 && dt < 0.0))) continue;
    const ISLAND_REC& isl = ISLAND(k);
    const double mi = MAQ[i].TwoH, c = 1.0 - mi / isl.Mt;
    ++w.ne;
    crt[static_cast<std::size_t>(i)] = -1;
    OMIB_REC& e = *w.comib;
    for (std::size_t t = 1; t <= us; ++t) {
      e.PM[t] += m.PM[t];
      e.PE[t] += m.PE[t];
      e.W[t] += mi * (c * m.W[t] + isl.WCI[t]);
      e.DT[t] += mi * (c * m.DT[t] + isl.COI[t]);
      e.EI[t] += m.EI[t];
    }
  }
  // 4, 5. Reduce against the rest of the island and publish. An island
  // without a critical group or without a rest has no equivalent: it keeps
  // what it had.
  for (int k = 1; k <= ni; ++k) {
    if (!selected(k)) continue;
    Work& w = work[static_cast<std::size_t>(k)];
    ISLAND_REC& isl = ISLAND(k);
    const double mt = isl.Mt, mc = w.mf, mn = mt - mc;
    if (!(mc > 0.0) || !(mn > 0.0) || w.ne == 0) continue;
    OMIB_REC& e = *w.comib;
    for (std::size_t t = 1; t <= us; ++t) {
      e.W[t] = e.W[t] / mc - (isl.WCI[t] * mt - e.W[t]) / mn;
      e.DT[t] = e.DT[t] / mc - (isl.COI[t] * mt - e.DT[t]) / mn;
      e.EI[t] /= w.ne;
    }
    // Before the monitoring starts the island records have no extremes to
    // compare with: nothing is published.
    if (OMIB_START_SAMPLE < 1) continue;
    const int r = nm + OMIB_GROUPS + k;
    OMIB_REC& rec = OMIB(r);
    bool publish = OMIB_UNSTABLE;
    if (!OMIB_UNSTABLE) {
      if (e.DT[us] > rec.AngleMax) {
        rec.AngleMax = e.DT[us];
        rec.MaxSample = s - 1;
        publish = true;
      }
      if (e.DT[us] < rec.AngleMin) {
        rec.AngleMin = e.DT[us];
        rec.MinSample = s - 1;
        publish = true;
      }
    }
    if (!publish) continue;
    for (std::size_t t = 1; t <= us; ++t) {
      rec.PE[t] = e.PE[t];
      rec.PM[t] = e.PM[t];
      rec.W[t] = e.W[t];
      rec.DT[t] = e.DT[t];
      rec.EI[t] = e.EI[t];
    }
    rec.M = e.M;
    rec.Island = k;
    isl.Mc = mc;
    isl.Mode = w.mode;
    for (int i = 1; i <= nm; ++i) {
      if (MAQ[i].Island == k) OMIB(i).Critical = crt[static_cast<std::size_t>(i)] != 0 ? L_TRUE : L_FALSE;
    }
  }
}

}  // namespace kelvora

namespace kelvora {

void OMIB_ISLAND_EQUIVALENTS() {
  const int n = std::clamp(OMIB_SAMPLE, 0, OMIB_SERIES_LENGTH);
  const int nm = MACH_COUNT();
  const int ni = std::min(OMIB_ISLAND_COUNT(), ISLAND_RECORD_COUNT());
  if (OMIB_RECORD_COUNT() < nm + OMIB_GROUPS + ni) return;
  const auto un = static_cast<std::size_t>(n);
  std::vector<int> count(static_cast<std::size_t>(ni) + 1, 0);
  std::vector<std::vector<double>> ei(static_cast<std::size_t>(ni) + 1);
  for (int j = 1; j <= ni; ++j) {
    if (!(ISLAND(j).Mc > 0.0)) continue;
    OMIB_REC& r = OMIB(nm + OMIB_GROUPS + j);
    r.PE.fill(0.0);
    r.PM.fill(0.0);
    r.W.fill(0.0);
    r.DT.fill(0.0);
    ei[static_cast<std::size_t>(j)].assign(un + 1, 0.0);
  }
  for (int i = 1; i <= nm; ++i) {
    const int j = MAQ[i].Island;
    if (!IS_TRUE(OMIB(i).Critical) || j < 1 || j > ni || !(ISLAND(j).Mc > 0.0)) continue;
    const ISLAND_REC& isl = ISLAND(j);
    const OMIB_REC& m = OMIB(i);
    const double mi = MAQ[i].TwoH, rho = 1.0 - mi / isl.Mt;
    OMIB_REC& r = OMIB(nm + OMIB_GROUPS + j);
    auto& sum = ei[static_cast<std::size_t>(j)];
    ++count[static_cast<std::size_t>(j)];
    for (std::size_t t = 1; t <= un; ++t) {
      r.PM[t] += m.PM[t];
      r.PE[t] += m.PE[t];
      r.W[t] += mi * (rho * m.W[t] + isl.WCI[t]);
      r.DT[t] += mi * (rho * m.DT[t] + isl.COI[t]);
      sum[t] += m.EI[t];
    }
  }
  for (int j = 1; j <= ni; ++j) {
    const int c = count[static_cast<std::size_t>(j)];
    const ISLAND_REC& isl = ISLAND(j);
    const double mt = isl.Mt, mc = isl.Mc, mn = mt - mc;
    if (c == 0 || !(mn > 0.0)) continue;
    OMIB_REC& r = OMIB(nm + OMIB_GROUPS + j);
    const auto& sum = ei[static_cast<std::size_t>(j)];
    for (std::size_t t = 1; t <= un; ++t) {
      r.W[t] = r.W[t] / mc - (mt * isl.WCI[t] - r.W[t]) / mn;
      r.DT[t] = r.DT[t] / mc - (mt * isl.COI[t] - r.DT[t]) / mn;
      r.EI[t] = sum[t] / c;
    }
  }
}

}  // namespace kelvora
