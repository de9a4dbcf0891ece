// Static-contingency, dynamic-contingency and transfer-group blocks of the
// binary case file. The static contingencies travel whole (without their run
// results), and so do the four transfer groups with their per-direction
// factors. The dynamic contingencies travel with their events and the total
// simulation time, without their run results.

#include <algorithm>

#include "core/status.h"
#include "dynamics/events/tds_settings.h"
#include "files/sav/sav.h"
#include "files/sav/sav_internal.h"
#include "steady/cpf_group.h"
#include "steady/pfctg.h"

namespace kelvora {

namespace {

constexpr int kTdsCtgMax = 200;
constexpr int kTdsEventsMax = 50;
constexpr int kGroups = GROUP_RECORDS;
constexpr int kGroupAreasMax = GROUP_AREAS_MAX;
constexpr int kGroupZonesMax = GROUP_ZONES_MAX;
constexpr int kGroupBusesMax = GROUP_BUSES_MAX;

}  // namespace

// ------------------------------------------------------------ static contingencies

namespace {

void put_event(SavOut& out, const PFEVT_REC& e) {
  out.f64(e.VAL1);
  out.f64(e.VAL2);
  out.i32(e.TYPE);
  out.i32(e.VALID);
  out.ext(e.BUS1);
  out.ext(e.BUS2);
  out.text(e.ID);
  out.raw(e.RESERVED.data(), e.RESERVED.size());
}

bool get_event(SavIn& in, PFEVT_REC& e) {
  return in.f64(e.VAL1) && in.f64(e.VAL2) && in.i32(e.TYPE) && in.i32(e.VALID) && in.ext(e.BUS1) &&
         in.ext(e.BUS2) && in.text(e.ID) && in.raw(e.RESERVED.data(), e.RESERVED.size());
}

// The heads and record bounds every reader of the block accepts: the events
// of the contingencies follow each other from 1 to the number in use, and
// both tables hold what they carry (the contingency table one more record).
// A case that never had a list carries no table at all: count and capacity 0.
bool heads_fit(std::int32_t n, std::int32_t cap, std::int32_t nev, std::int32_t evcap) {
  const bool no_table = n == 0 && cap == 0;
  return n >= 0 && (cap > n || no_table) && cap - n <= SAV_SPARE_MAX && nev >= 0 && evcap >= nev &&
         evcap - nev <= SAV_SPARE_MAX;
}

}  // namespace

void SAV_WRITE_PFCTG(SavOut& out, int& /*status*/) {
  const int n = PFCTG_NUMBER;
  out.f64(YFR0);
  out.i32(n);
  // The capacity as it stands: 0 while no list was ever read or entered.
  out.i32(n == 0 ? PFCTG.capacity() : std::max(PFCTG.capacity(), n + 1));
  out.i32(NEVT);
  out.i32(std::max(PFEVT.capacity(), NEVT));
  out.i32(PFCTG_RESTORE_FLAG);
  out.i32(PFCTG_YRED_FLAG);
  out.i32(PFCTG_UDT_FLAG);
  for (int i = 1; i <= n; ++i) {
    const PFCTG_REC& r = PFCTG[i];
    out.text(r.NAME);
    out.i32(r.FIRSTEVT);
    out.i32(PFCTG[i + 1].FIRSTEVT);
    out.i32(r.SELECTED);
    for (int e = r.FIRSTEVT; e < PFCTG[i + 1].FIRSTEVT; ++e) put_event(out, PFEVT[e]);
  }
}

bool savimpl::skip_pfctg(SavIn& in) {
  double yred = 0.0;
  std::int32_t n = 0, cap = 0, nev = 0, evcap = 0, flag = 0;
  if (!in.f64(yred) || !in.i32(n) || !in.i32(cap) || !in.i32(nev) || !in.i32(evcap) || !heads_fit(n, cap, nev, evcap) ||
      !in.i32(flag) || !in.i32(flag) || !in.i32(flag)) {
    return false;
  }
  std::int32_t expected = 1;
  for (int i = 0; i < n; ++i) {
    std::int32_t first = 0, after = 0, selected = 0;
    if (!in.skip(30) || !in.i32(first) || !in.i32(after) || !in.i32(selected) || first != expected ||
        after < first || after - 1 > nev || !in.skip(static_cast<std::size_t>(after - first) * SAV_PFEVT_BYTES)) {
      return false;
    }
    expected = after;
  }
  return expected == nev + 1;
}

void SAV_READ_PFCTG(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0, cap = 0, nev = 0, evcap = 0;
  double yfr0 = 0.0;
  if (!in.f64(yfr0) || !in.i32(n) || !in.i32(cap) || !in.i32(nev) || !in.i32(evcap) || !heads_fit(n, cap, nev, evcap)) {
    status = status::READ_ERROR;
    return;
  }
  YFR0 = yfr0;
  PFCTG_NUMBER = 0;
  NEVT = nev;
  PFCTG_CAPACITY = cap;
  PFEVT_CAPACITY = evcap;
  PFCTG_ALLOC(status);
  if (status == 0) PFEVT_ALLOC(status);
  if (status != 0) {
    NEVT = 0;
    return;
  }
  if (!in.i32(PFCTG_RESTORE_FLAG) || !in.i32(PFCTG_YRED_FLAG) || !in.i32(PFCTG_UDT_FLAG)) {
    NEVT = 0;
    status = status::READ_ERROR;
    return;
  }
  for (int i = 1; i <= n; ++i) {
    PFCTG_REC& r = PFCTG[i];
    std::int32_t after = 0;
    bool ok = in.text(r.NAME) && in.i32(r.FIRSTEVT) && in.i32(after) && in.i32(r.SELECTED) && r.FIRSTEVT >= 1 &&
              after >= r.FIRSTEVT && after - 1 <= nev;
    PFCTG[i + 1].FIRSTEVT = after;
    for (int e = r.FIRSTEVT; ok && e < after; ++e) ok = get_event(in, PFEVT[e]);
    if (!ok) {
      // The contingencies read before the damage stay complete.
      PFCTG_NUMBER = i - 1;
      NEVT = PFCTG[i].FIRSTEVT - 1;
      PFCTG[i].FIRSTEVT = NEVT + 1;
      status = status::READ_ERROR;
      return;
    }
    PFCTG_NUMBER = i;
  }
}

// ------------------------------------------------------------ dynamic contingencies

void SAV_WRITE_TDSCTG(SavOut& out, int& /*status*/) {
  out.f64(TDS_SIM_TIME);
  const int n = std::clamp(TDSCTG_COUNT(), 0, kTdsCtgMax);
  out.i32(n);
  for (int i = 1; i <= n; ++i) {
    const TDSCTG_REC& c = TDSCTG[i];
    const int e = std::clamp(c.NEV, 0, kTdsEventsMax);
    out.text(c.NAME);
    out.i32(e);
    for (int k = 0; k < e; ++k) {
      out.text(c.B1NAME[k]);
      out.text(c.B2NAME[k]);
      out.f64(c.V1[k]);
      out.f64(c.V2[k]);
      out.f64(c.V3[k]);
      out.f64(c.TIME[k]);
      out.i32(c.EVENTTYPE[k]);
      out.ext(c.B1[k]);
      out.ext(c.B2[k]);
      out.text(c.CRCID[k]);
    }
  }
}

bool savimpl::skip_tdsctg(SavIn& in, double& time) {
  std::int32_t n = 0;
  if (!in.f64(time) || !in.i32(n) || n < 0 || n > kTdsCtgMax) return false;
  for (int i = 0; i < n; ++i) {
    std::int32_t e = 0;
    if (!in.skip(30) || !in.i32(e) || e < 0 || e > kTdsEventsMax ||
        !in.skip(static_cast<std::size_t>(e) * SAV_TDSEVT_BYTES)) {
      return false;
    }
  }
  return true;
}

void SAV_READ_TDSCTG(SavIn& in, int& status) {
  status = 0;
  std::int32_t n = 0;
  if (!in.f64(TDS_SIM_TIME) || !in.i32(n) || n < 0 || n > kTdsCtgMax) {
    status = status::READ_ERROR;
    return;
  }
  TDSCTG_SET_COUNT(n);
  for (int i = 1; i <= n; ++i) {
    TDSCTG_REC& c = TDSCTG[i];
    std::int32_t e = 0;
    if (!in.text(c.NAME) || !in.i32(e) || e < 0 || e > kTdsEventsMax) {
      status = status::READ_ERROR;
      return;
    }
    // Results of whatever the record held before belong to another case.
    TDSCTG_CLEAR_RESULTS(i);
    c.NEV = e;
    for (int k = 0; k < e; ++k) {
      if (!in.text(c.B1NAME[k]) || !in.text(c.B2NAME[k]) || !in.f64(c.V1[k]) || !in.f64(c.V2[k]) ||
          !in.f64(c.V3[k]) || !in.f64(c.TIME[k]) || !in.i32(c.EVENTTYPE[k]) || !in.ext(c.B1[k]) ||
          !in.ext(c.B2[k]) || !in.text(c.CRCID[k])) {
        c.NEV = k;
        status = status::READ_ERROR;
        return;
      }
    }
  }
}

// ------------------------------------------------------------ transfer groups

void SAV_WRITE_GROUPS(SavOut& out, int& /*status*/) {
  const std::int32_t ndir = std::max(SECREG_NDIRECTIONS, 0);
  out.i32(ndir);
  for (int g = 1; g <= GROUP_RECORDS; ++g) {
    const GROUP_REC& r = GROUP[g];
    // Never more factors than the header announces: the file must pass its own check.
    const std::int32_t nf = std::clamp(r.NDIR, 0, ndir);
    out.text(r.NAME);
    out.i32(r.NLISTA);
    out.i32(r.NLISTZ);
    out.i32(r.NLISTB);
    out.i32(nf);
    for (int k = 0; k < r.NLISTA; ++k) out.i32(r.LISTA[static_cast<std::size_t>(k)]);
    for (int k = 0; k < r.NLISTZ; ++k) out.i32(r.LISTZ[static_cast<std::size_t>(k)]);
    for (int k = 0; k < r.NLISTB; ++k) out.ext(r.LISTB[static_cast<std::size_t>(k)]);
    for (const std::vector<double>* v : {&r.KPG0, &r.KPC0, &r.KQC0})
      for (std::int32_t k = 0; k < nf; ++k) out.f64(k < static_cast<std::int32_t>(v->size()) ? (*v)[k] : 0.0);
  }
}

namespace {

bool group_counts_fit(std::int32_t na, std::int32_t nz, std::int32_t nb, std::int32_t nf, std::int32_t ndir) {
  return na >= 0 && na <= kGroupAreasMax && nz >= 0 && nz <= kGroupZonesMax && nb >= 0 && nb <= kGroupBusesMax &&
         nf >= 0 && nf <= ndir;
}

}  // namespace

bool savimpl::skip_groups(SavIn& in) {
  std::int32_t ndir = 0;
  if (!in.i32(ndir) || ndir < 0 || ndir > SAV_SPARE_MAX) return false;
  for (int g = 0; g < kGroups; ++g) {
    std::int32_t na = 0, nz = 0, nb = 0, nf = 0;
    if (!in.skip(10) || !in.i32(na) || !in.i32(nz) || !in.i32(nb) || !in.i32(nf) ||
        !group_counts_fit(na, nz, nb, nf, ndir) ||
        !in.skip(4 * static_cast<std::size_t>(na) + 4 * static_cast<std::size_t>(nz) +
                 8 * static_cast<std::size_t>(nb) + 24 * static_cast<std::size_t>(nf))) {
      return false;
    }
  }
  return true;
}

void SAV_READ_GROUPS(SavIn& in, int& status) {
  status = 0;
  std::int32_t ndir = 0;
  if (!in.i32(ndir) || ndir < 0 || ndir > SAV_SPARE_MAX) {
    status = status::READ_ERROR;
    return;
  }
  // Read aside and put in place whole. The totals are not carried and keep
  // their values; list entries beyond the counts are not cleared.
  std::array<GROUP_REC, GROUP_RECORDS + 1> groups = GROUP;
  for (int g = 1; g <= GROUP_RECORDS; ++g) {
    GROUP_REC& r = groups[g];
    std::int32_t nf = 0;
    bool ok = in.text(r.NAME) && in.i32(r.NLISTA) && in.i32(r.NLISTZ) && in.i32(r.NLISTB) && in.i32(nf) &&
              group_counts_fit(r.NLISTA, r.NLISTZ, r.NLISTB, nf, ndir);
    for (int k = 0; ok && k < r.NLISTA; ++k) ok = in.i32(r.LISTA[static_cast<std::size_t>(k)]);
    for (int k = 0; ok && k < r.NLISTZ; ++k) ok = in.i32(r.LISTZ[static_cast<std::size_t>(k)]);
    for (int k = 0; ok && k < r.NLISTB; ++k) ok = in.ext(r.LISTB[static_cast<std::size_t>(k)]);
    r.NDIR = nf;
    for (std::vector<double>* v : {&r.KPG0, &r.KPC0, &r.KQC0}) {
      v->assign(static_cast<std::size_t>(ndir), 0.0);
      for (std::int32_t k = 0; ok && k < nf; ++k) ok = in.f64((*v)[static_cast<std::size_t>(k)]);
    }
    if (!ok) {
      status = status::READ_ERROR;
      return;
    }
  }
  SECREG_NDIRECTIONS = ndir;
  ANG.assign(static_cast<std::size_t>(ndir), 0.0);
  GROUP = std::move(groups);
}

}  // namespace kelvora
