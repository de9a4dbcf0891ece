#pragma once
// Fixed columns of the IEEE common data format (.iee): one table per record
// kind, from which both the reader and the writer take their formats, so
// that a column is placed once, here.
//
// Columns are 1-based as in the file. A real read without a decimal point
// takes its last `read_decimals` digits as decimals (Fortran edit rules).

#include <span>
#include <string>

namespace kelvora::cdf {

enum class Edit : char { I = 'I', A = 'A', F = 'F' };

struct Column {
  int col;    // first column
  int width;  // columns
  Edit edit;
  int read_decimals = 0;   // implied decimals of a real read without a point
  int write_decimals = 0;  // decimals the writer gives
  int shift_decimals = 0;  // ... in the phase-shifter form of a branch record
  bool read = true;        // false: written only (sequence numbers, the title text)
  bool text = false;       // the writer edits the value to text itself (fewer decimals when it would not fit)
};

enum class Use { Read, Write, WriteShift };

// The format of a record kind for one use: each column in turn, the gaps
// between them as blanks, e.g. "(I4,1X,A12,...)".
std::string FORMAT_OF(std::span<const Column> columns, Use use);

// Title line: date, MVA base, and the case title the writer adds.
namespace title {
enum : int { DATE, BASE, TEXT };
}
inline constexpr Column kTitle[] = {
    {2, 8, Edit::A}, {32, 6, Edit::F, 1, 1}, {46, 30, Edit::A, 0, 0, 0, false}};

namespace bus {
enum : int {
  NUMBER, NAME, AREA, ZONE, TYPE, VOLTAGE, ANGLE, LOAD_MW, LOAD_MVAR, GEN_MW, GEN_MVAR, BASE_KV, DESIRED_V,
  QMAX, QMIN, G, B, REMOTE, SEQUENCE
};
}
// Columns 91-106 hold the reactive limits of a generator bus, or the voltage
// band of a type 1 bus.
inline constexpr Column kBus[] = {
    {1, 4, Edit::I},          {6, 12, Edit::A},         {19, 2, Edit::I},         {21, 3, Edit::I},
    {25, 2, Edit::I},         {28, 6, Edit::F, 4, 4},   {34, 7, Edit::F, 2, 2},   {41, 9, Edit::F, 2, 2},
    {50, 9, Edit::F, 2, 2},   {59, 9, Edit::F, 2, 2},   {68, 8, Edit::F, 2, 2},   {77, 7, Edit::F, 2, 2},
    {85, 6, Edit::F, 4, 4},   {91, 8, Edit::F, 2, 2},   {99, 8, Edit::F, 2, 2, 0, true, true}, {107, 8, Edit::F, 4, 4},
    {115, 8, Edit::F, 4, 4},  {124, 4, Edit::I},        {129, 4, Edit::I, 0, 0, 0, false}};

namespace branch {
enum : int {
  FROM, TO, AREA, ZONE, CIRCUIT, TYPE, R, X, B, RATING1, RATING2, RATING3, CONTROLLED, SIDE, RATIO, ANGLE, MIN,
  MAX, STEP, LIMIT_LOW, LIMIT_HIGH, SEQUENCE
};
}
// Columns 91-126 hold tap limits, step and voltage band of a tap changer,
// or angle limits, step and MW band of a phase shifter.
inline constexpr Column kBranch[] = {
    {1, 4, Edit::I},               {6, 4, Edit::I},
    {11, 2, Edit::I},              {13, 3, Edit::I},
    {17, 1, Edit::I},              {19, 1, Edit::I},
    {20, 10, Edit::F, 6, 6, 6, true, true},    {30, 10, Edit::F, 6, 6, 6, true, true},
    {41, 9, Edit::F, 5, 5, 5, true, true},     {51, 5, Edit::I},
    {57, 5, Edit::I},              {63, 5, Edit::I},
    {69, 4, Edit::I},              {74, 1, Edit::I},
    {76, 7, Edit::F, 4, 4, 4},     {84, 7, Edit::F, 2, 2, 2},
    {91, 7, Edit::F, 2, 4, 2},     {98, 7, Edit::F, 2, 4, 2},
    {106, 6, Edit::F, 5, 5, 2},    {113, 7, Edit::F, 3, 4, 1},
    {120, 7, Edit::F, 3, 4, 1},    {129, 4, Edit::I, 0, 0, 0, false}};

namespace zone {
enum : int { NUMBER, NAME };
}
inline constexpr Column kZone[] = {{1, 3, Edit::I}, {5, 12, Edit::A}};

namespace area {
enum : int { NUMBER, SWING, SWING_NAME, EXPORT, TOLERANCE, CODE, NAME };
}
inline constexpr Column kArea[] = {{1, 2, Edit::I},       {4, 4, Edit::I},  {9, 12, Edit::A},
                                   {21, 8, Edit::F, 1, 1}, {30, 6, Edit::F, 2, 2}, {38, 6, Edit::A},
                                   {46, 30, Edit::A}};

}  // namespace kelvora::cdf
