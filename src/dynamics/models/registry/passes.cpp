#include "dynamics/models/registry/passes.h"

#include <cmath>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "network/bus/bus.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/compensator/wgen.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/omib/omib.h"

namespace kelvora {

// The passes walk the registry models, the area generation controls, the
// relays and the loads. The loads take part while their work records exist
// (LOADM_ALLOC by the run's driver).

void DYN_INIT_PASS(int& status) {
  status = 0;
  DYN_STATUS = 0;
  TDS_TERM_CODE = 0;
  OMIB_RUN_RESET();
  // Every run starts from the power-flow load; the motors take their shares
  // from this copy.
  if (LOADM_ACTIVE()) LOADM_RUN_START();
  int position = 1;
  for (int i = 1; i <= DIN_COUNT(); ++i) {
    if (IS_TRUE(DIN[i].out_of_service)) {
      DIN[i].active = L_FALSE;
      continue;
    }
    DIN[i].active = L_TRUE;
    DYN_DISPATCH_DIN(DYN_MODE_INIT, i, position);
  }
  // The area controls read the governor references the machines just set.
  AGC_RUN_ALL(DYN_MODE_INIT);
  LOADM_CALL(DYN_MODE_INIT, 0);
  if (MSG_IS_DATA_ERROR(DYN_STATUS)) {
    status = DYN_STATUS;
    return;
  }
  if (position - 1 != TDS_VAR_COUNT()) {
    MSG_LINE("Error(General): Number of state variables do not match.");
    status = 1;
  }
  PROT_RUN_ALL(DYN_MODE_INIT);
  TDS_SYNC_YN_BUFFERS();
  if (MSG_IS_DATA_ERROR(DYN_STATUS)) status = DYN_STATUS;
}

void DYN_JACOBIAN_PASS() {
  TDS_JAC_RESET();
  LOADM_CALL(DYN_MODE_JACOBIAN);
  for (int i = 1; i <= DIN_COUNT(); ++i) {
    int arg = 0;
    DYN_DISPATCH_DIN(DYN_MODE_JACOBIAN, i, arg);
  }
}

void DYN_DERIV_PASS(int& refactor, int& event, int& status) {
  status = 0;
  LOADM_CALL(DYN_MODE_RESIDUAL);
  ISLAND_COI_SPEED_SAMPLE();
  TDS_EVAL_LINEAR_PART(TDS.F, TDS_YN());
  int flag = 0;
  for (int i = 1; i <= DIN_COUNT(); ++i) DYN_DISPATCH_DIN(DYN_MODE_RESIDUAL, i, flag);
  // The area controls come after the machines: a governor works with the
  // reference the controls set at the previous iteration.
  AGC_RUN_ALL(DYN_MODE_RESIDUAL);
  if (TDS_NET_CHANGED_FLAG) refactor = -1;
  event = flag != 0 ? -1 : 0;
  int row = 0;
  TDS_CHECK_RESIDUAL_NAN(status, row);
  if (status == 0) return;
  if (status == -1) TDS_TERM_CODE = 10;
  if (status == -2) TDS_TERM_CODE = 11;
  DYN_DESCRIBE_VARIABLE(row);
}

void DYN_LIMITS_PASS(int& changed, int& accept) {
  // A relay that wants the step again, shorter, is asked before anything
  // moves: the step is thrown away with every model, relay and control as
  // the last accepted point left them, so nothing is timed twice.
  if (PROT_WANTS_SHORTER_STEP()) {
    accept = 0;
    return;
  }
  int flag = 0;
  for (int i = 1; i <= DIN_COUNT(); ++i) {
    DYN_DISPATCH_DIN(DYN_MODE_LIMITS, i, flag);
    if (flag == 1) changed = -1;
  }
  // A relay that answers 1 wants the step again, shorter.
  accept = PROT_RUN_ALL(DYN_MODE_LIMITS) == 1 ? 0 : -1;
  AGC_RUN_ALL(DYN_MODE_LIMITS);
}

void DIN_VARIABLE_OWNER(int position, EXTNUM& bus1, EXTNUM& bus2, FText<2>& id, int& entry, int& instance,
                        int& local, int& part, int& part_position) {
  int k = 0;
  for (int i = 1; i <= DIN_COUNT(); ++i) {
    if (!IS_TRUE(DIN[i].active)) continue;
    ++k;
    if (k > TDS_MODEL_COUNT()) break;
    const int first = TDS_MODEL_FIRST_VAR(k);
    if (position < first || position > TDS_MODEL_LAST_VAR(k)) continue;
    local = position - first + 1;
    entry = i;
    instance = DIN[i].instance;
    part = 0;
    part_position = local;
    bus2 = EXTNUM{};
    switch (DIN[i].category) {
      case DYN_CAT_IMOT:
        bus1 = IMOTOR_BUS_NUMBER(instance);
        id = DIN[i].id;
        break;
      case DYN_CAT_SVC:
        bus1 = SVC_BUS_OF(instance);
        id = DIN[i].id;
        break;
      case DYN_CAT_OLTC:
        bus1 = ULTC_GET_FIELD_B(instance);
        bus2 = ULTC_GET_FIELD_A(instance);
        id = DIN[i].id;
        break;
      case DYN_CAT_IBUS:
        bus1 = BINF_BUS_NUMBER(instance);
        id = "0 ";
        break;
      case DYN_CAT_WGEN:
        bus1 = WGEN_GET_BUS(instance);
        id = DIN[i].id;
        break;
      case DYN_CAT_TCSC:
        bus1 = TCSC_FROM_BUS(instance);
        bus2 = TCSC_TO_BUS(instance);
        id = DIN[i].id;
        break;
      case DYN_CAT_HVDC:
        bus1 = HVDC_GET_RECT_BUS(instance);
        bus2 = HVDC_GET_INV_BUS(instance);
        id = DIN[i].id;
        HVDC_VARIABLE_OWNER(instance, local, part, part_position);
        break;
      case DYN_CAT_SGEN:
        bus1 = MACH_BUS_NUMBER(instance);
        id = DIN[i].id;
        MACH_STATE_OWNER(instance, local, part, part_position);
        break;
      default:
        // The other families own no variables of their own to name.
        bus1 = EXTNUM{};
        id = "0 ";
        break;
    }
    return;
  }
  bus1 = bus2 = EXTNUM{};
  id = "0 ";
  instance = local = part = part_position = 0;
}

void DYN_DESCRIBE_VARIABLE(int position) {
  TDS_FAIL_INFO_REC& f = TDS_FAIL_INFO;
  f.position = position;
  DIN_VARIABLE_OWNER(position, f.bus1, f.bus2, f.id, f.entry, f.instance, f.local, f.part, f.part_position);
}

void DYN_CHECK_INITIAL(int& status) {
  status = 0;
  TDS_JAC_RESET();
  LOADM_CALL(DYN_MODE_JACOBIAN);
  int k = 0;
  for (int i = 1; i <= DIN_COUNT(); ++i) {
    if (!IS_TRUE(DIN[i].active)) continue;
    TDS_MODEL_MARK_ENTRIES(++k);
    int arg = 0;
    DYN_DISPATCH_DIN(DYN_MODE_JACOBIAN, i, arg);
  }
  TDS_MODEL_MARK_ENTRIES(k + 1);

  // Residuals at t = 0, with the models' injections gathered per bus.
  for (int b = 1; b <= TDS.nb; ++b) TDS.HR[b] = TDS.HI[b] = 0.0;
  LOADM_CALL(DYN_MODE_RESIDUAL);
  ISLAND_COI_SPEED_SAMPLE();
  TDS_EVAL_LINEAR_PART(TDS.F, TDS_YN());
  int flag = 0;
  for (int i = 1; i <= DIN_COUNT(); ++i) DYN_DISPATCH_DIN(DYN_MODE_RESIDUAL, i, flag);
  // The area controls see the machines' powers at rest.
  AGC_RUN_ALL(DYN_MODE_RESIDUAL);
  int nan_status = 0, row = 0;
  TDS_CHECK_RESIDUAL_NAN(nan_status, row);
  if (nan_status == -1) TDS_TERM_CODE = 10;
  if (nan_status == -2) TDS_TERM_CODE = 11;
  if (nan_status != 0) DYN_DESCRIBE_VARIABLE(row);

  k = 0;
  for (int i = 1; i <= DIN_COUNT(); ++i) {
    if (!IS_TRUE(DIN[i].active)) continue;
    ++k;
    if (k > TDS_MODEL_COUNT()) break;
    double m = 0.0;
    int pm = 0;
    for (int p = TDS_MODEL_FIRST_VAR(k); p <= TDS_MODEL_LAST_VAR(k); ++p) {
      if (std::abs(TDS.F[p]) > m) {
        m = std::abs(TDS.F[p]);
        pm = p;
      }
    }
    if (m <= 0.0001) continue;
    EXTNUM bus1, bus2;
    FText<2> id;
    int entry = 0, instance = 0, local = 0, part = 0, part_position = 0, category = 0;
    DIN_VARIABLE_OWNER(pm, bus1, bus2, id, entry, instance, local, part, part_position);
    FText<4> label;
    DIN_CATEGORY_LABEL(entry, part, category, label);
    MSG_FORMAT_LINE(m >= 0.05
                        ? "('Error(Initialization): large derivative(',F7.3,') in ',A4,' at bus:',A9,' ID = ',A2,' pos:',I3)"
                        : "('Warning(Initialization): large derivative(',F7.3,') in ',A4,' at bus:',A9,' ID = ',A2,' pos:',I3)",
                    {m, label, EXTNUM_TO_TEXT(bus1), id, part_position});
  }

  Table<double> errvect;
  if (!errvect.allocate(std::max(BUS_COUNT(), TDS.nb), 0.0)) {
    status = status::ALLOC_FAILED;
    return;
  }
  int mismatch = 0;
  TDS_NET_MISMATCH_CHECK(TDS.nb, 2.0 * PRM_MISMATCH_TOL, TDS_VN(), TDS.HR, TDS.HI, errvect, mismatch);
  if (mismatch != 0) {
    for (int b = 1; b <= std::min(BUS_COUNT(), TDS.nb); ++b) {
      if (errvect[b] == 0.0) continue;
      if (errvect[b] > 0.5) TDS_TERM_CODE = -5;
      MSG_FORMAT_LINE("('Warning(Initialization): Mismatch(',F7.3,') at bus ',A9,' > tolerance')",
                      {errvect[b], EXTNUM_TO_TEXT(BUS[b].NUM)});
    }
  }
  errvect.release();
}

}  // namespace kelvora
