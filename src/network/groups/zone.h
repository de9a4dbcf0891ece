#pragma once
// Zones: a dense list in order of first appearance, looked up by number.

#include <cstdint>
#include <string_view>

#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int ZONE_GROWTH_STEP = 100;

struct ZoneRecord {
  std::int32_t NUMBER = 0;   // zone number
  FText<8> NAME;             // name; "No Name " for a zone created from a bus record
  std::int32_t TRGROUP = 0;  // transfer group, 0 none
};

extern Table<ZoneRecord> ZONE;  // records 1..count in use
int ZONE_COUNT();

void ZONE_ADD(int z, std::string_view name, int& status);
// A failed growth leaves the zone out and is reported by the status.
void ZONE_FIND_OR_ADD(int z, int& status);
void ZONE_FIND_OR_ADD(int z);
int ZONE_INDEX_OF(int z);
bool ZONE_HAS_BUSES(int z);
int ZONE_NUMBER(int i);
FText<8> ZONE_NAME(int i);
int ZONE_GET_GROUP(int i);
void ZONE_SET_GROUP(int i, int g);
void ZONE_ALLOC(int n, int& status);
void ZONE_GROW(int& status);
void ZONE_BACKUP(int& status);
void ZONE_RESTORE(int& status);
void ZONE_FREE(int& status);
void ZONET_FREE(int& status);
void ZONET_ALLOC(int n, int& status);

}  // namespace kelvora
