/*
 * Cuts a path at its first colon, its last separator and the last dot of the name, and derives the
 * three-letter kind code from the extension so found.
 */
#include "core/paths.h"

#include <cctype>

namespace kelvora {

int PATH_SPLIT(std::string_view path, std::string& drive, std::string& dir, std::string& name, std::string& ext) {
  std::size_t n = path.size();
  while (n > 0 && (path[n - 1] == ' ' || path[n - 1] == '\0')) --n;
  const std::string_view p = path.substr(0, n);
  const std::size_t colon = p.find(':');
  std::size_t start = 0;
  // Only the one character before the colon goes into the drive, and the directory starts after
  // the colon.
  if (colon != std::string_view::npos && colon >= 1) {
    drive = std::string(p.substr(colon - 1, 2));
    start = colon + 1;
  } else {
    drive = "C:";
  }
  std::size_t sep = p.rfind('\\');
  // A slash separates only in a path that holds no backslash.
  if (sep == std::string_view::npos) sep = p.rfind('/');
  if (sep != std::string_view::npos && sep + 1 > start) {
    dir = std::string(p.substr(start, sep + 1 - start));
    name = std::string(p.substr(sep + 1));
  } else {
    dir.clear();
    name = std::string(p.substr(sep == std::string_view::npos ? start : sep + 1));
  }
  const std::size_t dot = name.rfind('.');
  // "case.raw" gives ".raw"; "data.json" has four characters after the dot and gives a blank
  // extension.
  if (dot != std::string::npos && name.size() - dot - 1 <= 3) {
    ext = name.substr(dot);
  } else {
    ext.clear();
  }
  return static_cast<int>(n);
}

FText<3> FILE_EXTENSION_CODE(std::string_view path) {
  std::string drive, dir, name, ext;
  PATH_SPLIT(path, drive, dir, name, ext);
  // A name that ends in a bare dot has the extension ".", which counts as none.
  if (ext.size() < 2) return FText<3>();
  std::string c = ext.substr(1, 3);
  c.resize(3, ' ');
  for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return FText<3>(c);
}

}  // namespace kelvora
