// Bus, generating-unit, shunt, load and branch blocks of the binary case
// file. Each table goes out in internal form, one fixed-size record per
// element after its count and capacity words; what the network build
// derives again is left out.

#include <algorithm>

#include "core/status.h"
#include "files/sav/sav.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "network/bus/swing.h"

namespace kelvora {

namespace {

// A count and capacity pair that the reader accepts: the count within the
// capacity, the capacity within reach of the count, and the records present.
bool table_head_ok(SavIn& in, std::int32_t n, std::int32_t m, std::size_t record) {
  // The order of the tests matters: once n >= 0 and m >= n hold, m - n cannot overflow, and
  // holds() is asked only about a non-negative count. With n = 10, a capacity of 9 fails at once,
  // while 12 passes as long as a spare of 2 is within SAV_SPARE_MAX and the ten records are there.
  // The readers call this before they allocate, so a damaged header cannot drive a huge
  // allocation.
  return n >= 0 && m >= n && m - n <= SAV_SPARE_MAX && in.holds(n, record);
}

// Count and capacity words as written: the records present in the table,
// and a capacity word never below them, whatever the module words say.
struct Head {
  // n goes out as the count word and also bounds the write loop, so the header and the number of
  // records that follow agree. m goes out as the capacity word.
  int n, m;
};
// Reconciles three numbers that are kept separately: a count of 12, a capacity word of 8 and a
// table of 10 records give n = 10 and m = 10. A negative count gives n = 0. The result satisfies
// the reader's rule that the capacity is not below the count.
Head head_of(int count, int capacity_word, int records) {
  const int n = std::clamp(count, 0, records);
  return Head{n, std::max(capacity_word, n)};
}

// ------------------------------------------------------------ buses

void put_bus(SavOut& o, const BusRecord& b) {
  // The sequence of calls is the record layout, because nothing in the record labels a field. A
  // field added, dropped or moved here needs the same change in get_bus and, where the length
  // changes, in SAV_BUS_BYTES, or the records after it are read from the wrong offset.
  o.text(b.NAME);
  o.f64(b.UM);
  o.f64(b.UA);
  o.f64(b.KV);
  o.f64(b.VSPEC);
  o.f64(b.GC);
  o.f64(b.BC);
  o.i32(b.SS);
  o.f64(b.VCLO);
  o.f64(b.VCHI);
  o.f64(b.VMIN);
  o.f64(b.VMAX);
  o.ext(b.NUM);
  o.i32(b.AREA);
  o.i32(b.ZONE);
  o.i32(b.OWNER);
  o.i32(b.TB);
  o.ext(b.CNTRB);
  o.i32(b.SBT);
  o.i32(b.STATUS);
}

// The results of the single reads are not tested here: the caller has already checked through
// table_head_ok that all n records are present, and passes one record of fixed size. The fields
// must be taken in exactly the order put_bus writes them.
void get_bus(SavRecord i, BusRecord& b) {
  i.text(b.NAME);
  i.f64(b.UM);
  i.f64(b.UA);
  i.f64(b.KV);
  i.f64(b.VSPEC);
  i.f64(b.GC);
  i.f64(b.BC);
  i.i32(b.SS);
  i.f64(b.VCLO);
  i.f64(b.VCHI);
  i.f64(b.VMIN);
  i.f64(b.VMAX);
  i.ext(b.NUM);
  i.i32(b.AREA);
  i.i32(b.ZONE);
  i.i32(b.OWNER);
  i.i32(b.TB);
  i.ext(b.CNTRB);
  i.i32(b.SBT);
  i.i32(b.STATUS);
}

// ------------------------------------------------------------ generating units

void put_unit(SavOut& o, const GENUNIT_REC& u) {
  o.f64(u.VSET);
  o.f64(u.PGEN);
  o.f64(u.QGEN);
  o.f64(u.QMAX);
  o.f64(u.QMIN);
  o.f64(u.PARTIC);
  o.f64(u.PSHARE);
  o.f64(u.QSHARE);
  o.f64(u.PMAX);
  o.f64(u.PMIN);
  o.f64(u.MVABASE);
  o.f64(u.RSRC);
  o.f64(u.XSRC);
  o.f64(u.RT);
  o.f64(u.XT);
  o.f64(u.TAP);
  // Written for the whole array, whatever the unit uses, so that the record keeps its fixed size.
  for (double f : u.OWNFRAC) o.f64(f);
  o.ext(u.BUS);
  o.ext(u.CTRLBUS);
  // The two owners are not adjacent in the record: GROUP and BLCK stand between them. Turning this
  // into a loop over OWNER would change the layout.
  o.i32(u.OWNER[0]);
  o.i32(u.GROUP);
  o.i32(u.BLCK);
  o.i32(u.OWNER[1]);
  o.i32(u.MINUNITS);
  o.text(u.ID);
  o.i32(u.STAT);
}

// Mirrors put_unit field by field, including the split owner pair. Both sides and
// SAV_GENUNIT_BYTES have to change together.
void get_unit(SavRecord i, GENUNIT_REC& u) {
  i.f64(u.VSET);
  i.f64(u.PGEN);
  i.f64(u.QGEN);
  i.f64(u.QMAX);
  i.f64(u.QMIN);
  i.f64(u.PARTIC);
  i.f64(u.PSHARE);
  i.f64(u.QSHARE);
  i.f64(u.PMAX);
  i.f64(u.PMIN);
  i.f64(u.MVABASE);
  i.f64(u.RSRC);
  i.f64(u.XSRC);
  i.f64(u.RT);
  i.f64(u.XT);
  i.f64(u.TAP);
  for (double& f : u.OWNFRAC) i.f64(f);
  i.ext(u.BUS);
  i.ext(u.CTRLBUS);
  i.i32(u.OWNER[0]);
  i.i32(u.GROUP);
  i.i32(u.BLCK);
  i.i32(u.OWNER[1]);
  i.i32(u.MINUNITS);
  i.text(u.ID);
  i.i32(u.STAT);
}

// ------------------------------------------------------------ shunts

void put_shunt(SavOut& o, const SHUNT_REC& s) {
  o.f64(s.VMAX);
  o.f64(s.VMIN);
  // Holds a place in the record that carries no value. It must still be written, since get_shunt
  // reads a number here before BO.
  o.f64(0.0);
  o.f64(s.BO);
  for (double b : s.B) o.f64(b);
  o.ext(s.SHTBUS);
  o.ext(s.CTRLBUS);
  o.i32(s.MODEINIT);
  for (std::int32_t n : s.NB) o.i32(n);
  o.i32(s.STATUS);
  o.text(s.SHTID);
}

void get_shunt(SavRecord i, SHUNT_REC& s) {
  // Takes up the unused number between VMIN and BO and is then dropped. Without this read every
  // later field would shift by one value.
  double reserved = 0.0;
  i.f64(s.VMAX);
  i.f64(s.VMIN);
  i.f64(reserved);
  i.f64(s.BO);
  for (double& b : s.B) i.f64(b);
  i.ext(s.SHTBUS);
  i.ext(s.CTRLBUS);
  i.i32(s.MODEINIT);
  for (std::int32_t& n : s.NB) i.i32(n);
  i.i32(s.STATUS);
  i.text(s.SHTID);
  // The susceptance as entered is the one saved; the control words start
  // from the mode as entered until the network build validates them.
  s.BOINIT = s.BO;
  s.MODE = s.MODEINIT;
}

// ------------------------------------------------------------ load units

void put_load_unit(SavOut& o, const LOADUNIT_REC& u) {
  o.f64(u.PL);
  o.f64(u.QL);
  o.f64(u.FIP);
  o.f64(u.FZP);
  o.f64(u.FIQ);
  o.f64(u.FZQ);
  o.ext(u.BUS);
  o.i32(u.AREA);
  o.i32(u.ZONE);
  o.i32(u.OWNER);
  o.text(u.ID);
  o.i32(u.STATUS);
}

// The same order as put_load_unit; SAV_LOADUNIT_BYTES is the length that both must fill.
void get_load_unit(SavRecord i, LOADUNIT_REC& u) {
  i.f64(u.PL);
  i.f64(u.QL);
  i.f64(u.FIP);
  i.f64(u.FZP);
  i.f64(u.FIQ);
  i.f64(u.FZQ);
  i.ext(u.BUS);
  i.i32(u.AREA);
  i.i32(u.ZONE);
  i.i32(u.OWNER);
  i.text(u.ID);
  i.i32(u.STATUS);
}

// ------------------------------------------------------------ branches

void put_branch(SavOut& o, const BRANCH_REC& b) {
  o.f64(b.G);
  o.f64(b.B);
  o.f64(b.BSH);
  o.f64(b.TAP);
  o.f64(b.DEF);
  o.f64(b.DEFMIN);
  o.f64(b.DEFMAX);
  o.f64(b.TAPMIN);
  o.f64(b.TAPMAX);
  o.f64(b.TAPSTEP);
  o.f64(b.VMIN);
  o.f64(b.VMAX);
  o.f64(b.PTARGET);
  o.f64(b.GSHTFR);
  o.f64(b.BSHTFR);
  o.f64(b.GSHTTO);
  o.f64(b.BSHTTO);
  // These two integers sit between floating-point fields, so the record is not grouped by type.
  // Sorting the calls by type would break the match with get_branch.
  o.i32(b.SHTFST);
  o.i32(b.SHTTST);
  o.f64(b.LENGTH);
  o.ext(b.FROMBUS);
  o.ext(b.TOBUS);
  o.i32(b.BRAREA);
  o.i32(b.BRZONE);
  o.i32(b.CIRCNUM);
  o.i32(b.KIND);
  o.f64(b.NORMAL);
  o.f64(b.OVERL);
  o.f64(b.EMERG);
  o.ext(b.BC);
  o.i32(b.SIDE);
  o.i32(b.OWNER);
  o.i32(b.ACTIVE);
  o.text(b.CKT);
  o.text(b.NAME);
  o.i32(b.BRKF);
  o.i32(b.BRKT);
}

// Must follow put_branch call for call. Two neighbouring fields of the same type swapped on one
// side only would still read without an error, but with their values exchanged.
void get_branch(SavRecord i, BRANCH_REC& b) {
  i.f64(b.G);
  i.f64(b.B);
  i.f64(b.BSH);
  i.f64(b.TAP);
  i.f64(b.DEF);
  i.f64(b.DEFMIN);
  i.f64(b.DEFMAX);
  i.f64(b.TAPMIN);
  i.f64(b.TAPMAX);
  i.f64(b.TAPSTEP);
  i.f64(b.VMIN);
  i.f64(b.VMAX);
  i.f64(b.PTARGET);
  i.f64(b.GSHTFR);
  i.f64(b.BSHTFR);
  i.f64(b.GSHTTO);
  i.f64(b.BSHTTO);
  i.i32(b.SHTFST);
  i.i32(b.SHTTST);
  i.f64(b.LENGTH);
  i.ext(b.FROMBUS);
  i.ext(b.TOBUS);
  i.i32(b.BRAREA);
  i.i32(b.BRZONE);
  i.i32(b.CIRCNUM);
  i.i32(b.KIND);
  i.f64(b.NORMAL);
  i.f64(b.OVERL);
  i.f64(b.EMERG);
  i.ext(b.BC);
  i.i32(b.SIDE);
  i.i32(b.OWNER);
  i.i32(b.ACTIVE);
  i.text(b.CKT);
  i.text(b.NAME);
  i.i32(b.BRKF);
  i.i32(b.BRKT);
}

}  // namespace

// ------------------------------------------------------------ bus block

void SAV_WRITE_BUSES(SavOut& out, int& /*status*/) {
  // The count comes from BUS_COUNT() directly rather than through head_of; only the capacity word
  // is raised where it would fall below the count, which the reader would refuse.
  const int n = BUS_COUNT();
  out.i32(n);
  out.i32(std::max(BUS_CAPACITY(), n));
  // Only the sizes of the two remote-control tables are stored, not their contents. The reader
  // allocates both again from these words.
  out.i32(RMTGENCNTRL.capacity());
  out.i32(RMTSHTCNTRL.capacity());
  for (int i = 1; i <= n; ++i) put_bus(out, BUS[i]);
}

void SAV_READ_BUSES(SavIn& in, int& status) {
  status = 0;
  // The swing data of the previous case goes before the header is even checked, so it is gone
  // after a failed read too.
  SWINGLIST_CLEAR();
  SWING_AUTO_COUNT = 0;
  std::int32_t n = 0, m = 0, rg = 0, rs = 0;
  if (!in.i32(n) || !in.i32(m) || !in.i32(rg) || !in.i32(rs) || !table_head_ok(in, n, m, SAV_BUS_BYTES) ||
      rg < 0 || rg > SAV_REMOTE_MAX || rs < 0 || rs > SAV_REMOTE_MAX) {
    status = status::READ_ERROR;
    return;
  }
  // This block has to be read before the generator, shunt, load and branch blocks: they size their
  // per-bus tables from BUS_CAPACITY(), and the load block takes its number of records from
  // BUS_COUNT().
  BUS_ALLOC(m, status);
  if (status != 0) return;
  RMTGENCNTRL_ALLOC(rg, status);
  if (status == 0) RMTSHTCNTRL_ALLOC(rs, status);
  if (status != 0) return;
  for (int i = 1; i <= n; ++i) get_bus(SavRecord(in.take(SAV_BUS_BYTES)), BUS[i]);
  // The count is set only after all n records are filled.
  BUS.set_count(n);
}

// ------------------------------------------------------------ generating-unit block

void SAV_WRITE_GENUNITS(SavOut& out, int& /*status*/) {
  const Head h = head_of(GENUNIT_COUNT, GENUNIT_CAPACITY, GENUNIT.capacity());
  out.i32(h.n);
  out.i32(h.m);
  for (int u = 1; u <= h.n; ++u) put_unit(out, GENUNIT[u]);
}

void SAV_READ_GENUNITS(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0, m = 0;
  if (!in.i32(n) || !in.i32(m) || !table_head_ok(in, n, m, SAV_GENUNIT_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  // Two tables with different sizes are needed: this one follows the bus capacity, while the unit
  // table below follows the capacity word m of this block.
  GEN_ALLOC(BUS_CAPACITY(), status);
  if (status != 0) return;
  GENUNIT_ALLOC(m, status);
  if (status != 0) {
    // After a failed allocation the module words must not go on announcing records, so both return
    // to zero. The status of the allocation is passed on unchanged.
    GENUNIT_COUNT = 0;
    GENUNIT_CAPACITY = 0;
    return;
  }
  GENUNIT_COUNT = n;
  GENUNIT_CAPACITY = m;
  for (int u = 1; u <= n; ++u) get_unit(SavRecord(in.take(SAV_GENUNIT_BYTES)), GENUNIT[u]);
}

// ------------------------------------------------------------ shunt block

void SAV_WRITE_SHUNTS(SavOut& out, int& /*status*/) {
  const Head h = head_of(SHUNT_COUNT, SHUNT_CAPACITY, SHUNT.capacity());
  out.i32(h.n);
  out.i32(h.m);
  for (int i = 1; i <= h.n; ++i) put_shunt(out, SHUNT[i]);
}

void SAV_READ_SHUNTS(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0, m = 0;
  if (!in.i32(n) || !in.i32(m) || !table_head_ok(in, n, m, SAV_SHUNT_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  // Sized by buses, unlike SHUNT_ALLOC below, which takes the capacity read from the header. If
  // this step fails, the shunt words are left as they were.
  SHT_ALLOC(BUS_CAPACITY(), status);
  if (status != 0) return;
  SHUNT_ALLOC(m, status);
  if (status != 0) {
    SHUNT_COUNT = 0;
    SHUNT_CAPACITY = 0;
    return;
  }
  SHUNT_COUNT = n;
  SHUNT_CAPACITY = m;
  for (int i = 1; i <= n; ++i) get_shunt(SavRecord(in.take(SAV_SHUNT_BYTES)), SHUNT[i]);
}

// ------------------------------------------------------------ load and load-unit blocks

void SAV_WRITE_LOADS(SavOut& out, int& status) {
  // One record per bus even where the load table falls short of the buses.
  const int nb = BUS_COUNT();
  // Stands in for buses beyond the load table. With five buses and a load capacity of three, buses
  // 4 and 5 are written from this record, and the reader still finds five.
  const LOAD_REC none{};
  for (int i = 1; i <= nb; ++i) {
    const LOAD_REC& l = i <= LOAD.capacity() ? LOAD[i] : none;
    out.f64(l.PEQ);
    out.f64(l.QEQ);
    out.f64(l.BEQ);
  }
  // The load units follow with a header of their own; the per-bus part has none, because its
  // length is the bus count.
  SAV_WRITE_LOADUNITS(out, status);
}

void SAV_WRITE_LOADUNITS(SavOut& out, int& /*status*/) {
  const Head h = head_of(LOADUNIT_COUNT, LOADUNIT_CAPACITY, LOADUNIT.capacity());
  out.i32(h.n);
  out.i32(h.m);
  for (int u = 1; u <= h.n; ++u) put_load_unit(out, LOADUNIT[u]);
}

void SAV_READ_LOADS(SavIn& in, int& status) {
  status = 0;
  const int nb = BUS_COUNT();
  LOAD_ALLOC(BUS_CAPACITY(), status);
  if (status != 0) return;
  // There is no count word to check here, so the bus count is tested against both the bytes left
  // in the input and the table just allocated. The loop below relies on this and does not test its
  // reads.
  if (!in.holds(nb, SAV_LOAD_BYTES) || nb > LOAD.capacity()) {
    status = status::READ_ERROR;
    return;
  }
  for (int i = 1; i <= nb; ++i) {
    LOAD_REC& l = LOAD[i];
    in.f64(l.PEQ);
    in.f64(l.QEQ);
    in.f64(l.BEQ);
  }
  SAV_READ_LOADUNITS(in, status);
}

void SAV_READ_LOADUNITS(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0, m = 0;
  if (!in.i32(n) || !in.i32(m) || !table_head_ok(in, n, m, SAV_LOADUNIT_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  LOADUNIT_ALLOC(m, status);
  if (status != 0) {
    LOADUNIT_COUNT = 0;
    LOADUNIT_CAPACITY = 0;
    return;
  }
  LOADUNIT_COUNT = n;
  LOADUNIT_CAPACITY = m;
  for (int u = 1; u <= n; ++u) get_load_unit(SavRecord(in.take(SAV_LOADUNIT_BYTES)), LOADUNIT[u]);
}

// ------------------------------------------------------------ branch block

void SAV_WRITE_BRANCHES(SavOut& out, int& /*status*/) {
  const Head h = head_of(BRANCH_COUNT, BRANCH_CAPACITY, BRANCH.capacity());
  out.i32(h.n);
  out.i32(h.m);
  for (int k = 1; k <= h.n; ++k) put_branch(out, BRANCH[k]);
}

void SAV_READ_BRANCHES(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0, m = 0;
  if (!in.i32(n) || !in.i32(m) || !table_head_ok(in, n, m, SAV_BRANCH_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  BRANCH_ALLOC(m, status);
  if (status != 0) {
    BRANCH_COUNT = 0;
    BRANCH_CAPACITY = 0;
    return;
  }
  BRANCH_COUNT = n;
  BRANCH_CAPACITY = m;
  // The network tables depend on both dimensions: the first is sized at twice the branch capacity,
  // so m = 100 asks for 200, and the second by the bus capacity. The branch records are read only
  // when both allocations succeed.
  NET_ALLOC(status, 2 * m);
  if (status == 0) NET_POINT_ALLOC(status, BUS_CAPACITY());
  if (status != 0) return;
  for (int k = 1; k <= n; ++k) get_branch(SavRecord(in.take(SAV_BRANCH_BYTES)), BRANCH[k]);
}

}  // namespace kelvora
