// Anarede cards in a script. A DBAR block must leave the tables as the same
// records read from a case file do (the file reader is the reference); modify
// cards are checked against hand conversions of the card fields; a card that
// cannot be read stops the script, and the cards before it stay applied.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <cstdio>
#include <map>

#include "core/status.h"
#include "files/anarede/anarede.h"
#include "files/case_slots.h"
#include "network/groups/area.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "script_case.h"
#include "steady/dclink.h"

namespace kelvora::scripttest {
namespace {

// A record with each text at its 1-based column.
std::string card(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string s;
  for (const auto& [col, text] : parts) {
    const auto end = static_cast<std::size_t>(col - 1) + text.size();
    if (s.size() < end) s.resize(end, ' ');
    s.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  }
  return s;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Buses 10 (swing) and 20 joined by one line.
const std::vector<std::string> kBaseBuses = {
    card({{1, "  10"}, {8, "2"}, {10, "Swing"}, {23, "1050"}, {71, " 1"}}),
    card({{1, "  20"}, {8, "1"}, {10, "Gen"}, {23, "1020"}, {27, "-5."}, {31, "80."}, {36, "10."}, {41, "-30."},
          {46, "50."}, {56, "20."}, {61, "5."}, {71, " 1"}}),
};
// Added by the script; the same records go into the reference file.
const std::vector<std::string> kAddedBuses = {
    card({{1, "  30"}, {10, "Load/30"}, {23, "990"}, {27, "-8."}, {56, "100."}, {61, "30."}, {66, "25."},
          {71, " 2"}}),
    card({{1, "  40"}, {8, "1"}, {10, "Second gen"}, {23, "1.01"}, {31, "40."}, {41, "-20."}, {46, "20."},
          {56, "10."}, {61, "2."}, {71, " 1"}, {73, "950"}}),
};

std::vector<std::string> deck(bool with_added) {
  std::vector<std::string> d = {"TITU", "Card block comparison", "DBAR"};
  d.insert(d.end(), kBaseBuses.begin(), kBaseBuses.end());
  if (with_added) d.insert(d.end(), kAddedBuses.begin(), kAddedBuses.end());
  d.insert(d.end(), {"9999", "DLIN", card({{1, "  10"}, {9, "  20"}, {13, " 1"}, {24, "5."}}),
                 // Lines to the added buses are left out of the base case (their buses are missing).
                 card({{1, "  20"}, {9, "  30"}, {13, " 1"}, {24, "5."}}),
                 card({{1, "  30"}, {9, "  40"}, {13, " 1"}, {24, "5."}}), "9999", "FIM"});
  return d;
}

struct BusView {
  std::string name;
  int type, area;
  double um, ua, vspec, bc, pl, ql, pg;
  int units;
};

std::vector<BusView> bus_views() {
  std::vector<BusView> v;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BusView b{BUS[i].NAME.trimmed(), BUS[i].TB, BUS[i].AREA, BUS[i].UM, BUS[i].UA, BUS[i].VSPEC, BUS[i].BC,
              LOAD[i].PC, LOAD[i].QC, GEN[i].PG, 0};
    for (int u = GEN[i].LIST; u != 0; u = GENUNIT[u].NEXT) ++b.units;
    v.push_back(b);
  }
  return v;
}

void expect_same(const std::vector<BusView>& a, const std::vector<BusView>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE("bus " + a[k].name);
    EXPECT_EQ(a[k].name, b[k].name);
    EXPECT_EQ(a[k].type, b[k].type);
    EXPECT_EQ(a[k].area, b[k].area);
    EXPECT_EQ(a[k].units, b[k].units);
    for (auto [x, y] : {std::pair{a[k].um, b[k].um}, {a[k].ua, b[k].ua}, {a[k].vspec, b[k].vspec},
                        {a[k].bc, b[k].bc}, {a[k].pl, b[k].pl}, {a[k].ql, b[k].ql}, {a[k].pg, b[k].pg}})
      EXPECT_DOUBLE_EQ(x, y);
  }
}

class ScriptCards : public ScriptTest {
 protected:
  int open_deck(const std::string& name, bool with_added) {
    const auto f = temp_dir() / name;
    spill(f, joined(deck(with_added)));
    return exec("OPEN " + f.string()).status;
  }
};

TEST_F(ScriptCards, DbarBlockAddsBusesAsTheCaseReaderDoes) {
  ASSERT_EQ(open_deck("full.pwf", true), 0) << [] { std::string s; for (auto& l : lines()) s += l + "\n"; return s; }();
  const std::vector<BusView> from_file = bus_views();
  ASSERT_EQ(from_file.size(), 4u);

  ASSERT_EQ(open_deck("base.pwf", false), 0);
  ui::MSGWIN_CLEAR();
  // The first card's number is written left-justified and column 5 holds a
  // stray letter: the card is put back into its layout before the parser.
  std::string first = kAddedBuses[0];
  first.replace(0, 5, "30  x");
  const int status = run_script(joined({"DBAR", "( added buses", first, kAddedBuses[1], "9999", "END"}));
  EXPECT_EQ(status, script_status::STOP);
  expect_same(bus_views(), from_file);
}

TEST_F(ScriptCards, ModifyCardsSendTheirFieldsToTheBusGenAndLoadCommands) {
  const int b2 = bus_index(2), b3 = bus_index(3), b4 = bus_index(4);
  struct Case {
    const char* what;
    std::string card;
    int status;
  };
  // Bus 4 holds three units, bus 3 one load unit of 30 MW.
  const Case cases[] = {
      {"voltage without a point is in thousandths", card({{1, "   4"}, {6, "M"}, {23, "1030"}}), 0},
      {"angle and active generation", card({{1, "   4"}, {6, "m"}, {27, "12."}, {31, "45."}}), 0},
      {"load and shunt", card({{1, "   3"}, {6, "2"}, {56, "80."}, {61, "25."}, {66, "-20."}}), 0},
      {"reactive limits change nothing", card({{1, "   2"}, {6, "M"}, {36, "10."}, {41, "-5."}, {46, "5."}}), 0},
      {"nothing after column 22", card({{1, "   2"}, {6, "M"}, {10, "New name"}}), 0},
      {"unknown operation code", card({{1, "   2"}, {6, "X"}, {27, "50."}}), 0},
      {"bus not in the case", card({{1, "  77"}, {6, "M"}, {27, "5."}}), script_status::BUS_NOT_FOUND},
  };
  EXPECT_EQ(exec("DBAR", 1).status, 0);
  int line = 2;
  for (const Case& c : cases) EXPECT_EQ(exec(c.card, line++).status, c.status) << c.what;
  EXPECT_EQ(exec("9999", line++).status, 0);
  EXPECT_EQ(SCRIPT_BLOCK_STATE, script_block::NONE);

  for (int u = GEN[b4].LIST; u != 0; u = GENUNIT[u].NEXT) EXPECT_DOUBLE_EQ(GENUNIT[u].VSET, 1.03);
  EXPECT_NEAR(BUS[b4].UA, 12.0 * 3.14159265358979 / 180.0, 1e-12);
  EXPECT_NEAR(GEN[b4].PG, 0.45, 1e-9);
  EXPECT_NEAR(load_unit_mw(3, "1"), 80.0, 1e-9);
  EXPECT_NEAR(LOADUNIT[LOADUNIT_FIND(EXTNUM{3, 0}, FText<2>("1"))].QL * 100.0, 25.0, 1e-9);
  EXPECT_NEAR(BUS[b3].BC, -0.2, 1e-12);
  EXPECT_EQ(BUS[b2].NAME.trimmed(), "BUS 2");
  EXPECT_DOUBLE_EQ(BUS[b2].UA, 0.0);
}

TEST_F(ScriptCards, DeleteCardRemovesTheBus) {
  EXPECT_EQ(exec("DBAR", 1).status, 0);
  EXPECT_EQ(exec(card({{1, "   3"}, {6, "E"}}), 2).status, 0);
  EXPECT_EQ(exec("9999", 3).status, 0);
  EXPECT_TRUE(IS_TRUE(BUS[bus_index(3)].DELETED));
  EXPECT_TRUE(saw("Warning(Bus): Bus      3    removed."));
}

TEST_F(ScriptCards, DamagedThirdCardStopsAtItsLineAndTheTwoCardsBeforeItStay) {
  const std::string add = card({{1, "  50"}, {10, "New"}, {23, "1000"}, {56, "10."}, {71, " 1"}});
  const std::string angle = card({{1, "   2"}, {6, "M"}, {27, "30."}});
  struct Case {
    const char* what;
    std::string bad;
    std::string message;
  };
  const Case cases[] = {
      {"bus number not a number", card({{1, "  6O"}, {10, "Bad"}}), "Error(Script): Cannot read line    5"},
      {"voltage field of an add card", card({{1, "  60"}, {10, "Bad"}, {23, "1o00"}}),
       "Error(File): Error reading line      5 .Check file."},
      {"modify field not a number", card({{1, "   2"}, {6, "M"}, {31, "4x."}}), "Error(Script): Cannot read line    5"},
      {"blank line", "", "Error(Script): Cannot read line    5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build_small_case();
    SCRIPT_STATE_RESET();
    ui::MSGWIN_CLEAR();
    const int buses = BUS_COUNT();
    const double load2 = LOAD[bus_index(2)].PC;
    const int status = run_script(joined({"BUS 2 V=1.01", "DBAR", add, angle, c.bad, "9999", "END"}));
    // A card the bus card parser cannot read is named by the parser and the
    // script goes on, a failed run; one the block cannot read stops it there.
    const bool parser = c.message.starts_with("Error(File)");
    EXPECT_EQ(status, parser ? script_status::STOP : status::READ_ERROR);
    EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
    EXPECT_TRUE(saw(c.message));
    EXPECT_FALSE(saw("restored"));
    // A stopped block stays open until the next run starts.
    EXPECT_EQ(SCRIPT_BLOCK_STATE, parser ? script_block::NONE : script_block::DBAR);
    // The add card (bus 50 "New", 1000 -> 1.000 pu) and the angle card
    // (30 degrees) stay applied, as does the line before the block.
    EXPECT_EQ(BUS_COUNT(), buses + 1);
    const int b50 = bus_index(50);
    ASSERT_NE(b50, 0);
    EXPECT_EQ(BUS[b50].NAME.trimmed(), "New");
    EXPECT_NEAR(BUS[b50].VSPEC, 1.0, 1e-12);
    const int b2 = bus_index(2);
    EXPECT_NEAR(BUS[b2].UA, 0.52359877559829887, 1e-12);
    EXPECT_DOUBLE_EQ(BUS[b2].UM, 1.01);
    EXPECT_DOUBLE_EQ(LOAD[b2].PC, load2);
    EXPECT_EQ(BRANCH_COUNT, 4);
  }
}

TEST_F(ScriptCards, AnaLinesCarryOneCard) {
  EXPECT_EQ(exec("ANA DBAR=" + card({{1, "  50"}, {10, "New bus"}, {23, "1000"}})).status, 0);
  EXPECT_EQ(BUS[bus_index(50)].NAME.trimmed(), "New bus");
  EXPECT_NEAR(BUS[bus_index(50)].VSPEC, 1.0, 1e-12);
  EXPECT_EQ(exec("ana dbar=" + card({{1, "  51"}, {10, "Lower case"}})).status, 0);
  EXPECT_NE(bus_index(51), 0);
  EXPECT_EQ(exec("ANA DCBA=   1", 7).status, 0);
  EXPECT_TRUE(saw("Error(Script): Anarede command not recognized at line    7"));
  // The line number has four columns: 9999 still fits, a wider number fills
  // them with asterisks.
  for (const auto& [line, shown] : {std::pair{9999, "9999"}, std::pair{10000, "****"}, std::pair{123456, "****"}}) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(exec("ANA DCBA=   1", line).status, 0) << line;
    EXPECT_EQ(lines(), std::vector<std::string>{std::string("Error(Script): Anarede command not recognized at line ") + shown})
        << line;
  }
  EXPECT_EQ(exec("ANA D1AR=  52").status, script_status::UNRECOGNIZED_OPERATION);
  EXPECT_EQ(exec("ANA").status, status::READ_ERROR);
  // The parser names a card it cannot read; the line's status is 0.
  EXPECT_EQ(exec("ANA DBAR=  5X", 9).status, 0);
  EXPECT_TRUE(saw("Error(File): Error reading line      9 .Check file."));
}

TEST_F(ScriptCards, EndLineClosesTheBlockAndCommentsAreSkipped) {
  EXPECT_EQ(exec("DBAR").status, 0);
  EXPECT_EQ(exec("(   2 M        NEWTON").status, 0);
  EXPECT_EQ(exec("  99999 more words").status, 0);
  EXPECT_EQ(SCRIPT_BLOCK_STATE, script_block::NONE);
  EXPECT_EQ(exec("BUS 2 V=1.02").status, 0);
  EXPECT_DOUBLE_EQ(BUS[bus_index(2)].UM, 1.02);
  // "!" is a comment outside a block only.
  EXPECT_EQ(exec("DBAR").status, 0);
  EXPECT_EQ(exec("! not a card").status, status::READ_ERROR);
}

// ---------------------------------------------------------------- every card block against the file

// The tables a card block may change, one text line per element with every
// number in full precision, so that a difference shows as a line.
std::vector<std::string> case_state() {
  std::vector<std::string> v;
  char buf[512];
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const auto& b = BUS[i];
    std::snprintf(buf, sizeof buf, "bus %d '%s' type %d area %d um %.17g ua %.17g vspec %.17g bc %.17g pl %.17g "
                  "ql %.17g pg %.17g peq %.17g qeq %.17g beq %.17g", b.NUM.main, b.NAME.trimmed().c_str(), b.TB, b.AREA,
                  b.UM, b.UA, b.VSPEC, b.BC, LOAD[i].PC, LOAD[i].QC, GEN[i].PG, LOAD[i].PEQ, LOAD[i].QEQ, LOAD[i].BEQ);
    v.push_back(buf);
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    std::snprintf(buf, sizeof buf, "branch %d-%d '%s' kind %d g %.17g b %.17g bsh %.17g tap %.17g %.17g %.17g def %.17g "
                  "bc %d side %d brk %d %d ratings %.17g %.17g shunts %.17g %.17g %d %d ends %.17g %.17g %.17g %.17g",
                  r.FROMBUS.main, r.TOBUS.main, r.CKT.trimmed().c_str(), r.KIND, r.G, r.B, r.BSH, r.TAP, r.TAPMIN,
                  r.TAPMAX, r.DEF, r.BC.main, r.SIDE, IS_TRUE(r.BRKF), IS_TRUE(r.BRKT), r.NORMAL, r.OVERL, r.BSHTFR,
                  r.BSHTTO, IS_TRUE(r.SHTFST), IS_TRUE(r.SHTTST), r.GFROM, r.BFROM, r.GTO, r.BTO);
    v.push_back(buf);
  }
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    const LOADUNIT_REC& l = LOADUNIT[u];
    std::snprintf(buf, sizeof buf, "load %d '%s' pl %.17g ql %.17g model %.17g %.17g %.17g %.17g on %d", l.BUS.main,
                  l.ID.trimmed().c_str(), l.PL, l.QL, l.FIP, l.FZP, l.FIQ, l.FZQ, IS_TRUE(l.STATUS));
    v.push_back(buf);
  }
  LOGICAL tap = L_FALSE, tdscr = L_FALSE, shunt = L_FALSE, inchg = L_FALSE, shift = L_FALSE;
  RUN_OPTIONS_GET(tap, tdscr, shunt, inchg, shift);
  v.push_back("tap control " + std::to_string(IS_TRUE(tap)));
  return v;
}

// Buses 10 to 40 with lines between them; bus 30 holds its load at its
// load-definition voltage (columns 73-76), which a script's DCAR card takes
// as the present voltage.
const std::map<std::string, std::vector<std::string>> kBaseSections = {
    {"DBAR",
     {card({{1, "  10"}, {8, "2"}, {10, "Swing"}, {23, "1050"}, {71, " 1"}}),
      card({{1, "  20"}, {8, "1"}, {10, "Gen"}, {23, "1020"}, {31, "80."}, {41, "-30."}, {46, "50."}, {56, "20."},
            {61, "5."}, {71, " 1"}}),
      card({{1, "  30"}, {10, "Load"}, {23, "990"}, {56, "100."}, {61, "30."}, {71, " 1"}, {73, "990"}}),
      card({{1, "  40"}, {10, "Far"}, {23, "1000"}, {56, "10."}, {61, "2."}, {71, " 2"}})}},
    {"DLIN",
     {card({{1, "  10"}, {9, "  20"}, {13, " 1"}, {18, "1."}, {24, "5."}}),
      card({{1, "  20"}, {9, "  30"}, {13, " 1"}, {18, "2."}, {24, "10."}, {30, "4."}}),
      card({{1, "  30"}, {9, "  40"}, {13, " 1"}, {24, "8."}})}},
};

std::string section_deck(const std::map<std::string, std::vector<std::string>>& sections) {
  std::vector<std::string> d = {"TITU", "Card block comparison"};
  for (const char* kind : {"DOPC", "DBAR", "DLIN", "DSHL", "DCAR", "DINJ"}) {
    const auto it = sections.find(kind);
    if (it == sections.end()) continue;
    d.push_back(kind);
    d.insert(d.end(), it->second.begin(), it->second.end());
    d.push_back("9999");
  }
  d.push_back("FIM");
  return joined(d);
}

// The bus block has its own comparison above: a new bus needs lines that the
// base case cannot read before the bus exists.
TEST_F(ScriptCards, EveryCardBlockChangesTheTablesAsTheSameRecordsReadFromAFile) {
  struct Case {
    const char* block;
    std::vector<std::string> cards;  // as written in the script
    std::vector<std::string> file;   // the same records as a file holds them
  };
  const std::string parallel = card({{1, "  20"}, {9, "  30"}, {13, " 2"}, {18, "1.5"}, {24, "125"}, {30, "3.2"},
                                     {61, " 120"}, {65, " 150"}});
  const std::string transformer = card({{1, "  40"}, {9, "  10"}, {13, " 1"}, {24, "8."}, {36, "1.02"}, {41, ".95"},
                                        {46, "1.05"}, {56, "  -10"}, {69, "16"}});
  const std::string opened = card({{1, "  10"}, {9, "  30"}, {13, " 3"}, {15, "D"}, {24, "7."}});
  const Case cases[] = {
      // Numbers written left-justified and a stray letter in skipped column
      // 17 reach the parser in the layout's form.
      {"DLIN",
       {"20      30  2 " + parallel.substr(14), transformer.substr(0, 16) + "x" + transformer.substr(17), opened},
       {parallel, transformer, opened}},
      // Named from the other end of the branch: the parser turns it round.
      {"DSHL", {card({{1, "  30"}, {9, "  20"}, {13, " 1"}, {16, "-15.5"}, {22, "10."}})},
       {card({{1, "  30"}, {9, "  20"}, {13, " 1"}, {16, "-15.5"}, {22, "10."}})}},
      {"DCAR", {card({{1, "BARR"}, {6, "  30"}, {49, " 40"}, {53, " 60"}, {57, " 30"}, {61, " 70"}, {75, "cut"}})},
       {card({{1, "BARR"}, {6, "  30"}, {49, " 40"}, {53, " 60"}, {57, " 30"}, {61, " 70"}})}},
      {"DINJ", {card({{1, "  40"}, {8, "  12.5"}, {15, "   -3."}, {22, "    5."}, {36, "cut"}})},
       {card({{1, "  40"}, {8, "  12.5"}, {15, "   -3."}, {22, "    5."}})}},
      {"DOPC", {"CTAP L"}, {"CTAP L"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    auto with_records = kBaseSections;
    auto& section = with_records[c.block];
    section.insert(section.end(), c.file.begin(), c.file.end());
    const auto full = temp_dir() / "cards_full.pwf";
    const auto base = temp_dir() / "cards_base.pwf";
    spill(full, section_deck(with_records));
    spill(base, section_deck(kBaseSections));

    RUN_OPTIONS_SET(L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE);
    ASSERT_EQ(exec("OPEN " + full.string()).status, 0) << [] { std::string s; for (auto& l : lines()) s += l + "\n"; return s; }();
    const std::vector<std::string> from_file = case_state();
    RUN_OPTIONS_SET(L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE);
    ASSERT_EQ(exec("OPEN " + base.string()).status, 0);
    EXPECT_NE(case_state(), from_file) << "the records change nothing";

    std::vector<std::string> script = {c.block};
    script.insert(script.end(), c.cards.begin(), c.cards.end());
    script.insert(script.end(), {"9999", "END"});
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(run_script(joined(script)), script_status::STOP);
    EXPECT_EQ(case_state(), from_file);
  }
}

TEST_F(ScriptCards, BranchModifyAndDeleteCardsBecomeBranchLines) {
  auto impedance = [](int k) {
    const double g = BRANCH[k].G, b = BRANCH[k].B, y2 = g * g + b * b;
    return std::pair{g / y2, -b / y2};
  };
  EXPECT_EQ(exec("DLIN", 1).status, 0);
  // Named from its to end.
  EXPECT_EQ(exec(card({{1, "   3"}, {6, "E"}, {9, "   2"}, {13, " 1"}}), 2).status, 0);
  // State, resistance 150 (two implied decimals: 1.50 %), reactance 15 %,
  // charging 2 Mvar: two BRANCH lines.
  EXPECT_EQ(exec(card({{1, "   1"}, {6, "M"}, {9, "   2"}, {15, "D"}, {18, "150"}, {24, "15."}, {30, "2."}}), 3).status,
            0);
  // Controlled bus on the to side, tap limits, ratings.
  EXPECT_EQ(exec(card({{1, "   1"}, {6, "m"}, {9, "   3"}, {13, " 1"}, {41, ".92"}, {46, "1.08"}, {56, "   -3"},
                       {61, " 250"}, {65, " 300"}}), 4).status, 0);
  EXPECT_EQ(exec(card({{1, "   7"}, {6, "M"}, {9, "   3"}, {24, "5."}}), 5).status, 0);
  EXPECT_TRUE(saw("Error(Script): Branch not found at line    5"));
  EXPECT_EQ(exec(card({{1, "   3"}, {6, "X"}, {9, "   4"}, {24, "50."}}), 6).status, 0);
  EXPECT_EQ(exec("9999", 7).status, 0);
  EXPECT_EQ(SCRIPT_BLOCK_STATE, script_block::NONE);

  EXPECT_EQ(BRANCH_FIND_BY_INDICES(bus_index(2), bus_index(3), FText<2>("1")), 0);
  const int b12 = BRANCH_FIND_BY_INDICES(bus_index(1), bus_index(2), FText<2>("1"));
  const int b13 = BRANCH_FIND_BY_INDICES(bus_index(1), bus_index(3), FText<2>("1"));
  const int b34 = BRANCH_FIND_BY_INDICES(bus_index(3), bus_index(4), FText<2>("1"));
  ASSERT_TRUE(b12 != 0 && b13 != 0 && b34 != 0);
  EXPECT_NEAR(impedance(b34).second, 0.08, 1e-12);
  EXPECT_FALSE(IS_TRUE(BRANCH[b12].BRKF));
  EXPECT_FALSE(IS_TRUE(BRANCH[b12].BRKT));
  EXPECT_NEAR(impedance(b12).first, 0.015, 1e-12);
  EXPECT_NEAR(impedance(b12).second, 0.15, 1e-12);
  EXPECT_NEAR(BRANCH[b12].BSH, 0.02, 1e-12);
  EXPECT_EQ(BRANCH[b13].BC.main, 3);
  EXPECT_EQ(BRANCH[b13].SIDE, 2);
  EXPECT_DOUBLE_EQ(BRANCH[b13].NORMAL, 250.0);
  EXPECT_DOUBLE_EQ(BRANCH[b13].OVERL, 300.0);
  double tap = BRANCH[b13].TAP, tmin = BRANCH[b13].TAPMIN, tmax = BRANCH[b13].TAPMAX;
  TAP_TO_INTERNAL(tap, tmin, tmax);
  EXPECT_NEAR(tmin, 0.92, 1e-12);
  EXPECT_NEAR(tmax, 1.08, 1e-12);
}

// A blank circuit on a branch card: a card that adds a branch makes circuit
// "0", as the case reader does; a modify card means that branch where the
// case has one, else circuit 1; a delete card names the circuit as read, so
// it finds no circuit 1 by a blank. A rating is taken as written, a decimal
// point allowed.
TEST_F(ScriptCards, BlankCircuitsAndRatingsOfBranchCards) {
  const int b12 = BRANCH_FIND_BY_INDICES(bus_index(1), bus_index(2), FText<2>("1"));
  ASSERT_NE(b12, 0);
  EXPECT_EQ(exec("DLIN", 1).status, 0);
  EXPECT_EQ(exec(card({{1, "   2"}, {9, "   4"}, {24, "5."}}), 2).status, 0);
  const int b24 = BRANCH_FIND_BY_INDICES(bus_index(2), bus_index(4), ANA_ID2(0));
  ASSERT_NE(b24, 0);
  EXPECT_EQ(exec(card({{1, "   2"}, {6, "M"}, {9, "   4"}, {61, "99.5"}}), 3).status, 0);
  EXPECT_DOUBLE_EQ(BRANCH[b24].NORMAL, 99.5);
  EXPECT_EQ(exec(card({{1, "   1"}, {6, "M"}, {9, "   2"}, {65, " 120"}}), 4).status, 0);
  EXPECT_DOUBLE_EQ(BRANCH[b12].OVERL, 120.0);
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(exec(card({{1, "   1"}, {6, "E"}, {9, "   2"}}), 5).status, 0);
  EXPECT_TRUE(saw("Error(Script): Branch not found at line    5"));
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(bus_index(1), bus_index(2), FText<2>("1")), b12);
  EXPECT_EQ(exec(card({{1, "   4"}, {6, "E"}, {9, "   2"}}), 6).status, 0);
  EXPECT_EQ(exec("9999", 7).status, 0);
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(bus_index(2), bus_index(4), ANA_ID2(0)), 0);
}

// The branch line a modify card sends: after the 20 columns of "BRANCH",
// the buses and the circuit, each entry starts with one blank and the
// keyword left-justified in six columns.
TEST_F(ScriptCards, BranchModifyEntriesHoldTheKeywordLeftJustified) {
  struct Case {
    int column;
    const char* field;
    const char* keyword;  // columns 21-28 of the line
  };
  const Case cases[] = {
      {18, "150", " R      "},
      {24, "15.", " X      "},
      {30, "2.", " BSH    "},
      {65, " 300", " OVERL  "},
  };
  EXPECT_EQ(exec("DLIN", 1).status, 0);
  int line = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    SCRPT = "";
    EXPECT_EQ(exec(card({{1, "   1"}, {6, "M"}, {9, "   2"}, {13, " 1"}, {c.column, c.field}}), line++).status, 0);
    const std::string sent(SCRPT.view());
    EXPECT_EQ(sent.substr(0, 20), "BRANCH     1    2  1") << sent;
    EXPECT_EQ(sent.substr(20, 8), c.keyword) << sent;
  }
  EXPECT_EQ(exec("9999", line).status, 0);
}

TEST_F(ScriptCards, LineEndShuntCardsFollowTheBranchOrientation) {
  const int b12 = BRANCH_FIND_BY_INDICES(bus_index(1), bus_index(2), FText<2>("1"));
  EXPECT_EQ(exec("DSHL", 1).status, 0);
  // Named 2-1: its from-end field is the stored branch's to end.
  EXPECT_EQ(exec(card({{1, "   2"}, {6, "M"}, {9, "   1"}, {16, " -20."}}), 2).status, 0);
  EXPECT_NEAR(BRANCH[b12].BSHTTO, -0.2, 1e-12);
  EXPECT_TRUE(IS_TRUE(BRANCH[b12].SHTTST));
  EXPECT_DOUBLE_EQ(BRANCH[b12].BSHTFR, 0.0);
  EXPECT_FALSE(IS_TRUE(BRANCH[b12].SHTFST));
  // A six-column value with its sign, at the branch's own from end.
  EXPECT_EQ(exec(card({{1, "   1"}, {6, "M"}, {9, "   2"}, {13, " 1"}, {16, "-123.4"}}), 3).status, 0);
  EXPECT_NEAR(BRANCH[b12].BSHTFR, -1.234, 1e-12);
  EXPECT_NEAR(BRANCH[b12].BSHTTO, -0.2, 1e-12);
  EXPECT_EQ(exec(card({{1, "   2"}, {6, "E"}, {9, "   1"}, {13, " 1"}}), 4).status, 0);
  EXPECT_EQ(exec("9999", 5).status, 0);
  EXPECT_DOUBLE_EQ(BRANCH[b12].BSHTFR, 0.0);
  EXPECT_DOUBLE_EQ(BRANCH[b12].BSHTTO, 0.0);
  EXPECT_FALSE(IS_TRUE(BRANCH[b12].SHTFST) || IS_TRUE(BRANCH[b12].SHTTST));
}

// The third card of a block cannot be read: the case is what the block would
// leave had it ended before that card. A card the block cannot read stops the
// script there; one its parser cannot read is named by the parser and the
// script goes on, but the run has failed.
TEST_F(ScriptCards, DamagedThirdCardOfAnyBlockStopsAndTheCardsBeforeItStay) {
  struct Case {
    const char* block;
    std::string first, second;  // change the case before the damaged card
    std::string bad;
    const char* message;
  };
  const std::string line_change = card({{1, "   1"}, {6, "M"}, {9, "   2"}, {24, "30."}});
  const std::string second_line = card({{1, "   2"}, {6, "M"}, {9, "   3"}, {24, "40."}});
  const Case cases[] = {
      {"DLIN", line_change, second_line, card({{1, "   1"}, {9, "  4x"}}), "Error(Script): Cannot read line    5"},
      {"DLIN", line_change, second_line, card({{1, "   1"}, {9, "   4"}, {13, " 2"}, {24, "1y."}}),
       "Error(File): Error reading line      5 .Check file."},
      {"DLIN", line_change, second_line, card({{1, "   1"}, {6, "M"}, {9, "   2"}, {30, "2z"}}),
       "Error(Script): Cannot read line    5"},
      {"DSHL", card({{1, "   1"}, {6, "M"}, {9, "   2"}, {16, "10."}}),
       card({{1, "   3"}, {6, "M"}, {9, "   4"}, {22, "5."}}), card({{1, "   2"}, {6, "M"}, {9, "   3"}, {22, "1x0"}}),
       "Error(Script): Cannot read line    5"},
      {"DINJ", card({{1, "   2"}, {8, "   10."}}), card({{1, "   3"}, {8, "    4."}}), card({{1, "   3"}, {8, "  1o.5"}}),
       "Error(File): Error reading line      5 .Check file."},
      {"DCAR", card({{1, "BARR"}, {6, "   2"}, {49, "100"}, {57, "100"}}),
       card({{1, "BARR"}, {6, "   3"}, {49, "100"}, {57, "100"}}), card({{1, "BARR"}, {6, "  3q"}}),
       "Error(File): Error reading line      5 .Check file."},
      {"DOPC", "CTAP D", "CTAP L", "", "Error(Script): Cannot read line    5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " " + c.bad);
    // The block ended after its first two cards.
    build_small_case();
    SCRIPT_STATE_RESET();
    RUN_OPTIONS_SET(L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE);
    const std::vector<std::string> before = case_state();
    ASSERT_EQ(run_script(joined({c.block, c.first, c.second, "9999", "END"})), script_status::STOP);
    const std::vector<std::string> two_cards = case_state();
    EXPECT_NE(two_cards, before) << "the first two cards change nothing";

    build_small_case();
    SCRIPT_STATE_RESET();
    RUN_OPTIONS_SET(L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE);
    ui::MSGWIN_CLEAR();
    const bool parser = std::string_view(c.message).starts_with("Error(File)");
    EXPECT_EQ(run_script(joined({c.block, c.first, "( a comment", c.second, c.bad, "9999", "END"})),
              parser ? script_status::STOP : status::READ_ERROR);
    EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
    EXPECT_TRUE(saw(c.message));
    EXPECT_FALSE(saw("restored"));
    EXPECT_EQ(case_state(), two_cards);
  }
}

// ---------------------------------------------------------------- DC-link blocks

// One DC link 70-80: DC buses 10 (+, 500 kV) and 20 (+, 495 kV) with the
// neutrals 30 and 40, converter 1 rectifier and 2 inverter, power control at
// the inverter.
std::vector<std::string> dc_deck(const std::map<std::string, std::string>& replaced) {
  std::vector<std::string> d = {
      "TITU", "DC link cards", "DBAR", card({{1, "  70"}, {8, "2"}, {10, "Sending"}, {23, "1000"}}),
      card({{1, "  80"}, {8, "1"}, {10, "Receiving"}, {23, "1000"}, {31, "100."}, {56, "900."}}),
      card({{1, "  90"}, {10, "Between"}, {23, "1000"}}), "9999", "DLIN",
      card({{1, "  70"}, {9, "  90"}, {13, " 1"}, {24, "5."}}), card({{1, "  90"}, {9, "  80"}, {13, " 1"}, {24, "5."}}),
      "9999", "DELO", card({{1, "   1"}, {8, "500."}, {14, "1000."}}), "9999", "DCBA"};
  const std::map<std::string, std::vector<std::string>> sections = {
      {"DCBA",
       {card({{1, "  10"}, {9, "+"}, {23, "500."}, {71, "   1"}}), card({{1, "  20"}, {8, "1"}, {9, "+"}, {23, "495."}, {71, "   1"}}),
        card({{1, "  30"}, {9, "0"}, {66, "4."}, {71, "   1"}}), card({{1, "  40"}, {9, "0"}, {66, "6."}, {71, "   1"}})}},
      {"DCLI", {card({{1, "  10"}, {9, "  20"}, {18, "10."}, {61, "1000"}})}},
      {"DCNV",
       {card({{1, "   1"}, {8, "  70"}, {13, "  10"}, {18, "  30"}, {23, "R"}, {25, "1"}, {27, "2000."}, {33, "15."},
              {39, "250."}, {45, "600."}, {69, "60"}}),
        card({{1, "   2"}, {8, "  80"}, {13, "  20"}, {18, "  40"}, {23, "i"}, {25, "1"}, {27, "2000."}, {33, "18."},
              {39, "250."}, {45, "500."}, {69, "60"}})}},
      {"DCCV",
       {card({{1, "   1"}, {10, "P"}, {12, "1000."}, {30, "15."}, {36, "5."}, {42, "20."}, {48, ".9"}, {54, "1.1"},
              {63, ".5"}}),
        card({{1, "   2"}, {10, "p"}, {12, "990."}, {30, "18."}, {36, "15."}, {42, "25."}, {48, ".95"}, {54, "1.05"},
              {63, ".6"}})}},
  };
  d.pop_back();
  for (const char* kind : {"DCBA", "DCLI", "DCNV", "DCCV"}) {
    d.push_back(kind);
    for (const std::string& r : sections.at(kind)) {
      const auto it = replaced.find(r.substr(0, 4) + kind);
      d.push_back(it == replaced.end() ? r : it->second);
    }
    d.push_back("9999");
  }
  d.push_back("FIM");
  return d;
}

class ScriptDcCards : public ScriptCards {
 protected:
  void open_dc(const std::map<std::string, std::string>& replaced) {
    const auto f = temp_dir() / "dc_cards.pwf";
    spill(f, joined(dc_deck(replaced)));
    ASSERT_EQ(exec("OPEN " + f.string()).status, 0) << [] { std::string s; for (auto& l : lines()) s += l + "\n"; return s; }();
    ASSERT_EQ(P1.count(), 1);
  }
};

// Every field of two poles, exactly.
void expect_same_pole(const DCPOLE_REC& a, const DCPOLE_REC& b) {
  using D = double DCPOLE_REC::*;
  using I = std::int32_t DCPOLE_REC::*;
#define KV_FIELD(f) {#f, &DCPOLE_REC::f}
  const std::pair<const char*, D> reals[] = {
      KV_FIELD(RLINE),   KV_FIELD(RGROUND), KV_FIELD(RCR),     KV_FIELD(XCR),     KV_FIELD(RCI),      KV_FIELD(XCI),
      KV_FIELD(VBASER),  KV_FIELD(VBASEI),  KV_FIELD(PBASER),  KV_FIELD(PBASEI),  KV_FIELD(VDR),      KV_FIELD(VDI),
      KV_FIELD(IDC),     KV_FIELD(IBASER),  KV_FIELD(IBASEI),  KV_FIELD(VD),      KV_FIELD(ID),       KV_FIELD(PD),
      KV_FIELD(IMAX),    KV_FIELD(ALFAS),   KV_FIELD(ALFA),    KV_FIELD(ALFAMIN), KV_FIELD(ALFAMAX),  KV_FIELD(GAMAS),
      KV_FIELD(GAMA),    KV_FIELD(GAMAMIN), KV_FIELD(GAMAMAX), KV_FIELD(TAPR),    KV_FIELD(TAPMINR),  KV_FIELD(TAPRMAXR),
      KV_FIELD(TAPI),    KV_FIELD(TAPMINI), KV_FIELD(TAPRMAXI), KV_FIELD(VCCMIN), KV_FIELD(IMARG),    KV_FIELD(FREQR),
      KV_FIELD(FREQI),   KV_FIELD(XRCCC),   KV_FIELD(XICCC),   KV_FIELD(RCOMR),   KV_FIELD(RCOMI),    KV_FIELD(VDOR),
      KV_FIELD(VDOI),    KV_FIELD(PREC),    KV_FIELD(QREC),    KV_FIELD(PINV),    KV_FIELD(QINV),     KV_FIELD(PREC0),
      KV_FIELD(QREC0),   KV_FIELD(PINV0),   KV_FIELD(QINV0),   KV_FIELD(MUR),     KV_FIELD(MUI),      KV_FIELD(RCOMP),
      KV_FIELD(DCVMIN),  KV_FIELD(CCCACC),  KV_FIELD(TRR),     KV_FIELD(TRI),     KV_FIELD(STPR),     KV_FIELD(STPI),
      KV_FIELD(ICR),     KV_FIELD(IFR),     KV_FIELD(ITR),     KV_FIELD(ICI),     KV_FIELD(IFI),      KV_FIELD(ITI)};
  const std::pair<const char*, I> ints[] = {KV_FIELD(AREANUM), KV_FIELD(ZONENUM), KV_FIELD(MODE), KV_FIELD(NCONV),
                                            KV_FIELD(CCCITMX)};
#undef KV_FIELD
  char text[64];
  for (const auto& [name, f] : reals) {
    std::snprintf(text, sizeof text, "%.17g vs %.17g", a.*f, b.*f);
    EXPECT_EQ(a.*f, b.*f) << name << ": " << text;
  }
  for (const auto& [name, f] : ints) EXPECT_EQ(a.*f, b.*f) << name;
  EXPECT_TRUE(a.RECBUS == b.RECBUS);
  EXPECT_TRUE(a.INVBUS == b.INVBUS);
  for (const auto& [x, y] : {std::pair{a.POLE.view(), b.POLE.view()}, {a.IDR.view(), b.IDR.view()},
                             {a.IDI.view(), b.IDI.view()}})
    EXPECT_EQ(x, y);
  EXPECT_EQ(a.METER.view(), b.METER.view());
}

TEST_F(ScriptDcCards, ModifyCardsChangeThePoleAsTheSameRecordsReadFromAFile) {
  using F = double DCPOLE_REC::*;
  struct Hand {
    const char* name;
    F field;
    double value;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> cards;  // block keyword and modify card
    std::map<std::string, std::string> file;                 // the records as the file then holds them
    std::vector<Hand> hand;                                  // pole values worked out by hand
    int mode, bridges;
    double margin = 0.0;  // the card's current margin: the file's records carry none into the pole
  };
  // The base deck: power order 990 MW at the inverter, DC voltage 495 kV,
  // DC voltage base 250 kV, 100 MVA: VD 1.98, PD 9.9, ID 2000 A = 5 pu.
  const double deg = 3.14159265358979323846 / 180.0;
  const std::string inverter_control = card({{1, "   2"}, {10, "p"}, {12, "950."}, {30, "18."}, {36, "17."},
                                             {42, "27."}, {48, ".92"}, {54, "1.08"}, {63, ".55"}});
  const std::string rectifier_control = card({{1, "   1"}, {10, "P"}, {12, "1000."}, {30, "16."}, {36, "6."},
                                              {42, "21."}, {48, ".85"}, {54, "1.15"}, {63, ".5"}});
  const std::string rectifier_order = card({{1, "   1"}, {10, "P"}, {12, "800."}, {30, "15."}, {36, "5."},
                                            {42, "20."}, {48, ".9"}, {54, "1.1"}, {63, ".5"}});
  const std::string rectifier_angle = card({{1, "   1"}, {10, "P"}, {12, "1000."}, {30, "-2."}, {36, "5."},
                                            {42, "20."}, {48, ".9"}, {54, "1.1"}, {63, ".5"}});
  const std::string rectifier_current = card({{1, "   1"}, {10, "C"}, {12, "1000."}, {30, "15."}, {36, "5."},
                                              {42, "20."}, {48, ".9"}, {54, "1.1"}, {63, ".5"}});
  const std::string inverter_current = card({{1, "   2"}, {10, "c"}, {12, "990."}, {30, "18."}, {36, "15."},
                                             {42, "25."}, {48, ".95"}, {54, "1.05"}, {63, ".6"}});
  const std::string inverter_margin = card({{1, "   2"}, {10, "p"}, {12, "990."}, {18, "10."}, {30, "18."},
                                            {36, "15."}, {42, "25."}, {48, ".95"}, {54, "1.05"}, {63, ".6"}});
  const std::string rectifier_bridges = card({{1, "   1"}, {8, "  70"}, {13, "  10"}, {18, "  30"}, {23, "R"},
                                              {25, "2"}, {27, "2000."}, {33, "15."}, {39, "250."}, {45, "600."},
                                              {69, "60"}});
  const std::string inverter_bridges = card({{1, "   2"}, {8, "  80"}, {13, "  20"}, {18, "  40"}, {23, "i"},
                                             {25, "3"}, {27, "2000."}, {33, "18."}, {39, "250."}, {45, "500."},
                                             {69, "60"}});
  const std::string inverter_bus = card({{1, "  20"}, {8, "1"}, {9, "+"}, {23, "490."}, {71, "   1"}});
  const std::string rectifier_bus = card({{1, "  10"}, {9, "+"}, {23, "510."}, {71, "   1"}});
  const std::string neutral_bus = card({{1, "  30"}, {9, "0"}, {23, "100."}, {66, "4."}, {71, "   1"}});
  auto modify = [](std::string c) {
    c[5] = 'M';
    return c;
  };
  const Case cases[] = {
      {"order, angle, limits, taps and minimum voltage at the inverter, which holds the order",
       {{"DCCV", modify(inverter_control)}},
       {{"   2DCCV", inverter_control}},
       {{"PD", &DCPOLE_REC::PD, 9.5},
        {"ID", &DCPOLE_REC::ID, 950.0e3 / 495.0 * 250.0 / 1.0e5},
        {"GAMA", &DCPOLE_REC::GAMA, 18.0 * deg},
        {"GAMAS", &DCPOLE_REC::GAMAS, 18.0 * deg},
        {"GAMAMIN", &DCPOLE_REC::GAMAMIN, 17.0 * deg},
        {"TAPMINI", &DCPOLE_REC::TAPMINI, 1.0 / 1.08},
        {"TAPRMAXI", &DCPOLE_REC::TAPRMAXI, 1.0 / 0.92},
        {"VCCMIN", &DCPOLE_REC::VCCMIN, 0.55 * 1.98}},
       1, 1},
      {"angle, its limits and taps at the rectifier; its power letter keeps the order at the inverter",
       {{"DCCV", modify(rectifier_control)}},
       {{"   1DCCV", rectifier_control}},
       {{"ALFA", &DCPOLE_REC::ALFA, 16.0 * deg},
        {"ALFAS", &DCPOLE_REC::ALFAS, 16.0 * deg},
        {"ALFAMAX", &DCPOLE_REC::ALFAMAX, 21.0 * deg},
        {"TAPMINR", &DCPOLE_REC::TAPMINR, 1.0 / 1.15},
        {"PD", &DCPOLE_REC::PD, 9.9}},
       1, 1},
      {"an order at the end that does not hold it moves nothing",
       {{"DCCV", modify(rectifier_order)}},
       {{"   1DCCV", rectifier_order}},
       {{"PD", &DCPOLE_REC::PD, 9.9}, {"ID", &DCPOLE_REC::ID, 5.0}},
       1, 1},
      {"an angle below the check's bound is raised to it with its copy",
       {{"DCCV", modify(rectifier_angle)}},
       {{"   1DCCV", rectifier_angle}},
       {{"ALFA", &DCPOLE_REC::ALFA, 0.0}, {"ALFAS", &DCPOLE_REC::ALFAS, 0.0}},
       1, 1},
      {"current letters at both ends: current order, the power follows",
       {{"DCCV", modify(rectifier_current)}, {"DCCV", modify(inverter_current)}},
       {{"   1DCCV", rectifier_current}, {"   2DCCV", inverter_current}},
       {{"ID", &DCPOLE_REC::ID, 990.0 * 250.0 / 1.0e5}, {"PD", &DCPOLE_REC::PD, 990.0 * 495.0 / 1000.0 / 100.0}},
       2, 1},
      {"a current letter at one end only keeps power control",
       {{"DCCV", modify(inverter_current)}},
       {{"   2DCCV", inverter_current}},
       {{"PD", &DCPOLE_REC::PD, 9.9}},
       1, 1},
      {"DC voltage at the end holding the order: voltage, current and minimum voltage",
       {{"DCBA", modify(inverter_bus)}},
       {{"  20DCBA", inverter_bus}},
       {{"VD", &DCPOLE_REC::VD, 490.0 / 250.0},
        {"VDI", &DCPOLE_REC::VDI, 490.0 / 250.0},
        {"ID", &DCPOLE_REC::ID, 990.0e3 / 490.0 * 250.0 / 1.0e5},
        {"VCCMIN", &DCPOLE_REC::VCCMIN, 0.6 * 490.0 / 250.0}},
       1, 1},
      {"DC voltage at the other end: only that end's voltage",
       {{"DCBA", modify(rectifier_bus)}},
       {{"  10DCBA", rectifier_bus}},
       {{"VDR", &DCPOLE_REC::VDR, 510.0 / 250.0}, {"VD", &DCPOLE_REC::VD, 1.98}},
       1, 1},
      {"voltage of a neutral DC bus moves nothing",
       {{"DCBA", modify(neutral_bus)}},
       {{"  30DCBA", neutral_bus}},
       {{"VD", &DCPOLE_REC::VD, 1.98}},
       1, 1},
      {"current order, then a DC voltage: the power follows the voltage",
       {{"DCCV", modify(rectifier_current)}, {"DCCV", modify(inverter_current)}, {"DCBA", modify(inverter_bus)}},
       {{"   1DCCV", rectifier_current}, {"   2DCCV", inverter_current}, {"  20DCBA", inverter_bus}},
       {{"PD", &DCPOLE_REC::PD, 990.0 * 490.0 / 1000.0 / 100.0}, {"VD", &DCPOLE_REC::VD, 490.0 / 250.0}},
       2, 1},
      {"bridges of the rectifier converter", {{"DCNV", modify(rectifier_bridges)}},
       {{"   1DCNV", rectifier_bridges}}, {}, 1, 2},
      {"bridges of the inverter converter: the pole keeps the rectifier's", {{"DCNV", modify(inverter_bridges)}},
       {{"   2DCNV", inverter_bridges}}, {}, 1, 1},
      {"current margin", {{"DCCV", modify(inverter_margin)}}, {{"   2DCCV", inverter_margin}}, {}, 1, 1, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_dc(c.file);
    DCPOLE_REC from_file = P1[1];
    EXPECT_EQ(from_file.IMARG, 0.0);
    from_file.IMARG = c.margin;
    open_dc({});
    std::vector<std::string> script;
    for (const auto& [block, text] : c.cards) script.insert(script.end(), {block, text, "9999"});
    script.push_back("END");
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(run_script(joined(script)), script_status::STOP);
    ASSERT_EQ(P1.count(), 1);
    expect_same_pole(P1[1], from_file);
    for (const Hand& h : c.hand) EXPECT_NEAR(P1[1].*(h.field), h.value, 1e-12) << h.name;
    EXPECT_EQ(P1[1].MODE, c.mode);
    EXPECT_EQ(P1[1].NCONV, c.bridges);
  }
}

TEST_F(ScriptDcCards, RemovalAddAndUnknownNumbers) {
  struct Case {
    const char* block;
    std::string card;
    int poles;
    bool not_recognized;
  };
  const Case cases[] = {
      {"DCRE", card({{1, "  10"}, {6, "N"}}), 1, false},   // bus 10 has no negative pole
      {"DCRE", card({{1, "  10"}, {6, "P"}}), 0, false},
      {"DCRE", card({{1, "  10"}}), 0, false},              // both poles; the negative one is not there
      {"DCRE", card({{1, "  10"}, {6, "x"}}), 1, false},
      {"DELO", card({{1, "   1"}, {6, "E"}}), 0, false},
      {"DELO", card({{1, "   7"}, {6, "E"}}), 1, false},    // no such link
      {"DCCV", card({{1, "   2"}, {6, "1"}}), 0, false},
      {"DCBA", card({{1, "  20"}, {23, "400."}}), 1, true},  // add: the ANA command takes no DC cards
      {"DCNV", card({{1, "   9"}, {25, "3"}}), 1, false},    // unknown converter: nothing, not even the message
      {"DCBA", card({{1, "  20"}, {6, "M"}}), 1, false},     // blank voltage changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " " + c.card);
    open_dc({});
    const double vd = P1[1].VD;
    ui::MSGWIN_CLEAR();
    const int status = run_script(joined({c.block, c.card, "9999", "END"}));
    EXPECT_EQ(status, script_status::STOP);
    int poles = 0;
    for (int k = 1; k <= P1.count(); ++k) poles += P1[k].RECBUS.main != 0;
    EXPECT_EQ(poles, c.poles);
    EXPECT_EQ(saw("Error(Script): Anarede command not recognized at line    2"), c.not_recognized);
    // A refused card lets the script go on, as a failed run.
    if (c.not_recognized) {
      EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
    }
    if (poles == 1) {
      EXPECT_DOUBLE_EQ(P1[1].VD, vd);
    }
  }
}

// A DELO card names its link by number. The case's only link is number 5:
// a card for link 1 names no link, even though link 5 holds place 1 of the
// pole table, and a card for link 5 removes it.
TEST_F(ScriptDcCards, DeloNamesItsLinkByNumberNotByPlace) {
  std::vector<std::string> deck = dc_deck({
      {"  10DCBA", card({{1, "  10"}, {9, "+"}, {23, "500."}, {71, "   5"}})},
      {"  20DCBA", card({{1, "  20"}, {8, "1"}, {9, "+"}, {23, "495."}, {71, "   5"}})},
      {"  30DCBA", card({{1, "  30"}, {9, "0"}, {66, "4."}, {71, "   5"}})},
      {"  40DCBA", card({{1, "  40"}, {9, "0"}, {66, "6."}, {71, "   5"}})},
  });
  const std::string link1 = card({{1, "   1"}, {8, "500."}, {14, "1000."}});
  for (std::string& line : deck) {
    if (line == link1) line = card({{1, "   5"}, {8, "500."}, {14, "1000."}});
  }
  const auto f = temp_dir() / "dc_link5.pwf";
  spill(f, joined(deck));
  ASSERT_EQ(exec("OPEN " + f.string()).status, 0);
  ASSERT_EQ(P1.count(), 1);
  ASSERT_EQ(P1[1].POLE.trimmed(), "5");
  struct Case {
    const char* link;
    int poles;
  } cases[] = {{"   1", 1}, {"   5", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(run_script(joined({"DELO", card({{1, c.link}, {6, "E"}}), "9999", "END"})), script_status::STOP);
    int poles = 0;
    for (int k = 1; k <= P1.count(); ++k) poles += P1[k].RECBUS.main != 0;
    EXPECT_EQ(poles, c.poles);
  }
}

TEST_F(ScriptDcCards, DamagedThirdDcCardStopsAndTheCardsBeforeItStay) {
  open_dc({});
  ui::MSGWIN_CLEAR();
  // The first block stands. In the second, two DC voltage cards change the
  // DC records and the pole before the third card, which cannot be read.
  const std::string gamma_limit = card({{1, "   2"}, {6, "M"}, {36, "10."}});
  const std::string inverter_bus = card({{1, "  20"}, {8, "1"}, {9, "+"}, {23, "490."}, {71, "   1"}});
  const std::string rectifier_bus = card({{1, "  10"}, {9, "+"}, {23, "510."}, {71, "   1"}});
  auto modify = [](std::string c) {
    c[5] = 'M';
    return c;
  };
  const int status = run_script(joined({"DCCV", gamma_limit, "9999", "DCBA", modify(inverter_bus),
                                        modify(rectifier_bus), card({{1, "  20"}, {6, "M"}, {23, "4x0."}}), "9999",
                                        "END"}));
  EXPECT_EQ(status, status::READ_ERROR);
  EXPECT_TRUE(saw("Error(Script): Cannot read line    7"));
  EXPECT_FALSE(saw("restored"));
  EXPECT_EQ(DCBA[ANA_DC_BUS_ENTRY(20)].V, 490.0);
  EXPECT_EQ(DCBA[ANA_DC_BUS_ENTRY(10)].V, 510.0);
  const DCPOLE_REC stopped = P1[1];
  // By hand: the inverter holds the order, so its DC voltage is the pole's;
  // the rectifier's gives only that end's voltage (base 250 kV).
  EXPECT_NEAR(stopped.VD, 490.0 / 250.0, 1e-12);
  EXPECT_NEAR(stopped.VDR, 510.0 / 250.0, 1e-12);
  // A later card derives the pole from the records as the stopped block left
  // them (its DC voltages enter the pole's order).
  EXPECT_EQ(run_script(joined({"DCCV", gamma_limit, "9999", "END"})), script_status::STOP);
  const DCPOLE_REC later = P1[1];

  open_dc({{"   2DCCV", card({{1, "   2"}, {10, "p"}, {12, "990."}, {30, "18."}, {36, "10."}, {42, "25."},
                                {48, ".95"}, {54, "1.05"}, {63, ".6"}})},
           {"  20DCBA", inverter_bus},
           {"  10DCBA", rectifier_bus}});
  expect_same_pole(stopped, P1[1]);
  expect_same_pole(later, P1[1]);
}

// ---------------------------------------------------------------- definition blocks

// The tables and variables the definition blocks make must be those that
// the same definitions written as cards of a definitions file give.

// Every variable with its components and every table with its columns.
std::vector<std::string> definitions() {
  std::vector<std::string> v;
  char buf[256];
  for (int i = 1; i <= UDV_COUNT; ++i) {
    v.push_back("UDV " + UDV[i].NAME.trimmed() + " type " + std::to_string(UDV[i].TYPE));
    for (int c = UDV[i].FIRST; c != 0; c = UDVCP[c].NEXT) {
      std::snprintf(buf, sizeof buf, "  %d %d '%s' %.17g", UDVCP[c].BUS1.main, UDVCP[c].BUS2.main,
                    UDVCP[c].CKT.trimmed().c_str(), UDVCP[c].FACTOR);
      v.push_back(buf);
    }
  }
  for (int t = 1; t <= UDT_COUNT; ++t) {
    v.push_back("UDT " + UDT[t].NAME.trimmed() + " type " + std::to_string(UDT[t].TYPE));
    for (int c = UDT[t].FIRST; c != 0; c = UDTCOL[c].NEXT) {
      const UDTCOL_REC& r = UDTCOL[c];
      std::snprintf(buf, sizeof buf, "  '%s' '%s' %d %d '%s' qty %d %.17g %.17g %.17g", r.TITLE.trimmed().c_str(),
                    r.VARNAME.trimmed().c_str(), r.BUS1.main, r.BUS2.main, r.CKT.trimmed().c_str(), r.QTY, r.FACTOR,
                    r.VMIN, r.VMAX);
      v.push_back(buf);
    }
  }
  return v;
}

// The definitions a definitions file with these cards gives: variables
// first (each ended by END), then tables with their columns.
std::vector<std::string> from_cards(const std::vector<std::string>& cards) {
  UDV_RESET_ALL();
  UDT_RESET_ALL();
  int var_type = 0, table_type = 0;
  bool in_table = false;
  for (const std::string& c : cards) {
    if (c.rfind("UDT ", 0) == 0) {
      UDT_REC r;
      EXPECT_EQ(UDT_PARSE_TABLE_CARD(c, r, true), 0) << c;
      table_type = r.TYPE;
      in_table = true;
    } else if (in_table) {
      UDTCOL_REC r;
      EXPECT_EQ(UDT_PARSE_COLUMN_CARD(table_type, r, true, c), 1) << c;
    } else if (c.rfind("UDV ", 0) == 0) {
      UDV_REC r;
      EXPECT_EQ(UDV_PARSE_VAR_CARD(c, r, true), 1) << c;
      var_type = r.TYPE;
    } else {
      UDVCP_REC r;
      EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(var_type, c, r, true), 1) << c;
    }
  }
  return definitions();
}

class ScriptDefBlocks : public ScriptTest {};

TEST_F(ScriptDefBlocks, BlocksDefineWhatTheSameDefinitionCardsDefine) {
  struct Case {
    const char* what;
    std::vector<std::string> script;
    std::vector<std::string> cards;  // hand-written definitions
  };
  const Case cases[] = {
      {"voltage table with limits in percent",
       {"DBTB", "   1    95   105", "( a comment", "   3  92.5 107.5", "9999"},
       {"UDT DBTB_001 VPU", "1 1.0 0.95 1.05", "3 1.0 0.925 1.075"}},
      {"generation: one bus alone, three buses summed and named",
       {"DPGE", "   1", "   2 +", "   3 +", "   4 = NORTH", "9999"},
       {"UDV NORTH PG", "2 1.0", "3 1.0", "4 1.0", "UDT DPGE_001 MIX", "PG 1 1.0 0 0", "UDV NORTH 1.0 0 0"}},
      {"reactive generation: every card in one sum with a default name",
       {"DQGE", "   1 +", "   2 -", "   4 ="},
       {"UDV UDVQG_001 QG", "1 1.0", "2 -1.0", "4 1.0", "UDT DQGE_001 UDV", "UDVQG_001 1.0 0 0"}},
      {"branch flows alone: a flow table, the largest limit, circuit 0 is 1",
       {"DFTB", card({{1, "   1"}, {6, "   2"}, {11, " 1"}, {43, "  30"}, {48, "  45"}}),
        card({{1, "   2"}, {6, "   3"}, {11, " 0"}, {43, " 120"}}), card({{1, "   3"}, {6, "   4"}}), "9999"},
       {"UDT DFTB_001 PFLOW", "1 2 1 1.0 0 45", "2 3 1 1.0 0 120", "3 4 1 1.0 0 0"}},
      {"branch flows: a sum with a long name, terms after the last sum",
       {"DFTB", card({{1, "   1"}, {6, "   2"}, {14, "+"}}),
        card({{1, "   1"}, {6, "   3"}, {14, "="}, {16, "NORTH SOUTH TIE"}, {43, "  80"}}),
        card({{1, "   3"}, {6, "   4"}, {14, "-"}}), card({{1, "   2"}, {6, "   3"}, {43, "  10"}}),
        card({{1, "   3"}, {6, "   4"}, {14, "+"}}), "9999"},
       {"UDV NORTH_SOUT PFLOW", "1 2 1 1.0", "1 3 1 1.0", "UDV UDVPF_002 PFLOW", "3 4 1 -1.0", "2 3 1 1.0",
        "UDV UDVPF_003 PFLOW", "3 4 1 1.0", "UDT DFTB_001 MIX", "UDV NORTH_SOUT 1.0 0 80", "UDV UDVPF_002 1.0 0 10"}},
      // Last: it adds a branch. A blank circuit is the case's circuit "0"
      // where the two buses have one, as the case reader stores a blank.
      {"branch flows: a blank circuit names the branch of circuit 0",
       {"DLIN", card({{1, "   2"}, {9, "   4"}, {24, "5."}}), "9999", "DFTB", card({{1, "   2"}, {6, "   4"}}),
        card({{1, "   1"}, {6, "   2"}}), "9999"},
       {"UDT DFTB_001 PFLOW", "2 4 0 1.0 0 0", "1 2 1 1.0 0 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> expected = from_cards(c.cards);
    // Definitions of before the run do not survive its first block.
    UDV_RESET_ALL();
    UDT_RESET_ALL();
    std::vector<std::string> script(c.script.begin(), c.script.end());
    if (script.back() != "9999") script.push_back("9999");
    script.push_back("END");
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(run_script(joined(script)), script_status::STOP);
    EXPECT_EQ(definitions(), expected);
    EXPECT_EQ(UDT_ROW_COUNT, 0);
  }
}

TEST_F(ScriptDefBlocks, FirstBlockOfARunReplacesEarlierDefinitionsAndADamagedCardKeepsWhatItsBlockMade) {
  const std::vector<std::string> earlier_cards = {"UDV OLDSUM PG", "1 1.0", "UDT OLD VPU", "1 1.0 0 0"};
  from_cards(earlier_cards);

  ui::MSGWIN_CLEAR();
  EXPECT_EQ(run_script(joined({"DBTB", "   2    90   110", "9999", "DBTB", "9999", "END"})), script_status::STOP);
  EXPECT_EQ(definitions(), from_cards({"UDT DBTB_001 VPU", "2 1.0 0.9 1.1", "UDT DBTB_002 VPU"}));

  // A stopped run keeps every definition made before the damaged card; the
  // sum blocks make theirs only at 9999, so they leave none.
  struct Case {
    const char* what;
    std::vector<std::string> script;
    const char* message;
    std::vector<std::string> left;  // hand-written definitions the run leaves
  };
  const Case cases[] = {
      {"END read as a voltage card",
       {"DBTB", "   2    90   110", "END", "9999", "END"},
       "Cannot read line    3",
       {"UDT DBTB_001 VPU", "2 1.0 0.9 1.1"}},
      {"damaged card in a second voltage block",
       {"DBTB", "   1    95   105", "9999", "DBTB", "   2    90   110", "   3    92   108", "  x", "9999", "END"},
       "Cannot read line    7",
       {"UDT DBTB_001 VPU", "1 1.0 0.95 1.05", "UDT DBTB_002 VPU", "2 1.0 0.9 1.1", "3 1.0 0.92 1.08"}},
      {"blank line in a sum block", {"DPGE", "   1 +", "", "9999", "END"}, "Cannot read line    3", {}},
      {"bus number not a number",
       {"DFTB", card({{1, "   1"}, {6, "   2"}}), card({{1, "  1x"}}), "9999", "END"},
       "Cannot read line    3",
       {}},
      {"sum block stopped after a complete voltage block",
       {"DBTB", "   4    95   105", "9999", "DQGE", "   1 +", "   2 =", "", "9999", "END"},
       "Cannot read line    7",
       {"UDT DBTB_001 VPU", "4 1.0 0.95 1.05"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> left = from_cards(c.left);
    from_cards(earlier_cards);
    ui::MSGWIN_CLEAR();
    SCRIPT_STATE_RESET();
    EXPECT_EQ(run_script(joined(c.script)), status::READ_ERROR);
    EXPECT_TRUE(saw(std::string("Error(Script): ") + c.message));
    EXPECT_FALSE(saw("Definitions restored"));
    EXPECT_EQ(definitions(), left);
  }
}

}  // namespace
}  // namespace kelvora::scripttest
