/*
 * Keeps the dynamic contingency table in memory, with its count, current index and record-mode
 * switch as file-local state behind accessors. Records count from 1, and a current index of 0
 * means that none is selected. A run's findings go into the current record: the two store
 * functions copy them from the machine, limiter and relay-log globals, and do nothing while no
 * record is current. Clearing the table resets the count and the index along with the records.
 */
#include "dynamics/events/tdsctg.h"

#include <algorithm>

#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/run/tdsrun.h"

namespace kelvora {

LazyRecords<TDSCTG_REC, TDSCTG_CAPACITY + 1> TDSCTG;

namespace {
int g_count = 0;
int g_current = 0;
bool g_record = false;
// Checks against the capacity, not g_count, so a record beyond the count can still be made current
// or cleared.
bool valid(int k) { return k >= 1 && k <= TDSCTG_CAPACITY; }
}  // namespace

void TDSCTG_CLEAR_TABLE() {
  g_count = 0;
  g_current = 0;
  // Every record whole: results of the last run (margins, loadings, angles)
  // would otherwise show in the tables of the next list before it runs.
  for (int k = 1; k <= TDSCTG_CAPACITY; ++k) TDSCTG[k] = TDSCTG_REC{};
  TDS_TOTAL_TIME = 0.0;
}

int TDSCTG_COUNT() { return g_count; }
// Clamped to the table: -3 becomes 0 and 250 becomes 200. Records beyond a lowered count keep
// their contents.
void TDSCTG_SET_COUNT(int n) { g_count = n < 0 ? 0 : (n > TDSCTG_CAPACITY ? TDSCTG_CAPACITY : n); }
int TDSCTG_CURRENT_INDEX() { return g_current; }
void TDSCTG_SET_CURRENT_INDEX(int k) { g_current = valid(k) ? k : 0; }

FText<30> TDSCTG_GET_NAME(int k) {
  if (k < 1 || k > g_count) return FText<30>("Error");
  return TDSCTG[k].NAME;
}

bool TDSCTG_IS_ACTIVE(int k) { return valid(k) && TDSCTG[k].ACTIVE != 0; }

bool TDSCTG_ID_IN_USE(int id) {
  for (int k = 1; k <= TDSCTG_CAPACITY; ++k)
    if (TDSCTG[k].UDTID == id) return true;
  return false;
}

void TDSCTG_CHANGE_ID(int old_id, int new_id) {
  // Only the first record holding old_id changes; an id that is not found changes nothing.
  for (int k = 1; k <= TDSCTG_CAPACITY; ++k) {
    if (TDSCTG[k].UDTID == old_id) {
      TDSCTG[k].UDTID = new_id;
      return;
    }
  }
}

void TDSCTG_CLEAR_BY_ID(int id) { TDSCTG_CHANGE_ID(id, 0); }

void TDSCTG_CLEAR_ALL() {
  for (int k = 1; k <= TDSCTG_CAPACITY; ++k) TDSCTG[k].UDTID = 0;
}

void TDSCTG_SET_RECORD_MODE(bool on) { g_record = on; }
bool TDSCTG_GET_RECORD_MODE() { return g_record; }

void TDSCTG_CLEAR_RESULTS(int k) {
  if (!valid(k)) return;
  TDSCTG_REC& c = TDSCTG[k];
  // Only the counts go to zero here; the bus lists and their values keep their old entries.
  c.NMBUS = c.NCMARGIN = c.NDBUS = 0;
  c.NTLBUS = c.NTHBUS = c.NILBUS = c.NIHBUS = 0;
  c.NSDBUS = c.NSVBUS = c.NTHRM = c.NPROT = c.NOLBUS = 0;
  c.GMARGIN.fill(0.0);
  c.GMARGIN_.fill(0.0);
  c.GBCKSWING.fill(0);
  c.GISLND.fill(0);
  c.ASSESS_MARGIN_OK = c.ASSESS_CMARGIN_OK = c.ASSESS_DAMP_OK = -1;
  c.ASSESS_DONE = 0;
  c.CONVERGED = 0;
  c.ASSESS_ANGLE1 = c.ASSESS_ANGLE2 = c.ASSESS_ANGLE3 = 0.0;
  // The transient angles the distributed assessment sent back.
  c.RESERVED.fill(0.0);
}

void TDSCTG_STORE_OLBUS() {
  const int c = g_current;
  if (!valid(c)) return;
  TDSCTG_REC& r = TDSCTG[c];
  int n = 0;
  for (int j = 1; j <= MACH_COUNT() && n < 10; ++j) {
    // The type test comes first, so the limiter record is read only for a slot that has a limiter.
    if (OEL_SLOT_TYPE(j) == 0 || OEL.at(j).IWork2 != 1) continue;
    r.OLBUS[static_cast<std::size_t>(n)] = MAQ[j].Bus;
    ++n;
  }
  r.NOLBUS = n;
}

void TDSCTG_STORE_PROTLOG() {
  const int c = g_current;
  if (!valid(c)) return;
  TDSCTG_REC& r = TDSCTG[c];
  r.NPROT = std::clamp<int>(PROTLOG_COUNT, 0, 10);
  // The log counts from 1 and the record's arrays from 0: log entry 1 goes to PROTID[0] and
  // PROTTM[0].
  for (int j = 0; j < r.NPROT; ++j) {
    const PROTLOG_REC& e = PROTLOG[static_cast<std::size_t>(j + 1)];
    r.PROTID[static_cast<std::size_t>(j)] = e.text;
    r.PROTTM[static_cast<std::size_t>(j)] = e.time;
  }
}

}  // namespace kelvora
