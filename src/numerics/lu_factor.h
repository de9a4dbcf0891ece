#pragma once
// Factorisation entry of the unsymmetric multifrontal sparse LU.
//
// UMD2FA factorises an N x N matrix given as NE triplets (INDEX(1..NE) rows,
// INDEX(NE+1..2NE) columns, VALUE(1..NE) values) as L*U = P*A*Q, optionally
// over a block upper triangular form (ICNTL(4) = 1). The factors stay at the
// top ends of VALUE and INDEX, located by KEEP(1..5), for UMD2SO.
// VALUE and INDEX point to their first word (position 1).

#include "numerics/lu_controls.h"

namespace kelvora::numerics {

void UMD2FA(int N, int NE, int JOB, bool TRANSA, int LVALUE, int LINDEX, double* VALUE, int* INDEX, LuKeep& KEEP,
            const LuCntl& CNTL, const LuIcntl& ICNTL, LuInfo& INFO, LuRinfo& RINFO);

// Checks the triplets, drops those out of range, sums duplicates and leaves
// the matrix in compressed-column form (INDEX(1..N+1) pointers, INDEX(N+2..)
// rows, VALUE(1..NZ) values). NE becomes NZ.
void UMD2_INPUT_CHECK(int N, int& NE, bool TRANSA, double* XX, int LX, LuInfo& INFO, const LuIcntl& ICNTL, int* II,
                      int LI, int* W, int* WP, int MSGSRC);

}  // namespace kelvora::numerics
