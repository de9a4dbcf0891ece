#pragma once
// The operating point of the network tables (voltages and equation codes,
// generation, shunts, loads, branch switching and control states) in one of
// the eight slots and back, and in copies of its own.

#include <cstdint>
#include <span>
#include <vector>

#include "core/pool_alloc.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

// k from 1 to 8; other values do nothing.
void NETWORK_POINT_SAVE(int k);
void NETWORK_POINT_RESTORE(int k);
// Saves into slot k so far (0 for other values): what was kept beside a
// save is still the slot's while this count has not moved.
std::uint64_t NETWORK_POINT_SAVES(int k);

// The point's fields of the bus, branch and shunt tables side by side, in
// table order: taken from the records and put back as the slots do (the
// remote-control engagements with the buses), without the slots' stride of
// eight points per record. Put back, they cover the records that the tables
// hold then and that the copy has. The bus and branch fields take their
// storage from the solvers' pool: a solution keeps its start point, and on a
// large case the first one would otherwise fault a megabyte or more of
// fresh heap in 4 KB at a time.
template <class T>
using PointVector = std::vector<T, PooledAllocator<T>>;
struct BusPoint {
  PointVector<BusSlot> bus;
  std::vector<LOGICAL> gen_engaged;  // RMTGENCNTRL entries
  std::vector<LOGICAL> sht_engaged;  // RMTSHTCNTRL entries
};
struct BranchPoint {
  PointVector<BranchSlot> branch;
};
struct ShuntPoint {
  std::vector<double> bo;
  std::vector<LOGICAL> discr, status;
};
void BUS_POINT_TAKE(BusPoint& p);
void BUS_POINT_PUT(const BusPoint& p);
void BRANCH_POINT_TAKE(BranchPoint& p);
void BRANCH_POINT_PUT(const BranchPoint& p);
// The branches of `which` (ascending indices) alone, each as BRANCH_POINT_PUT
// puts it back.
void BRANCH_POINT_PUT_SOME(const BranchPoint& p, std::span<const int> which);
// The branches of `which` alone taken (the others' entries are left as they
// are): for a point put back with BRANCH_POINT_PUT_SOME of the same branches.
void BRANCH_POINT_TAKE_SOME(BranchPoint& p, std::span<const int> which);
void SHUNT_POINT_TAKE(ShuntPoint& p);
void SHUNT_POINT_PUT(const ShuntPoint& p);

// The whole point of one slot side by side, for a caller that puts the same
// slot back many times (the contingency run between its cases). Put back
// while the tables hold as many records as when it was copied and the slot
// is as it was, it leaves the tables as NETWORK_POINT_RESTORE of the slot
// does.
struct NetworkPointCopy {
  int slot = 0;  // 0: nothing copied
  std::uint64_t saves = 0;  // saves into the slot before the copy
  BusPoint bus;
  int gen_buses = 0;
  std::vector<double> gen;       // PG, QG, KPG per bus
  std::vector<double> gen_unit;  // PGEN, QGEN, STAT per unit
  ShuntPoint shunt;
  int load_buses = 0;
  std::vector<double> load;       // PC, QC, KPC, KQC per bus
  std::vector<double> load_unit;  // PL, QL, STATUS per unit
  BranchPoint branch;
  std::vector<double> load_voltage;  // UM of the buses of the loads, for their evaluation
  // The generators' chains as a relink from the units' buses leaves them
  // (every unit found on a bus: otherwise `found` is false and a put
  // relinks), with the bus record each unit was found on: put back with the
  // point while each unit's bus number is that record's, without looking a
  // bus up per unit.
  struct GenChains {
    bool found = false;
    std::vector<std::int32_t> list;  // LIST of every generator record (GEN.capacity())
    std::vector<std::int32_t> next;  // NEXT of every unit
    std::vector<std::int32_t> at;    // the bus record of every unit
  } gen_chains;
};
void NETWORK_POINT_COPY_SLOT(int k, NetworkPointCopy& c);
// The slot was not saved again since c was copied, and the tables hold as
// many records as then.
bool NETWORK_POINT_COPY_FITS(const NetworkPointCopy& c);
void NETWORK_POINT_RESTORE_COPY(const NetworkPointCopy& c);
// The same followed by LOAD_EVAL_ALL_BUSES, with the same result, the loads
// evaluated in the walk that puts them back.
void NETWORK_POINT_RESTORE_COPY_AND_LOADS(const NetworkPointCopy& c);
// The same with only the branches of `branches` (ascending indices) put
// back, for a caller that knows no other branch record's point fields
// changed since the tables last held c's point. A bus whose status differs
// from the copy's may have opened the ends of any of its branches: every
// branch is then put back. False when every branch was.
bool NETWORK_POINT_RESTORE_COPY_AND_LOADS_SOME(const NetworkPointCopy& c, std::span<const int> branches);
// Every value of c equals its slot's (the check of debug builds).
bool NETWORK_POINT_COPY_MATCHES_SLOT(const NetworkPointCopy& c);

// The present point of the tables into c (no slot: slot 0), and back. Put
// back only while the tables hold as many records as when it was taken;
// false, with nothing changed, otherwise.
void NETWORK_POINT_TAKE(NetworkPointCopy& c);
bool NETWORK_POINT_TAKEN_FITS(const NetworkPointCopy& c);
bool NETWORK_POINT_PUT_TAKEN(const NetworkPointCopy& c);

}  // namespace kelvora
