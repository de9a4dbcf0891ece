// Substations: automatic grouping of buses, names, and the per-substation
// chains of buses and of branches to other substations.
//
// Appends keep the tail of every chain, so a rebuild is linear in the buses
// and branches however large a substation is.

#include "network/groups/substation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/status.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/chains.h"
#include "network/groups/group_links.h"
#include "network/topology/netadj.h"
#include "network/table_backup.h"

namespace kelvora {

// Groups buses into substations and keeps, for each one, a chain of its buses and a chain of its
// branches to other substations. SUBST_NUMBER_BY_BFS searches the network from each bus without a
// number and fills number, size and name, but builds no chains. SUBST_REBUILD_LINKS builds them
// afterwards from the numbers held in the bus table. SBT holds the chain heads, LINKSBTBUS and
// SBTNET the links, and the cached tails must be cleared whenever the heads or links are replaced.
FixedTable<SbtRecord, SBT_CAPACITY> SBT;
Table<std::int32_t> LINKSBTBUS;
Table<SbtNetEntry> SBTNET;
std::int32_t SUBST_COUNT = 0;

namespace {

// Saved and brought back along with SBTNET, not with LINKSBTBUS.
std::int32_t subst_count_saved = 0;
Table<std::int32_t> LINKSBTBUST;
Table<SbtNetEntry> SBTNETT;
// One element more than the capacity, so that a substation number is the index and element 0 stays
// unused.
std::vector<std::int32_t> bus_tail(SBT_CAPACITY + 1, 0);
std::vector<std::int32_t> net_tail(SBT_CAPACITY + 1, 0);
// Search queue: every bus enters it at most once per search.
std::vector<std::int32_t> queue;

bool valid_subst(int s) { return s >= 1 && s <= SBT_CAPACITY; }

bool same_first4(const FText<12>& a, const FText<12>& b) { return std::equal(a.c.begin(), a.c.begin() + 4, b.c.begin()); }

}  // namespace

namespace netimpl {
// Tails left from earlier chains would hang new entries behind entries that no longer belong to
// the chain.
void subst_tails_reset() {
  std::fill(bus_tail.begin(), bus_tail.end(), 0);
  std::fill(net_tail.begin(), net_tail.end(), 0);
}
}  // namespace netimpl

// Gives the next number to the start bus and to the buses reached over joining branches. The name
// comes from the bus of highest base voltage; on a tie the one found first keeps it, since only a
// strictly higher KV replaces it.
void SUBST_BFS(int& counter, int start, int& size, FText<12>& name) {
  const int s = ++counter;
  BUS[start].SBT = s;
  name = BUS[start].NAME;
  double h = BUS[start].KV;
  size = netimpl::bfs_from(queue, start, [&](int e, int w) {
    const auto& br = BRANCH[NET[e].BRANCH];
    bool joins = br.KIND != 0;
    if (!joins) {
      // For KIND 0 the value of B decides: -1500 joins by its size and -50 does not join. A value
      // of -250 joins only if the first four characters of the names agree, and these are compared
      // with the start bus, not with the neighbour the search came from.
      joins = br.B > 0.0 || std::abs(br.B) >= 1000.0 || (br.B < -100.0 && same_first4(BUS[w].NAME, BUS[start].NAME));
    }
    // A bus that already has a number is neither taken over nor searched through. Marking it below
    // before returning true keeps a second branch to the same bus from taking it again.
    if (!joins || BUS[w].SBT != 0) return false;
    BUS[w].SBT = s;
    if (BUS[w].KV > h) {
      name = BUS[w].NAME;
      h = BUS[w].KV;
    }
    return true;
  });
}

// More than 40000 substations do not fit the table: the buses left over keep
// no substation and the grouping says so, in one line however many they are
// (a large case can leave tens of thousands).
void SUBST_NUMBER_BY_BFS() {
  SUBST_COUNT = 0;
  int left = 0;
  int first_left = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].SBT != 0) continue;
    if (SUBST_COUNT >= SBT_CAPACITY) {
      if (left++ == 0) first_left = i;
      continue;
    }
    int size = 0;
    FText<12> name;
    // SUBST_COUNT is passed as the counter, so after the call it is the number just given and the
    // index of the record to fill.
    SUBST_BFS(SUBST_COUNT, i, size, name);
    SbtRecord& r = SBT[SUBST_COUNT];
    r.NUMBER = SUBST_COUNT;
    r.NBUS = size;
    r.NAME = name;
  }
  if (left == 1) {
    netimpl::msg("('Warning(SBT): More than ',I5,' substations; bus ',A9,' left without one.')",
                 {SBT_CAPACITY, BUS_LABEL_TEXT(first_left)});
  } else if (left > 1) {
    netimpl::msg("('Warning(SBT): More than ',I5,' substations; ',I0,' buses left without one, the first bus ',A9)",
                 {SBT_CAPACITY, left, BUS_LABEL_TEXT(first_left)});
  }
}

// A number outside the table stores no name and changes the caller's s to 40000. A second name for
// the same substation is reported but still replaces the first.
void SUBST_SET_NAME(int& s, std::string_view name) {
  if (!valid_subst(s)) {
    netimpl::msg("('Warning(SBT): SBT no. (',I3,') is not valid (1-',I4,').')", {s, SBT_CAPACITY});
    s = SBT_CAPACITY;
    return;
  }
  if (!SBT[s].NAME.blank()) netimpl::msg("('Warning(SBT): Duplicate name for the Substation ',I3)", {s});
  SBT[s].NAME = name;
}

void SUBST_RESET_ALL() {
  for (int s = 1; s <= SBT_CAPACITY; ++s) {
    SbtRecord& r = SBT[s];
    r.NETHEAD = 0;
    r.BUSHEAD = 0;
    r.NUMBER = 0;
    r.NAME = FText<12>();
  }
  netimpl::subst_tails_reset();
}

// Here and in SBTNET_APPEND s must lie in 1..40000, as it indexes the table and the tails
// unchecked; the rebuild passes only such numbers.
void LINKSBTBUS_APPEND(int s, int i) {
  auto next = [](int e) -> std::int32_t& { return LINKSBTBUS[e]; };
  if (netimpl::chain_append(SBT[s].BUSHEAD, bus_tail[static_cast<std::size_t>(s)], i, next)) ++SUBST_COUNT;
}

void SBTNET_APPEND(int s, int k, int& counter, int b) {
  SBTNET[k].BRIDX = b;
  auto next = [](int e) -> std::int32_t& { return SBTNET[e].NEXT; };
  if (netimpl::chain_append(SBT[s].NETHEAD, net_tail[static_cast<std::size_t>(s)], k, next)) ++counter;
}

// Buses whose substation lies outside 1..40000 (0 = none) belong to no chain.
void SUBST_REBUILD_LINKS() {
  SUBST_COUNT = 0;
  netimpl::subst_tails_reset();
  // A branch inside one substation gets no entry. If branch 7 is the first between two, say 3 and
  // 5, entry 1 goes on the chain of 3 and entry 2 on that of 5, both with BRIDX 7.
  netimpl::rebuild_group_links(
      SBT_CAPACITY, LINKSBTBUS, SBTNET, [](int i) { return BUS[i].SBT; },
      [](int s) -> std::int32_t& { return SBT[s].BUSHEAD; }, [](int s) -> std::int32_t& { return SBT[s].NETHEAD; },
      LINKSBTBUS_APPEND, SBTNET_APPEND);
}

int SUBST_FIRST_BUS(int s) { return valid_subst(s) ? SBT[s].BUSHEAD : 0; }
int LINKSBTBUS_NEXT(int i) { return i < 1 ? 0 : LINKSBTBUS[i]; }
FText<30> SUBST_GET_NAME(int s) { return valid_subst(s) ? FText<30>(SBT[s].NAME.view()) : FText<30>(); }
// Scans the bus table rather than the chains, so the answer holds before a rebuild too. Zero is
// refused because it marks buses without a substation.
bool SUBST_HAS_BUSES(int s) {
  if (s <= 0) return false;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].SBT == s) return true;
  }
  return false;
}

// ---------------------------------------------------------------- storage

void LINKSBTBUS_ALLOC(int n, int& status) {
  netimpl::list_alloc(LINKSBTBUS, n, std::int32_t{0}, status);
  // The heads in SBT are indices into the list just replaced, so they are cleared with it, along
  // with numbers and names.
  SUBST_RESET_ALL();
}

void LINKSBTBUS_GROW(int old_n, int new_n, int& status) {
  (void)old_n;
  netimpl::list_grow(LINKSBTBUS, new_n, std::int32_t{0}, status);
}

void LINKSBTBUST_ALLOC(int n, int& status) { netimpl::list_alloc(LINKSBTBUST, n, std::int32_t{0}, status); }

void LINKSBTBUS_BACKUP(int n, int& status) {
  netimpl::list_backup(LINKSBTBUST, LINKSBTBUS, n, std::int32_t{0}, status);
}

void LINKSBTBUS_RESTORE(int& status) {
  // The cached tails describe the chains from before the restore.
  if (netimpl::restore_list(LINKSBTBUS, LINKSBTBUST, std::int32_t{0}, status)) netimpl::subst_tails_reset();
}

void LINKSBTBUS_FREE(int& status) { netimpl::list_free(LINKSBTBUS, status); }
void LINKSBTBUST_FREE(int& status) { netimpl::list_free(LINKSBTBUST, status); }

// Two entries a branch, one for the substation at each end.
void SBTNET_ALLOC(int branch_capacity, int& status) {
  // 500 branches give 1000 entries; a negative capacity counts as 0.
  netimpl::list_alloc(SBTNET, 2 * std::max(branch_capacity, 0), SbtNetEntry{}, status);
}

void SBTNET_RESIZE(int old_branch_capacity, int new_branch_capacity, int& status) {
  (void)old_branch_capacity;
  netimpl::list_grow(SBTNET, 2 * new_branch_capacity, SbtNetEntry{}, status);
}

void SBTNETT_ALLOC(int branch_capacity, int& status) {
  netimpl::list_alloc(SBTNETT, 2 * std::max(branch_capacity, 0), SbtNetEntry{}, status);
}

void SBTNET_BACKUP(int branch_capacity, int& status) {
  subst_count_saved = SUBST_COUNT;
  netimpl::list_backup(SBTNETT, SBTNET, 2 * std::max(branch_capacity, 0), SbtNetEntry{}, status);
}

void SBTNET_RESTORE(int& status) {
  status = 0;
  SUBST_COUNT = subst_count_saved;
  if (netimpl::restore_list(SBTNET, SBTNETT, SbtNetEntry{}, status)) netimpl::subst_tails_reset();
}

void SBTNET_FREE(int& status) { netimpl::list_free(SBTNET, status); }
void SBTNETT_FREE(int& status) { netimpl::list_free(SBTNETT, status); }

}  // namespace kelvora
