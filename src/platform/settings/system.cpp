/*
 * Changes the working directory of the whole process, and reports the host name as blank-padded
 * text of a fixed width; the two functions share no state.
 */
#include "platform/settings/system.h"

#include <unistd.h>

#include <filesystem>

#include "platform/rt/ftext.h"

namespace kelvora {

int DIRECTORY_CHANGE(std::string_view name) {
  const FText<256> field = name;
  std::string dir = field.trimmed();
  const std::size_t first = dir.find_first_not_of(' ');
  dir = first == std::string::npos ? std::string() : dir.substr(first);
  std::error_code ec;
  if (dir.empty() || !std::filesystem::exists(dir, ec)) return 1;
  if (!std::filesystem::is_directory(dir, ec)) return 2;
  std::filesystem::current_path(dir, ec);
  return ec ? 1 : 0;
}

void COMPUTER_NAME_GET(std::string& field, int length) {
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  field = host;
  if (length < 0) length = 0;
  // Cuts as well as pads: with length 4, "kelvora" becomes "kelv" and "pc" gains two blanks.
  field.resize(static_cast<std::size_t>(length), ' ');
}

}  // namespace kelvora
