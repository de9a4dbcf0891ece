#pragma once
// The one-machine equivalents of a time-domain run and the electrical islands
// they live in.
//
// Every accepted step is one sample; every series keeps up to
// OMIB_SERIES_LENGTH samples, sample s of every series belonging to the same
// step (OMIB_SAMPLE = s). An island's centre of inertia gives its machines
// their reference speed; the equivalents reduce a machine, a generation group
// or an island's critical group to a two-group swing against the rest of its
// island. Everything here runs on the simulation's own thread, one case at a
// time, without locks.
//
// Record indices: 1..MACH_COUNT() the machines by slot, MACH_COUNT() + g
// (g = 1..6) the generation groups, MACH_COUNT() + 6 + j island j's critical
// group.

#include <array>
#include <cstdint>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

inline constexpr int OMIB_SERIES_LENGTH = 3000;
inline constexpr int OMIB_WRAP_KEEP = 100;  // samples kept when the series wrap
inline constexpr int OMIB_GROUPS = 6;
// The margin words before a margin is found, and after a run-away without a
// sign change of the accelerating power.
inline constexpr double OMIB_MARGIN_NONE = 1000.0;
inline constexpr double OMIB_MARGIN_RUNAWAY_FORWARD = -100.0;
inline constexpr double OMIB_MARGIN_RUNAWAY_BACK = -99.9;

using OmibSeries = std::array<double, OMIB_SERIES_LENGTH + 1>;  // index 1..3000

struct OMIB_REC {
  OmibSeries PE{}, PM{}, W{}, DT{}, EI{};
  double Z = 0.0, SigZ2 = 0.0;       // apparent impedance: running mean and variance
  double M = 0.0;                    // Mc Mn / (Mc + Mn)
  double Vke = 0.0, Vkef = 0.0, VkeMax = 0.0, SpeedSq = 0.0;
  double Vpe = 0.0, Vpef = 0.0;
  double EnergyIndex = 0.0;
  double MarginForward = 0.0, MarginBack = 0.0;
  double AngleMax = 0.0, AngleMin = 0.0;
  std::int32_t MaxSample = 0, MinSample = 0;  // stored as (sample - 1)
  std::int32_t ZCount = 0, Island = 0;
  LOGICAL BackSide = L_FALSE, Critical = L_FALSE;
};

struct ISLAND_REC {
  double SpeedSqMax = 0.0, EnergyIndexMin = 0.0;
  double Vke = 0.0, VkePrev = 0.0, VkeOld = 0.0;  // kinetic energy of this, the previous and the older call
  double Vpe = 0.0, EnergyMax = 0.0;
  double RefAngle = 0.0, RefAnglePrev = 0.0;  // drift of the centre-of-inertia frame (rad)
  OmibSeries PE{}, PM{};
  double Accel = 0.0, Dot = 0.0, DotF = 0.0;
  double Mt = 0.0, Mc = 0.0;
  OmibSeries COI{}, WCI{};
  std::int32_t Mode = 0;
  LOGICAL InfBus = L_FALSE, StepFlag = L_FALSE;
};

// Group accumulators (words 1..10 of a group record).
struct MGROUP_REC {
  double Pe = 0.0, Pm = 0.0, MW = 0.0, MDelta = 0.0, M = 0.0, Ei = 0.0;
  double MarginForward = 0.0, MarginBack = 0.0, Mva = 0.0;
  std::int32_t Island = 0;
};

struct MARGEM_REC {
  std::int32_t Bus = 0, Sub = 0, UnitGroup = 0, Island = 0;
  double MarginForward = 0.0, MarginBack = 0.0;
  LOGICAL BackSide = L_FALSE;
};

struct DAMP_REC {
  std::int32_t Bus = 0, Sub = 0, UnitGroup = 0, Slot = 0;
  double EnergyIndex = 0.0;
  std::array<double, 5> FREQ{}, DAMP{}, AMPL{}, PHAS{};
};

// ---- Module state ----
extern int OMIB_SAMPLE;
extern int OMIB_START_SAMPLE;
extern bool OMIB_EARLY_WINDOW;
extern bool OMIB_UNSTABLE;
extern int NMARG, NDAMP;
extern int MARGEM_COUNT, CMARGEM_COUNT, DAMP_COUNT;
extern double OMIB_EXCURSION_MIN;
extern OmibSeries TMOMIB;
extern std::array<MGROUP_REC, 8> MGROUP;  // 1..7

// Records in use. The tables grow to the machines and islands of the case at
// the first sample of a run (island records to the highest island that holds
// a machine or an infinite bus); they never shrink within a case.
int OMIB_RECORD_COUNT();
int ISLAND_RECORD_COUNT();
OMIB_REC& OMIB(int k);
ISLAND_REC& ISLAND(int j);
MARGEM_REC& MARGEM(int k);
MARGEM_REC& CMARGEM(int k);
DAMP_REC& DAMP(int k);

// Drops the previous case's records and sizes the result tables; every island
// reads speed 1 until sampled. Status 0, or 9000 when the storage cannot be
// had. The island and machine counts bound nothing: the tables follow the
// case.
void OMIB_ALLOC(int nisl, int nmach, int nmarg, int ndamp, int& status);
void OMIB_RELEASE(int& status);
// Start of every simulation run (the initialisation pass).
void OMIB_RUN_RESET();
void OMIB_SAMPLE_ADVANCE();
void OMIB_SAMPLE_RETREAT();

// Readers at the current sample; 0 (speed 1) for an index without a record.
double OMIB_GET_PE(int k);
double OMIB_GET_PM(int k);
double OMIB_GET_SPEED(int k);
double OMIB_GET_THETA(int k);
double OMIB_GET_EI(int k);
double OMIB_GET_Z(int k);
double OMIB_GET_SIGZ_SQ(int k);
double OMIB_GET_VKE(int k);
double OMIB_GET_VKEF(int k);
double OMIB_GET_VPE(int k);
double OMIB_GET_VT_OFFSET(int k);
double ISLAND_GET_COI_ANGLE(int j);
double ISLAND_GET_COI_SPEED(int j);
void ISLAND_CLEAR_INFBUS_FLAGS();
void ISLAND_SET_INFBUS_FLAG(int j);

// A machine slot that takes part in the run: in service, with its angle and
// speed among the simulation variables.
bool OMIB_MACHINE_IN_RUN(int slot);

// The island count of the engine's last island search.
int OMIB_ISLAND_COUNT();

// Centre-of-inertia speed and total inertia of every island at the current
// sample, from the machines' speeds at the current iterate (every derivative
// pass).
void ISLAND_COI_SPEED_SAMPLE();
// After an accepted step of length h: the drift angle of every island frame.
void ISLAND_UPDATE(double h);

// Per accepted step, after ISLAND_UPDATE and before the time advances:
// unstable receives whether the run has lost angular stability; real_step is
// false for the zero-length solve at an event instant.
void OMIB_STEP(bool& unstable, bool real_step);
void OMIB_PICK_MARGIN_SIDE(int k);
// Sample s of record k: a group of inertia mc (sums sw of inertia x speed and
// sd of inertia x angle, powers pe and pm, field current ei) against the rest
// of island j.
void OMIB_EQUIVALENT_FORM(int k, int j, double mc, double sw, double sd, double pe, double pm, double ei);
// Kinetic and potential energy of record k at sample s and their 1 s lags,
// after an accepted step of length h.
void OMIB_ENERGY_UPDATE(int k, int j, double h);
// Peak kinetic energy of record k before 10 s, then its decay index, the
// smallest of island j kept in the island record.
void OMIB_DECAY_WATCH(int k, int j, double t);
// acc + the share of island j's mechanical (which) or electrical power at
// sample q that falls to record k's critical group.
void OMIB_GROUP_POWER_SHARE(int k, int q, int j, bool which, double& acc);
// Grows the equivalent records to n (the first sample of a run).
void OMIB_ENSURE_RECORDS(int n);
// Refreshes the critical-group equivalents of the islands with a new energy
// maximum at this step (of every island once the run is unstable).
void ISLAND_CRITICAL_EQUIVALENT();
// After the run: every island equivalent rebuilt over the whole run from the
// critical group it was last published with.
void OMIB_ISLAND_EQUIVALENTS();

// Running mean and variance of the apparent impedance machine i sees at its
// terminal, from the changes of its voltage and current over the step.
void OMIB_Z_UPDATE(int i);

// Swing extremes and the instability margins of one record at the current
// sample.
void OMIB_TRACK_EXTREMES(int r);
void OMIB_MARGIN_FORWARD(int r, double scale);
void OMIB_MARGIN_BACKWARD(int r, double scale);

// After the time loop, whatever its end: the excursion threshold of the
// equivalents (OMIB_EXCURSION_MIN).
void OMIB_POST_RUN();
// The margin of the largest forward (back) swing of record r after the run:
// the decelerating area left beyond the peak, along a sine fitted through the
// swing, over the angle travelled; the margin word takes it times scale when
// the word is larger than it unscaled.
struct SwingPoint {
  double p = 0.0, a = 0.0;  // electrical power and angle
  int s = 0;                // sample
};
bool OMIB_SWING_POINTS(int r, bool back, SwingPoint& ext, SwingPoint& cross);
void OMIB_FIT_MARGIN_FORWARD(int r, double scale);
void OMIB_FIT_MARGIN_BACKWARD(int r, double scale);
// The tables for the assessment: the machines' and islands' smallest margins
// (MARGEM, CMARGEM, the group margins in MGROUP) and the machines selected
// for the damping check (DAMP).
void OMIB_MARGINS();
void OMIB_DAMPING_SELECT();
// The oscillation modes (0.1 to 3 Hz, the five strongest) of machine k's
// swing after the last event, into DAMP(d). Status 0 (also when the run is too
// short to fit: fewer than 6 samples or no more than 8 s after the event), the
// Prony analysis' 1, 2 or 3, or 9000.
void OMIB_PRONY_FIT(int k, int d, int& status);

// Once per accepted step of length h after OMIB_STEP: every bus's frequency
// deviation (pu), from the turn of its voltage over the step and of its
// island's frame, through a 0.05 s lag. A zero step changes nothing.
void BUS_FREQUENCY_STEP(double h);
double BUS_FREQUENCY_ESTIMATE(int b, double h);

// The plot variables of the categories of island energy functions (codes 1..4,
// element a bus) and group energy functions (codes 5..11, element a group
// 1..6): modes 8 (title), 9 (value) and 18 (list; element 0 islands, 1
// groups; code receives the count).
void ENERGY_PLOT_VARS(int mode, const EXTNUM& element, int& code);
// True when the element is valid (index: the bus, or the group's record);
// otherwise the error title (mode 8) or a value of 0 goes to the curve.
bool ENERGY_PLOT_RESOLVE(int mode, const EXTNUM& element, int code, int& index);

// Machines' plot channels 20..30 and the island frame of the machine models.
double OMIB_MACHINE_CHANNEL(int slot, int k);
// Installs the island frame and the plot channels into the machine models.
void OMIB_INSTALL();

}  // namespace kelvora
