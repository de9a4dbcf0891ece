// Areas, the per-area bus chains and the per-area tie-branch chains.
//
// Appends keep the tail of every chain, so a rebuild is linear in the buses
// and branches however large an area is.

#include "network/groups/area.h"

#include <algorithm>
#include <vector>

#include "core/status.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/chains.h"
#include "network/generator/gen.h"
#include "network/groups/group_links.h"
#include "network/table_backup.h"

namespace kelvora {

// Keeps the area records and two sets of index-linked chains that start in them: BUSHEAD leads
// through LINKAREABUS to the buses of an area, TIEHEAD through AREANET to its tie branches.
// AREA_REBUILD_LINKS refills both from the bus and branch data by way of the two append functions,
// and AREA_INTERCHANGE_SUM walks the tie chain to total the flows. The remembered chain tails are
// shared state that must be dropped whenever heads or links are replaced by anything other than an
// append. Backup copies of both link tables are private to this code.
FixedTable<AreaRecord, AREA_CAPACITY> AREA;
Table<std::int32_t> LINKAREABUS;
Table<AreaNetEntry> AREANET;
std::int32_t AREAS_WITH_BUSES = 0;

namespace {

const FText<30> kUnnamed("No Name");

// Set once an area gets a swing bus of type 2 or 3, and cleared by AREA_RESET_ALL or through the
// setter. Removing a swing bus later does not clear it.
LOGICAL interchange_flag = L_FALSE;
std::int32_t areas_with_buses_saved = 0;
Table<std::int32_t> LINKAREABUST;
Table<AreaNetEntry> AREANETT;

// Last bus and last tie entry of each area's chain (index = area number);
// 0 when not known, in which case the chain is walked once to find it.
std::vector<std::int32_t> bus_tail(AREA_CAPACITY + 1, 0);
std::vector<std::int32_t> tie_tail(AREA_CAPACITY + 1, 0);

bool valid_area(int a) { return a >= 1 && a <= AREA_CAPACITY; }

}  // namespace

namespace netimpl {
// A zero tail is merely slower, as the next append walks the chain, but a stale one would attach
// new entries in the wrong place. When in doubt, reset.
void area_tails_reset() {
  std::fill(bus_tail.begin(), bus_tail.end(), 0);
  std::fill(tie_tail.begin(), tie_tail.end(), 0);
}
}  // namespace netimpl

void AREA_SET_INTERCHANGE_FLAG(LOGICAL flag) { interchange_flag = flag; }
bool AREA_INTERCHANGE_FLAG() { return IS_TRUE(interchange_flag); }
LOGICAL AREA_INTERCHANGE_WORD() { return interchange_flag; }

void AREA_RESET_ALL() {
  for (int a = 1; a <= AREA_CAPACITY; ++a) {
    AreaRecord& r = AREA[a];
    r.TIEHEAD = 0;
    r.BUSHEAD = 0;
    r.SWING = EXTNUM{};
    r.PDES = 0.0;
    // Nothing of the previous case may survive into the next one: a reader
    // that gives no code or tolerance must not show the old case's.
    r.PTOL = 0.0;
    r.TRGROUP = 0;
    r.AGCREF = 0;
    r.CODE = FText<6>();
    r.NAME = kUnnamed;
  }
  interchange_flag = L_FALSE;
  // The heads were just set to 0, so the remembered tails belong to chains that no longer exist.
  netimpl::area_tails_reset();
}

void AREA_ADD(int& a, EXTNUM& swing, double p_mw, double tol_mw, std::string_view code, std::string_view name) {
  if (!valid_area(a)) {
    netimpl::msg("('Warning(Area): Area no. (',I3,') is not valid (1-',I4,').')", {a, AREA_CAPACITY});
    // An invalid number is redirected to the last area, and the caller sees this through a: 1500
    // comes back as 1000. That area keeps its code and name, but its interchange values and swing
    // bus are overwritten below.
    a = AREA_CAPACITY;
  } else {
    AREA[a].CODE = code;
    // The default name doubles as the mark of an area not yet named. Adding the same number twice
    // therefore warns, but the later data still replace the earlier.
    if (!(AREA[a].NAME == kUnnamed)) netimpl::msg("('Warning(Area): Duplicate name for the Area ',I3)", {a});
    AREA[a].NAME = name;
  }
  AreaRecord& r = AREA[a];
  // Stored per unit: 50 MW on a base of 100 becomes 0.5.
  r.PDES = p_mw / SYSTEM_MVA_BASE;
  r.PTOL = tol_mw / SYSTEM_MVA_BASE;
  const int i = BUS_FIND_INDEX(swing);
  if (i == 0) {
    // swing is a reference, so the caller's bus number is cleared too when the bus is unknown or
    // has no generator type.
    swing = EXTNUM{};
  } else if (BUS[i].TB == 2 || BUS[i].TB == 3) {
    interchange_flag = L_TRUE;
  } else {
    netimpl::msg("('Warning(Area): Swing bus for Area (',I3,') does not have a generator')", {a});
    swing = EXTNUM{};
  }
  r.SWING = swing;
  // An area without a code shows its number instead. This comes after the branch above so that the
  // redirected area gets one as well.
  if (r.CODE.blank()) r.CODE = rt::FMT("(I3)", {a});
}

// Here i is both the bus index and the slot in LINKAREABUS, so a bus can be on one area chain
// only. The area number is not checked and must lie in 1 to AREA_CAPACITY, since it indexes the
// record and the tail.
void LINKAREABUS_APPEND(int a, int i) {
  auto next = [](int e) -> std::int32_t& { return LINKAREABUS[e]; };
  if (netimpl::chain_append(AREA[a].BUSHEAD, bus_tail[static_cast<std::size_t>(a)], i, next)) ++AREAS_WITH_BUSES;
}

// k is the slot in AREANET and b the branch it stands for. A branch needs two slots because it can
// be on the tie chains of two areas at once.
void AREANET_APPEND(int a, int k, int& counter, int b) {
  AREANET[k].BRIDX = b;
  auto next = [](int e) -> std::int32_t& { return AREANET[e].NEXT; };
  if (netimpl::chain_append(AREA[a].TIEHEAD, tie_tail[static_cast<std::size_t>(a)], k, next)) ++counter;
}

// Buses whose area lies outside 1..1000 belong to no chain.
void AREA_REBUILD_LINKS() {
  // The appends add to this count and rely on the tails, so both must start from zero or a second
  // rebuild would count on top of the first.
  AREAS_WITH_BUSES = 0;
  netimpl::area_tails_reset();
  netimpl::rebuild_group_links(
      AREA_CAPACITY, LINKAREABUS, AREANET, [](int i) { return BUS[i].AREA; },
      [](int a) -> std::int32_t& { return AREA[a].BUSHEAD; }, [](int a) -> std::int32_t& { return AREA[a].TIEHEAD; },
      LINKAREABUS_APPEND, AREANET_APPEND);
}

// Carries the swing role to new_bus when the generation has left old_bus. Both buses must still be
// in the table, so call it before the old one is deleted. Only the first area with that swing bus
// is handled.
void AREA_SWING_MOVE(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  const int o = BUS_FIND_INDEX(old_bus);
  const int n = BUS_FIND_INDEX(new_bus);
  if (o == 0 || n == 0) return;
  for (int a = 1; a <= AREA_CAPACITY; ++a) {
    if (!(AREA[a].SWING == old_bus)) continue;
    // The old bus still has units, so it remains the swing bus. Otherwise the new bus takes over
    // only if it has units itself, and failing that the area is left without a swing bus.
    if (GEN[o].LIST > 0) return;
    AREA[a].SWING = GEN[n].LIST > 0 ? new_bus : EXTNUM{};
    return;
  }
}

// Compares numbers only and looks no bus up, so it works before or after the bus table itself is
// renumbered. Unlike AREA_SWING_MOVE it changes every area that names the old bus.
void AREA_RENAME_SWING_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  for (int a = 1; a <= AREA_CAPACITY; ++a) {
    if (AREA[a].SWING == old_bus) AREA[a].SWING = new_bus;
  }
}
void AREA_RENAME_SWING_FIRST(const EXTNUM& old_bus, const EXTNUM& new_bus) { AREA_RENAME_SWING_BUS(old_bus, new_bus); }

void AREA_CLEAR_SWING_IF(int a, const EXTNUM& bus) {
  if (!valid_area(a)) return;
  if (AREA[a].SWING == bus) AREA[a].SWING = EXTNUM{};
}

void AREA_INTERCHANGE_SUM(int a, double& total_p, double& total_q, std::span<double> ptemp,
                          std::span<double> qtemp) {
  // The work arrays are cleared before the range check, so an invalid area gives zero totals and
  // zero arrays rather than values from an earlier call.
  std::fill(ptemp.begin(), ptemp.end(), 0.0);
  std::fill(qtemp.begin(), qtemp.end(), 0.0);
  total_p = 0.0;
  total_q = 0.0;
  if (!valid_area(a)) return;
  // Flows are collected in the two arrays first and totalled afterwards. The chains must be up to
  // date, as the walk trusts TIEHEAD and NEXT.
  for (int e = AREA[a].TIEHEAD; e != 0; e = AREANET[e].NEXT) AREA_TIE_FLOW_ADD(AREANET[e].BRIDX, a, ptemp, qtemp);
  for (double p : ptemp) total_p += p;
  for (double q : qtemp) total_q += q;
}

bool AREA_HAS_BUSES(int a) {
  if (a <= 0) return false;
  // Scans the bus table instead of reading BUSHEAD, so the answer holds even before the links are
  // rebuilt and for area numbers above AREA_CAPACITY, which have no chain.
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].AREA == a) return true;
  }
  return false;
}

// This accessor and the next three index the record directly, so the caller must pass a valid area
// number.
double AREA_GET_PDES(int a) { return AREA[a].PDES; }
void AREA_SET_AGC_LINK(int a, int ref) { AREA[a].AGCREF = ref; }
int AREA_GET_AGC_LINK(int a) { return AREA[a].AGCREF; }
EXTNUM AREA_GET_SWING_BUS(int a) { return AREA[a].SWING; }
int AREA_FIRST_BUS(int a) { return valid_area(a) ? AREA[a].BUSHEAD : 0; }
// Returns 0 for an index below 1, so a walk that has reached its end stays there.
int LINKAREABUS_NEXT(int i) { return i < 1 ? 0 : LINKAREABUS[i]; }
FText<30> AREA_GET_NAME(int a) { return valid_area(a) ? AREA[a].NAME : FText<30>(); }
FText<6> AREA_GET_CODE(int a) { return valid_area(a) ? AREA[a].CODE : FText<6>(); }
void AREA_SET_GROUP(int a, int group) {
  if (valid_area(a)) AREA[a].TRGROUP = group;
}
int AREA_GET_GROUP(int a) { return valid_area(a) ? AREA[a].TRGROUP : 0; }

// ---------------------------------------------------------------- storage

void LINKAREABUS_ALLOC(int n, int& status) {
  netimpl::list_alloc(LINKAREABUS, n, std::int32_t{0}, status);
  // A new link list makes the old heads meaningless. The reset also wipes names, codes, swing
  // buses and schedules, so allocate before reading in the areas.
  AREA_RESET_ALL();
}

void LINKAREABUS_GROW(int old_n, int new_n, int& status) {
  (void)old_n;
  netimpl::list_grow(LINKAREABUS, new_n, std::int32_t{0}, status);
}

void LINKAREABUST_ALLOC(int n, int& status) { netimpl::list_alloc(LINKAREABUST, n, std::int32_t{0}, status); }

void LINKAREABUS_BACKUP(int n, int& status) {
  netimpl::list_backup(LINKAREABUST, LINKAREABUS, n, std::int32_t{0}, status);
}

// A list that grew since the backup gets the copy's entries back and zeros above.
void LINKAREABUS_RESTORE(int& status) {
  // The restored links may end at other buses than the tails remember, so these are looked up
  // afresh on the next append.
  if (netimpl::restore_list(LINKAREABUS, LINKAREABUST, std::int32_t{0}, status)) netimpl::area_tails_reset();
}

void LINKAREABUS_FREE(int& status) { netimpl::list_free(LINKAREABUS, status); }
void LINKAREABUST_FREE(int& status) { netimpl::list_free(LINKAREABUST, status); }

// Two tie entries a branch, one for the area at each end.
void AREANET_ALLOC(int branch_capacity, int& status) {
  netimpl::list_alloc(AREANET, 2 * std::max(branch_capacity, 0), AreaNetEntry{}, status);
}

void AREANET_RESIZE(int old_branch_capacity, int new_branch_capacity, int& status) {
  (void)old_branch_capacity;
  netimpl::list_grow(AREANET, 2 * new_branch_capacity, AreaNetEntry{}, status);
}

void AREANETT_ALLOC(int branch_capacity, int& status) {
  netimpl::list_alloc(AREANETT, 2 * std::max(branch_capacity, 0), AreaNetEntry{}, status);
}

void AREANET_BACKUP(int branch_capacity, int& status) {
  // The number of areas with buses is saved here and not in LINKAREABUS_BACKUP, so the two backups
  // belong together, as do the two restores.
  areas_with_buses_saved = AREAS_WITH_BUSES;
  netimpl::list_backup(AREANETT, AREANET, 2 * std::max(branch_capacity, 0), AreaNetEntry{}, status);
}

void AREANET_RESTORE(int& status) {
  status = 0;
  // The count is put back whatever restore_list reports, while the tails are dropped only if it
  // returns true.
  AREAS_WITH_BUSES = areas_with_buses_saved;
  if (netimpl::restore_list(AREANET, AREANETT, AreaNetEntry{}, status)) netimpl::area_tails_reset();
}

void AREANET_FREE(int& status) { netimpl::list_free(AREANET, status); }
void AREANETT_FREE(int& status) { netimpl::list_free(AREANETT, status); }

}  // namespace kelvora
