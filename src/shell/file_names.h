#pragma once
// The remembered file names of every file kind and their loaded flags.
//
// No file kind is remembered yet, so clearing them has nothing to do.

namespace kelvora {

// Blanks the remembered file name of every kind and clears the loaded flags.
inline void FILE_NAMES_CLEAR() {}

}  // namespace kelvora
