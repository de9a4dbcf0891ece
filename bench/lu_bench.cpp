// Factor and solve times of the sparse LU on power-flow-like Jacobians:
// square grid networks of 1,000 to 50,000 buses, each bus a 2x2 block
// (angle and voltage unknowns), with the settings the power flow uses
// (pivot tolerance 0.05, no block triangular form, diagonal pivots
// preferred). When the SuiteSparse libraries can be loaded at run time,
// UMFPACK and KLU factor and solve the same matrices for comparison.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "numerics/lu_controls.h"
#include "numerics/lu_factor.h"
#include "numerics/lu_solve.h"

namespace {

using namespace kelvora::numerics;

// Coordinate form with 1-based indices: entry k puts val[k] at row[k], col[k], so the three
// vectors keep equal length. UMD2FA gets the indices as they are; to_csc shifts them to 0-based.
struct Jacobian {
  int n = 0;  // unknowns
  std::vector<int> row, col;
  std::vector<double> val;
};

// Grid network of side x side buses; every bus a 2x2 block with the usual
// structure of the Newton power-flow Jacobian (H N / M L), values in the
// ranges of a transmission network. The first bus is the swing: its block is
// the identity and its coupling rows are empty.
Jacobian grid_jacobian(int buses, unsigned seed) {
  // The bus count is rounded to the nearest square: 1000 gives side 32, hence 1024 buses and 2048
  // unknowns.
  int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(buses))));
  int nb = side * side;
  // The benchmarks pass the same seed, so for a given size each solver works on the same matrix.
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> b_line(5.0, 30.0), ratio(0.05, 0.2), dv(-0.05, 0.05);
  Jacobian J;
  J.n = 2 * nb;
  // Four sums per bus in the order h, nn, m, l. They collect while the lines are walked and become
  // diagonal blocks only afterwards, when every line of a bus has been added.
  std::vector<double> diag(4 * static_cast<size_t>(nb), 0.0);
  auto add_block = [&](int bi, int bj, double h, double nn, double m, double l) {
    // Only rows are dropped. The neighbours of the swing keep their entries in columns 1 and 2, so
    // the pattern is not symmetric there.
    if (bi == 0) return;  // swing rows hold no equation
    // Bus 0 owns unknowns 1 and 2, bus 3 owns 7 and 8.
    int r = 2 * bi + 1, c = 2 * bj + 1;
    J.row.insert(J.row.end(), {r, r, r + 1, r + 1});
    J.col.insert(J.col.end(), {c, c + 1, c, c + 1});
    J.val.insert(J.val.end(), {h, nn, m, l});
  };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      int i = y * side + x;
      // Looking only right and down meets each line once; -1 marks the edge of the grid. With side
      // 32, bus 31 has no right neighbour and bus 63 below it.
      int nbrs[2] = {x + 1 < side ? i + 1 : -1, y + 1 < side ? i + side : -1};
      for (int j : nbrs) {
        if (j < 0) continue;
        // The three draws happen in this order for each line, so reordering them, or the loops,
        // changes the matrix and makes timings incomparable with earlier ones.
        double b = b_line(g), gg = b * ratio(g), d = dv(g);
        // coupling blocks in both directions (pattern symmetric, values not)
        double h = -b * (1.0 + d), nn = gg * (1.0 - d), m = -gg * (1.0 + d), l = -b * (1.0 - d);
        add_block(i, j, h, nn, m, l);
        add_block(j, i, h * (1.0 + 0.01 * d), -nn, -m, l * (1.0 - 0.01 * d));
        // Both end buses take the line's share from the unscaled values. Since h and l are
        // negative, subtracting them makes the diagonal grow: b = 10 with d = 0 adds 10 to the h
        // and l sums of each end.
        for (int k : {i, j}) {
          diag[4 * k] -= h;
          diag[4 * k + 1] += 0.5 * nn;
          diag[4 * k + 2] += 0.5 * m;
          diag[4 * k + 3] -= l;
        }
      }
    }
  for (int i = 0; i < nb; ++i) {
    // add_block ignores bus 0, so its identity entries are written directly. Without them rows 1
    // and 2 would be empty and the matrix singular.
    if (i == 0) {
      J.row.insert(J.row.end(), {1, 2});
      J.col.insert(J.col.end(), {1, 2});
      J.val.insert(J.val.end(), {1.0, 1.0});
    } else {
      // The sums nearly cancel the off-diagonal h and l entries of the row, so the small shifts
      // 0.1 and 0.2 keep these parts clear of a zero row sum.
      add_block(i, i, diag[4 * i] + 0.1, diag[4 * i + 1], diag[4 * i + 2], diag[4 * i + 3] + 0.2);
    }
  }
  return J;
}

// Everything that passes from a factorisation to a solve. value and index take the triplets on
// entry to UMD2FA and are handed on to UMD2SO, so the areas, their two lengths and keep must stay
// together unchanged between the calls.
struct Factored {
  int lvalue = 0, lindex = 0;
  std::vector<double> value;
  std::vector<int> index;
  LuKeep keep{};
  LuCntl cntl{};
  LuIcntl icntl{};
  LuInfo info{};
  LuRinfo rinfo{};
};

// Factorises with the power flow's settings, growing the areas as the
// status asks.
bool factor(const Jacobian& J, Factored& f) {
  int ne = static_cast<int>(J.val.size());
  // First guess, in 64 bits so that later growth cannot overflow. The 1024-bus grid has 19,958
  // entries and 2048 unknowns, which gives li = 419,640 and lv = 239,496.
  long long li = 20LL * ne + 10LL * J.n, lv = 12LL * ne;
  for (int attempt = 0; attempt < 12; ++attempt) {
    // The control arrays go through UMD21I first and the power flow's settings are written over
    // them afterwards; the other order could lose the settings.
    UMD21I(f.keep, f.cntl, f.icntl);
    f.cntl[0] = 0.05;
    f.icntl[3] = 0;
    f.icntl[5] = 1;
    f.icntl[2] = 0;
    // UMD2FA takes int lengths, so a request of 3,000,000,000 is cut to the largest int.
    f.lindex = static_cast<int>(std::min<long long>(li, 2147483647));
    f.lvalue = static_cast<int>(std::min<long long>(lv, 2147483647));
    f.index.resize(f.lindex);
    f.value.resize(f.lvalue);
    // Every attempt loads the triplets again, because the previous one worked in these same areas.
    // Rows fill the first ne places of index, columns the next ne; the starting size of at least
    // 20 * ne leaves room for both.
    std::copy(J.row.begin(), J.row.end(), f.index.begin());
    std::copy(J.col.begin(), J.col.end(), f.index.begin() + ne);
    std::copy(J.val.begin(), J.val.end(), f.value.begin());
    UMD2FA(J.n, ne, 0, false, f.lvalue, f.lindex, f.value.data(), f.index.data(), f.keep, f.cntl, f.icntl, f.info,
           f.rinfo);
    if (f.info[0] >= 0) return true;
    // Status -3 enlarges index, -4 value and -5 both. The new size is the larger of 1.5 times the
    // old one and the reported need plus a quarter of the old: li = 400,000 with info[18] =
    // 700,000 gives max(600,000, 800,000) = 800,000.
    if (f.info[0] == -3 || f.info[0] == -5) li = std::max<long long>(li + li / 2, f.info[18] + li / 4);
    if (f.info[0] == -4 || f.info[0] == -5) lv = std::max<long long>(lv + lv / 2, f.info[20] + lv / 4);
    // Any other negative status is not a matter of space, so trying again with larger areas would
    // not help.
    if (f.info[0] > -3 || f.info[0] < -5) return false;
  }
  return false;
}

// A first, untimed call to factor finds the sizes. The timed loop then calls UMD2FA directly with
// fixed areas, so no growth or retry enters the measurement.
void BM_LuFactor(benchmark::State& state) {
  Jacobian J = grid_jacobian(static_cast<int>(state.range(0)), 1);
  Factored f;
  if (!factor(J, f)) {
    state.SkipWithError("factorisation failed");
    return;
  }
  // time the factorisation alone, with the areas a caller that keeps them
  // between Newton iterations would hold: half as much again as the last
  // factorisation used, so that compaction is rare
  f.lindex = static_cast<int>(std::min<long long>(f.info[18] + f.info[18] / 2LL, 2147483647));
  // The 2LL makes the sum 64-bit before it is clamped: a use of 200,000 gives 300,000.
  f.lvalue = static_cast<int>(std::min<long long>(f.info[20] + f.info[20] / 2LL, 2147483647));
  f.index.assign(f.lindex, 0);
  f.value.assign(f.lvalue, 0.0);
  std::vector<int> idx0(f.lindex);
  std::vector<double> val0(f.lvalue);
  int ne = static_cast<int>(J.val.size());
  std::copy(J.row.begin(), J.row.end(), idx0.begin());
  std::copy(J.col.begin(), J.col.end(), idx0.begin() + ne);
  std::copy(J.val.begin(), J.val.end(), val0.begin());
  for (auto _ : state) {
    // The factorisation overwrites its input, so the triplets are restored before each pass with
    // the clock stopped. The leading 2 * ne indices and ne values are all that need restoring.
    state.PauseTiming();
    std::copy(idx0.begin(), idx0.begin() + 2 * ne, f.index.begin());
    std::copy(val0.begin(), val0.begin() + ne, f.value.begin());
    state.ResumeTiming();
    UMD2FA(J.n, ne, 0, false, f.lvalue, f.lindex, f.value.data(), f.index.data(), f.keep, f.cntl, f.icntl, f.info,
           f.rinfo);
  }
  state.counters["unknowns"] = J.n;
  state.counters["LU_entries"] = f.info[11];
  state.counters["fronts"] = f.info[12];
  state.counters["compactions"] = f.info[13] + f.info[14];
  if (f.info[0] < 0) state.SkipWithError("factorisation failed with the kept sizes");
}

// Factors once outside the timing, then repeats the solve with the same factors. The areas keep
// the sizes that factor ended with.
void BM_LuSolve(benchmark::State& state) {
  Jacobian J = grid_jacobian(static_cast<int>(state.range(0)), 1);
  Factored f;
  if (!factor(J, f)) {
    state.SkipWithError("factorisation failed");
    return;
  }
  std::vector<double> b(J.n, 1.0), x(J.n), w(4 * static_cast<size_t>(J.n));
  for (auto _ : state) {
    UMD2SO(J.n, 0, false, f.lvalue, f.lindex, f.value.data(), f.index.data(), f.keep, b.data(), x.data(), w.data(),
           f.cntl, f.icntl, f.info, f.rinfo);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["unknowns"] = J.n;
}

// ------------------------------------------------------------------ SuiteSparse
// Loaded at run time so that the program never links it; the benchmarks
// report an error when the libraries are not installed.

void* open_first(std::initializer_list<const char*> names) {
  // The first name that loads wins, so callers list the preferred version first. RTLD_NOW makes a
  // library with unresolved symbols fail here rather than in the middle of a benchmark. The handle
  // is never closed, which keeps the function pointers valid.
  for (const char* n : names)
    if (void* h = dlopen(n, RTLD_NOW | RTLD_LOCAL)) return h;
  return nullptr;
}

// Compressed columns of J (duplicates summed).
void to_csc(const Jacobian& J, std::vector<int>& ap, std::vector<int>& ai, std::vector<double>& ax) {
  int n = J.n;
  ap.assign(n + 1, 0);
  // A 1-based column c counts into ap[c], one place past its 0-based slot, so the running sum
  // yields column starts: counts 2, 0, 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3.
  for (int c : J.col) ap[c] += 1;
  for (int j = 0; j < n; ++j) ap[j + 1] += ap[j];
  // A separate cursor per column, so that ap still holds the column bounds for the second pass.
  std::vector<int> next(ap.begin(), ap.end() - 1);
  ai.assign(J.val.size(), 0);
  ax.assign(J.val.size(), 0.0);
  for (size_t k = 0; k < J.val.size(); ++k) {
    int p = next[J.col[k] - 1]++;
    ai[p] = J.row[k] - 1;
    ax[p] = J.val[k];
  }
  // UMFPACK wants sorted rows without duplicates in every column
  std::vector<int> bi, bp(n + 1, 0);
  std::vector<double> bx;
  std::vector<std::pair<int, double>> colv;
  for (int j = 0; j < n; ++j) {
    colv.clear();
    for (int p = ap[j]; p < ap[j + 1]; ++p) colv.emplace_back(ai[p], ax[p]);
    std::sort(colv.begin(), colv.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t q = 0; q < colv.size(); ++q) {
      // The size test stops a merge across columns: when column j has no entry yet, bi.back()
      // belongs to an earlier column and may hold the same row. Within a column, (4, 1.0), (2,
      // 3.0), (4, 0.5) become (2, 3.0), (4, 1.5).
      if (!bi.empty() && static_cast<int>(bi.size()) > bp[j] && bi.back() == colv[q].first) {
        bx.back() += colv[q].second;
      } else {
        bi.push_back(colv[q].first);
        bx.push_back(colv[q].second);
      }
    }
    bp[j + 1] = static_cast<int>(bi.size());
  }
  ap.swap(bp);
  ai.swap(bi);
  ax.swap(bx);
}

// The signatures are written by hand, so no UMFPACK header is needed. The casts from dlsym hide
// any mismatch from the compiler, so they must agree with the library's int and double interface.
struct Umf {
  using symbolic_t = int (*)(int, int, const int*, const int*, const double*, void**, const double*, double*);
  using numeric_t = int (*)(const int*, const int*, const double*, void*, void**, const double*, double*);
  using solve_t = int (*)(int, const int*, const int*, const double*, double*, const double*, void*, const double*,
                          double*);
  using free_t = void (*)(void**);
  using defaults_t = void (*)(double*);
  symbolic_t symbolic = nullptr;
  numeric_t numeric = nullptr;
  solve_t solve = nullptr;
  free_t free_symbolic = nullptr, free_numeric = nullptr;
  defaults_t defaults = nullptr;
  bool load() {
    // Being static, the handle is looked up once per process, and a failed search is remembered
    // too.
    static void* h = open_first({"libumfpack.so.6", "libumfpack.so.5", "libumfpack.so"});
    if (!h) return false;
    symbolic = reinterpret_cast<symbolic_t>(dlsym(h, "umfpack_di_symbolic"));
    numeric = reinterpret_cast<numeric_t>(dlsym(h, "umfpack_di_numeric"));
    solve = reinterpret_cast<solve_t>(dlsym(h, "umfpack_di_solve"));
    free_symbolic = reinterpret_cast<free_t>(dlsym(h, "umfpack_di_free_symbolic"));
    free_numeric = reinterpret_cast<free_t>(dlsym(h, "umfpack_di_free_numeric"));
    defaults = reinterpret_cast<defaults_t>(dlsym(h, "umfpack_di_defaults"));
    return symbolic && numeric && solve && free_symbolic && free_numeric && defaults;
  }
};

void BM_UmfpackFactor(benchmark::State& state) {
  Umf u;
  if (!u.load()) {
    state.SkipWithError("UMFPACK not installed");
    return;
  }
  Jacobian J = grid_jacobian(static_cast<int>(state.range(0)), 1);
  std::vector<int> ap, ai;
  std::vector<double> ax;
  to_csc(J, ap, ai, ax);
  // The lengths are those of UMFPACK_CONTROL and UMFPACK_INFO, written out because the header is
  // not included.
  double control[20], info[90];
  u.defaults(control);
  for (auto _ : state) {
    void* sym = nullptr;
    void* num = nullptr;
    // Analysis and numeric factorisation are both timed, as UMD2FA also starts from the bare
    // matrix. The conversion by to_csc stays outside the loop.
    int s1 = u.symbolic(J.n, J.n, ap.data(), ai.data(), ax.data(), &sym, control, info);
    int s2 = u.numeric(ap.data(), ai.data(), ax.data(), sym, &num, control, info);
    // Positive values are warnings in UMFPACK, such as a singular matrix; they end the benchmark
    // as well.
    if (s1 != 0 || s2 != 0) {
      state.SkipWithError(("UMFPACK status " + std::to_string(s1) + " " + std::to_string(s2)).c_str());
      break;
    }
    u.free_symbolic(&sym);
    u.free_numeric(&num);
  }
  state.counters["unknowns"] = J.n;
}

void BM_UmfpackSolve(benchmark::State& state) {
  Umf u;
  if (!u.load()) {
    state.SkipWithError("UMFPACK not installed");
    return;
  }
  Jacobian J = grid_jacobian(static_cast<int>(state.range(0)), 1);
  std::vector<int> ap, ai;
  std::vector<double> ax;
  to_csc(J, ap, ai, ax);
  double control[20], info[90];
  u.defaults(control);
  void* sym = nullptr;
  void* num = nullptr;
  u.symbolic(J.n, J.n, ap.data(), ai.data(), ax.data(), &sym, control, info);
  u.numeric(ap.data(), ai.data(), ax.data(), sym, &num, control, info);
  std::vector<double> b(J.n, 1.0), x(J.n);
  for (auto _ : state) {
    // System 0 is the plain A x = b. The matrix is passed along with the factors because UMFPACK
    // uses it for iterative refinement, which is part of the measured time.
    u.solve(0, ap.data(), ai.data(), ax.data(), x.data(), b.data(), num, control, info);
    benchmark::DoNotOptimize(x.data());
  }
  u.free_symbolic(&sym);
  u.free_numeric(&num);
  state.counters["unknowns"] = J.n;
}

#if __has_include(<suitesparse/klu.h>)
#include <suitesparse/klu.h>
#define KELVORA_BENCH_KLU 1
#endif

#ifdef KELVORA_BENCH_KLU
// Loaded like Umf, but the types come from klu.h: the caller has to allocate klu_common itself, so
// its layout must be known when compiling.
struct Klu {
  using defaults_t = int (*)(klu_common*);
  using analyze_t = klu_symbolic* (*)(int, int*, int*, klu_common*);
  using factor_t = klu_numeric* (*)(int*, int*, double*, klu_symbolic*, klu_common*);
  using solve_t = int (*)(klu_symbolic*, klu_numeric*, int, int, double*, klu_common*);
  using free_sym_t = int (*)(klu_symbolic**, klu_common*);
  using free_num_t = int (*)(klu_numeric**, klu_common*);
  defaults_t defaults = nullptr;
  analyze_t analyze = nullptr;
  factor_t factor = nullptr;
  solve_t solve = nullptr;
  free_sym_t free_symbolic = nullptr;
  free_num_t free_numeric = nullptr;
  bool load() {
    static void* h = open_first({"libklu.so.2", "libklu.so.1", "libklu.so"});
    if (!h) return false;
    defaults = reinterpret_cast<defaults_t>(dlsym(h, "klu_defaults"));
    analyze = reinterpret_cast<analyze_t>(dlsym(h, "klu_analyze"));
    factor = reinterpret_cast<factor_t>(dlsym(h, "klu_factor"));
    solve = reinterpret_cast<solve_t>(dlsym(h, "klu_solve"));
    free_symbolic = reinterpret_cast<free_sym_t>(dlsym(h, "klu_free_symbolic"));
    free_numeric = reinterpret_cast<free_num_t>(dlsym(h, "klu_free_numeric"));
    return defaults && analyze && factor && solve && free_symbolic && free_numeric;
  }
};

void BM_KluFactor(benchmark::State& state) {
  Klu k;
  if (!k.load()) {
    state.SkipWithError("KLU not installed");
    return;
  }
  Jacobian J = grid_jacobian(static_cast<int>(state.range(0)), 1);
  std::vector<int> ap, ai;
  std::vector<double> ax;
  to_csc(J, ap, ai, ax);
  klu_common common;
  k.defaults(&common);
  for (auto _ : state) {
    // common carries settings and status through all the KLU calls, so it must have gone through
    // defaults first. As with UMFPACK, analysis, factorisation and release are all timed.
    klu_symbolic* sym = k.analyze(J.n, ap.data(), ai.data(), &common);
    klu_numeric* num = k.factor(ap.data(), ai.data(), ax.data(), sym, &common);
    k.free_numeric(&num, &common);
    k.free_symbolic(&sym, &common);
  }
  state.counters["unknowns"] = J.n;
}

void BM_KluSolve(benchmark::State& state) {
  Klu k;
  if (!k.load()) {
    state.SkipWithError("KLU not installed");
    return;
  }
  Jacobian J = grid_jacobian(static_cast<int>(state.range(0)), 1);
  std::vector<int> ap, ai;
  std::vector<double> ax;
  to_csc(J, ap, ai, ax);
  klu_common common;
  k.defaults(&common);
  klu_symbolic* sym = k.analyze(J.n, ap.data(), ai.data(), &common);
  klu_numeric* num = k.factor(ap.data(), ai.data(), ax.data(), sym, &common);
  std::vector<double> b(J.n, 1.0);
  for (auto _ : state) {
    // klu_solve overwrites the right-hand side with the solution, so each pass needs a fresh copy
    // of b; this copy is included in the time.
    std::vector<double> x = b;
    k.solve(sym, num, J.n, 1, x.data(), &common);
    benchmark::DoNotOptimize(x.data());
  }
  k.free_numeric(&num, &common);
  k.free_symbolic(&sym, &common);
  state.counters["unknowns"] = J.n;
}
#endif

// The arguments are bus counts before rounding; 50000 becomes 224 x 224 = 50,176 buses and 100,352
// unknowns.
#define LU_SIZES ->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_LuFactor) LU_SIZES;
BENCHMARK(BM_LuSolve) LU_SIZES;
BENCHMARK(BM_UmfpackFactor) LU_SIZES;
BENCHMARK(BM_UmfpackSolve) LU_SIZES;
#ifdef KELVORA_BENCH_KLU
// Registration depends on the header being found at compile time; whether the library itself is
// present is still checked by load at run time.
BENCHMARK(BM_KluFactor) LU_SIZES;
BENCHMARK(BM_KluSolve) LU_SIZES;
#endif

}  // namespace
