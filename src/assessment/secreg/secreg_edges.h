#pragma once
// The master's records of a security-region run (VSA2, DSA2): for every
// search direction the In and Out crossings of three families of limits, a
// log per contingency, a report record per direction, and the method's
// operating point and flags.
//
// A direction's In crossing is where the ray from the operating point enters
// the secure region, its Out crossing where it leaves it; over the
// contingencies the In crossing keeps the largest distance and the Out
// crossing the smallest. Distances are MW from the operating point in the
// G1-G2 plane only; the generations of a crossing are held as G2, G1, G3.
//
// Everything here lives on the assessment thread: the user-interface thread
// sees only the report store and the curve store, which take their own copies.

#include <cstdint>
#include <vector>

#include "core/ftext.h"

namespace kelvora {

struct EDGE_RECORD {
  std::int32_t CTG = 0;   // contingency that set the crossing (PFCTG in VSA2, TDSCTG in DSA2), 0 none
  std::int32_t ELEM = 0;  // limiting branch (TLEDGE) or bus (VVEDGE), 0 or less none
  double DIST = 0.0;      // MW from the operating point in the G1-G2 plane
  double PG2 = 0.0;       // MW of G2 at the crossing
  double PG1 = 0.0;       // MW of G1
  double PG3 = 0.0;       // MW of G3
  LOGICAL VALID = L_TRUE; // the family's secure stretch along the direction is not empty
  LOGICAL DONE = L_FALSE; // VSEDGE In crossing only: every task of the direction finished
  FText<20> LIMTEXT;      // kind of limit that ends the stretch
  FText<60> LABEL;        // the crossing's point text in the region plot
};

// Edge records (crossing 1..2, direction 1..n).
class EDGE_ARRAY {
 public:
  void allocate(int directions);
  void release();
  bool allocated() const { return allocated_; }
  int directions() const { return directions_; }
  EDGE_RECORD& operator()(int crossing, int direction) {
    return rec_[static_cast<std::size_t>((direction - 1) * 2 + (crossing - 1))];
  }
  const EDGE_RECORD& operator()(int crossing, int direction) const {
    return rec_[static_cast<std::size_t>((direction - 1) * 2 + (crossing - 1))];
  }

 private:
  std::vector<EDGE_RECORD> rec_;
  int directions_ = 0;
  bool allocated_ = false;
};

struct CTGLOG_RECORD {
  LOGICAL OPOK = L_TRUE;       // has not failed at the operating point
  LOGICAL OPPENDING = L_TRUE;  // its result at the operating point has not arrived yet
};

struct REP_RECORD {
  std::int32_t UDTROW = 0;  // user-defined table row reserved for the direction
  FText<10> CASENAME;       // "VSA2#01", ...
};

enum class SecregKind { STATIC, DYNAMIC };

// One method's arrays and state. VSA2 and DSA2 each own one; nothing of one
// is touched while the other runs.
struct SECREG_METHOD {
  SecregKind KIND = SecregKind::STATIC;
  const char* PREFIX = "VSA2#";

  EDGE_ARRAY VSEDGE;  // voltage stability (VSA2), dynamic security (DSA2)
  EDGE_ARRAY TLEDGE;  // thermal
  EDGE_ARRAY VVEDGE;  // voltage violation
  std::vector<CTGLOG_RECORD> CTGLOG;  // element c - 1 for contingency c
  std::vector<REP_RECORD> REP;        // element d - 1 for direction d
  bool CTGLOG_ALLOCATED = false;
  bool REP_ALLOCATED = false;

  std::int32_t NCTG = 0;
  LOGICAL OPFAIL = L_FALSE;
  double OPPG1 = 0.0, OPPG2 = 0.0, OPPG3 = 0.0;
  LOGICAL VSOPOK = L_TRUE, TLOPOK = L_TRUE, VVOPOK = L_TRUE;

  // Directions the arrays were allocated for: the options may change NDIR
  // while a run goes on, so every walk over the directions uses this.
  int directions() const { return VSEDGE.directions(); }
  CTGLOG_RECORD& ctglog(int c) { return CTGLOG[static_cast<std::size_t>(c - 1)]; }
  REP_RECORD& rep(int d) { return REP[static_cast<std::size_t>(d - 1)]; }
};

extern SECREG_METHOD SECREG_VSA2;
extern SECREG_METHOD SECREG_DSA2;

// Releases the method's five arrays and allocates them afresh for the present
// NDIR (SECREG_GET_NDIRECTIONS) and the method's NCTG, with their initial
// values. Status 0, 9000 when an allocation failed (the arrays allocated
// before it stay, uninitialised), 9001 when a release failed.
void SECREG_EDGES_INIT(SECREG_METHOD& m, int& status);
void SECREG_EDGES_FREE(SECREG_METHOD& m, int& status);
void VSA2_EDGES_INIT(int& status);
void DSA2_EDGES_INIT(int& status);
void VSA2_EDGES_FREE(int& status);
void DSA2_EDGES_FREE(int& status);

// ------------------------------------------------------------ partial results
// Merges one partial result (the message buffers just unpacked: DSA_G[1..3]
// the G1, G2, G3 generation of the point, RESINT[2] the point's edge code,
// INTDAT(1..4), REALDAT(3..4), LOGDAT(8)) of task t into the method's
// VSEDGE records, its contingency log and flags; may set TASK_MSG to a stop
// order (the wait record with state 4).
void SECREG_EDGE_STORE(SECREG_METHOD& m, int t);
void VSA2_EDGE_STORE(int& t);
void DSA2_EDGE_STORE(int& t);
// LIMTEXT of the limit kind INTDAT(1).
FText<20> SECREG_LIMIT_KIND_TEXT(int code);
FText<20> VSA2_LIMIT_KIND_TEXT();
FText<20> DSA2_LIMIT_KIND_TEXT();
// Closes direction d: contingency ctg found no secure region along it.
void SECREG_NO_REGION(SECREG_METHOD& m, int ctg, int d);
void VSA2_NO_REGION(int& ctg, int& d);
void DSA2_NO_REGION(int& ctg, int& d);

// The contingency's 30-character name by the method's lookup: static
// contingencies in VSA2 (blanks for an unknown index), dynamic ones in DSA2
// ("Error" for an unknown index).
FText<30> SECREG_CTG_NAME(const SECREG_METHOD& m, int c);
// Distance of generation (g1, g2) from the method's operating point, MW.
double SECREG_DISTANCE(const SECREG_METHOD& m, double g1, double g2);
// The contingency and the direction (its first integer parameter) of task t;
// false when t names no task or the direction lies outside the method's
// arrays, so a stale or foreign result touches no record.
bool SECREG_TASK_DIRECTION(const SECREG_METHOD& m, int t, int& ctg, int& d);

}  // namespace kelvora
