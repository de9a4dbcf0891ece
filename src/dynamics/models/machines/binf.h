#pragma once
// Infinite buses: a constant internal voltage behind a reactance that takes
// over a share of its bus's generation. The table, its data lines (keyword
// "BINF") and its place in the model registry.

#include <cstdint>

#include "core/extnum.h"
#include "core/table.h"
#include "dynamics/models/registry/layout.h"

namespace kelvora {

inline constexpr int BINF_CAPACITY = 1504;
inline constexpr int BINF_TYPE = 10;

struct BINF_REC {
  double X = 0.0;   // source reactance, system pu
  double r = 1.0;   // system base / source base
  double Er = 0.0;  // internal voltage, set at initialisation
  double Ei = 0.0;
  double Fp = 1.0;  // share of the bus's active generation
  double Fq = 1.0;  // share of the bus's reactive generation
  std::int32_t first = 0;
  EXTNUM bus;
  std::int32_t bus_index = 0;
  std::int32_t island = 0;
  std::int32_t din = 0;
  std::int32_t id = 1;
  DynValues entered;  // the data lines as entered, after corrections
};

extern Table<BINF_REC> BINF;  // fixed capacity BINF_CAPACITY
extern BINF_REC BINF_TEMP;
const DynLayout& BINF_LAYOUT();

void BINF_MODEL(int mode, int i, int& arg, int entry);
int BINF_COUNT();
void BINF_SET_COUNT(int n);
EXTNUM BINF_BUS_NUMBER(int i);
bool BINF_FIND_AT_BUS(const EXTNUM& bus);
// Share bookkeeping of the generation a bus's models take over.
void BINF_SUM_PQ(double& sp, double& sq, int i);
void BINF_SCALE_PQ(double sp, double sq, int i);

void BINF_TABLE_CLEAR();
void BINF_TABLE_SAVE();
void BINF_TABLE_RESTORE();
void BINF_TABLE_DROP_SAVED();

}  // namespace kelvora
