#pragma once
// A whole copy of the tables that make up the operating point of the case
// (buses, generation and its units, loads, branches with their flow terms,
// shunts and their remote control, DC poles), taken before an analysis that
// moves the case and given back when the analysis must not leave its traces.

#include <cstdint>

#include "core/table.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "steady/dclink.h"

namespace kelvora {

struct OperatingPointCopy {
  Table<BusRecord> bus;
  Table<GEN_REC> gen;
  GenUnitTable units;
  Table<LOAD_REC> load;
  Table<BRANCH_REC> branch;
  Table<BRANCHF_REC> flows;
  Table<SHUNT_REC> shunt;
  Table<std::int32_t> sht;
  Table<RmtCtrlEntry> rmtgen, rmtsht;
  Table<DCPOLE_REC> poles;
  Table<DSDV_REC> dsdv;
  // False when a copy cannot be allocated.
  bool take() {
    return bus.copy_from(BUS) && gen.copy_from(GEN) && units.copy_from(GENUNIT) && load.copy_from(LOAD) &&
           branch.copy_from(BRANCH) && flows.copy_from(BRANCHF) && shunt.copy_from(SHUNT) && sht.copy_from(SHT) &&
           rmtgen.copy_from(RMTGENCNTRL) && rmtsht.copy_from(RMTSHTCNTRL) && poles.copy_from(P1) &&
           dsdv.copy_from(DSDV);
  }
  // The tables keep their sizes during the analyses that use this, so the
  // copies go back without allocating.
  void give_back() const {
    BUS.copy_from(bus);
    GEN.copy_from(gen);
    GENUNIT.copy_from(units);
    LOAD.copy_from(load);
    BRANCH.copy_from(branch);
    BRANCHF.copy_from(flows);
    SHUNT.copy_from(shunt);
    SHT.copy_from(sht);
    RMTGENCNTRL.copy_from(rmtgen);
    RMTSHTCNTRL.copy_from(rmtsht);
    P1.copy_from(poles);
    DSDV.copy_from(dsdv);
  }
};

}  // namespace kelvora
