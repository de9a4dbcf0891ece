#pragma once
// Extended element numbers: a main number (1..999999 for a bus of the network
// tables) and a sub-number (0 for a plain bus, 1..99 for the parts of a split
// bus). (0, 0) stands for no number. Its 9-character text form is used in
// every file, dialog, report and message: the main number right-justified in
// columns 1-6, then, for a positive sub-number, "." and the sub-number
// left-justified in columns 8-9.

#include <cstdint>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

struct EXTNUM {
  std::int32_t main = 0;  // main number
  std::int32_t sub = 0;   // sub-number, 0 for a plain bus

  friend bool operator==(const EXTNUM&, const EXTNUM&) = default;
};
static_assert(sizeof(EXTNUM) == 8, "two 32-bit words, as stored in the case files");

// Reads the 9-character text form. A part that cannot be read becomes 0 and
// the other part keeps its value; texts shorter than 9 read as blank-padded.
EXTNUM EXTNUM_FROM_TEXT(std::string_view text);
// The 9-character text form. A main number that does not fit 6 columns comes
// out as six '*', a sub-number above 99 as two '*'; a negative sub-number is
// written like 0.
FText<9> EXTNUM_TO_TEXT(const EXTNUM& n);
bool EXTNUM_EQUAL(const EXTNUM& a, const EXTNUM& b);
bool EXTNUM_NOT_EQUAL(const EXTNUM& a, const EXTNUM& b);
EXTNUM EXTNUM_FROM_INT(std::int32_t main_number);
void EXTNUM_CLEAR(EXTNUM& n);

// The case title; the case readers fill it and the case writers store it.
extern FText<120> CASE_TITLE;
FText<120> CASE_TITLE_GET();

}  // namespace kelvora
