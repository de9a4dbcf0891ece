// Analyse-and-factorise kernel of the sparse LU.
//
// Pivots are chosen by approximate Markowitz cost among the few columns of
// lowest count, under a relative threshold test on the column, with the
// diagonal preferred when symmetry is asked for. The active submatrix is held
// as column records (row indices and values) and row records (column indices)
// at the bottom of the two caller arrays. Each chosen pivot opens a dense
// frontal matrix (the rows of its column by the columns of its row), in which
// further pivots are taken while their columns and rows lie wholly inside it;
// the pivots leave as one LU element at the top of the arrays and the
// contribution block goes back to the records. When the front does not fit,
// the pivot is eliminated on its own. When the remaining submatrix has become
// dense enough it is factorised as one front with level-3 BLAS.

#include "numerics/mf_kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "numerics/blas.h"
#include "numerics/lu_array1.h"

namespace kelvora::numerics {

namespace {

std::atomic<bool> g_forced_compaction{false};

// Column record: tag j, int capacity, length, value position, value capacity,
// then the row indices. Row record: tag -i, capacity, length, then the column
// indices. Free block: tag 0, size - 3.
constexpr int COL_HDR = 5;
constexpr int ROW_HDR = 3;

// Column states kept in WM.
constexpr int COL_LISTED = 0;
constexpr int COL_DEAD = 1;     // no acceptable pivot: never searched again
constexpr int COL_PIVOTAL = 2;

struct Kernel {
  int n = 0;
  Array1<int> II, CP, RP, HEAD, NEXT, PREV, STATE, POS, SCR, EPOS, WIR, WIC;
  Array1<double> XX;
  int isize = 0, xsize = 0;
  int ihead = 1, xhead = 1, itail = 1, xtail = 1;
  long long ibase = 0, xbase = 0;  // words of the caller outside this region
  long long igarb = 0, xgarb = 0;  // freed words below the heads, until the next compaction
  LuInfo* info = nullptr;
  LuRinfo* rinfo = nullptr;
  const LuIcntl* icntl = nullptr;
  int* iused = nullptr;
  int* xused = nullptr;
  int npiv = 0, nelem = 0, ndead = 0, mindeg = 1;
  long long nnz_active = 0;
  double tol = 0.1;
  int nsrch = 4;
  bool sym = false;
  int nb = 16;
  bool failed = false;
  bool dense_refused = false;
  bool dense_done = false;
  int dense_retry_below = 0;  // no dense front while more rows than this remain

  void account() {
    long long iu = ibase + (ihead - 1 - igarb) + (static_cast<long long>(isize) + 1 - itail);
    long long xu = xbase + (xhead - 1 - xgarb) + (static_cast<long long>(xsize) + 1 - xtail);
    *iused = static_cast<int>(std::min<long long>(iu, 2147483647));
    *xused = static_cast<int>(std::min<long long>(xu, 2147483647));
    auto& I = *info;
    I[17] = std::max(I[17], *iused);
    I[18] = std::max(I[18], *iused);
    I[19] = std::max(I[19], *xused);
    I[20] = std::max(I[20], *xused);
  }

  // Reports a shortage after compaction: the demand is what is live plus the
  // request.
  void fail(long long ineed, long long xneed) {
    auto& I = *info;
    long long iu = ibase + (ihead - 1 - igarb) + (static_cast<long long>(isize) + 1 - itail);
    long long xu = xbase + (xhead - 1 - xgarb) + (static_cast<long long>(xsize) + 1 - xtail);
    bool ishort = (ihead + ineed > itail);
    bool xshort = (xhead + xneed > xtail);
    if (ishort) {
      I[18] = static_cast<int>(std::min<long long>(std::max<long long>(I[18], iu + ineed), 2147483647));
      UMD2_SET_ERROR(UMD2_CALLER_FACTOR, *icntl, I, -3, I[18]);
    }
    if (xshort) {
      I[20] = static_cast<int>(std::min<long long>(std::max<long long>(I[20], xu + xneed), 2147483647));
      UMD2_SET_ERROR(UMD2_CALLER_FACTOR, *icntl, I, -4, I[20]);
    }
    failed = true;
  }

  // ------------------------------------------------------------ compaction
  // Slides every live record (and its values) down over the free blocks and
  // the slack of the records; the order of the records is kept, and so is the
  // order of their values, which were allocated in the same order.
  void compact(bool int_short, bool real_short) {
    int s = 1, d = 1, v = 1;
    while (s < ihead) {
      int tag = II(s);
      int cap = II(s + 1);
      if (tag > 0) {
        int j = tag;
        int len = II(s + 2);
        int xpos = II(s + 3);
        int xcap = II(s + 4);
        if (len > 0 || xcap > 0) {
          for (int k = 0; k < len; ++k) XX(v + k) = XX(xpos + k);
        }
        for (int k = 0; k < COL_HDR + len; ++k) II(d + k) = II(s + k);
        II(d + 1) = len;
        II(d + 3) = v;
        II(d + 4) = len;
        CP(j) = d;
        v += len;
        d += COL_HDR + len;
        s += COL_HDR + cap;
      } else if (tag < 0) {
        int i = -tag;
        int len = II(s + 2);
        for (int k = 0; k < ROW_HDR + len; ++k) II(d + k) = II(s + k);
        II(d + 1) = len;
        RP(i) = d;
        d += ROW_HDR + len;
        s += ROW_HDR + cap;
      } else {
        s += ROW_HDR + cap;
      }
    }
    ihead = d;
    xhead = v;
    igarb = xgarb = 0;
    if (int_short) (*info)[13] += 1;
    if (real_short) (*info)[14] += 1;
    account();
  }

  // Makes room for iw words at the integer head and xw at the real head;
  // compacts first when the gap is too small.
  bool ensure(long long iw, long long xw) {
    if (ihead + iw <= itail && xhead + xw <= xtail) return true;
    compact(ihead + iw > itail, xhead + xw > xtail);
    if (ihead + iw <= itail && xhead + xw <= xtail) return true;
    fail(iw, xw);
    return false;
  }

  void free_block(int h, int total) {
    II(h) = 0;
    II(h + 1) = total - ROW_HDR;
    igarb += total;
  }
  void free_column(int h) {
    xgarb += II(h + 4);
    free_block(h, COL_HDR + II(h + 1));
  }

  // ------------------------------------------------------------ degree lists
  void unlink(int j) {
    int nx = NEXT(j), pv = PREV(j);
    if (pv > 0)
      NEXT(pv) = nx;
    else
      HEAD(-pv) = nx;  // a list head keeps its degree in PREV as -degree
    if (nx > 0) PREV(nx) = pv;
  }
  void link(int j, int deg) {
    int first = HEAD(deg);
    NEXT(j) = first;
    PREV(j) = -deg;
    if (first > 0) PREV(first) = j;
    HEAD(deg) = j;
    if (deg < mindeg) mindeg = deg;
  }
  void relink(int j) {
    if (STATE(j) != COL_LISTED) return;
    unlink(j);
    int len = II(CP(j) + 2);
    if (len < 1) {
      STATE(j) = COL_DEAD;
      ++ndead;
    } else {
      link(j, len);
    }
  }

  // ------------------------------------------------------------ records
  bool relocate_column(int j, int newcap) {
    if (!ensure(COL_HDR + newcap, newcap)) return false;
    int h = CP(j);
    int len = II(h + 2), xpos = II(h + 3), cap = II(h + 1);
    int nh = ihead, nx = xhead;
    II(nh) = j;
    II(nh + 1) = newcap;
    II(nh + 2) = len;
    II(nh + 3) = nx;
    II(nh + 4) = newcap;
    for (int k = 0; k < len; ++k) {
      II(nh + COL_HDR + k) = II(h + COL_HDR + k);
      XX(nx + k) = XX(xpos + k);
    }
    (void)cap;
    free_column(h);
    CP(j) = nh;
    ihead += COL_HDR + newcap;
    xhead += newcap;
    account();
    return true;
  }

  bool append_to_row(int i, int col) {
    int h = RP(i);
    int cap = II(h + 1), len = II(h + 2);
    if (len >= cap) {
      int newcap = len + 1 + std::max(2, len / 2);
      if (!ensure(ROW_HDR + newcap, 0)) return false;
      h = RP(i);
      cap = II(h + 1);
      int nh = ihead;
      II(nh) = -i;
      II(nh + 1) = newcap;
      II(nh + 2) = len;
      for (int k = 0; k < len; ++k) II(nh + ROW_HDR + k) = II(h + ROW_HDR + k);
      free_block(h, ROW_HDR + cap);
      RP(i) = nh;
      ihead += ROW_HDR + newcap;
      account();
      h = nh;
    }
    II(h + ROW_HDR + len) = col;
    II(h + 2) = len + 1;
    return true;
  }

  void remove_from_row(int i, int col) {
    int h = RP(i);
    int len = II(h + 2);
    for (int k = 0; k < len; ++k) {
      if (II(h + ROW_HDR + k) == col) {
        II(h + ROW_HDR + k) = II(h + ROW_HDR + len - 1);
        II(h + 2) = len - 1;
        return;
      }
    }
  }

  int row_degree(int i) const { return II(RP(i) + 2); }

  // ------------------------------------------------------------ pivot search
  // Returns false when no column offers an acceptable pivot.
  bool search(int& prow, int& pcol) {
    long long best_cost = -1;
    int examined = 0;
    prow = pcol = 0;
    for (int d = mindeg; d <= n && examined < nsrch; ++d) {
      int j = HEAD(d);
      if (j == 0 && d == mindeg) mindeg = d + 1;
      while (j > 0 && examined < nsrch) {
        int nextj = NEXT(j);
        int h = CP(j);
        int len = II(h + 2), xpos = II(h + 3);
        (*rinfo)[2] += len;
        double m = 0.0;
        if (len > 0) m = std::fabs(XX(xpos + static_cast<int>(blas::idamax(len, XX.ptr(xpos), 1))));
        int row = 0, rdeg = 0;
        if (len > 0 && m > 0.0) {
          double lim = tol * m;
          if (sym) {
            for (int k = 0; k < len; ++k) {
              if (II(h + COL_HDR + k) == j) {
                double a = std::fabs(XX(xpos + k));
                if (a >= lim && a > 0.0) {
                  row = j;
                  rdeg = row_degree(j);
                }
                break;
              }
            }
          }
          if (row == 0) {
            for (int k = 0; k < len; ++k) {
              double a = std::fabs(XX(xpos + k));
              if (a >= lim && a > 0.0) {
                int i = II(h + COL_HDR + k);
                int rd = row_degree(i);
                if (row == 0 || rd < rdeg || (rd == rdeg && i < row)) {
                  row = i;
                  rdeg = rd;
                }
              }
            }
          }
        }
        if (row == 0) {
          unlink(j);
          STATE(j) = COL_DEAD;
          ++ndead;
        } else {
          ++examined;
          long long cost = static_cast<long long>(len - 1) * (rdeg - 1);
          if (best_cost < 0 || cost < best_cost) {
            best_cost = cost;
            prow = row;
            pcol = j;
          }
        }
        j = nextj;
      }
    }
    return pcol != 0;
  }

  // ------------------------------------------------------------ frontal matrix
  // Eliminates the pivot (r, j) in a dense front made of the rows of column j
  // and the columns of row r, then keeps choosing pivots inside the front
  // while a column lies wholly in its rows and the chosen row wholly in its
  // columns. The front and its lists sit below the tails while they are
  // worked on; the contribution block goes back to the column and row
  // records. Returns 0 on success, 1 when the front does not fit (the caller
  // then eliminates the pivot alone), -1 on a workspace failure.
  int front(int r, int j) {
    const int fr = II(CP(j) + 2);
    const int fc = row_degree(r);
    const long long needI = 7LL + fr + fc;
    const long long needX = static_cast<long long>(fr) * fc;
    if (itail - needI < ihead || xtail - needX < xhead) {
      compact(itail - needI < ihead, xtail - needX < xhead);
      if (itail - needI < ihead || xtail - needX < xhead) return 1;
    }
    const int itail0 = itail, xtail0 = xtail;
    const int B = itail - static_cast<int>(needI);
    const int FX = xtail - static_cast<int>(needX);
    itail = B;
    xtail = FX;
    account();
    const int RL = B + 7;       // front rows, local order
    const int CL = B + 7 + fr;  // front columns, local order
    auto F = [&](int i, int q) -> double& { return XX(FX + i + static_cast<long long>(q) * fr); };
    // rows: the pivot row first
    {
      int hj = CP(j), q = 1;
      II(RL) = r;
      for (int t = 0; t < fr; ++t) {
        int i = II(hj + COL_HDR + t);
        if (i != r) II(RL + q++) = i;
      }
      for (int t = 0; t < fr; ++t) POS(II(RL + t)) = t;
      int hr = RP(r);
      q = 1;
      II(CL) = j;
      for (int t = 0; t < fc; ++t) {
        int c = II(hr + ROW_HDR + t);
        if (c != j) II(CL + q++) = c;
      }
      for (int t = 0; t < fc; ++t) STATE(II(CL + t)) += 10;
    }
    std::fill(XX.ptr(FX), XX.ptr(FX) + needX, 0.0);
    // assemble: every entry of a front column in a front row moves into F
    for (int q = 0; q < fc; ++q) {
      int c = II(CL + q);
      int hc = CP(c);
      int clen = II(hc + 2), cx = II(hc + 3);
      int t = 0;
      while (t < clen) {
        int lr = POS(II(hc + COL_HDR + t));
        if (lr >= 0) {
          F(lr, q) = XX(cx + t);
          II(hc + COL_HDR + t) = II(hc + COL_HDR + clen - 1);
          XX(cx + t) = XX(cx + clen - 1);
          --clen;
          --nnz_active;
        } else {
          ++t;
        }
      }
      II(hc + 2) = clen;
    }
    (*rinfo)[1] += static_cast<double>(fr) * fc;
    // pivots
    int k = 0;
    while (true) {
      double piv = F(k, k);
      double inv = 1.0 / piv;
      if (fr - k - 1 > 0) {
        blas::dscal(fr - k - 1, inv, &F(k + 1, k), 1);
        if (fc - k - 1 > 0) {
          blas::dger(CblasColMajor, fr - k - 1, fc - k - 1, -1.0, &F(k + 1, k), 1, &F(k, k + 1), fr, &F(k + 1, k + 1),
                     fr);
          (*rinfo)[4] += 2.0 * (fr - k - 1) * (fc - k - 1);
        }
        (*rinfo)[3] += fr - k - 1;
      }
      ++k;
      if (k >= fr || k >= fc) break;
      // next pivot: a column with nothing outside the front rows, a row with
      // nothing outside the front columns
      int bq = -1, bi = -1, bdeg = 0;
      for (int q = k; q < fc && bq < 0; ++q) {
        int c = II(CL + q);
        if (STATE(c) != COL_LISTED + 10 || II(CP(c) + 2) != 0) continue;
        int im = k + static_cast<int>(blas::idamax(fr - k, &F(k, q), 1));
        double m = std::fabs(F(im, q));
        (*rinfo)[2] += fr - k;
        if (m == 0.0) continue;
        double lim = tol * m;
        int row = -1, rdeg = 0;
        auto inside = [&](int i) {
          int h = RP(i), len = II(h + 2);
          for (int t = 0; t < len; ++t)
            if (STATE(II(h + ROW_HDR + t)) < 10) return false;
          return true;
        };
        if (sym) {
          int d = POS(c);
          if (d >= k) {
            double a = std::fabs(F(d, q));
            if (a >= lim && a > 0.0 && inside(c)) {
              row = d;
              rdeg = row_degree(c);
            }
          }
        }
        if (row < 0) {
          for (int i = k; i < fr; ++i) {
            double a = std::fabs(F(i, q));
            if (!(a >= lim && a > 0.0)) continue;
            int id = II(RL + i);
            int rd = row_degree(id);
            if (row >= 0 && (rd > rdeg || (rd == rdeg && id > II(RL + row)))) continue;
            if (!inside(id)) continue;
            row = i;
            rdeg = rd;
          }
        }
        if (row >= 0) {
          bq = q;
          bi = row;
          bdeg = rdeg;
        }
      }
      (void)bdeg;
      if (bq < 0) break;
      if (bi != k) {
        blas::dswap(fc, &F(k, 0), fr, &F(bi, 0), fr);
        std::swap(II(RL + k), II(RL + bi));
        POS(II(RL + k)) = k;
        POS(II(RL + bi)) = bi;
      }
      if (bq != k) {
        blas::dswap(fr, &F(0, k), 1, &F(0, bq), 1);
        std::swap(II(CL + k), II(CL + bq));
      }
    }
    const int nc = fr - k;  // L rows left in the front
    const int nr = fc - k;  // U columns left in the front
    // retire the pivot rows and columns
    for (int t = 0; t < k; ++t) {
      int i = II(RL + t), c = II(CL + t);
      WIR(npiv + 1 + t) = i;
      WIC(npiv + 1 + t) = c;
      int hr = RP(i);
      free_block(hr, ROW_HDR + II(hr + 1));
      RP(i) = 0;
      POS(i) = -1;
      STATE(c) -= 10;
      unlink(c);
      STATE(c) = COL_PIVOTAL;
      int hc = CP(c);
      free_column(hc);
      CP(c) = 0;
    }
    npiv += k;
    // contribution block back to the columns (every row of the front)
    bool ok = true;
    for (int q = k; q < fc && ok; ++q) {
      int c = II(CL + q);
      int hc = CP(c);
      int clen = II(hc + 2);
      int cap = std::min(II(hc + 1), II(hc + 4));
      if (clen + nc > cap) {
        if (!relocate_column(c, clen + nc + std::max(4, (clen + nc) / 2))) {
          ok = false;
          break;
        }
        hc = CP(c);
      }
      int cx = II(hc + 3);
      for (int i = k; i < fr; ++i) {
        II(hc + COL_HDR + clen) = II(RL + i);
        XX(cx + clen) = F(i, q);
        ++clen;
      }
      II(hc + 2) = clen;
      nnz_active += nc;
    }
    // and to the rows: every column of the front that is left
    for (int t = k; t < fr && ok; ++t) {
      int i = II(RL + t);
      int h = RP(i);
      int len = II(h + 2), cap = II(h + 1);
      int kept = 0;
      for (int s = 0; s < len; ++s) {
        int c = II(h + ROW_HDR + s);
        if (STATE(c) < 10 && STATE(c) != COL_PIVOTAL) II(h + ROW_HDR + kept++) = c;  // drop the front's columns
      }
      II(h + 2) = kept;
      if (kept + nr > cap) {
        int newcap = kept + nr + std::max(2, (kept + nr) / 2);
        if (!ensure(ROW_HDR + newcap, 0)) {
          ok = false;
          break;
        }
        h = RP(i);
        int nh = ihead;
        II(nh) = -i;
        II(nh + 1) = newcap;
        II(nh + 2) = kept;
        for (int s = 0; s < kept; ++s) II(nh + ROW_HDR + s) = II(h + ROW_HDR + s);
        free_block(h, ROW_HDR + II(h + 1));
        RP(i) = nh;
        ihead += ROW_HDR + newcap;
        account();
        h = nh;
      }
      for (int q = k; q < fc; ++q) II(h + ROW_HDR + kept + (q - k)) = II(CL + q);
      II(h + 2) = kept + nr;
    }
    for (int t = k; t < fr; ++t) POS(II(RL + t)) = -1;
    for (int q = k; q < fc; ++q) {
      int c = II(CL + q);
      STATE(c) -= 10;
      relink(c);
    }
    if (!ok) return -1;
    // the LU element: [pivot block; L] is F's first k columns, then U packed
    for (int q = 0; q < nr; ++q)
      for (int i = 0; i < k; ++i)
        XX(FX + static_cast<long long>(fr) * k + static_cast<long long>(q) * k + i) = F(i, k + q);
    const long long esize = static_cast<long long>(k) * fr + static_cast<long long>(k) * nr;
    const int ex = xtail0 - static_cast<int>(esize);
    std::memmove(XX.ptr(ex), XX.ptr(FX), sizeof(double) * static_cast<size_t>(esize));
    xtail = ex;
    II(B) = ex;
    II(B + 1) = k;
    II(B + 2) = nr;
    II(B + 3) = nc;
    II(B + 4) = 0;
    II(B + 5) = fc;
    II(B + 6) = fr;
    for (int t = 0; t < nc; ++t) II(B + 7 + t) = II(RL + k + t);
    for (int t = 0; t < nr; ++t) II(B + 7 + nc + t) = II(CL + k + t);
    const int isize_el = 7 + nc + nr;
    const int e = itail0 - isize_el;
    std::memmove(II.ptr(e), II.ptr(B), sizeof(int) * static_cast<size_t>(isize_el));
    itail = e;
    ++nelem;
    EPOS(nelem) = e;
    account();
    // The package's own counts: INFO(10) takes the U columns, INFO(11) the L rows.
    (*info)[9] += static_cast<int>(static_cast<long long>(k) * (k - 1) / 2 + static_cast<long long>(nr) * k);
    (*info)[10] += static_cast<int>(static_cast<long long>(k) * (k - 1) / 2 + static_cast<long long>(nc) * k);
    (*info)[12] += 1;
    (*info)[16] += k;
    return 0;
  }

  // ------------------------------------------------------------ one sparse pivot
  bool eliminate(int r, int j) {
    int h = CP(j);
    int nl = II(h + 2) - 1;
    int nu = row_degree(r) - 1;
    // element: 7 words + lists; values: pivot, multipliers, U row
    long long iw = 7LL + nl + nu, xw = 1LL + nl + nu;
    if (itail - iw < ihead || xtail - xw < xhead) {
      compact(itail - iw < ihead, xtail - xw < xhead);
      if (itail - iw < ihead || xtail - xw < xhead) {
        fail(iw, xw);
        return false;
      }
    }
    h = CP(j);
    int e = itail - static_cast<int>(iw);
    int ex = xtail - static_cast<int>(xw);
    itail = e;
    xtail = ex;
    ++npiv;
    ++nelem;
    WIR(npiv) = r;
    WIC(npiv) = j;
    EPOS(nelem) = e;
    II(e) = ex;  // absolute for now, made relative at the end
    II(e + 1) = 1;
    II(e + 2) = nu;
    II(e + 3) = nl;
    II(e + 4) = 0;
    II(e + 5) = 1 + nu;
    II(e + 6) = 1 + nl;
    // pivot column: find the pivot, then the multipliers in list order
    int len = II(h + 2), xpos = II(h + 3);
    double piv = 0.0;
    for (int k = 0; k < len; ++k)
      if (II(h + COL_HDR + k) == r) piv = XX(xpos + k);
    XX(ex) = piv;
    int q = 0;
    for (int k = 0; k < len; ++k) {
      int i = II(h + COL_HDR + k);
      if (i == r) continue;
      II(e + 7 + q) = i;
      XX(ex + 1 + q) = XX(xpos + k) / piv;
      ++q;
    }
    (*rinfo)[3] += nl;
    nnz_active -= len;
    // pivot row: the U columns
    int hr = RP(r);
    int rlen = II(hr + 2);
    q = 0;
    for (int k = 0; k < rlen; ++k) {
      int c = II(hr + ROW_HDR + k);
      if (c == j) continue;
      II(e + 7 + nl + q) = c;
      ++q;
    }
    // retire the pivot column and row
    unlink(j);
    STATE(j) = COL_PIVOTAL;
    free_column(h);
    CP(j) = 0;
    free_block(hr, ROW_HDR + II(hr + 1));
    RP(r) = 0;
    for (int t = 0; t < nl; ++t) remove_from_row(II(e + 7 + t), j);

    // update the U columns; the L rows carry their list index in POS
    for (int t = 0; t < nl; ++t) POS(II(e + 7 + t)) = t;
    auto clear_marks = [&]() {
      for (int t = 0; t < nl; ++t) POS(II(e + 7 + t)) = -1;
    };
    for (int t = 0; t < nu; ++t) {
      int c = II(e + 7 + nl + t);
      int hc = CP(c);
      int clen = II(hc + 2), cx = II(hc + 3);
      int pr = 0;
      while (II(hc + COL_HDR + pr) != r) ++pr;
      double u = XX(cx + pr);
      XX(ex + 1 + nl + t) = u;
      // drop the pivot row's entry
      II(hc + COL_HDR + pr) = II(hc + COL_HDR + clen - 1);
      XX(cx + pr) = XX(cx + clen - 1);
      --clen;
      II(hc + 2) = clen;
      nnz_active -= 1;
      if (u != 0.0 && nl > 0) {
        // one pass over the column: update the rows it shares with L
        int matched = 0;
        for (int k = 0; k < clen; ++k) {
          int i = II(hc + COL_HDR + k);
          int s = POS(i);
          if (s >= 0) {
            XX(cx + k) -= XX(ex + 1 + s) * u;
            POS(i) = -2 - s;
            ++matched;
          }
        }
        int nfill = nl - matched;
        int cap = std::min(II(hc + 1), II(hc + 4));
        if (clen + nfill > cap) {
          int newcap = clen + nfill + std::max(4, (clen + nfill) / 2);
          if (!relocate_column(c, newcap)) {
            clear_marks();
            return false;
          }
          hc = CP(c);
          cx = II(hc + 3);
        }
        int nf = 0;
        for (int s = 0; s < nl; ++s) {
          int i = II(e + 7 + s);
          if (POS(i) <= -2) {
            POS(i) = s;
          } else {
            II(hc + COL_HDR + clen) = i;
            XX(cx + clen) = -XX(ex + 1 + s) * u;
            ++clen;
            SCR(++nf) = i;
          }
        }
        II(hc + 2) = clen;
        nnz_active += nf;
        (*rinfo)[3] += 2.0 * nl;
        for (int s = 1; s <= nf; ++s)
          if (!append_to_row(SCR(s), c)) {
            clear_marks();
            return false;
          }
      }
      relink(c);
    }
    clear_marks();
    (*info)[9] += nu;  // counted as in a front: INFO(10) the U columns
    (*info)[10] += nl;
    (*info)[12] += 1;
    (*info)[16] += 1;
    return true;
  }

  // ------------------------------------------------------------ dense end
  // Factorises the remaining m x m submatrix as one frontal matrix; the
  // element is written straight into the tail.
  bool dense_finish() {
    int m = n - npiv;
    long long xw = static_cast<long long>(m) * m;
    long long iw = 7LL + 2LL * m;
    int mr = 0, mc = 0;
    for (int i = 1; i <= n; ++i)
      if (RP(i) != 0) ++mr;
    for (int j = 1; j <= n; ++j)
      if (CP(j) != 0 && STATE(j) == COL_LISTED) ++mc;
    if (mr != m || mc != m) {
      dense_refused = true;
      return true;
    }
    // the head records are copied into the front, so room must exist beside them
    if (itail - iw < ihead || xtail - xw < xhead) {
      compact(itail - iw < ihead, xtail - xw < xhead);
      if (itail - iw < ihead || xtail - xw < xhead) {
        dense_retry_below = m - m / 4;  // stay sparse, try again when smaller
        return true;
      }
    }
    int e = itail - static_cast<int>(iw);
    int ex = xtail - static_cast<int>(xw);
    // local numbering: rows and columns in increasing order
    Array1<int> rowid = SCR;   // local row -> row (0-based locals stored at 1..m)
    Array1<int> colid = HEAD;  // degree lists are not needed any more
    mr = mc = 0;
    for (int i = 1; i <= n; ++i)
      if (RP(i) != 0) {
        rowid(++mr) = i;
        POS(i) = mr - 1;
      }
    for (int j = 1; j <= n; ++j)
      if (CP(j) != 0 && STATE(j) == COL_LISTED) colid(++mc) = j;
    double* A = XX.ptr(ex);
    std::fill(A, A + xw, 0.0);
    for (int q = 0; q < m; ++q) {
      int h = CP(colid(q + 1));
      int len = II(h + 2), xpos = II(h + 3);
      for (int k = 0; k < len; ++k) A[POS(II(h + COL_HDR + k)) + static_cast<long long>(q) * m] = XX(xpos + k);
    }
    (*rinfo)[1] += static_cast<double>(nnz_active);
    itail = e;
    xtail = ex;
    // the head region is no longer needed
    for (int i = 1; i <= n; ++i) RP(i) = 0;
    for (int q = 1; q <= m; ++q) {
      CP(colid(q)) = 0;
      STATE(colid(q)) = COL_PIVOTAL;
    }
    ihead = 1;
    xhead = 1;
    igarb = xgarb = 0;
    nnz_active = 0;
    dense_done = true;
    account();

    const long long M = m;
    auto a = [&](int i, int k) -> double& { return A[i + k * M]; };
    // Columns found to be zero in the remaining rows are moved to the end
    // (meff marks the first of them) and take no pivot.
    int meff = m;
    int k = 0;
    while (k < meff) {
      const int k0 = k;
      const int kend = std::min(k0 + nb, meff);
      bool moved = false;
      for (k = k0; k < kend; ++k) {
        int idx = k + static_cast<int>(blas::idamax(m - k, &a(k, k), 1));
        double amax = std::fabs(a(idx, k));
        (*rinfo)[2] += m - k;
        if (amax == 0.0) {
          // bring the columns right of the panel up to this pivot, then move
          // the zero column out of the way
          int w = k - k0;
          if (w > 0 && kend < meff) {
            blas::dtrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, w, meff - kend, 1.0,
                        &a(k0, k0), m, &a(k0, kend), m);
            blas::dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m - k, meff - kend, w, -1.0, &a(k, k0), m,
                        &a(k0, kend), m, 1.0, &a(k, kend), m);
          }
          if (k != meff - 1) {
            blas::dswap(m, &a(0, k), 1, &a(0, meff - 1), 1);
            std::swap(colid(k + 1), colid(meff));
          }
          --meff;
          moved = true;
          break;
        }
        int piv = idx;
        if (sym) {
          int d = POS(colid(k + 1));
          if (d >= k) {
            double ad = std::fabs(a(d, k));
            if (ad >= tol * amax && ad > 0.0) piv = d;
          }
        }
        if (piv != k) {
          blas::dswap(m, &a(k, 0), m, &a(piv, 0), m);
          std::swap(rowid(k + 1), rowid(piv + 1));
          POS(rowid(k + 1)) = k;
          POS(rowid(piv + 1)) = piv;
        }
        double inv = 1.0 / a(k, k);
        if (m - k - 1 > 0) blas::dscal(m - k - 1, inv, &a(k + 1, k), 1);
        (*rinfo)[3] += m - k - 1;
        if (kend - k - 1 > 0 && m - k - 1 > 0) {
          blas::dger(CblasColMajor, m - k - 1, kend - k - 1, -1.0, &a(k + 1, k), 1, &a(k, k + 1), m,
                     &a(k + 1, k + 1), m);
          (*rinfo)[4] += 2.0 * (m - k - 1) * (kend - k - 1);
        }
      }
      if (moved) continue;  // k is the position that still needs a pivot
      const int kb = kend - k0;
      if (kend < meff) {
        blas::dtrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, kb, meff - kend, 1.0, &a(k0, k0),
                    m, &a(k0, kend), m);
        blas::dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m - kend, meff - kend, kb, -1.0, &a(kend, k0), m,
                    &a(k0, kend), m, 1.0, &a(kend, kend), m);
        (*rinfo)[5] +=
            static_cast<double>(kb) * kb * (meff - kend) + 2.0 * kb * (m - kend) * static_cast<double>(meff - kend);
      }
      k = kend;
    }
    const int p = meff;
    int c = m - p;
    if (p > 0) {
      // U of the pivot rows in the unpivoted columns: leading dimension p
      if (c > 0) {
        for (int q = 0; q < c; ++q)
          for (int i = 0; i < p; ++i) A[static_cast<long long>(p) * m + static_cast<long long>(q) * p + i] = a(i, p + q);
      }
      II(e) = ex;
      II(e + 1) = p;
      II(e + 2) = c;
      II(e + 3) = c;
      II(e + 4) = 0;
      II(e + 5) = m;
      II(e + 6) = m;
      for (int q = 0; q < c; ++q) {
        II(e + 7 + q) = rowid(p + q + 1);
        II(e + 7 + c + q) = colid(p + q + 1);
      }
      ++nelem;
      EPOS(nelem) = e;
      for (int k = 1; k <= p; ++k) {
        WIR(npiv + k) = rowid(k);
        WIC(npiv + k) = colid(k);
      }
      npiv += p;
      (*info)[9] += static_cast<int>(static_cast<long long>(p) * (p - 1) / 2 + static_cast<long long>(c) * p);
      (*info)[10] += static_cast<int>(static_cast<long long>(p) * (p - 1) / 2 + static_cast<long long>(c) * p);
      (*info)[12] += 1;
      (*info)[16] += p;
    } else {
      // nothing pivoted: give the front back
      itail = e + static_cast<int>(iw);
      xtail = ex + static_cast<int>(xw);
    }
    for (int i = 1; i <= n; ++i) POS(i) = -1;
    account();
    return true;
  }
};

}  // namespace

void MF_SET_FORCED_COMPACTION(bool on) { g_forced_compaction.store(on); }
bool MF_FORCED_COMPACTION() { return g_forced_compaction.load(); }

void UMD2_ANALYSE_FACTOR_KERNEL(int* CP, int NZ, int N, int NPERM, int* CPERM, int* RPERM, int& ITAIL, int& XTAIL,
                                double* XX, int XSIZE, int* II, int ISIZE, const LuIcntl& ICNTL, const LuCntl& CNTL,
                                LuInfo& INFO, LuRinfo& RINFO, bool MULTIBLOCK, int& IUSED, int& XUSED, int* WIR,
                                int* WIC, int* WPR, int* WPC, int* WM, int* HEAD, int* WJ, int* RP, int* WC, int* WR,
                                int NDENSE, int DENSE_THRESHOLD, const LuKeep& KEEP, int& MAXUCOLS, int& MAXLROWS,
                                int& NLUELEM, int& XPEAK, int& XFRONT) {
  (void)NPERM;
  (void)NDENSE;
  (void)DENSE_THRESHOLD;
  (void)KEEP;
  Kernel k;
  k.n = N;
  k.II = Array1<int>{II};
  k.XX = Array1<double>{XX};
  k.CP = Array1<int>{CP};
  k.RP = Array1<int>{RP};
  k.HEAD = Array1<int>{HEAD};
  k.NEXT = Array1<int>{WC};
  k.PREV = Array1<int>{WR};
  k.STATE = Array1<int>{WM};
  k.POS = Array1<int>{WJ};
  k.SCR = Array1<int>{WPR};
  k.EPOS = Array1<int>{WPC};
  k.WIR = Array1<int>{WIR};
  k.WIC = Array1<int>{WIC};
  k.isize = ISIZE;
  k.xsize = XSIZE;
  k.info = &INFO;
  k.rinfo = &RINFO;
  k.icntl = &ICNTL;
  k.iused = &IUSED;
  k.xused = &XUSED;
  k.nsrch = std::max(ICNTL[4], 1);
  k.sym = ICNTL[5] != 0;
  k.nb = std::max(ICNTL[6], 1);
  k.tol = std::clamp(CNTL[0], 0.0, 1.0);
  if (std::isnan(CNTL[0])) k.tol = 0.0;
  auto& Ii = k.II;

  // Entry: the caller's records fill the bottom of both areas.
  k.itail = ISIZE + 1;
  k.xtail = XSIZE + 1;
  k.ihead = NZ + 9 * N + 1;
  k.xhead = NZ + 1;
  k.ibase = static_cast<long long>(IUSED) - (NZ + 9LL * N);
  k.xbase = static_cast<long long>(XUSED) - NZ;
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

  // Convert the caller's column records in place; count the rows.
  for (int i = 1; i <= N; ++i) {
    k.POS(i) = -1;
    WC[i - 1] = 0;  // row counts for now
    k.HEAD(i) = 0;
    k.STATE(i) = COL_LISTED;
    k.RP(i) = 0;
  }
  for (int j = 1; j <= N; ++j) {
    int h = k.CP(j);
    int len = Ii(h + 1);
    int xpos = Ii(h + 2);
    for (int t = 0; t < len; ++t) {
      int r = Ii(h + 9 + t);
      Ii(h + COL_HDR + t) = r;
      WC[r - 1] += 1;
    }
    Ii(h) = j;
    Ii(h + 1) = len + 4;
    Ii(h + 2) = len;
    Ii(h + 3) = len > 0 ? xpos : k.xhead;
    Ii(h + 4) = len;
  }
  // Row records, with a little elbow room when there is space.
  {
    long long need = 3LL * N + NZ;
    if (k.ihead + need > k.itail) {
      k.fail(need, 0);
      return;
    }
    long long spare = (k.itail - k.ihead - need) / std::max(1, 2 * N);
    int elbow = static_cast<int>(std::min<long long>(spare, 4));
    int h = k.ihead;
    for (int i = 1; i <= N; ++i) {
      int cnt = WC[i - 1];
      Ii(h) = -i;
      Ii(h + 1) = cnt + elbow;
      Ii(h + 2) = 0;
      k.RP(i) = h;
      h += ROW_HDR + cnt + elbow;
    }
    k.ihead = h;
    for (int j = 1; j <= N; ++j) {
      int hc = k.CP(j);
      int len = Ii(hc + 2);
      for (int t = 0; t < len; ++t) {
        int r = Ii(hc + COL_HDR + t);
        int hr = k.RP(r);
        Ii(hr + ROW_HDR + Ii(hr + 2)) = j;
        Ii(hr + 2) += 1;
      }
    }
    k.account();
  }
  RINFO[1] += NZ;
  k.nnz_active = NZ;
  for (int j = N; j >= 1; --j) {
    int len = Ii(k.CP(j) + 2);
    if (len < 1) {
      k.STATE(j) = COL_DEAD;
      ++k.ndead;
    } else {
      k.link(j, len);
    }
  }
  k.mindeg = 1;

  // Main loop.
  const int dense_min = 24;
  while (k.npiv < N) {
    if (MF_FORCED_COMPACTION()) k.compact(true, true);
    int m = N - k.npiv;
    if (k.ndead == 0 && !k.dense_refused && m >= dense_min && (k.dense_retry_below == 0 || m <= k.dense_retry_below) &&
        static_cast<double>(k.nnz_active) >= 0.35 * static_cast<double>(m) * static_cast<double>(m)) {
      if (!k.dense_finish()) return;
      if (k.dense_done) break;  // the dense front ended the block
    }
    int r = 0, c = 0;
    if (!k.search(r, c)) break;
    int fres = k.front(r, c);
    if (fres < 0) return;
    if (fres == 1 && !k.eliminate(r, c)) return;
  }
  if (k.failed) return;

  // End of the block: release the head, append what got no pivot.
  k.ihead = 1;
  k.xhead = 1;
  k.igarb = k.xgarb = 0;
  k.account();
  const int npiv = k.npiv;
  // inverse orders: WPR(row), HEAD(col) while WPC still holds the element table
  Array1<int> wpr{WPR}, invc{HEAD}, wir{WIR}, wic{WIC};
  for (int i = 1; i <= N; ++i) {
    wpr(i) = 0;
    invc(i) = 0;
  }
  for (int t = 1; t <= npiv; ++t) {
    wpr(wir(t)) = t;
    invc(wic(t)) = t;
  }
  {
    int t = npiv;
    for (int i = 1; i <= N; ++i)
      if (wpr(i) == 0) {
        wir(++t) = i;
        wpr(i) = t;
      }
    t = npiv;
    for (int j = 1; j <= N; ++j)
      if (invc(j) == 0) {
        wic(++t) = j;
        invc(j) = t;
      }
  }
  // header and element table
  int nel = k.nelem;
  if (nel == 0) {
    // every block owns at least one word of each area
    if (k.itail - 1 < 1 || k.xtail - 1 < 1) {
      k.fail(1, 1);
      return;
    }
    k.itail -= 1;
    k.xtail -= 1;
    Ii(k.itail) = 0;
    k.XX(k.xtail) = 0.0;
  }
  {
    long long need = 5LL + nel;
    if (k.itail - need < 1) {
      k.fail(need, 0);
      return;
    }
  }
  int T = k.itail - 5 - nel;
  k.itail = T;
  k.account();
  int maxl = 1, maxu = 1;
  Array1<int> epos{WPC};
  for (int el = 1; el <= nel; ++el) {
    int e = epos(el);
    int p = Ii(e + 1), cu = Ii(e + 2), rl = Ii(e + 3);
    Ii(e) = Ii(e) - k.xtail + 1;
    for (int t = 0; t < rl; ++t) Ii(e + 7 + t) = wpr(std::abs(Ii(e + 7 + t)));
    for (int t = 0; t < cu; ++t) Ii(e + 7 + rl + t) = invc(std::abs(Ii(e + 7 + rl + t)));
    maxl = std::max(maxl, rl);
    maxu = std::max(maxu, cu);
    Ii(T + 4 + el) = e - (T + nel + 5) + 1;
    (void)p;
  }
  Ii(T) = 0;
  Ii(T + 1) = nel;
  Ii(T + 2) = npiv;
  Ii(T + 3) = maxl;
  Ii(T + 4) = maxu;
  MAXLROWS = std::max(MAXLROWS, maxl);
  MAXUCOLS = std::max(MAXUCOLS, maxu);
  NLUELEM += nel;
  XFRONT = static_cast<int>(std::min<long long>(static_cast<long long>(XSIZE) + 1 - k.xtail, 2147483647));
  XPEAK = std::max(XPEAK, XFRONT);
  for (int j = 1; j <= N; ++j) WPC[j - 1] = invc(j);
  if (MULTIBLOCK) {
    // compose the block's order into the caller's permutations
    Array1<int> rp{RPERM}, cp{CPERM}, tmp{WM};
    for (int t = 1; t <= N; ++t) tmp(t) = rp(wir(t));
    for (int t = 1; t <= N; ++t) rp(t) = tmp(t);
    for (int t = 1; t <= N; ++t) tmp(t) = cp(wic(t));
    for (int t = 1; t <= N; ++t) cp(t) = tmp(t);
  }
  ITAIL = k.itail;
  XTAIL = k.xtail;
}

}  // namespace kelvora::numerics
