// Every family of device models on the IEEE 14-bus case, run as a user runs
// a simulation (dynamic data file read, the selected run without an event)
// from a tightly solved power flow: each family alone and all of them
// together must stay where the power flow put them. Any drift is a model
// that does not start at its equilibrium.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../files/ieee14_case.h"
#include "../fixtures/dc_pole_2_14.h"
#include "../fixtures/dynamic_run.h"
#include "ctg_fixture.h"
#include "rk4_curve.h"
#include "run_curves.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/tdsrun.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/shunt/shunt.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "steady/dclink.h"
#include "steady/pfreset.h"

namespace kelvora {
namespace {

// Bus 1: a subtransient machine (SM05, 615 MVA); bus 2: SM04 (60 MVA); the
// condensers at 3, 6 and 8: SM02 under AVR01. Controllers of buses 1 and 2
// come from the case.
struct Controllers {
  int avr = 0, pss = 0, gov = 0, uel = 0, oel = 0;
  std::string lines;  // their data lines, in the order AVR, PSS, UEL, OEL, governor
};

std::string machine(const char* keyword, int bus, const Controllers& c, const char* params) {
  return std::string(keyword) + "\n  " + std::to_string(bus) + " " + std::to_string(c.avr) + " " +
         std::to_string(c.pss) + " " + std::to_string(c.gov) + " " + std::to_string(bus) + " 0 0 0 " +
         std::to_string(c.uel) + " " + std::to_string(c.oel) + " 10 xx xx\n" + params + "\n" + c.lines;
}

constexpr const char* kSm05 = "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 615 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /";
constexpr const char* kSm04 = "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 100 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.02 6.0 /";
constexpr const char* kSm02 = "  1.8 0.3 1.7 0.003 25 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /";
constexpr const char* kAvr01 = "  50 0.05 -5 5 /\n";

std::string condenser(int bus) { return machine("SM02", bus, Controllers{1, 0, 0, 0, 0, kAvr01}, kSm02); }

struct Row {
  Row(std::string n, Controllers on_machines, std::string more = "", std::string load_lines = "")
      : name(std::move(n)), c(std::move(on_machines)), devices(std::move(more)), loads(std::move(load_lines)) {}
  std::string name;
  Controllers c;           // on the machines of buses 1 and 2
  std::string devices;     // further model records
  std::string loads;       // load section lines
  std::vector<int> condensers{3, 6, 8};
  bool sm04_at_2 = true;     // SM04 at bus 2 (else a device of the row takes the bus's generation)
  bool machine_at_2 = true;  // a synchronous machine at bus 2, whose curves are recorded
};

std::string case_text(const Row& r) {
  std::string t = machine("SM05", 1, r.c, kSm05);
  if (r.sm04_at_2) t += machine("SM04", 2, r.c, kSm04);
  for (int b : r.condensers) t += condenser(b);
  t += r.devices + " -999 /\n" + r.loads + " -999 /\n";
  t += " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";
  return t;
}

Controllers exciter(int type, const char* line) { return Controllers{type, 0, 0, 0, 0, std::string(line) + "\n"}; }
Controllers governor(int type, const char* line) {
  return Controllers{1, 0, type, 0, 0, std::string(kAvr01) + line + "\n"};
}
Controllers stabiliser(int type, const char* line) {
  return Controllers{1, type, 0, 0, 0, std::string(kAvr01) + line + "\n"};
}
Controllers limiter(int uel, int oel, const char* lines) {
  return Controllers{1, 0, 0, uel, oel, std::string(kAvr01) + lines};
}

std::vector<Row> rows() {
  std::vector<Row> out;
  const struct {
    int type;
    const char* line;
  } exciters[] = {
      {1, "  50 0.05 -5 5 /"},
      {2, "  50 0.05 0.02 0.5 /"},
      {3, "  50 0.05 0.5 2 0.2 0.1 /"},
      {4, " /"},
      {5, "  50 0.05 1 0.8 0.5 2 0.1 1 0.05 1.2 /"},
      {6, "  50 0.05 0.5 2 /"},
      {7, "  50 0.02 1 2 -5 6 -5 6 0.5 2 /"},
      {8, " /"},
      {9, " /"},
      {10, " /"},
      {11, " /"},
      {12, " /"},
      {13, "  100 0.02 0.5 2 14 -14 1 1.3 0.02 0.6 1.2 2.3 0.1 3.1 0.33 10000 -10000 /"},
      {14, " /"},
      {15, " /"},
      {16, " /"},
      {17, " /"},
      {18, "  50 2 0.5 0.3 1 6 -6 6 -6 1 /"},
      {19, " /"},
      {20, "  120 0.15 3 -3 1 0.5 0.05 1 1 0.5 0.2 3 1 1 /"},
      {21, " /"},
      {22, " /"},
      {23, " /"},
      {24, " /"},
      {25, " /"},
      {26, " /"},
      {27, "  50 0.06 1 0.5 1 1 0.1 1 -10 10 /"},
  };
  for (const auto& e : exciters) out.push_back(Row{"AVR" + std::to_string(e.type), exciter(e.type, e.line)});
  const struct {
    int type;
    const char* line;
  } governors[] = {
      {1, "  1 0.5 2.8 0.8 5 0.05 0.2 0.05 -0.15 0.15 0.01 3 0.5 /"},
      {2, "  1.2 0.5 2.0 0.6 5 0.04 0.2 0.05 -0.15 0.15 0.01 1 0.08 0.3 /"},
      {3, "  1.1 0.4 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 0.05 0.2 0.5 0.4 0.3 /"},
      {4, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /"},
      {5, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /"},
      {6, "  0.05 0.5 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 0.5 /"},
      {7, "  20 0.5 5 30 1 0 2 /"},
      {8, "  0.2 0.1 0.3 0.4 4 0.7 20 0.25 0.5 1 0 /"},
      {9, "  0.05 0.5 9 0 2 6 /"},
      {10, "  20 0.5 1 0.25 0.4 0.5 4 0.25 0.7 0 1 /"},
      {11, "  0.05 0.5 2 10 1 50 1 0 /"},
      {12, "  20 1 2 0.1 0.1 -0.1 1 0 0.25 0.3 0 5 0.3 0 5 0.2 0 0.4 0.2 0 /"},
      {13, "  1.1 0.4 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 0.05 0.2 0.5 0.8 0.3 /"},
      {14, "  1 0.05 2 0.5 0.1 0.1 0.6 -0.5 1.15 0 1 /"},
      {15, "  0.2 0.1 0.3 0.4 4 0.7 20 0.25 0.5 1 0 /"},
      {16, "  0 0 72 85 70 1.5 10 20 0.8 0.01 1 -1 /"},
  };
  for (const auto& g : governors) out.push_back(Row{"GOV" + std::to_string(g.type), governor(g.type, g.line)});
  const struct {
    int type;
    const char* line;
  } stabilisers[] = {
      {1, "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /"},
      {2, "  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 6 0.7 0.8 -0.1 0.1 /"},
      {3, "  0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 3 1.5 2.5 -0.1 0.1 0 /"},
      {4, "  0.02 0.0001 0.01 0.00005 0.01 0.00002 0.3 0.05 0.2 0.4 2 8 -0.1 0.1 1.2 0.8 1 /"},
      {5, "  1 1 3 1 8 0.5 0.05 0.1 2 2.5 0.3 0.05 0.2 0.4 0.6 0.7 0.1 -0.1 /"},
      {6, "  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 -2 0.7 0.8 -0.1 0.1 5 4 /"},
      {7, "  5 1 1 1 -0.5 4 0.05 0.1 2 2.5 0.3 0.05 0.2 0.4 0.6 0.7 0.1 -0.1 1.2 0.8 /"},
  };
  for (const auto& s : stabilisers) out.push_back(Row{"PSS" + std::to_string(s.type), stabiliser(s.type, s.line)});
  constexpr const char* kUel = "  0.5 2 3 0.1 0 10 0.2 2 /\n";
  for (int u = 1; u <= 3; ++u) out.push_back(Row{"UEL" + std::to_string(u), limiter(u, 0, kUel)});
  out.push_back(Row{"OEL1", limiter(0, 1, "  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n")});
  out.push_back(Row{"OEL2", limiter(0, 2, "  150 90 /\n")});

  const Controllers avr = exciter(1, kAvr01);
  Row r{"SVC01 at bus 6", avr, "SVC01\n6 6 1 1 xx xx 100\n 50 0.05 -50 100 100\n"};
  r.condensers = {3, 8};
  out.push_back(r);
  r = Row{"two SVC01 sharing bus 6 (30 and 70 %)", avr,
          "SVC01\n6 6 1 1 xx xx 30\n 50 0.05 -50 100 100\nSVC01\n6 6 2 2 xx xx 70\n 20 0.1 -50 100 50\n"};
  r.condensers = {3, 8};
  out.push_back(r);
  r = Row{"two SVC01 sharing bus 6 (100 and 100 %)", avr,
          "SVC01\n6 6 1 1 xx xx 100\n 50 0.05 -50 100 100\nSVC01\n6 6 2 2 xx xx 100\n 20 0.1 -50 100 50\n"};
  r.condensers = {3, 8};
  out.push_back(r);
  out.push_back(Row{"IM01 at bus 9", avr, "IM01\n  9  1  xx  35.5\n  0.0131313 3.8765432 0.2345678 1.1712345 1.4567891 2.25 12.5\n"});
  out.push_back(Row{"two IM01 at bus 9 (30 and 50 % of its load)", avr,
                    "IM01\n  9  1  xx  30\n  0.013 3.867 0.23 1.17 1.5 2.0 10\n"
                    "IM01\n  9  2  xx  50\n  0.02 3.5 0.2 0.9 0.8 1.0 15\n"});
  out.push_back(Row{"OLTC1 on 4-9", avr, "OLTC1\n4 9 0.5 10 1 xx xx\n"});
  out.push_back(Row{"OLTC2 on 4-9", avr, "OLTC2\n4 9 30 5 1 xx xx\n"});
  out.push_back(Row{"CSC01 on 2-4", avr,
                    "CSC01\n  2  4  1  2  4  1  xx  xx\n  0.05 0.1 0.2 0.1 0.3 0.15 1.0 0.05 2.0 3.0 0.5 -0.03 0.04 0.1 1.0"
                    " 2.0 2.0\n"});
  out.push_back(Row{"CSC04 on 4-5", avr,
                    "CSC04\n  4 5 1 2 5 1 2 4 1 xx xx\n"
                    " 0.05 0.1 0.2 0.1 0.3 0.15 1 2 0.25 1 5 0.5 0.05 0.1 2 3 0.5 0.05 0.02 5 4 0.01 0.005 0 0.04"
                    " 0.12 0.02 0.1 1 3 2 1 0 1 0 1\n"});
  out.push_back(Row{"CSC02 on 2-4 watching 2-5", avr,
                    "CSC02\n  2 4 1 2 5 1 2 4 1 xx xx\n"
                    "  0.5 1.0 0.05 0.02 0.1 0.25 0.24 0.02 0.5 0.005 1.0 0.1 0.5 10.0 20.0 0.5 1.0 0.1 10.0 0.0 1.0 0.3\n"});
  out.push_back(Row{"CSC03 on 2-4 watching 2-5", avr,
                    "CSC03\n  2 4 1 2 5 1 2 4 0 xx xx\n"
                    "  0.1 0.2 0.05 0.1 0.3 0.15 0.02 0.5 1.0 0.5 2.0 0.05 0.7 2.0 50 1 300 2 1 0.2 1 10 0 0 0.1 2"
                    " 0.1563771 0.3 0.5 0.2 0.05 0.3 0.05 0.2 0.0 1.0 0.5 1.0 3.0\n"});
  // The other machine models at bus 2: SM03 under AVR01, and the classical SM01 with GOV01.
  r = Row{"SM03 at bus 2", avr, machine("SM03", 2, avr, "  1.8 0.3 1.7 0.55 0.003 100 0.15 0.05 6.0 0.5 3.5 1.0 0.02 6.0 /")};
  r.sm04_at_2 = false;
  out.push_back(r);
  r = Row{"SM01 at bus 2 with GOV01", avr,
          "SM01\n  2 1 10 'G' /\n  0.25 0 100 0 5.0 2.0 /\n  1 0.5 2.8 0.8 5 0.05 0.2 0.05 -0.15 0.15 0.01 3 0.5 /\n"};
  r.sm04_at_2 = false;
  out.push_back(r);
  // A 50-MVA wind generator of 45 MW in place of the machine at bus 2 (40 MW).
  r = Row{"WGEN01 at bus 2", avr,
          "WGEN01\n  2 10 xx\n 50 45 0.55 0.02 15 1.5 -1.5 0.05 1.1 5 0.05 1.12 0.1 0.45 -0.45 3 0.6 3 30 150 25"
          " 0.3 27 1 10 -10 3.82 0.57 1.5 1.246 125.66 0.00159 56.6 12\n"};
  r.sm04_at_2 = false;
  r.machine_at_2 = false;
  out.push_back(r);
  out.push_back(Row{"undervoltage relay at bus 2", avr, "PROT12\n  3 2 0.8 0.5 0.02 0.1 0.05\n"});
  out.push_back(Row{"distance, overcurrent, out-of-step and frequency relays", avr,
                    "PROT01\n5 2 3 1 0.0 0.125 0.125 0.02 0.05\n"
                    "PROT13\n7 2 3 1 1.5 0.2 0.03 0.05\n"
                    "PROT09\n32 2 3 1 0.3 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05\n"
                    "PROT15\n33 2 3 1 0.5 75 1.0 0 -0.2 75 -0.1 0 0.02 0.05\n"
                    "PROT10\n34 2 3 1 0 0.05 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05\n"
                    "PROT08\n  6 2 2 10 60.3 60.6 0.2 0.2 0.05 1 0\n"
                    "PROT04\n  2 1 UFLS 1 0 0\n  0 10 0 1.0 0 0.05 59.7 0.2 59 0 58 0 57 0\n"});
  out.push_back(Row{"further distance and out-of-step relays on 2-3", avr,
                    "PROT02\n31 DIST1 1 2 3 1 3 4 1 0 0 0 0 0 0 1 1 7.5 0.25 1.5707963267948966 0.125 18 0.4"
                    " 1.5707963267948966 0.2 30 0.6 1.5707963267948966 0.3 0 0 3 30 3 30 1 0.5 0 -2 -0.4 75\n"
                    "PROT06\n35 OOS6 2 3 1 3 4 1 0 0 0 0 0 0 1 1 0 0.05 0.5 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0"
                    " 0.3 90 -0.8 0\n"
                    "PROT07\n21 OOS1 2 3 1 0 0 0 0 0 0 0 0 0 1 1 2 0 0 2 0 0 1 0 0 1 0 0 0 0.05 0.5 0.05 0.1\n"
                    "PROT11\n8 0 2 3 1 0.1 90 0.1 0.25 90 0.125 0.5 0.02 0.05\n"});
  out.push_back(Row{"named relays on 2-3 and at bus 2", avr,
                    "SEL311C21\n41 2 3 1 25 90 0.02 0.05 100000 100 1000 1\n"
                    "D6021\n42 2 3 1 0 25 90 90 90 90 0 0 0 0 3 0.02 0.05 100000 100 1000 1\n"
                    "REL51121\n43 2 3 1 5 25 10 15 115 0.02 0.05 100000 100 1000 1\n"
                    "CEY21\n44 2 3 1 25 90 100 0.02 0.05 100000 100 1000 1\n"
                    "CEX68\n46 2 3 1 30 100 0 0.02 0.05 100000 100 1000 1\n"
                    "CEB68\n47 2 3 1 100 90 50 100 0.05 0.02 0.05 100000 100 1000 1\n"
                    "SEL311C68\n48 2 3 1 90 60 60 100 100 30 30 80 80 0.05 0.5 1 0.02 0.05 100000 100 1000 1\n"
                    "SEL311C78\n51 2 3 1 90 60 60 100 100 30 30 80 80 0.05 0.5 1 0.02 0.05 100000 100 1000 1\n"
                    "D6068\n49 2 3 1 1 0 2 0 80 80 90 90 90 90 90 30 45 60 30 45 60 90 100 90 100 0.05 0.05 0.02 0 0.02"
                    " 0.05 100000 100 1000 1\n"
                    "REL51168\n50 2 3 1 30 80 200 125 0.1 0.02 0.05 100000 100 1000 1\n"
                    "IAC50\n9 2 3 1 0.8 0.5 1 0.7 2 0.02 0.05 138000 115 600 5\n"
                    "SEL35150\n11 2 3 1 0.8 0.5 1 0.7 2 1 0.02 0.05 138000 115 600 5\n"
                    "D6027\n4 2 0.8 1 0.5 0.02 0.1 0.05\n"
                    "IAV27\n5 2 110 0 0.5 0.02 0.1 0.05 138000\n"
                    "REL51127\n6 2 110 1 0.1 0.5 0.02 0.1 0.05\n"
                    "CEH40\n45 2 10 10 0 100 0 100 0.02 0.05 100000 100 1000 1\n"
                    "STV24\n 24 2 2.05 0.25 0 0 138000 120 600 5\n"
                    "PROT14\n 14 3 59.5 59 0.25 0.7 0.0625 0.125 0.0625\n"
                    "7SA681\n17 3 60.5 61 0.3 0.7 0 0 0\n"
                    "PROT05\n3 4 UVLS 2 2 1\n 25.5 0.8 0.9 0.5 0.2 0.05\n 30 0.7 0.9 0.25 0.2 0.05\n"
                    "PROT03\n31 BRK 1 1 0.125\n 1 2 1\n 2 7 50 20 0.1 0.125 0.25 0.5\n"});
  out.push_back(Row{"BINF sharing bus 1", avr, "BINF\n  1 xx 50 50\n  0.01 0\n"});
  out.push_back(Row{"ZIP loads", avr, "", "0 S 1 30 40 20 10\n"});
  out.push_back(Row{"loads with exponents and frequency", avr, "", "0 S 2 0.2 0.3 0.5 0.1 0.2 0.7 1.5 -0.8 0 1.3 2 0 1.5 2.5\n"});
  Controllers g = governor(1, "  1 0.5 2.8 0.8 5 0.05 0.2 0.05 -0.15 0.15 0.01 3 0.5 /");
  out.push_back(Row{"AGC01 on bus 1", g, " AGC01\n  1 1 20.0 0.5 -3 0.01 -0.002 0.2 -0.2 0.1 -0.1 /\n 1 10 1.0 1 xxx\n -99 /\n"});
  out.push_back(Row{"AGC02 on bus 1", g,
                    " AGC02\n  1 1 15 -0.01 0.5 0.2 30 2 0.01 -1 1 0.3 0.6 1.0 0.05 0.1 0.2 xx\n -99 /\n"
                    " 1 10 1.2 0.1 1 0.5 2 0.2 1 0.05 -0.05 1 0.1 xx\n -99 /\n"});
  out.push_back(Row{"AGC03 on buses 1 and 2", g,
                    " AGC03\n  1 1 10 0.002 0.4 0.1 20 1 0.5 -2 2 0.2 0.4 0.8 0.04 0.08 0.16 xx\n -99 /\n"
                    " 1 10 1.5 0.2 1 0.5 3 0.3 1.5 2 xx\n 2 10 1.5 0.2 1 0.5 3 0.3 1.5 1 xx\n -99 /\n"});

  // Everything at once.
  Controllers all{1, 1, 1, 2, 1,
                  std::string(kAvr01) + "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n" + kUel +
                      "  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n  1 0.5 2.8 0.8 5 0.05 0.2 0.05 -0.15 0.15 0.01 3 0.5 /\n"};
  r = Row{"all together", all,
          "SVC01\n6 6 1 1 xx xx 100\n 50 0.05 -50 100 100\n"
          "IM01\n  9  1  xx  35.5\n  0.0131313 3.8765432 0.2345678 1.1712345 1.4567891 2.25 12.5\n"
          "OLTC1\n4 9 0.5 10 1 xx xx\n"
          "CSC01\n  2  4  1  2  4  1  xx  xx\n  0.05 0.1 0.2 0.1 0.3 0.15 1.0 0.05 2.0 3.0 0.5 -0.03 0.04 0.1 1.0 2.0"
          " 2.0\n"
          "PROT12\n  3 2 0.8 0.5 0.02 0.1 0.05\n"
          " AGC01\n  1 1 20.0 0.5 -3 0.01 -0.002 0.2 -0.2 0.1 -0.1 /\n 1 10 1.0 1 xxx\n -99 /\n",
          "0 S 1 30 40 20 10\n"};
  r.condensers = {3};
  out.push_back(r);
  return out;
}

class FamiliesIeee14 : public dyntest::DynamicRunTest {
 public:
  using DynamicRunTest::open_text;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DynamicRunTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(build_case());
  }
  // IEEE 14 solved tightly; `before_build` adds equipment to the tables as a
  // reader does, `after_build` to the built network.
  static void build_case(const std::function<void()>& before_build = {},
                         const std::function<void()>& after_build = {}) {
    // The transformer 4-9 as a tap changer holding bus 9 in a band around
    // its voltage, for the tap-changer models.
    ASSERT_NO_FATAL_FAILURE(build_ieee14([&] {
      int index = 0, open = 0, kind = 0, reversed = 0;
      BRANCH_FIND(EXTNUM{4, 0}, EXTNUM{9, 0}, FText<2>("1 "), index, open, kind, reversed);
      ASSERT_GT(index, 0);
      BRANCH_REC& t = BRANCH[index];
      t.KIND = BRANCH_KIND_TAP_CHANGER;
      t.BC = EXTNUM{9, 0};
      t.SIDE = 2;
      t.TAPMIN = 0.9;
      t.TAPMAX = 1.1;
      t.VMIN = 0.95;
      t.VMAX = 1.1;
      if (before_build) before_build();
    }));
    if (after_build) {
      ASSERT_NO_FATAL_FAILURE(after_build());
    }
    // Taps as the case gives them.
    LOGICAL tap = L_FALSE, tdscr = L_FALSE, shunt = L_FALSE, inchg = L_FALSE, shift = L_FALSE;
    RUN_OPTIONS_GET(tap, tdscr, shunt, inchg, shift);
    RUN_OPTIONS_SET(L_FALSE, tdscr, shunt, inchg, shift);
    solve(1e-10);
    RUN_OPTIONS_SET(tap, tdscr, shunt, inchg, shift);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Bus 9 scheduled where the power flow left it: the tap changers' reference.
    const int k9 = BUS_FIND_INDEX(EXTNUM{9, 0});
    BUS_SET_VSPEC(k9, BUS_GET_VOLTAGE(k9));
  }
  static void curve(int number, int category, int variable, int bus1, int bus2, const char* id1) {
    runcurves::add(number, category, variable, bus1, bus2, id1);
  }
};

// The DC link HVDC01 on the 20-MW pole from bus 2 to bus 14 of
// testdclink::ADD_POLE_2_14, with controls of either type.
constexpr const char* kHvdc01 =
    "HVDC01\n  2  14  1 1 1 0.5968 5 100 xx xx\n 50 1.5 5 90 0.002\n"
    " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10\n 50 1.5 95 15 0.002 0 0.1\n"
    " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10\n";
constexpr const char* kHvdc01Type2 =
    "HVDC01\n  2  14  1 2 2 0.5968 5 100 xx xx\n"
    " 50 1.5 5 90 0.002 0.02 0.5 0.1 0.2 30 0.6 0.05 0.2 0.3 20 25 20\n"
    " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10 0.01\n"
    " 50 1.5 95 15 0.002 0 0.1 50 1\n 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10 0.01\n";

// The curves of the generators and of every bus voltage.
int generator_and_bus_curves(bool machine_at_2 = true) {
  int status = 0;
  TRENDDEF_ALLOC(40, status);
  EXPECT_EQ(status, 0);
  int n = 0;
  for (int b : {1, 2}) {
    if (b == 2 && !machine_at_2) continue;
    for (int v : {1, 3, 4, 5, 11}) FamiliesIeee14::curve(++n, PLOT_CAT_SM, v, b, 0, "10");
  }
  for (int b = 1; b <= 14; ++b) FamiliesIeee14::curve(++n, PLOT_CAT_BUS, 1, b, 0, "0 ");
  return n;
}

// The row's models read from their data file, then 15 s without an event:
// no error on reading or running, and every curve keeps its first value.
void expect_flat_without_an_event(const Row& row) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  ASSERT_NO_FATAL_FAILURE(FamiliesIeee14::open_text(".dyn", case_text(row)));
  for (const auto& l : ui::MSGWIN_LINES_SNAPSHOT())
    EXPECT_TRUE(l.find("Error") == std::string::npos && l.find("not found") == std::string::npos) << l;
  // Speeds, angles, field voltages and reactive outputs of the two
  // generators, and the voltages of every bus.
  const int n = generator_and_bus_curves(row.machine_at_2);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  int status = 0;
  TDS_TOTAL_TIME = 15.0;
  dyntest::select_one_contingency_without_events();
  ui::MSGWIN_CLEAR();
  status = -1;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  for (const auto& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    EXPECT_EQ(l.find("Error"), std::string::npos) << l;
    EXPECT_EQ(l.find("Mismatch"), std::string::npos) << l;
  }
  ASSERT_GT(TREND_ROW_COUNT(), 2);
  EXPECT_GE(TREND_SAMPLE(TREND_ROW_COUNT(), 0), 15.0F);
  // Every curve keeps its first value to single precision.
  for (int c = 1; c <= n; ++c) {
    const float first = TREND_SAMPLE(1, c);
    float worst = 0.0F;
    for (int r = 2; r <= TREND_ROW_COUNT(); ++r) worst = std::max(worst, std::abs(TREND_SAMPLE(r, c) - first));
    EXPECT_LT(worst, 2e-6F * (1.0F + std::abs(first))) << "curve " << c;
  }
}

TEST_F(FamiliesIeee14, EveryFamilyAloneAndAllTogetherStayFlatWithoutAnEvent) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(expect_flat_without_an_event(row));
  }
}

// A run of a fault with every family at once gives the same curves, bit for
// bit, as the same run after other runs: after the first of them, after a
// run of another fault that trips the undervoltage relay and sheds units,
// and after a shorter run of the first. No model may carry a state from one run
// into the next.
TEST_F(FamiliesIeee14, TheSameRunGivesTheSameCurvesWhateverRanBefore) {
  const std::vector<Row> all = rows();
  ASSERT_NO_FATAL_FAILURE(open_text(".dyn", case_text(all.back())));
  const int n = generator_and_bus_curves();
  ASSERT_FALSE(HasFatalFailure());
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(2);
  TDS_TOTAL_TIME = 3.0;
  ctgtest::bus_fault(1, "FAULT 4", EXTNUM{4, 0}, 0.01, 0.1, 0.25);
  // A deep fault at bus 2 for long enough for its undervoltage relay, and a unit shed at bus 2.
  ctgtest::bus_fault(2, "FAULT 2", EXTNUM{2, 0}, 0.001, 0.1, 0.6);
  TDSCTG[2].NEV = 3;
  TDSCTG[2].EVENTTYPE[2] = EVENT_TYPE_GEN_SHED;
  TDSCTG[2].B1[2] = EXTNUM{2, 0};
  TDSCTG[2].B2[2] = EXTNUM{10, 0};
  TDSCTG[2].CRCID[2] = "1 ";
  TDSCTG[2].TIME[2] = 1.0;
  auto run = [&](int k, bool stop_early) {
    TDSCTG_SET_CURRENT_INDEX(k);
    if (stop_early) TDS_TOTAL_TIME = 0.4;
    int status = -1;
    TDS_RUN_SELECTED(status);
    TDS_TOTAL_TIME = 3.0;
    EXPECT_EQ(status, 0);
    std::vector<std::vector<float>> curves(static_cast<std::size_t>(n + 1));
    for (int c = 0; c <= n; ++c)
      for (int r = 1; r <= TREND_ROW_COUNT(); ++r) curves[static_cast<std::size_t>(c)].push_back(TREND_SAMPLE(r, c));
    return curves;
  };
  const auto first = run(1, false);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  ASSERT_GT(first[0].size(), 10u);
  struct Before {
    const char* name;
    int k;
    bool stop_early;
  };
  for (const Before& b : {Before{"again", 1, false}, Before{"after the other fault", 2, false},
                          Before{"after a shorter run", 1, true}}) {
    SCOPED_TRACE(b.name);
    run(b.k, b.stop_early);
    const auto again = run(1, false);
    ASSERT_EQ(again[0].size(), first[0].size());
    for (int c = 0; c <= n; ++c)
      for (std::size_t r = 0; r < first[0].size(); ++r)
        ASSERT_EQ(again[static_cast<std::size_t>(c)][r], first[static_cast<std::size_t>(c)][r]) << "curve " << c << " row " << r;
  }
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// The row's models written to a dynamic data file and read back simulate a
// fault as they did before: the same curves, bit for bit, and the file
// written again from what was read is the same text.
void expect_saved_and_read_back_the_same(const Row& row) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_families_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string first_file = (dir / "first.dyn").string(), second_file = (dir / "second.dyn").string();
  const auto text_of = [](const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // A fault at bus 4 cleared after 0.15 s, over 2 s.
  const auto fault_run = [&](int& n, bool machine_at_2) {
    n = generator_and_bus_curves(machine_at_2);
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(1);
    ctgtest::bus_fault(1, "FAULT 4", EXTNUM{4, 0}, 0.01, 0.1, 0.25);
    TDSCTG_SET_CURRENT_INDEX(1);
    TDS_TOTAL_TIME = 2.0;
    int status = -1;
    TDS_RUN_SELECTED(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    std::vector<std::vector<float>> curves(static_cast<std::size_t>(n + 1));
    for (int c = 0; c <= n; ++c)
      for (int r = 1; r <= TREND_ROW_COUNT(); ++r) curves[static_cast<std::size_t>(c)].push_back(TREND_SAMPLE(r, c));
    return curves;
  };
  ASSERT_NO_FATAL_FAILURE(FamiliesIeee14::open_text(".dyn", case_text(row)));
  int n = 0;
  const auto before = fault_run(n, row.machine_at_2);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_GT(before[0].size(), 10u);
  int status = -1;
  CASE_FILE_SAVE(status, first_file);
  ASSERT_EQ(status, 0);
  bool network_read = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(first_file, network_read, true), 0);
  const auto after = fault_run(n, row.machine_at_2);
  ASSERT_EQ(after[0].size(), before[0].size());
  for (int c = 0; c <= n; ++c)
    for (std::size_t r = 0; r < before[0].size(); ++r)
      ASSERT_EQ(after[static_cast<std::size_t>(c)][r], before[static_cast<std::size_t>(c)][r])
          << "curve " << c << " row " << r;
  status = -1;
  CASE_FILE_SAVE(status, second_file);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(text_of(second_file), text_of(first_file));
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
  std::filesystem::remove_all(dir);
}

TEST_F(FamiliesIeee14, EveryFamilySavedAndReadBackSimulatesTheSame) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(expect_saved_and_read_back_the_same(row));
  }
}

// The bus-name columns of the written data lines hold the placeholder, not
// the names. An A12 field given " xx " (4 characters) or " xx" (3) carries
// it at the right of its 12 columns, as a Fortran A12 edit puts a shorter
// text; the line's trailing blanks are cut. Each expected text starts at the
// column worked out by hand from the model's line format and runs to the
// end of the name fields (or into the field after them).
TEST_F(FamiliesIeee14, BusNamePlaceholderFillsTheNameColumnsOfEveryWrittenLine) {
  const std::string kRight4 = "         xx ";  // A12 of " xx "
  const std::string kRight3 = "          xx";  // A12 of " xx"
  const std::string kTwo4 = " " + kRight4 + " " + kRight4.substr(0, 11);  // 2(1X,A12), blank cut
  const struct {
    const char* row;
    const char* keyword;
    std::size_t column;  // 1-based column where the expected text starts
    std::string expected;
  } cases[] = {
      // (1X,A9,3(1X,I3),1X,A9,3(1X,F11.4),3(1X,I3),2(1X,A12)): 10+12+10+36+12.
      {"OLTC1 on 4-9", "SM05", 81, kTwo4},
      // (1X,A9,2(1X,I3),1X,A12): 10+8, then 1X and the name.
      {"SM01 at bus 2 with GOV01", "SM01", 19, " " + kRight4.substr(0, 11)},
      // (1X,A9,I3,1X,A12,F11.4): 10+3, 1X, the name, Fp straight after it.
      {"IM01 at bus 9", "IM01", 14, " " + kRight4 + "    35.5000"},
      // (2(1X,A9),2(1X,F10.3),1X,A2,2(1X,A12)): 20+22, 1X, the ID.
      {"OLTC1 on 4-9", "OLTC1", 43, " 1 " + kTwo4},
      {"OLTC2 on 4-9", "OLTC2", 43, " 1 " + kTwo4},
      // (A9,2X,A9,2X,I3,1X,I3,1X,A12,1X,A12,F10.3): 9+2+9+2+3+1+3, then
      // 1X, A12, 1X, A12 of " xx" and Fq.
      {"SVC01 at bus 6", "SVC01", 30, " " + kRight3 + " " + kRight3 + "   100.000"},
      // (2(A9,1X,A9,1X,A2),2(1X,A12)) and the same with three groups.
      {"CSC01 on 2-4", "CSC01", 45, kTwo4},
      {"CSC02 on 2-4 watching 2-5", "CSC02", 67, kTwo4},
      {"CSC03 on 2-4 watching 2-5", "CSC03", 67, kTwo4},
      // (1X,A9,1X,A12,2(1X,F11.4)): 10, 1X, the name, Fp.
      {"infinite bus at bus 2", "BINF", 11, " " + kRight4 + "    100.0000"},
      // One blank, the bus (9), one blank, ID (I3), one blank, the name.
      {"WGEN01 at bus 2", "WGEN01", 15, " " + kRight4.substr(0, 11)},
  };
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_names_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "names.dyn").string();
  std::vector<Row> all = rows();
  Row binf{"infinite bus at bus 2", exciter(1, kAvr01), "BINF\n  2 xx 100 100\n  0.1 100\n"};
  binf.sm04_at_2 = false;
  binf.machine_at_2 = false;
  all.push_back(binf);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + c.keyword);
    const auto row = std::find_if(all.begin(), all.end(), [&](const Row& r) { return r.name == c.row; });
    ASSERT_NE(row, all.end());
    ASSERT_NO_FATAL_FAILURE(open_text(".dyn", case_text(*row)));
    int status = -1;
    CASE_FILE_SAVE(status, file);
    ASSERT_EQ(status, 0);
    std::ifstream in(file);
    std::string line, data;
    while (std::getline(in, line)) {
      if (line.substr(0, line.find_last_not_of(' ') + 1) == std::string(" ") + c.keyword) {
        std::getline(in, data);
        break;
      }
    }
    ASSERT_FALSE(data.empty());
    if (data.size() < c.column - 1 + c.expected.size()) {
      ADD_FAILURE() << "line too short: " << data;
      continue;
    }
    EXPECT_EQ(data.substr(c.column - 1, c.expected.size()), c.expected) << data;
    // Nothing but the slash of a slash-ended line after the second name.
    const std::string rest = data.substr(c.column - 1 + c.expected.size());
    EXPECT_TRUE(rest.empty() || rest == " /" || c.expected.back() != 'x') << data;
  }
  std::filesystem::remove_all(dir);
}

// Models that need equipment IEEE 14 does not have: the switching var
// compensator SVC02 on a switched shunt device at bus 14 (a 5-Mvar reactor
// and four 5-Mvar capacitor units, two of them in), with its band absolute
// or as offsets from the starting voltage, and the DC link HVDC01 on a
// 20-MW pole from bus 2 to bus 14 (controls of either type). Each stays flat for 15 s and is written
// and read back to the same run; the device holds the power flow's 10 Mvar
// at its ladder position (set 2, two units), the pole its 20-MW order.
TEST_F(FamiliesIeee14, SwitchedShuntCompensatorAndDcLinkStayFlatAndReadBackTheSame) {
  const auto shunt_device = [] {
    SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
    SHUNT_TEMP.SHTBUS = EXTNUM{14, 0};
    SHUNT_TEMP.SHTID = "1 ";
    SHUNT_TEMP.MODE = SHUNT_TEMP.MODEINIT = SHUNT_MODE_DISCRETE;
    SHUNT_TEMP.VMAX = 1.5;  // a band the power flow never acts on
    SHUNT_TEMP.VMIN = 0.5;
    SHUNT_TEMP.BO = 10.0;
    SHUNT_TEMP.B[0] = -5.0;
    SHUNT_TEMP.NB[0] = 1;
    SHUNT_TEMP.B[1] = 5.0;
    SHUNT_TEMP.NB[1] = 4;
    SHUNT_TEMP.STATUS = L_TRUE;
    SHUNT_TEMP_TO_PU();
    int status = 0;
    SHUNT_ADD_FROM_TEMP(status);
    ASSERT_EQ(status, 0);
  };
  // The 20 MW pole from bus 2 to bus 14, power held at the inverter.
  const auto pole_2_14 = [] {
    int status = 0;
    testdclink::ADD_POLE_2_14(status);
    ASSERT_EQ(status, 0);
  };
  const auto device_holds_its_units = [] {
    ASSERT_EQ(SVC_COUNT(), 1);
    const CE_REC& c = CE[1];
    EXPECT_TRUE(IS_TRUE(c.active));
    EXPECT_EQ(c.set, 2);
    EXPECT_EQ(c.units, 2);
    EXPECT_NEAR(c.Bsim, 0.1, 1e-12);
    const double v14 = BUS[BUS_FIND_INDEX(EXTNUM{14, 0})].UM;  // where the flat run stayed
    EXPECT_LT(c.Vmin, v14);
    EXPECT_GT(c.Vmax, v14);
  };
  const auto link_carries_its_order = [] {
    ASSERT_EQ(HVDC_DYN_COUNT(), 1);
    EXPECT_FALSE(IS_TRUE(HVDC_GET_BLOCKED(1)));
    EXPECT_NEAR(std::abs(HVDC_GET_PI(1)), 0.2, 1e-4);
    EXPECT_GT(std::abs(HVDC_GET_PR(1)), 0.2);  // the line's losses on top
  };
  const Controllers avr = exciter(1, kAvr01);
  const struct Case {
    Row row;
    std::function<void()> before_build, after_build, check;
    bool switches;  // units switched in the fault run
  } cases[] = {
      {Row{"SVC02 at bus 14, band absolute", avr, "SVC02\n14 xx 100\n 1.1 0.9 1 1 0.5 0.5\n"}, shunt_device, {},
       device_holds_its_units, false},
      {Row{"SVC02 at bus 14, band as offsets", avr, "SVC02\n14 xx 100\n 0.02 -0.02 1 1 0.5 0.5\n"}, shunt_device,
       {}, device_holds_its_units, false},
      // No pick-up delay and a narrow band: the fault of the save-and-reread
      // run switches units.
      {Row{"SVC02 at bus 14, switching at once", avr, "SVC02\n14 xx 100\n 0.01 -0.01 0 0 0.1 0.1\n"},
       shunt_device, {}, device_holds_its_units, true},
      {Row{"HVDC01 on 2-14", avr, kHvdc01}, {}, pole_2_14, link_carries_its_order, false},
      {Row{"HVDC01 on 2-14, controls of the second type", avr, kHvdc01Type2}, {}, pole_2_14, link_carries_its_order,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.name);
    ASSERT_NO_FATAL_FAILURE(build_case(c.before_build, c.after_build));
    ASSERT_NO_FATAL_FAILURE(expect_flat_without_an_event(c.row));
    ASSERT_NO_FATAL_FAILURE(c.check());
    ASSERT_NO_FATAL_FAILURE(expect_saved_and_read_back_the_same(c.row));
    // The units the fault switched reached the network in the run read back.
    const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Admitance =") != std::string::npos; }),
              c.switches);
    int status = 0;
    if (DCPOLE_COUNT() > 0) DCPOLE_FREE(status);
    EXPECT_EQ(status, 0);
  }
}

// A fault at the inverter bus of the DC link makes it fail to commutate: the
// link reports a discrete change in the middle of a step, the step under way
// is discarded and its instant solved again. The discarded attempt gives its
// sample of the one-machine-equivalent and island series back, as a
// rejected or diverged one does: the series holds one sample per accepted
// step (the zero steps at event instants included), never one of a step the
// run threw away.
TEST_F(FamiliesIeee14, AStepDiscardedByACommutationFailureLeavesNoSampleInTheStabilitySeries) {
  ASSERT_NO_FATAL_FAILURE(build_case({}, [] {
    int status = 0;
    testdclink::ADD_POLE_2_14(status);
    ASSERT_EQ(status, 0);
  }));
  ASSERT_NO_FATAL_FAILURE(open_text(".dyn", case_text(Row{"HVDC01 on 2-14", exciter(1, kAvr01), kHvdc01})));
  ASSERT_EQ(HVDC_DYN_COUNT(), 1);
  generator_and_bus_curves();
  ASSERT_FALSE(HasFatalFailure());
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  TDS_TOTAL_TIME = 0.5;
  ctgtest::bus_fault(1, "FAULT 14", EXTNUM{14, 0}, 0.01, 0.1, 0.2);
  TDSCTG_SET_CURRENT_INDEX(1);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  int status = -1;
  TDS_RUN_SELECTED(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Commutation Failure in DC Link") != std::string::npos;
  }));
  ASSERT_LT(TDS_RUN_SUMMARY.steps, OMIB_SERIES_LENGTH);  // the series never wrapped
  EXPECT_EQ(OMIB_SAMPLE, TDS_RUN_SUMMARY.steps);
  DCPOLE_FREE(status);
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// The transformer 4-9 opened at 0.5 s and closed again at 1 s: with a tap
// changer on it that does not act within the run (OLTC2, delay 30 s) the
// run is the one of the plain transformer, which the network carries
// itself - while it is open and after it is closed at its power-flow tap.
// The continuous OLTC1 follows the plain run while the branch is open and
// stays within its slow regulation of it afterwards.
void expect_reclosed_tap_changer_follows_the_plain_transformer() {
  const Controllers avr = exciter(1, kAvr01);
  const auto run = [&](const Row& row) {
    EXPECT_NO_FATAL_FAILURE(FamiliesIeee14::open_text(".dyn", case_text(row)));
    int status = 0;
    TRENDDEF_ALLOC(4, status);
    EXPECT_EQ(status, 0);
    FamiliesIeee14::curve(1, PLOT_CAT_BUS, 1, 9, 0, "0 ");
    FamiliesIeee14::curve(2, PLOT_CAT_BUS, 1, 4, 0, "0 ");
    FamiliesIeee14::curve(3, PLOT_CAT_SM, 5, 1, 0, "10");
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(1);
    TDSCTG_REC& c = TDSCTG[1];
    c.NAME = "OPEN 4-9";
    c.NEV = 2;
    for (int i = 0; i < 2; ++i) {
      c.EVENTTYPE[i] = i == 0 ? EVENT_TYPE_OPEN_BRANCH : EVENT_TYPE_CLOSE_BRANCH;
      c.B1[i] = EXTNUM{4, 0};
      c.B2[i] = EXTNUM{9, 0};
      c.CRCID[i] = "1 ";
      c.TIME[i] = i == 0 ? 0.5 : 1.0;
    }
    TDSCTG_SET_CURRENT_INDEX(1);
    TDS_TOTAL_TIME = 3.0;
    const double hmax = PRM_TDS_STEP_MAX;
    PRM_TDS_STEP_MAX = 0.01;
    status = -1;
    TDS_RUN_SELECTED(status);
    PRM_TDS_STEP_MAX = hmax;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    std::vector<std::vector<double>> curves(4);
    for (int k = 1; k <= TREND_ROW_COUNT(); ++k)
      for (int j = 0; j < 4; ++j) curves[static_cast<std::size_t>(j)].push_back(TREND_SAMPLE(k, j));
    return curves;
  };
  const auto plain = run(Row{"plain", avr});
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_GT(plain[0].size(), 50u);
  // The plain run's value of curve j at time t.
  const auto at = [&](int j, double t) {
    const auto& ts = plain[0];
    const auto it = std::lower_bound(ts.begin(), ts.end(), t);
    const std::size_t k = std::clamp<std::size_t>(static_cast<std::size_t>(it - ts.begin()), 1, ts.size() - 1);
    const double w = std::clamp((t - ts[k - 1]) / std::max(ts[k] - ts[k - 1], 1e-12), 0.0, 1.0);
    return (1.0 - w) * plain[static_cast<std::size_t>(j)][k - 1] + w * plain[static_cast<std::size_t>(j)][k];
  };
  // The opening moves bus 9 by far more than the tolerances.
  EXPECT_GT(std::abs(at(1, 0.75) - at(1, 0.25)), 2e-3);
  const struct {
    const char* name;
    const char* lines;
    double until, tol;
  } cases[] = {{"OLTC2", "OLTC2\n4 9 30 5 1 xx xx\n", 3.0, 2e-4},
               {"OLTC1 while open", "OLTC1\n4 9 0.5 10 1 xx xx\n", 0.99, 2e-4},
               {"OLTC1 after", "OLTC1\n4 9 0.5 10 1 xx xx\n", 3.0, 2e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = run(Row{c.name, avr, c.lines});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    double worst = 0.0, worst_t = 0.0;
    for (std::size_t k = 0; k < got[0].size(); ++k) {
      const double t = got[0][k];
      if (t > c.until || std::abs(t - 0.5) < 0.02 || std::abs(t - 1.0) < 0.02) continue;  // event instants
      for (int j = 1; j <= 3; ++j) {
        const double d = std::abs(got[static_cast<std::size_t>(j)][k] - at(j, t));
        if (d > worst) {
          worst = d;
          worst_t = t;
        }
      }
    }
    EXPECT_LT(worst, c.tol) << "at t = " << worst_t;
  }
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

TEST_F(FamiliesIeee14, OpeningAndReclosingATransformerWithATapChangerGivesThePlainTransformersRun) {
  expect_reclosed_tap_changer_follows_the_plain_transformer();
}

// The same with 0.2 pu of charging and end shunts on 4-9 (0.05 pu at bus 4,
// 0.01 - j0.03 pu at bus 9): the tap changers carry the transformer's
// series path and leave its shunts in the network, so that each starts at
// rest and runs flat without an event, and opening and reclosing the
// transformer takes its shunts out and puts them back with it.
TEST_F(FamiliesIeee14, TapChangersOnATransformerWithChargingAndEndShunts) {
  ASSERT_NO_FATAL_FAILURE(build_case([] {
    int index = 0, open = 0, kind = 0, reversed = 0;
    BRANCH_FIND(EXTNUM{4, 0}, EXTNUM{9, 0}, FText<2>("1 "), index, open, kind, reversed);
    ASSERT_GT(index, 0);
    BRANCH_REC& t = BRANCH[index];
    t.BSH = 0.2;
    t.BSHTFR = 0.05;
    t.SHTFST = L_TRUE;
    t.GSHTTO = 0.01;
    t.BSHTTO = -0.03;
    t.SHTTST = L_TRUE;
  }));
  const Controllers avr = exciter(1, kAvr01);
  for (const Row& row : {Row{"OLTC1 on 4-9", avr, "OLTC1\n4 9 0.5 10 1 xx xx\n"},
                         Row{"OLTC2 on 4-9", avr, "OLTC2\n4 9 30 5 1 xx xx\n"}}) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(expect_flat_without_an_event(row));
  }
  expect_reclosed_tap_changer_follows_the_plain_transformer();
}

// A governor reference step as a user gives it, an event of a dynamic
// contingency, on the 615-MVA unit at bus 1: its mechanical power follows the
// hydro governor GOV01 (dashpot, linear water column, damping D), integrated
// separately with the unit's speed as the run recorded it, on the unit's own
// base (0.377 pu of 615 MVA) and handed back on the system base.
TEST_F(FamiliesIeee14, AGovernorStepEventMovesTheUnitAlongItsGovernorsBlockDiagram) {
  constexpr const char* kGov01 = "  1 0.5 2.8 0.8 5 0.05 0.2 0.05 -0.15 0.15 0.01 3 0.5 /";
  const double kg = 1, tg = 0.5, tw = 2.8, rt = 0.8, tr = 5, rp = 0.05, ts = 0.2, tf = 0.05, d = 0.5;
  const double r = 100.0 / 615.0, step = 0.002, at = 0.5, end = 8.0;
  ASSERT_NO_FATAL_FAILURE(open_text(".dyn", case_text(Row{"GOV01", governor(1, kGov01)})));
  int status = 0;
  TRENDDEF_ALLOC(4, status);
  ASSERT_EQ(status, 0);
  curve(1, PLOT_CAT_SM, 1, 1, 0, "10");  // Pm
  curve(2, PLOT_CAT_SM, 5, 1, 0, "10");  // speed
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  TDSCTG_REC& c = TDSCTG[1];
  c.NAME = "GOV STEP 1";
  c.NEV = 1;
  c.EVENTTYPE[0] = EVENT_TYPE_GOV_STEP;
  c.B1[0] = EXTNUM{1, 0};
  c.B2[0] = EXTNUM{10, 0};
  c.CRCID[0] = "0 ";  // a step in per unit
  c.V1[0] = step;
  c.TIME[0] = at;
  TDSCTG_SET_CURRENT_INDEX(1);
  TDS_TOTAL_TIME = end;
  // Steps of at most 20 ms, so that the recorded speed carries the run between samples.
  const double hmax = PRM_TDS_STEP_MAX;
  PRM_TDS_STEP_MAX = 0.02;
  status = -1;
  TDS_RUN_SELECTED(status);
  PRM_TDS_STEP_MAX = hmax;
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  std::vector<double> t, pm, w;
  for (int k = 1; k <= TREND_ROW_COUNT(); ++k) {
    t.push_back(TREND_SAMPLE(k, 0));
    pm.push_back(TREND_SAMPLE(k, 1));
    w.push_back(TREND_SAMPLE(k, 2));
  }
  ASSERT_GT(t.size(), 20u);
  const auto speed = [&](double now) {
    const auto it = std::upper_bound(t.begin(), t.end(), now);
    if (it == t.begin()) return w.front();
    if (it == t.end()) return w.back();
    const std::size_t k = static_cast<std::size_t>(it - t.begin());
    const double a = (now - t[k - 1]) / std::max(t[k] - t[k - 1], 1e-12);
    return (1.0 - a) * w[k - 1] + a * w[k];
  };
  const double p0 = pm.front() * r, ref0 = 1.0 + rp * p0 / kg;
  // The governor's states and the time.
  const auto rhs = [&](double ref) {
    return [&, ref](const rk4test::State& x) {
      return rk4test::State{(ref - speed(x[5]) - x[0] - (rt + rp) * x[1] + x[2]) / tf,
                            rk4test::clamp(x[0], -0.15, 0.15) / ts,
                            (rt * x[1] - x[2]) / tr,
                            (kg * x[1] - x[3]) / tg,
                            (3.0 * x[3] - x[4]) / (0.5 * tw),
                            1.0};
    };
  };
  const std::vector<rk4test::Held> held{{1, 0.01, 3.0}};
  const rk4test::Curve before(rhs(ref0), {0.0, p0 / kg, rt * p0 / kg, p0, 3.0 * p0, 0.0}, at, 1e-4, held);
  // The run ends with the first step that reaches the end time.
  const rk4test::Curve after(rhs(ref0 + step), before.last(), t.back() - at, 1e-4, held);
  double worst = 0.0, worst_t = 0.0, largest = 0.0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const bool late = t[k] > at + 1e-9;
    const auto power = [&](const rk4test::State& x) { return (x[4] - 2.0 * x[3] - d * (speed(x[5]) - 1.0)) / r; };
    const double expected = late ? after.at(t[k] - at, power) : before.at(t[k], power);
    largest = std::max(largest, std::abs(expected - pm.front()));
    if (std::abs(pm[k] - expected) > worst) {
      worst = std::abs(pm[k] - expected);
      worst_t = t[k];
    }
  }
  EXPECT_GT(largest, 0.015);  // system base: 6 times the step, on the unit's base 0.04 at the end
  EXPECT_LT(worst, 2e-3 * largest) << "at t = " << worst_t;
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// An exciter reference step as a user gives it, in per cent (event kind 1),
// on the unit at bus 1 with AVR01: its field voltage follows the regulator
// Ta dEfd/dt = Ka (Vref (1 + 2/100) - Vc) - Efd, integrated separately with
// the measured voltage the run recorded (the exciter's "Vc" curve).
TEST_F(FamiliesIeee14, AnExciterStepEventInPerCentMovesTheFieldAlongTheRegulator) {
  const double ka = 50.0, ta = 0.05, percent = 2.0, at = 0.5, end = 3.0;
  ASSERT_NO_FATAL_FAILURE(open_text(".dyn", case_text(Row{"AVR01", exciter(1, kAvr01)})));
  int status = 0;
  TRENDDEF_ALLOC(4, status);
  ASSERT_EQ(status, 0);
  curve(1, PLOT_CAT_SM, 11, 1, 0, "10");   // Efd
  curve(2, PLOT_CAT_AVR, 1, 1, 0, "10");   // Vref
  curve(3, PLOT_CAT_AVR, 4, 1, 0, "10");   // the regulator input Vref - Vc
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  TDSCTG_REC& c = TDSCTG[1];
  c.NAME = "AVR STEP 1";
  c.NEV = 1;
  c.EVENTTYPE[0] = EVENT_TYPE_AVR_STEP;
  c.B1[0] = EXTNUM{1, 0};
  c.B2[0] = EXTNUM{10, 0};
  c.CRCID[0] = "1 ";  // a step in per cent
  c.V1[0] = percent;
  c.TIME[0] = at;
  TDSCTG_SET_CURRENT_INDEX(1);
  TDS_TOTAL_TIME = end;
  const double hmax = PRM_TDS_STEP_MAX;
  PRM_TDS_STEP_MAX = 0.005;
  status = -1;
  TDS_RUN_SELECTED(status);
  PRM_TDS_STEP_MAX = hmax;
  ASSERT_EQ(status, 0);
  std::vector<double> t, efd, vref, err;
  for (int k = 1; k <= TREND_ROW_COUNT(); ++k) {
    t.push_back(TREND_SAMPLE(k, 0));
    efd.push_back(TREND_SAMPLE(k, 1));
    vref.push_back(TREND_SAMPLE(k, 2));
    err.push_back(TREND_SAMPLE(k, 3));
  }
  ASSERT_GT(t.size(), 20u);
  // The reference after the event: 2 % above the one the start worked out.
  EXPECT_NEAR(vref.back(), vref.front() * (1.0 + percent / 100.0), 1e-6);
  // The measured voltage along the run, from the recorded error and reference.
  const auto vc = [&](double now) {
    auto it = std::upper_bound(t.begin(), t.end(), now);
    const std::size_t k = it == t.end() ? t.size() - 1 : std::max<std::size_t>(1, static_cast<std::size_t>(it - t.begin()));
    const double a = std::clamp((now - t[k - 1]) / std::max(t[k] - t[k - 1], 1e-12), 0.0, 1.0);
    return (1.0 - a) * (vref[k - 1] - err[k - 1]) + a * (vref[k] - err[k]);
  };
  const double vref1 = vref.front() * (1.0 + percent / 100.0);
  const rk4test::Curve ref([&](const rk4test::State& x) { return rk4test::State{(ka * (vref1 - vc(at + x[1])) - x[0]) / ta, 1.0}; },
                           {efd.front(), 0.0}, t.back() - at, 1e-4, {{0, -5.0, 5.0}});
  double worst = 0.0, largest = 0.0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (t[k] <= at + 1e-9) continue;
    const double want = ref.at(t[k] - at, [](const rk4test::State& x) { return x[0]; });
    largest = std::max(largest, std::abs(want - efd.front()));
    worst = std::max(worst, std::abs(efd[k] - want));
  }
  EXPECT_GT(largest, 0.1);
  EXPECT_LT(worst, 5e-3 * largest);
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// Every time constant of every model set to 0 and to a negative value,
// read from the data file as a user writes it and run through a fault: the
// reading's checks correct what they correct, and the run then ends with
// every curve finite. The editor's titles name the time constants.
bool is_time_constant(std::string_view title) {
  if (title.size() < 2 || title[0] != 'T') return false;
  if (title.find("(s)") != std::string_view::npos) return true;
  // Headings that leave the unit out (or give the wrong one).
  for (const char* t : {"Ta", "Tf", "Tf2", "T1", "T2", "T3", "T4", "T5", "Tc", "Tpc", "Tp", "Tdb", "Tllq(pu)", "Triac",
                        "Tdelay", "Thold", "Tr1", "Tr2", "Tr3", "Tvdcln", "Ttel"})
    if (title == t) return true;
  return false;
}

std::vector<std::string> titles(const std::array<FText<20>, DYN_TITLE_SLOTS + 1>& t, int n) {
  std::vector<std::string> out;
  for (int k = 1; k <= n; ++k) out.emplace_back(t[static_cast<std::size_t>(k)].trimmed());
  return out;
}

// A data line of the model and the titles of its values.
struct TimeConstantLine {
  std::string text;    // the line as the data file holds it
  std::string values;  // its values as the editor shows them (the text itself when empty)
  std::vector<std::string> titles;
};

// The values with `value` for each one whose title names a time constant.
std::string with_time_constants(const TimeConstantLine& l, double value, int& count) {
  std::istringstream in(l.values.empty() ? l.text : l.values);
  std::ostringstream out;
  out << value;
  const std::string shown = out.str();
  std::string line;
  std::size_t k = 0;
  for (std::string v; in >> v;) {
    if (v != "/" && k < l.titles.size() && is_time_constant(l.titles[k])) {
      v = shown;
      ++count;
    }
    ++k;
    line += " " + v;
  }
  return line;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct ControllerKind {
  const char* prefix;
  int line;  // the row's controller line that holds its parameters
  void (*run)(int mode, int slot, int& arg);
};
constexpr ControllerKind kControllerKinds[] = {
    {"AVR", 0, AVR_MODEL_RUN}, {"GOV", 1, REGV_MODEL_RUN}, {"PSS", 1, PSS_MODEL_RUN},
    {"UEL", 1, UEL_MODEL_RUN}, {"OEL", 1, OEL_MODEL_RUN},
};

int machine_entry(int bus) {
  for (int e = 1; e <= DIN_COUNT(); ++e)
    if (DIN[e].category == DYN_CAT_SGEN && DIN[e].bus1 == EXTNUM{bus, 0}) return e;
  return 0;
}

// The lines of the row's own model that hold time constants, read from the
// case opened with the row: a controller's parameter line; the
// identification and parameter lines of the row's one device record; an AGC
// record's main line and participant lines; with `machines`, the machines'
// parameter lines as well.
std::vector<TimeConstantLine> time_constant_lines(const Row& row, bool machines) {
  std::vector<TimeConstantLine> out;
  int arg = -1;
  for (const auto& k : kControllerKinds) {
    if (row.name.rfind(k.prefix, 0) != 0) continue;
    k.run(DYN_MODE_EDIT_FORMAT, 1, arg);
    out.push_back({lines_of(row.c.lines).at(static_cast<std::size_t>(k.line)), DYN_EDIT_LINE,
                   titles(TITL0, DYN_EDIT_NF0)});
  }
  const std::vector<std::string> device = lines_of(row.devices);
  if (row.name.rfind("AGC", 0) == 0) {
    int agc = 1;
    AGC_MODEL_RUN(DYN_MODE_EDIT_FORMAT, agc, arg);
    out.push_back({device.at(1), "", titles(TITL0, DYN_EDIT_NF0)});
    // The participants follow the tie lines' end.
    const auto ties_end = std::find(device.begin() + 2, device.end(), " -99 /");
    for (auto l = ties_end + 1; l < device.end() && *l != " -99 /"; ++l)
      out.push_back({*l, "", titles(TITL2, DYN_EDIT_NF2)});
    return out;
  }
  if (row.name.rfind("HVDC", 0) == 0) {
    // The converter controls' two lines each: rectifier, then inverter.
    int count = 0;
    double value = 0.0;
    HVDC_REC_CTRL_RUN(DYN_MODE_EDIT_FORMAT, 1, count, value);
    out.push_back({device.at(2), "", titles(TITL1, DYN_EDIT_NF1)});
    out.push_back({device.at(3), "", titles(TITL2, DYN_EDIT_NF2)});
    HVDC_INV_CTRL_RUN(DYN_MODE_EDIT_FORMAT, 1, count, value);
    out.push_back({device.at(4), "", titles(TITL1, DYN_EDIT_NF1)});
    out.push_back({device.at(5), "", titles(TITL2, DYN_EDIT_NF2)});
    return out;
  }
  const auto keyword_lines = std::count_if(device.begin(), device.end(), [](const std::string& l) {
    return !l.empty() && std::isalpha(static_cast<unsigned char>(l[0]));
  });
  if (keyword_lines == 1 && device.size() >= 2) {
    int entry = 0;
    if (device[0].rfind("SM", 0) == 0) {
      entry = machine_entry(2);
    } else {
      for (int e = 1; e <= DIN_COUNT(); ++e)
        if (DIN[e].category != DYN_CAT_SGEN) entry = entry == 0 ? e : -1;
    }
    if (entry > 0) {
      DYN_DISPATCH_DIN(DYN_MODE_EDIT_FORMAT, entry, arg);
      out.push_back({device[1], "", titles(TITL0, DYN_EDIT_NF0)});
      if (DYN_EDIT_NL1 > 0 && device.size() >= 3) out.push_back({device[2], "", titles(TITL1, DYN_EDIT_NF1)});
    }
  }
  if (machines) {
    for (const auto& [bus, text] : {std::pair{1, kSm05}, std::pair{2, kSm04}, std::pair{3, kSm02}}) {
      DYN_DISPATCH_DIN(DYN_MODE_EDIT_FORMAT, machine_entry(bus), arg);
      out.push_back({text, "", titles(TITL1, DYN_EDIT_NF1)});
    }
  }
  return out;
}

void fault_run_stays_finite(bool machine_at_2, const std::set<int>& ends_early);

// The row's models with every time constant at `value`, opened and run
// through the fault; `ends_early` the termination codes a run may end with
// before its end time (none: it must reach it). False when the row's lines
// hold no time constant.
bool run_with_time_constants(const Row& row, const std::vector<TimeConstantLine>& lines, double value,
                             const std::set<int>& ends_early) {
  int count = 0;
  std::string text;
  for (std::string l : lines_of(case_text(row))) {
    for (const TimeConstantLine& t : lines)
      if (l == t.text) l = with_time_constants(t, value, count);
    text += l + "\n";
  }
  if (count == 0) return false;
  SCOPED_TRACE(row.name + " with T = " + std::to_string(value) + ":\n" + text);
  // Values the reading's checks correct open with their status.
  int opened = -1;
  FamiliesIeee14::open_text(".dyn", text, &opened);
  EXPECT_TRUE(opened == 0 || opened == status::PARAM_DEFAULTED) << opened;
  fault_run_stays_finite(row.machine_at_2, ends_early);
  return true;
}

// A 1 s run with a fault at bus 4 (0.1 to 0.2 s) on the data open: it ends
// at its end time, or by one of the names in ends_early, and every recorded
// curve of the generators and buses stays finite.
void fault_run_stays_finite(bool machine_at_2, const std::set<int>& ends_early) {
  const int n = generator_and_bus_curves(machine_at_2);
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  TDS_TOTAL_TIME = 1.0;
  ctgtest::bus_fault(1, "FAULT 4", EXTNUM{4, 0}, 0.01, 0.1, 0.2);
  TDSCTG_SET_CURRENT_INDEX(1);
  int status = -1;
  TDS_RUN_SELECTED(status);
  if (ends_early.empty()) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  } else {
    EXPECT_EQ(ends_early.count(TDS_TERM_CODE), 1u) << TDS_TERM_CODE;
  }
  EXPECT_GT(TREND_ROW_COUNT(), 1);
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= TREND_ROW_COUNT(); ++r)
      if (!std::isfinite(TREND_SAMPLE(r, c))) {
        ADD_FAILURE() << "curve " << c << " row " << r;
        return;
      }
}

TEST_F(FamiliesIeee14, TimeConstantsOfZeroOrLessNeitherHangNorGiveNaN) {
  // Runs that end before their end time, by name. The list is what running
  // them gives: no rule read off the equations picks out these rows. With
  // every T at 0 the corrector fails at the fault for AVR05 (Te kept at 0; a
  // negative Te is taken as 0) and for AVR08 and AVR21, whose reading raises
  // Te to 0.001 s, while AVR13 and AVR19 keep Te at 0 as well and reach
  // their end. With every T at -0.5 a lag the reading leaves negative is
  // unstable, yet it ends the run within its second only in some models (a
  // negative water time constant, the damping filter lags T7 to T9 of
  // CSC03, the DC controls' current lag T1); PSS1 keeps seven negative time
  // constants and GOV08 four, and reach their end; AVR13 keeps four too
  // (Te, Tb, Tf2 among them) and either reaches its end or not, as a change
  // of the starting point in its eleventh decimal decides.
  const std::map<std::pair<std::string, double>, std::set<int>> ends_early = {
      {{"AVR13", -0.5}, {TDS_END_TIME, TDS_END_NO_CONVERGENCE}},
      {{"AVR5", 0.0}, {TDS_END_NO_CONVERGENCE}},
      {{"AVR5", -0.5}, {TDS_END_NO_CONVERGENCE}},
      {{"AVR8", 0.0}, {TDS_END_NO_CONVERGENCE}},
      {{"AVR8", -0.5}, {TDS_END_NO_CONVERGENCE}},
      {{"AVR21", 0.0}, {TDS_END_NO_CONVERGENCE}},
      {{"AVR21", -0.5}, {TDS_END_NO_CONVERGENCE}},
      {{"GOV1", -0.5}, {TDS_END_UNSTABLE}},
      {{"GOV2", -0.5}, {TDS_END_UNSTABLE}},
      {{"GOV3", -0.5}, {TDS_END_UNSTABLE}},
      {{"GOV13", -0.5}, {TDS_END_UNSTABLE}},
      {{"CSC03 on 2-4 watching 2-5", -0.5}, {TDS_END_NO_CONVERGENCE}},
      {{"HVDC01 on 2-14", -0.5}, {TDS_END_NO_CONVERGENCE}},
      {{"HVDC01 on 2-14, controls of the second type", -0.5}, {TDS_END_NO_CONVERGENCE}},
  };
  const auto early = [&](const Row& row, double value) {
    const auto e = ends_early.find({row.name, value});
    return e == ends_early.end() ? std::set<int>{} : e->second;
  };
  const std::vector<Row> all = rows();
  // The DC link's controls, on a case with its pole.
  const Controllers avr = exciter(1, kAvr01);
  const std::vector<Row> links = {Row{"HVDC01 on 2-14", avr, kHvdc01},
                                  Row{"HVDC01 on 2-14, controls of the second type", avr, kHvdc01Type2}};
  int models = 0;
  for (const std::vector<Row>* set : std::initializer_list<const std::vector<Row>*>{&all, &links}) {
    if (set == &links) {
      ASSERT_NO_FATAL_FAILURE(build_case({}, [] {
        int status = 0;
        testdclink::ADD_POLE_2_14(status);
        ASSERT_EQ(status, 0);
      }));
    }
    for (const Row& row : *set) {
      ASSERT_NO_FATAL_FAILURE(open_text(".dyn", case_text(row)));
      const std::vector<TimeConstantLine> lines = time_constant_lines(row, &row == &all.front());
      for (double value : {0.0, -0.5}) {
        if (!run_with_time_constants(row, lines, value, early(row, value))) break;
        models += value == 0.0;
        ASSERT_FALSE(HasFatalFailure());
      }
    }
  }
  int status = 0;
  if (DCPOLE_COUNT() > 0) DCPOLE_FREE(status);
  // The exciters, governors, stabilisers, limiters, machines and devices.
  EXPECT_EQ(models, 69);
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// Machine values far beyond any real machine but whose squares are finite
// are read and run: an inertia of 1e12 s (a machine no fault moves) and a
// transient time constant T'd of 1e100 s (a flux that never decays) on the
// machine of bus 1 run through the fault with every curve finite.
TEST_F(FamiliesIeee14, LargeMachineValuesThatSquareToFiniteNumbersRunThroughAFault) {
  std::string sm05 = kSm05;
  sm05.replace(sm05.find(" 6.0 "), 5, " 1e100 ");
  sm05.replace(sm05.find(" 3.5 "), 5, " 1e12 ");
  std::string text = case_text(Row("AVR01", exciter(1, "  50 0.05 -5 5 /")));
  text.replace(text.find(kSm05), std::string(kSm05).size(), sm05);
  int opened = -1;
  open_text(".dyn", text, &opened);
  ASSERT_EQ(opened, 0);
  fault_run_stays_finite(true, {});
}

// A machine of negative base or negative inertia divides by nothing: it is
// read as given and runs through the fault to the end with every curve
// finite (only an inertia of 0 is refused, the swing equation divides by it).
TEST_F(FamiliesIeee14, MachineOfNegativeBaseOrInertiaIsReadAndRunsThroughAFault) {
  for (const auto& [from, to] : {std::pair{" 615 ", " -615 "}, std::pair{" 3.5 ", " -3.5 "}}) {
    SCOPED_TRACE(to);
    std::string sm05 = kSm05;
    sm05.replace(sm05.find(from), std::string(from).size(), to);
    std::string text = case_text(Row("AVR01", exciter(1, "  50 0.05 -5 5 /")));
    text.replace(text.find(kSm05), std::string(kSm05).size(), sm05);
    int opened = -1;
    open_text(".dyn", text, &opened);
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(MACH_COUNT(), 5);
    fault_run_stays_finite(true, {});
  }
}

// Relay settings of 1e100 (a reach, a pick-up or a delay no fault reaches)
// are read and run through the fault with every curve finite.
TEST_F(FamiliesIeee14, RelaySettingsOf1e100RunThroughAFault) {
  const Row row{"relays with settings of 1e100", exciter(1, "  50 0.05 -5 5 /"),
                "PROT12\n  3 2 0.8 0.5 0.02 0.1 1e100\n"
                "PROT01\n5 2 3 1 0.0 0.125 0.125 0.02 1e100\n"
                "PROT13\n7 2 3 1 1.5 1e100 0.03 0.05\n"
                "PROT09\n32 2 3 1 1e100 -30 0 2 0.3 90 -2 -0.1 90 0.02 0.05\n"
                "PROT15\n33 2 3 1 1e100 75 1.0 0 -0.2 75 -0.1 0 0.02 0.05\n"
                "PROT10\n34 2 3 1 0 0.05 0.5 1e100 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05\n"};
  int opened = -1;
  open_text(".dyn", case_text(row), &opened);
  ASSERT_EQ(opened, 0);
  ASSERT_EQ(PROT_COUNT(), 6);
  fault_run_stays_finite(true, {});
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// The lines of the row's case text, each with whether it is the row's own
// (its controllers' lines on the machine of bus 1, its devices, its loads):
// the lines whose values the row tests.
std::vector<std::pair<std::string, bool>> own_lines(const Row& row) {
  std::vector<std::pair<std::string, bool>> out;
  const auto add = [&](const std::string& text, bool own) {
    for (const std::string& l : lines_of(text)) out.emplace_back(l, own);
  };
  Controllers bare = row.c;
  bare.lines.clear();
  add(machine("SM05", 1, bare, kSm05), false);
  add(row.c.lines, true);
  std::string rest;
  if (row.sm04_at_2) rest += machine("SM04", 2, row.c, kSm04);
  for (int b : row.condensers) rest += condenser(b);
  add(rest, false);
  add(row.devices, true);
  add(" -999 /\n", false);
  add(row.loads, true);
  add(" -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n", false);
  return out;
}

bool is_number(const std::string& t) {
  if (t == "-99" || t == "-999") return false;  // the ends of a record's lists and of a section
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return end != t.c_str() && *end == '\0';
}

// Every number of every family's data lines set to 1e300 in turn: the
// reading refuses it with an error that names the model, or the models read
// run 0.1 s to the end with every curve finite. 1e300 squares to no number,
// and the models square their values and multiply them together.
TEST_F(FamiliesIeee14, EveryValueOf1e300IsRefusedWithAMessageOrRunsFinitely) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  const auto check_row = [&](const Row& row) {
    const auto lines = own_lines(row);
    std::string whole;
    for (const auto& [l, own] : lines) whole += l + "\n";
    ASSERT_EQ(whole, case_text(row)) << row.name;
    int values = 0, refused = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].second) continue;
      std::vector<std::string> tokens;
      std::istringstream in(lines[i].first);
      for (std::string t; in >> t;) tokens.push_back(t);
      for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (!is_number(tokens[k])) continue;
        ++values;
        std::string text, changed;
        for (std::size_t j = 0; j < lines.size(); ++j) {
          if (j != i) {
            text += lines[j].first + "\n";
            continue;
          }
          for (std::size_t m = 0; m < tokens.size(); ++m) changed += " " + (m == k ? std::string("1e300") : tokens[m]);
          text += changed + "\n";
        }
        SCOPED_TRACE(row.name + ": value " + std::to_string(k + 1) + " of\n" + lines[i].first);
        ui::MSGWIN_CLEAR();
        int opened = -1;
        FamiliesIeee14::open_text(".dyn", text, &opened);
        const auto said = ui::MSGWIN_LINES_SNAPSHOT();
        if (std::any_of(said.begin(), said.end(),
                        [](const std::string& l) { return l.find("Error(") != std::string::npos; })) {
          ++refused;
          // A refusal for the value itself names it, and the open says the
          // data were not taken whole; the models' own checks say theirs.
          const bool named = std::any_of(said.begin(), said.end(), [](const std::string& l) {
            return l.find(" = 1e+300 is no usable number.") != std::string::npos;
          });
          if (named) EXPECT_EQ(opened, status::DATA_ERROR);
          continue;
        }
        // The bus voltages: a changed bus field may leave a machine unread.
        int status = 0;
        TRENDDEF_ALLOC(20, status);
        const int n = 14;
        for (int b = 1; b <= n; ++b) FamiliesIeee14::curve(b, PLOT_CAT_BUS, 1, b, 0, "0 ");
        TDS_TOTAL_TIME = 0.1;
        dyntest::select_one_contingency_without_events();
        status = -1;
        TDS_RUN_SELECTED(status);
        EXPECT_EQ(status, 0) << changed;
        EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME) << changed;
        bool finite = TREND_ROW_COUNT() > 1;
        for (int c = 1; c <= n && finite; ++c)
          for (int r = 1; r <= TREND_ROW_COUNT() && finite; ++r) finite = std::isfinite(TREND_SAMPLE(r, c));
        EXPECT_TRUE(finite) << changed;
      }
    }
    // A line that gives no value keeps the defaults; any value given is a real.
    if (values > 0) EXPECT_GT(refused, 0) << row.name;
  };
  std::vector<Row> all = rows();
  all.pop_back();  // all together: the rows above one by one
  for (const Row& row : all) ASSERT_NO_FATAL_FAILURE(check_row(row));
  // The DC link's controls, on a case with its pole.
  ASSERT_NO_FATAL_FAILURE(build_case({}, [] {
    int status = 0;
    testdclink::ADD_POLE_2_14(status);
    ASSERT_EQ(status, 0);
  }));
  const Controllers avr = exciter(1, kAvr01);
  for (const char* link : {kHvdc01, kHvdc01Type2}) ASSERT_NO_FATAL_FAILURE(check_row(Row{"HVDC01", avr, link}));
  int status = 0;
  DCPOLE_FREE(status);
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

}  // namespace
}  // namespace kelvora
