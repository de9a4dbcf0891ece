// Minimum degree ordering with exact external degrees.
//
// The quotient graph of the approximate minimum degree method: every index
// is a variable (uneliminated) or an element (an eliminated pivot that still
// holds the list of variables it connects). Supervariables are found by
// hashing and eliminated together, variables left with nothing but the new
// element are mass-eliminated, absorbed elements are dropped from the lists,
// and the list storage is compressed in place when it runs out. Unlike the
// approximate method every variable gets its exact external degree after
// each elimination, and there is no aggressive absorption.
//
// The elimination works on its own copy of the lists (iw below), so that it
// can grow the storage when even a compressed copy cannot hold a new element.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "core/pool_alloc.h"
#include "core/status.h"
#include "numerics/order.h"
#include "numerics/lu_array1.h"
#include "numerics/order_graph.h"

namespace kelvora::numerics {
namespace {

struct ExactMd {
  int n = 0;
  // 1-based work arrays of n+1 words (head of n+2: degrees reach n).
  // On the storage of the solver arrays: a first ordering of a large case
  // then faults none of them in 4 KB at a time.
  template <class T>
  using Work = std::vector<T, PooledAllocator<T>>;
  Work<int> pe, len, elen, nv, next, last, head, degree, w;
  Work<int> iw;  // list storage, iw[1..iwlen]
  int iwlen = 0;
  int pfree = 1;
  int wflg = 2;

  // A fresh mark for the marking passes; resets the marks before the
  // counter could overflow.
  int fresh_mark() {
    ++wflg;
    if (wflg >= INT_MAX - n) {
      for (int x = 1; x <= n; ++x)
        if (w[x] != 0) w[x] = 1;
      wflg = 2;
    }
    return wflg;
  }

  void degree_list_insert(int i, int d) {
    const int inext = head[d];
    if (inext != 0) last[inext] = i;
    next[i] = inext;
    last[i] = 0;
    head[d] = i;
  }

  void degree_list_remove(int i) {
    const int ilast = last[i];
    const int inext = next[i];
    if (inext != 0) last[inext] = ilast;
    if (ilast != 0)
      next[ilast] = inext;
    else
      head[degree[i]] = inext;
  }

  // Slides every live list down to the start of iw, keeping each list's
  // words in order; the first free position follows the last list.
  void compress() {
    for (int j = 1; j <= n; ++j) {
      if (pe[j] > 0) {
        const int pn = pe[j];
        pe[j] = iw[pn];
        iw[pn] = -j;
      }
    }
    int pdst = 1;
    int psrc = 1;
    const int pend = pfree - 1;
    while (psrc <= pend) {
      const int j = -iw[psrc++];
      if (j <= 0) continue;
      iw[pdst] = pe[j];
      pe[j] = pdst++;
      const int lenj = len[j];
      for (int k = 0; k < lenj - 1; ++k) iw[pdst++] = iw[psrc++];
    }
    pfree = pdst;
  }

  // Makes room for `words` more words at the first free position.
  void reserve(int words) {
    if (static_cast<std::int64_t>(pfree) + words - 1 <= iwlen) return;
    compress();
    if (static_cast<std::int64_t>(pfree) + words - 1 <= iwlen) return;
    const int want = pfree + words + n;
    iw.resize(static_cast<std::size_t>(want) + 1);
    iwlen = want;
  }
};

}  // namespace

void ORDER_EXACT_MD(int n, Table<int>& PE, Table<int>& IW, int work_size, Table<int>& LEN, int iw_length,
                    int& first_free, Table<int>& LAST, Table<int>& ELEN, int& status) {
  (void)work_size;
  status = status::OK;
  if (n < 1) return;
  if (PE.capacity() < n || LEN.capacity() < n || LAST.capacity() < n || ELEN.capacity() < n ||
      first_free < 1 || first_free - 1 > IW.capacity()) {
    status = ORDER_GRAPH_INVALID;
    return;
  }
  const Array1<const int> pe_in = ONE_BASED(std::as_const(PE));
  const Array1<const int> len_in = ONE_BASED(std::as_const(LEN));
  const Array1<const int> iw_in = ONE_BASED(std::as_const(IW));
  const int check = detail::order_graph_check(n, pe_in, len_in, iw_in, first_free - 1, true);
  if (check != status::OK) {
    status = check;
    return;
  }

  ExactMd s;
  s.n = n;
  try {
    const std::size_t nn = static_cast<std::size_t>(n) + 2;
    for (auto* v : {&s.pe, &s.len, &s.elen, &s.nv, &s.next, &s.last, &s.head, &s.degree, &s.w}) v->assign(nn, 0);
    // Room for the input lists plus one element of every possible size, as
    // the caller's length allows, at least.
    s.iwlen = std::max(std::max(iw_length, first_free - 1), first_free - 1 + n + 1);
    s.iw.assign(static_cast<std::size_t>(s.iwlen) + 1, 0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  if (first_free > 1) std::copy(iw_in.ptr(1), iw_in.ptr(first_free), s.iw.begin() + 1);
  for (int i = 1; i <= n; ++i) {
    s.pe[i] = pe_in[i];
    s.len[i] = len_in[i];
  }
  s.pfree = first_free;

  auto& pe = s.pe;
  auto& len = s.len;
  auto& elen = s.elen;
  auto& nv = s.nv;
  auto& next = s.next;
  auto& last = s.last;
  auto& head = s.head;
  auto& degree = s.degree;
  auto& w = s.w;
  auto& iw = s.iw;

  // ---- Start: degree lists; variables without neighbours go at once. ----
  std::int64_t mem = first_free - 1;
  std::int64_t maxmem = mem;
  int nel = 0;
  int mindeg = 1;
  const int hmod = std::max(1, n - 1);
  for (int i = 1; i <= n; ++i) {
    nv[i] = 1;
    w[i] = 1;
    degree[i] = len[i];
  }
  for (int i = 1; i <= n; ++i) {
    if (degree[i] > 0) {
      s.degree_list_insert(i, degree[i]);
    } else {
      ++nel;
      elen[i] = -nel;
      pe[i] = 0;
      w[i] = 0;
    }
  }

  while (nel < n) {
    // ---- 1. Pivot of least degree, the head of its list. ----
    int me = 0;
    int d = mindeg;
    for (; d <= n; ++d) {
      if (head[d] > 0) {
        me = head[d];
        break;
      }
    }
    if (me == 0) {
      status = ORDER_GRAPH_INVALID;
      return;
    }
    mindeg = d;
    {
      const int inext = next[me];
      if (inext != 0) last[inext] = 0;
      head[d] = inext;
    }

    // ---- 2. Eliminate the pivot's supervariable. ----
    const int elenme = elen[me];
    elen[me] = -(nel + 1);
    int nvpiv = nv[me];
    nel += nvpiv;
    nv[me] = -nvpiv;
    int degme = 0;

    // ---- 3. The new element me: its variables Lme, flagged by nv < 0. ----
    int pme1 = 0;
    int pme2 = 0;
    int newmem = 0;
    if (elenme == 0) {
      // Only variables adjacent: the element takes the pivot's own list.
      pme1 = pe[me];
      pme2 = pme1 - 1;
      for (int p = pme1; p < pme1 + len[me]; ++p) {
        const int i = iw[p];
        const int nvi = nv[i];
        if (nvi <= 0) continue;
        degme += nvi;
        nv[i] = -nvi;
        iw[++pme2] = i;
        s.degree_list_remove(i);
      }
    } else {
      // Union of the adjacent elements and the pivot's variables, written at
      // the free end; the scanned elements are absorbed into me.
      try {
        s.reserve(n - nel + 1);
      } catch (const std::bad_alloc&) {
        status = status::ALLOC_FAILED;
        return;
      }
      int p = pe[me];
      pme1 = s.pfree;
      const int slenme = len[me] - elenme;
      for (int knt1 = 1; knt1 <= elenme + 1; ++knt1) {
        int e = me;
        int pj = p;
        int ln = slenme;
        if (knt1 <= elenme) {
          e = iw[p++];
          pj = pe[e];
          ln = pe[e] > 0 ? len[e] : 0;
        }
        for (int knt2 = 1; knt2 <= ln; ++knt2) {
          const int i = iw[pj++];
          const int nvi = nv[i];
          if (nvi <= 0) continue;
          degme += nvi;
          nv[i] = -nvi;
          iw[s.pfree++] = i;
          s.degree_list_remove(i);
        }
        if (e != me) {
          pe[e] = -me;
          w[e] = 0;
        }
      }
      pme2 = s.pfree - 1;
      newmem = s.pfree - pme1;
      mem += newmem;
      maxmem = std::max(maxmem, mem);
    }
    degree[me] = degme;
    pe[me] = pme1;
    len[me] = pme2 - pme1 + 1;

    // ---- 4. Exact external degree of every variable of Lme. ----
    for (int pme = pme1; pme <= pme2; ++pme) {
      const int i = iw[pme];
      const int mark = s.fresh_mark();
      const int p1 = pe[i];
      const int p2 = p1 + elen[i] - 1;
      int pn = p1;
      int deg = 0;
      std::int64_t hash = 0;
      // Elements of i: live ones are kept, their variables counted once.
      // The marks are written through their own array: the list's bounds
      // and each variable's weight are read once (the compiler cannot tell
      // that a mark never lands on them).
      int* const wm = w.data();
      const int* const weight = nv.data();
      for (int p = p1; p <= p2; ++p) {
        const int e = iw[p];
        if (wm[e] == 0) continue;
        const int* const list = iw.data() + pe[e];
        const int* const list_end = list + len[e];
        for (const int* q = list; q < list_end; ++q) {
          const int j = *q;
          const int nvj = weight[j];
          if (nvj > 0 && wm[j] != mark) {
            wm[j] = mark;
            deg += nvj;
          }
        }
        iw[pn++] = e;
        hash += e;
      }
      elen[i] = pn - p1 + 1;
      // Variables of i outside Lme stay; the rest is pruned.
      const int p3 = pn;
      const int p4 = p1 + len[i];
      for (int p = p2 + 1; p < p4; ++p) {
        const int j = iw[p];
        if (nv[j] <= 0) continue;
        if (w[j] != mark) {
          w[j] = mark;
          deg += nv[j];
        }
        iw[pn++] = j;
        hash += j;
      }
      if (elen[i] == 1 && p3 == pn) {
        // Nothing left but me: mass elimination into me.
        pe[i] = -me;
        const int nvi = -nv[i];
        degme -= nvi;
        nvpiv += nvi;
        nel += nvi;
        nv[i] = 0;
        elen[i] = 0;
        continue;
      }
      degree[i] = deg;
      // me goes to the front of i's list.
      iw[pn] = iw[p3];
      iw[p3] = iw[p1];
      iw[p1] = me;
      len[i] = pn - p1 + 1;
      const int h = static_cast<int>(hash % hmod) + 1;
      const int j = head[h];
      if (j <= 0) {
        next[i] = -j;
        head[h] = -i;
      } else {
        next[i] = last[j];
        last[j] = i;
      }
      last[i] = h;
    }
    degree[me] = degme;

    // ---- 6. Supervariables: equal lists within one hash bucket. ----
    for (int pme = pme1; pme <= pme2; ++pme) {
      const int i = iw[pme];
      if (nv[i] >= 0) continue;
      const int h = last[i];
      const int j = head[h];
      if (j == 0) continue;
      int i2 = 0;
      if (j < 0) {
        i2 = -j;
        head[h] = 0;
      } else {
        i2 = last[j];
        last[j] = 0;
      }
      while (i2 != 0 && next[i2] != 0) {
        const int mark = s.fresh_mark();
        const int ln = len[i2];
        const int eln = elen[i2];
        for (int p = pe[i2] + 1; p <= pe[i2] + ln - 1; ++p) w[iw[p]] = mark;
        int jlast = i2;
        int jj = next[i2];
        while (jj != 0) {
          bool same = len[jj] == ln && elen[jj] == eln;
          for (int p = pe[jj] + 1; same && p <= pe[jj] + ln - 1; ++p)
            if (w[iw[p]] != mark) same = false;
          if (same) {
            pe[jj] = -i2;
            nv[i2] += nv[jj];
            nv[jj] = 0;
            elen[jj] = 0;
            jj = next[jj];
            next[jlast] = jj;
          } else {
            jlast = jj;
            jj = next[jj];
          }
        }
        s.fresh_mark();
        i2 = next[i2];
      }
    }

    // ---- 7. Back into the degree lists; Lme keeps its principal variables. ----
    int p = pme1;
    for (int pme = pme1; pme <= pme2; ++pme) {
      const int i = iw[pme];
      const int nvi = -nv[i];
      if (nvi <= 0) continue;
      nv[i] = nvi;
      const int dd = std::max(1, std::min(n, degree[i] + degme - nvi));
      s.degree_list_insert(i, dd);
      mindeg = std::min(mindeg, dd);
      degree[i] = dd;
      iw[p++] = i;
    }

    // ---- 8. Finish the element. ----
    nv[me] = nvpiv + degme;
    len[me] = p - pme1;
    if (len[me] == 0) {
      pe[me] = 0;
      w[me] = 0;
    }
    if (newmem != 0) {
      s.pfree = p;
      mem = mem - newmem + len[me];
    }
  }

  // ---- Order: absorbed variables take the positions reserved for their
  // supervariable or element, which comes after them. ----
  for (int i = 1; i <= n; ++i) {
    if (elen[i] != 0) continue;
    int j = -pe[i];
    while (elen[j] >= 0) j = -pe[j];
    const int e = j;
    int k = -elen[e];
    j = i;
    while (elen[j] >= 0) {
      const int jnext = -pe[j];
      pe[j] = -e;
      if (elen[j] == 0) elen[j] = k++;
      j = jnext;
    }
    elen[e] = -k;
  }
  const Array1<int> out_last = ONE_BASED(LAST);
  const Array1<int> out_elen = ONE_BASED(ELEN);
  const Array1<int> out_pe = ONE_BASED(PE);
  const Array1<int> out_len = ONE_BASED(LEN);
  for (int i = 1; i <= n; ++i) {
    const int k = std::abs(elen[i]);
    out_last[k] = i;
    out_elen[i] = k;
    out_pe[i] = pe[i];
    out_len[i] = len[i];
  }
  first_free = static_cast<int>(std::min<std::int64_t>(maxmem, INT_MAX));
}

}  // namespace kelvora::numerics
