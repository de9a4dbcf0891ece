#pragma once
// SM01, the classical synchronous machine: a constant voltage E'q behind one
// reactance (transient reactance plus step-up transformer), a stator
// resistance and the swing equation with damping. It may carry a governor,
// never an exciter. Keyword "SM01", type code 1; a row of the machine table
// (sm_models.cpp) like SM02 to SM05.
//
// States: speed (T = 2H), rotor angle (T = 1), id and iq (algebraic).
//   2H dw/dt = (1 - w) D + Pm / w - Pe
//   dd/dt    = w0 (w - w_island)
//   0 = E'q - vq - X id - Ra iq
//   0 = -vd - Ra id + X iq

namespace kelvora {

inline constexpr int SM01_TYPE = 1;

void SM01_MODEL(int mode, int slot, int& arg, int entry);

}  // namespace kelvora
