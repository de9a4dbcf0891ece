#pragma once
// Areas 1..1000 (a fixed table indexed by area number) with their
// interchange data, the per-bus chain of the buses of each area and the list
// of each area's tie branches.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int AREA_CAPACITY = 1000;

struct AreaRecord {
  double PDES = 0.0;          // scheduled net interchange (export), pu on system base
  double PTOL = 0.0;          // interchange tolerance, pu on system base
  std::int32_t TIEHEAD = 0;   // first AREANET entry of the tie-branch chain, 0 none
  std::int32_t BUSHEAD = 0;   // first bus of the area's bus chain, 0 none
  std::int32_t TRGROUP = 0;   // transfer group, 0 none
  std::int32_t AGCREF = 0;    // reference kept for the area generation-control models
  EXTNUM SWING;               // swing bus of the area, (0, 0) none
  FText<6> CODE;              // short code, blank-padded
  FText<30> NAME;             // name; "No Name" marks an unnamed area
};

struct AreaNetEntry {
  std::int32_t NEXT = 0;   // next entry of the same area's chain, 0 ends
  std::int32_t BRIDX = 0;  // tie branch index
};

extern FixedTable<AreaRecord, AREA_CAPACITY> AREA;
extern Table<std::int32_t> LINKAREABUS;  // next bus of the same area, per bus slot
extern Table<AreaNetEntry> AREANET;      // two entries per branch slot
extern std::int32_t AREAS_WITH_BUSES;

void AREA_ADD(int& a, EXTNUM& swing, double p_mw, double tol_mw, std::string_view code, std::string_view name);
void AREA_RESET_ALL();
void AREA_REBUILD_LINKS();
void LINKAREABUS_APPEND(int a, int i);
void AREANET_APPEND(int a, int k, int& counter, int b);
void AREA_SWING_MOVE(const EXTNUM& old_bus, const EXTNUM& new_bus);
void AREA_RENAME_SWING_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);
void AREA_RENAME_SWING_FIRST(const EXTNUM& old_bus, const EXTNUM& new_bus);
void AREA_CLEAR_SWING_IF(int a, const EXTNUM& bus);
// ptemp/qtemp are indexed by area number 1..1000 (element 0 unused, 1001 reals).
void AREA_INTERCHANGE_SUM(int a, double& total_p, double& total_q, std::span<double> ptemp,
                          std::span<double> qtemp);
bool AREA_HAS_BUSES(int a);
void AREA_SET_INTERCHANGE_FLAG(LOGICAL flag);

double AREA_GET_PDES(int a);
void AREA_SET_AGC_LINK(int a, int ref);
int AREA_GET_AGC_LINK(int a);
EXTNUM AREA_GET_SWING_BUS(int a);
int AREA_FIRST_BUS(int a);
int LINKAREABUS_NEXT(int i);
FText<30> AREA_GET_NAME(int a);
FText<6> AREA_GET_CODE(int a);
void AREA_SET_GROUP(int a, int group);
int AREA_GET_GROUP(int a);
bool AREA_INTERCHANGE_FLAG();
// The flag's word as held (a case file stores it unchanged).
LOGICAL AREA_INTERCHANGE_WORD();

void LINKAREABUS_ALLOC(int n, int& status);
void LINKAREABUS_GROW(int old_n, int new_n, int& status);
void LINKAREABUS_BACKUP(int n, int& status);
void LINKAREABUS_RESTORE(int& status);
void LINKAREABUS_FREE(int& status);
void LINKAREABUST_FREE(int& status);
void LINKAREABUST_ALLOC(int n, int& status);
void AREANET_ALLOC(int branch_capacity, int& status);
void AREANET_RESIZE(int old_branch_capacity, int new_branch_capacity, int& status);
void AREANET_BACKUP(int branch_capacity, int& status);
void AREANET_RESTORE(int& status);
void AREANET_FREE(int& status);
void AREANETT_FREE(int& status);
void AREANETT_ALLOC(int branch_capacity, int& status);

}  // namespace kelvora
