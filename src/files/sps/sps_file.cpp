// Reader and writer of the special protection scheme file.

#include "files/sps/sps_file.h"

#include <algorithm>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/sps/sps.h"
#include "platform/rt/rt.h"

namespace kelvora {

void SPS_DATA_READ(int unit, int& status) {
  status = 0;
  MSG_BLANK_LINE();
  MSG_LINE("Reading SPS data");
  SPS_TABLES_SAVE();
  SPS_RESET();
  int line_number = 0;
  std::string line;
  for (;;) {
    const int io = rt::UNIT_READ_LINE(unit, line);
    if (io == rt::IOSTAT_END) break;
    if (io != rt::IOSTAT_OK) {
      status = status::READ_ERROR;
      break;
    }
    ++line_number;
    if (line.size() > SPS_LINE_LENGTH) line.resize(SPS_LINE_LENGTH);
    // Only blanks are taken off the front: a leading tab keeps the line
    // away from the END, SPS and comment tests.
    const std::size_t lead = line.find_first_not_of(' ');
    if (lead == std::string::npos) continue;
    line.erase(0, lead);
    std::string head = line.substr(0, 3);
    for (char& c : head) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::replace(line.begin(), line.end(), '\t', ' ');
    COMMANDLINE = line;
    if (head == "END") {
      SPS_CLOSE_SCHEME(status);
    } else if (head == "SPS") {
      SPS_OPEN_SCHEME();
    } else if (line[0] == '!') {
      continue;
    } else {
      SPS_PARSE_STATEMENT(status);
    }
    SPS_READ_MESSAGE(line_number, status);
    if (status != 0) break;
  }
  SPS_READ_FINISH();
  // A refused file leaves the schemes that were loaded, not part of its own.
  if (status != 0) {
    SPS_TABLES_RESTORE();
  } else {
    SPS_TABLES_DROP_SAVED();
  }
  MSG_LINE("End of Reading SPS data");
  MSG_BLANK_LINE();
}

void SPS_DATA_WRITE(int unit) {
  for (int k = 1; k <= SPS_COUNT(); ++k) {
    const std::string name = SPS_NAME_AT(k).trimmed();
    rt::UNIT_WRITE_LINE(unit, name.empty() ? std::string("SPS") : "SPS " + name);
    const int n = SPS_BLOCK_COUNT(k);
    for (int j = 1; j <= n; ++j) {
      const std::string statement = SPS_FORMAT_BLOCK(SPS[static_cast<std::size_t>(k)].FIRST + j - 1);
      std::string head = statement.substr(0, 3);
      for (char& c : head) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      // A name that begins like a scheme, end or comment line is written
      // after a tab, which keeps the line a statement when it is read.
      const bool shielded = head == "END" || head == "SPS" || statement[0] == '!';
      rt::UNIT_WRITE_LINE(unit, (shielded ? "\t" : "  ") + statement);
    }
    rt::UNIT_WRITE_LINE(unit, "END");
  }
}

}  // namespace kelvora
