#include "dynamics/models/machines/binf.h"

#include <algorithm>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/bus.h"
#include "network/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {

Table<BINF_REC> BINF;
BINF_REC BINF_TEMP;

namespace {

enum Field { F_BUS, F_NAME, F_FP, F_FQ, F_X, F_BASE };

constexpr DynField kFields[] = {
    {0, "Bus", DynFieldKind::BUS, 0.0},
    {0, "Bus Name", DynFieldKind::NAME, 0.0},
    {0, "Fp(%)", DynFieldKind::REAL, 0.0, DynCheck::PERCENT_OR_ALL},
    {0, "Fq(%)", DynFieldKind::REAL, 0.0, DynCheck::PERCENT_OR_ALL},
    {1, "X(pu)", DynFieldKind::REAL, 0.0},
    {1, "Base", DynFieldKind::REAL, 0.0},
};
constexpr const char* kPlots[] = {"BINF", "Pe(pu)", "Qe(pu)", "Ir(pu)", "Ii(pu)"};
const DynLayout kLayout{"BINF", "BInf", 2, {false, false, false, false}, kFields, kPlots};

Table<BINF_REC> saved;
bool saved_held = false;

void ensure_table() {
  if (!BINF.allocated()) BINF.allocate(BINF_CAPACITY);
}

// Reads the two exchange lines into the temporary record; false (status
// 7000 and the message) when either does not read.
bool parse_lines(BINF_REC& rec) {
  DynValues& in = rec.entered;
  DYN_LAYOUT_DEFAULTS(kLayout, in);
  for (int l = 0; l < kLayout.lines; ++l) {
    const int ios = DYN_LAYOUT_PARSE_LINE(kLayout, l, DYN_EXCHANGE_LINE(l), in);
    if (ios != rt::IOSTAT_OK) {
      DYN_STATUS = status::READ_ERROR;
      MSG_WRITE_BAD_PARAMS(ios, in.bus, "BInf");
      return false;
    }
  }
  DYN_LAYOUT_CHECK(kLayout, 0, in);
  const double base = in.v[F_BASE];
  rec.r = base != 0.0 ? SYSTEM_MVA_BASE / base : 1.0;
  rec.X = std::max(in.v[F_X] * rec.r, 0.0001);
  rec.Fp = in.v[F_FP] / 100.0;
  rec.Fq = in.v[F_FQ] / 100.0;
  rec.id = 1;
  rec.bus = in.bus;
  // What is written back is what is used: the raised X, the base it is on.
  in.v[F_X] = rec.X / rec.r;
  in.v[F_BASE] = SYSTEM_MVA_BASE / rec.r;
  in.id = 1;
  return true;
}

bool read_file_lines() {
  for (int l = 0; l < kLayout.lines; ++l) {
    std::string text;
    const int ios = DYN_READ_DATA_LINE(text);
    if (ios != rt::IOSTAT_OK) {
      DYN_STATUS = status::READ_ERROR;
      MSG_WRITE_BAD_PARAMS(rt::IOSTAT_END, BINF_TEMP.entered.bus, "BInf");
      return false;
    }
    DYN_SET_LINE(DYN_EXCHANGE_LINE(l), text);
  }
  return true;
}

void register_temp() {
  ensure_table();
  if (BINF.count() >= BINF_CAPACITY) {
    MSG_WRITE_CAPACITY("B.Infini");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  EXTNUM bus = BINF_TEMP.bus;
  if (!BUS_RESOLVE_REF(bus, BINF_TEMP.entered.name.view())) {
    DYN_WARN_BUS_NOT_FOUND("B.Infin.", BINF_TEMP.bus);
    return;
  }
  BINF_TEMP.bus = bus;
  BINF_TEMP.entered.bus = bus;
  int id = BINF_TEMP.id;
  int st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, BINF.count() + 1, "B.Infin.", bus, EXTNUM{}, 2, id, BINF_TYPE, st);
  if (st != 0) {
    DYN_STATUS = st;
    return;
  }
  const int n = BINF.count() + 1;
  BINF.set_count(n);
  BINF[n] = BINF_TEMP;
  BINF[n].din = DIN.count();
}

// The source takes over its shares of the bus generation at the power-flow
// voltage and keeps the internal voltage that gives it: E = V + jX I.
void init(BINF_REC& b, int& arg, int entry) {
  const int k = BUS_FIND_INDEX(b.bus);
  if (k <= 0) {
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  b.bus_index = k;
  const double vr = TDS_VN()[2 * k - 1];
  const double vi = TDS_VN()[2 * k];
  const double p = b.Fp * GEN_GET_P(k);
  const double q = b.Fq * GEN_GET_Q(k);
  const double v2 = vr * vr + vi * vi;
  const double ir = (p * vr + q * vi) / v2;
  const double ii = (p * vi - q * vr) / v2;
  b.first = arg;
  b.Ei = vi + b.X * ir;
  b.Er = vr - b.X * ii;
  TDS_YN()[b.first] = ir;
  TDS_YN()[b.first + 1] = ii;
  TDS_SET_TIME_CONSTANT(b.first, 0.0);
  TDS_SET_TIME_CONSTANT(b.first + 1, 0.0);
  arg = b.first + 2;
  TDS_MODEL_LIST_ADD(b.first, b.first + 1);
}

void jacobian(const BINF_REC& b) {
  const int k = b.bus_index;
  const int ir = b.first;
  const int ii = b.first + 1;
  TDS_JAC_PUT(ir, 0, -b.X);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(ii, 0, b.X);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_C(-1.0, 2 * k - 1, ir);
  TDS_JAC_ADD_C(-1.0, 2 * k, ii);
  TDS_JAC_ADD_B(-1.0, ir, 2 * k);
  TDS_JAC_ADD_B(-1.0, ii, 2 * k - 1);
}

void residual(const BINF_REC& b) {
  const int k = b.bus_index;
  const double vr = TDS_VN()[2 * k - 1];
  const double vi = TDS_VN()[2 * k];
  const double ir = TDS_YN()[b.first];
  const double ii = TDS_YN()[b.first + 1];
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, k, ir, ii);
  TDS.F[b.first] += b.Ei - vi - b.X * ir;
  TDS.F[b.first + 1] += b.Er - vr + b.X * ii;
}

}  // namespace

const DynLayout& BINF_LAYOUT() { return kLayout; }

void BINF_SUM_PQ(double& sp, double& sq, int i) {
  sp += BINF[i].Fp;
  sq += BINF[i].Fq;
}

void BINF_SCALE_PQ(double sp, double sq, int i) {
  // A bus total of 0 leaves the share as it is rather than dividing by it.
  if (sp != 0.0) BINF[i].Fp /= sp;
  if (sq != 0.0) BINF[i].Fq /= sq;
}

void BINF_MODEL(int mode, int i, int& arg, int entry) {
  switch (mode) {
    case DYN_MODE_READ:
      BINF_TEMP = BINF_REC{};
      if (read_file_lines() && parse_lines(BINF_TEMP)) register_temp();
      break;
    case DYN_MODE_EDIT_PARSE: {
      if (i < 1 || i > BINF_COUNT()) return;
      BINF_TEMP = BINF[i];
      if (!parse_lines(BINF_TEMP)) return;
      // The instance stays on the bus it is registered on.
      BINF_TEMP.bus = BINF[i].bus;
      BINF_TEMP.entered.bus = BINF[i].bus;
      BINF[i] = BINF_TEMP;
      break;
    }
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE:
      if (i < 1 || i > BINF_COUNT()) return;
      DYN_LAYOUT_TO_EXCHANGE(kLayout, BINF[i].entered);
      if (mode == DYN_MODE_WRITE && DYN_LAYOUT_WRITE(kLayout) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
      arg = 0;
      break;
    case DYN_MODE_PLOT_LIST:
      arg = DYN_LAYOUT_PLOT_LIST(kLayout);
      break;
    case DYN_MODE_INIT:
      if (i >= 1 && i <= BINF_COUNT()) init(BINF[i], arg, entry);
      break;
    case DYN_MODE_JACOBIAN:
      if (i >= 1 && i <= BINF_COUNT()) jacobian(BINF[i]);
      break;
    case DYN_MODE_RESIDUAL:
      if (i >= 1 && i <= BINF_COUNT()) residual(BINF[i]);
      break;
    default:
      break;
  }
}

int BINF_COUNT() { return BINF.allocated() ? BINF.count() : 0; }

void BINF_SET_COUNT(int n) {
  ensure_table();
  BINF.set_count(std::clamp(n, 0, BINF_CAPACITY));
}

EXTNUM BINF_BUS_NUMBER(int i) { return i >= 1 && i <= BINF_COUNT() ? BINF[i].bus : EXTNUM{}; }

bool BINF_FIND_AT_BUS(const EXTNUM& bus) {
  if (BUS_FIND_INDEX(bus) <= 0) return false;
  for (int i = 1; i <= BINF_COUNT(); ++i) {
    if (EXTNUM_EQUAL(BINF[i].bus, bus)) return true;
  }
  return false;
}

void BINF_TABLE_CLEAR() {
  ensure_table();
  for (int i = 1; i <= BINF.count(); ++i) BINF[i] = BINF_REC{};
  BINF.set_count(0);
}

void BINF_TABLE_SAVE() {
  ensure_table();
  saved_held = saved.copy_from(BINF);
}

void BINF_TABLE_RESTORE() {
  if (saved_held) BINF.copy_from(saved);
}

void BINF_TABLE_DROP_SAVED() {
  saved.release();
  saved_held = false;
}

}  // namespace kelvora
