// The time-domain simulation drivers.
//
// A contingency's run is monitored (bus violation records), assessed after
// its integration report and recorded in the user-defined tables when
// recording is on; the runs of a search only answer pass or fail and record
// nothing. The one-machine equivalents start afresh for every case.

#include "services/dispatch/tds_run.h"

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/assessment.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/settings/number_value.h"
#include "platform/threads/threads.h"
#include "platform/ui/window_services.h"
#include "reports/udt.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/dsa_hooks.h"

namespace kelvora {

namespace {

constexpr int kInstanceCapacity = 4644;

// Steps 1 to 3 of a case: the trend store and the storage of the case, the
// bus violation records and the one-machine equivalents among it. False when
// an allocation failed (status says which); what was allocated before it is
// left, but for the violation records when the one-machine equivalents fail.
bool allocate_case(int& status) {
  TREND_ALLOC(1, status);
  if (MSG_IS_ERROR(status)) return false;
  status = 0;
  const int nb = BUS_COUNT();
  const int n = DIN_COUNT_STATES();
  TDS_ALLOC_ALL(n, nb, nb + 4, kInstanceCapacity, status);
  if (status != 0) return false;
  TDS_NET_ALLOC(nb, BRANCH_COUNT, status);
  if (status != 0) return false;
  // The bus loads of this case, built from the power flow at initialisation.
  LOADM_ALLOC(status);
  if (status != 0) return false;
  TDS_VIOL_ALLOC(status);
  if (status != 0) return false;
  // The one-machine equivalents start every case afresh.
  OMIB_ALLOC(400, 1500, 20, 10, status);
  if (status != 0) {
    int released = 0;
    TDS_VIOL_FREE(released);
    return false;
  }
  return true;
}

// Every loop starts unheld: a pause left over from before does not hold it.
void refresh_network() {
  TDS_MONITOR_ENABLE_FLAG = true;
  DYN_REFRESH_NETWORK();
  RUN_HOLD_FLAG.store(L_FALSE);
}

// What the assessment of a case hands its driver: the largest loading with
// its branch, the largest shortfall below a lower voltage limit with its bus.
struct Assessed {
  double loading = 0.0;
  int branch = 0;
  double shortfall = 0.0;
  int bus = 0;
};

// Records contingency k's run as a row of the user-defined tables when
// recording is on.
void store_results(int k) {
  if (!TDSCTG_GET_RECORD_MODE() || k < 1 || k > TDSCTG_CAPACITY) return;
  TDSCTG_REC& c = TDSCTG[k];
  int row = c.UDTID;
  UDT_RECORD_CASE(UDT_KIND_DYNAMIC, row, TDS_RUN_CONVERGED(), c.NAME);
  c.UDTID = row;
}

// A run that ended in an initialisation error or a model inconsistency.
bool model_failure(int term) {
  return term == TDS_END_INIT_MISMATCH || (term >= TDS_END_BAD_ENTRY && term <= TDS_END_FUNCTION_ZERO_DIVIDE);
}

// One allocated case from the refreshed network on: events, loop, elapsed
// time, report, and for a contingency its assessment (assessed: the loop's
// status as the assessment leaves it, 0 when the case was assessed whole, and
// then recorded when `record` says so); the bus violation records are let go
// on every way out. `started`: for a timed case, the clock read before the
// network refresh, which the case's time takes in.
// False when the loop returned an error status.
bool run_case(int k, int mode, std::optional<double> started, bool record, int& status,
              int* assessed_out = nullptr, Assessed* outputs = nullptr) {
  // Nothing of an earlier run of the contingency may survive this one.
  if (k > 0) {
    TDSCTG_CLEAR_RESULTS(k);
    TDS_LOAD_CTG_EVENTS(k);
  }
  int released = 0;
  TDS_RUN_TIME_LOOP(true, mode, status);
  if (model_failure(TDS_TERM_CODE)) TDS_MODEL_FAILURE_SEEN = true;
  if (MSG_IS_ERROR(status)) {
    TDS_VIOL_FREE(released);
    return false;
  }
  if (started) TDS_RUN_SUMMARY.elapsed = CLOCK_ELAPSED(*started, CLOCK_SECONDS());
  if (IS_TRUE(MSG_DETAIL_FLAG.load())) TDS_INTEGRATION_REPORT();
  if (k > 0) {
    Assessed a;
    // The assessment takes the loop's status: a run that ended on a
    // non-number is assessed without its bus-violation lists and left out of
    // the user's tables, having no end state to record.
    int assessed = status;
    TDS_ASSESS_CASE(k, a.loading, a.branch, a.shortfall, a.bus, assessed);
    if (outputs != nullptr) *outputs = a;
    if (assessed == 0 && record) store_results(k);
    if (assessed_out != nullptr) *assessed_out = assessed;
  }
  TDS_VIOL_FREE(released);
  return true;
}

// The case and its dynamic data read again on a worker and solved. False
// when the task cannot run (status says why).
bool worker_case_ready(int k, int& status) {
  const int rank = DSA_PROCESS_RANK();
  // The case read here with its dynamic data replaces the run's staged one.
  DSA_CASE_FORGET();
  status = DSA_STAGED_FILE_READ("SAV", true);
  if (status != 0) {
    MSG_FORMAT_LINE("('Error(Rank',I2,'): File Error')", {rank});
    if (MSG_IS_ERROR(status)) return false;
  }
  status = DSA_STAGED_FILE_READ("DYN", true);
  if (status != 0) {
    MSG_FORMAT_LINE("('Error(Rank',I2,') File Error')", {rank});
    if (MSG_IS_ERROR(status)) return false;
    if (MSG_IS_DATA_ERROR(status)) MSG_LINE("Error(DSA): Invalid Dynamic data.");
  }
  TDS_LOAD_CTG_EVENTS(k);
  // The case is solved here once, for this and the following tasks; a case
  // that does not solve runs nothing.
  PF_RUN_QUIET(status);
  if (status != 0) {
    TDS_WORKER_CASE_READY = false;
    return false;
  }
  TDS_WORKER_CASE_READY = true;
  return true;
}

// Models read before the network in memory was read are no longer linked to
// its buses as a read links them, and those of another network run on
// whichever buses have their numbers: the run goes on, and says so first.
void warn_models_of_other_network() {
  if (!FILE_KIND_NETWORK_READ_SINCE("DYN")) return;
  const std::string network = FILE_KIND_NETWORK_READ_FOR("DYN");
  MSG_LINE("Warning(TDS): The dynamic data was read before the network in memory");
  MSG_LINE(" Dynamic data: " + FILE_KIND_NAME("DYN").trimmed());
  MSG_LINE(" Read with:    " + (network.empty() ? std::string("None") : network));
}

}  // namespace

std::atomic<bool> TDS_WORKER_CASE_READY{false};
bool TDS_MODEL_FAILURE_SEEN = false;
bool TDS_EARLY_END_SEEN = false;

bool TDS_DYN_DATA_LOADED() { return FILE_KIND_LOADED("DYN"); }
bool TDS_LAST_RUN_OK() { return TDS_TERM_CODE == 0; }

void TDS_FREE_RUN_ARRAYS(int& status) {
  status = 0;
  LOADM_FREE(status);
  if (status == 0) TDS_NET_FREE(status);
  if (status == 0) TDS_FREE_ALL(status);
}

void TDS_RUN_SELECTED(int& status) {
  status = 0;
  TDS_MODEL_FAILURE_SEEN = false;
  TDS_EARLY_END_SEEN = false;
  if (!TDS_DYN_DATA_LOADED()) {
    status = status::DATA_ERROR;
    return;
  }
  MSG_BLANK_LINE();
  MSG_LINE("Starting Simulation...");
  if (!TDS_RUN_SETTINGS_OK()) {
    status = status::RUN_SETTINGS_REFUSED;
    return;
  }
  warn_models_of_other_network();
  if (!allocate_case(status)) return;
  const double started = CLOCK_SECONDS();
  refresh_network();
  const int k = TDSCTG_CURRENT_INDEX();
  if (k == 0) {
    MSG_LINE("Error(TDS): Unable to run TDS. No contingency selected");
    // No run took place: none reached its end time.
    TDS_EARLY_END_SEEN = true;
    TDS_VIOL_FREE(status);
    TDS_FREE_RUN_ARRAYS(status);
    status = 0;
    return;
  }
  if (!run_case(k, TDS_OUTPUT_TREND, started, true, status)) return;
  // A run that stopped short of its end time says so where the user looks
  // last, with the reason; the script's status takes it as a failure.
  if (TDS_ENDED_EARLY(TDS_TERM_CODE)) {
    TDS_EARLY_END_SEEN = true;
    MSG_FORMAT_LINE("('Warning(TDS): Simulation ended early at t =',F10.4,' s of',F10.4,' s: ',A)",
                    {TDS_TIME, TDS_TOTAL_TIME, std::string_view(TDS_TERMINATION_TEXT(TDS_TERM_CODE))});
    ui::STATUS_BAR_SET_TEXT(1, "Simulation Ended Early");
  }
  int released = 0;
  if (status == 0) TDS_FREE_RUN_ARRAYS(released);
}

void TDS_RUN_CONTINGENCIES(int& status) {
  status = 0;
  TDS_MODEL_FAILURE_SEEN = false;
  TDS_EARLY_END_SEEN = false;
  MSG_BLANK_LINE();
  MSG_LINE("Starting Simulation...");
  const int n = TDSCTG_COUNT();
  if (TDSCTG_GET_RECORD_MODE() && !UDT_RESERVE_DYN_CTG_ROWS(n)) {
    MSG_LINE("Error(TDS): Cannot run contingencies due to lack of space in UDTs");
    return;
  }
  if (!TDS_DYN_DATA_LOADED()) {
    status = status::DATA_ERROR;
    return;
  }
  if (!TDS_RUN_SETTINGS_OK()) {
    status = status::RUN_SETTINGS_REFUSED;
    return;
  }
  warn_models_of_other_network();
  double total = 0.0;
  for (int k = 1; k <= n; ++k) {
    if (!allocate_case(status)) return;
    const double started = CLOCK_SECONDS();
    refresh_network();
    if (!run_case(k, TDS_OUTPUT_NONE, started, true, status)) return;
    // A contingency that does not converge is a result of the list; one
    // stopped or cut by the time budget was not assessed as asked.
    if (TDS_TERM_CODE == TDS_END_USER || TDS_TERM_CODE == TDS_END_BUDGET) TDS_EARLY_END_SEEN = true;
    total += TDS_RUN_SUMMARY.elapsed;
    // A Stop ends the simulation under way, which takes the request back:
    // the list goes on with the next contingency.
    int released = 0;
    if (status == 0) TDS_FREE_RUN_ARRAYS(released);
  }
  MSG_FORMAT_LINE("('Total contingency analysis processing time = ',F10.2)", {total});
}

void TDS_RUN_DSA(int k, int& status) {
  status = 0;
  if (!TDS_WORKER_CASE_READY) {
    if (!worker_case_ready(k, status)) return;
  } else {
    TDS_LOAD_CTG_EVENTS(k);
  }
  if (!TDS_DYN_DATA_LOADED()) {
    status = status::DATA_ERROR;
    return;
  }
  if (!TDS_RUN_SETTINGS_OK()) {
    status = status::RUN_SETTINGS_REFUSED;
    return;
  }
  if (!allocate_case(status)) return;
  refresh_network();
  int assessed = 0;
  if (!run_case(k, TDS_OUTPUT_TREND, std::nullopt, true, status, &assessed)) return;
  if (MSG_IS_ERROR(assessed)) {
    status = assessed;
    return;
  }
  // Only a run assessed without fault is recorded and handed to the method.
  if (status == 0 && assessed == 0) DSA_METHOD_ON_MESSAGE(DSA_CALL_TASK_RESULT, TDS_TERM_CODE, DSA_SUBCODE_TDS, k);
  TDS_FREE_RUN_ARRAYS(status);
}

void TDS_RUN_FOR_SEARCH(int& result, int k, double& loading, int& branch, double& shortfall, int& bus,
                        int& status) {
  status = 0;
  result = 1;
  loading = shortfall = 0.0;
  branch = bus = 0;
  if (!TDS_DYN_DATA_LOADED()) {
    status = status::DATA_ERROR;
    return;
  }
  if (!TDS_RUN_SETTINGS_OK()) {
    status = status::RUN_SETTINGS_REFUSED;
    return;
  }
  if (!allocate_case(status)) return;
  refresh_network();
  // A search step is one point of the search, not a case of the user's
  // tables: its run leaves no row there.
  Assessed a;
  const bool ran = run_case(k, TDS_OUTPUT_TREND, std::nullopt, false, status, nullptr, &a);
  loading = a.loading;
  branch = a.branch;
  shortfall = a.shortfall;
  bus = a.bus;
  if (!ran) return;
  // Only a run that reached its end time passes: a stopped run proved
  // nothing; an assessed contingency must also have kept every machine in step.
  result = TDS_TERM_CODE == TDS_END_TIME || TDS_TERM_CODE == TDS_END_ASYMPTOTIC ? 0 : 1;
  if (k > 0 && !IS_TRUE(TDSCTG[k].ASSESS_MARGIN_OK)) result = 1;
  int released = 0;
  TDS_FREE_RUN_ARRAYS(released);
}

void CONTROL_BLOCKING_APPLY(bool gov, bool uel, bool oel, bool pss, bool avr) {
  auto flag = [](bool b) { return b ? L_TRUE : L_FALSE; };
  REGV_SET_ALL_SLOTS(flag(gov));
  UEL_SET_ALL_SLOTS(flag(uel));
  OEL_SET_ALL_SLOTS(flag(oel));
  PSS_SET_ALL_SLOTS(flag(pss));
  // Stabiliser and limiters act through the exciter: a blocked exciter
  // blocks them too, whatever their own flags say.
  if (avr) {
    AVR_SET_ALL_SLOTS(L_TRUE);
    PSS_SET_ALL_SLOTS(L_TRUE);
    OEL_SET_ALL_SLOTS(L_TRUE);
    UEL_SET_ALL_SLOTS(L_TRUE);
  } else {
    AVR_SET_ALL_SLOTS(L_FALSE);
  }
}

void TDS_UNATTENDED_BUDGET_SET(std::string& refusal) {
  TDS_TIME_BUDGET = settings::SETTINGS_FILE_NUMBER("Simulation", "UnattendedTimeBudget", TDS_BUDGET_SETTING,
                                                   {0, 2147483647, true, "seconds"}, 600.0, refusal);
  TDS_RUNS_UNATTENDED = true;
}

}  // namespace kelvora
