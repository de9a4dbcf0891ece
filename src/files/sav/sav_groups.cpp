// DC-pole, area and zone, monitored-region, substation, generation-state and
// load-growth blocks of the binary case file.

#include <algorithm>
#include <vector>

#include "core/status.h"
#include "files/sav/sav.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/gf_table.h"
#include "network/groups/monitreg.h"
#include "network/groups/owner.h"
#include "network/groups/substation.h"
#include "network/groups/zone.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// A pole is stored as 52 reals, then its bus numbers, codes and texts. get_pole takes the fields
// back in exactly this sequence, so a field added or moved here must change there too, and
// SAV_DCPOLE_BYTES with it if the length changes.
void put_pole(SavOut& o, const DCPOLE_REC& p) {
  // The position in this array is the position in the file; the array in get_pole must list the
  // same fields in the same places.
  const double reals[52] = {p.RLINE,  p.RGROUND, p.RCR,     p.XCR,      p.RCI,    p.XCI,     p.VBASER,  p.VBASEI,
                            p.PBASER, p.PBASEI,  p.VDR,     p.VDI,      p.VD,     p.ID,      p.PD,      p.IMAX,
                            p.ALFAS,  p.ALFA,    p.ALFAMIN, p.ALFAMAX,  p.GAMAS,  p.GAMA,    p.GAMAMIN, p.GAMAMAX,
                            p.TAPR,   p.TAPMINR, p.TAPRMAXR, p.TAPI,    p.TAPMINI, p.TAPRMAXI, p.VCCMIN, p.IMARG,
                            p.RCOMP,  p.DCVMIN,  p.CCCACC,  p.TRR,      p.TRI,    p.STPR,    p.STPI,    p.ICR,
                            p.ICI,    p.IFR,     p.IFI,     p.ITR,      p.ITI,    p.XRCCC,   p.XICCC,   p.IDC,
                            p.IBASER, p.IBASEI,  p.FREQR,   p.FREQI};
  for (double v : reals) o.f64(v);
  o.ext(p.RECBUS);
  o.ext(p.INVBUS);
  o.i32(p.AREANUM);
  o.i32(p.ZONENUM);
  o.i32(p.MODE);
  o.i32(p.NCONV);
  o.text(p.POLE);
  o.i32(p.CCCITMX);
  o.text(p.IDR);
  o.text(p.IDI);
  o.text(p.METER);
}

void get_pole(SavIn& i, DCPOLE_REC& p) {
  // Pointers rather than values, so that the loop below stores straight into the record. The
  // results of the single reads are not tested, because SAV_READ_DCPOLES has already asked for
  // room for all n records.
  double* const reals[52] = {&p.RLINE,  &p.RGROUND, &p.RCR,     &p.XCR,      &p.RCI,    &p.XCI,
                             &p.VBASER, &p.VBASEI,  &p.PBASER,  &p.PBASEI,   &p.VDR,    &p.VDI,
                             &p.VD,     &p.ID,      &p.PD,      &p.IMAX,     &p.ALFAS,  &p.ALFA,
                             &p.ALFAMIN, &p.ALFAMAX, &p.GAMAS,  &p.GAMA,     &p.GAMAMIN, &p.GAMAMAX,
                             &p.TAPR,   &p.TAPMINR, &p.TAPRMAXR, &p.TAPI,    &p.TAPMINI, &p.TAPRMAXI,
                             &p.VCCMIN, &p.IMARG,   &p.RCOMP,   &p.DCVMIN,   &p.CCCACC, &p.TRR,
                             &p.TRI,    &p.STPR,    &p.STPI,    &p.ICR,      &p.ICI,    &p.IFR,
                             &p.IFI,    &p.ITR,     &p.ITI,     &p.XRCCC,    &p.XICCC,  &p.IDC,
                             &p.IBASER, &p.IBASEI,  &p.FREQR,   &p.FREQI};
  for (double* v : reals) i.f64(*v);
  i.ext(p.RECBUS);
  i.ext(p.INVBUS);
  i.i32(p.AREANUM);
  i.i32(p.ZONENUM);
  i.i32(p.MODE);
  i.i32(p.NCONV);
  i.text(p.POLE);
  i.i32(p.CCCITMX);
  i.text(p.IDR);
  i.text(p.IDI);
  i.text(p.METER);
}

// Left-adjusted copy of a text: leading blanks dropped, blanks added at the end.
template <std::size_t N>
FText<N> left_adjusted(const FText<N>& t) {
  const std::string_view v = t.view();
  const std::size_t first = v.find_first_not_of(' ');
  // An all-blank text has to be caught first, since substr would throw on npos. Otherwise "  AB"
  // becomes "AB" with the blanks moved to the end.
  return first == std::string_view::npos ? FText<N>() : FText<N>(v.substr(first));
}

}  // namespace

// ------------------------------------------------------------ DC poles

void SAV_WRITE_DCPOLES(SavOut& out, int& /*status*/) {
  // The capacity goes out beside the count so that a read can give the table the same spare
  // records again.
  const int n = P1.count();
  out.i32(n);
  out.i32(P1.capacity());
  for (int k = 1; k <= n; ++k) put_pole(out, P1[k]);
}

void SAV_READ_DCPOLES(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0, m = 0;
  // The signs are tested before m - n, so the subtraction cannot overflow. The limit on the
  // difference keeps a damaged capacity word from asking for a huge table. With n = 3, a capacity
  // of 10 is kept, while a capacity of 3 becomes 5.
  if (!in.i32(n) || !in.i32(m) || n < 0 || m < 0 || m - n > SAV_SPARE_MAX || !in.holds(n, SAV_DCPOLE_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  // The table always keeps a free record; a file without one gets it here.
  const int capacity = n < m ? m : n + 2;
  // The count is zero during the allocation and becomes n only once the records are filled, so a
  // failed allocation returns before any pole of the file is counted.
  P1.set_count(0);
  DCPOLE_TABLE_ALLOC(capacity, status);
  if (status != 0) return;
  for (int k = 1; k <= n; ++k) get_pole(in, P1[k]);
  P1.set_count(n);
}

// ------------------------------------------------------------ areas and zones

void SAV_WRITE_AREAS_ZONES(SavOut& out, int& /*status*/) {
  // The areas that hold a bus, taken from the buses themselves: the area bus
  // chains are only current after a network build, and a case saved right
  // after a read or an edit must not lose its areas.
  std::vector<char> used(AREA_CAPACITY + 1, 0);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int a = BUS[i].AREA;
    // An area number outside the table marks nothing, so such a bus adds no area record.
    if (a >= 1 && a <= AREA_CAPACITY) used[static_cast<std::size_t>(a)] = 1;
  }
  int a_count = 0;
  // The marks are 0 or 1, so their sum is the number of records the loop below writes. The reader
  // relies on the two agreeing.
  for (int a = 1; a <= AREA_CAPACITY; ++a) a_count += used[static_cast<std::size_t>(a)];
  const int nz = ZONE.count();
  out.i32(a_count);
  out.i32(nz);
  out.i32(ZONE.capacity());
  out.i32(AREA_INTERCHANGE_WORD());
  for (int a = 1; a <= AREA_CAPACITY; ++a) {
    if (!used[static_cast<std::size_t>(a)]) continue;
    const AreaRecord& r = AREA[a];
    out.text(r.NAME);
    out.f64(r.PDES);
    out.f64(r.PTOL);
    out.text(r.CODE);
    // Areas are written sparsely, so each record carries its own number: with buses only in areas
    // 2 and 7 the count is 2 and the records say 2 and 7. Zones below go out by position instead.
    out.i32(a);
    out.ext(r.SWING);
  }
  for (int z = 1; z <= nz; ++z) {
    out.text(ZONE[z].NAME);
    out.i32(ZONE[z].NUMBER);
  }
}

void SAV_READ_AREAS_ZONES(SavIn& in, int& status) {
  status = 0;
  std::int32_t na = 0, nz = 0, zcap = 0;
  LOGICAL flag = L_FALSE;
  // The order of the tests matters: negative counts are refused before the casts to unsigned, and
  // zcap < nz before the subtraction. The last test adds both record kinds in 64 bits, because
  // areas and zones must fit in the remaining bytes together, not just each alone.
  if (!in.i32(na) || !in.i32(nz) || !in.i32(zcap) || !in.i32(flag) || na < 0 || na > AREA_CAPACITY || nz < 0 ||
      zcap < nz || zcap - nz > SAV_SPARE_MAX || !in.holds(na, SAV_AREA_BYTES) ||
      static_cast<std::uint64_t>(na) * SAV_AREA_BYTES + static_cast<std::uint64_t>(nz) * SAV_ZONE_BYTES >
          in.remaining()) {
    status = status::READ_ERROR;
    return;
  }
  // These tables are sized by the bus and branch capacities, so the bus and branch blocks must
  // have been read before this one, as the block order in SAV_READ ensures. Each allocation runs
  // only if the one before it succeeded.
  LINKAREABUS_ALLOC(BUS_CAPACITY(), status);
  if (status == 0) AREANET_ALLOC(BRANCH_CAPACITY, status);
  if (status == 0) {
    ZONE.set_count(0);
    ZONE_ALLOC(zcap, status);
  }
  if (status != 0) return;
  // Clears the spare records as well as the nz about to be filled, so none of them shows a zone of
  // the previous case.
  for (int z = 1; z <= ZONE.capacity(); ++z) ZONE[z] = ZoneRecord{};
  // The file carries no owners: the owner table stays allocated at its
  // capacity and holds none, so no owner of the previous case survives.
  OWN.set_count(0);
  OWN_ALLOC(OWN.capacity(), status);
  if (status != 0) return;
  AREA_SET_INTERCHANGE_FLAG(flag);
  for (int k = 0; k < na; ++k) {
    // The area number comes after the name and the two reals, so the record is gathered in locals
    // until its place in the table is known.
    FText<30> name;
    FText<6> code;
    double pdes = 0.0, ptol = 0.0;
    std::int32_t a = 0;
    EXTNUM swing;
    in.text(name);
    in.f64(pdes);
    in.f64(ptol);
    in.text(code);
    in.i32(a);
    in.ext(swing);
    // Checked before the number is used as an index. If a number occurs twice, the later record
    // replaces the earlier one.
    if (a < 1 || a > AREA_CAPACITY) {
      status = status::READ_ERROR;
      return;
    }
    AreaRecord& r = AREA[a];
    r.NAME = name;
    r.PDES = pdes;
    r.PTOL = ptol;
    r.CODE = code;
    r.SWING = swing;
  }
  for (int z = 1; z <= nz; ++z) {
    in.text(ZONE[z].NAME);
    in.i32(ZONE[z].NUMBER);
  }
  ZONE.set_count(nz);
}

// ------------------------------------------------------------ monitored regions

void SAV_WRITE_MONITREG(SavOut& out, int& /*status*/) {
  const int n = MONITREG.count();
  out.i32(n);
  for (int k = 1; k <= n; ++k) {
    const MonitRegRecord& r = MONITREG[k];
    out.f64(r.KVMIN);
    out.f64(r.KVMAX);
    out.ext(r.CODE);
    out.i32(r.KIND);
    out.i32(r.BOTH);
  }
}

// Used by a whole-case read only; a network read walks over this block and leaves the regions in
// memory alone.
void SAV_READ_MONITREG(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0;
  if (!in.i32(n) || !in.holds(n, SAV_MONITREG_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  MONITREG_FREE(status);
  if (status != 0) return;
  // The file holds a count but no capacity, so the spare room is fixed here: 5 regions give a
  // table of 105.
  if (!MONITREG.allocate(n + 100, MonitRegRecord{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  for (int k = 1; k <= n; ++k) {
    MonitRegRecord& r = MONITREG[k];
    in.f64(r.KVMIN);
    in.f64(r.KVMAX);
    in.ext(r.CODE);
    in.i32(r.KIND);
    in.i32(r.BOTH);
  }
  // Set last, so the table counts its regions only when all of them are filled.
  MONITREG.set_count(n);
}

// ------------------------------------------------------------ substations

void SAV_WRITE_SUBSTATIONS(SavOut& out, int& /*status*/) {
  int n = 0;
  for (int s = 1; s <= SBT_CAPACITY; ++s) {
    // A blank name marks an unused record. The writing loop applies the same test, which keeps the
    // count equal to the number of records that follow.
    if (!SBT[s].NAME.blank()) ++n;
  }
  out.i32(n);
  // The record index is the substation's number; writing it keeps a
  // record whose number word disagrees from landing elsewhere.
  for (int s = 1; s <= SBT_CAPACITY; ++s) {
    if (SBT[s].NAME.blank()) continue;
    out.i32(s);
    out.text(SBT[s].NAME);
  }
}

void SAV_READ_SUBSTATIONS(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0;
  if (!in.i32(n) || n > SBT_CAPACITY || !in.holds(n, SAV_SUBSTATION_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  // As with the areas, the sizes come from the bus and branch tables, which are read earlier.
  LINKSBTBUS_ALLOC(BUS_CAPACITY(), status);
  if (status == 0) SBTNET_ALLOC(BRANCH_CAPACITY, status);
  if (status != 0) return;
  for (int k = 0; k < n; ++k) {
    std::int32_t s = 0;
    FText<12> name;
    in.i32(s);
    in.text(name);
    if (s < 1 || s > SBT_CAPACITY) {
      status = status::READ_ERROR;
      return;
    }
    // The number is set from the stored index, so after a read the record's number and its place
    // agree.
    SBT[s].NUMBER = s;
    SBT[s].NAME = left_adjusted(name);
  }
}

// ------------------------------------------------------------ generation states

void SAV_WRITE_GEN_STATES(SavOut& out, int& /*status*/) {
  // GEN is indexed by bus, so the loops stop at the smaller of the bus count and the size of GEN.
  const int nb = std::min(BUS_COUNT(), GEN.capacity());
  int n = 0;
  for (int i = 1; i <= nb; ++i) {
    // Only buses with a nonzero LIST are written, each with its index. If buses 1 and 3 of three
    // qualify, the count is 2 and the pairs start with 1 and 3.
    if (GEN[i].LIST != 0) ++n;
  }
  out.i32(n);
  for (int i = 1; i <= nb; ++i) {
    if (GEN[i].LIST == 0) continue;
    out.i32(i);
    out.i32(GEN[i].MODE);
  }
}

void SAV_READ_GEN_STATES(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0;
  if (!in.i32(n) || !in.holds(n, SAV_GEN_STATE_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  // The same bound as the writer's, taken from the buses just read, so this block must come after
  // the bus block.
  const int nb = std::min(BUS_COUNT(), GEN.capacity());
  for (int k = 0; k < n; ++k) {
    std::int32_t b = 0, mode = 0;
    in.i32(b);
    in.i32(mode);
    if (b < 1 || b > nb) {
      status = status::READ_ERROR;
      return;
    }
    // Only MODE is replaced; a bus the file does not list keeps the value it had.
    GEN[b].MODE = mode;
  }
}

// ------------------------------------------------------------ load growth

void SAV_WRITE_CPF_GROWTH(SavOut& out, int& /*status*/) {
  const int n = GF.count();
  out.i32(n);
  for (int k = 1; k <= n; ++k) {
    const GF_ROW& r = GF[k];
    out.f64(r.KPG);
    out.f64(r.KPC);
    out.f64(r.KQC);
    out.i32(r.SCOPE);
    out.ext(r.ELEMENT);
  }
}

void SAV_READ_CPF_GROWTH(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0;
  // Nothing is allocated here: the rows go into the existing table, so a count above GF_CAPACITY
  // must be refused before the loop.
  if (!in.i32(n) || n > GF_CAPACITY || !in.holds(n, SAV_GROWTH_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  for (int k = 1; k <= n; ++k) {
    GF_ROW& r = GF[k];
    in.f64(r.KPG);
    in.f64(r.KPC);
    in.f64(r.KQC);
    in.i32(r.SCOPE);
    in.ext(r.ELEMENT);
  }
  // With n = 0 the loop writes nothing and this line alone empties the table.
  GF.set_count(n);
}

}  // namespace kelvora
