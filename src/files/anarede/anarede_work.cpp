// Work tables of the Anarede reader and the DC lookups the script's DC cards
// use after a read.

#include <algorithm>

#include "core/extnum.h"
#include "core/status.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_internal.h"
#include "steady/dclink.h"

namespace kelvora {

// Holds the tables the Anarede reader fills and answers questions about DC links from them.
// ANA_WORK_ALLOC empties and sizes the tables before a read; ANA_WORK_FREE with all false drops
// only the allocated ones, so the DC tables survive for the lookups. Those follow entry numbers
// from converter to DC bus to link, and end at a pole whose AC buses and circuit they return.
FixedTable<AnaDelo, ANA_DELO_CAPACITY> DELO;
FixedTable<AnaDcba, ANA_DCBA_CAPACITY> DCBA;
FixedTable<AnaDcli, ANA_DCLI_CAPACITY> DCLI;
FixedTable<std::int32_t, ANA_DCLI_CAPACITY> LCCP;
FixedTable<AnaDcnv, ANA_DCNV_CAPACITY> DCNV;
FixedTable<AnaDccv, ANA_DCNV_CAPACITY> DCCV;
Table<AnaGer> GER;
Table<AnaUnitGroup> ANA_GER;
Table<FText<2>> BUS2GROUP;
FixedTable<AnaVlimit, ANA_GROUP_CAPACITY> VLIMIT;
FixedTable<AnaVbase, ANA_GROUP_CAPACITY> VBASE;

// Numbers that do not fit two characters all become "99", so 100 and 250 give the same text.
FText<2> ANA_ID2(int value) {
  if (value > 99 || value < -9) return FText<2>("99");
  return FText<2>(std::to_string(value));
}

// VLIMIT and VBASE are left alone even when all is true; the case writer takes its group letters
// from them.
void ANA_WORK_FREE(bool all, int& status) {
  status = 0;
  BUS2GROUP.release();
  GER.release();
  ANA_GER.release();
  if (!all) return;
  DELO.reset();
  DCBA.reset();
  DCLI.reset();
  LCCP.reset();
  DCNV.reset();
  DCCV.reset();
}

// With no DGER records GER stays unallocated. After a failure, tables already allocated remain
// until the next ANA_WORK_FREE.
void ANA_WORK_ALLOC(int buses, int dger_records, int& status) {
  ANA_WORK_FREE(true, status);
  if (status != 0) return;
  const bool ok = (dger_records <= 0 || GER.allocate(dger_records)) && ANA_GER.allocate(std::max(buses, 300)) &&
                  BUS2GROUP.allocate(std::max(buses, 1) + 10);
  if (!ok) status = status::ALLOC_FAILED;
}

int ANA_DC_BUS_ENTRY(int dc_bus) {
  return anaimpl::last_entry(DCBA, [&](const AnaDcba& b) { return b.NUM == dc_bus; });
}
int ANA_DC_CONVERTER_ENTRY(int converter) {
  return anaimpl::last_entry(DCNV, [&](const AnaDcnv& c) { return c.NUM == converter; });
}
int ANA_DC_CONTROL_ENTRY(int converter) {
  return anaimpl::last_entry(DCCV, [&](const AnaDccv& c) { return c.NUM == converter; });
}

namespace {

void pole_outputs(int d, int& rectifier, int& inverter, FText<2>& circuit) {
  EXTNUM rec, inv;
  DCPOLE_GET_BUSES_CIRCUIT(d, rec, inv, circuit);
  rectifier = rec.main;
  inverter = inv.main;
}

}  // namespace

bool ANA_FIND_DC_BUS(int link, int sign, int& rectifier, int& inverter, FText<2>& circuit) {
  for (int e = 1; e <= DCBA.count(); ++e) {
    const AnaDcba& b = DCBA[e];
    if (b.LINK != link) continue;
    if (!((b.POL == '+' && sign > 0) || (b.POL == '-' && sign < 0))) continue;
    // The pole is found by circuit text, so link 7 is looked up as "7".
    const int d = DCPOLE_FIND_BY_CIRCUIT(ANA_ID2(link));
    if (d == 0) return false;
    pole_outputs(d, rectifier, inverter, circuit);
    return true;
  }
  return false;
}

bool ANA_FIND_DC_LINK(int dc_bus, int& rectifier, int& inverter, FText<2>& circuit) {
  for (int e = 1; e <= DCBA.count(); ++e) {
    if (DCBA[e].NUM != dc_bus) continue;
    for (int d = 1; d <= DELO.count(); ++d) {
      // The position in DELO serves as the pole number: a link found in entry 3 is pole 3. This
      // holds only while poles are stored in DELO order.
      if (DELO[d].NUM != DCBA[e].LINK) continue;
      if (d > DCPOLE_COUNT()) return false;
      pole_outputs(d, rectifier, inverter, circuit);
      return true;
    }
  }
  return false;
}

// The outputs are written only just before true is returned; on false they keep the caller's
// values.
bool ANA_FIND_DC_CONVERTER(int converter, int& rectifier, int& inverter, FText<2>& circuit, bool& control,
                           bool& is_rectifier) {
  for (int c = 1; c <= DCNV.count(); ++c) {
    const AnaDcnv& v = DCNV[c];
    if (v.NUM != converter) continue;
    for (int e = 1; e <= DCBA.count(); ++e) {
      if (DCBA[e].NUM != v.DC) continue;
      for (int d = 1; d <= DELO.count(); ++d) {
        if (DELO[d].NUM != DCBA[e].LINK) continue;
        if (d > DCPOLE_COUNT()) return false;
        pole_outputs(d, rectifier, inverter, circuit);
        control = DCPOLE_IS_POWER_CONTROL(d);
        is_rectifier = v.OP == 'R' || v.OP == 'r';
        return true;
      }
    }
  }
  return false;
}

}  // namespace kelvora
