// The Anarede record layouts and the column reader and writer built on them.

#include "files/anarede/anarede_layout.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <system_error>
#include <span>

#include "core/strings.h"
#include "platform/rt/rt.h"

namespace kelvora::ana {

namespace {

// Turns fixed-column records into numbers and text, and numbers and text back into fixed columns,
// both driven by one table of fields per record kind. When a table is built it also derives a
// format string for its numeric fields. A read first tries a direct scan of each numeric field,
// and only when one field is not plain does the run time's formatted read take the whole record
// with that string. Writing goes the other way: a line grows as texts are placed at their fields'
// columns. Field numbers are positions in the tables, so these must keep the order of the enums in
// the header.
constexpr Edit I = Edit::I;
constexpr Edit F = Edit::F;
constexpr Edit A = Edit::A;

}  // namespace

// Text fields are left out of the format, and each numeric field gets an absolute T position, so
// gaps and overlaps between fields need no skipping. DSHL gives
// "(T1,I4,T9,I4,T13,I2,T16,F6.0,T22,F6.0)".
Layout::Layout(const char* name, std::initializer_list<Field> fields) : name_(name), fields_(fields) {
  // Record::num is indexed by the field's position in the table, text fields included, so the
  // limit counts them too.
  assert(fields_.size() <= MAX_FIELDS);
  format_ = "(";
  bool first = true;
  for (const Field& f : fields_) {
    if (f.edit == A) continue;
    if (!first) format_ += ',';
    first = false;
    format_ += 'T' + std::to_string(f.col) + ',';
    if (f.edit == I) {
      format_ += 'I' + std::to_string(f.width);
    } else {
      format_ += 'F' + std::to_string(f.width) + '.' + std::to_string(f.decimals);
    }
  }
  format_ += ')';
}

// A line may end before the column; the missing columns count as blanks.
char Record::c(const Layout& l, int k) const {
  const auto p = static_cast<std::size_t>(l[k].col - 1);
  return p < text.size() ? text[p] : ' ';
}

// Starts from a blank field and overlays whatever the line still holds. For the DARE name (column
// 20, width 30) in a line of 25 characters, 6 characters are copied and 24 blanks remain.
std::string Record::a(const Layout& l, int k) const {
  const Field& f = l[k];
  std::string s(static_cast<std::size_t>(f.width), ' ');
  const auto p = static_cast<std::size_t>(f.col - 1);
  if (p < text.size()) {
    const std::size_t n = std::min(s.size(), text.size() - p);
    s.replace(0, n, text.substr(p, n));
  }
  return s;
}

namespace {

// The plain fields of a deck (blanks, a sign, digits and at most one point)
// read here directly; anything else (an exponent, a stray letter) is left to
// the run time's formatted read of the whole record, whose rules these
// follow: embedded blanks ignored, a blank field 0, implied decimals.
bool quick_field(std::string_view text, const Field& f, double& v) {
  // Holds the field without its blanks, plus an exponent for the implied decimals where one is
  // needed.
  char buf[40];
  std::size_t n = 0;
  const auto first = static_cast<std::size_t>(f.col - 1);
  bool negative = false, point = false, sign = false;
  // The scan stops at the end of a short line, so missing columns act as blanks.
  for (std::size_t i = first; i < first + static_cast<std::size_t>(f.width) && i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    // A plus is noted but not stored, because from_chars does not accept one. As n then stays 0,
    // only the sign flag keeps a second sign from being taken.
    if ((c == '-' || c == '+') && n == 0 && !sign) {
      sign = true;
      negative = c == '-';
      if (negative) buf[n++] = c;
      continue;
    }
    if (c == '.' && f.edit == Edit::F && !point) {
      point = true;
      buf[n++] = c;
      continue;
    }
    // A point in an integer field or a second point also ends here and goes to the formatted read.
    // The 8 characters held back leave room for a point or for the exponent added below.
    if (c < '0' || c > '9' || n >= sizeof buf - 8) return false;
    buf[n++] = c;
  }
  const std::size_t digits = n - (negative ? 1 : 0) - (point ? 1 : 0);
  if (digits == 0) {
    if (sign && !point) return false;  // a sign alone
    // A field with a point but no digits also counts as zero, negative after a minus.
    v = negative ? -0.0 : 0.0;
    return true;
  }
  if (f.edit == Edit::I) {
    long long x = 0;
    const auto res = std::from_chars(buf, buf + n, x);
    // The bounds are those of the 32-bit integer that the formatted read fills, so both paths
    // accept the same range.
    if (res.ec != std::errc() || x > 2147483647LL || x < -2147483648LL) return false;
    v = static_cast<double>(x);
    return true;
  }
  std::size_t end = n;
  // A point in the field overrides the implied decimals. Without one, "1234" with 2 decimals
  // becomes "1234e-2" and reads as 12.34; letting from_chars apply the exponent rounds once, where
  // a later division could round again.
  if (!point && f.decimals > 0) {
    // The last d digits are the decimals.
    buf[end++] = 'e';
    buf[end++] = '-';
    const std::string d = std::to_string(f.decimals);
    for (const char c : d) buf[end++] = c;
  }
  const auto res = std::from_chars(buf, buf + end, v);
  return res.ec == std::errc();
}

}  // namespace

bool READ_RECORD(std::string_view text, const Layout& l, Record& r) {
  r.text = text;
  // Text fields keep this 0, and nothing of an earlier record stays behind when r is reused.
  r.num.fill(0.0);
  bool quick = true;
  // The first field that is not plain ends the pass, since the formatted read then takes all of
  // them again.
  for (int k = 0; k < l.size() && quick; ++k) {
    if (l[k].edit != Edit::A) quick = quick_field(text, l[k], r.num[static_cast<std::size_t>(k)]);
  }
  if (quick) return true;
  r.num.fill(0.0);
  std::array<std::int32_t, MAX_FIELDS> ints{};
  // Kept between calls: a deck reads tens of thousands of records.
  thread_local std::vector<rt::Target> targets;
  // The targets refer to this call's ints and r, so they are rebuilt each time; only the vector's
  // storage is reused.
  targets.clear();
  // Targets must follow the order in which the constructor wrote the format, with text fields
  // skipped in both.
  for (int k = 0; k < l.size(); ++k) {
    const auto u = static_cast<std::size_t>(k);
    if (l[k].edit == I) targets.push_back(rt::Target::of(ints[u]));
    if (l[k].edit == F) targets.push_back(rt::Target::of(r.num[u]));
  }
  if (targets.empty()) return true;
  // A value that is no finite number is refused as any unreadable one is.
  if (rt::FORMAT_READ_FINITE(text, l.numeric_format(), targets) != rt::IOSTAT_OK) return false;
  for (int k = 0; k < l.size(); ++k) {
    const auto u = static_cast<std::size_t>(k);
    if (l[k].edit == I) r.num[u] = ints[u];
  }
  return true;
}

bool READ_FIELD(std::string_view text, const Field& f, double& v) {
  v = 0.0;
  if (f.edit == A) return false;
  if (quick_field(text, f, v)) return true;
  // Same form as one item of a layout's format, such as "(T23,F4.3)" for the DBAR voltage. The T
  // position is absolute, so text must be the whole record and not the field cut out of it.
  const std::string fmt = "(T" + std::to_string(f.col) + "," +
                          (f.edit == I ? "I" + std::to_string(f.width)
                                       : "F" + std::to_string(f.width) + "." + std::to_string(f.decimals)) +
                          ")";
  if (f.edit == I) {
    std::int32_t n = 0;
    if (rt::FORMAT_READ(text, fmt, std::vector<rt::Target>{rt::Target::of(n)}) != rt::IOSTAT_OK) return false;
    v = n;
    return true;
  }
  return rt::FORMAT_READ_FINITE(text, fmt, std::vector<rt::Target>{rt::Target::of(v)}) == rt::IOSTAT_OK;
}

Line& Line::put(int k, std::string_view text) {
  const Field& f = l_[k];
  const auto w = static_cast<std::size_t>(f.width);
  // Keeps the last w characters, so "123456" in a 4-column field leaves "3456".
  if (text.size() > w) text = text.substr(text.size() - w);
  const auto end = static_cast<std::size_t>(f.col - 1) + w;
  // The line only grows, so fields can be placed in any order; columns passed over are blank.
  if (s_.size() < end) s_.resize(end, ' ');
  // The whole field is overwritten, padding included. Where fields overlap, the one placed last
  // wins.
  s_.replace(end - w, w, std::string(w - text.size(), ' ') + std::string(text));
  return *this;
}

Line& Line::put_left(int k, std::string_view text) {
  const auto w = static_cast<std::size_t>(l_[k].width);
  std::string s(text.substr(0, std::min(w, text.size())));
  // Padding to the exact width leaves put nothing to cut or shift.
  s.resize(w, ' ');
  return put(k, s);
}

Line& Line::put_head(int k, std::string_view text) {
  const Field& f = l_[k];
  text = text.substr(0, std::min(text.size(), static_cast<std::size_t>(f.width)));
  const auto p = static_cast<std::size_t>(f.col - 1);
  if (s_.size() < p + text.size()) s_.resize(p + text.size(), ' ');
  // Only the columns of the text itself are replaced; the rest of the field keeps what it had, and
  // the line may end inside the field.
  s_.replace(p, text.size(), text);
  return *this;
}

Line& Line::put_int(int k, long long v) {
  return put(k, rt::FMT("(I" + std::to_string(l_[k].width) + ")", {v}));
}

Line& Line::put_real(int k, double v, bool blank_when_zero) {
  if (v == 0.0) v = 0.0;  // a negative zero is no number of the field
  switch (l_[k].width) {
    case 4: return put(k, REAL_TO_FIELD4(v, blank_when_zero).view());
    case 5: return put(k, REAL_TO_FIELD5(v, blank_when_zero).view());
    case 6: return put(k, REAL_TO_FIELD6(v, blank_when_zero).view());
    default: return put(k, REAL_TO_FIELD7(v, blank_when_zero).view());
  }
}

// The decimals come from the caller and need not match the field's implied ones: Fw.d writes a
// point, which overrides them when the field is read back.
Line& Line::put_fixed(int k, double v, int decimals) {
  const std::string fmt = "(F" + std::to_string(l_[k].width) + "." + std::to_string(decimals) + ")";
  return put(k, rt::FMT(fmt, {v}));
}

// ------------------------------------------------------------ layouts

const Layout DBAR("DBAR", {{1, 4, I},
                           {8, 1, I},
                           {9, 1, A},
                           {10, 12, A},
                           {22, 1, A},
                           {23, 4, F, 3},
                           {27, 4, F, 0},
                           {31, 5, F, 0},
                           {36, 5, F, 0},
                           {41, 5, F, 0},
                           {46, 5, F, 0},
                           {51, 5, I},
                           {56, 5, F, 0},
                           {61, 5, F, 0},
                           {66, 5, F, 0},
                           {71, 2, I},
                           {73, 4, F, 3}});

// The first two fields overlap: columns 1-2 are taken as one text for the end mark, and column 2
// again as the group letter.
const Layout DGBT("DGBT", {{1, 2, A}, {2, 1, A}, {4, 5, F, 0}});
const Layout DGLT("DGLT", {{1, 2, A}, {2, 1, A}, {4, 5, F, 0}, {10, 5, F, 0}});

const Layout DGER("DGER", {{1, 4, I}, {8, 5, F, 0}, {14, 5, F, 0}, {20, 5, F, 0}, {26, 5, F, 0}, {59, 5, F, 0}});

const Layout DLIN("DLIN", {{1, 4, I},
                           {9, 4, I},
                           {13, 2, I},
                           {15, 1, A},
                           {16, 1, A},
                           {18, 6, F, 2},
                           {24, 6, F, 2},
                           {30, 6, F, 3},
                           {36, 5, F, 3},
                           {41, 5, F, 3},
                           {46, 5, F, 3},
                           {51, 5, F, 2},
                           {56, 5, I},
                           {61, 4, I},
                           {65, 4, I},
                           {69, 2, I}});

const Layout DSHL("DSHL", {{1, 4, I}, {9, 4, I}, {13, 2, I}, {16, 6, F, 0}, {22, 6, F, 0}});

const Layout DCSC("DCSC", {{1, 4, I},
                           {9, 4, I},
                           {13, 2, I},
                           {15, 1, A},
                           {16, 1, A},
                           {24, 6, F, 0},
                           {30, 6, F, 0},
                           {36, 6, F, 0},
                           {42, 1, A}});

const Layout DCAR("DCAR", {{1, 4, A},
                           {6, 4, I},
                           {13, 4, A},
                           {18, 4, I},
                           {25, 4, A},
                           {30, 4, I},
                           {37, 4, A},
                           {42, 4, I},
                           {49, 3, I},
                           {53, 3, I},
                           {57, 3, I},
                           {61, 3, I},
                           {65, 5, F, 0}});

// With one implied decimal, "1234" reads as 123.4 and "1234." as 1234.
const Layout DINJ("DINJ", {{1, 4, I}, {8, 7, F, 1}, {15, 7, F, 1}, {22, 7, F, 1}});

const Layout DMOT("DMOT", {{1, 4, I}, {16, 3, I}, {50, 5, F, 0}});

const Layout DCER("DCER", {{1, 4, I},
                           {8, 2, A},
                           {11, 2, I},
                           {14, 4, I},
                           {19, 6, F, 0},
                           {26, 5, F, 0},
                           {31, 5, F, 0},
                           {36, 5, F, 0},
                           {42, 1, A}});

// All fields are text, so READ_RECORD has nothing to convert and cannot fail on these records.
// Codes sit at even positions and values at odd ones, which dopc_code and dopc_value rely on: pair
// 3 is fields 6 and 7, columns 22 and 27.
const Layout DOPC("DOPC", {{1, 4, A},  {6, 1, A},  {8, 4, A},  {13, 1, A}, {15, 4, A}, {20, 1, A}, {22, 4, A},
                           {27, 1, A}, {29, 4, A}, {34, 1, A}, {36, 4, A}, {41, 1, A}, {43, 4, A}, {48, 1, A},
                           {50, 4, A}, {55, 1, A}, {57, 4, A}, {62, 1, A}, {64, 4, A}, {69, 1, A}});

// The values are kept as text too, so READ_RECORD does not check that they are numbers.
const Layout DCTE("DCTE", {{1, 4, A},  {6, 6, A},  {13, 4, A}, {18, 6, A}, {25, 4, A}, {30, 6, A},
                           {37, 4, A}, {42, 6, A}, {49, 4, A}, {54, 6, A}, {61, 4, A}, {66, 6, A}});

const Layout DARE("DARE", {{1, 4, I}, {9, 6, F, 0}, {20, 30, A}});

const Layout DELO("DELO", {{1, 4, I}, {8, 5, F, 1}, {14, 5, F, 1}, {41, 1, A}});

// POLARITY and NAME both start at column 9, so placing one after the other overwrites that column.
const Layout DCBA("DCBA", {{1, 4, I}, {8, 1, I}, {9, 1, A}, {9, 6, A}, {23, 5, F, 1}, {66, 5, F, 1}, {71, 4, I}});

const Layout DCLI("DCLI", {{1, 4, I}, {9, 4, I}, {18, 6, F, 2}, {61, 4, F, 0}});

const Layout DCNV("DCNV", {{1, 4, I},
                           {8, 4, I},
                           {13, 4, I},
                           {18, 4, I},
                           {23, 1, A},
                           {25, 1, I},
                           {27, 5, F, 1},
                           {33, 5, F, 2},
                           {39, 5, F, 1},
                           {45, 5, F, 1},
                           {51, 5, F, 1},
                           {57, 5, F, 1},
                           {63, 5, F, 1},
                           {69, 2, F, 0}});

// VMIN has three implied decimals in four columns: "950" reads as 0.95.
const Layout DCCV("DCCV", {{1, 4, I},
                           {8, 1, A},
                           {10, 1, A},
                           {12, 5, F, 1},
                           {18, 5, F, 1},
                           {30, 5, F, 1},
                           {36, 5, F, 1},
                           {42, 5, F, 1},
                           {48, 5, F, 2},
                           {54, 5, F, 2},
                           {63, 4, F, 3}});

// Several neighbouring fields touch with no blank between them, so the columns alone separate
// their values.
const Layout BNT1("BNT1", {{1, 4, I},
                           {5, 3, I},
                           {8, 3, I},
                           {12, 8, A},
                           {20, 3, I},
                           {23, 3, I},
                           {39, 6, F, 0},
                           {45, 6, F, 0},
                           {51, 6, F, 0},
                           {57, 6, F, 0},
                           {63, 6, F, 0},
                           {69, 6, F, 0}});

}  // namespace kelvora::ana
