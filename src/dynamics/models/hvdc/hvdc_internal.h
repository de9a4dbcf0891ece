#pragma once
// What the DC-link model's files share: the data-line modes of the link and
// the control chain that the rectifier and inverter controls have in common.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dynamics/models/hvdc/hvdc.h"

namespace kelvora::hvdc {

inline constexpr double kPi = 3.14159265359;
inline constexpr double kDegToRad = 0.017453292519944444;
inline constexpr double kRadToDeg = 57.29577951307855;
inline constexpr double kVoltageFloor = 1e-5;

// Modes 1, -2, -1 and -3 of the link (its line and its controls' lines).
void data_mode(int mode, int i, int& arg);

// The link a control request concerns: the current link in the read and
// re-parse modes and whenever the table has no record i.
HVDC_REC& link_of(int i);

// The record a control request works on: the staged one in modes 1 and -2
// and whenever the table has no record i; the family's current reference
// points at it.
CONV_CTRL_REC& control_of(Table<CONV_CTRL_REC>& table, CONV_CTRL_REC& staged, CONV_CTRL_REC*& current, int mode,
                          int i);

// One data line of a control: the record positions of its values in order.
// Parses free-format numbers into the positions; false (iostat in ios) when
// the line cannot be read or ends early.
bool parse_values(std::string_view line, std::span<const int> positions, CONV_CTRL_REC& r, int& ios);
// The machines' rule on the values at the positions (not a finite number
// with a finite square is of no use to a run): the first such value is
// refused, and the link with it (status 6000, the message names the control
// `tag`, the link's rectifier bus and the value's place on its line); false
// then.
bool values_usable(std::span<const int> positions, CONV_CTRL_REC& r, std::string_view tag, const EXTNUM& bus);
// The line of the values at the positions; positions listed in `degrees` are
// written in degrees.
// A data line of a converter control: the values at `positions` (those in
// `degrees` written in degrees), then the one-digit flag when there is one.
std::string format_values(const CONV_CTRL_REC& r, std::span<const int> positions, std::span<const int> degrees,
                          std::optional<int> flag = std::nullopt);
// Editor titles of one line into a title list (slots 1.., "void" after).
void put_titles(int list, std::span<const char* const> titles);

// The voltage-dependent current order limiter and the current order
// (rectifier and inverter alike). rise/fall pairs as the type gives them.
struct VdcolTimes {
  double v_rise, v_fall;      // filtered voltage 1
  double lim_rise, lim_fall;  // limiter output
};
// Start: v the per-unit DC voltage, upper the bound of the limiter output.
void vdcol_start(CONV_CTRL_REC& r, double v, double upper);
// One step of length h: the filtered voltages, ratio and limiter output;
// returns the limiter output, limited to [Vvdcl1, upper].
double vdcol_step(CONV_CTRL_REC& r, double v, double h, const VdcolTimes& t, double upper);

// The recorded values shared by both families (variables 3 to 7).
double shared_plot_value(const CONV_CTRL_REC& r, int k);

// A DC voltage of the link per unit of its DC base.
double per_unit_dc(const HVDC_REC& link, double vd);

// Modes -1 and -3 of a control: its two lines a and b into the exchange
// lines, then written (-3) or titled for the editor (-1); the value counts
// are the title counts. count: the one further line kind.
void data_lines(int mode, const std::string& a, const std::string& b, std::span<const char* const> titles1,
                std::span<const char* const> titles2, int& count);
// The rows of the measured current (lag of the link's DC current) and of the
// controller's integrator, both families alike.
void current_controller_rows(const CONV_CTRL_REC& r, const HVDC_REC& link, double ki);
// The firing angle u = x2 + Kp e as the caller's row sees it: x1 with Kp d
// and x2 with d, while u is inside its limits (inside 1, else 0).
void output_entries(const CONV_CTRL_REC& r, double kp, double d, double inside);
// Modes 8, 9 and 18 of a control: names of its variables, the list keyword
// and the value of variable k.
void plot_modes(int mode, int& k, std::span<const char* const> names, const char* keyword, double value);

}  // namespace kelvora::hvdc
