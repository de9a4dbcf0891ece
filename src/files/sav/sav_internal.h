#pragma once
// Helpers shared by the block readers and the structure check of the
// binary case file.

#include <cstdint>
#include <vector>

#include "files/sav/sav.h"

namespace kelvora::savimpl {

// Chains of records given by their heads and by next[1..capacity] (0 or less
// ends a chain): true when every link stays inside the table and no record
// is reached twice, so that walking any chain ends.
inline bool chains_ok(const std::vector<std::int32_t>& heads, const std::vector<std::int32_t>& next,
                      std::int32_t capacity) {
  std::vector<char> seen(static_cast<std::size_t>(capacity) + 1, 0);
  for (std::int32_t p : heads) {
    while (p > 0) {
      if (p > capacity || seen[static_cast<std::size_t>(p)]) return false;
      seen[static_cast<std::size_t>(p)] = 1;
      p = static_cast<std::size_t>(p) < next.size() ? next[static_cast<std::size_t>(p)] : 0;
    }
  }
  return true;
}

// The four header words of the user-defined variable and table blocks: two
// capacities, then two counts, each count within its capacity.
inline bool udx_head_ok(std::int32_t cap1, std::int32_t cap2, std::int32_t n1, std::int32_t n2,
                        std::int32_t spare_max) {
  return n1 >= 0 && n2 >= 0 && cap1 >= n1 && cap2 >= n2 && cap1 - n1 <= spare_max && cap2 - n2 <= spare_max;
}

// Walk the blocks whose lists this build does not keep; false when a block
// is cut or holds a count no list could take.
bool skip_pfctg(SavIn& in);
bool skip_tdsctg(SavIn& in, double& time);
bool skip_groups(SavIn& in);
// The same walks over the blocks of monitored regions, load growth and user
// variables and tables, as the structure check makes them.
bool skip_monitreg(SavIn& in);
bool skip_growth(SavIn& in);
bool skip_udv(SavIn& in);
bool skip_udt(SavIn& in);

}  // namespace kelvora::savimpl
