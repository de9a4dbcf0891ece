#pragma once
// What the stabilisers share: the data line (reals then an input selector),
// reading, checking, formatting and writing it, the plot modes, the
// companion, and the input signals they take from their machine with their
// Jacobian entries. A stabiliser type is its parameter table and equations.

#include <span>

#include "core/extnum.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/ctrl_param.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/machines/maq.h"

namespace kelvora {

struct PssModel {
  int type;
  const char* keyword;  // "PS01"
  int nstates;
  // The reals, P(first_param) onwards in line order: editor titles,
  // defaults, the checks of single values.
  std::span<const CtrlParam> reals;
  const char* selector_title = nullptr;  // the input selector after the reals (IWork1)
  int selector_default = 0;
  // Checks that come before the table's (input codes, lead-lag pairs),
  // nullptr for none.
  void (*check_first)(PSS_REC& r, const EXTNUM& bus) = nullptr;
  // The checks after the table's, and the derived values.
  void (*check)(PSS_REC& r, const EXTNUM& bus) = nullptr;
  void (*init)(int slot, PSS_REC& r, const MAQ_REC& m) = nullptr;
  void (*rows)(int slot, PSS_REC& r) = nullptr;
  void (*residual)(int slot, PSS_REC& r) = nullptr;
  // Companion: entries of the output in the open row (each times value), and
  // the output handed to the exciter as Vs.
  void (*output_entries)(int slot, PSS_REC& r, double value) = nullptr;
  double (*output)(int slot, const PSS_REC& r) = nullptr;
  std::span<const char* const> plot_names;
  // Plotted variable k (1..plot count); nullptr: the one variable is Vs.
  double (*plot_value)(int slot, const PSS_REC& r, int k) = nullptr;
  // A line that runs out of values without "/" is taken (the later fields
  // keep their defaults) instead of refused.
  bool accepts_short_line = false;
  // A second input selector after the first (PS05 to PS07).
  const char* selector2_title = nullptr;
  int selector2_default = 0;
  // The line opens with the two selectors, each followed by a bus field
  // (read and not used, written as the machine's bus), before the reals.
  bool bus_fields = false;
  // (2(I2,1X,A9)): the second selector follows the first bus field with no
  // blank between (PS07); otherwise one blank parts them.
  bool packed_bus_fields = false;
  int first_param = 1;  // the reals are P(first_param) onwards
};

const PssModel* PSS_MODEL_OF(int type);
void PSS_MODEL_MAIN(const PssModel& md, int mode, int slot_or_type, int& arg);
void PSS_MODEL_COMPANION(const PssModel& md, int mode, int slot, double& value);

// Input signals a stabiliser takes from its machine.
enum class PssSignal { NONE, SPEED_DEVIATION, SPEED, ELECTRICAL_POWER, ACCELERATING_POWER, TERMINAL_VOLTAGE };
// g times the signal's entries in the row being built (linear where the
// signal is linear in the variables).
void PSS_SIGNAL_ENTRIES(int slot, PssSignal s, double g);
// The part of g times the signal that mode 4 adds to F (what the linear
// entries do not carry).
double PSS_SIGNAL_TERM(int slot, PssSignal s, double g);
// g times the signal's value at the present point.
double PSS_SIGNAL_VALUE(int slot, PssSignal s, double g);
// Electrical power of the slot's machine now, system per unit.
double PSS_MACHINE_PE(int slot);

extern const PssModel PS01_DEF;
extern const PssModel PS02_DEF;
extern const PssModel PS03_DEF;
extern const PssModel PS04_DEF;
extern const PssModel PS05_DEF;
extern const PssModel PS06_DEF;
extern const PssModel PS07_DEF;

}  // namespace kelvora
