#pragma once
// The IEEE 14-bus case with dynamic models for the dynamic data dialogs: a
// detailed machine (exciter, stabiliser, governor) at bus 1, a machine with
// an exciter and a compensated transducer at bus 2, a classical machine at
// bus 3, as a dynamic data file's text; and what a machine slot holds.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acdata_case.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"

namespace kelvora::modeltest {

using acdatatest::scratch;

inline constexpr const char* kSm02 = "  1.8 0.3 1.7 0.003 615 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /";
inline constexpr const char* kAvr01 = "  50 0.05 -5 5 /";
inline constexpr const char* kPs01 = "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /";
inline constexpr const char* kGov01 = "  1.2 0.5 2.8 0.3 2 0.05 0.2 0.05 -0.15 0.15 0.01 3 /";

struct Lines {
  std::string machine1 = kSm02, avr1 = kAvr01, pss1 = kPs01, gov1 = kGov01, avr2 = kAvr01;
};

inline std::string dyn_text(const Lines& l, int group2 = 10) {
  std::string t;
  // Bus 1: exciter 1, stabiliser 1, governor 1, regulating its own bus.
  t += "SM02\n  1 1 1 1 1 0 0 0 0 0 10 xx xx\n" + l.machine1 + "\n" + l.avr1 + "\n" + l.pss1 + "\n" + l.gov1 + "\n";
  t += "SM02\n  2 1 0 0 2 0.01 0.05 0.02 0 0 " + std::to_string(group2) + " xx xx\n" + std::string(kSm02) + "\n" +
       l.avr2 + "\n";
  t += "SM01\n  3 0 10 xx /\n  0.185 0.003 100 0.05 6.54 2.0 /\n";
  t += " -999 /\n -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";
  return t;
}

inline void read_dyn(const std::string& text) {
  const std::string file = scratch("models.dyn").string();
  {
    std::ofstream out(file);
    out << text;
  }
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network, true), 0);
}

// The dynamic data of the case as the writer puts it in a file.
inline std::string dyn_written() {
  const std::string file = scratch("written.dyn").string();
  int status = 0;
  CASE_FILE_SAVE(status, file);
  EXPECT_EQ(status, 0);
  std::ifstream in(file);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

inline int slot_of(int bus, int group = 10) {
  int entry = 0;
  if (!DIN_FIND_ON_BUS(EXTNUM{bus, 0}, DYN_CAT_SGEN, group, entry)) return 0;
  return DIN_INSTANCE_OF(entry);
}

// What a slot holds, value for value: the exciter's, stabiliser's and
// governor's parameters as entered and derived, and the machine's constants.
struct SlotValues {
  std::vector<double> values;
  std::vector<int> types;
  bool operator==(const SlotValues&) const = default;
};

inline SlotValues slot_values(int slot) {
  SlotValues v;
  const REGT_REC& e = REGT.at(slot);
  v.values.insert(v.values.end(), e.P.begin(), e.P.end());
  v.values.insert(v.values.end(), e.Entered.begin(), e.Entered.end());
  v.values.insert(v.values.end(), PSS.at(slot).P.begin(), PSS.at(slot).P.end());
  for (int j = 1; j <= 24; ++j) v.values.push_back(REGV_PARAM_GET(slot, j));
  const MAQ_REC& m = MAQ[slot];
  for (double x : {m.Xd, m.Xld, m.Xlld, m.Xq, m.Xlq, m.Xllq, m.Ra, m.Scale, m.Xl, m.Xt, m.Tld, m.Tlld, m.Tllq, m.TwoH,
                   m.D, m.Tlq, m.SatA, m.SatB, m.MvaBase, m.PShare, m.QShare})
    v.values.push_back(x);
  v.types = {e.Type, e.NStates, PSS.at(slot).Type, REGV(slot).Type, m.SmType, m.AvrType, m.GovType};
  return v;
}

}  // namespace kelvora::modeltest
