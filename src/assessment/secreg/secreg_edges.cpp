// The security-region methods' edge records and the merge of partial results.

#include "assessment/secreg/secreg_edges.h"

#include <cmath>
#include <new>
#include <string>

#include "assessment/dsa_tasks.h"
#include "dynamics/events/tdsctg.h"
#include "platform/rt/rt.h"
#include "steady/cpf_group.h"
#include "steady/pfctg.h"

namespace kelvora {

namespace {

// Owns the two methods' edge records and folds each partial result of a task into them.
// SECREG_EDGES_INIT must run first, because its starting values are what the comparisons in
// SECREG_EDGE_STORE build on. That function reads the global message buffers, so they must hold
// the result of the very task it is given. It moves the stability crossings, updates the
// contingency log and operating-point flags, or closes the direction, and it may leave a stop
// order in TASK_MSG. A closed direction stays closed until the next initialisation.
SECREG_METHOD make_method(SecregKind kind, const char* prefix) {
  SECREG_METHOD m;
  m.KIND = kind;
  m.PREFIX = prefix;
  return m;
}

std::string left_trimmed(std::string s) {
  const auto p = s.find_first_not_of(' ');
  return p == std::string::npos ? std::string() : s.substr(p);
}

// ('#',I2,1X,A20,' Ctg:',A15,' dist:',F7.1): A15 right-justifies a shorter
// text and keeps the first 15 characters of a longer one.
FText<60> crossing_label(int d, const FText<20>& limtext, const std::string& ctg_text, double dist) {
  return FText<60>(rt::FMT("('#',I2,1X,A20,' Ctg:',A15,' dist:',F7.1)", {d, limtext.str(), ctg_text, dist}));
}

}  // namespace

SECREG_METHOD SECREG_VSA2 = make_method(SecregKind::STATIC, "VSA2#");
SECREG_METHOD SECREG_DSA2 = make_method(SecregKind::DYNAMIC, "DSA2#");

void EDGE_ARRAY::allocate(int directions) {
  // A negative count is taken as 0; the array then counts as allocated but has no element that may
  // be addressed.
  const int n = directions > 0 ? directions : 0;
  rec_.assign(static_cast<std::size_t>(n) * 2, EDGE_RECORD{});
  directions_ = n;
  allocated_ = true;
}

void EDGE_ARRAY::release() {
  // Swapping with an empty temporary gives the memory back, which clear() would not be sure to do.
  std::vector<EDGE_RECORD>().swap(rec_);
  directions_ = 0;
  allocated_ = false;
}

void SECREG_EDGES_FREE(SECREG_METHOD& m, int& status) {
  status = 0;
  // NCTG, the operating point and the flags are left alone; SECREG_EDGES_INIT relies on this when
  // it sizes the log by NCTG after the release.
  m.VSEDGE.release();
  m.TLEDGE.release();
  m.VVEDGE.release();
  std::vector<CTGLOG_RECORD>().swap(m.CTGLOG);
  m.CTGLOG_ALLOCATED = false;
  std::vector<REP_RECORD>().swap(m.REP);
  m.REP_ALLOCATED = false;
}

void SECREG_EDGES_INIT(SECREG_METHOD& m, int& status) {
  status = 0;
  SECREG_EDGES_FREE(m, status);
  if (status != 0) return;
  const int n = std::max(SECREG_GET_NDIRECTIONS(), 0);
  const int nc = std::max(m.NCTG, 0);
  try {
    m.VSEDGE.allocate(n);
    m.TLEDGE.allocate(n);
    m.VVEDGE.allocate(n);
    m.CTGLOG.resize(static_cast<std::size_t>(nc));
    m.CTGLOG_ALLOCATED = true;
    m.REP.resize(static_cast<std::size_t>(n));
    m.REP_ALLOCATED = true;
  } catch (const std::bad_alloc&) {
    status = 9000;
    return;
  }
  for (EDGE_ARRAY* a : {&m.VSEDGE, &m.TLEDGE, &m.VVEDGE}) {
    for (int d = 1; d <= n; ++d) {
      EDGE_RECORD& in = (*a)(1, d);
      EDGE_RECORD& out = (*a)(2, d);
      in = EDGE_RECORD{};
      out = EDGE_RECORD{};
      // In starts below every real distance and Out far above, so the first crossing replaces
      // either one. The negative In also marks that no In crossing has been recorded yet, which
      // SECREG_EDGE_STORE tests.
      in.DIST = -1.0;
      out.DIST = 1.0e7;
    }
  }
  for (CTGLOG_RECORD& c : m.CTGLOG) c = CTGLOG_RECORD{};
  for (int d = 1; d <= n; ++d) {
    REP_RECORD& r = m.rep(d);
    r.UDTROW = 0;
    // I2.2 pads with a zero: direction 7 of VSA2 becomes "VSA2#07".
    r.CASENAME = rt::FMT("(A,I2.2)", {std::string(m.PREFIX), d});
  }
}

void VSA2_EDGES_INIT(int& status) { SECREG_EDGES_INIT(SECREG_VSA2, status); }
void DSA2_EDGES_INIT(int& status) { SECREG_EDGES_INIT(SECREG_DSA2, status); }
void VSA2_EDGES_FREE(int& status) { SECREG_EDGES_FREE(SECREG_VSA2, status); }
void DSA2_EDGES_FREE(int& status) { SECREG_EDGES_FREE(SECREG_DSA2, status); }

FText<30> SECREG_CTG_NAME(const SECREG_METHOD& m, int c) {
  return m.KIND == SecregKind::STATIC ? PFCTG_GET_NAME(c) : TDSCTG_GET_NAME(c);
}

double SECREG_DISTANCE(const SECREG_METHOD& m, double g1, double g2) {
  // G3 does not enter. From an operating point of (500, 300) to (530, 340) the distance is 50 MW.
  return std::sqrt((g1 - m.OPPG1) * (g1 - m.OPPG1) + (g2 - m.OPPG2) * (g2 - m.OPPG2));
}

bool SECREG_TASK_DIRECTION(const SECREG_METHOD& m, int t, int& ctg, int& d) {
  if (!TASK_INDEX_VALID(t)) return false;
  const TASK_RECORD& task = TASKLIST[static_cast<std::size_t>(t)];
  // Both outputs are set before the range check, so they may have changed even when the result is
  // false. The contingency is not checked here; a caller that indexes the log with it must do so
  // itself.
  ctg = task.CTG;
  d = task.IPARAM[0];
  return d >= 1 && d <= m.directions();
}

FText<20> SECREG_LIMIT_KIND_TEXT(int code) {
  switch (code) {
    // store_point compares with this exact text, so the wording must be changed in both places.
    case 1: return FText<20>("Generation Limit");
    case 2: return FText<20>("Nose Limit");
    case 3: return FText<20>("Convergence Limit");
    default: return FText<20>("Security Limit");
  }
}
FText<20> VSA2_LIMIT_KIND_TEXT() { return SECREG_LIMIT_KIND_TEXT(INTDAT[1]); }
FText<20> DSA2_LIMIT_KIND_TEXT() { return SECREG_LIMIT_KIND_TEXT(INTDAT[1]); }

void SECREG_NO_REGION(SECREG_METHOD& m, int ctg, int d) {
  if (d < 1 || d > m.directions()) return;
  EDGE_RECORD& in = m.VSEDGE(1, d);
  in.CTG = ctg;
  // Clearing VALID on both crossings is what closes the direction: later results for it are
  // answered with a stop order. Only the In record names the contingency and the reason, and the
  // distances stay as they were.
  in.VALID = L_FALSE;
  m.VSEDGE(2, d).VALID = L_FALSE;
  in.LIMTEXT = "No Sec. Reg. Found";
  TASK_MARK_BY_WORD16(d);
}
void VSA2_NO_REGION(int& ctg, int& d) { SECREG_NO_REGION(SECREG_VSA2, ctg, d); }
void DSA2_NO_REGION(int& ctg, int& d) { SECREG_NO_REGION(SECREG_DSA2, ctg, d); }

namespace {

void stop_order() {
  // The template is copied first because it overwrites the whole message, the state included.
  TASK_MSG = TASK_WAIT_TEMPLATE;
  TASK_MSG.STATE = TASK_STOP_MARK;
}

void store_point(const SECREG_METHOD& m, EDGE_RECORD& x, int ctg, int d, double dist) {
  x.CTG = ctg;
  x.DIST = dist;
  x.PG1 = DSA_G[1];
  x.PG2 = DSA_G[2];
  x.PG3 = DSA_G[3];
  x.LIMTEXT = SECREG_LIMIT_KIND_TEXT(INTDAT[1]);
  std::string ctg_text;
  // A generation limit is not put down to a contingency in the label, though the record's CTG
  // still holds the number.
  if (x.LIMTEXT == "Generation Limit") {
    ctg_text = "None";
  } else if (m.KIND == SecregKind::STATIC) {
    ctg_text = left_trimmed(SECREG_CTG_NAME(m, ctg).trimmed());
  } else {
    // The name is cut to 15 characters before its trailing blanks go, so a short name is
    // right-justified by its text and not by its padding. The static name is left uncut, as A15
    // drops the rest.
    ctg_text = left_trimmed(SECREG_CTG_NAME(m, ctg).str()).substr(0, 15);
    while (!ctg_text.empty() && ctg_text.back() == ' ') ctg_text.pop_back();
  }
  // Comes last because the label is built from the LIMTEXT set above.
  x.LABEL = crossing_label(d, x.LIMTEXT, ctg_text, dist);
}

}  // namespace

void SECREG_EDGE_STORE(SECREG_METHOD& m, int t) {
  int ctg = 0, d = 0;
  if (!SECREG_TASK_DIRECTION(m, t, ctg, d)) return;
  const bool ctg_known = ctg >= 1 && ctg <= static_cast<int>(m.CTGLOG.size());
  const double dist = SECREG_DISTANCE(m, DSA_G[1], DSA_G[2]);
  EDGE_RECORD& in = m.VSEDGE(1, d);
  EDGE_RECORD& out = m.VSEDGE(2, d);

  if (INTDAT[3] == 1) {
    // The contingency's result at the operating point: handled even when the
    // direction is closed, and never stopped.
    const bool solved = IS_TRUE(LOGDAT[8]);
    // Must run before OPOK is cleared below. The first failure of a contingency still makes this
    // call; later results of the same contingency then skip it.
    if (ctg_known && IS_TRUE(m.ctglog(ctg).OPOK)) TASK_CLEAR_FLAG_SAME_KEY(t, LOGDAT[8]);
    if (!solved) {
      m.OPFAIL = L_TRUE;
      m.VSOPOK = L_FALSE;
      if (ctg_known) m.ctglog(ctg).OPOK = L_FALSE;
    } else if (in.DIST < 0.0) {
      in.CTG = ctg;
      in.DIST = 0.0;
      in.PG1 = DSA_G[1];
      in.PG2 = DSA_G[2];
      in.PG3 = DSA_G[3];
      in.LIMTEXT = "None";
    }
    // Done once per contingency, with whichever operating-point result arrives first, solved or
    // not. A REALDAT[3] of exactly 100 leaves TLOPOK as it is, 100.1 clears it.
    if (ctg_known && IS_TRUE(m.ctglog(ctg).OPPENDING)) {
      TASK_SHARE_RESULT(t, REALDAT[3], REALDAT[4], INTDAT[9], INTDAT[10]);
      m.ctglog(ctg).OPPENDING = L_FALSE;
      if (REALDAT[3] > 100.0) m.TLOPOK = L_FALSE;
      if (REALDAT[4] > 0.0) m.VVOPOK = L_FALSE;
    }
    return;
  }

  if (!IS_TRUE(in.VALID) || !IS_TRUE(out.VALID)) {
    stop_order();
    return;
  }

  switch (RESINT[2]) {
    case 1:
      // With In at 40 and Out at 200, a distance of 30 changes nothing, 60 moves In to 60, and 250
      // leaves no common stretch, so the task is stopped and the direction closed.
      if (dist > in.DIST) {
        if (dist < out.DIST) {
          store_point(m, in, ctg, d, dist);
        } else {
          // This contingency's secure stretch begins beyond the others' end.
          stop_order();
          SECREG_NO_REGION(m, ctg, d);
        }
      }
      break;
    case 2:
      // The smallest Out over the contingencies wins: with Out at 200, 150 replaces it and 220 is
      // ignored.
      if (dist < out.DIST) store_point(m, out, ctg, d, dist);
      break;
    case 3:
      SECREG_NO_REGION(m, ctg, d);
      break;
    default:
      // Past the nearest known Out, further points of this task cannot extend the region, so it is
      // stopped. Up to that distance the result changes nothing and the task goes on.
      if (dist > out.DIST) {
        stop_order();
        if (INTDAT[2] == 0) SECREG_NO_REGION(m, ctg, d);
      }
      break;
  }
}

void VSA2_EDGE_STORE(int& t) { SECREG_EDGE_STORE(SECREG_VSA2, t); }
void DSA2_EDGE_STORE(int& t) { SECREG_EDGE_STORE(SECREG_DSA2, t); }

}  // namespace kelvora
