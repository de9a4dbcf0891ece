/*
 * Runs the excitation limiters by mode: a caller finds the type's model, then passes it to the
 * main or the companion entry with the limiter table it belongs to. Reading and editing work on
 * the temporary record, while the simulation modes take the slot's record and hand it to the
 * model's own functions. Initialisation has to come before the equations, since it stores the
 * first state number they index by. The companion passes the output on through the exciter's
 * record. The two power helpers at the end give a model its measured quantities and their matrix
 * entries.
 */
#include "dynamics/models/stabilisers/limiter_frame.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/stabilisers/ctrl_line.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// The built types; a new limiter adds its definition here.
const UelModel* const kUelModels[] = {&UEL01_DEF, &UEL02_DEF, &UEL03_DEF};
const OelModel* const kOelModels[] = {&OEL01_DEF, &OEL02_DEF};

template <class Rec>
bool parse(const LimModel<Rec>& md, std::string_view text, Rec& r, const EXTNUM& bus) {
  // The targets refer to the record itself, so values land in it even when the read then fails;
  // both callers pass the temporary record, which keeps a slot's data out of reach of a refused
  // edit.
  std::vector<rt::Target> t;
  for (int f : md.fields) t.push_back(rt::Target::of(r.P[static_cast<std::size_t>(f)]));
  const int ios = rt::LIST_READ_FINITE(text, t);
  // With short lines accepted, an OEL02 line of three values sets Pmax, Qmax and Alfa, and Beta
  // stays at 1.6 on a fresh read or at the slot's value on an edit.
  if (ios == rt::IOSTAT_OK || (ios == rt::IOSTAT_END && md.accepts_short_line)) return true;
  DYN_STATUS = status::READ_ERROR;
  MSG_WRITE_BAD_PARAMS(ios, bus, CTRL_TAG8(md.read_tag));
  return false;
}

// The checks once a line is read: the type's first ones, the table's (each
// value in its record field), then the type's own.
template <class Rec>
void check(const LimModel<Rec>& md, Rec& r, const EXTNUM& bus) {
  if (md.check_first != nullptr) md.check_first(r, bus);
  const char* tag = md.check_tag != nullptr ? md.check_tag : md.keyword;
  // Line order and record order differ: the first OEL01 value, Itfpu, lives in P[6], so each value
  // is reached through `fields`.
  for (std::size_t i = 0; i < md.values.size(); ++i)
    CTRL_PARAM_CHECK(tag, md.values[i], bus, r.P[static_cast<std::size_t>(md.fields[i])]);
  if (md.check != nullptr) md.check(r, bus);
}

// Editing and writing share this text, and both leave it in DYN_EDIT_LINE; only writing goes on to
// the output.
template <class Rec>
void format(const LimModel<Rec>& md, CtrlTable<Rec>& table, int mode, int slot, int& arg) {
  const Rec& r = table.point_at(slot);
  std::string line;
  for (int f : md.fields) line += DYN_F15_7_FIELD(r.P[static_cast<std::size_t>(f)]) + " ";
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The slash ends a list-directed read, so the line can be read back as complete.
  line += " /";
  DYN_SET_LINE(DYN_EDIT_LINE, line);
  const int n = static_cast<int>(md.values.size());
  DYN_EDIT_NF0 = n;
  arg = 0;
  if (mode == DYN_MODE_EDIT_FORMAT) {
    // Columns count from 1 and the table from 0: nine values use columns 1 to 9, and "void" goes
    // into TITL0[10].
    for (int k = 1; k <= n; ++k) CTRL_PARAM_COLUMN(k, md.values[static_cast<std::size_t>(k - 1)]);
    TITL0[static_cast<std::size_t>(n + 1)] = "void";
    return;
  }
  if (DYN_WRITE_DATA_LINE(line) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
}

template <class Rec>
void main_routine(CtrlTable<Rec>& table, const LimModel<Rec>& md, int mode, int slot_or_type, int& arg) {
  const auto parse_with = [&md](std::string_view text, Rec& r, const EXTNUM& bus) { return parse(md, text, r, bus); };
  // The machines' rule on each value in its record field.
  const auto usable = [&md](const Rec& r, const EXTNUM& bus, int unit) {
    // Values go one at a time because their record fields need not be adjacent; the first refusal
    // ends the loop.
    const char* tag = md.check_tag != nullptr ? md.check_tag : md.keyword;
    for (std::size_t i = 0; i < md.values.size(); ++i)
      if (!CTRL_PARAMS_USABLE(tag, md.values.subspan(i, 1), bus, unit, &r.P[static_cast<std::size_t>(md.fields[i])]))
        return false;
    return true;
  };
  const auto check_with = [&md](Rec& r, const EXTNUM& bus) { check(md, r, bus); };
  switch (mode) {
    case DYN_MODE_READ:
      CTRL_READ_RECORD(
          table, slot_or_type, md.nstates, md.read_tag, arg,
          [&md](Rec& r) {
            for (std::size_t i = 0; i < md.values.size(); ++i)
              r.P[static_cast<std::size_t>(md.fields[i])] = md.values[i].def;
            // Runs after the table's defaults so that it can replace them, as OEL02 does with its
            // zero Pmax and Qmax.
            if (md.defaults != nullptr) md.defaults(r);
          },
          parse_with, usable, check_with);
      return;
    case DYN_MODE_EDIT_PARSE: CTRL_EDIT_RECORD(table, slot_or_type, parse_with, usable, check_with); return;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: format(md, table, mode, slot_or_type, arg); return;
    default: break;
  }
  // Reading takes a type number in this argument; from here on it is a slot.
  const int slot = slot_or_type;
  Rec& r = table.point_at(slot);
  switch (mode) {
    case DYN_MODE_JACOBIAN: md.rows(slot, r); return;
    case DYN_MODE_INIT:
      // The states are numbered in sequence: with arg at 41 and three states, this limiter gets 41
      // to 43 and arg leaves as 44. FirstState must be set before `init`, which writes its
      // starting values there.
      r.FirstState = arg;
      md.init(slot, r);
      arg += md.nstates;
      return;
    case DYN_MODE_RESIDUAL: md.residual(slot, r); return;
    case DYN_MODE_LIMITS:
      if (md.logic != nullptr) md.logic(slot, r);
      return;
    case DYN_MODE_PLOT_TITLE: DYN_NAMES_PLOT_TITLE(md.plot_names, arg); return;
    case DYN_MODE_PLOT_VALUE: {
      const int m = static_cast<int>(md.plot_names.size());
      // A curve number out of range or a machine out of service plots as 0 without calling the
      // model.
      TREND_PUT_VALUE(arg >= 1 && arg <= m && IS_TRUE(MAQ[slot].InService) ? md.plot_value(slot, r, arg) : 0.0);
      return;
    }
    case DYN_MODE_PLOT_LIST: arg = DYN_NAMES_PLOT_LIST(md.keyword, md.plot_names); return;
    default: return;
  }
}

// The member pointer picks Vuel or Voel, so one body serves both kinds of limiter.
template <class Rec>
void companion(CtrlTable<Rec>& table, const LimModel<Rec>& md, double REGT_REC::*out, int mode, int slot,
               double& value) {
  Rec& r = table.point_at(slot);
  if (mode == DYN_MODE_COMPANION) {
    md.output_entries(slot, r, value);
  } else if (mode == 7) {
    // The exciter record being worked on takes precedence; the slot's own is used when none is
    // current.
    REGT_REC& e = REGT.cur != nullptr ? *REGT.cur : REGT.at(slot);
    e.*out = md.output(slot, r);
  }
}

template <class Model, std::size_t N>
const Model* find(const Model* const (&models)[N], int type) {
  for (const Model* md : models)
    if (md->type == type) return md;
  // An unknown type gives nullptr, which callers must test before using the model.
  return nullptr;
}

}  // namespace

const UelModel* UEL_MODEL_OF(int type) { return find(kUelModels, type); }
const OelModel* OEL_MODEL_OF(int type) { return find(kOelModels, type); }

void UEL_MODEL_MAIN(const UelModel& md, int mode, int slot_or_type, int& arg) {
  main_routine(UEL, md, mode, slot_or_type, arg);
}
void UEL_MODEL_COMPANION(const UelModel& md, int mode, int slot, double& value) {
  companion(UEL, md, &REGT_REC::Vuel, mode, slot, value);
}
void OEL_MODEL_MAIN(const OelModel& md, int mode, int slot_or_type, int& arg) {
  main_routine(OEL, md, mode, slot_or_type, arg);
}
void OEL_MODEL_COMPANION(const OelModel& md, int mode, int slot, double& value) {
  companion(OEL, md, &REGT_REC::Voel, mode, slot, value);
}

LimPq LIM_MACHINE_PQ(int slot) {
  LimPq r;
  const MAQ_REC& m = MAQ[slot];
  // Without positions for the angle, the currents and the bus, the powers and all their
  // derivatives stay zero.
  if (m.AnglePos <= 0 || m.CurrentPos <= 0 || m.BusIndex <= 0) return r;
  const double d = TDS_YN()[m.AnglePos], id = TDS_YN()[m.CurrentPos], iq = TDS_YN()[m.CurrentPos + 1];
  const double vr = TDS_VN()[2 * m.BusIndex - 1], vi = TDS_VN()[2 * m.BusIndex];
  const double c = std::cos(d), s = std::sin(d);
  // Turns the network voltage into the rotor's axes. At d = 0 with vr = 1, vi = 0, id = 0.8 and iq
  // = 0.3, vd is 1 and vq is 0, giving p = 0.8 and q = -0.3.
  const double vd = vr * c + vi * s, vq = vi * c - vr * s;
  // P = vd id + vq iq, Q = vq id - vd iq; d(vd)/d(delta) = vq, d(vq)/d(delta) = -vd.
  r.p = vd * id + vq * iq;
  r.q = vq * id - vd * iq;
  r.p_ang = vq * id - vd * iq;
  r.p_id = vd;
  r.p_iq = vq;
  r.p_vr = id * c - iq * s;
  r.p_vi = id * s + iq * c;
  r.q_ang = -vd * id - vq * iq;
  r.q_id = vq;
  r.q_iq = -vd;
  r.q_vr = -id * s - iq * c;
  r.q_vi = id * c - iq * s;
  return r;
}

// Applies the chain rule to the derivatives in `pq`, which must come from the same state and
// voltages. The row stays open, so the caller adds its other entries and ends it.
void LIM_PQV_ENTRIES(int slot, const LimPq& pq, double kp, double kq, double kv) {
  const MAQ_REC& m = MAQ[slot];
  const int row = TDS_JAC_CURRENT_ROW();
  TDS_JAC_PUT(m.AnglePos, 0, kp * pq.p_ang + kq * pq.q_ang);
  TDS_JAC_PUT(m.CurrentPos, 0, kp * pq.p_id + kq * pq.q_id);
  TDS_JAC_PUT(m.CurrentPos + 1, 0, kp * pq.p_iq + kq * pq.q_iq);
  const int k = m.BusIndex;
  const double vr = TDS_VN()[2 * k - 1], vi = TDS_VN()[2 * k];
  // The floor keeps the division finite at zero voltage, where the kv part then becomes 0. For vr
  // = 0.6 and vi = 0.8, v is 1 and the kv parts are 0.6 kv and 0.8 kv.
  const double v = std::max(std::hypot(vr, vi), 1e-5);
  TDS_JAC_ADD_B(kp * pq.p_vr + kq * pq.q_vr + kv * vr / v, row, 2 * k - 1);
  TDS_JAC_ADD_B(kp * pq.p_vi + kq * pq.q_vi + kv * vi / v, row, 2 * k);
}

}  // namespace kelvora
