#pragma once
// Helpers of the tests of the text case formats (IEEE common format, raw):
// scratch files, their lines, the case read or written through a unit, and
// the message window.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rt/rt.h"
#include "platform/ui/ui.h"

namespace kelvora::textcase {

// A file in this process's own scratch folder `folder` under the temporary
// directory.
inline std::filesystem::path scratch_in(const std::string& folder, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / (folder + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

inline void put_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& l : lines) out << l << '\n';
}

inline std::vector<std::string> file_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Opens the file on a free unit, hands the unit to `use(unit, status)` and
// closes it; the status `use` leaves (-1 when it sets none).
template <class Use>
int through_unit(const std::filesystem::path& path, rt::OpenMode mode, Use use) {
  const int unit = rt::UNIT_FREE(20);
  EXPECT_EQ(rt::UNIT_OPEN(unit, path, mode), rt::IOSTAT_OK) << path;
  int status = -1;
  use(unit, status);
  rt::UNIT_CLOSE(unit);
  return status;
}

inline bool message_seen(const std::string& text) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kelvora::textcase
