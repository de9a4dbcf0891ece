#include "plots/plot_prefs.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/work_file.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"
#include "platform/settings/settings.h"

namespace kelvora {

PlotColorTable PLOT_COLOR{};
PlotDrawColors PLOT_DRAW_COLORS;

namespace {

constexpr std::int32_t kDefaults[PLOT_COLOR_COUNT] = {
    12632256, 16777215, 12632256, 0,       0,  // window and frame
    16711680, 255,      65280,    16711935, 16744448, 65535, 16776960, 12632256, 8421504, 8421376, 8388736,
    8421631,                                             // trajectories 1..12
    0,        16777215,                                  // templates 1, 2
    16711680, 255,      65280,    16711935, 16744448, 65535, 16776960, 12632256, 8421504, 8421376, 8388736,
    8421631,                                             // templates 3..14
    16744703, 16776960};                                 // templates 15, 16

std::filesystem::path g_file;

struct Init {
  Init() {
    PLOT_COLOR_DEFAULTS();
    PLOT_PREFS_APPLY();
  }
} g_init;

}  // namespace

void PLOT_COLOR_TABLE_DEFAULTS(PlotColorTable& table) {
  for (int i = 1; i <= PLOT_COLOR_COUNT; ++i) table[static_cast<std::size_t>(i)] = kDefaults[i - 1];
}

void PLOT_COLOR_TABLE_APPLY(const PlotColorTable& table, PlotDrawColors& c) {
  c.WINDOW_BACKGROUND = table[1];
  c.AREA_BACKGROUND = table[2];
  c.GRID_COLOR = table[3];
  c.TEXT_COLOR = table[4];
  c.PALETTE.fill(0);
  for (int s = 1; s <= 12; ++s) c.PALETTE[static_cast<std::size_t>(s)] = table[static_cast<std::size_t>(s + 5)];
}

void PLOT_COLOR_TABLE_READ(PlotColorTable& table, const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  // Read whole from the regular file it is (checked on the open itself).
  std::string bytes;
  std::string why;
  if (!rt::SAFE_READ_WHOLE(file, bytes, why, rt::READ_BYTES_MAX)) return;
  std::istringstream in(bytes);
  // One free-format read an entry, each from a new line: blank lines are
  // passed over to the next value, and a "/" or an empty item leaves the
  // entry as it was.
  for (int i = 1; i <= PLOT_COLOR_COUNT; ++i) {
    std::int32_t v = table[static_cast<std::size_t>(i)];
    const rt::Target t[] = {rt::Target::of(v)};
    if (rt::STREAM_LIST_READ(in, t) != rt::IOSTAT_OK) break;
    table[static_cast<std::size_t>(i)] = v;
  }
}

bool PLOT_COLOR_TABLE_WRITE(const PlotColorTable& table, const std::filesystem::path& file) {
  // Replaced only once written whole: a failed write keeps the colours saved before.
  std::ostringstream out;
  for (int i = 1; i <= PLOT_COLOR_COUNT; ++i) out << ' ' << table[static_cast<std::size_t>(i)] << '\n';
  std::string why;
  return WORK_FILE_WRITE_WHOLE(file, out.str(), why);
}

void PLOT_COLOR_DEFAULTS() { PLOT_COLOR_TABLE_DEFAULTS(PLOT_COLOR); }

void PLOT_PREFS_APPLY() { PLOT_COLOR_TABLE_APPLY(PLOT_COLOR, PLOT_DRAW_COLORS); }

std::filesystem::path PLOT_PREFS_FILE() {
  return g_file.empty() ? settings::APP_DIRECTORY() / "PlotPref.Prm" : g_file;
}
void PLOT_PREFS_FILE_SET(const std::filesystem::path& file) { g_file = file; }

void PLOT_PREFS_READ_TABLE() { PLOT_COLOR_TABLE_READ(PLOT_COLOR, PLOT_PREFS_FILE()); }

void PLOT_PREFS_READ() {
  PLOT_PREFS_READ_TABLE();
  PLOT_PREFS_APPLY();
}

bool PLOT_PREFS_WRITE() { return PLOT_COLOR_TABLE_WRITE(PLOT_COLOR, PLOT_PREFS_FILE()); }

}  // namespace kelvora
