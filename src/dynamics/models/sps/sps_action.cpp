// Action blocks: armed at the start of each run, they fire once, at the
// first step at which their input's logical output is positive, by
// scheduling one run-time event a set delay after the end of that step.

#include <string>

#include "core/messages.h"
#include "core/strings.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

enum class Kind { OPEN, OPENF, OPENT, LOADSHED, LOADRSTR, GENSHED, SHUNT };

bool define_branch(CMD_REC& b, int& status) {
  if ((status = SPS_ARG_BUS(ARG[2].view(), b.BUS1)) != 0) return false;
  if ((status = SPS_ARG_BUS(ARG[3].view(), b.BUS2)) != 0) return false;
  if ((status = SPS_ARG_CKT(ARG[4].view(), b.CKT)) != 0) return false;
  if ((status = SPS_ARG_REAL(ARG[5].view(), b.RPARAM[1], "delay", ParamNeed::NOT_NEGATIVE)) != 0) return false;
  int index = 0, state = 0, kind = 0, reversed = 0;
  BRANCH_FIND(b.BUS1, b.BUS2, b.CKT, index, state, kind, reversed);
  if (index == 0) {
    const FText<8> scheme = NSPS >= 1 && NSPS <= SPS_CAPACITY ? SPS[static_cast<std::size_t>(NSPS)].NAME : FText<8>();
    MSG_LINE("Warning(SPS): Branch definition <" + EXTNUM_TO_TEXT(b.BUS1).str() + "," + EXTNUM_TO_TEXT(b.BUS2).str() +
             "," + b.CKT.str() + "> at " + b.NAME.str().substr(0, 4) + " of SPS " + scheme.str() + " not found");
  }
  return true;
}

void define(Kind kind, int k, int& status) {
  status = 0;
  if (NARG != 5) {
    status = SPS_ERR_ARG_COUNT;
    return;
  }
  CMD_REC& b = CMD(k);
  b.NINP = 1;
  b.LEVEL = 0;
  b.INPNM[1] = "";
  SPS_ARG_NAME(ARG[1].view(), b.INPNM[1]);
  switch (kind) {
    case Kind::OPEN: case Kind::OPENF: case Kind::OPENT:
      define_branch(b, status);
      return;
    case Kind::LOADSHED: case Kind::LOADRSTR:
      if ((status = SPS_ARG_BUS(ARG[2].view(), b.BUS1)) != 0) return;
      if ((status = SPS_ARG_REAL(ARG[3].view(), b.RPARAM[1])) != 0) return;
      if ((status = SPS_ARG_REAL(ARG[4].view(), b.RPARAM[2])) != 0) return;
      status = SPS_ARG_REAL(ARG[5].view(), b.RPARAM[3], "delay", ParamNeed::NOT_NEGATIVE);
      return;
    case Kind::GENSHED: {
      if ((status = SPS_ARG_BUS(ARG[2].view(), b.BUS1)) != 0) return;
      if ((status = SPS_ARG_INT(ARG[3].view(), b.IPAR[1])) != 0) return;
      const std::string units = ARG[4].str().substr(0, 8);
      if ((status = SPS_ARG_REAL(ARG[5].view(), b.RPARAM[1], "delay", ParamNeed::NOT_NEGATIVE)) != 0) return;
      int read = 0;
      const int n = STR8_TO_INT(units, read);
      // The count is kept even without a machine: the saved scheme writes
      // the statement back with the count the user gave, not 0 or what an
      // earlier file left in the record.
      b.IPAR[2] = read == 0 ? n : 0;
      b.IPAR[11] = L_FALSE;
      int entry = 0;
      if (!DIN_FIND_ON_BUS(b.BUS1, DYN_CAT_SGEN, b.IPAR[1], entry)) {
        MSG_LINE("Warning(SPS): No dynamic gen model found for shedding at bus " + EXTNUM_TO_TEXT(b.BUS1).str());
        return;
      }
      b.IPAR[11] = L_TRUE;
      return;
    }
    case Kind::SHUNT: {
      if ((status = SPS_ARG_BUS(ARG[2].view(), b.BUS1)) != 0) return;
      if ((status = SPS_ARG_REAL(ARG[3].view(), b.RPARAM[1])) != 0) return;
      if ((status = SPS_ARG_REAL(ARG[4].view(), b.RPARAM[2], "delay", ParamNeed::NOT_NEGATIVE)) != 0) return;
      const std::string op = ARG[5].trimmed();
      if (op == "ADD") {
        b.IPAR[1] = EVENT_TYPE_ADD_BUS_Y;
      } else if (op == "REMOVE") {
        b.IPAR[1] = EVENT_TYPE_REMOVE_BUS_Y;
      } else {
        status = SPS_ERR_PARAMETER;
      }
      return;
    }
  }
}

void fire(Kind kind, CMD_REC& b) {
  const FText<2> zero("0 ");
  const EXTNUM none;
  // TDS_TIME still holds the start of the step: the event falls at the
  // time the step has reached, plus the delay.
  const double h = TDS_GET_STEP();
  auto at = [&](double delay) { return (TDS_TIME + delay) + h; };
  if (kind == Kind::OPEN || kind == Kind::OPENF || kind == Kind::OPENT) {
    if (BUS_FIND_INDEX(b.BUS1) < 1 || BUS_FIND_INDEX(b.BUS2) < 1) return;
    int index = 0, state = 0, type = 0, reversed = 0;
    BRANCH_FIND(b.BUS1, b.BUS2, b.CKT, index, state, type, reversed);
    if (index == 0) return;
    int event = EVENT_TYPE_OPEN_BRANCH;
    if (kind == Kind::OPEN && state != 0) return;
    if (kind == Kind::OPENF) {
      if (state != 0 && state != 1) return;
      event = EVENT_TYPE_OPEN_FROM_END;
    }
    if (kind == Kind::OPENT) {
      if (state != 0 && state != 2) return;
      event = EVENT_TYPE_OPEN_TO_END;
    }
    TDS_EVENT_ADD(event, b.BUS1, b.BUS2, b.CKT, 0.0, 0.0, at(b.RPARAM[1]), 0.0);
    return;
  }
  if (BUS_FIND_INDEX(b.BUS1) < 1) return;
  switch (kind) {
    case Kind::LOADSHED:
    case Kind::LOADRSTR:
      TDS_EVENT_ADD(kind == Kind::LOADSHED ? EVENT_TYPE_LOAD_SHED : EVENT_TYPE_LOAD_RESTORE, EXTNUM{3, 0}, b.BUS1,
                    zero, b.RPARAM[1], b.RPARAM[2], at(b.RPARAM[3]), 0.0);
      break;
    case Kind::GENSHED:
      // Scheduled with or without a machine of the group found at
      // definition: applied, the event finds the machine itself.
      TDS_EVENT_ADD(EVENT_TYPE_GEN_SHED, b.BUS1, EXTNUM{b.IPAR[1], 0}, ID2_FROM_INT(b.IPAR[2]), 0.0, 0.0,
                    at(b.RPARAM[1]), 0.0);
      break;
    case Kind::SHUNT:
      TDS_EVENT_ADD(b.IPAR[1], b.BUS1, none, zero, 0.0, b.RPARAM[1], at(b.RPARAM[2]), 0.0);
      break;
    default:
      break;
  }
}

void action(Kind kind, int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(kind, k, status);
  } else if (mode == SPS_MODE_INIT) {
    b.LOGOUT = 0.0;
  } else if (mode == SPS_MODE_STEP) {
    if (b.LOGOUT != 0.0) return;
    if (!(CMD(b.INPIDX[1]).LOGOUT > 0.0)) return;
    // Fired before the target is checked: a missing target is not tried again.
    b.LOGOUT = 1.0;
    fire(kind, b);
  }
}

}  // namespace

void SPS_OPEN(int mode, int k, int& status) { action(Kind::OPEN, mode, k, status); }
void SPS_OPENF(int mode, int k, int& status) { action(Kind::OPENF, mode, k, status); }
void SPS_OPENT(int mode, int k, int& status) { action(Kind::OPENT, mode, k, status); }
void SPS_LOADSHED(int mode, int k, int& status) { action(Kind::LOADSHED, mode, k, status); }
void SPS_GENSHED(int mode, int k, int& status) { action(Kind::GENSHED, mode, k, status); }
void SPS_LOADRSTR(int mode, int k, int& status) { action(Kind::LOADRSTR, mode, k, status); }
void SPS_SHUNT(int mode, int k, int& status) { action(Kind::SHUNT, mode, k, status); }

}  // namespace kelvora
