#pragma once
// The governor table: one speed-governor/turbine record per machine slot,
// parallel to the machine table, with its temporary record, the slot
// operations the machine table calls, the reference access of the test bench,
// the area generation control and the events, and the two dispatchers that
// route the model protocol to the governor types.

#include <array>
#include <cstdint>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

inline constexpr int REGV_PARAM_COUNT = 24;
inline constexpr int REGV_WORK_COUNT = 8;
inline constexpr int REGV_TYPE_COUNT = 16;

struct REGV_REC {
  std::array<double, REGV_PARAM_COUNT + 1> P{};  // 1..24, in data-line order
  double Ref = 0.0;                              // load or speed reference (pu)
  std::array<double, REGV_WORK_COUNT + 1> WorkA{};  // 1..8, the type's derived values
  std::int32_t Type = 0;  // 1..16, 0 none
  std::int32_t FirstState = 0;
  std::int32_t NStates = 0;
  std::int32_t IWork1 = 0, IWork2 = 0;
  LOGICAL Active = L_FALSE;
  LOGICAL Skip = L_FALSE;
  EXTNUM Bus;
};

// REGV(slot) for slots 1..1500; the table needs no allocation.
REGV_REC& REGV(int slot);
extern REGV_REC REGV_TEMP;
// The current record (REGV_TEMP or a slot), nullptr when none, and its first
// variable index.
extern REGV_REC* REGV_CUR;
extern std::int32_t REGV_CUR_FIRST;

// Dispatchers (mode 1: slot_or_type is the type code read from the machine line).
void REGV_DISPATCH_RUN(int mode, int slot_or_type, int& arg);
void REGV_DISPATCH_EQUATIONS(int mode, int slot, double& value);

int REGV_SLOT_STATE_COUNT(int slot);
void REGV_SLOT_TO_TEMP(int slot);
void REGV_SLOT_FROM_TEMP(int slot, const EXTNUM& bus);
void REGV_SLOT_RESTORE_OR_CLEAR(int flag, int slot);
void REGV_SLOTS_SHIFT_DOWN(int i, int m);
void REGV_PARAM_SET(int slot, int j, double x);
double REGV_PARAM_GET(int slot, int j);
void REGV_SET_ALL_SLOTS(LOGICAL v);
void REGV_SET_ACTIVE_SLOT(int slot, LOGICAL v);
LOGICAL REGV_IS_ENABLED_SLOT(int slot);
double REGV_GET_REF(int slot);
void REGV_SET_REF(int slot, double x);
// Reference steps: mode 1 scales the reference by (100 + x)/100, any other
// mode adds x. All: every in-service machine; one: the machine of DIN entry d.
void GOV_REF_STEP_ALL(int mode, double x);
void GOV_REF_STEP(int mode, double x, int d);

// Whole-table operations for the registry clear and an all-or-nothing read.
void REGV_TABLE_CLEAR();
void REGV_TABLE_SAVE();
void REGV_TABLE_RESTORE();
void REGV_TABLE_DROP_SAVED();

// Puts the table's slot operations into the machine table (done once, before
// any machine is read; the registry clear calls it too).
void REGV_INSTALL();

}  // namespace kelvora
