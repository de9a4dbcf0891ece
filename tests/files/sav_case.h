#pragma once
// A case for the binary case file tests: the IEEE 14-bus case with one of
// everything the file carries beside it (a switched shunt, a DC pole, named
// areas and a substation, a monitored region, user-defined variables and a
// table, a load-growth row), and the block sizes the file layout gives.

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/params.h"
#include "network/case_globals.h"
#include "files/sav/sav.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/groups/area.h"
#include "network/groups/monitreg.h"
#include "network/groups/owner.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "platform/ui/window_services.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "script/script.h"
#include "services/prm_file.h"
#include "steady/dclink.h"

namespace kelvora::filestest {

inline void build_sav_case(int& s) {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  ui::MSGWIN_CLEAR();
  build_ieee14(s);
  if (s != 0) return;
  CASE_TITLE = "IEEE 14 BUS TEST CASE";
  CASE_DATE = "08/19/93";

  SHUNT_TEMP = SHUNT_REC{};
  SHUNT_REC& d = SHUNT[1];
  d = SHUNT_REC{};
  d.VMAX = 1.05;
  d.VMIN = 0.98;
  d.BO = 0.19;
  d.B = {0.1, 0.05, 0.0, 0, 0, 0, 0, 0};
  d.NB = {2, 1, 0, 0, 0, 0, 0, 0};
  d.MODEINIT = 1;
  d.SHTBUS = EXTNUM{9, 0};
  d.STATUS = L_TRUE;
  d.SHTID = "1 ";
  SHUNT_COUNT = 1;

  AREA[1].NAME = "NORTH";
  AREA[1].CODE = "N1";
  AREA[1].PDES = 0.25;
  AREA[1].PTOL = 0.01;
  AREA[1].SWING = EXTNUM{1, 0};
  AREA[7].NAME = "NO BUSES HERE";  // defined, but no bus lies in it
  AREA_SET_INTERCHANGE_FLAG(L_TRUE);
  SBT[17].NUMBER = 17;
  SBT[17].NAME = "SUB SEVENTEEN";
  OWN_STORE(1, "OWNER 1", s);
  if (s != 0) return;

  MONITREG.allocate(110, MonitRegRecord{});
  MONITREG[1] = MonitRegRecord{EXTNUM{1, 0}, 100.0, 0.0, 2, L_TRUE};
  MONITREG.set_count(1);

  UDV_CAPACITY = 5;
  UDVCP_CAPACITY = 8;
  UDV_ALLOC_TABLES(s);
  if (s != 0) return;
  UDV[1] = UDV_REC{"GEN12", UDV_TYPE_PG, 1, 0, 2.7};
  UDV[2] = UDV_REC{"FLOW", UDV_TYPE_PFLOW, 2, 0, -0.4};
  // Components added to the two variables in turn: chains not in table order.
  UDVCP[1] = UDVCP_REC{EXTNUM{1, 0}, EXTNUM{}, "0 ", 1.0, 3};
  UDVCP[2] = UDVCP_REC{EXTNUM{2, 0}, EXTNUM{3, 0}, "1 ", 1.0, 0};
  UDVCP[3] = UDVCP_REC{EXTNUM{2, 0}, EXTNUM{}, "0 ", 0.5, 0};
  UDV_COUNT = 2;
  UDVCP_COUNT = 3;

  UDT_CAPACITY = 4;
  UDTCOL_CAPACITY = 6;
  UDT_ALLOC_TABLES(s);
  if (s != 0) return;
  UDT[1] = UDT_REC{"A TABLE NAME 20 CHRS", UDT_QTY_MIX, 1};
  UDTCOL_REC c1;
  c1.TITLE = "VOLTAGE AT BUS 14   ";
  c1.BUS1 = EXTNUM{14, 0};
  c1.QTY = UDT_QTY_VPU;
  c1.VMIN = 0.95;
  c1.VMAX = 1.05;
  c1.FACTOR = 1.0;
  c1.NEXT = 2;
  UDTCOL_REC c2;
  c2.TITLE = "GEN12";
  c2.VARNAME = "GEN12";
  c2.QTY = UDT_QTY_UDV;
  c2.FACTOR = 100.0;
  UDTCOL[1] = c1;
  UDTCOL[2] = c2;
  UDT_COUNT = 1;
  UDTCOL_COUNT = 2;

  GF.set_count(0);
  GF[1] = GF_ROW{4, EXTNUM{1234, 5}, 10.0, 5.0, 0.0};
  GF.set_count(1);

  NETWORK_BUILD_AFTER_READ(s);
  if (s != 0) return;
  // The pole goes in after the build: its rectifier bus is not in the case,
  // which the build's link checks would not keep, but the file carries it.
  DCLINK_WORK = DCPOLE_REC{};
  P1.set_count(0);
  DCPOLE_TABLE_ALLOC(5, s);
  if (s != 0) return;
  DCPOLE_REC& p = P1[1];
  p.RECBUS = EXTNUM{1200, 2};
  p.INVBUS = EXTNUM{14, 0};
  p.RLINE = 0.0123;
  p.VBASER = 500.0;
  p.VDR = 1.01;
  p.ALFAS = 0.26;
  p.TAPR = 0.97;
  p.MODE = 1;
  p.NCONV = 2;
  p.POLE = "0 ";
  p.IDR = "1 ";
  p.METER = " ";
  p.PREC = 0.5;  // a solution value the file does not keep
  P1.set_count(1);

}

// Sizes of the blocks of a file, from the counts it holds.
struct SavCounts {
  int buses = 0, units = 0, shunts = 0, load_units = 0, branches = 0, poles = 0;
  int areas = 0, zones = 0, regions = 0, gen_states = 0, growth = 0;
  int udv = 0, udvcp = 0, udt = 0, udtcol = 0, substations = 0;
};

// What build_sav_case puts in each block.
inline SavCounts sav_case_counts() {
  SavCounts c;
  c.buses = 14;
  c.units = 5;
  c.shunts = 1;
  c.load_units = 11;
  c.branches = 20;
  c.poles = 1;
  c.areas = 1;
  c.zones = ZONE.count();
  c.regions = 1;
  c.gen_states = 5;
  c.growth = 1;
  c.udv = 2;
  c.udvcp = 3;
  c.udt = 1;
  c.udtcol = 2;
  c.substations = 1;
  return c;
}

// Start offsets of the blocks in file order, and the file size as the last
// entry: header, settings, buses, units, shunts, loads with load units,
// branches, poles, areas and zones, regions, static contingencies, dynamic
// contingencies, generation states, growth, groups, variables, tables,
// substations.
inline std::vector<std::size_t> sav_block_starts(const SavCounts& c) {
  const std::size_t sizes[] = {
      352,
      288,
      16 + 136 * std::size_t(c.buses),
      8 + 202 * std::size_t(c.units),
      8 + 154 * std::size_t(c.shunts),
      24 * std::size_t(c.buses) + 8 + 74 * std::size_t(c.load_units),
      8 + 250 * std::size_t(c.branches),
      8 + 459 * std::size_t(c.poles),
      16 + 64 * std::size_t(c.areas) + 12 * std::size_t(c.zones),
      4 + 32 * std::size_t(c.regions),
      36,
      12,
      4 + 8 * std::size_t(c.gen_states),
      4 + 36 * std::size_t(c.growth),
      4 + 4 * 26,
      16 + 30 * std::size_t(c.udv + c.udvcp),
      16 + 28 * std::size_t(c.udt) + 80 * std::size_t(c.udtcol),
      4 + 16 * std::size_t(c.substations)};
  std::vector<std::size_t> starts{0};
  for (std::size_t s : sizes) starts.push_back(starts.back() + s);
  return starts;
}

enum SavBlock {
  B_HEADER, B_SETTINGS, B_BUS, B_UNIT, B_SHUNT, B_LOAD, B_BRANCH, B_POLE, B_AREA, B_REGION,
  B_PFCTG, B_TDSCTG, B_GENSTATE, B_GROWTH, B_GROUPS, B_UDV, B_UDT, B_SBT, B_END
};

inline std::int32_t i32_at(const std::vector<unsigned char>& b, std::size_t at) {
  // Little-endian by construction, whatever the host.
  return static_cast<std::int32_t>(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                                   std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24);
}

inline double f64_at(const std::vector<unsigned char>& b, std::size_t at) {
  std::uint64_t u = 0;
  for (int k = 7; k >= 0; --k) u = (u << 8) | b[at + static_cast<std::size_t>(k)];
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

inline void put_i32_at(std::vector<unsigned char>& b, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(u >> (8 * k));
}

}  // namespace kelvora::filestest
