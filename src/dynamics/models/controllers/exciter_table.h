#pragma once
// The exciter table REGT, parallel to the machine table: the record of each
// machine slot's excitation system, the temporary record a data line is read
// into, the slot operations the machine framework calls, the reference steps
// and the two dispatchers that route every mode to an exciter type.
//
// The exciter of a slot also drives the slot's voltage transducer, and its
// stabiliser and excitation limiters, whose outputs it finds in Vc, Vs, Vuel
// and Voel of its record.

#include <array>
#include <cstdint>

#include "core/extnum.h"
#include "core/ftext.h"
#include "dynamics/models/controllers/ctrl_table.h"

namespace kelvora {

inline constexpr int EXC_PARAMS = 28;
inline constexpr int EXC_TYPES = 27;  // type codes the table knows (1..27)

struct REGT_REC {
  std::array<double, EXC_PARAMS + 1> P{};  // P[1..28], the data-line values then derived ones
  std::array<double, 5> WorkA{};           // [1..4], owned by the type
  double Vref = 0.0, Vs = 0.0, Vuel = 0.0, Voel = 0.0, Vc = 0.0;
  std::array<double, 16> WorkB{};  // [1..15], owned by the type
  // The data-line values as entered (after the reading checks and what
  // they derive): what is written back, and what every initialisation
  // starts again from. An exciter constant Ke given as 0 is derived at the
  // first start and kept here, for later starts and the writer, until the
  // line is read or edited again.
  std::array<double, EXC_PARAMS + 1> Entered{};
  std::int32_t Type = 0, FirstState = 0, NStates = 0;
  LOGICAL Skip = L_FALSE;
  FText<6> Tag;
};

extern CtrlTable<REGT_REC> REGT;

// Dispatchers (mode 1: the second argument is the type code of the machine
// line; other modes: the slot).
void AVR_MODEL_RUN_TABLE(int mode, int slot_or_type, int& arg);
void AVR_MODEL_EQUATIONS_TABLE(int mode, int slot, double& value);

int AVR_SLOT_TYPE(int slot);
int AVR_SLOT_STATE_COUNT(int slot);
void AVR_SLOT_TO_TEMP(int slot);
void AVR_SLOT_FROM_TEMP(int slot);
void AVR_SLOT_RESTORE_OR_CLEAR(int flag, int slot);
void AVR_SLOTS_SHIFT_DOWN(int slot, int count);
void AVR_PARAM_SET(int slot, int j, double x);
double AVR_PARAM_GET(int slot, int j);
void AVR_SET_ALL_SLOTS(LOGICAL skip);
// Mode 1: x percent of the present reference; otherwise x pu added.
void AVR_VREF_STEP_ALL(int mode, double x);
// The same on the machine of DIN entry `entry`.
void AVR_VREF_STEP(int mode, double x, int entry);

// Registry family hooks: empty, save and restore the controller tables of
// the machine slots (exciter, transducer, stabiliser, limiters) together.
void EXC_TABLES_CLEAR();
void EXC_TABLES_SAVE();
void EXC_TABLES_RESTORE();
void EXC_TABLES_DROP_SAVED();

}  // namespace kelvora
