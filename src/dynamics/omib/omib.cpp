// The one-machine-equivalent records, the island centres of inertia and the
// per-step evaluation of the equivalents with its instability test.

#include "dynamics/omib/omib.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "network/bus/bus.h"
#include "network/case_base.h"

namespace kelvora {

// The slot of the series being filled, shared by all records; 0 means before the first sample.
// Writers skip their work when it is out of range, while readers clamp it.
int OMIB_SAMPLE = 0;
int OMIB_START_SAMPLE = 0;
bool OMIB_EARLY_WINDOW = false;
bool OMIB_UNSTABLE = false;
int NMARG = 0, NDAMP = 0;
int MARGEM_COUNT = 0, CMARGEM_COUNT = 0, DAMP_COUNT = 0;
double OMIB_EXCURSION_MIN = 0.0;
OmibSeries TMOMIB{};
std::array<MGROUP_REC, 8> MGROUP{};

namespace {

// Half the angular base speed, so the factor one half of the trapezoidal rule in ISLAND_UPDATE is
// already included.
constexpr double kHalfOmega = 188.4955592154;  // 60 pi
constexpr double kInfBusInertia = 10000.0;

// The records are large (five series each), so they live on the heap one by
// one and a table grows without moving them.
std::vector<std::unique_ptr<OMIB_REC>> omib_recs;
std::vector<std::unique_ptr<ISLAND_REC>> island_recs;
std::vector<MARGEM_REC> margem, cmargem;
std::vector<DAMP_REC> damp;
// Stand in for an index outside the tables, so OMIB() and ISLAND() can return a reference in any
// case.
OMIB_REC dummy_omib;
ISLAND_REC dummy_island;

void fresh_island(ISLAND_REC& r) {
  r = ISLAND_REC{};
  // Speed 1 means no deviation, so an island without samples does not turn its reference angle.
  r.WCI.fill(1.0);
}

// Grows the island table to n records (new ones read speed 1).
void ensure_islands(int n) {
  while (static_cast<int>(island_recs.size()) < n) {
    auto r = std::make_unique<ISLAND_REC>();
    fresh_island(*r);
    island_recs.push_back(std::move(r));
  }
}

void ensure_omib(int n) {
  while (static_cast<int>(omib_recs.size()) < n) omib_recs.push_back(std::make_unique<OMIB_REC>());
}

bool has_island(int j) { return j >= 1 && j <= static_cast<int>(island_recs.size()); }
bool has_omib(int k) { return k >= 1 && k <= static_cast<int>(omib_recs.size()); }

// Sample index for the readers: the series are meant for 1..3000.
int cur() { return std::clamp(OMIB_SAMPLE, 1, OMIB_SERIES_LENGTH); }


// The islands that matter: the highest one holding a machine or an active
// infinite bus.
int needed_islands() {
  int n = 0;
  for (int i = 1; i <= MACH_COUNT(); ++i) n = std::max(n, static_cast<int>(MAQ[i].Island));
  for (int i = 1; i <= BINF_COUNT(); ++i) n = std::max(n, static_cast<int>(BINF[i].island));
  // Capped at the present island count, so a larger island number stored in a machine does not
  // grow the table.
  return std::min(n, OMIB_ISLAND_COUNT());
}

// The speed state sits just before the angle state. Call it for machines that pass
// OMIB_MACHINE_IN_RUN, which guarantees that the position exists.
double speed_of(const MAQ_REC& m) { return TDS_YN()[m.AnglePos - 1]; }

int island_of(const MAQ_REC& m) { return has_island(m.Island) ? m.Island : 0; }

}  // namespace

bool OMIB_MACHINE_IN_RUN(int slot) {
  if (slot < 1 || slot > MACH_COUNT()) return false;
  const MAQ_REC& m = MAQ[slot];
  // An angle position of at least 2 leaves room for the speed at AnglePos - 1, and the upper bound
  // keeps both inside the state vector.
  return IS_TRUE(m.InService) && TDS.YN != nullptr && m.AnglePos >= 2 && m.AnglePos <= TDS.n;
}

int OMIB_RECORD_COUNT() { return static_cast<int>(omib_recs.size()); }
int ISLAND_RECORD_COUNT() { return static_cast<int>(island_recs.size()); }
OMIB_REC& OMIB(int k) { return has_omib(k) ? *omib_recs[static_cast<std::size_t>(k - 1)] : dummy_omib; }
ISLAND_REC& ISLAND(int j) { return has_island(j) ? *island_recs[static_cast<std::size_t>(j - 1)] : dummy_island; }
// Unlike OMIB() and ISLAND(), these three use at(), which throws std::out_of_range for an index
// outside 1..size.
MARGEM_REC& MARGEM(int k) { return margem.at(static_cast<std::size_t>(k - 1)); }
MARGEM_REC& CMARGEM(int k) { return cmargem.at(static_cast<std::size_t>(k - 1)); }
DAMP_REC& DAMP(int k) { return damp.at(static_cast<std::size_t>(k - 1)); }

void OMIB_ENSURE_RECORDS(int n) { ensure_omib(n); }

int OMIB_ISLAND_COUNT() { return TDS_ISLAND_COUNT(); }

void OMIB_ALLOC(int nisl, int nmach, int nmarg, int ndamp, int& status) {
  (void)nisl;
  (void)nmach;
  status = 0;
  NMARG = std::max(nmarg, 0);
  NDAMP = std::max(ndamp, 0);
  try {
    damp.clear();
    margem.clear();
    cmargem.clear();
    omib_recs.clear();
    island_recs.clear();
    margem.resize(static_cast<std::size_t>(NMARG));
    cmargem.resize(static_cast<std::size_t>(NMARG));
    damp.resize(static_cast<std::size_t>(NDAMP));
    // Reserves room for pointers and creates no record; OMIB_ENSURE_RECORDS and the island
    // functions add records later.
    omib_recs.reserve(static_cast<std::size_t>(std::max(nmach, 0)) + 7);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
  MARGEM_COUNT = CMARGEM_COUNT = DAMP_COUNT = 0;
}

void OMIB_RELEASE(int& status) {
  status = 0;
  damp.clear();
  margem.clear();
  cmargem.clear();
  // Destroys the records themselves, so references obtained from OMIB() or ISLAND() end here.
  omib_recs.clear();
  island_recs.clear();
}

void OMIB_RUN_RESET() {
  // The tables survive; the series are overwritten from slot 1 once the sample is advanced again.
  OMIB_SAMPLE = 0;
  OMIB_UNSTABLE = false;
  for (auto& r : omib_recs) r->SpeedSq = 0.0;
  for (auto& r : island_recs) r->EnergyMax = 0.0;
}

void OMIB_SAMPLE_ADVANCE() { ++OMIB_SAMPLE; }
// The next advance returns to the same slot, so the step that is repeated overwrites its samples.
void OMIB_SAMPLE_RETREAT() { --OMIB_SAMPLE; }

double OMIB_GET_PE(int k) { return OMIB(k).PE[static_cast<std::size_t>(cur())]; }
double OMIB_GET_PM(int k) { return OMIB(k).PM[static_cast<std::size_t>(cur())]; }
double OMIB_GET_SPEED(int k) { return OMIB(k).W[static_cast<std::size_t>(cur())]; }
double OMIB_GET_THETA(int k) { return OMIB(k).DT[static_cast<std::size_t>(cur())]; }
double OMIB_GET_EI(int k) { return OMIB(k).EI[static_cast<std::size_t>(cur())]; }
double OMIB_GET_Z(int k) { return OMIB(k).Z; }
double OMIB_GET_SIGZ_SQ(int k) { return OMIB(k).SigZ2; }
double OMIB_GET_VKE(int k) { return OMIB(k).Vke; }
double OMIB_GET_VKEF(int k) { return OMIB(k).Vkef; }
double OMIB_GET_VPE(int k) { return OMIB(k).Vpe; }
double OMIB_GET_VT_OFFSET(int k) { return OMIB(k).Vpef; }
// A missing island reads as angle 0 and speed 1, a frame at rest, instead of the dummy's contents.
double ISLAND_GET_COI_ANGLE(int j) { return has_island(j) ? ISLAND(j).COI[static_cast<std::size_t>(cur())] : 0.0; }
double ISLAND_GET_COI_SPEED(int j) { return has_island(j) ? ISLAND(j).WCI[static_cast<std::size_t>(cur())] : 1.0; }

void ISLAND_CLEAR_INFBUS_FLAGS() {
  for (auto& r : island_recs) r->InfBus = L_FALSE;
}

void ISLAND_SET_INFBUS_FLAG(int j) {
  if (j < 1) return;
  // Creates the records up to j, so a flag can be set before the first speed sample has grown the
  // table.
  ensure_islands(j);
  ISLAND(j).InfBus = L_TRUE;
}

// ---------------------------------------------------------------- island frame

void ISLAND_COI_SPEED_SAMPLE() {
  const int s = OMIB_SAMPLE;
  if (s < 1 || s > OMIB_SERIES_LENGTH) return;
  // Growing comes first, since the loops below reach just the islands that have a record.
  ensure_islands(needed_islands());
  const int ni = std::min(OMIB_ISLAND_COUNT(), ISLAND_RECORD_COUNT());
  const auto si = static_cast<std::size_t>(s);
  for (int j = 1; j <= ni; ++j) {
    ISLAND_REC& r = ISLAND(j);
    // The slot serves as the running sum of speed times inertia, so it must start from zero when a
    // sample is taken again.
    r.WCI[si] = 0.0;
    r.Mt = IS_TRUE(r.InfBus) ? kInfBusInertia : 0.0;
  }
  for (int d = 1; d <= MACH_COUNT(); ++d) {
    const MAQ_REC& m = MAQ[d];
    const int j = island_of(m);
    // Leaves out machines without a usable state before speed_of reads it, and those whose island
    // has no record.
    if (!OMIB_MACHINE_IN_RUN(d) || j < 1 || j > ni) continue;
    ISLAND_REC& r = ISLAND(j);
    const double w = IS_TRUE(r.InfBus) ? 1.0 : speed_of(m);
    // Inertia-weighted mean: TwoH 6 at speed 1.01 and TwoH 2 at 0.99 sum to 8.04, and divided by 8
    // give 1.005.
    r.WCI[si] += w * m.TwoH;
    r.Mt += m.TwoH;
  }
  for (int j = 1; j <= ni; ++j) {
    ISLAND_REC& r = ISLAND(j);
    // An infinite bus holds the island at speed 1; the inertia test also avoids a division by zero
    // in an island without running machines.
    if (IS_TRUE(r.InfBus) || r.Mt <= 0.0) {
      r.WCI[si] = 1.0;
    } else {
      r.WCI[si] /= r.Mt;
    }
  }
}

void ISLAND_UPDATE(double h) {
  const int s = OMIB_SAMPLE;
  if (s < 1 || s > OMIB_SERIES_LENGTH) return;
  const double d = h * kHalfOmega;
  // The table is not grown here: ISLAND_COI_SPEED_SAMPLE must have filled this sample's slot
  // first.
  const int ni = std::min(OMIB_ISLAND_COUNT(), ISLAND_RECORD_COUNT());
  const auto si = static_cast<std::size_t>(s);
  for (int j = 1; j <= ni; ++j) {
    ISLAND_REC& r = ISLAND(j);
    // Saved before the update, because the bus frequency estimate uses the difference of the two
    // angles as the turn of the frame.
    r.RefAnglePrev = r.RefAngle;
    // The first sample has no predecessor, so its own speed counts for both ends of the step.
    const double before = s <= 1 ? r.WCI[si] : r.WCI[si - 1];
    // Trapezoidal rule on the speed deviation: with h 0.01, d is about 1.885, and speeds of 1.002
    // now and 1.000 before add about 0.00377 rad.
    r.RefAngle += d * (r.WCI[si] + before - 2.0);
  }
}

}  // namespace kelvora
