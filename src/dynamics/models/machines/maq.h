#pragma once
// The synchronous machine table: one record per machine model instance
// (SM01..SM05) with its parameters on the system base, its units and its
// positions in the simulation vector, the temporary record every data-line
// read fills, the current-machine pointer through which all machine code
// works, and the work values a running machine hands its controllers.
//
// Reactances and Ra are stored as (X + Xt) x Scale with Scale = SBASE /
// (MvaBase x NUnits): the step-up reactance is folded into every machine
// reactance and the whole carried on the system base; TwoH = 2H / Scale and
// D = D / Scale. Xt stays in machine per unit.

#include <cstdint>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int MACH_CAPACITY = 1500;
inline constexpr double MACH_OMEGA0 = 376.9911184308;  // rad/s per unit speed, 60 Hz
inline constexpr double MACH_HALF_PI = 1.570796326795;

struct MAQ_REC {
  double Xd = 0.0, Xld = 0.0, Xlld = 0.0, Xq = 0.0, Xlq = 0.0, Xllq = 0.0, Ra = 0.0;
  double Scale = 0.0;  // the line's Base(MVA) while a line is read; SBASE/(MvaBase x NUnits) after
  double Xl = 0.0, Xt = 0.0;
  double Tld = 0.0, Tlld = 0.0, Tllq = 0.0;
  double TwoH = 0.0, D = 0.0, Tlq = 0.0;
  double SatA = 0.0, SatB = 0.0;
  // Model constants (meaning by model type, see the models).
  double KdPlus1 = 0.0, Kd = 0.0, Cd = 0.0, XldMinusXl = 0.0, XqDiff = 0.0, Kd1 = 0.0, Kd2 = 0.0;
  double Kq1 = 0.0, Kq2 = 0.0, KqPlus1 = 0.0, Kq = 0.0, Cq = 0.0, XqlRatio = 0.0;
  double Efd = 0.0, Pm = 0.0, Pe = 0.0, Pacc = 0.0, Ifd = 0.0, OmibWork = 0.0, DeltaRef = 0.0;
  double PShare = 1.0, QShare = 1.0;
  // Part of its counted share the machine keeps when an infinite bus shares
  // its bus (set by the balance at the start of a run, 1 otherwise).
  double BusShareP = 1.0, BusShareQ = 1.0;
  double MvaBase = 0.0;
  double S10 = 0.0, S12 = 0.0;
  // The transducer data of the machine line as read, written back when no
  // transducer table answers for the slot.
  double LineRc = 0.0, LineXc = 0.0, LineTr = 0.0;
  EXTNUM Bus, CtrlBus;
  std::int32_t SmType = 0, FirstState = 0, NStates = 0, BusIndex = 0, Island = 0, NUnits = 1;
  std::int32_t AnglePos = 0, CurrentPos = 0, GovType = 0, AvrType = 0, UnitGroup = 0, UnitsOn = 0;
  std::int32_t SatKind = 0, TrndStart = 0, AvrStart = 0, PssStart = 0, GovStart = 0, IdPos = 0;
  std::int32_t UelStart = 0, OelStart = 0, DinIndex = 0;
  LOGICAL InService = L_TRUE;
};

extern Table<MAQ_REC> MAQ;  // fixed capacity MACH_CAPACITY, slots 1..count without gaps
extern MAQ_REC MAQ_TEMP;
// The current machine: MAQ_TEMP or MAQ(slot).
extern MAQ_REC* MACH_CUR;
MAQ_REC& MACH_CURRENT();
void MACH_POINT_AT_SLOT(int slot);
void MACH_POINT_AT_TEMP();

// Work values of the machine being run, read by its controllers and by the
// chain-rule routines.
struct MACH_WORK_REC {
  double WorkDelta = 0.0;
  double WorkLoadAngle = 0.0;
  double WorkId = 0.0, WorkIq = 0.0;
  double WorkVd = 0.0, WorkVq = 0.0;
  std::int32_t WorkFirstState = 0;
  std::int32_t WorkCurrentPos = 0;
  double WorkPower = 0.0;
};
extern MACH_WORK_REC MACH_WORK;

// ---------------------------------------------------------------- controllers
// The controller tables (transducer, exciter, stabiliser, limiters, governor)
// run parallel to the machine table, slot by slot. They install their slot
// operations here; a kind that installed nothing has no instances: its slots
// count no states and a type on a machine line is refused by name.
enum MachCtrlKind { MACH_CTRL_TRANSD, MACH_CTRL_AVR, MACH_CTRL_PSS, MACH_CTRL_UEL, MACH_CTRL_OEL, MACH_CTRL_REGV,
                    MACH_CTRL_KINDS };
struct MachCtrlOps {
  int (*state_count)(int slot) = nullptr;
  void (*restore_or_clear)(int flag, int slot) = nullptr;
  void (*slot_to_temp)(int slot) = nullptr;
  void (*slot_from_temp)(int slot, const EXTNUM& bus) = nullptr;
  void (*shift_down)(int slot, int count) = nullptr;
  // Main routine (mode, slot or type in mode 1, arg) and companion (mode, slot, value).
  void (*run)(int mode, int slot_or_type, int& arg) = nullptr;
  void (*equations)(int mode, int slot, double& value) = nullptr;
  // Governor only: switch on/off, and whether it is not blocked.
  void (*set_active)(int slot, LOGICAL value) = nullptr;
  LOGICAL (*is_enabled)(int slot) = nullptr;
  // Type code of the slot's record (0 none).
  int (*slot_type)(int slot) = nullptr;
  // Transducer only: the bus it measures (slot 0: its temporary record), and
  // its parameters for the machine line.
  void (*set_ctrl_bus)(int slot, const EXTNUM& bus) = nullptr;
  void (*get_params)(int slot, EXTNUM& bus, double& rc, double& xc, double& tr) = nullptr;
};
void MACH_CTRL_INSTALL(MachCtrlKind kind, const MachCtrlOps& ops);
const MachCtrlOps& MACH_CTRL(MachCtrlKind kind);
int MACH_CTRL_STATE_COUNT(MachCtrlKind kind, int slot);
int MACH_CTRL_SLOT_TYPE(MachCtrlKind kind, int slot);

// What the machine line of a detailed machine gives its controllers, staged
// while the machine and its controllers are read: the controller readers and
// SGEN_REGISTER take them from here. A copy of a registered machine sets the
// three types to -1: the controllers store whatever their temporary records
// took from the source.
struct MACH_LINE1_REC {
  int PssType = 0, UelType = 0, OelType = 0;
  EXTNUM CtrlBus;
  double Rc = 0.0, Xc = 0.0, Tr = 0.0;
};
extern MACH_LINE1_REC MACH_LINE1;
// Runs the governor of a slot in a mode (mode 1: the type reads its lines).
// Without a governor family installed, mode 1 refuses the type with the
// family's not-available message and status 6000.
void REGV_MODEL_RUN(int mode, int slot_or_type, int& arg);
// The exciter dispatchers, in the same way (the exciter reads, in mode 1, the
// lines of its transducer, stabiliser and limiters).
void AVR_MODEL_RUN(int mode, int slot_or_type, int& arg);
void AVR_MODEL_EQUATIONS(int mode, int slot, double& value);
void REGV_MODEL_EQUATIONS(int mode, int slot, double& value);
LOGICAL REGV_IS_ENABLED(int slot);
void REGV_SET_ACTIVE(int slot, LOGICAL value);

// ---------------------------------------------------------------- island frame
// Speed (pu) and reference angle (rad) of an electrical island. Until the
// centre-of-inertia sampling installs its own, every island runs in the
// synchronous frame: speed 1, angle 0.
struct MachIslandOps {
  double (*speed)(int island) = nullptr;
  double (*angle)(int island) = nullptr;
};
void MACH_ISLAND_INSTALL(const MachIslandOps& ops);
double ISLAND_GET_SPEED(int island);
double ISLAND_GET_ANGLE(int island);

// ---------------------------------------------------------------- registration
void SGEN_REGISTER();
void SGEN_REPLICATE_TO_UNITS();
void MACH_SLOT_TO_TEMP(int slot);
void MACH_TEMP_TO_SLOT(int slot, const EXTNUM& bus, const EXTNUM& ctrl_bus);
void MACH_COPY_SLOT(int from, int to, const EXTNUM& bus, const EXTNUM& ctrl_bus);
void MACH_DUPLICATE_SLOT(int slot, const EXTNUM& bus, const EXTNUM& ctrl_bus);
void MACH_MOVE_TO_BUS(int slot, const EXTNUM& bus, const EXTNUM& regulated);
void MACH_SET_COUNT(int n);
int MACH_COUNT();
void MACH_SET_ISLANDS();

void MACH_INIT_UNITS(int bus_index, int& units, LOGICAL& in_service);
void MACH_SET_UNITS(int bus_index, LOGICAL& in_service, int removed, bool recount);
void MACH_SET_STATE_POSITIONS(int slot);
int MACH_STATE_TOTAL(int slot);
void MACH_STATE_OWNER(int slot, int p, int& part, int& offset);
void MACH_SHARES_ADD(double& p, double& q, int slot);
void MACH_SHARES_DIVIDE(double p, double q, int slot);
// The shares the machine counts from its bus's units in service, as its
// initialisation does, without touching the record (false: no bus).
bool MACH_SHARES_COUNTED(int slot, double& p, double& q);
// The shares counted afresh from the bus's units in service, with the part
// kept at the bus's balance reset to the whole.
void MACH_SHARES_RECOUNT(int slot);
// The part of its counted shares the machine keeps at initialisation.
void MACH_SHARES_SET_BUS_PART(double p, double q, int slot);

void MACH_SET_STATUS(int slot, LOGICAL value);
void MACH_SET_ALL_STATUS(LOGICAL value);
void MACH_LOCATION_TEXT(int slot, std::string& text);
void MACH_WARN_GOV_DEACTIVATED(const EXTNUM& bus, std::string_view tag);

double MACH_EFD(int slot);
double MACH_IFD(int slot);
int MACH_UNITS(int slot);
int MACH_UNIT_GROUP(int slot);
EXTNUM MACH_BUS_NUMBER(int slot);
double MACH_MVA_BASE(int slot);
double MACH_SOURCE_X(int slot);
double MACH_XLD_MACHINE_BASE(int slot);
int MACH_FIND_BY_BUS_ID(const EXTNUM& bus, int id);

// Whole-table operations of the registry (clear, and the copy an
// all-or-nothing read puts back).
void MAQ_TABLE_CLEAR();
void MAQ_TABLE_SAVE();
void MAQ_TABLE_RESTORE();
void MAQ_TABLE_DROP_SAVED();

}  // namespace kelvora
