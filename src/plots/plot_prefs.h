#pragma once
// The colours of the plot windows: a table of 33 entries (window and frame,
// twelve trajectories, sixteen templates) kept in a file of the program
// directory, one decimal integer per line. Colours are 0x00BBGGRR. The
// time-domain plots keep theirs in "PlotPref.Prm", the security-region plots
// a table of their own in "SRegWnd_Pref.Prm".

#include <array>
#include <cstdint>
#include <filesystem>

namespace kelvora {

inline constexpr int PLOT_COLOR_COUNT = 33;
// COLOR(1..33); index 0 unused.
using PlotColorTable = std::array<std::int32_t, PLOT_COLOR_COUNT + 1>;
extern PlotColorTable PLOT_COLOR;
void PLOT_COLOR_DEFAULTS();

// The colours the drawing uses, filled by the copy rule before each repaint.
struct PlotDrawColors {
  std::int32_t WINDOW_BACKGROUND = 0, AREA_BACKGROUND = 0, TEXT_COLOR = 0, GRID_COLOR = 0;
  std::array<std::int32_t, 34> PALETTE{};  // slots 1..33; 13..33 black
};
extern PlotDrawColors PLOT_DRAW_COLORS;
void PLOT_PREFS_APPLY();

// The same rules on any table: the defaults; the copy rule (entries 1 to 4,
// trajectories 6 to 17 into palette slots 1 to 12); the read of a file over
// the table (one free-format read an entry up to the first that fails; a
// missing file keeps the table); the write of entries 1..33 (false when it cannot be written).
void PLOT_COLOR_TABLE_DEFAULTS(PlotColorTable& table);
void PLOT_COLOR_TABLE_APPLY(const PlotColorTable& table, PlotDrawColors& draw);
void PLOT_COLOR_TABLE_READ(PlotColorTable& table, const std::filesystem::path& file);
bool PLOT_COLOR_TABLE_WRITE(const PlotColorTable& table, const std::filesystem::path& file);

// The file: the program directory's "PlotPref.Prm" unless set otherwise.
std::filesystem::path PLOT_PREFS_FILE();
void PLOT_PREFS_FILE_SET(const std::filesystem::path& file);  // empty: the default again
// Reads the file over the table (the entries before the first failed read),
// then applies the copy rule. A missing file keeps the table.
void PLOT_PREFS_READ();
// Reads without the copy rule (the dialog's opening).
void PLOT_PREFS_READ_TABLE();
// Writes entries 1..33; false when the file cannot be written.
bool PLOT_PREFS_WRITE();

}  // namespace kelvora
