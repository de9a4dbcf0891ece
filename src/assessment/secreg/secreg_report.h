#pragma once
// The security-region report: one table of the report window, written whole
// by the running method on the assessment thread and read by the report
// builder on the user-interface thread.
//
// A writer rewrites the store from its head: the head (row count R, column
// count C), the titles, the sort modes and the tips of the first C columns,
// then R row records of C cells. Writes go to a draft that only its writer
// sees; the draft becomes the published report, under a lock, once its
// last declared row is in. A reader therefore always gets a whole report
// (the last complete one), never one half rewritten.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ftext.h"

namespace kelvora {

struct SECREG_METHOD;

inline constexpr int SECREG_REPORT_MAX_COLUMNS = 15;
using SecregCell = FText<24>;
using SecregRow = std::array<SecregCell, SECREG_REPORT_MAX_COLUMNS>;

struct SecregReport {
  int rows = 0;
  int columns = 0;
  std::vector<std::string> titles;  // up to 24 characters each
  std::vector<std::int32_t> modes;  // entry k: sort mode of column k + 1 (-1 numbers, 0 text)
  std::vector<std::string> tips;    // up to 60 characters each
  std::vector<std::vector<SecregCell>> cells;  // rows x columns; cell 1 is the key
};

// Opens the store (a method start does it before writing its empty report);
// until then the report builder finds nothing to show.
void SECREG_REPORT_OPEN();
bool SECREG_REPORT_IS_OPEN();
// Forgets the store (the program's state at start; for tests).
void SECREG_REPORT_CLOSE();

// Starts a new report: head, titles, modes and tips of the first `columns`
// (at most 15) entries of the column table. The tips of columns 4 to 6 name
// the transfer groups as they are named now.
void SECREG_REPORT_HEAD(int rows, int columns);
// The operating-point, maximum and minimum rows (columns at most 8).
void SECREG_REPORT_FIXED_ROWS(int columns, double op_g1, double op_g2, double op_g3);
// One row record of the first `columns` cells.
void SECREG_REPORT_ROW(const SecregRow& row, int columns);

// The last complete report; empty while the store is not open.
std::optional<SecregReport> SECREG_REPORT_READ();

// The report rows of a method: head, fixed rows, then the rows of every
// direction whose tasks have all finished, in direction order; then the
// report window is asked to refresh.
void SECREG_REPORT_WRITE(const SECREG_METHOD& m);
void VSA2_REPORT_WRITE();
void DSA2_REPORT_WRITE();

// How the assessment reaches the windows of the program. Each is called on
// the assessment thread; an unset one takes the program's own way: the
// report window rebuilds its report on the user-interface thread before the
// call returns (at once when the window is not open); the region plots are
// asked to repaint; the text goes to part 1 of the status bar; the process
// count is that of the slave table plus the master. Tests set their own.
struct SecregUiHooks {
  std::function<void()> report_refresh;
  std::function<void()> plots_repaint;
  std::function<void(const std::string&)> status;
  std::function<int()> process_count;
};
extern SecregUiHooks SECREG_UI_HOOKS;
// The MDI class names of the report window and of the region plot windows.
inline constexpr const char* SECREG_REPORT_WINDOW_CLASS = "LVClass";
inline constexpr const char* SECREG_PLOT_WINDOW_CLASS = "WndSReg_Class";
void REPTAB_REFRESH_FWD();
void SREG_REPAINT_ALL_FWD();
void SECREG_STATUS_TEXT(const std::string& text);
int SECREG_PROCESS_COUNT();

}  // namespace kelvora
