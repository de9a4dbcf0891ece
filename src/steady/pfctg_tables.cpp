// The contingency and event tables: allocation, growth, insertion and
// deletion in place, queries, and the rows the user-defined tables hold.

#include <algorithm>

#include "core/status.h"
#include "steady/pfctg.h"

namespace kelvora {

// Keeps two one-based tables as one packed list: the events of contingency k fill PFEVT from
// PFCTG[k].FIRSTEVT up to, but not including, PFCTG[k + 1].FIRSTEVT. Record PFCTG_NUMBER + 1 is
// therefore an end marker whose FIRSTEVT is NEVT + 1, and it needs a place in the table too.
// Insertions and deletions move the later event records, then correct the later FIRSTEVT values
// and NEVT to match. The other functions reset the list, answer queries, maintain the UDTROW links
// and take or put back a copy.
Table<PFCTG_REC> PFCTG;
Table<PFEVT_REC> PFEVT;
std::array<double, PFCTG_MWBALANCE_SIZE + 1> PFCTG_MWBALANCE{};
bool PFCTG_POST_CONTINGENCY_STATE = false;

namespace {

int g_current = 0;

constexpr int kCtgGrowth = 200;
constexpr int kEvtGrowth = 100;

// The start index is taken from NEVT at the time of the call, so a record made here marks the end
// of the events in use at that moment.
PFCTG_REC fresh_record() {
  PFCTG_REC r;
  r.FIRSTEVT = NEVT + 1;
  return r;
}

// The event records p..NEVT of the table move by shift places (last first
// when moving up).
void move_events(int from, int to_excl, int shift) {
  if (shift > 0) {
    // Source and target overlap: moving 3..5 up by one copies 5 to 6, 4 to 5, then 3 to 4.
    // Ascending order would spread record 3 over the others.
    for (int e = to_excl - 1; e >= from; --e) PFEVT[e + shift] = PFEVT[e];
  } else if (shift < 0) {
    for (int e = from; e < to_excl; ++e) PFEVT[e + shift] = PFEVT[e];
  }
}

void shift_first_events(int from_k, int to_k, int by) {
  for (int j = from_k; j <= to_k; ++j) PFCTG[j].FIRSTEVT += by;
}

}  // namespace

double* PFCTG_BALANCE_ENTRY(int island_code) {
  if (island_code < 1 || island_code > PFCTG_MWBALANCE_SIZE) return nullptr;
  return &PFCTG_MWBALANCE[static_cast<std::size_t>(island_code)];
}

// A capacity of zero or less leaves the table released with status 0. PFCTG_NUMBER and NEVT are
// not reset here.
void PFCTG_ALLOC(int& status) {
  status = 0;
  PFCTG.release();
  const int n = std::max(PFCTG_CAPACITY, 0);
  if (n == 0) return;
  if (!PFCTG.allocate(n, fresh_record())) status = status::ALLOC_FAILED;
}

void PFEVT_ALLOC(int& status) {
  status = 0;
  PFEVT.release();
  const int n = std::max(PFEVT_CAPACITY, 0);
  if (n == 0) return;
  if (!PFEVT.allocate(n, PFEVT_REC{})) status = status::ALLOC_FAILED;
}

void PFCTG_FREE(int& status) {
  status = 0;
  PFCTG.release();
}

void PFEVT_FREE(int& status) {
  status = 0;
  PFEVT.release();
}

void PFCTG_RESET() {
  PFCTG_NUMBER = 0;
  NEVT = 0;
}

void PFCTG_RESET_COUNT() {
  PFCTG_NUMBER = 0;
  NEVT = 0;
  if (PFCTG.capacity() >= 1) PFCTG[1].FIRSTEVT = 1;
  g_current = 0;
  PFCTG_POST_CONTINGENCY_STATE = false;
}

void PFCTG_SETTINGS_RESET() {
  YFR0 = 50.0;
  PFCTG_UDT_FLAG = L_FALSE;
  PFCTG_DCPF_FLAG = L_FALSE;
  PFCTG_YRED_FLAG = L_FALSE;
  PFCTG_RESET_COUNT();
}

int PFCTG_APPEND(std::string_view name, int& status) {
  status = 0;
  // Record k + 1 must exist for the end marker, so growth comes one record early: at capacity 200
  // with 199 contingencies in use, the next append grows the table to 399.
  if (PFCTG_NUMBER + 1 >= PFCTG.capacity()) {
    // Growth: the records in use survive; every other record, the end marker
    // among them, starts as a fresh record. The storage under the table keeps
    // spare room that grows geometrically, so a list of tens of thousands of
    // contingencies is not copied whole every 200 records.
    const int old_capacity = PFCTG.capacity();
    const int wanted = PFCTG_NUMBER + kCtgGrowth;
    if (!PFCTG.grow_to(wanted, fresh_record())) {
      status = status::ALLOC_FAILED;
      return 0;
    }
    for (int j = PFCTG_NUMBER + 1; j <= old_capacity; ++j) PFCTG[j] = fresh_record();
    PFCTG_CAPACITY = wanted;
  }
  const int k = ++PFCTG_NUMBER;
  PFCTG_REC& r = PFCTG[k];
  r.NAME = name;
  r.SELECTED = L_FALSE;
  PFCTG_CLEAR_COUNTS(k);
  r.UDTROW = 0;
  r.SOLSTATE = PFCTG_NOT_SOLVED;
  // PFCTG_RESET leaves the old FIRSTEVT in record 1, so the first contingency sets its own start.
  // Later ones take over the value of the end marker they replace.
  if (k == 1) r.FIRSTEVT = NEVT + 1;
  PFCTG[k + 1].FIRSTEVT = r.FIRSTEVT;
  return k;
}

void PFEVT_INSERT(int k, LOGICAL valid, int type, const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& id,
                  double val1, double val2, int& status) {
  status = 0;
  if (NEVT >= PFEVT.capacity()) {
    const int wanted = PFEVT.capacity() + kEvtGrowth;
    if (!PFEVT.grow_to(wanted, PFEVT_REC{})) {
      status = status::ALLOC_FAILED;
      return;
    }
    PFEVT_CAPACITY = wanted;
  }
  // The new event goes behind the last one of k. With FIRSTEVT 1, 3 and end marker 6, an insertion
  // for k = 1 uses place 3, events 3..5 move to 4..6, and the later starts become 4 and 7.
  const int p = PFCTG[k + 1].FIRSTEVT;
  move_events(p, NEVT + 1, 1);
  shift_first_events(k + 1, PFCTG_NUMBER + 1, 1);
  PFEVT_REC& e = PFEVT[p];
  e = PFEVT_REC{};
  e.VAL1 = val1;
  e.VAL2 = val2;
  e.TYPE = type;
  e.VALID = valid;
  e.BUS1 = bus1;
  e.BUS2 = bus2;
  e.ID = id;
  ++NEVT;
  PFCTG[k].SELECTED = L_TRUE;
}

void PFEVT_DELETE(int k, int j) {
  // j counts from 1 within contingency k and is not checked; it must name an existing event of k.
  const int p = PFCTG[k].FIRSTEVT + j - 1;
  move_events(p + 1, NEVT + 1, -1);
  shift_first_events(k + 1, PFCTG_NUMBER + 1, -1);
  --NEVT;
}

void PFCTG_CLEAR_EVENTS(int k) {
  const int n = PFCTG[k + 1].FIRSTEVT - PFCTG[k].FIRSTEVT;
  if (n <= 0) return;
  move_events(PFCTG[k + 1].FIRSTEVT, NEVT + 1, -n);
  shift_first_events(k + 1, PFCTG_NUMBER + 1, -n);
  NEVT -= n;
}

void PFCTG_DELETE(int k) {
  const int n = PFCTG[k + 1].FIRSTEVT - PFCTG[k].FIRSTEVT;
  if (n > 0) {
    move_events(PFCTG[k + 1].FIRSTEVT, NEVT + 1, -n);
    NEVT -= n;
  }
  // With starts 1, 3, 6 and end marker 8, deleting k = 2 removes three events: record 3 becomes
  // record 2, its start drops from 6 to 3, and the end marker becomes 5.
  for (int j = k; j < PFCTG_NUMBER; ++j) PFCTG[j] = PFCTG[j + 1];
  --PFCTG_NUMBER;
  for (int j = k; j <= PFCTG_NUMBER; ++j) PFCTG[j].FIRSTEVT -= n;
  PFCTG[PFCTG_NUMBER + 1].FIRSTEVT = NEVT + 1;
}

bool PFCTG_IS_SELECTED(int k) { return k >= 1 && k <= PFCTG_NUMBER && IS_TRUE(PFCTG[k].SELECTED); }

FText<30> PFCTG_GET_NAME(int k) {
  if (k < 1 || k > PFCTG_NUMBER) return FText<30>();
  return PFCTG[k].NAME;
}

int PFCTG_COUNT() { return PFCTG_NUMBER; }
int PFCTG_CURRENT_INDEX() { return g_current; }
void PFCTG_SET_CURRENT_INDEX(int k) { g_current = k; }

bool PFCTG_HAS_BRANCH_EVENT(int k) {
  for (int e = PFCTG[k].FIRSTEVT; e < PFCTG[k + 1].FIRSTEVT; ++e) {
    if (PFEVT[e].TYPE == PFEVT_T_BRANCH || PFEVT[e].TYPE == PFEVT_T_BRANCHIN) return true;
  }
  return false;
}

void PFCTG_SET_UDT_FLAG(LOGICAL flag) { PFCTG_UDT_FLAG = flag; }

bool PFCTG_STATE_IN_USE(int r) {
  for (int k = 1; k <= PFCTG_NUMBER; ++k) {
    if (PFCTG[k].UDTROW == r) return true;
  }
  return false;
}

// Only the first holder of the row is cleared; the search ends there.
void PFCTG_UDT_ROW_CLEAR(int r) {
  for (int k = 1; k <= PFCTG_NUMBER; ++k) {
    if (PFCTG[k].UDTROW == r) {
      PFCTG[k].UDTROW = 0;
      return;
    }
  }
}

void PFCTG_UDT_ROW_RENUMBER(int r, int r2) {
  for (int k = 1; k <= PFCTG_NUMBER; ++k) {
    if (PFCTG[k].UDTROW == r) {
      PFCTG[k].UDTROW = r2;
      return;
    }
  }
}

// Entry r is the lowest k whose UDTROW is r, or 0 if none; entry 0 is unused. UDTROW values 2, 0,
// 2 with rows = 3 give 0, 0, 1, 0.
std::vector<int> PFCTG_FIRST_ROW_HOLDERS(int rows) {
  std::vector<int> first(static_cast<std::size_t>(std::max(rows, 0)) + 1, 0);
  for (int k = 1; k <= PFCTG_NUMBER; ++k) {
    const int r = PFCTG[k].UDTROW;
    if (r >= 1 && r <= rows && first[static_cast<std::size_t>(r)] == 0) first[static_cast<std::size_t>(r)] = k;
  }
  return first;
}

void PFCTG_CLEAR_RESULTS() {
  // Runs to the capacity, not the count, so spare records carry no old row into a later append.
  for (int k = 1; k <= PFCTG.capacity(); ++k) PFCTG[k].UDTROW = 0;
}

void PFCTG_CLEAR_COUNTS(int k) {
  PFCTG_REC& r = PFCTG[k];
  r.NVHIGH = r.NVLOW = r.NDV = r.NDQG = r.NLOADING = 0;
}

bool PFCTG_TABLES_COPY(PfctgTablesCopy& copy) {
  copy.number = PFCTG_NUMBER;
  copy.nevt = NEVT;
  copy.ctg_capacity = PFCTG_CAPACITY;
  copy.evt_capacity = PFEVT_CAPACITY;
  return copy.ctg.copy_from(PFCTG) && copy.evt.copy_from(PFEVT);
}

// The swap leaves the replaced tables in copy while its counts still describe the restored ones,
// so a copy serves for one put back only.
void PFCTG_TABLES_PUT_BACK(PfctgTablesCopy& copy) {
  std::swap(PFCTG, copy.ctg);
  std::swap(PFEVT, copy.evt);
  PFCTG_NUMBER = copy.number;
  NEVT = copy.nevt;
  PFCTG_CAPACITY = copy.ctg_capacity;
  PFEVT_CAPACITY = copy.evt_capacity;
}

}  // namespace kelvora
