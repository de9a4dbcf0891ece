// Factorisation entry, driver over the diagonal blocks, block analysis and
// the off-diagonal part of the sparse LU.

#include "numerics/lu_factor.h"

#include <algorithm>
#include <cmath>

#include "numerics/btf_form.h"
#include "numerics/lu_array1.h"
#include "numerics/mf_kernel.h"

namespace kelvora::numerics {

namespace {

using I1 = Array1<int>;
using X1 = Array1<double>;

// Running count of the words in use in INDEX (iuse) and VALUE (xuse), with the peaks kept in
// INFO(18..21). raise() moves the peaks upwards and leaves them there, so a negative addition that
// gives space back lowers the current count but not the recorded peak. INFO(18) and INFO(19) grow
// together here; UMD2FA later caps INFO(18) at LINDEX, which leaves INFO(19) as the uncapped
// figure passed with error -3. INFO(20) and INFO(21) work the same way for VALUE.
struct Use {
  int iuse = 0;
  int xuse = 0;
  LuInfo* info = nullptr;
  void raise() {
    auto& I = *info;
    I[17] = std::max(I[17], iuse);
    I[18] = std::max(I[18], iuse);
    I[19] = std::max(I[19], xuse);
    I[20] = std::max(I[20], xuse);
  }
  void addi(long long w) {
    // The sum is formed in 64 bits and clamped, so a huge requirement stays at 2147483647 instead
    // of wrapping to a negative count that raise() would ignore.
    iuse = static_cast<int>(std::clamp<long long>(iuse + w, -2147483647LL, 2147483647LL));
    raise();
  }
  void addx(long long w) {
    xuse = static_cast<int>(std::clamp<long long>(xuse + w, -2147483647LL, 2147483647LL));
    raise();
  }
};

// Views of the column-form input that must survive the factorisation (JOB = 1). With on false the
// views stay unset and the driver consumes the matrix in place, so AP, AI and AX may be read only
// after testing on.
struct Preserved {
  bool on = false;
  I1 AP, AI;
  X1 AX;
};

// Prepares one diagonal block (order NN > 1, or the whole matrix) as column
// records and calls the kernel. CP, CPERM and RPERM are viewed from the
// block's first position K1.
void UMD2_ANALYSE(I1 CP, int NN, I1 CPERM, I1 RPERM, int& NZOFF, int& itail, int& xtail, X1 XX, int LX, I1 II,
                  int LI, Use& use, const LuIcntl& ICNTL, const LuCntl& CNTL, LuInfo& INFO, LuRinfo& RINFO, int NBLKS,
                  const Preserved& pm, int K1, int N, int NZ, I1 PR, const LuKeep& KEEP, bool& ishort, bool& xshort) {
  ishort = xshort = false;
  // A column counts as dense when it has more than d entries. With KEEP(7) = 8, KEEP(8) = 2 and NN
  // = 30 the root rounds down to 5 and d = max(8, 10) = 10.
  long long d = std::max<long long>(KEEP[6], static_cast<long long>(KEEP[7]) *
                                                 static_cast<long long>(std::floor(std::sqrt(static_cast<double>(NN)))));
  if (d < 0) d = 0;
  int ndn = 0;
  // For a block of a preserved matrix the column still holds its entries above the block, so
  // entries whose permuted row is at least K1 are counted instead of the column length. The scan
  // stops as soon as d is exceeded.
  if (pm.on && NBLKS > 1) {
    for (int j = 1; j <= NN; ++j) {
      int col = CPERM(j);
      int cnt = pm.AP(col + 1) - pm.AP(col);
      if (cnt <= d) continue;
      int in = 0;
      for (int p = pm.AP(col); p < pm.AP(col + 1) && in <= d; ++p)
        if (PR(pm.AI(p)) >= K1) ++in;
      if (in > d) ++ndn;
    }
  } else if (pm.on) {
    for (int j = 1; j <= NN; ++j)
      if (pm.AP(j + 1) - pm.AP(j) > d) ++ndn;
  } else {
    for (int j = 1; j <= NN; ++j)
      if (CP(j + 1) - CP(j) > d) ++ndn;
  }
  const int nperm = NBLKS > 1 ? NN : 1;
  // H is the size of the head area cut up below: eight arrays of NN words, three of them longer by
  // ndn, plus two more arrays of NN words when there are several blocks. It must change together
  // with the offsets of wir to wr.
  long long H = (NBLKS == 1 ? 8LL * NN : 10LL * NN) + 3LL * ndn;
  int X0 = 1;
  int nvals = 0;
  if (pm.on && NBLKS > 1) {
    int v = 1;
    long long q = H + 1;
    for (int j = 1; j <= NN; ++j) {
      // Column pointers are relative to the word after the head area, because the kernel is handed
      // II from there: the first record, at q = H + 1, gets CP(1) = 1.
      CP(j) = static_cast<int>(q - H);
      if (q + 9 > LI) {
        ishort = true;
        return;
      }
      int v0 = v;
      long long p = q + 9;
      int col = CPERM(j);
      for (int s = pm.AP(col); s < pm.AP(col + 1); ++s) {
        int r = pm.AI(s);
        // A row ahead of K1 lies in an earlier block, so the entry belongs to the off-diagonal
        // part. It is counted here and stored later by UMD2_OFFDIAG_BLOCKS.
        if (PR(r) < K1) {
          ++NZOFF;
          continue;
        }
        if (p > LI) ishort = true;
        if (v > LX) xshort = true;
        if (ishort || xshort) return;
        II(p) = PR(r) - K1 + 1;
        XX(v) = pm.AX(s);
        ++p;
        ++v;
      }
      int len = static_cast<int>(p - q - 9);
      // A column record is nine header words followed by the row indices. The header holds the
      // record length, the number of entries, the start of the values and, in its seventh word,
      // the number of entries again. A column of 3 entries takes 12 words.
      II(q) = len + 9;
      II(q + 1) = len;
      II(q + 2) = v0;
      II(q + 3) = 0;
      II(q + 4) = 0;
      II(q + 5) = 0;
      II(q + 6) = len;
      II(q + 7) = 0;
      II(q + 8) = 0;
      q = p;
    }
    nvals = v - 1;
    use.addi(H + 9LL * NN + nvals);
    use.addx(nvals);
  } else if (pm.on) {
    // The need is known beforehand, so it is recorded before the tests and the peak in INFO
    // includes it even when the space is too short.
    use.addi(H + 9LL * N + NZ);
    use.addx(NZ);
    if (H + 9LL * N + NZ > LI) ishort = true;
    if (NZ > LX) xshort = true;
    if (ishort || xshort) return;
    long long q = H + 1;
    for (int j = 1; j <= N; ++j) {
      int len = pm.AP(j + 1) - pm.AP(j);
      CP(j) = static_cast<int>(q - H);
      II(q) = len + 9;
      II(q + 1) = len;
      II(q + 2) = pm.AP(j);
      for (int w = 3; w < 9; ++w) II(q + w) = 0;
      II(q + 6) = len;
      for (int t = 0; t < len; ++t) II(q + 9 + t) = pm.AI(pm.AP(j) + t);
      q += 9 + len;
    }
    for (int t = 1; t <= NZ; ++t) XX(t) = pm.AX(t);
    nvals = NZ;
  } else {
    X0 = CP(1);
    int m = CP(NN + 1) - X0;
    // The row indices were already counted as part of the input, so only the head area and the
    // headers are added.
    use.addi(H + 9LL * NN);
    if (X0 + H + 9LL * NN + m - 1 > LI) {
      ishort = true;
      return;
    }
    long long E = X0 + H;
    long long dest_end = X0 + H + 9LL * NN + m - 1;
    int next_start = CP(NN + 1);
    // The rows are spread out within II itself, moving upwards to make room for the head area and
    // the headers. Columns go from last to first, and rows within a column likewise, so that no
    // index is overwritten before it has been moved. next_start keeps the old start of the
    // following column, because CP(j) is replaced in the same pass.
    for (int j = NN; j >= 1; --j) {
      int start = CP(j);
      int len = next_start - start;
      for (int t = len - 1; t >= 0; --t) II(dest_end - len + 1 + t) = II(start + t);
      // With len = 3 and dest_end = 20 the rows land in 18..20 and the header in h = 9 to 17; the
      // next column then ends at 8. After the last pass h equals E, which makes CP(1) = 1.
      long long h = dest_end - len - 8;
      II(h) = len + 9;
      II(h + 1) = len;
      // The values are not moved. Their start is made relative to X0 because the kernel receives
      // XX from X0.
      II(h + 2) = start - X0 + 1;
      II(h + 3) = 0;
      II(h + 4) = 0;
      II(h + 5) = 0;
      II(h + 6) = len;
      II(h + 7) = 0;
      II(h + 8) = 0;
      CP(j) = static_cast<int>(h - E + 1);
      dest_end = h - 1;
      next_start = start;
    }
    nvals = m;
  }
  // kernel work arrays from the head area
  long long E = X0 + H;
  I1 head = II.from(X0);
  int* wir;
  int* wic;
  long long off = 0;
  // With several blocks the first 2*NN head words serve as wir and wic. A single block lends RPERM
  // and CPERM for this instead, which is why its head area is smaller.
  if (NBLKS > 1) {
    wir = head.ptr(1);
    wic = head.ptr(1 + NN);
    off = 2LL * NN;
  } else {
    wir = RPERM.ptr(1);
    wic = CPERM.ptr(1);
  }
  int* wpr = head.ptr(1 + off);
  int* wpc = head.ptr(1 + off + NN);
  int* wm = head.ptr(1 + off + 2LL * NN);
  int* hd = head.ptr(1 + off + 3LL * NN);
  int* wj = head.ptr(1 + off + 4LL * NN);
  int* rp = head.ptr(1 + off + 5LL * NN);
  int* wc = head.ptr(1 + off + 6LL * NN + ndn);
  int* wr = head.ptr(1 + off + 7LL * NN + 2LL * ndn);
  int itk = 0, xtk = 0;
  int maxu = 0, maxl = 0, nlu = 0, xpeak = 0, xfront = 0;
  UMD2_ANALYSE_FACTOR_KERNEL(CP.ptr(1), nvals, NN, nperm, CPERM.ptr(1), RPERM.ptr(1), itk, xtk, XX.ptr(X0),
                             LX - X0 + 1, II.ptr(E), static_cast<int>(LI - E + 1), ICNTL, CNTL, INFO, RINFO,
                             NBLKS > 1, use.iuse, use.xuse, wir, wic, wpr, wpc, wm, hd, wj, rp, wc, wr, ndn,
                             static_cast<int>(std::min<long long>(d, 2147483647)), KEEP, maxu, maxl, nlu, xpeak,
                             xfront);
  use.raise();
  if (INFO[0] < 0) return;
  // The head area is free again once the kernel has returned; its size stays in the recorded peak.
  use.addi(-H);
  // The kernel counts from E and X0, so its tails are turned back into positions of II and XX. The
  // first kept word then records where the block's values start, which the driver rebases when the
  // final xtail is known.
  itail = static_cast<int>(E + itk - 1);
  xtail = X0 + xtk - 1;
  II(itail) = xtail;
}

// Builds OFFP, OFFI, OFFX: the entries right of the diagonal blocks, by rows
// of the permuted matrix, columns increasing within a row.
void UMD2_OFFDIAG_BLOCKS(I1 W, int N, I1 RPERM, I1 CPERM, int& NZOFF, I1 OFFP, I1 OFFI, X1 OFFX, I1 PR,
                         const Preserved& pm, I1 AInp, X1 AXnp, int NBLKS, I1 BLKP) {
  // PR becomes the inverse of RPERM: it maps an original row to its place in the permuted matrix.
  for (int k = 1; k <= N; ++k) PR(RPERM(k)) = k;
  // Counting sort by row. W(1) starts at 1, so after the running sum W(i) is one past the end of
  // row i. Row counts 2 and 1 give W = 3, 4 and W(3) = 4.
  W(1) = 1;
  for (int i = 2; i <= N + 1; ++i) W(i) = 0;
  if (pm.on) {
    for (int b = 1; b <= NBLKS; ++b)
      for (int k = BLKP(b); k < BLKP(b + 1); ++k) {
        int col = CPERM(k);
        for (int p = pm.AP(col); p < pm.AP(col + 1); ++p) {
          int i = PR(pm.AI(p));
          if (i < BLKP(b)) W(i) += 1;
        }
      }
  } else {
    for (int p = OFFP(1); p < OFFP(N + 1); ++p) W(PR(AInp(p))) += 1;
  }
  for (int i = 2; i <= N; ++i) W(i) += W(i - 1);
  W(N + 1) = W(N);
  if (pm.on) {
    // Filling backwards through the columns and lowering W(i) before each store leaves the columns
    // increasing within a row, and leaves W(i) at the start of row i. In the example above W ends
    // as 1, 3, 4.
    for (int b = NBLKS; b >= 1; --b)
      for (int k = BLKP(b + 1) - 1; k >= BLKP(b); --k) {
        int col = CPERM(k);
        for (int p = pm.AP(col); p < pm.AP(col + 1); ++p) {
          int i = PR(pm.AI(p));
          if (i < BLKP(b)) {
            W(i) -= 1;
            OFFI(W(i)) = k;
            OFFX(W(i)) = pm.AX(p);
          }
        }
      }
  } else {
    for (int k = N; k >= 1; --k) {
      int col = CPERM(k);
      // Without a preserved matrix OFFP still holds pointers by original column here, hence the
      // lookup through CPERM.
      for (int p = OFFP(col); p < OFFP(col + 1); ++p) {
        int i = PR(AInp(p));
        W(i) -= 1;
        OFFI(W(i)) = k;
        OFFX(W(i)) = AXnp(p);
      }
    }
  }
  // OFFP changes from column pointers to row pointers at this point, so the copy has to wait until
  // the last read of the old contents.
  for (int i = 1; i <= N + 1; ++i) OFFP(i) = W(i);
  NZOFF = OFFP(N + 1) - 1;
}

// Factorises the cleaned matrix over its diagonal blocks. Kept data end up at
// the tops of XX and II from the returned tails.
void UMD2_FACTOR_DRIVER(int N, int NZ, I1 CP, X1 XX, int LX, I1 II, int LI, int& xtail, int& itail, Use& use,
                        int& NZOFF, int& NBLKS, const LuIcntl& ICNTL, const LuCntl& CNTL, LuInfo& INFO,
                        LuRinfo& RINFO, const Preserved& pm, const LuKeep& KEEP) {
  NBLKS = 1;
  NZOFF = 0;
  // Free space lies between the heads and the tails: ihead and xhead are the first free words,
  // itail and xtail the first kept ones. The input in column form occupies the first NZ words
  // unless it is preserved outside this area.
  long long ihead = pm.on ? 1 : NZ + 1;
  long long xhead = ihead;
  xtail = LX + 1;
  // The top 2*N + 7 words are reserved for CPERM, RPERM and seven descriptor words written by
  // UMD2FA. For N = 10 and LI = 100 they are 74..83, 84..93 and 94..100.
  itail = LI - 2 * N - 6;
  use.addi(2LL * N + 7);
  bool ishort = false, xshort = false;
  int ones = 0;
  I1 RPERM = II.from(LI - N - 6);
  I1 CPERM = II.from(LI - 2 * N - 6);
  I1 OFFP, BLKP, LUBLKP;
  // Common exit that turns shortages into errors and fills the statistics. The shortage tests come
  // first because the figures on pivots and kept space are meaningful only while INFO(1) is not
  // negative.
  auto finish = [&](bool check_short) {
    if (check_short) {
      if (ishort || ihead > itail) UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, -3, INFO[18]);
      if (xshort || xhead > xtail) UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, -4, INFO[20]);
    }
    INFO[3] = 0;
    INFO[4] = NZ;
    INFO[5] = NZ - NZOFF;
    INFO[6] = NZOFF;
    INFO[7] = ones;
    INFO[8] = NBLKS;
    INFO[11] = INFO[9] + INFO[10] + NZOFF + N;
    int diag = 0;
    if (INFO[0] >= 0)
      for (int k = 1; k <= N; ++k)
        if (CPERM(k) == RPERM(k)) ++diag;
    INFO[15] = diag;
    RINFO[0] = RINFO[3] + RINFO[4] + RINFO[5];
    // INFO(17) counts the nonzero pivots, so fewer than N means a singular matrix, reported as a
    // warning.
    if (INFO[0] >= 0 && INFO[16] < N) UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, 4, INFO[16]);
    if (INFO[0] >= 0) {
      INFO[21] = LI - itail + 1;
      INFO[22] = LX - xtail + 1;
    }
  };
  if (ihead > itail) {
    finish(true);
    return;
  }
  if (ICNTL[3] == 1) {
    int before = use.iuse;
    // Six temporary arrays for the block search, four of N words and two of N + 1, lie below the
    // permutations.
    itail = LI - 8 * N - 8;
    use.addi(6LL * N + 2);
    I1 PRw = II.from(LI - 8 * N - 8);
    I1 PCw = PRw.from(1 + N);
    I1 Ww = PRw.from(1 + 2 * N);
    I1 ZP = PRw.from(1 + 3 * N);
    I1 BPw = PRw.from(1 + 4 * N);
    I1 OFw = PRw.from(2 + 5 * N);
    int nzdiag = 0, nzoff = 0, nb = 1;
    if (!pm.on) {
      // The block search works on arrays of 2*NZ words when it reorders the matrix in place, so a
      // second NZ words are claimed for the call and given back afterwards.
      ihead += NZ;
      xhead += NZ;
      use.addi(NZ);
      use.addx(NZ);
      if (ihead > itail || xhead > xtail) {
        finish(true);
        return;
      }
      UMD2_BLOCK_TRIANGULAR(XX.ptr(1), 2 * NZ, II.ptr(1), 2 * NZ, N, NZ, nzdiag, nzoff, nb, CP.ptr(1),
                            CPERM.ptr(1), RPERM.ptr(1), PRw.ptr(1), PCw.ptr(1), Ww.ptr(1), ZP.ptr(1), BPw.ptr(1),
                            OFw.ptr(1), false, ICNTL);
      ihead -= NZ;
      xhead -= NZ;
      use.addi(-NZ);
      use.addx(-NZ);
    } else {
      if (ihead > itail) {
        finish(true);
        return;
      }
      UMD2_BLOCK_TRIANGULAR(pm.AX.ptr(1), NZ, pm.AI.ptr(1), NZ, N, NZ, nzdiag, nzoff, nb, CP.ptr(1), CPERM.ptr(1),
                            RPERM.ptr(1), PRw.ptr(1), PCw.ptr(1), Ww.ptr(1), ZP.ptr(1), BPw.ptr(1), OFw.ptr(1), true,
                            ICNTL);
    }
    if (nb <= 1) {
      itail = LI - 2 * N - 6;
      use.addi(-(6LL * N + 2));
    } else {
      NBLKS = nb;
      NZOFF = pm.on ? 0 : nzoff;
      // The temporary area shrinks to LUBLKP, BLKP and OFFP. OFFP coincides with OFw, and BLKP
      // with the last NBLKS + 1 words of BPw, so both are used where the search left them. For N =
      // 10, LI = 200 and 3 blocks, BPw is 152..162, BLKP 159..162 and OFFP starts at 163.
      itail = LI - 3 * N - 2 * NBLKS - 8;
      use.iuse = before;
      use.addi(N + 2LL + 2LL * NBLKS);
      OFFP = II.from(LI - 3 * N - 7);
      BLKP = II.from(LI - 3 * N - NBLKS - 8);
      LUBLKP = II.from(LI - 3 * N - 2 * NBLKS - 8);
    }
  }
  if (NBLKS == 1) {
    for (int k = 1; k <= N; ++k) {
      RPERM(k) = k;
      CPERM(k) = k;
    }
    UMD2_ANALYSE(CP, N, CPERM, RPERM, NZOFF, itail, xtail, XX, xtail - 1, II, itail - 1, use, ICNTL, CNTL, INFO,
                 RINFO, 1, pm, 1, N, NZ, I1{}, KEEP, ishort, xshort);
    if (ishort || xshort) {
      finish(true);
      return;
    }
    if (INFO[0] < 0) {
      finish(false);
      return;
    }
    II(itail) = 1;
    ihead = xhead = 1;
    finish(true);
    return;
  }
  // several blocks
  I1 PR = OFFP;  // inverse row order while the blocks are factorised (preserved matrix)
  // PR borrows the storage of OFFP only for a preserved matrix. Otherwise those words hold the
  // column pointers of the off-diagonal entries, which are still needed. NZOFF is counted afresh
  // as the blocks are read.
  if (pm.on) {
    NZOFF = 0;
    for (int k = 1; k <= N; ++k) PR(RPERM(k)) = k;
  }
  // Blocks are handled from last to first, so the unfactorised input shrinks from its upper end
  // while the kept factors grow down towards it.
  for (int b = NBLKS; b >= 1; --b) {
    int K1 = BLKP(b), K2 = BLKP(b + 1) - 1;
    int NN = K2 - K1 + 1;
    int X0 = 0;
    if (!pm.on) {
      X0 = CP(K1);
      // The next block has already replaced its CP entries by record positions, so the end of this
      // block's last column is restored from ihead, where the next block used to start.
      CP(K2 + 1) = static_cast<int>(ihead);
    }
    if (NN > 1) {
      UMD2_ANALYSE(CP.from(K1), NN, CPERM.from(K1), RPERM.from(K1), NZOFF, itail, xtail, XX, xtail - 1, II,
                   itail - 1, use, ICNTL, CNTL, INFO, RINFO, NBLKS, pm, K1, N, NZ, PR, KEEP, ishort, xshort);
      if (ishort || xshort) {
        finish(true);
        return;
      }
      if (INFO[0] < 0) {
        finish(false);
        return;
      }
      ihead = xhead = pm.on ? 1 : X0;
      LUBLKP(b) = itail;
    } else {
      double a = 0.0;
      if (pm.on) {
        int col = CPERM(K1);
        for (int p = pm.AP(col); p < pm.AP(col + 1); ++p) {
          int r = pm.AI(p);
          if (PR(r) < K1)
            ++NZOFF;
          else
            a = pm.AX(p);
        }
      } else if (CP(K1) != ihead) {
        // An empty column has CP(K1) equal to ihead and keeps a = 0.
        a = XX(CP(K1));
        ihead = xhead = CP(K1);
        use.addi(-1);
        use.addx(-1);
      }
      ++ones;
      // A zero pivot is stored as 1.0 so that the solves can divide by it. It is left out of
      // INFO(17), which brings out the singular warning in finish.
      if (a == 0.0)
        a = 1.0;
      else
        INFO[16] += 1;
      xtail -= 1;
      use.addx(1);
      if (xhead > xtail) {
        finish(true);
        return;
      }
      XX(xtail) = a;
      // The minus sign marks a block of order 1, whose entry points into XX; larger blocks store a
      // positive position in II.
      LUBLKP(b) = -xtail;
    }
  }
  // Positions become relative to the start of the kept factors, so that they stay valid when
  // UMD2FA places the data. A pivot stored at 95 with xtail = 90 becomes 6. The tails are lowered
  // for the off-diagonal part afterwards; doing that first would shift the results.
  for (int b = 1; b <= NBLKS; ++b) {
    if (LUBLKP(b) < 0) {
      LUBLKP(b) = -LUBLKP(b) - xtail + 1;
    } else {
      II(LUBLKP(b)) = II(LUBLKP(b)) - xtail + 1;
      LUBLKP(b) = LUBLKP(b) - itail + 1;
    }
  }
  // When the blocks are all of order 1 there are no LU indices. One word is kept anyway, because
  // UMD2SO rejects factors whose index part is empty.
  int extra = NBLKS == N ? 1 : 0;
  itail -= NZOFF + extra;
  xtail -= NZOFF;
  // The extra N words are the temporary PR at ihead. CP is no longer needed as column pointers and
  // serves as W.
  use.addi(static_cast<long long>(N) + NZOFF + extra);
  use.addx(NZOFF);
  if (ihead + N > itail || xhead > xtail) {
    finish(true);
    return;
  }
  I1 AInp = II;
  X1 AXnp = XX;
  UMD2_OFFDIAG_BLOCKS(CP, N, RPERM, CPERM, NZOFF, OFFP, II.from(itail), XX.from(xtail), II.from(ihead), pm, AInp,
                      AXnp, NBLKS, BLKP);
  if (extra) II(itail + NZOFF) = 0;
  use.addi(-N);
  if (!pm.on) {
    use.addi(-NZOFF);
    use.addx(-NZOFF);
  }
  ihead = xhead = 1;
  finish(true);
}

}  // namespace

// Works in stages within the caller's arrays: compact the triplets, sort them by column with a
// counting sort, then sum duplicates column by column. With TRANSA rows and columns trade places,
// so the transpose is what gets stored.
void UMD2_INPUT_CHECK(int N, int& NE, bool TRANSA, double* XX_, int LX, LuInfo& INFO, const LuIcntl& ICNTL, int* II_,
                      int LI, int* W_, int* WP_, int MSGSRC) {
  (void)LX;
  (void)LI;
  X1 VALUE{XX_};
  I1 INDEX{II_}, W{W_}, WP{WP_};
  for (int j = 1; j <= N; ++j) W(j) = 0;
  const bool diag = ICNTL[2] >= 3 && ICNTL[1] >= 0;
  const int ne0 = NE;
  int m = NE;
  // A bad triplet is overwritten by the last one still kept. Going downwards means that one has
  // already been checked and counted. If entry 3 of 5 is bad, entry 5 moves to 3 and m becomes 4.
  // The column indices keep their offset ne0 throughout.
  for (int k = NE; k >= 1; --k) {
    int r = INDEX(k), c = INDEX(ne0 + k);
    if (r < 1 || r > N || c < 1 || c > N) {
      if (diag) UMD2_MESSAGE(MSGSRC, 99, r, c, VALUE(k), ICNTL[1]);
      INDEX(k) = INDEX(m);
      INDEX(ne0 + k) = INDEX(ne0 + m);
      VALUE(k) = VALUE(m);
      --m;
    } else {
      W(TRANSA ? r : c) += 1;
    }
  }
  if (m < ne0) {
    INFO[2] = ne0 - m;
    UMD2_SET_ERROR(MSGSRC, ICNTL, INFO, 1, INFO[2]);
  }
  WP(1) = 1;
  for (int j = 1; j <= N; ++j) {
    WP(j + 1) = WP(j) + W(j);
    W(j) = WP(j);
  }
  // The sorted rows go above both the triplets and the future pointers. For ne0 = 5 and N = 3, K =
  // 10 and the rows use INDEX(11..15).
  long long K = std::max(2LL * ne0, static_cast<long long>(N) + 1);
  for (int k = 1; k <= m; ++k) {
    int r = INDEX(k), c = INDEX(ne0 + k);
    if (TRANSA) std::swap(r, c);
    int p = W(c);
    INDEX(K + p) = r;
    VALUE(ne0 + p) = VALUE(k);
    W(c) = p + 1;
  }
  for (int p = 1; p <= m; ++p) {
    INDEX(N + 1 + p) = INDEX(K + p);
    VALUE(p) = VALUE(ne0 + p);
  }
  for (int j = 1; j <= N; ++j) W(j) = 0;
  int q = 1;
  for (int j = 1; j <= N; ++j) {
    int s = q;
    for (int p = WP(j); p < WP(j + 1); ++p) {
      int r = INDEX(N + 1 + p);
      // W(r) is the last compacted position of row r. A value of at least s means the row has
      // already occurred in this column, so W needs no reset between columns. With s = 4 and W(2)
      // = 4, a second entry in row 2 is added to VALUE(4).
      if (W(r) >= s) {
        VALUE(W(r)) += VALUE(p);
      } else {
        W(r) = q;
        INDEX(N + 1 + q) = r;
        VALUE(q) = VALUE(p);
        ++q;
      }
    }
    WP(j) = s;
  }
  WP(N + 1) = q;
  int nz = q - 1;
  INFO[1] = m - nz;
  if (m - nz != 0) UMD2_SET_ERROR(MSGSRC, ICNTL, INFO, 2, m - nz);
  NE = nz;
  for (int j = 1; j <= N + 1; ++j) INDEX(j) = WP(j);
  INFO[4] = INFO[5] = nz;
  INFO[6] = 0;
  // Reached when the triplets were all out of range.
  if (nz == 0) UMD2_SET_ERROR(MSGSRC, ICNTL, INFO, -2, -1);
}

// Checks the sizes, builds the column form, runs the driver and records in KEEP where the factors
// ended up. The layout of the top of INDEX is shared with UMD2SO, so both must change together.
void UMD2FA(int N, int NE, int JOB, bool TRANSA, int LVALUE, int LINDEX, double* VALUE_, int* INDEX_, LuKeep& KEEP,
            const LuCntl& CNTL, const LuIcntl& ICNTL, LuInfo& INFO, LuRinfo& RINFO) {
  X1 VALUE{VALUE_};
  I1 INDEX{INDEX_};
  INFO.fill(0);
  INFO[39] = N;
  RINFO.fill(0.0);
  for (int k = 0; k < 5; ++k) KEEP[k] = 0;
  INFO[4] = INFO[5] = NE;
  long long umin = 0, vmin = 0;
  // Common exit. After an error KEEP(1..5) is zeroed, which makes a later UMD2SO stop with -7
  // instead of reading half-built factors.
  auto step9 = [&](long long u, long long v) {
    if (INFO[0] < 0) {
      for (int k = 0; k < 5; ++k) KEEP[k] = 0;
    }
    INFO[17] = static_cast<int>(std::min<long long>(LINDEX, std::max<long long>(INFO[17], u)));
    INFO[19] = static_cast<int>(std::min<long long>(LVALUE, std::max<long long>(INFO[19], v)));
  };
  if (N < 1) {
    INFO[0] = -1;
    if (ICNTL[2] >= 1) UMD2_MESSAGE(UMD2_CALLER_FACTOR, -1, 0, 0, 0.0, ICNTL[0]);
    step9(0, 0);
    return;
  }
  if (NE < 1) {
    UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, -2, -1);
    step9(0, 0);
    return;
  }
  // Space for the input check: the triplets or pointers, the sorted rows, then W with N words and
  // WP with N + 1. NE = 5 and N = 3 need 10 + 5 + 7 = 22 words.
  umin = std::max(2LL * NE, static_cast<long long>(N) + 1) + NE + 2LL * N + 1;
  vmin = 2LL * NE;
  INFO[17] = INFO[18] = static_cast<int>(std::min<long long>(umin, 2147483647));
  INFO[19] = INFO[20] = static_cast<int>(std::min<long long>(vmin, 2147483647));
  if (LINDEX < umin) UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, -3, INFO[18]);
  if (LVALUE < vmin) UMD2_SET_ERROR(UMD2_CALLER_FACTOR, ICNTL, INFO, -4, INFO[20]);
  if (INFO[0] < 0) {
    step9(umin, vmin);
    return;
  }
  int nz = NE;
  UMD2_INPUT_CHECK(N, nz, TRANSA, VALUE_, LVALUE, INFO, ICNTL, INDEX_, LINDEX - 2 * N - 1,
                   INDEX.ptr(LINDEX - 2 * N), INDEX.ptr(LINDEX - N), UMD2_CALLER_FACTOR);
  if (INFO[0] < 0) {
    step9(umin, vmin);
    return;
  }
  const bool preserve = JOB == 1;
  Use use;
  use.info = &INFO;
  int xtail = 0, itail = 0, nzoff = 0, nblks = 1;
  Preserved pm;
  if (preserve) {
    // The driver overwrites its column pointers, so it gets a copy above the row indices while the
    // originals stay in INDEX(1..N+1).
    for (int t = N + 1; t >= 1; --t) INDEX(N + nz + 1 + t) = INDEX(t);
    pm.on = true;
    pm.AP = INDEX;
    pm.AI = INDEX.from(N + 2);
    pm.AX = VALUE;
    use.iuse = 2 * N + nz + 2;
    use.xuse = nz;
    use.raise();
    const int ioff = 2 * N + nz + 2;  // words of INDEX below the driver's area
    UMD2_FACTOR_DRIVER(N, nz, INDEX.from(N + nz + 2), VALUE.from(nz + 1), LVALUE - nz, INDEX.from(ioff + 1),
                       LINDEX - ioff, xtail, itail, use, nzoff, nblks, ICNTL, CNTL, INFO, RINFO, pm, KEEP);
    if (INFO[0] < 0) {
      step9(use.iuse, use.xuse);
      return;
    }
    int ikeep = itail + ioff;  // first kept word of INDEX
    int xkeep = xtail + nz;
    int words = N + 1 + nz;
    // The preserved matrix moves up to lie directly below the factors. Copying from the last word
    // down keeps overlapping ranges intact.
    for (int t = words; t >= 1; --t) INDEX(ikeep - words - 1 + t) = INDEX(t);
    for (int t = nz; t >= 1; --t) VALUE(xkeep - nz - 1 + t) = VALUE(t);
    KEEP[2] = ikeep - words;
    KEEP[0] = xkeep - nz;
  } else {
    use.iuse = N + nz + 1;
    use.xuse = nz;
    use.raise();
    UMD2_FACTOR_DRIVER(N, nz, INDEX, VALUE, LVALUE, INDEX.from(N + 2), LINDEX - N - 1, xtail, itail, use, nzoff,
                       nblks, ICNTL, CNTL, INFO, RINFO, pm, KEEP);
    if (INFO[0] < 0) {
      step9(use.iuse, use.xuse);
      return;
    }
    KEEP[2] = itail + N + 1;
    KEEP[0] = xtail;
  }
  KEEP[1] = LVALUE;
  KEEP[4] = LINDEX;
  // KEEP(4) is the first word of the LU indices, after the preserved matrix and the off-diagonal
  // columns. UMD2SO recomputes this sum and rejects factors that differ.
  KEEP[3] = KEEP[2] + (preserve ? N + 1 + nz : 0) + (nblks > 1 ? nzoff : 0);
  // The seven descriptor words sit directly above RPERM. UMD2SO reads N, nz, the preserve flag,
  // the block count and nzoff back from them.
  INDEX(LINDEX) = NE;
  INDEX(LINDEX - 1) = N;
  INDEX(LINDEX - 2) = nz;
  INDEX(LINDEX - 3) = preserve ? 1 : 0;
  INDEX(LINDEX - 4) = nblks;
  INDEX(LINDEX - 5) = nblks > 1 ? nzoff : 0;
  INDEX(LINDEX - 6) = TRANSA ? 1 : 0;
  // The driver left its own part of the refactorisation estimate here.
  INFO[21] = static_cast<int>(std::min<long long>(2147483647LL, static_cast<long long>(INFO[21]) + LINDEX - KEEP[3] + 1));
  INFO[22] = LVALUE - KEEP[0] + 1;
  step9(static_cast<long long>(LINDEX) - KEEP[2] + 1, static_cast<long long>(LVALUE) - KEEP[0] + 1);
}

}  // namespace kelvora::numerics
