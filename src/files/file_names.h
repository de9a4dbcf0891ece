#pragma once
// The remembered file names of every file kind and their loaded flags.

#include "files/file_kinds.h"

namespace kelvora {

// Blanks the remembered file name of every kind and clears the loaded flags
// (the script and the binary case file keep theirs).
inline void FILE_NAMES_CLEAR() { FILE_KINDS_CLEAR(); }

}  // namespace kelvora
