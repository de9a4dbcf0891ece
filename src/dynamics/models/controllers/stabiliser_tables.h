#pragma once
// The stabiliser (PSS), under-excitation limiter (UEL) and over-excitation
// limiter (OEL) tables, parallel to the machine table, and their dispatchers.
// They hang on the exciter of the slot: the exciter calls them in every
// mode, and their companions write Vs, Vuel and Voel into the exciter record
// that is current.

#include <array>
#include <cstdint>

#include "dynamics/models/controllers/ctrl_table.h"

namespace kelvora {

inline constexpr int PSS_PARAMS = 40;

struct PSS_REC {
  std::array<double, PSS_PARAMS + 1> P{};  // P[1..24] parameters, P[25..40] derived
  std::int32_t IWork1 = 0, IWork2 = 0;     // input codes 1 and 2
  std::int32_t Type = 0, FirstState = 0, NStates = 0;
  LOGICAL Skip = L_FALSE;
};

struct UEL_REC {
  std::array<double, 11> P{};
  std::int32_t Type = 0, FirstState = 0, NStates = 0;
  LOGICAL Skip = L_FALSE;
};

struct OEL_REC {
  std::array<double, 19> P{};
  std::int32_t Type = 0, FirstState = 0, NStates = 0, IWork1 = 0, IWork2 = 0;
  LOGICAL Skip = L_FALSE;
};

extern CtrlTable<PSS_REC> PSS;
extern CtrlTable<UEL_REC> UEL;
extern CtrlTable<OEL_REC> OEL;

// Dispatchers: mode 1 takes the type code as second argument, every other
// mode the slot (nothing for a skipped slot or type 0).
void PSS_MODEL_RUN(int mode, int slot_or_type, int& arg);
void PSS_MODEL_EQUATIONS(int mode, int slot, double& value);
void UEL_MODEL_RUN(int mode, int slot_or_type, int& arg);
void UEL_MODEL_EQUATIONS(int mode, int slot, double& value);
void OEL_MODEL_RUN(int mode, int slot_or_type, int& arg);
void OEL_MODEL_EQUATIONS(int mode, int slot, double& value);

int PSS_SLOT_TYPE(int slot);
int UEL_SLOT_TYPE(int slot);
int OEL_SLOT_TYPE(int slot);
void PSS_PARAM_SET(int slot, int j, double x);
double PSS_PARAM_GET(int slot, int j);
void PSS_SET_ALL_SLOTS(LOGICAL skip);
void UEL_SET_ALL_SLOTS(LOGICAL skip);
void OEL_SET_ALL_SLOTS(LOGICAL skip);

}  // namespace kelvora
