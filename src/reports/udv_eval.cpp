// Evaluation of the user-defined variables on the power-flow solution and on
// the simulation state.

#include "network/bus/bus.h"
#include "reports/udv.h"
#include "reports/udv_internal.h"

namespace kelvora {

namespace {

using udv_detail::Quantity;

constexpr Quantity kTypeQuantity[UDV_TYPE_COUNT] = {
    Quantity::PG,   Quantity::QG,    Quantity::SG,    Quantity::PL,    Quantity::QL,   Quantity::SL,
    Quantity::QSHT, Quantity::PFLOW, Quantity::QFLOW, Quantity::SFLOW, Quantity::IPU};

// Term of one component, without the factor. False when the element cannot
// be found. `has_term` is false when the element exists but gives no term.
bool static_term(int type, const UDVCP_REC& c, double& term, bool& has_term) {
  term = 0.0;
  has_term = true;
  if (type >= 1 && type <= 7) {
    const int b = BUS_FIND_INDEX(c.BUS1);
    if (b < 1) return false;
    term = udv_detail::static_bus_term(kTypeQuantity[type - 1], b, c.BUS1);
    return true;
  }
  if (type >= 8 && type <= 11) {
    if (udv_detail::branch_by_key(c.BUS1, c.BUS2, c.CKT) < 1) return false;
    has_term = udv_detail::static_branch_term(kTypeQuantity[type - 1], c.BUS1, c.BUS2, c.CKT, term);
    return true;
  }
  return false;
}

bool dynamic_term(int type, const UDVCP_REC& c, double& term, bool& has_term) {
  term = 0.0;
  has_term = true;
  if (type >= 1 && type <= 7) {
    const int b = BUS_FIND_INDEX(c.BUS1);
    if (b < 1) return false;
    term = udv_detail::dynamic_bus_term(kTypeQuantity[type - 1], b);
    return true;
  }
  if (type >= 8 && type <= 11) {
    const int k = udv_detail::branch_by_key(c.BUS1, c.BUS2, c.CKT);
    if (k < 1) return false;
    term = udv_detail::dynamic_branch_term(kTypeQuantity[type - 1], k, c.BUS1);
    return true;
  }
  return false;
}

// Walks the chain of each variable; `term_of` gives a component's term.
template <class TermOf>
void evaluate_all(TermOf term_of) {
  const int nv = std::min(UDV_COUNT, UDV.capacity());
  const int nc = std::min(UDVCP_COUNT, UDVCP.capacity());
  for (int i = 1; i <= nv; ++i) {
    UDV_REC& v = UDV[i];
    double value = 0.0;
    int status = UDV_EVAL_NONE;
    // A chain can be damaged by records put from outside: stop at a link out
    // of range or after more steps than there are components.
    int steps = 0;
    for (int k = v.FIRST; k >= 1 && k <= nc && steps < nc; k = UDVCP[k].NEXT, ++steps) {
      const UDVCP_REC& c = UDVCP[k];
      double term = 0.0;
      bool has_term = true;
      if (term_of(v.TYPE, c, term, has_term)) {
        if (has_term) value += term * c.FACTOR;
        if (status == UDV_EVAL_NONE) status = UDV_EVAL_ALL;
      } else if (status == UDV_EVAL_ALL) {
        status = UDV_EVAL_INCOMPLETE;
      }
    }
    v.VALUE = value;
    v.STATUS = status;
  }
}

}  // namespace

void UDV_EVAL_STATIC() { evaluate_all(static_term); }

void UDV_EVAL_DYNAMIC() {
  if (UDV_COUNT < 1) return;
  if (!udv_detail::simulation_state_available()) {
    // Without a simulated state no component can be evaluated.
    udv_detail::report_no_simulation("UDV");
    evaluate_all([](int, const UDVCP_REC&, double&, bool&) { return false; });
    return;
  }
  evaluate_all(dynamic_term);
}

}  // namespace kelvora
