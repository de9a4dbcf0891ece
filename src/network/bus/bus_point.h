#pragma once
// The operating-point fields of one bus record, taken into a BusSlot and put
// back: the slots of the bus table and the side-by-side copies of a point
// (network/op_point.h) share them, so both keep the same fields.

#include "network/bus/bus.h"
#include "network/point_bits.h"

namespace kelvora {

inline void bus_point_take(const BusRecord& b, BusSlot& t) {
  t.UM = b.UM;
  t.UA = b.UA;
  t.BSHT = b.BSHT;
  t.BS = b.BS;
  t.BC = b.BC;
  t.GS = b.GS;
  t.GC = b.GC;
  t.SS = b.SS;
  t.TIPO = b.TIPO;
  t.TB = b.TB;
  t.CNTRB = b.CNTRB;
  t.TAPCNTRL = b.TAPCNTRL;
  t.STATUS = b.STATUS;
}

inline void bus_point_put(BusRecord& b, const BusSlot& t) {
  b.UM = t.UM;
  b.UA = t.UA;
  b.BSHT = t.BSHT;
  b.BS = t.BS;
  b.BC = t.BC;
  b.GS = t.GS;
  b.GC = t.GC;
  b.SS = t.SS;
  b.TIPO = t.TIPO;
  b.TB = t.TB;
  b.CNTRB = t.CNTRB;
  b.TAPCNTRL = t.TAPCNTRL;
  b.STATUS = t.STATUS;
  b.U2 = b.UM * b.UM;
}

// The record's lines that a take or put touches, asked for ahead of the walk.
inline void bus_point_prefetch(const BusRecord& b) {
  __builtin_prefetch(&b.UM, 1);     // UM, UA, BSHT, BS, GS
  __builtin_prefetch(&b.TIPO, 1);   // TIPO, TB, STATUS
  __builtin_prefetch(&b.SS, 1);     // BC, GC, SS, CNTRB, TAPCNTRL
}
static_assert(CACHE_LINE_OF(offsetof(BusRecord, TB)) == CACHE_LINE_OF(offsetof(BusRecord, TIPO)) &&
              CACHE_LINE_OF(offsetof(BusRecord, STATUS)) == CACHE_LINE_OF(offsetof(BusRecord, TIPO)) &&
              CACHE_LINE_OF(offsetof(BusRecord, CNTRB)) == CACHE_LINE_OF(offsetof(BusRecord, SS)) &&
              CACHE_LINE_OF(offsetof(BusRecord, TAPCNTRL)) == CACHE_LINE_OF(offsetof(BusRecord, SS)),
              "the prefetches above reach every field of a point");

inline bool bus_point_same(const BusSlot& a, const BusSlot& b) {
  return same_bits(a.UM, b.UM) && same_bits(a.UA, b.UA) && same_bits(a.BSHT, b.BSHT) && same_bits(a.BS, b.BS) && same_bits(a.BC, b.BC) && same_bits(a.GS, b.GS) &&
         same_bits(a.GC, b.GC) && a.SS == b.SS && a.TIPO == b.TIPO && a.TB == b.TB && a.CNTRB == b.CNTRB &&
         a.TAPCNTRL == b.TAPCNTRL && a.STATUS == b.STATUS;
}

}  // namespace kelvora
