// Objective data and options of the optimal power flow: the type table, the
// objective entries, the reset the data reader performs, and the objective
// with its derivatives.

#include "core/strings.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "steady/opf.h"

namespace kelvora {

std::int32_t OPF_OBJECTIVE_TYPE = 0;
std::int32_t OPF_OBJECTIVE_COUNT = 0;
std::array<FText<10>, 4> OPFTYPENAME = {FText<10>("SWINGDISP"), FText<10>("MWDISP"), FText<10>("MVARDISP"),
                                         FText<10>("MVARALLOC")};
Table<OBFNC_REC> OBFNC;

// False until the first data file is read (the menu command is disabled
// until then).
LOGICAL OPF_CENTER_VARIABLES = L_FALSE;
LOGICAL OPF_UPDATE_BARRIER = L_FALSE;
LOGICAL OPF_EQUAL_STEPS = L_FALSE;
LOGICAL OPF_BLOCK_TAPS = L_FALSE;
LOGICAL OPF_DISCRETE_TAPS = L_FALSE;
LOGICAL OPF_BLOCK_SHIFTERS = L_FALSE;
LOGICAL OPF_BLOCK_SHUNTS = L_FALSE;

void OPF_DATA_RESET() {
  OPF_OBJECTIVE_TYPE = 0;
  OPF_OBJECTIVE_COUNT = 0;
  OPFTYPENAME = {FText<10>("SWINGDISP"), FText<10>("MWDISP"), FText<10>("MVARDISP"), FText<10>("MVARALLOC")};
  OPF_CENTER_VARIABLES = L_TRUE;
  OPF_UPDATE_BARRIER = L_TRUE;
  OPF_EQUAL_STEPS = L_FALSE;
  OPF_BLOCK_TAPS = L_TRUE;
  OPF_DISCRETE_TAPS = L_TRUE;
  OPF_BLOCK_SHIFTERS = L_TRUE;
  OPF_BLOCK_SHUNTS = L_TRUE;
}

int OPF_TYPE_CODE(std::string& name) {
  STR_UPPERCASE(std::span<char>(name.data(), name.size()));
  const FText<10> padded(name.size() > 10 ? std::string_view(name).substr(0, 10) : std::string_view(name));
  // A longer text matches only when what follows the tenth character is blank.
  for (std::size_t k = 10; k < name.size(); ++k) {
    if (name[k] != ' ') return 0;
  }
  for (int t = 1; t <= 4; ++t) {
    if (padded == OPFTYPENAME[static_cast<std::size_t>(t - 1)]) return t;
  }
  return 0;
}

bool OPF_DATA_PRESENT() { return OPF_OBJECTIVE_TYPE > 0; }

FText<10> OPF_TYPE_NAME() {
  if (OPF_OBJECTIVE_TYPE < 1 || OPF_OBJECTIVE_TYPE > 4) return FText<10>();
  return OPFTYPENAME[static_cast<std::size_t>(OPF_OBJECTIVE_TYPE - 1)];
}

namespace {

double entry_coefficient(int k, int type_a, int type_b) {
  if (OPF_OBJECTIVE_TYPE != type_a && OPF_OBJECTIVE_TYPE != type_b) return 0.0;
  if (k < 1 || k > OPF.LB.capacity()) return 0.0;
  const int j = OPF.LB[k].OBJ;
  if (j <= 0 || j > OPF_OBJECTIVE_COUNT || j > OBFNC.capacity()) return 0.0;
  return OBFNC[j].COEF;
}

}  // namespace

// MVARALLOC allocates the reactive outputs for the least active losses: the
// swing buses' active generation (its only active controls) at 1 per pu.
// Without a price the optimum would not be a point but a whole region, on
// which the Newton system turns singular as the barrier vanishes.
double OPF_OBJ_GRAD_PG(int k) {
  if (OPF_OBJECTIVE_TYPE == OPF_TYPE_MVARALLOC) {
    return (k >= 1 && k <= OPF.LB.capacity() && OPF.LB[k].KIND == OPF_CTRL_PG) ? 1.0 : 0.0;
  }
  return entry_coefficient(k, OPF_TYPE_SWINGDISP, OPF_TYPE_MWDISP);
}

double OPF_OBJ_GRAD_QG(int k) { return entry_coefficient(k, OPF_TYPE_MVARDISP, OPF_TYPE_MVARDISP); }

double OPF_OBJECTIVE_VALUE() {
  double f = 0.0;
  for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) {
    const OPF_LB_REC& r = OPF.LB[k];
    if (r.KIND == OPF_CTRL_PG) f += OPF_OBJ_GRAD_PG(k) * GEN[r.ELEM].PG;
    if (r.KIND == OPF_CTRL_QG) f += OPF_OBJ_GRAD_QG(k) * GEN[r.ELEM].QG;
  }
  return f;
}

}  // namespace kelvora
