// The security-region methods VSA2 and DSA2 on the master and their result
// words on the slaves: one design, two sets of records.

#include "services/secreg_methods.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_curves.h"
#include "assessment/secreg/secreg_edges.h"
#include "assessment/secreg/secreg_merge.h"
#include "assessment/secreg/secreg_report.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/events/tdsctg.h"
#include "files/file_kinds.h"
#include "platform/rt/rt.h"
#include "reports/report_buffer.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/cpf_tasks.h"
#include "services/dsa_methods.h"
#include "steady/cpf_group.h"
#include "steady/cpf_secreg.h"
#include "steady/pfctg.h"

namespace kelvora {

namespace {

constexpr int kUdtColumnsSent = 200;
constexpr int kUdtFirstSlot = 31;

bool is_static(const SECREG_METHOD& m) { return m.KIND == SecregKind::STATIC; }

int reread_definitions() {
  const int st = DSA_REREAD_KIND("DEF");
  if (MSG_IS_SEVERE(st)) return st;
  return st != 0 ? 2 : 0;
}

void start(SECREG_METHOD& m, int& r) {
  r = 0;
  m.OPFAIL = L_FALSE;
  // What the request set holds for its run, whatever the case read again
  // for it stored.
  if (const int asked = DSA_RUN_DIRECTIONS.load(); asked > 0) SECREG_SET_NDIRECTIONS(asked);
  if (is_static(m)) {
    const int st = DSA_REREAD_KIND("CTG");
    // A list that does not read clean (invalid events come back as their
    // count) is not run: the user mends the file first.
    if (st != 0) {
      r = MSG_IS_SEVERE(st) ? st : 5;
      return;
    }
    m.NCTG = PFCTG_COUNT();
  } else {
    m.NCTG = 0;
    int st = DSA_REREAD_KIND("DYN");
    if (MSG_IS_SEVERE(st)) {
      r = st;
      return;
    }
    // Dynamic data or events that do not read clean are not run: every
    // slave would start from data the user has been warned about.
    if (st != 0 || !FILE_KIND_LOADED("DYN")) {
      r = 5;
      return;
    }
    st = DSA_REREAD_KIND("EVT");
    if (MSG_IS_SEVERE(st)) {
      r = st;
      return;
    }
    if (st != 0) {
      r = 4;
      return;
    }
    m.NCTG = TDSCTG_COUNT();
  }
  if (m.NCTG == 0) {
    r = 1;
    return;
  }
  const int def = reread_definitions();
  if (def != 0) {
    r = def;
    return;
  }
  if (!GROUP_ANY_MEMBERS()) {
    DSA_LOG_MESSAGE("Error(DSA): The transfer groups have no members: no security region can be searched");
    r = 2;
    return;
  }
  int st = 0;
  SECREG_BUILD_DIRECTIONS(st);
  if (MSG_IS_SEVERE(st)) {
    r = st;
    return;
  }
  SREG_CURVES_INIT(NETWORK_FILE_BASENAME());
  SECREG_REPORT_OPEN();
  SECREG_REPORT_HEAD(0, is_static(m) ? 15 : 8);
  if (DSA_REPORT_HOOKS.select_root) DSA_REPORT_HOOKS.select_root(repgroup::SECURITY_REGION);
  if (!DSA_SAVE_CASE_FOR_SLAVES() || (!is_static(m) && !DSA_PLACE_DYNAMIC_DATA())) {
    r = 6;
    return;
  }
  m.OPPG1 = GROUP_GET_GEN_P(1);
  m.OPPG2 = GROUP_GET_GEN_P(2);
  m.OPPG3 = GROUP_GET_GEN_P(3);
  m.VSOPOK = m.TLOPOK = m.VVOPOK = L_TRUE;
  MSG_LINE("Base Case Operating Point:");
  const double op[] = {m.OPPG1, m.OPPG2, m.OPPG3};
  for (int g = 1; g <= 3; ++g) {
    MSG_LINE(rt::FMT("(10X,'Group(',I1,') ',A10,': Pg =',F11.3,' MW')",
                     {g, std::string(GROUP_GET_NAME(g).view()), op[g - 1]}));
  }
  MSG_BLANK_LINE();
  is_static(m) ? VSA2_BUILD_TASKS(r) : DSA2_BUILD_TASKS(r);
}

void build_tasks(SECREG_METHOD& m, int& r) {
  r = 0;
  const bool stat = is_static(m);
  m.NCTG = stat ? PFCTG_COUNT() : TDSCTG_COUNT();
  const int ndir = SECREG_GET_NDIRECTIONS();
  const int q = ndir / 4;
  const long cap = static_cast<long>(std::max(ndir, 0)) * std::max(m.NCTG, 0);
  int st = 0;
  TASKLIST_ALLOC(static_cast<int>(std::min<long>(cap, 1L << 30)), st);
  if (st != 0) {
    r = 4;
    return;
  }
  SECREG_EDGES_INIT(m, st);
  if (st != 0) {
    r = 4;
    return;
  }
  if (ndir >= 4 && ndir % 4 != 0) {
    // The directions go in four quadrants of equal size: the rest gets no task.
    DSA_LOG_MESSAGE(rt::FMT("('Warning(DSA): ',I4,' search directions do not split into four quadrants; directions ',"
                            "I4,' to ',I4,' get no task')",
                            {ndir, 4 * q + 1, ndir}));
  }
  int n = 0;
  for (int v = 1; v <= q; ++v) {
    for (int j = 1; j <= 4; ++j) {
      const int d = (j - 1) * q + v;
      for (int c = 1; c <= m.NCTG; ++c) {
        if (stat ? !PFCTG_IS_SELECTED(c) : !TDSCTG_IS_ACTIVE(c)) continue;
        TASK_RECORD& t = TASKLIST[static_cast<std::size_t>(++n)];
        t.TYPE = stat ? TASK_CPF_SAVED : TASK_CPF_TDS;
        t.CTG = c;
        t.PROCESS = 0;
        t.STATE = TASK_PENDING;
        t.REAL = 0.0f;
        t.LPARAM[0] = L_TRUE;
        t.LPARAM[1] = L_FALSE;
        t.IPARAM[0] = d;
      }
    }
  }
  TASK_COUNT = n;
  DSA_LAST_RUN.tasks = n;
  if (n == 0) r = 3;
  for (int d = 1; d <= m.directions(); ++d) {
    REP_RECORD& rec = m.rep(d);
    UDT_RECORD_CASE(UDT_KIND_RECEIVED, rec.UDTROW, false, rec.CASENAME);
  }
}

bool direction_done(SECREG_METHOD& m, int t) {
  if (!TASK_INDEX_VALID(t)) return false;
  const int d = TASKLIST[static_cast<std::size_t>(t)].IPARAM[0];
  if (d < 1 || d > m.directions()) return false;
  bool done = true;
  for (int j = 1; j <= TASK_COUNT; ++j) {
    const TASK_RECORD& r = TASKLIST[static_cast<std::size_t>(j)];
    // A task that failed brings nothing more either.
    if (r.IPARAM[0] == d && r.STATE != TASK_FINISHED && r.STATE != TASK_FAILED) done = false;
  }
  m.VSEDGE(1, d).DONE = TO_LOGICAL(done);
  return done;
}

void record_direction(SECREG_METHOD& m, int t) {
  if (!TASK_INDEX_VALID(t)) return;
  int d = TASKLIST[static_cast<std::size_t>(t)].IPARAM[0];
  if (d < 1 || d > m.directions()) return;
  EDGE_RECORD& in = m.VSEDGE(1, d);
  EDGE_RECORD& out = m.VSEDGE(2, d);
  if (out.DIST - in.DIST < SECREG_DIST_TOL) in.VALID = out.VALID = L_FALSE;
  if (IS_TRUE(in.VALID) && IS_TRUE(out.VALID)) {
    const int first = INTDAT[16], last = INTDAT[17];
    if (first > 0) {
      int ntab = 0, ncol = 0, tcap = 0, ccap = 0;
      UDT_GET_COUNTS(ntab, ncol, tcap, ccap);
      // The slave's columns as it numbered them, as far as both hold them.
      const int upto = std::min({last, REALDAT_SIZE, first + ncol - 1});
      int col = 0;
      for (int i = first; i <= upto; ++i) {
        ++col;
        UDT_COL_SET_FLAG(col, INTDAT[static_cast<std::size_t>(i)]);
        UDT_COL_SET_VALUE(col, REALDAT[static_cast<std::size_t>(i)]);
      }
      UDT_RECORD_CASE(UDT_KIND_RECEIVED, m.rep(d).UDTROW, true, m.rep(d).CASENAME);
    }
    SECREG_REGION_PLOT(m, d);
  }
  SECREG_REPORT_WRITE(m);
}

void on_message(SECREG_METHOD& m, int call, int& a, int& b, int& c) {
  (void)c;
  if (call == DSA_CALL_SLAVE_RESULT) {
    SECREG_PACK_POINT(b);
    return;
  }
  if (call == DSA_CALL_TASK_FAILED) {
    // A task that brought no result leaves its direction without a region
    // it could vouch for.
    const int t = b;
    if (!TASK_INDEX_VALID(t)) return;
    const int d = TASKLIST[static_cast<std::size_t>(t)].IPARAM[0];
    if (d < 1 || d > m.directions()) return;
    m.VSEDGE(1, d).VALID = m.VSEDGE(2, d).VALID = L_FALSE;
    if (direction_done(m, t)) {
      DSA_MSGBUF_CLEAR();
      record_direction(m, t);
    }
    return;
  }
  if (call != DSA_CALL_MASTER_MESSAGE) return;
  const int s = a, k = b;
  if (!PROCLIST_RANK_VALID(s)) return;
  PROCLIST_REC& slave = PROCLIST[static_cast<std::size_t>(s)];
  if (k == MSG_PARTIAL) {
    const int t = slave.TASK;
    slave.READY = DSA_SLAVE_READY.load();
    if (!TASK_INDEX_VALID(t) || TASKLIST[static_cast<std::size_t>(t)].STATE != TASK_RUNNING ||
        TASKLIST[static_cast<std::size_t>(t)].PROCESS != s) {
      // A point of no task this slave holds: its search is stopped.
      TASK_MSG = TASK_WAIT_TEMPLATE;
      TASK_MSG.STATE = TASK_STOP_MARK;
      return;
    }
    // The report's time is this message's arrival.
    if (is_static(m)) TASK_PUSH_TIME(t, slave.HEARD);
    // The answer carries the slave's own task unless a stop is ordered.
    TASK_MSG = TASKLIST[static_cast<std::size_t>(t)];
    SECREG_EDGE_STORE(m, t);
    if (IS_TRUE(RUN_STOP_FLAG.load())) TASK_MSG = TASK_STOP_TEMPLATE;
    return;
  }
  // Read before the common handler reads it: a stop it saw is one seen here.
  const bool stop = IS_TRUE(RUN_STOP_FLAG.load());
  DSA_HANDLE_TASK_MESSAGE(s, k, [&m, s](int) {
    const PROCLIST_REC& p = PROCLIST[static_cast<std::size_t>(s)];
    const int t = p.TASK;
    if (is_static(m)) TASK_PUSH_TIME(t, p.HEARD);
    SECREG_TASK_EDGES_MERGE(m, t);
    if (direction_done(m, t)) record_direction(m, t);
    return true;
  }, false);
  // After Stop a region slave that finished is done with the method: it gets
  // the stop record, not the wait record of the contingency lists.
  if (k == MSG_FINISHED && stop) TASK_MSG = TASK_STOP_TEMPLATE;
}

void end(SECREG_METHOD& m, int& status) {
  status = 0;
  SREG_CURVES_TRIM();
  // The plots show the whole run: a direction recorded when no refresh was
  // due (with four processes or more) would otherwise stay unpainted, as
  // would everything when the last direction has no region to record.
  SREG_CURVES_SET_SORT(m.VSOPOK, m.TLOPOK, m.VVOPOK);
  SREG_REPAINT_ALL_FWD();
  if (IS_TRUE(m.OPFAIL)) {
    DSA_LOG_MESSAGE("Warning(DSA): List of Contingencies that Failed at OP");
    for (int c = 1; c <= m.NCTG && c <= static_cast<int>(m.CTGLOG.size()); ++c) {
      if (IS_TRUE(m.ctglog(c).OPOK)) continue;
      DSA_LOG_MESSAGE(rt::FMT("('Warning(DSA): Contingency: ',A30)", {std::string(SECREG_CTG_NAME(m, c).view())}));
    }
  }
  SECREG_EDGES_FREE(m, status);
}

}  // namespace

void VSA2_START(int& status) { start(SECREG_VSA2, status); }
void DSA2_START(int& status) { start(SECREG_DSA2, status); }
void VSA2_BUILD_TASKS(int& status) { build_tasks(SECREG_VSA2, status); }
void DSA2_BUILD_TASKS(int& status) { build_tasks(SECREG_DSA2, status); }
void VSA2_ON_RESULT_MSG(int call, int& a, int& b, int& c) { on_message(SECREG_VSA2, call, a, b, c); }
void DSA2_ON_MESSAGE(int call, int& a, int& b, int& c) { on_message(SECREG_DSA2, call, a, b, c); }
bool SECREG_DIRECTION_DONE(SECREG_METHOD& m, int t) { return direction_done(m, t); }
bool VSA2_DIRECTION_DONE(int& t) { return direction_done(SECREG_VSA2, t); }
bool DSA2_DIRECTION_DONE(int& t) { return direction_done(SECREG_DSA2, t); }
void SECREG_RECORD_DIRECTION(SECREG_METHOD& m, int t) { record_direction(m, t); }
void VSA2_RECORD_DIRECTION(int& t) { record_direction(SECREG_VSA2, t); }
void DSA2_RECORD_DIRECTION(int& t) { record_direction(SECREG_DSA2, t); }
void VSA2_PACK_POINT(int& point_kind) { SECREG_PACK_POINT(point_kind); }
void DSA2_PACK_POINT(int& point_kind) { SECREG_PACK_POINT(point_kind); }
void VSA2_CTG_LOG(int& status) { end(SECREG_VSA2, status); }
void DSA2_END(int& status) { end(SECREG_DSA2, status); }

void SECREG_PACK_POINT(int point_kind) {
  SECREG_EDGE_DISTANCES();
  const SecregSearchState& s = SECREG_STATE;
  REALDAT[5] = s.TH_IN;
  REALDAT[6] = s.TH_OUT;
  REALDAT[7] = s.VV_IN;
  REALDAT[8] = s.VV_OUT;
  LOGDAT[4] = TO_LOGICAL(s.TH_FOUND);
  LOGDAT[5] = TO_LOGICAL(s.VV_FOUND);
  INTDAT[5] = s.TH_IN_EL;
  INTDAT[6] = s.TH_OUT_EL;
  INTDAT[7] = s.VV_IN_EL;
  INTDAT[8] = s.VV_OUT_EL;
  LOGDAT[3] = L_FALSE;
  LOGDAT[8] = TO_LOGICAL(s.BASE_SECURE);
  INTDAT[3] = point_kind;
  const bool first = point_kind == 1 && !s.RECORD.empty();
  REALDAT[3] = first ? s.RECORD.front().THRM : 0.0;
  REALDAT[4] = first ? s.RECORD.front().VOLT : 0.0;
  // The branch and bus that set those two indices: the master hands them on
  // with the indices to the other tasks of the contingency, which take them
  // as the limiting elements of their own first point (INTDAT(3) keeps the
  // point kind, INTDAT(4) stays 0).
  INTDAT[9] = first ? s.RECORD.front().TIDX : 0;
  INTDAT[10] = first ? s.RECORD.front().VIDX : 0;
  BIDDAT[2] = BIDDAT[3] = EXTNUM{0, 0};
  REALDAT[10] = 0.0;
  INTDAT[4] = 0;
  for (int g = 1; g <= 3; ++g) DSA_G[static_cast<std::size_t>(g)] = GROUP_GET_GEN_P(g);
  RESINT[1] = 0;
  RESINT[2] = s.REPORT;
  RESINT[3] = RESINT[4] = 0;
  INTDAT[1] = s.LIMIT;
  INTDAT[2] = s.EDGES;
  int ntab = 0, ncol = 0, tcap = 0, ccap = 0;
  UDT_GET_COUNTS(ntab, ncol, tcap, ccap);
  if (ntab < 1) {
    INTDAT[16] = 0;
    return;
  }
  UDV_EVAL_STATIC();
  UDT_EVAL_STATIC();
  const int n = std::clamp(ncol, 0, kUdtColumnsSent);
  INTDAT[16] = kUdtFirstSlot;
  INTDAT[17] = kUdtFirstSlot - 1 + n;
  for (int c = 1; c <= n; ++c) {
    INTDAT[static_cast<std::size_t>(30 + c)] = UDT_COL_GET_FLAG(c);
    REALDAT[static_cast<std::size_t>(30 + c)] = UDT_COL_GET_VALUE(c);
  }
}

void SECREG_METHODS_INSTALL() {
  DSA_METHOD_REGISTER(DSA_VSA2, DsaMethod{VSA2_START, VSA2_ON_RESULT_MSG, VSA2_CTG_LOG});
  DSA_METHOD_REGISTER(DSA_DSA2, DsaMethod{DSA2_START, DSA2_ON_MESSAGE, DSA2_END});
  CPF_TASKS_INSTALL();
}

}  // namespace kelvora
