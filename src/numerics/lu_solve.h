#pragma once
// Solves with the factors that UMD2FA left in VALUE, INDEX and KEEP.
//
// JOB 1: the L part only, JOB 2: the U part only, any other value: the full
// solve of A x = B (A' x = B when TRANSA), with up to ICNTL(8) steps of
// iterative refinement when the factorisation kept a copy of the matrix.
// W needs 2N words, 4N with refinement. X must not share storage with B.

#include "numerics/lu_controls.h"

namespace kelvora::numerics {

void UMD2SO(int N, int JOB, bool TRANSA, int LVALUE, int LINDEX, const double* VALUE, const int* INDEX,
            const LuKeep& KEEP, const double* B, double* X, double* W, const LuCntl& CNTL, const LuIcntl& ICNTL,
            LuInfo& INFO, LuRinfo& RINFO);

// Triangular solves over the LU elements of one diagonal block: element
// count, pivot count, block order, pointer table LUP, element records LUI,
// values from the block's value base LUX, X solved in place, W work (n).
void UMD2_L_SOLVE(int NEL, int NPIV, int N, const int* LUP, const int* LUI, const double* LUX, double* X, double* W);
void UMD2_U_SOLVE(int NEL, int NPIV, int N, const int* LUP, const int* LUI, const double* LUX, double* X, double* W);
void UMD2_UT_SOLVE(int NEL, int NPIV, int N, const int* LUP, const int* LUI, const double* LUX, double* X, double* W);
void UMD2_LT_SOLVE(int NEL, int NPIV, int N, const int* LUP, const int* LUI, const double* LUX, double* X, double* W);

}  // namespace kelvora::numerics
