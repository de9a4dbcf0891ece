#pragma once
// Two-terminal DC links: the pole table P1 (one record per DC pole), its
// staged work record, per-unit conversion and data checks, lookups, texts and
// area totals; the solution of every pole at the present AC voltages with the
// voltage sensitivities DSDV that the power-flow Jacobian adds; and the
// converter angle formulas of the dynamic models.
//
// Per unit: powers on the system MVA base, DC voltages on the pole's DC base
// VBASER (kV), DC currents on system base / VBASER. Angles in radians.
// Sign of the solution: PREC, QREC, PINV, QINV are powers drawn by the
// converter from its AC bus; normally PREC > 0 and PINV < 0, and PREC + PINV
// is the loss of the pole.
//
// Everything here runs on the thread of the analysis that owns the case.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

// ------------------------------------------------------------ status codes
namespace status {
inline constexpr int DCLINK_RECBUS_MISSING = 1500;  // rectifier bus not in the bus table
inline constexpr int DCLINK_INVBUS_MISSING = 1501;  // inverter bus not in the bus table
inline constexpr int DCLINK_BUSES_EQUAL = 1502;     // both terminal buses are the same bus
// A pole's converter equations did not converge (or met a singular
// Jacobian); the pole was blocked for that evaluation. Not severe.
inline constexpr int DCLINK_SOLVE_FAILED = 1510;
}  // namespace status

// ------------------------------------------------------------ records
// "Entered" is the form readers, the DC data dialog and the script put into
// DCLINK_WORK; HVDC_LINK_TO_PER_UNIT turns it into the stored form.
struct DCPOLE_REC {
  EXTNUM RECBUS;              // rectifier AC bus
  EXTNUM INVBUS;              // inverter AC bus
  std::int32_t AREANUM = 0;   // area of the pole
  std::int32_t ZONENUM = 0;   // zone of the pole
  std::int32_t MODE = 0;      // control mode 1..4 (DCLINK_MODE_*)
  double RLINE = 0.0;         // DC line resistance, pu (entered ohm)
  double RGROUND = 0.0;       // ground-return resistance, pu (entered ohm)
  double RCR = 0.0;           // rectifier commutating resistance, pu
  double XCR = 0.0;           // rectifier commutating reactance, pu on system base (entered on PBASER)
  double RCI = 0.0;           // inverter commutating resistance, pu
  double XCI = 0.0;           // inverter commutating reactance, pu on system base (entered on PBASEI)
  double VBASER = 0.0;        // DC voltage base: rectifier AC base kV x transformer ratio, kV
  double VBASEI = 0.0;        // inverter-side voltage base, kV
  double PBASER = 0.0;        // rectifier converter MVA base
  double PBASEI = 0.0;        // inverter converter MVA base
  double VDR = 0.0;           // rectifier DC voltage (solution), pu (entered kV)
  double VDI = 0.0;           // inverter DC voltage (solution), pu (entered kV)
  double IDC = 0.0;           // DC current (solution), pu
  double IBASER = 0.0;        // system base / rectifier AC base kV
  double IBASEI = 0.0;        // system base / inverter AC base kV
  double VD = 0.0;            // scheduled DC voltage, pu (entered kV)
  double ID = 0.0;            // current order, pu (entered A)
  double PD = 0.0;            // power order, pu (entered MW)
  double IMAX = 0.0;          // maximum DC current, A (kept, not used by the solution)
  double ALFAS = 0.0;         // rectifier firing angle of the solution, rad (entered deg)
  double ALFA = 0.0;          // rectifier firing-angle setting, rad
  double ALFAMIN = 0.0;       // rectifier minimum firing angle, rad
  double ALFAMAX = 0.0;       // rectifier maximum firing angle, rad
  double GAMAS = 0.0;         // inverter extinction angle of the solution, rad
  double GAMA = 0.0;          // inverter extinction-angle setting, rad
  double GAMAMIN = 0.0;       // inverter minimum extinction angle, rad
  double GAMAMAX = 0.0;       // inverter maximum extinction angle, rad
  double TAPR = 0.0;          // rectifier tap, internal form 1/ratio (entered ratio)
  double TAPMINR = 0.0;       // lower limit of TAPR = 1/maximum ratio (entered: minimum ratio)
  double TAPRMAXR = 0.0;      // upper limit of TAPR = 1/minimum ratio (entered: maximum ratio)
  double TAPI = 0.0;          // inverter tap, internal form
  double TAPMINI = 0.0;       // lower limit of TAPI
  double TAPRMAXI = 0.0;      // upper limit of TAPI
  double VCCMIN = 0.0;        // lowest DC voltage turning a power order into a current, pu (entered fraction of VD)
  double IMARG = 0.0;         // current margin, pu
  double FREQR = 0.0;         // rectifier AC frequency, Hz
  double FREQI = 0.0;         // inverter AC frequency, Hz
  double XRCCC = 0.0;         // rectifier series-capacitor reactance, ohm per bridge; 0 plain bridge
  double XICCC = 0.0;         // inverter series-capacitor reactance, ohm per bridge
  std::int32_t NCONV = 0;     // bridges at each end
  FText<2> POLE = "0 ";       // pole (circuit) identifier, left-justified
  double RCOMR = 0.0;         // rectifier commutation resistance term of the solution, pu
  double RCOMI = 0.0;         // inverter commutation resistance term, pu
  double VDOR = 0.0;          // rectifier ideal no-load DC voltage of the last evaluation, pu
  double VDOI = 0.0;          // inverter ideal no-load DC voltage, pu
  double PREC = 0.0;          // active power drawn by the rectifier, pu
  double QREC = 0.0;          // reactive power drawn by the rectifier, pu
  double PINV = 0.0;          // active power drawn by the inverter (negative normally), pu
  double QINV = 0.0;          // reactive power drawn by the inverter, pu
  double PREC0 = 0.0, QREC0 = 0.0, PINV0 = 0.0, QINV0 = 0.0;  // copies kept by the synthetic dynamic power flow
  double MUR = 0.0;           // rectifier overlap angle, rad
  double MUI = 0.0;           // inverter overlap angle, rad
  FText<1> METER;             // metering end of the foreign raw format
  double RCOMP = 0.0;         // compounding resistance as read, ohm
  double DCVMIN = 0.0;        // minimum compounded DC voltage of the raw format, kV
  std::int32_t CCCITMX = 0;   // raw-format iteration limit of its capacitor-commutated solution
  double CCCACC = 0.0;        // raw-format acceleration factor
  double TRR = 0.0;           // rectifier transformer ratio (VBASER = AC base kV x TRR)
  double TRI = 0.0;           // inverter transformer ratio
  double STPR = 0.0;          // rectifier tap step
  double STPI = 0.0;          // inverter tap step
  double ICR = 0.0, IFR = 0.0, ITR = 0.0;  // raw-format rectifier measuring bus, tap-changer from and to bus
  double ICI = 0.0, IFI = 0.0, ITI = 0.0;  // the same for the inverter
  FText<2> IDR = "1 ";        // circuit of the rectifier's tap changer (raw format)
  FText<2> IDI = "1 ";        // the same for the inverter
};

// The resistance of a pole's DC circuit: the line and, for a ground return,
// both electrodes in series with it (as the dynamic link has its loop).
inline double DCPOLE_LOOP_RESISTANCE(const DCPOLE_REC& p) { return p.RLINE + std::max(p.RGROUND, 0.0); }

inline constexpr int DCLINK_MODE_POWER_INV = 1;    // power order, DC voltage held at the inverter
inline constexpr int DCLINK_MODE_CURRENT_INV = 2;  // current order, DC voltage held at the inverter
inline constexpr int DCLINK_MODE_POWER_REC = 3;    // power order, DC voltage held at the rectifier
inline constexpr int DCLINK_MODE_CURRENT_REC = 4;  // current order, DC voltage held at the rectifier

// Voltage sensitivities of one pole's powers, each derivative multiplied by
// the voltage it is taken against (Vr rectifier, Vi inverter bus magnitude):
// 1 Vr dPREC/dVr, 2 Vr dQREC/dVr, 3 Vi dPREC/dVi, 4 Vi dQREC/dVi,
// 5 Vi dPINV/dVi, 6 Vi dQINV/dVi, 7 Vr dPINV/dVr, 8 Vr dQINV/dVr (d[0..7]).
struct DSDV_REC {
  double d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// ------------------------------------------------------------ module state
extern Table<DCPOLE_REC> P1;   // records 1..count are poles
extern Table<DCPOLE_REC> P1T;  // backup copy (growth, DCPOLE_BACKUP)
extern Table<DSDV_REC> DSDV;   // same capacity as P1
extern DCPOLE_REC DCLINK_WORK; // the staged work record
// The pole being solved (0 none); DCLINK_ID_TEXT(-1) names it.
extern std::int32_t DCPOLE_CURRENT;

int DCPOLE_COUNT();
int DCPOLE_CAPACITY();

// ------------------------------------------------------------ table storage
// Statuses 0, 9000 (allocation failed), 9001 (release failed).
// Allocates P1 and DSDV with n default records each; the count is kept
// (cut to n when n is smaller).
void DCPOLE_TABLE_ALLOC(int n, int& status);
// Raises the capacity by 2, keeping every record.
void DCPOLE_TABLE_GROW(int& capacity, int& status);
void DCPOLE_BACKUP(int& status);
// Puts back the table saved by DCPOLE_BACKUP (count, capacity and records).
void DCPOLE_RESTORE(int& status);
void DCPOLE_FREE(int& status);

// ------------------------------------------------------------ commit and edit
// Appends DCLINK_WORK as the last pole; the table grows as it fills.
void HVDC_LINK_APPEND(int& status);
// Replaces pole k by DCLINK_WORK; an index outside 1..count is ignored.
void DCPOLE_STORE_AT(int k);
// Converts DCLINK_WORK from entered to stored form (system MVA base, kV base
// VBASER, degrees to radians, taps to internal form).
void HVDC_LINK_TO_PER_UNIT();
// Checks and corrects DCLINK_WORK; statuses 0, 1500, 1501, 1502 (the last
// failing check wins). skip_duplicates 0 also warns for a pole that exists.
void HVDC_LINK_CHECK(int skip_duplicates, int& status);
// Checks every pole and keeps (in order) those that pass.
void HVDC_CHECK_ALL_LINKS();
// Keeps (in order) the poles whose rectifier bus exists.
void HVDC_DATA_CHECK();
// Every pole whose rectifier bus (otherwise inverter bus) is old_bus takes new_bus there.
void DCPOLE_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus);
// When both buses exist and differ: every pole whose rectifier bus
// (otherwise inverter bus) is the removed bus takes the kept bus.
void DCPOLE_RECONNECT_BUS(const EXTNUM& kept, const EXTNUM& removed);
// When both buses exist and differ: the poles listed (indices, up to the
// first 0; indices outside 1..count are skipped) move from old_bus to new_bus.
void HVDC_LIST_AT_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus, const std::vector<int>& poles);

// ------------------------------------------------------------ lookups
// k when pole k runs from a to b with that identifier, -k when it runs from
// b to a, 0 when none or when either bus is not in the bus table.
int DCPOLE_FIND_BY_BUSES(const EXTNUM& a, const EXTNUM& b, const FText<2>& pole);
int DCPOLE_FIND_AT_BUS_CIRCUIT(const EXTNUM& bus, const FText<2>& pole);
int DCPOLE_FIND_BY_CIRCUIT(const FText<2>& pole);
int DCPOLE_FIND_BY_RECBUS(const EXTNUM& bus);
int DCPOLE_FIND_BY_INVBUS(const EXTNUM& bus);
// Rectifier bus, inverter bus and identifier of pole k (1..count); nothing
// is written for another k.
void DCPOLE_GET_BUSES_CIRCUIT(int k, EXTNUM& rec, EXTNUM& inv, FText<2>& pole);
bool DCPOLE_IS_POWER_CONTROL(int k);
double DCPOLE_SCHED_DC_KV(int k);

// ------------------------------------------------------------ texts and totals
// 22 characters: rectifier bus (9), '-', inverter bus (9), '#', identifier.
// k > 0 pole k, 0 the work record, -1 the pole being solved; any other k
// (or a pole that does not exist) gives blanks.
FText<22> DCLINK_ID_TEXT(int k);
// One quantity of a pole for the one-line diagram, " Invalid" when the pole
// or the code (1..11) is unknown.
FText<20> DCPOLE_QUANTITY_TEXT(const EXTNUM& rec, const EXTNUM& inv, const FText<2>& pole_text, int code);
// Adds the loss (MW) and converter reactive power (Mvar) of the poles whose
// rectifier lies in the area.
void HVDC_AREA_TOTALS(int area, double& p_mw, double& q_mvar);

// ------------------------------------------------------------ solution
// Ideal no-load voltage factor per bridge, 3 sqrt(2) / pi.
inline constexpr double DCLINK_K_BRIDGE = 1.3504744742355703;
// Below this DC voltage (pu) the current order is scaled down.
inline constexpr double HVDC_VDCOL_VOLTAGE = 0.8;
// Step of the forward differences of DSDV, pu of voltage.
inline constexpr double DCLINK_DIFF_STEP = 1e-7;
// Ideal no-load voltage (pu) at or below which a pole is not solved.
inline constexpr double DCLINK_LOW_VDO = 0.2;

// Solves every pole at the present AC voltages (source 0: bus table, 1: the
// simulation network voltages), stores the operating point in P1, clears and
// refills the scheduled injections of every terminal bus with the powers
// drawn, and fills DSDV by one-sided differences (each terminal voltage
// raised by DCLINK_DIFF_STEP in turn; capacitor-commutated poles too, their
// equations being solved to rounding level). A pole with NCONV 0, a control
// mode outside 1..4, a voltage-less or out-of-service terminal, a terminal bus
// that does not exist, or an ideal no-load voltage of 0.2 pu or less
// contributes nothing and has zero DSDV.
// Status 0, or DCLINK_SOLVE_FAILED when some capacitor-commutated pole could
// not be solved at the present voltages (that pole is blocked and named in a
// warning; a pole solved there but not at a raised voltage keeps zero DSDV).
// Drops the memory of the buses the last DC solution fed (the solution takes
// their powers off when a pole leaves them); the pole table of a new case
// starts without it.
void HVDC_FORGET_FED_BUSES();
void HVDC_DC_NETWORK_SOLVE(int source, int& status);
void HVDC_DC_NETWORK_SOLVE(int source);
// Whether the last solution blocked pole k: the pole was solved (it reached
// DC voltages) but carries no current although its order asks for some, the
// voltage one end held lying outside what the other end could follow.
bool HVDC_POLE_BLOCKED(int k);
// Clears the converter terms that pole k left in the scheduled injections of
// its terminal buses; called before the pole is removed.
void HVDC_POLE_INJECTIONS_CLEAR(int k);
// The magnitude of bus b in the running simulation's network vector, read by
// source 1. The simulation engine installs it; while it is not installed a
// solve from source 1 reports DCLINK_SOLVE_FAILED and changes nothing.
using DclinkVoltageFn = double (*)(int bus);
extern DclinkVoltageFn HVDC_NETWORK_VOLTAGE_ENTRY;

// The DC-link terms of the Newton Jacobian: for every pole, four 2x2 blocks
// in the voltage columns, (r,r) [0 D1; 0 D2], (r,v) [0 D3; 0 D4],
// (v,r) [0 D7; 0 D8], (v,v) [0 D5; 0 D6], through add_block(row bus, column
// bus, j11, j12, j21, j22). A pole whose bus is missing adds nothing.
using DclinkBlockFn = void (*)(int i, int j, double j11, double j12, double j21, double j22);
void HVDC_JACOBIAN_TERMS(DclinkBlockFn add_block);

// Closed-form evaluation of one conventional pole k at Vr and Vi' (the
// inverter voltage on the rectifier's base): fits the ends by MODE and
// stores the operating point and the four powers in the record. No
// injection, no DSDV. For tests and for callers that need one pole.
void HVDC_CONVENTIONAL_EVAL(int k, double vr, double vi_scaled);
// Capacitor-commutated evaluation of pole k; status 0 or DCLINK_SOLVE_FAILED
// (the pole is then blocked: zero current and powers).
void HVDC_POLE_SOLVE(int k, double vi_scaled, double vr, int& status);

// ------------------------------------------------------------ angle formulas
// arccos(2a/b - cos c), the argument held to [-1, 1].
double HVDC_ANGLE_FROM_COMMUTATION(double a, double b, double c);
// Power factor of a bridge at firing angle alpha and overlap mu (rad); its
// magnitude at least 1e-5.
double HVDC_POWER_FACTOR(double alpha, double mu);
// Overlap angle arccos(cos alpha - 2 y z / x) - alpha; limited sets the flag
// when the argument had to be held to [-1, 1] (the result is then >= 0).
double HVDC_OVERLAP_ANGLE(double x, double alpha, double y, double z, bool& limited);

}  // namespace kelvora
