#pragma once
// Islands: every bus gets an island code from breadth-first searches over
// closed branches started at the swing buses; islands without a swing get one
// chosen automatically when the working power-flow options allow it.
// Island code: 1 not reached, 3k reached from the k-th swing-list entry.

#include <functional>
#include <vector>

namespace kelvora {

namespace status {
inline constexpr int ISLAND_SWING_SHARED = 4701;  // two swing buses in one island
inline constexpr int ISLAND_SWING_MISSING = 4702; // no swing bus, automatic choice off
inline constexpr int ISLAND_BUS_ISOLATED = 4703;  // a bus no swing reaches, automatic choice off
}  // namespace status

// Statuses: 0, 4701, 4702, 4703.
void NETWORK_ISLAND_CHECK(int& status);
// The same check for a caller that holds the codes the searches from the
// swing entries would give (every bus in service): mark writes them instead
// of those searches, and the rest of the check follows as above. A swing
// list that is empty or holds entries an earlier check chose is searched.
void NETWORK_ISLAND_CHECK_MARKED(const std::function<void()>& mark, int& status);
// The buses on one side of branch b, open, over the closed branches: two
// searches from its ends, a bus of each in turn, give the side whose search
// ends first. Empty when the searches meet (the ends stay connected).
std::vector<int> ISLAND_SMALLER_SIDE(int b);
// Marks the island of start with code c + 2 (queue sized by the bus count);
// gives the number of buses marked.
int ISLAND_BFS_MARK(int start, int c);
void ISLAND_SWITCH_OFF_UNREACHED();
int ISLAND_COUNT();
int ISLAND_FIND_MAIN();
int ISLAND_DROP_OUTSIDE_MAIN();
int BUS_GET_ISLAND_CODE(int i);
// The branches whose opening alone splits an island (the bridges of the
// graph of the adjacency lists, with branch b present where closed[b] is
// set), as flags by branch index; parallel branches are no bridges. The
// adjacency lists must be built.
std::vector<char> ISLAND_BRIDGES(const std::vector<char>& closed);

}  // namespace kelvora
