// Distance relays: PROT01, an instantaneous impedance relay with one
// circular zone in the R-X plane that opens its branch.

#include <cmath>
#include <string>

#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/impedance.h"
#include "dynamics/models/relays/relay.h"
#include "network/bus.h"

namespace kelvora {

namespace {

using namespace protdetail;

// Record layout.
enum : int { RO, XO, ZO, TRELAY, TBRK };

struct Prot01 {
  const char* keyword = "PROT01";
  const char* tag = "Protecao";  // data-check messages; the trip message says PROT01
  std::span<const char* const> labels;
};

constexpr const char* kHeadings[] = {"ID",     "Bus From", "Bus To", "Circuit", "Ro(pu)",
                                     "Xo(pu)", "Zo(pu)",   "Trelay", "Tbreaker"};
constexpr const char* kLabels[] = {"PROT01      ", "R190  |Z|   ", "R190   R    ", "R190   X    ",
                                   "R190 |dZ|   ", "R190  dR    ", "R190  dX    "};
constexpr Prot01 kProt01{"PROT01", "Protecao", kLabels};

bool read_record(const Prot01& m, int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = 101;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, m.tag)) return false;
  FText<9> b1, b2;
  FText<2> ckt;
  std::int32_t number = 0;
  const rt::Target t[] = {rt::Target::of(number),  rt::Target::of(b1),          rt::Target::of(b2),
                          rt::Target::of(ckt),     rt::Target::of(r.R[RO]),     rt::Target::of(r.R[XO]),
                          rt::Target::of(r.R[ZO]), rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TBRK])};
  if (!parse(line, t, number, m.tag)) return false;
  r.number = number;
  if (!number_ok(number, "PROT01")) return false;
  r.bus1 = bus_of(b1);
  r.bus2 = bus_of(b2);
  r.circuit = circuit_of(ckt);
  if (r.name.blank()) r.name = std::string_view(m.keyword).substr(0, 6);
  if (!bus_exists(r.bus1, m.tag) || !bus_exists(r.bus2, m.tag)) return false;
  if (!link_branch(r)) return false;
  CHECK_PROT_TIME_CONST(m.tag, "Trelay", number, r.R[TRELAY]);
  CHECK_PROT_TIME_CONST(m.tag, "Tbreaker", number, r.R[TBRK]);
  return true;
}

int format_record(const Prot01&, const PROT_REC& r) {
  DYN_SET_LINE(DYN_EDIT_LINE, integer(r.number) + bus(r.bus1) + bus(r.bus2) + circuit(r.circuit) + real(r.R[RO]) +
                                  real(r.R[XO]) + real(r.R[ZO]) + real(r.R[TRELAY]) + real(r.R[TBRK]));
  headings(kHeadings);
  return 0;
}

void init(const Prot01&, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
}

void step_logic(const Prot01&, PROT_REC& r, int& /*answer*/) {
  const BranchEnd z = branch_end(r);
  // Below 0.01 pu the impedance means nothing (an open or idle branch).
  if (z.i2() <= 1.0e-4) return;
  if (IS_TRUE(r.tripped)) return;
  if (!in_circle(z.r(), z.x(), r.R[RO], r.R[XO], r.R[ZO])) return;
  const double t = time_now(), h = step();
  const double at = t + h + r.R[TRELAY] + r.R[TBRK];
  r.tripped = L_TRUE;
  PROT_TRIP_MESSAGE(at, "PROT01", r.number);
  TDS_EVENT_ADD(EVENT_TYPE_OPEN_BRANCH, r.bus1, r.bus2, r.circuit, 0.0, 0.0, at, 0.0);
  PROTLOG_APPEND(r.number, t, branch_log_text(r));
}

double value(const Prot01&, PROT_REC& r, int n) {
  const BranchEnd z = branch_end(r);
  if (z.ir == 0.0 && z.ii == 0.0) return 0.0;
  const double R = z.r(), X = z.x(), dR = R - r.R[RO], dX = X - r.R[XO];
  switch (n) {
    case 1:
      return std::hypot(R, X);
    case 2:
      return R;
    case 3:
      return X;
    case 4:
      return std::hypot(dR, dX);
    case 5:
      return dR;
    case 6:
      return dX;
    default:
      return 0.0;
  }
}

constexpr RelayOps<Prot01> kOps{read_record, format_record, init, step_logic, value};

}  // namespace

void PROT01_MODEL(int mode, int k, int& answer) { serve(kProt01, kOps, mode, k, answer); }

}  // namespace kelvora
