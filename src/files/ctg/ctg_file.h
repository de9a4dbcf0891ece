#pragma once
// The static contingency file (.ctg): its reader, its writer, the opener of
// File > Open and the builder's branch-outage list.

#include <filesystem>
#include <string_view>

namespace kelvora {

// False for a contingency name that the file cannot give back: a blank one
// (its header line would be skipped). Such a name is refused where it is
// entered. Every other name comes back: the writer puts one that begins with
// "(" or "!", or that reads END, between apostrophes, and the reader takes a
// quoted header item as a name, never as a comment or the end of the file.
bool PFCTG_NAME_KEPT_BY_FILE(std::string_view name);

// Reads a contingency file from an open unit. Status: 0, n refused event
// lines, 7000 (line_number tells which line), 9000/9001.
void PFCTG_FILE_READ(int unit, int& last, int& status, int& line_number);
void PFCTG_WRITE_LIST(int unit);
// The builder's file "CTGBuild.ctg" in the program directory; a directory
// that cannot take it gives "Error(Contingency): Unable to open file: ".
std::filesystem::path CTGBUILD_PATH();
void CTGBUILD_SAVE(int area, double kv_low, double kv_high, bool monitored_only);
// The contingency file opener (kind "CTG"): a damaged file leaves the list
// that was loaded.
void FILE_OPEN_PFCTG(int& status);

}  // namespace kelvora
