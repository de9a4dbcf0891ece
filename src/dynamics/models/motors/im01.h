#pragma once
// Induction motors (model IM01): the IMOTOR table, its data lines and its
// place in the model registry.

#include <cstdint>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/table.h"
#include "dynamics/models/registry/layout.h"

namespace kelvora {

inline constexpr int IMOTOR_CAPACITY = 50;
inline constexpr int IM01_TYPE = 51;

struct IMOTOR_REC {
  double R = 0.0;    // stator resistance, system pu
  double X = 0.0;    // open-circuit reactance, system pu
  double Xl = 0.0;   // transient reactance X', system pu
  double Tl = 0.0;   // open-circuit transient time constant, s
  double M = 0.0;    // inertia coefficient 2H/r, s
  double D = 0.0;    // load-torque exponent
  double Fp = 1.0;   // share of the bus's active load
  double r = 1.0;    // system base / motor base
  double Tm0 = 0.0;  // load-torque coefficient, set at initialisation
  double XlmX = 0.0; // X' - X
  double DTm0 = 0.0; // D Tm0 (D after reading)
  std::int32_t type = IM01_TYPE;
  std::int32_t first = 0;
  EXTNUM bus;
  std::int32_t bus_index = 0;
  std::int32_t id = 0;
  std::int32_t din = 0;
  DynValues entered;
};

extern Table<IMOTOR_REC> IMOTOR;  // fixed capacity IMOTOR_CAPACITY
extern IMOTOR_REC IMOTOR_TEMP;
const DynLayout& IM01_LAYOUT();

void IM01_MODEL(int mode, int i, int& arg, int entry);
void IMOTOR_REGISTER(int nstates);
int IMOTOR_COUNT();
void IMOTOR_SET_COUNT_ZERO();
EXTNUM IMOTOR_BUS_NUMBER(int i);
bool IMOTOR_EXISTS_AT_BUS(const EXTNUM& bus);
void IMOTOR_SET_ALL_STATUS(LOGICAL v);  // out-of-service word of every motor's registry entry
void IMOTOR_SET_STATUS(int i, LOGICAL v);
// n = motors at the bus of internal index k, ids = their IDs in table order.
void IMOTOR_LIST_AT_BUS(int k, int& n, std::vector<int>& ids);
// The motor's bus, name and 2-character id (plot catalogue).
void IMOTOR_LIST_TEXT(int i, std::string& text);
// A registry entry was removed: the stored entry indices behind it move down.
void IMOTOR_DIN_REMOVED(int entry);
// Plot variable k (1..8) of motor i at the present values; 0.0 for any other k.
double IM01_PLOT_VALUE(int i, int k);

void IMOTOR_TABLE_CLEAR();
void IMOTOR_TABLE_SAVE();
void IMOTOR_TABLE_RESTORE();
void IMOTOR_TABLE_DROP_SAVED();

}  // namespace kelvora
