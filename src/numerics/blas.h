#pragma once
// The BLAS routines the dense kernels use, reached through the library
// loaded on their first call. Most runs of the program solve nothing dense
// (a script that only reads and writes files, a batch start), and loading
// and starting OpenBLAS was a large part of every start of the program.
//
// The routines keep the CBLAS names and arguments without the prefix.

#include <cblas.h>

namespace kelvora::blas {

struct Routines {
  decltype(&cblas_dgemm) dgemm;
  decltype(&cblas_dgemv) dgemv;
  decltype(&cblas_dger) dger;
  decltype(&cblas_dscal) dscal;
  decltype(&cblas_dswap) dswap;
  decltype(&cblas_dtrsm) dtrsm;
  decltype(&cblas_dtrsv) dtrsv;
  decltype(&cblas_idamax) idamax;
};

// The routines, loaded on the first call; a program without a usable BLAS
// library stops here with a message naming what is missing.
const Routines& ROUTINES();

template <class... A>
inline void dgemm(A... a) { ROUTINES().dgemm(a...); }
template <class... A>
inline void dgemv(A... a) { ROUTINES().dgemv(a...); }
template <class... A>
inline void dger(A... a) { ROUTINES().dger(a...); }
template <class... A>
inline void dscal(A... a) { ROUTINES().dscal(a...); }
template <class... A>
inline void dswap(A... a) { ROUTINES().dswap(a...); }
template <class... A>
inline void dtrsm(A... a) { ROUTINES().dtrsm(a...); }
template <class... A>
inline void dtrsv(A... a) { ROUTINES().dtrsv(a...); }
template <class... A>
inline CBLAS_INDEX idamax(A... a) { return ROUTINES().idamax(a...); }

}  // namespace kelvora::blas
