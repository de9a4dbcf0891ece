// The bus side of the eight operating-point slots.

#include "network/bus/bus.h"
#include "network/bus/rmtctrl.h"

namespace kelvora {

void BUS_STATE_SAVE(int k) {
  const int s = k - 1;
  for (int i = 1; i <= BUS.count(); ++i) {
    const BusRecord& b = BUS[i];
    BusSlots& t = BUSST[i];
    t.UM[s] = b.UM;
    t.UA[s] = b.UA;
    t.BSHT[s] = b.BSHT;
    t.BS[s] = b.BS;
    t.BC[s] = b.BC;
    t.GS[s] = b.GS;
    t.GC[s] = b.GC;
    t.SS[s] = b.SS;
    t.TIPO[s] = b.TIPO;
    t.TB[s] = b.TB;
    t.CNTRB[s] = b.CNTRB;
    t.TAPCNTRL[s] = b.TAPCNTRL;
    t.STATUS[s] = b.STATUS;
  }
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) RMTGENCNTRL[e].STATUSB[s] = RMTGENCNTRL[e].ENGAGED;
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) RMTSHTCNTRL[e].STATUSB[s] = RMTSHTCNTRL[e].ENGAGED;
}

void BUS_STATE_RESTORE(int k) {
  const int s = k - 1;
  for (int i = 1; i <= BUS.count(); ++i) {
    BusRecord& b = BUS[i];
    const BusSlots& t = BUSST[i];
    b.UM = t.UM[s];
    b.UA = t.UA[s];
    b.BSHT = t.BSHT[s];
    b.BS = t.BS[s];
    b.BC = t.BC[s];
    b.GS = t.GS[s];
    b.GC = t.GC[s];
    b.SS = t.SS[s];
    b.TIPO = t.TIPO[s];
    b.TB = t.TB[s];
    b.CNTRB = t.CNTRB[s];
    b.TAPCNTRL = t.TAPCNTRL[s];
    b.STATUS = t.STATUS[s];
    b.U2 = b.UM * b.UM;
  }
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) RMTGENCNTRL[e].ENGAGED = RMTGENCNTRL[e].STATUSB[s];
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) RMTSHTCNTRL[e].ENGAGED = RMTSHTCNTRL[e].STATUSB[s];
}

}  // namespace kelvora
