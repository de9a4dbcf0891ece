#pragma once
// Switching generating units of a bus off and on during a study (generator
// events of the static contingency analysis), with the bus's generation
// totals rebuilt from the units left in service.

#include "core/ftext.h"

namespace kelvora {

inline constexpr int GEN_SWITCH_NO_UNITS = 2;  // the bus has no generating units; nothing changed

// Blank id: every unit of the bus off, totals 0 and the bus becomes a load
// bus (equation code 0). Otherwise the unit(s) with that id off and the
// totals rebuilt; equation code 0 when no unit is left in service.
// Statuses: 0, GEN_SWITCH_NO_UNITS.
void GEN_TRIP_UNITS(int bus, const FText<2>& id, int& status);
// The unit(s) with that id on at output p (pu) with zero reactive output,
// totals rebuilt. The equation code is not touched. Statuses: 0, GEN_SWITCH_NO_UNITS.
void GEN_UNIT_SWITCH_ON(int bus, const FText<2>& id, double p, int& status);

}  // namespace kelvora
