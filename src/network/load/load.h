#pragma once
// Loads of the case: per-bus totals (LOAD) with their operating-point slots
// (LOADST) and the pre-run backup of the load-model fractions (LOADBK), and
// the load units (LOADUNIT) chained per bus.
//
// Every bus load is a ZIP load: at voltage V it draws
//   PC * ((1 - FIP - FZP) + FIP*V + FZP*V^2)
// (reactive likewise with QC, FIQ, FZQ); below the voltage threshold of the
// active power-flow settings every part is a constant impedance, continuous
// at the threshold. PCV/QCV hold the value at the present voltage and are
// the load of the bus for every analysis and report.
//
// LOAD, LOADST and LOADBK have the extent of the bus table's capacity;
// LOADUNIT is indexed 1..LOADUNIT_COUNT with LOADUNIT_CAPACITY records.
// Powers are per unit on the system MVA base. Slot arrays: slot k at [k - 1].
//
// Status words: 0 success, 9000 allocation failed, 9001 release failed,
// 2 (switch on/off) bus without load units.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int LOAD_SLOT_COUNT = 8;
inline constexpr int LOAD_UNIT_GROW_STEP = 40;
inline constexpr int LOAD_STATUS_NO_UNITS = 2;  // switch on/off on a bus without load units

// Per-bus load totals. The mismatch and the flow evaluation read the first
// line of every bus's record; the law's values are in the second.
struct alignas(64) LOAD_REC {
  double PCV = 0.0;  // active load at the present voltage, pu
  double QCV = 0.0;  // reactive load at the present voltage, pu
  double PEQ = 0.0;  // equivalent active injection (reduces the net demand), pu
  double QEQ = 0.0;  // equivalent reactive injection, pu
  double BEQ = 0.0;  // equivalent shunt susceptance, pu
  double KPC = 0.0;  // continuation increment of the active load, pu per unit lambda
  double KQC = 0.0;  // continuation increment of the reactive load, pu per unit lambda
  std::int32_t LIST = 0;  // first unit of the bus's chain in LOADUNIT, 0 = none
  double PC = 0.0;   // active base value (at 1.0 pu voltage), pu
  double QC = 0.0;   // reactive base value, pu
  double FIP = 0.0;  // constant-current fraction of PC
  double FZP = 0.0;  // constant-impedance fraction of PC
  double FIQ = 0.0;  // constant-current fraction of QC
  double FZQ = 0.0;  // constant-impedance fraction of QC
};
static_assert(sizeof(LOAD_REC) == 128);
static_assert(CACHE_LINE_OF(offsetof(LOAD_REC, PCV)) == 0 && CACHE_LINE_OF(offsetof(LOAD_REC, QCV)) == 0 &&
              CACHE_LINE_OF(offsetof(LOAD_REC, PEQ)) == 0 && CACHE_LINE_OF(offsetof(LOAD_REC, QEQ)) == 0 &&
              CACHE_LINE_OF(offsetof(LOAD_REC, BEQ)) == 0 && CACHE_LINE_OF(offsetof(LOAD_REC, LIST)) == 0,
              "the mismatch's load fields share the first line");
static_assert(CACHE_LINE_OF(offsetof(LOAD_REC, PC)) == 1 && CACHE_LINE_OF(offsetof(LOAD_REC, FZQ)) == 1,
              "the law's values share the second line");

// Per-bus load operating points, slot k at [k - 1].
struct LOADST_REC {
  std::array<double, LOAD_SLOT_COUNT> KPC{};  // KPC at each operating point
  std::array<double, LOAD_SLOT_COUNT> KQC{};  // KQC at each operating point
  std::array<double, LOAD_SLOT_COUNT> PC{};   // PC at each operating point, pu
  std::array<double, LOAD_SLOT_COUNT> QC{};   // QC at each operating point, pu
};

// Pre-run backup of a bus load's fractions: [0] the fraction as entered
// (LOAD_BACKUP_SAVE), [1] the fraction in force just before the run's
// load-model option was applied (LOAD_MODEL_APPLY, read back by
// LOAD_BACKUP_RESTORE). Base values are never kept: they are recomputed
// from the present value.
struct LOADBK_REC {
  std::array<double, 2> FIP{};  // constant-current fraction of P: entered, before option
  std::array<double, 2> FZP{};  // constant-impedance fraction of P: entered, before option
  std::array<double, 2> FIQ{};  // constant-current fraction of Q: entered, before option
  std::array<double, 2> FZQ{};  // constant-impedance fraction of Q: entered, before option
};

// One load unit. The member initialisers are the default unit record.
struct LOADUNIT_REC {
  EXTNUM BUS{};              // bus of the unit; main number 0 = detached, dropped at next compaction
  std::int32_t AREA = 0;     // area number
  std::int32_t ZONE = 0;     // zone number
  std::int32_t OWNER = 1;    // owner number
  FText<2> ID;               // unit identifier within its bus, blank-padded
  double PL = 0.0;           // active base value (at 1.0 pu voltage), pu
  double QL = 0.0;           // reactive base value, pu
  double FIP = 0.0;          // constant-current fraction of PL
  double FZP = 0.0;          // constant-impedance fraction of PL
  double FIQ = 0.0;          // constant-current fraction of QL
  double FZQ = 0.0;          // constant-impedance fraction of QL
  std::int32_t NEXT = 0;     // next unit of the same bus, 0 ends the chain
  LOGICAL STATUS = L_FALSE;  // in service
  std::array<std::int32_t, LOAD_SLOT_COUNT> STB{};  // STATUS at operating points 1..8
  std::array<double, LOAD_SLOT_COUNT> PCB{};        // PL at operating points 1..8, pu
  std::array<double, LOAD_SLOT_COUNT> QCB{};        // QL at operating points 1..8, pu
};

// ------------------------------------------------------------------ tables
extern Table<LOAD_REC> LOAD;
extern Table<LOADST_REC> LOADST;
extern Table<LOADBK_REC> LOADBK;
extern Table<LOADUNIT_REC> LOADUNIT;
extern Table<LOAD_REC> LOADT;        // copy of LOAD between backup and restore
extern Table<LOADST_REC> LOADTST;    // copy of LOADST
extern Table<LOADBK_REC> LOADTBK;    // copy of LOADBK
extern Table<LOADUNIT_REC> LOADUNITT;  // copy of LOADUNIT; also the transfer table of growth/compaction
extern LOADUNIT_REC LOADUNIT_TEMP;   // staged load unit (PL/QL in MW/Mvar until LOADUNIT_TEMP_TO_PU)
extern LOAD_REC LOAD_TEMP;           // staged bus load: only PEQ (MW), QEQ (Mvar), BEQ (pu) are used
extern int LOADUNIT_COUNT;           // units in use
extern int LOADUNIT_CAPACITY;        // records allocated
extern int LOADUNIT_SAVED_COUNT;     // count kept by LOADUNIT_SAVE_TO_T

// ---------------------------------------------------- allocation and copies
void LOAD_ALLOC(int n, int& status);
void LOAD_GROW(int n_old, int n_new, int& status);
void LOAD_FREE(int& status);
void LOADT_ALLOC(int n, int& status);
void LOAD_SAVE_TO_T(int n, int& status);
void LOAD_RESTORE_FROM_T(int& status);
void LOADUNIT_ALLOC(int n, int& status);
void LOADUNIT_GROW(int& status);
void LOADUNIT_FREE(int& status);
void LOADUNITT_ALLOC(int n, int& status);
void LOADUNITT_FREE(int& status);
void LOADUNIT_SAVE_TO_T(int& status);
void LOADUNIT_RESTORE_FROM_T(int& status);
void LOAD_MOVE_BUS_RECORD(int a, int d);

// ---------------------------------------------------- totals and the load law
void LOAD_SUM_UNITS(int i);
// Re-totals every bus from its units (after a binary read or an edit of many
// units). Not the end of a run: runs carry bus totals back with LOAD_SPREAD_TO_UNITS_ALL.
void LOAD_SUM_UNITS_ALL();
void LOAD_SPREAD_TO_UNITS_ALL();
void LOAD_EVAL_AT_VOLTAGE(int i);
void LOAD_EVAL_ALL_BUSES();
void LOAD_EVAL_PQ(int i);

// ---------------------------------------------------- load units
void LOADUNIT_ADD_FROM_TEMP(int& status);
void LOADUNIT_ADD(const EXTNUM& bus, double pl, double ql, double fip, double fzp, double fiq, double fzq,
                  int area, int zone, LOGICAL in_service, int& status);
void LOADUNIT_ADD_DEFAULT(const EXTNUM& bus, int& status);
void LOADUNIT_TEMP_TO_PU();
void LOADUNIT_LINK(int i, int u);
void LOADUNIT_RELINK_ALL();
int LOADUNIT_FIND(const EXTNUM& bus, const FText<2>& id);
void LOADUNIT_GET_KEY(int u, EXTNUM& bus, FText<2>& id);
int LOADUNIT_ID_STATUS(const EXTNUM& bus, const FText<2>& id);
void LOAD_CHECK_DUP_IDS();
void LOADUNIT_EDIT_APPLY(const EXTNUM& bus, const FText<2>& id);
void LOADUNIT_DELETE(int i, const FText<2>& id, int& status);
void LOADUNIT_DETACH_BUS(const EXTNUM& bus);
void LOADUNIT_COMPACT(int& status);
void LOAD_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);
void LOADUNIT_FIX_IDS(const EXTNUM& target, const EXTNUM& source, bool report);

// ---------------------------------------------------- bus load changes through units
double LOADUNIT_SUM_P(int i);
double LOADUNIT_SUM_Q(int i);
void LOAD_SET_BUS_P(int i, double x);
void LOAD_SET_BUS_Q(int i, double x);
void LOADUNIT_RESCALE_P(int i, double x);
void LOADUNIT_RESCALE_Q(int i, double x);
void LOADUNIT_SWITCH_ON(int i, const FText<2>& id, int& status);
void LOADUNIT_SWITCH_OFF(int i, const FText<2>& id, int& status);
void LOAD_SCALE_ISLAND(int i, double dp);
void LOADUNIT_SET_MODEL(int ip, int zp, int iq, int zq, double v, LOADUNIT_REC& u);
void LOAD_SET_BUS_MODEL(int i, int ip, int zp, int iq, int zq, double v);

// ---------------------------------------------------- load-model run options
void LOAD_BACKUP_SAVE();
void LOAD_MODEL_APPLY();
// LOAD_BACKUP_SAVE and LOAD_MODEL_APPLY in one walk over the loads.
void LOAD_BACKUP_SAVE_AND_APPLY();
void LOAD_BACKUP_RESTORE();
double LOAD_TAKE_P_SHARE(int i, double s);
void LOAD_REDUCE_Q(int i, double q);
void LOAD_NORMALISE_PERCENTS(const EXTNUM& bus, int& ip, int& zp, int& iq, int& zq);

// ---------------------------------------------------- network terms and derivatives
double LOAD_NET_TERM_P(double lambda, int i);
double LOAD_NET_TERM_Q(double lambda, int i);
double LOAD_DPDV(int i);     // V * dPCV/dV
double LOAD_DQDV(int i);     // V * dQCV/dV
double LOAD_D2PDV2(int i);   // d2 PCV / dV2
double LOAD_D2QDV2(int i);   // d2 QCV / dV2
double LOAD_GET_EXTRA_B(int i);
double LOAD_GET_KPC(int i);
double LOAD_GET_KQC(int i);
void LOAD_STORE_TEMP_FIELDS(int i);
void LOAD_VALUE_TEXT(const EXTNUM& bus, int kind, std::string& text);

// ---------------------------------------------------- operating-point slots (k = 1..8)
void LOAD_STATE_SAVE(int k);
void LOADUNIT_STATE_SAVE(int k);
void LOAD_STATE_RESTORE(int k);
void LOADUNIT_STATE_RESTORE(int k);

// ---------------------------------------------------- continuation increments and island sums
void LOAD_CLEAR_INCREMENTS();
void LOAD_SET_INCREMENT(int i, double p, double q);
void LOAD_SET_INCREMENTS_ALL(double p, double q);
void LOAD_APPLY_CPF_STEP(double dlambda);
LOGICAL LOAD_BELOW_BASE_CASE(double lambda);
double LOAD_SUM_P_OF_ISLAND(int n);
double LOAD_ISLAND_KPC_SUM(int c);
// The total active load fell over the step: the load at the new point
// against the one at the last converged point, with no margin.
bool LOAD_MW_DECREASE_CHECK(double load, double last_load);

}  // namespace kelvora
