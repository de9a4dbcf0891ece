#pragma once
// Assessment criteria of time-domain runs, as the dynamic data file carries
// them: eight criteria with their limits and the reference buses of the
// machine angle criterion.

#include <cstdint>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

struct TDS_CRITERIA_REC {
  LOGICAL on[9] = {0, L_TRUE, L_TRUE, L_TRUE, L_TRUE, L_TRUE, L_TRUE, L_TRUE, L_TRUE};  // criteria 1..8
  double low_v_limit = 0.8, low_v_time = 0.08, low_v_kv = 13.8;      // 1 sustained low voltage
  double high_v_limit = 1.2, high_v_time = 0.2, high_v_kv = 138.0;   // 2 sustained high voltage
  double min_v_limit = 0.6, min_v_kv = 13.8;                         // 3 low voltage
  double max_v_limit = 1.3, max_v_kv = 13.8;                         // 4 high voltage
  double index_threshold = 0.1, index_kv = 13.8;                     // 5 post-run bus indices
  double damping = 0.35;                                             // 7 damping
  double angle_during = 80.0, angle_after = 140.0;                   // 8 angle separation, degrees
  EXTNUM angle_bus[3];                                               // 8 reference buses
  std::int32_t angle_machine[3] = {0, 0, 0};                         // their machine instances
  LOGICAL angle_off = L_FALSE;                                       // criterion 8 switched off
};

inline TDS_CRITERIA_REC TDS_CRITERIA;

}  // namespace kelvora
