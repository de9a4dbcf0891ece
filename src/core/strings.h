#pragma once
// Helpers on fixed-length, blank-padded texts: cleaning texts from the
// operating system, upper-casing keywords and names, the 2-character unit and
// circuit identifiers, and reals written into narrow fixed-width fields of
// foreign file formats. Texts are edited in place through a span over their
// characters; FText overloads pass the whole fixed-length text.

#include <span>
#include <string>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

// Blanks everything from the first NUL on and every character of code below
// 21 or above 126 before it; a text without NUL is unchanged. Returns the
// length without trailing blanks.
int STR_CLEAN_CONTROL_CHARS(std::span<char> text);
// Every character from the first NUL to the end becomes a blank.
void STR_NUL_TO_BLANK(std::span<char> text);
// Every tab up to the last non-blank becomes a blank.
void STR_TAB_TO_BLANK(std::span<char> text);
// The first integer of the text, read free-format; status 0 on success,
// non-zero (and result 0) when the read failed.
int STR8_TO_INT(std::string_view text, int& status);
// a..z up to the last non-blank become A..Z.
void STR_UPPERCASE(std::span<char> text);
// a..z becomes A..Z and is returned; any other character is left and 0 returned.
char CHAR_UPPERCASE(char& c);

// The text between apostrophes with its own apostrophes doubled, as a
// free-format read gives it back whole: "O'HARE" becomes "'O''HARE'".
std::string STR_QUOTED(std::string_view text);

// The identifier read with (I2); 0 when it cannot be read.
int ID2_TO_INT(std::string_view id);
// " 7" becomes "7 ".
void ID2_ADJUSTL(FText<2>& id);
// (I2) and left-justified; "**" when the value does not fit.
FText<2> ID2_FROM_INT(int value);

// The largest of a list of unit ids that reads as an integer, negative ones
// too; 0 when none reads. `walk` calls its argument with each id in turn and
// goes on while it returns true, as the bus chain walkers do.
template <class Walk>
int ID_LARGEST_NUMERIC(Walk&& walk) {
  int largest = 0;
  bool read_any = false;
  walk([&](std::string_view id) {
    int st = 0;
    const int v = STR8_TO_INT(id, st);
    if (st == 0 && (!read_any || v > largest)) {
      largest = v;
      read_any = true;
    }
    return true;
  });
  return largest;
}

// A real in a field of 4..7 columns with as many decimals as fit, trailing
// zeros of the fraction removed; a value rounded to zero gives blanks when
// blank_when_zero, else "0.". A value that does not fit (or NaN) gives the
// overflow text of the width ("????", "1.E10", "??????", "???????").
FText<4> REAL_TO_FIELD4(double value, bool blank_when_zero);
FText<5> REAL_TO_FIELD5(double value, bool blank_when_zero);
FText<6> REAL_TO_FIELD6(double value, bool blank_when_zero);
FText<7> REAL_TO_FIELD7(double value, bool blank_when_zero);

template <std::size_t N>
int STR_CLEAN_CONTROL_CHARS(FText<N>& t) { return STR_CLEAN_CONTROL_CHARS(std::span<char>(t.c)); }
template <std::size_t N>
void STR_NUL_TO_BLANK(FText<N>& t) { STR_NUL_TO_BLANK(std::span<char>(t.c)); }
template <std::size_t N>
void STR_TAB_TO_BLANK(FText<N>& t) { STR_TAB_TO_BLANK(std::span<char>(t.c)); }
template <std::size_t N>
void STR_UPPERCASE(FText<N>& t) { STR_UPPERCASE(std::span<char>(t.c)); }

}  // namespace kelvora
