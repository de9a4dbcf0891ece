#include "network/branch/branch_terms.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/point_bits.h"
#include "network/topology/netadj.h"

namespace kelvora {

BranchTerms BRANCH_TERMS;

namespace {

// Taps move only on engaged tap changers and shifts only on engaged phase
// shifters; a solution engages only branches of those kinds.
bool may_move(const BRANCH_REC& r) {
  return r.KIND == BRANCH_KIND_TAP_CHANGER || r.KIND == BRANCH_KIND_PHASE_SHIFTER || r.TIPO == BRANCH_CTL_TAP ||
         r.TIPO == BRANCH_CTL_SHIFT;
}

// The record fields a branch's term comes from (with the bus numbers, which
// the kept packing compares apart).
struct BranchSource {
  double G, B, TAP, DEF, GFROM, BFROM, GTO, BTO;
  std::int32_t FROMIDX, TOIDX, KIND, TIPO, BRKF, BRKT;
  EXTNUM FROMBUS;
};
static_assert(sizeof(BranchSource) == 96, "compared as bytes: no padding");

BranchSource source_of(const BRANCH_REC& r) {
  return {r.G, r.B, r.TAP, r.DEF, r.GFROM, r.BFROM, r.GTO, r.BTO,
          r.FROMIDX, r.TOIDX, r.KIND, r.TIPO, r.BRKF, r.BRKT, r.FROMBUS};
}

void pack(BranchTerm& t, const BRANCH_REC& r, int e) {
  t = BranchTerm{};
  t.from = r.FROMIDX;
  t.to = r.TOIDX;
  t.live = may_move(r);
  t.shifter = r.KIND == BRANCH_KIND_PHASE_SHIFTER || r.TIPO == BRANCH_CTL_SHIFT;
  t.from_found = r.FROMIDX == BUS_FIND_INDEX_FROM(r.FROMIDX, r.FROMBUS);
  t.line_like = r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_JUMPER;
  t.g = r.G;
  t.b = r.B;
  t.tap = r.TAP;
  t.def = r.DEF;
  t.gf = r.GFROM;
  t.bf = r.BFROM;
  t.gt = r.GTO;
  t.bt = r.BTO;
  const bool fc = IS_TRUE(r.BRKF);
  const bool tc = IS_TRUE(r.BRKT);
  t.from_closed = fc;
  t.to_closed = tc;
  if (fc && tc) {
    if (bus_in_use(t.from) && bus_in_use(t.to)) t.mode = BranchFlowMode::BOTH;
  } else if (fc || tc) {
    const int k = fc ? t.from : t.to;
    if (bus_in_use(k)) {
      double ratio = 0.0;
      BRANCH_OPEN_END_IMPEDANCE(k, e, t.gf, t.bf, ratio);
      t.mode = BranchFlowMode::OPEN_END;
    }
  }
}

// The buses a term adds to.
template <class F>
void term_ends(const BranchTerm& t, F&& f) {
  if (t.mode == BranchFlowMode::BOTH) {
    f(t.from);
    f(t.to);
  } else if (t.mode == BranchFlowMode::OPEN_END) {
    f(t.near());
  }
}

// The packing kept from a full build, with everything it came from.
struct Kept {
  bool held = false;
  std::uint64_t packing = 0;
  int branches = 0, buses = 0;
  int net_capacity = 0, net_point_capacity = 0, branchf_capacity = 0;
  std::vector<BranchSource> source;  // 1-based
  std::vector<BranchTerm> term;      // 1-based
  std::vector<int> live, shifters;
  std::vector<EXTNUM> num;                  // bus numbers, 1-based
  std::vector<std::int32_t> net_point;      // list heads, 1-based
  std::vector<NetEntry> net;                // list entries 1 .. the last one walked
  // Per branch, the buses whose adjacency list holds it (the sum-order
  // check of those buses reads its term).
  std::vector<int> listed_by_first, listed_by;
  std::vector<char> sum_in_order, listed;
  std::vector<int> listed_first, listed_end;
  std::size_t listed_size = 0;
  std::vector<int> changed_buses;  // buses whose sum-order data a later build changed
  std::vector<char> mark;          // by bus, work space
};
Kept g_kept;
std::uint64_t g_packings = 0;

double extra_b(int k) { return k <= LOAD.capacity() ? LOAD_GET_EXTRA_B(k) : 0.0; }

// The sum order of bus k, whose contributing branches the flow evaluation
// adds in the order adj[0 .. m - 1]; `bad` when one of them has both ends
// at k. Listed entries go to the end of listed_entry. Returns the largest
// adjacency entry walked.
int bus_sum_order(BranchTerms& s, int k, const int* adj, int m, bool bad, std::vector<int>& entries) {
  const auto kk = static_cast<std::size_t>(k);
  s.sum_in_order[kk] = 0;
  s.listed[kk] = 0;
  s.listed_first[kk] = static_cast<int>(s.listed_entry.size());
  s.listed_end[kk] = s.listed_first[kk];
  int walked = 0;
  if (bad) return walked;
  int at = 0;
  bool same = true;
  bool listable = true;
  entries.clear();
  int guard = NET.capacity();
  for (int a = k <= NET_POINT.capacity() ? NET_POINT[k] : 0; a != 0; a = NET[a].NEXT) {
    if (a < 1 || a > NET.capacity() || guard-- <= 0) {
      same = false;
      listable = false;
      break;
    }
    walked = std::max(walked, a);
    const int br = NET[a].BRANCH;
    if (br < 1 || br > s.branches) {
      same = false;
      listable = false;
      break;
    }
    if (br > BRANCHF.capacity() || br > std::numeric_limits<int>::max() / 4) listable = false;
    const BranchTerm& t = s.term[static_cast<std::size_t>(br)];
    bool adds = false;
    if (t.mode == BranchFlowMode::BOTH) {
      if (k != t.from && k != t.to) same = false;
      adds = true;
      if (listable) entries.push_back(4 * br + (k == t.from ? kListedFromEnd : kListedToEnd));
    } else if (t.mode == BranchFlowMode::OPEN_END) {
      adds = t.near() == k;
      if (adds && listable) entries.push_back(4 * br + kListedOpenEnd);
    }
    if (!adds) continue;
    if (at >= m || adj[at] != br) same = false;
    ++at;
  }
  s.sum_in_order[kk] = same && at == m ? 1 : 0;
  if (s.sum_in_order[kk] == 0 && listable) {
    s.listed[kk] = 1;
    s.listed_entry.insert(s.listed_entry.end(), entries.begin(), entries.end());
    s.listed_end[kk] = static_cast<int>(s.listed_entry.size());
  }
  return walked;
}

// The flow evaluation adds to each bus, in branch order, every branch closed
// at both ends that has the bus as an end and every branch open at the far
// end whose closed end it is; the single-bus sum walks the adjacency list.
// Marks the buses where both meet the same branches in the same order (from
// and to bus distinct, each branch once). Returns the largest adjacency
// entry walked.
int check_sum_order(BranchTerms& s) {
  const int nb = s.buses;
  s.sum_in_order.assign(static_cast<std::size_t>(nb) + 1, 0);
  s.adj_first.assign(static_cast<std::size_t>(nb) + 2, 0);
  std::vector<char> bad(static_cast<std::size_t>(nb) + 1, 0);
  for (int e = 1; e <= s.branches; ++e) {
    const BranchTerm& t = s.term[static_cast<std::size_t>(e)];
    if (t.mode == BranchFlowMode::BOTH && t.from == t.to) bad[static_cast<std::size_t>(t.from)] = 1;
    term_ends(t, [&](int k) { ++s.adj_first[static_cast<std::size_t>(k) + 1]; });
  }
  for (int k = 1; k <= nb + 1; ++k) s.adj_first[static_cast<std::size_t>(k)] += s.adj_first[static_cast<std::size_t>(k) - 1];
  s.adj_branch.resize(static_cast<std::size_t>(s.adj_first[static_cast<std::size_t>(nb) + 1]) + 1);
  std::vector<int> fill(s.adj_first.begin(), s.adj_first.end());
  for (int e = 1; e <= s.branches; ++e) {
    term_ends(s.term[static_cast<std::size_t>(e)], [&](int k) { s.adj_branch[static_cast<std::size_t>(fill[static_cast<std::size_t>(k)]++)] = e; });
  }
  // The buses whose list meets its branches in another order keep them in
  // that order (each with the formula of its end), so that their sums need
  // no walk of the list.
  s.listed.assign(static_cast<std::size_t>(nb) + 1, 0);
  s.listed_first.assign(static_cast<std::size_t>(nb) + 2, 0);
  s.listed_end.assign(static_cast<std::size_t>(nb) + 1, 0);
  s.listed_entry.clear();
  std::vector<int> entries;
  int walked = 0;
  const BranchTerm* const term = s.term.data();
  for (int k = 1; k <= nb; ++k) {
    // The terms the lists of the buses some way on name, asked for ahead.
    if ((k - 1) % kNetListsSideBySide == 0) {
      NET_LISTS_SIDE_BY_SIDE(k + kNetListsSideBySide, kNetListsSideBySide, [&](int br) {
        if (br >= 1 && br <= s.branches) __builtin_prefetch(&term[br]);
      });
    }
    const int first = s.adj_first[static_cast<std::size_t>(k)];
    const int m = s.adj_first[static_cast<std::size_t>(k) + 1] - first;
    walked = std::max(walked, bus_sum_order(s, k, s.adj_branch.data() + first, m, bad[static_cast<std::size_t>(k)] != 0, entries));
  }
  s.listed_first[static_cast<std::size_t>(nb) + 1] = static_cast<int>(s.listed_entry.size());
  return walked;
}

void lists_from_terms(BranchTerms& s) {
  s.shifters.clear();
  s.live.clear();
  for (int e = 1; e <= s.branches; ++e) {
    const BranchTerm& t = s.term[static_cast<std::size_t>(e)];
    if (t.shifter) s.shifters.push_back(e);
    if (t.live) s.live.push_back(e);
  }
}

// Everything a full build read besides the branch records, as it stands.
bool kept_fits(const BranchTerms& s) {
  const Kept& c = g_kept;
  if (!c.held || c.branches != s.branches || c.buses != s.buses || c.net_capacity != NET.capacity() ||
      c.net_point_capacity != NET_POINT.capacity() || c.branchf_capacity != BRANCHF.capacity() ||
      static_cast<int>(c.net.size()) - 1 > NET.capacity() || c.buses > NET_POINT.capacity()) {
    return false;
  }
  for (int k = 1; k <= c.buses; ++k) {
    if (!(BUS[k].NUM == c.num[static_cast<std::size_t>(k)]) || NET_POINT[k] != c.net_point[static_cast<std::size_t>(k)]) {
      return false;
    }
  }
  for (std::size_t a = 1; a < c.net.size(); ++a) {
    const NetEntry& x = NET[static_cast<int>(a)];
    if (x.NEXT != c.net[a].NEXT || x.BRANCH != c.net[a].BRANCH || x.OTHER != c.net[a].OTHER) return false;
  }
  return true;
}

void keep(const BranchTerms& s, int walked) {
  Kept& c = g_kept;
  c.held = false;
  // Lists longer than the table or heads beyond it: nothing to keep.
  if (s.buses > NET_POINT.capacity() || walked > NET.capacity()) return;
  const int n = s.branches, nb = s.buses;
  c.packing = s.packing;
  c.branches = n;
  c.buses = nb;
  c.net_capacity = NET.capacity();
  c.net_point_capacity = NET_POINT.capacity();
  c.branchf_capacity = BRANCHF.capacity();
  c.source.resize(static_cast<std::size_t>(n) + 1);
  for (int e = 1; e <= n; ++e) c.source[static_cast<std::size_t>(e)] = source_of(BRANCH[e]);
  c.term.assign(s.term.begin(), s.term.end());
  c.live = s.live;
  c.shifters = s.shifters;
  c.num.resize(static_cast<std::size_t>(nb) + 1);
  c.net_point.resize(static_cast<std::size_t>(nb) + 1);
  for (int k = 1; k <= nb; ++k) {
    c.num[static_cast<std::size_t>(k)] = BUS[k].NUM;
    c.net_point[static_cast<std::size_t>(k)] = NET_POINT[k];
  }
  c.net.resize(static_cast<std::size_t>(walked) + 1);
  for (int a = 1; a <= walked; ++a) c.net[static_cast<std::size_t>(a)] = NET[a];
  // Which lists hold each branch: one walk of every list.
  c.listed_by_first.assign(static_cast<std::size_t>(n) + 2, 0);
  std::vector<std::pair<int, int>> holds;
  for (int k = 1; k <= nb; ++k) {
    int guard = NET.capacity();
    for (int a = NET_POINT[k]; a >= 1 && a <= walked && guard-- > 0; a = NET[a].NEXT) {
      const int br = NET[a].BRANCH;
      if (br >= 1 && br <= n) holds.emplace_back(br, k);
    }
  }
  for (const auto& [br, k] : holds) ++c.listed_by_first[static_cast<std::size_t>(br) + 1];
  for (int e = 1; e <= n + 1; ++e) c.listed_by_first[static_cast<std::size_t>(e)] += c.listed_by_first[static_cast<std::size_t>(e) - 1];
  c.listed_by.resize(holds.size());
  std::vector<int> fill(c.listed_by_first.begin(), c.listed_by_first.end());
  for (const auto& [br, k] : holds) c.listed_by[static_cast<std::size_t>(fill[static_cast<std::size_t>(br)]++)] = k;
  c.sum_in_order = s.sum_in_order;
  c.listed = s.listed;
  c.listed_first = s.listed_first;
  c.listed_end = s.listed_end;
  c.listed_size = s.listed_entry.size();
  c.changed_buses.clear();
  c.mark.assign(static_cast<std::size_t>(nb) + 1, 0);
  c.held = true;
}

// The network of the last full build, and whether the next one keeps
// whatever network it packs. A lone solution (the first NEWTON of a case)
// keeps nothing: the copies would be megabytes of memory touched for the
// first time that no later build reads. A second full build of a network of
// the same size, or one after BRANCH_TERMS_FORGET, keeps.
struct LastFull {
  int branches = -1, buses = -1;
  bool armed = false;
};
LastFull g_last_full;

void build_all(BranchTerms& s) {
  const int n = s.branches;
  for (int e = 1; e <= n; ++e) pack(s.term[static_cast<std::size_t>(e)], BRANCH[e], e);
  lists_from_terms(s);
  s.differ.clear();
  s.packing = ++g_packings;
  const int walked = check_sum_order(s);
  const bool again = g_last_full.armed || (g_last_full.branches == s.branches && g_last_full.buses == s.buses);
  g_last_full = LastFull{s.branches, s.buses, false};
  if (again) {
    keep(s, walked);
  } else {
    g_kept.held = false;
  }
}

// The kept packing brought up to the records: the branches whose fields
// differ packed again, and the sum order of the buses they reach.
void build_from_kept(BranchTerms& s) {
  Kept& c = g_kept;
  const int n = s.branches;
  // Back to the kept terms where the last build differed, and where an
  // evaluation wrote a live tap or shift.
  for (const int e : s.differ) s.term[static_cast<std::size_t>(e)] = c.term[static_cast<std::size_t>(e)];
  for (const int e : c.live) s.term[static_cast<std::size_t>(e)] = c.term[static_cast<std::size_t>(e)];
  s.differ.clear();
  bool lists = false;
  // The two lines of the record that the comparison reads, some records
  // on: the records' stride outruns the processor's own guess.
  constexpr int kAhead = 8;
  for (int e = 1; e <= n; ++e) {
    if (e + kAhead <= n) {
      const BRANCH_REC& ahead = BRANCH[e + kAhead];
      __builtin_prefetch(&ahead.G);
      __builtin_prefetch(&ahead.FROMIDX);
    }
    const BRANCH_REC& r = BRANCH[e];
    const BranchSource x = source_of(r);
    if (std::memcmp(&x, &c.source[static_cast<std::size_t>(e)], sizeof x) == 0) continue;
    BranchTerm& t = s.term[static_cast<std::size_t>(e)];
    pack(t, r, e);
    const BranchTerm& was = c.term[static_cast<std::size_t>(e)];
    lists = lists || t.live != was.live || t.shifter != was.shifter;
    s.differ.push_back(e);
  }
  if (lists) {
    lists_from_terms(s);
  } else {
    s.live = c.live;
    s.shifters = c.shifters;
  }
  // The sum order: the kept one, but at the buses the differing branches
  // reach (as terms before and after, or through the adjacency lists).
  for (const int k : c.changed_buses) {
    const auto kk = static_cast<std::size_t>(k);
    s.sum_in_order[kk] = c.sum_in_order[kk];
    s.listed[kk] = c.listed[kk];
    s.listed_first[kk] = c.listed_first[kk];
    s.listed_end[kk] = c.listed_end[kk];
  }
  s.listed_entry.resize(c.listed_size);
  c.changed_buses.clear();
  const auto touch = [&](int k) {
    if (k < 1 || k > s.buses || c.mark[static_cast<std::size_t>(k)] != 0) return;
    c.mark[static_cast<std::size_t>(k)] = 1;
    c.changed_buses.push_back(k);
  };
  for (const int e : s.differ) {
    term_ends(c.term[static_cast<std::size_t>(e)], touch);
    term_ends(s.term[static_cast<std::size_t>(e)], touch);
    for (int p = c.listed_by_first[static_cast<std::size_t>(e)]; p < c.listed_by_first[static_cast<std::size_t>(e) + 1]; ++p) {
      touch(c.listed_by[static_cast<std::size_t>(p)]);
    }
  }
  std::vector<int> adj, entries;
  for (const int k : c.changed_buses) {
    c.mark[static_cast<std::size_t>(k)] = 0;
    BRANCH_TERMS_BUS_BRANCHES(s, k, adj);
    bool bad = false;
    for (const int e : adj) {
      const BranchTerm& t = s.term[static_cast<std::size_t>(e)];
      bad = bad || (t.mode == BranchFlowMode::BOTH && t.from == t.to);
    }
    bus_sum_order(s, k, adj.data(), static_cast<int>(adj.size()), bad, entries);
  }
  s.listed_first[static_cast<std::size_t>(s.buses) + 1] = static_cast<int>(s.listed_entry.size());
  s.packing = c.packing;
  ++BRANCH_TERMS_KEPT_BUILDS;
}

}  // namespace

std::int64_t BRANCH_TERMS_KEPT_BUILDS = 0;
bool BRANCH_TERMS_KEEPING = true;

void BRANCH_TERMS_BUILD() {
  BranchTerms& s = BRANCH_TERMS;
  s.valid = false;
  const int n = BRANCH_COUNT;
  if (n < 0 || n > BRANCH.capacity()) return;
  s.branches = n;
  s.buses = BUS.count();
  s.term.resize(static_cast<std::size_t>(n) + 1);
  s.bus.resize(static_cast<std::size_t>(s.buses) + 1);
  s.bus_input.resize(static_cast<std::size_t>(s.buses) + 1);
  s.evaluated = false;
  s.started = false;
  s.staged = false;
  if (BRANCH_TERMS_KEEPING && kept_fits(s) && s.packing == g_kept.packing && s.trig.size() == static_cast<std::size_t>(n) + 1) {
    // The memo of the angles stays: it holds cosines and sines of angles
    // bit for bit, whatever solution computed them.
    build_from_kept(s);
  } else {
    // No angle computed yet: a signalling NaN that no subtraction produces.
    const BranchTrig none{std::bit_cast<std::uint64_t>(std::numeric_limits<double>::signaling_NaN()), 0.0, 0.0};
    s.trig.assign(static_cast<std::size_t>(n) + 1, none);
    build_all(s);
  }
  s.valid = true;
}

void BRANCH_TERMS_FORGET() {
  g_kept.held = false;
  g_last_full.armed = true;
}

bool BRANCH_TERMS_PACKING_KEPT(std::uint64_t packing) { return g_kept.held && g_kept.packing == packing; }

void BRANCH_TERMS_BUS_BRANCHES(const BranchTerms& terms, int k, std::vector<int>& out) {
  out.clear();
  if (k < 1 || k > terms.buses) return;
  const auto add_now = [&](int e) {
    term_ends(terms.term[static_cast<std::size_t>(e)], [&](int b) {
      if (b == k) out.push_back(e);
    });
  };
  auto p = terms.differ.begin();
  const auto q = terms.differ.end();
  const int* a = terms.adj_branch.data() + terms.adj_first[static_cast<std::size_t>(k)];
  const int* end = terms.adj_branch.data() + terms.adj_first[static_cast<std::size_t>(k) + 1];
  for (; a != end; ++a) {
    while (p != q && *p < *a) add_now(*p++);
    // A differing branch adds as its term says now, at its place in the order.
    if (p != q && *p == *a) continue;
    out.push_back(*a);
  }
  while (p != q) add_now(*p++);
}

bool BRANCH_TERMS_INPUTS_UNCHANGED(const BranchTerms& terms) {
  if (!terms.evaluated) return false;
  const BranchBusWork* w = terms.bus.data();
  const BranchBusInput* in = terms.bus_input.data();
  for (int k = 1; k <= terms.buses; ++k) {
    const BusRecord& b = BUS[k];
    if (!same_bits(b.UA, w[k].UA) || !same_bits(b.UM, w[k].UM) || !same_bits(b.U2, w[k].U2) ||
        !same_bits(b.GS, in[k].GS) || !same_bits(extra_b(k) + b.BS + b.BSHT, in[k].BSUM)) {
      return false;
    }
  }
  return BRANCH_TERMS_LIVE_UNCHANGED(terms);
}

bool BRANCH_TERMS_LIVE_UNCHANGED(const BranchTerms& terms) {
  if (!terms.evaluated) return false;
  for (int e : terms.live) {
    const BranchTerm& x = terms.term[static_cast<std::size_t>(e)];
    if (!same_bits(BRANCH[e].TAP, x.tap) || !same_bits(BRANCH[e].DEF, x.def)) return false;
  }
  return true;
}

const BranchTerms* branch_terms_evaluated_now() {
  const BranchTerms* s = branch_terms_in_use();
  return s != nullptr && BRANCH_TERMS_INPUTS_UNCHANGED(*s) ? s : nullptr;
}

void BRANCH_TERMS_DROP() {
  BRANCH_TERMS.valid = false;
  BRANCH_TERMS.staged = false;
}

void BRANCH_TERMS_UNSTAGE() { BRANCH_TERMS.staged = false; }


BranchTerms* branch_terms_in_use() {
  BranchTerms& s = BRANCH_TERMS;
  if (!s.valid || s.branches != BRANCH_COUNT || s.buses != BUS.count()) return nullptr;
  return &s;
}

}  // namespace kelvora
