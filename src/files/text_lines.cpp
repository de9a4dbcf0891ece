#include "files/text_lines.h"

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

}  // namespace kelvora
