// Static-contingency, dynamic-contingency and transfer-group blocks of the
// binary case file. The contingency lists and the transfer groups do not
// exist in this build: their blocks are written in the form of empty lists
// (so files keep their layout), and a file that holds entries is read past
// them, checked like any other block, and the entries are not kept. The one
// value of these blocks that does exist, the total simulation time, travels.

#include "core/status.h"
#include "dynamics/events/tds_settings.h"
#include "files/sav.h"
#include "files/sav_internal.h"

namespace kelvora {

namespace {

constexpr int kTdsCtgMax = 200;
constexpr int kTdsEventsMax = 50;
constexpr int kGroups = 4;
constexpr int kGroupAreasMax = 20;
constexpr int kGroupZonesMax = 50;
constexpr int kGroupBusesMax = 100;

}  // namespace

// ------------------------------------------------------------ static contingencies

void SAV_WRITE_PFCTG(SavOut& out, int& /*status*/) {
  out.f64(0.0);  // initial Y-reduction factor
  out.i32(0);    // contingencies
  out.i32(1);    // contingency capacity: one past the count
  out.i32(0);    // events in use
  out.i32(1);    // event capacity
  out.i32(L_FALSE);
  out.i32(L_FALSE);
  out.i32(L_FALSE);
}

bool savimpl::skip_pfctg(SavIn& in) {
  double yred = 0.0;
  std::int32_t n = 0, cap = 0, nev = 0, evcap = 0, flag = 0;
  if (!in.f64(yred) || !in.i32(n) || !in.i32(cap) || !in.i32(nev) || !in.i32(evcap) || n < 0 || cap <= n ||
      cap - n > SAV_SPARE_MAX || nev < 0 || evcap < nev || evcap - nev > SAV_SPARE_MAX || !in.i32(flag) ||
      !in.i32(flag) || !in.i32(flag)) {
    return false;
  }
  for (int i = 0; i < n; ++i) {
    std::int32_t first = 0, after = 0, selected = 0;
    if (!in.skip(30) || !in.i32(first) || !in.i32(after) || !in.i32(selected) || first < 1 || after < first ||
        after - 1 > evcap || !in.skip(static_cast<std::size_t>(after - first) * SAV_PFEVT_BYTES)) {
      return false;
    }
  }
  return true;
}

void SAV_READ_PFCTG(SavIn& in, int& status) { status = savimpl::skip_pfctg(in) ? 0 : status::READ_ERROR; }

// ------------------------------------------------------------ dynamic contingencies

void SAV_WRITE_TDSCTG(SavOut& out, int& /*status*/) {
  out.f64(TDS_SIM_TIME);
  out.i32(0);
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
  double time = 0.0;
  if (!savimpl::skip_tdsctg(in, time)) {
    status = status::READ_ERROR;
    return;
  }
  TDS_SIM_TIME = time;
}

// ------------------------------------------------------------ transfer groups

void SAV_WRITE_GROUPS(SavOut& out, int& /*status*/) {
  out.i32(0);  // search directions
  for (int g = 0; g < kGroups; ++g) {
    out.text(FText<10>());
    for (int w = 0; w < 4; ++w) out.i32(0);
  }
}

bool savimpl::skip_groups(SavIn& in) {
  std::int32_t ndir = 0;
  if (!in.i32(ndir) || ndir < 0 || ndir > SAV_SPARE_MAX) return false;
  for (int g = 0; g < kGroups; ++g) {
    std::int32_t na = 0, nz = 0, nb = 0, nf = 0;
    if (!in.skip(10) || !in.i32(na) || !in.i32(nz) || !in.i32(nb) || !in.i32(nf) || na < 0 ||
        na > kGroupAreasMax || nz < 0 || nz > kGroupZonesMax || nb < 0 || nb > kGroupBusesMax || nf < 0 ||
        nf > ndir ||
        !in.skip(4 * static_cast<std::size_t>(na) + 4 * static_cast<std::size_t>(nz) +
                 8 * static_cast<std::size_t>(nb) + 24 * static_cast<std::size_t>(nf))) {
      return false;
    }
  }
  return true;
}

void SAV_READ_GROUPS(SavIn& in, int& status) { status = savimpl::skip_groups(in) ? 0 : status::READ_ERROR; }

}  // namespace kelvora
