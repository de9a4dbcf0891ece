// Numbers the file writers put in their fields: each writer's own format
// wherever that text reads back, through the program's reader, to the value
// kept, and the shortest text that does only where the format would change
// the value. One row per writer: a value the format holds, one it would cut.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/events/criteria.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/case_base.h"
#include "network/shunt/shunt.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pfctg.h"

namespace kelvora {
namespace {

using filestest::slurp;
using filestest::spill;
using filestest::temp_path;

// Closes each dynamic data text: the criteria line, whose last three numbers are the buses
// small_network builds, then a terminator of its own.
const char* kCriteria =
    " T 0.75 0.09 13.8 T 1.15 0.25 138.0 F 0.55 13.8 T 1.35 13.8 T 0.1 13.8 T T 0.3 T 70.0 130.0 101 102 103\n"
    " -999 /\n";

// Three buses, a branch between each pair and a shunt at 102 (the static
// var compensator's): enough for every dynamic model row.
void small_network() {
  // The tables are global and the rows run one after another, so the network, the criteria, the
  // dynamic records and the contingency count all start afresh here.
  bustest::new_network();
  for (int b : {101, 102, 103}) bustest::add_bus(b, 0);
  ASSERT_TRUE(bustest::add_triangle_and_shunt(EXTNUM{101, 0}, EXTNUM{102, 0}, EXTNUM{103, 0}));
  SYSTEM_MVA_BASE = 100.0;
  TDS_CRITERIA = TDS_CRITERIA_REC{};
  DYN_REGISTRY_CLEAR();
  PFCTG_RESET_COUNT();
  // The buses were built in memory and no network file was opened, so the kind is marked as loaded
  // by hand.
  FILE_KIND_MARK_LOADED("PFD");
}

// Writes the text under a temporary name whose extension selects the reader, then opens it;
// returns the opener's status, 0 on success.
int open(const std::string& name, const std::string& text) {
  const auto path = temp_path(name);
  spill(path, text);
  bool network_read = false;
  return CASE_FILE_OPEN_NAMED(path.string(), network_read, true);
}

// With no loads given, the load section is just its terminator, so the sections still come in the
// order models, loads, criteria.
std::string dyn(const std::string& models, const std::string& loads = "") {
  return models + " -999 /\n" + loads + " -999 /\n" + kCriteria;
}

struct Writer {
  const char* what;                  // file kind, routine and format
  const char* file;                  // the extension picks the reader and the writer
  std::function<void()> setup;       // the network the file needs
  std::string text;                  // the file as a user wrote it
  std::vector<const char*> written;  // texts the save must hold
  std::vector<const char*> not_written;
  std::function<std::vector<double>()> kept;  // the values the reader keeps
};

// Each row is set up, opened, saved, searched for its texts, and the saved text is opened again;
// the values kept after both reads must agree.
TEST(WrittenNumbers, EachWriterKeepsItsFormatWhereItReadsBackAndWidensOnlyWhereItWouldNot) {
  PRM_SET_DEFAULTS();
  // As reading the parameter file leaves it: the working set is the normal one.
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  MSG_SUPPRESS_FLAG = L_FALSE;
  const std::vector<Writer> writers = {
      {"relay PROT03, F11.4; the threshold is kept per unit of the system base", ".dyn", small_network,
       dyn("PROT03\n 31 BRK 0 2 0.125\n 101 1 50 57 0.1 0.125 0.25 0.5\n 102 2 50 7.00005 0.1 0.125 0.25 0.5\n"),
       {"    57.0000", "     7.00005", "     0.1250"},
       {"56.99999999999999"},
       [] { return std::vector<double>(PROTC[1].R.begin(), PROTC[1].R.end()); }},
      {"frequency relay PROT14, free format; the frequencies are kept per unit of 60 Hz", ".dyn", small_network,
       dyn("PROT14\n 14 103 60.02 61.5 0.25 0.7 0.0625 0.125 0.0625\n"),
       {" 60.02 ", " 61.5 "},
       {"60.019999"},
       [] { return std::vector<double>(PROTC[1].R.begin(), PROTC[1].R.end()); }},
      {"load model 1, F10.3; the percentages are kept as fractions", ".dyn", small_network,
       dyn("BINF\n   101   'ONE' 60.0 0.0\n  0.0123456789 50.0\n", "  101  B  1 57 40.0005 20 7\n"),
       {"    57.000", "   40.0005", "    20.000", "     7.000"},
       {"56.99999999999999", "7.000000000000001"},
       [] {
         // 57 percent is kept as 0.57, and 0.57 * 100 in doubles is 56.99999999999999; likewise 7
         // comes back as 7.000000000000001. The three-decimal texts still read back to the same
         // fractions, so they must be written, while 40.0005 needs its fourth decimal.
         const LOADM_REC& r = LOADIN[1];
         return std::vector<double>{r.Kp[0], r.Kp[1], r.Kp[2], r.Kq[0], r.Kq[1], r.Kq[2]};
       }},
      {"infinite bus BINF (data-line layout), F11.4", ".dyn", small_network,
       dyn("BINF\n   101   'ONE' 60.0 0.0\n  0.0123456789 50.0\n"),
       {"    60.0000", " 0.0123456789", "    50.0000"},
       {},
       [] {
         // F11.4 would cut 0.0123456789 to 0.0123, so that value is widened; 60 and 50 keep their
         // four decimals.
         const BINF_REC& r = BINF[1];
         return std::vector<double>{r.X, r.r, r.FpEntered, r.FqEntered};
       }},
      {"static var compensator SVC02, F10.3; the share is kept as a fraction", ".dyn", small_network,
       dyn("SVC02\n  102 xx 57\n 1.05 0.95 1.5 1 0.5 0.1255\n"),
       {"    57.000", "     1.050", "    0.1255"},
       {"56.99999999999999"},
       [] {
         const CE_REC& r = CE[1];
         return std::vector<double>{r.Fq, r.Vmax, r.Vmin, r.PThi, r.PTlo, r.BTcl, r.BTop};
       }},
      {"governor GOV09 after SM01, F15.7", ".dyn", small_network,
       dyn("SM01\n  101 9 1 xx /\n  0.25 0 0 0 3 0 /\n  0.0412345678 0.25 1.123456789 -0.05 1.5 4.75 /\n"),
       {"      0.2500000", "   0.0412345678", "    1.123456789", "     -0.0500000"},
       {},
       [] {
         // Seven decimals would turn 0.0412345678 into 0.0412346, whereas 0.25 and -0.05 fit the
         // format. The whole parameter array is compared.
         const REGV_REC& r = REGV(1);
         return std::vector<double>(r.P.begin(), r.P.end());
       }},
      {"contingency events, F9.2", ".ctg",
       [] {
         // The events name buses 2 and 9, which the three-bus network lacks, so the 14-bus case is
         // opened after it.
         small_network();
         bool network_read = false;
         ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network_read, true), 0);
         PFCTG_RESET_COUNT();
       },
       "C1\n GEN 2 57\n LOAD 9 12.345 7\n END\n",
       {"     57.00", "    12.345", "      7.00"},
       {},
       [] {
         // The events of contingency 1 end where entry 2 begins, so the entry after the last
         // contingency must hold a valid FIRSTEVT.
         std::vector<double> v;
         for (int e = PFCTG[1].FIRSTEVT; e < PFCTG[2].FIRSTEVT; ++e) {
           v.push_back(PFEVT[e].VAL1);
           v.push_back(PFEVT[e].VAL2);
         }
         return v;
       }},
      {"raw revision 30 transformer magnetising G and B, F10.3", ".r30",
       [] { small_network(); },
       slurp(std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30"),
       {", 1,    0.17147,   -0.10288, 2,", ", 1,      0.004,     -0.031, 2,"},
       {},
       [] {
         std::vector<double> v;
         for (int k = 1; k <= BRANCH_COUNT; ++k)
           if (BRANCH_IS_TRANSFORMER(k)) {
             v.push_back(BRANCH[k].GSHTTO);
             v.push_back(BRANCH[k].BSHTTO);
           }
         return v;
       }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    // A failed ASSERT inside a setup function returns from that function only; this wrapper
    // carries the failure out and ends the test.
    ASSERT_NO_FATAL_FAILURE(w.setup());
    const std::string name = std::string("numbers") + w.file;
    ASSERT_EQ(open(name, w.text), 0);
    if (std::string(w.file) == ".r30") {
      // One transformer's magnetising admittance to three decimals.
      for (int k = 1; k <= BRANCH_COUNT; ++k) {
        if (!BRANCH_IS_TRANSFORMER(k) || BRANCH[k].FROMBUS.main != 102) continue;
        // These two fit F10.3 exactly, while the row's other pair, 0.17147 and -0.10288, needs
        // five decimals. They are set before the values are taken and the file saved, so both
        // carry them.
        BRANCH[k].GSHTTO = 0.004;
        BRANCH[k].BSHTTO = -0.031;
      }
    }
    const std::vector<double> first = w.kept();
    // Two empty lists would compare equal, and the row would prove nothing.
    ASSERT_FALSE(first.empty());
    int status = 0;
    const auto saved = temp_path("numbers_saved" + std::string(w.file));
    CASE_FILE_SAVE(status, saved.string());
    ASSERT_EQ(status, 0);
    const std::string text = slurp(saved);
    // The leading blanks in the texts check the field width as well as the digits.
    for (const char* t : w.written) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    for (const char* t : w.not_written) EXPECT_EQ(text.find(t), std::string::npos) << t << "\n" << text;
    // Clears the records of the first read, so that entry 1 afterwards comes from the saved text
    // and not from what was left over.
    if (std::string(w.file) == ".dyn") DYN_REGISTRY_CLEAR();
    if (std::string(w.file) == ".ctg") PFCTG_RESET_COUNT();
    ASSERT_EQ(open("numbers_again" + std::string(w.file), text), 0);
    // Compares doubles exactly, without a tolerance: a text that reads back even one last bit off
    // fails.
    EXPECT_EQ(w.kept(), first);
  }
}

}  // namespace
}  // namespace kelvora
