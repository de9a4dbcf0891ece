#pragma once
// Combined analysis and numerical factorisation of one diagonal block of the
// sparse LU. Works only inside the two caller arrays: records and work data
// grow from the bottom, the stored LU elements from the top; the bottom part
// is compacted before a request is refused.

#include "numerics/lu_controls.h"

namespace kelvora::numerics {

// Arguments follow the layout the block analysis builds: CP(j) is the
// position (counted from II(1)) of column j's record, 9 header words then its
// row indices, word 3 the position of its values in XX; the records fill
// II(1..NZ+9N) and the values XX(1..NZ). Arrays are passed as pointers to
// their first word. On success ITAIL/XTAIL are the first words of the stored
// block (header at II(ITAIL)); WIR/WIC the pivot row/column orders, WPR/WPC
// their inverses; with MULTIBLOCK the order is composed into RPERM/CPERM.
void UMD2_ANALYSE_FACTOR_KERNEL(int* CP, int NZ, int N, int NPERM, int* CPERM, int* RPERM, int& ITAIL,
                                int& XTAIL, double* XX, int XSIZE, int* II, int ISIZE, const LuIcntl& ICNTL,
                                const LuCntl& CNTL, LuInfo& INFO, LuRinfo& RINFO, bool MULTIBLOCK, int& IUSED,
                                int& XUSED, int* WIR, int* WIC, int* WPR, int* WPC, int* WM, int* HEAD, int* WJ,
                                int* RP, int* WC, int* WR, int NDENSE, int DENSE_THRESHOLD, const LuKeep& KEEP,
                                int& MAXUCOLS, int& MAXLROWS, int& NLUELEM, int& XPEAK, int& XFRONT);

// Compacts the work region before every pivot when set; the factors must not
// change by it. Meant for checks of the compaction, off by default.
void MF_SET_FORCED_COMPACTION(bool on);
bool MF_FORCED_COMPACTION();

}  // namespace kelvora::numerics
