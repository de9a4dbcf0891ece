#pragma once
// The dynamic contingency table: up to 200 named event lists for simulation
// runs, each with the results its assessment stored.

#include <array>
#include <cstdint>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/lazy_records.h"

namespace kelvora {

inline constexpr int TDSCTG_CAPACITY = 200;
inline constexpr int TDSCTG_EVENTS = 50;

struct TDSCTG_REC {
  std::int32_t NEV = 0;
  std::array<std::int32_t, 50> EVENTTYPE{};
  std::array<EXTNUM, 50> B1{};
  std::array<EXTNUM, 50> B2{};
  std::array<FText<2>, 50> CRCID{};
  std::array<EXTNUM, 20> MBUS{};
  std::array<EXTNUM, 20> DBUS{};
  std::array<EXTNUM, 10> TLBUS{}, THBUS{}, ILBUS{}, IHBUS{};
  std::array<EXTNUM, 10> SDBUS{}, SVBUS{};
  std::array<EXTNUM, 10> THRMF{}, THRMT{};
  std::array<EXTNUM, 10> OLBUS{};
  std::array<FText<2>, 10> THRMC{};
  std::array<double, 10> THRMV{};
  std::array<double, 10> SVV{};
  std::array<double, 10> SDV{};
  std::int32_t NMBUS = 0, NCMARGIN = 0, NDBUS = 0;
  std::int32_t NTLBUS = 0, NTHBUS = 0, NILBUS = 0, NIHBUS = 0;
  std::int32_t NSDBUS = 0, NSVBUS = 0, NTHRM = 0, NPROT = 0, NOLBUS = 0;
  std::int32_t UDTID = 0;
  std::array<FText<40>, 10> PROTID{};
  std::array<double, 10> PROTTM{};
  std::array<double, 50> V1{}, V2{}, V3{}, TIME{};
  std::array<double, 6> GMARGIN{}, GMARGIN_{};
  std::array<std::int32_t, 6> GBCKSWING{};  // LOGICAL
  std::array<std::int32_t, 6> GISLND{};
  std::array<double, 20> MARGIN{};
  std::array<std::int32_t, 20> BISLND{};
  std::array<double, 20> MARGIN_{};
  std::array<std::int32_t, 20> BCKSWING{};  // LOGICAL
  std::array<double, 20> CMARGIN{}, CMARGIN_{};
  std::array<std::int32_t, 20> CBCKSWING{};  // LOGICAL
  std::array<std::int32_t, 20> CISLND{};
  std::array<double, 20> FREQ1{}, DAMP1{}, FREQ2{}, DAMP2{};
  std::array<FText<12>, 50> B1NAME{}, B2NAME{};
  FText<30> NAME;
  std::int32_t ACTIVE = -1;            // LOGICAL
  std::int32_t ASSESS_MARGIN_OK = -1;  // LOGICAL
  std::int32_t ASSESS_CMARGIN_OK = -1;
  std::int32_t ASSESS_DAMP_OK = -1;
  std::int32_t ASSESS_DONE = 0;
  std::int32_t CONVERGED = 0;
  std::array<double, 4> RESERVED{};
  double ASSESS_ANGLE1 = 0.0, ASSESS_ANGLE2 = 0.0, ASSESS_ANGLE3 = 0.0;
};

// Records 1..TDSCTG_CAPACITY (index 0 unused).
extern LazyRecords<TDSCTG_REC, TDSCTG_CAPACITY + 1> TDSCTG;

void TDSCTG_CLEAR_TABLE();
int TDSCTG_COUNT();
void TDSCTG_SET_COUNT(int n);
int TDSCTG_CURRENT_INDEX();
void TDSCTG_SET_CURRENT_INDEX(int k);
// "Error" and blanks for an index outside 1..count.
FText<30> TDSCTG_GET_NAME(int k);
bool TDSCTG_IS_ACTIVE(int k);
bool TDSCTG_ID_IN_USE(int id);
void TDSCTG_CHANGE_ID(int old_id, int new_id);
void TDSCTG_CLEAR_BY_ID(int id);
void TDSCTG_CLEAR_ALL();
// Whether the results of each contingency are recorded in the user tables.
void TDSCTG_SET_RECORD_MODE(bool on);
bool TDSCTG_GET_RECORD_MODE();
// The record's run results and assessment cleared before it runs again, so
// nothing of an earlier run survives a run that fails.
void TDSCTG_CLEAR_RESULTS(int k);
// The buses of the machines whose over-excitation limiter acted during the
// run, in slot order, the first ten.
void TDSCTG_STORE_OLBUS();
// The first ten entries of the run's relay trip log into the current record.
void TDSCTG_STORE_PROTLOG();

}  // namespace kelvora
