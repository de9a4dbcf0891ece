/*
 * Edits fixed-length texts in place, converts two-character identifiers to and from integers, and
 * writes reals into fields of four to seven columns. The in-place routines take a blank as padding
 * and mostly work up to the last non-blank. The field writers share one routine driven by a table:
 * the value picks a column, the column gives the number of decimals, and the formatted text is
 * then stripped of trailing zeros.
 */
#include "core/strings.h"

#include <cmath>
#include <string>

#include "core/fortran_fields.h"
#include "platform/rt/rt.h"

namespace kelvora {

using core_detail::READ_INT_FIELD;

namespace {

std::size_t len_trim(std::span<const char> text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

}  // namespace

// The NUL decides whether the text is touched at all; without one only the trimmed length is
// worked out.
int STR_CLEAN_CONTROL_CHARS(std::span<char> text) {
  std::size_t p = 0;  // 1-based position of the first NUL, 0 when none
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      p = i + 1;
      break;
    }
  }
  if (p >= 1) {
    // p is 1-based, so index p is the character after the NUL; the NUL itself is blanked by the
    // next loop, its code being below 21.
    for (std::size_t i = p; i < text.size(); ++i) text[i] = ' ';
    for (std::size_t i = p; i >= 1; --i) {
      // Unsigned, so that bytes of 128 and more compare as above 126 and not as negative numbers.
      const unsigned char c = static_cast<unsigned char>(text[i - 1]);
      if (c < 21 || c > 126) text[i - 1] = ' ';
    }
  }
  return static_cast<int>(len_trim(text));
}

void STR_NUL_TO_BLANK(std::span<char> text) {
  bool after_nul = false;
  for (char& c : text) {
    if (c == '\0') after_nul = true;
    if (after_nul) c = ' ';
  }
}

void STR_TAB_TO_BLANK(std::span<char> text) {
  // Only blanks are trimmed, so tabs at the end of the text are still within n and are replaced
  // too.
  const std::size_t n = len_trim(text);
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] == '\t') text[i] = ' ';
}

int STR8_TO_INT(std::string_view text, int& status) {
  std::int32_t v = 0;
  const rt::Target t = rt::Target::of(v);
  // At most eight characters are read; longer text is cut, not refused.
  status = rt::LIST_READ(text.substr(0, std::min<std::size_t>(text.size(), 8)), std::span<const rt::Target>(&t, 1));
  // A failed read gives 0 whatever may have been stored in v, so callers must look at status to
  // tell it from a real 0.
  return status == rt::IOSTAT_OK ? v : 0;
}

void STR_UPPERCASE(std::span<char> text) {
  const std::size_t n = len_trim(text);
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

char CHAR_UPPERCASE(char& c) {
  if (c < 'a' || c > 'z') return 0;
  c = static_cast<char>(c - 'a' + 'A');
  return c;
}

int ID2_TO_INT(std::string_view id) {
  std::string field(id.substr(0, std::min<std::size_t>(id.size(), 2)));
  // The field is brought to exactly two characters, so a one-character or empty identifier is read
  // as if padded with blanks.
  field.resize(2, ' ');
  std::int32_t v = 0;
  return READ_INT_FIELD(field, v) ? v : 0;
}

void ID2_ADJUSTL(FText<2>& id) {
  if (id.c[0] == ' ') {
    id.c[0] = id.c[1];
    id.c[1] = ' ';
  }
}

FText<2> ID2_FROM_INT(int value) {
  // Two columns hold -9 to 99; -10 and 100 would each need three.
  if (value > 99 || value < -9) return FText<2>("**");
  FText<2> id(std::to_string(value));
  return id;
}

// ------------------------------------------------------------ field writers
namespace {

// One column of the choice table: the descriptor and the ranges of values it
// takes. Negative range (neg_lo, neg_hi] -- or (neg_lo, 0) when neg_hi is 0 --,
// positive range [pos_lo, pos_hi). decimals < 0 is the integer descriptor.
struct FieldColumn {
  int decimals;
  bool has_neg;
  // The negative limits lie closer to zero than the positive ones because the minus sign takes a
  // column: with one decimal, four columns reach up to 99.95 but only down to -9.95.
  double neg_lo, neg_hi;
  double pos_lo, pos_hi;
};

struct FieldWidth {
  int width;
  // Returned as it stands when no column takes the value.
  const char* overflow;
  FieldColumn cols[8];
  // The number of columns in use; the search must stop there, as the remaining ones of the eight
  // are zero-filled.
  int ncols;
};

// The thresholds are the decimal values a field of each width can show.
const FieldWidth kWidths[] = {
    {4, "????",
     {{-1, true, -999.5, -99.5, 999.5, 9999.5},
      {0, true, -99.5, -9.95, 99.95, 999.5},
      {1, true, -9.95, -0.995, 9.995, 99.95},
      {2, true, -0.995, 0.0, 0.995, 9.995},
      {3, false, 0, 0, 0.0, 0.995}},
     5},
    {5, "1.E10",
     {{-1, true, -9999.5, -999.5, 9999.5, 99999.5},
      {0, true, -999.5, -99.95, 999.95, 9999.5},
      {1, true, -99.95, -9.995, 99.995, 999.95},
      {2, true, -9.995, -0.9995, 9.9995, 99.995},
      {3, true, -0.9995, 0.0, 0.99995, 9.9995},
      {4, false, 0, 0, 0.0, 0.99995}},
     6},
    {6, "??????",
     {{-1, true, -99999.5, -9999.5, 99999.5, 999999.5},
      {0, true, -9999.5, -999.95, 9999.95, 99999.5},
      {1, true, -999.95, -99.995, 999.995, 9999.95},
      {2, true, -99.995, -9.9995, 99.9995, 999.995},
      {3, true, -9.9995, -0.99995, 9.99995, 99.9995},
      {4, true, -0.99995, 0.0, 0.99995, 9.99995},
      {5, false, 0, 0, 0.0, 0.99995}},
     7},
    {7, "???????",
     {{-1, true, -999999.5, -99999.5, 999999.5, 9999999.5},
      {0, true, -99999.5, -9999.95, 99999.95, 999999.5},
      {1, true, -9999.95, -999.995, 9999.995, 99999.95},
      {2, true, -999.995, -99.9995, 999.9995, 9999.995},
      {3, true, -99.9995, -9.99995, 99.99995, 999.9995},
      {4, true, -9.99995, -0.999995, 9.999995, 99.99995},
      {5, true, -0.999995, 0.0, 0.9999995, 9.999995},
      {6, false, 0, 0, 0.0, 0.9999995}},
     8},
};

bool in_column(const FieldColumn& c, double a) {
  if (a >= c.pos_lo && a < c.pos_hi) return true;
  if (!c.has_neg) return false;
  // The range is open at zero, which leaves 0.0 to the last column, whose positive range starts
  // there.
  if (c.neg_hi == 0.0) return a > c.neg_lo && a < 0.0;
  return a > c.neg_lo && a <= c.neg_hi;
}

std::string real_to_field(double a, int w, bool blank_when_zero) {
  // The table starts at width 4, so w must be 4 to 7; nothing here checks it.
  const FieldWidth& fw = kWidths[w - 4];
  const FieldColumn* col = nullptr;
  if (!std::isnan(a)) {
    for (int k = 0; k < fw.ncols; ++k) {
      if (in_column(fw.cols[k], a)) {
        col = &fw.cols[k];
        break;
      }
    }
  }
  // Reached by a NaN, by infinities and by finite values beyond the outer limits of the table.
  if (col == nullptr) return fw.overflow;

  std::string field;
  if (col->decimals < 0) {
    // The integer form cuts the fraction off instead of rounding: 1234.9 in four columns gives
    // "1234".
    field = rt::FMT("(I" + std::to_string(w) + ")", {static_cast<long long>(std::trunc(a))});
  } else {
    // The limits lie where rounding would need one more column. In four columns 99.94 still takes
    // one decimal and gives "99.9", while 99.95 would round to "100.0" and so takes the column
    // without decimals.
    field = rt::FMT("(F" + std::to_string(w) + "." + std::to_string(col->decimals) + ")", {a});
  }
  field.resize(static_cast<std::size_t>(w), ' ');

  // Trailing zeros of the fraction go.
  const std::size_t dot = field.find('.');
  // An integer, or a text that ends in its point such as "100.", has no fraction and is left
  // alone, so zeros before the point are never stripped.
  if (dot != std::string::npos && dot + 1 < field.size()) {
    // The loop stops just after the point. In six columns 2.5 is formatted as "2.5000" and becomes
    // "2.5" with three blanks.
    std::size_t i = field.size();
    while (i > dot + 1 && field[i - 1] == '0') field[--i] = ' ';
    const bool fraction_gone = i == dot + 1;
    const std::string_view head = std::string_view(field).substr(0, dot + 1);
    const std::string_view lead = head.substr(0, head.find_first_not_of(' '));
    const std::string_view shown = head.substr(lead.size());
    // With no digit left on either side of the point the value was rounded to zero. In four
    // columns 0.0 is formatted as ".000", shrinks to "." and becomes blanks or "0.".
    if (fraction_gone && (shown == "." || shown == "-.")) {
      field.assign(static_cast<std::size_t>(w), ' ');
      if (!blank_when_zero) field.replace(0, 2, "0.");
    }
  }
  return field;
}

}  // namespace

FText<4> REAL_TO_FIELD4(double value, bool blank_when_zero) { return FText<4>(real_to_field(value, 4, blank_when_zero)); }
FText<5> REAL_TO_FIELD5(double value, bool blank_when_zero) { return FText<5>(real_to_field(value, 5, blank_when_zero)); }
FText<6> REAL_TO_FIELD6(double value, bool blank_when_zero) { return FText<6>(real_to_field(value, 6, blank_when_zero)); }
FText<7> REAL_TO_FIELD7(double value, bool blank_when_zero) { return FText<7>(real_to_field(value, 7, blank_when_zero)); }

// Blanks at the end of the text are kept inside the apostrophes, and an empty text gives just the
// two apostrophes.
std::string STR_QUOTED(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    out.push_back(ch);
    if (ch == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

}  // namespace kelvora
