#pragma once
// Monitored regions: the whole system, an area, a zone or a bus, each with a
// base-voltage range and a branch rule (BOTH ends or ONE end), applied to the
// monitored flags of buses and branches.

#include <cstdint>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

struct MonitRegRecord {
  EXTNUM CODE;              // area/zone number as main number, bus number, (0,0) for the system
  double KVMIN = 0.0;       // lower base voltage, kV
  double KVMAX = 0.0;       // upper base voltage, kV; 0 = no upper limit
  std::int32_t KIND = 0;    // 1 system, 2 area, 3 zone, 4 bus
  LOGICAL BOTH = L_FALSE;   // branch rule: true BOTH ends, false ONE end
};

extern Table<MonitRegRecord> MONITREG;
int MONITREG_COUNT();
void MONITREG_SET_COUNT(int n);

// Statuses: 0, 7000. A voltage that cannot be read (a word, or no finite
// number) gives 7000 with kind 0: a region of the voltages read before it
// would take every voltage the line did not get.
void MONREG_PARSE_LINE(std::string_view line, int& kind, FText<9>& code, double& kvmin, double& kvmax,
                       FText<4>& rule, int& status);
bool MONREG_READ_ROW(int kind, const FText<9>& code, double kvmin, double kvmax, const FText<4>& rule);
void MONREG_READ_ERROR(int& status);
int MONREG_FIND(int kind, const FText<9>& code, double kvmin, double kvmax, const FText<4>& rule);
bool MONREG_DELETE(int i);
FText<40> MONREG_ROW_TEXT(int i);
int MONREG_KIND_CODE(std::string_view word);
FText<6> MONREG_KIND_WORD(int kind);
FText<4> MONREG_BOTH_TEXT(LOGICAL both);
bool MONREG_BOTH_FLAG(FText<4>& word);
int MONREG_KIND_SYSTEM();
int MONREG_KIND_AREA();
int MONREG_KIND_ZONE();
int MONREG_KIND_BUS();
void MONREG_MARK_ELEMENTS();
void MONREG_MARK_ENTRY();
// Area a is shown in reports: a region of kind area names it, otherwise one
// of the buses of its chain is monitored.
bool MONREG_BUS_IN_REGION(int a);
bool MONREG_AREA_MONITORED(int a);  // the same query under the name the reports use
void MONITREG_ALLOC(int& status);
void MONITREG_GROW(int& status);
void MONITREG_FREE(int& status);

}  // namespace kelvora
