// Bus and branch label texts, and the plain bus numbers of the foreign writers.

#include <algorithm>
#include <array>
#include <string>

#include "core/status.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "platform/rt/rt.h"

namespace kelvora {

// Writes bus, unit and branch labels in fixed columns and parses them back, and keeps BUSNO, a
// table of plain integer bus numbers. Writers and parsers depend on the same column positions, so
// a width changed in one must change in the other. BUSNO_BUILD comes first, BUSNO_ASSIGN then
// replaces the entries of buses with a sub number, and BUSNO_GET reads them until BUSNO_FREE.
Table<std::int32_t> BUSNO;

namespace {

// Writes a layout into the caller's text, blank-padded to its length (and
// never shorter than the layout).
void put_text(std::string& text, const std::string& layout) {
  // The length is taken before the assignment, which would lose it.
  const std::size_t n = std::max(text.size(), layout.size());
  text = layout;
  text.resize(n, ' ');
}

void put_invalid(std::string& text, std::size_t width) {
  std::string s = "INVALID";
  s.resize(std::max(width, s.size()), ' ');
  put_text(text, s);
}

// Label, blank and name make 9 + 1 + 12 = 22 characters. A unit label adds a blank and a
// 2-character id for 25; a branch label is 22 + 1 + 22 + 1 + 2 = 48.
std::string bus_and_name(int i) { return BUS_LABEL_TEXT(i).str() + " " + BUS[i].NAME.str(); }

std::string padded(std::string_view text, std::size_t n) {
  std::string s(text);
  s.resize(n, ' ');
  return s;
}

}  // namespace

FText<9> BUS_LABEL_TEXT(int i) { return EXTNUM_TO_TEXT(BUS[i].NUM); }

void BUS_FORMAT_NUMBER_NAME(int i, std::string& text) {
  if (i <= 0) return put_invalid(text, 22);
  put_text(text, bus_and_name(i));
}

void BUS_UNIT_LABEL_TEXT(int i, std::string_view id, std::string& text) {
  if (i <= 0) return put_invalid(text, 25);
  put_text(text, bus_and_name(i) + " " + FText<2>(id).str());
}

void BRANCH_LABEL_FROM_BUSES(int from, int to, std::string_view ckt, std::string& text) {
  if (from <= 0) return put_invalid(text, 48);
  put_text(text, bus_and_name(from) + " " + bus_and_name(to) + " " + FText<2>(ckt).str());
}

void BUS_UNIT_TEXT_PARSE(std::string_view text, EXTNUM& num, FText<12>& name, FText<2>& id) {
  // Padding first keeps each substr start inside the text, so parts missing from a short text come
  // out blank.
  const std::string s = padded(text, 25);
  num = EXTNUM_FROM_TEXT(s.substr(0, 9));
  name = s.substr(10, 12);
  id = s.substr(23, 2);
}

void BRANCH_LABEL_PARSE(std::string_view text, EXTNUM& from, EXTNUM& to, FText<12>& from_name, FText<12>& to_name,
                        FText<2>& ckt) {
  const std::string s = padded(text, 48);
  from = EXTNUM_FROM_TEXT(s.substr(0, 9));
  from_name = s.substr(10, 12);
  to = EXTNUM_FROM_TEXT(s.substr(23, 9));
  to_name = s.substr(33, 12);
  ckt = s.substr(46, 2);
}

void BUS_TYPE_TEXT(int type, FText<3>& text) {
  switch (type) {
    case 0: text = std::string_view(" PQ"); break;
    case 2: text = std::string_view(" PV"); break;
    case 3: text = std::string_view(" SW"); break;
    // Other types leave the caller's text as it was.
    default: break;
  }
}

void BUS_INFO_TEXT(const EXTNUM& num, int item, std::string& text) {
  const int i = BUS_FIND_INDEX_ALT(num);
  if (i == 0) {
    const rt::Value word("Invalid");
    put_text(text, rt::LIST_WRITE(std::span<const rt::Value>(&word, 1)));
    return;
  }
  const BusRecord& b = BUS[i];
  const FText<9> label = BUS_LABEL_TEXT(i);
  switch (item) {
    case 1: put_text(text, rt::FMT("(A9)", {label})); break;
    case 2: put_text(text, rt::FMT("(A9,'-',A12)", {label, b.NAME})); break;
    case 3: put_text(text, rt::FMT("(F7.3,'/',F8.2)", {b.UM, b.UA * netimpl::RAD_TO_DEG})); break;
    case 4: put_text(text, rt::FMT("(F6.3,' pu')", {b.UM})); break;
    // Per unit susceptance times V squared times the base: 0.05 at U2 = 1.04 on a base of 100
    // shows 5.2.
    case 5: put_text(text, rt::FMT("(F10.1,'MW')", {SYSTEM_MVA_BASE * b.GS * b.U2})); break;
    case 6: put_text(text, rt::FMT("(F10.1,'MVAR')", {SYSTEM_MVA_BASE * b.BS * b.U2})); break;
    default: break;
  }
}

// ---------------------------------------------------------------- BUSNO

void BUSNO_BUILD(int n, int& status) {
  status = 0;
  BUSNO.release();
  if (!BUSNO.allocate(std::max(n, 0), 0)) {
    status = status::ALLOC_FAILED;
    return;
  }
  // The smaller of the two counts keeps the walk inside both tables.
  for (int i = 1; i <= std::min(n, BUS.count()); ++i) BUSNO[i] = BUS[i].NUM.main;
}

int BUSNO_ASSIGN(int i, int& counter) {
  if (BUS[i].NUM.sub == 0) return BUS[i].NUM.main;
  // Takes the first number from counter upward that no bus bears. With counter at 900 and buses
  // 900 and 901 present, the bus gets 902 and counter becomes 903, so the next call cannot hand
  // out 902 again.
  int n = counter;
  while (BUS_FIND_INDEX_ALT(EXTNUM{n, 0}) != 0) ++n;
  // A bus beyond the table still gets its number returned, but it is not recorded.
  if (i <= BUSNO.capacity()) BUSNO[i] = n;
  counter = n + 1;
  return n;
}

int BUSNO_GET(int i) {
  if (i <= 0 || i > BUSNO.capacity()) return 0;
  return BUSNO[i];
}

void BUSNO_FREE(int& status) {
  status = 0;
  BUSNO.release();
}

}  // namespace kelvora
