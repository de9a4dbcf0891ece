#pragma once
// The trend store: the curve definitions the user asked for and one
// single-precision sample per curve and recorded step.
//
// Set 1 holds the curves of a time-domain simulation (TRNDDEF, records 0..N,
// record 0 the time axis), set 2 those of the continuation and synthetic
// dynamic power flows (TRNDDEF2, 0..M); only one set's samples exist at a
// time. External curves read from a plot-samples file are kept apart.
//
// Samples live in a buffer of TREND_ROWS rows per column, allocated before a
// run and never reallocated during it. When a recording has filled every row,
// the columns it writes keep rows 1, 3, ..., TREND_ROWS - 1 as rows 1 to
// TREND_ROWS / 2 and recording goes on after them: the buffer always covers
// the whole run, at twice the spacing after each halving.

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

// Rows of a sample buffer.
inline constexpr int TREND_ROWS = 2000;

// The sample buffer of one set: columns 0..cols-1, rows 1..rows.
struct TrendSamples {
  int set = 0;       // 1 or 2 while allocated, 0 when there is none
  int cols = 0;      // C + 1
  int capacity = 0;  // rows each column holds (TREND_ROWS while allocated)
  int rows = 0;      // the row counter: last row in use
  std::vector<float> data;  // column c, row r at c * capacity + r - 1
  // Set 1: the titles of the curves its columns were recorded for, taken at
  // the first recorded row; the definitions may change after the run.
  std::vector<FText<22>> titles;
  float* column(int c) { return data.data() + static_cast<std::size_t>(c) * capacity; }
  const float* column(int c) const { return data.data() + static_cast<std::size_t>(c) * capacity; }
};

// Thins columns 0..last: rows 1, 3, ..., 2 * keep - 1 become rows 1..keep
// and the row counter becomes keep.
void TREND_KEEP_ODD_ROWS(TrendSamples& s, int last, int keep);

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

// ---- External curves ----
void TRNDDEFE_ALLOC(bool with_samples, int e, int& status);
void TRNDDEFE_FREE(bool with_samples, int& status);
int TRNDDEFE_COUNT();
TRNDDEF_REC& TRNDDEFE(int k);
bool TRNDDEFE_GET_TITLE(int k, FText<256>& text);

}  // namespace kelvora
