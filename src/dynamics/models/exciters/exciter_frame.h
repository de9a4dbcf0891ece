#pragma once
// What every exciter type shares: its data line (read, checked, formatted,
// written), the order in which it drives the slot's transducer, stabiliser
// and limiters in each mode, its plot variables and its companion. A type is
// its parameter table and its equations (an ExcModel); the frame does the
// rest.

#include <span>

#include "core/extnum.h"
#include "dynamics/models/controllers/ctrl_param.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/maq.h"

namespace kelvora {

// The equations of one exciter type. The record passed is the slot's; its
// FirstState is set. Every function but the checks runs in the simulation.
struct ExcModel {
  int type;
  const char* keyword;  // "AVR01"
  const char* tag;      // standard type it represents
  int nstates;
  std::span<const CtrlParam> params;
  std::span<const char* const> plot_names;  // variables 1..n
  // Checks after the table's (pairs of limits, lead-lags).
  void (*check)(REGT_REC& r, const EXTNUM& bus);
  // States from the machine's Efd, Vref, time constants (Vc written, Vs,
  // Vuel, Voel 0).
  void (*init)(int slot, REGT_REC& r, const MAQ_REC& m);
  // Mode 2: the type's rows, each closed with TDS_JAC_END_ROW.
  void (*rows)(int slot, REGT_REC& r);
  // Mode 4: F of the type's rows (Vc, Vs, Vuel, Voel refreshed).
  void (*residual)(int slot, REGT_REC& r);
  // Mode 5 logic; sets changed to 1 when a switch changed. May be null.
  void (*limits)(int slot, REGT_REC& r, int& changed);
  // Companion: entries of Efd in the row being built (each times value), and
  // Efd itself.
  void (*output_entries)(int slot, REGT_REC& r, double value);
  double (*output)(int slot, REGT_REC& r);
  // Plot variable k (1..n) now.
  double (*plot_value)(int slot, const REGT_REC& r, int k);
  // Checks that come before the table's (lead-lag pairs, the saturation
  // curve), nullptr for none.
  void (*check_first)(REGT_REC& r, const EXTNUM& bus) = nullptr;
  // The written data line is padded with blanks to this width (0: written
  // trimmed).
  int write_width = 0;
};

// The built exciter types; nullptr for a code without one.
const ExcModel* EXC_MODEL_OF(int type);
// Main routine and companion of a built type.
void EXC_MODEL_RUN(const ExcModel& md, int mode, int slot_or_type, int& arg);
void EXC_MODEL_LINEAR(const ExcModel& md, int mode, int slot, double& value);

// The regulator error at the summing point: Vref - Vc + Vs + Vuel + Voel.
double EXC_ERROR(const REGT_REC& r);
// Entries of the error's inputs in the row being built: Vc with coefficient
// -k, Vs, Vuel and Voel with k (their companions in mode 6).
void EXC_ERROR_ENTRIES(int slot, double k);
// Vc, Vs, Vuel and Voel of the slot's record as of now (before rows whose
// entries depend on where the error lies).
void EXC_REFRESH_SIGNALS(int slot);
// Vs, Vuel and Voel only: Vc stays as the last residual pass measured it.
void EXC_REFRESH_CONTROLLER_SIGNALS(int slot);
// Plot variable k of the usual list: Vref, the machine's Efd, then the
// type's states in order.
double EXC_PLOT_REF_EFD_STATES(int slot, const REGT_REC& r, int k);
// The same for types whose first state is Efd: Vref, then the states.
double EXC_PLOT_REF_STATES(int slot, const REGT_REC& r, int k);

extern const ExcModel AVR01_DEF;
extern const ExcModel AVR02_DEF;
extern const ExcModel AVR03_DEF;
extern const ExcModel AVR04_DEF;
extern const ExcModel AVR05_DEF;
extern const ExcModel AVR06_DEF;
extern const ExcModel AVR07_DEF;
extern const ExcModel AVR08_DEF;
extern const ExcModel AVR09_DEF;
extern const ExcModel AVR10_DEF;
extern const ExcModel AVR11_DEF;
extern const ExcModel AVR12_DEF;
extern const ExcModel AVR13_DEF;
extern const ExcModel AVR14_DEF;
extern const ExcModel AVR15_DEF;
extern const ExcModel AVR16_DEF;
extern const ExcModel AVR17_DEF;
extern const ExcModel AVR18_DEF;
extern const ExcModel AVR19_DEF;
extern const ExcModel AVR20_DEF;
extern const ExcModel AVR21_DEF;
extern const ExcModel AVR22_DEF;
extern const ExcModel AVR23_DEF;
extern const ExcModel AVR24_DEF;
extern const ExcModel AVR25_DEF;
extern const ExcModel AVR26_DEF;
extern const ExcModel AVR27_DEF;

}  // namespace kelvora
