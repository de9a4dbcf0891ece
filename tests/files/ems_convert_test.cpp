// Conversion of state-estimator cases into planning cases. The planning case
// is the public IEEE 14-bus case (with base voltages given to its buses); the
// tests make a state-estimator case of it themselves: buses split into
// node-breaker sections joined by jumpers, buses renumbered and renamed, a
// few elements added or taken away, written as an ".stm" file. Opened with
// the conversion on, the case must come back numbered and named like the
// planning case and solve to the planning voltages.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_edit/case_edit.h"
#include "files/case_network.h"
#include "files/ems/ems.h"
#include "files/file_kinds.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/ntw/ntw.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/topology/netadj.h"
#include "platform/threads/run_flags.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "../fixtures/newton_solve.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

using textcase::file_lines;
using textcase::message_seen;
using textcase::put_lines;

void quiet_defaults() {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  MSG_DETAIL_FLAG.store(L_FALSE);
  MSG_SET_PROCESS_MASTER(true);
  RUN_STOP_FLAG.store(L_FALSE);
  RUN_HOLD_FLAG.store(L_FALSE);
  PF_START_ESTIMATE_ENTRY = nullptr;
  PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
}

std::string data(const std::string& name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

// The program directory of these tests: the conversion's files and logs live there.
fs::path program_dir() {
  static const fs::path dir = textcase::scratch_in("kelvora_ems_", "program");
  fs::create_directories(dir);
  return dir;
}

class ProgramDirectory {
 public:
  ProgramDirectory() {
    for (const auto& e : fs::directory_iterator(program_dir())) fs::remove_all(e.path());
    settings::SET_APP_DIRECTORY_FOR_RUN(program_dir());
  }
  ~ProgramDirectory() { settings::SET_APP_DIRECTORY_FOR_RUN({}); }
};

int bus(int number, int sub = 0) { return BUS_FIND_INDEX(EXTNUM{number, sub}); }

int branch_between(int a, int b) {
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if ((r.FROMBUS.main == a && r.TOBUS.main == b) || (r.FROMBUS.main == b && r.TOBUS.main == a)) return k;
  }
  return 0;
}

// Base voltages of the IEEE 14-bus case by its own labels: HV 132 kV, LV 33 kV,
// the tertiary star point ZV 1 kV is a bus whose base the file does not give,
// the condenser terminal TV 11 kV.
double base_kv(int number) {
  if (number <= 5) return 132.0;
  if (number == 7) return 33.0;
  if (number == 8) return 11.0;
  return 33.0;
}

struct Planning {
  std::map<int, double> vm;   // solved voltage by planning bus number
  std::map<int, std::string> name;
};

// Reads and solves the planning case and writes its knowledge base. The
// file codes the condenser's branch 7-8 as a line without charging; as a
// transformer of ratio 1 it solves alike.
Planning planning_case(bool transformer_7_8 = false) {
  Planning p;
  bool network_read = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(data("ieee14cdf.iee"), network_read, true), 0);
  for (int i = 1; i <= BUS.count(); ++i) BUS[i].KV = base_kv(BUS[i].NUM.main);
  if (transformer_7_8) BRANCH[branch_between(7, 8)].KIND = BRANCH_KIND_FIXED_TAP;
  testsolve::build_and_solve_newton(1e-10);
  for (int i = 1; i <= BUS.count(); ++i) {
    p.vm[BUS[i].NUM.main] = BUS[i].UM;
    p.name[BUS[i].NUM.main] = BUS[i].NAME.str();
  }
  int s = -1;
  PLANNING_KB_WRITE(s);
  EXPECT_EQ(s, 0);
  return p;
}

// How the state estimator sees the planning case.
struct EmsShape {
  int shift = 0;          // added to every bus number
  bool sections = true;   // buses 4 and 2 split into sections joined by jumpers
  bool series_xf = false; // the condenser at bus 8 behind two transformers in series
  bool drop_bus_14 = false;
};

std::string ems_name(int planning_number) { return "EMS-N" + std::to_string(planning_number * 7 + 3); }

void split_section(int number, int section, std::vector<int> others) {
  std::vector<int> moved;
  for (int o : others) moved.push_back(branch_between(number, o));
  const LOGICAL no_sets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  EXTNUM fresh{section, 0};
  int s = -1;
  BUS_SPLIT_NEW(EXTNUM{number, 0}, fresh, {}, {}, no_sets, moved, {}, static_cast<int>(moved.size()), L_TRUE, s);
  ASSERT_FALSE(MSG_IS_ERROR(s));
  ASSERT_NE(bus(section), 0);
}

// Makes the state-estimator case from the planning case in memory and writes it.
fs::path write_ems_case(const EmsShape& shape) {
  const fs::path file = program_dir().parent_path() / "case.stm";
  if (shape.sections) {
    split_section(4, 904, {7, 9});
    split_section(2, 902, {4, 5});
  }
  if (shape.series_xf) {
    // The condenser's transformer 7-8 becomes two in series through a node of
    // its own (X 0.17615 = 0.1 + 0.07615): nothing changes elsewhere.
    const int k = branch_between(7, 8);
    EXPECT_NEAR(BRANCH[k].B, -1.0 / 0.17615, 1e-9);
    EXPECT_EQ(BRANCH[k].KIND, BRANCH_KIND_FIXED_TAP);
    const LOGICAL no_sets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    EXTNUM node{950, 0};
    int s = -1;
    BUS_SPLIT_NEW(EXTNUM{8, 0}, node, {}, {}, no_sets, {k}, {}, 1, L_TRUE, s);
    BUS[bus(950)].TB = 0;
    BRANCH[k].B = -1.0 / 0.1;
    const int j = branch_between(8, 950);
    EXPECT_NE(j, k);
    BRANCH[j].KIND = BRANCH_KIND_FIXED_TAP;
    BRANCH[j].G = 0.0;
    BRANCH[j].B = -1.0 / 0.07615;
  }
  if (shape.drop_bus_14) {
    BUS_REMOVE(EXTNUM{14, 0});
    int s = 0;
    CASE_DATA_CHECK(s);
  }
  int s = 0;
  NETWORK_BUILD_AFTER_READ(s);
  for (int i = 1; i <= BUS.count(); ++i) {
    const int n = BUS[i].NUM.main;
    if (n < 900) BUS[i].NAME = FText<12>(ems_name(n));
  }
  if (shape.shift != 0) {
    // Renumber from the top so that no new number meets an old one.
    for (int n = 14; n >= 1; --n) {
      if (bus(n) == 0) continue;
      EXTNUM to{n + shape.shift, 0};
      BUS_RENUMBER(EXTNUM{n, 0}, to);
    }
  }
  NETWORK_BUILD_AFTER_READ(s);
  EXPECT_EQ(textcase::through_unit(file, rt::OpenMode::WRITE, [](int unit, int& st) { NTW_WRITE(unit, st); }), 0);
  return file;
}

int open_converted(const fs::path& file) {
  SE_CONVERT_FLAG_SET(true);
  SE_CONVERT_ASK_SET(false);
  bool network_read = false;
  return CASE_FILE_OPEN_NAMED(file.string(), network_read, true);
}

// The stage label of every EMS bus in the mapping log, by EMS number.
std::map<int, std::string> mapping_labels() {
  std::map<int, std::string> out;
  const std::vector<std::string> lines = file_lines(program_dir() / "Mapping.log");
  for (std::size_t k = 2; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    if (l.size() < 40) continue;
    out[EXTNUM_FROM_TEXT(l.substr(31, 9)).main] = l.substr(7, 7);
  }
  return out;
}

void write_table(const std::vector<std::pair<std::string, int>>& rows) {
  EMSTABLE_COUNT = static_cast<int>(rows.size());
  int s = 0;
  EMS_TABLE_ALLOC(EMSTABLE_COUNT, s);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EMSTABLE[k + 1].NAME = FText<12>(rows[k].first);
    EMSTABLE[k + 1].NUMBER = rows[k].second;
  }
  EMS_TABLE_WRITE(s);
  ASSERT_EQ(s, 0);
}

void write_ems_kb(const std::vector<int>& numbers) {
  EMSKB_ROWS.assign(1, EMS_KB_ROW{});
  for (int n : numbers) EMSKB_ROWS.push_back(EMS_KB_ROW{FText<12>(ems_name(n)), n, 1.0, 0});
  int s = 0;
  EMS_KB_WRITE(s);
  ASSERT_EQ(s, 0);
}

// ------------------------------------------------------------ mapping routes

struct RouteCase {
  const char* what;
  int shift;
  int table_rows;      // EMS table rows: 0 none, 1 the swing bus only, 14 every bus
  bool ems_kb;         // EMS knowledge base lists every bus
  std::set<std::string> labels;  // stage labels the mapping log must show (and no other)
};

TEST(EmsConversion, EachRouteMapsTheStateEstimatorCaseBackOntoThePlanningCase) {
  const RouteCase cases[] = {
      {"EMS table", 100, 14, false, {"Table  "}},
      {"EMS knowledge base", 0, 0, true, {"DirectM"}},
      {"complete match by number", 0, 0, false, {"Restric"}},
      {"neighbourhood from one seed", 100, 1, false, {"Table  ", "Relaxed", "MapGene"}},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.what);
    quiet_defaults();
    ProgramDirectory dir;
    const Planning plan = planning_case();
    EmsShape shape;
    shape.shift = c.shift;
    const fs::path file = write_ems_case(shape);
    if (c.table_rows == 14) {
      std::vector<std::pair<std::string, int>> rows;
      for (int n = 1; n <= 14; ++n) rows.emplace_back(ems_name(n), n);
      write_table(rows);
    } else if (c.table_rows == 1) {
      write_table({{ems_name(1), 1}});
    }
    if (c.ems_kb) {
      std::vector<int> all;
      for (int n = 1; n <= 14; ++n) all.push_back(n);
      write_ems_kb(all);
    }
    ASSERT_EQ(open_converted(file), 0);
    EXPECT_TRUE(message_seen("Conversion completed."));
    EXPECT_FALSE(SE_CONVERT_FLAG_GET());
    EXPECT_TRUE(SE_CONVERT_ASK_GET());

    // Every bus is back under its planning number and name, the sections merged.
    ASSERT_EQ(BUS.count(), 14);
    for (int n = 1; n <= 14; ++n) {
      const int i = bus(n);
      ASSERT_NE(i, 0) << n;
      EXPECT_EQ(BUS[i].NAME.str(), plan.name.at(n)) << n;
    }
    std::map<int, std::string> labels = mapping_labels();
    EXPECT_EQ(labels.size(), 14u);
    std::set<std::string> seen;
    for (const auto& [num, label] : labels) seen.insert(label);
    for (const std::string& l : seen) EXPECT_TRUE(c.labels.count(l)) << "unexpected stage " << l;
    for (const std::string& l : c.labels) EXPECT_TRUE(seen.count(l)) << "stage not used " << l;

    testsolve::build_and_solve_newton(1e-10);
    for (int n = 1; n <= 14; ++n) EXPECT_NEAR(BUS[bus(n)].UM, plan.vm.at(n), 1e-6) << n;
  }
}

// The condenser at bus 8 sits behind a node of the state estimator's own
// (two transformers in series): no first neighbour of it is ever mapped, so
// only the second neighbourhood through transformers finds its planning bus.
// The node has no planning bus: it stays unmapped, takes a free number below
// 9999 and is listed in the failed-mapping log; the rest solves as planned.
TEST(EmsConversion, SecondNeighbourhoodFindsAGeneratorBehindTwoTransformers) {
  quiet_defaults();
  ProgramDirectory dir;
  const Planning plan = planning_case(true);
  EmsShape shape;
  shape.shift = 100;
  shape.series_xf = true;
  const fs::path file = write_ems_case(shape);
  write_table({{ems_name(1), 1}});
  ASSERT_EQ(open_converted(file), 0);

  const std::map<int, std::string> labels = mapping_labels();
  ASSERT_TRUE(labels.count(108));
  EXPECT_EQ(labels.at(108), "2NgbXtf");
  EXPECT_EQ(labels.count(950), 0u);
  ASSERT_EQ(BUS.count(), 15);
  const int node = bus(9998);
  ASSERT_NE(node, 0);

  // The node is listed with its bus line only: both its neighbours are mapped.
  const std::vector<std::string> failed = file_lines(program_dir() / "FailedEMSMapping.log");
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0], "  EMS CASE NETWORK DATA (BUSES WHICH WERE NOT MAPPED)");
  EXPECT_EQ(failed[1], "");  // an empty list-directed record
  EXPECT_EQ(failed[2].substr(0, 7), "   950 ");
  EXPECT_EQ(failed[2].substr(failed[2].size() - 3), " ( ");

  testsolve::build_and_solve_newton(1e-10);
  for (int n = 1; n <= 14; ++n) EXPECT_NEAR(BUS[bus(n)].UM, plan.vm.at(n), 1e-6) << n;
}

// A planning bus the state estimator does not have is listed in the failed
// planning log; an EMS bus whose area differs from its planning bus is left
// by the complete match ("Not Mapped" in the area report) and mapped later by
// the neighbourhood ("Mapped").
TEST(EmsConversion, LogsListWhatWasNotMappedAndTheAreaDisagreements) {
  quiet_defaults();
  ProgramDirectory dir;
  planning_case();
  EmsShape shape;
  shape.drop_bus_14 = true;
  shape.sections = false;
  BUS[bus(10)].AREA = 2;
  const fs::path file = write_ems_case(shape);
  ASSERT_EQ(open_converted(file), 0);

  const std::vector<std::string> failed = file_lines(program_dir() / "FailedPlanningMapping.log");
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0], "  PLANNING CASE KNOWLEDGE BASE NETWORK (BUSES WHICH WERE NOT MAPPED)");
  EXPECT_EQ(failed[1], "");  // an empty list-directed record
  EXPECT_EQ(failed[2], rt::FMT("(1X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3)", {14, FText<12>("Bus 14    LV"), 33.0, 0, 1}));
  EXPECT_EQ(file_lines(program_dir() / "FailedEMSMapping.log").size(), 1u);

  const std::vector<std::string> area = file_lines(program_dir() / "Area.log");
  ASSERT_EQ(area.size(), 6u);
  EXPECT_EQ(area[0], "  Different Area Numbers Report");
  EXPECT_EQ(area[1], "");  // an empty list-directed record
  EXPECT_EQ(area[2], "                EMS                              Planning");
  EXPECT_EQ(area[3], "    Numb     Name      Vbase T  Ar   Numb     Name      Vbase T  Ar");
  EXPECT_EQ(area[4].substr(area[4].size() - 10), "Not Mapped");
  EXPECT_EQ(area[5].substr(area[5].size() - 10), "Mapped    ");
  EXPECT_EQ(area[4].substr(0, 9), "      10 ");
  const std::map<int, std::string> labels = mapping_labels();
  EXPECT_EQ(labels.at(10), "Relaxed");
  EXPECT_EQ(labels.at(9), "Restric");
  EXPECT_EQ(BUS.count(), 13);
}

// The question, its answers, other extensions and the assessment's silence.
TEST(EmsConversion, TheReaderAsksConvertsOnlyStateEstimatorFilesAndStaysSilentInAnAssessment) {
  quiet_defaults();
  ProgramDirectory dir;
  planning_case();
  EmsShape shape;
  shape.shift = 100;
  const fs::path file = write_ems_case(shape);
  const fs::path same_as_ntw = program_dir().parent_path() / "case.ntw";
  fs::copy_file(file, same_as_ntw, fs::copy_options::overwrite_existing);
  write_table({{ems_name(1), 1}});
  bool network_read = false;

  // No: the case stays as read, and the question stays on.
  SE_CONVERT_FLAG_SET(false);
  SE_CONVERT_ASK_SET(true);
  ui::BOXES_SHOWN_CLEAR();
  ui::HEADLESS_ANSWERS_CLEAR();
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::NO);
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(file.string(), network_read, true), 0);
  ASSERT_EQ(ui::BOXES_SHOWN().size(), 1u);
  EXPECT_EQ(ui::BOXES_SHOWN()[0].text, "Convert state estimator case into Planning planning case?");
  EXPECT_NE(bus(101), 0);
  EXPECT_FALSE(SE_CONVERT_FLAG_GET());
  EXPECT_TRUE(SE_CONVERT_ASK_GET());

  // A network file of another extension is never converted and clears the flag.
  SE_CONVERT_FLAG_SET(true);
  SE_CONVERT_ASK_SET(false);
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(same_as_ntw.string(), network_read, true), 0);
  EXPECT_NE(bus(101), 0);
  EXPECT_FALSE(SE_CONVERT_FLAG_GET());

  // Yes, while an assessment runs: converted, and no log is written.
  DSA_COMMAND.store(5);
  SE_CONVERT_ASK_SET(true);
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  const int status = CASE_FILE_OPEN_NAMED(file.string(), network_read, true);
  DSA_COMMAND.store(0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(bus(101), 0);
  EXPECT_NE(bus(14), 0);
  EXPECT_FALSE(fs::exists(program_dir() / "Mapping.log"));
  EXPECT_FALSE(fs::exists(program_dir() / "Area.log"));
  EXPECT_FALSE(SE_CONVERT_FLAG_GET());
  EXPECT_TRUE(SE_CONVERT_ASK_GET());
}

// The conversion works on the case as read, with the bus lists its reader
// linked: the network builds are those of the conversion's own steps (the
// jumper removal on the EMS numbers; the renumbering, twice the merge) and
// the opener's, each saying once what its checks find.
TEST(EmsConversion, TheNetworkIsBuiltByTheConversionStepsAndTheOpenerOnly) {
  quiet_defaults();
  ProgramDirectory dir;
  planning_case();
  // The swing without reactive range: every build says so.
  const int swing = bus(1);
  for (int u = GEN[swing].LIST; u > 0; u = GENUNIT[u].NEXT) GENUNIT[u].QMIN = GENUNIT[u].QMAX = 0.0;
  GEN_SUM_UNITS(swing);
  EmsShape shape;
  shape.shift = 100;
  shape.sections = false;
  const fs::path file = write_ems_case(shape);
  write_table({{ems_name(1), 1}});
  ui::MSGWIN_CLEAR();
  ASSERT_EQ(open_converted(file), 0);
  EXPECT_EQ(bus(101), 0);
  const std::string said = "Warning(Gen): Insuficient MVAR margin at swing bus ";
  std::vector<std::string> lines;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (l.rfind(said, 0) == 0) lines.push_back(l.substr(said.size()));
  }
  // The bus in 9 columns, number right-adjusted in 6; the line's trailing
  // blanks are not kept.
  const std::vector<std::string> builds = {"   101", "     1", "     1", "     1", "     1"};
  EXPECT_EQ(lines, builds);
}

// Without a planning knowledge base nothing is converted; with one whose
// numbers the state estimator does not share and no table, nothing maps and
// every bus moves below 9999.
TEST(EmsConversion, EmptyKnowledgeBaseOrNoMappingIsReported) {
  quiet_defaults();
  ProgramDirectory dir;
  planning_case();
  EmsShape shape;
  shape.shift = 100;
  shape.sections = false;
  const fs::path file = write_ems_case(shape);
  const fs::path kb = program_dir() / PLANNING_KB_FILE;
  fs::rename(kb, program_dir().parent_path() / "kb.keep");
  ASSERT_EQ(open_converted(file), 0);
  EXPECT_TRUE(message_seen("Conversion can not be done. Planning knowledge base is empty."));
  EXPECT_NE(bus(101), 0);

  fs::rename(program_dir().parent_path() / "kb.keep", kb);
  ui::MSGWIN_CLEAR();
  ASSERT_EQ(open_converted(file), 0);
  EXPECT_TRUE(message_seen("Warning(EMS2Plan): No bus mapped. Check Knowledge base."));
  EXPECT_EQ(bus(101), 0);
  EXPECT_NE(bus(9998), 0);
  EXPECT_NE(bus(9985), 0);
  EXPECT_EQ(BUS.count(), 14);
}

// ------------------------------------------------------------ merging

TEST(EmsConversion, GeneratorBusesSharingAPlanningNumberAreMergedWithTheirUnits) {
  quiet_defaults();
  ProgramDirectory dir;
  planning_case();
  // Bus 6 (a generator, not a neighbour of bus 2) takes bus 2's number, as
  // after the renumbering of two EMS buses mapped onto planning bus 2.
  struct Unit {
    double p, pmax, qmax;
  };
  auto units_of = [](int i) {
    std::vector<Unit> out;
    for (int u = GEN[i].LIST; u != 0; u = GENUNIT[u].NEXT) out.push_back({GENUNIT[u].PGEN, GENUNIT[u].PMAX, GENUNIT[u].QMAX});
    return out;
  };
  std::vector<Unit> expected = units_of(bus(2));
  for (const Unit& u : units_of(bus(6))) expected.push_back(u);
  const double vset_high = std::max(GENUNIT[GEN[bus(2)].LIST].VSET, GENUNIT[GEN[bus(6)].LIST].VSET);
  ASSERT_DOUBLE_EQ(vset_high, 1.07);
  int s = 0;
  CONVERSION_TABLES_ALLOC(BUS.count(), 14, s);
  for (int i = 1; i <= BUS.count(); ++i) EMSBUSMAPPED[static_cast<std::size_t>(i)] = 1;
  BUS[bus(2)].NAME = FText<12>("PLANT-1gr");
  BUS[bus(6)].NAME = FText<12>("PLANT-1GR");
  BUS[bus(4)].NAME = FText<12>("LOAD-7CS");
  EXTNUM to{2, 0};
  BUS_RENUMBER(EXTNUM{6, 0}, to);
  ASSERT_EQ(to, (EXTNUM{2, 1}));
  NETWORK_BUILD_AFTER_READ(s);
  MAPPED_GENERATORS_MERGE(s);
  EXPECT_FALSE(MSG_IS_ERROR(s));
  CONVERSION_TABLES_RELEASE(s);

  ASSERT_EQ(BUS.count(), 13);
  EXPECT_EQ(bus(2, 1), 0);
  const int b = bus(2);
  EXPECT_EQ(BUS[b].NAME.trimmed(), "PLANT-2GR");
  EXPECT_EQ(BUS[bus(4)].NAME.trimmed(), "LOAD-0CS");
  const std::vector<Unit> merged = units_of(b);
  ASSERT_EQ(merged.size(), expected.size());
  for (std::size_t k = 0; k < merged.size(); ++k) {
    EXPECT_DOUBLE_EQ(merged[k].p, expected[k].p);
    EXPECT_DOUBLE_EQ(merged[k].pmax, expected[k].pmax);
    EXPECT_DOUBLE_EQ(merged[k].qmax, expected[k].qmax);
  }
  for (int u = GEN[b].LIST; u != 0; u = GENUNIT[u].NEXT) EXPECT_DOUBLE_EQ(GENUNIT[u].VSET, vset_high);
  // Bus 6's branches (to 5, 11, 12 and 13) now end at bus 2, beside its own.
  std::vector<int> others;
  for (int e = NET_BUS_FIRST_ENTRY(b); e != 0; e = NET_ENTRY_NEXT(e)) others.push_back(BUS[NET_ENTRY_OTHER_BUS(e)].NUM.main);
  EXPECT_EQ(others, (std::vector<int>{1, 3, 4, 5, 5, 11, 12, 13}));
}

TEST(EmsConversion, UnitCountInBusNamesIsRewritten) {
  struct Row {
    const char* before;
    int m;
    bool replace;
    const char* after;
  };
  const Row rows[] = {
      {"PLANT-1GR", 2, true, "PLANT-2GR"},   {"X-3GR", 1, true, "X-1GR"},
      {"LOAD-2CS", 0, false, "LOAD-0CS"},    {"LOAD-2XY", 0, false, "LOAD-2XY"},
      {"G-2gr", 2, true, "G-2GR"},           {"G-2XY", 2, true, "G-2MQ"},
      {"G-3GR", 12, true, "G-12GR"},         {"UNIT-12GR", 3, true, "UNIT-3GRR"},
      {"NODASH", 2, true, "NODASH"},         {"A", 2, true, "A"},
      {"LONGNAME-2GR", 4, true, "LONGNAME-4GR"},
  };
  quiet_defaults();
  ProgramDirectory dir;
  planning_case();
  for (const Row& r : rows) {
    BUS[1].NAME = FText<12>(r.before);
    BUS_NAME_UNIT_COUNT_SET(1, r.m, r.replace);
    EXPECT_EQ(BUS[1].NAME.trimmed(), r.after) << r.before;
  }
}

// An Anarede state-estimator file (.sge) is converted by its reader as well.
TEST(EmsConversion, AnaredeStateEstimatorFileIsConverted) {
  quiet_defaults();
  ProgramDirectory dir;
  const Planning plan = planning_case();
  EmsShape shape;
  shape.shift = 100;
  shape.sections = false;
  write_ems_case(shape);
  const fs::path sge = program_dir().parent_path() / "case.sge";
  int s = -1;
  CASE_FILE_SAVE(s, sge.string());
  ASSERT_EQ(s, 0);
  std::vector<std::pair<std::string, int>> rows;
  for (int n = 1; n <= 14; ++n) rows.emplace_back(ems_name(n), n);
  write_table(rows);
  ASSERT_EQ(open_converted(sge), 0);
  EXPECT_TRUE(message_seen("Conversion completed."));
  ASSERT_EQ(BUS.count(), 14);
  for (int n = 1; n <= 14; ++n) {
    ASSERT_NE(bus(n), 0) << n;
    EXPECT_EQ(BUS[bus(n)].NAME.str(), plan.name.at(n)) << n;
  }
  testsolve::build_and_solve_newton(1e-10);
  for (int n = 1; n <= 14; ++n) EXPECT_NEAR(BUS[bus(n)].UM, plan.vm.at(n), 1e-6) << n;
}

// A converted .sge case checks the running units of its generator buses
// against the unit-group data of "Bnt1.dat" beside it: bus 2 runs one unit
// where its group asks for at least 3, bus 3 one where its group allows
// none; bus 2's unit takes its group's active and reactive limits.
TEST(EmsConversion, ConvertedStateEstimatorCaseChecksItsUnitCounts) {
  quiet_defaults();
  ProgramDirectory dir;
  planning_case();
  EmsShape shape;
  shape.shift = 100;
  shape.sections = false;
  write_ems_case(shape);
  const fs::path sge = program_dir().parent_path() / "units.sge";
  int s = -1;
  CASE_FILE_SAVE(s, sge.string());
  ASSERT_EQ(s, 0);
  std::vector<std::pair<std::string, int>> rows;
  for (int n = 1; n <= 14; ++n) rows.emplace_back(ems_name(n), n);
  write_table(rows);
  // Columns: bus 1-4, group 5-7, plant 8-10, name 12-19, minimum and maximum
  // unit count 20-22 and 23-25, Pmin, Pmax, Qmin, Qmax (MW, Mvar) from 39 in
  // fields of 6.
  auto group = [](const char* bus, const char* umin, const char* umax, const char* pmax, const char* qmin,
                  const char* qmax) {
    std::string l(70, ' ');
    auto put = [&](std::size_t col, const std::string& t) { l.replace(col - 1, t.size(), t); };
    put(1, bus);
    put(5, "  1");
    put(8, "  0");
    put(12, "Plant");
    put(20, umin);
    put(23, umax);
    put(39, "   0.");
    put(45, pmax);
    put(51, qmin);
    put(57, qmax);
    return l;
  };
  const fs::path bnt1 = sge.parent_path() / "Bnt1.dat";
  put_lines(bnt1, {group("   2", "  3", "  4", "  80.", "  -40.", "  50."), group("   3", "  0", "  0", "  90.", "  -30.", "  40."),
                   "9999"});
  ASSERT_EQ(open_converted(sge), 0);
  EXPECT_TRUE(message_seen("Conversion completed."));
  EXPECT_TRUE(message_seen("Warning:(SAGE) Number of units  1 < Min.  3 at bus:"));
  EXPECT_TRUE(message_seen("Error:(SAGE) Number of units  1 > Max.  0 at bus:"));
  const int u = GEN[bus(2)].LIST;
  ASSERT_GT(u, 0);
  EXPECT_NEAR(GENUNIT[u].PMAX, 0.8, 1e-12);
  EXPECT_NEAR(GENUNIT[u].QMIN, -0.4, 1e-12);
  EXPECT_NEAR(GENUNIT[u].QMAX, 0.5, 1e-12);
  fs::remove(bnt1);
}

}  // namespace
}  // namespace kelvora
