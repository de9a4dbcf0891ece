#pragma once
// Parameter layouts of the model families as data: for every field of a
// model's data lines its line, title, kind, default and check. The one
// reader, writer, editor formatter and checker below serve every family, so a
// new model type adds a layout and its equations, not a parser.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "platform/rt/rt.h"

namespace kelvora {

enum class DynFieldKind {
  BUS,   // bus reference, up to 9 characters
  NAME,  // 12-character bus name, used when the number names no bus
  ID,    // integer identifier of the instance on its bus
  REAL,
};

// The check a field gets once its line is read.
enum class DynCheck {
  NONE,
  PERCENT_OR_ALL,       // a value not above 0 means 100 (%)
  NONNEG_ELSE_ZERO,     // CHECK_NONNEG_ELSE_ZERO
  PARAM_OR_DEFAULT,     // CHECK_PARAM_OR_DEFAULT
  INERTIA_SMALL,        // CHECK_INERTIA_SMALL (warning only)
  MIN_ELSE_DEFAULT,     // CHECK_MIN_ELSE_DEFAULT
  POSITIVE_ELSE_ONE,    // CHECK_POSITIVE_ELSE_ONE
  NONNEG_ELSE_DEFAULT,  // CHECK_NONNEG_ELSE_DEFAULT
};

struct DynField {
  int line;             // 0 the first data line (DYN_EDIT_LINE), k the DBF1(k) line
  const char* title;    // column title of the editor
  DynFieldKind kind;
  double default_value;  // put before the line is read
  DynCheck check = DynCheck::NONE;
  const char* check_name = "";  // 4-character parameter name of the check message
  int phase = 0;        // 0 checked on the value as entered, 1 after the family's conversion
  bool joined = false;  // a real written straight after the field before, without the blank of real_format
};

struct DynLayout {
  const char* keyword;
  const char* tag;         // model name in the check messages
  int lines;               // data lines after the keyword line (1 + DBF1 lines)
  std::array<bool, 4> short_ok;  // per line: running out of values keeps the defaults
  std::span<const DynField> fields;
  std::span<const char* const> plot_titles;  // mode 18 list, entry 0 is the keyword
  const char* real_format;  // the reals' field, such as "(1X,F11.4)", kept where it reads back
};

inline constexpr int DYN_MAX_FIELDS = 24;

// The values of one instance's data lines, by field index, as entered (after
// the checks' corrections): what the writer and the editor show.
struct DynValues {
  EXTNUM bus;
  FText<12> name;
  int id = 0;
  std::array<double, DYN_MAX_FIELDS> v{};
};

// Index of the field titled so in the layout; -1 when none.
int DYN_FIELD_INDEX(const DynLayout& layout, std::string_view title);
void DYN_LAYOUT_DEFAULTS(const DynLayout& layout, DynValues& values);
// Reads data line `line` of the layout from text into values (list-directed;
// "/" ends a line early and keeps what follows). Returns the iostat; running
// out of values is accepted on a short_ok line, unless mode 1 found the file
// ended before it.
int DYN_LAYOUT_PARSE_LINE(const DynLayout& layout, int line, std::string_view text, DynValues& values);
// The machines' rule on the real values read: the first no run can use (not
// a finite number with a finite square) is refused with its title, and the
// record with it (status 6000); false then.
bool DYN_LAYOUT_USABLE(const DynLayout& layout, const DynValues& values);
// Runs the checks of one phase on the values; status through DYN_STATUS.
void DYN_LAYOUT_CHECK(const DynLayout& layout, int phase, DynValues& values);
// Formats data line `line` from the values.
std::string DYN_LAYOUT_FORMAT_LINE(const DynLayout& layout, int line, const DynValues& values);
// Mode -1 and -3 work: the exchange lines, titles and counts.
void DYN_LAYOUT_TO_EXCHANGE(const DynLayout& layout, const DynValues& values);
// Mode -3: keyword line and the exchange lines, trimmed. Returns the iostat.
int DYN_LAYOUT_WRITE(const DynLayout& layout);
// Mode 18: TITL0(0..n) with the plot list; returns n.
int DYN_LAYOUT_PLOT_LIST(const DynLayout& layout);
// Mode 8: the curve title of plot variable k (`outside` outside the list).
inline constexpr std::string_view DYN_PLOT_TITLE_OUTSIDE = "Erro        ";
// The form the series compensators and the wind generator use instead.
inline constexpr std::string_view DYN_PLOT_TITLE_ERROR = "Error       ";
void DYN_LAYOUT_PLOT_TITLE(const DynLayout& layout, int k, std::string_view outside = DYN_PLOT_TITLE_OUTSIDE);
// The same two modes for a model that keeps its keyword and its variable
// names (variables 1..n, names[0] being variable 1) apart.
int DYN_NAMES_PLOT_LIST(std::string_view keyword, std::span<const char* const> names);
void DYN_NAMES_PLOT_TITLE(std::span<const char* const> names, int k,
                          std::string_view outside = DYN_PLOT_TITLE_OUTSIDE);
// A model read, edited, written and plotted through its layout: its
// table's routines and its equations, under the mode switch they share
// (DYN_LAYOUT_MODEL_CALL). Adding such a model is its row and its equations.
struct DynLayoutModel {
  const DynLayout* layout;
  int (*count)();
  void (*fresh)();           // mode 1: the work record emptied
  bool (*parse)();           // mode 1: the exchange lines into the work record
  void (*append)();          // mode 1: the work record into the table
  void (*edit)(int i);       // mode -2: record i from the edited lines
  const DynValues& (*entered)(int i);  // record i's values as entered
  int format_arg;            // arg after modes -1 and -3
  bool clears_arg;           // arg = 0 on modes 1 and -2
  double (*plot)(int i, int k);  // 0 for a record not in the run
  void (*init)(int i, int& arg, int entry);
  void (*jacobian)(int i);
  void (*residual)(int i);
};
void DYN_LAYOUT_MODEL_CALL(const DynLayoutModel& m, int mode, int i, int& arg, int entry);
// Mode 1's reading of the layout's data lines into the exchange lines; a
// line past the end of the file is left empty. Returns the number of lines
// the file had.
int DYN_LAYOUT_READ_FILE_LINES(const DynLayout& layout);
// The text of exchange line `line` (0 DYN_EDIT_LINE, k DBF1(k)).
std::string& DYN_EXCHANGE_LINE(int line);
// A real as written in data lines: the shortest text that reads back to the
// same double, right-justified in at least 11 columns after one blank.
std::string DYN_REAL_FIELD(double x);
// The same for a value its reader converts (rt::Value::converted, scaled):
// the shortest text that gives back the value kept.
std::string DYN_REAL_FIELD(const rt::Value& x);
// A value of the F15.7 data lines: F15.7 where that text reads back to the
// value kept, otherwise the shortest text that does, right-justified in 15
// columns (rt::FORMAT_WRITE_EXACT): never stars, never digits lost. A value
// computed from the record through a conversion its Value does not name
// (a reactance of a machine's own base less its transformer's) passes
// within DYN_CONVERTED_READ_BACK, as rt::ExactWrite's tolerance says.
std::string DYN_F15_7_FIELD(const rt::Value& x, double tolerance = 0.0);
inline constexpr double DYN_CONVERTED_READ_BACK = 1e-9;
// The same for the lines of 1X,F10.3 fields.
std::string DYN_F10_3_FIELD(const rt::Value& x, double tolerance = 0.0);

}  // namespace kelvora
