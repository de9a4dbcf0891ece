#pragma once
// The operating-point fields of one branch record, taken into a BranchSlot
// and put back: the slots of the branch table and the side-by-side copies of
// a point (network/op_point.h) share them, so both keep the same fields.

#include "network/branch/branch.h"
#include "network/point_bits.h"

namespace kelvora {

inline void branch_point_take(const BRANCH_REC& r, BranchSlot& st) {
  st.TIPO = r.TIPO;
  st.TAP = r.TAP;
  st.DEF = r.DEF;
  st.CONDF = r.BRKF;
  st.CONDT = r.BRKT;
  st.ACTIVE = r.ACTIVE;
  st.CHGMODE = r.CHGMODE;
  st.SHTFST = r.SHTFST;
  st.SHTTST = r.SHTTST;
}

// Branch i is r. A tap changer the point has engaged is engaged again before
// the end statuses come back: the engagement sees the present ones.
inline void branch_point_put(int i, BRANCH_REC& r, const BranchSlot& st) {
  r.TIPO = st.TIPO;
  if (r.TIPO == BRANCH_CTL_TAP) OLTC_ENGAGE(i, false, true);
  r.TAP = st.TAP;
  r.DEF = st.DEF;
  r.BRKF = st.CONDF;
  r.BRKT = st.CONDT;
  r.ACTIVE = st.ACTIVE;
  r.CHGMODE = st.CHGMODE;
  r.SHTFST = st.SHTFST;
  r.SHTTST = st.SHTTST;
}

// The record's lines that a take or put touches, asked for ahead of the walk.
inline void branch_point_prefetch(const BRANCH_REC& r) {
  __builtin_prefetch(&r.TAP, 1);   // TAP, DEF
  __builtin_prefetch(&r.TIPO, 1);  // TIPO, BRKF, BRKT, ACTIVE, CHGMODE, SHTFST, SHTTST
}

inline bool branch_point_same(const BranchSlot& a, const BranchSlot& b) {
  return a.TIPO == b.TIPO && same_bits(a.TAP, b.TAP) && same_bits(a.DEF, b.DEF) && a.CONDF == b.CONDF && a.CONDT == b.CONDT &&
         a.ACTIVE == b.ACTIVE && a.CHGMODE == b.CHGMODE && a.SHTFST == b.SHTFST && a.SHTTST == b.SHTTST;
}

}  // namespace kelvora
