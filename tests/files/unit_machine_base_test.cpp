// A generating unit without an MVA base or reactance of its own is written
// to the network file and to a raw file with those of its machine model:
// the IEEE 14-bus case with one classical machine (300 MVA, step-up
// reactance 0.12 on the system base) at bus 1, the units of buses 1 and 2
// without values of their own.
//
// By hand: the machine's scale is 100 / 300, so its source reactance as
// the writers take it is 0.12 / (1/3) = 0.36. Bus 2 has no machine model:
// the network file keeps 0, the raw file the system base and 0.1.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files/ntw/ntw.h"
#include "files/psse/psse_raw.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "ieee14_case.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, ',')) {
    const std::size_t a = f.find_first_not_of(' ');
    out.push_back(a == std::string::npos ? std::string() : f.substr(a));
  }
  return out;
}

// The generator record of `bus` between the load and generator terminators.
std::vector<std::string> generator_record(const fs::path& file, int bus) {
  bool in_section = false;
  for (const std::string& l : textcase::file_lines(file)) {
    if (l.find("END OF LOAD DATA") != std::string::npos) {
      in_section = true;
      continue;
    }
    if (l.find("END OF GENERATOR DATA") != std::string::npos) break;
    if (!in_section) continue;
    std::vector<std::string> f = fields(l);
    if (!f.empty() && std::stoi(f[0]) == bus) return f;
  }
  ADD_FAILURE() << "no generator of bus " << bus << " in " << file;
  return std::vector<std::string>(20);
}

TEST(UnitMachineBase, WritersTakeTheMachineModelsBaseAndReactance) {
  PRM_SET_DEFAULTS();
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  int status = 0;
  filestest::build_ieee14(status);
  ASSERT_EQ(status, 0);
  NETWORK_BUILD_AFTER_READ(status);
  ASSERT_EQ(status, 0);
  FILE_KIND_MARK_LOADED("PFD");
  const fs::path dir = fs::temp_directory_path() / ("kelvora_unit_base_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "g1.dyn") << "SM01\n  1 0 10 'G1' /\n  0.2995 0 300 0.12 5.148 2.0 /\n"
                                << " -999 /\n -999 /\n"
                                << " T 0.75 0.09 13.8 T 1.15 0.25 138.0 F 0.55 13.8 T 1.35 13.8 T 0.1 13.8 T T 0.3 "
                                   "T 70.0 130.0 1 2 3\n"
                                << " -999 /\n";
  bool network_read = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED((dir / "g1.dyn").string(), network_read, true), 0);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ASSERT_EQ(MACH_COUNT(), 1);
  const int slot = MACH_FIND_BY_BUS_ID(EXTNUM{1, 0}, 10);
  ASSERT_EQ(slot, 1);
  EXPECT_DOUBLE_EQ(MACH_MVA_BASE(slot), 300.0);
  EXPECT_NEAR(MACH_SOURCE_X(slot), 0.36, 1e-12);
  for (int bus : {1, 2}) {
    for (int u = GEN[BUS_FIND_INDEX(EXTNUM{bus, 0})].LIST; u != 0; u = GENUNIT[u].NEXT) {
      GENUNIT[u].MVABASE = 0.0;
      GENUNIT[u].XT = 0.0;
      GENUNIT[u].XSRC = 0.0;
    }
  }

  const fs::path ntw = dir / "case.ntw";
  EXPECT_EQ(textcase::through_unit(ntw, rt::OpenMode::WRITE, [](int unit, int& st) { NTW_WRITE(unit, st); }), 0);
  // Fields 9 and 11: MVA base and step-up reactance.
  std::vector<std::string> g = generator_record(ntw, 1);
  EXPECT_EQ(g[8], "300.000");
  EXPECT_EQ(g[10], "0.36000");
  g = generator_record(ntw, 2);
  EXPECT_EQ(g[8], "0.000");
  EXPECT_EQ(g[10], "0.00000");

  const fs::path raw = dir / "case.r30";
  EXPECT_EQ(textcase::through_unit(raw, rt::OpenMode::WRITE, [](int unit, int& st) { RAW_WRITE_CASE(unit, 30, st); }), 0);
  // Fields 9 and 11: MBASE and ZX.
  g = generator_record(raw, 1);
  EXPECT_EQ(g[8], "300.000");
  EXPECT_EQ(g[10], "0.36000");
  g = generator_record(raw, 2);
  EXPECT_EQ(g[8], "100.000");
  EXPECT_EQ(g[10], "0.10000");

  DYN_REGISTRY_CLEAR();
  FILE_KINDS_CLEAR();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvora
