#pragma once
// Block upper triangular preordering of the sparse LU: a maximum transversal
// puts entries on the diagonal, the strong components of the graph give the
// diagonal blocks, and the matrix is split into diagonal-block entries and
// entries outside the blocks.

#include "numerics/lu_controls.h"

namespace kelvora::numerics {

// All arrays are pointers to their first word (position 1). CP holds N+1
// column starts into II/XX. Unless PRESERVE_MATRIX, II and XX need NZ + NZ_DIAG
// words (2*NZ suffice) and come back with the entries outside the blocks first
// (grouped by input column, OFFP) and the diagonal-block entries after them
// (grouped by new column, CP, rows counted from the block's first row).
// BP(N-BLOCK_COUNT+b) is the first position of block b, BP(N+1) = N+1.
void UMD2_BLOCK_TRIANGULAR(double* XX, int XSIZE, int* II, int ISIZE, int N, int NZ, int& NZ_DIAG, int& NZ_OFFDIAG,
                           int& BLOCK_COUNT, int* CP, int* CPERM, int* RPERM, int* PR, int* PC, int* W, int* ZPERM,
                           int* BP, int* OFFP, bool PRESERVE_MATRIX, const LuIcntl& ICNTL);

// IPERM(i) = owner matched to member i (completed to a permutation).
void UMD2_MAX_TRANSVERSAL(int N, const int* ICN, int LICN, const int* IP, const int* LENR, int* IPERM, int& NUMNZ,
                          int* PR, int* ARP, int* CV, int* OUT);

// ARP(k) = vertex at position k; IB(1..NUM) = first position of each block.
void UMD2_STRONG_COMPONENTS(int N, const int* ICN, int LICN, const int* IP, const int* LENR, int* ARP, int* IB,
                            int& NUM, int* LOWL, int* NUMB, int* PREV);

}  // namespace kelvora::numerics
