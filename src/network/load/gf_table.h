#pragma once
// The load-growth table of the continuation power flow: filled by the script's
// GF command, kept in the binary case file.

#include <cstdint>

#include "core/extnum.h"
#include "core/table.h"

namespace kelvora {

// The continuation load-growth table: at most 510 rows.
struct GF_ROW {
  std::int32_t SCOPE = 0;  // 1 system, 2 area, 3 zone, 4 bus
  EXTNUM ELEMENT;          // 0 for the system
  double KPG = 0.0, KPC = 0.0, KQC = 0.0;
};
inline constexpr int GF_CAPACITY = 510;
extern FixedTable<GF_ROW, GF_CAPACITY> GF;

}  // namespace kelvora
