// Between the contingencies of a held run the base case's operating point is
// put back from the run's own lists of what a contingency may have changed
// (some branch records, the generators' limit totals of some buses). After
// each kind of change a contingency makes (branch events, tap changers and
// phase shifters under control, reactive limits, a generator trip with its
// output handed to others, load and shunt changes, buses cut off in an
// island) the restored tables must equal, field by field and bit for bit, a
// whole copy of the tables taken when the run began, which knows nothing of
// those lists.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/rmtctrl.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/op_copy.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

struct Variant {
  const char* name;
  const char* file;
  bool taps;  // tap changers and phase shifters under control
};

const Variant kVariants[] = {
    {"ieee300_taps_limits", "ieee300cdf.iee", true},
    {"ieee118_limits", "ieee118cdf.iee", false},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// What the contingencies changed before their restores, by kind of writer.
struct Seen {
  int event_branches = 0, taps = 0, shifts = 0, gen_totals = 0, bus_statuses = 0, bus_codes = 0, loads = 0, shunts = 0;
};

void note_changes(const OperatingPointCopy& base, Seen& seen) {
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& r = BRANCH[b];
    const BRANCH_REC& o = base.branch[b];
    if (r.BRKF != o.BRKF || r.BRKT != o.BRKT) ++seen.event_branches;
    if (r.KIND == BRANCH_KIND_TAP_CHANGER && !same(r.TAP, o.TAP)) ++seen.taps;
    if (r.KIND == BRANCH_KIND_PHASE_SHIFTER && !same(r.DEF, o.DEF)) ++seen.shifts;
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!same(GEN[i].QMAX, base.gen[i].QMAX) || !same(GEN[i].PMAX, base.gen[i].PMAX)) ++seen.gen_totals;
    if (BUS[i].STATUS != base.bus[i].STATUS) ++seen.bus_statuses;
    if (BUS[i].TIPO != base.bus[i].TIPO) ++seen.bus_codes;
    if (!same(LOAD[i].PC, base.load[i].PC)) ++seen.loads;
    if (!same(BUS[i].BS, base.bus[i].BS) || !same(BUS[i].BSHT, base.bus[i].BSHT)) ++seen.shunts;
  }
}

void scramble_gen_chains() {
  for (int i = 1; i <= BUS_COUNT(); ++i) GEN[i].LIST = 0;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) GENUNIT[u].NEXT = u % GENUNIT_COUNT + 1;
}

// The operating point's fields of every table against the copy; the first
// difference of each table is reported.
// The whole tables of the point, as the run began.
struct BaseTables {
  OperatingPointCopy point;
  Table<LOADUNIT_REC> load_units;
  bool take() { return point.take() && load_units.copy_from(LOADUNIT); }
};

void expect_base_point(const BaseTables& tables, int k) {
  const OperatingPointCopy& base = tables.point;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& a = BUS[i];
    const BusRecord& o = base.bus[i];
    const bool ok = same(a.UM, o.UM) && same(a.UA, o.UA) && same(a.U2, o.U2) && same(a.BSHT, o.BSHT) &&
                    same(a.BS, o.BS) && same(a.BC, o.BC) && same(a.GS, o.GS) && same(a.GC, o.GC) && a.SS == o.SS &&
                    a.TIPO == o.TIPO && a.TB == o.TB && a.CNTRB == o.CNTRB && a.TAPCNTRL == o.TAPCNTRL &&
                    a.STATUS == o.STATUS;
    ASSERT_TRUE(ok) << "after contingency " << k << ": bus " << i;
    const GEN_REC& g = GEN[i];
    const GEN_REC& h = base.gen[i];
    ASSERT_TRUE(same(g.PG, h.PG) && same(g.QG, h.QG) && same(g.KPG, h.KPG) && same(g.QMAX, h.QMAX) &&
                same(g.QMIN, h.QMIN) && same(g.PMAX, h.PMAX) && same(g.PMIN, h.PMIN) && g.LIST == h.LIST)
        << "after contingency " << k << ": generation of bus " << i;
    const LOAD_REC& l = LOAD[i];
    const LOAD_REC& m = base.load[i];
    ASSERT_TRUE(same(l.PC, m.PC) && same(l.QC, m.QC) && same(l.KPC, m.KPC) && same(l.KQC, m.KQC) &&
                same(l.PEQ, m.PEQ) && same(l.QEQ, m.QEQ) && same(l.BEQ, m.BEQ) && l.LIST == m.LIST)
        << "after contingency " << k << ": load of bus " << i;
  }
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    const GENUNIT_REC& a = GENUNIT[u];
    const GENUNIT_REC& o = base.units[u];
    ASSERT_TRUE(same(a.PGEN, o.PGEN) && same(a.QGEN, o.QGEN) && a.STAT == o.STAT && a.NEXT == o.NEXT)
        << "after contingency " << k << ": generating unit " << u;
  }
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    const LOADUNIT_REC& o = tables.load_units[u];
    ASSERT_TRUE(same(LOADUNIT[u].PL, o.PL) && same(LOADUNIT[u].QL, o.QL) && LOADUNIT[u].STATUS == o.STATUS)
        << "after contingency " << k << ": load unit " << u;
  }
  for (int d = 1; d <= SHUNT_COUNT; ++d) {
    ASSERT_TRUE(same(SHUNT[d].BO, base.shunt[d].BO) && SHUNT[d].DISCR == base.shunt[d].DISCR &&
                SHUNT[d].STATUS == base.shunt[d].STATUS)
        << "after contingency " << k << ": shunt device " << d;
  }
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) {
    ASSERT_EQ(RMTGENCNTRL[e].ENGAGED, base.rmtgen[e].ENGAGED) << "after contingency " << k << ": remote entry " << e;
  }
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& a = BRANCH[b];
    const BRANCH_REC& o = base.branch[b];
    const bool ok = a.TIPO == o.TIPO && same(a.TAP, o.TAP) && same(a.DEF, o.DEF) && a.BRKF == o.BRKF &&
                    a.BRKT == o.BRKT && a.ACTIVE == o.ACTIVE && a.CHGMODE == o.CHGMODE && a.SHTFST == o.SHTFST &&
                    a.SHTTST == o.SHTTST;
    ASSERT_TRUE(ok) << "after contingency " << k << ": branch " << b;
  }
}

class HeldRunRestore : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    const Variant& v = GetParam();
    std::string file;
    ASSERT_TRUE(open_sample_case(v.file, "held_restore_", file));
    hold_controls_in_both_sets();
    for (int set : {PF_SET_NORMAL, PF_SET_CONTINGENCY}) {
      PF_SETTINGS[set].ITER_GEN_QLIM = 0;
      // An island without generation is switched off.
      PF_SETTINGS[set].AUTO_SWING = L_TRUE;
      if (v.taps) {
        PF_SETTINGS[set].BLOCK_TAP = PF_SETTINGS[set].BLOCK_SHIFT = L_FALSE;
        PF_SETTINGS[set].DISCRETE_TAP = L_FALSE;
      }
    }
    // A line open in the base case, for a contingency that closes it: one
    // of parallel circuits, so that the base network stays whole.
    for (int b = BRANCH_COUNT; b >= 1 && closed_later_ == 0; --b) {
      if (BRANCH[b].KIND != BRANCH_KIND_LINE) continue;
      for (int o = 1; o <= BRANCH_COUNT; ++o) {
        if (o != b && BRANCH[o].FROMBUS == BRANCH[b].FROMBUS && BRANCH[o].TOBUS == BRANCH[b].TOBUS) closed_later_ = b;
      }
    }
    ASSERT_GT(closed_later_, 0);
    BRANCH_OPEN(closed_later_);
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    const GenAndLoadBuses buses = first_gen_and_load_buses();
    ASSERT_NE(buses.pv.main, 0);
    ASSERT_NE(buses.load.main, 0);
    int cut = 0;
    for (int i = BUS_COUNT(); i >= 1 && cut == 0; --i) {
      if (BUS[i].TB != 2 && BUS[i].TB != 3) cut = i;
    }
    ASSERT_GT(cut, 0);
    PFCTG_RESET_COUNT();
    const auto add = [&](const std::string& name, int type, const EXTNUM& bus1, const EXTNUM& bus2,
                         const FText<2>& id, double val1, double val2) {
      const int k = PFCTG_APPEND(name, s);
      PFEVT_INSERT(k, L_TRUE, type, bus1, bus2, id, val1, val2, s);
      EXPECT_EQ(s, 0) << name;
    };
    const BRANCH_REC& closed = BRANCH[closed_later_];
    add("CLOSE", PFEVT_T_BRANCHIN, closed.FROMBUS, closed.TOBUS, closed.CKT, 0.0, 0.0);
    // The trip's output handed to the area's other generators.
    add("TRIP", PFEVT_T_GENOFF, buses.pv, EXTNUM{}, FText<2>(), 1.0, 0.0);
    add("LOAD", PFEVT_T_LOAD, buses.load, EXTNUM{}, FText<2>(), 40.0, 15.0);
    add("LOADOFF", PFEVT_T_LOADOFF, buses.load, EXTNUM{}, FText<2>(), 1.0, 0.0);
    add("SHUNT", PFEVT_T_SHUNT, buses.load, EXTNUM{}, FText<2>(), 0.0, 30.0);
    const int k = PFCTG_APPEND("CUT", s);
    for (int e = 1; e <= BRANCH_COUNT; ++e) {
      if (BRANCH[e].FROMBUS != BUS[cut].NUM && BRANCH[e].TOBUS != BUS[cut].NUM) continue;
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[e].FROMBUS, BRANCH[e].TOBUS, BRANCH[e].CKT, 0.0, 0.0, s);
      ASSERT_EQ(s, 0);
    }
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      if (b == closed_later_) continue;
      add("OUT" + std::to_string(b), PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0);
    }
  }
  void TearDown() override {
    int s = 0;
    PFCTG_HELD_RUN_END();
    PFJ_FREE(s, L_TRUE);
  }
  int closed_later_ = 0;
};

TEST_P(HeldRunRestore, EveryRestoreGivesBackTheWholeBaseCasePoint) {
  const QuietMessages quiet;
  PFCTG_HELD_RUN_BEGIN(2);
  BaseTables base;
  ASSERT_TRUE(base.take());
  Seen seen;
  int solved = 0;
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    int status = 0, branch = 0, bus = 0;
    double loading = 0.0, margin = 0.0;
    PFCTG_HELD_RUN_ONE(status, loading, branch, margin, bus, k, false);
    ASSERT_FALSE(MSG_IS_SEVERE(status)) << k;
    ASSERT_TRUE(PFCTG_HELD_RUN_OPEN(2));
    if (status == 0) ++solved;
    note_changes(base.point, seen);
    // The generators' chains, which no contingency relinks, left as a
    // relink would leave none: the restore gives the base case's back.
    if (k % 3 == 0) scramble_gen_chains();
    PFCTG_BASE_RESTORE(2, true);
    expect_base_point(base, k);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(solved, PFCTG_COUNT() / 2);
  // Every kind of writer had something to put back.
  // Every contingency but the four of generation, load and shunt events
  // switches a branch.
  EXPECT_GE(seen.event_branches, PFCTG_COUNT() - 4);
  EXPECT_GT(seen.gen_totals, 0);
  EXPECT_GT(seen.bus_statuses, 0);
  EXPECT_GT(seen.bus_codes, 0);
  EXPECT_GT(seen.loads, 0);
  EXPECT_GT(seen.shunts, 0);
  if (GetParam().taps) {
    EXPECT_GT(seen.taps, 0);
    EXPECT_GT(seen.shifts, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(PublicCases, HeldRunRestore, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvora::filestest
