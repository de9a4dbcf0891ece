#pragma once
// Injections that no dynamic model represents become constant admittances at
// their buses before the first time step: uncovered generation, switched
// shunts no compensator controls and the AC powers of DC poles without a
// DC-link model; and the share bookkeeping of a bus's models.

namespace kelvora {

void DYN_GEN_TO_SHUNT();
void DYN_INJ_TO_SHUNT();
void DYN_GEN_TO_SHUNT_ENTRY(bool flag);
void DYN_GEN_SHARE_BALANCE(bool flag);
// The MW and MVAR of bus k's generation that the balance with the flag
// turns into a shunt (what the bus's models leave over); 0 where it makes none.
void DYN_GEN_SHARE_LEFT_OVER(int k, double& p, double& q);
// The balance at the start of a run, before the models take their shares.
void DYN_GEN_SHARE_START();
// The shares of its bus's generation machine slot takes at the start of a
// run, whatever an earlier run left in the records.
void DYN_MACH_SHARES_AT_START(int slot, double& p, double& q);
void DYN_SHUNT_FROM_INJECTION(int bus_index, double g, double b);
bool DIN_BUS_COVERS_GROUP(int bus_index, int group);
bool DIN_BUS_HAS_SVC_KIND1(int bus_index);
bool DIN_BUS_HAS_SVC_KIND2(int bus_index);

}  // namespace kelvora
