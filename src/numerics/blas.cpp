#include "numerics/blas.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace kelvora::blas {

namespace {

// The library the build chose first, then the usual names of a CBLAS on the
// system.
constexpr const char* kLibraries[] = {
#if defined(KELVORA_BLAS_LIBRARY)
    KELVORA_BLAS_LIBRARY,
#endif
    "libopenblas.so.0", "libcblas.so.3", "libblas.so.3"};

// Without its BLAS the program cannot factorise anything dense: it stops
// saying what is missing rather than failing later without a word.
[[noreturn]] void stop(const char* what, const char* name) {
  std::fprintf(stderr, "Fatal: %s%s\n", what, name);
  std::fflush(stderr);
  std::abort();
}

template <class F>
void find(void* library, const char* name, F& routine) {
  routine = reinterpret_cast<F>(::dlsym(library, name));
  if (routine == nullptr) stop("the BLAS library has no ", name);
}

Routines load() {
  void* library = nullptr;
  for (const char* name : kLibraries) {
    if (*name == '\0') continue;
    library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) break;
  }
  if (library == nullptr) stop("no BLAS library could be loaded: ", "libopenblas.so.0, libcblas.so.3 or libblas.so.3");
  Routines r{};
  find(library, "cblas_dgemm", r.dgemm);
  find(library, "cblas_dgemv", r.dgemv);
  find(library, "cblas_dger", r.dger);
  find(library, "cblas_dscal", r.dscal);
  find(library, "cblas_dswap", r.dswap);
  find(library, "cblas_dtrsm", r.dtrsm);
  find(library, "cblas_dtrsv", r.dtrsv);
  find(library, "cblas_idamax", r.idamax);
  return r;  // the library stays loaded for the rest of the run
}

}  // namespace

const Routines& ROUTINES() {
  static const Routines routines = load();
  return routines;
}

}  // namespace kelvora::blas
