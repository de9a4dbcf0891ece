#pragma once
// Equation codes of the buses (BusRecord::TIPO): which quantities of a bus the
// steady-state solvers hold and which are unknowns. The values are stored in
// the case files and the operating-point slots, so they never change.
// Every solver, control and report names them from here.

#include <cstdint>

namespace kelvora::eq {

enum : std::int32_t {
  LOAD = 0,                    // load bus, or a generator bus without usable reactive range
  PV = 2,                      // generator bus holding its own voltage
  SWING = 3,                   // swing bus (angle reference) holding its own voltage
  TAP_HELD = 4,                // load bus whose voltage a tap changer holds
  REMOTE_PV = 5,               // generator bus holding the voltage of another bus of its island
  REMOTE_HELD = 6,             // bus whose voltage remote generators hold
  SWING_LIMIT = 7,             // swing bus at a reactive limit
  AREA_SWING = 8,              // PV bus that is the swing of its area under interchange control
  AREA_SWING_LIMIT = 9,        // area swing bus at a reactive limit
  PV_LIMIT = 10,               // generator bus at a reactive limit
  SHUNT_HELD = 11,             // bus whose own switched shunt holds its voltage
  SHUNT_REMOTE = 12,           // bus whose switched shunt holds the voltage of another bus
  AREA_SWING_REMOTE = 13,      // area swing bus whose generators hold another bus
  SHUNTS_HELD = 14,            // bus whose voltage remote switched shunts hold
  SWING_REMOTE = 15,           // swing bus whose generators hold another bus
  PV_LIMIT_HELD = 16,          // generator bus at its limit, its voltage still held by remote generators
  SWING_LIMIT_HELD = 17,       // swing bus at its limit, its voltage still held by remote generators
  AREA_SWING_LIMIT_HELD = 18,  // area swing bus at its limit, its voltage still held by remote generators
  OUT_OF_SERVICE = 20,         // bus out of service
};

// The codes whose active row holds the interchange of the bus's area.
constexpr bool holds_interchange(std::int32_t code) {
  return code == AREA_SWING || code == AREA_SWING_LIMIT || code == AREA_SWING_REMOTE || code == AREA_SWING_LIMIT_HELD;
}

// No code 1 or 19 is ever chosen; a bus stored with type 1 carries code 1
// until the codes are chosen afresh before a solution.

}  // namespace kelvora::eq
