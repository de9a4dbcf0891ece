// AVR01: a first-order regulator whose state is the field voltage itself,
// Ta dEfd/dt = Ka (Vref - Vc + Vs + Vuel + Voel) - Efd, held between Efdmin
// and Efdmax without windup.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

enum { KA = 1, TA = 2, EFDMIN = 3, EFDMAX = 4 };
enum { ERROR_NOW = 1 };  // WorkB: the error of the last residual

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 50.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Efdmin", "Efdn", "pu", "lower limit of Efd", -5.0},
    {"Efdmax", "Efdx", "pu", "upper limit of Efd", 5.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "Vc", "Ve"};

void check(REGT_REC& r, const EXTNUM& bus) { CHECK_INTEGRATOR_LIMITS("AVR01", bus, r.P[EFDMIN], r.P[EFDMAX]); }

void init(int, REGT_REC& r, const MAQ_REC& m) {
  const int first = r.FirstState;
  TDS_YN()[first] = m.Efd;
  TDS_YN()[first] = TDS_LIMIT_STATE(first, r.P[EFDMIN], r.P[EFDMAX]);
  r.Vref = TDS_YN()[first] / r.P[KA] + r.Vc;
  r.WorkB[ERROR_NOW] = r.Vref - r.Vc;
  TDS_SET_TIME_CONSTANT(first, r.P[TA]);
}

void rows(int slot, REGT_REC& r) {
  const int first = r.FirstState;
  const double c = TDS_STATE_FREE_COEF(first);
  TDS_JAC_PUT(first, 0, -c);
  EXC_ERROR_ENTRIES(slot, c * r.P[KA]);
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const int first = r.FirstState;
  const double e = EXC_ERROR(r);
  r.WorkB[ERROR_NOW] = e;
  TDS.F[first] = TDS_LIMITED_DERIVATIVE(first, r.P[KA] * e - TDS_YN()[first]);
}

void output_entries(int, REGT_REC& r, double value) { TDS_JAC_PUT(r.FirstState, 0, value); }

double output(int, REGT_REC& r) { return TDS_YN()[r.FirstState]; }

double plot_value(int slot, const REGT_REC& r, int k) {
  switch (k) {
    case 1: return r.Vref;
    case 2: return MAQ[slot].Efd;
    case 3: return r.Vc;
    default: return r.WorkB[ERROR_NOW];
  }
}

}  // namespace

// Its line goes to the file as the whole line buffer, blanks after the " /".
const ExcModel AVR01_DEF = {1,      "AVR01",   "ST00",    1,        kParams,        kPlot,  check, init,
                            rows,   residual,  nullptr,   output_entries, output, plot_value, nullptr,
                            static_cast<int>(DYN_LINE_LENGTH)};

}  // namespace kelvora
