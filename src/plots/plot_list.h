#pragma once
// The plot list: the graphs and their curve lists.
//
// The plot list does not exist yet. Until it does, allocating and resetting
// it has nothing to act on: the routines do nothing and succeed.

namespace kelvora {

// Allocates the plot list for n graphs (none below 1); status 0, 9000, 9001.
inline void PLT_ALLOC(int n, int& status) {
  (void)n;
  status = 0;
}
// Sets all words of every graph's curve lists to 0.
inline void PLT_RESET() {}

}  // namespace kelvora
