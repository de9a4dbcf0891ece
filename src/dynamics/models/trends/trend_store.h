#pragma once
// The trend store: the curve definitions the user asked for and one
// single-precision sample per curve and recorded step.
//
// Set 1 holds the curves of a time-domain simulation (TRNDDEF, records 0..N,
// record 0 the time axis), set 2 those of the continuation and synthetic
// dynamic power flows (TRNDDEF2, 0..M); only one set's samples exist at a
// time. External curves read from a plot-samples file are kept apart.
//
// Samples live in columns allocated before a run (2000 rows to start). A
// column never takes one allocation per sample: when a run outgrows the rows,
// the store grows in place to twice the rows and its columns move apart, so
// a long run keeps every sample it recorded. Only when that growth fails, or would pass
// TREND_ROW_LIMIT or the memory the parameter file allows the samples
// (PRM_TREND_MEMORY_MB), are the rows halved (every second row kept), and
// then the store says so in the message window once per run.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

struct TRNDDEF_REC {
  std::int32_t curve = 0;     // curve number, 0 marks a free record
  std::int32_t variable = 0;  // position in the device's variable list
  std::int32_t device1 = 0;   // DIN entry, branch index, scheme index
  std::int32_t device2 = 0;   // second machine's DIN entry, block index
  std::int32_t category = 0;  // 1..26
  float scale = 1.0F;
  EXTNUM element1, element2;
  FText<2> id1 = "0 ", id2 = "0 ";
  FText<12> name1, name2;
  FText<22> title;
};

inline constexpr int TREND_START_ROWS = 2000;
// Rows a column may grow to before the store halves instead (4 MB a column).
inline constexpr int TREND_ROW_LIMIT = 1 << 20;

// The memory of a sample store. It grows in place where the system can
// (realloc, which remaps a large block rather than copying it), so that a
// store growing to its cap never holds its old and its new columns at once:
// the process's peak stays within the cap. Otherwise a vector of floats.
class SampleBuffer {
 public:
  SampleBuffer() = default;
  ~SampleBuffer();
  SampleBuffer(const SampleBuffer& other);
  SampleBuffer(SampleBuffer&& other) noexcept;
  SampleBuffer& operator=(const SampleBuffer& other);
  SampleBuffer& operator=(SampleBuffer&& other) noexcept;
  float* data() { return p_; }
  const float* data() const { return p_; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  // Frees the memory (shrink_to_fit has nothing left to do).
  void clear();
  void shrink_to_fit() {}
  // n values, all v; std::bad_alloc when the memory is not there.
  void assign(std::size_t n, float v);
  // n values, the first ones kept and the new ones v; std::bad_alloc when
  // the memory is not there (the buffer is then as it was).
  void resize(std::size_t n, float v);
  // n values, the first ones kept and the rest undefined; false (the buffer
  // as it was) when the memory is not there.
  bool grow_to(std::size_t n);
  void swap(SampleBuffer& other) noexcept;

 private:
  float* p_ = nullptr;
  std::size_t n_ = 0;
};

// The sample buffer of one set: columns 0..cols-1, rows 1..rows.
struct TrendSamples {
  int set = 0;       // 1 or 2 while allocated, 0 when there is none
  int cols = 0;      // C + 1
  int capacity = 0;  // rows each column holds
  int rows = 0;      // the row counter: last row in use
  int halvings = 0;  // times the rows were halved in this run
  SampleBuffer data;  // column c, row r at c * capacity + r - 1
  // Set 1: the titles of the curves its columns were recorded for, taken at
  // the first recorded row; the definitions may change after the run.
  std::vector<FText<22>> titles;
  float* column(int c) { return data.data() + static_cast<std::size_t>(c) * capacity; }
  const float* column(int c) const { return data.data() + static_cast<std::size_t>(c) * capacity; }
};

extern TrendSamples TRNDS;
extern TrendSamples TRNDSE;  // external curves, rows as read
extern int TRNDSE_ROWS;

// ---- Curve definitions ----
void TRENDDEF_ALLOC(int n, int& status);
void TRENDDEF2_ALLOC(int m, int& status);
void TRENDDEF_FREE(int& status);
void TRENDDEF2_FREE(int& status);
int TRENDDEF_CAPACITY();   // N
int TRENDDEF_COUNT();      // curves defined
int TRENDDEF2_CAPACITY();  // M
TRNDDEF_REC& TRNDDEF(int k);
TRNDDEF_REC& TRNDDEF2(int k);
void TRENDDEF_RESET();
void TRENDDEF_TIME_AXIS();

// The staged curve record and the current curve of a recording.
extern TRNDDEF_REC TRNDDEF_STAGED;
void TRNDDEF_STAGED_RESET();
void TRNDDEF_APPEND_STAGED();
void TRNDDEF_GET_RECORD(TRNDDEF_REC& record, int k);
void TRNDDEF_REPLACE(const TRNDDEF_REC& record);
void TRNDDEF_DELETE(int curve);
int TRENDDEF_FIND(int curve);
void TRNDDEF_COMPACT_CODES();
// The record and column TREND_PUT_VALUE works on (column 0: none).
TRNDDEF_REC& TREND_CURRENT_RECORD();
int TREND_CURRENT_COLUMN();
void TREND_SET_CURRENT(int column, TRNDDEF_REC* record);

// ---- Samples ----
void TREND_ALLOC(int set, int& status);
void TREND_FREE(int& status);
int TREND_ROW_COUNT();
// Sample of column c in row r (1..TREND_ROW_COUNT()).
float TREND_SAMPLE(int r, int c);
void TREND_RECORD_STEP(double time);
void TREND_RECORD_TEST_ROW(double time, double a, double b, double c);
void TREND_PUT_VALUE(double value);
// Stores value into the current cell as it is (angle differences).
void TREND_PUT_VALUE_UNSCALED(double value);
void TREND_APPEND_ROW(const float* values);
// The most rows a store of cols columns grows to: TREND_ROW_LIMIT, or fewer
// where PRM_TREND_MEMORY_MB would be passed (never fewer than it starts with).
int TREND_ROW_CAP(int cols);
// Every column of s at twice its rows (up to TREND_ROW_CAP); false when
// memory or the limit says no. The rows kept are unchanged.
bool TREND_SAMPLES_GROW(TrendSamples& s);

// ---- External curves ----
void TRNDDEFE_ALLOC(bool with_samples, int e, int& status);
void TRNDDEFE_FREE(bool with_samples, int& status);
int TRNDDEFE_COUNT();
TRNDDEF_REC& TRNDDEFE(int k);
bool TRNDDEFE_GET_TITLE(int k, FText<256>& text);

}  // namespace kelvora
