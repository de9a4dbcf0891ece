#include "dynamics/models/trends/catalogue.h"

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/trends/trend_store.h"

namespace kelvora {

namespace {

struct Category {
  const char* title;
  bool first, second, variables;
};

// Indexed by category code 1..26.
constexpr Category kCategories[PLOT_CATEGORY_COUNT + 1] = {
    {"", false, false, false},
    {"AGC  - Automatic Generation Control", true, false, true},
    {"SM   - Synchronous Machine", true, false, true},
    {"AVR  - Excitation System", true, false, true},
    {"TD   - Transducer", true, false, true},
    {"PSS  - Power System Stabilizer", true, false, true},
    {"UEL  - Under-Excitation Limiter", true, false, true},
    {"OEL  - Over-Excitation Limiter", true, false, true},
    {"GOV  - Governor", true, false, true},
    {"IM   - Induction Motor", true, false, true},
    {"SVC  - Static Var Compensator", true, false, true},
    {"DC   - HVDC link", true, false, true},
    {"RECT - HVDC Rectifier", true, false, true},
    {"INV  - HVDC Inverter", true, false, true},
    {"OLTC - On-line Tap Changer", true, false, true},
    {"TCSC - Tyristor Cont. Series Comp.", true, false, true},
    {"PROT - Protection systems", true, false, true},
    {"INF  - Infinity Bus", true, false, true},
    {"WGEN - Wind Generator", true, false, true},
    {"AA   - Bus angle differences", true, true, false},
    {"RR   - Rotor angle differences", true, true, false},
    {"BUS  - Bus Variables", true, false, true},
    {"BRA  - Branch Variables", true, true, true},
    {"EN   - Island Energy functions", true, false, true},
    {"ENGr - Group energy functions", true, false, true},
    {"INT  - Integration Method", false, false, true},
    {"SPS  - Special Protection Scheme", true, true, true},
};

}  // namespace

FText<50> PLOT_CATALOGUE_TEXT;
bool PLOT_LIST1_FLAG = false, PLOT_LIST2_FLAG = false, PLOT_VARLIST_FLAG = false;

void PLOT_VAR_CATALOGUE(int mode, int& argument, int& status) {
  status = 0;
  if (mode == PLOT_MODE_COUNT) {
    argument = PLOT_CATEGORY_COUNT;
    return;
  }
  TRNDDEF_REC& rec = TREND_CURRENT_RECORD();
  const int cat = rec.category;
  if (cat < 1 || cat > PLOT_CATEGORY_COUNT) return;
  const Category& c = kCategories[cat];
  switch (mode) {
    case PLOT_MODE_TITLE:
      PLOT_CATALOGUE_TEXT = c.title;
      return;
    case PLOT_MODE_FLAGS:
      PLOT_LIST1_FLAG = c.first;
      PLOT_LIST2_FLAG = c.second;
      PLOT_VARLIST_FLAG = c.variables;
      return;
    case PLOT_MODE_VALUE:
      if (cat == PLOT_CAT_INT) {
        double value = 0.0;
        TDS_INTEGRATOR_CHANNEL(rec.variable, value);
        TREND_PUT_VALUE(value);
      }
      return;
    default:
      return;
  }
}

}  // namespace kelvora
