// Start-up state that the registry module sets for two neighbours: the static
// contingency options and the current DC pole record.

#include "dynamics/models/registry.h"
#include "steady/dclink.h"
#include "steady/pfctg.h"

namespace kelvora {

void PFCTG_DEFAULTS() {
  // Options, contingency and event counts (with the list's end marker).
  PFCTG_SETTINGS_RESET();
  PFCTG_SIZE = 0;
  PFEVT_SIZE = 0;
}

void DCPOLE_RESET_CURRENT() {
  // Before the pole table exists, or after it was freed, there is no record.
  if (!P1.allocated() || DCPOLE_CURRENT < 1 || DCPOLE_CURRENT > P1.capacity()) return;
  DCPOLE_REC& p = P1[DCPOLE_CURRENT];
  const DCPOLE_REC fresh{};
  p.RECBUS = EXTNUM_FROM_INT(0);
  p.INVBUS = EXTNUM_FROM_INT(0);
  p.AREANUM = fresh.AREANUM;
  p.ZONENUM = fresh.ZONENUM;
  p.MODE = fresh.MODE;
  p.NCONV = fresh.NCONV;
  p.POLE = "0 ";
  p.RLINE = p.RGROUND = 0.0;
  p.XCR = p.XCI = 0.0;
  p.VBASER = p.VBASEI = 0.0;
  p.PBASER = p.PBASEI = 0.0;
  p.VDR = p.VDI = 0.0;
  p.VD = p.ID = p.PD = p.IMAX = 0.0;
  p.ALFAS = p.ALFA = p.ALFAMIN = 0.0;
  p.GAMAS = p.GAMA = 0.0;
  p.TAPR = p.TAPMINR = p.TAPRMAXR = 0.0;
  p.TAPI = p.TAPMINI = p.TAPRMAXI = 0.0;
  p.VCCMIN = 0.0;
  p.PREC = p.QREC = p.PINV = p.QINV = 0.0;
  p.METER = " ";
  p.IDR = "1 ";
  p.IDI = "1 ";
}

}  // namespace kelvora
