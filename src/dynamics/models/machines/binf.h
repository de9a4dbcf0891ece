#pragma once
// Infinite buses: a constant internal voltage behind a reactance that takes
// over a share of its bus's generation. The table, its data lines (keyword
// "BINF") and its place in the model registry.

#include <cstdint>
#include <string>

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
  // The shares as entered: the balance of a bus rescales Fp and Fq in place,
  // every run starts again from these.
  double FpEntered = 1.0, FqEntered = 1.0;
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
void BINF_RESTORE_SHARES(int i);  // back to the shares as entered
void BINF_SUM_ENTERED(double& sp, double& sq, int i);

// Bus number and name of instance i (plot catalogue).
void BINF_BUS_TEXT(int i, std::string& text);
void BINF_SET_ALL_STATUS(LOGICAL v);  // out-of-service word of every instance's registry entry
void BINF_SET_STATUS(int i, LOGICAL v);
// Kind 1: the internal voltage scaled by (100 + x)/100; any other kind: x
// added to both parts. entry names the instance's registry entry.
void BINF_VOLTAGE_STEP(int kind, double x, int entry);
// Removes instance i with its registry entry; the later instances move down.
void BINF_REMOVE(int i);
void BINF_REMOVE_AT_BUS(const EXTNUM& bus);
// An instance taking the whole generation of the bus behind a tiny reactance.
void BINF_ADD_DEFAULT(const EXTNUM& bus);
// Each instance's island from the last island search.
void BINF_SET_ISLANDS();
// Plot variable k of instance i: 1 Pe, 2 Qe, 3 Ir, 4 (and above) Ii.
double BINF_PLOT_VALUE(int i, int k);
// A registry entry was removed: the stored entry indices behind it move down.
void BINF_DIN_REMOVED(int entry);

void BINF_TABLE_CLEAR();
void BINF_TABLE_SAVE();
void BINF_TABLE_RESTORE();
void BINF_TABLE_DROP_SAVED();

}  // namespace kelvora
