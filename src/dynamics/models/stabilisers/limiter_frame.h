#pragma once
// What the excitation limiters share: the data line (reals, each read into
// its record field), reading, checking, formatting and writing it, the plot
// modes, the companion that hands the output to the exciter as Vuel or Voel,
// and the machine quantities they measure with their Jacobian entries. A
// limiter type is its parameter table and equations.

#include <span>

#include "core/extnum.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/ctrl_param.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/machines/maq.h"

namespace kelvora {

template <class Rec>
struct LimModel {
  int type;
  const char* keyword;   // "UEL01": plot keyword, and tag of the checks
  const char* read_tag;  // tag of the read-error messages
  int nstates;
  // The data line in its order: editor titles, defaults, the checks of
  // single values.
  std::span<const CtrlParam> values;
  std::span<const int> fields;  // the record field P(n) of each value
  // A line that runs out of values without "/" is taken (the later fields
  // keep their defaults) instead of refused.
  bool accepts_short_line = false;
  // Starting values beyond the table's defaults (from the machine), nullptr
  // for none.
  void (*defaults)(Rec& r) = nullptr;
  // Checks that come before the table's (lead-lag pairs), nullptr for none.
  void (*check_first)(Rec& r, const EXTNUM& bus) = nullptr;
  // The checks after the table's, and the derived values; nullptr for none.
  void (*check)(Rec& r, const EXTNUM& bus) = nullptr;
  void (*init)(int slot, Rec& r) = nullptr;
  void (*rows)(int slot, Rec& r) = nullptr;
  void (*residual)(int slot, Rec& r) = nullptr;
  void (*logic)(int slot, Rec& r) = nullptr;  // mode 5; nullptr: none
  // Companion: entries of the output in the open row (each times value), and
  // the output handed to the exciter.
  void (*output_entries)(int slot, Rec& r, double value) = nullptr;
  double (*output)(int slot, const Rec& r) = nullptr;
  std::span<const char* const> plot_names;
  double (*plot_value)(int slot, const Rec& r, int k) = nullptr;
  // The tag of the check messages when it is not the keyword.
  const char* check_tag = nullptr;
};

using UelModel = LimModel<UEL_REC>;
using OelModel = LimModel<OEL_REC>;

const UelModel* UEL_MODEL_OF(int type);
const OelModel* OEL_MODEL_OF(int type);
void UEL_MODEL_MAIN(const UelModel& md, int mode, int slot_or_type, int& arg);
void UEL_MODEL_COMPANION(const UelModel& md, int mode, int slot, double& value);
void OEL_MODEL_MAIN(const OelModel& md, int mode, int slot_or_type, int& arg);
void OEL_MODEL_COMPANION(const OelModel& md, int mode, int slot, double& value);

// The machine's active and reactive power at its terminal, system per unit,
// with their partial derivatives (rotor angle, current components, bus
// voltage parts).
struct LimPq {
  double p = 0.0, q = 0.0;
  double p_ang = 0.0, p_id = 0.0, p_iq = 0.0, p_vr = 0.0, p_vi = 0.0;
  double q_ang = 0.0, q_id = 0.0, q_iq = 0.0, q_vr = 0.0, q_vi = 0.0;
};
LimPq LIM_MACHINE_PQ(int slot);
// kp dP + kq dQ + kv dV (V the bus voltage magnitude) in the open row.
void LIM_PQV_ENTRIES(int slot, const LimPq& pq, double kp, double kq, double kv);

extern const UelModel UEL01_DEF;
extern const UelModel UEL02_DEF;
extern const UelModel UEL03_DEF;
extern const OelModel OEL01_DEF;
extern const OelModel OEL02_DEF;

}  // namespace kelvora
