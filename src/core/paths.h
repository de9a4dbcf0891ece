#pragma once
// File paths as the program names them: the splitter into drive, directory,
// name and extension, and the upper-cased extension that names a file's kind.

#include <string>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

// Splits a path into drive ("C:" when the path has none), directory (with
// its last separator), name (with its extension) and extension (from the
// last "." when at most three characters follow it, else blank). Returns
// the length of the path without trailing blanks.
int PATH_SPLIT(std::string_view path, std::string& drive, std::string& dir, std::string& name, std::string& ext);
// The three characters after the "." of the extension, upper-cased; three
// blanks when the path has no extension.
FText<3> FILE_EXTENSION_CODE(std::string_view path);

}  // namespace kelvora
