/*
 * Turns text case files into lines and case values into records that read back unchanged. On the
 * way in, lines are gathered whole before parsing. On the way out, the record helpers funnel into
 * FORMAT_WRITE_IN_FULL, which hands the formatting to rt::FORMAT_WRITE_EXACT. They share the
 * caller's `warned` flag, so one flag kept for a whole file gives at most one warning. Angles are
 * first turned into degrees chosen to survive the reader's conversion.
 */
#include "files/text_lines.h"

#include <cmath>
#include <string>
#include <limits>

#include "core/messages.h"
#include "network/branch/branch.h"
#include "platform/rt/rt.h"

namespace kelvora {

// Lines are appended, and the byte-order mark is looked for only while `lines` is empty, so pass
// an empty vector for each file.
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
    // A doubled apostrophe inside a text flips the flag twice and leaves it right: 'A''*' holds no
    // overflow, while 'A' **** does.
    if (c == '\'') quoted = !quoted;
    if (c == '*' && !quoted) return true;
  }
  return false;
}

int FORMAT_WRITE_IN_FULL(std::string_view format, std::span<const rt::Value> items, std::vector<std::string>& records,
                         int first_line, bool& warned, std::span<const int> state_fields, double tolerance) {
  rt::ExactWrite how;
  how.tolerance = tolerance;
  how.state_fields = state_fields;
  const int ios = rt::FORMAT_WRITE_EXACT(format, items, records, how);
  // `how` carries the settings in and the counts of widened values out. A failed write returns
  // before the warning, leaving `warned` as it was.
  if (ios != rt::IOSTAT_OK || warned || how.too_wide + how.finer == 0) return ios;
  if (how.too_wide > 0) {
    MSG_FORMAT_LINE("('Warning(File): Values too large for their fields are written in full, first in line',I7)",
                    {first_line});
  } else {
    MSG_FORMAT_LINE("('Warning(File): Values finer than their fields are written in full, first in line',I7)",
                    {first_line});
  }
  warned = true;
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

// Only reports and sets the status; the caller has to stop writing for the message to hold true.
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
  // Tries up to two representable values on each side and stops once the miss is 0. The strict
  // comparison below keeps the earlier candidate on a tie.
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

rt::Value FILE_DEGREES_VALUE(double radians, double sign) {
  // The sign is in both the value and the factor, so it cancels for 1 or -1: 0.5 rad with sign -1
  // is written as about -28.65, and times -DEG_TO_RAD gives 0.5 again.
  return rt::Value::converted(sign * FILE_DEGREES(radians), radians, sign * DEG_TO_RAD);
}

}  // namespace kelvora
