#pragma once
// Family dispatch of the dynamic models under the common mode protocol: one
// routine per model type does everything for that type, selected by a mode
// code (1 read and register, -1 editor lines, -2 re-parse edited lines,
// -3 write, 2 Jacobian rows, 3 initialise, 4 residuals, 5 discrete logic,
// 8/9 plot title and value, 18 plot list, 19 generator shedding). Models
// report through DYN_STATUS and hand their lines through the editor exchange
// area below.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

// Mode codes of the protocol.
inline constexpr int DYN_MODE_READ = 1;
inline constexpr int DYN_MODE_EDIT_FORMAT = -1;
inline constexpr int DYN_MODE_EDIT_PARSE = -2;
inline constexpr int DYN_MODE_WRITE = -3;
inline constexpr int DYN_MODE_JACOBIAN = 2;
inline constexpr int DYN_MODE_INIT = 3;
inline constexpr int DYN_MODE_RESIDUAL = 4;
inline constexpr int DYN_MODE_LIMITS = 5;
inline constexpr int DYN_MODE_COMPANION = 6;
inline constexpr int DYN_MODE_PLOT_TITLE = 8;
inline constexpr int DYN_MODE_PLOT_VALUE = 9;
inline constexpr int DYN_MODE_PLOT_LIST = 18;
inline constexpr int DYN_MODE_SHED_UNITS = 19;

// The status word every model and dispatcher reports through.
extern std::int32_t DYN_STATUS;

// ------------------------------------------------------- editor exchange area
inline constexpr std::size_t DYN_LINE_LENGTH = 1500;
inline constexpr int DYN_EXTRA_LINES = 200;
inline constexpr int DYN_TITLE_SLOTS = 45;
using DynLine = std::string;  // at most DYN_LINE_LENGTH characters
extern DynLine DYN_EDIT_LINE;
extern std::array<DynLine, DYN_EXTRA_LINES + 1> DBF1;  // 1..200
extern std::array<DynLine, DYN_EXTRA_LINES + 1> DBF2;  // 1..200
extern std::array<FText<20>, DYN_TITLE_SLOTS + 1> TITL0;  // 0..45
extern std::array<FText<20>, DYN_TITLE_SLOTS + 1> TITL1;  // 1..45
extern std::array<FText<20>, DYN_TITLE_SLOTS + 1> TITL2;  // 1..45
extern std::int32_t DYN_EDIT_NF0, DYN_EDIT_NF1, DYN_EDIT_NF2;
extern std::int32_t DYN_EDIT_NL1, DYN_EDIT_NL2;
// Cuts a line to the exchange area's line length.
void DYN_SET_LINE(DynLine& line, std::string_view text);

// ------------------------------------------------------- model types
// A member routine: (mode, family instance, caller's arg, caller's n). In
// mode 1 (reading) n is the type code.
using DynModelRoutine = void (*)(int mode, int instance, int& arg, int n);
// A member's linear-model companion: (mode, family instance, value).
using DynLinearRoutine = void (*)(int mode, int instance, double& value);

// The family type table is the one place that names a type's routines: the
// dynamic data reader and the registry's dispatch both go through it.
struct DynModelType {
  int type;                 // type code
  const char* keyword;      // keyword of the dynamic data file
  const char* keyword_alt;  // second spelling, or nullptr
  int category;             // registry family, 0 for relays and AGC (kept in their own tables)
  DynModelRoutine routine;  // nullptr: the family is not in this build
  DynLinearRoutine linear = nullptr;  // the companion of the linear model, if any
};

// Every keyword of the dynamic data file, in matching order.
const DynModelType* DYN_MODEL_TYPES(int& count);
// The entry of a type code, nullptr when none.
const DynModelType* DYN_MODEL_TYPE_OF(int type);

// ------------------------------------------------------- dispatchers
void DYN_DISPATCH_DIN(int mode, int n, int& arg);
void DYN_MODEL_CALL(int mode, int n, int& arg);
void DYN_DISPATCH_DIN_LIN(int mode, int n, double& value);

// ------------------------------------------------------- reading data lines
// The unit the dynamic data file is read from, and the number of the last
// line read from it (for messages naming the line).
inline constexpr int DYN_READ_UNIT = 2;
extern std::int32_t DYN_LINE_NUMBER;
// Reads the next line of the dynamic data file; returns the iostat.
int DYN_READ_DATA_LINE(std::string& line);
// Writes one line of the dynamic data file being saved; returns the iostat.
extern std::int32_t DYN_WRITE_UNIT;
int DYN_WRITE_DATA_LINE(std::string_view line);
// The same for a line that goes to the file as its whole line buffer: blanks
// fill it out to `width` (a line as long or longer is written as it is).
int DYN_WRITE_DATA_LINE_PADDED(std::string_view line, std::size_t width = DYN_LINE_LENGTH);

// ------------------------------------------------------- family tables
// What the registry clear and an all-or-nothing read need of each family
// table that registers in DIN.
struct DynFamilyTable {
  const char* name;
  void (*clear)();
  void (*save)();     // keeps a copy of the table
  void (*restore)();  // puts the copy back
  void (*drop)();     // forgets the copy
  // Registry entry `entry` was removed and the entries behind it moved down
  // one place: a table that stores entry indices moves them with them.
  void (*din_removed)(int entry) = nullptr;
};
const DynFamilyTable* DYN_FAMILY_TABLES(int& count);

// Keeps a copy of the registry, the chain heads and every family table, and
// puts it back: a dynamic data file that fails leaves the models it replaced.
void DYN_MODELS_SAVE();
// Tells every family table that a registry entry was removed.
void DYN_FAMILY_DIN_REMOVED(int entry);
void DYN_MODELS_RESTORE();
// Puts the copy back and keeps it for a later restore (the test bench puts
// the models back after each run of a sweep).
void DYN_MODELS_RESTORE_KEEP();
bool DYN_MODELS_SAVED();
void DYN_MODELS_DROP_SAVED();

}  // namespace kelvora
