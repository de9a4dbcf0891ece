/*
 * Keeps a table of equation rows for small control blocks and evaluates them for a simulation.
 * Mode 1 reserves consecutive positions and records inputs, gains and limits in the rows; the
 * later modes work from that record and take just the initial value from the arguments. They
 * mostly pass through run, which reads and writes variables through the simulation pointer, so
 * that pointer has to be set before they have an effect. A position is both the row's place in the
 * table and the index of its variable. Table, position counter and pointers are shared by the
 * whole program.
 */
#include "dynamics/models/registry/blocks.h"

#include <array>
#include <initializer_list>
#include <utility>

#include <cmath>

#include "core/messages.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/registry/net_refresh.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

// A STATE kind and its OUT kind sit on neighbouring rows of one block. Those pairs and SUM get
// constant coefficients in mode 1, so refresh_entries and residual leave them to their default
// branches.
enum class Kind { NONE, LV_GATE, LIMITER, LEAD_STATE, LEAD_OUT, WASH_STATE, WASH_OUT, LAG, INTEGRATOR, QUOTIENT,
                  PRODUCT, SUM, IMPORT_VT };

struct Row {
  Kind kind = Kind::NONE;
  std::array<int, 3> in{};      // input variable indices (the measured bus's index for an import)
  std::array<double, 3> k{};    // gains, or the gate's selections
  double lower = -BLOCK_NO_LIMIT, upper = BLOCK_NO_LIMIT;
  // ta is kept for the lead-lag's rest state; tb is the time constant given to the simulation for
  // the lag and for the state rows of the lead-lag and washout.
  double ta = 0.0, tb = 0.0;
  bool frozen = false;          // held at a limit
  // The row's entries: coefficient, column, linear flag.
  std::array<double, 3> parm{};
  std::array<int, 3> iord{};
  std::array<bool, 3> linear{};
  int n = 0;
};

std::array<Row, BLOCK_POSITIONS + 1> rows;
int next_position = 1;
BLOCK_SIMULATION* sim = nullptr;
BLOCK_NETWORK engine_network;
// Not null at any time, because BLOCK_NETWORK_SET turns nullptr into engine_network; the import
// block therefore uses it without a test.
BLOCK_NETWORK* net = &engine_network;

bool valid(int pos) { return pos >= 1 && pos <= BLOCK_POSITIONS; }

// The counter moves on even when the positions lie beyond the table. The caller keeps the
// out-of-range number, and its later modes then return at the valid test.
int take(int count) {
  const int p = next_position;
  next_position += count;
  return p;
}

struct Entry {
  double c;
  int col;
  bool lin;
};

// Rewrites the whole entry list of a row and sorts it by column, so parm[0] need not belong to the
// first input: with input 7 and output 4, column 4 comes first. The list must not exceed three
// entries.
void entries(int pos, std::initializer_list<Entry> list) {
  Row& r = rows[static_cast<std::size_t>(pos)];
  r.n = 0;
  for (const Entry& e : list) {
    r.parm[static_cast<std::size_t>(r.n)] = e.c;
    r.iord[static_cast<std::size_t>(r.n)] = e.col;
    r.linear[static_cast<std::size_t>(r.n)] = e.lin;
    ++r.n;
  }
  BLOCK_SORT_ENTRIES(pos, r.n);
}

void put_row(int pos) {
  const Row& r = rows[static_cast<std::size_t>(pos)];
  sim->JAC_BEGIN_ROW(pos);
  for (int e = 0; e < r.n; ++e) {
    sim->JAC_PUT(r.parm[static_cast<std::size_t>(e)], r.iord[static_cast<std::size_t>(e)],
                 r.linear[static_cast<std::size_t>(e)]);
  }
  sim->JAC_END_ROW();
}

double y(int k) { return sim->YN(k); }

// The entries of a row whose coefficients follow the present values.
void refresh_entries(int pos) {
  Row& r = rows[static_cast<std::size_t>(pos)];
  switch (r.kind) {
    case Kind::LV_GATE:
      entries(pos, {{r.k[0], r.in[0], false}, {r.k[1], r.in[1], false}, {-1.0, pos, false}});
      break;
    case Kind::LIMITER:
      // The input has a coefficient of 1 while it lies strictly between the limits; on or beyond a
      // limit the output is constant and the coefficient is 0.
      entries(pos, {{INSIDE_LIMITS_FLAG(y(r.in[0]), r.lower, r.upper), r.in[0], false}, {-1.0, pos, true}});
      break;
    case Kind::LAG: {
      // Neither entry is flagged linear, because both coefficients come from a rate that depends
      // on the hold flag. The residual supplies the whole K u - y term instead.
      const BlockTerm t = LIMITED_LAG_RATE(r.k[0], y(r.in[0]), y(pos), r.frozen);
      entries(pos, {{t.du, r.in[0], false}, {t.dx, pos, false}});
      break;
    }
    case Kind::INTEGRATOR:
      entries(pos, {{LIMITED_INTEGRATOR_RATE(r.k[0], y(r.in[0]), r.frozen).du, r.in[0], false}});
      break;
    case Kind::QUOTIENT: {
      const double x2 = y(r.in[1]);
      // Partial derivatives of x1 / x2: with x1 = 6 and x2 = 2 the coefficients are 0.5 and -1.5.
      entries(pos, {{1.0 / x2, r.in[0], false}, {-y(r.in[0]) / (x2 * x2), r.in[1], false}, {-1.0, pos, true}});
      break;
    }
    case Kind::PRODUCT:
      entries(pos, {{y(r.in[1]), r.in[0], false}, {y(r.in[0]), r.in[1], false}, {-1.0, pos, true}});
      break;
    default:
      break;
  }
}

// The terms of F that are not linear entries.
void residual(int pos) {
  const Row& r = rows[static_cast<std::size_t>(pos)];
  double& f = sim->F(pos);
  switch (r.kind) {
    // The output is subtracted here because the gate's -1 entry is not flagged linear; for the
    // limiter, quotient and product it is, and subtracting it again would count it twice.
    case Kind::LV_GATE: f += r.k[0] * y(r.in[0]) + r.k[1] * y(r.in[1]) - y(pos); break;
    case Kind::LIMITER: f += CLAMP_TO_LIMITS(y(r.in[0]), r.lower, r.upper); break;
    case Kind::LAG: f += LIMITED_LAG_RATE(r.k[0], y(r.in[0]), y(pos), r.frozen).value; break;
    case Kind::INTEGRATOR: f += LIMITED_INTEGRATOR_RATE(r.k[0], y(r.in[0]), r.frozen).value; break;
    case Kind::QUOTIENT: f += y(r.in[0]) / y(r.in[1]); break;
    case Kind::PRODUCT: f += y(r.in[0]) * y(r.in[1]); break;
    case Kind::IMPORT_VT:
      if (r.in[0] > 0) f += std::hypot(net->VR(r.in[0]), net->VI(r.in[0]));
      break;
    default: break;  // rows of linear entries only
  }
}

// Anti-windup: a state beyond a limit is put back on it, and it stays there
// while its derivative points outward.
void limit_state(int pos, int& flag) {
  Row& r = rows[static_cast<std::size_t>(pos)];
  double& v = sim->YN(pos);
  if (v > r.upper) {
    v = r.upper;
    flag = 1;
  } else if (v < r.lower) {
    v = r.lower;
    flag = 1;
  }
  // The rate is asked for as if the state were not held, which lets the hold end once the input
  // drives the state back inside. For a lag with K = 2, u = 1 and v on an upper limit of 1, the
  // rate is 2 - 1 = 1, which points outward.
  const double d = r.kind == Kind::LAG ? LIMITED_LAG_RATE(r.k[0], y(r.in[0]), v, false).value
                                       : LIMITED_INTEGRATOR_RATE(r.k[0], y(r.in[0]), false).value;
  const bool frozen = WINDUP_HELD(v, r.lower, r.upper, d);
  // The lag and integrator coefficients depend on the hold, so a change has to be reported for the
  // Jacobian to be rebuilt. The flag is raised here but not cleared.
  if (frozen != r.frozen) {
    r.frozen = frozen;
    flag = 1;
  }
}

// The modes every block shares once its rows are described.
double run(int mode, int pos, int count, double init_out, double init_state, int* flag) {
  if (sim == nullptr) return 0.0;
  const int out = pos + count - 1;
  switch (mode) {
    case 2:
      for (int p = pos; p <= out; ++p) {
        refresh_entries(p);
        put_row(p);
      }
      break;
    case 3:
      for (int p = pos; p <= out; ++p) {
        const Kind kind = rows[static_cast<std::size_t>(p)].kind;
        const bool dynamic = kind == Kind::LEAD_STATE || kind == Kind::WASH_STATE || kind == Kind::LAG ||
                             kind == Kind::INTEGRATOR;
        double t = 0.0;
        if (dynamic) {
          const Row& r = rows[static_cast<std::size_t>(p)];
          // Algebraic rows keep 0. The integrator's gain is already in its rate, so its time
          // constant is 1.
          t = kind == Kind::INTEGRATOR ? 1.0 : r.tb;
        }
        sim->SET_TIME_CONSTANT(p, t);
        sim->YN(p) = p == out ? init_out : init_state;
        rows[static_cast<std::size_t>(p)].frozen = false;
      }
      // A second pass, because the coefficients of several kinds depend on the values and hold
      // flags written above. Inputs that come from other blocks must already have their initial
      // values.
      for (int p = pos; p <= out; ++p) refresh_entries(p);
      break;
    case 4:
      for (int p = pos; p <= out; ++p) residual(p);
      break;
    case 5:
      if (flag != nullptr) {
        const Kind kind = rows[static_cast<std::size_t>(out)].kind;
        if (kind == Kind::LAG || kind == Kind::INTEGRATOR) limit_state(out, *flag);
      }
      break;
    case 9:
      return sim->YN(out);
    default:
      break;
  }
  return 0.0;
}

// Wipes the row first, so settings and entries have to be written after this call.
Row& define(int pos, Kind kind) {
  Row& r = rows[static_cast<std::size_t>(pos)];
  r = Row{};
  r.kind = kind;
  return r;
}

}  // namespace

int BLOCK_NETWORK::BUS_INDEX(const EXTNUM& bus) { return BUS_FIND_INDEX(bus); }
// Voltages are stored in pairs from index 1: bus 3 has its real part at 5 and its imaginary part
// at 6.
double BLOCK_NETWORK::VR(int k) { return TDS_VN()[2 * k - 1]; }
double BLOCK_NETWORK::VI(int k) { return TDS_VN()[2 * k]; }
void BLOCK_NETWORK::JAC_ADD_B(double value, int row, int column) { TDS_JAC_ADD_B(value, row, column); }
void BLOCK_NETWORK::ADD_OFFDIAG(int i, int j) { TDS_NET_ADD_OFFDIAG(i, j, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT); }

// Keeps the pointer without taking ownership, so the object must outlive its use; nullptr makes
// the later modes return 0.
void BLOCK_SIMULATION_SET(BLOCK_SIMULATION* s) { sim = s; }
void BLOCK_NETWORK_SET(BLOCK_NETWORK* n) { net = n != nullptr ? n : &engine_network; }
void BLOCK_POSITION_SET(int next) { next_position = next; }

void BLOCK_LIBRARY_CLEAR() {
  for (Row& r : rows) r = Row{};
  next_position = 1;
}

void BLOCK_SORT_ENTRIES(int pos, int n) {
  if (!valid(pos)) return;
  Row& r = rows[static_cast<std::size_t>(pos)];
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
      if (r.iord[ib] < r.iord[ia]) {
        std::swap(r.iord[ia], r.iord[ib]);
        std::swap(r.parm[ia], r.parm[ib]);
        std::swap(r.linear[ia], r.linear[ib]);
      }
    }
  }
}

// The selection in k is a 1/0 pair that starts on the first input, is set from the values in mode
// 3 and changes afterwards in mode 5. Between mode 5 calls the output keeps following the chosen
// input even if the other one drops below it.
double BLOCK_LV_GATE(int mode, int& pos, int in1, int in2, double init, int& flag) {
  if (mode == 1) {
    pos = take(1);
    if (!valid(pos)) return 0.0;
    Row& r = define(pos, Kind::LV_GATE);
    r.in = {in1, in2, 0};
    r.k = {1.0, 0.0, 0.0};
    return 0.0;
  }
  if (!valid(pos)) return 0.0;
  if (mode == 5 && sim != nullptr) {
    Row& r = rows[static_cast<std::size_t>(pos)];
    // Ties select the first input.
    const double c1 = LOW_VALUE_GATE(y(r.in[0]), y(r.in[1])).da;
    if (c1 != r.k[0]) {
      // With inputs 0.8 and 0.5 the pair goes from 1, 0 to 0, 1.
      r.k[0] = c1;
      r.k[1] = 1.0 - c1;
      flag = 1;
    }
    return 0.0;
  }
  if (mode == 3 && sim != nullptr) {
    Row& r = rows[static_cast<std::size_t>(pos)];
    const GateChoice g = LOW_VALUE_GATE(y(r.in[0]), y(r.in[1]));
    r.k = {g.da, g.db, 0.0};
  }
  return run(mode, pos, 1, init, init, nullptr);
}

double BLOCK_LIMITER(int mode, int& pos, int input, double lower, double upper, double init) {
  if (mode == 1) {
    pos = take(1);
    if (!valid(pos)) return 0.0;
    Row& r = define(pos, Kind::LIMITER);
    r.in = {input, 0, 0};
    r.lower = lower;
    r.upper = upper;
    return 0.0;
  }
  if (!valid(pos)) return 0.0;
  const Row& r = rows[static_cast<std::size_t>(pos)];
  // The limits come from the row, since the arguments count in mode 1. An initial value of 1.3
  // under an upper limit of 1 starts at 1.
  return run(mode, pos, 1, CLAMP_TO_LIMITS(init, r.lower, r.upper), 0.0, nullptr);
}

double BLOCK_LEAD_LAG(int mode, int& pos, int input, double ta, double tb, double init) {
  if (mode == 1) {
    pos = take(2);
    if (!valid(pos) || !valid(pos + 1)) return 0.0;
    const LeadLag ll = LEAD_LAG_OR_NONE(ta, tb);
    Row& s = define(pos, Kind::LEAD_STATE);
    s.tb = tb;
    s.in = {input, 0, 0};
    // Rate and output are linear in input and state, so their coefficients do not depend on the
    // point and can be read at 0, 0.
    const BlockTerm rate = ll.rate(0.0, 0.0), out = ll.output(0.0, 0.0);
    entries(pos, {{rate.du, input, true}, {rate.dx, pos, true}});
    Row& o = define(pos + 1, Kind::LEAD_OUT);
    o.in = {input, pos, 0};
    entries(pos + 1, {{out.dx, pos, true}, {out.du, input, true}, {-1.0, pos + 1, true}});
    // Kept so that mode 3 can rebuild the same lead-lag and ask it for the rest state belonging to
    // init.
    rows[static_cast<std::size_t>(pos)].ta = ta;
    return 0.0;
  }
  if (!valid(pos) || !valid(pos + 1)) return 0.0;
  const Row& s = rows[static_cast<std::size_t>(pos)];
  return run(mode, pos, 2, init, LEAD_LAG_OR_NONE(s.ta, s.tb).rest_state(init), nullptr);
}

double BLOCK_WASHOUT(int mode, int& pos, int input, double t, double init) {
  if (mode == 1) {
    pos = take(2);
    if (!valid(pos) || !valid(pos + 1)) return 0.0;
    Row& s = define(pos, Kind::WASH_STATE);
    s.tb = t;
    const BlockTerm rate = WASHOUT_RATE(0.0, 0.0), out = WASHOUT_OUTPUT(0.0, 0.0);
    entries(pos, {{rate.du, input, true}, {rate.dx, pos, true}});
    define(pos + 1, Kind::WASH_OUT);
    entries(pos + 1, {{out.du, input, true}, {out.dx, pos, true}, {-1.0, pos + 1, true}});
    return 0.0;
  }
  if (!valid(pos) || !valid(pos + 1)) return 0.0;
  // At rest the state follows the input and the output is 0.
  return run(mode, pos, 2, 0.0, init, nullptr);
}

double BLOCK_LAG_LIMITED(int mode, int& pos, int input, double k, double t, double lower, double upper, double init,
                         int& flag) {
  if (mode == 1) {
    pos = take(1);
    if (!valid(pos)) return 0.0;
    Row& r = define(pos, Kind::LAG);
    r.in = {input, 0, 0};
    r.k = {k, 0.0, 0.0};
    r.tb = t;
    r.lower = lower;
    r.upper = upper;
    return 0.0;
  }
  if (!valid(pos)) return 0.0;
  // Mode 3 stores init unclamped; a value beyond the limits is brought back by the next mode 5.
  return run(mode, pos, 1, init, init, &flag);
}

double BLOCK_INTEGRATOR_LIMITED(int mode, int& pos, int input, double k, double lower, double upper, double init,
                                int& flag) {
  if (mode == 1) {
    pos = take(1);
    if (!valid(pos)) return 0.0;
    Row& r = define(pos, Kind::INTEGRATOR);
    r.in = {input, 0, 0};
    r.k = {k, 0.0, 0.0};
    r.lower = lower;
    r.upper = upper;
    return 0.0;
  }
  if (!valid(pos)) return 0.0;
  return run(mode, pos, 1, init, init, &flag);
}

namespace {

double two_input(Kind kind, int mode, int& pos, int in1, int in2, double init) {
  if (mode == 1) {
    pos = take(1);
    if (!valid(pos)) return 0.0;
    // No entries yet: the coefficients depend on the inputs' values and are computed in modes 2
    // and 3.
    Row& r = define(pos, kind);
    r.in = {in1, in2, 0};
    return 0.0;
  }
  if (!valid(pos)) return 0.0;
  return run(mode, pos, 1, init, init, nullptr);
}

}  // namespace

double BLOCK_QUOTIENT(int mode, int& pos, int in1, int in2, double init) {
  return two_input(Kind::QUOTIENT, mode, pos, in1, in2, init);
}

double BLOCK_PRODUCT(int mode, int& pos, int in1, int in2, double init) {
  return two_input(Kind::PRODUCT, mode, pos, in1, in2, init);
}

double BLOCK_SUM2(int mode, int& pos, int in1, int in2, double k1, double k2, double init) {
  if (mode == 1) {
    pos = take(1);
    if (!valid(pos)) return 0.0;
    define(pos, Kind::SUM);
    entries(pos, {{k1, in1, true}, {k2, in2, true}, {-1.0, pos, true}});
    return 0.0;
  }
  if (!valid(pos)) return 0.0;
  return run(mode, pos, 1, init, init, nullptr);
}

double BLOCK_SUM3(int mode, int& pos, int in1, int in2, int in3, double k1, double k2, double k3, double init) {
  if (mode == 1) {
    pos = take(1);
    if (!valid(pos)) return 0.0;
    define(pos, Kind::SUM);
    // Four entries do not fit a row of three: the output's own coefficient
    // is kept apart and put after the inputs.
    entries(pos, {{k1, in1, true}, {k2, in2, true}, {k3, in3, true}});
    return 0.0;
  }
  if (!valid(pos)) return 0.0;
  // put_row would leave out the output's coefficient, so the row is written here, with the -1 last
  // whatever its column.
  if (mode == 2 && sim != nullptr) {
    const Row& r = rows[static_cast<std::size_t>(pos)];
    sim->JAC_BEGIN_ROW(pos);
    for (int e = 0; e < r.n; ++e) sim->JAC_PUT(r.parm[static_cast<std::size_t>(e)], r.iord[static_cast<std::size_t>(e)], true);
    sim->JAC_PUT(-1.0, pos, true);
    sim->JAC_END_ROW();
    return 0.0;
  }
  return run(mode, pos, 1, init, init, nullptr);
}

double BLOCK_IMPORT_VT(int mode, int& pos, const EXTNUM& bus1, const EXTNUM& bus2, double init) {
  if (mode == 1) {
    // The position is taken before the buses are looked up, so a wrong bus number does not shift
    // the positions of later blocks.
    pos = take(1);
    const int k1 = net->BUS_INDEX(bus1), k2 = net->BUS_INDEX(bus2);
    if (k1 == 0 || k2 == 0) {
      MSG_FORMAT_LINE("('Error(ImportVt): Invalid bus numbers:',A9,' , ',A9)",
                      {EXTNUM_TO_TEXT(bus1), EXTNUM_TO_TEXT(bus2)});
    } else if (k1 != k2) {
      // The row couples the two buses: the network matrix keeps entries there.
      net->ADD_OFFDIAG(k1, k2);
      net->ADD_OFFDIAG(k2, k1);
    }
    if (!valid(pos)) return 0.0;
    Row& r = define(pos, Kind::IMPORT_VT);
    // Without both buses the block reads no voltage and gives 0.
    r.in = {k1 != 0 && k2 != 0 ? k2 : 0, 0, 0};
    entries(pos, {{-1.0, pos, true}});
    return 0.0;
  }
  if (!valid(pos)) return 0.0;
  if (mode == 2 && sim != nullptr) {
    put_row(pos);
    const int k = rows[static_cast<std::size_t>(pos)].in[0];
    if (k > 0) {
      const double vr = net->VR(k), vi = net->VI(k), v = std::hypot(vr, vi);
      // The derivative of the magnitude is undefined at zero voltage, so no network coupling is
      // put then. With vr = 0.6 and vi = 0.8 the magnitude is 1 and the entries are 0.6 and 0.8.
      if (v > 0.0) {
        net->JAC_ADD_B(vr / v, pos, 2 * k - 1);
        net->JAC_ADD_B(vi / v, pos, 2 * k);
      }
    }
    return 0.0;
  }
  return run(mode, pos, 1, init, init, nullptr);
}

}  // namespace kelvora
