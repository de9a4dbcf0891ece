#include "files/text_lines.h"

#include "core/messages.h"
#include "platform/rt/rt.h"

namespace kelvora {

bool READ_TEXT_LINES(int unit, std::vector<std::string>& lines) {
  std::string line;
  for (;;) {
    const int ios = rt::UNIT_READ_LINE(unit, line);
    if (ios == rt::IOSTAT_END) return true;
    if (ios != rt::IOSTAT_OK) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\x1a')) line.pop_back();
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

int FORMAT_WRITE_IN_FULL(std::string_view format, std::span<const rt::Value> items, std::vector<std::string>& records,
                         int first_line, bool& warned) {
  const int ios = rt::FORMAT_WRITE(format, items, records);
  if (ios != rt::IOSTAT_OK) return ios;
  bool wide = false;
  for (const std::string& r : records) wide = wide || RECORD_OVERFLOWED(r);
  if (!wide) return ios;
  std::vector<std::string> full;
  if (rt::FORMAT_WRITE(rt::FORMAT_WIDENED(format), items, full) == rt::IOSTAT_OK) {
    if (!warned) {
      MSG_FORMAT_LINE("('Warning(File): Values too large for their fields are written in full, first in line',I7)",
                      {first_line});
      warned = true;
    }
    records = std::move(full);
  }
  return ios;
}

void REFUSE_TOO_WIDE(std::string_view format, const std::string& what, int& status) {
  MSG_LINE("Error(File): " + what + " does not fit the " + std::string(format) + " columns. File not saved.");
  status = status::NUMBER_TOO_WIDE;
}

}  // namespace kelvora
