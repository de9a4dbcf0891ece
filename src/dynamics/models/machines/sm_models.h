#pragma once
// The synchronous machine models, each a row of one table (its parameter
// line, checks and equations) under one frame (data lines, initialisation,
// network exchange, controller calls, plot modes, shedding); adding a model
// is its row and its equations:
//   SM01  classical: constant E'q behind X'd, speed, angle, Id, Iq (sm01.h)
//   SM02  one-axis transient: E'q, speed, angle, Id, Iq
//   SM03  two-axis transient: E'q, E'd, speed, angle, Id, Iq
//   SM04  salient-pole subtransient: E'q, psi_kd, psi''q, speed, angle, Id, Iq
//   SM05  round-rotor subtransient: E'q, psi_kd, E'd, psi_kq, speed, angle, Id, Iq
// SM03 and SM05 saturate on their own flux and initialise by iterating on
// it; they may stand as the low-pressure shaft of a cross-compound unit
// (negative governor type), driven by the governor of the machine in the
// slot before them.
//
// The Jacobian entries are the derivatives of their residuals but for the
// speed row (the air-gap power written with the stator equations) and
// SM03's saturation entries (a slope exact at E' = 1 only); with the
// saturation capped, SM02 and SM05 keep the slope of the uncapped function.

namespace kelvora {

inline constexpr int SM02_TYPE = 2;
inline constexpr int SM03_TYPE = 3;
inline constexpr int SM04_TYPE = 4;
inline constexpr int SM05_TYPE = 5;

void SM02_MODEL(int mode, int slot, int& arg, int entry);
void SM03_MODEL(int mode, int slot, int& arg, int entry);
void SM04_MODEL(int mode, int slot, int& arg, int entry);
void SM05_MODEL(int mode, int slot, int& arg, int entry);

}  // namespace kelvora
