// Protection relays: the relay table and its dispatcher, data lines read,
// checked and written back, and the trip timing of each relay type against
// hand calculations. The relays are driven step by step: the test sets the
// bus voltages and frequencies of a solved three-bus case, the step length
// and the time, and runs the relays' accepted-step pass, so every timer can
// be followed by hand.

#include "dynamics/models/machines/binf.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/relays/relay_lines.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "../steady/pf_case_fixture.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/registry/passes.h"
#include "dynamics/run/tdsrun.h"
#include "files/case_network.h"
#include "files/dyn/dyn_file.h"
#include "files/sps/sps_file.h"
#include "one_bus_source.h"
#include "pass_run.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

::testing::AssertionResult has_message(const std::string& text) {
  std::string seen;
  for (const std::string& m : bustest::messages()) {
    if (m == text) return ::testing::AssertionSuccess();
    seen += "\n  [" + m + "]";
  }
  return ::testing::AssertionFailure() << "not among the messages:" << seen;
}

// Reads one relay record (keyword already consumed) through mode 1.
void read_relay(int type, const std::string& lines) {
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_relay_record_" + std::to_string(::getpid()) + ".dyn");
  {
    std::ofstream out(path);
    out << lines;
  }
  ASSERT_EQ(rt::UNIT_OPEN(DYN_READ_UNIT, path, rt::OpenMode::READ), 0);
  DYN_STATUS = 0;
  int arg = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_READ, type, arg);
  rt::UNIT_CLOSE(DYN_READ_UNIT);
  std::filesystem::remove(path);
}

// The lines relay 1 writes (mode -3) into the file at path, which is removed.
std::vector<std::string> written_lines(const std::filesystem::path& path) {
  const std::int32_t unit = DYN_WRITE_UNIT;
  DYN_WRITE_UNIT = 78;
  std::vector<std::string> lines;
  EXPECT_EQ(rt::UNIT_OPEN(DYN_WRITE_UNIT, path, rt::OpenMode::WRITE), 0);
  int answer = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_WRITE, 1, answer);
  rt::UNIT_CLOSE(DYN_WRITE_UNIT);
  DYN_WRITE_UNIT = unit;
  {
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  std::filesystem::remove(path);
  return lines;
}

// The row text (mode -1) of the one relay a line reads into; empty when the
// line reads no relay.
std::string row_of(int type, const std::string& line) {
  DYN_REGISTRY_CLEAR();
  read_relay(type, line + "\n");
  EXPECT_EQ(PROT_COUNT(), 1) << line;
  if (PROT_COUNT() != 1) return {};
  int answer = -1;
  PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
  return DYN_EDIT_LINE;
}

// Bus 1 a stiff source, a line 1-2 (X = 0.1) and a line 2-3 (X = 0.2), a
// load at bus 3. The relays are read as the data reader reads them.
class Relays : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    pftest::new_case();
    pftest::add_bus(1, 3, 1.0, 0.0);
    pftest::add_bus(2, 0);
    pftest::add_bus(3, 0);
    pftest::add_gen(1, 0.5, 0.1, -5.0, 5.0, 10.0);
    pftest::add_load(3, 0.5, 0.1);
    line12_ = pftest::add_branch(1, 2, 0.0, 0.1, 0.0);
    line23_ = pftest::add_branch(2, 3, 0.0, 0.2, 0.0);
    BRANCH[line12_].CKT = "1 ";
    BRANCH[line23_].CKT = "1 ";
    ASSERT_NO_FATAL_FAILURE(pftest::finish());
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    DYN_REGISTRY_CLEAR();
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    ui::MSGWIN_CLEAR();
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDS_EVENTS_CLEAR();
    TDS_TIME = 0.0;
  }
  void TearDown() override {
    if (started_) passtest::stop();
    int st = 0;
    LOADIN_FREE(st);
    DYN_REGISTRY_CLEAR();
    TDS_EVENTS_CLEAR();
    TDS_TIME = 0.0;
    MSG_SUPPRESS_FLAG.store(suppress_);
    MSG_DETAIL_FLAG.store(detail_);
  }

  static void read(int type, const std::string& lines) { read_relay(type, lines); }
  // Read alone, as the lines after line 10 of a data file: no relay and no
  // message left from before.
  static void read_alone_at_line_11(int type, const std::string& lines) {
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    DYN_LINE_NUMBER = 10;
    read(type, lines);
  }

  // The simulation at the power-flow point: an infinite bus at bus 1, the
  // relays initialised.
  void start() {
    ASSERT_NO_FATAL_FAILURE(passtest::add_infinite_bus());
    ASSERT_NO_FATAL_FAILURE(passtest::start(DIN_COUNT_STATES(), [] { DYN_GEN_TO_SHUNT(); }));
    started_ = true;
    TDS_TIME = 0.0;
    TDS_EVENTS_CLEAR();
    TDS_EVENTS_INIT();
  }

  // One accepted step of length h: the relays' pass, then the time moves on.
  static int step(double h) {
    TDS_INTEG.h = h;
    const int answer = PROT_RUN_ALL(DYN_MODE_LIMITS);
    TDS_TIME += h;
    return answer;
  }
  static void set_voltage(int bus, double v, double angle = 0.0) { TDS_SET_BUS_VOLTAGE_POLAR(bus, v, angle); }
  static void set_hz(int bus, double hz) { BUS[bus].FREQ = hz / 60.0 - 1.0; }

  // Events the relays added to the run's list (after the end entry).
  static std::vector<EVENT_REC> added() {
    std::vector<EVENT_REC> out;
    for (int n = PAREV_PRELOADED + 1; n <= PAREV_COUNT; ++n) out.push_back(PAREV[n]);
    return out;
  }

  int line12_ = 0, line23_ = 0;
  bool started_ = false;

 private:
  LOGICAL suppress_ = L_FALSE, detail_ = L_FALSE;
};

TEST_F(Relays, TypeTableRoutesEveryRelayTypeToItsModel) {
  struct Case {
    int type;
    const char* tag;
  } cases[] = {
      {101, "PROT01"},    {102, "PROT02"},       {103, "PROT03"},       {104, "PROT04"},        {105, "PROT05"},
      {106, "PROT06"},    {107, "PROT07"},       {108, "PROT08"},       {109, "PROT09"},        {110, "PROT10"},
      {111, "PROT11"},    {112, "PROT12"},       {113, "PROT13"},       {114, "PROT14"},        {115, "PROT15"},
      {150, "CEY21"},     {151, "7SA681"},       {152, "D60-27/59"},    {153, "IAC-50/51"},     {154, "D6021"},
      {155, "D60-68/78"}, {156, "SEL311C21"},    {157, "REL51121"},     {158, "IAV-27/59"},     {159, "REL511-27/59"},
      {160, "SEL311C-68/78"}, {161, "REL511-68/78"}, {162, "CEB-68/78"}, {163, "CEX-68/78"},  {164, "STV24"},
      {165, "CEH40"},     {166, "SEL351A-50/51"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const ProtModelType* t = PROT_MODEL_TYPE_OF(c.type);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->tag, c.tag);
    // No relay type is refused by name any more.
    EXPECT_NE(t->routine, nullptr);
  }
  // No code between the generic and the named relays, none above them.
  EXPECT_EQ(PROT_MODEL_TYPE_OF(116), nullptr);
  EXPECT_EQ(PROT_MODEL_TYPE_OF(149), nullptr);
  EXPECT_EQ(PROT_MODEL_TYPE_OF(167), nullptr);
}

TEST_F(Relays, DataLinesReadCheckedAndWrittenBack) {
  struct Case {
    int type;
    const char* line;
    int status, count;
    const char* message;  // a message the read must write, or ""
  } cases[] = {
      {113, "7 1 2 1 1.5 0.2 0.03 0.05", 0, 1, ""},
      // The branch given from its other end.
      {113, "7 2 1 1 1.5 0.2 0.03 0.05", 0, 1, ""},
      {113, "7 1 2 1 1.5 -0.2 0.03 0.05", 0, 1, "Warning(PROT13): Tdelay < 0 para protecao numero:  7"},
      {113, "7 1 3 1 1.5 0.2 0.03 0.05", status::INVALID_ITEM, 0, ""},
      {113, "7 1 2 1 1.5 0.2 abc 0.05", status::READ_ERROR, 0,
       "Error(PROT13  ): Incorrect parameters for      7   . Check Format."},
      {113, "7 1 2 1 1.5", status::READ_ERROR, 0, ""},
      {153, "9 2 3 1 0.8 0.5 1 0.7 2 0.02 0.05 138000 115 600 5", 0, 1, ""},
      {153, "9 2 3 1 0.8 0.5 2 0.7 2 0.02 0.05 138000 115 600 5", 0, 0,
       "Error(IAC-50/51): Definicao incorreta da caracteristica de tempo inverso para protecao numero:  9"},
      {153, "9 2 3 1 0.8 0.5 1 0.7 4 0.02 0.05 138000 115 600 5", status::INVALID_ITEM, 1,
       "Error(IAC-50/51): Type of curve not known"},
      {166, "11 2 3 1 0.8 0.5 1 0.7 2 1 0.02 0.05 138000 115 600 5", 0, 1, ""},
      {166, "11 2 3 1 0.8 0.5 1 0.7 3 1 0.02 0.05 138000 115 600 5", 0, 0,
       "Error(SEL351A-50/51): Norma desconhecida para protecao numero: 11"},
      {112, "3 2 0.8 0.5 0.02 0.1 0.05", 0, 1, ""},
      {112, "3 9 0.8 0.5 0.02 0.1 0.05", status::INVALID_ITEM, 1,
       "Error(PROT12  ): Bus     9    (            ) not found."},
      {112, "3 2 -0.8 0.5 0.02 0.1 0.05", 0, 1, "Warning(PROT12): Voltage < 0 para protecao numero:  3"},
      {152, "4 2 0.8 1 0.5 0.02 0.1 0.05", 0, 1, ""},
      {152, "4 2 0.8 3 0.5 0.02 0.1 0.05", 0, 0,
       "Error(D60-27/59): Definicao incorreta da caracteristica de tempo inverso para protecao numero:  4"},
      {158, "5 2 110 0 0.5 0.02 0.1 0.05 138000", 0, 1, ""},
      {159, "6 2 110 1 0.1 0.5 0.02 0.1 0.05", 0, 1, ""},
      {101, "5 1 2 1 0.0 0.125 0.125 0.02 0.05", 0, 1, ""},
      {101, "5 2 1 1 -0.01 0.125 0.125 0.02 0.05", 0, 1, ""},
      {101, "5 1 2 1 0.0 0.125 0.125 -0.02 0.05", status::PARAM_DEFAULTED, 1,
       "Error(Protecao): Time constant Trel < 0 for protection    5. Changed to default"},
      {101, "5 1 3 1 0.0 0.125 0.125 0.02 0.05", status::INVALID_ITEM, 0,
       "Error(Protec): Branch      1   -     3    # 1  does not exist."},
      {101, "5 1 9 1 0.0 0.125 0.125 0.02 0.05", status::INVALID_ITEM, 0, ""},
      {101, "5 1 2 1 0.0 0.125 0.125 0.02", status::READ_ERROR, 0, ""},
      {101, "1000 1 2 1 0.0 0.125 0.125 0.02 0.05", status::INVALID_ITEM, 0,
       "Error(PROT01): Protection system number (1000) not supported."},
      {111, "8 0 1 2 1 0.1 90 0.1 0.25 90 0.125 0.5 0.02 0.05", 0, 1, ""},
      {111, "8 1 2 1 1 -0.1 45 0.1 0.25 -30 0.125 -0.5 0.02 -0.05", status::PARAM_DEFAULTED, 1,
       "Error(PROT11): Time constant Tbre < 0 for protection    8. Changed to default"},
      // An unknown characteristic is reported and dropped without a status.
      {111, "8 2 1 2 1 0.1 90 0.1 0.25 90 0.125 0.5 0.02 0.05", 0, 0,
       "Error(PROT11): Definicao incorreta da caracteristica para protecao numero:  8"},
      {111, "8 0 1 9 1 0.1 90 0.1 0.25 90 0.125 0.5 0.02 0.05", status::INVALID_ITEM, 0, ""},
      // Transfer slot 2 empty, slot 3 on a branch that does not exist.
      {107, "21 OOS1 1 2 1 2 3 1 0 0 0 1 3 1 1 1 2.5 12.5 0.3 2 0 0 1 0 0 1.1 3 0.02 0.05 0.05 0.5 0.05 0.1", 0, 1,
       "Warning(Protec ): Branch      1   -     3    # 1  does not exist."},
      {107, "21 OOS1 1 2 1 0 0 0 0 0 0 0 0 0 1 2 2 0 0 2 0 0 1 0 0 1 0 0 -0.1 0.05 0.5 0.05 0.1", 0, 1,
       "Warning(Prot07): Permission for transfer trip not defined for protection # (  21)"},
      {107, "21 OOS1 1 2 1 0 0 0 0 0 0 0 0 0 1 1 2 0 0 2 0 0 1 0 0 1 0 0 0 0.05 -0.5 0.05 0.1",
       status::PARAM_DEFAULTED, 1, "Error(Prot07): Time constant T2   < 0 for protection   21. Changed to default"},
      {107, "21 OOS1 1 2 1 2 9 1 0 0 0 0 0 0 1 1 2 0 0 2 0 0 1 0 0 1 0 0 0 0.05 0.5 0.05 0.1", status::INVALID_ITEM,
       0, ""},
      {107, "21 OOS1 1 2 1 0 0 0 0 0 0 0 0 0 1 1 2 0 0 2 0 0 1 0 0 1 0 0 0 0.05 0.5 0.05", status::READ_ERROR, 0, ""},
      // Three-zone distance relay with transfer trip of line 2-3.
      {102, "31 DIST1 1 1 2 1 2 3 1 0 0 0 0 0 0 1 1 7.5 0.25 1.5707963267948966 0.125 18 0.4 1.5707963267948966 0.2 30 "
            "0.6 1.5707963267948966 0.3 0 0 3 30 3 30 1 0.5 0 -2 -0.4 75", 0, 1, ""},
      {102, "31 DIST1 4 1 2 1 0 0 0 0 0 0 0 0 0 1 2 6 0.25 1.57 0.125 18 0.4 1.57 0.2 30 0.6 1.57 0.3 0 0 3 0 3 0 5 0.5 0 0 0 0",
       status::INVALID_ITEM, 1, "Error(Protec02): Protection type not allowed for model number (  31)"},
      {102, "31 DIST1 1 1 2 1 0 0 0 0 0 0 0 0 0 1 2 -6 0.25 1.57 0.125 18 0.4 1.57 0.2 30 0.6 1.57 0.3 0 0 3 0 3 0 0 0 0 0 0 0",
       status::PARAM_DEFAULTED, 1, "Warning(Prote02): Permission for transfer trip not defined for protection # (  31)"},
      {102, "31 DIST1 1 1 2 1 1 3 1 0 0 0 0 0 0 1 0 6 0.25 1.57 0.125 18 0.4 1.57 0.2 30 0.6 1.57 0.3 0 0 3 0 3 0 0 0 0 0 0 0",
       0, 1, "Warning(Protec ): Branch      1   -     3    # 1  does not exist."},
      {102, "31 DIST1 1 1 2 1 0 0 0 0 0 0 0 0 0 1 0 6 0.25 1.57 0.125 18 0.4 1.57 0.2 30 0.6 1.57 0.3 0 0 3 0 3 0 0 0 0 0",
       status::READ_ERROR, 0, ""},
      {109, "32 1 2 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05", 0, 1, ""},
      {109, "32 1 2 1 -0.3 -30 -1 7 0.3 90 -2 -0.1 90 -0.02 0.05", status::PARAM_DEFAULTED, 1,
       "Error(PROT09): Time constant Trel < 0 for protection   32. Changed to default"},
      {109, "1000 1 2 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05", status::INVALID_ITEM, 0,
       "Error(PROT09): Protection system number (1000) not supported."},
      {115, "33 1 2 1 0.5 75 1.0 0 -0.2 75 -0.1 0 0.02 0.05", 0, 1, ""},
      {115, "33 1 9 1 0.5 75 1.0 0 -0.2 75 -0.1 0 0.02 0.05", status::INVALID_ITEM, 0,
       "Error(PROT15  ): Bus     9    (            ) not found."},
      {110, "34 1 2 1 0 0.05 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05", 0, 1, ""},
      // A window with no time in it never trips: kept as entered, without a message.
      {110, "34 1 2 1 0 0.5 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05", 0, 1, ""},
      {110, "34 1 2 1 0 0.7 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05", 0, 1, ""},
      {106, "35 OOS6 1 2 1 2 3 1 0 0 0 0 0 0 1 1 0 0.05 0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 0.3 90 -0.8 0",
       0, 1, ""},
      {106, "35 OOS6 1 2 1 2 9 1 0 0 0 0 0 0 1 1 0 0.05 0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 0.3 90 -0.8 0",
       status::INVALID_ITEM, 0, ""},
      {106, "35 OOS6 1 2 1 0 0 0 0 0 0 0 0 0 1 1 0 0.05 -0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 0.3 90 -0.8 0",
       status::PARAM_DEFAULTED, 1, ""},
      {106, "35 OOS6 1 2 1 0 0 0 0 0 0 0 0 0 1 1 0 0.5 0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 0.3 90 -0.8 0",
       0, 1, ""},
      {156, "41 1 2 1 25 90 0.02 0.05 100000 100 1000 1", 0, 1, ""},
      {156, "41 2 1 1 25 90 -0.1 0.05 100000 100 1000 1", 0, 1,
       "Warning(SEL311C21): Trelay < 0 para protecao numero: 41"},
      {156, "41 1 3 1 25 90 0.02 0.05 100000 100 1000 1", status::INVALID_ITEM, 0, ""},
      {156, "41 1 2 1 25 90 abc 0.05 100000 100 1000 1", status::READ_ERROR, 0,
       "Error(Protecao): Incorrect parameters for     41   . Check Format."},
      {154, "42 1 2 1 0 25 90 90 90 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1", 0, 1, ""},
      {154, "42 1 2 1 2 25 90 90 90 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1", 0, 0,
       "Error(PROT12): Definicao incorreta da caracteristica de protecao para protecao numero: 42"},
      {157, "43 1 2 1 5 25 10 15 115 0.02 -0.05 100000 100 1000 1", 0, 1,
       "Warning(REL51121): Tbreaker < 0 para protecao numero: 43"},
      {150, "44 1 2 1 25 90 100 0.02 0.05 100000 100 1000 1", 0, 1, ""},
      {150, "1000 1 2 1 25 90 100 0.02 0.05 100000 100 1000 1", status::INVALID_ITEM, 0,
       "Error(CEY21): Protection system number (1000) not supported."},
      {165, "45 1 1 10 0 100 0 100 0.02 0.05 100000 100 1000 1", 0, 1, ""},
      {165, "45 9 1 10 0 100 0 100 0.02 0.05 100000 100 1000 1", status::INVALID_ITEM, 0,
       "Error(CEH40   ): Bus     9    (            ) not found."},
      {163, "46 1 2 1 30 100 0 0.02 0.05 100000 100 1000 1", 0, 1, ""},
      {162, "47 1 2 1 100 90 50 100 0.05 0.02 0.05 100000 100 1000 1", 0, 1, ""},
      {162, "47 1 2 1 100 90 50 100 -1 0.02 0.05 100000 100 1000 1", 0, 1,
       "Warning(CEB-68/78): T1 < 0 para protecao numero: 47"},
      {160, "48 1 2 1 90 60 60 100 100 30 30 80 80 0.05 0.5 1 0.02 0.05 100000 100 1000 1", 0, 1, ""},
      {160, "48 1 2 1 90 60 60 100 100 30 30 80 80 0.05 0.5 2 0.02 0.05 100000 100 1000 1", 0, 0,
       "Error(SEL311C-68/78): Definicao incorreta do parametro EOOST para protecao numero: 48"},
      {160, "48 1 2 1 90 60 60 100 100 30 30 80 80 0.6 0.5 1 0.02 0.05 100000 100 1000 1", 0, 0,
       "Error(SEL311C-68/78): OSTD greater than OSBD para protecao numero: 48"},
      {160, "48 1 2 1 90 60 60 100 100 30 30 80 80 -0.05 0.5 0 0.02 0.05 100000 100 1000 1", 0, 1,
       "Warning(SEL311C-68/78): OSTD < 0 para protecao numero: 48"},
      {155, "49 1 2 1 1 0 2 0 80 80 90 90 90 90 90 30 45 60 30 45 60 90 100 90 100 0.05 0.05 0.02 0 0.02 0.05 "
            "100000 100 1000 1", 0, 1, ""},
      {155, "49 1 2 1 1 0 4 0 80 80 90 90 90 90 90 30 45 60 30 45 60 90 100 90 100 0.05 0.05 0.02 0 0.02 0.05 "
            "100000 100 1000 1", 0, 0,
       "Error(D60-68/78): Definicao incorreta do modo de operacao de zonas para protecao numero: 49"},
      {155, "49 1 2 1 1 0 2 0 80 80 90 90 90 90 90 30 45 60 30 45 60 90 100 90 100 0.05 0.05 -0.02 0 0.02 0.05 "
            "100000 100 1000 1", 0, 1, "Status(D60-68/78): Timer3 < 0 para protecao numero: 49"},
      {161, "50 1 2 1 30 80 200 125 0.1 0.02 0.05 100000 100 1000 1", 0, 1, ""},
      {161, "50 1 2 1 30 80 200 125 -0.1 0.02 0.05 100000 100 1000 1", 0, 1,
       "Warning(REL511-68/78): T < 0 para protecao numero: 50"},
      // Numbers outside 1..999 would index past the relay map.
      {113, "1000 1 2 1 1.5 0.2 0.03 0.05", status::INVALID_ITEM, 0, ""},
      {113, "0 1 2 1 1.5 0.2 0.03 0.05", status::INVALID_ITEM, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read(c.type, std::string(c.line) + "\n"));
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(PROT_COUNT(), c.count);
    if (*c.message != '\0') {
      EXPECT_TRUE(has_message(c.message));
    }
    // A time window with nothing in it is kept as entered: the relay never
    // trips, and the reading says nothing of it.
    EXPECT_FALSE(has_message("not less than"));
    if (c.count == 0) continue;
    const PROT_REC first = PROTC[1];
    EXPECT_EQ(first.type, c.type);
    EXPECT_EQ(PEXT2PINT[static_cast<std::size_t>(first.number)], 1);
    // Written, read back and written again: the same line and the same values.
    int answer = -1;
    PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
    EXPECT_EQ(answer, 0);
    const std::string line = DYN_EDIT_LINE;
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read(c.type, line + "\n"));
    ASSERT_EQ(PROT_COUNT(), 1);
    const PROT_REC& back = PROTC[1];
    EXPECT_EQ(back.number, first.number);
    EXPECT_EQ(back.bus1, first.bus1);
    EXPECT_EQ(back.bus2, first.bus2);
    EXPECT_EQ(back.circuit, first.circuit);
    EXPECT_EQ(back.branch, first.branch);
    EXPECT_EQ(back.reversed, first.reversed);
    for (int j = 0; j < PROT_REALS; ++j) EXPECT_EQ(back.R[j], first.R[j]) << j;
    for (int j = 0; j < PROT_INTS; ++j) EXPECT_EQ(back.I[j], first.I[j]) << j;
    PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
    EXPECT_EQ(DYN_EDIT_LINE, line);
  }
}

// The distance and out-of-step relays with transfer trip write their rows in
// fixed columns: the number, the name right-justified in 12, the branches
// as 9-character bus texts and 2-character circuits (an empty slot's as
// "0 "), the permissions in 2, then the values in F11.4 (PROT02's blinder
// types as integers in 11).
TEST_F(Relays, TransferTripRelaysWriteTheirRowsInFixedColumns) {
  const std::string b0 = EXTNUM_TO_TEXT(EXTNUM{0, 0}).str(), b1 = EXTNUM_TO_TEXT(EXTNUM{1, 0}).str(),
                    b2 = EXTNUM_TO_TEXT(EXTNUM{2, 0}).str(), b3 = EXTNUM_TO_TEXT(EXTNUM{3, 0}).str();
  const std::string branches = rt::FMT("(4(1X,A9,1X,A9,1X,A2),2(1X,I2))",
                                       {b1, b2, "1 ", b2, b3, "1 ", b0, b0, "0 ", b0, b0, "0 ", 1, 1});
  struct Case {
    int type;
    const char* line;
    std::string row;
    bool exact = true;  // false: values F11.4 cannot hold, compared to 5e-5
  } cases[] = {
      {102,
       "31 DIST1 3 1 2 1 2 3 1 0 0 0 0 0 0 1 1 4.6875 0.2 0 0 60 0.4 0 0 60 1.0 0 0 0 0 3 0 3 0 2 0.5 75 0 0 0",
       rt::FMT("(1X,I3,1X,A12,1X,I4)", {31, "DIST1 ", 3}) + branches +
           rt::FMT("(18(1X,F11.4))", {4.6875, 0.2, 0.0, 0.0, 60.0, 0.4, 0.0, 0.0, 60.0, 1.0, 0.0, 0.0, 0.0, 0.0, 3.0,
                                      0.0, 3.0, 0.0}) +
           rt::FMT("(1X,I11,2(1X,F11.4),1X,I11,2(1X,F11.4))", {2, 0.5, 75.0, 0, 0.0, 0.0})},
      // A zone centre given at 2 pi + pi/2 and a blinder at 135 degrees are
      // written as the angles they make: pi/2 and -45 degrees.
      {102,
       "31 DIST1 1 1 2 1 2 3 1 0 0 0 0 0 0 1 1 0 0.25 7.853981633974483 0.125 60 0.4 1.5 0.2 60 0.6 1.5 0.3 0 0 3 0 3 "
       "0 1 0.5 135 0 0 0",
       rt::FMT("(1X,I3,1X,A12,1X,I4)", {31, "DIST1 ", 1}) + branches +
           rt::FMT("(18(1X,F11.4))", {0.0, 0.25, 1.5708, 0.125, 60.0, 0.4, 1.5, 0.2, 60.0, 0.6, 1.5, 0.3, 0.0, 0.0,
                                      3.0, 0.0, 3.0, 0.0}) +
           rt::FMT("(1X,I11,2(1X,F11.4),1X,I11,2(1X,F11.4))", {1, 0.5, -45.0, 0, 0.0, 0.0}),
       false},
      {106,
       "35 OOS6 1 2 1 2 3 1 0 0 0 0 0 0 1 1 0 0.05 0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 0.3 90 -0.8 0",
       rt::FMT("(1X,I4,1X,A12)", {35, "OOS6  "}) + branches +
           rt::FMT("(21(1X,F11.4))", {0.0, 0.05, 0.5, 0.05, 0.1, -0.6, 90.0, 1.0, 0.0, 0.6, 90.0, -1.0, 0.0, -0.3,
                                      90.0, 0.8, 0.0, 0.3, 90.0, -0.8, 0.0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string row = row_of(c.type, c.line);
    // Digits F11.4 cannot hold are written whole; the rest is the layout.
    if (c.exact) {
      EXPECT_EQ(row, c.row);
    } else {
      std::istringstream got(row), want(c.row);
      std::string g, w;
      int field = 0;
      while (want >> w) {
        ASSERT_TRUE(got >> g) << field;
        ++field;
        char* end = nullptr;
        const double wv = std::strtod(w.c_str(), &end);
        if (*end == '\0' && w.find('.') != std::string::npos) {
          EXPECT_NEAR(std::strtod(g.c_str(), nullptr), wv, 5e-5) << field;
        } else {
          EXPECT_EQ(g, w) << field;
        }
      }
    }
  }
}

// The relays with blinders keep an angle as its tangent and write it back
// as the angle that tangent gives, between -90 and 90 degrees: 120 as -60,
// 135 as -45, 105 as -75, 100 as -80. An angle of exactly 90 or -90 is
// written as entered (a vertical blinder).
TEST_F(Relays, BlinderAndDirectionalAnglesAreWrittenAsTheirTangentsGiveThem) {
  struct Case {
    int type;
    const char* line;
    std::vector<std::pair<int, double>> fields;  // 0-based field of the row, value
  } cases[] = {
      {109, "32 1 2 1 0.3 120 0 2 0.3 90 1 0.5 135 0.02 0.05", {{5, -60.0}, {9, 90.0}, {12, -45.0}}},
      {115, "33 1 2 1 0.5 105 1.0 0 -0.2 -90 -0.1 0 0.02 0.05", {{5, -75.0}, {7, 0.0}, {9, -90.0}}},
      {110, "34 1 2 1 0 0.05 0.5 0.6 100 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05",
       {{8, -80.0}, {12, 90.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string row = row_of(c.type, c.line);
    std::istringstream in(row);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    for (const auto& [j, want] : c.fields) {
      ASSERT_LT(static_cast<std::size_t>(j), fields.size()) << row;
      EXPECT_NEAR(std::strtod(fields[static_cast<std::size_t>(j)].c_str(), nullptr), want, 1e-9) << j << " " << row;
    }
  }
}

// A relay number wider than its message field is written whole, never as
// asterisks: the permission warnings of the line relays (PROT02, PROT06,
// PROT07 share them), and the trip message.
TEST_F(Relays, NumbersWiderThanTheirMessageFieldAreWrittenWhole) {
  struct Case {
    int number;
    const char* shown;
  } cases[] = {{7, "   7"}, {9999, "9999"}, {10000, "10000"}, {123456, "123456"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    for (const char* tag : {"Prot07", "Prote02"}) {
      ui::MSGWIN_CLEAR();
      std::int32_t self = 2, transfer = -1;
      protdetail::permission_checks(self, transfer, tag, c.number);
      EXPECT_EQ(self, 0);
      EXPECT_EQ(transfer, 0);
      const std::string head = std::string("Warning(") + tag + "): Permission for ";
      EXPECT_TRUE(has_message(head + "self trip not defined for protection # (" + c.shown + ")"));
      EXPECT_TRUE(has_message(head + "transfer trip not defined for protection # (" + c.shown + ")"));
    }
  }
  struct Trip {
    int number;
    const char* text;
  } trips[] = {{12, "Time =    0.250s, trip of PROT01 ID: 12"},
               {999, "Time =    0.250s, trip of PROT01 ID:999"},
               {1000, "Time =    0.250s, trip of PROT01 ID:1000"},
               {123456, "Time =    0.250s, trip of PROT01 ID:123456"}};
  for (const Trip& t : trips) {
    ui::MSGWIN_CLEAR();
    PROT_TRIP_MESSAGE(0.25, "PROT01", t.number);
    EXPECT_TRUE(has_message(t.text));
  }
}

// Settings no relay can use (not a number, or one whose square overflows) are refused as
// the line is read: the message names the relay, the record's line and the
// value, the status is that of a refused record, and nothing is stored.
// Their neighbours that a relay can use are read; negative times keep their
// correction. A load-shedding relay of no stage is stored and never acts, a
// volts-per-hertz relay with a tap, ratio or coefficient of 0 or below is
// stored as given: neither divides by them.
TEST_F(Relays, SettingsNoRelayCanUseAreRefusedNamingTheRelayLineAndValue) {
  struct Case {
    int type;
    const char* lines;
    const char* message;  // "": read and stored
  } cases[] = {
      {112, "3 2 1e308 1e308 1e308 1e308 1e308",
       "Error(PROT12): Protection 3 at line 41: value 3 of its line = 1e+308 is no usable number. Relay refused."},
      {112, "3 2 0.8 0.5 0.02 0.1 1.35e154",
       "Error(PROT12): Protection 3 at line 41: value 7 of its line = 1.35e+154 is no usable number. Relay refused."},
      {112, "3 2 0.8 0.5 0.02 0.1 -1e300",
       "Error(PROT12): Protection 3 at line 41: value 7 of its line = -1e+300 is no usable number. Relay refused."},
      {112, "3 2 0.8 0.5 0.02 0.1 1e10", ""},
      {112, "3 2 0.8 0.5 0.02 0.1 1.0000001e10", ""},
      {112, "3 2 0.8 0.5 0.02 1e12 -1.3e154", ""},
      {156, "41 2 3 1 1e308 90 0.02 0.05 100000 100 1000 1",
       "Error(SEL311C21): Protection 41 at line 41: value 5 of its line = 1e+308 is no usable number. Relay refused."},
      {156, "41 2 3 1 25 90 1e308 1e308 100000 100 1000 1",
       "Error(SEL311C21): Protection 41 at line 41: value 7 of its line = 1e+308 is no usable number. Relay refused."},
      {156, "41 2 3 1 25 90 0.02 0.05 100000 100 1000 1", ""},
      {113, "7 1 2 1 1e308 0.2 0.03 0.05",
       "Error(PROT13): Protection 7 at line 41: value 5 of its line = 1e+308 is no usable number. Relay refused."},
      {104, "  2 1 UFLS -3 0 0", ""},
      {104, "  2 1 UFLS 0 0 0", ""},
      {104, "  2 1 UFLS 1 0 0\n  0 10 0 1.0 0 0.05 59.7 0.2 59 0 58 0 57 0", ""},
      {104, "  2 1 UFLS 1 0 0\n  0 10 0 1.0 0 0.05 1e308 0.2 59 0 58 0 57 0",
       "Error(PROT04): Protection 1 at line 41: value 7 of its line = 1e+308 is no usable number. Relay refused."},
      {105, "  3 4 UVLS -1 2 1", ""},
      {164, "24 2 0 0 0 0 0 0 0 0", ""},
      {164, "24 2 2.05 0.25 0 0 138000 0 600 5", ""},
      {164, "24 2 2.05 0.25 0 0 138000 120 -600 5", ""},
      {164, "24 2 2.05 0.25 0 0 1e308 120 600 5",
       "Error(STV24): Protection 24 at line 41: value 7 of its line = 1e+308 is no usable number. Relay refused."},
      {164, "24 2 2.05 0.25 0 0 138000 120 0 0", ""},
      {164, "24 2 2.05 -0.25 0 0 138000 120 600 5", "Warning(STV24): Tdelay < 0 para protecao numero: 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    DYN_LINE_NUMBER = 40;
    ASSERT_NO_FATAL_FAILURE(read(c.type, std::string(c.lines) + "\n"));
    const bool refused = std::string_view(c.message).starts_with("Error");
    EXPECT_EQ(DYN_STATUS, refused ? status::DATA_ERROR : 0);
    EXPECT_EQ(PROT_COUNT(), refused ? 0 : 1);
    if (*c.message != '\0') {
      EXPECT_TRUE(has_message(c.message));
    }
  }
  DYN_LINE_NUMBER = 0;
}

// Every relay type: its line as it reads, then with one of its settings
// (counted from 1 on its own line) at 1e100, which is read as it is, at
// 1e308, whose square overflows and which is refused naming the relay, the
// line and the value's place, and at NaN, which no line reads.
TEST_F(Relays, EveryRelayTypeReadsLargeSettingsAndRefusesOnesItCannotSquare) {
  struct Case {
    int type;
    const char* tag;
    int number;
    const char* lines;
    int line;      // of the record's lines, the one changed (1 the first)
    int position;  // the value changed on it
  } cases[] = {
      {101, "PROT01", 5, "5 1 2 1 0.0 0.125 0.125 0.02 0.05", 1, 9},
      {102, "PROT02", 31,
       "31 DIST1 1 1 2 1 0 0 0 0 0 0 0 0 0 1 1 7.5 0.25 1.5707963267948966 0.125 18 0.4 1.5707963267948966 0.2 30 0.6 "
       "1.5707963267948966 0.3 0 0 3 30 3 30 1 0.5 0 -2 -0.4 75",
       1, 20},
      {104, "PROT04", 1, "  2 1 UFLS 1 0 0\n  0 10 0 1.0 0 0.05 59.7 0.2 59 0 58 0 57 0", 2, 7},
      {106, "PROT06", 35,
       "35 OOS6 1 2 1 0 0 0 0 0 0 0 0 0 1 1 0 0.05 0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 0.3 90 -0.8 0",
       1, 19},
      {107, "PROT07", 21, "21 OOS1 1 2 1 0 0 0 0 0 0 0 0 0 1 1 2 0 0 2 0 0 1 0 0 1 0 0 0 0.05 0.5 0.05 0.1", 1, 33},
      {109, "PROT09", 32, "32 1 2 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05", 1, 5},
      {110, "PROT10", 34, "34 1 2 1 0 0.05 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05", 1, 8},
      {111, "PROT11", 8, "8 0 1 2 1 0.1 90 0.1 0.25 90 0.125 0.5 0.02 0.05", 1, 6},
      {112, "PROT12", 3, "3 2 0.8 0.5 0.02 0.1 0.05", 1, 3},
      {113, "PROT13", 7, "7 1 2 1 1.5 0.2 0.03 0.05", 1, 6},
      {114, "PROT14", 14, " 14 3 59.5 59 0.25 0.7 0.0625 0.125 0.0625", 1, 8},
      {115, "PROT15", 33, "33 1 2 1 0.5 75 1.0 0 -0.2 75 -0.1 0 0.02 0.05", 1, 5},
      {150, "CEY21", 44, "44 1 2 1 25 90 100 0.02 0.05 100000 100 1000 1", 1, 5},
      {151, "7SA681", 17, "17 3 60.5 61 0.3 0.7 0 0 0", 1, 5},
      {152, "D60-27/59", 4, "4 2 0.8 1 0.5 0.02 0.1 0.05", 1, 3},
      {153, "IAC-50/51", 9, "9 2 3 1 0.8 0.5 1 0.7 2 0.02 0.05 138000 115 600 5", 1, 5},
      {154, "D6021", 42, "42 1 2 1 0 25 90 90 90 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1", 1, 6},
      {156, "SEL311C21", 41, "41 1 2 1 25 90 0.02 0.05 100000 100 1000 1", 1, 5},
      {157, "REL51121", 43, "43 1 2 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1", 1, 6},
      {158, "IAV-27/59", 5, "5 2 110 0 0.5 0.02 0.1 0.05 138000", 1, 3},
      {159, "REL511-27/59", 6, "6 2 110 1 0.1 0.5 0.02 0.1 0.05", 1, 3},
      {160, "SEL311C-68/78", 48, "48 1 2 1 90 60 60 100 100 30 30 80 80 0.05 0.5 1 0.02 0.05 100000 100 1000 1", 1, 8},
      {161, "REL511-68/78", 50, "50 1 2 1 30 80 200 125 0.1 0.02 0.05 100000 100 1000 1", 1, 7},
      {162, "CEB-68/78", 47, "47 1 2 1 100 90 50 100 0.05 0.02 0.05 100000 100 1000 1", 1, 5},
      {163, "CEX-68/78", 46, "46 1 2 1 30 100 0 0.02 0.05 100000 100 1000 1", 1, 5},
      {164, "STV24", 24, "24 2 2.05 0.25 0 0 138000 120 600 5", 1, 4},
      {165, "CEH40", 45, "45 1 1 10 0 100 0 100 0.02 0.05 100000 100 1000 1", 1, 4},
      {166, "SEL351A-50/51", 11, "11 2 3 1 0.8 0.5 1 0.7 2 1 0.02 0.05 138000 115 600 5", 1, 5},
  };
  // The record's lines with value `position` of line `line` replaced.
  auto with_value = [](const Case& c, const std::string& value) {
    std::istringstream in(c.lines);
    std::string out, text;
    for (int l = 1; std::getline(in, text); ++l) {
      std::istringstream words(text);
      std::string w, line;
      for (int p = 1; words >> w; ++p) line += " " + (l == c.line && p == c.position ? value : w);
      out += line + "\n";
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_NO_FATAL_FAILURE(read_alone_at_line_11(c.type, std::string(c.lines) + "\n"));
    EXPECT_EQ(PROT_COUNT(), 1);
    EXPECT_FALSE(has_message("Relay refused."));

    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read(c.type, with_value(c, "1e100")));
    EXPECT_EQ(DYN_STATUS, 0);
    EXPECT_EQ(PROT_COUNT(), 1);
    EXPECT_FALSE(has_message("Relay refused."));

    ASSERT_NO_FATAL_FAILURE(read_alone_at_line_11(c.type, with_value(c, "1e308")));
    EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
    EXPECT_EQ(PROT_COUNT(), 0);
    EXPECT_TRUE(has_message("Error(" + std::string(c.tag) + "): Protection " + std::to_string(c.number) +
                            " at line 11: value " + std::to_string(c.position) +
                            " of its line = 1e+308 is no usable number. Relay refused."));

    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read(c.type, with_value(c, "NaN")));
    EXPECT_NE(DYN_STATUS, 0);
    EXPECT_EQ(PROT_COUNT(), 0);
  }
  DYN_LINE_NUMBER = 0;
}

// The relays set in secondary ohms turn every setting into per unit by
// VTR / CTR / Zbase, with CTR = PTC / STC, VTR = PTP / STP and Zbase =
// (PTP / 1000)^2 / 100. A transformer rating of 0 leaves no such factor (a
// division by zero), so a line with PTP, STP, PTC or STC of 0 is refused,
// read or edited, naming the relay, its line and the rating; the record
// stays as it was. A negative rating divides by nothing: its factor takes
// its sign and the line is stored as read. Their lines all end in PTP, STP,
// PTC, STC.
TEST_F(Relays, RelaysInSecondaryOhmsRefuseCtAndVtRatingsOf0) {
  struct Case {
    int type;
    const char* tag;
    int number;
    const char* line;
  } cases[] = {
      {150, "CEY21", 44, "44 1 2 1 25 90 100 0.02 0.05 100000 100 1000 1"},
      {154, "D6021", 42, "42 1 2 1 0 25 90 90 90 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1"},
      {155, "D60-68/78", 49,
       "49 1 2 1 1 0 2 0 80 80 90 90 90 90 90 30 45 60 30 45 60 90 100 90 100 0.05 0.05 0.02 0 0.02 0.05 "
       "100000 100 1000 1"},
      {156, "SEL311C21", 41, "41 1 2 1 25 90 0.02 0.05 100000 100 1000 1"},
      {157, "REL51121", 43, "43 1 2 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1"},
      {160, "SEL311C-68/78", 48, "48 1 2 1 90 60 60 100 100 30 30 80 80 0.05 0.5 1 0.02 0.05 100000 100 1000 1"},
      {161, "REL511-68/78", 50, "50 1 2 1 30 80 200 125 0.1 0.02 0.05 100000 100 1000 1"},
      {162, "CEB-68/78", 47, "47 1 2 1 100 90 50 100 0.05 0.02 0.05 100000 100 1000 1"},
      {163, "CEX-68/78", 46, "46 1 2 1 30 100 0 0.02 0.05 100000 100 1000 1"},
      {165, "CEH40", 45, "45 1 1 10 0 100 0 100 0.02 0.05 100000 100 1000 1"},
  };
  struct Rating {
    const char* name;
    int from_end;  // 4 PTP, 3 STP, 2 PTC, 1 STC
    const char* value;
    const char* shown;
    bool refused = true;
  } ratings[] = {
      {"PTP", 4, "0", "0"},        {"STP", 3, "0", "0"},      {"PTC", 2, "0", "0"},   {"STC", 1, "0", "0"},
      {"PTP", 4, "-100000", "-100000", false}, {"STP", 3, "-100", "-100", false},
      {"PTC", 2, "-1000", "-1000", false},     {"STC", 1, "-1", "-1", false},
  };
  // The line with its rating `from_end` places from the end replaced.
  auto with_rating = [](const std::string& line, int from_end, const std::string& value) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    words[words.size() - static_cast<std::size_t>(from_end)] = value;
    std::string out;
    for (const std::string& w : words) out += " " + w;
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_NO_FATAL_FAILURE(read_alone_at_line_11(c.type, std::string(c.line) + "\n"));
    EXPECT_EQ(DYN_STATUS, 0);
    EXPECT_EQ(PROT_COUNT(), 1);
    EXPECT_FALSE(has_message("Relay refused."));
    for (const Rating& g : ratings) {
      SCOPED_TRACE(std::string(g.name) + " = " + g.value);
      const std::string bad = with_rating(c.line, g.from_end, g.value);
      const std::string said = "Error(" + std::string(c.tag) + "): Protection " + std::to_string(c.number) +
                               " at line 11: " + g.name + " = " + g.shown +
                               " must be a number other than 0. Relay refused.";
      if (!g.refused) {
        ASSERT_NO_FATAL_FAILURE(read_alone_at_line_11(c.type, bad + "\n"));
        EXPECT_EQ(DYN_STATUS, 0);
        EXPECT_EQ(PROT_COUNT(), 1);
        EXPECT_FALSE(has_message("Relay refused."));
        continue;
      }
      // Read from the data file: not stored.
      ASSERT_NO_FATAL_FAILURE(read_alone_at_line_11(c.type, bad + "\n"));
      EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
      EXPECT_EQ(PROT_COUNT(), 0);
      EXPECT_TRUE(has_message(said));

      // Edited in the editor's row: the record keeps its line.
      DYN_REGISTRY_CLEAR();
      DYN_LINE_NUMBER = 0;
      ASSERT_NO_FATAL_FAILURE(read(c.type, std::string(c.line) + "\n"));
      ASSERT_EQ(PROT_COUNT(), 1);
      int answer = 0;
      PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
      const std::string before = DYN_EDIT_LINE;
      ui::MSGWIN_CLEAR();
      DYN_SET_LINE(DYN_EDIT_LINE, bad);
      DYN_STATUS = 0;
      PROT_MODEL_DISPATCH(DYN_MODE_EDIT_PARSE, 1, answer);
      EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
      EXPECT_TRUE(has_message("Error(" + std::string(c.tag) + "): Protection " + std::to_string(c.number) + ": " +
                              g.name + " = " + g.shown + " must be a number other than 0. Relay refused."));
      ASSERT_EQ(PROT_COUNT(), 1);
      PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
      EXPECT_EQ(DYN_EDIT_LINE, before);
    }
  }
  // Ratings each above 0 whose factor is none: with PTP = 1e-200 V, base
  // kV squared (1e-406) is below the smallest double, Zbase is 0 and the
  // factor infinite.
  ASSERT_NO_FATAL_FAILURE(read_alone_at_line_11(156, "41 1 2 1 25 90 0.02 0.05 1e-200 100 1000 1\n"));
  EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
  EXPECT_EQ(PROT_COUNT(), 0);
  EXPECT_TRUE(has_message(
      "Error(SEL311C21): Protection 41 at line 11: VTR / CTR / Zbase = inf is no usable number. Relay refused."));

  // The overcurrent relays' working pickup is Ip x PTC / STC: their
  // current-transformer ratings must be above 0; the voltage ratings play no
  // part there and stay free.
  const struct {
    int type;
    const char* line;
    const char* refused;  // the refusal, or "" when the line is stored
  } overcurrent[] = {
      {153, "9 2 3 1 0.8 0.5 1 0.7 2 0.02 0.05 138000 115 600 0",
       "Error(IAC-50/51): Protection 9 at line 11: STC = 0 must be a number above 0. Relay refused."},
      {153, "9 2 3 1 0.8 0.5 1 0.7 2 0.02 0.05 138000 115 0 5",
       "Error(IAC-50/51): Protection 9 at line 11: PTC = 0 must be a number above 0. Relay refused."},
      {166, "11 2 3 1 0.8 0.5 1 0.7 2 1 0.02 0.05 138000 115 600 -5",
       "Error(SEL351A-50/51): Protection 11 at line 11: STC = -5 must be a number above 0. Relay refused."},
      {166, "11 2 3 1 0.8 0.5 1 0.7 2 1 0.02 0.05 0 0 600 5", ""},
  };
  for (const auto& c : overcurrent) {
    SCOPED_TRACE(c.line);
    ASSERT_NO_FATAL_FAILURE(read_alone_at_line_11(c.type, std::string(c.line) + "\n"));
    const bool stored = std::string(c.refused).empty();
    EXPECT_EQ(DYN_STATUS, stored ? 0 : status::DATA_ERROR);
    EXPECT_EQ(PROT_COUNT(), stored ? 1 : 0);
    if (!stored) EXPECT_TRUE(has_message(c.refused));
  }
  DYN_LINE_NUMBER = 0;
}

TEST_F(Relays, EditedRowReplacesTheRecordAndKeepsItsPlace) {
  read(113, "7 1 2 1 1.5 0.2 0.03 0.05\n");
  read(112, "3 2 0.8 0.5 0.02 0.1 0.05\n");
  ASSERT_EQ(PROT_COUNT(), 2);
  int answer = 0;
  DYN_SET_LINE(DYN_EDIT_LINE, "7 1 2 1 2.5 0.4 0.03 0.05");
  DYN_STATUS = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_EDIT_PARSE, 1, answer);
  EXPECT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(PROT_COUNT(), 2);
  PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
  DYN_REGISTRY_CLEAR();
  read(113, DYN_EDIT_LINE + "\n");
  ASSERT_EQ(PROT_COUNT(), 1);
  // Ip and Tdelay as edited.
  int shown = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, shown);
  EXPECT_NE(DYN_EDIT_LINE.find(" 2.5"), std::string::npos);
  EXPECT_NE(DYN_EDIT_LINE.find(" 0.4"), std::string::npos);
}

TEST_F(Relays, DispatcherMapsNumbersSkipsRelaysOutOfServiceAndReportsUnknownOnes) {
  read(113, "7 1 2 1 1.5 0.2 0.03 0.05\n");
  read(113, "7 2 3 1 1.5 0.2 0.03 0.05\n");  // the same number again
  read(112, "3 2 0.8 0.5 0.02 0.1 0.05\n");
  ASSERT_EQ(PROT_COUNT(), 3);
  // Both records of number 7 stay; the number reaches the later one.
  EXPECT_EQ(PEXT2PINT[7], 2);
  PROTC[2].tripped = L_TRUE;
  int answer = 0;
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 7, answer);
  EXPECT_EQ(answer, 1);
  answer = 0;
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 3, answer);
  EXPECT_EQ(answer, 0);
  // Out of service: no answer at all; the caller's word stays.
  PROT_SET_OFF(2, L_TRUE);
  answer = 5;
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 7, answer);
  EXPECT_EQ(answer, 5);
  // A number without a relay.
  ui::MSGWIN_CLEAR();
  DYN_STATUS = 0;
  answer = 5;
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 8, answer);
  EXPECT_EQ(answer, 5);
  EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
  EXPECT_TRUE(has_message("Error(Mod Prot): Specified model:   0, at bus      0   , does not exist."));
  // Numbers below 1 do nothing; beyond the map they reach no record.
  DYN_STATUS = 0;
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 0, answer);
  EXPECT_EQ(DYN_STATUS, 0);
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 5000, answer);
  EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
  // All off, then all back in service, records beyond the count included.
  PROT_SET_ALL_OFF(L_TRUE);
  EXPECT_TRUE(IS_TRUE(PROTC[1].out_of_service));
  PROT_SET_ALL_OFF(L_FALSE);
  for (int k = 1; k <= PROT_CAPACITY; ++k) ASSERT_FALSE(IS_TRUE(PROTC[k].out_of_service)) << k;
  // The list label and the lookup by it.
  std::string label;
  PROT_LIST_LABEL(3, label);
  EXPECT_EQ(label, "3 PROT12");
  int index = 0;
  PROT_FIND_BY_ID(index, label);
  EXPECT_EQ(index, 3);
  PROT_FIND_BY_ID(index, "7 PROT13");
  EXPECT_EQ(index, 1);  // the first record with that number
  PROT_FIND_BY_ID(index, "42 x");
  EXPECT_EQ(index, 0);
  // A new file empties the map.
  DYN_REGISTRY_CLEAR();
  EXPECT_EQ(PEXT2PINT[7], 0);
}

TEST_F(Relays, TripLogKeepsTheFirstHundredCountsThemAllAndGivesTenToTheContingency) {
  PROTLOG_CLEAR();
  for (int n = 1; n <= 101; ++n) PROTLOG_APPEND(n, 0.01 * n, "R" + std::to_string(n));
  EXPECT_EQ(PROTLOG_COUNT, 101);
  EXPECT_EQ(PROTLOG[100].number, 100);
  EXPECT_DOUBLE_EQ(PROTLOG[100].time, 1.0);
  EXPECT_EQ(PROTLOG[100].text, FText<40>("R100"));
  // A contingency run keeps the first ten entries.
  const int kept = TDSCTG_CURRENT_INDEX();
  TDSCTG_SET_CURRENT_INDEX(1);
  TDSCTG_CLEAR_RESULTS(1);
  TDSCTG_STORE_PROTLOG();
  EXPECT_EQ(TDSCTG[1].NPROT, 10);
  EXPECT_EQ(TDSCTG[1].PROTID[9], FText<40>("R10"));
  EXPECT_DOUBLE_EQ(TDSCTG[1].PROTTM[9], 0.1);
  PROTLOG_CLEAR();
  EXPECT_EQ(PROTLOG_COUNT, 0);
  TDSCTG_STORE_PROTLOG();
  EXPECT_EQ(TDSCTG[1].NPROT, 0);
  TDSCTG_CLEAR_RESULTS(1);
  TDSCTG_SET_CURRENT_INDEX(kept);
}

TEST_F(Relays, DefiniteTimeOvercurrentTripsOpensTheBranchAndLogsIt) {
  // PROT13 on 1-2 at bus 1 and IAC-50/51 (Type 0) on the same line from
  // bus 2, both Ip 2 pu with D 0.1 s. The line current is |V1 - V2| / X.
  read(113, "7 1 2 1 2.0 0.1 0.03 0.05\n");
  read(153, "9 2 1 1 2.0 0.1 0 1 0 0.02 0.04 1 1 1 1\n");
  ASSERT_EQ(PROT_COUNT(), 2);
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(1, 1.0);
  // 0.25 pu across X = 0.1: 2.5 pu, above pickup.
  set_voltage(2, 0.75);
  step(0.04);
  step(0.04);
  EXPECT_NEAR(PROTC[1].R[6], 2.5, 1e-12);
  EXPECT_NEAR(PROTC[2].R[6], 2.5, 1e-12);
  // Back below pickup: PROT13 resets, the IAC timer runs on.
  set_voltage(2, 0.9);
  step(0.04);
  EXPECT_FALSE(IS_TRUE(PROTC[1].tripped));
  EXPECT_TRUE(IS_TRUE(PROTC[2].tripped));  // 0.12 > 0.1
  set_voltage(2, 0.75);
  for (int s = 0; s < 3; ++s) step(0.04);
  // PROT13 timed 0.04, 0.08, 0.12 again: tripped at the end of the third step.
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].EVENTTYPE, 7);
  EXPECT_EQ(ev[0].B1, (EXTNUM{2, 0}));
  EXPECT_EQ(ev[0].B2, (EXTNUM{1, 0}));
  EXPECT_NEAR(ev[0].TIME, 0.12 + 0.02 + 0.04, 1e-12);
  EXPECT_EQ(ev[1].B1, (EXTNUM{1, 0}));
  EXPECT_NEAR(ev[1].TIME, 0.24 + 0.03 + 0.05, 1e-12);
  EXPECT_TRUE(has_message("Time =    0.180s, trip of IAC-50 ID:  9"));
  EXPECT_TRUE(has_message("Time =    0.320s, trip of PROT13 ID:  7"));
  ASSERT_EQ(PROTLOG_COUNT, 2);
  EXPECT_EQ(PROTLOG[1].number, 9);
  EXPECT_NEAR(PROTLOG[1].time, 0.12, 1e-12);
  EXPECT_EQ(PROTLOG[1].text, FText<40>("IAC-50:Bus     2"));
  EXPECT_EQ(PROTLOG[2].text, FText<40>("PROT13:Bus     1"));
  // Latched: nothing more however long the current stays high.
  for (int s = 0; s < 5; ++s) step(0.04);
  EXPECT_EQ(added().size(), 2u);
}

TEST_F(Relays, InverseTimeOvercurrentTripsAfterTheCurveTime) {
  // Operating times at M = 2 from the curve formulas:
  // IAC curve 0, TDM 0.5: 0.5 (0.2078 + 0.863/1.2 - 0.418/1.44 + 0.1947/1.728) = 0.3747...
  // SEL Norma 1 curve 1, TD 0.5: 0.5 (0.0352 + 5.67/3) = 0.9626
  // SEL Norma 2 curve 0, TD 0.1: 0.1 * 0.14 / (2^0.02 - 1) = 1.0029...
  const double iac = 0.5 * (0.2078 + 0.863 / 1.2 - 0.418 / 1.44 + 0.1947 / 1.728);
  const double sel1 = 0.5 * (0.0352 + 5.67 / 3.0);
  const double sel2 = 0.1 * 0.14 / (std::pow(2.0, 0.02) - 1.0);
  // Pickups of 1 pu (through CT ratios of 600/5 on 1/120 pu); M = 2 at 2 pu.
  read(153, "1 1 2 1 0.0083333333333333333 9 1 0.5 0 0 0 1 1 600 5\n");
  read(166, "2 1 2 1 0.0083333333333333333 9 1 0.5 1 1 0 0 1 1 600 5\n");
  read(166, "3 1 2 1 0.0083333333333333333 9 1 0.1 2 0 0 0 1 1 600 5\n");
  // Norma 0: the inverse element never trips.
  read(166, "4 1 2 1 0.0083333333333333333 9 1 0.1 0 0 0 0 1 1 600 5\n");
  ASSERT_EQ(PROT_COUNT(), 4);
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(1, 1.0);
  set_voltage(2, 0.8);  // 2 pu
  const double h = 0.001;
  for (int s = 0; s < 1100; ++s) step(h);
  ASSERT_EQ(PROTLOG_COUNT, 3);
  const double want[] = {iac, sel1, sel2};
  const int order[] = {1, 2, 3};
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const PROTLOG_REC& e = PROTLOG[static_cast<std::size_t>(j + 1)];
    EXPECT_EQ(e.number, order[j]);
    // The first step end at which the accumulated h/T reaches 1.
    EXPECT_GE(e.time, want[j] - 1e-9);
    EXPECT_LT(e.time, want[j] + h + 1e-9);
  }
  EXPECT_FALSE(IS_TRUE(PROTC[4].tripped));
  EXPECT_GT(PROTC[4].R[5], 1.0);  // its timer still runs
  // Below pickup the integral and the timer start again from 0.
  int answer = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_INIT, 1, answer);
  step(0.1);
  EXPECT_GT(PROTC[1].R[4], 0.0);
  set_voltage(2, 0.95);
  step(0.1);
  EXPECT_EQ(PROTC[1].R[4], 0.0);
  EXPECT_EQ(PROTC[1].R[5], 0.0);
}

// Inverse-time voltage and current elements with a time dial of 0 operate
// at once: a zero step (an event instant) adds nothing to their integral,
// and the first step that moves on trips them all.
TEST_F(Relays, InverseTimeElementsWithATimeDialOfZeroTripAtTheFirstStep) {
  read(152, "4 3 0.8 1 0 0 0.1 0\n");
  read(158, "5 3 110.4 1 0 0 0.1 0 138000\n");
  read(159, "6 2 110 1 0 0.5 0 0.1 0\n");
  read(153, "1 1 2 1 0.0083333333333333333 9 1 0 0 0 0 1 1 600 5\n");
  read(166, "2 1 2 1 0.0083333333333333333 9 1 0 1 1 0 0 1 1 600 5\n");
  ASSERT_EQ(PROT_COUNT(), 5);
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(1, 1.0);
  set_voltage(2, 0.8);  // 2 pu on 1-2, and 1.21 pu at bus 2 after the next line
  set_voltage(3, 0.6);
  set_voltage(2, 1.21);
  step(0.0);
  for (int k = 1; k <= 5; ++k)
    for (double v : PROTC[k].R) EXPECT_FALSE(std::isnan(v)) << k;
  EXPECT_EQ(PROTLOG_COUNT, 0);
  step(0.01);
  EXPECT_EQ(PROTLOG_COUNT, 5);
}

TEST_F(Relays, UnderAndOverVoltageDefiniteTimeWithResetDelay) {
  // D60-27/59, Vp 0.8, D 0.375, Treset 0.0625, Trelay 0.0625 at bus 3;
  // PROT12 with Vp 1.0 and REL511-27/59 at 110 % (over-voltage, D 0.25) at
  // the same bus. Steps of binary fractions keep the sums exact.
  read(152, "4 3 0.8 0 0.375 0.0625 0.0625 0\n");
  read(112, "3 3 1.0 0.3 0.02 0.1 0.05\n");
  read(159, "6 3 110 0 0.1 0.25 0.02 0.1 0.05\n");
  ASSERT_EQ(PROT_COUNT(), 3);
  ASSERT_NO_FATAL_FAILURE(start());
  // A dip to 0.7 for 0.25 s, then back: the operate timer runs on through
  // the reset delay, and both reset once the return outlasts it.
  set_voltage(3, 0.7);
  step(0.125);
  step(0.125);
  set_voltage(3, 0.9);
  step(0.0625);
  EXPECT_EQ(PROTC[1].R[7], 0.3125);
  step(0.0625);  // reset timer 0.125 > 0.0625
  EXPECT_EQ(PROTC[1].R[7], 0.0);
  EXPECT_FALSE(IS_TRUE(PROTC[1].tripped));
  // A dip of 0.25 s, a return of 0.0625 s and another dip: 0.4375 > 0.375.
  set_voltage(3, 0.7);
  step(0.125);
  step(0.125);
  set_voltage(3, 0.9);
  step(0.0625);
  EXPECT_FALSE(IS_TRUE(PROTC[1].tripped));
  set_voltage(3, 0.7);
  step(0.125);
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
  EXPECT_TRUE(IS_TRUE(PROTC[1].latch));
  // The trip came in the step that ended at 0.8125; Trelay 0.0625 on top.
  EXPECT_TRUE(has_message("Time =    0.875s, trip of D60-27 ID:  4"));
  // PROT12 (D 0.3, operating all the while at V <= 1) logged first.
  ASSERT_EQ(PROTLOG_COUNT, 2);
  EXPECT_EQ(PROTLOG[1].number, 3);
  EXPECT_EQ(PROTLOG[1].time, 0.3125);
  EXPECT_EQ(PROTLOG[2].number, 4);
  EXPECT_EQ(PROTLOG[2].time, 0.8125);
  EXPECT_EQ(PROTLOG[2].text, FText<40>("D60-27:Bus     3"));
  // PROT12 at Vp 1.0 operates as under-voltage at V <= 1: it tripped too.
  EXPECT_TRUE(IS_TRUE(PROTC[2].tripped));
  EXPECT_FALSE(IS_TRUE(PROTC[3].tripped));
  // Voltage relays open nothing.
  EXPECT_TRUE(added().empty());
  // Over-voltage above 1.1 pu for more than 0.25 s.
  set_voltage(3, 1.12);
  step(0.125);
  step(0.125);
  EXPECT_FALSE(IS_TRUE(PROTC[3].tripped));
  step(0.125);
  EXPECT_TRUE(IS_TRUE(PROTC[3].tripped));
  // A voltage exactly at a named relay's setting neither advances nor resets.
  int answer = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_INIT, 1, answer);
  set_voltage(3, 0.7);
  step(0.125);
  set_voltage(3, 0.8);
  step(0.125);
  EXPECT_EQ(PROTC[1].R[7], 0.125);
}

TEST_F(Relays, InverseTimeVoltageElementsFollowTheirCurves) {
  // D60-27/59 Type 1, Vp 0.8, D 0.5: at V = 0.6, T = 0.5 / (1 - 0.75) = 2 s.
  // REL511-27/59 Type 1 at 110 %, k 0.1: at V = 1.21, T = 1.35 / 0.1 = 13.5 s.
  // IAV-27/59 Type 1 with 110.4 kV on a 138 kV VT (0.8 pu), D 0.5: 2 s.
  read(152, "4 3 0.8 1 0.5 0 0.1 0\n");
  read(158, "5 3 110.4 1 0.5 0 0.1 0 138000\n");
  read(159, "6 2 110 1 0.1 0.5 0 0.1 0\n");
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(3, 0.6);
  set_voltage(2, 1.21);
  const double h = 0.01;
  for (int s = 0; s < 1400; ++s) step(h);
  ASSERT_EQ(PROTLOG_COUNT, 3);
  EXPECT_NEAR(PROTLOG[1].time, 2.0, h + 1e-9);
  EXPECT_NEAR(PROTLOG[2].time, 2.0, h + 1e-9);
  EXPECT_GE(PROTLOG[3].time, 13.5 - 1e-9);
  EXPECT_LT(PROTLOG[3].time, 13.5 + h + 1e-9);
}

// IAV-27/59's inverse element above 1 pu runs on the mirror of its
// under-voltage curve, T = D / (V/Vw - 1), so that its time is positive and
// it trips: 165.6 kV on a 138 kV VT is 1.2 pu, D 0.5, at V = 1.32 T = 5 s.
TEST_F(Relays, OverVoltageInverseIavTripsOnTheMirroredCurve) {
  read(158, "5 2 165.6 1 0.5 0 0.1 0 138000\n");
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(2, 1.32);
  const double h = 0.01;
  for (int s = 0; s < 600; ++s) step(h);
  ASSERT_EQ(PROTLOG_COUNT, 1);
  EXPECT_NEAR(PROTLOG[1].time, 5.0, h + 1e-9);
}

TEST_F(Relays, OverFrequencyStagesShedUnitsOfTheMachineGroup) {
  // Two more units at bus 1 and a machine group 1 there (out of service:
  // only its registry entry is looked up).
  pftest::add_gen(1, 0.0, 0.0, -1.0, 1.0);
  pftest::add_gen(1, 0.0, 0.0, -1.0, 1.0);
  int id = 1, st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, 1, "SGen", EXTNUM{1, 0}, EXTNUM{}, 0, id, 1, st);
  ASSERT_EQ(st, 0);
  struct Case {
    const char* line;
    int count;
    const char* message;
  } reads[] = {
      {"8 2 1 1 61 62 0.25 0.125 0.0625 1 2", 1, ""},
      // The units to shed must be there; the group must be a machine at the bus.
      {"8 2 1 1 61 62 0.25 0.125 0.0625 2 2", 0,
       "Error(PROT08): Corte maior que unidades disponiveis para protecao numero:  8"},
      {"8 2 1 2 61 62 0.25 0.125 0.0625 1 1", 0, "Error(PROT08): Gerador nao encontrado para protecao numero:  8"},
      // Out of range and negative: warnings, the values kept.
      {"8 2 1 1 59.5 62 -0.25 0.125 0.0625 1 1", 1, "Warning(PROT08): Fref1 fora da faixa para protecao numero:  8"},
      {"8 2 1 1 59.5 62 -0.25 0.125 0.0625 1 1", 1, "Warning(PROT08): TD1 < 0 para protecao numero:  8"},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.line);
    DYN_RELAY_COUNT = 0;
    ui::MSGWIN_CLEAR();
    DYN_STATUS = 0;
    read(108, std::string(c.line) + "\n");
    EXPECT_EQ(DYN_STATUS, 0);
    EXPECT_EQ(PROT_COUNT(), c.count);
    if (*c.message != '\0') {
      EXPECT_TRUE(has_message(c.message));
    }
  }
  EXPECT_EQ(PROTC[1].R[0], 59.5);
  EXPECT_EQ(PROTC[1].R[2], -0.25);

  DYN_RELAY_COUNT = 0;
  read(108, "8 2 1 1 61 62 0.25 0.125 0.0625 1 2\n");
  ASSERT_EQ(PROT_COUNT(), 1);
  // The relay measures only the bus frequency: no network needed.
  PROT_RUN_ALL(DYN_MODE_INIT);
  TDS_EVENTS_INIT();
  // Below the threshold the timer does not run.
  set_hz(2, 60.0);
  step(0.125);
  EXPECT_EQ(PROTC[1].R[5], 0.0);
  set_hz(2, 61.5);
  step(0.125);
  EXPECT_TRUE(added().empty());
  step(0.125);  // 0.25 >= TD1
  int answer = 0;
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 8, answer);
  EXPECT_EQ(answer, 0);  // stage 1 alone does not set the flag
  set_hz(2, 62.5);
  step(0.125);  // stage 2: 0.125 >= TD2
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 8, answer);
  EXPECT_EQ(answer, 1);
  const double t0 = TDS_TIME - 0.375;  // where the frequency first rose
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].EVENTTYPE, 18);
  EXPECT_EQ(ev[0].B1, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[0].B2, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[0].CRCID, FText<2>("1 "));
  EXPECT_NEAR(ev[0].TIME, t0 + 0.25 + 0.0625, 1e-12);
  EXPECT_EQ(ev[1].CRCID, FText<2>("2 "));
  EXPECT_NEAR(ev[1].TIME, t0 + 0.375 + 0.016, 1e-12);  // a fixed breaker time
  ASSERT_EQ(PROTLOG_COUNT, 2);
  EXPECT_EQ(PROTLOG[1].text, FText<40>("PRT08:   8"));
  EXPECT_NEAR(PROTLOG[2].time, t0 + 0.375, 1e-12);
  // Both stages done: nothing more.
  step(1.0);
  EXPECT_EQ(added().size(), 2u);

  // Zero delays and both thresholds crossed in one step: both stages trip
  // in that step, stage 1 first.
  DYN_RELAY_COUNT = 0;
  read(108, "8 2 1 1 61 62 0 0 0.0625 1 2\n");
  PROT_RUN_ALL(DYN_MODE_INIT);
  TDS_EVENTS_INIT();
  set_hz(2, 62.5);
  step(0.125);
  const std::vector<EVENT_REC> both = added();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].CRCID, FText<2>("1 "));
  EXPECT_EQ(both[1].CRCID, FText<2>("2 "));
  EXPECT_EQ(PROTLOG_COUNT, 2);
}

TEST_F(Relays, FrequencyWindowTripsOnlyWithinItsWindowAndAboveItsVoltage) {
  // Under-frequency window 59.5 -> 59 Hz within 0.25 s, voltage above 0.7.
  read(114, "14 2 59.5 59 0.25 0.7 0.0625 0.125 0.0625\n");
  read(114, "15 3 59.5 59 0.25 0.7 0.0625 0.125 0.0625\n");
  ASSERT_EQ(PROT_COUNT(), 2);
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(2, 0.9);
  set_voltage(3, 0.6);  // below the supervision level
  for (int b : {2, 3}) set_hz(b, 59.2);
  step(0.0625);
  for (int b : {2, 3}) set_hz(b, 58.9);
  step(0.0625);
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
  EXPECT_FALSE(IS_TRUE(PROTC[2].tripped));
  EXPECT_TRUE(has_message("Time =    0.250s, trip of PROT14 ID: 14"));
  ASSERT_EQ(PROTLOG_COUNT, 1);
  EXPECT_EQ(PROTLOG[1].time, 0.125);
  EXPECT_EQ(PROTLOG[1].text, FText<40>("PROT14:Bus     2"));
  // The second relay's window runs out: it blocks and times nothing more
  // until the frequency has been back above 59.5 Hz.
  for (int s = 0; s < 3; ++s) step(0.0625);
  EXPECT_TRUE(IS_TRUE(PROTC[2].I[0]));
  set_voltage(3, 0.9);
  step(0.0625);
  EXPECT_FALSE(IS_TRUE(PROTC[2].tripped));
  EXPECT_EQ(PROTC[2].R[5], 0.0);
  set_hz(3, 59.6);
  step(0.0625);
  EXPECT_FALSE(IS_TRUE(PROTC[2].I[0]));
  set_hz(3, 59.2);
  step(0.0625);
  set_hz(3, 58.9);
  step(0.0625);
  EXPECT_TRUE(IS_TRUE(PROTC[2].tripped));
  EXPECT_TRUE(added().empty());  // flag only
}

TEST_F(Relays, OverFrequencyWindowThatExpiresBlocksAndReArmsInOneStep) {
  // 60.5 -> 61 Hz within 0.3 s. The frequency stays between the two: the
  // window runs out, the block is set and, the frequency being below 61 Hz,
  // lifted in the same step; the next step above 60.5 Hz starts a new window.
  // (7SA681 resets its timer while the frequency is clear to re-arm, below
  // 61 Hz here, and with Treset 0 never lets the window run out.)
  read(114, "16 2 60.5 61 0.3 0.7 0 0 0\n");
  read(151, "17 2 60.5 61 0.3 0.7 0 0 0\n");
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(2, 1.0);
  set_hz(2, 60.7);
  for (int s = 0; s < 4; ++s) step(0.125);  // 0.125, 0.25, 0.375 > 0.3: blocked and re-armed; 0.125
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(IS_TRUE(PROTC[k].I[0]));
    EXPECT_FALSE(IS_TRUE(PROTC[k].tripped));
  }
  EXPECT_EQ(PROTC[1].R[4], 0.375);  // the display hold: the window that ran out
  EXPECT_EQ(PROTC[1].R[5], 0.125);  // a new window, one step old
  set_hz(2, 61.2);
  step(0.125);
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
  EXPECT_TRUE(IS_TRUE(PROTC[2].tripped));
}

TEST_F(Relays, FrequencyWindowReadingAndTheSingleThresholdForm) {
  struct Case {
    int type;
    const char* line;
    int count;
    const char* message;
  } cases[] = {
      {114, "14 2 59.5 59.5 0.25 0.7 0 0 0", 0,
       "Error(PROT14): Condicao de frequencia invalida para protecao numero: 14"},
      {114, "14 2 59.5 60 0.25 0.7 0 0 0", 0,
       "Error(PROT14): Condicao de frequencia invalida para protecao numero: 14"},
      {151, "14 2 60.5 60.2 0.25 0.7 0 0 0", 0,
       "Error(7SA681): Condicao de frequencia invalida para protecao numero: 14"},
      {151, "14 2 60 0 0.25 0.7 0 0 0", 1, ""},
      {151, "14 2 60.5 61 0.25 0.7 -1 0 0", 1, "Warning(7SA681): Trelay < 0 para protecao numero: 14"},
      {114, "14 2 59.5 0 0.1 0.7 0 0 0", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_RELAY_COUNT = 0;
    ui::MSGWIN_CLEAR();
    read(c.type, std::string(c.line) + "\n");
    ASSERT_EQ(PROT_COUNT(), c.count);
    if (*c.message != '\0') {
      EXPECT_TRUE(has_message(c.message));
    }
    if (c.count == 0) continue;
    // Written back in hertz.
    int answer = 0;
    PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
    const PROT_REC first = PROTC[1];
    DYN_RELAY_COUNT = 0;
    read(c.type, DYN_EDIT_LINE + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    EXPECT_DOUBLE_EQ(PROTC[1].R[10], first.R[10]);
    EXPECT_DOUBLE_EQ(PROTC[1].R[11], first.R[11]);
  }
  // The last one: single threshold 59.5 Hz, 0.1 s.
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(2, 1.0);
  // A long step whose interpolated crossing lies 0.25 s before its end:
  // (59.5 - 59) / (60 - 59) of 0.5 s. The relay asks for a shorter step.
  set_hz(2, 59.0);
  EXPECT_EQ(step(0.5), 1);
  EXPECT_EQ(PROTC[1].R[5], 0.0);
  // Short steps time it; it trips once the time below exceeds 0.1 s.
  set_hz(2, 59.25);
  EXPECT_EQ(step(0.0625), 0);
  EXPECT_FALSE(IS_TRUE(PROTC[1].tripped));
  EXPECT_EQ(step(0.0625), 0);
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
}

TEST_F(Relays, ShorterStepRequestThrowsTheStepAwayBeforeAnyRelayMoves) {
  // Single threshold 59.5 Hz, 0.1 s at bus 2 on a frequency falling
  // 0.45 Hz/s from 60 Hz, beside a PROT13 on line 1-2 that times all along
  // (pickup 0.1 pu, delay 10 s). The limit pass is driven as the run loop
  // drives it: a step it refuses is taken again from the same point at half
  // its length, an accepted one moves the time on. By hand, from 0.5 s steps:
  //   to 0.5 and 1.0 s (59.775, 59.55 Hz): accepted;
  //   to 1.5 s (59.325 Hz): crossed 0.389 s before the end, refused;
  //   to 1.25 s (59.4375 Hz): crossed 0.139 s before the end, refused;
  //   to 1.125 s (59.49375 Hz): 0.014 s, accepted and timed by the step,
  //   0.125 > 0.1: trip at 1.125 s.
  // Nothing moves on a refused step: the PROT13 timer has timed 1.125 s.
  for (const int type : {114, 151}) {
    SCOPED_TRACE(type);
    DYN_REGISTRY_CLEAR();
    read(type, "14 2 59.5 0 0.1 0.7 0 0 0\n");
    read(113, "7 1 2 1 0.1 10 0 0\n");
    ASSERT_EQ(PROT_COUNT(), 2);
    ASSERT_NO_FATAL_FAILURE(start());
    set_voltage(1, 1.0);
    set_voltage(2, 0.95);  // 0.5 pu on line 1-2
    set_voltage(3, 0.95);
    PROTLOG_CLEAR();
    double h = 0.5;
    int refused = 0;
    while (TDS_TIME < 3.0 && !IS_TRUE(PROTC[1].tripped)) {
      set_hz(2, 60.0 - 0.45 * (TDS_TIME + h));
      TDS_INTEG.h = h;
      int changed = 0, accept = -1;
      DYN_LIMITS_PASS(changed, accept);
      if (accept == 0) {
        ++refused;
        h /= 2.0;
        continue;
      }
      TDS_TIME += h;
    }
    EXPECT_EQ(refused, 2);
    ASSERT_TRUE(IS_TRUE(PROTC[1].tripped));
    ASSERT_EQ(PROTLOG_COUNT, 1);
    EXPECT_EQ(PROTLOG[1].time, 1.125);
    EXPECT_EQ(PROTC[2].R[5], 1.125);  // the PROT13 timer
    EXPECT_FALSE(IS_TRUE(PROTC[2].tripped));
    passtest::stop();
    started_ = false;
  }
}

TEST_F(Relays, VoltsPerHertzTripsOnceOverItsTap) {
  // STP 120 V: at 1 pu and 60 Hz the ratio is 2 V/Hz.
  read(164, "24 2 1.9 0.25 0.0625 0.0625 138000 120 600 5\n");
  read(164, "25 3 2.05 0.25 0 0 138000 120 600 5\n");
  read(164, "26 1 2.0 0.0 0 0 138000 120 600 5\n");
  read(164, "1000 1 2.0 0.0 0 0 138000 120 600 5\n");
  EXPECT_EQ(DYN_STATUS, status::INVALID_ITEM);
  ASSERT_EQ(PROT_COUNT(), 3);
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(2, 1.0);
  set_voltage(3, 1.0);
  set_voltage(1, 1.0);
  set_hz(3, 57.0);  // 2 / 0.95 = 2.105 > 2.05
  for (int s = 0; s < 3; ++s) step(0.125);
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
  EXPECT_TRUE(IS_TRUE(PROTC[2].tripped));
  // A ratio exactly at the tap keeps the timer at 0.
  EXPECT_FALSE(IS_TRUE(PROTC[3].tripped));
  EXPECT_EQ(PROTC[3].R[3], 0.0);
  // Logged at the start of the step, shown at its end plus the delays.
  ASSERT_EQ(PROTLOG_COUNT, 2);
  EXPECT_EQ(PROTLOG[1].time, 0.25);
  EXPECT_TRUE(has_message("Time =    0.500s, trip of  STV24 ID: 24"));
  // No latch: the timer goes on, the trip is not repeated.
  step(0.125);
  EXPECT_EQ(PROTC[1].R[3], 0.5);
  EXPECT_EQ(PROTLOG_COUNT, 2);
}

TEST_F(Relays, LoadSheddingStagesShedTheirSharesOfTheLoadLeft) {
  // Two frequency stages of 20 % and 30 % on area 1, definite 0.25 s each,
  // below 59.5 and 59.0 Hz while the frequency falls.
  read(104,
       "2 4 UFLS 2 1 1\n"
       " 0 20 0 1.0 0.5 0.0625 59.5 0.25 59 0 58 0 57 0\n"
       " 0 30 0 1.0 0.5 0.0625 59.0 0.25 58 0 57 0 56 0\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(PROT_COUNT(), 1);
  ASSERT_NO_FATAL_FAILURE(start());
  double hz = 59.45;
  for (int s = 0; s < 16; ++s) {
    set_hz(2, hz);
    step(0.125);
    hz -= 0.05;
  }
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].EVENTTYPE, 17);
  EXPECT_EQ(ev[0].B1, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[0].B2, (EXTNUM{1, 0}));
  EXPECT_NEAR(ev[0].V1, 20.0, 1e-12);
  EXPECT_NEAR(ev[0].V2, 20.0, 1e-12);
  EXPECT_NEAR(ev[1].V1, 37.5, 1e-12);  // 30 of the 80 % left
  // Stage 1 timed from the first step (0.125, 0.25, 0.375 > 0.25).
  EXPECT_NEAR(ev[0].TIME, 0.375 + 0.0625, 1e-12);
  ASSERT_EQ(PROTLOG_COUNT, 2);
  EXPECT_NEAR(PROTLOG[1].time, 0.25, 1e-12);  // the start of the step
  EXPECT_EQ(PROTLOG[1].text, FText<40>("UFLS  :     2"));
  int answer = 0;
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 4, answer);
  EXPECT_EQ(answer, 1);
}

TEST_F(Relays, LoadSheddingCharacteristicRateSupervisionAndReset) {
  // Stage on the characteristic (59.0, 1.0) (58.5, 0.5): 0.75 s at 58.75 Hz.
  read(104,
       "2 4 UFLS 1 0 0\n"
       " 1 10 0 1.0 0.3 0 59.0 1.0 58.5 0.5 58 0.2 57 0.1\n");
  ASSERT_EQ(PROT_COUNT(), 1);
  ASSERT_NO_FATAL_FAILURE(start());
  double hz = 58.75;
  int steps = 0;
  while (added().empty() && steps < 20) {
    set_hz(2, hz);
    step(0.1);
    hz -= 1e-9;  // falling, however slowly
    ++steps;
  }
  EXPECT_EQ(steps, 8);  // 0.8 > 0.75
  // A steady frequency does not time; above ResetFrq the timer counts down.
  DYN_RELAY_COUNT = 0;
  read(104,
       "2 5 UFLS 1 0 0\n"
       " 0 10 0 0.99 0.3 0 59.0 1.0 58.5 0.5 58 0.2 57 0.1\n");
  int answer = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_INIT, 1, answer);
  set_hz(2, 58.9);
  step(0.125);  // falling from the stored deviation 0
  step(0.125);  // steady: nothing
  EXPECT_NEAR(PROTC[1].R[20], 0.125, 1e-12);
  set_hz(2, 59.5);  // above 0.99 pu
  step(0.0625);
  EXPECT_NEAR(PROTC[1].R[20], 0.0625, 1e-12);
}

TEST_F(Relays, LoadSheddingLinesReadScaledAndWrittenBack) {
  struct Case {
    int type;
    const char* lines;
    int status;
    double share1, share2;
  } cases[] = {
      {104,
       "2 4 UFLS 2 3 3\n 0 60 -1.2 1.0 0.5 0.0625 59.5 0.25 59 0 58 0 57 0\n 1 50 0 1.0 -0.5 0.0625 59.0 0.25 58 0 57 "
       "0 56 0\n",
       0, 6000.0 / 110.0, 5000.0 / 110.0},
      {104, "2 4 UFLS 2 4 1\n 0 20 0 1 0 0 59 1 58 1 57 1 56 1\n 0 20 0 1 0 0 59 1 58 1 57 1 56 1\n",
       status::INVALID_ITEM, 20.0, 20.0},
      {104, "2 4 UFLS 2 1 1\n 2 20 0 1 0 0 59 1 58 1 57 1 56 1\n 0 20 0 1 0 0 59 1 58 1 57 1 56 1\n",
       status::INVALID_ITEM, 20.0, 20.0},
      {104,
       "2 4 UFLS 5 1 1\n"
       " 0 10 0 1 0 0 59 1 58 1 57 1 56 1\n 0 10 0 1 0 0 59 1 58 1 57 1 56 1\n"
       " 0 10 0 1 0 0 59 1 58 1 57 1 56 1\n 0 10 0 1 0 0 59 1 58 1 57 1 56 1\n 0 10 0 1 0 0 59 1 58 1 57 1 56 1\n",
       status::INVALID_ITEM, 10.0, 10.0},
      {105, "3 4 UVLS 2 2 1\n 25.5 0.8 0.9 0.5 0.2 0.05\n 30 0.7 0.9 0.25 0.2 0.05\n", 0, 25.5, 30.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    read(c.type, c.lines);
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(PROT_COUNT(), 1);
    const PROT_REC first = PROTC[1];
    EXPECT_NEAR(first.R[8], c.share1, 1e-12);
    EXPECT_NEAR(first.R[9], c.share2, 1e-12);
    EXPECT_LE(first.I[4], 4);
    int answer = 0;
    PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(DYN_EDIT_NL1, first.I[4]);
    std::string text = DYN_EDIT_LINE + "\n";
    for (int i = 1; i <= first.I[4]; ++i) text += DBF1[static_cast<std::size_t>(i)] + "\n";
    DYN_REGISTRY_CLEAR();
    read(c.type, text);
    ASSERT_EQ(PROT_COUNT(), 1);
    for (int j = 0; j < PROT_REALS; ++j) EXPECT_EQ(PROTC[1].R[j], first.R[j]) << j;
    for (int j = 0; j < PROT_INTS; ++j) EXPECT_EQ(PROTC[1].I[j], first.I[j]) << j;
    EXPECT_EQ(PROTC[1].name, first.name);
    EXPECT_EQ(PROTC[1].bus2, first.bus2);
    EXPECT_EQ(PROTC[1].model_int, first.model_int);
  }
  // The share scaling and the negative values corrected, with their messages.
  DYN_REGISTRY_CLEAR();
  ui::MSGWIN_CLEAR();
  read(104, cases[0].lines);
  EXPECT_TRUE(has_message("Warning(Prote04): Total load shedding > 100% for protec     4"));
  EXPECT_DOUBLE_EQ(PROTC[1].R[4], -0.02);  // df/dt in pu of 60 Hz
  EXPECT_EQ(PROTC[1].R[13], 0.0);          // Treset below 0 -> 0
}

// A stage count below 1 is kept as entered: the relay has no stage, the
// line is written back with the count as it was read (I3 for PROT04, I2 for
// PROT05, after 1X,A9,1X,I4,1X,A12,1X: columns 30 on), the editor gets no
// stage rows, and however far the quantity falls nothing is shed.
TEST_F(Relays, LoadSheddingStageCountBelowOneIsKeptAndShedsNothing) {
  struct Case {
    int type;
    const char* line;
    const char* fields;  // N.Stages and Shd Type as written, from column 30
  } cases[] = {
      {104, "2 4 UFLS -1 1 1", " -1   1"},
      {105, "3 5 UVLS -1 1 1", "-1   1"},
  };
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_relay_write_" + std::to_string(::getpid()) + ".dyn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_REGISTRY_CLEAR();
    TDS_EVENTS_CLEAR();
    read(c.type, std::string(c.line) + "\n");
    EXPECT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(PROT_COUNT(), 1);
    EXPECT_EQ(PROTC[1].I[4], -1);
    // Written (mode -3): the keyword line and line 1, no stage line.
    const std::vector<std::string> lines = written_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.type == 104 ? " PROT04" : " PROT05");
    ASSERT_GE(lines[1].size(), 29u);
    EXPECT_EQ(lines[1].substr(29, std::strlen(c.fields)), c.fields) << lines[1];
    // The editor: line 1 as written, no stage rows.
    int answer = 0;
    PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
    EXPECT_EQ(DYN_EDIT_NL1, 0);
    EXPECT_EQ(DYN_EDIT_LINE.substr(29, std::strlen(c.fields)), c.fields);
    // Read back as written.
    DYN_REGISTRY_CLEAR();
    read(c.type, lines[1] + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    EXPECT_EQ(PROTC[1].I[4], -1);
  }
  // Both relays in one run: a falling frequency from 57 Hz at bus 2, 0.5 pu
  // at bus 3; no stage, no shedding.
  DYN_REGISTRY_CLEAR();
  TDS_EVENTS_CLEAR();
  for (const Case& c : cases) read(c.type, std::string(c.line) + "\n");
  ASSERT_EQ(PROT_COUNT(), 2);
  ASSERT_NO_FATAL_FAILURE(start());
  double hz = 57.0;
  for (int s = 0; s < 8; ++s) {
    set_hz(2, hz);
    set_voltage(3, 0.5);
    step(0.125);
    hz -= 0.1;
  }
  EXPECT_TRUE(added().empty());
  for (int k = 1; k <= 2; ++k) {
    EXPECT_FALSE(IS_TRUE(PROTC[k].tripped)) << k;
    EXPECT_EQ(PROTC[k].I[4], -1) << k;
  }
  EXPECT_EQ(PROTLOG_COUNT, 0);
}

// A load-shedding relay whose measured bus is not in the case is reported
// and kept (6500); in a run it has no quantity to measure (bus index 0 is
// no bus of the voltage vector nor of the bus table), so its stages never
// time and nothing is shed, whatever the other buses do.
TEST_F(Relays, LoadSheddingRelayWithoutItsBusShedsNothing) {
  const std::string f4 = "\n  0 10 0 1.0 0 0.05 59.7 0.2 59 0 58 0 57 0";
  const std::string v5 = "\n 25 0.8 0.9 0.25 0.125 0.0625";
  DYN_REGISTRY_CLEAR();
  TDS_EVENTS_CLEAR();
  read(104, "9 4 UFLS 1 0 0" + f4 + "\n");
  EXPECT_EQ(DYN_STATUS, status::INVALID_ITEM);
  read(105, "9 5 UVLS 1 0 0" + v5 + "\n");
  EXPECT_EQ(DYN_STATUS, status::INVALID_ITEM);
  ASSERT_EQ(PROT_COUNT(), 2);
  ASSERT_NO_FATAL_FAILURE(start());
  for (int s = 0; s < 8; ++s) {
    set_hz(2, 57.0);
    set_voltage(3, 0.5);
    step(0.125);
  }
  EXPECT_TRUE(added().empty());
  for (int k = 1; k <= 2; ++k) EXPECT_FALSE(IS_TRUE(PROTC[k].tripped)) << k;
  EXPECT_EQ(PROTLOG_COUNT, 0);
}

// The braking-resistor scheme keeps a circuit or resistor count below 0 as
// entered, like the load-shedding relays' stage count: it has no circuit or
// no resistor, is written back with the counts as read (after
// 1X,I4,1X,A12,1X: columns 20 on, I2 each), the editor gets no rows for
// them, and it fires nothing.
TEST_F(Relays, BrakingResistorCountsBelowZeroAreKeptAsRead) {
  struct Case {
    const char* line;
    int circuits, resistors;
    const char* fields;  // the two counts as written, from column 20
  } cases[] = {
      {"31 BRK -1 0 0.1", -1, 0, "-1  0"},
      {"32 BRK 0 -2 0.1", 0, -2, " 0 -2"},
      {"33 BRK -3 -4 0.1", -3, -4, "-3 -4"},
      // Counts wider than their two columns are written whole.
      {"34 BRK -10 -123 0.1", -10, -123, " -10  -123"},
  };
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_prot03_write_" + std::to_string(::getpid()) + ".dyn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_REGISTRY_CLEAR();
    TDS_EVENTS_CLEAR();
    read(103, std::string(c.line) + "\n");
    EXPECT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(PROT_COUNT(), 1);
    EXPECT_EQ(PROTC[1].I[10], c.circuits);
    EXPECT_EQ(PROTC[1].I[11], c.resistors);
    const std::vector<std::string> lines = written_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " PROT03");
    ASSERT_GE(lines[1].size(), 24u);
    EXPECT_EQ(lines[1].substr(19, std::strlen(c.fields)), c.fields) << lines[1];
    int answer = 0;
    PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
    EXPECT_EQ(DYN_EDIT_NL1, std::max(c.circuits, 0));
    EXPECT_EQ(DYN_EDIT_NL2, std::max(c.resistors, 0));
    EXPECT_EQ(DYN_EDIT_LINE.substr(19, std::strlen(c.fields)), c.fields);
    // Read back as written.
    DYN_REGISTRY_CLEAR();
    read(103, lines[1] + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    EXPECT_EQ(PROTC[1].I[10], c.circuits);
    EXPECT_EQ(PROTC[1].I[11], c.resistors);
  }
  // The three in one run: nothing measured, nothing fired.
  DYN_REGISTRY_CLEAR();
  TDS_EVENTS_CLEAR();
  for (const Case& c : cases) read(103, std::string(c.line) + "\n");
  ASSERT_EQ(PROT_COUNT(), static_cast<int>(std::size(cases)));
  ASSERT_NO_FATAL_FAILURE(start());
  for (int s = 0; s < 4; ++s) step(0.125);
  EXPECT_TRUE(added().empty());
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(IS_TRUE(PROTC[k].tripped)) << k;
  EXPECT_EQ(PROTLOG_COUNT, 0);
}

// The relay number indexes the relay map (1 to 999). A load-shedding relay
// numbered above it is reported once for each of its stages, under the
// family's own tag; one with no stage to report it, or numbered below 1, is
// reported once. Either way it is not kept.
TEST_F(Relays, LoadSheddingRelayNumberOutsideTheMapIsReportedUnderItsOwnTag) {
  const std::string f4 = "\n  0 10 0 1.0 0 0.05 59.7 0.2 59 0 58 0 57 0";
  const std::string v5 = "\n 25 0.8 0.9 0.25 0.125 0.0625";
  struct Case {
    int type;
    std::string lines;
    std::vector<std::string> expected;
  } cases[] = {
      {104, "2 1000 UFLS 2 0 0" + f4 + f4,
       {"Error(Protec04): Protection system number (1000) not supported.",
        "Error(Protec04): Protection system number (1000) not supported."}},
      {105, "3 1000 UVLS 2 3 3" + v5 + v5,
       {"Error(Protec05): Protection system number (1000) not supported.",
        "Error(Protec05): Protection system number (1000) not supported."}},
      {104, "2 1000 UFLS 0 0 0", {"Error(Protec04): Protection system number (1000) not supported."}},
      {104, "2 0 UFLS 1 0 0" + f4, {"Error(Protec04): Protection system number (   0) not supported."}},
      {105, "3 -5 UVLS 1 3 3" + v5, {"Error(Protec05): Protection system number (  -5) not supported."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    DYN_STATUS = 0;
    read(c.type, c.lines + "\n");
    EXPECT_EQ(DYN_STATUS, status::INVALID_ITEM);
    EXPECT_EQ(PROT_COUNT(), 0);
    std::vector<std::string> seen;
    for (const std::string& m : bustest::messages())
      if (m.find("Protection system number") != std::string::npos) seen.push_back(m);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(Relays, VoltageLoadSheddingTimesBelowItsThreshold) {
  read(105, "3 3 UVLS 1 3 3\n 25 0.8 0.9 0.25 0.125 0.0625\n");
  ASSERT_EQ(PROT_COUNT(), 1);
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(3, 0.85);  // between the levels: nothing
  step(0.125);
  EXPECT_EQ(PROTC[1].R[20], 0.0);
  set_voltage(3, 0.7);
  step(0.125);
  step(0.125);
  EXPECT_TRUE(added().empty());
  step(0.125);  // 0.375 > 0.25
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].B1, (EXTNUM{3, 0}));
  EXPECT_EQ(ev[0].B2, (EXTNUM{3, 0}));
  EXPECT_NEAR(ev[0].V1, 25.0, 1e-12);
  EXPECT_NEAR(ev[0].TIME, 0.5 + 0.0625, 1e-12);
}

TEST_F(Relays, BrakingResistorFiresOnAcceleratingPowerAndReArms) {
  // Station bus 1 into line 1-2; a 50 MW resistor at bus 2 above 20 MW of
  // accelerating power for Td 0.125 s; closing 0.1, opening 0.125, hold
  // 0.25, lock-out 0.5 s.
  read(103,
       "31 BRK 1 1 0.125\n"
       " 1 2 1\n"
       " 2 7 50 20 0.1 0.125 0.25 0.5\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(PROT_COUNT(), 1);
  EXPECT_NEAR(PROTC[1].R[4], 0.2, 1e-15);  // Pthr in pu on 100 MVA
  // Written back: the threshold in MW again.
  int answer = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_EDIT_FORMAT, 1, answer);
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(DYN_EDIT_NL1, 1);
  EXPECT_EQ(DYN_EDIT_NL2, 1);
  EXPECT_NE(DBF2[1].find(" 50.0000     20.0000"), std::string::npos) << DBF2[1];
  const std::string text = DYN_EDIT_LINE + "\n" + DBF1[1] + "\n" + DBF2[1] + "\n";
  DYN_RELAY_COUNT = 0;
  read(103, text);
  ASSERT_EQ(PROT_COUNT(), 1);
  EXPECT_NEAR(PROTC[1].R[4], 0.2, 1e-15);
  EXPECT_EQ(PROTC[1].I[4], line12_);

  ASSERT_NO_FATAL_FAILURE(start());
  // P into the line at bus 1: V1 V2 sin(d1 - d2) / X.
  set_voltage(1, 1.0, 0.0);
  set_voltage(2, 1.0, -0.05);
  int a = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_INIT, 1, a);
  EXPECT_NEAR(PROTC[1].R[28], std::sin(0.05) / 0.1, 1e-9);
  // The flow drops to sin(0.02)/0.1: Pacc = 0.30 pu > 0.2.
  set_voltage(2, 1.0, -0.02);
  step(0.0625);
  step(0.0625);
  EXPECT_TRUE(added().empty());  // 0.125 is not above Td
  step(0.0625);                  // 0.1875: fired, 0.0625 past Td
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].EVENTTYPE, 3);
  EXPECT_EQ(ev[0].B1, (EXTNUM{2, 0}));
  EXPECT_NEAR(ev[0].V1, 0.5, 1e-15);
  EXPECT_NEAR(ev[0].TIME, 0.1875 - 0.0625 + 0.1, 1e-12);  // Td + Tcl after the flow dropped
  EXPECT_EQ(ev[1].EVENTTYPE, 5);
  EXPECT_NEAR(ev[1].TIME, 0.1875 + 0.1 + 0.125 + 0.25, 1e-12);
  EXPECT_TRUE(has_message("Time =    0.188s, trip of PROT03 ID: 31"));
  ASSERT_EQ(PROTLOG_COUNT, 1);
  EXPECT_EQ(PROTLOG[1].time, 0.125);
  EXPECT_EQ(PROTLOG[1].text, FText<40>("BRK"));
  // Re-armed once Tcl + Top + Tn + Tl = 0.975 s have passed, then fires again.
  for (int s = 0; s < 15; ++s) step(0.0625);  // 0.9375
  EXPECT_EQ(added().size(), 2u);
  step(0.0625);  // 1.0 > 0.975: armed again
  for (int s = 0; s < 3; ++s) step(0.0625);
  EXPECT_EQ(added().size(), 4u);

  // No monitored circuit: the power is 0, so only a negative threshold is
  // passed; a closing delay of 0 connects at the end of the firing step.
  DYN_RELAY_COUNT = 0;
  read(103, "32 NEG 0 1 0.0625\n 2 1 50 -10 0 0.1 0.1 0.1\n");
  ASSERT_EQ(PROT_COUNT(), 1);
  PROT_MODEL_DISPATCH(DYN_MODE_INIT, 1, a);
  const std::size_t before = added().size();
  const double t0 = TDS_TIME;
  step(0.0625);
  step(0.0625);
  const std::vector<EVENT_REC> neg = added();
  ASSERT_EQ(neg.size(), before + 2);
  EXPECT_NEAR(neg[before].TIME, t0 + 0.125, 1e-12);
}

// PROT03's first plot channel is the sum of the from-end flows of its
// circuits, whichever end the scheme measures and without the reference: the
// station at bus 2 watches line 1-2 (from bus 1), so the scheme measures the
// flow at bus 2 while the channel shows V1 V2 sin(d1 - d2) / X at bus 1; the
// second channel is the resistance connected (none yet).
TEST_F(Relays, BrakingResistorChannelsShowTheFromEndFlowAndTheResistance) {
  read(103,
       "33 PLT 1 1 0.125\n"
       " 2 1 1\n"
       " 2 7 50 20 0.1 0.125 0.25 0.5\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(PROT_COUNT(), 1);
  int status = 0;
  TRENDDEF_ALLOC(3, status);
  ASSERT_EQ(status, 0);
  TREND_ALLOC(1, status);
  ASSERT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(start());
  set_voltage(1, 1.0, 0.0);
  set_voltage(2, 1.0, -0.05);
  int a = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_INIT, 1, a);
  TREND_RECORD_TEST_ROW(0.0, 0.0, 0.0, 0.0);
  const double expected[] = {std::sin(0.05) / 0.1, 0.0};
  for (int n = 1; n <= 2; ++n) {
    TREND_SET_CURRENT(1, nullptr);
    int channel = n;
    PROT_MODEL_DISPATCH(DYN_MODE_PLOT_VALUE, 33, channel);
    EXPECT_NEAR(TREND_SAMPLE(TREND_ROW_COUNT(), 1), expected[n - 1], 1e-6) << n;
  }
  TREND_FREE(status);
  TRENDDEF_FREE(status);
}

// A branch removed after the relays were read (the AC data window's and the
// script's delete, which renumber the branches behind it): at the start every
// relay measures the branch its line names. Line 1-2 #1 goes, a parallel
// 1-2 #2 stays, so the branch number 2-3 had at reading now names 1-2 #2.
TEST_F(Relays, RelaysFindTheirBranchesAgainAtTheStart) {
  const int parallel = pftest::add_branch(1, 2, 0.0, 0.1, 0.0);
  BRANCH[parallel].CKT = "2 ";
  ASSERT_NO_FATAL_FAILURE(pftest::finish());
  // PROT13 on 2-3 at bus 2; PROT03 at station bus 2 watching 2-3.
  read(113, "7 2 3 1 2.0 0.1 0.03 0.05\n");
  read(103, "31 BRK 1 1 0.125\n 2 3 1\n 3 7 50 20 0.1 0.125 0.25 0.5\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(PROT_COUNT(), 2);
  ASSERT_EQ(PROTC[1].branch, line23_);
  BRANCH_MARK(line12_);
  int status = 0;
  CASE_DATA_CHECK(status);
  ASSERT_EQ(status, 0);
  NETWORK_BUILD_AFTER_READ(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(BRANCH_COUNT, 2);
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(start());
  // 2-3 carries |V2 - V3| / 0.2 = 1.25 pu, the parallel line 2.5 pu; the
  // power from bus 2 into 2-3 is sin(0.05) / 0.2.
  set_voltage(1, 1.0, 0.0);
  set_voltage(2, 0.75, -0.05);
  set_voltage(3, 0.5, -0.05);
  int a = 0;
  PROT_RUN_ALL(DYN_MODE_INIT);
  step(0.04);
  EXPECT_NEAR(PROTC[1].R[6], 1.25, 1e-12);
  set_voltage(2, 1.0, -0.05);
  set_voltage(3, 1.0, -0.1);
  PROT_MODEL_DISPATCH(DYN_MODE_INIT, 2, a);
  EXPECT_NEAR(PROTC[2].R[28], std::sin(0.05) / 0.2, 1e-9);
  // A branch gone for good: the relay measures nothing rather than another.
  BRANCH_MARK(1);
  CASE_DATA_CHECK(status);
  NETWORK_BUILD_AFTER_READ(status);
  PROT_RUN_ALL(DYN_MODE_INIT);
  EXPECT_EQ(PROTC[1].branch, 0);
  EXPECT_EQ(PROTC[2].I[4], 0);
}

// A protection scheme's relay block asks the relay whether it tripped.
TEST_F(Relays, SchemeRelayBlocksReadTheTrippedFlag) {
  read(112, "3 3 0.8 0 0 0 0\n");
  ASSERT_EQ(PROT_COUNT(), 1);
  const auto path = std::filesystem::temp_directory_path() /
                    ("kelvora_relay_sps_" + std::to_string(::getpid()) + ".sps");
  std::ofstream(path) << "SPS trips\n  R = PROTEC(3, X)\n  Q = PROTEC(42, X)\nEND\n";
  ASSERT_EQ(rt::UNIT_OPEN(77, path, rt::OpenMode::READ), 0);
  int status = -1;
  SPS_DATA_READ(77, status);
  rt::UNIT_CLOSE(77);
  std::filesystem::remove(path);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(SPS_COUNT(), 1);
  const int r = SPS[1].FIRST, q = r + 1;
  ASSERT_NO_FATAL_FAILURE(start());
  SPS_INIT_ALL();
  EXPECT_EQ(CMD(r).LOGOUT, 0.0);
  set_voltage(3, 0.9);
  step(0.125);
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(r).LOGOUT, 0.0);
  set_voltage(3, 0.7);
  step(0.125);
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(r).LOGOUT, 1.0);
  EXPECT_EQ(CMD(r).IPAR[1], 3);  // the block keeps the relay's number
  // No relay 42: not tripped, and the dispatcher names the missing model.
  EXPECT_EQ(CMD(q).LOGOUT, 0.0);
  EXPECT_TRUE(has_message("Error(Mod Prot): Specified model:   0, at bus      0   , does not exist."));
  // A relay switched off gives no answer: not tripped.
  PROT_SET_ALL_OFF(L_TRUE);
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(r).LOGOUT, 0.0);
  PROT_SET_ALL_OFF(L_FALSE);
  // No scheme left for other tests' runs.
  std::ofstream(path) << "";
  ASSERT_EQ(rt::UNIT_OPEN(77, path, rt::OpenMode::READ), 0);
  SPS_DATA_READ(77, status);
  rt::UNIT_CLOSE(77);
  std::filesystem::remove(path);
}

TEST_F(Relays, RelayCurvesAreListedResolvedAndNamed) {
  read(113, "7 1 2 1 2.0 0.1 0.03 0.05\n");
  read(112, "3 3 0.8 0.3 0.02 0.1 0.05\n");
  ASSERT_EQ(PROT_COUNT(), 2);
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.curve = 1;
  TRNDDEF_STAGED.category = PLOT_CAT_PROT;
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int status = 0, n = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_LIST_COUNT, n, status);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "#Protec.    ID");
  n = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_LIST_NEXT, n, status);
  n = 2;
  PLOT_VAR_CATALOGUE(PLOT_MODE_LIST_NEXT, n, status);
  EXPECT_EQ(n, 0);  // past the end
  n = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_LIST_NEXT, n, status);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "3 PROT12");
  // The chosen entry puts the relay's number into the curve, and shows it
  // again when the curve is edited.
  PLOT_VAR_CATALOGUE(PLOT_MODE_PARSE1, n, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TRNDDEF_STAGED.element1, (EXTNUM{3, 0}));
  EXPECT_EQ(TRNDDEF_STAGED.name1, FText<12>("PROT12"));
  n = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_PRESELECT, n, status);
  EXPECT_EQ(n, 2);
  n = 0;
  PLOT_VAR_CATALOGUE(PLOT_MODE_VARIABLES, n, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "Variables for Model: PROT12");
  EXPECT_EQ(TITL0[2].trimmed(), "R194 Tm");
  TRNDDEF_STAGED.variable = 2;
  n = 2;
  PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, n, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TRNDDEF_STAGED.title, FText<22>("  PROT12R194 Tm"));
  // A relay number that no relay carries.
  PLOT_CATALOGUE_TEXT = "42 PROT99";
  PLOT_VAR_CATALOGUE(PLOT_MODE_PARSE1, n, status);
  EXPECT_EQ(status, 1);
}

// A bus fed by an infinite bus (E behind X) with a shunt load; a resistive
// fault of 20 pu at the bus from 0.1 s to 0.45 s. Under-voltage relays with
// a pickup of 0.8 pu see the bus voltage E / |1 + jX Y| during the fault.
class RelaysOnAFault : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(onebus::infinite_source());
    int status = -1;
    TDS_SET_BUS_VOLTAGE_POLAR(1, v_, angle_);
    // The load takes what the infinite bus gives: 75 % of P and all of Q.
    g_ = 0.9 / (v_ * v_);
    b_ = -0.4 / (v_ * v_);
    TDS_NET_SET_SHUNT(1, g_, b_);
    TRENDDEF_ALLOC(10, status);
    ASSERT_EQ(status, 0);
    TREND_ALLOC(1, status);
    ASSERT_EQ(status, 0);
    TDS_EVENTS_CLEAR();
    TDS_EVENT_SOURCE.init = [this] { next_ = 0; };
    TDS_EVENT_SOURCE.next_time = [this] { return next_ < 2 ? kTimes[next_] : TDS_NO_EVENT_TIME; };
    TDS_EVENT_SOURCE.apply_due = [this](bool& resolve) {
      TDS_NET_SET_SHUNT(1, next_ == 0 ? g_ + kFault : g_, b_);
      ++next_;
      resolve = true;
    };
    TDS_EVENT_SOURCE.done = [this] { return next_ >= 2; };
    TDS_TOTAL_TIME = 1.0;
    TDS_TIME_BUDGET = 600.0;
    RUN_STOP_FLAG.store(L_FALSE);
    RUN_HOLD_FLAG.store(L_FALSE);
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
    TREND_FREE(st);
    TRENDDEF_FREE(st);
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDS_TOTAL_TIME = 15.0;
    DYN_REGISTRY_CLEAR();
  }
  static void curve(int number, int channel) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = TRENDDEF_COUNT() + 1;
    TRNDDEF_STAGED.category = PLOT_CAT_PROT;
    TRNDDEF_STAGED.variable = channel;
    TRNDDEF_STAGED.element1 = EXTNUM{number, 0};
    TRNDDEF_APPEND_STAGED();
  }

  static constexpr double kTimes[2] = {0.1, 0.45};
  static constexpr double kFault = 20.0;
  const double v_ = 1.02, angle_ = 0.1;
  double g_ = 0.0, b_ = 0.0;
  std::size_t next_ = 0;
};

TEST_F(RelaysOnAFault, UnderVoltageRelaysTripAfterTheirDelayOrReset) {
  // Delay 0.2 s within a 0.35 s fault: trips. Delay 0.5 s: the voltage is
  // back first and the 0.05 s reset clears it. Pickup 0.3 pu: below the
  // fault voltage, never operates.
  read_relay(112, "1 101 0.8 0.2 0 0.05 0\n");
  read_relay(152, "2 101 0.8 0 0.5 0 0.05 0\n");
  read_relay(112, "3 101 0.3 0.0 0 0.05 0\n");
  ASSERT_EQ(PROT_COUNT(), 3);
  curve(1, 1);  // |V|
  curve(1, 2);  // operate timer
  int status = -1;
  TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_TREND, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
  EXPECT_FALSE(IS_TRUE(PROTC[2].tripped));
  EXPECT_FALSE(IS_TRUE(PROTC[3].tripped));
  ASSERT_EQ(PROTLOG_COUNT, 1);

  // The voltage during the fault by hand: E from the power-flow point, then
  // the source X against the load and the fault in parallel.
  using cplx = std::complex<double>;
  const double X = BINF[1].X;
  const cplx v0 = std::polar(v_, angle_);
  const cplx i0 = std::conj(cplx(0.9, 0.4) / v0);
  const cplx e = v0 + cplx(0.0, X) * i0;
  const cplx y = cplx(g_ + kFault, b_);
  const double vf = std::abs(e / (1.0 + cplx(0.0, X) * y));
  ASSERT_LT(vf, 0.8);
  ASSERT_GT(vf, 0.3);
  // The run takes the first step after an event (h0 = 0.001 s) without the
  // error test and the accepted-step pass, so the relays time from 0.101 s.
  // The trip came at the first recorded step whose end lies more than the
  // delay after that; the voltage recorded in between is the hand value.
  const double t_trip = PROTLOG[1].time;

  int before = 0, at = 0;
  for (int r = 1; r <= TREND_ROW_COUNT(); ++r) {
    const double t = TREND_SAMPLE(r, 0);
    if (t > 0.1 + 1e-6 && t < 0.45 - 1e-6) {
      EXPECT_NEAR(TREND_SAMPLE(r, 1), vf, 1e-4) << t;
    }
    if (t <= 0.101 + 0.2 + 1e-9) before = r;
    if (at == 0 && std::abs(t - t_trip) < 1e-5) at = r;
  }
  ASSERT_GT(at, 0);
  EXPECT_EQ(at, before + 1);
  EXPECT_GT(t_trip, 0.301);
  // The timer's last sample before the trip: the time it has timed.
  EXPECT_NEAR(TREND_SAMPLE(before, 2), TREND_SAMPLE(before, 0) - 0.101, 1e-5);
  // After the trip the timer channel shows where it stood once, then 0.
  EXPECT_NEAR(TREND_SAMPLE(at, 2), t_trip - 0.101, 1e-5);
  EXPECT_EQ(TREND_SAMPLE(at + 1, 2), 0.0F);
  EXPECT_TRUE(has_message(rt::FMT("('Time = ',F8.3,'s, trip of ',A6,' ID:',I3)", {t_trip, "PROT12", 1})));
}

// A relay at bus 1 on line 1-2 (X = 0.1) sees the apparent impedance Z
// when bus 1 is held at 1 pu and bus 2 at V2 = 1 - j0.1 / Z (the line
// carries I = 1 / Z).
void see_from_bus1(cplx z) {
  const cplx v2 = 1.0 - cplx(0.0, 0.1) / z;
  TDS_SET_BUS_VOLTAGE_POLAR(1, 1.0, 0.0);
  TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
}

// A stretch of a locus: an impedance seen from bus 1 held for a number of
// steps.
struct Leg {
  cplx z;
  int steps;
};

TEST_F(Relays, ImpedanceCircleTripsOnFaultsWithinItsReachOnly) {
  // A mho circle through the origin reaching 0.25 pu along the lines (pure
  // reactance): centre j0.125, radius 0.125. Bolted faults on the radial
  // case 1 -(j0.1)- 2 -(j0.2)- 3 with bus 1 at 1 pu:
  //   at bus 2: V2 = 0, I12 = 1 / j0.1, Z at bus 1 = j0.1 (inside);
  //   at bus 3: V2 = 2/3, I12 = (1/3) / j0.1, Z at bus 1 = j0.3 (beyond reach);
  //   the same fault at bus 3 from bus 2 looking back to bus 1:
  //   I21 = (2/3 - 1) / j0.1, Z = (2/3) / I21 = -j0.2 (behind the relay).
  struct Case {
    const char* line;
    double v1, v2, v3;
    bool trips;
  } cases[] = {
      {"5 1 2 1 0.0 0.125 0.125 0.02 0.05", 1.0, 0.0, 0.0, true},
      {"5 1 2 1 0.0 0.125 0.125 0.02 0.05", 1.0, 2.0 / 3.0, 0.0, false},
      {"5 2 1 1 0.0 0.125 0.125 0.02 0.05", 1.0, 2.0 / 3.0, 0.0, false},
      // Seen from bus 2 the fault at bus 3 is forward: Z = (2/3) / ((2/3) / j0.2) = j0.2.
      {"5 2 3 1 0.0 0.125 0.125 0.02 0.05", 1.0, 2.0 / 3.0, 0.0, true},
      // A reach of exactly 0.2 puts j0.2 on the circle: not inside.
      {"5 2 3 1 0.0 0.1 0.1 0.02 0.05", 1.0, 2.0 / 3.0, 0.0, false},
      // Current supervision: j0.1 seen with 0.011 pu trips, with 0.009 pu not.
      {"5 1 2 1 0.0 0.125 0.125 0.02 0.05", 0.0011, 0.0, 0.0, true},
      {"5 1 2 1 0.0 0.125 0.125 0.02 0.05", 0.0009, 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " V1 " + std::to_string(c.v1) + " V2 " + std::to_string(c.v2));
    DYN_REGISTRY_CLEAR();
    read(101, std::string(c.line) + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    set_voltage(1, c.v1);
    set_voltage(2, c.v2);
    set_voltage(3, c.v3);
    step(0.01);
    EXPECT_EQ(IS_TRUE(PROTC[1].tripped), c.trips);
    EXPECT_EQ(added().size(), c.trips ? 1u : 0u);
    passtest::stop();
    started_ = false;
  }
}

TEST_F(Relays, ImpedanceRelayOpensItsBranchAfterRelayAndBreakerDelays) {
  read(101, "5 1 2 1 0.0 0.125 0.125 0.02 0.05\n");
  ASSERT_NO_FATAL_FAILURE(start());
  // Load flow seen from bus 1: far outside the circle.
  see_from_bus1(cplx(2.0, 0.5));
  for (int s = 0; s < 10; ++s) step(0.01);
  EXPECT_FALSE(IS_TRUE(PROTC[1].tripped));
  // The fault at bus 2 from t = 0.1: Z = j0.1.
  set_voltage(2, 0.0);
  step(0.01);
  ASSERT_TRUE(IS_TRUE(PROTC[1].tripped));
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].EVENTTYPE, 7);
  EXPECT_EQ(ev[0].B1, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[0].B2, (EXTNUM{2, 0}));
  EXPECT_NEAR(ev[0].TIME, 0.1 + 0.01 + 0.02 + 0.05, 1e-12);
  EXPECT_TRUE(has_message("Time =    0.180s, trip of PROT01 ID:  5"));
  ASSERT_EQ(PROTLOG_COUNT, 1);
  EXPECT_NEAR(PROTLOG[1].time, 0.1, 1e-12);
  EXPECT_EQ(PROTLOG[1].text, FText<40>("PROT01:     1   -     2   #1"));
  int answer = 0;
  PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, 5, answer);
  EXPECT_EQ(answer, 1);
  // Tripped for the rest of the run, whatever the impedance does.
  see_from_bus1(cplx(2.0, 0.5));
  step(0.01);
  set_voltage(2, 0.0);
  step(0.01);
  EXPECT_EQ(added().size(), 1u);
}

TEST_F(Relays, TwoCircleRelayOperatesInTheOverlapOrTheUnionOfItsCircles) {
  // Circles given as diameter, centre angle (degrees) and centre distance:
  // A = 0.1 at 90 deg, 0.1 (centre ~j0.1, radius 0.05), B = 0.1 at 90 deg,
  // 0.3 (centre ~j0.3), C = 0.25 at 90 deg, 0.125 (centre ~j0.125, radius
  // 0.125). Bolted faults on 1 -(j0.1)- 2 -(j0.2)- 3 seen from bus 1: at bus
  // 2 Z = j0.1 with |I| = 10 pu, at bus 3 Z = j0.3 with |I| = 10/3 pu.
  struct Case {
    const char* line;
    double v2;
    bool trips;
  } cases[] = {
      {"8 0 1 2 1 0.1 90 0.1 0.1 90 0.3 0 0 0", 0.0, false},  // A and B do not overlap
      {"8 1 1 2 1 0.1 90 0.1 0.1 90 0.3 0 0 0", 0.0, true},
      {"8 1 1 2 1 0.1 90 0.1 0.1 90 0.3 0 0 0", 2.0 / 3.0, true},
      {"8 0 1 2 1 0.1 90 0.1 0.25 90 0.125 0 0 0", 0.0, true},  // in A and C
      {"8 0 1 2 1 0.1 90 0.1 0.25 90 0.125 0 0 0", 2.0 / 3.0, false},
      // The pickup: 10 pu against 9.5 and 10.5.
      {"8 1 1 2 1 0.1 90 0.1 0.1 90 0.3 9.5 0 0", 0.0, true},
      {"8 1 1 2 1 0.1 90 0.1 0.1 90 0.3 10.5 0 0", 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " V2 " + std::to_string(c.v2));
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    read(111, std::string(c.line) + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    set_voltage(1, 1.0);
    set_voltage(2, c.v2);
    set_voltage(3, 0.0);
    step(0.01);
    TDS_TIME = 0.25;
    step(0.01);
    EXPECT_EQ(IS_TRUE(PROTC[1].tripped), c.trips);
    const std::vector<EVENT_REC> ev = added();
    ASSERT_EQ(ev.size(), c.trips ? 1u : 0u);
    if (c.trips) {
      // Zero delays: the branch opens at the end of the first step.
      EXPECT_NEAR(ev[0].TIME, 0.01, 1e-12);
      EXPECT_TRUE(has_message("Time =    0.010s, trip of PROT11 ID:  8"));
      EXPECT_NEAR(PROTLOG[1].time, 0.0, 1e-12);
      EXPECT_EQ(PROTLOG[1].text, FText<40>("PROT11:     1   -     2   #1"));
    }
    passtest::stop();
    started_ = false;
  }
}

// PROT07 with an outer lens |Z| < 1 (circles 1 and 2: diameter 2 at the
// origin) and an inner lens |Z| < 0.5, window 0.05..0.5 s, on line 1-2 at
// bus 1, transfer trip of line 2-3 (slot 1); slot 2 empty; slot 3 names a
// branch 1-3 that does not exist.
constexpr const char* kOutOfStep =
    "21 OOS1 1 2 1 2 3 1 0 0 0 1 3 1 1 1 2 0 0 2 0 0 1 0 0 1 0 0 0.05 0.05 0.5 0.05 0.1\n";

// The impedance swings along X = 0.2 from R = 2 towards the origin at v pu/s,
// turning back at R = turn; the step in which the relay trips, or -1.
int swing(double v, double turn, double h, int steps) {
  double r = 2.0;
  double dir = -1.0;
  for (int s = 0; s < steps; ++s) {
    r += dir * v * h;
    if (r <= turn) dir = 1.0;
    see_from_bus1(cplx(r, 0.2));
    TDS_INTEG.h = h;
    PROT_RUN_ALL(DYN_MODE_LIMITS);
    TDS_TIME += h;
    if (IS_TRUE(PROTC[1].tripped)) return s;
  }
  return -1;
}

TEST_F(Relays, OutOfStepRelayTripsOnASwingThroughTheBandWithinItsWindow) {
  // Along X = 0.2 the outer lens starts at R = sqrt(1 - 0.04) = 0.9798, the
  // inner at R = sqrt(0.25 - 0.04) = 0.4583. At 2 pu/s from R = 2 the end of
  // step k (h = 0.01) is at R = 2 - 0.02 (k + 1): the band holds the ends
  // 0.52 .. 0.77 s (26 steps, timer 0.26), the inner lens is entered at the
  // end 0.78 s (timer 0.27, inside 0.05..0.5): trip in the step from 0.77.
  read(107, kOutOfStep);
  ASSERT_EQ(PROT_COUNT(), 1);
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(swing(2.0, -10.0, 0.01, 200), 77);
  EXPECT_NEAR(TDS_TIME, 0.78, 1e-9);
  EXPECT_TRUE(has_message("Time =    0.780s, trip of PROT07 ID: 21"));
  ASSERT_EQ(PROTLOG_COUNT, 1);
  EXPECT_NEAR(PROTLOG[1].time, 0.77, 1e-9);
  EXPECT_EQ(PROTLOG[1].text, FText<40>("OOS1  :     1   -     2   #1"));
  // Its own branch after SlfBrkT, line 2-3 after TrfBrkT; slot 3 has no branch.
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].B1, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[0].B2, (EXTNUM{2, 0}));
  EXPECT_NEAR(ev[0].TIME, 0.78 + 0.05, 1e-9);
  EXPECT_EQ(ev[1].B1, (EXTNUM{2, 0}));
  EXPECT_EQ(ev[1].B2, (EXTNUM{3, 0}));
  EXPECT_NEAR(ev[1].TIME, 0.78 + 0.1, 1e-9);
  // A second swing trips nothing more.
  EXPECT_EQ(swing(2.0, -10.0, 0.01, 200), 0);
  EXPECT_EQ(added().size(), 2u);
}

TEST_F(Relays, OutOfStepRelayLetsStableSwingsFaultsAndSlowSwingsPass) {
  struct Case {
    const char* what;
    double v, turn;
  } cases[] = {
      // Turns back at R = 0.6: in the band, never in the inner lens.
      {"stable swing", 2.0, 0.6},
      // 200 pu/s: from R = 1.2 to 0.98 ... one step crosses the whole band
      // (0.52 pu in 2 pu per step): the timer is 0 on entry.
      {"fault", 200.0, -10.0},
      // 0.4 pu/s: 0.52 pu of band take 1.3 s, beyond Tmax = 0.5.
      {"slow swing", 0.4, -10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    read(107, kOutOfStep);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(swing(c.v, c.turn, 0.01, 800), -1);
    EXPECT_TRUE(added().empty());
    passtest::stop();
    started_ = false;
  }
}

TEST_F(Relays, OutOfStepWindowBoundsAreStrict) {
  // Tmin = 0.05, h = 0.01: 5 steps in the band give 0.06 on entry and trip;
  // 3 steps give 0.04 and do not; 4 steps give exactly 0.05 and do not.
  struct Case {
    int band_steps;
    bool trips;
  } cases[] = {{5, true}, {3, false}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.band_steps);
    DYN_REGISTRY_CLEAR();
    read(107, kOutOfStep);
    ASSERT_NO_FATAL_FAILURE(start());
    see_from_bus1(cplx(3.0, 0.0));
    step(0.01);
    for (int s = 0; s < c.band_steps; ++s) {
      see_from_bus1(cplx(0.75, 0.0));
      step(0.01);
    }
    see_from_bus1(cplx(0.25, 0.0));
    step(0.01);
    EXPECT_EQ(IS_TRUE(PROTC[1].tripped), c.trips);
    passtest::stop();
    started_ = false;
  }
}


// Relays whose zone holds the impedance trip in the step it enters, through
// an opening event after their delays, and log the step's start. The named
// relays' settings are in secondary ohms with PTP 100 kV, STP 100 V, PTC
// 1000 A, STC 1 A: VTR 1000, CTR 1000, Zbase 100 ohm, so 1 ohm is 0.01 pu.
TEST_F(Relays, DistanceZonesTripAtOnceThroughTheEventsAndTheLog) {
  struct Case {
    int type;
    const char* line;
    cplx z;
    bool trips;
    double delays;
    const char* log;  // the trip-log text
  } cases[] = {
      // Reactance reach 0.3 above a directional line at -30 degrees, between
      // the vertical blinders R = 0.3 (type 2) and R = -0.1 (type -2).
      {109, "32 1 2 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05", {0.1, 0.2}, true, 0.07, ":     1   -     2   #1"},
      {109, "32 1 2 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05", {0.31, 0.2}, false, 0.0, ""},
      {109, "32 1 2 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05", {0.1, 0.35}, false, 0.0, ""},
      // Below the directional line X = -tan(30) R at R = 0.2: X < -0.1155.
      {109, "32 1 2 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05", {0.2, -0.12}, false, 0.0, ""},
      {109, "32 1 2 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05", {0.2, -0.11}, true, 0.07, ""},
      // The parallelogram of four blinders.
      {115, "33 1 2 1 0.5 75 1.0 0 -0.2 75 -0.1 0 0.02 0.05", {0.1, 0.5}, true, 0.07, ""},
      {115, "33 1 2 1 0.5 75 1.0 0 -0.2 75 -0.1 0 0.02 0.05", {0.1, 1.2}, false, 0.0, ""},
      // Mho reaching 25 ohm = 0.25 pu at 90 degrees: j0.24 inside, j0.26 not.
      {156, "41 1 2 1 25 90 0.02 0.05 100000 100 1000 1", {0.0, 0.24}, true, 0.07, ""},
      {156, "41 1 2 1 25 90 0.02 0.05 100000 100 1000 1", {0.0, 0.26}, false, 0.0, ""},
      {156, "41 1 2 1 25 90 0.02 0.05 100000 100 1000 1", {0.13, 0.125}, false, 0.0, ""},
      // The same mho in the memory-polarised relay; a reverse fault fails
      // its directional comparator.
      {154, "42 1 2 1 0 25 90 90 90 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1", {0.0, 0.2}, true, 0.07, ""},
      {154, "42 1 2 1 0 25 90 90 90 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1", {0.0, 0.3}, false, 0.0, ""},
      {154, "42 1 2 1 0 25 90 90 90 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1", {0.05, -0.1}, false, 0.0, ""},
      // Its quadrilateral: reach line j0.25 across 90 degrees, blinders at
      // R = 0.1 and R = -0.1 (10 ohm at 90 degrees).
      {154, "42 1 2 1 1 25 90 90 90 90 10 90 10 90 3 0.02 0.05 100000 100 1000 1", {0.05, 0.2}, true, 0.07, ""},
      {154, "42 1 2 1 1 25 90 90 90 90 10 90 10 90 3 0.02 0.05 100000 100 1000 1", {0.15, 0.2}, false, 0.0, ""},
      {154, "42 1 2 1 1 25 90 90 90 90 10 90 10 90 3 0.02 0.05 100000 100 1000 1", {-0.15, 0.2}, false, 0.0, ""},
      // Line 0.05 + j0.25 (78.7 degrees), resistive reach 0.1, directional
      // sector -15 .. 115 degrees.
      {157, "43 1 2 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1", {0.1, 0.2}, true, 0.07, ""},
      {157, "43 1 2 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1", {0.3, 0.2}, false, 0.0, ""},
      {157, "43 1 2 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1", {-0.2, 0.09}, false, 0.0, ""},
      {157, "43 1 2 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1", {0.0, 0.3}, false, 0.0, ""},
      // Restraint tap 50 %: the mho of diameter j0.5 holds j0.3; at 100 % not.
      {150, "44 1 2 1 25 90 50 0.02 0.05 100000 100 1000 1", {0.0, 0.3}, true, 0.07, ""},
      {150, "44 1 2 1 25 90 100 0.02 0.05 100000 100 1000 1", {0.0, 0.3}, false, 0.0, ""},
      // The top ohm unit at AMT 0: operates left of R = 0.3.
      {163, "46 1 2 1 30 100 0 0.02 0.05 100000 100 1000 1", {0.25, 0.2}, true, 0.07, ""},
      {163, "46 1 2 1 30 100 0 0.02 0.05 100000 100 1000 1", {0.35, 0.2}, false, 0.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " Z " + std::to_string(c.z.real()) + " " + std::to_string(c.z.imag()));
    DYN_REGISTRY_CLEAR();
    read(c.type, std::string(c.line) + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    TDS_TIME = 0.2;
    see_from_bus1(c.z);
    step(0.01);
    EXPECT_EQ(IS_TRUE(PROTC[1].tripped), c.trips);
    const std::vector<EVENT_REC> ev = added();
    ASSERT_EQ(ev.size(), c.trips ? 1u : 0u);
    ASSERT_EQ(PROTLOG_COUNT, c.trips ? 1 : 0);
    if (c.trips) {
      EXPECT_EQ(ev[0].EVENTTYPE, 7);
      EXPECT_EQ(ev[0].B1, (EXTNUM{1, 0}));
      EXPECT_EQ(ev[0].B2, (EXTNUM{2, 0}));
      EXPECT_NEAR(ev[0].TIME, 0.21 + c.delays, 1e-12);
      EXPECT_NEAR(PROTLOG[1].time, 0.2, 1e-12);
      if (*c.log != '\0') {
        EXPECT_NE(PROTLOG[1].text.str().find(c.log), std::string::npos);
      }
      // Once tripped, nothing more.
      step(0.01);
      EXPECT_EQ(added().size(), 1u);
    }
    passtest::stop();
    started_ = false;
  }
}

// REL51121's resistive line Rm <= Xm / tan(theta) + RFPP, theta the angle of
// R1 + jX1, on either side of the resistance axis. Settings in ohm, 1 ohm =
// 0.01 pu as above; the directional sector -180 .. 180 degrees lets every
// angle through. Verdicts by hand from that inequality and Xm < X1.
TEST_F(Relays, Rel511ResistiveLineHoldsForLinesBelowTheResistanceAxis) {
  struct Case {
    const char* line;
    cplx z;
    bool trips;
  } cases[] = {
      // R1 5, X1 25: tan 5; at Xm 0.2 the line is at 0.2 / 5 + 0.1 = 0.14.
      {"43 1 2 1 5 25 10 180 180 0.02 0.05 100000 100 1000 1", {0.13, 0.2}, true},
      {"43 1 2 1 5 25 10 180 180 0.02 0.05 100000 100 1000 1", {0.15, 0.2}, false},
      // R1 -5, X1 25 (sin > 0, cos < 0): tan -5; at 0.2 / -5 + 0.1 = 0.06.
      {"43 1 2 1 -5 25 10 180 180 0.02 0.05 100000 100 1000 1", {0.05, 0.2}, true},
      {"43 1 2 1 -5 25 10 180 180 0.02 0.05 100000 100 1000 1", {0.07, 0.2}, false},
      // R1 1, X1 -5, RFPP 2 (sin < 0): tan -5, X1 -0.05; at Xm -0.06 the
      // line is at -0.06 / -5 + 0.02 = 0.032. -0.1 - j0.06 lies well inside.
      {"43 1 2 1 1 -5 2 180 180 0.02 0.05 100000 100 1000 1", {-0.1, -0.06}, true},
      {"43 1 2 1 1 -5 2 180 180 0.02 0.05 100000 100 1000 1", {0.03, -0.06}, true},
      {"43 1 2 1 1 -5 2 180 180 0.02 0.05 100000 100 1000 1", {0.034, -0.06}, false},
      {"43 1 2 1 1 -5 2 180 180 0.02 0.05 100000 100 1000 1", {0.05, -0.06}, false},
      // Xm -0.04 is not below the reactance line X1 = -0.05.
      {"43 1 2 1 1 -5 2 180 180 0.02 0.05 100000 100 1000 1", {-0.1, -0.04}, false},
      // R1 -5, X1 -25 (sin < 0, cos < 0): tan 5; at Xm -0.3 the line is at
      // -0.3 / 5 + 0.1 = 0.04.
      {"43 1 2 1 -5 -25 10 180 180 0.02 0.05 100000 100 1000 1", {0.03, -0.3}, true},
      {"43 1 2 1 -5 -25 10 180 180 0.02 0.05 100000 100 1000 1", {0.05, -0.3}, false},
      // R1 0, X1 -25: theta -90 degrees, the vertical line R = 0.1.
      {"43 1 2 1 0 -25 10 180 180 0.02 0.05 100000 100 1000 1", {0.09, -0.3}, true},
      {"43 1 2 1 0 -25 10 180 180 0.02 0.05 100000 100 1000 1", {0.11, -0.3}, false},
      // X1 0: Xm must be below 0, where Xm / tan 0 is minus infinity.
      {"43 1 2 1 5 0 10 180 180 0.02 0.05 100000 100 1000 1", {-0.1, -0.1}, false},
      {"43 1 2 1 5 0 10 180 180 0.02 0.05 100000 100 1000 1", {0.05, 0.1}, false},
      // X1 -0: theta -0, and Xm / tan(-0) is plus infinity below the axis.
      {"43 1 2 1 5 -0 10 180 180 0.02 0.05 100000 100 1000 1", {0.5, -0.1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " Z " + std::to_string(c.z.real()) + " " + std::to_string(c.z.imag()));
    DYN_REGISTRY_CLEAR();
    read(157, std::string(c.line) + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    see_from_bus1(c.z);
    step(0.01);
    EXPECT_EQ(IS_TRUE(PROTC[1].tripped), c.trips);
    EXPECT_EQ(added().size(), c.trips ? 1u : 0u);
    passtest::stop();
    started_ = false;
  }
}

// Plot channels of the relays that keep their last measurement, against
// the impedance seen: REL51121's angle of Rm + jXm is in radians; CEB-68/78's
// torques are those of its units' quantities against the voltage.
TEST_F(Relays, RelayPlotChannelsRecordTheLastMeasurement) {
  struct Case {
    int type, number;
    const char* line;
    cplx z;
    std::vector<double> channels;  // 1, 2, ...
  } cases[] = {
      {157, 43, "43 1 2 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1", {0.1, 0.2},
       {0.1, 0.2, std::atan2(0.2, 0.1)}},
      {157, 43, "43 1 2 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1", {-0.2, 0.09},
       {-0.2, 0.09, std::atan2(0.09, -0.2)}},
      // CEB-68/78, Zr = j1, Zo = -j0.5, tap k: the torques Re(S conj V) of
      // S = (Zr - Zo) I - k (V + Zo I) (outer) and S = Zr I - k V (inner),
      // with V = 1 and I = 1 / Z = -j2/3 at Z = j1.5: outer 1 - k 2/3,
      // inner 2/3 - k.
      {162, 47, "47 1 2 1 100 90 50 100 0.05 0.02 0.05 100000 100 1000 1", {0.0, 1.5},
       {1.5, 0.0, 1.5, 1.0 / 3.0, -1.0 / 3.0}},
      {162, 47, "47 1 2 1 100 90 50 50 0.05 0.02 0.05 100000 100 1000 1", {0.0, 1.5},
       {1.5, 0.0, 1.5, 2.0 / 3.0, 1.0 / 6.0}},
  };
  int status = 0;
  TRENDDEF_ALLOC(3, status);
  ASSERT_EQ(status, 0);
  TREND_ALLOC(1, status);
  ASSERT_EQ(status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_REGISTRY_CLEAR();
    read(c.type, std::string(c.line) + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    see_from_bus1(c.z);
    step(0.01);
    TREND_RECORD_TEST_ROW(0.0, 0.0, 0.0, 0.0);
    for (std::size_t n = 1; n <= c.channels.size(); ++n) {
      TREND_SET_CURRENT(1, nullptr);
      int channel = static_cast<int>(n);
      PROT_MODEL_DISPATCH(DYN_MODE_PLOT_VALUE, c.number, channel);
      EXPECT_NEAR(TREND_SAMPLE(TREND_ROW_COUNT(), 1), c.channels[n - 1], 1e-6) << n;
    }
    passtest::stop();
    started_ = false;
  }
  TREND_FREE(status);
  TRENDDEF_FREE(status);
}

TEST_F(Relays, ZoneTimersTripAtTheirPickupAndRestartWhenTheImpedanceLeaves) {
  // Zone 1: centre j0.125 (0.125 at pi/2 rad), radius 0.125, pickup 7.5
  // cycles = 0.125 s = 8 steps of 1/64 s; zones 2 and 3 are larger and slower.
  // Own branch opens after 3 cycles and recloses after 30 (0.5 s); line 2-3
  // (transfer slot 1) opens and recloses the same; slots 2 and 3 are empty.
  read(102,
       "31 DIST1 1 1 2 1 2 3 1 0 0 0 0 0 0 1 1 7.5 0.25 1.5707963267948966 0.125 18 0.4 1.5707963267948966 0.2 30 "
       "0.6 1.5707963267948966 0.3 0 0 3 30 3 30 0 0 0 0 0 0\n");
  ASSERT_EQ(PROT_COUNT(), 1);
  ASSERT_NO_FATAL_FAILURE(start());
  const double h = 1.0 / 64.0;
  // Five steps inside, one outside (the timers restart), then inside again:
  // the trip comes in the eighth step after the return.
  see_from_bus1(cplx(0.0, 0.1));
  for (int s = 0; s < 5; ++s) step(h);
  see_from_bus1(cplx(2.0, 0.5));
  step(h);
  see_from_bus1(cplx(0.0, 0.1));
  for (int s = 0; s < 7; ++s) {
    step(h);
    ASSERT_FALSE(IS_TRUE(PROTC[1].tripped)) << s;
  }
  const double t = TDS_TIME;
  step(h);
  ASSERT_TRUE(IS_TRUE(PROTC[1].tripped));
  ASSERT_EQ(PROTLOG_COUNT, 1);
  EXPECT_DOUBLE_EQ(PROTLOG[1].time, t);
  EXPECT_EQ(PROTLOG[1].text, FText<40>("DIST1 :     1   -     2   #1"));
  // The openings 3 cycles after the start of the trip step, on the own
  // branch and every transfer slot; no message yet.
  std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 4u);
  for (const EVENT_REC& e : ev) {
    EXPECT_EQ(e.EVENTTYPE, 7);
    EXPECT_NEAR(e.TIME, t + 0.05, 1e-12);
  }
  EXPECT_EQ(ev[0].B1, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[1].B1, (EXTNUM{2, 0}));
  const std::string message = rt::FMT("('Time = ',F8.3,'s, trip of ',A6,' ID:',I3)", {t + 2.0 * h, "PROT02", 31});
  EXPECT_FALSE(has_message(message));
  // The next step writes the message with its own end and schedules the
  // closings 30 cycles after its start.
  step(h);
  EXPECT_TRUE(has_message(message));
  ev = added();
  ASSERT_EQ(ev.size(), 8u);
  for (std::size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(ev[i].EVENTTYPE, 8);
    EXPECT_NEAR(ev[i].TIME, t + h + 0.5, 1e-12);
  }
  EXPECT_EQ(ev[4].B1, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[5].B1, (EXTNUM{2, 0}));
  // Tripped until a step starts at the reclosing, then armed again: a
  // second trip takes 8 steps, has no reclosing left and writes no message.
  while (TDS_TIME < t + h + 0.5) {
    step(h);
    ASSERT_TRUE(IS_TRUE(PROTC[1].tripped));
  }
  step(h);
  EXPECT_FALSE(IS_TRUE(PROTC[1].tripped));
  ui::MSGWIN_CLEAR();
  for (int s = 0; s < 8; ++s) step(h);
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
  step(h);
  const std::vector<EVENT_REC> again = added();
  ASSERT_EQ(again.size(), 12u);
  for (std::size_t i = 8; i < 12; ++i) EXPECT_EQ(again[i].EVENTTYPE, 7);
  for (const std::string& m : bustest::messages()) EXPECT_EQ(m.find("trip of PROT02"), std::string::npos) << m;
  EXPECT_EQ(PROTLOG_COUNT, 2);
}

// PROT02 step by step on the own branch 1-2 with transfer slots 2-3, an
// empty one and 1-3 (no such branch), steps of 1/64 s from t = 0: the step a
// trip falls in, and every event with its time, worked by hand. The trip
// step k (1-based) starts at (k - 1) h; its openings come SlfBrkT or TrfBrkT
// after that start; the next step schedules the closings SlfRclT and TrfRclT
// after its own start (1e20 when none was entered) and writes the message
// with its own end, k h.
TEST_F(Relays, DistanceRelayTimersAndEventsFollowTheStepsOfItsTrip) {
  const double h = 1.0 / 64.0;
  // Zone 1 of type 3 below X = 0.2; the zone 3 circle |Z| < 1. Outside it
  // the current is still above a pickup of 0.5; at 10 + j0.1 it is not.
  constexpr cplx kZone1{0.05, 0.1}, kAboveZone1{0.05, 0.3}, kOutside{1.5, 0.1}, kLowCurrent{10.0, 0.1};
  // Type 3: zone 1 reaches X = 0.2 with a pickup of 5 steps (4.6875
  // cycles), zone 2 X = 0.4 and zone 3 (radius 1 at the origin) slow.
  const std::string type3 = "4.6875 0.2 0 0 60 0.4 0 0 60 1.0 0 0";
  // Type 1: zone 1 the circle of radius 0.125 about j0.125, pickup 0.
  const std::string type1 =
      "0 0.25 1.5707963267948966 0.125 60 0.4 1.5707963267948966 0.2 60 0.6 1.5707963267948966 0.3";
  // Fields from Type to the end; the delays in cycles: SlfBrkT, SlfRclT,
  // TrfBrkT, TrfRclT.
  const auto line = [](int type, const std::string& zones, double ith, int transfer, const char* delays) {
    return "31 DIST1 " + std::to_string(type) + " 1 2 1 2 3 1 0 0 0 1 3 1 1 " + std::to_string(transfer) + " " +
           zones + " 0 " + std::to_string(ith) + " " + delays + " 0 0 0 0 0 0\n";
  };
  struct Ev {
    int type;
    int bus1, bus2;
    double time;
  };
  // Openings of the own branch and the three slots at `open`, closings at
  // `close`.
  const auto all_slots = [](double open, double close) {
    return std::vector<Ev>{{7, 1, 2, open},  {7, 2, 3, open},  {7, 0, 0, open},  {7, 1, 3, open},
                           {8, 1, 2, close}, {8, 2, 3, close}, {8, 0, 0, close}, {8, 1, 3, close}};
  };
  struct Case {
    const char* what;
    std::string line;
    std::vector<Leg> legs;
    int trip_step;  // -1: none
    std::vector<Ev> events;
  };
  const double e20 = 1.0e20;
  const Case cases[] = {
      // The zone 1 timer holds its 3 steps while the impedance is outside
      // zone 3 or above the reach inside it: 2 more steps trip.
      {"type 3, outside zone 3", line(3, type3, 0.5, 1, "3 0 3 0"), {{kZone1, 3}, {kOutside, 2}, {kZone1, 3}}, 7,
       all_slots(6 * h + 0.05, 7 * h + e20)},
      {"type 3, above the reach", line(3, type3, 0.5, 1, "3 0 3 0"), {{kZone1, 3}, {kAboveZone1, 2}, {kZone1, 3}},
       7, all_slots(6 * h + 0.05, 7 * h + e20)},
      // Below the pickup current every timer restarts: 5 steps from the return.
      {"type 3, not picked up", line(3, type3, 0.5, 1, "3 0 3 0"),
       {{kZone1, 3}, {kOutside, 1}, {kLowCurrent, 1}, {kZone1, 6}}, 10, all_slots(9 * h + 0.05, 10 * h + e20)},
      // Zone 1 at once; own branch after 3 cycles, transfer after 6, closing
      // 30 and 60 cycles after the next step's start.
      {"type 1, both reclosings", line(1, type1, 0.0, 1, "3 30 6 60"), {{kZone1, 2}}, 1,
       {{7, 1, 2, 0.05}, {7, 2, 3, 0.1}, {7, 0, 0, 0.1}, {7, 1, 3, 0.1},
        {8, 1, 2, h + 0.5}, {8, 2, 3, h + 1.0}, {8, 0, 0, h + 1.0}, {8, 1, 3, h + 1.0}}},
      // Without transfer permission only the own branch opens and closes.
      {"type 1, self only", line(1, type1, 0.0, 0, "3 30 6 60"), {{kZone1, 2}}, 1,
       {{7, 1, 2, 0.05}, {8, 1, 2, h + 0.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    read(102, c.line);
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    ui::MSGWIN_CLEAR();
    int k = 0, tripped = -1;
    for (const Leg& leg : c.legs) {
      for (int s = 0; s < leg.steps; ++s) {
        ++k;
        see_from_bus1(leg.z);
        step(h);
        if (tripped < 0 && IS_TRUE(PROTC[1].tripped)) tripped = k;
      }
    }
    EXPECT_EQ(tripped, c.trip_step);
    const std::vector<EVENT_REC> ev = added();
    ASSERT_EQ(ev.size(), c.events.size());
    for (std::size_t i = 0; i < ev.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ev[i].EVENTTYPE, c.events[i].type);
      EXPECT_EQ(ev[i].B1, (EXTNUM{c.events[i].bus1, 0}));
      EXPECT_EQ(ev[i].B2, (EXTNUM{c.events[i].bus2, 0}));
      EXPECT_NEAR(ev[i].TIME, c.events[i].time, 1e-12 * std::max(1.0, c.events[i].time));
    }
    // One message, at the end of the step after the trip.
    int messages = 0;
    for (const std::string& m : bustest::messages()) messages += m.find("trip of PROT02") != std::string::npos;
    EXPECT_EQ(messages, 1);
    EXPECT_TRUE(has_message(
        rt::FMT("('Time = ',F8.3,'s, trip of ',A6,' ID:',I3)", {(c.trip_step + 1) * h, "PROT02", 31})));
    passtest::stop();
    started_ = false;
  }
}

TEST_F(Relays, DistanceRelayWithoutSelfTripOpensNothingNotEvenItsTransferBranches) {
  // Self-trip not permitted, transfer trip permitted: the relay acts on
  // nothing, however long the impedance stays in zone 1.
  read(102,
       "31 DIST1 1 1 2 1 2 3 1 0 0 0 0 0 0 0 1 0 0.25 1.5707963267948966 0.125 18 0.4 1.5707963267948966 0.2 30 "
       "0.6 1.5707963267948966 0.3 0 0 3 0 3 0 0 0 0 0 0 0\n");
  ASSERT_NO_FATAL_FAILURE(start());
  see_from_bus1(cplx(0.0, 0.1));
  for (int s = 0; s < 50; ++s) step(0.01);
  EXPECT_TRUE(added().empty());
  EXPECT_EQ(PROTLOG_COUNT, 0);
  EXPECT_FALSE(IS_TRUE(PROTC[1].tripped));
  // The same relay with self-trip permitted opens its branch and every
  // transfer slot (two of them empty) at once, 3 cycles after the step's start.
  passtest::stop();
  started_ = false;
  DYN_REGISTRY_CLEAR();
  read(102,
       "31 DIST1 1 1 2 1 2 3 1 0 0 0 0 0 0 1 1 0 0.25 1.5707963267948966 0.125 18 0.4 1.5707963267948966 0.2 30 "
       "0.6 1.5707963267948966 0.3 0 0 3 0 3 0 0 0 0 0 0 0\n");
  ASSERT_NO_FATAL_FAILURE(start());
  see_from_bus1(cplx(0.0, 0.1));
  step(0.01);
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].B1, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[1].B1, (EXTNUM{2, 0}));
  EXPECT_EQ(ev[1].B2, (EXTNUM{3, 0}));
  EXPECT_NEAR(ev[1].TIME, 0.05, 1e-12);
}

TEST_F(Relays, MemoryPolarisedMhoFollowsTheHealthyVoltageAfterADip) {
  // Mho comparator limit 30 degrees: a close-in fault (|V| < 0.1) is judged
  // against the memory voltage. The bus angle moves from 0 to 60 degrees
  // after a one-step dip; 0.5 s later a fault at 60 degrees with the current
  // lagging 90 degrees (Z = j0.005) lines up with a memory refreshed since
  // (beta 0) but not with one left from before the dip (beta 60).
  read(154, "42 1 2 1 0 25 90 90 30 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1\n");
  ASSERT_NO_FATAL_FAILURE(start());
  const double deg = M_PI / 180.0;
  auto healthy = [](double theta) {
    TDS_SET_BUS_VOLTAGE_POLAR(1, 1.0, theta);
    TDS_SET_BUS_VOLTAGE_POLAR(2, 0.98, theta - 0.05);
  };
  healthy(0.0);
  for (int s = 0; s < 200; ++s) step(0.01);
  TDS_SET_BUS_VOLTAGE_POLAR(1, 0.5, 0.0);
  step(0.01);
  healthy(60.0 * deg);
  for (int s = 0; s < 50; ++s) step(0.01);
  ASSERT_FALSE(IS_TRUE(PROTC[1].tripped));
  // V1 = 0.05 at 60 degrees, I = V1 / j0.005 through the line's j0.1: V2 = -19 V1.
  TDS_SET_BUS_VOLTAGE_POLAR(1, 0.05, 60.0 * deg);
  TDS_SET_BUS_VOLTAGE_POLAR(2, 0.95, 240.0 * deg);
  step(0.01);
  EXPECT_TRUE(IS_TRUE(PROTC[1].tripped));
  EXPECT_NEAR(PROTC[1].R[2], 0.0, 1e-6);  // beta MHO
}

// The memory timer starts again when a dip ends: the memory follows the
// healthy voltage 0.05 s after the dip, not sooner (time carried over from
// before it) and not as late as the run has lasted.
TEST_F(Relays, MemoryVoltageRefreshes50msAfterADipEnds) {
  read(154, "42 1 2 1 0 25 90 90 30 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1\n");
  ASSERT_NO_FATAL_FAILURE(start());
  constexpr int kMemory = 30 + 2 * 5;  // CPARAM(6), the memory voltage
  const double h = 1.0 / 64.0, deg = M_PI / 180.0;
  auto memory_angle = [&] { return std::atan2(PROTC[1].R[kMemory + 1], PROTC[1].R[kMemory]) / deg; };
  TDS_SET_BUS_VOLTAGE_POLAR(1, 1.0, 0.0);
  // 3 h = 0.047 s of healthy voltage: no refresh yet.
  for (int s = 0; s < 3; ++s) step(h);
  EXPECT_NEAR(memory_angle(), 0.0, 1e-9);
  TDS_SET_BUS_VOLTAGE_POLAR(1, 0.5, 0.0);
  step(h);
  TDS_SET_BUS_VOLTAGE_POLAR(1, 1.0, 60.0 * deg);
  // The timer restarted with the dip: 3 h after it, still the old memory;
  // the fourth step reaches 0.0625 s and takes the healthy voltage.
  for (int s = 0; s < 3; ++s) {
    step(h);
    EXPECT_NEAR(memory_angle(), 0.0, 1e-9) << s;
  }
  step(h);
  EXPECT_NEAR(memory_angle(), 60.0, 1e-9);
}

// Two machines of equal EMF behind a total reactance of 1 pu, the relay 0.3
// pu from the sending end: with the angle delta between the EMFs the relay
// sees Z = 0.5 cot(delta / 2) + j0.2, a horizontal line crossed from right
// to left as delta grows (R = 0 at 180 degrees). The angle starts where R = 2
// and moves at 2 rad/s: a pole slip when it keeps going, a stable swing when
// it turns back at `turn` (the R where it turns), a fault when Z jumps to
// `fault` at the first step and stays.
constexpr double kSlip = 2.0, kH = 0.01;
double slip_angle_at(double r) {
  // delta for R on the locus, R > 0 before 180 degrees, R < 0 after.
  return 2.0 * std::atan2(0.5, r);
}
double slip_time(double r) { return (slip_angle_at(r) - slip_angle_at(2.0)) / kSlip; }
// The step (0-based, the step from s h to (s + 1) h) in which the locus
// first passes R.
int slip_step(double r) {
  const double t = slip_time(r);
  EXPECT_GT(std::fabs(t / kH - std::round(t / kH)), 0.01) << "crossing too close to a step end";
  return static_cast<int>(std::floor(t / kH));
}

enum class Swing { pole_slip, stable, fault };
// Runs the relays along the swing; the first step at which relay 1 has
// tripped (or decided), -1 when it never does within `steps`.
int run_swing(Swing kind, int steps, double turn = 0.45, cplx fault = {0.1, 0.2}) {
  const double d0 = slip_angle_at(2.0), d_turn = slip_angle_at(turn);
  for (int s = 0; s < steps; ++s) {
    const double t = (s + 1) * kH;
    double d = d0 + kSlip * t;
    if (kind == Swing::stable && d > d_turn) d = std::max(d0, 2.0 * d_turn - d);
    const cplx z = kind == Swing::fault ? fault : cplx(0.5 / std::tan(d / 2.0), 0.2);
    see_from_bus1(z);
    TDS_INTEG.h = kH;
    PROT_RUN_ALL(DYN_MODE_LIMITS);
    TDS_TIME += kH;
    if (IS_TRUE(PROTC[1].tripped)) return s;
  }
  return -1;
}

TEST_F(Relays, OutOfStepRelaysDetectAPoleSlipAtTheTimeOfItsLocus) {
  // Every relay here has an outer characteristic crossed at R = 0.6 and an
  // inner one at R = 0.3 (CEB: its outer mho to j1 - 2 (-j0.5) = j2 at
  // R = 0.6 and its inner mho to j1 at R = 0.4, where the circles meet
  // X = 0.2).
  const int outer = slip_step(0.6), inner = slip_step(0.3);
  const int leaves = slip_step(-0.3);
  const int ceb_outer = slip_step(std::sqrt(1.0 - 0.8 * 0.8)), ceb_inner = slip_step(0.4);
  ASSERT_GT(inner - outer, 30);  // 0.34 s between them
  struct Case {
    int type;
    const char* line;
    int detect;             // the step of the detection
    bool opens;             // the detection opens the branch
    const char* message;    // a message of the detection, or ""
  } cases[] = {
      // Crossing-time window 0.05 .. 0.5 s: trips on reaching the inner one.
      {110, "34 1 2 1 0 0.05 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05", inner, true, ""},
      {106, "35 OOS6 1 2 1 0 0 0 0 0 0 0 0 0 1 0 0 0.05 0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 0.3 90 -0.8 0",
       inner, true, ""},
      // Zone 6 to zone 5 in 0.35 s, between OSTD 0.05 and OSBD 0.5: an
      // out-of-step swing, tripped on entry (EOOST 1) or on the way out (0).
      {160, "48 1 2 1 90 60 60 100 100 30 30 80 80 0.05 0.5 1 0.02 0.05 100000 100 1000 1", inner, true,
       "Warning(SEL311C-68/78): Sinal de trip gerado apos entrada na Zona 5 para protecao: 48"},
      {160, "48 1 2 1 90 60 60 100 100 30 30 80 80 0.05 0.5 0 0.02 0.05 100000 100 1000 1", leaves, true,
       "Warning(SEL311C-68/78): Sinal de trip gerado apos saida da Zona 5 para protecao: 48"},
      // Outer to inner in more than T1 = 0.05 s: a swing; the early trip when
      // the inner timer passes T3 = 0.02 s, two steps after the entry.
      {155, "49 1 2 1 1 0 2 0 80 80 90 90 90 90 90 30 45 60 30 45 60 90 100 90 100 0.05 0.05 0.02 0 0.02 0.05 "
            "100000 100 1000 1",
       inner + 2, true, "Status(D60-68/78): (OUTER-INEER) Unidade de distancia bloqueada para protecao: 49"},
      // The resistance enters the outer rectangle (|R| < 0.6, |X| < 1) at
      // 0.5 csc^2(delta/2) = 1.22 pu/s, below 0.3 (2 - 1) / 0.1 = 3 pu/s.
      {161, "50 1 2 1 30 80 200 125 0.1 0.02 0.05 100000 100 1000 1", outer, true,
       "Warning(REL511-68/78): (Zout-Zin) Unidade de distancia bloqueada para protecao: 50"},
      // 0.2 s inside the outer unit, more than T1 = 0.05: blocked, no trip.
      {162, "47 1 2 1 100 90 50 100 0.05 0.02 0.05 100000 100 1000 1", ceb_inner, false,
       "Warning(CEB-68/78): Unidade de distancia bloqueada para protecao: 47"},
  };
  ASSERT_GT(ceb_inner - ceb_outer, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    read(c.type, std::string(c.line) + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(run_swing(Swing::pole_slip, 400), c.detect);
    if (*c.message != '\0') {
      EXPECT_TRUE(has_message(c.message));
    }
    const std::vector<EVENT_REC> ev = added();
    ASSERT_EQ(ev.size(), c.opens ? 1u : 0u);
    if (c.opens) {
      EXPECT_EQ(ev[0].EVENTTYPE, 7);
      EXPECT_EQ(ev[0].B2, (EXTNUM{2, 0}));
      ASSERT_EQ(PROTLOG_COUNT, 1);
      EXPECT_NEAR(PROTLOG[1].time, c.detect * kH, 1e-9);
    }
    passtest::stop();
    started_ = false;
  }
}

TEST_F(Relays, OutOfStepRelaysLetStableSwingsAndFaultsPass) {
  // PROT10 and D60-68/78 trip on a fault that stays inside their inner
  // characteristic (their timers run on there); the table of cases below
  // follows them step by step. Here they see the stable swing only.
  struct Case {
    int type;
    const char* line;
    const char* fault_message;  // what a fault is announced as, or ""
    bool fault_trips = false;
  } cases[] = {
      {110, "34 1 2 1 0 0.05 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05", "", true},
      {106, "35 OOS6 1 2 1 0 0 0 0 0 0 0 0 0 1 0 0 0.05 0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 0.3 90 -0.8 0",
       ""},
      {160, "48 1 2 1 90 60 60 100 100 30 30 80 80 0.05 0.5 0 0.02 0.05 100000 100 1000 1",
       "Warning(SEL311C-68/78): (Zone6-Zone5) Unidade de distancia nao bloqueada para protecao: 48"},
      {155, "49 1 2 1 1 0 2 0 80 80 90 90 90 90 90 30 45 60 30 45 60 90 100 90 100 0.05 0.05 0.02 0 0.02 0.05 "
            "100000 100 1000 1",
       "Status(D60-68/78): (OUTER-INNER) Unidade de distancia nao bloqueada para protecao: 49", true},
      {161, "50 1 2 1 30 80 200 125 0.1 0.02 0.05 100000 100 1000 1",
       "Warning(REL511-68/78): (Zout-Zin) Unidade de distancia nao bloqueada para protecao: 50"},
      {162, "47 1 2 1 100 90 50 100 0.05 0.02 0.05 100000 100 1000 1",
       "Warning(CEB-68/78): Unidade de distancia nao bloqueada para protecao: 47"},
  };
  for (const Case& c : cases) {
    for (Swing kind : {Swing::stable, Swing::fault}) {
      if (kind == Swing::fault && c.fault_trips) continue;
      SCOPED_TRACE(std::string(c.line) + (kind == Swing::stable ? " stable" : " fault"));
      DYN_REGISTRY_CLEAR();
      ui::MSGWIN_CLEAR();
      read(c.type, std::string(c.line) + "\n");
      ASSERT_NO_FATAL_FAILURE(start());
      // A stable swing turning at R = 0.45 stays out of every inner
      // characteristic (and out of the REL511 rectangle's decision only
      // when it does not reach it: it turns at 0.65 for that relay).
      const double turn = c.type == 161 ? 0.65 : 0.45;
      const int decided = run_swing(kind, 300, turn);
      EXPECT_TRUE(added().empty());
      EXPECT_EQ(PROTLOG_COUNT, 0);
      if (kind == Swing::stable) {
        EXPECT_EQ(decided, -1);
      }
      if (kind == Swing::fault && *c.fault_message != '\0') {
        EXPECT_TRUE(has_message(c.fault_message));
      }
      passtest::stop();
      started_ = false;
    }
  }
}


// The locus as legs: an impedance seen from bus 1 held for a number of
// steps of 0.01 s. Each relay below has an outer characteristic |R| < 0.6,
// |X| < 1 and an inner one |R| < 0.3, |X| < 0.8 (D60-68/78: a middle one
// |R| < 0.45, |X| < 0.9 between them), so on X = 0.2:
constexpr cplx kAway{2.0, 0.2}, kBand{0.5, 0.2}, kMiddle{0.4, 0.2}, kInner{0.1, 0.2};
// No current at all into the branch (both ends at 1 pu): no impedance.
const cplx kNoCurrent{HUGE_VAL, 0.0};
// The 1-based step in which relay 1 trips, or -1; the legs run to the end.
int drive(const std::vector<Leg>& legs) {
  int count = 0, tripped = -1;
  for (const Leg& leg : legs) {
    for (int s = 0; s < leg.steps; ++s) {
      ++count;
      if (leg.z == kNoCurrent) {
        TDS_SET_BUS_VOLTAGE_POLAR(1, 1.0, 0.0);
        TDS_SET_BUS_VOLTAGE_POLAR(2, 1.0, 0.0);
        EXPECT_EQ(protdetail::branch_current(PROTC[1]), 0.0);
      } else {
        see_from_bus1(leg.z);
      }
      TDS_INTEG.h = 0.01;
      PROT_RUN_ALL(DYN_MODE_LIMITS);
      TDS_TIME += 0.01;
      if (tripped < 0 && IS_TRUE(PROTC[1].tripped)) tripped = count;
    }
  }
  return tripped;
}

std::string sel_line(int eoost) {
  return "48 1 2 1 90 60 60 100 100 30 30 80 80 0.05 0.5 " + std::to_string(eoost) +
         " 0.02 0.05 100000 100 1000 1";
}
// Quadrilaterals; T1 = T2 = 0.05, T3 = 0.025, T4 = 0.125; PS SUPV `supv`.
std::string d60_line(int power_swing, int ps_mode, const char* supv = "0") {
  return "49 1 2 1 1 " + std::to_string(power_swing) + " " + std::to_string(ps_mode) + " " + supv +
         " 80 80 90 90 90 90 90 30 45 60 30 45 60 90 100 90 100 0.05 0.05 0.025 0.125 0.02 0.05 100000 100 1000 1";
}
std::string prot10_line(const char* window) {
  return std::string("34 1 2 1 0 ") + window + " 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05";
}

// Trip or no trip and the trip time of each out-of-step relay, worked by
// hand from its per-step sequence (the step counts below are 1-based; the
// step k starts at t = (k - 1) 0.01 and a trip in it opens the branch at
// t + h + Trelay + Tbreaker = k 0.01 + 0.07).
TEST_F(Relays, OutOfStepRelaysFollowTheirStepSequenceThroughTheLocus) {
  const std::string sel = "Warning(SEL311C-68/78): ", d60 = "Status(D60-68/78): ";
  struct Case {
    const char* what;
    int type;
    std::string line;
    std::vector<Leg> legs;
    int trip_step;
    std::string message;  // written on the way, or ""
  } cases[] = {
      // SEL311C-68/78, OSTD 0.05, OSBD 0.5. Zone 6 first holds the fault in
      // step 3 (timer 0.01), zone 5 is examined from step 4 (timer 0.02 <
      // OSTD); every classified swing trips when it leaves zone 5.
      {"SEL fault inside zone 5, cleared", 160, sel_line(1), {{kAway, 2}, {kInner, 10}, {kAway, 3}}, 13,
       sel + "(Zone6-Zone5) Unidade de distancia nao bloqueada para protecao: 48"},
      {"SEL fault inside zone 5, cleared, EOOST 0", 160, sel_line(0), {{kAway, 2}, {kInner, 10}, {kAway, 3}}, 13, ""},
      {"SEL fault that stays", 160, sel_line(1), {{kAway, 1}, {kInner, 100}}, -1,
       sel + "(Zone6-Zone5) Unidade de distancia nao bloqueada para protecao: 48"},
      // 0.61 s in zone 6 when zone 5 is reached: blocked, and still trips
      // on the way out (step 67).
      {"SEL slow swing", 160, sel_line(1), {{kAway, 1}, {kBand, 60}, {kInner, 5}, {kAway, 2}}, 67,
       sel + "(Zone6-Zone5) Unidade de distancia bloqueada para protecao: 48"},
      // 0.21 s: out of step; trips on entering (step 22) or leaving (25).
      {"SEL fast swing, EOOST 1", 160, sel_line(1), {{kAway, 1}, {kBand, 20}, {kInner, 3}, {kAway, 2}}, 22,
       sel + "Sinal de trip gerado apos entrada na Zona 5 para protecao: 48"},
      {"SEL fast swing, EOOST 0", 160, sel_line(0), {{kAway, 1}, {kBand, 20}, {kInner, 3}, {kAway, 2}}, 25,
       sel + "Sinal de trip gerado apos saida da Zona 5 para protecao: 48"},
      // Leaving zone 6 pauses the timer: 0.03 + 0.03 + 0.01 = 0.07 >= OSTD.
      {"SEL swing that leaves zone 6 and returns", 160, sel_line(1),
       {{kAway, 1}, {kBand, 3}, {kAway, 5}, {kBand, 3}, {kInner, 1}}, 13,
       sel + "Sinal de trip gerado apos entrada na Zona 5 para protecao: 48"},
      {"SEL stable swing", 160, sel_line(1), {{kAway, 1}, {kBand, 10}, {kAway, 20}}, -1, ""},

      // D60-68/78 two-step, early. The outer characteristic holds the fault
      // in step 3 (TM1 0.01), the inner one is examined from step 4 (TM1
      // 0.02 < T1, TM3 0.01); TM3 0.03 > T3 in step 6 trips whatever the
      // classification said.
      {"D60 fault that stays", 155, d60_line(0, 2), {{kAway, 2}, {kInner, 20}}, 6,
       d60 + "(OUTER-INNER) Unidade de distancia nao bloqueada para protecao: 49"},
      {"D60 fault cleared before T3", 155, d60_line(0, 2), {{kAway, 2}, {kInner, 2}, {kAway, 20}}, -1,
       d60 + "(OUTER-INNER) Unidade de distancia nao bloqueada para protecao: 49"},
      // TM1 0.11 at the inner entry (step 12): a slow swing, tripped in 14.
      {"D60 slow swing", 155, d60_line(0, 2), {{kAway, 1}, {kBand, 10}, {kInner, 5}}, 14,
       d60 + "(OUTER-INEER) Unidade de distancia bloqueada para protecao: 49"},
      // Leaving the outer characteristic resets nothing: TM1 0.07 at step 13.
      {"D60 swing that leaves the outer and returns", 155, d60_line(0, 2),
       {{kAway, 1}, {kBand, 3}, {kAway, 5}, {kBand, 3}, {kInner, 5}}, 15,
       d60 + "(OUTER-INEER) Unidade de distancia bloqueada para protecao: 49"},
      {"D60 stable swing", 155, d60_line(0, 2), {{kAway, 1}, {kBand, 10}, {kAway, 10}}, -1, ""},
      // Three-step: outer (TM1) to middle (TM2) to inner.
      {"D60 three-step slow swing", 155, d60_line(0, 3), {{kAway, 1}, {kBand, 10}, {kMiddle, 10}, {kInner, 5}}, 24,
       d60 + "(MIDDLE-INEER) Unidade de distancia bloqueada para protecao: 49"},
      {"D60 three-step slow swing, middle", 155, d60_line(0, 3),
       {{kAway, 1}, {kBand, 10}, {kMiddle, 10}, {kInner, 5}}, 24,
       d60 + "(OUTER-MIDDLE) Unidade de distancia bloqueada para protecao: 49"},
      {"D60 three-step fast swing", 155, d60_line(0, 3), {{kAway, 1}, {kBand, 1}, {kMiddle, 1}, {kInner, 5}}, 6,
       d60 + "(MIDDLE-INNER) Unidade de distancia nao bloqueada para protecao: 49"},
      // One characteristic more per step: classified in step 4, trip in 6.
      {"D60 three-step fault that stays", 155, d60_line(0, 3), {{kAway, 1}, {kInner, 10}}, 6,
       d60 + "(OUTER-MIDDLE) Unidade de distancia nao bloqueada para protecao: 49"},
      // Delayed: armed in step 5 (TM4 0.01), then 0.03, 0.05 inside the
      // inner one, 0.06, 0.07 inside the outer one only, and outside it
      // 0.08 .. 0.13 > T4 in step 15.
      {"D60 delayed, fault that stays and is cleared", 155, d60_line(1, 2),
       {{kAway, 1}, {kInner, 6}, {kBand, 2}, {kAway, 10}}, 15,
       d60 + "Sinal de trip gerado no modo \"delayed\" para protecao: 49"},
      {"D60 delayed, fault that stays", 155, d60_line(1, 2), {{kAway, 1}, {kInner, 60}}, -1, ""},
      // Armed as above, then the branch carries no current from step 8. A
      // supervision of 0 examines no such step; a negative one examines
      // every step: nothing contains the impedance, so TM4 times on
      // outside (0.06 .. 0.13) and trips in step 15.
      {"D60 delayed, branch without current, supervision 0", 155, d60_line(1, 2),
       {{kAway, 1}, {kInner, 6}, {kNoCurrent, 20}}, -1, ""},
      {"D60 delayed, branch without current, supervision -1", 155, d60_line(1, 2, "-1"),
       {{kAway, 1}, {kInner, 6}, {kNoCurrent, 20}}, 15,
       d60 + "Sinal de trip gerado no modo \"delayed\" para protecao: 49"},

      // PROT10, window 0.045 .. 0.5 s: judged in every step inside the
      // inner quadrilateral on the time since the outer one was entered.
      {"PROT10 fault that stays", 110, prot10_line("0.045 0.5"), {{kAway, 1}, {kInner, 10}}, 6, ""},
      {"PROT10 fault cleared before Tmin", 110, prot10_line("0.045 0.5"), {{kAway, 1}, {kInner, 3}, {kAway, 10}},
       -1, ""},
      {"PROT10 fast swing", 110, prot10_line("0.045 0.5"), {{kAway, 1}, {kBand, 20}, {kInner, 3}}, 22, ""},
      {"PROT10 slow swing", 110, prot10_line("0.045 0.5"), {{kAway, 1}, {kBand, 60}, {kInner, 10}}, -1, ""},
      {"PROT10 stable swing", 110, prot10_line("0.045 0.5"), {{kAway, 1}, {kBand, 10}, {kAway, 10}}, -1, ""},
      // Stored as entered, and never trips.
      {"PROT10 with Tmin = Tmax", 110, prot10_line("0.5 0.5"), {{kAway, 1}, {kBand, 20}, {kInner, 30}}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    read(c.type, c.line + "\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(drive(c.legs), c.trip_step);
    if (!c.message.empty()) {
      EXPECT_TRUE(has_message(c.message));
    }
    const std::vector<EVENT_REC> ev = added();
    ASSERT_EQ(ev.size(), c.trip_step > 0 ? 1u : 0u);
    if (c.trip_step > 0) {
      EXPECT_EQ(ev[0].EVENTTYPE, 7);
      EXPECT_NEAR(ev[0].TIME, c.trip_step * 0.01 + 0.07, 1e-9);
      ASSERT_EQ(PROTLOG_COUNT, 1);
      EXPECT_NEAR(PROTLOG[1].time, (c.trip_step - 1) * 0.01, 1e-9);
    }
    passtest::stop();
    started_ = false;
  }
}

// D60-68/78 in delayed mode: DELAY4 (TM(4)) grows by 2h while the
// inner characteristic holds the impedance, by h while only the outer one
// does and by h outside it, where it trips once above T4 (0.125).
TEST_F(Relays, DelayedOutOfStepTimerGrowsTwiceInsideOnceOutside) {
  constexpr int kDelay4 = 11;  // TM(4) in the record: the timer settings, then TM(1) at 8
  read(155, d60_line(1, 2) + "\n");
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<cplx> locus = {kAway,  kInner, kInner, kInner, kInner, kInner, kInner, kBand,
                                   kBand,  kAway,  kAway,  kAway,  kAway,  kAway,  kAway,  kAway};
  // After each step; the trip in step 15 clears the timers in that step.
  const double delay4[] = {0, 0, 0, 0, 0.01, 0.03, 0.05, 0.06, 0.07, 0.08, 0.09, 0.10, 0.11, 0.12, 0, 0};
  for (std::size_t k = 0; k < locus.size(); ++k) {
    SCOPED_TRACE(k + 1);
    see_from_bus1(locus[k]);
    step(0.01);
    EXPECT_NEAR(PROTC[1].R[kDelay4], delay4[k], 1e-12);
    EXPECT_EQ(IS_TRUE(PROTC[1].tripped), k + 1 >= 15);
  }
}

// D60-68/78 in mho mode: the forward reach point Zf = j0.8 (80 ohm at the
// line angle 90) and the reverse one Zr = 0.8 at REV RCA 0 + 180 degrees,
// so Zr = -0.8 (taken on the line angle it would be -j0.8); blinders at
// R = 0.6 and R = -0.6. The mho angle is that of Zf - Z less that of
// Z - Zr; the outer characteristic holds Z when its magnitude is below the
// outer limit and Z is between the blinders, seen after one step as DELAY1
// = h. At the points (-0.4 + s, 0.4 - s) on the bisector of Zr..Zf the
// angle from Z - Zr = (0.4 + s, 0.4 - s) to Zf - Z = (0.4 - s, 0.4 + s) is
// 90 - 2 atan((0.4 - s) / (0.4 + s)): the atan of 1/3, 1/7 and -1/9 for
// s = 0.2, 0.3 and 0.5.
TEST_F(Relays, MhoOutOfStepCharacteristicIsTheLensBetweenItsReachPoints) {
  constexpr int kDelay1 = 8, kMho1 = 26;  // TM(1) and TP(4, 1) in the record
  const double deg = 180.0 / M_PI;
  struct Case {
    double limit;
    cplx z;
    double angle;
    bool holds;
  } cases[] = {
      {60.0, {-0.2, 0.2}, 90.0 - 2.0 * std::atan(1.0 / 3.0) * deg, true},
      {60.0, {-0.1, 0.1}, 90.0 - 2.0 * std::atan(1.0 / 7.0) * deg, false},
      {90.0, {-0.1, 0.1}, 90.0 - 2.0 * std::atan(1.0 / 7.0) * deg, true},
      {90.0, {0.1, -0.1}, 90.0 + 2.0 * std::atan(1.0 / 9.0) * deg, false},
      {120.0, {0.1, -0.1}, 90.0 + 2.0 * std::atan(1.0 / 9.0) * deg, true},
      // Inside the circle through -j0.8, outside the one through -0.8.
      {90.0, {0.3, -0.5}, 180.0 - std::atan(1.3 / 0.3) * deg + std::atan(0.5 / 1.1) * deg, false},
      {120.0, {0.3, -0.5}, 180.0 - std::atan(1.3 / 0.3) * deg + std::atan(0.5 / 1.1) * deg, false},
      // Inside the lens, left of the left blinder.
      {60.0, {-0.7, 0.5}, std::atan(0.3 / 0.7) * deg - std::atan(5.0) * deg, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.z.real()) + " " + std::to_string(c.z.imag()));
    DYN_REGISTRY_CLEAR();
    const std::string limits = "90 90 " + std::to_string(c.limit);
    read(155, "49 1 2 1 0 0 2 0 80 80 90 0 " + limits +
                  " 30 45 60 30 45 60 90 100 90 100 0.05 0.05 0.025 0.125 0.02 0.05 100000 100 1000 1\n");
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    see_from_bus1(c.z);
    step(0.01);
    // The relay takes the angles of the phasors I (Zf - Z) and I (Z - Zr),
    // each within -90 .. 270, so their difference is this one give or take
    // a turn.
    EXPECT_NEAR(std::remainder(PROTC[1].R[kMho1] - c.angle, 360.0), 0.0, 1e-9);
    EXPECT_EQ(PROTC[1].R[kDelay1], c.holds ? 0.01 : 0.0);
    passtest::stop();
    started_ = false;
  }
}

}  // namespace
}  // namespace kelvora
