/*
 * Runs the built exciter types through one mode-driven routine that calls each type's own
 * equations through the pointers of its ExcModel. Reading builds the record in REGT.temp, editing
 * copies a slot's record there and back, and the simulation modes work on the slot's record
 * itself. A record keeps its parameters twice: Entered, which is shown and written, and P, which
 * is reset from Entered at each start so that a type may change it. Initialisation must come
 * before the residual and Jacobian modes because it sets FirstState. In those three modes the
 * transducer runs before the type's equations, and the stabiliser and limiters run after them.
 */
#include "dynamics/models/exciters/exciter_frame.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// The built types by code; a new type adds its definition here.
const ExcModel* const kModels[] = {
    &AVR01_DEF,
    &AVR02_DEF,
    &AVR03_DEF,
    &AVR04_DEF,
    &AVR05_DEF,
    &AVR06_DEF,
    &AVR07_DEF,
    &AVR08_DEF,
    &AVR09_DEF,
    &AVR10_DEF,
    &AVR11_DEF,
    &AVR12_DEF,
    &AVR13_DEF,
    &AVR14_DEF,
    &AVR15_DEF,
    &AVR16_DEF,
    &AVR17_DEF,
    &AVR18_DEF,
    &AVR19_DEF,
    &AVR20_DEF,
    &AVR21_DEF,
    &AVR22_DEF,
    &AVR23_DEF,
    &AVR24_DEF,
    &AVR25_DEF,
    &AVR26_DEF,
    &AVR27_DEF,
};

std::string padded(const char* text, std::size_t n) {
  std::string s(text);
  s.resize(n, ' ');
  return s;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::size_t nparams(const ExcModel& md) { return md.params.size(); }

// Reads the model's values from text into r.P; false (7000 and the message)
// when the text does not read. A line that ends early keeps what r held.
bool parse(const ExcModel& md, std::string_view text, REGT_REC& r, const EXTNUM& bus) {
  std::vector<rt::Target> t;
  for (std::size_t i = 1; i <= nparams(md); ++i) t.push_back(rt::Target::of(r.P[i]));
  const int ios = rt::LIST_READ_FINITE(text, t);
  if (ios == rt::IOSTAT_OK || ios == rt::IOSTAT_END) return true;
  DYN_STATUS = status::READ_ERROR;
  MSG_WRITE_BAD_PARAMS(ios, bus, padded(md.keyword, 8));
  return false;
}

void check(const ExcModel& md, REGT_REC& r, const EXTNUM& bus) {
  if (md.check_first != nullptr) md.check_first(r, bus);
  CTRL_PARAM_CHECKS(md.keyword, md.params, bus, &r.P[1]);
  if (md.check != nullptr) md.check(r, bus);
  // Entered is filled after the checks, so a value they change in P is shown, written and
  // simulated in its changed form.
  for (std::size_t i = 1; i <= nparams(md); ++i) r.Entered[i] = r.P[i];
}

void read_mode(const ExcModel& md, int type, int& arg) {
  REGT_REC& r = REGT.point_at_temp();
  // A fresh record: nothing of the previous machine's exciter carries over.
  r = REGT_REC{};
  r.NStates = md.nstates;
  arg += md.nstates;
  r.Tag = md.tag;
  r.Type = type;
  TRANSD(DYN_MODE_READ, type, arg, 0.0);
  // Defaults go in before the line is parsed, because a short line leaves the remaining values
  // untouched.
  CTRL_PARAM_DEFAULTS(md.params, &r.P[1]);
  const EXTNUM bus = MACH_CURRENT().Bus;
  std::string text;
  if (DYN_READ_DATA_LINE(text) != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(rt::IOSTAT_END, bus, padded(md.keyword, 8));
    return;
  }
  DYN_SET_LINE(DYN_EDIT_LINE, text);
  if (!parse(md, text, r, bus)) return;
  if (!CTRL_PARAMS_USABLE(md.keyword, md.params, bus, MACH_CURRENT().UnitGroup, &r.P[1])) return;
  check(md, r, bus);
  // These three read in the same order in which format writes them; changing one order alone would
  // mix up their data.
  PSS_MODEL_RUN(DYN_MODE_READ, MACH_LINE1.PssType, arg);
  UEL_MODEL_RUN(DYN_MODE_READ, MACH_LINE1.UelType, arg);
  OEL_MODEL_RUN(DYN_MODE_READ, MACH_LINE1.OelType, arg);
  REGT.cur = &REGT.temp;
}

void edit_parse(const ExcModel& md, int slot) {
  // The work is done on a copy, and from_temp runs after the parsing and checks have passed, so a
  // line that does not read leaves the slot's record as it was.
  REGT.to_temp(slot);
  REGT_REC& r = REGT.temp;
  // The edited line shows the values as entered.
  for (std::size_t i = 1; i <= nparams(md); ++i) r.P[i] = r.Entered[i];
  const EXTNUM bus = MAQ[slot].Bus;
  if (!parse(md, DYN_EDIT_LINE, r, bus)) return;
  if (!CTRL_PARAMS_USABLE(md.keyword, md.params, bus, MAQ[slot].UnitGroup, &r.P[1])) return;
  check(md, r, bus);
  REGT.from_temp(slot);
}

void format(const ExcModel& md, int mode, int slot, int& arg) {
  const REGT_REC& r = REGT.point_at(slot);
  std::string line;
  for (std::size_t i = 1; i <= nparams(md); ++i) line += DYN_F15_7_FIELD(r.Entered[i]) + " ";
  // The slash ends a list-directed read, so nothing after it, such as the padding, is taken as a
  // value.
  line = trimmed(line) + " /";
  DYN_SET_LINE(DYN_EDIT_LINE, line);
  const int n = static_cast<int>(nparams(md));
  DYN_EDIT_NF0 = n;
  arg = 0;
  if (mode == DYN_MODE_EDIT_FORMAT) {
    for (int k = 1; k <= n; ++k) CTRL_PARAM_COLUMN(k, md.params[static_cast<std::size_t>(k - 1)]);
    TITL0[static_cast<std::size_t>(n + 1)] = "void";
    return;
  }
  if (DYN_WRITE_DATA_LINE_PADDED(line, static_cast<std::size_t>(md.write_width)) != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    return;
  }
  int a = 0;
  PSS_MODEL_RUN(DYN_MODE_WRITE, slot, a);
  UEL_MODEL_RUN(DYN_MODE_WRITE, slot, a);
  OEL_MODEL_RUN(DYN_MODE_WRITE, slot, a);
}

void controllers_run(int mode, int slot, int& arg) {
  PSS_MODEL_RUN(mode, slot, arg);
  UEL_MODEL_RUN(mode, slot, arg);
  OEL_MODEL_RUN(mode, slot, arg);
}

}  // namespace

const ExcModel* EXC_MODEL_OF(int type) {
  for (const ExcModel* md : kModels)
    if (md->type == type) return md;
  return nullptr;
}

double EXC_ERROR(const REGT_REC& r) { return r.Vref - r.Vc + r.Vs + r.Vuel + r.Voel; }

void EXC_ERROR_ENTRIES(int slot, double k) {
  int row = TDS_JAC_CURRENT_ROW();
  TRANSD(DYN_MODE_COMPANION, slot, row, -k);
  // v is set again before each call, so that no controller sees what another may have left in it.
  double v = k;
  PSS_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, v);
  v = k;
  UEL_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, v);
  v = k;
  OEL_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, v);
}

void EXC_REFRESH_CONTROLLER_SIGNALS(int slot) {
  REGT.point_at(slot);
  double zero = 0.0;
  PSS_MODEL_EQUATIONS(7, slot, zero);
  UEL_MODEL_EQUATIONS(7, slot, zero);
  OEL_MODEL_EQUATIONS(7, slot, zero);
}

void EXC_REFRESH_SIGNALS(int slot) {
  EXC_REFRESH_CONTROLLER_SIGNALS(slot);
  int a = 0;
  TRANSD(7, slot, a, 0.0);
}

// State j of the type, counted from 1, is variable j + 2: k = 3 reads FirstState and k = 5 reads
// FirstState + 2.
double EXC_PLOT_REF_EFD_STATES(int slot, const REGT_REC& r, int k) {
  switch (k) {
    case 1: return r.Vref;
    case 2: return MAQ[slot].Efd;
    default: return TDS_YN()[r.FirstState + k - 3];
  }
}

double EXC_PLOT_REF_STATES(int, const REGT_REC& r, int k) {
  return k == 1 ? r.Vref : TDS_YN()[r.FirstState + k - 2];
}

void EXC_MODEL_RUN(const ExcModel& md, int mode, int slot_or_type, int& arg) {
  // These modes are handled first because in read mode the second argument is a type code, not a
  // slot, and must not reach point_at.
  switch (mode) {
    case DYN_MODE_READ: read_mode(md, slot_or_type, arg); return;
    case DYN_MODE_EDIT_PARSE: edit_parse(md, slot_or_type); return;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: format(md, mode, slot_or_type, arg); return;
    default: break;
  }
  const int slot = slot_or_type;
  REGT_REC& r = REGT.point_at(slot);
  const int n = static_cast<int>(md.plot_names.size());
  switch (mode) {
    case DYN_MODE_JACOBIAN: {
      int a = arg;
      TRANSD(DYN_MODE_JACOBIAN, slot, a, 0.0);
      REGT.point_at(slot);
      md.rows(slot, r);
      int zero = 0;
      controllers_run(DYN_MODE_JACOBIAN, slot, zero);
      return;
    }
    case DYN_MODE_INIT: {
      TRANSD(DYN_MODE_INIT, slot, arg, 0.0);
      REGT.point_at(slot);
      // Taken after the transducer has had arg, so any indices it takes lie before the type's. If
      // arg is then 41 and nstates is 5, the type holds 41 to 45 and the controllers start at 46.
      r.FirstState = arg;
      // Every initialisation starts from the values as entered.
      for (std::size_t i = 1; i <= nparams(md); ++i) r.P[i] = r.Entered[i];
      // The type's init works out Vref with these at 0; the controllers' own start comes after it.
      r.Vs = r.Vuel = r.Voel = 0.0;
      md.init(slot, r, MAQ[slot]);
      arg += md.nstates;
      controllers_run(DYN_MODE_INIT, slot, arg);
      return;
    }
    case DYN_MODE_RESIDUAL: {
      int a = 0;
      TRANSD(DYN_MODE_RESIDUAL, slot, a, 0.0);
      // The type's residual reads Vc, Vs, Vuel and Voel from the record, so the transducer and
      // this refresh must both come before it.
      EXC_REFRESH_CONTROLLER_SIGNALS(slot);
      md.residual(slot, r);
      controllers_run(DYN_MODE_RESIDUAL, slot, arg);
      return;
    }
    case DYN_MODE_LIMITS: {
      if (md.limits != nullptr) {
        int changed = 0;
        md.limits(slot, r, changed);
        // arg is raised to 1 but not cleared here, so a change already reported by another model
        // is kept.
        if (changed != 0) arg = 1;
      }
      controllers_run(DYN_MODE_LIMITS, slot, arg);
      return;
    }
    case DYN_MODE_PLOT_TITLE: DYN_NAMES_PLOT_TITLE(md.plot_names, arg); return;
    case DYN_MODE_PLOT_VALUE:
      // A number outside 1..n or a machine out of service still puts a value, 0, so each request
      // yields exactly one.
      TREND_PUT_VALUE(arg >= 1 && arg <= n && IS_TRUE(MAQ[slot].InService) ? md.plot_value(slot, r, arg) : 0.0);
      return;
    case DYN_MODE_PLOT_LIST: arg = DYN_NAMES_PLOT_LIST(md.keyword, md.plot_names); return;
    default: return;
  }
}

void EXC_MODEL_LINEAR(const ExcModel& md, int mode, int slot, double& value) {
  REGT_REC& r = REGT.point_at(slot);
  if (mode == DYN_MODE_COMPANION) {
    md.output_entries(slot, r, value);
  } else if (mode == 7) {
    // Mode 7 hands the field voltage to the machine; modes other than this and the companion do
    // nothing.
    MAQ[slot].Efd = md.output(slot, r);
  }
}

}  // namespace kelvora
