/*
 * Converts extended element numbers between their integer pair and the nine-column text. Reading
 * splits at the first point wherever it stands, while writing keeps the point in column 7.
 */
#include "core/extnum.h"

#include <cstdio>
#include <string>

#include "core/fortran_fields.h"

namespace kelvora {

using core_detail::READ_INT_FIELD;

FText<120> CASE_TITLE;

namespace {

// The first w columns of s, blank-padded when s is shorter.
std::string first_columns(std::string_view s, std::size_t w) {
  std::string f(s.substr(0, std::min(w, s.size())));
  f.resize(w, ' ');
  return f;
}

}  // namespace

EXTNUM EXTNUM_FROM_TEXT(std::string_view text) {
  const std::string t = first_columns(text, 9);
  EXTNUM n;
  const std::size_t dot = t.find('.');
  std::int32_t v = 0;
  // With no point only the first six columns count: "1234567" reads as 123456.
  if (dot == std::string::npos) {
    if (READ_INT_FIELD(first_columns(t, 6), v)) n.main = v;
    return n;
  }
  if (dot >= 1) {
    v = 0;
    if (READ_INT_FIELD(first_columns(t.substr(0, dot), 6), v)) n.main = v;
  }
  // A point in the last column has nothing after it, so the sub-number stays 0. "1001.5" gives
  // 1001 and 5.
  if (dot <= 7) {
    v = 0;
    if (READ_INT_FIELD(first_columns(t.substr(dot + 1), 2), v)) n.sub = v;
  }
  return n;
}

FText<9> EXTNUM_TO_TEXT(const EXTNUM& n) {
  char buf[16];
  std::string main_part;
  // The lower bound is tighter because the minus sign takes one of the six columns.
  if (n.main > 999999 || n.main < -99999) {
    main_part = "******";
  } else {
    std::snprintf(buf, sizeof buf, "%6d", static_cast<int>(n.main));
    main_part = buf;
  }
  if (n.sub <= 0) return FText<9>(main_part);
  std::string sub_part;
  if (n.sub > 99) {
    sub_part = "**";
  } else {
    // Left-justified to two columns, so (1001, 5) fills all nine: "  1001.5 ".
    std::snprintf(buf, sizeof buf, "%-2d", static_cast<int>(n.sub));
    sub_part = buf;
  }
  return FText<9>(main_part + "." + sub_part);
}

bool EXTNUM_EQUAL(const EXTNUM& a, const EXTNUM& b) { return a.main == b.main && a.sub == b.sub; }
bool EXTNUM_NOT_EQUAL(const EXTNUM& a, const EXTNUM& b) { return !EXTNUM_EQUAL(a, b); }
EXTNUM EXTNUM_FROM_INT(std::int32_t main_number) { return EXTNUM{main_number, 0}; }
void EXTNUM_CLEAR(EXTNUM& n) { n = EXTNUM{}; }

FText<120> CASE_TITLE_GET() { return CASE_TITLE; }

}  // namespace kelvora
