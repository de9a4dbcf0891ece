#pragma once
// Static var compensators: the CE table (one record per instance of either
// compensator type on a bus), the table's routines that keep it in step with
// the registry and with bus edits, and the frame the models share (their
// two data lines, editing, writing and plots). The models are the
// continuous SVC01 (a susceptance driven by a first-order voltage
// regulator, svc01.cpp) and the switching SVC02 (the bus's discrete shunt
// device switched unit by unit, svc02.cpp).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int CE_CAPACITY = 350;
inline constexpr int SVC01_TYPE = 11;
inline constexpr int SVC02_TYPE = 12;

struct CE_REC {
  double Ka = 0.0;    // regulator gain on the system base (Ka N Base / SBASE)
  double Ta = 0.0;    // regulator time constant, s
  double Bmin = 0.0;  // entered limits, system pu (not used by the simulation)
  double Bmax = 0.0;
  double Base = 0.0;  // MVA base of one unit
  double Vref = 0.0;  // voltage reference, set at initialisation
  double Fq = 1.0;    // share of the bus's reactive source, as entered
  double FqRun = 1.0; // the same in a run, balanced with the other models of the bus
  // The switching compensator's own: voltage band (absolute once a run has
  // started), pick-up times, unit opening and closing times, its timers and
  // the susceptance it holds during a run.
  double Vmin = 0.0, Vmax = 0.0;
  double PThi = 0.0, PTlo = 0.0;
  double BTop = 0.0, BTcl = 0.0;
  double t_high = 0.0, t_low = 0.0, t_oper = 0.0;
  double Bsim = 0.0;
  std::int32_t type = SVC01_TYPE;
  std::int32_t first = 0;  // B, susceptance state
  std::int32_t states = 3;
  EXTNUM bus;
  std::int32_t bus_index = 0;
  EXTNUM ctrl_bus;
  std::int32_t id = 0;
  std::int32_t N = 1;
  std::int32_t second = 0;  // Ir; Ii follows
  std::int32_t shunt = 0;   // the bus's shunt device (switching type), 0 none
  std::int32_t set = 0;    // switching position: block set (1 to 8)
  std::int32_t units = 0;  // and units of that set in
  std::int32_t kind = 1;
  std::int32_t din = 0;
  LOGICAL active = L_FALSE;
};

extern Table<CE_REC> CE;  // fixed capacity CE_CAPACITY
extern CE_REC CE_TEMP;    // work record
extern CE_REC* CE_CUR;    // record being worked on

void SVC01_MODEL(int mode, int i, int& arg, int entry);
void SVC02_MODEL(int mode, int i, int& arg, int entry);

// A compensator model: its keyword, texts and routines. Adding a model is
// its SvcModel row and its equations; SVC_MODEL_CALL is the mode switch they
// share. parse reads both data lines into the record (fields a line does not
// give keep their values) and checks them, false when the record is not to
// be kept; format writes them so that they read back to the same values.
// The equations (jacobian, residual) and the discrete pass (limits) are
// called for a record in the run only, and may be absent.
struct SvcModel {
  const char* keyword;
  const char* tag;  // in the bad-parameters message
  std::span<const char* const> id_titles, par_titles, plots;
  bool (*parse)(CE_REC& r, std::string_view id_line, std::string_view par_line);
  void (*format)(const CE_REC& r, std::string& id_line, std::string& par_line);
  void (*init)(CE_REC& r, int& arg, int entry);
  void (*jacobian)(const CE_REC& r);
  void (*residual)(const CE_REC& r);
  void (*limits)(CE_REC& r);
  double (*plot)(const CE_REC& r, int k);
};
void SVC_MODEL_CALL(const SvcModel& m, int mode, int i, int& arg, int entry);
// A bus field of a data line: the text after its leading blanks.
EXTNUM SVC_BUS_FROM_TEXT(const FText<9>& text);

// Appends *CE_CUR when its bus exists (warning otherwise) and registers it.
void SVC_APPEND();
// After the dynamic data are read: copies onto the other sections of split
// buses that carry a shunt device.
void SVC_LINK_AFTER_READ();
double SVC_BUS_MVAR(int bus_index);
void SVC_PLOT_LABEL(int i, std::string& text);
EXTNUM SVC_BUS_OF(int i);
// The share balance of a bus: the entered share is added to the bus total,
// the run's share is the entered one over that total. The entered share is
// data and stays as the user gave it, so every run balances it afresh.
void SVC_QSHARE_ADD(double& sum, int i);
void SVC_QSHARE_DIVIDE(double divisor, int i);
// The share a continuous compensator starts from: as entered, scaled down
// with the bus's other shares when together they exceed the whole bus (two
// compensators each entered at 100 % take half each).
double SVC_START_SHARE(const CE_REC& r);
void SVC_SET_ALL_OFF(LOGICAL v);
void SVC_SET_OFF(int i, LOGICAL v);
bool SVC_FIND_AT_BUS(const EXTNUM& bus, int& i);
void SVC_LIST_IDS_AT_BUS(int bus_index, int& n, std::vector<int>& ids);
void SVC_SET_COUNT(int n);
int SVC_COUNT();
// True when a record of that kind (1 continuous, 2 switching) is at the bus
// and takes part in the run: one that dropped out at its start leaves the
// bus's switched susceptance to the network.
bool SVC_BUS_HAS_KIND(int bus_index, int kind);

// The share of the bus's reactive generation that its continuous
// compensators take (those at a bus without a continuously controlled
// shunt device start from the generation), at most 1.
double SVC_GEN_Q_SHARE(int bus_index);

// Allocates the table on first use.
void SVC_TABLE_ENSURE();
void SVC_TABLE_CLEAR();
void SVC_TABLE_SAVE();
void SVC_TABLE_RESTORE();
void SVC_TABLE_DROP_SAVED();
void SVC_DIN_REMOVED(int entry);

}  // namespace kelvora
