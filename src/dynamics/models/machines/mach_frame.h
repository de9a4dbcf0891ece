#pragma once
// What every synchronous machine model shares beyond its table record: the
// machine frame and the quantities other models read (powers, currents,
// speed), the chain-rule Jacobian entries controllers append to their rows,
// the network coupling, the initial conditions from the power flow with
// saturation, the saved operating points of the test bench and the thirty
// plot variables.
//
// Frame: the d axis lies at the rotor angle delta, the q axis at delta + pi/2;
// vd = Vr cos d + Vi sin d, vq = Vi cos d - Vr sin d; the injected current is
// Ir = Id cos d - Iq sin d, Ii = Id sin d + Iq cos d.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/table.h"
#include "dynamics/models/machines/maq.h"

namespace kelvora {

// ---------------------------------------------------------------- quantities
// Whether the machine of a slot has variables in the present run. The
// simulated quantities of a machine that has none (left out at the run's
// start) read 0, and a bus sum leaves it out.
bool MACH_IN_RUN(int slot);
void ROTATE_BY_MINUS_ANGLE(double delta, double a, double b, double& d, double& q);
void ROTATE_BY_ANGLE(double delta, double d, double q, double& a, double& b);
double MACH_P_NOW(int slot);
double MACH_Q_NOW(int slot);
double BUS_DYN_MACH_P_SUM(int bus_index);
double BUS_DYN_MACH_Q_SUM(int bus_index);
double MACH_PE(int slot);
double MACH_SPEED(int slot);
double MACH_ROTOR_ANGLE(int din_entry);
double MACH_CURRENT_MAG(int slot);
double SGEN_ISLAND_OMEGA();
void SGEN_CHECK_PE(double pe, std::string_view tag);

// Chain-rule entries appended to the row being built (current machine).
void MACH_PQ_JAC_ENTRIES(double kp, double q, double kq, double p);
void MACH_P_JAC_ENTRIES(double k);
void MACH_Q_JAC_ENTRIES(double k, double p);
void MACH_PE_JAC_ENTRIES(double k);
// Its two parts: the machine's own flux columns, then the Id and Iq columns
// (the speed rows put their speed entry between them).
void MACH_PE_FLUX_ENTRIES(double k);
void MACH_PE_CURRENT_ENTRIES(double k);
void MACH_IFD_JAC_ENTRIES(double k);
// Coupling of the current machine with its bus's network rows.
void MACH_NETWORK_ENTRIES(int row_re, int row_im);

// ---------------------------------------------------------------- initial conditions
void SGEN_SAT_EXP_FIT();
void SGEN_SAT_QUAD_FIT();
double SGEN_SAT_EXP(double x);
double SGEN_SAT_QUAD(double x);
double SGEN_SAT_QUAD_SLOPE(double x);
double MACH_AIRGAP_VOLTAGE(int bus_index);
void MACH_INIT_FROM_PF(int bus_index, double extra, bool unsaturated);
void SGEN_SAT_INIT_FAILED(const EXTNUM& bus);
double SGEN_IFDMAX(const MAQ_REC& rec, double& p, double& q);

// Saved operating points of the generator test bench.
struct SGENINTCND_REC {
  EXTNUM Bus, HomeBus, CtrlBus;
  double Vt = 0.0, Pg = 0.0, Qg = 0.0, Xld = 0.0, MvaBase = 0.0, SampleV = 0.0, SampleX = 0.0;
  // Test selection word: above 0 the machine is tested (the eigenvalue test
  // takes exactly 1); a fresh table tests every machine.
  std::int32_t Selected = 1;
};
extern Table<SGENINTCND_REC> SGENINTCND;
void SGENINTCND_ALLOC(int& status);
void SGENINTCND_SAVE();
void SGENINTCND_RESTORE(int& status);
void SGENINTCND_SET_OPERATING_POINT(int slot, double p, double q, double v);

// ---------------------------------------------------------------- plot variables
inline constexpr int SGEN_VAR_COUNT = 30;
// The 12-character title of variable k; "Erro        " outside 1..30.
std::string SGEN_VAR_TITLE(int k);
// The value of variable k of the current machine (pointed at slot by the
// caller); 0 for a machine out of service, a variable its type lacks, or k
// outside 1..30. Variables 20 to 30 belong to the one-machine equivalent,
// which installs its getter below.
double SGEN_VAR_VALUE(int slot, int k);
// Fills TITL0(0..31) with the keyword, the 30 titles and "void"; returns 30.
int SGEN_VAR_LIST(std::string_view keyword);
using MachOmibGetter = double (*)(int slot, int k);  // k = 20..30
void MACH_OMIB_INSTALL(MachOmibGetter getter);
// The catalogue's side of the plot modes: mode 8 hands the title of a
// variable, mode 9 its value, to the trend store (PLOT_TITLE_MODEL,
// TREND_PUT_VALUE) unless another sink is installed.
struct MachPlotOps {
  void (*title)(std::string_view name) = nullptr;
  void (*put)(double value) = nullptr;
};
void MACH_PLOT_INSTALL(const MachPlotOps& ops);
// Modes 8, 9 and 18 of every machine model.
void SGEN_PLOT_MODE(int mode, int slot, int& arg, std::string_view keyword);

}  // namespace kelvora
