#pragma once
// KELVORA_CTG_DIGEST names a file that gets a line per contingency: its
// number, outcome and iterations and a hash of the bits of the program's
// solution (voltages, injections, generation, end flows), to compare two
// builds' runs contingency by contingency. The contingency benchmarks write
// it from their per-contingency hooks.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "steady/pf_newton.h"

namespace kelvora::bench {

// The hash of the solution; `extra` adds further fields (of the same
// contingency) to it.
template <class Extra>
void digest_contingency(int k, int status, Extra&& extra) {
  const char* name = std::getenv("KELVORA_CTG_DIGEST");
  if (name == nullptr) return;
  std::uint64_t h = 1469598103934665603ULL;
  const auto add = [&h](auto x) {
    h ^= static_cast<std::uint64_t>(std::bit_cast<std::uint64_t>(static_cast<double>(x)));
    h *= 1099511628211ULL;
  };
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    for (double x : {BUS[i].UM, BUS[i].UA, BUS[i].PCALC, BUS[i].QCALC, GEN[i].PG, GEN[i].QG}) add(x);
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    for (double x : {BRANCHF[e].PFROM, BRANCHF[e].QFROM, BRANCHF[e].PTO, BRANCHF[e].QTO}) add(x);
  }
  extra(add);
  if (FILE* f = std::fopen(name, "a")) {
    std::fprintf(f, "%d %d %d %016llx\n", k, status, PF_RESULT_ITERATIONS, static_cast<unsigned long long>(h));
    std::fclose(f);
  }
}

inline void digest_contingency(int k, int status) {
  digest_contingency(k, status, [](auto&&) {});
}

}  // namespace kelvora::bench
