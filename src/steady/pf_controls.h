#pragma once
// The buses that the generator and switched-shunt controls of one Newton
// solution act on, found once at its start, so that the steps of every pass
// visit those buses instead of walking the records of all buses.
//
// Equation codes are set in many places outside a solution (reads, edits,
// topology, contingency events), so the set is built again at the start of
// every solution and dropped at every way out; it is never kept from one
// solution to the next. Within a solution the codes move only through the
// control steps themselves, and the set holds every bus whose code they can
// bring into a controlling one: the buses holding a generator's or a shunt's
// voltage code or a generator's limit code at the start, and every bus with a
// switched shunt (the only buses the shunt control gives a controlling code
// to). A bus that leaves control stays in the set; each step reads its code.

#include <cstdint>
#include <span>

namespace kelvora {

// Tap changers the tap step has asked to engage (a count that only grows):
// engaging one moves its bus's voltage into the band, an input of the flows,
// which the other tap and shift steps leave alone.
extern std::int64_t PF_OLTC_ENGAGE_REQUESTS;

// A bus with a switched shunt and the shunt's device index.
struct PfShuntBus {
  std::int32_t bus = 0;
  std::int32_t device = 0;
};

void PF_CONTROL_SET_BUILD();
void PF_CONTROL_SET_DROP();

// Whether the set of the present solution describes the present tables.
bool PF_CONTROL_SET_VALID();
// In index order; valid only while PF_CONTROL_SET_VALID().
std::span<const int> PF_CONTROL_SET_VOLTAGE_BUSES();
std::span<const PfShuntBus> PF_CONTROL_SET_SHUNT_BUSES();

// Held for the life of one solution.
struct PfControlSetScope {
  PfControlSetScope() { PF_CONTROL_SET_BUILD(); }
  ~PfControlSetScope() { PF_CONTROL_SET_DROP(); }
  PfControlSetScope(const PfControlSetScope&) = delete;
  PfControlSetScope& operator=(const PfControlSetScope&) = delete;
};

}  // namespace kelvora
