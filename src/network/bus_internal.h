#pragma once
// Helpers shared by the bus, area, island and substation sources; not part of
// the public interface.

#include <initializer_list>
#include <string_view>

#include "core/messages.h"
#include "network/bus.h"
#include "platform/rt/rt.h"

namespace kelvora::netimpl {

// Formats one message line with a house format text and writes it.
inline void msg(std::string_view format, std::initializer_list<rt::Value> items) {
  MSG_LINE(rt::FMT(format, items));
}

inline constexpr double DEG_TO_RAD = 0.017453292519944444;
inline constexpr double RAD_TO_DEG = 57.29577951307855;

// Checks and completes one bus record in place as the store and the bus check
// do: type, equation code, area, zone, voltage warnings, control band,
// in-service shunt, base and scheduled voltage, voltage squared.
void bus_check_record(BusRecord& r);

// Forgets the cached chain tails of the area and substation lists (after any
// change of their heads made outside an append).
void area_tails_reset();
void subst_tails_reset();

}  // namespace kelvora::netimpl
