// Analyse-and-factorise kernel of the sparse LU: an unsymmetric-pattern
// multifrontal method that chooses the pivot order while it factorises.
//
// The active matrix is a set of elements: the input columns (their values
// stay with the column records; a dense column is an element of its own) and
// the contribution blocks that earlier frontal matrices leave behind. Every
// row and column record lists the elements that touch it as (element, offset)
// tuples. A pivot of low approximate Markowitz cost opens a dense frontal
// matrix of its column's rows by its row's columns, enlarged by the growth
// factor; further pivots are taken inside it while their rows and columns
// fit. The pivots leave as LU elements at the top of the two arrays, the rest
// of the front as a new element. Degrees are upper bounds, tightened as
// elements are assembled; the external row and column counts of the elements
// come from a mark that only grows, so nothing is cleared per front.
//
// All storage is the caller's two arrays, used from both ends. Value segments
// freed by assembled elements are reused for contribution blocks, and the
// bottom of both arrays is compacted when a request does not fit.

#include "numerics/mf_kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "numerics/blas.h"
#include "numerics/lu_array1.h"

namespace kelvora::numerics {

namespace {

// Process-wide switch that the kernel reads before each front. When it is on, both arrays are
// compacted between fronts even if there is room, so a record position held across a pivot search
// would be stale.
std::atomic<bool> g_forced_compaction{false};

// Saturates instead of wrapping, so an int counter fed with a huge request stays at the limit and
// keeps its sign.
int clamp32(long long v) { return static_cast<int>(std::clamp<long long>(v, -2147483647LL, 2147483647LL)); }

// State of one diagonal block's factorisation. init() builds the row records and degree lists;
// then first_search() and front() alternate until N pivots are found or no column qualifies.
// Positions in II and XX change whenever compact() runs, so code re-reads them from CP, RP and fx
// after any call that may compact.
struct Kernel {
  int N = 0, ND = 0, DTHR = 0;
  // WIR is -1 for a row outside the front, else its 0-based front row. WIC is -2 outside, -1 once
  // pivotal, else a word offset, the front column times fdimr. WPC lists the front's rows and WPR
  // its columns. For a row, WR and WC count tuples and input entries; for an element they hold
  // mark plus the columns (WR) and rows (WC) it has outside the front.
  Array1<int> II, CP, RP, WR, WC, WIR, WIC, WPR, WPC, WM, WJ, HEAD;
  Array1<double> XX;
  LuInfo* info = nullptr;
  LuRinfo* rinfo = nullptr;
  const LuIcntl* icntl = nullptr;
  int* iused = nullptr;
  int* xused = nullptr;
  int* xfront = nullptr;
  int* xpeak = nullptr;
  int nsrch = 4;
  bool sym = false;
  int nb = 16;
  double tol = 0.1, g = 2.0;
  long long keep6 = 2147483647;

  // The heads are the first free words and the tails the lowest words taken from above, so a
  // request of len words fits exactly when head + len <= tail.
  int ihead = 1, itail = 1, xhead = 1, xtail = 1;
  // Live words leave out garbage that a compaction would recover; iused and xused include it.
  long long ilive = 0, xlive = 0;
  // An element count is current only when it is at least mark; a smaller value belongs to an
  // earlier front and is renewed by touch().
  int mark = 0, maxdim = 1, mindeg = 1, npiv = 0, nlu = 0;
  int lumark = 0;     // -(N+ND+2): the name stands for an LU element only
  int untouched = 0;  // N+ND+1
  // Doubly linked list of the records that own value segments, kept in address order because
  // compact() slides the segments down in list order. bigfree is the largest free segment known,
  // with bigsize -1 when there is none.
  int vfirst = 0, vlast = 0, bigfree = 0;
  long long bigsize = -1;
  bool failed = false;

  // the open frontal matrix
  bool fopen = false;
  // The front is a fdimr by fdimc column-major array at fx. The active rl by cu part sits at the
  // top left, and the k pivots fill the last rows and columns, working backwards. The latest
  // `pending` of them are not yet applied to the active part.
  int fx = 0, fdimr = 0, fdimc = 0, rl = 0, cu = 0, k = 0, pending = 0;
  int prow = 0, pcol = 0;
  // luname is the first pivot row of the LU element being built and serves as that element's name.
  // childhead starts a list of absorbed elements threaded through WIR.
  int luname = 0, childhead = 0, nchild = 0, first_lu = 0, last_lu = 0;
  long long usedr = 0, usedc = 0;

  std::vector<int> wlist, bestlist, cands, newr, newc, restore, addr, addc, inp_new, passlist;
  std::vector<double> wval, tmp;

  // ------------------------------------------------------------ counters
  void raise_i() {
    // Two high-water marks: entry 17 for the words occupied with garbage, entry 18 for the live
    // words alone. The error reports for the integer area quote entry 18.
    auto& I = *info;
    I[17] = std::max(I[17], *iused);
    I[18] = std::max(I[18], clamp32(ilive));
  }
  void raise_x() {
    auto& I = *info;
    I[19] = std::max(I[19], *xused);
    I[20] = std::max(I[20], clamp32(xlive));
  }
  // `used` and `live` are separate because the two can differ: rebuilding a record in a larger
  // place occupies new words but adds no live content.
  void iuse(long long used, long long live) {
    *iused = clamp32(*iused + used);
    ilive += live;
    raise_i();
  }
  void xuse(long long used, long long live) {
    *xused = clamp32(*xused + used);
    xlive += live;
    raise_x();
  }
  // The request is charged to the counters before the error is set, so the size reported through
  // INFO includes the words that did not fit.
  void fail_int(long long need) {
    iuse(need, need);
    UMD2_SET_ERROR(UMD2_CALLER_FACTOR, *icntl, *info, -3, (*info)[18]);
    if (xtail < xhead) UMD2_SET_ERROR(UMD2_CALLER_FACTOR, *icntl, *info, -4, (*info)[20]);
    failed = true;
  }
  void fail_real(long long need) {
    xuse(need, need);
    UMD2_SET_ERROR(UMD2_CALLER_FACTOR, *icntl, *info, -4, (*info)[20]);
    failed = true;
  }

  // ------------------------------------------------------------ elements
  // e <= N: a contribution element, record RP(e), lists in its LU element;
  // e > N: a dense input column, record RP(e) with its rows from word 9.
  bool live(int e) const {
    // A name marked lumark has only its LU element left. Otherwise word 6 of the record counts the
    // rows not yet assembled, and 0 means that nothing of the element remains. Tuples of dead
    // elements may linger in row and column records, so walks test this before using one.
    if (WR(e) == lumark) return false;
    int h = RP(e);
    return h != 0 && II(h + 6) > 0;
  }
  // A contribution record has no index lists of its own: its word 0 points to the LU element of
  // the same front, whose row list starts at word 7 and is followed by the column list.
  int e_nrows(int e) const { return e > N ? II(RP(e) + 1) : II(II(RP(e)) + 3); }
  int e_ncols(int e) const { return e > N ? 1 : II(II(RP(e)) + 2); }
  // Returned by reference because an assembled row or column is marked by negating its index in
  // place; the magnitude is still needed when the LU element is renumbered at the end.
  int& e_row(int e, int t) const { return e > N ? II(RP(e) + 9 + t) : II(II(RP(e)) + 7 + t); }
  int& e_col(int e, int s) const {
    if (e > N) return II(RP(e) + 8);
    int p = II(RP(e));
    return II(p + 7 + II(p + 3) + s);
  }
  // Word 2 is the segment's start and word 1 its leading dimension, which can exceed the row count
  // while the block still lies where its front was.
  double& e_val(int e, int t, int s) const {
    int h = RP(e);
    return XX(II(h + 2) + t + static_cast<long long>(s) * II(h + 1));
  }
  bool col_tuple_ok(int e, int f) const { return live(e) && e_col(e, f) > 0; }
  bool row_tuple_ok(int e, int t) const { return live(e) && e_row(e, t) > 0; }

  double& F(int i, int j) const { return XX(fx + i + static_cast<long long>(j) * fdimr); }

  // ------------------------------------------------------------ value segments
  // Points the neighbours pv and nx of a member (or the list ends) at to_next
  // and to_prev.
  void set_links(int pv, int nx, int to_next, int to_prev) {
    if (pv != 0)
      II(pv + 3) = to_next;
    else
      vfirst = to_next;
    if (nx != 0)
      II(nx + 4) = to_prev;
    else
      vlast = to_prev;
  }
  // The neighbours are pointed at each other. The record's own link words stay as they were, which
  // lets compact() go on from a next pointer read beforehand.
  void unlink(int m) { set_links(II(m + 4), II(m + 3), II(m + 3), II(m + 4)); }
  void append(int m) {
    II(m + 3) = 0;
    II(m + 4) = vlast;
    if (vlast != 0)
      II(vlast + 3) = m;
    else
      vfirst = m;
    vlast = m;
  }
  void insert_before(int m, int at) {
    int pv = II(at + 4);
    II(m + 3) = at;
    II(m + 4) = pv;
    if (pv != 0)
      II(pv + 3) = m;
    else
      vfirst = m;
    II(at + 4) = m;
  }
  // A member that moved tells its neighbours where it is now.
  void relink(int m) { set_links(II(m + 4), II(m + 3), m, m); }
  void forget_if(int m) {
    if (bigfree == m) {
      bigfree = 0;
      bigsize = -1;
    }
  }
  // A segment has no stored length; it reaches to the start of the next one. Behind the last
  // segment comes the open front if there is one, otherwise the free head.
  int seg_end(int m) const {
    int nx = II(m + 3);
    return nx != 0 ? II(nx + 2) : (fopen ? fx : xhead);
  }
  // A member's values have all gone: merge it with dead neighbours and keep
  // the largest free segment.
  void member_died(int m, bool column) {
    // Unlinking a dead successor is enough to absorb it, since seg_end(m) then reaches the segment
    // after it.
    int nx = II(m + 3);
    if (nx != 0 && II(nx + 6) == 0) {
      forget_if(nx);
      unlink(nx);
    }
    // A dead predecessor gives up its start as well, so the merged free space begins where that
    // one did. Free segments therefore do not stay side by side.
    int pv = II(m + 4);
    if (pv != 0 && II(pv + 6) == 0) {
      forget_if(pv);
      II(m + 2) = II(pv + 2);
      unlink(pv);
    }
    // The start of an input column moves up as its values are assembled. For the first segment in
    // the list, the words below that start belong to nobody, so the free space is taken from word
    // 1.
    if (column && vfirst == m) II(m + 2) = 1;
    long long size = seg_end(m) - II(m + 2);
    if (size > bigsize) {
      bigfree = m;
      bigsize = size;
    }
  }
  // Hands a dead last segment back to the free head. It assumes that no front is open, because
  // xhead must lie directly behind that segment; the main loop calls it between fronts.
  void release_last() {
    int m = vlast;
    if (m == 0 || II(m + 6) != 0) return;
    int np = II(m + 2);
    *xused = clamp32(*xused - (xhead - np));
    xhead = np;
    forget_if(m);
    unlink(m);
  }

  // ------------------------------------------------------------ compaction
  // Slides every live record and value segment down to the bottom of its
  // array, in order; fpos and wpos (0 when none) are the open front and its
  // work column, which move with the values. With the elbow switch a row or
  // column of the open front gains two free words where there is room.
  void compact(int& fpos, long long flen, int& wpos, long long wlen, bool elbow) {
    // Each live record gets an owner tag in its word 1, while the word it replaces waits in CP or
    // RP. Tags 1..N are contribution elements, N+1..2N columns, 2N+1..3N rows, and larger ones
    // dense elements. The walk over the records can then tell what it meets and whose pointer to
    // renew.
    for (int j = 1; j <= N; ++j)
      if (CP(j) != 0) {
        int p = CP(j);
        CP(j) = II(p + 1);
        II(p + 1) = N + j;
      }
    for (int i = 1; i <= N; ++i) {
      if (RP(i) == 0) continue;
      int p = RP(i);
      // RP serves rows and elements alike. A WC between 0 and N means that the name is still a
      // row; element counts are above N+ND, and lumark is negative. LU elements lie at the tail
      // and do not move, so they get no tag.
      if (WC(i) >= 0 && WC(i) <= N) {
        RP(i) = II(p + 1);
        II(p + 1) = 2 * N + i;
      } else if (WR(i) != lumark) {
        RP(i) = II(p + 1);
        II(p + 1) = i;
      }
    }
    for (int kd = 1; kd <= ND; ++kd)
      if (RP(N + kd) != 0) {
        int p = RP(N + kd);
        RP(N + kd) = II(p + 1);
        II(p + 1) = 3 * N + kd;
      }
    // values, in list order
    long long v = 1;
    for (int m = vfirst; m != 0;) {
      int nx = II(m + 3);
      int t = II(m + 1);
      // A dead segment just leaves the list; the next live one slides over its space.
      if (t == -1 || II(m + 6) == 0) {
        unlink(m);
      } else if (t > 3 * N) {
        int c = RP(t - 2 * N);
        std::memmove(XX.ptr(v), XX.ptr(II(m + 2)), sizeof(double) * static_cast<size_t>(c));
        II(m + 2) = static_cast<int>(v);
        v += c;
      } else if (t > N && t <= 2 * N) {
        int c = II(m + 6);
        std::memmove(XX.ptr(v), XX.ptr(II(m + 2)), sizeof(double) * static_cast<size_t>(c));
        II(m + 2) = static_cast<int>(v);
        v += c;
      } else if (t >= 1 && t <= N) {
        int q = II(m);
        int ncol = II(q + 2), nrow = II(q + 3);
        int ld = RP(t);
        int src = II(m + 2);
        if (ld == nrow) {
          std::memmove(XX.ptr(v), XX.ptr(src), sizeof(double) * static_cast<size_t>(nrow) * ncol);
        } else {
          // Columns are closed up one at a time, and the saved leading dimension becomes nrow.
          // With 2 rows, 3 columns and leading dimension 6, the block shrinks from a span of 14
          // words to 6.
          for (int s = 0; s < ncol; ++s)
            std::memmove(XX.ptr(v + static_cast<long long>(s) * nrow), XX.ptr(src + static_cast<long long>(s) * ld),
                         sizeof(double) * static_cast<size_t>(nrow));
          RP(t) = nrow;
        }
        II(m + 2) = static_cast<int>(v);
        v += static_cast<long long>(nrow) * ncol;
      }
      m = nx;
    }
    bigfree = 0;
    bigsize = -1;
    if (fpos != 0) {
      // The front moves as a whole, unused slots included, because row and column positions inside
      // it are relative to fx. The work column gets only a new place; its contents are not carried
      // along.
      std::memmove(XX.ptr(v), XX.ptr(fpos), sizeof(double) * static_cast<size_t>(flen));
      fpos = static_cast<int>(v);
      v += flen;
    }
    if (wpos != 0) {
      wpos = static_cast<int>(v);
      v += wlen;
    }
    // records, in address order
    int s = 1, d = 1;
    // Source s and target d run upwards with d <= s, so a record is read before its words are
    // overwritten. The saved word 1 goes back first, and then the owner's pointer takes the new
    // address.
    while (s < ihead) {
      int t = II(s + 1);
      if (t > 3 * N) {
        int e = t - 2 * N;
        int c = RP(e);
        II(s + 1) = c;
        RP(e) = d;
        std::memmove(II.ptr(d), II.ptr(s), sizeof(int) * static_cast<size_t>(9 + c));
        if (II(d + 6) > 0) relink(d);
        s += 9 + c;
        d += 9 + c;
      } else if (t > 2 * N) {
        int i = t - 2 * N;
        int oldlen = II(s);
        int tl = 2 + 2 * WR(i), nin = WC(i);
        // Elbow room needs s >= d + 2, since otherwise the shifted entries would run into records
        // not yet read. A row with 3 tuples and 4 input entries shrinks to 2+6+4 = 12 words, or 14
        // with the elbow.
        int extra = (elbow && WIR(i) >= 0 && s >= d + 2) ? 2 : 0;
        int newlen = tl + nin + extra;
        II(s + 1) = RP(i);
        RP(i) = d;
        II(s) = newlen;
        std::memmove(II.ptr(d), II.ptr(s), sizeof(int) * static_cast<size_t>(tl));
        std::memmove(II.ptr(d + tl + extra), II.ptr(s + oldlen - nin), sizeof(int) * static_cast<size_t>(nin));
        s += oldlen;
        d += newlen;
      } else if (t > N) {
        int j = t - N;
        int oldlen = II(s);
        int ntup = II(s + 5), nin = II(s + 6);
        int tl = 9 + 2 * ntup;
        int extra = (elbow && WIC(j) >= 0 && s >= d + 2) ? 2 : 0;
        int newlen = tl + nin + extra;
        II(s + 1) = CP(j);
        CP(j) = d;
        II(s) = newlen;
        std::memmove(II.ptr(d), II.ptr(s), sizeof(int) * static_cast<size_t>(tl));
        // A column without input values owns no segment after the value pass, so its link words
        // are stale and must not be written through.
        if (nin > 0) relink(d);
        std::memmove(II.ptr(d + tl + extra), II.ptr(s + oldlen - nin), sizeof(int) * static_cast<size_t>(nin));
        s += oldlen;
        d += newlen;
      } else if (t >= 1) {
        II(s + 1) = RP(t);
        RP(t) = d;
        std::memmove(II.ptr(d), II.ptr(s), sizeof(int) * 7);
        if (II(d + 6) > 0) relink(d);
        s += 7;
        d += 7;
      } else {
        // a free block: its length is in its first word
        s += std::max(II(s), 1);
      }
    }
    *iused = clamp32(*iused - (ihead - d));
    ihead = d;
    *xused = clamp32(*xused - (xhead - v));
    xhead = static_cast<int>(v);
  }
  void compact_plain() {
    int z1 = 0, z2 = 0;
    compact(z1, 0, z2, 0, false);
  }

  // ------------------------------------------------------------ degree lists
  void col_unlink(int j, int d) {
    // Words 7 and 8 link columns by number, not by position, so compaction leaves the degree lists
    // valid. d must be the degree the column was linked under, or the wrong list head would
    // change.
    int h = CP(j);
    int nx = II(h + 7), pv = II(h + 8);
    if (pv != 0)
      II(CP(pv) + 7) = nx;
    else
      HEAD(d) = nx;
    if (nx != 0) II(CP(nx) + 8) = pv;
  }
  void col_link(int j, int d) {
    int h = CP(j);
    int f = HEAD(d);
    II(h + 7) = f;
    II(h + 8) = 0;
    if (f != 0) II(CP(f) + 8) = j;
    HEAD(d) = j;
    // mindeg is just a lower bound: linking can lower it, and the search raises it when it finds
    // the lists below empty.
    if (d < mindeg) mindeg = d;
  }

  // ------------------------------------------------------------ initialisation
  bool init(int NZ) {
    const int iused0 = *iused;
    for (int i = 1; i <= N; ++i) {
      WIR(i) = -1;
      WIC(i) = -2;
      HEAD(i) = 0;
      WC(i) = 0;
      WR(i) = 0;
    }
    for (int e = N + 1; e <= N + ND; ++e) {
      RP(e) = 0;
      WR(e) = WC(e) = untouched;
    }
    for (int j = 1; j <= N; ++j) {
      int h = CP(j);
      if (II(h + 6) == 0) {
        II(h + 2) = II(h + 3) = II(h + 4) = 0;
      } else {
        append(h);
      }
    }
    // First pass over the columns: WC counts a row's input entries and WR its dense columns. A
    // dense column's record becomes element N+kd itself, with its rows in word 1, its single
    // column in word 5, the rows still present in word 6 and the column number in word 8.
    long long dentries = 0;
    int kd = 0;
    for (int j = 1; j <= N; ++j) {
      int h = CP(j);
      int c = II(h + 6);
      if (c <= DTHR || kd >= ND) {
        for (int t = 0; t < c; ++t) WC(II(h + 9 + t)) += 1;
      } else {
        dentries += c;
        for (int t = 0; t < c; ++t) WR(II(h + 9 + t)) += 1;
        ++kd;
        int e = N + kd;
        RP(e) = h;
        II(h + 1) = c;
        II(h + 5) = 1;
        II(h + 6) = c;
        II(h + 8) = j;
        WR(e) = WC(e) = untouched;
        maxdim = std::max(maxdim, c);
      }
    }
    // Space for the row records and the new records of the dense columns. An ordinary entry costs
    // a row one word and a dense one a two-word tuple, hence NZ + dentries, plus 2 header words
    // per row and 11 words per dense column.
    const long long need = static_cast<long long>(NZ) + 2LL * N + 11LL * ND + dentries;
    auto& I = *info;
    I[17] = std::max(I[17], clamp32(need + iused0));
    I[18] = std::max(I[18], clamp32(need + iused0));
    if (ihead + need > itail) {
      *iused = clamp32(*iused + need);
      UMD2_SET_ERROR(UMD2_CALLER_FACTOR, *icntl, I, -3, I[18]);
      failed = true;
      return false;
    }
    long long spare = 0;
    if (ND > 0) {
      // Leftover space is shared out as room for later tuples, at most DTHR+6 words per dense
      // column. It counts as used but not as live.
      spare = std::min<long long>((itail - ihead - need) / ND, static_cast<long long>(DTHR) + 6);
      *iused = clamp32(*iused + need + spare * ND);
      I[17] = std::max(I[17], *iused);
    } else {
      *iused = clamp32(*iused + need);
    }
    ilive = iused0 + need;
    raise_i();
    for (int i = 1; i <= N; ++i) {
      int len = 2 + 2 * WR(i) + WC(i);
      int h = ihead;
      II(h) = len;
      II(h + 1) = WR(i) + WC(i);
      RP(i) = h;
      // WM is a write cursor for each row. The dense tuples are written in the next loop and the
      // input columns after them, which gives the order that later code expects: tuples first,
      // input entries at the end of the record.
      WM(i) = h + 2;
      ihead += len;
    }
    for (int kk = 1; kk <= ND; ++kk) {
      int e = N + kk;
      int h = RP(e);
      int c = II(h + 1), j = II(h + 8);
      for (int t = 0; t < c; ++t) {
        int row = II(h + 9 + t);
        II(WM(row)) = e;
        II(WM(row) + 1) = t;
        WM(row) += 2;
      }
      // The dense column gets a fresh record that holds a single tuple, (e, 0), because its old
      // record now serves as the element.
      int nh = ihead;
      int len = 11 + static_cast<int>(spare);
      II(nh) = len;
      II(nh + 1) = c;
      for (int w = 2; w <= 8; ++w) II(nh + w) = 0;
      II(nh + 5) = 1;
      II(nh + 9) = e;
      II(nh + 10) = 0;
      CP(j) = nh;
      ihead += len;
    }
    for (int j = 1; j <= N; ++j) {
      int h = CP(j);
      int nin = II(h + 6);
      int rb = h + II(h) - nin;
      for (int t = 0; t < nin; ++t) {
        int row = II(rb + t);
        II(WM(row)) = j;
        WM(row) += 1;
      }
    }
    (*rinfo)[1] += NZ;
    // Linking from N down to 1 puts the lowest column number at the front of each list. An empty
    // column is marked -2-N, a negative degree that keeps it out of the lists and out of the pivot
    // choice.
    for (int j = N; j >= 1; --j) {
      int h = CP(j);
      int d = II(h + 1);
      if (d < 1)
        II(h + 1) = -2 - N;
      else
        col_link(j, d);
    }
    mindeg = 1;
    return true;
  }

  // Adds column j's values held by elements, element by element, through
  // add(row, value); stop() is asked after each element and ends the walk.
  template <class Add, class Stop>
  bool gather_column(int j, Add& add, Stop stop) {
    // Covers just the values held by elements; the callers add the column's own input entries
    // themselves. Dead elements and rows already assembled are skipped.
    const int h = CP(j);
    const int ntup = II(h + 5);
    for (int q = 0; q < ntup; ++q) {
      int e = II(h + 9 + 2 * q), f = II(h + 10 + 2 * q);
      if (!col_tuple_ok(e, f)) continue;
      int nr = e_nrows(e);
      for (int t = 0; t < nr; ++t) {
        int row = e_row(e, t);
        if (row > 0) add(row, e_val(e, t, f));
      }
      if (stop()) return false;
    }
    return true;
  }

  // ------------------------------------------------------------ first pivot of a front
  // Returns false when no column offers an acceptable pivot, or on failure.
  bool first_search(int& r0, int& c0, int& L0) {
    // Takes columns in order of increasing degree, works out their true values and keeps the
    // cheapest pivot among up to nsrch candidates. A column leaves its degree list while it is
    // examined; the losers are relinked under their new degree and the winner stays out.
    cands.clear();
    long long best = -1;
    int looked = 0;
    r0 = c0 = L0 = 0;
    int d = std::max(mindeg, 1);
    while (d <= N && static_cast<int>(cands.size()) < nsrch && looked < N) {
      int j = HEAD(d);
      if (j == 0) {
        ++d;
        continue;
      }
      mindeg = d;
      col_unlink(j, d);
      ++looked;
      // the work vector: d reals at the head
      if (xhead + static_cast<long long>(d) > xtail) {
        (*info)[14] += 1;
        compact_plain();
        if (xhead + static_cast<long long>(d) > xtail) {
          fail_real(d);
          return false;
        }
      }
      xuse(d, d);
      xhead += d;
      int h = CP(j);
      wlist.clear();
      wval.clear();
      // WIR serves as a map from row to slot, so contributions from several elements to one row
      // are summed. The entries must return to -1 below, since a value of 0 or more otherwise
      // means a row in the front.
      auto add = [&](int row, double val) {
        int pos = WIR(row);
        if (pos < 0) {
          pos = static_cast<int>(wlist.size());
          WIR(row) = pos;
          wlist.push_back(row);
          wval.push_back(0.0);
        }
        wval[pos] += val;
      };
      gather_column(j, add, [] { return false; });
      int nin = II(h + 6);
      int rb = h + II(h) - nin, vb = II(h + 2);
      for (int t = 0; t < nin; ++t) add(II(rb + t), XX(vb + t));
      const int L = static_cast<int>(wlist.size());
      // The degree was an upper bound; the gathered column gives the exact count.
      II(h + 1) = L;
      double m = 0.0;
      for (int t = 0; t < L; ++t) m = std::max(m, std::fabs(wval[t]));
      (*rinfo)[2] += L;
      int row = 0, rdeg = 0;
      if (L > 0 && m > 0.0) {
        const double lim = tol * m;
        // With the symmetric preference, the diagonal entry wins if it passes the threshold,
        // whatever its row degree is.
        if (sym && WIR(j) >= 0) {
          double a = std::fabs(wval[WIR(j)]);
          if (a >= lim && a > 0.0) {
            row = j;
            rdeg = II(RP(j) + 1);
          }
        }
        // Among the entries of at least tol times the largest, the row of lowest degree wins, and
        // the lower index on a tie. As tol is at most 1, the largest finite entry itself passes,
        // so a finite column fails only when it is empty or zero.
        if (row == 0) {
          for (int t = 0; t < L; ++t) {
            double a = std::fabs(wval[t]);
            if (!(a >= lim && a > 0.0)) continue;
            int i = wlist[t];
            int rd = II(RP(i) + 1);
            if (row == 0 || rd < rdeg || (rd == rdeg && i < row)) {
              row = i;
              rdeg = rd;
            }
          }
        }
      }
      xuse(-d, -d);
      xhead -= d;
      for (int i : wlist) WIR(i) = -1;
      if (row == 0) {
        II(h + 1) = -2 - N;
        continue;
      }
      cands.push_back(j);
      // Markowitz cost from an exact column count and a bounded row degree: 4 rows and row degree
      // 3 give 3*2 = 6. The strict comparison leaves the earlier candidate in place on a tie.
      long long cost = static_cast<long long>(L - 1) * (rdeg - 1);
      if (best < 0 || cost < best) {
        best = cost;
        r0 = row;
        c0 = j;
        L0 = L;
        bestlist = wlist;
        auto it = std::find(bestlist.begin(), bestlist.end(), row);
        *it = bestlist.back();
        bestlist.pop_back();
      }
    }
    // the candidates go back newest first, so the older ones lead their lists
    for (auto it = cands.rbegin(); it != cands.rend(); ++it)
      if (*it != c0) col_link(*it, II(CP(*it) + 1));
    return c0 != 0;
  }

  // ------------------------------------------------------------ opening a front
  bool open_front(int r0, int c0, int L0) {
    int C = 0;
    // WIC still at -2 means not seen yet, so a column that occurs in several elements is listed
    // once. The 0 is a placeholder until the offsets are set below.
    auto addcol = [&](int col) {
      if (col > 0 && WIC(col) == -2) {
        WIC(col) = 0;
        WPR(++C) = col;
      }
    };
    {
      int hr = RP(r0);
      int ntup = WR(r0);
      for (int q = 0; q < ntup; ++q) {
        int e = II(hr + 2 + 2 * q), t = II(hr + 3 + 2 * q);
        if (!row_tuple_ok(e, t)) continue;
        int nc = e_ncols(e);
        for (int s = 0; s < nc; ++s) addcol(e_col(e, s));
      }
      int nin = WC(r0);
      int ib = hr + II(hr) - nin;
      for (int t = 0; t < nin; ++t) addcol(II(ib + t));
      addcol(c0);
    }
    // The pattern is enlarged by g but not beyond what is left of the matrix. With g = 2, 5
    // columns, 4 rows and 7 pivots to go, both dimensions become 7. The lower bounds keep room for
    // the pattern itself.
    const int rem = N - npiv;
    fdimc = static_cast<int>(std::min<long long>(static_cast<long long>(g * C), rem));
    fdimr = static_cast<int>(std::min<long long>(static_cast<long long>(g * L0), rem));
    fdimc = std::max(fdimc, C);
    fdimr = std::max(fdimr, L0);
    // the pivot column goes last; the last column of the pattern takes its slot
    int ic = 0;
    for (int q = 1; q <= C; ++q)
      if (WPR(q) == c0) ic = q;
    WPR(ic) = WPR(C);
    cu = C - 1;
    // The pivot takes the bottom right corner, with column offset (fdimc-1)*fdimr and row fdimr-1,
    // and the rest fills up from the top left, which leaves the free slots in between.
    for (int q = 1; q <= cu; ++q) WIC(WPR(q)) = (q - 1) * fdimr;
    WIC(c0) = (fdimc - 1) * fdimr;
    rl = L0 - 1;
    for (int q = 1; q <= rl; ++q) {
      WPC(q) = bestlist[q - 1];
      WIR(WPC(q)) = q - 1;
    }
    WIR(r0) = fdimr - 1;
    const long long fsize = static_cast<long long>(fdimr) * fdimc;
    // One extra column of fdimr words is taken behind the front as work space. The size is tested
    // in 64 bits before anything is narrowed to int.
    const long long need = fsize + fdimr;
    if (need > 2147483000LL) {
      fail_real(need);
      return false;
    }
    if (xhead + need > xtail) {
      (*info)[14] += 1;
      compact_plain();
      if (xhead + need > xtail) {
        fail_real(need);
        return false;
      }
    }
    fx = xhead;
    xhead += static_cast<int>(need);
    xuse(need, need);
    *xfront = clamp32(*xfront + fsize);
    *xpeak = std::max(*xpeak, *xfront);
    fopen = true;
    std::fill(XX.ptr(fx), XX.ptr(fx) + fsize, 0.0);
    // Degrees of front columns count outside rows while the front is open, so these columns leave
    // the degree lists until close_front() relinks them. The pivot column was already taken out by
    // the search.
    for (int q = 1; q <= cu; ++q) {
      int col = WPR(q);
      int d = II(CP(col) + 1);
      if (d > 0) col_unlink(col, d);
    }
    k = 0;
    pending = 0;
    prow = r0;
    pcol = c0;
    luname = r0;
    childhead = 0;
    nchild = 0;
    first_lu = 0;
    usedc = C;
    usedr = L0;
    // newr and newc hold what has just entered the front, here the whole pattern including the
    // pivot; count_pass() looks at these alone.
    newr.assign(WPC.ptr(1), WPC.ptr(1) + rl);
    newr.push_back(r0);
    newc.assign(WPR.ptr(1), WPR.ptr(1) + cu);
    newc.push_back(c0);
    return true;
  }

  // ------------------------------------------------------------ assembly
  void add_child(int e) {
    // Pushes e on the child list. With N = 10, child 4 first gets -12 and child 7 then gets -12-4
    // = -16; subtracting back yields 4 and then 0, the end. A value of -(N+2) or less shows that e
    // is already listed.
    if (WIR(e) <= -(N + 2)) return;
    WIR(e) = -(N + 2) - childhead;
    childhead = e;
    ++nchild;
  }
  // On first contact in a front, the counts start at everything the element still has.
  // count_pass() takes away one for each of its rows and columns that enters, so exactly mark
  // means that none is left outside.
  void touch(int e) {
    if (WR(e) < mark) {
      int h = RP(e);
      WR(e) = II(h + 5) + mark;
      WC(e) = II(h + 6) + mark;
    }
  }
  void count_pass() {
    for (int r : newr) {
      int h = RP(r);
      int ntup = WR(r);
      for (int q = 0; q < ntup; ++q) {
        int e = II(h + 2 + 2 * q), t = II(h + 3 + 2 * q);
        if (!row_tuple_ok(e, t)) continue;
        touch(e);
        WC(e) -= 1;
      }
    }
    for (int c : newc) {
      int h = CP(c);
      int ntup = II(h + 5);
      for (int q = 0; q < ntup; ++q) {
        int e = II(h + 9 + 2 * q), f = II(h + 10 + 2 * q);
        if (!col_tuple_ok(e, f)) continue;
        touch(e);
        WR(e) -= 1;
      }
    }
  }
  // The whole element goes into the front and is freed.
  void assemble_whole(int e) {
    // Rows and columns assembled earlier have negative indices and are skipped, so no value is
    // added twice. The whole nr by nc block is taken off the live count here, as the partial
    // assemblies leave that count alone.
    int nr = e_nrows(e), nc = e_ncols(e);
    for (int s = 0; s < nc; ++s) {
      int col = e_col(e, s);
      if (col <= 0 || WIC(col) < 0) continue;
      int off = WIC(col) / fdimr;
      for (int t = 0; t < nr; ++t) {
        int row = e_row(e, t);
        if (row <= 0 || WIR(row) < 0) continue;
        F(WIR(row), off) += e_val(e, t, s);
      }
    }
    int h = RP(e);
    long long full = static_cast<long long>(nr) * nc;
    xlive -= full;
    *xfront = clamp32(*xfront - full);
    II(h + 6) = 0;
    if (e > N) {
      II(h + 1) = -1;
      RP(e) = 0;
      ilive -= nr + 9;
    } else {
      int p = II(h);
      // Word 0 pointed to the LU element and must now hold the record length, because compact()
      // steps over free blocks by it. The name passes to the LU element through RP(e).
      II(h) = 7;
      II(h + 1) = -1;
      RP(e) = p;
      ilive -= 7;
    }
    member_died(h, false);
    WR(e) = WC(e) = lumark;
  }
  void assemble_col(int e, int f, int lc) {
    if (e_col(e, f) <= 0) return;
    int nr = e_nrows(e);
    for (int t = 0; t < nr; ++t) {
      int row = e_row(e, t);
      if (row <= 0 || WIR(row) < 0) continue;
      F(WIR(row), lc) += e_val(e, t, f);
    }
  }
  void assemble_row(int e, int t, int lr) {
    if (e_row(e, t) <= 0) return;
    int nc = e_ncols(e);
    for (int s = 0; s < nc; ++s) {
      int col = e_col(e, s);
      if (col <= 0 || WIC(col) < 0) continue;
      F(lr, WIC(col) / fdimr) += e_val(e, t, s);
    }
  }
  void element_rows_gone(int e) {
    int h = RP(e);
    if (II(h + 6) == 0) member_died(h, false);
  }

  // The tuples of one front column (or row) at II(tup..): a tuple whose
  // element still has rows (columns) outside the front stays, and the sum of
  // those outside counts is returned; the others are dropped, their elements
  // added into the front as far as they lie in it: whole, by this one column
  // (row), or by all their columns (rows) in the front at once, the element
  // then being passed over for the rest of the pass.
  long long assemble_tuples(int tup, int& ntup, bool column, int local) {
    Array1<int>& outside = column ? WC : WR;  // the other dimension's outside count
    Array1<int>& across = column ? WR : WC;
    const int present = column ? 5 : 6;        // element record word of this dimension
    long long ext = 0;
    int keep = 0;
    for (int q = 0; q < ntup; ++q) {
      int e = II(tup + 2 * q), f = II(tup + 1 + 2 * q);
      bool ok = column ? col_tuple_ok(e, f) : row_tuple_ok(e, f);
      // Some of the element's values in this column (row) lie outside the front, so it cannot be
      // added yet. The tuple slides down over dropped ones, and the outside count goes into the
      // degree bound.
      if (ok && outside(e) > mark) {
        II(tup + 2 * keep) = e;
        II(tup + 1 + 2 * keep) = f;
        ++keep;
        ext += outside(e) - mark;
        continue;
      }
      ilive -= 2;
      // A count below mark occurs here when an earlier tuple of this pass has already taken all
      // the element's front columns (rows); the tuple is then simply dropped.
      if (!ok || outside(e) < mark) continue;
      if (e <= N) add_child(e);
      int eh = RP(e);
      if (across(e) == mark) {
        // Chooses how much to take at once. With 6 columns present and 4 outside, 3 < 4 and just
        // this column is added; with 2 outside, 3 < 2 fails and all 4 front columns go in
        // together.
        assemble_whole(e);
      } else if (II(eh + present) / 2 < across(e) - mark) {
        if (column) {
          assemble_col(e, f, local);
          e_col(e, f) = -e_col(e, f);
        } else {
          assemble_row(e, f, local);
          e_row(e, f) = -e_row(e, f);
        }
        II(eh + present) -= 1;
        if (!column) element_rows_gone(e);
      } else {
        int n = column ? e_ncols(e) : e_nrows(e);
        for (int s = 0; s < n; ++s) {
          int idx = column ? e_col(e, s) : e_row(e, s);
          if (idx <= 0) continue;
          if (column) {
            if (WIC(idx) < 0) continue;
            assemble_col(e, s, WIC(idx) / fdimr);
            e_col(e, s) = -idx;
          } else {
            if (WIR(idx) < 0) continue;
            assemble_row(e, s, WIR(idx));
            e_row(e, s) = -idx;
          }
        }
        II(eh + present) = across(e) - mark;
        if (!column) element_rows_gone(e);
        // One below mark makes the element's other tuples in this pass drop out. The passes set it
        // back to mark at their end, because the other pass and the child codes in store_lu()
        // compare with mark.
        outside(e) = mark - 1;
        restore.push_back(e);
      }
    }
    ntup = keep;
    return ext;
  }

  void column_pass(const std::vector<int>& cols) {
    // The pivot now in its slot is not yet counted in npiv, hence the extra 1. While the front is
    // open, a column's degree means its rows outside the front.
    const int remaining = N - npiv - 1;
    restore.clear();
    for (int c : cols) {
      int h = CP(c);
      const int lc = WIC(c) / fdimr;
      int ntup = II(h + 5);
      const long long ext = assemble_tuples(h + 9, ntup, true, lc);
      II(h + 5) = ntup;
      int nin = II(h + 6);
      if (nin > 0) {
        int rb = h + II(h) - nin, vb = II(h + 2);
        int first = 0;
        // Entries whose row is in the front are added in, and their slots are refilled from the
        // start of the list. The survivors stay at the record's end, and the freed words widen the
        // gap where new tuples go. If 2 of 4 entries are taken, the last two slots remain.
        for (int t = 0; t < nin; ++t) {
          int row = II(rb + t);
          if (WIR(row) < 0) continue;
          F(WIR(row), lc) += XX(vb + t);
          II(rb + t) = II(rb + first);
          XX(vb + t) = XX(vb + first);
          ++first;
        }
        if (first > 0) {
          II(h + 6) = nin - first;
          II(h + 2) = vb + first;
          ilive -= first;
          xlive -= first;
          if (nin == first) member_died(h, true);
        }
      }
      // Three upper bounds hold at once: the old degree, the sum of the outside counts plus the
      // remaining input entries, and the rows left in the matrix outside the front. The smallest
      // is kept.
      long long deg = std::min<long long>({II(h + 1), ext + II(h + 6), remaining - rl});
      II(h + 1) = static_cast<int>(deg);
    }
    for (int e : restore) WC(e) = mark;
  }

  void row_pass(const std::vector<int>& rows) {
    const int remaining = N - npiv - 1;
    restore.clear();
    // Long input lists are not scanned. Their count then includes columns already in the front,
    // which still leaves the degree an upper bound.
    const int clean_limit = std::max(DTHR, fdimc);
    for (int r : rows) {
      int h = RP(r);
      const int lr = WIR(r);
      int ntup = WR(r);
      const long long ext = assemble_tuples(h + 2, ntup, false, lr);
      WR(r) = ntup;
      int nin = WC(r);
      int counted = nin;
      if (nin <= clean_limit) {
        int ib = h + II(h) - nin;
        int first = 0;
        for (int t = 0; t < nin; ++t) {
          int col = II(ib + t);
          if (col > 0 && WIC(col) >= 0) {
            II(ib + t) = II(ib + first);
            ++first;
          }
        }
        WC(r) = nin - first;
        counted = nin - first;
      }
      long long deg = std::min<long long>({II(h + 1), ext + counted, remaining - cu});
      II(h + 1) = static_cast<int>(deg);
    }
    for (int e : restore) WR(e) = mark;
  }

  // ------------------------------------------------------------ elimination
  void eliminate() {
    // Column multipliers are divided by the pivot here and the pivot row is left unscaled, so L
    // has a unit diagonal. The update of the active part is deferred: the pivot only joins the
    // pending ones.
    const int pr = fdimr - 1 - k, pc = fdimc - 1 - k;
    const double inv = 1.0 / F(pr, pc);
    for (int i = 0; i < rl; ++i) F(i, pc) *= inv;
    (*rinfo)[3] += rl;
    ++npiv;
    (*info)[16] += 1;
    // The pivot order grows down from the top of WPR and WPC, while the front's lists fill the
    // bottom. They cannot meet, since the front holds only rows and columns that have no pivot
    // yet.
    WPR(N - npiv + 1) = prow;
    WPC(N - npiv + 1) = pcol;
    WIR(prow) = -1;
    WIC(pcol) = -1;
    // A word 1 of -1 marks both records as free blocks for compaction; their lengths stay in word
    // 0.
    II(RP(prow) + 1) = -1;
    II(CP(pcol) + 1) = -1;
    ilive -= 11 + WC(prow);
    RP(prow) = 0;
    CP(pcol) = 0;
    ++k;
    ++pending;
  }
  // Applies the pending pivots to the active part as one matrix product. The newest pivots have
  // the lowest slots, so the slice starting at fdimc-k covers them: with fdimc = 20, k = 5 and 2
  // pending, columns 15 and 16.
  void flush() {
    if (pending == 0) return;
    if (rl > 0 && cu > 0) {
      blas::dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, rl, cu, pending, -1.0, &F(0, fdimc - k), fdimr,
                  &F(fdimr - k, 0), fdimr, 1.0, &F(0, 0), fdimr);
      (*rinfo)[5] += 2.0 * pending * rl * static_cast<double>(cu);
    }
    pending = 0;
  }

  // The pivots of the LU element being built leave for the tails.
  bool store_lu() {
    // The element takes 7 header words, the row, column and child lists, and k columns of k+rl
    // values plus k rows of cu. For k = 2, rl = 3 and cu = 4, that is 2*5 + 2*4 = 18 values.
    const long long isz = 7LL + rl + cu + nchild;
    const long long xsz = static_cast<long long>(rl + cu) * k + static_cast<long long>(k) * k;
    bool ishort = itail - isz < ihead, xshort = xtail - xsz < xhead;
    if (ishort || xshort) {
      if (ishort) (*info)[13] += 1;
      if (xshort) (*info)[14] += 1;
      // The front stays open during this compaction, so its position and that of its work column
      // are handed in and fx comes back changed.
      int wpos = fx + fdimr * fdimc;
      compact(fx, static_cast<long long>(fdimr) * fdimc, wpos, fdimr, false);
      ishort = itail - isz < ihead;
      xshort = xtail - xsz < xhead;
      if (ishort) {
        fail_int(isz);
        if (xshort && (*info)[0] == -3) UMD2_SET_ERROR(UMD2_CALLER_FACTOR, *icntl, *info, -4, (*info)[20]);
        return false;
      }
      if (xshort) {
        fail_real(xsz);
        return false;
      }
    }
    itail -= static_cast<int>(isz);
    xtail -= static_cast<int>(xsz);
    iuse(isz, isz);
    xuse(xsz, xsz);
    *xfront = clamp32(*xfront + xsz);
    *xpeak = std::max(*xpeak, *xfront);
    const int p = itail;
    // Header: value position, pivots, columns, rows, children, and two words that close_front()
    // fills in the front's first element. The contribution block will read its indices from the
    // lists behind it.
    II(p) = xtail;
    II(p + 1) = k;
    II(p + 2) = cu;
    II(p + 3) = rl;
    II(p + 4) = nchild;
    II(p + 5) = 0;
    II(p + 6) = 0;
    for (int i = 0; i < rl; ++i) II(p + 7 + i) = WPC(i + 1);
    for (int j = 0; j < cu; ++j) II(p + 7 + rl + j) = WPR(j + 1);
    int q = p + 7 + rl + cu;
    // Unthreads the child list. The code is e plus N when the child has no rows outside the front,
    // plus 2N when it has no columns outside, and plain e when it was wholly absorbed or neither
    // holds.
    for (int e = childhead; e != 0;) {
      int nx = -(N + 2) - WIR(e);
      int code = e;
      if (WC(e) == lumark)
        code = e;
      else if (WC(e) == mark)
        code = N + e;
      else if (WR(e) == mark)
        code = 2 * N + e;
      II(q++) = code;
      WIR(e) = -1;
      e = nx;
    }
    childhead = 0;
    nchild = 0;
    long long v = xtail;
    // Pivot i lies in row fdimr-i, so reading backwards yields pivot order. Each pivot column is
    // written as its k pivot rows followed by the rl rows of L, and the k by cu part of U comes
    // last.
    for (int c = 1; c <= k; ++c) {
      const int lc = fdimc - c;
      for (int i = 1; i <= k; ++i) XX(v++) = F(fdimr - i, lc);
      for (int i = 0; i < rl; ++i) XX(v++) = F(i, lc);
    }
    for (int j = 0; j < cu; ++j)
      for (int i = 1; i <= k; ++i) XX(v++) = F(fdimr - i, j);
    const long long tri = (static_cast<long long>(k) * k - k) / 2;
    (*info)[9] = clamp32((*info)[9] + tri + static_cast<long long>(k) * cu);
    (*info)[10] = clamp32((*info)[10] + tri + static_cast<long long>(k) * rl);
    ++nlu;
    // From here on the name stands for an LU element. RP(luname) is still 0 and is filled in by
    // the caller.
    WR(luname) = WC(luname) = lumark;
    if (first_lu == 0) first_lu = p;
    last_lu = p;
    return true;
  }

  // ------------------------------------------------------------ further pivots
  void undo_rows() {
    for (int row : addr) WIR(row) = -1;
    addr.clear();
  }
  // 1: the next pivot is in place; 0: the front takes no further pivot;
  // -1: a workspace failure.
  int next_pivot() {
    // Looks inside the front for the column with the fewest outside rows and tests it on a copy,
    // so that a rejected candidate leaves the front's values untouched.
    int c = 0, cdeg = 0;
    for (int q = 1; q <= cu; ++q) {
      int col = WPR(q);
      int d = II(CP(col) + 1);
      if (d < 0) continue;
      if (c == 0 || d < cdeg || (d == cdeg && col < c)) {
        c = col;
        cdeg = d;
      }
    }
    if (c == 0) return 0;
    const int lc = WIC(c) / fdimr;
    wval.assign(rl, 0.0);
    for (int i = 0; i < rl; ++i) wval[i] = F(i, lc);
    // The copy needs the pending pivots applied, as the front's own columns lag behind until
    // flush().
    if (pending > 0 && rl > 0) {
      blas::dgemv(CblasColMajor, CblasNoTrans, rl, pending, -1.0, &F(0, fdimc - k), fdimr, &F(fdimr - k, lc), 1, 1.0,
                  wval.data(), 1);
      (*rinfo)[2] += 2.0 * pending * rl;
    }
    addr.clear();
    auto add = [&](int row, double val) {
      int pos = WIR(row);
      if (pos < 0) {
        // A row from outside gets the front position it will have if the pivot is accepted;
        // undo_rows() takes this back on rejection.
        pos = rl + static_cast<int>(addr.size());
        WIR(row) = pos;
        addr.push_back(row);
        wval.push_back(0.0);
      }
      wval[pos] += val;
    };
    int h = CP(c);
    const int nin = II(h + 6);
    // Counts the column's input entries as if all their rows were new, so the test can only stop
    // too early, not too late.
    auto too_many = [&] { return rl + static_cast<long long>(addr.size()) + nin > fdimr; };
    if (!gather_column(c, add, too_many) || too_many()) {
      undo_rows();
      return 0;
    }
    {
      int rb = h + II(h) - nin, vb = II(h + 2);
      for (int t = 0; t < nin; ++t) add(II(rb + t), XX(vb + t));
    }
    II(h + 1) = static_cast<int>(addr.size());
    const int tot = rl + static_cast<int>(addr.size());
    double m = 0.0;
    for (int i = 0; i < tot; ++i) m = std::max(m, std::fabs(wval[i]));
    (*rinfo)[2] += tot;
    if (m == 0.0) {
      II(h + 1) = -2 - N;
      undo_rows();
      return 0;
    }
    const double lim = tol * m;
    int r = 0, rdeg = 0;
    if (sym && WIR(c) >= 0 && WIR(c) < rl) {
      double a = std::fabs(wval[WIR(c)]);
      if (a >= lim && a > 0.0) r = c;
    }
    if (r == 0) {
      // New rows count towards the largest entry, but the pivot must come from a row already in
      // the front. So a column with nonzero values can still give no pivot here.
      for (int pos = 0; pos < rl; ++pos) {
        double a = std::fabs(wval[pos]);
        if (!(a >= lim && a > 0.0)) continue;
        int i = WPC(pos + 1);
        int rd = II(RP(i) + 1);
        if (r == 0 || rd < rdeg || (rd == rdeg && i < r)) {
          r = i;
          rdeg = rd;
        }
      }
    }
    if (r == 0) {
      undo_rows();
      return 0;
    }
    // extend the front by the pivot row's columns
    addc.clear();
    inp_new.clear();
    bool ok = true;
    // Marks a new column with where it was first met, -4 for the row's input entries and -3 for an
    // element. The record clean-up below keeps just the -4 ones, and a failed attempt sets both
    // back to -2.
    auto addcol = [&](int col, bool from_input) {
      if (col <= 0 || WIC(col) != -2) return;
      WIC(col) = from_input ? -4 : -3;
      addc.push_back(col);
      if (cu + static_cast<long long>(addc.size()) > fdimc) ok = false;
    };
    {
      int hr = RP(r);
      int rt = WR(r);
      for (int q = 0; q < rt && ok; ++q) {
        int e = II(hr + 2 + 2 * q), t = II(hr + 3 + 2 * q);
        if (!row_tuple_ok(e, t)) continue;
        // An element with more columns than the front can hold is refused before its list is
        // walked.
        if (e <= N && II(RP(e) + 5) > fdimc) {
          ok = false;
          break;
        }
        int nc = e_ncols(e);
        for (int s = 0; s < nc && ok; ++s) addcol(e_col(e, s), false);
      }
      int rn = WC(r);
      int ib = hr + II(hr) - rn;
      for (int t = 0; t < rn && ok; ++t) addcol(II(ib + t), true);
    }
    if (!ok) {
      for (int col : addc) WIC(col) = -2;
      addc.clear();
      undo_rows();
      return 0;
    }
    const int rows_needed = rl + static_cast<int>(addr.size());
    const int cols_needed = cu + static_cast<int>(addc.size());
    // Stored pivots still occupy slots at the far ends. With fdimr = 10, k = 4 and 7 rows needed,
    // 6 < 7, so the pivots move out first and the front continues with k = 0.
    if (fdimr - k < rows_needed || fdimc - k < cols_needed) {
      // the pivots so far leave no room: store them and go on with a new
      // LU element in the same front
      flush();
      int prev = luname;
      // This may compact, so fx and the record positions can change; the code below fetches them
      // again.
      if (!store_lu()) return -1;
      // The element just stored becomes the first child of the next one, which ties together the
      // LU elements of a single front.
      RP(prev) = last_lu;
      childhead = prev;
      WIR(prev) = -(N + 2);
      nchild = 1;
      k = 0;
      pending = 0;
      luname = r;
    }
    usedc = std::max<long long>(usedc, k + cols_needed);
    usedr = std::max<long long>(usedr, k + rows_needed);
    const int rl0 = rl, cu0 = cu;
    {
      // the pivot row keeps only the input columns new to the front
      int hr = RP(r);
      int rn = WC(r);
      int ib = hr + II(hr) - rn;
      int first = 0;
      for (int t = 0; t < rn; ++t) {
        int col = II(ib + t);
        if (!(col > 0 && WIC(col) == -4)) {
          II(ib + t) = II(ib + first);
          ++first;
        }
      }
      WC(r) = rn - first;
      II(hr + 1) = static_cast<int>(addc.size());
    }
    for (int col : addc) {
      WPR(++cu) = col;
      WIC(col) = (cu - 1) * fdimr;
      int d = II(CP(col) + 1);
      if (d > 0) col_unlink(col, d);
    }
    for (int row : addr) WPC(++rl) = row;
    // the new rows and columns start empty
    for (int i = rl0; i < rl; ++i) {
      // The new slots may hold leftovers of columns and rows that were moved away. The pivot
      // columns are cleared too, since a row that has just entered has zero multipliers for the
      // earlier pivots.
      for (int j = 0; j < cu; ++j) F(i, j) = 0.0;
      for (int j = fdimc - k; j < fdimc; ++j) F(i, j) = 0.0;
    }
    for (int j = cu0; j < cu; ++j) {
      for (int i = 0; i < rl; ++i) F(i, j) = 0.0;
      for (int i = fdimr - k; i < fdimr; ++i) F(i, j) = 0.0;
    }
    // bring the pivot column and row up to date with the pending pivots
    int lcol = WIC(c) / fdimr, lrow = WIR(r);
    if (pending > 0) {
      blas::dgemv(CblasColMajor, CblasNoTrans, rl, pending, -1.0, &F(0, fdimc - k), fdimr, &F(fdimr - k, lcol), 1,
                  1.0, &F(0, lcol), 1);
      (*rinfo)[4] += 2.0 * pending * rl;
      // The column update has already corrected the crossing entry and the row update would do so
      // again, so its value is saved and put back.
      const double a = F(lrow, lcol);
      blas::dgemv(CblasColMajor, CblasTrans, pending, cu, -1.0, &F(fdimr - k, 0), fdimr, &F(lrow, fdimc - k), fdimr,
                  1.0, &F(lrow, 0), fdimr);
      F(lrow, lcol) = a;
      (*rinfo)[4] += 2.0 * pending * cu;
    }
    // move them into the pivot slots; the last row and column fill the holes
    {
      // Slot tc can coincide with the last active column, as for fdimc = 8, k = 2, cu = 6, where
      // both are 5. Hence the order: save the pivot column, move the last column into the hole,
      // then write the pivot into its slot. The rows below follow the same order.
      const int tc = fdimc - 1 - k;
      tmp.assign(XX.ptr(fx + static_cast<long long>(lcol) * fdimr), XX.ptr(fx + static_cast<long long>(lcol + 1) * fdimr));
      if (lcol != cu - 1) {
        std::memmove(&F(0, lcol), &F(0, cu - 1), sizeof(double) * static_cast<size_t>(fdimr));
        int last = WPR(cu);
        WPR(lcol + 1) = last;
        WIC(last) = lcol * fdimr;
      }
      std::memcpy(&F(0, tc), tmp.data(), sizeof(double) * static_cast<size_t>(fdimr));
      WIC(c) = tc * fdimr;
      --cu;
      const int tr = fdimr - 1 - k;
      tmp.resize(fdimc);
      for (int j = 0; j < fdimc; ++j) tmp[j] = F(lrow, j);
      if (lrow != rl - 1) {
        for (int j = 0; j < fdimc; ++j) F(lrow, j) = F(rl - 1, j);
        int last = WPC(rl);
        WPC(lrow + 1) = last;
        WIR(last) = lrow;
      }
      for (int j = 0; j < fdimc; ++j) F(tr, j) = tmp[j];
      WIR(r) = tr;
      --rl;
    }
    prow = r;
    pcol = c;
    // Only what this pivot brought in needs counting next. An empty list also tells front() that
    // it can shorten a pass.
    newr = addr;
    newc = addc;
    addr.clear();
    return 1;
  }

  // ------------------------------------------------------------ closing a front
  // A record with no room for one more tuple is rebuilt at the head, larger:
  // header and tuples first, its input entries at the end. Returns its new
  // position, or 0 on a workspace failure.
  int grow_record(int h, int hdr, int ntup, int nin, bool column, int owner) {
    // Roughly doubles the content: 3 tuples and 4 entries give u = 10 and 16+2+10 = 28 words. The
    // cap limits growth, and the floor of u + 2 still guarantees space for the new tuple.
    const int u = 2 * ntup + nin;
    long long content = std::min<long long>(std::max(u + 2, 16) + 2 + u, 3LL * N + 2LL * ND);
    content = std::max<long long>(content, u + 2);
    const long long len = content + hdr;
    if (ihead + len > itail) {
      (*info)[13] += 1;
      int z1 = 0, z2 = 0;
      compact(z1, 0, z2, 0, true);
      if (ihead + len > itail) {
        fail_int(len);
        return 0;
      }
      h = column ? CP(owner) : RP(owner);
    }
    const int nh = ihead;
    ihead += static_cast<int>(len);
    iuse(len, 0);
    std::memmove(II.ptr(nh), II.ptr(h), sizeof(int) * static_cast<size_t>(hdr + 2 * ntup));
    II(nh) = static_cast<int>(len);
    std::memmove(II.ptr(nh + len - nin), II.ptr(h + II(h) - nin), sizeof(int) * static_cast<size_t>(nin));
    if (column) {
      // Without input entries the old record may still stand in the list as the owner of a free
      // segment, so the links then stay with it.
      if (nin > 0) relink(nh);  // the values stay where they are
      CP(owner) = nh;
      II(h + 6) = 0;
    } else {
      RP(owner) = nh;
    }
    // The old copy turns into a free block and keeps its length in word 0 for the compaction walk.
    II(h + 1) = -1;
    return nh;
  }
  bool add_col_tuple(int col, int e, int s) {
    int h = CP(col);
    const int ntup = II(h + 5), nin = II(h + 6);
    // The free gap lies between the tuples and the input entries, and the record's length minus
    // both tells whether 2 more words fit.
    if (II(h) < 9 + 2 * ntup + nin + 2) {
      h = grow_record(h, 9, ntup, nin, true, col);
      if (h == 0) return false;
    }
    II(h + 9 + 2 * ntup) = e;
    II(h + 10 + 2 * ntup) = s;
    II(h + 5) = ntup + 1;
    return true;
  }
  bool add_row_tuple(int row, int e, int t) {
    int h = RP(row);
    const int ntup = WR(row), nin = WC(row);
    if (II(h) < 2 + 2 * ntup + nin + 2) {
      h = grow_record(h, 2, ntup, nin, false, row);
      if (h == 0) return false;
    }
    II(h + 2 + 2 * ntup) = e;
    II(h + 3 + 2 * ntup) = t;
    WR(row) = ntup + 1;
    return true;
  }

  bool close_front() {
    (*info)[12] += 1;
    if (first_lu != 0) {
      // These are the largest row and column extents reached in the front, pivots included, and
      // they go into its first LU element only.
      II(first_lu + 5) = clamp32(usedc);
      II(first_lu + 6) = clamp32(usedr);
    }
    const int remaining = N - npiv;
    for (int q = 1; q <= cu; ++q) {
      int col = WPR(q);
      int h = CP(col);
      int d = II(h + 1);
      if (d < 0) continue;
      // The degree goes back from outside rows to all rows by adding rl, capped by what is left of
      // the matrix. Columns marked negative are not relinked and take no further part in the pivot
      // choice.
      d = std::min(d + rl, remaining);
      II(h + 1) = d;
      if (d > 0) col_link(col, d);
    }
    for (int q = 1; q <= rl; ++q) {
      int h = RP(WPC(q));
      II(h + 1) = std::min(II(h + 1) + cu, remaining);
    }
    // Counts of this front were at most mark + maxdim, so the step makes them all stale at once.
    // Near the integer limit mark restarts, and old element counts are lowered to `untouched`; row
    // counts (at most N) and lumark are left as they are.
    mark += 1 + maxdim;
    if (static_cast<long long>(mark) >= keep6 - N) {
      mark = N + ND + 2;
      for (int i = 1; i <= N + ND; ++i) {
        if (WR(i) > N + ND) WR(i) = untouched;
        if (WC(i) > N + ND) WC(i) = untouched;
      }
    }
    const long long fsize = static_cast<long long>(fdimr) * fdimc;
    xhead -= fdimr;
    *xused = clamp32(*xused - fdimr);
    xlive += static_cast<long long>(rl) * cu - fdimr - fsize;
    *xfront = clamp32(*xfront + static_cast<long long>(rl) * cu - fsize);
    maxdim = std::max({maxdim, rl, cu});
    // No contribution block remains, so the whole front is given back and the name refers directly
    // to the last LU element.
    if (rl == 0 || cu == 0) {
      *xused = clamp32(*xused - fsize);
      xhead = fx;
      RP(luname) = last_lu;
      for (int q = 1; q <= rl; ++q) WIR(WPC(q)) = -1;
      for (int q = 1; q <= cu; ++q) WIC(WPR(q)) = -2;
      fopen = false;
      return true;
    }
    const int e = luname;
    if (ihead + 7 > itail) {
      (*info)[13] += 1;
      int z = 0;
      compact(fx, fsize, z, 0, false);
      if (ihead + 7 > itail) {
        fail_int(7);
        return false;
      }
    }
    const int h = ihead;
    ihead += 7;
    iuse(7, 7 + 2LL * (rl + cu));
    {
      auto& I = *info;
      // Adds 3N+2ND+9 words to the reported need, which matches the capped size of a column record
      // rebuilt by grow_record().
      long long floor = ilive + 9 + 3LL * N + 2LL * ND;
      I[17] = std::max(I[17], clamp32(floor));
      I[18] = std::max(I[18], clamp32(floor));
    }
    II(h) = last_lu;
    II(h + 5) = cu;
    II(h + 6) = rl;
    RP(e) = h;
    // One below mark makes the next front's first contact load fresh counts.
    WR(e) = WC(e) = mark - 1;
    (*rinfo)[1] += static_cast<double>(rl) * cu;
    const long long sz = static_cast<long long>(rl) * cu;
    // A large enough free segment takes the block, packed to leading dimension rl, and shrinks
    // from its lower end. The new record is therefore inserted before the segment's owner to keep
    // the list in address order.
    if (bigfree != 0 && bigsize >= sz) {
      const int m = bigfree;
      const int dst = II(m + 2);
      for (int s = 0; s < cu; ++s)
        std::memmove(XX.ptr(dst + static_cast<long long>(s) * rl), &F(0, s), sizeof(double) * static_cast<size_t>(rl));
      II(h + 1) = rl;
      II(h + 2) = dst;
      II(m + 2) = static_cast<int>(II(m + 2) + sz);
      bigsize -= sz;
      insert_before(h, m);
      if (bigsize == 0) {
        unlink(m);
        bigfree = 0;
        bigsize = -1;
      }
      *xused = clamp32(*xused - fsize);
      xhead = fx;
    } else {
      // Otherwise the block stays in place with the front's leading dimension, and just the words
      // behind its last value are released.
      II(h + 1) = fdimr;
      II(h + 2) = fx;
      const int nh = fx + (cu - 1) * fdimr + rl;
      *xused = clamp32(*xused - (xhead - nh));
      xhead = nh;
      append(h);
    }
    fopen = false;
    for (int s = 0; s < cu; ++s)
      if (!add_col_tuple(WPR(s + 1), e, s)) return false;
    for (int t = 0; t < rl; ++t)
      if (!add_row_tuple(WPC(t + 1), e, t)) return false;
    // Reset only after the tuples are in: a compaction during their insertion uses WIR and WIC to
    // decide which records get elbow room.
    for (int q = 1; q <= cu; ++q) WIC(WPR(q)) = -2;
    for (int q = 1; q <= rl; ++q) WIR(WPC(q)) = -1;
    return true;
  }

  // ------------------------------------------------------------ one front
  bool front(int r0, int c0, int L0) {
    // Per pivot the order is fixed: counts first, then assembly of columns and rows, so that the
    // pivot row and column are complete before eliminate() divides by the pivot.
    if (!open_front(r0, c0, L0)) return false;
    while (true) {
      count_pass();
      // Outside row counts drop only when rows enter. With no new rows, the old columns have
      // nothing more to assemble and just the new ones are passed; the row pass applies the same
      // rule to new columns.
      if (newr.empty()) {
        passlist = newc;
      } else {
        passlist.assign(WPR.ptr(1), WPR.ptr(1) + cu);
        passlist.push_back(pcol);
      }
      column_pass(passlist);
      if (newc.empty()) {
        passlist = newr;
      } else {
        passlist.assign(WPC.ptr(1), WPC.ptr(1) + rl);
        passlist.push_back(prow);
      }
      row_pass(passlist);
      eliminate();
      if (pending >= nb) flush();
      int res = next_pivot();
      if (res < 0) return false;
      if (res == 0) break;
    }
    flush();
    if (!store_lu()) return false;
    return close_front();
  }
};

}  // namespace

void MF_SET_FORCED_COMPACTION(bool on) { g_forced_compaction.store(on); }
bool MF_FORCED_COMPACTION() { return g_forced_compaction.load(); }

// Factorises one diagonal block and writes its LU elements and table at the tail. A failure
// returns early with the error in INFO, and ITAIL and XTAIL are then not updated. A block that
// runs out of pivots still completes, with npiv < N recorded.
void UMD2_ANALYSE_FACTOR_KERNEL(int* CP, int NZ, int N, int NPERM, int* CPERM, int* RPERM, int& ITAIL, int& XTAIL,
                                double* XX, int XSIZE, int* II, int ISIZE, const LuIcntl& ICNTL, const LuCntl& CNTL,
                                LuInfo& INFO, LuRinfo& RINFO, bool MULTIBLOCK, int& IUSED, int& XUSED, int* WIR,
                                int* WIC, int* WPR, int* WPC, int* WM, int* HEAD, int* WJ, int* RP, int* WC, int* WR,
                                int NDENSE, int DENSE_THRESHOLD, const LuKeep& KEEP, int& MAXUCOLS, int& MAXLROWS,
                                int& NLUELEM, int& XPEAK, int& XFRONT) {
  (void)NPERM;
  Kernel K;
  K.N = N;
  K.ND = std::max(NDENSE, 0);
  K.DTHR = DENSE_THRESHOLD;
  K.II = Array1<int>{II};
  K.XX = Array1<double>{XX};
  K.CP = Array1<int>{CP};
  K.RP = Array1<int>{RP};
  K.WR = Array1<int>{WR};
  K.WC = Array1<int>{WC};
  K.WIR = Array1<int>{WIR};
  K.WIC = Array1<int>{WIC};
  K.WPR = Array1<int>{WPR};
  K.WPC = Array1<int>{WPC};
  K.WM = Array1<int>{WM};
  K.WJ = Array1<int>{WJ};
  K.HEAD = Array1<int>{HEAD};
  K.info = &INFO;
  K.rinfo = &RINFO;
  K.icntl = &ICNTL;
  K.iused = &IUSED;
  K.xused = &XUSED;
  K.xfront = &XFRONT;
  K.xpeak = &XPEAK;
  K.nsrch = std::max(ICNTL[4], 1);
  K.sym = ICNTL[5] != 0;
  K.nb = std::max(ICNTL[6], 1);
  // NaN is caught first because std::clamp would pass it through. A threshold of 0 accepts any
  // nonzero entry, and a growth factor of 1 leaves no spare slots around the first pattern.
  K.tol = std::isnan(CNTL[0]) ? 0.0 : std::clamp(CNTL[0], 0.0, 1.0);
  K.g = std::isnan(CNTL[1]) ? 1.0 : std::clamp(CNTL[1], 1.0, 1e6);
  K.keep6 = KEEP[5];
  // The three values keep the meanings of WR and WC apart: lumark is negative, row counts are at
  // most N, and `untouched` is one less than the first mark.
  K.lumark = -(N + K.ND + 2);
  K.untouched = N + K.ND + 1;
  K.mark = N + K.ND + 2;
  auto& Ii = K.II;

  // Entry: the caller's records fill the bottom of both areas.
  K.itail = ISIZE + 1;
  K.xtail = XSIZE + 1;
  // The caller's column records take 9 header words each and one word per entry, while the values
  // take one word per entry.
  K.ihead = NZ + 9 * N + 1;
  K.xhead = NZ + 1;
  INFO[18] = std::max(INFO[18], IUSED + 24);
  {
    bool ishort = static_cast<long long>(NZ) + 9LL * N > ISIZE || ISIZE < 24;
    bool xshort = NZ > XSIZE;
    if (ishort) UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, -3, INFO[18]);
    if (xshort) {
      INFO[20] = std::max(INFO[20], XUSED);
      UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, -4, INFO[20]);
    }
    if (ishort || xshort) return;
  }
  K.xlive = XUSED;
  XFRONT = clamp32(static_cast<long long>(XFRONT) + NZ);
  if (!K.init(NZ)) return;

  while (K.npiv < N) {
    K.release_last();
    if (MF_FORCED_COMPACTION()) {
      INFO[13] += 1;
      K.compact_plain();
    }
    int r0 = 0, c0 = 0, L0 = 0;
    bool found = K.first_search(r0, c0, L0);
    if (K.failed) return;
    if (!found) break;
    if (!K.front(r0, c0, L0)) return;
  }

  // End of the block.
  const int npiv = K.npiv;
  const int nlu = K.nlu;
  // names that still own a contribution block stand for their LU element only
  for (int t = 1; t <= npiv; ++t) {
    // The pivot order lists every possible element name, since an element is named by its first
    // pivot row. Word 0 of a leftover contribution record leads to the LU element.
    int i = WPR[N - t];
    if (RP[i - 1] != 0 && WR[i - 1] != K.lumark) {
      RP[i - 1] = Ii(RP[i - 1]);
      WR[i - 1] = WC[i - 1] = K.lumark;
    }
  }
  // give the head back
  if (nlu == 0) {
    // One word of each area stays counted, because a block without pivots still stores a word in
    // both below.
    IUSED = clamp32(static_cast<long long>(IUSED) - (K.ihead - 2));
    XUSED = clamp32(static_cast<long long>(XUSED) - (K.xhead - 2));
  } else {
    IUSED = clamp32(static_cast<long long>(IUSED) - (K.ihead - 1));
    XUSED = clamp32(static_cast<long long>(XUSED) - (K.xhead - 1));
  }
  K.ihead = 1;
  K.xhead = 1;
  // pivot orders, then what got no pivot in increasing order
  Array1<int> wir{WIR}, wic{WIC}, wpr{WPR}, wpc{WPC}, wm{WM}, wj{WJ};
  // The orders are copied out before WPR and WPC are overwritten with the inverse permutations
  // further down.
  for (int t = 1; t <= npiv; ++t) {
    wir(t) = wpr(N - t + 1);
    wic(t) = wpc(N - t + 1);
  }
  for (int i = 1; i <= N; ++i) {
    wm(i) = 0;
    wj(i) = 0;
  }
  for (int t = 1; t <= npiv; ++t) {
    wm(wir(t)) = t;
    wj(wic(t)) = t;
  }
  {
    int t = npiv;
    // Rows without a pivot follow in increasing order: for N = 5 with pivot rows 4 and 2, the
    // order becomes 4, 2, 1, 3, 5, and wm(4) = 1.
    for (int i = 1; i <= N; ++i)
      if (wm(i) == 0) {
        wir(++t) = i;
        wm(i) = t;
      }
    t = npiv;
    for (int j = 1; j <= N; ++j)
      if (wj(j) == 0) {
        wic(++t) = j;
        wj(j) = t;
      }
  }
  for (int i = 1; i <= N; ++i) {
    wpr(i) = wm(i);
    wpc(i) = wj(i);
  }
  // In a multi-block matrix the local order is applied to the block's slice of the global
  // permutations, with wm as scratch. wpr and wpc already hold the inverses, so wm is free.
  if (MULTIBLOCK) {
    Array1<int> rp{RPERM}, cp{CPERM};
    for (int t = 1; t <= N; ++t) wm(t) = rp(wir(t));
    for (int t = 1; t <= N; ++t) rp(t) = wm(t);
    for (int t = 1; t <= N; ++t) wm(t) = cp(wic(t));
    for (int t = 1; t <= N; ++t) cp(t) = wm(t);
  }
  if (nlu == 0) {
    // every block owns at least one word of each area
    if (K.itail - 1 < 1 || K.xtail - 1 < 1) {
      K.fail_int(1);
      return;
    }
    K.itail -= 1;
    K.xtail -= 1;
    Ii(K.itail) = 0;
    K.XX(K.xtail) = 0.0;
  }
  const long long hdr = 5LL + nlu;
  IUSED = clamp32(IUSED + hdr);
  INFO[17] = std::max(INFO[17], IUSED);
  INFO[18] = std::max(INFO[18], IUSED);
  if (K.itail - hdr < 1) {
    UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, -3, INFO[18]);
    return;
  }
  const int T = K.itail - static_cast<int>(hdr);
  K.itail = T;
  // the element table in pivot order; WM maps a name to its place in it
  int el = 0;
  for (int t = 1; t <= npiv; ++t) {
    int i = wir(t);
    if (RP[i - 1] != 0 && WR[i - 1] == K.lumark) {
      ++el;
      wm(i) = el;
      // Pointers are relative and start at 1 at the first word behind the table, so the block does
      // not depend on its absolute place. The loop below turns them back by adding T + nlu + 4.
      Ii(T + 4 + el) = RP[i - 1] - (T + nlu + 5) + 1;
    }
  }
  int maxl = 1, maxu = 1;
  for (int e = 1; e <= nlu; ++e) {
    int p = Ii(T + 4 + e) + T + nlu + 4;
    int rl = Ii(p + 3), cu = Ii(p + 2), nch = Ii(p + 4);
    Ii(p) = Ii(p) - K.xtail + 1;
    // Assembly may have negated an index, so the magnitude is taken before the row is mapped to
    // its place in the pivot order.
    for (int t = 0; t < rl; ++t) Ii(p + 7 + t) = wpr(std::abs(Ii(p + 7 + t)));
    for (int t = 0; t < cu; ++t) Ii(p + 7 + rl + t) = wpc(std::abs(Ii(p + 7 + rl + t)));
    for (int t = 0; t < nch; ++t) {
      int code = Ii(p + 7 + rl + cu + t);
      // The child's relation is kept while its name is replaced: with N = 10, code 23 splits into
      // 20 and name 3, and if that is the table's second element, 22 is stored.
      int off = code > 2 * N ? 2 * N : (code > N ? N : 0);
      Ii(p + 7 + rl + cu + t) = wm(code - off) + off;
    }
    maxl = std::max(maxl, rl);
    maxu = std::max(maxu, cu);
  }
  Ii(T) = 0;
  Ii(T + 1) = nlu;
  Ii(T + 2) = npiv;
  Ii(T + 3) = maxl;
  Ii(T + 4) = maxu;
  // The maxima and the element count accumulate over the caller's blocks, while the five header
  // words at T describe this block alone.
  MAXLROWS = std::max(MAXLROWS, maxl);
  MAXUCOLS = std::max(MAXUCOLS, maxu);
  NLUELEM += nlu;
  XFRONT = clamp32(static_cast<long long>(XFRONT) - NZ);
  ITAIL = K.itail;
  XTAIL = K.xtail;
}

}  // namespace kelvora::numerics
