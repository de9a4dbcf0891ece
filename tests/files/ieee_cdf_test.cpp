// IEEE common data format: the public 14- and 30-bus cases under data/ read
// into the tables that the file states (checked against a separate
// whitespace parse of the file), solve to the solution printed in them, and
// come back unchanged through a write and a second read. Small files built
// here cover the column rules, and damaged files must leave the case in
// memory as it was.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/case_edit/case_edit.h"
#include "files/case_network.h"
#include "files/anarede/anarede.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "../fixtures/cdf_cards.h"
#include "../fixtures/newton_solve.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ helpers

using testcdf::FileBranch;
using testcdf::FileBus;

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

using textcase::file_lines;
using textcase::message_seen;
using textcase::put_lines;

int read_file(const fs::path& path) {
  return textcase::through_unit(path, rt::OpenMode::READ, [](int unit, int& status) { IEEE_CDF_READ(unit, status); });
}

int write_file(const fs::path& path) {
  return textcase::through_unit(path, rt::OpenMode::WRITE, [](int unit, int& status) { IEEE_CDF_WRITE(unit, status); });
}

fs::path scratch(const std::string& name) { return textcase::scratch_in("kelvora_ieee_", name); }

std::string data(const std::string& name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

int bus(int number) { return BUS_FIND_INDEX(EXTNUM{number, 0}); }

double unit_qmax_mvar(int i) { return GENUNIT[GEN[i].LIST].QMAX * SYSTEM_MVA_BASE; }

// Lines in the exact columns of the format, written with printf edits.
std::string bus_line(int n, const char* name, int type, double v, double angle, double pl, double ql, double pg,
                     double qg, double kv, double vdes, double qmax, double qmin, double g = 0.0, double b = 0.0,
                     int remote = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "%4d %-12s %2d%3d %2d %6.4f%7.2f%9.2f%9.2f%9.2f%8.2f %7.2f %6.4f%8.2f%8.2f%8.4f%8.4f %4d", n, name, 1, 1,
                type, v, angle, pl, ql, pg, qg, kv, vdes, qmax, qmin, g, b, remote);
  return buf;
}

std::string branch_line(int from, int to, int type, double r, double x, double b, int rate, int ctrl, double ratio,
                        double angle, double low, double high, double step, double lim_low, double lim_high) {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "%4d %4d %2d%3d %1d %1d%10.6f%10.6f %9.5f %5d %5d %5d %4d %1d %7.4f %7.2f%7.2f%7.2f %6.5f %7.3f%7.3f", from,
                to, 1, 1, 1, type, r, x, b, rate, rate, rate, ctrl, 0, ratio, angle, low, high, step, lim_low, lim_high);
  return buf;
}

// A complete small file around the given bus and branch lines.
std::vector<std::string> small_file(const std::vector<std::string>& buses, const std::vector<std::string>& branches,
                                    bool tie_section = true, bool tie_end = true) {
  std::vector<std::string> f = {" 01/02/03 TEST CASE             100.0  2024 W small case", "BUS DATA FOLLOWS"};
  f.insert(f.end(), buses.begin(), buses.end());
  f.push_back("-999");
  f.push_back("BRANCH DATA FOLLOWS");
  f.insert(f.end(), branches.begin(), branches.end());
  f.push_back("-999");
  f.push_back("LOSS ZONES FOLLOWS");
  f.push_back("  1 ZONE ONE");
  f.push_back("-99");
  f.push_back("INTERCHANGE DATA FOLLOWS");
  f.push_back(" 1    1 Swing         10.0   5.00  AREA1   First area");
  f.push_back("-9");
  if (tie_section) {
    f.push_back("TIE LINES FOLLOWS");
    if (tie_end) {
      f.push_back("-999");
      f.push_back("END OF DATA");
    }
  }
  return f;
}

std::vector<std::string> two_bus_lines() {
  return {bus_line(1, "Swing", 3, 1.05, 0.0, 0, 0, 0, 0, 138, 1.05, 0, 0),
          bus_line(2, "Load", 0, 1.0, -2.0, 50, 10, 0, 0, 138, 0, 0, 0)};
}

class IeeeCdf : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_defaults();
    ui::MSGWIN_CLEAR();
  }
};

// ------------------------------------------------------------ public cases

TEST_F(IeeeCdf, PublicCasesFillTheTablesTheFilesState) {
  struct Case {
    const char* file;
    std::size_t buses, branches;
  } cases[] = {{"ieee14cdf.iee", 14, 20}, {"ieee30cdf.iee", 30, 41}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const testcdf::FileCards cards = testcdf::read_cards(data(c.file));
    const std::vector<FileBus>& fb = cards.buses;
    const std::vector<FileBranch>& fr = cards.branches;
    ASSERT_EQ(fb.size(), c.buses);
    ASSERT_EQ(fr.size(), c.branches);
    ASSERT_EQ(read_file(data(c.file)), 0);
    EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, 100.0);
    ASSERT_EQ(BUS_COUNT(), static_cast<int>(c.buses));
    ASSERT_EQ(BRANCH_COUNT, static_cast<int>(c.branches));
    int units = 0, loads = 0;
    for (const FileBus& b : fb) {
      const int i = bus(b.number);
      ASSERT_GT(i, 0) << b.number;
      EXPECT_EQ(BUS[i].TB, b.type) << b.number;
      EXPECT_NEAR(BUS[i].UM, b.v, 1e-12) << b.number;
      EXPECT_NEAR(BUS[i].UA * 180.0 / M_PI, b.angle, 1e-9) << b.number;
      EXPECT_DOUBLE_EQ(BUS[i].KV, b.kv > 0 ? b.kv : 1.0) << b.number;
      EXPECT_NEAR(BUS[i].GC, b.g, 1e-12) << b.number;
      EXPECT_NEAR(BUS[i].BC, b.b, 1e-12) << b.number;
      EXPECT_NEAR(LOAD[i].PC * 100.0, b.pl, 1e-9) << b.number;
      EXPECT_NEAR(LOAD[i].QC * 100.0, b.ql, 1e-9) << b.number;
      EXPECT_NEAR(GEN[i].PG * 100.0, b.pg, 1e-9) << b.number;
      EXPECT_NEAR(GEN[i].QG * 100.0, b.qg, 1e-9) << b.number;
      if (b.pl != 0 || b.ql != 0) ++loads;
      if (b.type >= 2 || b.pg != 0 || b.qg != 0) {
        ++units;
        ASSERT_GT(GEN[i].LIST, 0) << b.number;
        if (b.type == 2) {
          EXPECT_NEAR(unit_qmax_mvar(i), b.qmax, 1e-9) << b.number;
          EXPECT_NEAR(GENUNIT[GEN[i].LIST].QMIN * 100.0, b.qmin, 1e-9) << b.number;
          EXPECT_NEAR(GENUNIT[GEN[i].LIST].VSET, b.vdes, 1e-12) << b.number;
        }
      }
    }
    EXPECT_EQ(GENUNIT_COUNT, units);
    EXPECT_EQ(LOADUNIT_COUNT, loads);
    for (std::size_t k = 0; k < fr.size(); ++k) {
      const FileBranch& d = fr[k];
      const BRANCH_REC& r = BRANCH[static_cast<int>(k) + 1];
      SCOPED_TRACE(std::to_string(d.from) + "-" + std::to_string(d.to));
      EXPECT_EQ(r.FROMBUS.main, d.from);
      EXPECT_EQ(r.TOBUS.main, d.to);
      const double y2 = r.G * r.G + r.B * r.B;
      EXPECT_NEAR(r.G / y2, d.r, 1e-9);
      EXPECT_NEAR(-r.B / y2, d.x, 1e-9);
      EXPECT_NEAR(r.BSH, d.b, 1e-12);
      if (d.ratio != 0.0) {
        // Transformers of the public files are type 0 with a ratio.
        EXPECT_EQ(r.KIND, BRANCH_KIND_FIXED_TAP);
        EXPECT_NEAR(1.0 / r.TAP, d.ratio, 1e-12);
      } else {
        EXPECT_EQ(r.KIND, BRANCH_KIND_LINE);
        EXPECT_DOUBLE_EQ(r.TAP, 1.0);
      }
      EXPECT_EQ(r.NORMAL, BRANCH_NO_RATING);
    }
  }
}

TEST_F(IeeeCdf, Ieee14TitleZonesAndAreas) {
  ASSERT_EQ(read_file(data("ieee14cdf.iee")), 0);
  EXPECT_EQ(CASE_TITLE.trimmed(), " 08/19/93 UW ARCHIVE           100.0  1962 W IEEE 14 Bus Test Case");
  EXPECT_EQ(CASE_DATE.str(), "08/19/93");
  const int z = ZONE_INDEX_OF(1);
  ASSERT_GT(z, 0);
  EXPECT_EQ(ZONE[z].NAME.str(), "IEEE 14 ");
  EXPECT_EQ(AREA[1].SWING.main, 2);
  EXPECT_EQ(AREA[1].CODE.str(), "IEEE14");
  EXPECT_NEAR(AREA[1].PTOL * 100.0, 999.99, 1e-9);
  // The swing unit is unlimited where the file gives no limits.
  const int s = bus(1);
  EXPECT_DOUBLE_EQ(unit_qmax_mvar(s), 99999.0);
  EXPECT_DOUBLE_EQ(GENUNIT[GEN[s].LIST].QMIN * 100.0, -99999.0);
  // A PV unit with 40 MW may give twice that.
  EXPECT_NEAR(GENUNIT[GEN[bus(2)].LIST].PMAX * 100.0, 80.0, 1e-9);
}

// Build and Newton solve; false when the driver could not run.
void build_and_solve() {
  ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-8));
  EXPECT_EQ(PF_RESULT_CODE, 0);
}

// Power balance of a solved state checked with a bus admittance matrix built
// here from the parsed file (pi branches, ratio at the tap bus, bus shunts):
// at every bus but the swing the injection must equal the file's generation
// minus load in P, and in Q at load buses and at the given limited buses.
void expect_balanced(const std::vector<FileBus>& fb, const std::vector<FileBranch>& fr,
                     const std::vector<std::pair<int, double>>& q_fixed) {
  using cplx = std::complex<double>;
  const std::size_t n = fb.size();
  std::vector<std::vector<cplx>> y(n, std::vector<cplx>(n));
  std::vector<int> pos(100000, -1);
  for (std::size_t k = 0; k < n; ++k) pos[static_cast<std::size_t>(fb[k].number)] = static_cast<int>(k);
  for (const FileBranch& d : fr) {
    const std::size_t f = static_cast<std::size_t>(pos[static_cast<std::size_t>(d.from)]);
    const std::size_t t = static_cast<std::size_t>(pos[static_cast<std::size_t>(d.to)]);
    const cplx ys = 1.0 / cplx(d.r, d.x);
    const cplx half(0.0, d.b / 2.0);
    const double a = d.ratio != 0.0 ? d.ratio : 1.0;
    y[f][f] += (ys + half) / (a * a);
    y[t][t] += ys + half;
    y[f][t] -= ys / a;
    y[t][f] -= ys / a;
  }
  std::vector<cplx> v(n);
  for (std::size_t k = 0; k < n; ++k) {
    y[k][k] += cplx(fb[k].g, fb[k].b);
    const int i = bus(fb[k].number);
    v[k] = std::polar(BUS[i].UM, BUS[i].UA);
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (fb[k].type == 3) continue;
    cplx current = 0.0;
    for (std::size_t j = 0; j < n; ++j) current += y[k][j] * v[j];
    const cplx s = v[k] * std::conj(current) * 100.0;
    EXPECT_NEAR(s.real(), fb[k].pg - fb[k].pl, 0.01) << "P at bus " << fb[k].number;
    double qg = fb[k].qg;
    bool check_q = fb[k].type == 0;
    for (const auto& [number, q] : q_fixed) {
      if (number == fb[k].number) {
        qg = q;
        check_q = true;
      }
    }
    if (check_q) {
      EXPECT_NEAR(s.imag(), qg - fb[k].ql, 0.01) << "Q at bus " << fb[k].number;
    }
  }
}

// The printed voltages are rounded to 3 decimals and the angles to 0.01
// degree. The 14-bus solution must match them. The angles printed in the
// 30-bus file do not balance its own data (they differ by up to 0.4 degree
// from any solution of it), so there the voltages are compared with the
// print and the state is checked for balance; bus 2 sits at its 50 Mvar
// limit below its set point, as the print shows.
TEST_F(IeeeCdf, PublicCasesSolveToThePrintedSolution) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  for (const char* file : {"ieee14cdf.iee", "ieee30cdf.iee"}) {
    SCOPED_TRACE(file);
    const bool angles_printed_right = std::string(file) == "ieee14cdf.iee";
    const testcdf::FileCards cards = testcdf::read_cards(data(file));
    const std::vector<FileBus>& fb = cards.buses;
    const std::vector<FileBranch>& fr = cards.branches;
    ASSERT_EQ(read_file(data(file)), 0);
    build_and_solve();
    for (const FileBus& b : fb) {
      const int i = bus(b.number);
      EXPECT_NEAR(BUS[i].UM, b.v, 0.002) << "bus " << b.number;
      if (angles_printed_right) {
        EXPECT_NEAR(BUS[i].UA * 180.0 / M_PI, b.angle, 0.02) << "bus " << b.number;
      }
    }
    std::vector<std::pair<int, double>> q_fixed;
    if (!angles_printed_right) q_fixed.push_back({2, 50.0});
    expect_balanced(fb, fr, q_fixed);
  }
  const int i = bus(2);
  EXPECT_NEAR(GEN[i].QG * 100.0, 50.0, 0.01);
  EXPECT_LT(BUS[i].UM, BUS[i].VSPEC - 0.001);
}

// ------------------------------------------------------------ read, write, read

struct Snapshot {
  struct B {
    EXTNUM num;
    std::string name;
    int type, area, zone;
    double v, a, kv, vspec, g, b, pl, ql, pg, qg, qmax, qmin;
  };
  struct R {
    EXTNUM from, to;
    int kind, area, zone, circuit;
    double g, b, bsh, tap, def, normal;
  };
  std::vector<B> buses;
  std::vector<R> branches;
  double base;
};

Snapshot snapshot() {
  Snapshot s;
  s.base = SYSTEM_MVA_BASE;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& r = BUS[i];
    s.buses.push_back({r.NUM, r.NAME.str(), r.TB, r.AREA, r.ZONE, r.UM, r.UA, r.KV, r.VSPEC, r.GC, r.BC, LOAD[i].PC,
                       LOAD[i].QC, GEN[i].PG, GEN[i].QG, GEN[i].QMAX, GEN[i].QMIN});
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    s.branches.push_back({r.FROMBUS, r.TOBUS, r.KIND, r.BRAREA, r.BRZONE, r.CIRCNUM, r.G, r.B, r.BSH, r.TAP, r.DEF,
                          r.NORMAL});
  }
  return s;
}

// Equal within the decimals the columns carry.
void expect_same(const Snapshot& a, const Snapshot& b) {
  ASSERT_EQ(a.buses.size(), b.buses.size());
  ASSERT_EQ(a.branches.size(), b.branches.size());
  EXPECT_DOUBLE_EQ(a.base, b.base);
  for (std::size_t i = 0; i < a.buses.size(); ++i) {
    const auto &x = a.buses[i], &y = b.buses[i];
    SCOPED_TRACE("bus " + std::to_string(x.num.main));
    EXPECT_EQ(x.num, y.num);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.area, y.area);
    EXPECT_EQ(x.zone, y.zone);
    EXPECT_NEAR(x.v, y.v, 1e-4);
    EXPECT_NEAR(x.a, y.a, 0.01 * M_PI / 180.0);
    EXPECT_NEAR(x.kv, y.kv, 0.01);
    EXPECT_NEAR(x.vspec, y.vspec, 1e-4);
    EXPECT_NEAR(x.g, y.g, 1e-4);
    EXPECT_NEAR(x.b, y.b, 1e-4);
    EXPECT_NEAR(x.pl, y.pl, 1e-4);
    EXPECT_NEAR(x.ql, y.ql, 1e-4);
    EXPECT_NEAR(x.pg, y.pg, 1e-4);
    EXPECT_NEAR(x.qg, y.qg, 1e-4);
    EXPECT_NEAR(x.qmax, y.qmax, 1e-3);
    EXPECT_NEAR(x.qmin, y.qmin, 1e-3);
  }
  for (std::size_t k = 0; k < a.branches.size(); ++k) {
    const auto &x = a.branches[k], &y = b.branches[k];
    SCOPED_TRACE("branch " + std::to_string(k + 1));
    EXPECT_EQ(x.from, y.from);
    EXPECT_EQ(x.to, y.to);
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.area, y.area);
    EXPECT_EQ(x.zone, y.zone);
    EXPECT_EQ(x.circuit, y.circuit);
    EXPECT_NEAR(x.g, y.g, 1e-6 * std::max(1.0, std::fabs(x.g)));
    EXPECT_NEAR(x.b, y.b, 1e-6 * std::max(1.0, std::fabs(x.b)));
    EXPECT_NEAR(x.bsh, y.bsh, 1e-5);
    EXPECT_NEAR(x.tap, y.tap, 1e-4);
    EXPECT_NEAR(x.def, y.def, 0.01 * M_PI / 180.0);
    EXPECT_EQ(x.normal, y.normal);
  }
}

TEST_F(IeeeCdf, ReadWriteReadKeepsTheTables) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  for (const char* file : {"ieee14cdf.iee", "ieee30cdf.iee"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(read_file(data(file)), 0);
    const Snapshot first = snapshot();
    const std::string title = CASE_TITLE.trimmed();
    const fs::path out = scratch(std::string("rwr_") + file);
    ASSERT_EQ(write_file(out), 0);
    ASSERT_EQ(read_file(out), 0);
    expect_same(first, snapshot());
    // The title line comes back whole: originator, year, season, identification.
    EXPECT_EQ(CASE_TITLE.trimmed(), title);
    const std::vector<std::string> lines = file_lines(out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "TIE LINE FOLLOWS     0 ITEMS");
    EXPECT_EQ(lines[lines.size() - 2], "-999");
    EXPECT_EQ(lines[lines.size() - 1], "END OF DATA");
    EXPECT_EQ(lines[1].substr(0, 16), "BUS DATA FOLLOWS");
    // The swing bus's open reactive minimum with one decimal, a PV bus's
    // with two, a load bus with no set point.
    EXPECT_EQ(lines[2].substr(84, 22), "1.060099999.00-99999.0") << lines[2];
    EXPECT_EQ(lines[3].substr(98, 8), "  -40.00") << lines[3];
    EXPECT_EQ(lines[5].substr(84, 22), "0.0000    0.00    0.00") << lines[5];
    EXPECT_EQ(lines[2].substr(128, 4), "   1");
  }
}

// A bus out of service is left out of the bus section while its header
// still counts it; a zone the loss-zone section does not name stays blank.
TEST_F(IeeeCdf, OutOfServiceBusAndUnnamedZone) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  std::vector<std::string> buses = two_bus_lines();
  std::string third = bus_line(3, "Zone two", 0, 1.0, 0, 1.0, 0, 0, 0, 138, 0, 0, 0);
  third.replace(21, 2, " 2");  // loss zone 2 in columns 21-23
  buses.push_back(third);
  put_lines(scratch("zones.iee"), small_file(buses, {}));
  ASSERT_EQ(read_file(scratch("zones.iee")), 0);
  const int z2 = ZONE_INDEX_OF(2);
  ASSERT_GT(z2, 0);
  EXPECT_TRUE(ZONE[z2].NAME.blank());
  EXPECT_EQ(ZONE[ZONE_INDEX_OF(1)].NAME.str(), "ZONE ONE");
  BUS[bus(2)].STATUS = L_FALSE;
  const fs::path out = scratch("zones_out.iee");
  ASSERT_EQ(write_file(out), 0);
  const std::vector<std::string> lines = file_lines(out);
  EXPECT_EQ(lines[1], "BUS DATA FOLLOWS                       3 ITEMS");
  EXPECT_EQ(lines[2].substr(0, 4), "   1");
  EXPECT_EQ(lines[3].substr(0, 4), "   3");
  EXPECT_EQ(lines[3].substr(128, 4), "   2");
  EXPECT_EQ(lines[4], "-999");
}

// A bus number or area wider than its columns would be written as asterisks
// that no reader takes (a 10,000-bus case has five-digit numbers): the save
// is refused and says which.
TEST_F(IeeeCdf, NumbersWiderThanTheirColumnsRefuseTheSave) {
  struct Case {
    const char* what;
    int number, area;
    const char* said;
  } cases[] = {
      {"five-digit bus number", 10001, 1, "Bus  10001 (number 10001) does not fit"},
      {"three-digit area", 15, 100, "Area 100 of bus     15 does not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_EQ(read_file(data("ieee14cdf.iee")), 0);
    int status = 0;
    BUS_DEFAULT_STAGED();
    BUS_WORK.NUM = EXTNUM{c.number, 0};
    BUS_WORK.NAME = "WIDE";
    BUS_WORK.STATUS = L_TRUE;
    BUS_WORK.UM = 1.0;
    BUS_WORK.AREA = c.area;
    BUS_WORK.ZONE = 1;
    BUS_STORE_STAGED(status);
    ASSERT_EQ(status, 0);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(write_file(scratch("wide.iee")), status::NUMBER_TOO_WIDE);
    bool said = false;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
      said = said || (l.find(c.said) != std::string::npos && l.find("IEEE common format columns. File not saved.") != std::string::npos);
    EXPECT_TRUE(said) << c.said;
    MSG_SUPPRESS_FLAG.store(L_TRUE);
  }
}

// Branch values the columns cannot hold as they are: a reactance of
// thousands of pu (fewer decimals), a rating beyond the five columns (no
// rating, as 99999 is), a reactive minimum beyond -99999 Mvar (held there,
// as the maximum is), and a branch read without an area, which the branch
// check gives its default area 100 (written as 0 again). Each file reads
// back; before, they were saved as asterisks that no reader takes.
TEST_F(IeeeCdf, BranchAndLimitValuesBeyondTheirColumnsReadBack) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  std::vector<std::string> lines = file_lines(data("ieee14cdf.iee"));
  bool patched = false;
  for (std::string& l : lines) {
    if (l.rfind("   1    2  1", 0) == 0) {
      l.replace(10, 2, " 0");  // branch 1-2 without an area
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  put_lines(scratch("no_area.iee"), lines);
  ASSERT_EQ(read_file(scratch("no_area.iee")), 0);
  const auto find = [](int from, int to) {
    for (int k = 1; k <= BRANCH_COUNT; ++k)
      if (BRANCH[k].FROMBUS.main == from && BRANCH[k].TOBUS.main == to) return k;
    return 0;
  };
  ASSERT_EQ(BRANCH[find(1, 2)].BRAREA, 100);
  BRANCH_REC& wide = BRANCH[find(2, 3)];
  wide.G = 0.0;
  wide.B = -1.0 / 2500.0;  // X = 2500 pu
  wide.NORMAL = 1.0e6;
  GEN[bus(2)].QMIN = -1.0e6 / SYSTEM_MVA_BASE;

  const fs::path out = scratch("wide_values.iee");
  ASSERT_EQ(write_file(out), 0);
  for (const std::string& l : file_lines(out)) EXPECT_EQ(l.find('*'), std::string::npos) << l;
  ASSERT_EQ(read_file(out), 0);
  EXPECT_EQ(BRANCH[find(1, 2)].BRAREA, 100);
  const BRANCH_REC& back = BRANCH[find(2, 3)];
  EXPECT_NEAR(-back.B / (back.G * back.G + back.B * back.B), 2500.0, 1e-9);
  EXPECT_EQ(back.NORMAL, BRANCH_NO_RATING);
  EXPECT_NEAR(GEN[bus(2)].QMIN * SYSTEM_MVA_BASE, -99999.0, 1e-6);
}

// Numbers that name a branch or its groups are refused when wider than
// their columns, as those of buses are: a circuit number of two digits (a
// raw file's circuit "12") and a branch area of three.
TEST_F(IeeeCdf, BranchNumbersWiderThanTheirColumnsRefuseTheSave) {
  struct Case {
    const char* what;
    int circuit, area;
    const char* said;
  } cases[] = {
      {"two-digit circuit", 12, 1, "Circuit 12 of branch 2-3 does not fit"},
      {"three-digit branch area", 1, 150, "Area 150 of branch 2-3 does not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_EQ(read_file(data("ieee14cdf.iee")), 0);
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      BRANCH_REC& r = BRANCH[k];
      if (r.FROMBUS.main != 2 || r.TOBUS.main != 3) continue;
      r.CIRCNUM = c.circuit;
      r.CKT = std::to_string(c.circuit).c_str();
      r.BRAREA = c.area;
    }
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(write_file(scratch("wide_branch.iee")), status::NUMBER_TOO_WIDE);
    EXPECT_TRUE(message_seen(c.said)) << ui::MSGWIN_LINES_SNAPSHOT().back();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
  }
}

// Buses 5.1 and 7.2 get the plain numbers 9998 and 9999, and their branch
// follows them.
TEST_F(IeeeCdf, SubNumberedBusesGetPlainNumbers) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(read_file(data("ieee14cdf.iee")), 0);
  int status = 0;
  for (EXTNUM n : {EXTNUM{5, 1}, EXTNUM{7, 2}}) {
    BUS_DEFAULT_STAGED();
    BUS_WORK.NUM = n;
    BUS_WORK.NAME = "SPLIT";
    BUS_WORK.STATUS = L_TRUE;
    BUS_WORK.UM = 1.0;
    BUS_WORK.AREA = 1;
    BUS_WORK.ZONE = 1;
    BUS_STORE_STAGED(status);
    ASSERT_EQ(status, 0);
  }
  BRANCH_ADD_FROM_DATA(EXTNUM{5, 1}, EXTNUM{7, 2}, 1.0, -10.0, 1, BRANCH_KIND_LINE, 1, 1, 1, status);
  ASSERT_EQ(status, 0);
  BRANCH_LINK_ALL();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  const fs::path out = scratch("split.iee");
  ASSERT_EQ(write_file(out), 0);
  EXPECT_TRUE(message_seen("Bus      5.1  mapped to  9998"));
  EXPECT_TRUE(message_seen("Bus      7.2  mapped to  9999"));
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(read_file(out), 0);
  ASSERT_EQ(BUS_COUNT(), 16);
  EXPECT_GT(bus(9998), 0);
  EXPECT_GT(bus(9999), 0);
  const BRANCH_REC& last = BRANCH[BRANCH_COUNT];
  EXPECT_EQ(last.FROMBUS.main, 9998);
  EXPECT_EQ(last.TOBUS.main, 9999);
  EXPECT_NEAR(-last.B / (last.G * last.G + last.B * last.B), 10.0 / 101.0, 1e-6);
}

// Generator bus 6 split: its unit and lines 6-11 and 6-12 go to 6.1, which
// then holds its own voltage (bus 6, left without a unit, becomes a load
// bus). Bus 4 split: line 4-9 goes to 4.1, and the unit of bus 3 is made to
// hold the voltage of 4.1, a bus that comes after it in the table. The file
// numbers 6.1 as 9998 and 4.1 as 9999 (in table order), and the remote-bus
// column must name those numbers: 0 for 9998, which holds its own voltage,
// and 9999 for bus 3. Read back, the case must solve to the same voltages.
TEST_F(IeeeCdf, RemoteBusColumnNamesThePlainNumbersOfSubNumberedBuses) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(read_file(data("ieee14cdf.iee")), 0);
  int status = 0;
  NETWORK_BUILD_AFTER_READ(status);
  ASSERT_EQ(status, 0);
  const auto between = [](int a, const EXTNUM& b) {
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const BRANCH_REC& r = BRANCH[k];
      if ((r.FROMBUS == EXTNUM{a, 0} && r.TOBUS == b) || (r.TOBUS == EXTNUM{a, 0} && r.FROMBUS == b)) return k;
    }
    return 0;
  };
  const LOGICAL no_sets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  EXTNUM b61{6, -1};
  BUS_SPLIT_NEW(EXTNUM{6, 0}, b61, {GEN[bus(6)].LIST}, {}, no_sets,
                {between(6, EXTNUM{11, 0}), between(6, EXTNUM{12, 0})}, {}, 2, L_TRUE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(b61, (EXTNUM{6, 1}));
  EXTNUM b41{4, -1};
  BUS_SPLIT_NEW(EXTNUM{4, 0}, b41, {}, {}, no_sets, {between(4, EXTNUM{9, 0})}, {}, 1, L_TRUE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(b41, (EXTNUM{4, 1}));
  const int i61 = BUS_FIND_INDEX(b61), i41 = BUS_FIND_INDEX(b41), i3 = bus(3);
  ASSERT_LT(i61, i41);
  ASSERT_LT(i3, i41);
  ASSERT_EQ(BUS[i61].CNTRB, b61);
  GENUNIT[GEN[i3].LIST].CTRLBUS = b41;
  BUS[i3].CNTRB = b41;
  BUS[i3].REGBUS = i41;
  ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-10));
  ASSERT_EQ(BUS[i3].CNTRB, b41) << "bus 3 holds the voltage of 4.1";
  std::map<int, double> vm, va;  // by the plain number the file gives each bus
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int plain = i == i61 ? 9998 : i == i41 ? 9999 : BUS[i].NUM.main;
    vm[plain] = BUS[i].UM;
    va[plain] = BUS[i].UA;
  }

  const fs::path out = scratch("remote.iee");
  ASSERT_EQ(write_file(out), 0);
  std::map<int, int> remote;  // columns 1-4 and 124-127 of the bus lines
  const std::vector<std::string> lines = file_lines(out);
  for (std::size_t k = 2; k < lines.size() && lines[k] != "-999"; ++k)
    remote[std::stoi(lines[k].substr(0, 4))] = std::stoi(lines[k].substr(123, 4));
  ASSERT_EQ(remote.size(), 16u);
  EXPECT_EQ(remote.at(9998), 0) << "6.1 holds its own voltage";
  EXPECT_EQ(remote.at(3), 9999) << "bus 3 holds the voltage of 4.1";
  EXPECT_EQ(remote.at(6), 0);

  ASSERT_EQ(read_file(out), 0);
  ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-10));
  ASSERT_EQ(BUS_COUNT(), 16);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int n = BUS[i].NUM.main;
    ASSERT_TRUE(vm.count(n)) << n;
    EXPECT_NEAR(BUS[i].UM, vm.at(n), 1e-6) << n;
    EXPECT_NEAR(BUS[i].UA, va.at(n), 1e-6) << n;
  }
}

// ------------------------------------------------------------ column rules

TEST_F(IeeeCdf, BusColumnRules) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  std::vector<std::string> buses = {
      bus_line(1, "Swing", 3, 1.05, 0.0, 0, 0, 0, 0, 138, 1.05, 0, 0),
      bus_line(2, "PV", 2, 1.02, -1.0, 0, 0, 50, 5, 138, 1.02, 30, -20),
      bus_line(3, "Band", 1, 1.0, -2.0, 0, 0, 10, 0, 0, 0, 1.05, 0.95),
  };
  // A line that stops after the generation columns: the rest reads as 0.
  std::string shortline = bus_line(4, "Short", 0, 0.99, -3.0, 20, 5, 0, 0, 0, 0, 0, 0);
  buses.push_back(shortline.substr(0, 75));
  put_lines(scratch("cols.iee"), small_file(buses, {branch_line(1, 2, 0, 0.01, 0.1, 0.02, 0, 0, 0, 0, 0, 0, 0, 0, 0)}));
  ASSERT_EQ(read_file(scratch("cols.iee")), 0);
  ASSERT_EQ(BUS_COUNT(), 4);
  const GENUNIT_REC& swing = GENUNIT[GEN[bus(1)].LIST];
  EXPECT_DOUBLE_EQ(swing.QMAX * 100.0, 99999.0);
  EXPECT_DOUBLE_EQ(swing.QMIN * 100.0, -99999.0);
  EXPECT_DOUBLE_EQ(swing.PMAX * 100.0, 99999.0);
  EXPECT_NEAR(GENUNIT[GEN[bus(2)].LIST].PMAX * 100.0, 100.0, 1e-9);
  // A swing given an output has twice it as its maximum, as any unit.
  buses[0] = bus_line(1, "Swing", 3, 1.05, 0.0, 0, 0, 232.4, 0, 138, 1.05, 0, 0);
  put_lines(scratch("cols2.iee"), small_file(buses, {branch_line(1, 2, 0, 0.01, 0.1, 0.02, 0, 0, 0, 0, 0, 0, 0, 0, 0)}));
  ASSERT_EQ(read_file(scratch("cols2.iee")), 0);
  EXPECT_NEAR(GENUNIT[GEN[bus(1)].LIST].PMAX * 100.0, 464.8, 1e-9);
  EXPECT_DOUBLE_EQ(GENUNIT[GEN[bus(1)].LIST].QMAX * 100.0, 99999.0);
  ASSERT_EQ(read_file(scratch("cols.iee")), 0);
  const GENUNIT_REC& band = GENUNIT[GEN[bus(3)].LIST];
  EXPECT_NEAR(band.QMAX * 100.0, 1.05, 1e-9);
  EXPECT_NEAR(band.QMIN * 100.0, 0.95, 1e-9);
  EXPECT_NEAR(BUS[bus(3)].VMAX, 1.05, 1e-12);
  EXPECT_NEAR(BUS[bus(3)].VMIN, 0.95, 1e-12);
  EXPECT_DOUBLE_EQ(BUS[bus(4)].KV, 1.0);
  EXPECT_NEAR(LOAD[bus(4)].PC, 0.20, 1e-12);
  // The MVA base of the title line, and the default for a blank one.
  EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, 100.0);
  std::vector<std::string> f = small_file(two_bus_lines(), {});
  f[0] = " 01/02/03 NO BASE";
  put_lines(scratch("nobase.iee"), f);
  ASSERT_EQ(read_file(scratch("nobase.iee")), 0);
  EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, 100.0);
  f[0] = " 01/02/03 OTHER BASE            250.0";
  put_lines(scratch("base250.iee"), f);
  ASSERT_EQ(read_file(scratch("base250.iee")), 0);
  EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, 250.0);
  EXPECT_NEAR(LOAD[bus(2)].PC, 50.0 / 250.0, 1e-12);
  // Only 0 is replaced; a negative base is the file's, as the other readers take it.
  f[0] = " 01/02/03 NEGATIVE BASE        -250.0";
  put_lines(scratch("base-250.iee"), f);
  ASSERT_EQ(read_file(scratch("base-250.iee")), 0);
  EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, -250.0);
  EXPECT_NEAR(LOAD[bus(2)].PC, 50.0 / -250.0, 1e-12);
  SYSTEM_MVA_BASE = 100.0;
}

// Every unit read gets a voltage-control participation of 1.0: the file has
// no such column, and the power flow shares a remote bus's reactive support
// in the ratio of the participations, so equal values share it equally.
TEST_F(IeeeCdf, UnitsReadShareTheirControlEqually) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  const std::vector<std::string> buses = {
      bus_line(1, "Swing", 3, 1.05, 0.0, 0, 0, 0, 0, 138, 1.05, 0, 0),
      bus_line(2, "PV", 2, 1.02, -1.0, 0, 0, 50, 5, 138, 1.02, 30, -20),
      bus_line(3, "Held", 1, 1.0, -2.0, 0, 0, 10, 0, 138, 0, 1.05, 0.95),
  };
  put_lines(scratch("partic.iee"), small_file(buses, {}));
  ASSERT_EQ(read_file(scratch("partic.iee")), 0);
  ASSERT_EQ(GENUNIT_COUNT, 3);
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    SCOPED_TRACE(u);
    EXPECT_DOUBLE_EQ(GENUNIT[u].PARTIC, 1.0);
  }
  EXPECT_DOUBLE_EQ(GEN[bus(2)].VCPART, 0.01);  // percent times 0.01
}

// The voltage band of a type 1 bus comes from columns 91-106 as read; a band
// that no voltage can lie in gives the default band 0.9-1.1 instead, and
// every other bus type gets the default band too.
TEST_F(IeeeCdf, TypeOneVoltageBand) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  struct Row {
    int type;
    double col91, col99;  // upper, lower
    double vmax, vmin;    // expected band
  };
  const Row rows[] = {
      {1, 1.05, 0.95, 1.05, 0.95},  // as read
      {1, 1.05, 0.0, 1.05, 0.0},    // no lower limit: as read
      {1, 1.10, -0.5, 1.10, -0.5},  // a negative lower limit: as read
      {1, 1.0, 1.0, 1.0, 1.0},      // a single voltage: as read
      {1, 0.0, 0.0, 1.1, 0.9},      // blank columns
      {1, 0.95, 1.05, 1.1, 0.9},    // reversed
      {1, 0.0, -0.5, 1.1, 0.9},     // upper limit 0
      {1, -0.9, -1.1, 1.1, 0.9},    // negative upper limit
      {0, 1.05, 0.95, 1.1, 0.9},    // load bus: the columns are no band
      {2, 30.0, -20.0, 1.1, 0.9},   // reactive limits of a PV bus
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << r.type << " columns " << r.col91 << " " << r.col99);
    quiet_defaults();
    const std::vector<std::string> buses = {
        bus_line(1, "Swing", 3, 1.05, 0.0, 0, 0, 0, 0, 138, 1.05, 0, 0),
        bus_line(2, "Test", r.type, 1.0, -2.0, 0, 0, 10, 0, 138, 1.0, r.col91, r.col99),
    };
    put_lines(scratch("band.iee"), small_file(buses, {}));
    ASSERT_EQ(read_file(scratch("band.iee")), 0);
    EXPECT_NEAR(BUS[bus(2)].VMAX, r.vmax, 1e-12);
    EXPECT_NEAR(BUS[bus(2)].VMIN, r.vmin, 1e-12);
    // At 1.0 pu on every bus the only violation a band can give is one that
    // excludes 1.0 itself; the fallback rows must not flag one.
    for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].UM = 1.0;
    EXPECT_EQ(BUS_ANY_VOLT_VIOLATION(), !(r.vmin <= 1.0 && 1.0 <= r.vmax));
  }
  // What the fallback avoids: the blank columns taken as the band 0-0 flag a
  // bus at 1.0 pu as over its limit.
  BUS[bus(2)].VMIN = 0.0;
  BUS[bus(2)].VMAX = 0.0;
  EXPECT_TRUE(BUS_ANY_VOLT_VIOLATION());
}

// A unit with negative generation keeps its P between the limits 2P and 0.
// A maximum of 2P with a minimum of 0 would make the limit check cap P at the
// maximum: the unit would absorb twice the power the file gives it.
TEST_F(IeeeCdf, NegativeGenerationKeepsItsOutput) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  struct Row {
    double pg;               // MW in the file
    double pmin, pmax;       // expected limits, MW
  };
  const Row rows[] = {
      {50.0, 0.0, 100.0},
      {-50.0, -100.0, 0.0},
      {-5.0, -10.0, 0.0},
      {0.0, 0.0, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pg);
    const std::vector<std::string> buses = {
        bus_line(1, "Swing", 3, 1.05, 0.0, 0, 0, 0, 0, 138, 1.05, 0, 0),
        bus_line(2, "PV", 2, 1.02, -1.0, 0, 0, r.pg, 5, 138, 1.02, 30, -20),
    };
    put_lines(scratch("negp.iee"), small_file(buses, {}));
    ASSERT_EQ(read_file(scratch("negp.iee")), 0);
    ASSERT_NE(GEN[bus(2)].LIST, 0);
    const GENUNIT_REC& g = GENUNIT[GEN[bus(2)].LIST];
    EXPECT_NEAR(g.PGEN * 100.0, r.pg, 1e-9);
    EXPECT_NEAR(g.PMIN * 100.0, r.pmin, 1e-9);
    EXPECT_NEAR(g.PMAX * 100.0, r.pmax, 1e-9);
  }
  // The fault the limits above avoid: -50 MW staged with a maximum of
  // -100 MW and a minimum of 0 comes out of the limit check at -100 MW.
  GENUNIT_STAGED = GENUNIT_REC{};
  GENUNIT_STAGED.BUS = EXTNUM{2, 0};
  GENUNIT_STAGED.ID = "1 ";
  GENUNIT_STAGED.STAT = L_TRUE;
  GENUNIT_STAGED.PGEN = -50.0;
  GENUNIT_STAGED.PMAX = -100.0;
  GENUNIT_STAGED.PMIN = 0.0;
  int status = 0;
  GEN_CHECK_LIMITS(2, status);
  EXPECT_NEAR(GENUNIT_STAGED.PGEN * 100.0, -100.0, 1e-9);
}

TEST_F(IeeeCdf, BranchColumnRules) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  std::vector<std::string> buses = two_bus_lines();
  buses.push_back(bus_line(3, "Third", 0, 1.0, 0, 0, 0, 0, 0, 138, 0, 0, 0));
  const std::vector<std::string> branches = {
      // line without ratings
      branch_line(1, 2, 0, 0.01, 0.1, 0.02, 0, 0, 0, 0, 0, 0, 0, 0, 0),
      // phase shifter: 5 degrees, limits -30..30, 50..100 MW
      branch_line(1, 3, 4, 0.0, 0.05, 0, 100, 0, 1.0, 5.0, -30, 30, 0, 50, 100),
      // tap changer holding bus 3 between 0.98 and 1.02 with taps 0.9..1.1
      branch_line(2, 3, 2, 0.0, 0.08, 0, 150, 3, 1.025, 0, 0.9, 1.1, 0.00625, 0.98, 1.02),
      // fixed tap given as type 1 without a ratio
      branch_line(3, 1, 1, 0.0, 0.07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  };
  put_lines(scratch("branches.iee"), small_file(buses, branches));
  ASSERT_EQ(read_file(scratch("branches.iee")), 0);
  ASSERT_EQ(BRANCH_COUNT, 4);
  const double deg = M_PI / 180.0;
  EXPECT_EQ(BRANCH[1].NORMAL, BRANCH_NO_RATING);
  EXPECT_EQ(BRANCH[1].EMERG, BRANCH_NO_RATING);
  const BRANCH_REC& ps = BRANCH[2];
  EXPECT_EQ(ps.KIND, BRANCH_KIND_PHASE_SHIFTER);
  EXPECT_NEAR(ps.DEF, -5.0 * deg, 1e-12);
  EXPECT_NEAR(ps.DEFMIN, -30.0 * deg, 1e-12);
  EXPECT_NEAR(ps.DEFMAX, 30.0 * deg, 1e-12);
  EXPECT_NEAR(ps.VMIN, 0.5, 1e-12);
  EXPECT_NEAR(ps.VMAX, 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(ps.NORMAL, 100.0);
  const BRANCH_REC& tc = BRANCH[3];
  EXPECT_EQ(tc.KIND, BRANCH_KIND_TAP_CHANGER);
  EXPECT_NEAR(tc.TAP, 1.0 / 1.025, 1e-12);
  EXPECT_NEAR(tc.TAPMIN, 1.0 / 1.1, 1e-12);
  EXPECT_NEAR(tc.TAPMAX, 1.0 / 0.9, 1e-12);
  EXPECT_EQ(tc.BC.main, 3);
  EXPECT_EQ(BRANCH[4].KIND, BRANCH_KIND_FIXED_TAP);
  EXPECT_DOUBLE_EQ(BRANCH[4].TAP, 1.0);

  // Written back: the tap limits as ratios, the shifter limits in degrees and MW.
  const fs::path out = scratch("branches_out.iee");
  ASSERT_EQ(write_file(out), 0);
  const std::vector<std::string> lines = file_lines(out);
  std::vector<std::string> written;
  bool in_branches = false;
  for (const std::string& l : lines) {
    if (l.rfind("BRANCH DATA", 0) == 0) { in_branches = true; continue; }
    if (in_branches && l.rfind("-999", 0) == 0) break;
    if (in_branches) written.push_back(l);
  }
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0].substr(19, 20), "  0.010000  0.100000");
  EXPECT_EQ(written[0].substr(50, 17), "    0     0     0");
  EXPECT_EQ(written[1].substr(90, 14), " -30.00  30.00");
  EXPECT_EQ(written[1].substr(112, 14), "   50.0  100.0");
  EXPECT_EQ(written[2].substr(90, 14), " 0.9000 1.1000");
  EXPECT_EQ(written[3].substr(128, 4), "   4");
}

// The tap and limit columns of a branch line as the file gives them (the
// step and both limits in their own columns, which branch_line's widths do
// not keep), stored and written back. Tap limits are compared as ratios
// (the inverse of the internal limits); a field that lies wholly beyond the
// end of a short line reads as 1.0. A fixed tap and a line keep their limit
// columns as read and are written with them (their tap columns are written
// 0); a fixed tap's tap limits are its own ratio, whatever its line gives.
TEST_F(IeeeCdf, BranchTapAndLimitColumnsStoredAndWrittenBack) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  std::vector<std::string> buses = two_bus_lines();
  buses.push_back(bus_line(3, "Third", 0, 1.0, 0, 0, 0, 0, 0, 138, 0, 0, 0));
  // Columns 1-104 from branch_line, then step (106-111) and limits (113-126).
  const auto line = [](int type, double ratio, std::size_t length, double low = 0.9, double high = 1.1) {
    std::string l = branch_line(2, 3, type, 0.0, 0.08, 0, 150, 3, ratio, 0, low, high, 0, 0, 0).substr(0, 104);
    l += " .00625   0.980  1.020";
    return l.substr(0, length);
  };
  struct Case {
    const char* what;
    std::string text;
    int kind;
    double ratio_low, ratio_high, vmin, vmax;  // as stored
    const char* taps_written;                  // columns 91-104
    const char* limits_written;                // columns 113-126
  } cases[] = {
      {"tap changer, whole line", line(2, 1.025, 126), BRANCH_KIND_TAP_CHANGER, 0.9, 1.1, 0.98, 1.02,
       " 0.9000 1.1000", " 0.9800 1.0200"},
      {"tap changer ending after its ratio", line(2, 1.025, 82), BRANCH_KIND_TAP_CHANGER, 1.0, 1.0, 1.0, 1.0,
       " 1.0000 1.0000", " 1.0000 1.0000"},
      {"tap changer ending after its tap limits", line(2, 1.025, 104), BRANCH_KIND_TAP_CHANGER, 0.9, 1.1, 1.0, 1.0,
       " 0.9000 1.1000", " 1.0000 1.0000"},
      {"tap changer ending after its lower limit", line(2, 1.025, 119), BRANCH_KIND_TAP_CHANGER, 0.9, 1.1, 0.98, 1.0,
       " 0.9000 1.1000", " 0.9800 1.0000"},
      {"fixed tap, whole line", line(1, 0.95, 126), BRANCH_KIND_FIXED_TAP, 0.95, 0.95, 0.98, 1.02, " 0.0000 0.0000",
       " 0.9800 1.0200"},
      {"line, whole line", line(0, 0.0, 126), BRANCH_KIND_LINE, 0.0, 0.0, 0.98, 1.02, " 0.0000 0.0000",
       " 0.9800 1.0200"},
      // Limits the file holds with a sign are written back with it.
      {"tap changer with negative limits", line(2, -1.0, 126, -1.1, -0.9), BRANCH_KIND_TAP_CHANGER, -1.1, -0.9,
       0.98, 1.02, "-1.1000-0.9000", " 0.9800 1.0200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_lines(scratch("limits.iee"), small_file(buses, {c.text}));
    ASSERT_EQ(read_file(scratch("limits.iee")), 0);
    ASSERT_EQ(BRANCH_COUNT, 1);
    // The tap limits of a line mean nothing.
    const auto check = [&c]() {
      const BRANCH_REC& r = BRANCH[1];
      EXPECT_EQ(r.KIND, c.kind);
      if (c.kind != BRANCH_KIND_LINE) {
        EXPECT_NEAR(1.0 / r.TAPMAX, c.ratio_low, 1e-12);
        EXPECT_NEAR(1.0 / r.TAPMIN, c.ratio_high, 1e-12);
      }
      EXPECT_NEAR(r.VMIN, c.vmin, 1e-12);
      EXPECT_NEAR(r.VMAX, c.vmax, 1e-12);
    };
    check();
    const fs::path out = scratch("limits_out.iee");
    ASSERT_EQ(write_file(out), 0);
    std::vector<std::string> written;
    bool in_branches = false;
    for (const std::string& l : file_lines(out)) {
      if (l.rfind("BRANCH DATA", 0) == 0) {
        in_branches = true;
      } else if (in_branches && l.rfind("-999", 0) == 0) {
        break;
      } else if (in_branches) {
        written.push_back(l);
      }
    }
    ASSERT_EQ(written.size(), 1u);
    ASSERT_GE(written[0].size(), 126u);
    EXPECT_EQ(written[0].substr(90, 14), c.taps_written);
    EXPECT_EQ(written[0].substr(112, 14), c.limits_written);
    // Read again, the written line gives the same branch.
    ASSERT_EQ(read_file(out), 0);
    ASSERT_EQ(BRANCH_COUNT, 1);
    check();
  }
}

// Records that name no valid bus are left out, and the read says so.
TEST_F(IeeeCdf, InvalidBusNumbersAreSkippedAndReported) {
  std::vector<std::string> buses = two_bus_lines();
  buses.push_back(bus_line(0, "Nobody", 0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const std::vector<std::string> branches = {branch_line(1, 2, 0, 0.01, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                                             branch_line(0, 2, 0, 0.01, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)};
  put_lines(scratch("invalid.iee"), small_file(buses, branches));
  EXPECT_EQ(read_file(scratch("invalid.iee")), status::FOREIGN_RECORDS_SKIPPED);
  EXPECT_EQ(BUS_COUNT(), 2);
  EXPECT_EQ(BRANCH_COUNT, 1);
  EXPECT_TRUE(message_seen("Error(Bus): Invalid bus number:"));
  EXPECT_TRUE(message_seen("Error(Branch): Bus      0    invalid. Branch:"));
}

// A bus line's unit is checked as the line is read, before the bus is
// stored: a second line for bus 2 with its reactive limits the wrong way
// round is told so, then refused as a bus that already exists.
TEST_F(IeeeCdf, ABusLinesUnitIsCheckedBeforeTheBusIsStored) {
  std::vector<std::string> buses = two_bus_lines();
  buses.push_back(bus_line(2, "Again", 2, 1.02, 0, 0, 0, 40, 5, 138, 1.02, -10, 20, 0));
  const std::vector<std::string> branches = {branch_line(1, 2, 0, 0.01, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)};
  put_lines(scratch("again.iee"), small_file(buses, branches));
  EXPECT_EQ(read_file(scratch("again.iee")), status::FOREIGN_RECORDS_SKIPPED);
  EXPECT_EQ(BUS_COUNT(), 2);
  EXPECT_EQ(GENUNIT_COUNT, 1);  // the swing's only
  const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
  const auto at = [&lines](const std::string& text) {
    for (std::size_t k = 0; k < lines.size(); ++k)
      if (lines[k].find(text) != std::string::npos) return static_cast<long>(k);
    return -1L;
  };
  const long limits = at("Warning(Gen): Invalid VAr limits for Gen at bus:");
  const long exists = at("already exists");
  ASSERT_GE(limits, 0);
  ASSERT_GE(exists, 0);
  EXPECT_LT(limits, exists);
}

TEST_F(IeeeCdf, EndOfTieLinesIsOptional) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  struct Case {
    const char* name;
    bool tie_section, tie_end;
  } cases[] = {{"no -999 after the tie lines", true, false}, {"no tie-line section", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_lines(scratch("tie.iee"), small_file(two_bus_lines(), {}, c.tie_section, c.tie_end));
    EXPECT_EQ(read_file(scratch("tie.iee")), 0);
    EXPECT_EQ(BUS_COUNT(), 2);
  }
  // A file that stops after its branch section.
  std::vector<std::string> f = small_file(two_bus_lines(), {branch_line(1, 2, 0, 0.01, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)});
  f.resize(8);
  ASSERT_EQ(f.back(), "-999");
  put_lines(scratch("short.iee"), f);
  EXPECT_EQ(read_file(scratch("short.iee")), 0);
  EXPECT_EQ(BRANCH_COUNT, 1);
}

// Blank lines at the end of a file are no data: after a file that ends
// with its loss zones and "END OF DATA" (as the public 300-bus file does),
// after the tie lines, or after the branch section, they add no area (no
// "Area no. ( 0)" warning) and change nothing that the file gives.
TEST_F(IeeeCdf, BlankLinesAtTheEndAreNoData) {
  const std::vector<std::string> full = small_file(two_bus_lines(), {});
  std::vector<std::string> zones_then_end(full.begin(), full.begin() + 10);
  ASSERT_EQ(zones_then_end.back(), "-99");
  zones_then_end.push_back("END OF DATA");
  std::vector<std::string> branches_only(full.begin(), full.begin() + 7);
  ASSERT_EQ(branches_only.back(), "-999");
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool area;  // the file gives area 1
  } cases[] = {{"loss zones, END OF DATA", zones_then_end, false},
               {"whole file", full, true},
               {"branch section only", branches_only, false}};
  for (const Case& c : cases) {
    for (const std::vector<std::string>& tail :
         {std::vector<std::string>{""}, std::vector<std::string>{"", "   ", ""}, std::vector<std::string>{"\t "}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(tail.size()) + " blank lines");
      std::vector<std::string> lines = c.lines;
      lines.insert(lines.end(), tail.begin(), tail.end());
      put_lines(scratch("blank_end.iee"), lines);
      ui::MSGWIN_CLEAR();
      AREA_RESET_ALL();
      EXPECT_EQ(read_file(scratch("blank_end.iee")), 0);
      EXPECT_FALSE(message_seen("Warning(Area)"));
      EXPECT_EQ(BUS_COUNT(), 2);
      EXPECT_EQ(AREA[1].SWING.main == 1, c.area);
    }
  }
}

// ------------------------------------------------------------ damaged files

TEST_F(IeeeCdf, DamagedFilesKeepTheCaseInMemory) {
  const std::vector<std::string> good = file_lines(data("ieee14cdf.iee"));
  struct Case {
    const char* what;
    int line;          // 1-based line changed
    int column;        // 1-based column of the new text; 0 drops the line, -1 ends the file before it
    const char* text;  // the text put at that column
    int reported;      // line number in the message (for a cut file: the last line it has)
  } cases[] = {
      {"letters in a voltage", 5, 30, "X", 5},
      {"letters in a reactance", 26, 33, "O", 26},
      {"bus section without its end", 17, 0, "", 17},
      {"file cut in the branch section", 25, -1, "", 25},
      {"letters in a zone number", 41, 3, "A", 41},
      {"letters in an interchange area", 44, 2, "X", 44},
      {"letters in the MVA base", 1, 33, "O", 1},
      // Words that read as numbers but are none.
      {"not a number as a load", 6, 41, "      NaN", 6},
      {"an infinite reactance", 26, 30, "       inf", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_EQ(read_file(data("ieee30cdf.iee")), 0);
    const Snapshot before = snapshot();
    std::vector<std::string> lines = good;
    if (c.column < 0) {
      lines.resize(static_cast<std::size_t>(c.line - 1));
    } else if (c.column == 0) {
      lines.erase(lines.begin() + (c.line - 1));
    } else {
      std::string& l = lines[static_cast<std::size_t>(c.line - 1)];
      l.replace(static_cast<std::size_t>(c.column - 1), std::string(c.text).size(), c.text);
    }
    put_lines(scratch("damaged.iee"), lines);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_file(scratch("damaged.iee")), status::READ_ERROR);
    char expected[80];
    // A file that ends inside a section fails on the line after its last.
    std::snprintf(expected, sizeof expected, "Error(File): Error reading line%7d .Check file.", c.reported);
    EXPECT_TRUE(message_seen(expected)) << expected;
    expect_same(before, snapshot());
    EXPECT_EQ(BUS_COUNT(), 30);
  }
}

}  // namespace
}  // namespace kelvora
