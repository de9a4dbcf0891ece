// Block upper triangular form: maximum transversal and strong components.

#include "numerics/btf_form.h"

#include <algorithm>

#include "numerics/lu_array1.h"

namespace kelvora::numerics {

// Finds a maximum matching with one depth-first search for an augmenting path per list. On return
// IPERM(m) is the list matched to member m, and NUMNZ counts the real matches, without the pairs
// filled in at the end.
void UMD2_MAX_TRANSVERSAL(int N, const int* ICN_, int LICN, const int* IP_, const int* LENR_, int* IPERM_,
                          int& NUMNZ, int* PR_, int* ARP_, int* CV_, int* OUT_) {
  (void)LICN;
  Array1<const int> ICN{ICN_}, IP{IP_}, LENR{LENR_};
  Array1<int> IPERM{IPERM_}, PR{PR_}, ARP{ARP_}, CV{CV_}, OUT{OUT_};
  for (int i = 1; i <= N; ++i) {
    ARP(i) = LENR(i) - 1;
    CV(i) = 0;
    IPERM(i) = 0;
  }
  NUMNZ = 0;
  auto last = [&](int j) { return IP(j) + LENR(j) - 1; };
  for (int c = 1; c <= N; ++c) {
    int J = c;
    PR(J) = -1;
    int I = 0;
    bool matched = false;
    bool lookahead = true;
    while (true) {
      if (lookahead) {
        // ARP(J) is the number of look-ahead entries left, less one. It carries over between
        // searches because a matched member never becomes free again, so entries already passed
        // need no second look.
        if (ARP(J) >= 0) {
          int e = last(J);
          for (int pos = e - ARP(J); pos <= e; ++pos) {
            int m = ICN(pos);
            if (IPERM(m) == 0) {
              I = m;
              ARP(J) = e - pos - 1;
              matched = true;
              break;
            }
          }
          if (matched) break;
          ARP(J) = -1;
        }
        OUT(J) = LENR(J) - 1;
        lookahead = false;
      }
      // depth-first step from J
      bool advanced = false;
      if (OUT(J) >= 0) {
        int e = last(J);
        for (int pos = e - OUT(J); pos <= e; ++pos) {
          int m = ICN(pos);
          if (CV(m) != c) {
            CV(m) = c;
            OUT(J) = e - pos - 1;
            // The look-ahead has already shown that J holds no free member, so IPERM(m) is nonzero
            // and names a list to go on from.
            int nj = IPERM(m);
            PR(nj) = J;
            J = nj;
            advanced = true;
            break;
          }
        }
        if (!advanced) OUT(J) = -1;
      }
      if (advanced) {
        lookahead = true;
        continue;
      }
      J = PR(J);
      if (J == -1) break;
    }
    if (!matched) continue;
    IPERM(I) = J;
    ++NUMNZ;
    for (int j = PR(J); j != -1; j = PR(j)) {
      // Recovers the entry by which the search left j, since OUT(j) was set to e - pos - 1. With
      // start 5, length 4 and OUT 1 this gives 5 + 4 - 1 - 2 = 6.
      int pos = IP(j) + LENR(j) - OUT(j) - 2;
      IPERM(ICN(pos)) = j;
    }
  }
  if (NUMNZ < N) {
    // complete to a permutation: unmatched members get unmatched owners in order
    for (int j = 1; j <= N; ++j) OUT(j) = 0;
    for (int i = 1; i <= N; ++i)
      if (IPERM(i) != 0) OUT(IPERM(i)) = 1;
    int nextj = 1;
    for (int i = 1; i <= N; ++i) {
      if (IPERM(i) != 0) continue;
      while (nextj <= N && OUT(nextj) != 0) ++nextj;
      IPERM(i) = nextj;
      OUT(nextj) = 1;
    }
  }
}

// Tarjan's algorithm with an explicit path in PREV instead of recursion. A component is numbered
// only after those it reaches, which makes the permuted matrix block upper triangular. On return
// ARP(k) is the node at position k and IB(b) the first position of block b.
void UMD2_STRONG_COMPONENTS(int N, const int* ICN_, int LICN, const int* IP_, const int* LENR_, int* ARP_, int* IB_,
                            int& NUM, int* LOWL_, int* NUMB_, int* PREV_) {
  (void)LICN;
  Array1<const int> ICN{ICN_}, IP{IP_}, LENR{LENR_};
  Array1<int> ARP{ARP_}, IB{IB_}, LOWL{LOWL_}, NUMB{NUMB_}, PREV{PREV_};
  NUM = 0;
  int numbered = 0;
  for (int i = 1; i <= N; ++i) {
    NUMB(i) = 0;
    ARP(i) = LENR(i) - 1;
  }
  auto last = [&](int j) { return IP(j) + LENR(j) - 1; };
  for (int s = 1; s <= N; ++s) {
    if (NUMB(s) != 0) continue;
    int V = s;
    int t = 1;
    LOWL(V) = NUMB(V) = 1;
    IB(N) = V;
    while (true) {
      // go deeper while an unvisited member exists
      bool deeper = false;
      if (ARP(V) >= 0) {
        int e = last(V);
        for (int pos = e - ARP(V); pos <= e; ++pos) {
          int U = ICN(pos);
          if (NUMB(U) == 0) {
            ARP(V) = e - pos - 1;
            PREV(U) = V;
            V = U;
            ++t;
            LOWL(U) = NUMB(U) = t;
            // IB serves twice: the stack grows down from IB(N) while block starts fill it from
            // IB(1). They cannot meet, as stacked and numbered nodes together never exceed N.
            IB(N - t + 1) = U;
            deeper = true;
            break;
          }
          LOWL(V) = std::min(LOWL(V), LOWL(U));
        }
        if (!deeper) ARP(V) = -1;
      }
      if (deeper) continue;
      if (LOWL(V) >= NUMB(V)) {
        ++NUM;
        int first = numbered + 1;
        while (true) {
          int x = IB(N - t + 1);
          --t;
          // N + 1 keeps a finished node from lowering any LOWL in later comparisons.
          LOWL(x) = N + 1;
          NUMB(x) = ++numbered;
          if (x == V) break;
        }
        IB(NUM) = first;
        // An empty stack means the root was popped, and the root has no PREV to return to.
        if (t == 0) break;
      }
      int U = V;
      V = PREV(V);
      LOWL(V) = std::min(LOWL(V), LOWL(U));
    }
  }
  for (int i = 1; i <= N; ++i) ARP(NUMB(i)) = i;
}

// Permutes matched entries to the diagonal, finds the blocks, then optionally splits the matrix
// into off-diagonal and diagonal-block parts. Splitting needs room for NZ + NZ_DIAG entries in II
// and XX.
void UMD2_BLOCK_TRIANGULAR(double* XX_, int XSIZE, int* II_, int ISIZE, int N, int NZ, int& NZ_DIAG, int& NZ_OFFDIAG,
                           int& BLOCK_COUNT, int* CP_, int* CPERM_, int* RPERM_, int* PR_, int* PC_, int* W_,
                           int* ZPERM_, int* BP_, int* OFFP_, bool PRESERVE_MATRIX, const LuIcntl& ICNTL) {
  (void)XSIZE;
  (void)ICNTL;
  Array1<double> XX{XX_};
  Array1<int> II{II_}, CP{CP_}, CPERM{CPERM_}, RPERM{RPERM_}, PR{PR_}, PC{PC_}, W{W_}, ZPERM{ZPERM_}, BP{BP_},
      OFFP{OFFP_};
  NZ_DIAG = NZ;
  NZ_OFFDIAG = 0;
  for (int j = 1; j <= N; ++j) W(j) = CP(j + 1) - CP(j);
  int numnz = 0;
  UMD2_MAX_TRANSVERSAL(N, II_, ISIZE, CP_, W_, ZPERM_, numnz, OFFP_, CPERM_, PR_, PC_);
  for (int i = 1; i <= N; ++i) {
    // Node i is row i paired with its matched column, so the component search sees the
    // column-permuted matrix.
    OFFP(i) = CP(ZPERM(i));
    W(i) = CP(ZPERM(i) + 1) - CP(ZPERM(i));
  }
  UMD2_STRONG_COMPONENTS(N, II_, ISIZE, OFFP_, W_, RPERM_, BP_, BLOCK_COUNT, CPERM_, PR_, PC_);
  // With one block the matrix and BP stay as they are, and CPERM holds only work values.
  if (BLOCK_COUNT == 1) return;
  for (int k = 1; k <= N; ++k) CPERM(k) = ZPERM(RPERM(k));
  if (!PRESERVE_MATRIX) {
    for (int k = 1; k <= N; ++k) {
      PC(CPERM(k)) = k;
      PR(RPERM(k)) = k;
    }
    BP(BLOCK_COUNT + 1) = N + 1;
    for (int b = 1; b <= BLOCK_COUNT; ++b)
      for (int k = BP(b); k < BP(b + 1); ++k) W(k) = BP(b);
    int p = NZ + 1;
    for (int k = 1; k <= N; ++k) {
      ZPERM(k) = p;
      int j = CPERM(k);
      for (int q = CP(j); q < CP(j + 1); ++q) {
        int r = II(q);
        if (W(PR(r)) == W(k)) {
          // Rows become local to their block: position 6 in a block starting at 4 is stored as 3.
          II(p) = PR(r) - W(k) + 1;
          XX(p) = XX(q);
          ++p;
        }
      }
    }
    NZ_DIAG = p - NZ - 1;
    NZ_OFFDIAG = NZ - NZ_DIAG;
    int q = 1;
    for (int j = 1; j <= N; ++j) {
      OFFP(j) = q;
      for (int s = CP(j); s < CP(j + 1); ++s) {
        int r = II(s);
        if (W(PR(r)) != W(PC(j))) {
          // Off-diagonal entries keep their original row numbers, and OFFP is indexed by original
          // column.
          II(q) = r;
          XX(q) = XX(s);
          ++q;
        }
      }
    }
    OFFP(N + 1) = q;
    // The target never lies beyond the source, so ascending order is safe when the ranges overlap.
    for (int t = 0; t < NZ_DIAG; ++t) {
      II(q + t) = II(NZ + 1 + t);
      XX(q + t) = XX(NZ + 1 + t);
    }
    // CP is replaced only now because both passes read the old starts. With NZ 10 and NZ_DIAG 7,
    // start 11 becomes 4.
    for (int k = 1; k <= N; ++k) CP(k) = ZPERM(k) - NZ_DIAG;
  }
  BP(BLOCK_COUNT + 1) = N + 1;
  // Moves the block starts to the end of BP, from the last down so that none is overwritten
  // unread. With N 6 and 3 blocks, BP(1..4) goes to BP(4..7).
  for (int b = BLOCK_COUNT + 1; b >= 1; --b) BP(N - BLOCK_COUNT + b) = BP(b);
}

}  // namespace kelvora::numerics
