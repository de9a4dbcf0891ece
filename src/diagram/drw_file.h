#pragma once
// The drawing file (.drw): the ten symbol tables one after another, each a
// 32-bit little-endian count and that many records as held in memory, with
// coordinates at zoom level 4. And the drawing colours in "DrwPref.Prm".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora {

// The bytes of the drawing file.
std::string DRW_SAVE_ALL();
// Reads a drawing file's bytes. A file whose counts do not fit the tables or
// the bytes that follow is refused whole (status 7000, a message line naming
// the table) and the drawing in memory is kept. Opens the window (through
// the frame's hook) after a successful load.
void DRW_LOAD_ALL(std::string_view bytes, std::string_view title, int& status);

// The drawing colours: defaults, and the preference file.
void DRW_COLOR_DEFAULTS();
std::filesystem::path DRW_PREF_FILE();
void DRW_PREF_FILE_SET(const std::filesystem::path& file);  // empty: the program directory's again
bool DRW_PREFS_READ();
bool DRW_PREFS_WRITE();

}  // namespace kelvora
