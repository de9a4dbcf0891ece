// What the script commands use of other subsystems, in one place.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/events/tdsctg.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "platform/settings/system.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/cpf_run.h"
#include "services/dispatch/pfctg_run.h"
#include "services/dispatch/sdpf_run.h"
#include "services/dispatch/tds_run.h"
#include "plots/plot_load.h"
#include "files/file_kinds.h"
#include "reports/udt.h"
#include "script/script.h"
#include "steady/cpf.h"
#include "steady/pfctg.h"
#include "script/script_internal.h"

namespace kelvora::script {

bool data_loaded(std::string_view kind) { return FILE_KIND_LOADED(kind); }

int case_file_open(std::string_view name, bool& network_read) {
  network_read = false;
  return CASE_FILE_OPEN_NAMED(name, network_read, false);
}

bool case_file_open_reported_errors() { return CASE_FILE_LAST_OPEN_REPORTED_ERRORS(); }

bool is_remembered_network_file(std::string_view name) {
  const std::string remembered = FILE_KIND_NAME("PFD").trimmed();
  if (remembered.empty() || name.empty()) return false;
  std::error_code ec;
  return std::filesystem::equivalent(remembered, std::string(name), ec) && !ec;
}

void case_file_save(std::string_view name, int& status) { CASE_FILE_SAVE(status, name); }

void pf_run_and_report(int& status) { PF_RUN_AND_REPORT(status); }

bool pf_converged() { return IS_TRUE(PF_CONVERGED_FLAG()); }

RunOptions run_options_get() {
  RunOptions o;
  RUN_OPTIONS_GET(o.tap, o.tdscr, o.shunt, o.inchg, o.shift);
  return o;
}

void run_options_set(const RunOptions& o) { RUN_OPTIONS_SET(o.tap, o.tdscr, o.shunt, o.inchg, o.shift); }

// The name becomes the case name of the next power flow, a new row is
// recorded at once, and the power flow records its result into that row.
void udt_record_base_case(const FText<10>& name, bool evaluate) {
  UDT_RUN_CASENAME = name;
  UDT_RUN_ROW = 0;
  UDT_RECORD_CASE(UDT_KIND_BASE, UDT_RUN_ROW, evaluate, UDT_RUN_CASENAME);
}

void pfctg_set_record_mode(bool on) { PFCTG_SET_UDT_FLAG(TO_LOGICAL(on)); }

void tdsctg_set_record_mode(bool on) { TDSCTG_SET_RECORD_MODE(on); }

void tds_set_end_time(double t) { TDS_SIM_TIME = t; }

// A number outside the list selects its nearer end; none without a list.
void tds_select_contingency(int k) {
  const int n = TDSCTG_COUNT();
  TDSCTG_SET_CURRENT_INDEX(n < 1 ? 0 : std::clamp(k, 1, n));
}

// The plot windows read the recorded samples in place, which a run replaces
// and grows: they close before it starts, and the runner opens the new curves.
void sdpf_run(int& status) {
  PLOT_CLOSE_ALL();
  SDPF_RUN_AND_RECORD(status);
}
void pfctg_analysis_run(int& status) { PFCTG_ANALYSIS_RUN(false, status); }
void cpf_run_sv_curve(int& status) {
  PLOT_CLOSE_ALL();
  CPF_RUN_AND_RECORD(status);
  int stored = 0;
  PLOT_STORE_CPF_CURVES(stored);
}
bool cpf_succeeded() {
  // The case is back at its starting point then: its flag says nothing of the run.
  return CPF_LAST_RUN_SUCCEEDED && !IS_TRUE(CPF_STOPPED);
}
void tds_run_selected(int& status) {
  PLOT_CLOSE_ALL();
  TDS_RUN_SELECTED(status);
}
void tds_run_contingencies(int& status) {
  PLOT_CLOSE_ALL();
  TDS_RUN_CONTINGENCIES(status);
}
bool tds_last_run_ok() { return TDS_LAST_RUN_OK(); }
bool tds_model_failed() { return TDS_MODEL_FAILURE_SEEN; }
bool tds_ended_early() { return TDS_EARLY_END_SEEN; }

namespace {
bool g_removal_pending = false;
}  // namespace

void case_check_and_build(int& status) {
  g_removal_pending = false;
  CASE_DATA_CHECK(status);
  if (MSG_IS_SEVERE(status)) return;
  NETWORK_BUILD_AFTER_READ(status);
}

void note_bus_removed() { g_removal_pending = true; }

void complete_pending_removal(int& status) {
  status = 0;
  if (g_removal_pending) case_check_and_build(status);
}

int dir_change(std::string_view dir) { return DIRECTORY_CHANGE(dir); }

}  // namespace kelvora::script
