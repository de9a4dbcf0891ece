#include "dynamics/models/exciters/exciter_source.h"

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/machines/maq.h"

namespace kelvora {

namespace {

enum { VB = 0, VE, FEX, IFD };

}  // namespace

double EXC_SOURCE_VOLTAGE(int slot, const ExcSource& s) {
  return EXC_COMP_VOLTAGE(slot, s.kp, s.ki, MAQ[slot].Scale);
}

double EXC_SOURCE_INIT(int slot, int b, const ExcSource& s, double ifd0) {
  auto& y = TDS_YN();
  const double ve = EXC_SOURCE_VOLTAGE(slot, s);
  const double fex = EXC_RECT_LOADING_FEX(REG_SAFE_RATIO(s.kc * ifd0, ve));
  y[b + VB] = ve * fex;
  y[b + VE] = ve;
  y[b + FEX] = fex;
  for (int k = VB; k < IFD; ++k) TDS_SET_TIME_CONSTANT(b + k, 0.0);
  EXC_IFD_INIT(b + IFD, MAQ[slot]);
  TDS_YN()[b + IFD] = ifd0;
  return y[b + VB];
}

void EXC_SOURCE_ROWS(int slot, int b, const ExcSource& s) {
  const auto& y = TDS_YN();
  // VB = VE FEX
  TDS_JAC_PUT(b + VB, -1, -1.0);
  TDS_JAC_PUT(b + VE, 0, y[b + FEX]);
  TDS_JAC_PUT(b + FEX, 0, y[b + VE]);
  TDS_JAC_END_ROW();
  // VE from the terminal
  EXC_COMP_VOLTAGE_ENTRIES(slot, s.kp, s.ki, MAQ[slot].Scale, TDS_JAC_CURRENT_ROW(), 1.0);
  TDS_JAC_PUT(b + VE, -1, -1.0);
  TDS_JAC_END_ROW();
  // FEX of IN = Kc Ifd / VE: IN, the slope and the divisor take VE computed
  // afresh (never below 1e-7), its entry goes to the variable VE; the two
  // agree wherever the VE row holds.
  const double ve = EXC_SOURCE_VOLTAGE(slot, s);
  const double g = ve < 1e-7 ? 0.0 : EXC_RECT_LOADING_DFEX(REG_SAFE_RATIO(s.kc * y[b + IFD], ve)) * s.kc / ve;
  TDS_JAC_PUT(b + VE, 0, -y[b + IFD] * g / (ve < 1e-7 ? 1.0 : ve));
  TDS_JAC_PUT(b + FEX, -1, -1.0);
  TDS_JAC_PUT(b + IFD, 0, g);
  TDS_JAC_END_ROW();
  EXC_IFD_ROW(b + IFD);
}

void EXC_SOURCE_RESIDUAL(int slot, int b, const ExcSource& s) {
  const auto& y = TDS_YN();
  const double ve = EXC_SOURCE_VOLTAGE(slot, s);
  TDS.F[b + VB] += y[b + VE] * y[b + FEX];
  TDS.F[b + VE] += ve;
  TDS.F[b + FEX] += EXC_RECT_LOADING_FEX(REG_SAFE_RATIO(s.kc * y[b + IFD], ve));
  EXC_IFD_RESIDUAL(b + IFD, MAQ[slot]);
}

}  // namespace kelvora
