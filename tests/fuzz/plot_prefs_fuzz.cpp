// Fuzz target: the plot colour files (the time-domain plots' and the
// security-region plots'). Whatever the input, each entry is one free-format
// read (blank lines passed over, "/" and empty items keeping the entry) up
// to the first read that fails, the rest keep their values, and the table
// written back reads back as itself.
#include "fuzz_case.h"
#include "plots/plot_prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = kelvora::fuzz::write_input(data, size, "Prm");
  kelvora::PlotColorTable table{};
  kelvora::PLOT_COLOR_TABLE_DEFAULTS(table);
  const kelvora::PlotColorTable defaults = table;
  kelvora::PLOT_COLOR_TABLE_READ(table, file);
  kelvora::PlotDrawColors draw;
  kelvora::PLOT_COLOR_TABLE_APPLY(table, draw);
  if (table[0] != defaults[0]) kelvora::fuzz::violated("entry 0 of the colour table was written");
  const std::filesystem::path back = file.string() + ".back";
  if (!kelvora::PLOT_COLOR_TABLE_WRITE(table, back)) kelvora::fuzz::violated("the colour table could not be written");
  kelvora::PlotColorTable again = defaults;
  kelvora::PLOT_COLOR_TABLE_READ(again, back);
  if (again != table) kelvora::fuzz::violated("the written colour table does not read back as itself");
  std::error_code ec;
  std::filesystem::remove(back, ec);
  return 0;
}
