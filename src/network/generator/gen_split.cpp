// The marking of parallel step-up transformers whose impedance the units
// already carry. (The units following their buses through a split or merge
// are case edits: files/case_edit/.)

#include <cmath>

#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_internal.h"
#include "network/topology/netadj.h"

namespace kelvora {

using gen_detail::same_stepup;
using gen_detail::walk_chain;

namespace {

bool is_stepup_kind(int kind) { return kind == 1 || kind == 2 || kind == 5; }

}  // namespace

namespace gen_detail {

// True when the units of bus i carry one common step-up impedance: the first
// unit's RT or XT is non-zero and every other unit lies within 0.0001 of it.
bool same_stepup(int i) {
  const int first = GEN[i].LIST;
  if (first < 1) return false;
  const GENUNIT_REC& f = GENUNIT[first];
  if (f.RT == 0.0 && f.XT == 0.0) return false;
  bool same = true;
  walk_chain(i, [&](int u) {
    if (std::abs(GENUNIT[u].RT - f.RT) > 0.0001 || std::abs(GENUNIT[u].XT - f.XT) > 0.0001) {
      same = false;
      return false;
    }
    return true;
  });
  return same;
}

}  // namespace gen_detail

void GEN_MARK_PARALLEL_STEPUP(const EXTNUM& bus) {
  const int i = BUS_FIND_INDEX(bus);
  if (i < 1 || !gen_detail::bus_ok(i) || GEN[i].LIST < 1) return;
  const int entries = NET_BUS_ELEMENT_COUNT(i);
  if (entries < 2 || !same_stepup(i)) return;

  const int b1 = NET_BUS_NTH_BRANCH(i, 1);
  if (b1 < 1 || b1 > BRANCH.capacity() || !is_stepup_kind(BRANCH[b1].KIND)) return;
  const EXTNUM far = EXTNUM_EQUAL(BRANCH[b1].FROMBUS, bus) ? BRANCH[b1].TOBUS : BRANCH[b1].FROMBUS;
  for (int e = 2; e <= entries; ++e) {
    const int b = NET_BUS_NTH_BRANCH(i, e);
    if (b < 1 || b > BRANCH.capacity() || !is_stepup_kind(BRANCH[b].KIND)) return;
    if (!EXTNUM_EQUAL(BRANCH[b].FROMBUS, far) && !EXTNUM_EQUAL(BRANCH[b].TOBUS, far)) return;
  }
  for (int e = 2; e <= entries; ++e) BRANCH_MARK(NET_BUS_NTH_BRANCH(i, e));
}

void GEN_MARK_PARALLEL_STEPUPS_ALL() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!gen_detail::bus_ok(i) || GEN[i].LIST < 1) continue;
    GEN_MARK_PARALLEL_STEPUP(BUS[i].NUM);
  }
}

}  // namespace kelvora
