#pragma once
// Substations 1..40000 (a fixed table indexed by number) with the per-bus
// chain of their buses and the list of branches between substations, and the
// automatic grouping of buses into substations after a foreign case is read.

#include <cstdint>
#include <string_view>

#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int SBT_CAPACITY = 40000;

struct SbtRecord {
  std::int32_t NETHEAD = 0;  // first SBTNET entry of the chain of branches to other substations
  std::int32_t BUSHEAD = 0;  // first bus of the bus chain, 0 none
  std::int32_t NUMBER = 0;   // substation number, 0 in a record not in use
  std::int32_t NBUS = 0;     // buses, set by the automatic grouping
  FText<12> NAME;            // substation name
};
struct SbtNetEntry {
  std::int32_t NEXT = 0;   // next entry of the same substation's chain, 0 ends
  std::int32_t BRIDX = 0;  // branch index
};

extern FixedTable<SbtRecord, SBT_CAPACITY> SBT;
extern Table<std::int32_t> LINKSBTBUS;  // next bus of the same substation, per bus slot
extern Table<SbtNetEntry> SBTNET;       // two entries per branch slot
extern std::int32_t SUBST_COUNT;

void SUBST_NUMBER_BY_BFS();
void SUBST_BFS(int& counter, int start, int& size, FText<12>& name);
void SUBST_SET_NAME(int& s, std::string_view name);
void SUBST_RESET_ALL();
void SUBST_REBUILD_LINKS();
void LINKSBTBUS_APPEND(int s, int i);
void SBTNET_APPEND(int s, int k, int& counter, int b);
int SUBST_FIRST_BUS(int s);
int LINKSBTBUS_NEXT(int i);
FText<30> SUBST_GET_NAME(int s);
bool SUBST_HAS_BUSES(int s);

void LINKSBTBUS_ALLOC(int n, int& status);
void LINKSBTBUS_GROW(int old_n, int new_n, int& status);
void LINKSBTBUS_BACKUP(int n, int& status);
void LINKSBTBUS_RESTORE(int& status);
void LINKSBTBUS_FREE(int& status);
void LINKSBTBUST_ALLOC(int n, int& status);
void LINKSBTBUST_FREE(int& status);
void SBTNET_ALLOC(int branch_capacity, int& status);
void SBTNET_RESIZE(int old_branch_capacity, int new_branch_capacity, int& status);
void SBTNET_BACKUP(int branch_capacity, int& status);
void SBTNET_RESTORE(int& status);
void SBTNET_FREE(int& status);
void SBTNETT_ALLOC(int branch_capacity, int& status);
void SBTNETT_FREE(int& status);

}  // namespace kelvora
