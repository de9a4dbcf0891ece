#pragma once
// The dynamic two-terminal DC link HVDC01 of the simulation: one record per
// DC pole of the power-flow case, with the DC current as its state and the
// AC currents both converters draw, and the optional rectifier and inverter
// controls that set the firing angles (records of their own tables, indexed
// like the link, whose states follow the link's five in the variable vector).
//
// Units as the pole table keeps them: DC voltages on the pole's DC base
// (the rectifier's), DC currents and powers on the system base, angles in
// radians. Powers are those drawn from the AC buses (Pi < 0 while the
// inverter delivers).

#include <cstdint>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int HVDC01_TYPE = 21;
// At most this many links are ever added (and never more than the poles).
inline constexpr int HVDC_MAX_LINKS = 21;
// Below this gamma (rad) the inverter is taken to fail commutation.
inline constexpr double HVDC_CF_GAMMA = 0.209;
// How long (s) a commutation failure blocks the inverter's power.
inline constexpr double HVDC_CF_DURATION = 0.01667;

struct HVDC_REC {
  double alfa_r = 0.0;  // rectifier firing angle; 0 while blocked
  double alfa_i = 0.0;  // inverter firing angle
  double kr = 0.0;      // rectifier voltage factor tap_r k, k = n 3 sqrt(2) / pi
  double ki = 0.0;      // inverter voltage factor tap_i k
  double gama = 0.0;    // inverter extinction angle
  double Id = 0.0;      // DC current as last evaluated
  double Io = 0.0;      // current order
  double MVA = 0.0;     // converter MVA base of the pole
  double Pr = 0.0, Pi = 0.0, Qr = 0.0, Qi = 0.0;
  double Rl = 0.0, Rg = 0.0;      // line and ground resistance
  double Rc_r = 0.0, Rc_i = 0.0;  // equivalent commutation resistances
  double tap_r = 0.0, tapmin_r = 0.0, tapmax_r = 0.0;
  double tap_i = 0.0, tapmin_i = 0.0, tapmax_i = 0.0;
  double VB_r = 0.0;       // rectifier base voltage, kV
  double rho = 1.0;        // inverter base voltage / rectifier base voltage
  double vdc_ratio = 1.0;  // DC voltage base / VB_r
  double vdc_base = 0.0;   // DC voltage base, kV (data line)
  double Icb = 0.0;        // converter current base n MVA / VB_r
  double Vdr = 0.0, Vdi = 0.0;
  double Vd0_r = 0.0, Vd0_i = 0.0;
  double X_r = 0.0, X_i = 0.0;  // commutating reactances
  double H = 0.0;               // line inductance, henry (data line)
  double ohm = 0.0;             // line resistance, ohm (data line)
  double t_cf = 0.0;            // time since the commutation failure began
  double V_r = 0.0;             // rectifier AC voltage magnitude as last evaluated
  double rhoV_i = 0.0;          // rho times the inverter AC voltage magnitude
  std::int32_t type = HVDC01_TYPE;
  std::int32_t first = 0;    // position of Id in YN
  std::int32_t nstates = 5;  // the link's own
  EXTNUM rec_bus;
  std::int32_t rec_index = 0;
  EXTNUM inv_bus;
  std::int32_t inv_index = 0;
  FText<2> circuit = "1 ";
  std::int32_t n = 0;         // bridges
  std::int32_t rec_pair = 0;  // first + 1
  std::int32_t inv_pair = 0;  // first + 3
  std::int32_t pole = 0;      // matching pole record, 0 none
  std::int32_t rect_type = 0, inv_type = 0;  // control types, 0 none
  std::int32_t din = 0;
  LOGICAL cf = L_FALSE;       // commutation failure under way
  LOGICAL blocked = L_FALSE;  // pole blocked by an event
};

// Converter control record (rectifier or inverter): 54 parameter and working
// values p[1..54] whose roles depend on family and type.
inline constexpr int CONV_CTRL_VALUES = 54;
struct CONV_CTRL_REC {
  double p[CONV_CTRL_VALUES + 1] = {};
  std::int32_t type = 0;  // 0 none, 1 or 2
  std::int32_t first = 0;
  std::int32_t nstates = 0;
  LOGICAL flags[3] = {L_FALSE, L_FALSE, L_FALSE};
};

extern Table<HVDC_REC> HVDC;
extern HVDC_REC HVDC_STAGED;
// The link the present request works on (the staged record while a line is
// parsed); the controls read and write the link through it.
extern HVDC_REC* HVDC_CUR;
extern Table<CONV_CTRL_REC> RETCTRL, INVCTRL;
extern CONV_CTRL_REC RETCTRL_STAGED, INVCTRL_STAGED;
extern CONV_CTRL_REC* RETCTRL_CURRENT;
extern CONV_CTRL_REC* INVCTRL_CURRENT;

// ------------------------------------------------------------ the model
// Modes: 1 read, -2 re-parse the edited line, -1 format for the editor,
// -3 write, 3 initialise (arg: next free position), 2 Jacobian rows,
// 4 residuals (arg raised to 1 when a commutation failure begins), 5 discrete
// step, 8/9/18 plot variables.
void DCLINK01_MODEL(int mode, int i, int& arg, int entry);

// ------------------------------------------------------------ the table
// Releases and reallocates the link and control tables with the number of
// DC poles as capacity; status 0, 9000 or 9001.
void HVDC_TABLE_ALLOC(int& status);
void HVDC_TABLE_FREE(int& status);
int HVDC_DYN_COUNT();
void HVDC_SET_COUNT(int n);
// The first link whose buses and circuit are those of pole k, in either
// orientation; 0 when none.
int HVDC_FIND_BY_ID(int k);
// Links *HVDC_CUR to the pole with its buses and circuit in this orientation
// and copies the pole's data; false when there is none.
bool HVDC_LINK_TO_POLE();
void HVDC_COPY_POLE_DATA(int k);
// First variables of the link i and of its controls (their records' first).
void HVDC_SET_FIRST_VARIABLES(int i);
// For a variable offset q of link i (1 = Id): part 1 the link, 2 the
// rectifier control, 3 the inverter control, with the offset in the part;
// (0, 0) beyond.
void HVDC_VARIABLE_OWNER(int i, int q, int& part, int& offset);
EXTNUM HVDC_GET_RECT_BUS(int i);
EXTNUM HVDC_GET_INV_BUS(int i);
void HVDC_LINK_LABEL(int i, std::string& text);
void HVDC_SET_ALL_FLAGS(LOGICAL value);
void HVDC_BLOCK(int i);
void HVDC_CURRENT_ORDER_STEP(int i, double percent);
// True when a link is attached to pole k (its power then comes from the model).
bool HVDC_POLE_HAS_MODEL(int k);
double HVDC_GET_PR(int i);
double HVDC_GET_PI(int i);
double HVDC_GET_QR(int i);
double HVDC_GET_QI(int i);
double HVDC_GET_VDR(int i);
double HVDC_GET_VDI(int i);
double HVDC_GET_ID(int i);
LOGICAL HVDC_GET_BLOCKED(int i);

// Converter formulas of the link and its controls.
double HVDC_DC_VOLTAGE(double a, double b, double c, double d);  // a cos b - c d
double HVDC_EXTINCTION_ANGLE(double a, double b, double c);      // arccos(2a/b - cos(pi - c))
double HVDC_ANGLE_FROM_VOLTAGE(double a, double b, double c, double d);  // arccos(2a/(bc) - 1 + d/b)

// Family table hooks of the registry.
void HVDC_TABLE_CLEAR();
void HVDC_TABLE_SAVE();
void HVDC_TABLE_RESTORE();
void HVDC_TABLE_DROP_SAVED();
void HVDC_DIN_REMOVED(int entry);

// ------------------------------------------------------------ the controls
void CONV_CTRL_FREE(int& status);
void CONV_CTRL_ALLOC(int& status);
int RETCTRL_STATE_COUNT(int i);
int INVCTRL_STATE_COUNT(int i);
void RETCTRL_COMMIT(int type, int i);
void INVCTRL_COMMIT(int type, int i);
// Protocol requests on the control of link i (in mode 1 i is the type read
// from the link's line). count: running state count (1, -2), line kinds
// (-1, -3), next free position (3) or plot variable (8, 9, 18); value: the
// read verdict (1: 0 accepted, -1 no such type) or the row's derivative with
// respect to the firing angle (6).
void HVDC_REC_CTRL_RUN(int mode, int i, int& count, double& value);
void HVDC_INV_CTRL_RUN(int mode, int i, int& count, double& value);
// Mode 6 puts the firing angle's derivatives into the caller's row; mode 7
// writes the firing angle into the link.
inline constexpr int HVDC_CTRL_MODE_ENTRIES = 6;
inline constexpr int HVDC_CTRL_MODE_ANGLE = 7;

void RECT_CTRL1_MODEL(int mode, int i, int& count, double& value);
void RECT_CTRL2_MODEL(int mode, int i, int& count, double& value);
void INV01_MODEL(int mode, int i, int& count, double& value);
void INV02_MODEL(int mode, int i, int& count, double& value);

}  // namespace kelvora
