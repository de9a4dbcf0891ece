#pragma once
// What every speed-governor/turbine type shares: its data line (read free
// format into REGV_TEMP, written one F15.7 field per parameter then " /"),
// the editor columns, the registration of its variables after the machine's
// exciter side, the speed it reads and the mechanical power it hands the
// machine, and its plot channels. A type is its parameter table, the checks
// that tie its values together and its equations (GovModel); the frame does
// the rest.
//
// Parameters stay as the user entered them (after the reading checks):
// values a type computes go into the record's work words, never back over
// the parameters, so a saved file keeps what was entered.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "dynamics/models/controllers/ctrl_param.h"
#include "dynamics/models/controllers/regv.h"

namespace kelvora {

struct GovModel {
  const char* keyword;  // "GOV09": heading of the plot list
  const char* tag;      // "Gov09   ": the model in messages
  int nstates;
  // The data line's values in order: editor titles, defaults, the checks
  // of single values.
  std::span<const CtrlParam> params;
  std::span<const char* const> plot_names;  // entries 1..k (the keyword is entry 0)
  // Defaults that follow the machine's 2H (machine base), over the table's;
  // nullptr when the table holds them all.
  void (*scale_defaults)(REGV_REC& r, double two_h) = nullptr;
  // Checks that come before the table's, nullptr for none.
  void (*check_first)(REGV_REC& r, const EXTNUM& bus) = nullptr;
  // The checks after the table's (pairs of values).
  void (*check)(REGV_REC& r, const EXTNUM& bus) = nullptr;
  // The values derived from the parameters, at every start from the
  // parameters as they then stand (a sweep of the test bench stores its
  // values without a read); nothing reads them before.
  void (*derive)(REGV_REC& r) = nullptr;
  // Initial states from p0 (the machine's mechanical power on its own base),
  // their time constants and limits, and the reference.
  void (*init)(REGV_REC& r, int first, double p0) = nullptr;
  void (*jacobian)(REGV_REC& r, int first, int speed_col) = nullptr;
  void (*residual)(REGV_REC& r, int first, double speed) = nullptr;
  // The output y (machine base) and, for the companion, k times its partials
  // appended to the machine's current row (flag 0).
  double (*output)(const REGV_REC& r, int first) = nullptr;
  void (*output_entries)(const REGV_REC& r, int first, double k) = nullptr;
  // Plot channel k (1..k); the machine's Pm is handed in for "Pm(pu)".
  double (*plot_value)(const REGV_REC& r, int first, int k, double pm) = nullptr;
  // Discrete logic of mode 5, nullptr when the type has none.
  void (*discrete)(REGV_REC& r, int first, int& arg) = nullptr;
  // Parameters the editor shows, from the first (0: all of them).
  int editor_columns = 0;
  // The second shaft of a cross-compound unit: its output (machine base of
  // the governor's machine) and k times its partials, nullptr for the types
  // that drive one shaft.
  double (*lp_output)(const REGV_REC& r, int first) = nullptr;
  void (*lp_entries)(const REGV_REC& r, int first, double k) = nullptr;
  // Leading fields ahead of the parameters (a text and an integer), for the
  // type that names another machine: their editor titles, their text on the
  // line, and the record places they fill after a read. Empty / nullptr for
  // the others.
  std::span<const char* const> lead_titles = {};
  std::string (*lead_text)(const REGV_REC& r) = nullptr;
  void (*lead_store)(REGV_REC& r, const std::string& text, int number) = nullptr;
};

// The doubles 2.03 x 2.8 and 4.1 x 2.8 from which the hydro types take
// their defaults (with Tw = 2.8 and the machine's 2H).
inline constexpr double GOV_TW_DROOP = 2.03 * 2.8;
inline constexpr double GOV_TW_RESET = 4.1 * 2.8;

// While a type's equations run: its machine slot, the machine's base ratio
// (system base over machine base) and its electrical power on the machine
// base, as the machine last computed it.
int GOV_SLOT();
double GOV_SPEED();
double GOV_RATIO();
double GOV_PE();
// Appends GOV_RATIO() times the partials of the machine's electrical power
// (its own variables and its bus voltage) to the row being built.
void GOV_PE_ENTRIES();
// A rate or velocity limit of the wrong sign: "Error(GovNN): Invalid <name>
// at bus", status 6500, the value left as read. lower must be below 0,
// upper above 0.
void GOV_CHECK_LIMIT_SIGNS(std::string_view tag, const EXTNUM& bus, std::string_view lower_name, double lower,
                           std::string_view upper_name, double upper);
// An initialisation that would divide by zero (a zero gain, a gate that
// starts closed): the governor cannot start; status 6600 and a line saying
// why. Returns `refused`.
bool GOV_INIT_REFUSED(std::string_view tag, bool refused, std::string_view why);

// The type of a code 1..16, nullptr for any other code.
const GovModel* GOV_MODEL_OF(int type);
// "GOVnn" for 1..16, empty otherwise.
std::string_view GOV_KEYWORD(int type);

// The main routine and the companion of every type (reached through the
// governor table's dispatchers once the type has been checked).
void GOV_MODEL_RUN(const GovModel& model, int mode, int slot_or_type, int& arg);
void GOV_MODEL_LINEAR(const GovModel& model, int mode, int slot, double& value);

// Plot channel k of the usual list: the reference, the machine's Pm, then
// the states at the given offsets from the first; 0 past the end.
double GOV_PLOT_REF_PM_STATES(const REGV_REC& r, int first, int k, double pm, std::initializer_list<int> states);

}  // namespace kelvora
