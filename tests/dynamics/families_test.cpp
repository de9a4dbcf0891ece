// The families built so far through their data modes: editor lines and
// titles, re-parsing edited lines, defaults of short lines, the table limits
// and the plot lists; and the start-up state the registry module sets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "pass_run.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/stabilisers/limiter_frame.h"
#include "dynamics/models/stabilisers/stabiliser_frame.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/case_base.h"
#include "steady/dclink.h"
#include "steady/pfctg.h"

namespace kelvora {
namespace {

class Families : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(101, 0);
    bustest::add_bus(102, 0);
    SYSTEM_MVA_BASE = 100.0;
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    // Other suites of the process may have silenced the message lines.
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    DYN_STATUS = 0;
  }
  // Mode -2 on entry n with the given exchange lines.
  void edit(int n, const std::string& line0, const std::string& line1) {
    DYN_SET_LINE(DYN_EDIT_LINE, line0);
    DYN_SET_LINE(DBF1[1], line1);
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, n, arg);
  }
  // Registers through the editor path: a record put straight in, then parsed.
  int add_binf(const std::string& bus) {
    BINF_SET_COUNT(BINF_COUNT() + 1);
    int id = 1, st = 0;
    DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, BINF_COUNT(), "B.Infin.", EXTNUM{std::stoi(bus), 0}, EXTNUM{}, 2, id,
                           BINF_TYPE, st);
    BINF[BINF_COUNT()].bus = EXTNUM{std::stoi(bus), 0};
    return DIN_COUNT();
  }
};

TEST_F(Families, InfiniteBusEditorLinesTitlesAndCorrections) {
  const int n = add_binf("101");
  edit(n, "  101 xx 0 40", "  0.0 0");
  EXPECT_EQ(DYN_STATUS, 0);
  EXPECT_EQ(BINF[1].X, 0.0001);  // raised without a message
  EXPECT_EQ(BINF[1].r, 1.0);
  EXPECT_EQ(BINF[1].Fp, 1.0);
  EXPECT_EQ(BINF[1].Fq, 0.4);
  int arg = 9;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, n, arg);
  EXPECT_EQ(arg, 0);
  EXPECT_EQ(DYN_EDIT_NF0, 4);
  EXPECT_EQ(DYN_EDIT_NF1, 2);
  EXPECT_EQ(DYN_EDIT_NL1, 1);
  EXPECT_EQ(TITL0[1], "Bus");
  EXPECT_EQ(TITL0[4], "Fq(%)");
  EXPECT_EQ(TITL0[5], "void");
  EXPECT_EQ(TITL1[2], "Base");
  EXPECT_EQ(TITL1[3], "void");
  // Base 0 keeps X on the system base, and the line then shows that base.
  EXPECT_EQ(DBF1[1], "      0.0001    100.0000");
  EXPECT_EQ(DYN_EDIT_LINE.substr(0, 10), "    101   ");
  // An edited line that does not read leaves the instance as it was.
  edit(n, "  101 xx 50 50", "  abc 0");
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  EXPECT_EQ(BINF[1].Fq, 0.4);
  arg = 0;
  DYN_MODEL_CALL(DYN_MODE_PLOT_LIST, n, arg);
  EXPECT_EQ(arg, 4);
  EXPECT_EQ(TITL0[0], "BINF");
  EXPECT_EQ(TITL0[1], "Pe(pu)");
  EXPECT_EQ(TITL0[5], "void");
}

TEST_F(Families, MotorShortLineKeepsDefaultsAndChecksItsParameters) {
  IMOTOR_TEMP = IMOTOR_REC{};
  IMOTOR_TEMP.bus = EXTNUM{102, 0};
  IMOTOR_TEMP.id = 1;
  IMOTOR_REGISTER(5);
  ASSERT_EQ(IMOTOR_COUNT(), 1);
  edit(1, "  102  1  xx  -5", "  0.02 4.0 -0.3 0.0");
  // Xl below 0 is set to 0 with status 6400; Tl 0 is raised to 0.001 with a warning.
  EXPECT_EQ(DYN_STATUS, status::PARAM_DEFAULTED);
  EXPECT_EQ(IMOTOR[1].Fp, 1.0);
  const double r = 100.0 / 10.0;  // the default base of 10 MVA
  EXPECT_NEAR(IMOTOR[1].X, 4.0 * r, 1e-12);
  EXPECT_EQ(IMOTOR[1].Xl, 0.0);
  EXPECT_EQ(IMOTOR[1].Tl, 0.001);
  EXPECT_NEAR(IMOTOR[1].M, 2.0 * 1.5 / r, 1e-12);
  EXPECT_EQ(IMOTOR[1].D, 2.0);
  EXPECT_NEAR(IMOTOR[1].XlmX, -4.0 * r, 1e-12);
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, 1, arg);
  EXPECT_EQ(arg, 1);
  EXPECT_EQ(DYN_EDIT_NF1, 7);
  EXPECT_EQ(TITL1[5], "H");
  EXPECT_EQ(TITL1[8], "void");
  DYN_MODEL_CALL(DYN_MODE_PLOT_LIST, 1, arg);
  EXPECT_EQ(arg, 8);
  EXPECT_EQ(TITL0[4], "s(pu)");
  // A curve is titled with the variable's fuller name, not the list's.
  const struct {
    int k;
    const char* name;  // the title's first 8 characters
  } curves[] = {{1, "Tm(pu)  "}, {3, "Q(pu)   "}, {4, "Slip(pu)"}, {5, "Elr(pu) "},
                {7, "Ir(pu)  "}, {8, "Ii(pu)  "}, {0, "Erro    "}, {9, "Erro    "}};
  for (const auto& c : curves) {
    int k = c.k;
    DYN_MODEL_CALL(DYN_MODE_PLOT_TITLE, 1, k);
    EXPECT_EQ(std::string(TRNDDEF_STAGED.title.view().substr(0, 8)), c.name) << c.k;
  }
}

// The model data dialog takes a family's answer to the plot-list query as
// "this machine has such a model": a keyword and at least one variable. Every
// model of the six families must answer both, and a slot without a model
// neither, or the dialog would hide a model or show one that is not there.
TEST_F(Families, EveryMachineAndControllerModelAnswersItsKeywordAndPlotVariables) {
  struct Family {
    const char* name;
    int models;                     // types built
    bool (*built)(int type);        // the family has a model for the code
    void (*put)(int type);          // slot 1 holds the code
    void (*query)(int& n);          // the plot-list query on slot 1
  };
  const Family families[] = {
      // A code of another category leaves the bus without a machine entry.
      {"machine", 5,
       [](int t) {
         const DynModelType* m = DYN_MODEL_TYPE_OF(t);
         return m != nullptr && m->category == DYN_CAT_SGEN;
       },
       [](int t) {
         DYN_REGISTRY_CLEAR();
         const DynModelType* m = DYN_MODEL_TYPE_OF(t);
         if (m == nullptr || m->category != DYN_CAT_SGEN) return;
         MACH_SET_COUNT(1);
         MAQ[1].SmType = t;
         MAQ[1].Bus = EXTNUM{101, 0};
         int id = 10, st = 0;
         DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, 1, "SGen", EXTNUM{101, 0}, EXTNUM{}, 5, id, t, st);
         ASSERT_EQ(st, 0);
       },
       [](int& n) { DYN_MODEL_CALL(DYN_MODE_PLOT_LIST, 1, n); }},
      {"exciter", 27, [](int t) { return EXC_MODEL_OF(t) != nullptr; }, [](int t) { REGT.at(1).Type = t; },
       [](int& n) { AVR_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, n); }},
      {"stabiliser", 7, [](int t) { return PSS_MODEL_OF(t) != nullptr; }, [](int t) { PSS.at(1).Type = t; },
       [](int& n) { PSS_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, n); }},
      {"over-excitation limiter", 2, [](int t) { return OEL_MODEL_OF(t) != nullptr; },
       [](int t) { OEL.at(1).Type = t; }, [](int& n) { OEL_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, n); }},
      {"under-excitation limiter", 3, [](int t) { return UEL_MODEL_OF(t) != nullptr; },
       [](int t) { UEL.at(1).Type = t; }, [](int& n) { UEL_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, n); }},
      {"governor", 16, [](int t) { return GOV_MODEL_OF(t) != nullptr; },
       [](int t) {
         REGV(1).Type = t;
         REGV(1).Skip = L_FALSE;
         REGV(1).Active = L_TRUE;
       },
       [](int& n) { REGV_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, n); }},
  };
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    int models = 0;
    for (int type = 0; type <= 99; ++type) {
      SCOPED_TRACE(type);
      f.put(type);
      TITL0[0] = "";
      int n = 0;
      f.query(n);
      const std::string keyword(TITL0[0].trimmed());
      if (f.built(type)) {
        ++models;
        EXPECT_NE(keyword, "");
        EXPECT_GE(n, 1) << keyword;
      } else {
        EXPECT_EQ(keyword, "");
        EXPECT_EQ(n, 0);
      }
    }
    // The walk met every type the family builds.
    EXPECT_EQ(models, f.models);
  }
  DYN_REGISTRY_CLEAR();
}

TEST_F(Families, MotorTableRefusesItsFiftyFirstMotor) {
  IMOTOR_TEMP = IMOTOR_REC{};
  IMOTOR_TEMP.bus = EXTNUM{101, 0};
  for (int k = 1; k <= IMOTOR_CAPACITY; ++k) {
    IMOTOR_TEMP.id = k % 90;
    IMOTOR_REGISTER(5);
  }
  EXPECT_EQ(IMOTOR_COUNT(), IMOTOR_CAPACITY);
  EXPECT_EQ(DYN_STATUS, 0);
  IMOTOR_REGISTER(5);
  EXPECT_EQ(DYN_STATUS, status::CAPACITY);
  EXPECT_EQ(IMOTOR_COUNT(), IMOTOR_CAPACITY);
  // A motor on a bus that does not exist is warned about and not registered.
  DYN_REGISTRY_CLEAR();
  IMOTOR_TEMP.bus = EXTNUM{999, 0};
  IMOTOR_REGISTER(5);
  EXPECT_EQ(IMOTOR_COUNT(), 0);
  EXPECT_EQ(bustest::messages().back(), "Warning(IndMotor): Bus   999    not found.");
}

// Infinite bus and motor read from a file that ends inside a record: the
// message of a missing second line names the bus of the first line just read,
// not bus 0 nor the bus of an earlier record; a first line that does not
// read is reported as each model reports it (the motor under bus 0).
TEST_F(Families, AFileEndingInsideARecordNamesTheBusJustRead) {
  const struct Type {
    int type;
    std::string at101, id102, unreadable;
    int (*count)();
    std::string tag;
  } types[] = {
      {BINF_TYPE, "  101 xx 100 100\n  0.02 100\n", "  102 xx 100 100\n", "  102 xx abc 100\n", BINF_COUNT,
       "BInf    "},
      {IM01_TYPE, "  101 1 xx 100\n  0.013 3.867 0.23 1.17 1.5 2.0 10.0\n", "  102 2 xx 100\n", "  102 x xx 100\n",
       IMOTOR_COUNT, "IndMotor"},
  };
  for (const Type& t : types) {
    const std::string eof = "Error(" + t.tag + "): End of File. Data for ";
    const struct {
      const char* what;
      bool earlier;  // the record at bus 101 read first
      std::string lines;
      int status;
      std::vector<std::string> messages;
    } cases[] = {
        {"first line alone at the end", false, t.id102, status::READ_ERROR,
         {eof + "   102   could not be read."}},
        {"after a record at another bus", true, t.id102, status::READ_ERROR, {eof + "   102   could not be read."}},
        {"nothing after the keyword", true, "", status::READ_ERROR, {eof + "     0   could not be read."}},
        {"unreadable first line at the end", true, t.unreadable, status::READ_ERROR,
         {t.type == BINF_TYPE ? "Error(BInf    ): Incorrect parameters for " : eof + "     0   could not be read."}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(t.type) + " " + c.what);
      DYN_REGISTRY_CLEAR();
      int count = 0;
      if (c.earlier) {
        passtest::read_record(t.type, t.at101);
        ASSERT_EQ(DYN_STATUS, 0);
        count = 1;
      }
      ASSERT_EQ(t.count(), count);
      ui::MSGWIN_CLEAR();
      passtest::read_record(t.type, c.lines);
      EXPECT_EQ(DYN_STATUS, c.status);
      EXPECT_EQ(t.count(), count);
      // Each line begins with the text expected (the whole line where the
      // bus is part of it).
      const std::vector<std::string> lines = bustest::messages();
      ASSERT_EQ(lines.size(), c.messages.size());
      for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].substr(0, c.messages[k].size()), c.messages[k]);
    }
  }
  // A motor's second line that is there but short keeps the defaults.
  DYN_REGISTRY_CLEAR();
  passtest::read_record(IM01_TYPE, "  102 2 xx 100\n  0.013 3.867 0.23 1.17\n");
  EXPECT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(IMOTOR_COUNT(), 1);
  EXPECT_NEAR(IMOTOR[1].M, 2.0 * 1.5 / 10.0, 1e-12);
}

TEST(StartupState, ContingencyOptionsAndTreeCaptions) {
  YFR0 = 12.0;
  PFCTG_YRED_ON = L_TRUE;
  PFCTG_USE_DCPF = L_TRUE;
  PFCTG_SIZE = 100;
  PFCTG_DEFAULTS();
  EXPECT_EQ(YFR0, 50.0);
  EXPECT_EQ(PFCTG_YRED_ON, L_FALSE);
  EXPECT_EQ(PFCTG_RESULTS_TO_UDT, L_FALSE);
  EXPECT_EQ(PFCTG_USE_DCPF, L_FALSE);
  EXPECT_EQ(PFCTG_NUMBER, 0);
  EXPECT_EQ(PFCTG_SIZE, 0);
  EXPECT_EQ(PFEVT_SIZE, 0);
  DYN_CATEGORY_NAMES_INIT();
  EXPECT_STREQ(DYN_TREE_NODES[5].caption, "Infinite Bus");
  EXPECT_EQ(DYN_TREE_NODES[5].caption[13], ' ');
  EXPECT_EQ(DYN_TREE_NODES[9].word, 0);
}

TEST(StartupState, PoleResetEqualsAFreshRecordWhereTheAllocationWritesIt) {
  int st = 0;
  DCPOLE_TABLE_ALLOC(3, st);
  ASSERT_EQ(st, 0);
  DCPOLE_REC& p = P1[2];
  p.RECBUS = EXTNUM{5, 1};
  p.POLE = "7 ";
  p.MODE = 3;
  p.VD = 500.0;
  p.GAMA = 0.3;
  p.IDR = "9 ";
  p.RCR = 0.25;
  p.IDC = 1.5;
  p.XRCCC = 4.0;
  DCPOLE_CURRENT = 2;
  DCPOLE_RESET_CURRENT();
  EXPECT_EQ(p.RECBUS, (EXTNUM{0, 0}));
  EXPECT_EQ(p.POLE, "0 ");
  EXPECT_EQ(p.MODE, 0);
  EXPECT_EQ(p.VD, 0.0);
  EXPECT_EQ(p.GAMA, 0.0);
  EXPECT_EQ(p.IDR, "1 ");
  // Not part of the reset.
  EXPECT_EQ(p.RCR, 0.25);
  EXPECT_EQ(p.IDC, 1.5);
  EXPECT_EQ(p.XRCCC, 4.0);
  DCPOLE_FREE(st);
  DCPOLE_RESET_CURRENT();  // no record: nothing happens
  DCPOLE_CURRENT = 0;
}

}  // namespace
}  // namespace kelvora
