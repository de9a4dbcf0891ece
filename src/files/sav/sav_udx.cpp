// User-defined variable and user-defined table blocks of the binary case
// file: both tables of each stored whole, in table order, so that indexes
// and chain links keep their meaning. The recorded rows of the tables are
// not stored.

#include <algorithm>

#include "core/status.h"
#include "files/sav/sav.h"
#include "files/sav/sav_internal.h"
#include "reports/udt.h"
#include "reports/udv.h"

namespace kelvora {

namespace {

// The smallest of the three limits wins, and a negative result becomes zero: a count of 7 with a
// table of 5 and a capacity word of 6 stores 5 records. The write loops therefore stay inside the
// table, and the count never exceeds the capacity word written before it.
int stored_count(int count, int table_capacity, int capacity_word) {
  return std::max(0, std::min({count, table_capacity, capacity_word}));
}

}  // namespace

// ------------------------------------------------------------ variables

void SAV_WRITE_UDV(SavOut& out, int& /*status*/) {
  // A negative capacity goes out as 0, and stored_count then gives 0 records as well, which keeps
  // the header consistent.
  const int cv = std::max(UDV_CAPACITY, 0);
  const int cc = std::max(UDVCP_CAPACITY, 0);
  const int n = stored_count(UDV_COUNT, UDV.capacity(), cv);
  const int m = stored_count(UDVCP_COUNT, UDVCP.capacity(), cc);
  out.i32(cv);
  out.i32(cc);
  out.i32(n);
  out.i32(m);
  for (int k = 1; k <= n; ++k) {
    const UDV_REC& r = UDV[k];
    out.text(r.NAME);
    out.f64(r.VALUE);
    out.i32(r.TYPE);
    out.i32(r.FIRST);
    out.i32(r.STATUS);
  }
  for (int k = 1; k <= m; ++k) {
    const UDVCP_REC& r = UDVCP[k];
    out.f64(r.FACTOR);
    out.ext(r.BUS1);
    out.ext(r.BUS2);
    out.text(r.CKT);
    out.i32(r.NEXT);
  }
}

void SAV_READ_UDV(SavIn& in, int& status) {
  status = 0;
  std::int32_t cv = 0, cc = 0, n = 0, m = 0;
  // The sizes of both lists are added in 64 bits, so large counts cannot wrap around and pass as
  // small. Because the total is compared with the bytes left before any record is read, the reads
  // below need no tests of their own.
  if (!in.i32(cv) || !in.i32(cc) || !in.i32(n) || !in.i32(m) ||
      !savimpl::udx_head_ok(cv, cc, n, m, SAV_SPARE_MAX) ||
      static_cast<std::uint64_t>(n) * SAV_UDV_BYTES + static_cast<std::uint64_t>(m) * SAV_UDVCP_BYTES >
          in.remaining()) {
    status = status::READ_ERROR;
    return;
  }
  // Read into scratch first: the chains are checked before the tables change.
  std::vector<UDV_REC> vars(static_cast<std::size_t>(n));
  std::vector<UDVCP_REC> comps(static_cast<std::size_t>(m));
  // Indexed from 1 like the component table, with one slot for each record of the capacity. With
  // cc = 5 and m = 3, slots 4 and 5 stay 0 and end a chain.
  std::vector<std::int32_t> heads, next(static_cast<std::size_t>(cc) + 1, 0);
  for (UDV_REC& r : vars) {
    in.text(r.NAME);
    in.f64(r.VALUE);
    in.i32(r.TYPE);
    in.i32(r.FIRST);
    in.i32(r.STATUS);
    heads.push_back(r.FIRST);
  }
  for (int k = 1; k <= m; ++k) {
    UDVCP_REC& r = comps[static_cast<std::size_t>(k - 1)];
    in.f64(r.FACTOR);
    in.ext(r.BUS1);
    in.ext(r.BUS2);
    in.text(r.CKT);
    in.i32(r.NEXT);
    next[static_cast<std::size_t>(k)] = r.NEXT;
  }
  // Two variables may not share components: heads 1 and 3 with links 1 to 2 and 2 to 3 fail,
  // because the first walk has already marked record 3. A refusal here leaves the previous tables
  // and counts as they were.
  if (!savimpl::chains_ok(heads, next, cc)) {
    status = status::READ_ERROR;
    return;
  }
  // UDV_ALLOC_TABLES takes no sizes, so the capacities must be in place before the call.
  UDV_CAPACITY = cv;
  UDVCP_CAPACITY = cc;
  UDV_ALLOC_TABLES(status);
  if (status != 0) {
    UDV_COUNT = 0;
    UDVCP_COUNT = 0;
    return;
  }
  // The scratch lists count from 0 and the tables from 1; the shift keeps each record at the index
  // that the chain links use.
  for (int k = 1; k <= n; ++k) UDV[k] = vars[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= m; ++k) UDVCP[k] = comps[static_cast<std::size_t>(k - 1)];
  UDV_COUNT = n;
  UDVCP_COUNT = m;
}

// ------------------------------------------------------------ tables

void SAV_WRITE_UDT(SavOut& out, int& /*status*/) {
  const int ct = std::max(UDT_CAPACITY, 0);
  const int cc = std::max(UDTCOL_CAPACITY, 0);
  const int n = stored_count(UDT_COUNT, UDT.capacity(), ct);
  const int m = stored_count(UDTCOL_COUNT, UDTCOL.capacity(), cc);
  out.i32(ct);
  out.i32(cc);
  out.i32(n);
  out.i32(m);
  for (int k = 1; k <= n; ++k) {
    const UDT_REC& r = UDT[k];
    out.text(r.NAME);
    out.i32(r.TYPE);
    out.i32(r.FIRST);
  }
  for (int k = 1; k <= m; ++k) {
    const UDTCOL_REC& r = UDTCOL[k];
    out.text(r.TITLE);
    out.text(r.VARNAME);
    out.f64(r.VMIN);
    out.f64(r.VMAX);
    out.f64(r.FACTOR);
    out.ext(r.BUS1);
    out.ext(r.BUS2);
    out.text(r.CKT);
    out.i32(r.QTY);
    out.i32(r.NEXT);
  }
}

// Works as SAV_READ_UDV does, with tables as the chain heads and columns as the linked records:
// header and size check, scratch lists, chain check, and only then the change to the live tables.
void SAV_READ_UDT(SavIn& in, int& status) {
  status = 0;
  std::int32_t ct = 0, cc = 0, n = 0, m = 0;
  if (!in.i32(ct) || !in.i32(cc) || !in.i32(n) || !in.i32(m) ||
      !savimpl::udx_head_ok(ct, cc, n, m, SAV_SPARE_MAX) ||
      static_cast<std::uint64_t>(n) * SAV_UDT_BYTES + static_cast<std::uint64_t>(m) * SAV_UDTCOL_BYTES >
          in.remaining()) {
    status = status::READ_ERROR;
    return;
  }
  std::vector<UDT_REC> tables(static_cast<std::size_t>(n));
  std::vector<UDTCOL_REC> cols(static_cast<std::size_t>(m));
  std::vector<std::int32_t> heads, next(static_cast<std::size_t>(cc) + 1, 0);
  for (UDT_REC& r : tables) {
    in.text(r.NAME);
    in.i32(r.TYPE);
    in.i32(r.FIRST);
    heads.push_back(r.FIRST);
  }
  for (int k = 1; k <= m; ++k) {
    UDTCOL_REC& r = cols[static_cast<std::size_t>(k - 1)];
    in.text(r.TITLE);
    in.text(r.VARNAME);
    in.f64(r.VMIN);
    in.f64(r.VMAX);
    in.f64(r.FACTOR);
    in.ext(r.BUS1);
    in.ext(r.BUS2);
    in.text(r.CKT);
    in.i32(r.QTY);
    in.i32(r.NEXT);
    next[static_cast<std::size_t>(k)] = r.NEXT;
  }
  if (!savimpl::chains_ok(heads, next, cc)) {
    status = status::READ_ERROR;
    return;
  }
  UDT_CAPACITY = ct;
  UDTCOL_CAPACITY = cc;
  UDT_ALLOC_TABLES(status);
  // Only a status above 8999 counts as a failure here. A lower non-zero one lets the load go on
  // and is cleared below, so the caller does not see it.
  if (status > 8999) {
    UDT_COUNT = 0;
    UDTCOL_COUNT = 0;
    return;
  }
  status = 0;
  for (int k = 1; k <= n; ++k) UDT[k] = tables[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= m; ++k) UDTCOL[k] = cols[static_cast<std::size_t>(k - 1)];
  UDT_COUNT = n;
  UDTCOL_COUNT = m;
  // Runs after the records and counts are in place. If it fails, they stay loaded, its status goes
  // to the caller, and the reset of the case state is skipped.
  UDT_MATRIX_RESET_ON_LOAD(status);
  if (status != 0) return;
  UDT_RESET_CASE_STATE();
}

}  // namespace kelvora
