// Fuzz target: the opener of drawing files over the small case. A refused
// file leaves the drawing as it was; an accepted one is drawn, hit, zoomed
// and saved, and its saved form reads back to the same bytes.
#include "diagram/drw_file.h"
#include "diagram/drw_modules.h"
#include "diagram/drw_window.h"
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora;
  fuzz::load_case_once();
  DRW_TABLES_INIT();
  const std::string before = DRW_SAVE_ALL();
  const std::filesystem::path file = fuzz::write_input(data, size, "drw");
  bool network_read = false;
  const int status = CASE_FILE_OPEN_NAMED(file.string(), network_read, false);
  if (status != 0) {
    if (DRW_SAVE_ALL() != before) fuzz::violated("a refused drawing changed the drawing");
    return 0;
  }
  DRW_REDRAW_ALL_IN_RECT({0, 0, DRW_DOC_SIZE, DRW_DOC_SIZE});
  for (int p = 0; p < 20000; p += 997) DRW_HIT_TEST_ALL(p % 14880, (p * 7) % 14880, true);
  DRW_ZOOM_IN_STEP();
  DRW_ZOOM_OUT_STEP();
  DRW_SELECT_ALL();
  DRW_FINISH_MOVE_ALL(0, 0);
  const std::string once = DRW_SAVE_ALL();
  int s = 0;
  DRW_LOAD_ALL(once, "", s);
  if (s != 0) fuzz::violated("a saved drawing does not read back");
  if (DRW_SAVE_ALL() != once) fuzz::violated("a saved drawing does not come back byte for byte");
  return 0;
}
