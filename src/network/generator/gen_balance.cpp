// Generation written from the bus balance (swing and voltage-controlling
// buses, whose output the solvers do not carry as a variable) and two
// set-point changes made on a bus's generation from outside.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/bus/bus_injection.h"
#include "network/generator/gen.h"
#include "network/generator/gen_balance.h"
#include "network/generator/gen_groups.h"
#include "network/generator/gen_internal.h"
#include "network/load/load.h"

namespace kelvora {

using gen_detail::bus_ok;

namespace {

bool load_ok(int i) { return i >= 1 && i <= LOAD.capacity(); }

double pcv_minus_peq(int i) { return load_ok(i) ? LOAD[i].PCV - LOAD[i].PEQ : 0.0; }
double qcv_minus_qeq(int i) { return load_ok(i) ? LOAD[i].QCV - LOAD[i].QEQ : 0.0; }

bool is_voltage_controlling(int code) {
  switch (code) {
    case eq::PV: case eq::SWING: case eq::REMOTE_PV: case eq::AREA_SWING: case eq::SHUNT_HELD: case eq::SHUNT_REMOTE: case eq::AREA_SWING_REMOTE: case eq::SWING_REMOTE:
      return true;
    default:
      return false;
  }
}

}  // namespace

void GEN_SET_P_BALANCE(int i, double x) {
  if (!bus_ok(i)) return;
  GEN[i].PG = pcv_minus_peq(i) + x + BUS_GET_P_SCHED(i);
}

void GEN_SWING_FROM_BALANCE() {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
    if (BUS_IS_INACTIVE(i) || BUS_GET_TYPE(i) != 3) continue;
    GEN[i].QG = BUS[i].QCALC + BUS_GET_Q_SCHED(i) + qcv_minus_qeq(i);
    GEN[i].PG = pcv_minus_peq(i) + BUS[i].PCALC + BUS_GET_P_SCHED(i);
  }
}

namespace {

// Inside a Newton solution, right after a flow evaluation of the present
// state, a bus whose branches the evaluation added in the order of its
// adjacency list already holds the single-bus sum, bit for bit, in the
// evaluation's results.
template <class Walk>
void q_from_balance(bool flows_current, Walk&& walk) {
  const BranchTerms* now = nullptr;
  if (flows_current) {
    // The check below would find every input as the evaluation left it.
    const BranchTerms* terms = branch_terms_in_use();
    if (terms != nullptr && terms->evaluated) now = terms;
  } else {
    now = branch_terms_evaluated_now();
  }
  walk([&](int i) {
    // The code first: the status lies in another cache line of the record.
    if (!is_voltage_controlling(BUS_GET_EQ_CODE(i)) || BUS_IS_INACTIVE(i)) return;
    double q = 0.0;
    if (now == nullptr) {
      BUS_INJECTION_SUM(i, q);
    } else if (now->sum_in_order[static_cast<std::size_t>(i)] != 0) {
      q = now->bus[static_cast<std::size_t>(i)].QCALC;
      BUS[i].QCALC = q;
    } else {
      // The single-bus sum in the adjacency list's order, on the
      // evaluation's mutual terms.
      BUS_INJECTION_SUM_FROM_FLOWS(i, *now, q);
#ifndef NDEBUG
      double again = 0.0;
      BUS_INJECTION_SUM(i, again);
      assert(std::bit_cast<std::uint64_t>(again) == std::bit_cast<std::uint64_t>(q) || (std::isnan(again) && std::isnan(q)));
#endif
    }
    GEN[i].QG = q + qcv_minus_qeq(i) + BUS_GET_Q_SCHED(i);
  });
}

}  // namespace

void GEN_Q_FROM_BALANCE(bool flows_current) {
  q_from_balance(flows_current, [](auto&& f) {
    for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) f(i);
  });
}

void GEN_Q_FROM_BALANCE(std::span<const int> buses, bool flows_current) {
  // The buses lie far apart in their tables: the lines of one a few places
  // ahead are asked for early, so that the walk does not wait for each in turn.
  constexpr std::size_t kAhead = 8;
  const BranchTerms* terms = branch_terms_in_use();
  const auto prefetch = [&](int i) {
    if (!bus_ok(i) || i > BUS.capacity()) return;
    __builtin_prefetch(&BUS[i].QCALC, 1);  // on the line of TIPO, STATUS and QSCHED
    __builtin_prefetch(&GEN[i].QG, 1);
    if (load_ok(i)) __builtin_prefetch(&LOAD[i].QCV);  // on the line of QEQ
    if (terms != nullptr && i <= terms->buses) __builtin_prefetch(&terms->bus[static_cast<std::size_t>(i)].QCALC);
  };
  q_from_balance(flows_current, [&](auto&& f) {
    const std::size_t n = buses.size();
    for (std::size_t j = 0; j < std::min(n, kAhead); ++j) prefetch(buses[j]);
    for (std::size_t j = 0; j < n; ++j) {
      if (j + kAhead < n) prefetch(buses[j + kAhead]);
      const int i = buses[j];
      if (bus_ok(i)) f(i);
    }
  });
}

void GEN_Q_FROM_BALANCE_CPF(double lambda) {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
    if (BUS_IS_INACTIVE(i) || !is_voltage_controlling(BUS_GET_EQ_CODE(i))) continue;
    double q = 0.0;
    BUS_INJECTION_SUM(i, q);
    GEN[i].QG = q + LOAD_NET_TERM_Q(lambda, i);
  }
}

void GEN_SET_P_CAPPED(int i, double p, int& status) {
  status = 0;
  if (!bus_ok(i) || GEN[i].LIST == 0) {
    status = GEN_STATUS_NO_UNITS;
    return;
  }
  GEN[i].PG = GEN[i].PAVAIL >= p ? p : GEN[i].PAVAIL;
  GEN_SPREAD_TO_UNITS(i, true);
}

void GEN_SET_REMOTE_CONTROL(int i, double v, const EXTNUM& ctrl) {
  if (!bus_ok(i) || i > BUS.capacity()) return;
  BUS[i].REGBUS = BUS_FIND_INDEX(ctrl);
  BUS[i].CNTRB = ctrl;
  BUS[i].VSPEC = v;
  GEN_SET_UNITS_VCONTROL(i, v, ctrl);
}

}  // namespace kelvora
