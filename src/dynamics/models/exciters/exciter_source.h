#pragma once
// The rectified compound source of the compound-source exciters: VE =
// |Kp V + j Ki s I| from the machine's terminal voltage and current, the
// rectifier loading factor FEX of IN = Kc Ifd / VE, and VB = VE FEX. The
// exciter carries VB, VE, FEX and the field current as four algebraic
// variables, from position b on, in that order.

#include "dynamics/models/controllers/exciter_table.h"

namespace kelvora {

struct ExcSource {
  double kp, ki, kc;
};

// VE of the slot's machine now.
double EXC_SOURCE_VOLTAGE(int slot, const ExcSource& s);
// The four variables at the operating point (field current Ifd0), time
// constants 0; returns VB.
double EXC_SOURCE_INIT(int slot, int b, const ExcSource& s, double ifd0);
// Their four rows, each closed.
void EXC_SOURCE_ROWS(int slot, int b, const ExcSource& s);
// Their residuals (the linear entries give the -x terms).
void EXC_SOURCE_RESIDUAL(int slot, int b, const ExcSource& s);

}  // namespace kelvora
