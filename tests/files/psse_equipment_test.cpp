// PSS/E raw equipment solved against a network of our own: small raw cases
// that isolate one kind of equipment each (two-winding transformers given by
// winding voltages in kV, load loss and no-load loss, three-winding
// transformers with their star point, winding angles and MVA bases, remote
// voltage control, tap changers, switched shunts, phase shifters, area
// interchange), and the public raw files, opened and solved as users do and
// compared with a dense Newton power flow of the same data written here (for
// the public files from our own reading of the file; the 10,000-bus one is
// checked against our own balance equations). The reference forms every admittance from
// the record fields by the format's own definitions (ratios of winding
// voltage to bus base voltage, impedances brought from the winding MVA base
// to the system base, pair impedances turned into the star), with the
// magnetizing admittance at the second winding's bus, or at the star point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/shunt/shunt.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;

constexpr double kDeg = M_PI / 180.0;

fs::path scratch(const std::string& name) { return textcase::scratch_in("kelvora_raw_equipment_", name); }

int bus(int number) { return BUS_FIND_INDEX(EXTNUM{number, 0}); }

// ------------------------------------------------------------ the reference

// A network of buses and two-ports, each two-port an ideal transformer of
// complex ratio n at its from end, a series admittance and a shunt at each
// end (the from-end shunt sits behind the ratio, as line charging does).
struct RefNet {
  struct Bus {
    int number;
    int type;  // 0 load, 2 voltage held, 3 swing
    double v, p, q;  // voltage (set point or start), injection P and Q (pu)
    cplx shunt;      // fixed shunt admittance (pu)
  };
  std::vector<Bus> buses;
  std::map<int, int> pos;
  std::vector<std::vector<cplx>> y;

  void add_bus(int number, int type, double v, double p, double q, cplx shunt = 0.0) {
    pos[number] = static_cast<int>(buses.size());
    buses.push_back({number, type, v, p, q, shunt});
  }
  void form() {
    const std::size_t n = buses.size();
    y.assign(n, std::vector<cplx>(n, 0.0));
    for (std::size_t k = 0; k < n; ++k) y[k][k] += buses[k].shunt;
  }
  void add_two_port(int from, int to, cplx ys, cplx n, cplx y_from = 0.0, cplx y_to = 0.0) {
    const auto f = static_cast<std::size_t>(pos.at(from)), t = static_cast<std::size_t>(pos.at(to));
    y[f][f] += (ys + y_from) / std::norm(n);
    y[f][t] -= ys / std::conj(n);
    y[t][f] -= ys / n;
    y[t][t] += ys + y_to;
  }

  std::vector<cplx> power(const std::vector<cplx>& v) const {
    std::vector<cplx> s(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      cplx c = 0.0;
      for (std::size_t j = 0; j < v.size(); ++j) c += y[i][j] * v[j];
      s[i] = v[i] * std::conj(c);
    }
    return s;
  }

  // Polar Newton, Jacobian by central differences, to a mismatch of 1e-12.
  std::vector<cplx> solve() const {
    const std::size_t n = buses.size();
    std::vector<double> vm(n), va(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) vm[k] = buses[k].v;
    std::vector<std::pair<std::size_t, bool>> var;  // bus, magnitude?
    for (std::size_t k = 0; k < n; ++k)
      if (buses[k].type != 3) var.push_back({k, false});
    for (std::size_t k = 0; k < n; ++k)
      if (buses[k].type == 0) var.push_back({k, true});
    auto mismatch = [&](const std::vector<double>& m, const std::vector<double>& a) {
      std::vector<cplx> v(n);
      for (std::size_t k = 0; k < n; ++k) v[k] = std::polar(m[k], a[k]);
      const std::vector<cplx> s = power(v);
      std::vector<double> f;
      for (const auto& [k, mag] : var) {
        f.push_back(mag ? s[k].imag() - buses[k].q : s[k].real() - buses[k].p);
      }
      return f;
    };
    for (int it = 0; it < 30; ++it) {
      std::vector<double> f = mismatch(vm, va);
      double worst = 0.0;
      for (double x : f) worst = std::max(worst, std::fabs(x));
      if (worst < 1e-12) break;
      const std::size_t m = var.size();
      std::vector<std::vector<double>> jac(m, std::vector<double>(m));
      for (std::size_t c = 0; c < m; ++c) {
        const double h = 1e-6;
        auto mp = vm, ap = va, mm = vm, am = va;
        if (var[c].second) {
          mp[var[c].first] += h;
          mm[var[c].first] -= h;
        } else {
          ap[var[c].first] += h;
          am[var[c].first] -= h;
        }
        const std::vector<double> fp = mismatch(mp, ap), fm = mismatch(mm, am);
        for (std::size_t r = 0; r < m; ++r) jac[r][c] = (fp[r] - fm[r]) / (2.0 * h);
      }
      // Gaussian elimination with partial pivoting.
      for (std::size_t col = 0; col < m; ++col) {
        std::size_t p = col;
        for (std::size_t r = col + 1; r < m; ++r)
          if (std::fabs(jac[r][col]) > std::fabs(jac[p][col])) p = r;
        std::swap(jac[p], jac[col]);
        std::swap(f[p], f[col]);
        for (std::size_t r = col + 1; r < m; ++r) {
          const double g = jac[r][col] / jac[col][col];
          for (std::size_t k = col; k < m; ++k) jac[r][k] -= g * jac[col][k];
          f[r] -= g * f[col];
        }
      }
      for (std::size_t r = m; r-- > 0;) {
        for (std::size_t k = r + 1; k < m; ++k) f[r] -= jac[r][k] * f[k];
        f[r] /= jac[r][r];
      }
      for (std::size_t c = 0; c < m; ++c) (var[c].second ? vm : va)[var[c].first] -= f[c];
    }
    std::vector<cplx> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = std::polar(vm[k], va[k]);
    return v;
  }
};

// ------------------------------------------------------------ the program

class PsseEquipment : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    MSG_DETAIL_FLAG.store(L_FALSE);
    RUN_STOP_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
  }
  static void open(const fs::path& path) {
    // As reading the parameter file leaves it: the working set is the normal one.
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0) << path;
    ASSERT_TRUE(network);
  }
  static void solve() {
    int status = 0;
    PRM_MISMATCH_TOL = 1e-10;
    PF_RUN_AND_REPORT(status);
    ASSERT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  }
  // Every bus of the reference against the program's solution, angles
  // measured from the first bus.
  static void expect_solution(const RefNet& ref, const std::vector<cplx>& v, double tol) {
    const double a0 = std::arg(v[0]);
    const int i0 = bus(ref.buses[0].number);
    ASSERT_GT(i0, 0);
    for (std::size_t k = 0; k < v.size(); ++k) {
      const int i = bus(ref.buses[k].number);
      ASSERT_GT(i, 0) << ref.buses[k].number;
      EXPECT_NEAR(BUS[i].UM, std::abs(v[k]), tol) << "bus " << ref.buses[k].number;
      EXPECT_NEAR(BUS[i].UA - BUS[i0].UA, std::arg(v[k]) - a0, tol) << "bus " << ref.buses[k].number;
    }
  }
};

std::vector<std::string> raw_tail(int revision) {
  std::vector<std::string> t = {"0 / END OF AREA DATA", "0 / END OF TWO-TERMINAL DC DATA"};
  if (revision >= 29) t.push_back("0 / END OF VSC DC DATA");
  t.push_back("0 / END OF SWITCHED SHUNT DATA");
  return t;
}

// ------------------------------------------------------------ transformers

// Case A: a two-winding transformer given by winding voltages in kV (code
// 2), load loss and impedance magnitude on a 60 MVA winding base (code 3),
// no-load loss and exciting current (code 2) and a -5 degree shift; a
// three-winding transformer by winding voltages, pair impedances on 100, 40
// and 40 MVA (code 2), a magnetizing admittance in pu (code 1), and winding
// angles 0, +3 and -2 degrees; a second one by load loss per pair and
// no-load loss (codes 3 and 2); lines with charging and end shunts.
std::vector<std::string> transformer_case() {
  std::vector<std::string> f = {
      " 0, 100.0",
      "EQUIPMENT CASE A",
      "TWO- AND THREE-WINDING TRANSFORMERS BY CODE",
      "     1,'SWING       ', 230.0,3, 0.0,  0.0,1,1,1.03,0.0,1",
      "     2,'GEN2        ', 230.0,2, 0.0,  0.0,1,1,1.02,0.0,1",
      "     3,'HV          ', 230.0,1, 0.0,  0.0,1,1,1.00,0.0,1",
      "     4,'MV          ', 115.0,1, 0.0,  0.0,1,1,1.00,0.0,1",
      "     5,'LV          ',  13.8,1, 0.0,  0.0,1,1,1.00,0.0,1",
      "     6,'MV2         ', 115.0,1, 2.0, 15.0,1,1,1.00,0.0,1",
      "0 / END OF BUS DATA, BEGIN LOAD DATA",
      "     4,'1 ',1,1,1, 80.0, 30.0, 0.0,0.0,0.0,0.0,1",
      "     5,'1 ',1,1,1, 20.0,  8.0, 0.0,0.0,0.0,0.0,1",
      "     6,'1 ',1,1,1, 50.0, 20.0, 0.0,0.0,0.0,0.0,1",
      "0 / END OF LOAD DATA, BEGIN GENERATOR DATA",
      "     1,'1 ',   0.0, 0.0, 9999.0, -9999.0, 1.03, 0, 100.0, 0.0,1.0, 0.0,0.0,1.0,1,100.0, 9999.0,-9999.0,1,1.0",
      "     2,'1 ', 100.0, 0.0, 9999.0, -9999.0, 1.02, 0, 100.0, 0.0,1.0, 0.0,0.0,1.0,1,100.0, 9999.0,-9999.0,1,1.0",
      "0 / END OF GENERATOR DATA, BEGIN BRANCH DATA",
      "     1,     3,'1 ', 0.010, 0.10, 0.020, 0.0,0.0,0.0, 0.01,-0.02, 0.0,0.03,1, 0.0,1",
      "     2,     3,'1 ', 0.015, 0.12, 0.030, 0.0,0.0,0.0, 0.0, 0.0,  0.0,0.0, 1, 0.0,1",
      "     4,     6,'1 ', 0.020, 0.08, 0.005, 0.0,0.0,0.0, 0.0, 0.0,  0.0,0.0, 1, 0.0,1",
      "0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA",
      "     3,     6,     0,'1 ',2,3,2, 40000.0, 0.004,2,'T2W         ',1,1,1.0",
      " 180000.0, 0.09, 60.0",
      " 236.9, 0.0, -5.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      " 113.85, 0.0",
      "     3,     4,     5,'1 ',2,2,1, 0.001, -0.004,2,'T3W         ',1,1,1.0",
      " 0.002, 0.09, 100.0, 0.003, 0.05, 40.0, 0.0025, 0.07, 40.0, 1.0, 0.0",
      " 234.6, 0.0,  0.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      " 115.0, 0.0,  3.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      " 13.455, 0.0, -2.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      "     3,     4,     5,'2 ',1,3,2, 30000.0, 0.003,2,'T3W-LOSSES  ',1,1,1.0",
      " 150000.0, 0.10, 80.0, 60000.0, 0.06, 30.0, 90000.0, 0.08, 30.0, 1.0, 0.0",
      " 1.01, 230.0,  0.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      " 0.98, 115.0,  0.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      " 1.00,  13.8,  1.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      "0 / END OF TRANSFORMER DATA, BEGIN AREA DATA",
  };
  for (const std::string& line : raw_tail(30)) f.push_back(line);
  return f;
}

RefNet transformer_reference() {
  RefNet r;
  const double s = 100.0;  // system MVA base
  r.add_bus(1, 3, 1.03, 0.0, 0.0);
  r.add_bus(2, 2, 1.02, 1.0, 0.0);
  r.add_bus(3, 0, 1.0, 0.0, 0.0);
  r.add_bus(4, 0, 1.0, -0.80, -0.30);
  r.add_bus(5, 0, 1.0, -0.20, -0.08);
  r.add_bus(6, 0, 1.0, -0.50, -0.20, cplx(0.02, 0.15));
  r.add_bus(99916, 0, 1.0, 0.0, 0.0);
  r.add_bus(99917, 0, 1.0, 0.0, 0.0);
  r.form();
  // Lines: charging half at each end, end shunts beside it.
  r.add_two_port(1, 3, 1.0 / cplx(0.010, 0.10), 1.0, cplx(0.01, 0.01 - 0.02), cplx(0.0, 0.01 + 0.03));
  r.add_two_port(2, 3, 1.0 / cplx(0.015, 0.12), 1.0, cplx(0.0, 0.015), cplx(0.0, 0.015));
  r.add_two_port(4, 6, 1.0 / cplx(0.020, 0.08), 1.0, cplx(0.0, 0.0025), cplx(0.0, 0.0025));
  {
    // Two windings: ratios from kV over the bus base, load loss 180 kW and
    // |Z| 0.09 on 60 MVA, no-load loss 40 kW and exciting current 0.004 pu on
    // 60 MVA.
    const double t1 = 236.9 / 230.0, t2 = 113.85 / 115.0;
    const double rw = 180000.0 * 1e-6 / 60.0, xw = std::sqrt(0.09 * 0.09 - rw * rw);
    const cplx z = cplx(rw, xw) * (s / 60.0) * (t2 * t2);
    const double g = 40000.0 * 1e-6 / s, i0 = 0.004 * 60.0 / s;
    const cplx ym(g, -std::sqrt(i0 * i0 - g * g));
    r.add_two_port(3, 6, 1.0 / z, std::polar(t1 / t2, -5.0 * kDeg), 0.0, ym);
  }
  {
    // Three windings: pair impedances to the system base, then the star.
    const cplx z12 = cplx(0.002, 0.09) * (s / 100.0), z23 = cplx(0.003, 0.05) * (s / 40.0),
               z31 = cplx(0.0025, 0.07) * (s / 40.0);
    const cplx z1 = (z12 + z31 - z23) / 2.0, z2 = (z12 + z23 - z31) / 2.0, z3 = (z23 + z31 - z12) / 2.0;
    r.add_two_port(3, 99916, 1.0 / z1, std::polar(234.6 / 230.0, 0.0), 0.0, cplx(0.001, -0.004));
    r.add_two_port(4, 99916, 1.0 / z2, std::polar(1.0, 3.0 * kDeg));
    r.add_two_port(5, 99916, 1.0 / z3, std::polar(13.455 / 13.8, -2.0 * kDeg));
  }
  {
    // Three windings by load loss and |Z| per pair on 80, 30 and 30 MVA, and
    // by no-load loss and exciting current on the 1-2 base.
    auto pair = [&](double loss_w, double zmag, double sb) {
      const double rw = loss_w * 1e-6 / sb;
      return cplx(rw, std::sqrt(zmag * zmag - rw * rw)) * (s / sb);
    };
    const cplx z12 = pair(150000.0, 0.10, 80.0), z23 = pair(60000.0, 0.06, 30.0), z31 = pair(90000.0, 0.08, 30.0);
    const cplx z1 = (z12 + z31 - z23) / 2.0, z2 = (z12 + z23 - z31) / 2.0, z3 = (z23 + z31 - z12) / 2.0;
    const double g = 30000.0 * 1e-6 / s, i0 = 0.003 * 80.0 / s;
    r.add_two_port(3, 99917, 1.0 / z1, 1.01, 0.0, cplx(g, -std::sqrt(i0 * i0 - g * g)));
    r.add_two_port(4, 99917, 1.0 / z2, 0.98);
    r.add_two_port(5, 99917, 1.0 / z3, std::polar(1.0, 1.0 * kDeg));
  }
  return r;
}

TEST_F(PsseEquipment, TransformersByCodeSolveAsTheirRecordsDefine) {
  const RefNet ref = transformer_reference();
  const std::vector<cplx> v = ref.solve();
  const fs::path file = scratch("transformers.r30");
  textcase::put_lines(file, transformer_case());
  ASSERT_NO_FATAL_FAILURE(open(file));
  ASSERT_EQ(BUS_COUNT(), 8);
  ASSERT_NO_FATAL_FAILURE(solve());
  expect_solution(ref, v, 1e-8);
  // Saved in every format that holds three windings, read back and solved.
  for (const char* ext : {"r30", "r29", "r28", "raw", "sav"}) {
    SCOPED_TRACE(std::string("saved as .") + ext);
    SetUp();
    ASSERT_NO_FATAL_FAILURE(open(file));
    ASSERT_NO_FATAL_FAILURE(solve());
    const fs::path out = scratch(std::string("saved.") + ext);
    int status = 0;
    CASE_FILE_SAVE(status, out.string());
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(open(out));
    ASSERT_NO_FATAL_FAILURE(solve());
    expect_solution(ref, v, 1e-8);
  }
}


// ------------------------------------------------------------ controls

// Case B: swing 1, generators at 2 and 3, loads at 4 and at 5 behind the
// transformer 4-5. Each test changes the records it is about.
struct ControlCase {
  std::string gen2 = "     2,'1 ',  80.0, 0.0, 200.0, -200.0, 1.00, 0, 100.0, 0.0,1.0, 0.0,0.0,1.0,1,100.0, 9999.0,-9999.0,1,1.0";
  std::string gen3 = "     3,'1 ',  60.0, 0.0, 200.0, -200.0, 1.00, 0, 100.0, 0.0,1.0, 0.0,0.0,1.0,1,100.0, 9999.0,-9999.0,1,1.0";
  std::string line23 = "     2,     3,'1 ', 0.020, 0.12, 0.020, 0.0,0.0,0.0, 0.0,0.0, 0.0,0.0,1, 0.0,1";
  std::vector<std::string> transformers = {
      "     4,     5,     0,'1 ',1,1,1, 0.0, 0.0,2,'T45         ',1,1,1.0",
      " 0.0, 0.08, 100.0",
      " 1.0, 0.0, 0.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      " 1.0, 0.0",
  };
  std::vector<std::string> areas;
  std::vector<std::string> shunts;
  int area3 = 1;  // area of buses 3, 4 and 5

  std::vector<std::string> lines() const {
    const std::string a = std::to_string(area3);
    std::vector<std::string> f = {
        " 0, 100.0",
        "EQUIPMENT CASE B",
        "CONTROLS",
        "     1,'ONE         ', 230.0,3, 0.0, 0.0,1,1,1.02,0.0,1",
        "     2,'TWO         ', 230.0,2, 0.0, 0.0,1,1,1.00,0.0,1",
        "     3,'THREE       ', 230.0,2, 0.0, 0.0," + a + ",1,1.00,0.0,1",
        "     4,'FOUR        ', 230.0,1, 0.0, 0.0," + a + ",1,1.00,0.0,1",
        "     5,'FIVE        ', 115.0,1, 0.0, 0.0," + a + ",1,1.00,0.0,1",
        "0 / END OF BUS DATA, BEGIN LOAD DATA",
        "     4,'1 ',1," + a + ",1, 120.0, 50.0, 0.0,0.0,0.0,0.0,1",
        "     5,'1 ',1," + a + ",1,  80.0, 40.0, 0.0,0.0,0.0,0.0,1",
        "0 / END OF LOAD DATA, BEGIN GENERATOR DATA",
        "     1,'1 ',   0.0, 0.0, 9999.0, -9999.0, 1.02, 0, 100.0, 0.0,1.0, 0.0,0.0,1.0,1,100.0, 9999.0,-9999.0,1,1.0",
        gen2,
        gen3,
        "0 / END OF GENERATOR DATA, BEGIN BRANCH DATA",
        "     1,     2,'1 ', 0.010, 0.08, 0.020, 0.0,0.0,0.0, 0.0,0.0, 0.0,0.0,1, 0.0,1",
        "     1,     4,'1 ', 0.020, 0.10, 0.030, 0.0,0.0,0.0, 0.0,0.0, 0.0,0.0,1, 0.0,1",
        "     2,     4,'1 ', 0.015, 0.09, 0.020, 0.0,0.0,0.0, 0.0,0.0, 0.0,0.0,1, 0.0,1",
        "     3,     4,'1 ', 0.010, 0.07, 0.020, 0.0,0.0,0.0, 0.0,0.0, 0.0,0.0,1, 0.0,1",
    };
    if (!line23.empty()) f.push_back(line23);
    f.push_back("0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA");
    f.insert(f.end(), transformers.begin(), transformers.end());
    f.push_back("0 / END OF TRANSFORMER DATA, BEGIN AREA DATA");
    f.insert(f.end(), areas.begin(), areas.end());
    f.push_back("0 / END OF AREA DATA");
    f.push_back("0 / END OF TWO-TERMINAL DC DATA");
    f.push_back("0 / END OF VSC DC DATA");
    f.insert(f.end(), shunts.begin(), shunts.end());
    f.push_back("0 / END OF SWITCHED SHUNT DATA");
    return f;
  }
};

// The network of case B with the program's final taps, shifts and switched
// shunt susceptances: every branch of the case formed from its record data
// here, the control state read from the solved branch and shunt tables.
RefNet control_network(bool with_line23, bool t23) {
  RefNet r;
  for (int n = 1; n <= 5; ++n) r.add_bus(n, 0, 1.0, 0.0, 0.0);
  r.form();
  auto line = [&](int f, int t, double rr, double x, double b) {
    r.add_two_port(f, t, 1.0 / cplx(rr, x), 1.0, cplx(0.0, b / 2.0), cplx(0.0, b / 2.0));
  };
  line(1, 2, 0.010, 0.08, 0.020);
  line(1, 4, 0.020, 0.10, 0.030);
  line(2, 4, 0.015, 0.09, 0.020);
  line(3, 4, 0.010, 0.07, 0.020);
  if (with_line23) line(2, 3, 0.020, 0.12, 0.020);
  // Transformers: ratio and shift as the solution left them.
  auto ratio = [](int f, int t) {
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      if (BRANCH[k].FROMBUS.main == f && BRANCH[k].TOBUS.main == t) {
        return std::polar(1.0 / BRANCH[k].TAP, -BRANCH[k].DEF);
      }
    }
    ADD_FAILURE() << "no branch " << f << "-" << t;
    return cplx(1.0);
  };
  r.add_two_port(4, 5, 1.0 / cplx(0.0, 0.08), ratio(4, 5));
  if (t23) r.add_two_port(2, 3, 1.0 / cplx(0.0, 0.10), ratio(2, 3));
  // Switched shunts at the susceptance the solution left.
  for (int d = 1; d <= SHUNT_COUNT; ++d) {
    const auto k = static_cast<std::size_t>(r.pos.at(SHUNT[d].SHTBUS.main));
    r.y[k][k] += cplx(0.0, SHUNT[d].BO);
  }
  return r;
}

// The program's voltages, and the injections our network draws from them.
struct Solved {
  std::vector<cplx> v;
  std::vector<cplx> s;
};
Solved injections(const RefNet& r) {
  Solved out;
  for (const RefNet::Bus& b : r.buses) {
    const int i = bus(b.number);
    out.v.push_back(std::polar(BUS[i].UM, BUS[i].UA));
  }
  out.s = r.power(out.v);
  return out;
}

// Loads of case B at every bus and generation at 2 and 3: the balance our
// network must meet at the program's voltages (the swing's is free).
void expect_balance(const Solved& x, double p2, double p3) {
  const double p[] = {0.0, p2, p3, -1.20, -0.80};
  const double q[] = {0.0, 0.0, 0.0, -0.50, -0.40};
  for (std::size_t k = 1; k < 5; ++k) {
    EXPECT_NEAR(x.s[k].real(), p[k], 1e-8) << "bus " << k + 1;
    if (k >= 3) {
      EXPECT_NEAR(x.s[k].imag(), q[k], 1e-8) << "bus " << k + 1;
    }
  }
}

// Two generators holding load bus 4 at 1.01 pu with shares of 60 and 40
// percent: bus 4 at 1.01, their Mvar in the ratio 60 : 40; with the first
// one's Qmax at 10 Mvar it stays there and the second holds the bus alone.
TEST_F(PsseEquipment, GeneratorsSharingARemoteBusVoltage) {
  for (const char* qmax2 : {"200.0", " 10.0"}) {
    SCOPED_TRACE(std::string("Qmax of unit 2 ") + qmax2);
    SetUp();
    ControlCase c;
    c.gen2 = std::string("     2,'1 ',  80.0, 0.0, ") + qmax2 +
             ", -200.0, 1.01, 4, 100.0, 0.0,1.0, 0.0,0.0,1.0,1, 60.0, 9999.0,-9999.0,1,1.0";
    c.gen3 = "     3,'1 ',  60.0, 0.0, 200.0, -200.0, 1.01, 4, 100.0, 0.0,1.0, 0.0,0.0,1.0,1, 40.0, 9999.0,-9999.0,1,1.0";
    const fs::path file = scratch("remote.r30");
    textcase::put_lines(file, c.lines());
    ASSERT_NO_FATAL_FAILURE(open(file));
    ASSERT_NO_FATAL_FAILURE(solve());
    const Solved x = injections(control_network(true, false));
    expect_balance(x, 0.80, 0.60);
    EXPECT_NEAR(std::abs(x.v[3]), 1.01, 1e-9);
    if (std::string(qmax2) == "200.0") {
      EXPECT_NEAR(x.s[1].imag() / x.s[2].imag(), 60.0 / 40.0, 1e-7) << x.s[1].imag() << " " << x.s[2].imag();
    } else {
      EXPECT_NEAR(x.s[1].imag(), 0.10, 1e-9);
    }
    EXPECT_NEAR(GEN[bus(2)].QG, x.s[1].imag(), 1e-8);
    EXPECT_NEAR(GEN[bus(3)].QG, x.s[2].imag(), 1e-8);
  }
}

// The transformer 4-5 holding bus 5 between 1.00 and 1.02 pu by its taps,
// continuous and in steps, with its ratios given as ratios and in kV (limits
// 253 and 207 kV on 230 kV); a band out of reach leaves it at its limit.
TEST_F(PsseEquipment, TapChangerHoldsItsBusInTheBand) {
  const std::vector<std::string> by_ratio = {
      "     4,     5,     0,'1 ',1,1,1, 0.0, 0.0,2,'T45         ',1,1,1.0", " 0.0, 0.08, 100.0",
      " 1.0, 0.0, 0.0, 100.0,100.0,100.0, 1, 5, 1.1,0.9,1.02,1.00,33,0,0.0,0.0", " 1.0, 0.0"};
  const std::vector<std::string> by_kv = {
      "     4,     5,     0,'1 ',2,1,1, 0.0, 0.0,2,'T45         ',1,1,1.0", " 0.0, 0.08, 100.0",
      " 230.0, 0.0, 0.0, 100.0,100.0,100.0, 1, 5, 253.0,207.0,1.02,1.00,33,0,0.0,0.0", " 115.0, 0.0"};
  std::vector<std::string> out_of_reach = by_kv;
  out_of_reach[2] = " 230.0, 0.0, 0.0, 100.0,100.0,100.0, 1, 5, 253.0,207.0,1.22,1.20,33,0,0.0,0.0";
  struct Case {
    const char* what;
    const std::vector<std::string>& records;
    bool discrete;
  } cases[] = {{"ratios, continuous", by_ratio, false}, {"ratios, in steps", by_ratio, true},
               {"kV, continuous", by_kv, false},       {"kV, in steps", by_kv, true},
               {"band out of reach", out_of_reach, false}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    SetUp();
    PF_SETTINGS[PF_SET_NORMAL].DISCRETE_TAP = t.discrete ? L_TRUE : L_FALSE;
    ControlCase c;
    c.transformers = t.records;
    const fs::path file = scratch("tap.r30");
    textcase::put_lines(file, c.lines());
    ASSERT_NO_FATAL_FAILURE(open(file));
    ASSERT_NO_FATAL_FAILURE(solve());
    const Solved x = injections(control_network(true, false));
    expect_balance(x, 0.80, 0.60);
    const int k = BRANCH_COUNT;  // the transformer comes last
    ASSERT_EQ(BRANCH[k].TOBUS.main, 5);
    const double ratio = 1.0 / BRANCH[k].TAP;
    const double v5 = std::abs(x.v[4]);
    if (&t.records == &out_of_reach) {
      EXPECT_NEAR(ratio, 0.9, 1e-12);
      EXPECT_LT(v5, 1.20);
      continue;
    }
    EXPECT_GT(std::fabs(ratio - 1.0), 0.01) << "the tap has to move";
    EXPECT_LE(ratio, 1.1 + 1e-12);
    EXPECT_GE(ratio, 0.9 - 1e-12);
    if (t.discrete) {
      // The program's step is the range over the number of positions.
      const double steps = (ratio - 0.9) / (0.2 / 33.0);
      EXPECT_NEAR(steps, std::round(steps), 1e-6) << ratio;
      EXPECT_GE(v5, 1.00 - 0.01);
      EXPECT_LE(v5, 1.02 + 0.01);
    } else {
      EXPECT_GE(v5, 1.00 - 1e-9);
      EXPECT_LE(v5, 1.02 + 1e-9);
    }
  }
}

// A switched shunt at bus 5, four blocks of 30 Mvar, discrete (mode 1)
// between 1.00 and 1.02 pu, and continuous (mode 2) at the middle of the
// band; the same shunt holding bus 5 from bus 4 (remote).
TEST_F(PsseEquipment, SwitchedShuntHoldsItsBus) {
  struct Case {
    const char* what;
    const char* record;
    bool discrete;
  } cases[] = {
      {"discrete, own bus", "     5,1, 1.02, 1.00,     0, 100.0,'            ',   0.0, 4, 30.0", true},
      {"continuous, own bus", "     5,2, 1.02, 1.00,     0, 100.0,'            ',   0.0, 4, 30.0", false},
      {"discrete, for bus 4", "     5,1, 1.01, 0.99,     4, 100.0,'            ',   0.0, 4, 30.0", true},
      {"continuous, for bus 4", "     5,2, 1.01, 0.99,     4, 100.0,'            ',   0.0, 4, 30.0", false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    SetUp();
    ControlCase c;
    c.shunts = {t.record};
    const fs::path file = scratch("shunt.r30");
    textcase::put_lines(file, c.lines());
    ASSERT_NO_FATAL_FAILURE(open(file));
    ASSERT_NO_FATAL_FAILURE(solve());
    ASSERT_EQ(SHUNT_COUNT, 1);
    const Solved x = injections(control_network(true, false));
    expect_balance(x, 0.80, 0.60);
    const double b = SHUNT[1].BO;
    EXPECT_GE(b, 0.0);
    EXPECT_LT(b, 1.2 - 1e-6) << "the band has to be reachable";
    const double v = std::abs(x.v[static_cast<std::size_t>(SHUNT[1].CTRLBUS.main - 1)]);
    const double lo = SHUNT[1].CTRLBUS.main == 5 ? 1.00 : 0.99;
    if (t.discrete) {
      // Rounded to the nearest block from a voltage at the band: within
      // the voltage of half a block (0.018 pu here) of the band.
      EXPECT_NEAR(b / 0.3, std::round(b / 0.3), 1e-9) << b;
      EXPECT_GE(v, lo - 0.01);
      EXPECT_LE(v, lo + 0.02 + 0.01);
    } else {
      EXPECT_NEAR(v, lo + 0.01, 1e-8) << b;
    }
  }
}

// A phase shifter 2-3 in place of the line, holding its flow between 20 and
// 30 MW with angles of +-30 degrees.
TEST_F(PsseEquipment, PhaseShifterHoldsItsFlowInTheBand) {
  ControlCase c;
  c.line23.clear();
  c.transformers.insert(c.transformers.end(), {
      "     2,     3,     0,'1 ',1,1,1, 0.0, 0.0,2,'PS23        ',1,1,1.0",
      " 0.0, 0.10, 100.0",
      " 1.0, 0.0, 0.0, 100.0,100.0,100.0, 3, 0, 30.0,-30.0,30.0,20.0,33,0,0.0,0.0",
      " 1.0, 0.0",
  });
  const fs::path file = scratch("shifter.r30");
  textcase::put_lines(file, c.lines());
  ASSERT_NO_FATAL_FAILURE(open(file));
  ASSERT_NO_FATAL_FAILURE(solve());
  const RefNet r = control_network(false, true);
  const Solved x = injections(r);
  expect_balance(x, 0.80, 0.60);
  // Flow leaving bus 2 into the shifter, from our own two-port.
  int k = 0;
  for (int m = 1; m <= BRANCH_COUNT; ++m)
    if (BRANCH[m].FROMBUS.main == 2 && BRANCH[m].TOBUS.main == 3) k = m;
  ASSERT_GT(k, 0);
  const cplx n = std::polar(1.0 / BRANCH[k].TAP, -BRANCH[k].DEF);
  const cplx ys = 1.0 / cplx(0.0, 0.10);
  const cplx i2 = ys / std::norm(n) * x.v[1] - ys / std::conj(n) * x.v[2];
  const double p23 = (x.v[1] * std::conj(i2)).real() * 100.0;
  EXPECT_NE(BRANCH[k].DEF, 0.0) << "the shift has to move";
  EXPECT_GE(p23, 20.0 - 1e-6);
  EXPECT_LE(p23, 30.0 + 1e-6);
}

// Two areas: 1 (buses 1 and 2, swing 1) exporting 50 MW to 2 (buses 3 to 5,
// swing 3) with the interchange control on. The export metered at area 1's
// ends of the three tie lines is 50 MW, and area 2's swing takes the rest.
TEST_F(PsseEquipment, AreaInterchangeMeetsItsSchedule) {
  PF_SETTINGS[PF_SET_NORMAL].INTERCHANGE = L_TRUE;
  ControlCase c;
  c.area3 = 2;
  c.areas = {"     1,     1,    50.0, 1.0,'AREA-ONE  '", "     2,     3,   -50.0, 1.0,'AREA-TWO  '"};
  const fs::path file = scratch("areas.r30");
  textcase::put_lines(file, c.lines());
  ASSERT_NO_FATAL_FAILURE(open(file));
  ASSERT_NO_FATAL_FAILURE(solve());
  const RefNet r = control_network(true, false);
  const Solved x = injections(r);
  EXPECT_NEAR(x.s[1].real(), 0.80, 1e-8);
  EXPECT_NEAR(x.s[3].real(), -1.20, 1e-8);
  EXPECT_NEAR(x.s[4].real(), -0.80, 1e-8);
  // Area 1's export: everything buses 1 and 2 send into lines to area 2.
  auto from_flow = [&](int f, int t, double rr, double xx, double b) {
    const cplx ys = 1.0 / cplx(rr, xx);
    const cplx vf = x.v[static_cast<std::size_t>(f - 1)], vt = x.v[static_cast<std::size_t>(t - 1)];
    return (vf * std::conj((ys + cplx(0.0, b / 2.0)) * vf - ys * vt)).real();
  };
  const double export1 =
      from_flow(1, 4, 0.020, 0.10, 0.030) + from_flow(2, 4, 0.015, 0.09, 0.020) + from_flow(2, 3, 0.020, 0.12, 0.020);
  EXPECT_NEAR(export1, 0.50, 1e-8);
  EXPECT_GT(std::fabs(x.s[2].real() - 0.60), 0.05) << "area 2's swing has to move";
}

// Every control of case B at once, read, saved in each format that keeps
// them, and read back: the units' regulated bus and shares, the tap
// changer's bus, side, limits, band and step, the phase shifter's angle and
// MW limits, the switched shunt's mode, band, blocks and regulated bus, the
// areas' schedules; then solved, the same voltages as the case first read.
TEST_F(PsseEquipment, ControlsSurviveEveryWriter) {
  ControlCase c;
  c.gen2 = "     2,'1 ',  80.0, 0.0, 150.0, -120.0, 1.01, 4,  90.0, 0.003,0.25, 0.0,0.0,1.05,1, 60.0, 200.0, 10.0,1,1.0";
  c.gen3 = "     3,'1 ',  60.0, 0.0, 140.0, -110.0, 1.01, 4, 120.0, 0.002,0.30, 0.0,0.0,1.00,1, 40.0, 180.0, 20.0,1,1.0";
  c.transformers[2] = " 1.0125, 0.0, 0.0, 100.0,110.0,120.0, 1, -5, 1.1,0.9,1.02,1.00,33,0,0.0,0.0";
  c.transformers.insert(c.transformers.end(), {
      "     2,     3,     0,'2 ',1,1,1, 0.0, 0.0,2,'PS23        ',1,1,1.0",
      " 0.0, 0.10, 100.0",
      " 1.0, 0.0, 4.0, 100.0,100.0,100.0, 3, 0, 30.0,-20.0,30.0,20.0,41,0,0.0,0.0",
      " 1.0, 0.0",
  });
  c.area3 = 2;
  c.areas = {"     1,     1,    50.0, 2.0,'AREA-ONE  '", "     2,     3,   -50.0, 2.0,'AREA-TWO  '"};
  c.shunts = {"     5,1, 1.01, 0.99,     4, 100.0,'            ',  30.0, 4, 30.0, 2, -15.0"};
  const fs::path file = scratch("controls.r30");
  textcase::put_lines(file, c.lines());
  struct Branch {
    int from, to, kind, bc, side;
    double tap, def, defmin, defmax, tapmin, tapmax, step, vmin, vmax, g, b, normal, overl;
  };
  struct Unit {
    int bus, ctrl;
    double vset, partic, qmax, qmin, pmax, pmin, mva, rsrc, xsrc, tap;
  };
  struct Shunt {
    int bus, ctrl, mode;
    double vmax, vmin, binit;
    std::vector<int> nb;
    std::vector<double> b;
  };
  auto branches = [] {
    std::vector<Branch> v;
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const BRANCH_REC& r = BRANCH[k];
      v.push_back({r.FROMBUS.main, r.TOBUS.main, r.KIND, r.BC.main, r.SIDE, r.TAP, r.DEF, r.DEFMIN, r.DEFMAX,
                   r.TAPMIN, r.TAPMAX, r.TAPSTEP, r.VMIN, r.VMAX, r.G, r.B, r.NORMAL, r.OVERL});
    }
    std::sort(v.begin(), v.end(), [](const Branch& x, const Branch& y) {
      return std::tie(x.from, x.to, x.kind) < std::tie(y.from, y.to, y.kind);
    });
    return v;
  };
  auto units = [] {
    std::vector<Unit> v;
    for (int u = 1; u <= GENUNIT_COUNT; ++u) {
      const GENUNIT_REC& r = GENUNIT[u];
      if (r.BUS.main == 0) continue;
      v.push_back({r.BUS.main, r.CTRLBUS.main, r.VSET, r.PARTIC, r.QMAX, r.QMIN, r.PMAX, r.PMIN, r.MVABASE, r.RSRC,
                   r.XSRC, r.TAP});
    }
    std::sort(v.begin(), v.end(), [](const Unit& x, const Unit& y) { return x.bus < y.bus; });
    return v;
  };
  auto shunts = [] {
    std::vector<Shunt> v;
    for (int d = 1; d <= SHUNT_COUNT; ++d) {
      const SHUNT_REC& r = SHUNT[d];
      v.push_back({r.SHTBUS.main, r.CTRLBUS.main, r.MODEINIT, r.VMAX, r.VMIN, r.BOINIT,
                   std::vector<int>(r.NB.begin(), r.NB.end()), std::vector<double>(r.B.begin(), r.B.end())});
    }
    return v;
  };
  ASSERT_NO_FATAL_FAILURE(open(file));
  const std::vector<Branch> b0 = branches();
  const std::vector<Unit> u0 = units();
  const std::vector<Shunt> s0 = shunts();
  ASSERT_EQ(b0.size(), 7u);
  ASSERT_EQ(s0.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(solve());
  std::vector<std::pair<double, double>> v0;
  for (int n = 1; n <= 5; ++n) v0.push_back({BUS[bus(n)].UM, BUS[bus(n)].UA});
  for (const char* ext : {"r30", "r29", "r28", "raw", "sav"}) {
    SCOPED_TRACE(std::string("saved as .") + ext);
    SetUp();
    ASSERT_NO_FATAL_FAILURE(open(file));
    const fs::path out = scratch(std::string("controls_saved.") + ext);
    int status = 0;
    CASE_FILE_SAVE(status, out.string());
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(open(out));
    const std::vector<Branch> b1 = branches();
    ASSERT_EQ(b1.size(), b0.size());
    for (std::size_t k = 0; k < b0.size(); ++k) {
      const Branch &x = b0[k], &y = b1[k];
      SCOPED_TRACE("branch " + std::to_string(x.from) + "-" + std::to_string(x.to));
      EXPECT_EQ(x.kind, y.kind);
      EXPECT_EQ(x.bc, y.bc);
      if (x.bc != 0) {
        EXPECT_EQ(x.side, y.side);
      }
      EXPECT_NEAR(x.tap, y.tap, 1e-9);
      EXPECT_NEAR(x.def, y.def, 1e-9);
      EXPECT_NEAR(x.g, y.g, 1e-9 * std::max(1.0, std::fabs(x.g)));
      EXPECT_NEAR(x.b, y.b, 1e-9 * std::max(1.0, std::fabs(x.b)));
      EXPECT_NEAR(x.normal, y.normal, 1e-9);
      EXPECT_NEAR(x.overl, y.overl, 1e-9);
      if (x.kind == BRANCH_KIND_TAP_CHANGER || x.kind == BRANCH_KIND_PHASE_SHIFTER) {
        EXPECT_NEAR(x.vmin, y.vmin, 1e-9);
        EXPECT_NEAR(x.vmax, y.vmax, 1e-9);
      }
      if (x.kind == BRANCH_KIND_TAP_CHANGER) {
        EXPECT_NEAR(x.tapmin, y.tapmin, 1e-9);
        EXPECT_NEAR(x.tapmax, y.tapmax, 1e-9);
        EXPECT_NEAR(x.step, y.step, 1e-9);
      }
      if (x.kind == BRANCH_KIND_PHASE_SHIFTER) {
        EXPECT_NEAR(x.defmin, y.defmin, 1e-9);
        EXPECT_NEAR(x.defmax, y.defmax, 1e-9);
      }
    }
    const std::vector<Unit> u1 = units();
    ASSERT_EQ(u1.size(), u0.size());
    for (std::size_t k = 0; k < u0.size(); ++k) {
      const Unit &x = u0[k], &y = u1[k];
      SCOPED_TRACE("unit at " + std::to_string(x.bus));
      EXPECT_EQ(x.ctrl, y.ctrl);
      for (auto [p, q] : {std::pair{x.vset, y.vset}, {x.partic, y.partic}, {x.qmax, y.qmax}, {x.qmin, y.qmin},
                          {x.pmax, y.pmax}, {x.pmin, y.pmin}, {x.mva, y.mva}, {x.rsrc, y.rsrc}, {x.xsrc, y.xsrc},
                          {x.tap, y.tap}}) {
        EXPECT_NEAR(p, q, 1e-9);
      }
    }
    const std::vector<Shunt> s1 = shunts();
    ASSERT_EQ(s1.size(), s0.size());
    EXPECT_EQ(s0[0].bus, s1[0].bus);
    EXPECT_EQ(s0[0].ctrl, s1[0].ctrl);
    EXPECT_EQ(s0[0].mode, s1[0].mode);
    EXPECT_NEAR(s0[0].vmax, s1[0].vmax, 1e-9);
    EXPECT_NEAR(s0[0].vmin, s1[0].vmin, 1e-9);
    EXPECT_NEAR(s0[0].binit, s1[0].binit, 1e-9);
    EXPECT_EQ(s0[0].nb, s1[0].nb);
    for (std::size_t k = 0; k < s0[0].b.size(); ++k) EXPECT_NEAR(s0[0].b[k], s1[0].b[k], 1e-9) << "block " << k;
    ASSERT_NO_FATAL_FAILURE(solve());
    for (int n = 1; n <= 5; ++n) {
      EXPECT_NEAR(BUS[bus(n)].UM, v0[static_cast<std::size_t>(n - 1)].first, 1e-8) << "bus " << n;
      EXPECT_NEAR(BUS[bus(n)].UA, v0[static_cast<std::size_t>(n - 1)].second, 1e-8) << "bus " << n;
    }
  }
}

// ------------------------------------------------------------ the public cases

// Fields of one raw record: separated by commas or blanks, quoted text kept
// whole, a slash ends the data; two commas in a row give an empty field.
std::vector<std::string> raw_fields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool in_quote = false, have = false, after_comma = true;
  for (char ch : line) {
    if (in_quote) {
      if (ch == '\'') {
        in_quote = false;
      } else {
        cur += ch;
      }
      continue;
    }
    if (ch == '\'') {
      in_quote = true;
      have = true;
      continue;
    }
    if (ch == '/') break;
    if (ch == ',' || ch == ' ' || ch == '\t') {
      if (have) {
        out.push_back(cur);
        cur.clear();
        have = false;
        after_comma = false;
      }
      if (ch == ',') {
        if (after_comma) out.push_back("");
        after_comma = true;
      }
      continue;
    }
    cur += ch;
    have = true;
  }
  if (have) out.push_back(cur);
  return out;
}

double num(const std::vector<std::string>& f, std::size_t k, double dflt) {
  return k < f.size() && !f[k].empty() ? std::stod(f[k]) : dflt;
}

// The AC network of a raw file of revision 29 or 30 read here: buses with
// their fixed shunts and the switched shunts at their initial susceptance,
// ZIP loads, lines, two- and three-winding transformers, and the units'
// set points and reactive limits.
struct RawCase {
  struct Load {
    double p, q, ip, iq, yp, yq;  // pu
  };
  struct Gen {
    double p = 0.0, q = 0.0, qmax = 0.0, qmin = 0.0, vs = 1.0;
    int reg = 0;
  };
  struct Switched {
    int bus, mode, remote;
    double vhi, vlo, binit, bmax, bmin;  // pu
  };
  std::vector<Switched> switched;
  std::map<int, int> type;   // bus -> IDE
  std::map<int, double> kv;  // bus -> base kV
  std::map<int, cplx> v0;    // bus -> voltage in the file
  std::map<int, cplx> shunt;
  std::map<int, std::vector<Load>> loads;
  std::map<int, Gen> gens;  // per bus, in-service units summed
  struct Port {
    int from, to;
    cplx ys, n, yf, yt;
  };
  std::vector<Port> ports;
  std::vector<std::vector<int>> stars;  // windings of each three-winding transformer
  std::vector<int> star_of;             // star point index per port, -1 none
};

// The program's floor on series impedance (the default minimum of 0.0001 pu):
// a smaller impedance is raised to it with its R : X kept, a zero one becomes
// -j0.0001.
cplx floored(cplx z) {
  const double zmin = 0.0001;
  if (std::abs(z) >= zmin) return z;
  if (std::abs(z) == 0.0) return cplx(0.0, -zmin);
  return z * (zmin / std::abs(z));
}

RawCase read_raw_ourselves(const fs::path& path) {
  const std::vector<std::string> lines = textcase::file_lines(path);
  RawCase c;
  const double s = num(raw_fields(lines[0]), 1, 100.0);
  std::size_t k = 3;
  auto section_end = [&](const std::vector<std::string>& f) { return f.empty() || f[0] == "0"; };
  for (; k < lines.size(); ++k) {  // buses
    const auto f = raw_fields(lines[k]);
    if (section_end(f)) break;
    const int n = std::stoi(f[0]);
    c.type[n] = static_cast<int>(num(f, 3, 1));
    c.kv[n] = num(f, 2, 0.0);
    c.v0[n] = std::polar(num(f, 8, 1.0), num(f, 9, 0.0) * kDeg);
    c.shunt[n] = cplx(num(f, 4, 0.0), num(f, 5, 0.0)) / s;
  }
  for (++k; k < lines.size(); ++k) {  // loads
    const auto f = raw_fields(lines[k]);
    if (section_end(f)) break;
    if (num(f, 2, 1) != 1) continue;
    c.loads[std::stoi(f[0])].push_back({num(f, 5, 0) / s, num(f, 6, 0) / s, num(f, 7, 0) / s, num(f, 8, 0) / s,
                                        num(f, 9, 0) / s, num(f, 10, 0) / s});
  }
  for (++k; k < lines.size(); ++k) {  // generators
    const auto f = raw_fields(lines[k]);
    if (section_end(f)) break;
    if (num(f, 14, 1) != 1) continue;
    RawCase::Gen& g = c.gens[std::stoi(f[0])];
    g.p += num(f, 2, 0) / s;
    g.q += num(f, 3, 0) / s;
    g.qmax += num(f, 4, 9999) / s;
    g.qmin += num(f, 5, -9999) / s;
    g.vs = num(f, 6, 1.0);
    g.reg = static_cast<int>(num(f, 7, 0));
  }
  for (++k; k < lines.size(); ++k) {  // lines
    const auto f = raw_fields(lines[k]);
    if (section_end(f)) break;
    if (num(f, 13, 1) != 1) continue;
    const double b = num(f, 5, 0.0);
    c.ports.push_back({std::stoi(f[0]), std::abs(std::stoi(f[1])), 1.0 / floored(cplx(num(f, 3, 0), num(f, 4, 0))), 1.0,
                       cplx(num(f, 9, 0), num(f, 10, 0) + b / 2.0), cplx(num(f, 11, 0), num(f, 12, 0) + b / 2.0)});
    c.star_of.push_back(-1);
  }
  int star = 99916;
  for (++k; k < lines.size(); ++k) {  // transformers
    const auto f1 = raw_fields(lines[k]);
    if (section_end(f1)) break;
    const int bus1 = std::stoi(f1[0]), bus2 = std::stoi(f1[1]), bus3 = std::stoi(f1[2]);
    const int cw = static_cast<int>(num(f1, 4, 1)), cz = static_cast<int>(num(f1, 5, 1)),
              cm = static_cast<int>(num(f1, 6, 1));
    const bool on = num(f1, 11, 1) == 1;  // any other status takes the whole transformer out here
    const auto f2 = raw_fields(lines[++k]);
    const int nw = bus3 == 0 ? 2 : 3;
    std::vector<std::vector<std::string>> w;
    for (int i = 0; i < nw; ++i) w.push_back(raw_fields(lines[++k]));
    const int buses[] = {bus1, bus2, bus3};
    std::vector<double> ratio(3, 1.0), angle(3, 0.0);
    for (int i = 0; i < nw; ++i) {
      const double base = c.kv.at(buses[i]);
      const double windv = num(w[static_cast<std::size_t>(i)], 0, cw == 1 ? 1.0 : base);
      ratio[static_cast<std::size_t>(i)] = cw == 1 ? windv : windv / base;
      angle[static_cast<std::size_t>(i)] = num(w[static_cast<std::size_t>(i)], 2, 0.0) * kDeg;
    }
    auto pair_z = [&](std::size_t at) {
      const double r = num(f2, at, 0.0), x = num(f2, at + 1, 0.0), sb = num(f2, at + 2, s);
      if (cz == 1) return cplx(r, x);
      if (cz == 2) return cplx(r, x) * (s / sb);
      const double rr = r * 1e-6 / sb;
      return cplx(rr, std::sqrt(x * x - rr * rr)) * (s / sb);
    };
    cplx ym(num(f1, 7, 0.0), num(f1, 8, 0.0));
    if (cm == 2) {
      const double g = ym.real() * 1e-6 / s, i0 = ym.imag() * num(f2, 2, s) / s;
      ym = cplx(g, -std::sqrt(std::max(0.0, i0 * i0 - g * g)));
    }
    if (nw == 2) {
      if (!on) continue;
      const cplx z = pair_z(0) * (ratio[1] * ratio[1]);
      c.ports.push_back({bus1, bus2, 1.0 / floored(z), std::polar(ratio[0] / ratio[1], angle[0]), 0.0, ym});
      c.star_of.push_back(-1);
      continue;
    }
    const int sp = star++;
    if (!on) continue;
    const cplx z12 = pair_z(0), z23 = pair_z(3), z31 = pair_z(6);
    const cplx z[] = {(z12 + z31 - z23) / 2.0, (z12 + z23 - z31) / 2.0, (z23 + z31 - z12) / 2.0};
    c.type[sp] = 1;
    c.shunt[sp] = 0.0;
    c.v0[sp] = std::polar(num(f2, 9, 1.0), num(f2, 10, 0.0) * kDeg);
    for (int i = 0; i < 3; ++i) {
      c.ports.push_back({buses[i], sp, 1.0 / floored(z[i]), std::polar(ratio[static_cast<std::size_t>(i)],
                                                              angle[static_cast<std::size_t>(i)]),
                         0.0, i == 0 ? ym : 0.0});
      c.star_of.push_back(sp);
    }
  }
  // Areas, two-terminal DC (3 lines a record), VSC DC (3 lines), switched shunts.
  for (++k; k < lines.size() && !section_end(raw_fields(lines[k])); ++k) {
  }
  for (++k; k < lines.size() && !section_end(raw_fields(lines[k])); k += 3) {
  }
  for (++k; k < lines.size() && !section_end(raw_fields(lines[k])); k += 3) {
  }
  for (++k; k < lines.size(); ++k) {
    const auto f = raw_fields(lines[k]);
    if (section_end(f)) break;
    // Revision 30: I, MODSW, VSWHI, VSWLO, SWREM, RMPCT, RMIDNT, BINIT, blocks.
    RawCase::Switched w{std::stoi(f[0]), static_cast<int>(num(f, 1, 0)), static_cast<int>(num(f, 4, 0)),
                        num(f, 2, 1.0), num(f, 3, 1.0), num(f, 7, 0.0) / s, 0.0, 0.0};
    for (std::size_t b = 8; b + 1 < f.size(); b += 2) {
      const double step = num(f, b, 0) * num(f, b + 1, 0) / s;
      (step > 0 ? w.bmax : w.bmin) += step;
    }
    c.switched.push_back(w);
  }
  return c;
}

// Our Newton for a whole case: ZIP loads at each bus, and buses whose
// voltage a unit elsewhere holds (regulated bus -> controller): the
// regulated bus keeps its reactive balance with its voltage known, the
// controller's voltage becomes an unknown without a reactive balance.
std::vector<cplx> solve_with_loads(const RefNet& r, const std::vector<RawCase::Load>& zip,
                                   const std::map<int, int>& controlled, const RawCase& raw,
                                   const std::map<int, double>& held) {
  const std::size_t n = r.buses.size();
  std::vector<double> vm(n), va(n, 0.0);
  std::vector<bool> v_known(n), q_eq(n);
  for (std::size_t k = 0; k < n; ++k) {
    const cplx start = raw.v0.at(r.buses[k].number);  // the file's voltages
    vm[k] = r.buses[k].type != 0 ? r.buses[k].v : std::abs(start);
    va[k] = std::arg(start);
    v_known[k] = r.buses[k].type != 0;
    q_eq[k] = r.buses[k].type == 0;
  }
  for (const auto& [reg, ctl] : controlled) {
    const auto kr = static_cast<std::size_t>(r.pos.at(reg)), kc = static_cast<std::size_t>(r.pos.at(ctl));
    v_known[kr] = true;
    vm[kr] = raw.gens.at(ctl).vs;
    v_known[kc] = false;
    q_eq[kc] = false;
  }
  for (const auto& [b, vset] : held) {
    const auto k = static_cast<std::size_t>(r.pos.at(b));
    v_known[k] = true;
    vm[k] = vset;
    q_eq[k] = false;
  }
  std::vector<std::pair<std::size_t, bool>> var, eq;
  for (std::size_t k = 0; k < n; ++k)
    if (r.buses[k].type != 3) var.push_back({k, false}), eq.push_back({k, false});
  for (std::size_t k = 0; k < n; ++k)
    if (!v_known[k]) var.push_back({k, true});
  for (std::size_t k = 0; k < n; ++k)
    if (q_eq[k]) eq.push_back({k, true});
  auto mismatch = [&](const std::vector<double>& m, const std::vector<double>& a) {
    std::vector<cplx> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = std::polar(m[k], a[k]);
    const std::vector<cplx> s = r.power(v);
    std::vector<double> f;
    for (const auto& [k, q] : eq) {
      const RawCase::Load& z = zip[k];
      const double w = m[k] * m[k];
      f.push_back(q ? s[k].imag() - (r.buses[k].q - z.q - z.iq * m[k] + z.yq * w)
                    : s[k].real() - (r.buses[k].p - z.p - z.ip * m[k] - z.yp * w));
    }
    return f;
  };
  for (int it = 0; it < 40; ++it) {
    std::vector<double> f = mismatch(vm, va);
    double worst = 0.0;
    for (double x : f) worst = std::max(worst, std::fabs(x));
    if (worst < 1e-11) break;
    const std::size_t m = var.size();
    std::vector<std::vector<double>> jac(m, std::vector<double>(m));
    for (std::size_t c = 0; c < m; ++c) {
      const double h = 1e-6;
      auto mp = vm, ap = va, mm = vm, am = va;
      (var[c].second ? mp : ap)[var[c].first] += h;
      (var[c].second ? mm : am)[var[c].first] -= h;
      const std::vector<double> fp = mismatch(mp, ap), fm = mismatch(mm, am);
      for (std::size_t q = 0; q < m; ++q) jac[q][c] = (fp[q] - fm[q]) / (2.0 * h);
    }
    for (std::size_t col = 0; col < m; ++col) {
      std::size_t p = col;
      for (std::size_t q = col + 1; q < m; ++q)
        if (std::fabs(jac[q][col]) > std::fabs(jac[p][col])) p = q;
      std::swap(jac[p], jac[col]);
      std::swap(f[p], f[col]);
      for (std::size_t q = col + 1; q < m; ++q) {
        const double g = jac[q][col] / jac[col][col];
        for (std::size_t k = col; k < m; ++k) jac[q][k] -= g * jac[col][k];
        f[q] -= g * f[col];
      }
    }
    for (std::size_t q = m; q-- > 0;) {
      for (std::size_t k = q + 1; k < m; ++k) f[q] -= jac[q][k] * f[k];
      f[q] /= jac[q][q];
    }
    for (std::size_t c = 0; c < m; ++c) (var[c].second ? vm : va)[var[c].first] -= f[c];
  }
  std::vector<cplx> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = std::polar(vm[k], va[k]);
  return v;
}

// The program's solution of a public case with the discrete controls
// blocked, against our Newton of the same file: units at a reactive limit
// (the program's choice, checked against the limits read here) hold that
// Mvar, the others their set voltage; the two-terminal DC converters draw
// what the program's DC solution gives (the links themselves were checked
// by hand before); VSC, multi-terminal DC and FACTS records are kept but not
// solved by the program and left out here too.
TEST_F(PsseEquipment, PublicCasesAgainstOurOwnNewton) {
  for (const char* name : {"psse_sample_r30.r30", "t_psse_case2.r29"}) {
    SCOPED_TRACE(name);
    SetUp();
    PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP = L_TRUE;
    PF_SETTINGS[PF_SET_NORMAL].BLOCK_SHIFT = L_TRUE;
    PF_SETTINGS[PF_SET_NORMAL].BLOCK_SHUNT = L_TRUE;
    // The nine-bus file's generator transformers shift by 150 degrees; the
    // default limits of +-60 would take them at 60 and the file's voltages
    // would be no start for that case.
    PRM_SHIFT_MIN = -180.0;
    PRM_SHIFT_MAX = 180.0;
    const fs::path file = fs::path(KELVORA_TEST_DATA) / name;
    const RawCase raw = read_raw_ourselves(file);
    ASSERT_NO_FATAL_FAILURE(open(file));
    ASSERT_NO_FATAL_FAILURE(solve());
    RefNet r;
    const double vmin_law = PF_SETTINGS[PF_SET_NORMAL].VCONST_P;
    // Buses the program keeps in service; the others must be cut off here too.
    std::vector<int> kept;
    for (const auto& [n, ide] : raw.type) {
      const int i = bus(n);
      ASSERT_GT(i, 0) << n;
      if (!IS_TRUE(BUS[i].STATUS)) continue;
      kept.push_back(n);
    }
    std::map<int, int> controlled;  // regulated bus -> controller
    for (int n : kept) {
      const int i = bus(n);
      int type = 0;
      double v = 1.0, p = 0.0, q = 0.0;
      const auto g = raw.gens.find(n);
      const int ide = raw.type.at(n);
      if (g != raw.gens.end() && ide == 1) {
        p = g->second.p;  // a unit at a load bus injects what the file gives it
        q = g->second.q;
      }
      if (g != raw.gens.end() && (ide == 2 || ide == 3)) {
        p = g->second.p;
        v = g->second.vs;
        type = ide;
        if (ide == 2) {
          const double qg = GEN[i].QG;
          if (std::fabs(qg - g->second.qmax) < 1e-9 || std::fabs(qg - g->second.qmin) < 1e-9) {
            type = 0;
            q = qg;
          } else if (g->second.reg != 0 && g->second.reg != n) {
            type = 0;  // its voltage follows from the regulated bus's
            controlled[g->second.reg] = n;
          }
        }
      }
      p -= BUS[i].PSCHED;
      q -= BUS[i].QSCHED;
      // Loads follow their constant-power, -current and -admittance parts
      // (below); the law's low-voltage branch is not met here.
      if (raw.loads.count(n) != 0) {
        ASSERT_GE(BUS[i].UM, vmin_law) << "bus " << n;
      }
      r.add_bus(n, type, v, p, q, raw.shunt.at(n));
    }
    r.form();
    // Switched shunts: with the shunt control blocked the discrete ones stay
    // at their initial susceptance; a continuous one still holds the middle
    // of its band, or sits at the end of its range the program found.
    std::map<int, double> held;
    for (const RawCase::Switched& w : raw.switched) {
      if (!r.pos.count(w.bus)) continue;
      const auto k = static_cast<std::size_t>(r.pos.at(w.bus));
      double b = w.binit;
      if (w.mode == 2) {
        ASSERT_TRUE(w.remote == 0 || w.remote == w.bus) << w.bus;
        const double solved = BUS[bus(w.bus)].BSHT;
        if (std::fabs(solved - w.bmax) < 1e-9 || std::fabs(solved - w.bmin) < 1e-9) {
          b = solved;
        } else {
          held[w.bus] = (w.vhi + w.vlo) / 2.0;
          b = 0.0;
        }
      }
      r.y[k][k] += cplx(0.0, b);
    }
    for (const RawCase::Port& pt : raw.ports) {
      if (!r.pos.count(pt.from) || !r.pos.count(pt.to)) {
        ADD_FAILURE() << "branch " << pt.from << "-" << pt.to << " touches a bus the program took out";
        continue;
      }
      r.add_two_port(pt.from, pt.to, pt.ys, pt.n, pt.yf, pt.yt);
    }
    // ZIP loads: solved with the voltage dependence in our own loop.
    std::vector<RawCase::Load> zip(r.buses.size(), RawCase::Load{0, 0, 0, 0, 0, 0});
    for (const auto& [n, list] : raw.loads) {
      if (!r.pos.count(n)) continue;
      RawCase::Load& z = zip[static_cast<std::size_t>(r.pos.at(n))];
      for (const RawCase::Load& x : list) {
        z.p += x.p, z.q += x.q, z.ip += x.ip, z.iq += x.iq, z.yp += x.yp, z.yq += x.yq;
      }
    }
    // Regulated buses: held at their controller's set voltage; their
    // controller takes no reactive equation.
    std::vector<cplx> v = solve_with_loads(r, zip, controlled, raw, held);
    // A continuous shunt holding its voltage: the susceptance that gives the
    // reactive output our solution needs there, within its range.
    {
      const std::vector<cplx> sv = r.power(v);
      for (const auto& [b, vset] : held) {
        const auto k = static_cast<std::size_t>(r.pos.at(b));
        const RawCase::Load& z = zip[k];
        const double w = std::norm(v[k]);
        const double q_out = (sv[k].imag() - (r.buses[k].q - z.q - z.iq * std::sqrt(w) + z.yq * w));
        EXPECT_NEAR(BUS[bus(b)].BSHT, q_out / w, 1e-7) << "shunt at " << b;
      }
    }
    double worst_v = 0.0, worst_a = 0.0;
    for (std::size_t k = 0; k < r.buses.size(); ++k) {
      const int i = bus(r.buses[k].number);
      worst_v = std::max(worst_v, std::fabs(BUS[i].UM - std::abs(v[k])));
      EXPECT_NEAR(BUS[i].UM, std::abs(v[k]), 1e-7) << "bus " << r.buses[k].number;
    }
    // Angles across every branch.
    for (const RawCase::Port& pt : raw.ports) {
      const auto kf = static_cast<std::size_t>(r.pos.at(pt.from)), kt = static_cast<std::size_t>(r.pos.at(pt.to));
      const double ours = std::arg(v[kf]) - std::arg(v[kt]);
      const double theirs = BUS[bus(pt.from)].UA - BUS[bus(pt.to)].UA;
      worst_a = std::max(worst_a, std::fabs(ours - theirs));
      EXPECT_NEAR(theirs, ours, 1e-7) << "branch " << pt.from << "-" << pt.to;
    }
    EXPECT_LT(worst_v, 1e-9);
    EXPECT_LT(worst_a, 1e-9);
  }
}

// A negative control code switches a winding's control off: the file's
// ratio and angle stay as given, whatever the band says. Control codes -1
// (taps) and -3 (phase shift) on a two-winding transformer and on a winding
// of a three-winding one.
TEST_F(PsseEquipment, WindingsWithTheirControlSwitchedOffKeepTheirRatioAndAngle) {
  const std::string off_tap = " 1.0125, 0.0, 0.0, 100.0,100.0,100.0, -1, 5, 1.1,0.9,1.02,1.00,33,0,0.0,0.0";
  const std::string off_shift = " 1.0, 0.0, 4.0, 100.0,100.0,100.0, -3, 0, 30.0,-30.0,30.0,20.0,33,0,0.0,0.0";
  const std::string on_tap = " 1.0125, 0.0, 0.0, 100.0,100.0,100.0, 1, 5, 1.1,0.9,1.02,1.00,33,0,0.0,0.0";
  struct Case {
    const char* what;
    std::vector<std::string> transformers;
    bool line23;
  } cases[] = {
      {"two windings",
       {"     4,     5,     0,'1 ',1,1,1, 0.0, 0.0,2,'T45         ',1,1,1.0", " 0.0, 0.08, 100.0", off_tap, " 1.0, 0.0",
        "     2,     3,     0,'1 ',1,1,1, 0.0, 0.0,2,'PS23        ',1,1,1.0", " 0.0, 0.10, 100.0", off_shift,
        " 1.0, 0.0"},
       false},
      {"three windings",
       {"     4,     5,     2,'1 ',1,1,1, 0.0, 0.0,2,'T452        ',1,1,1.0",
        " 0.0, 0.08, 100.0, 0.0, 0.50, 100.0, 0.0, 0.50, 100.0, 1.0, 0.0", off_tap, on_tap, off_shift},
       true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    SetUp();
    ControlCase c;
    c.transformers = t.transformers;
    if (!t.line23) c.line23.clear();
    const fs::path file = scratch("switched_off.r30");
    textcase::put_lines(file, c.lines());
    ASSERT_NO_FATAL_FAILURE(open(file));
    ASSERT_NO_FATAL_FAILURE(solve());
    int seen = 0;
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const BRANCH_REC& b = BRANCH[k];
      const int from = b.FROMBUS.main;
      if (b.KIND == BRANCH_KIND_LINE) continue;
      if (from == 4 || (from == 5 && b.WINDING == 0)) {
        SCOPED_TRACE("winding at 4");
        EXPECT_EQ(b.KIND, BRANCH_KIND_FIXED_TAP);
        EXPECT_NEAR(1.0 / b.TAP, 1.0125, 1e-12);
        ++seen;
      }
      if ((from == 2 && b.WINDING == 0) || (from == 2 && b.WINDING == 3)) {
        SCOPED_TRACE("winding at 2");
        EXPECT_EQ(b.KIND, BRANCH_KIND_FIXED_TAP);
        EXPECT_NEAR(b.DEF, -4.0 * kDeg, 1e-12);
        ++seen;
      }
    }
    EXPECT_EQ(seen, 2);
  }
}

// Impedances given on the winding base (code 2) are brought to the system
// base by the winding MVA base as given, of either sign; a base of 0, which
// the conversion would divide by, is taken as the system base.
TEST_F(PsseEquipment, WindingImpedanceTakesTheWindingBaseAsGiven) {
  for (const auto& [sb, used] : {std::pair{"-100.0", -100.0}, {"0.0", 100.0}, {"50.0", 50.0}}) {
    SCOPED_TRACE(sb);
    SetUp();
    ControlCase c;
    c.transformers = {"     4,     5,     0,'1 ',1,2,1, 0.0, 0.0,2,'T45         ',1,1,1.0",
                      std::string(" 0.01, 0.10, ") + sb,
                      " 1.0, 0.0, 0.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0", " 1.0, 0.0"};
    const fs::path file = scratch("winding_base.r30");
    textcase::put_lines(file, c.lines());
    ASSERT_NO_FATAL_FAILURE(open(file));
    // On the 230 and 115 kV buses' own voltages: z = (0.01 + j0.10) x 100 / base.
    const cplx y = 1.0 / (cplx(0.01, 0.10) * (100.0 / used));
    int seen = 0;
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const BRANCH_REC& b = BRANCH[k];
      if (b.FROMBUS.main != 4 || b.TOBUS.main != 5) continue;
      EXPECT_NEAR(b.G, y.real(), 1e-9);
      EXPECT_NEAR(b.B, y.imag(), 1e-9);
      ++seen;
    }
    EXPECT_EQ(seen, 1);
  }
}

// A three-winding transformer whose windings carry controls (winding 1 taps
// holding bus 5 from the far side, winding 2 fixed at 0.98, winding 3 a
// phase shifter): saved in the formats that can hold winding controls and
// read back, each winding keeps its kind, ratio, angle, limits and band.
TEST_F(PsseEquipment, ThreeWindingControlsSurviveTheWriters) {
  ControlCase c;
  c.transformers = {
      "     4,     5,     2,'1 ',1,1,1, 0.0, 0.0,2,'T452        ',1,1,1.0",
      " 0.0, 0.08, 100.0, 0.0, 0.50, 100.0, 0.0, 0.50, 100.0, 1.0, 0.0",
      " 1.0125, 0.0, 0.0, 100.0,110.0,120.0, 1, 5, 1.1,0.9,1.02,1.00,33,0,0.0,0.0",
      " 0.98, 0.0, 0.0, 100.0,100.0,100.0, 0, 0, 1.1,0.9,1.1,0.9,33,0,0.0,0.0",
      " 1.0, 0.0, 4.0, 100.0,100.0,100.0, 3, 0, 30.0,-20.0,30.0,20.0,33,0,0.0,0.0",
  };
  const fs::path file = scratch("three_controls.r30");
  textcase::put_lines(file, c.lines());
  struct Winding {
    int winding, kind, bc;
    double tap, def, tapmin, tapmax, defmin, defmax, vmin, vmax;
  };
  auto windings = [] {
    std::vector<Winding> v;
    // Windings by their buses: the binary file keeps no winding numbers.
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const BRANCH_REC& r = BRANCH[k];
      if (r.TOBUS.main != 99916) continue;
      const int winding = r.FROMBUS.main == 4 ? 1 : r.FROMBUS.main == 5 ? 2 : 3;
      v.push_back({winding, r.KIND, r.BC.main, r.TAP, r.DEF, r.TAPMIN, r.TAPMAX, r.DEFMIN, r.DEFMAX, r.VMIN, r.VMAX});
    }
    std::sort(v.begin(), v.end(), [](const Winding& x, const Winding& y) { return x.winding < y.winding; });
    return v;
  };
  ASSERT_NO_FATAL_FAILURE(open(file));
  const std::vector<Winding> w0 = windings();
  ASSERT_EQ(w0.size(), 3u);
  EXPECT_EQ(w0[0].kind, BRANCH_KIND_TAP_CHANGER);
  EXPECT_EQ(w0[1].kind, BRANCH_KIND_FIXED_TAP);
  EXPECT_EQ(w0[2].kind, BRANCH_KIND_PHASE_SHIFTER);
  for (const char* ext : {"r30", "r29", "sav"}) {
    SCOPED_TRACE(std::string("saved as .") + ext);
    SetUp();
    ASSERT_NO_FATAL_FAILURE(open(file));
    const fs::path out = scratch(std::string("three_controls_saved.") + ext);
    int status = 0;
    CASE_FILE_SAVE(status, out.string());
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(open(out));
    const std::vector<Winding> w1 = windings();
    ASSERT_EQ(w1.size(), w0.size());
    for (std::size_t k = 0; k < w0.size(); ++k) {
      const Winding &x = w0[k], &y = w1[k];
      SCOPED_TRACE("winding " + std::to_string(x.winding));
      EXPECT_EQ(x.kind, y.kind);
      EXPECT_EQ(x.bc, y.bc);
      EXPECT_NEAR(x.tap, y.tap, 1e-9);
      EXPECT_NEAR(x.def, y.def, 1e-9);
      if (x.kind == BRANCH_KIND_TAP_CHANGER) {
        EXPECT_NEAR(x.tapmin, y.tapmin, 1e-9);
        EXPECT_NEAR(x.tapmax, y.tapmax, 1e-9);
      }
      if (x.kind == BRANCH_KIND_PHASE_SHIFTER) {
        EXPECT_NEAR(x.defmin, y.defmin, 1e-9);
        EXPECT_NEAR(x.defmax, y.defmax, 1e-9);
      }
      if (x.kind != BRANCH_KIND_FIXED_TAP) {
        EXPECT_NEAR(x.vmin, y.vmin, 1e-9);
        EXPECT_NEAR(x.vmax, y.vmax, 1e-9);
      }
    }
  }
}
// The current each bus sends into the network of the raw file (its fixed
// shunt and its branches) at the voltages v.
std::map<int, cplx> network_currents(const RawCase& raw, const std::map<int, cplx>& v) {
  std::map<int, cplx> cur;
  for (const auto& [n, x] : v) cur[n] = raw.shunt.at(n) * x;
  for (const RawCase::Port& pt : raw.ports) {
    const auto f = v.find(pt.from), t = v.find(pt.to);
    if (f == v.end() || t == v.end()) continue;
    const cplx vf = f->second, vt = t->second;
    cur[pt.from] += (pt.ys + pt.yf) / std::norm(pt.n) * vf - pt.ys / std::conj(pt.n) * vt;
    cur[pt.to] += (pt.ys + pt.yt) * vt - pt.ys / pt.n * vf;
  }
  return cur;
}

// Subtracts the draw of bus n's ZIP loads at voltage magnitude m from p, q.
void load_draw(const RawCase& raw, int n, double m, double& p, double& q) {
  const auto l = raw.loads.find(n);
  if (l == raw.loads.end()) return;
  for (const auto& z : l->second) {
    p -= z.p + z.ip * m + z.yp * m * m;
    q -= z.q + z.iq * m - z.yq * m * m;
  }
}

// ACTIVSg10k as a raw file (9,726 lines, 2,980 transformers with taps and
// shifts): too large for our dense Newton, so the program's solution is put
// into our own network equations instead. Every bus's balance is met to
// 1e-8 pu and every generator bus holds its set voltage.
TEST_F(PsseEquipment, TenThousandBusCaseMeetsOurOwnEquations) {
  PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP = L_TRUE;
  PF_SETTINGS[PF_SET_NORMAL].BLOCK_SHIFT = L_TRUE;
  PF_SETTINGS[PF_SET_NORMAL].BLOCK_SHUNT = L_TRUE;
  const fs::path file = fs::path(KELVORA_TEST_DATA) / "ACTIVSg10k.r30";
  const RawCase raw = read_raw_ourselves(file);
  ASSERT_NO_FATAL_FAILURE(open(file));
  ASSERT_NO_FATAL_FAILURE(solve());
  std::map<int, cplx> v;
  for (const auto& [n, ide] : raw.type) {
    const int i = bus(n);
    ASSERT_GT(i, 0) << n;
    if (!IS_TRUE(BUS[i].STATUS)) continue;
    v[n] = std::polar(BUS[i].UM, BUS[i].UA);
  }
  const std::map<int, cplx> cur = network_currents(raw, v);
  double worst_p = 0.0, worst_q = 0.0, worst_v = 0.0;
  int wp = 0, wq = 0, pv = 0;
  for (const auto& [n, x] : v) {
    const cplx inj = x * std::conj(cur.at(n));
    double p = 0.0, q = 0.0;
    load_draw(raw, n, std::abs(x), p, q);
    const int ide = raw.type.at(n);
    const auto g = raw.gens.find(n);
    bool qfree = false;
    if (ide == 3) continue;  // the swing balances the rest
    if (g != raw.gens.end() && ide == 2) {
      // A unit on a reactive limit holds that Mvar, the others their voltage.
      p += g->second.p;
      const double qg = GEN[bus(n)].QG;
      if (std::fabs(qg - g->second.qmax) < 1e-9 || std::fabs(qg - g->second.qmin) < 1e-9) {
        q += qg;
      } else {
        qfree = true;
        ++pv;
        worst_v = std::max(worst_v, std::fabs(std::abs(x) - g->second.vs));
      }
    } else if (g != raw.gens.end()) {
      p += g->second.p;
      q += g->second.q;
    }
    p -= BUS[bus(n)].PSCHED;
    q -= BUS[bus(n)].QSCHED;
    if (std::fabs(inj.real() - p) > worst_p) {
      worst_p = std::fabs(inj.real() - p);
      wp = n;
    }
    if (!qfree && std::fabs(inj.imag() - q) > worst_q) {
      worst_q = std::fabs(inj.imag() - q);
      wq = n;
    }
  }
  EXPECT_EQ(v.size(), 10000u);
  EXPECT_GT(pv, 1000);
  EXPECT_LT(worst_p, 1e-8) << "bus " << wp;
  EXPECT_LT(worst_q, 1e-8) << "bus " << wq;
  EXPECT_LT(worst_v, 1e-10);
}

// ACTIVSg10k with its published reactive ranges, solved with the limits from
// the file's own voltages: the published point, which already holds hundreds
// of units at a limit with their voltage off its set value. Those voltages
// are first put at their set values, which makes a point far from any
// solution, whose reactive outputs switch over five hundred units onto limits
// at once and lead to a collapsed point (a bus at 0.07 pu), which the solve
// must not take for the solution: it starts again with the limits held until
// a first solution. Solved with
// the taps, shifts and shunts held and as a plain solve with every control:
// converged; every bus between 0.8 and 1.2 pu; every unit either holds its
// set voltage with its reactive output inside its range or sits at a limit
// with its voltage on the side that limit explains. With the controls held,
// also every bus's balance by our own equations to 1e-8 pu, and the reactive
// output those equations give each unit holding its voltage inside its range.
// Then once more from that solution: converged, at the same voltages (to
// the 0.0001 pu by which a unit just at a limit may go either way). And with
// the units' reactive outputs lost from the point (nothing then says which
// units a limit holds): the same way to the same point.
TEST_F(PsseEquipment, PublishedReactiveRangesSolveFromTheFilesOwnVoltages) {
  const fs::path file = fs::path(KELVORA_TEST_DATA) / "ACTIVSg10k_qlim.r30";
  const RawCase raw = read_raw_ourselves(file);
  struct Start {
    bool held;          // taps, shifts and shunts held
    bool outputs_lost;  // the units' reactive outputs at the middle of their ranges
  };
  std::map<int, cplx> reference;  // the first solution with the controls held
  for (const Start c : {Start{true, false}, Start{false, false}, Start{true, true}}) {
    SCOPED_TRACE(c.held ? "taps, shifts and shunts held" : "every control");
    SCOPED_TRACE(c.outputs_lost ? "reactive outputs lost" : "the file's reactive outputs");
    const bool held = c.held;
    SetUp();
    PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP = TO_LOGICAL(held);
    PF_SETTINGS[PF_SET_NORMAL].BLOCK_SHIFT = TO_LOGICAL(held);
    PF_SETTINGS[PF_SET_NORMAL].BLOCK_SHUNT = TO_LOGICAL(held);
    ASSERT_NO_FATAL_FAILURE(open(file));
    if (c.outputs_lost) {
      for (int i = 1; i <= BUS_COUNT(); ++i) GEN[i].QG = 0.5 * (GEN[i].QMAX + GEN[i].QMIN);
    }
    std::map<int, cplx> first;
    for (const int run : {1, 2}) {
      if (run == 2 && c.outputs_lost) break;
      SCOPED_TRACE(run == 1 ? "from the file's voltages" : "again from the solution");
      int status = 0;
      PRM_MISMATCH_TOL = held ? 1e-10 : 0.001;
      PF_RUN_AND_REPORT(status);
      ASSERT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
      std::map<int, cplx> v;
      double vmin = HUGE_VAL, vmax = 0.0;
      int nmin = 0, nmax = 0;
      for (const auto& [n, ide] : raw.type) {
        const int i = bus(n);
        ASSERT_GT(i, 0) << n;
        if (!IS_TRUE(BUS[i].STATUS)) continue;
        v[n] = std::polar(BUS[i].UM, BUS[i].UA);
        if (BUS[i].UM < vmin) vmin = BUS[i].UM, nmin = n;
        if (BUS[i].UM > vmax) vmax = BUS[i].UM, nmax = n;
      }
      EXPECT_GT(vmin, 0.8) << "bus " << nmin;
      EXPECT_LT(vmax, 1.2) << "bus " << nmax;
      const std::map<int, cplx> cur = network_currents(raw, v);
      double worst_p = 0.0, worst_q = 0.0;
      int wp = 0, wq = 0, at_limit = 0, holding = 0;
      for (const auto& [n, x] : v) {
        const int ide = raw.type.at(n);
        if (ide == 3) continue;  // the swing balances the rest
        const int i = bus(n);
        const cplx inj = x * std::conj(cur.at(n));
        double p = -BUS[i].PSCHED, q = -BUS[i].QSCHED;
        load_draw(raw, n, std::abs(x), p, q);
        const auto g = raw.gens.find(n);
        bool qfree = false;
        if (g != raw.gens.end() && ide == 2) {
          const RawCase::Gen& u = g->second;
          p += u.p;
          const double qg = GEN[i].QG, vm = std::abs(x);
          const bool upper = std::fabs(qg - u.qmax) < 1e-9, lower = !upper && std::fabs(qg - u.qmin) < 1e-9;
          if (upper || lower) {
            // Held at a limit: below its set voltage at its upper limit,
            // above it at its lower (units of too narrow a range to control
            // anything stay at a limit on either side).
            ++at_limit;
            q += qg;
            if (u.qmax - u.qmin > 0.002) {
              if (upper) EXPECT_LT(vm, u.vs + 1e-4) << "bus " << n << " at its upper limit";
              if (lower) EXPECT_GT(vm, u.vs - 1e-4) << "bus " << n << " at its lower limit";
            }
          } else {
            ++holding;
            qfree = true;
            EXPECT_NEAR(vm, u.vs, 1e-10) << "bus " << n;
            EXPECT_GT(qg, u.qmin - 1e-4) << "bus " << n;
            EXPECT_LT(qg, u.qmax + 1e-4) << "bus " << n;
            if (held) {
              // The unit's output by our equations: what the bus sends into
              // the network beyond its loads and schedules.
              const double ours = inj.imag() - q;
              EXPECT_GT(ours, u.qmin - 1e-4) << "bus " << n;
              EXPECT_LT(ours, u.qmax + 1e-4) << "bus " << n;
            }
          }
        } else if (g != raw.gens.end()) {
          p += g->second.p;
          q += g->second.q;
        }
        if (std::fabs(inj.real() - p) > worst_p) worst_p = std::fabs(inj.real() - p), wp = n;
        if (!qfree && std::fabs(inj.imag() - q) > worst_q) worst_q = std::fabs(inj.imag() - q), wq = n;
      }
      EXPECT_GT(at_limit, 200);
      EXPECT_GT(holding, 200);
      if (held) {
        EXPECT_LT(worst_p, 1e-8) << "bus " << wp;
        EXPECT_LT(worst_q, 1e-8) << "bus " << wq;
      }
      const auto moved_from = [&](const std::map<int, cplx>& other) {
        double moved = 0.0;
        for (const auto& [n, x] : v) moved = std::max(moved, std::abs(x - other.at(n)));
        return moved;
      };
      if (c.outputs_lost) {
        EXPECT_LT(moved_from(reference), 1e-4);
      } else if (run == 1) {
        first = v;
        if (held) reference = v;
      } else {
        EXPECT_LT(moved_from(first), 1e-4);
      }
    }
  }
}

}  // namespace
}  // namespace kelvora
