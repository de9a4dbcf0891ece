#pragma once
// The voltage transducer of each machine slot: the voltage an exciter
// measures (the machine's terminal or a controlled bus, optionally with load
// compensation Rc + jXc, optionally through a lag Tr), written into Vc of the
// exciter record that is current. Its data are columns of the machine line.

#include <cstdint>

#include "core/extnum.h"
#include "dynamics/models/controllers/ctrl_table.h"

namespace kelvora {

struct TRANSD_REC {
  double RcSys = 0.0, XcSys = 0.0;  // on the system base, set at initialisation
  double Rc = 0.0, Xc = 0.0, Tr = 0.0;
  std::int32_t FirstState = 0;
  EXTNUM CtrlBus;
  std::int32_t CtrlBusIndex = 0;
  LOGICAL Compensate = L_FALSE;
  // For the shared slot operations: a transducer record always counts as
  // present; its states follow the exciter of the slot.
  std::int32_t Type = 1, NStates = 0;
  LOGICAL Skip = L_FALSE;
};

extern CtrlTable<TRANSD_REC> TRANSD_TABLE;

// Modes 1, 2, 3, 4, 6, 7, -1, 8, 9, 18 (others do nothing). Mode 1: arg is
// the running state count; mode 3: the next free position; mode 6: arg the
// row being built and value the coefficient of Vc in it.
void TRANSD(int mode, int slot, int& arg, double value);
void TRANSD_GET_PARAMS(int slot, EXTNUM& bus, double& rc, double& xc, double& tr);
void TRANSD_SET_CTRL_BUS(int slot, const EXTNUM& bus);
int TRANSD_SLOT_STATE_COUNT(int slot);
void TRANSD_SLOT_TO_TEMP(int slot);
void TRANSD_SLOT_FROM_TEMP(int slot, const EXTNUM& bus);
void TRANSD_SLOT_RESTORE_OR_CLEAR(int flag, int slot);
void TRANSD_SLOTS_SHIFT_DOWN(int slot, int count);
// The measured voltage of the slot's transducer now (before its lag).
double TRANSD_MEASURED(int slot);

}  // namespace kelvora
