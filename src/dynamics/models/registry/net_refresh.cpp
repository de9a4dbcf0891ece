// Simulation network refresh and branch unstamping.
//
// Floating-point additions do not undo exactly: (a + g) - g is not always a.
// So the branch step keeps a log of what it stamped, and removing a branch
// replays the stamps of the branches that stay, in their order, from the
// values the branch step started from. That gives bit for bit the matrix of
// a refresh without the branch. When something else has changed those
// entries since (the replay of every logged stamp no longer gives the value
// in the matrix), the stamp is subtracted instead.

#include "dynamics/models/registry/net_refresh.h"

#include <algorithm>
#include <vector>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "steady/dclink.h"

namespace kelvora {

int DYN_NET_OFFDIAG_NEXT = 1;

namespace {

// end_shunts: the shunts at both ends of a branch whose series path a
// model carries (g11, b11 at b1, g22, b22 at b2).
enum class StampKind { none, two_port, end_shunt, end_shunts };

struct Stamp {
  StampKind kind = StampKind::none;
  int b1 = 0, b2 = 0;  // end_shunt: b1 is the closed end
  double g11 = 0, b11 = 0, g22 = 0, b22 = 0, g12 = 0, b12 = 0, g21 = 0, b21 = 0;
  bool removed = false;
  bool carried = false;  // a model carries the series path; the stamp holds the end shunts
};

struct Diag {
  double g = 0.0, b = 0.0;
  int ground = 0;
};

struct StampLog {
  bool valid = false;
  int buses = 0, branches = 0;  // sizes of the refresh the log belongs to
  std::vector<Diag> base;                // each bus before the branch step
  std::vector<Stamp> stamps;             // per branch
  std::vector<std::vector<int>> at_bus;  // branches with a diagonal term at the bus, in order
};

StampLog LOG;

// The log describes the network matrix as it stands: made by the refresh of
// these buses and branches.
bool log_current() { return LOG.valid && LOG.buses == TDS_NET.n && LOG.branches == BRANCH_COUNT; }

bool valid_bus(int b) { return b >= 1 && b <= TDS_NET.n; }

Diag diag_of(int b) { return {TDS_NET.GMD[b], TDS_NET.BMD[b], TDS_NET.GROUND[b]}; }

void set_diag(int b, const Diag& d) {
  TDS_NET.GMD[b] = d.g;
  TDS_NET.BMD[b] = d.b;
  TDS_NET.GROUND[b] = d.ground;
}

bool same(const Diag& x, const Diag& y) { return x.g == y.g && x.b == y.b && x.ground == y.ground; }

// The diagonal term of stamp s at bus b.
void diag_term(const Stamp& s, int b, double& g, double& bb) {
  if ((s.kind == StampKind::two_port || s.kind == StampKind::end_shunts) && b == s.b2 && b != s.b1) {
    g = s.g22, bb = s.b22;
  } else {
    g = s.g11, bb = s.b11;
  }
}

// Replays the diagonal of bus b from its base with the logged stamps,
// leaving out `skip` (0: none) and those already removed.
void replay_diag(int b, int skip) {
  set_diag(b, LOG.base[b]);
  for (int k : LOG.at_bus[b]) {
    const Stamp& s = LOG.stamps[k];
    if (k == skip || s.removed) continue;
    double g = 0, bb = 0;
    diag_term(s, b, g, bb);
    TDS_NET_ADD_SHUNT(b, g, bb);
  }
}

// Position of the off-diagonal entry (i, j), 0 when there is none.
int offdiag_entry(int i, int j) {
  for (int e = TDS_NET.POINT[i]; e != 0; e = TDS_NET.LINK[e])
    if (TDS_NET.COL[e] == j) return e;
  return 0;
}

// Replays entry (i, j) with the logged two-ports between i and j.
void replay_offdiag(int e, int i, int j, int skip) {
  // A new entry starts as -(g, b), the same as -0 - (g, b).
  TDS_NET.GOD[e] = -0.0;
  TDS_NET.BOD[e] = -0.0;
  for (int k : LOG.at_bus[i]) {
    const Stamp& s = LOG.stamps[k];
    if (k == skip || s.removed || s.kind != StampKind::two_port) continue;
    if (s.b1 == i && s.b2 == j)
      TDS_NET_ADD_OFFDIAG(i, j, s.g12, s.b12, DYN_NET_OFFDIAG_NEXT);
    else if (s.b2 == i && s.b1 == j)
      TDS_NET_ADD_OFFDIAG(i, j, s.g21, s.b21, DYN_NET_OFFDIAG_NEXT);
  }
}

// Removes the diagonal term of stamp k at bus b.
void unstamp_diag(int k, int b) {
  const Diag now = diag_of(b);
  replay_diag(b, 0);
  if (same(diag_of(b), now)) {
    replay_diag(b, k);
    return;
  }
  set_diag(b, now);
  double g = 0, bb = 0;
  diag_term(LOG.stamps[k], b, g, bb);
  TDS_NET_ADD_SHUNT(b, -g, -bb);
}

void unstamp_offdiag(int k, int i, int j, double g, double b) {
  const int e = offdiag_entry(i, j);
  if (e == 0) return;
  const double gnow = TDS_NET.GOD[e], bnow = TDS_NET.BOD[e];
  replay_offdiag(e, i, j, 0);
  if (TDS_NET.GOD[e] == gnow && TDS_NET.BOD[e] == bnow) {
    replay_offdiag(e, i, j, k);
    return;
  }
  TDS_NET.GOD[e] = gnow;
  TDS_NET.BOD[e] = bnow;
  TDS_NET_ADD_OFFDIAG(i, j, -g, -b, DYN_NET_OFFDIAG_NEXT);
}

// Stamp of branch k as the branch step makes it, judged on the given end
// statuses; the stamp is not applied.
Stamp stamp_of(int k, bool from_closed, bool to_closed) {
  const BRANCH_REC& r = BRANCH[k];
  Stamp s;
  const int b1 = BUS_FIND_INDEX(r.FROMBUS);
  const int b2 = BUS_FIND_INDEX(r.TOBUS);
  if (!valid_bus(b1) || !valid_bus(b2)) return s;
  if (from_closed && to_closed) {
    s.kind = StampKind::two_port;
    s.b1 = b1;
    s.b2 = b2;
    BRANCH_ADMITTANCES(k, true, b1, s.g11, s.b11, s.g22, s.b22, s.g12, s.b12, s.g21, s.b21);
  } else if ((r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_JUMPER) && from_closed != to_closed) {
    s.kind = StampKind::end_shunt;
    s.b1 = from_closed ? b1 : b2;
    double ratio = 0.0;
    BRANCH_FLOWS_FROM_STATE(s.b1, k, s.g11, s.b11, ratio);
  }
  return s;
}

void apply(const Stamp& s) {
  if (s.kind == StampKind::two_port) {
    TDS_NET_ADD_SHUNT(s.b1, s.g11, s.b11);
    TDS_NET_ADD_SHUNT(s.b2, s.g22, s.b22);
    TDS_NET_ADD_OFFDIAG(s.b1, s.b2, s.g12, s.b12, DYN_NET_OFFDIAG_NEXT);
    TDS_NET_ADD_OFFDIAG(s.b2, s.b1, s.g21, s.b21, DYN_NET_OFFDIAG_NEXT);
  } else if (s.kind == StampKind::end_shunt) {
    TDS_NET_ADD_SHUNT(s.b1, s.g11, s.b11);
  }
}

}  // namespace

void BUS_FREQ_RESET() {
  for (int b = 1; b <= BUS_COUNT(); ++b) BUS[b].FREQ = 0.0;
}

void DYN_BUS_REFRESH() {
  BUS_FREQ_RESET();
  for (int b = 1; b <= BUS_COUNT(); ++b) {
    const auto& bus = BUS[b];
    if (IS_TRUE(bus.STATUS)) {
      TDS_SET_BUS_VOLTAGE_POLAR(b, bus.UM, bus.UA);
      TDS_NET_SET_SHUNT(b, bus.GS, bus.BS);
    } else {
      // A large conductance keeps the matrix regular around a dead bus.
      TDS_SET_BUS_VOLTAGE_POLAR(b, 0.0, 0.0);
      TDS_NET_SET_SHUNT(b, 100.0, 0.0);
    }
  }
}

void DYN_BRANCH_REFRESH() {
  DYN_NET_OFFDIAG_NEXT = 1;
  const int nb = TDS_NET.n;
  LOG = StampLog{};
  LOG.base.resize(static_cast<std::size_t>(nb) + 1);
  LOG.at_bus.resize(static_cast<std::size_t>(nb) + 1);
  LOG.stamps.resize(static_cast<std::size_t>(BRANCH_COUNT) + 1);
  for (int b = 1; b <= nb; ++b) LOG.base[b] = diag_of(b);
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    BRANCH_REC& r = BRANCH[k];
    BRANCHD_REC& d = BRANCHD[k];
    d.G_[0] = r.G;
    d.B_[0] = r.B;
    d.BSF_[0] = d.BST_[0] = d.GSF_[0] = d.GST_[0] = 0.0;
    r.SIMBRKF = r.BRKF;
    r.SIMBRKT = r.BRKT;
    // A tap moved in an earlier run is no deviation of this one: only a tap
    // changer's model of this run writes it.
    r.SIMTAP = 0.0;
    const bool from_closed = IS_TRUE(r.BRKF), to_closed = IS_TRUE(r.BRKT);
    if (from_closed && to_closed && r.TAP == 0.0) r.TAP = 1.0;
    const Stamp s = stamp_of(k, from_closed, to_closed);
    apply(s);
    LOG.stamps[k] = s;
    if (s.kind == StampKind::two_port) {
      LOG.at_bus[s.b1].push_back(k);
      if (s.b2 != s.b1) LOG.at_bus[s.b2].push_back(k);
    } else if (s.kind == StampKind::end_shunt) {
      LOG.at_bus[s.b1].push_back(k);
    }
    // A branch open at either end still gets its place in the pattern, so
    // that a breaker closing it during the run finds its entries.
    if (s.kind != StampKind::two_port) {
      const int b1 = BUS_FIND_INDEX(r.FROMBUS), b2 = BUS_FIND_INDEX(r.TOBUS);
      if (valid_bus(b1) && valid_bus(b2) && b1 != b2) {
        TDS_NET_ADD_OFFDIAG(b1, b2, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
        TDS_NET_ADD_OFFDIAG(b2, b1, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
      }
    }
  }
  LOG.buses = nb;
  LOG.branches = BRANCH_COUNT;
  LOG.valid = true;
}

void DYN_DCPOLE_REFRESH() {
  for (int k = 1; k <= DCPOLE_COUNT(); ++k) {
    const int r = BUS_FIND_INDEX(P1[k].RECBUS);
    const int i = BUS_FIND_INDEX(P1[k].INVBUS);
    if (!valid_bus(r) || !valid_bus(i) || r == i) continue;
    TDS_NET_ADD_OFFDIAG(r, i, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    TDS_NET_ADD_OFFDIAG(i, r, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
  }
}

void DYN_REFRESH_NETWORK() {
  // A rebuild: whatever an earlier run left in the store goes first, so that
  // refreshing twice never stamps the branches twice.
  TDS_NET_CLEAR();
  DYN_BUS_REFRESH();
  LOAD_FIXED_TO_NETWORK();
  DYN_BRANCH_REFRESH();
  DYN_DCPOLE_REFRESH();
}

void BRANCH_NET_RESTAMP(int k) {
  if (k < 1 || k > BRANCH_COUNT) return;
  const BRANCH_REC& r = BRANCH[k];
  const bool logged = log_current();
  if (logged && LOG.stamps[k].removed) return;
  const Stamp s = logged ? LOG.stamps[k] : stamp_of(k, IS_TRUE(r.BRKF), IS_TRUE(r.BRKT));
  if (!logged) {
    // No log of this refresh: the plain negative of the stamp.
    if (s.kind == StampKind::two_port) {
      TDS_NET_ADD_SHUNT(s.b1, -s.g11, -s.b11);
      TDS_NET_ADD_SHUNT(s.b2, -s.g22, -s.b22);
      TDS_NET_ADD_OFFDIAG(s.b1, s.b2, -s.g12, -s.b12, DYN_NET_OFFDIAG_NEXT);
      TDS_NET_ADD_OFFDIAG(s.b2, s.b1, -s.g21, -s.b21, DYN_NET_OFFDIAG_NEXT);
    } else if (s.kind == StampKind::end_shunt) {
      TDS_NET_ADD_SHUNT(s.b1, -s.g11, -s.b11);
    }
    return;
  }
  if (s.kind == StampKind::two_port) {
    unstamp_diag(k, s.b1);
    if (s.b2 != s.b1) unstamp_diag(k, s.b2);
    unstamp_offdiag(k, s.b1, s.b2, s.g12, s.b12);
    unstamp_offdiag(k, s.b2, s.b1, s.g21, s.b21);
  } else if (s.kind == StampKind::end_shunt) {
    unstamp_diag(k, s.b1);
  }
  LOG.stamps[k].removed = true;
}

bool BRANCH_NET_REMOVED(int k) {
  if (k < 1 || k > BRANCH_COUNT) return false;
  const bool logged = log_current();
  return logged && (LOG.stamps[k].removed || LOG.stamps[k].carried);
}

namespace {

// The shunts at the ends of branch k as the branch step stamps them with
// the two-port (charging, end shunts and magnetising admittance, with the
// simulation set's additions), as an end_shunts stamp.
Stamp end_shunts_of(int k) {
  const BRANCH_REC& r = BRANCH[k];
  const BRANCHD_REC& d = BRANCHD[k];
  Stamp s;
  s.kind = StampKind::end_shunts;
  s.carried = true;
  s.b1 = BUS_FIND_INDEX(r.FROMBUS);
  s.b2 = BUS_FIND_INDEX(r.TOBUS);
  s.g11 = r.GFROM + d.GSF_[0];
  s.b11 = r.BFROM + d.BSF_[0];
  s.g22 = r.GTO + d.GST_[0];
  s.b22 = r.BTO + d.BST_[0];
  if (s.b2 == s.b1) {
    s.g11 += s.g22;
    s.b11 += s.b22;
    s.g22 = s.b22 = 0.0;
  }
  return s;
}

// Puts the removed end_shunts stamp k back at bus b: by replay when the
// matrix is still what the log gives, else by adding its term.
void restamp_diag(int k, int b) {
  Stamp& s = LOG.stamps[k];
  const Diag now = diag_of(b);
  replay_diag(b, 0);
  const bool exact = same(diag_of(b), now);
  s.removed = false;
  if (exact) {
    replay_diag(b, 0);
  } else {
    set_diag(b, now);
    double g = 0, bb = 0;
    diag_term(s, b, g, bb);
    TDS_NET_ADD_SHUNT(b, g, bb);
  }
  s.removed = true;
}

}  // namespace

void BRANCH_NET_CARRY_SERIES(int k) {
  if (k < 1 || k > BRANCH_COUNT) return;
  const bool logged = log_current();
  if (logged && (LOG.stamps[k].carried || LOG.stamps[k].removed)) return;
  Stamp shunts = end_shunts_of(k);
  if (!valid_bus(shunts.b1) || !valid_bus(shunts.b2)) return;
  const Stamp before = logged ? LOG.stamps[k] : stamp_of(k, IS_TRUE(BRANCH[k].BRKF), IS_TRUE(BRANCH[k].BRKT));
  const bool in_matrix = before.kind == StampKind::two_port && !before.removed;
  BRANCH_NET_RESTAMP(k);
  if (!logged) {
    if (in_matrix) {
      TDS_NET_ADD_SHUNT(shunts.b1, shunts.g11, shunts.b11);
      if (shunts.b2 != shunts.b1) TDS_NET_ADD_SHUNT(shunts.b2, shunts.g22, shunts.b22);
    }
    return;
  }
  for (const int b : {shunts.b1, shunts.b2}) {
    std::vector<int>& at = LOG.at_bus[b];
    if (std::find(at.begin(), at.end(), k) == at.end()) at.push_back(k);
  }
  shunts.removed = true;
  LOG.stamps[k] = shunts;
  if (in_matrix) BRANCH_NET_CARRIED_SHUNTS(k, true);
}

void BRANCH_NET_CARRIED_SHUNTS(int k, bool in) {
  if (k < 1 || k > BRANCH_COUNT) return;
  const bool logged = log_current();
  if (!logged || !LOG.stamps[k].carried || LOG.stamps[k].removed != in) return;
  Stamp& s = LOG.stamps[k];
  if (in) {
    restamp_diag(k, s.b1);
    if (s.b2 != s.b1) restamp_diag(k, s.b2);
    s.removed = false;
  } else {
    unstamp_diag(k, s.b1);
    if (s.b2 != s.b1) unstamp_diag(k, s.b2);
    s.removed = true;
  }
}

}  // namespace kelvora
