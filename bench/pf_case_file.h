#pragma once
// The real cases of the power-flow comparisons (found by CASE_BENCH_FILE),
// read with the defaults of a fresh program and the comparison's settings:
// controls off, tolerance 1e-8 pu, a read that ends with a warning accepted.

#include <string>

#include "bench/case_file.h"
#include "bench/klu_newton.h"
#include "core/messages.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pfest.h"

namespace kelvora::bench {

// Reads the case with the defaults of a fresh program; false when no network
// came of it.
inline bool read_shared_case(const std::string& file) {
  PRM_SET_DEFAULTS();
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  bool network = false;
  const int st = CASE_FILE_OPEN_NAMED(file, network, true);
  PF_STEADY_SERVICES_INSTALL();
  controls_off();
  return network && st < 7000;
}

}  // namespace kelvora::bench
