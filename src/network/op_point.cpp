/*
 * Saves and restores the operating point of the network in eight numbered slots, and moves it
 * between the tables and compact side-by-side copies. A copy is filled either from a slot, when it
 * is stamped with the slot's number and save count, or from the live tables, when its slot is 0.
 * Both kinds go back through point_put, which writes buses, generation, shunts, loads and branches
 * in that order, mends the generator unit chains and can evaluate the loads on the way. A copy
 * fits only while the table sizes it was built with still hold, and a slot's copy only until the
 * next save into that slot.
 */
#include "network/op_point.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "network/branch/branch.h"
#include "network/branch/branch_internal.h"
#include "network/branch/branch_point.h"
#include "network/bus/bus.h"
#include "network/bus/bus_point.h"
#include "network/bus/rmtctrl.h"
#include "network/generator/gen.h"
#include "network/generator/gen_internal.h"
#include "network/load/load.h"
#include "network/load/load_internal.h"
#include "network/point_bits.h"
#include "network/shunt/shunt.h"

namespace kelvora {

namespace {
// Saves into each slot so far: a copy of a slot is the slot's only while no
// save came after it.
std::array<std::uint64_t, 8> g_saves{};
}  // namespace

void NETWORK_POINT_SAVE(int k) {
  if (k < 1 || k > 8) return;
  // Raising the count makes earlier copies of this slot fail NETWORK_POINT_COPY_FITS, even if the
  // new save stores identical values.
  ++g_saves[static_cast<std::size_t>(k - 1)];
  BUS_STATE_SAVE(k);
  GEN_STATE_SAVE(k);
  SHUNT_STATE_SAVE(k);
  LOAD_STATE_SAVE(k);
  BRANCH_STATE_SAVE(k);
}

// A slot number outside 1 to 8 gives 0, the same answer as a slot not yet saved.
std::uint64_t NETWORK_POINT_SAVES(int k) { return k < 1 || k > 8 ? 0 : g_saves[static_cast<std::size_t>(k - 1)]; }

// Branches come last because putting one back can set the code of its bus, which a later bus
// restore would overwrite. point_put follows the same order.
void NETWORK_POINT_RESTORE(int k) {
  if (k < 1 || k > 8) return;
  BUS_STATE_RESTORE(k);
  GEN_STATE_RESTORE(k);
  SHUNT_STATE_RESTORE(k);
  LOAD_STATE_RESTORE(k);
  BRANCH_STATE_RESTORE(k);
}

// ------------------------------------------------------------ side-by-side copies

namespace {

// Records a few places ahead are asked for early, as in the slot walks.
constexpr int kBusAhead = 12;
constexpr int kBranchAhead = 24;
constexpr int kUnitAhead = 12;
constexpr int kLoadAhead = 16;

// Tables count from 1 and the vectors from 0, so record 1 is element 0. The index must be at least
// 1: a 0 would wrap to a huge unsigned value.
std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

// The bounds of the slot walks of each table.
int shunts_used() { return std::max(0, std::min(SHUNT_COUNT, SHUNT.capacity())); }
// The least of the three bounds keeps an index valid in both the live table and its slot table:
// 100 buses, GEN at 120 and GENST at 90 give 90.
int gen_buses() { return std::max(0, std::min({BUS_COUNT(), GEN.capacity(), GENST.capacity()})); }
int load_buses() { return std::max(0, std::min({BUS_COUNT(), LOAD.capacity(), LOADST.capacity()})); }

// True when a bus's status differed from the one put back.
bool bus_put(const PointVector<BusSlot>& bus) {
  // The shorter of table and copy bounds the walk, so a copy of another size neither reads past
  // its end nor writes past the table.
  const int n = std::min(BUS.count(), static_cast<int>(bus.size()));
  bool status_changed = false;
  for (int i = 1; i <= n; ++i) {
    if (i + kBusAhead <= n) bus_point_prefetch(BUS[i + kBusAhead]);
    // The comparison has to come before the put, which overwrites the live status. One difference
    // anywhere is enough to make the result true.
    status_changed |= BUS[i].STATUS != bus[at(i)].STATUS;
    bus_point_put(BUS[i], bus[at(i)]);
  }
  return status_changed;
}

void engaged_put(Table<RmtCtrlEntry>& t, const std::vector<LOGICAL>& v) {
  const int n = std::min(t.capacity(), static_cast<int>(v.size()));
  for (int e = 1; e <= n; ++e) t[e].ENGAGED = v[at(e)];
}

// The chains gen_detail::relink_chains_only builds from the units as they
// are: each bus's units in table order.
void chains_take(NetworkPointCopy::GenChains& g) {
  const int units = std::max(GENUNIT_COUNT, 0);
  // Stays false on the early returns below, for a unit past the table or one whose bus is not
  // found. point_put then relinks the chains instead of using these.
  g.found = false;
  g.list.assign(static_cast<std::size_t>(std::max(GEN.capacity(), 0)), 0);
  g.next.assign(static_cast<std::size_t>(units), 0);
  g.at.resize(static_cast<std::size_t>(units));
  // Holds the last unit linked so far for each bus, so a unit is appended without walking its
  // chain.
  std::vector<std::int32_t> last(g.list.size(), 0);
  for (int u = 1; u <= units; ++u) {
    if (u > GENUNIT.capacity()) return;
    const int i = BUS_FIND_INDEX(GENUNIT[u].BUS);
    if (i < 1 || i > GEN.capacity()) return;
    g.at[at(u)] = i;
    // The first unit of a bus becomes its head, and a later one is hung on the tail. Units 1, 2
    // and 3 on buses 5, 7 and 5 give bus 5 the chain 1, 3 and bus 7 the chain 2.
    std::int32_t& tail = last[at(i)];
    (tail == 0 ? g.list[at(i)] : g.next[at(tail)]) = u;
    tail = u;
  }
  g.found = true;
}

// The heads are stored per GEN record and the links per unit, so a change of either size rules the
// stored chains out. Whether a unit still sits on the same bus is checked later, unit by unit, in
// point_put.
bool chains_fit(const NetworkPointCopy::GenChains& g) {
  return g.found && g.list.size() == static_cast<std::size_t>(std::max(GEN.capacity(), 0)) &&
         g.next.size() == static_cast<std::size_t>(std::max(GENUNIT_COUNT, 0));
}

}  // namespace

void BUS_POINT_TAKE(BusPoint& p) {
  const int n = BUS.count();
  p.bus.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 1; i <= n; ++i) bus_point_take(BUS[i], p.bus[at(i)]);
  p.gen_engaged.resize(static_cast<std::size_t>(std::max(RMTGENCNTRL.capacity(), 0)));
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) p.gen_engaged[at(e)] = RMTGENCNTRL[e].ENGAGED;
  p.sht_engaged.resize(static_cast<std::size_t>(std::max(RMTSHTCNTRL.capacity(), 0)));
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) p.sht_engaged[at(e)] = RMTSHTCNTRL[e].ENGAGED;
}

// The status result of bus_put is dropped here: no branches are put back in this call, so there is
// nothing to choose by it.
void BUS_POINT_PUT(const BusPoint& p) {
  bus_put(p.bus);
  engaged_put(RMTGENCNTRL, p.gen_engaged);
  engaged_put(RMTSHTCNTRL, p.sht_engaged);
}

void BRANCH_POINT_PUT_SOME(const BranchPoint& p, std::span<const int> which) {
  const int n = std::min(branch_used(), static_cast<int>(p.branch.size()));
  constexpr std::size_t kAhead = 8;
  for (std::size_t j = 0; j < which.size(); ++j) {
    if (j + kAhead < which.size()) {
      const int a = which[j + kAhead];
      // The index ahead needs its own range check, since the list may name branches outside the
      // table or the copy. Such entries are skipped below as well.
      if (a >= 1 && a <= n) branch_point_prefetch(BRANCH[a]);
    }
    const int i = which[j];
    if (i >= 1 && i <= n) branch_point_put(i, BRANCH[i], p.branch[at(i)]);
  }
}

void BRANCH_POINT_TAKE_SOME(BranchPoint& p, std::span<const int> which) {
  const int n = branch_used();
  // Only the listed entries are refreshed. The others keep what an earlier take left in them, so a
  // full put from this copy needs a full take before it.
  p.branch.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (const int i : which) {
    if (i >= 1 && i <= n) branch_point_take(BRANCH[i], p.branch[at(i)]);
  }
}

void BRANCH_POINT_TAKE(BranchPoint& p) {
  const int n = branch_used();
  p.branch.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 1; i <= n; ++i) branch_point_take(BRANCH[i], p.branch[at(i)]);
}

void BRANCH_POINT_PUT(const BranchPoint& p) {
  // Branches added since the copy was taken lie past its end and are left as they are.
  const int n = std::min(branch_used(), static_cast<int>(p.branch.size()));
  for (int i = 1; i <= n; ++i) {
    if (i + kBranchAhead <= n) branch_point_prefetch(BRANCH[i + kBranchAhead]);
    branch_point_put(i, BRANCH[i], p.branch[at(i)]);
  }
}

void SHUNT_POINT_TAKE(ShuntPoint& p) {
  const int n = shunts_used();
  const auto m = static_cast<std::size_t>(n);
  p.bo.resize(m);
  p.discr.resize(m);
  p.status.resize(m);
  for (int i = 1; i <= n; ++i) {
    p.bo[at(i)] = SHUNT[i].BO;
    p.discr[at(i)] = SHUNT[i].DISCR;
    p.status[at(i)] = SHUNT[i].STATUS;
  }
}

void SHUNT_POINT_PUT(const ShuntPoint& p) {
  // Only the length of bo is measured; discr and status must be equally long, as SHUNT_POINT_TAKE
  // and NETWORK_POINT_COPY_SLOT size them.
  const int n = std::min(shunts_used(), static_cast<int>(p.bo.size()));
  for (int i = 1; i <= n; ++i) {
    SHUNT[i].BO = p.bo[at(i)];
    SHUNT[i].DISCR = p.discr[at(i)];
    SHUNT[i].STATUS = p.status[at(i)];
  }
}

void NETWORK_POINT_COPY_SLOT(int k, NetworkPointCopy& c) {
  // The copy counts as no slot's until it is complete. With k out of range it stays at 0, and
  // NETWORK_POINT_COPY_FITS refuses it.
  c.slot = 0;
  if (k < 1 || k > 8) return;
  const auto s = static_cast<std::size_t>(k - 1);
  const int nbus = BUS.count();
  c.bus.bus.resize(static_cast<std::size_t>(std::max(nbus, 0)));
  for (int i = 1; i <= nbus; ++i) c.bus.bus[at(i)] = BUSST[i].SLOT[s];
  c.bus.gen_engaged.resize(static_cast<std::size_t>(std::max(RMTGENCNTRL.capacity(), 0)));
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) c.bus.gen_engaged[at(e)] = RMTGENCNTRL[e].STATUSB[s];
  c.bus.sht_engaged.resize(static_cast<std::size_t>(std::max(RMTSHTCNTRL.capacity(), 0)));
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) c.bus.sht_engaged[at(e)] = RMTSHTCNTRL[e].STATUSB[s];

  c.gen_buses = gen_buses();
  // Three values lie together for each bus, so bus 4 starts at element 9 and ends at 11. point_put
  // and the slot comparison rely on this order: PG, QG, KPG.
  c.gen.resize(3 * static_cast<std::size_t>(c.gen_buses));
  for (int i = 1; i <= c.gen_buses; ++i) {
    double* x = &c.gen[3 * at(i)];
    x[0] = GENST[i].PG[s];
    x[1] = GENST[i].QG[s];
    x[2] = GENST[i].KPG[s];
  }
  c.gen_unit.resize(3 * static_cast<std::size_t>(std::max(GENUNIT_COUNT, 0)));
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    double* x = &c.gen_unit[3 * at(u)];
    x[0] = GENUNIT[u].PGB[s];
    x[1] = GENUNIT[u].QGB[s];
    // The status is stored as a double to keep a unit's three values in one run; readers cast it
    // back to LOGICAL.
    x[2] = static_cast<double>(GENUNIT[u].STB[s]);
  }

  const int nsht = shunts_used();
  c.shunt.bo.resize(static_cast<std::size_t>(nsht));
  c.shunt.discr.resize(static_cast<std::size_t>(nsht));
  c.shunt.status.resize(static_cast<std::size_t>(nsht));
  for (int i = 1; i <= nsht; ++i) {
    c.shunt.bo[at(i)] = SHUNTST[i].BO[s];
    c.shunt.discr[at(i)] = SHUNTST[i].DISCR[s];
    c.shunt.status[at(i)] = SHUNTST[i].STATUS[s];
  }

  c.load_buses = load_buses();
  c.load.resize(4 * static_cast<std::size_t>(c.load_buses));
  for (int i = 1; i <= c.load_buses; ++i) {
    double* x = &c.load[4 * at(i)];
    x[0] = LOADST[i].PC[s];
    x[1] = LOADST[i].QC[s];
    x[2] = LOADST[i].KPC[s];
    x[3] = LOADST[i].KQC[s];
  }
  // These voltages come from the slot's bus points copied above, not from the live buses, so the
  // bus part has to be filled first. They let the load walk read one dense array rather than whole
  // bus points.
  c.load_voltage.resize(static_cast<std::size_t>(std::min(c.load_buses, nbus)));
  for (std::size_t i = 0; i < c.load_voltage.size(); ++i) c.load_voltage[i] = c.bus.bus[i].UM;
  c.load_unit.resize(3 * static_cast<std::size_t>(std::max(LOADUNIT_COUNT, 0)));
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    double* x = &c.load_unit[3 * at(u)];
    x[0] = LOADUNIT[u].PCB[s];
    x[1] = LOADUNIT[u].QCB[s];
    x[2] = static_cast<double>(LOADUNIT[u].STB[s]);
  }

  const int nbr = branch_used();
  c.branch.branch.resize(static_cast<std::size_t>(std::max(nbr, 0)));
  for (int i = 1; i <= nbr; ++i) c.branch.branch[at(i)] = BRANCHST[i].SLOT[s];
  // The chains are built from the units as they stand now, because their bus numbers are read from
  // the live unit table and not from the slot.
  chains_take(c.gen_chains);
  // Number and save count are set last, together, and tie the finished copy to this one save of
  // the slot.
  c.slot = k;
  c.saves = g_saves[s];
}

// Compares sizes and the save count, not values, so it is cheap enough to ask before a put.
// NETWORK_POINT_COPY_MATCHES_SLOT compares the contents.
bool NETWORK_POINT_COPY_FITS(const NetworkPointCopy& c) {
  const auto size = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
  return c.slot >= 1 && c.slot <= 8 && c.saves == g_saves[static_cast<std::size_t>(c.slot - 1)] &&
         c.bus.bus.size() == size(BUS.count()) &&
         c.bus.gen_engaged.size() == size(RMTGENCNTRL.capacity()) &&
         c.bus.sht_engaged.size() == size(RMTSHTCNTRL.capacity()) && c.gen_buses == gen_buses() &&
         c.gen_unit.size() == 3 * size(GENUNIT_COUNT) && c.shunt.bo.size() == size(shunts_used()) &&
         c.load_buses == load_buses() && c.load_unit.size() == 3 * size(LOADUNIT_COUNT) &&
         c.branch.branch.size() == size(branch_used());
}

void NETWORK_POINT_TAKE(NetworkPointCopy& c) {
  // Slot 0 marks a copy of the live tables, which NETWORK_POINT_COPY_FITS rejects and
  // NETWORK_POINT_TAKEN_FITS requires. Clearing load_voltage drops voltages left from an earlier
  // slot copy, so point_put reads them from the bus points.
  c.slot = 0;
  c.saves = 0;
  c.load_voltage.clear();
  BUS_POINT_TAKE(c.bus);
  c.gen_buses = gen_buses();
  c.gen.resize(3 * static_cast<std::size_t>(c.gen_buses));
  for (int i = 1; i <= c.gen_buses; ++i) {
    double* x = &c.gen[3 * at(i)];
    x[0] = GEN[i].PG;
    x[1] = GEN[i].QG;
    x[2] = GEN[i].KPG;
  }
  c.gen_unit.resize(3 * static_cast<std::size_t>(std::max(GENUNIT_COUNT, 0)));
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    double* x = &c.gen_unit[3 * at(u)];
    x[0] = GENUNIT[u].PGEN;
    x[1] = GENUNIT[u].QGEN;
    x[2] = static_cast<double>(GENUNIT[u].STAT);
  }
  SHUNT_POINT_TAKE(c.shunt);
  c.load_buses = load_buses();
  c.load.resize(4 * static_cast<std::size_t>(c.load_buses));
  for (int i = 1; i <= c.load_buses; ++i) {
    double* x = &c.load[4 * at(i)];
    x[0] = LOAD[i].PC;
    x[1] = LOAD[i].QC;
    x[2] = LOAD[i].KPC;
    x[3] = LOAD[i].KQC;
  }
  c.load_unit.resize(3 * static_cast<std::size_t>(std::max(LOADUNIT_COUNT, 0)));
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    double* x = &c.load_unit[3 * at(u)];
    x[0] = LOADUNIT[u].PL;
    x[1] = LOADUNIT[u].QL;
    x[2] = static_cast<double>(LOADUNIT[u].STATUS);
  }
  BRANCH_POINT_TAKE(c.branch);
  chains_take(c.gen_chains);
}

bool NETWORK_POINT_TAKEN_FITS(const NetworkPointCopy& c) {
  const auto size = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
  return c.slot == 0 && c.bus.bus.size() == size(BUS.count()) &&
         c.bus.gen_engaged.size() == size(RMTGENCNTRL.capacity()) &&
         c.bus.sht_engaged.size() == size(RMTSHTCNTRL.capacity()) && c.gen_buses == gen_buses() &&
         c.gen_unit.size() == 3 * size(GENUNIT_COUNT) && c.shunt.bo.size() == size(shunts_used()) &&
         c.load_buses == load_buses() && c.load_unit.size() == 3 * size(LOADUNIT_COUNT) &&
         c.branch.branch.size() == size(branch_used());
}

namespace {
// branches: those put back, every one when null. False when every branch was.
bool point_put(const NetworkPointCopy& c, bool eval_loads, const std::span<const int>* branches = nullptr);
void loads_beyond(const NetworkPointCopy& c);
}  // namespace

// The order of NETWORK_POINT_RESTORE: buses, generation, shunts, loads,
// branches (a tap changer's engagement sets the code of its bus).
void NETWORK_POINT_RESTORE_COPY(const NetworkPointCopy& c) {
  // The check disappears when NDEBUG is defined, so the caller must make sure that the copy still
  // fits its slot; point_put itself does not refuse a stale one.
  assert(NETWORK_POINT_COPY_FITS(c) && NETWORK_POINT_COPY_MATCHES_SLOT(c));
  point_put(c, false);
}

void NETWORK_POINT_RESTORE_COPY_AND_LOADS(const NetworkPointCopy& c) {
  assert(NETWORK_POINT_COPY_FITS(c) && NETWORK_POINT_COPY_MATCHES_SLOT(c));
  point_put(c, true);
  // Evaluates the buses that have a load record but no place in the copy, which point_put does not
  // reach.
  loads_beyond(c);
}

bool NETWORK_POINT_RESTORE_COPY_AND_LOADS_SOME(const NetworkPointCopy& c, std::span<const int> branches) {
  assert(NETWORK_POINT_COPY_FITS(c) && NETWORK_POINT_COPY_MATCHES_SLOT(c));
  // True when only the listed branches were put back, false when a changed bus status made the put
  // cover them all.
  const bool some = point_put(c, true, &branches);
  loads_beyond(c);
  return some;
}

bool NETWORK_POINT_PUT_TAKEN(const NetworkPointCopy& c) {
  // Tested in all builds, unlike the asserts above, and before the first write: on false the
  // tables are untouched.
  if (!NETWORK_POINT_TAKEN_FITS(c)) return false;
  point_put(c, false);
  return true;
}

namespace {

// The buses beyond the loads' slots, as LOAD_EVAL_ALL_BUSES walks them.
void loads_beyond(const NetworkPointCopy& c) {
  // With 100 buses, LOAD at 100 and LOADST at 90, load_buses is 90 and this evaluates buses 91 to
  // 100. When LOADST is no shorter than the others, the loop does nothing.
  for (int i = c.load_buses + 1; i <= BUS_COUNT() && i <= LOAD.capacity(); ++i) LOAD_EVAL_AT_VOLTAGE(i);
}

// eval_loads: each bus load evaluated at its restored voltage as it is put
// back. Nothing put back after the loads moves a voltage or a load, and the
// bus walk set every voltage from the copy (U2 as UM * UM): the copy's
// voltages are what LOAD_EVAL_ALL_BUSES would read from the records after
// the whole put, without a second walk through the bus records.
bool point_put(const NetworkPointCopy& c, bool eval_loads, const std::span<const int>* branches) {
  // The result is kept until the end, where it decides whether a partial branch put is enough.
  const bool status_changed = bus_put(c.bus.bus);
  engaged_put(RMTGENCNTRL, c.bus.gen_engaged);
  engaged_put(RMTSHTCNTRL, c.bus.sht_engaged);

  // The chains as the relink of a slot's restore leaves them: from the copy
  // while every unit is where it was, each bus's chain head in the walk
  // that puts its generation back; relinked otherwise.
  const NetworkPointCopy::GenChains& chains = c.gen_chains;
  const bool chains_kept = chains_fit(chains);
  for (int i = 1; i <= c.gen_buses; ++i) {
    const double* x = &c.gen[3 * at(i)];
    GEN_REC& g = GEN[i];
    g.PG = x[0];
    g.QG = x[1];
    g.KPG = x[2];
    if (chains_kept) g.LIST = chains.list[at(i)];
  }
  if (chains_kept) {
    // Heads past the walked buses are replaced too; otherwise an old head there could still lead
    // into links rewritten below.
    for (int i = std::max(c.gen_buses, 0) + 1; i <= GEN.capacity(); ++i) GEN[i].LIST = chains.list[at(i)];
  }
  bool units_moved = false;
  const int gen_units = static_cast<int>(c.gen_unit.size() / 3);
  for (int u = 1; u <= gen_units; ++u) {
    if (u + kUnitAhead <= gen_units) {
      __builtin_prefetch(&GENUNIT[u + kUnitAhead].STAT, 1);
      __builtin_prefetch(&GENUNIT[u + kUnitAhead].QGEN, 1);
      if (chains_kept) __builtin_prefetch(&BUS[chains.at[at(u + kUnitAhead)]].NUM);
    }
    const double* x = &c.gen_unit[3 * at(u)];
    GENUNIT_REC& r = GENUNIT[u];
    r.PGEN = x[0];
    r.QGEN = x[1];
    r.STAT = static_cast<LOGICAL>(x[2]);
    // Without usable chains NEXT is left alone, as the relink after the loop rebuilds the links.
    if (!chains_kept) continue;
    // The record the unit was found on still has its bus's number (numbers
    // are unique: a lookup would find that record).
    if (BUS[chains.at[at(u)]].NUM == r.BUS) {
      r.NEXT = chains.next[at(u)];
    } else {
      units_moved = true;
    }
  }
  // A unit on another record now is left out of the chains put back: the
  // relink links it where it is, and every other unit as put back.
  if (!chains_kept || units_moved) gen_detail::relink_chains_only();

  SHUNT_POINT_PUT(c.shunt);

  // The copy's voltages of the load buses side by side (those of a copy
  // taken from the tables are read from its bus points).
  const bool own = c.load_voltage.size() == static_cast<std::size_t>(std::min(c.load_buses, static_cast<int>(c.bus.bus.size())));
  // Buses that have both a load entry and a bus point in the copy. With 90 load entries and 80 bus
  // points, loads 1 to 80 use the copy's voltage and 81 to 90 go through LOAD_EVAL_AT_VOLTAGE.
  const int voltages = std::min(c.load_buses, static_cast<int>(c.bus.bus.size()));
  // Read once before the walk, since the same threshold serves each load evaluated in it.
  const double vmin = load_detail::threshold();
  for (int i = 1; i <= c.load_buses; ++i) {
    if (i + kLoadAhead <= c.load_buses) {
      __builtin_prefetch(&LOAD[i + kLoadAhead].PC, 1);
      __builtin_prefetch(&LOAD[i + kLoadAhead].KQC, 1);
    }
    const double* x = &c.load[4 * at(i)];
    LOAD_REC& r = LOAD[i];
    r.PC = x[0];
    r.QC = x[1];
    r.KPC = x[2];
    r.KQC = x[3];
    if (!eval_loads) continue;
    if (i <= voltages) {
      const double v = own ? c.load_voltage[at(i)] : c.bus.bus[at(i)].UM;
      // The four values above must be in the record first, because the evaluation works on the
      // record just put back.
      load_detail::eval_at(r, v, v * v, vmin);
    } else {
      LOAD_EVAL_AT_VOLTAGE(i);
    }
  }
  const int load_units = static_cast<int>(c.load_unit.size() / 3);
  for (int u = 1; u <= load_units; ++u) {
    if (u + kUnitAhead <= load_units) {
      __builtin_prefetch(&LOADUNIT[u + kUnitAhead].PL, 1);
      __builtin_prefetch(&LOADUNIT[u + kUnitAhead].STATUS, 1);
    }
    const double* x = &c.load_unit[3 * at(u)];
    LOADUNIT[u].PL = x[0];
    LOADUNIT[u].QL = x[1];
    LOADUNIT[u].STATUS = static_cast<LOGICAL>(x[2]);
  }

  // The short list is used only if the bus walk found no status change; one changed bus sends the
  // put through all the copy's branches.
  if (branches != nullptr && !status_changed) {
    BRANCH_POINT_PUT_SOME(c.branch, *branches);
    return true;
  }
  BRANCH_POINT_PUT(c.branch);
  return false;
}

}  // namespace

bool NETWORK_POINT_COPY_MATCHES_SLOT(const NetworkPointCopy& c) {
  // The size check must come first: the loops below run to the tables' bounds and index the copy
  // without checks of their own.
  if (!NETWORK_POINT_COPY_FITS(c)) return false;
  const auto s = static_cast<std::size_t>(c.slot - 1);
  for (int i = 1; i <= BUS.count(); ++i) {
    if (!bus_point_same(c.bus.bus[at(i)], BUSST[i].SLOT[s])) return false;
  }
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) {
    if (c.bus.gen_engaged[at(e)] != RMTGENCNTRL[e].STATUSB[s]) return false;
  }
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) {
    if (c.bus.sht_engaged[at(e)] != RMTSHTCNTRL[e].STATUSB[s]) return false;
  }
  // The stored load voltages and generator chains are not compared, as both are derived: the first
  // from the bus points checked above, the second from the live units.
  for (int i = 1; i <= c.gen_buses; ++i) {
    const double* x = &c.gen[3 * at(i)];
    if (!same_bits(x[0], GENST[i].PG[s]) || !same_bits(x[1], GENST[i].QG[s]) || !same_bits(x[2], GENST[i].KPG[s])) return false;
  }
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    const double* x = &c.gen_unit[3 * at(u)];
    if (!same_bits(x[0], GENUNIT[u].PGB[s]) || !same_bits(x[1], GENUNIT[u].QGB[s]) || static_cast<LOGICAL>(x[2]) != GENUNIT[u].STB[s]) {
      return false;
    }
  }
  for (int i = 1; i <= shunts_used(); ++i) {
    if (!same_bits(c.shunt.bo[at(i)], SHUNTST[i].BO[s]) || c.shunt.discr[at(i)] != SHUNTST[i].DISCR[s] ||
        c.shunt.status[at(i)] != SHUNTST[i].STATUS[s]) {
      return false;
    }
  }
  for (int i = 1; i <= c.load_buses; ++i) {
    const double* x = &c.load[4 * at(i)];
    if (!same_bits(x[0], LOADST[i].PC[s]) || !same_bits(x[1], LOADST[i].QC[s]) || !same_bits(x[2], LOADST[i].KPC[s]) || !same_bits(x[3], LOADST[i].KQC[s])) {
      return false;
    }
  }
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    const double* x = &c.load_unit[3 * at(u)];
    if (!same_bits(x[0], LOADUNIT[u].PCB[s]) || !same_bits(x[1], LOADUNIT[u].QCB[s]) || static_cast<LOGICAL>(x[2]) != LOADUNIT[u].STB[s]) {
      return false;
    }
  }
  for (int i = 1; i <= branch_used(); ++i) {
    if (!branch_point_same(c.branch.branch[at(i)], BRANCHST[i].SLOT[s])) return false;
  }
  return true;
}

}  // namespace kelvora
