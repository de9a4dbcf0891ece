// Steam turbine of a combined cycle: the boiler, three slow lags, is heated
// by the gas turbine that the line names by bus and unit group (its
// mechanical power on its own base, refreshed once per accepted step; 1.0
// when it cannot be found). A proportional speed limiter with an offset,
// clamped to Lmin..Lmax, scales the steam into the high-pressure stage, which
// feeds the low-pressure stage.
//
//   T1 dx1/dt = Pb - x1,  T2 dx2/dt = x1 - x2,  T3 dx3/dt = x2 - x3
//   T4 dx4/dt = (1 + x6) x3 - x4
//   T5 dx5/dt = K2 x4 - x5
//   0 = clamp((Pref - w) K1 + wo, Lmin, Lmax) - x6
//   y = (1 - K2) x4 + x5

#include <string>

#include "core/messages.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

enum { T1 = 1, T2, T3, T4, T5, K1, K2, WO, LMAX, LMIN };
enum { BOILER_IN = 1, HP_SHARE };
constexpr const char* kTag = "GOV16   ";
constexpr int kMachineCategory = 1;

// The bus and group of the gas turbine lead the line; the editor titles them.
constexpr const char* kLeadTitles[] = {"TG Bus", "TG Group"};
constexpr CtrlParam kParams[] = {
    {"T1(s)", "T1  ", "s", "time constant of boiler lag 1 (x1)", 72.0},
    {"T2(s)", "T2  ", "s", "time constant of boiler lag 2 (x2)", 85.0},
    {"T3(s)>0", "T3  ", "s", "time constant of boiler lag 3 (x3)", 70.0},
    {"T4(s)", "T4  ", "s", "time constant of the high-pressure stage (x4)", 1.5},
    {"T5(s)", "T5  ", "s", "time constant of the low-pressure stage (x5)", 10.0},
    {"K1", "K1  ", "pu", "gain of the speed limiter", 20.0},
    {"K2", "K2  ", "", "share of the high-pressure stage's output passed on to the low-pressure stage",
     0.8, CtrlCheck::NONNEG_ELSE, 0.005},
    {"wo", "wo  ", "pu", "offset of the speed limiter", 0.01, CtrlCheck::NONNEG_ELSE, 0.005},
    {"Lmax(pu)", "Lmax", "pu", "upper limit of the speed limiter", 1.0},
    {"Lmin(pu)", "Lmin", "pu", "lower limit of the speed limiter", -1.0},
};
constexpr const char* kPlots[] = {"Pref(pu)", "Pm(pu)", "Limiter(pu)", "Boiler(pu)", "HPout(pu)", "LPout(pu)"};

std::string lead_text(const REGV_REC& r) {
  return std::string(EXTNUM_TO_TEXT(r.Bus).view()) + rt::FMT("(I4)", {r.IWork1});
}

void lead_store(REGV_REC& r, const std::string& text, int group) {
  r.Bus = EXTNUM_FROM_TEXT(text);
  r.IWork1 = group;
}

void check(REGV_REC& r, const EXTNUM& bus) {
  CHECK_LIMITS_ORDER(kTag, bus, r.P[LMIN], r.P[LMAX]);
  // Told whatever the detail flag holds; the run looks the turbine up again.
  if (BUS_FIND_INDEX(r.Bus) == 0) {
    MSG_FORMAT_LINE("('Warning(GOV16  ): Invalid gas turbine bus number',A9,'. busid ',A9)",
                    {EXTNUM_TO_TEXT(r.Bus), EXTNUM_TO_TEXT(bus)});
  } else {
    int entry = 0;
    if (!DIN_FIND_ON_BUS(r.Bus, kMachineCategory, r.IWork1, entry)) {
      MSG_FORMAT_LINE("('Warning(GOV16  ): Combined gas turbine at bus',A9,' Gp',I3,' Not found. Bus ',A9)",
                      {EXTNUM_TO_TEXT(r.Bus), r.IWork1, EXTNUM_TO_TEXT(bus)});
    }
  }
}

void derive(REGV_REC& r) { r.WorkA[HP_SHARE] = 1.0 - r.P[K2]; }

// The gas turbine's power on its own base.
double gas_turbine_power(int slot) {
  const MAQ_REC& g = MAQ[slot];
  return g.Pm * (g.Scale != 0.0 ? g.Scale : 1.0);
}

double limiter_input(const REGV_REC& r, double w) { return (r.Ref - w) * r.P[K1] + r.P[WO]; }

void init(REGV_REC& r, int n, double p0) {
  Table<double>& y = TDS_YN();
  int entry = 0;
  double pb = 1.0;
  r.IWork2 = 0;
  if (DIN_FIND_ON_BUS(r.Bus, kMachineCategory, r.IWork1, entry)) {
    r.IWork2 = DIN_INSTANCE_OF(entry);
    const double p = gas_turbine_power(r.IWork2);
    pb = p > 0.0 ? p : 0.0000001;
  }
  r.WorkA[BOILER_IN] = pb;
  const double t[] = {r.P[T1], r.P[T2], r.P[T3]};
  for (int k = 0; k < 3; ++k) {
    y[n + k] = pb;
    TDS_SET_TIME_CONSTANT(n + k, t[k], 0);
  }
  y[n + 3] = p0;
  TDS_SET_TIME_CONSTANT(n + 3, r.P[T4], 0);
  y[n + 4] = r.P[K2] * p0;
  TDS_SET_TIME_CONSTANT(n + 4, r.P[T5], 0);
  y[n + 5] = p0 / pb - 1.0;
  TDS_SET_TIME_CONSTANT(n + 5, 0.0, 0);
  const double k1 = GOV_INIT_REFUSED(kTag, r.P[K1] == 0.0, "K1 = 0") ? 1.0 : r.P[K1];
  r.Ref = 1.0 + (y[n + 5] - r.P[WO]) / k1;
}

void jacobian(REGV_REC& r, int n, int speed) {
  const Table<double>& y = TDS_YN();
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_END_ROW();
  for (int k = 1; k <= 2; ++k) {
    TDS_JAC_PUT(n + k - 1, -1, 1.0);
    TDS_JAC_PUT(n + k, -1, -1.0);
    TDS_JAC_END_ROW();
  }
  TDS_JAC_PUT(n + 2, 0, 1.0 + y[n + 5]);
  TDS_JAC_PUT(n + 3, -1, -1.0);
  TDS_JAC_PUT(n + 5, 0, y[n + 2]);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(n + 3, -1, r.P[K2]);
  TDS_JAC_PUT(n + 4, -1, -1.0);
  TDS_JAC_END_ROW();
  const double s = INSIDE_LIMITS_FLAG(limiter_input(r, y[speed]), r.P[LMIN], r.P[LMAX]);
  TDS_JAC_PUT(speed, 0, -r.P[K1] * s);
  TDS_JAC_PUT(n + 5, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(REGV_REC& r, int n, double w) {
  const Table<double>& y = TDS_YN();
  TDS.F[n] += r.WorkA[BOILER_IN];
  TDS.F[n + 3] += (1.0 + y[n + 5]) * y[n + 2];
  TDS.F[n + 5] += CLAMP_TO_LIMITS(limiter_input(r, w), r.P[LMIN], r.P[LMAX]);
}

// Once per accepted step the boiler sees the gas turbine's present power; a
// gas turbine shed to no units heats it no more, although its machine keeps
// a mechanical power in the equations.
void discrete(REGV_REC& r, int, int&) {
  if (r.IWork2 == 0) {
    r.WorkA[BOILER_IN] = 1.0;
    return;
  }
  r.WorkA[BOILER_IN] = IS_TRUE(MAQ[r.IWork2].InService) ? gas_turbine_power(r.IWork2) : 0.0;
}

double output(const REGV_REC& r, int n) { return r.WorkA[HP_SHARE] * TDS_YN()[n + 3] + TDS_YN()[n + 4]; }

void output_entries(const REGV_REC& r, int n, double k) {
  TDS_JAC_PUT(n + 3, 0, k * r.WorkA[HP_SHARE]);
  TDS_JAC_PUT(n + 4, 0, k);
}

double plot_value(const REGV_REC& r, int n, int k, double pm) {
  const Table<double>& y = TDS_YN();
  switch (k) {
    case 1: return r.Ref;
    case 2: return pm;
    case 3: return y[n + 5];
    case 4: return y[n + 2];
    case 5: return r.WorkA[HP_SHARE] * y[n + 3];
    case 6: return y[n + 4];
    default: return 0.0;
  }
}

}  // namespace

extern const GovModel GOV16_MODEL;
const GovModel GOV16_MODEL = {.keyword = "GOV16", .tag = kTag, .nstates = 6, .params = kParams, .plot_names = kPlots,
                              .check = check, .derive = derive, .init = init, .jacobian = jacobian, .residual = residual,
                              .output = output, .output_entries = output_entries, .plot_value = plot_value,
                              .discrete = discrete, .lead_titles = kLeadTitles, .lead_text = lead_text,
                              .lead_store = lead_store};

}  // namespace kelvora
