/*
 * Cards parsed by testcdf become table records one at a time: each is filled in a shared global
 * staging record, converted where needed, then added. A bus card can yield a bus, a load and a
 * generating unit, in that order, and the branches follow once the buses are in. The printed
 * voltages and angles go only to the returned list, not into the tables.
 */
#pragma once
// Builds the IEEE 14-bus case in memory from the public common-format file
// (data/ieee14cdf.iee) through the tables' add routines, as a case reader
// would: a test-only reader of the bus and branch cards, nothing more.
// PV and swing buses start at their set voltage, the others at 1.0 pu, all
// angles at 0, so that a solve has work to do.

#include <string>
#include <vector>

#include "core/extnum.h"
#include "network/case_base.h"
#include "files/case_network.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/zone.h"
#include "../fixtures/cdf_cards.h"

namespace kelvora::filestest {

struct Ieee14Bus {
  int number = 0;
  int type = 0;
  double v = 0.0, angle_deg = 0.0;  // printed solution
};

// Columns are 1-based and inclusive, so col(l, 28, 33) reads six characters from index 27. A line
// ending before the field, a blank field or text that is no number gives 0.0; a field cut short by
// the line end is read as far as it goes.
inline double col(const std::string& line, int first, int last) {
  if (static_cast<int>(line.size()) < first) return 0.0;
  const std::string field = line.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
  try {
    return std::stod(field);
  } catch (...) {
    return 0.0;
  }
}

// Fills the tables; returns the printed bus solution.
inline std::vector<Ieee14Bus> build_ieee14(int& status) {
  const testcdf::FileCards cards = testcdf::read_data_cards("ieee14cdf.iee");
  CASE_SET_READ_SIZES(static_cast<int>(cards.buses.size()), 5, 0, 11, static_cast<int>(cards.branches.size()), 0);
  NETWORK_ALLOCATE(status);
  SYSTEM_MVA_BASE = 100.0;
  std::vector<Ieee14Bus> printed;
  for (const testcdf::FileBus& card : cards.buses) {
    const std::string& l = card.card;
    Ieee14Bus b;
    b.number = static_cast<int>(col(l, 1, 4));
    const int cdf_type = static_cast<int>(col(l, 25, 26));
    // Types 2 and 3 are kept; anything else, type 1 included, becomes 0 and so gets no generating
    // unit.
    b.type = cdf_type == 3 ? 3 : (cdf_type == 2 ? 2 : 0);
    b.v = col(l, 28, 33);
    b.angle_deg = col(l, 34, 40);
    printed.push_back(b);
    const double vset = col(l, 85, 90);
    BUS_DEFAULT_STAGED();
    BUS_WORK.NUM = EXTNUM{b.number, 0};
    BUS_WORK.NAME = l.substr(5, 12);
    BUS_WORK.AREA = static_cast<int>(col(l, 19, 20));
    BUS_WORK.ZONE = static_cast<int>(col(l, 21, 23));
    BUS_WORK.TB = b.type;
    BUS_WORK.UM = b.type != 0 ? vset : 1.0;
    BUS_WORK.VSPEC = BUS_WORK.UM;
    BUS_WORK.UA = 0.0;
    BUS_WORK.KV = 138.0;
    BUS_WORK.GC = col(l, 107, 114);
    BUS_WORK.BC = col(l, 115, 122);
    BUS_WORK.SS = L_TRUE;
    BUS_WORK.STATUS = L_TRUE;
    BUS_WORK.VMIN = 0.9;
    BUS_WORK.VMAX = 1.1;
    BUS_STORE_STAGED(status);
    ZONE_FIND_OR_ADD(BUS_WORK.ZONE);
    const double pl = col(l, 41, 49), ql = col(l, 50, 58);
    // One nonzero part is enough for a load record, so a purely reactive load is kept.
    if (pl != 0.0 || ql != 0.0) {
      LOADUNIT_TEMP = LOADUNIT_REC{};
      LOADUNIT_TEMP.BUS = EXTNUM{b.number, 0};
      LOADUNIT_TEMP.ID = "1";
      LOADUNIT_TEMP.PL = pl;
      LOADUNIT_TEMP.QL = ql;
      LOADUNIT_TEMP.AREA = 1;
      LOADUNIT_TEMP.ZONE = 1;
      LOADUNIT_TEMP.STATUS = L_TRUE;
      LOADUNIT_TEMP_TO_PU();
      LOADUNIT_ADD_FROM_TEMP(status);
    }
    if (b.type != 0) {
      GENUNIT_STAGED = GENUNIT_REC{};
      GENUNIT_REC& g = GENUNIT_STAGED;
      g.BUS = g.CTRLBUS = EXTNUM{b.number, 0};
      g.ID = "1";
      g.PGEN = col(l, 59, 67);
      g.QGEN = col(l, 68, 75);
      // The swing takes wide fixed limits in place of the card's columns.
      g.QMAX = b.type == 3 ? 9999.0 : col(l, 91, 98);
      g.QMIN = b.type == 3 ? -9999.0 : col(l, 99, 106);
      g.PMAX = 9999.0;
      g.PMIN = 0.0;
      g.VSET = vset;
      g.MVABASE = 100.0;
      g.PARTIC = 100.0;
      g.STAT = L_TRUE;
      // Works on the staged unit, capping its MW output and converting to per unit, so it must run
      // before the add.
      GEN_CHECK_LIMITS(b.type, status);
      GENUNIT_ADD_FROM_TEMP(status);
    }
  }
  for (const testcdf::FileBranch& d : cards.branches) {
    BRANCH_TEMP = BRANCH_DEFAULT_RECORD();
    BRANCH_REC& t = BRANCH_TEMP;
    t.FROMBUS = EXTNUM{d.from, 0};
    t.TOBUS = EXTNUM{d.to, 0};
    t.CKT = "1";
    // G and B carry the card's r and x here, while stored branches hold series admittance; hence
    // the conversion before the append.
    t.G = d.r;
    t.B = d.x;
    t.BSH = d.b;
    // A ratio of 0 marks a plain line, stored with tap 1.0.
    t.KIND = d.ratio != 0.0 ? BRANCH_KIND_FIXED_TAP : BRANCH_KIND_LINE;
    t.TAP = d.ratio != 0.0 ? d.ratio : 1.0;
    t.TAPMIN = t.TAPMAX = t.TAP;
    t.BRKF = t.BRKT = L_TRUE;
    t.BRAREA = d.area;
    t.BRZONE = 1;
    t.OWNER = 1;
    BRANCH_TO_INTERNAL(0);
    BRANCH_APPEND_CURRENT(status);
  }
  return printed;
}

}  // namespace kelvora::filestest
