// After the run: the excursion threshold of the equivalents and the margin
// and damping tables handed to the contingency assessment.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/sort.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/omib/omib.h"

namespace kelvora {

namespace {

double excursion(int k) { return OMIB(k).AngleMax - OMIB(k).AngleMin; }

// Fills up to NMARG entries from the eligible records, smallest key first;
// returns the count.
template <typename Key, typename Fill>
int select_table(int first, int last, int capacity, Key key, Fill fill) {
  if (capacity < 1) return 0;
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
  if (k > OMIB_RECORD_COUNT()) return false;
  const OMIB_REC& r = OMIB(k);
  if (excursion(k) < OMIB_EXCURSION_MIN) return false;
  if (!(r.MarginForward < OMIB_MARGIN_NONE) && !(r.MarginBack < OMIB_MARGIN_NONE)) return false;
  key = r.MarginBack < r.MarginForward ? r.MarginBack : r.MarginForward;
  return true;
}

}  // namespace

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
    const double v = std::max(q * sum2 - sum * sum, 0.0);
    const double sd = std::sqrt(v / (static_cast<double>(q) * (q - 1)));
    OMIB_EXCURSION_MIN = std::min(mean - 0.001 - 1.5 * sd, 1.8);
  } else {
    OMIB_EXCURSION_MIN = q == 1 ? -0.0001 : OMIB_MARGIN_NONE;
  }
  // The margins of the swings that stayed in step, fitted after the run,
  // are not in this build: the records keep the margins of the run-away.
}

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
