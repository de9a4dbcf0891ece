// Special protection schemes in simulation runs of the IEEE 14-bus case with
// classical machines, the scheme read from an .sps file through the case
// opener: measurements at rest against the power-flow solution and the
// textbook pi model, then a line opened at t = 1 s that arms actions whose
// events must fall at the times worked out by hand from the accepted points.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../files/ieee14_case.h"
#include "../network/bus_fixture.h"
#include "../fixtures/dynamic_run.h"
#include "../fixtures/ieee14_machines.h"
#include "../steady/pf_case_fixture.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "dynamics/run/tdsrun.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

constexpr const char* kScheme =
    "! Line 2-3 lost: open 4-5 after 0.2 s, shed load at 9 after 0.1 s,\n"
    "! switch a reactor in at 14 after 0.3 s and trip the condenser at 3 0.05 s later.\n"
    "SPS LOSS23\n"
    "  ST = TLINE(2, 3, 1, STATUS)\n"
    "  OUT = NOT(ST)\n"
    "  OP = OPEN(OUT, 4, 5, 1, 0.2)\n"
    "  D = DELAY(OUT, 0.1)\n"
    "  LS = LOADSHED(D, 9, 50, 25, 0)\n"
    "  TM = TIMER(OUT, 0.3)\n"
    "  SH = SHUNT(TM, 14, 0.1, 0, add)\n"
    "  GS = GENSHED(TM, 3, 10, 1, 0.05)\n"
    "END\n"
    "SPS MEASURE\n"
    "  V9 = BUS(9, VOLT)\n"
    "  F1 = BUS(1, FREQ)\n"
    "  W2 = GEN(2, 10, W)\n"
    "  P2 = GEN(2, 10, PG)\n"
    "  NG = GEN(2, 10, NG)\n"
    "  L45 = TLINE(4, 5, 1, PFLOW)\n"
    "  L54 = TLINE(5, 4, 1, PFLOW)\n"
    "  Q45 = TLINE(4, 5, 1, QFLOW)\n"
    "  S45 = SERCAP(4, 5, 1, SFLOW)\n"
    "  I45 = TLINE(4, 5, 1, IFLOW)\n"
    "  T47 = TRAFO(4, 7, 1, PFLOW)\n"
    "  X47 = TLINE(4, 7, 1, PFLOW)\n"
    "  S23 = TLINE(2, 3, 1, STATUS)\n"
    "END\n";

class SpsRun : public dyntest::DynamicRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DynamicRunTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(build_ieee14());
    ASSERT_NO_FATAL_FAILURE(solve(1e-10));
    ASSERT_NO_FATAL_FAILURE(open_text(".dyn", testdata::kIeee14ClassicalMachines));
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    ASSERT_NO_FATAL_FAILURE(open_text(".sps", kScheme));
    ASSERT_EQ(SPS_COUNT(), 2);
    int status = 0;
    TRENDDEF_ALLOC(20, status);
    TDSCTG_CLEAR_TABLE();
    TDS_EVENTS_CLEAR();
  }
  void TearDown() override {
    // No scheme left for other runs of this process.
    SPS_RESET();
    SPS_READ_FINISH();
    DynamicRunTest::TearDown();
  }
  // Storage as the driver sets it up, then one run recording the time column.
  static void run(double seconds) {
    ASSERT_NO_FATAL_FAILURE(allocate_run(true));
    TDS_TOTAL_TIME = seconds;
    int status = -1;
    TDS_RUN_TIME_LOOP(true, TDS_OUTPUT_TREND, status);
    ASSERT_EQ(status, 0);
    if (TDS_TERM_CODE != TDS_END_TIME) {
      for (const std::string& m : ui::MSGWIN_LINES_SNAPSHOT()) ADD_FAILURE() << m;
    }
    ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    ASSERT_LT(TREND_ROW_COUNT(), 2000);  // every accepted point kept
  }
  static const CMD_REC& named(const std::string& name) {
    for (int b = 1; b <= NCMD; ++b)
      if (CMD(b).NAME.trimmed() == name) return CMD(b);
    static CMD_REC none;
    ADD_FAILURE() << name;
    return none;
  }
  // A curve resolved through the catalogue and appended; its status.
  static int curve(int category, int variable, EXTNUM element1, const char* name1, const char* name2) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = TRENDDEF_COUNT() + 1;
    TRNDDEF_STAGED.category = category;
    TRNDDEF_STAGED.variable = variable;
    TRNDDEF_STAGED.element1 = element1;
    TRNDDEF_STAGED.name1 = name1;
    TRNDDEF_STAGED.name2 = name2;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = variable, status = -1;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    if (status == 0) TRNDDEF_APPEND_STAGED();
    return status;
  }
  static int list_call(int mode, int argument) {
    int status = -1;
    PLOT_VAR_CATALOGUE(mode, argument, status);
    return argument;
  }
  // Machine injection at a bus in MW and Mvar: the branch flows out of it
  // plus the load it consumes (the load's Q comes with an injection's sign).
  static cplx injection_at(int number) {
    const EXTNUM bus{number, 0};
    double p = 0.0, q = 0.0;
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      if (BRANCH[k].FROMBUS == bus || BRANCH[k].TOBUS == bus) {
        p += BRANCH_P_MW_AT_BUS(k, bus);
        q += BRANCH_Q_MVAR_AT_BUS(k, bus);
      }
    }
    const int i = BUS_FIND_INDEX(bus);
    return {p + 100.0 * LOADM_BUS_P(i), q - 100.0 * LOADM_BUS_Q(i)};
  }
  // The events the schemes added to the run's list.
  static std::vector<EVENT_REC> added() {
    std::vector<EVENT_REC> out;
    for (int n = PAREV_PRELOADED + 1; n <= PAREV_COUNT; ++n) out.push_back(PAREV[n]);
    return out;
  }
};

TEST_F(SpsRun, MeasurementsAtRestMatchThePowerFlow) {
  ASSERT_NO_FATAL_FAILURE(run(0.2));
  EXPECT_TRUE(added().empty());
  const pftest::CdfCase data = pftest::read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  auto volt = [](int number) {
    const int k = BUS_FIND_INDEX(EXTNUM{number, 0});
    return cplx(TDS_VN()[2 * k - 1], TDS_VN()[2 * k]);
  };
  // Bus 9 from the solved power flow; no frequency deviation; machine 2 at
  // rated speed delivering its 40 MW with its one unit.
  EXPECT_NEAR(named("V9").ANAOUT, BUS[BUS_FIND_INDEX(EXTNUM{9, 0})].UM, 1e-7);
  EXPECT_NEAR(named("F1").ANAOUT, 60.0, 1e-9);
  EXPECT_NEAR(named("W2").ANAOUT, 1.0, 1e-9);
  EXPECT_NEAR(named("P2").ANAOUT, 0.40, 1e-6);
  EXPECT_EQ(named("NG").ANAOUT, 1.0);
  // Line 4-5 by the pi model from the case data and the simulated voltages,
  // at each block's first bus.
  bool found = false;
  for (const auto& d : data.branches) {
    if (d.from != 4 || d.to != 5) continue;
    found = true;
    const cplx vi = volt(4), vk = volt(5);
    const cplx y = 1.0 / cplx(d.r, d.x), half(0.0, d.b / 2.0);
    const cplx i_from = (y + half) * vi - y * vk, i_to = (y + half) * vk - y * vi;
    const cplx sf = vi * std::conj(i_from), st = vk * std::conj(i_to);
    EXPECT_NEAR(named("L45").ANAOUT, sf.real(), 1e-8);
    EXPECT_NEAR(named("L54").ANAOUT, st.real(), 1e-8);
    EXPECT_NEAR(named("Q45").ANAOUT, sf.imag(), 1e-8);
    EXPECT_NEAR(named("S45").ANAOUT, std::abs(sf), 1e-8);
    EXPECT_NEAR(named("I45").ANAOUT, std::abs(i_from), 1e-8);
  }
  EXPECT_TRUE(found);
  // 4-7 is a transformer: measured by TRAFO, refused by TLINE.
  EXPECT_NE(named("T47").ANAOUT, 0.0);
  EXPECT_EQ(named("X47").ANAOUT, 0.0);
  EXPECT_TRUE(bustest::message_seen("Warning(UDSPS): Trans. Line not found at line"));
  EXPECT_EQ(named("S23").LOGOUT, 1.0);
  EXPECT_EQ(named("OUT").LOGOUT, 0.0);
  // The condenser at 3 supplies the reactive power of the power flow.
  const int b3 = BUS_FIND_INDEX(EXTNUM{3, 0});
  EXPECT_NEAR(injection_at(3).imag(), 100.0 * GEN[b3].QG, 1e-4);
  EXPECT_GT(std::abs(GEN[b3].QG), 0.1);
}

// Machine 2 left out of the run (its only unit out of service before it):
// the generator measurements find no machine in the run and read 0, as for a
// bus without one, instead of reading variables the machine never had.
TEST_F(SpsRun, GeneratorMeasurementsOfAMachineLeftOutReadNothing) {
  ASSERT_NO_FATAL_FAILURE(unit_out_of_service(EXTNUM{2, 0}));
  ASSERT_NO_FATAL_FAILURE(solve(1e-10));
  ASSERT_NO_FATAL_FAILURE(run(0.2));
  EXPECT_EQ(named("W2").ANAOUT, 0.0);
  EXPECT_EQ(named("P2").ANAOUT, 0.0);
  // The rest measures the run as before: bus 9 at its simulated voltage.
  EXPECT_NEAR(named("V9").ANAOUT, BUS_VOLTAGE_MAGNITUDE(BUS_FIND_INDEX(EXTNUM{9, 0})), 1e-9);
}

// A block is plotted by its scheme's and its own name: the recorded column
// is the block's value, here the voltage the bus curve of the same bus records.
TEST_F(SpsRun, BlocksArePlottedByName) {
  ASSERT_EQ(curve(PLOT_CAT_BUS, 1, EXTNUM{9, 0}, "", ""), 0);
  ASSERT_EQ(curve(PLOT_CAT_SPS, 1, EXTNUM{}, "measure", "v9"), 0);
  const TRNDDEF_REC& c = TRNDDEF(2);
  EXPECT_EQ(c.device1, 2);
  EXPECT_EQ(NCMD >= c.device2 && c.device2 > 0 ? CMD(c.device2).NAME.trimmed() : "", "V9");
  EXPECT_EQ(c.title.trimmed(), "MEASUREV9");
  // A block of another scheme is not found: the curve stays, recording 0.
  ASSERT_EQ(curve(PLOT_CAT_SPS, 1, EXTNUM{}, "LOSS23", "V9"), 0);
  EXPECT_EQ(TRNDDEF(3).device2, 0);
  ASSERT_NO_FATAL_FAILURE(run(0.2));
  ASSERT_GT(TREND_ROW_COUNT(), 3);
  for (int r = 1; r <= TREND_ROW_COUNT(); ++r) {
    EXPECT_EQ(TREND_SAMPLE(r, 2), TREND_SAMPLE(r, 1)) << r;
    EXPECT_EQ(TREND_SAMPLE(r, 3), 0.0F) << r;
  }
  EXPECT_NEAR(TREND_SAMPLE(1, 2), BUS[BUS_FIND_INDEX(EXTNUM{9, 0})].UM, 1e-6);

  // The dialog's lists: the schemes, then the blocks of the chosen one.
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.category = PLOT_CAT_SPS;
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  EXPECT_EQ(list_call(PLOT_MODE_LIST_COUNT, 1), 2);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "SPS Name");
  EXPECT_EQ(list_call(PLOT_MODE_LIST_NEXT, 1), 2);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "MEASURE");
  list_call(PLOT_MODE_PARSE1, 0);
  EXPECT_EQ(TRNDDEF_STAGED.name1.trimmed(), "MEASURE");
  EXPECT_EQ(list_call(PLOT_MODE_LIST_COUNT, 2), 13);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "Block Name");
  EXPECT_EQ(list_call(PLOT_MODE_LIST2_NEXT, 0), 1);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "V9");
  TRNDDEF_STAGED.name2 = "L54";
  EXPECT_EQ(list_call(PLOT_MODE_PRESELECT, 2), 7);
  EXPECT_EQ(list_call(PLOT_MODE_PRESELECT, 1), 2);
  int n = 0, status = -1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_VARIABLES, n, status);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.str().substr(0, 19), "Variables for SPS: ");
}

// The dialog names the block through the second list: the entry chosen
// there is the block the curve records (positions 1 and 7 of MEASURE are V9
// and L54 in the scheme file), and a blank choice is refused as in the first.
TEST_F(SpsRun, ABlockChosenFromTheSecondListIsTheCurvesBlock) {
  struct Case {
    int position;  // 0: a blank entry
    int status;
    const char* block;
  };
  const Case cases[] = {{1, 0, "V9"}, {7, 0, "L54"}, {0, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = 1;
    TRNDDEF_STAGED.category = PLOT_CAT_SPS;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    ASSERT_EQ(list_call(PLOT_MODE_LIST_NEXT, 1), 2);
    int a = 0, status = -1;
    PLOT_VAR_CATALOGUE(PLOT_MODE_PARSE1, a, status);
    ASSERT_EQ(status, 0);
    if (c.position > 0) {
      ASSERT_EQ(list_call(PLOT_MODE_LIST2_NEXT, c.position - 1), c.position);
    } else {
      PLOT_CATALOGUE_TEXT = "        ";
    }
    status = -1;
    PLOT_VAR_CATALOGUE(PLOT_MODE_PARSE2, a, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(TRNDDEF_STAGED.name2.trimmed(), c.block);
    a = 1;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, a, status);
    const int b = TRNDDEF_STAGED.device2;
    EXPECT_EQ(b > 0 && b <= NCMD ? CMD(b).NAME.trimmed() : "", c.block);
  }
}

// GENSHED on buses without a machine of its group (bus 3 holds group 10,
// bus 9 no machine): each block warns when it is read, schedules event 18 when
// it fires, and the event, applied, finds no machine and sheds nothing; the
// run goes on to its end.
TEST_F(SpsRun, GenSheddingWithoutAMachineOfTheGroupShedsNothing) {
  ui::MSGWIN_CLEAR();
  ASSERT_NO_FATAL_FAILURE(open_text(".sps",
                                    "SPS NOGEN\n"
                                    "  A = PARAM(1)\n"
                                    "  Z = PARAM(0)\n"
                                    "  ON = GT(A, Z)\n"
                                    "  G3 = GENSHED(ON, 3, 11, 2, 0)\n"
                                    "  G9 = GENSHED(ON, 9, 1, 4, 0.05)\n"
                                    "END\n"));
  ASSERT_EQ(SPS_COUNT(), 1);
  EXPECT_TRUE(bustest::message_seen("Warning(SPS): No dynamic gen model found for shedding at bus      3"));
  EXPECT_TRUE(bustest::message_seen("Warning(SPS): No dynamic gen model found for shedding at bus      9"));
  const int slot = DIN_INSTANCE_ON_BUS(DYN_CAT_SGEN, EXTNUM{3, 0});
  ASSERT_GT(slot, 0);
  ui::MSGWIN_CLEAR();
  ASSERT_NO_FATAL_FAILURE(run(0.3));
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 2u);
  const struct {
    int bus, group;
    const char* units;
    double delay;
  } want[] = {{3, 11, "2 ", 0.0}, {9, 1, "4 ", 0.05}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].bus);
    EXPECT_EQ(ev[i].EVENTTYPE, EVENT_TYPE_GEN_SHED);
    EXPECT_EQ(ev[i].B1, (EXTNUM{want[i].bus, 0}));
    EXPECT_EQ(ev[i].B2, (EXTNUM{want[i].group, 0}));
    EXPECT_EQ(ev[i].CRCID.str(), want[i].units);
    // Fired at the run's first point, the zero-length step at t = 0:
    // (0 + delay) + 0, due within the run.
    EXPECT_EQ(ev[i].TIME, want[i].delay);
  }
  // Both applied: the next event of the list lies beyond them.
  EXPECT_GT(TDS_NEXT_EVENT_TIME(), 0.05);
  // Nothing shed: the condenser of group 10 at bus 3 still runs, no shedding line.
  EXPECT_TRUE(IS_TRUE(MAQ[slot].InService));
  for (const std::string& m : ui::MSGWIN_LINES_SNAPSHOT())
    EXPECT_EQ(m.find("Gen Shedding"), std::string::npos) << m;
  EXPECT_EQ(named("G3").LOGOUT, 1.0);
  EXPECT_EQ(named("G9").LOGOUT, 1.0);
}

TEST_F(SpsRun, ActionsFireOnceAtTheirHandWorkedTimes) {
  TDSCTG_SET_COUNT(1);
  TDSCTG_REC& c = TDSCTG[1];
  c.NEV = 1;
  c.EVENTTYPE[0] = EVENT_TYPE_OPEN_BRANCH;
  c.B1[0] = EXTNUM{2, 0};
  c.B2[0] = EXTNUM{3, 0};
  c.CRCID[0] = "1 ";
  c.TIME[0] = 1.0;
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);  // a second run re-arms every action
    TDS_LOAD_CTG_EVENTS(1);
    ASSERT_NO_FATAL_FAILURE(run(1.6));
    std::vector<double> times;
    for (int r = 1; r <= TREND_ROW_COUNT(); ++r) times.push_back(TREND_SAMPLE(r, 0));
    // The first recorded point at or after t (the trend keeps single precision).
    auto first_point_from = [&](double t) {
      for (double x : times)
        if (x >= t - 1e-6) return x;
      return -1.0;
    };

    const std::vector<EVENT_REC> ev = added();
    ASSERT_EQ(ev.size(), 4u);
    // OPEN sees the line out in the zero step at t = 1: 1 + 0.2 + 0.
    EXPECT_EQ(ev[0].EVENTTYPE, EVENT_TYPE_OPEN_BRANCH);
    EXPECT_EQ(ev[0].B1, (EXTNUM{4, 0}));
    EXPECT_EQ(ev[0].B2, (EXTNUM{5, 0}));
    EXPECT_EQ(ev[0].CRCID.str(), "1 ");
    EXPECT_NEAR(ev[0].TIME, 1.2, 1e-9);
    // The delay sums the steps after t = 1 and fires at the first accepted
    // point 0.1 s on; the event falls at that point (no delay of its own).
    EXPECT_EQ(ev[1].EVENTTYPE, EVENT_TYPE_LOAD_SHED);
    EXPECT_EQ(ev[1].B1, (EXTNUM{3, 0}));
    EXPECT_EQ(ev[1].B2, (EXTNUM{9, 0}));
    EXPECT_EQ(ev[1].V1, 50.0);
    EXPECT_EQ(ev[1].V2, 25.0);
    EXPECT_NEAR(ev[1].TIME, first_point_from(1.1), 1e-5);
    EXPECT_GE(ev[1].TIME, 1.1 - 1e-9);
    // The timer: first accepted point 0.3 s after t = 1.
    EXPECT_EQ(ev[2].EVENTTYPE, EVENT_TYPE_ADD_BUS_Y);
    EXPECT_EQ(ev[2].B1, (EXTNUM{14, 0}));
    EXPECT_EQ(ev[2].V1, 0.0);
    EXPECT_EQ(ev[2].V2, 0.1);
    EXPECT_NEAR(ev[2].TIME, first_point_from(1.3), 1e-5);
    EXPECT_GE(ev[2].TIME, 1.3 - 1e-9);
    // Fired with the reactor, its own delay on top: the one unit of group 10.
    EXPECT_EQ(ev[3].EVENTTYPE, EVENT_TYPE_GEN_SHED);
    EXPECT_EQ(ev[3].B1, (EXTNUM{3, 0}));
    EXPECT_EQ(ev[3].B2, (EXTNUM{10, 0}));
    EXPECT_EQ(ev[3].CRCID.str(), "1 ");
    EXPECT_NEAR(ev[3].TIME, ev[2].TIME + 0.05, 1e-12);
    const int slot = DIN_INSTANCE_ON_BUS(DYN_CAT_SGEN, EXTNUM{3, 0});
    ASSERT_GT(slot, 0);
    EXPECT_FALSE(IS_TRUE(MAQ[slot].InService));
    // Kirchhoff at bus 3: what the branches take out plus what the load
    // consumes is what the machines inject, nothing once the condenser is off.
    const cplx s3 = injection_at(3);
    EXPECT_NEAR(s3.real(), 0.0, 1e-6);
    EXPECT_NEAR(s3.imag(), 0.0, 1e-6);

    // The events were applied: 4-5 open at both ends, measured as such.
    int index = 0, state = 0, kind = 0, reversed = 0;
    BRANCH_FIND(EXTNUM{4, 0}, EXTNUM{5, 0}, FText<2>("1 "), index, state, kind, reversed);
    ASSERT_GT(index, 0);
    EXPECT_EQ(state, 3);
    EXPECT_NEAR(named("L45").ANAOUT, 0.0, 1e-12);
    EXPECT_EQ(named("S23").LOGOUT, 0.0);
    EXPECT_EQ(named("OP").LOGOUT, 1.0);
    EXPECT_EQ(named("SH").LOGOUT, 1.0);
  }
}

}  // namespace
}  // namespace kelvora
