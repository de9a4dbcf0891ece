/*
 * Keeps the curve definitions in three tables and their samples in two column buffers, TRNDS for
 * simulation runs and TRNDSE for external curves. A definition table must be allocated before its
 * sample buffer, because the table's capacity sets the number of columns. Recording a step
 * advances the shared row counter, makes each curve current in turn and lets the plot catalogue
 * deliver its value; TREND_PUT_VALUE then finds its cell from the current column and the last row.
 * Bad indexes are absorbed: definitions fall back to a scratch record and samples read as zero.
 */
#include "dynamics/models/trends/trend_store.h"

#include <algorithm>
#include <new>

#include "core/status.h"
#include "dynamics/models/trends/catalogue.h"

namespace kelvora {

void TREND_KEEP_ODD_ROWS(TrendSamples& s, int last, int keep) {
  for (int c = 0; c <= last; ++c) {
    float* col = s.column(c);
    // Copying forward in place works because the source row is never before the target: with keep
    // 3, rows 1, 3, 5 move to 1, 2, 3 and no row is overwritten before it is read.
    for (int j = 1; j <= keep; ++j) col[j - 1] = col[2 * j - 2];
  }
  s.rows = keep;
}

TrendSamples TRNDS;
TrendSamples TRNDSE;
int TRNDSE_ROWS = 0;
TRNDDEF_REC TRNDDEF_STAGED;

namespace {

struct DefTable {
  bool allocated = false;
  // -1 means no table. Record 0 is extra to the curves, so a capacity of n takes n + 1 records.
  int capacity = -1;  // records 0..capacity
  int count = 0;
  std::vector<TRNDDEF_REC> rec;
};

DefTable g_def1, g_def2, g_defe;
// Column 0 holds the time, so as a current column it means that no curve is being recorded.
int g_current_column = 0;
// Not null at any time: without a current curve it points to the staged record, so the scale can
// be read without a test.
TRNDDEF_REC* g_current = &TRNDDEF_STAGED;

bool def_alloc(DefTable& t, int n, bool clear) {
  t.rec.clear();
  // The old storage is given back before the new table is requested, so the two need not fit in
  // memory together.
  t.rec.shrink_to_fit();
  t.allocated = false;
  t.capacity = n;
  t.count = 0;
  try {
    t.rec.assign(static_cast<std::size_t>(std::max(n + 1, 0)), TRNDDEF_REC{});
  } catch (const std::bad_alloc&) {
    t.capacity = -1;
    return false;
  }
  if (clear)
    for (TRNDDEF_REC& r : t.rec) r.curve = 0;
  t.allocated = true;
  return true;
}

void def_free(DefTable& t) {
  t.rec.clear();
  t.rec.shrink_to_fit();
  t.allocated = false;
  t.capacity = -1;
  t.count = 0;
}

// Out-of-range records go to a scratch record, so a bad index never writes
// outside the table.
TRNDDEF_REC& def_at(DefTable& t, int k) {
  static TRNDDEF_REC scratch;
  if (k < 0 || k >= static_cast<int>(t.rec.size())) {
    // Reset on each bad index, so that what was written through an earlier one is not read back.
    // The scratch is shared by the three tables, and a reference to it lasts just until the next
    // bad index.
    scratch = TRNDDEF_REC{};
    return scratch;
  }
  return t.rec[static_cast<std::size_t>(k)];
}

bool samples_alloc(TrendSamples& s, int set, int cols, int rows) {
  s.data.clear();
  s.data.shrink_to_fit();
  // The set stays 0 until the buffer exists, so after a failed allocation advance() refuses to
  // record. Zero columns and rows make this call a release.
  s.set = 0;
  s.cols = 0;
  s.capacity = 0;
  s.rows = 0;
  s.titles.clear();
  try {
    s.data.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0.0F);
  } catch (const std::bad_alloc&) {
    return false;
  }
  s.set = set;
  s.cols = cols;
  s.capacity = rows;
  return true;
}

// The row counter advanced over columns 0..last; false when nothing can be
// recorded (no buffer, or columns outside it). A full buffer (TREND_ROWS rows)
// first keeps rows 1, 3, ..., TREND_ROWS - 1 of those columns as rows
// 1..TREND_ROWS / 2, dropping its last row, so the new row lands just after
// them.
bool advance(TrendSamples& s, int last) {
  // A capacity below 2 could not be halved and still keep a row.
  if (s.set == 0 || last >= s.cols || s.capacity < 2) return false;
  if (s.rows >= s.capacity) TREND_KEEP_ODD_ROWS(s, last, s.capacity / 2);
  // The new row is not cleared. After a thinning at 2000 rows, row 1001 still holds its old
  // samples until the caller overwrites them.
  ++s.rows;
  return true;
}

}  // namespace

// ---- Curve definitions ----

void TRENDDEF_ALLOC(int n, int& status) {
  status = def_alloc(g_def1, n, true) ? 0 : status::ALLOC_FAILED;
  if (status == 0) TRENDDEF_TIME_AXIS();
}
void TRENDDEF2_ALLOC(int m, int& status) { status = def_alloc(g_def2, m, false) ? 0 : status::ALLOC_FAILED; }
void TRENDDEF_FREE(int& status) {
  def_free(g_def1);
  status = 0;
}
void TRENDDEF2_FREE(int& status) {
  def_free(g_def2);
  status = 0;
}
int TRENDDEF_CAPACITY() { return g_def1.capacity; }
int TRENDDEF_COUNT() { return g_def1.count; }
int TRENDDEF2_CAPACITY() { return g_def2.capacity; }
TRNDDEF_REC& TRNDDEF(int k) { return def_at(g_def1, k); }
TRNDDEF_REC& TRNDDEF2(int k) { return def_at(g_def2, k); }

void TRENDDEF_TIME_AXIS() {
  if (g_def1.capacity >= 0) TRNDDEF(0).title = "Time (s)";
}
void TRENDDEF_RESET() {
  TRENDDEF_TIME_AXIS();
  // The records keep their contents; lookups stop at count, so they are no longer found.
  g_def1.count = 0;
}

void TRNDDEF_STAGED_RESET() { TRNDDEF_STAGED = TRNDDEF_REC{}; }

void TRNDDEF_APPEND_STAGED() {
  // A full table is refused by the callers; never write past it.
  if (g_def1.count >= g_def1.capacity) return;
  // Counted first because curves start at record 1, after the time axis.
  ++g_def1.count;
  TRNDDEF(g_def1.count) = TRNDDEF_STAGED;
}

void TRNDDEF_GET_RECORD(TRNDDEF_REC& record, int k) { record = TRNDDEF(k); }

void TRNDDEF_REPLACE(const TRNDDEF_REC& record) {
  // Matches by curve number, not by position; when no record has that number, nothing changes.
  for (int k = 1; k <= g_def1.count; ++k)
    if (TRNDDEF(k).curve == record.curve) {
      TRNDDEF(k) = record;
      return;
    }
}

void TRNDDEF_DELETE(int curve) {
  int kept = 0;
  for (int k = 1; k <= g_def1.count; ++k) {
    if (TRNDDEF(k).curve == curve) continue;
    ++kept;
    // Closes the gap while keeping the order: deleting 5 from curves 3, 5, 7 leaves 3, 7 with a
    // count of 2. As kept is at most k, no unread record is overwritten.
    if (kept != k) TRNDDEF(kept) = TRNDDEF(k);
  }
  g_def1.count = kept;
  if (kept + 1 <= g_def1.capacity) TRNDDEF(kept + 1).curve = 0;
}

int TRENDDEF_FIND(int curve) {
  for (int k = 1; k <= g_def1.count; ++k)
    if (TRNDDEF(k).curve == curve) return k;
  // 0 can mean "not found" because record 0 is the time axis, not a curve.
  return 0;
}

void TRNDDEF_COMPACT_CODES() {
  const int n = g_def1.count;
  // Gives each unused number i to the curve with the smallest number above it, without moving
  // records. Codes 5, 2, 9999 become 2, 1, 9999: 2 takes 1, then 5 takes 2, and 9999 is left out
  // by the test below.
  for (int i = 1; i <= n; ++i) {
    bool taken = false;
    for (int k = 1; k <= n && !taken; ++k) taken = TRNDDEF(k).curve == i;
    if (taken) continue;
    int best = 0;
    for (int k = 1; k <= n; ++k) {
      const int c = TRNDDEF(k).curve;
      if (c > i && c < 9999 && (best == 0 || c < TRNDDEF(best).curve)) best = k;
    }
    if (best != 0) TRNDDEF(best).curve = i;
  }
}

TRNDDEF_REC& TREND_CURRENT_RECORD() { return *g_current; }
int TREND_CURRENT_COLUMN() { return g_current_column; }
void TREND_SET_CURRENT(int column, TRNDDEF_REC* record) {
  g_current_column = column;
  // The pointer itself is kept, so the record must stay in place until another one is set;
  // reallocating the table would invalidate it.
  g_current = record != nullptr ? record : &TRNDDEF_STAGED;
}

// ---- Samples ----

void TREND_ALLOC(int set, int& status) {
  // One column per possible curve plus the time. Without a table the capacity is -1, which gives
  // zero columns, and advance() then refuses every row.
  const int c = set == 1 ? g_def1.capacity : g_def2.capacity;
  status = samples_alloc(TRNDS, set == 1 ? 1 : 2, std::max(c + 1, 0), TREND_ROWS) ? 0 : status::ALLOC_FAILED;
}

void TREND_FREE(int& status) {
  samples_alloc(TRNDS, 0, 0, 0);
  status = 0;
}

int TREND_ROW_COUNT() { return TRNDS.rows; }

float TREND_SAMPLE(int r, int c) {
  if (r < 1 || r > TRNDS.rows || c < 0 || c >= TRNDS.cols) return 0.0F;
  return TRNDS.column(c)[r - 1];
}

void TREND_RECORD_STEP(double time) {
  const int count = g_def1.count;
  if (TRNDS.set != 1 || !advance(TRNDS, count)) return;
  // Thinning leaves half the buffer in use, so row 1 is not reached again during the run and the
  // titles are taken once.
  if (TRNDS.rows == 1) {
    TRNDS.titles.clear();
    for (int k = 1; k <= count; ++k) TRNDS.titles.push_back(TRNDDEF(k).title);
  }
  TRNDS.column(0)[TRNDS.rows - 1] = static_cast<float>(time);
  for (int k = 1; k <= count; ++k) {
    TREND_SET_CURRENT(k, &TRNDDEF(k));
    int status = 0, column = k;
    PLOT_VAR_CATALOGUE(PLOT_MODE_VALUE, column, status);
  }
  // Back to column 0, so a TREND_PUT_VALUE outside a recording is ignored.
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
}

void TREND_RECORD_TEST_ROW(double time, double a, double b, double c) {
  // Needs a buffer of at least four columns; the values are stored without a scale.
  if (!advance(TRNDS, 3)) return;
  const int r = TRNDS.rows - 1;
  TRNDS.column(0)[r] = static_cast<float>(time);
  TRNDS.column(1)[r] = static_cast<float>(a);
  TRNDS.column(2)[r] = static_cast<float>(b);
  TRNDS.column(3)[r] = static_cast<float>(c);
}

void TREND_PUT_VALUE(double value) {
  const int c = g_current_column;
  if (c < 1 || c >= TRNDS.cols || TRNDS.rows < 1) return;
  TRNDS.column(c)[TRNDS.rows - 1] = static_cast<float>(value * static_cast<double>(g_current->scale));
}

void TREND_PUT_VALUE_UNSCALED(double value) {
  const int c = g_current_column;
  if (c < 1 || c >= TRNDS.cols || TRNDS.rows < 1) return;
  TRNDS.column(c)[TRNDS.rows - 1] = static_cast<float>(value);
}

void TREND_APPEND_ROW(const float* values) {
  const int m = g_def2.capacity;
  // values must hold m + 1 entries, the first one for column 0.
  if (m <= 0 || TRNDS.set != 2 || !advance(TRNDS, m)) return;
  for (int c = 0; c <= m; ++c) TRNDS.column(c)[TRNDS.rows - 1] = values[c];
}

// ---- External curves ----

void TRNDDEFE_ALLOC(bool with_samples, int e, int& status) {
  status = 0;
  if (!def_alloc(g_defe, e, false)) {
    status = status::ALLOC_FAILED;
    return;
  }
  if (with_samples && !samples_alloc(TRNDSE, 3, std::max(e + 1, 0), TREND_ROWS)) status = status::ALLOC_FAILED;
  // Samples kept from an earlier read no longer match the new titles: none
  // of them is counted, in the store as in its row count.
  TRNDSE.rows = 0;
  TRNDSE_ROWS = 0;
}

void TRNDDEFE_FREE(bool with_samples, int& status) {
  def_free(g_defe);
  if (with_samples) samples_alloc(TRNDSE, 0, 0, 0);
  TRNDSE.rows = 0;
  TRNDSE_ROWS = 0;
  status = 0;
}

// The external table is counted by its capacity, as its count field stays 0; the lower bound turns
// the -1 of a missing table into 0.
int TRNDDEFE_COUNT() { return std::max(g_defe.capacity, 0); }
TRNDDEF_REC& TRNDDEFE(int k) { return def_at(g_defe, k); }

bool TRNDDEFE_GET_TITLE(int k, FText<256>& text) {
  text = "";
  const int e = g_defe.capacity;
  if (e < 1 || k < 0 || k > e) return false;
  text = TRNDDEFE(k).title.view();
  return true;
}

}  // namespace kelvora
