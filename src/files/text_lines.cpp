#include "files/text_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

#include "core/messages.h"
#include "network/branch/branch.h"
#include "platform/rt/rt.h"

namespace kelvora {

bool READ_TEXT_LINES(int unit, std::vector<std::string>& lines) {
  std::string line;
  for (;;) {
    const int ios = rt::UNIT_READ_LINE(unit, line);
    if (ios == rt::IOSTAT_END) return true;
    if (ios != rt::IOSTAT_OK) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\x1a')) line.pop_back();
    // Editors that save UTF-8 may put a byte-order mark before the first
    // line; left there it shifts every column of that line.
    if (lines.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    lines.push_back(line);
  }
}

bool RECORD_OVERFLOWED(std::string_view record) {
  bool quoted = false;
  for (char c : record) {
    if (c == '\'') quoted = !quoted;
    if (c == '*' && !quoted) return true;
  }
  return false;
}

namespace {

// The fields of a record: the texts between commas that stand outside
// apostrophes, blanks around them removed.
std::vector<std::string_view> record_fields(std::string_view record) {
  std::vector<std::string_view> fields;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= record.size(); ++i) {
    if (i < record.size() && record[i] == '\'') quoted = !quoted;
    if (i == record.size() || (record[i] == ',' && !quoted)) {
      std::string_view f = record.substr(start, i - start);
      while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
      while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
      fields.push_back(f);
      start = i + 1;
    }
  }
  return fields;
}

// The number a whole field holds; false for a text or an empty field.
bool field_number(std::string_view f, double& v) {
  if (f.empty() || f.front() == '\'') return false;
  const std::string text(f);
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

}  // namespace

bool RECORDS_CUT_VALUES(const std::vector<std::string>& fixed, const std::vector<std::string>& full,
                        std::span<const int> state_fields) {
  if (fixed.size() != full.size()) return false;
  for (std::size_t r = 0; r < fixed.size(); ++r) {
    const std::vector<std::string_view> a = record_fields(fixed[r]);
    const std::vector<std::string_view> b = record_fields(full[r]);
    if (a.size() != b.size()) continue;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (std::find(state_fields.begin(), state_fields.end(), static_cast<int>(k)) != state_fields.end()) continue;
      double x = 0.0, y = 0.0;
      if (!field_number(a[k], x) || !field_number(b[k], y)) continue;
      const double miss = std::fabs(x - y);
      if (miss > 1e-12 && miss > 1e-9 * std::fabs(y)) return true;
    }
  }
  return false;
}

int FORMAT_WRITE_IN_FULL(std::string_view format, std::span<const rt::Value> items, std::vector<std::string>& records,
                         int first_line, bool& warned, bool exact, std::span<const int> state_fields) {
  const int ios = rt::FORMAT_WRITE(format, items, records);
  if (ios != rt::IOSTAT_OK) return ios;
  bool wide = false;
  for (const std::string& r : records) wide = wide || RECORD_OVERFLOWED(r);
  if (!wide && !exact) return ios;
  // A record cut only in its digits takes 15 of them: the values a user
  // entered come back whole, and a value that goes through a conversion on
  // each read and write (R and X from the stored admittance) keeps its text
  // from one save to the next.
  std::vector<std::string> full;
  if (rt::FORMAT_WRITE(rt::FORMAT_WIDENED(format, wide ? 17 : 15), items, full) != rt::IOSTAT_OK) return ios;
  if (!wide && !RECORDS_CUT_VALUES(records, full, state_fields)) return ios;
  if (!warned) {
    if (wide) {
      MSG_FORMAT_LINE("('Warning(File): Values too large for their fields are written in full, first in line',I7)",
                      {first_line});
    } else {
      MSG_FORMAT_LINE("('Warning(File): Values finer than their fields are written in full, first in line',I7)",
                      {first_line});
    }
    warned = true;
  }
  records = std::move(full);
  return ios;
}

std::string FORMAT_RECORD_IN_FULL(std::string_view format, std::span<const rt::Value> items, int first_line,
                                  bool& warned) {
  std::vector<std::string> records;
  FORMAT_WRITE_IN_FULL(format, items, records, first_line, warned);
  return records.empty() ? std::string() : records.front();
}

std::string FORMAT_RECORD_IN_FULL(std::string_view format, std::initializer_list<rt::Value> items, int first_line,
                                  bool& warned) {
  return FORMAT_RECORD_IN_FULL(format, std::span<const rt::Value>(items.begin(), items.size()), first_line, warned);
}

void UNIT_WRITE_IN_FULL(int unit, std::string_view format, std::initializer_list<rt::Value> items, int first_line,
                        bool& warned) {
  std::vector<std::string> records;
  FORMAT_WRITE_IN_FULL(format, std::span<const rt::Value>(items.begin(), items.size()), records, first_line, warned);
  for (const std::string& r : records) rt::UNIT_WRITE_LINE(unit, r);
}

void REFUSE_TOO_WIDE(std::string_view format, const std::string& what, int& status) {
  MSG_LINE("Error(File): " + what + " does not fit the " + std::string(format) + " columns. File not saved.");
  status = status::NUMBER_TOO_WIDE;
}

double FILE_DEGREES(double radians) {
  // The readers multiply by DEG_TO_RAD (pi taken as 3.14159265359); its
  // inverse gives the degrees to within an ulp, and the neighbours of that
  // value are tried for the one that reads back exactly (one of them mostly
  // does; otherwise the nearest is kept, which a later save keeps as it is).
  constexpr double kRadToDeg = 1.0 / DEG_TO_RAD;
  const double first = radians * kRadToDeg;
  if (!std::isfinite(first)) return first;
  double best = first;
  double miss = std::fabs(first * DEG_TO_RAD - radians);
  double down = first, up = first;
  for (int step = 0; step < 2 && miss > 0.0; ++step) {
    down = std::nextafter(down, -std::numeric_limits<double>::infinity());
    up = std::nextafter(up, std::numeric_limits<double>::infinity());
    for (double candidate : {down, up}) {
      const double m = std::fabs(candidate * DEG_TO_RAD - radians);
      if (m < miss) {
        best = candidate;
        miss = m;
      }
    }
  }
  return best;
}

}  // namespace kelvora
