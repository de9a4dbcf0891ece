// Run commands: NEWTON, EXLF, SDPF, PFCTG, CPF, TDS, TDSCTG and REP. Each
// reads its options, checks that its data are loaded and calls the same run
// routine as the menus, without an execution dialog.

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "assessment/dsa_tasks.h"
#include "core/run_flags.h"
#include "platform/threads/threads.h"

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/events/tds_settings.h"
#include "platform/rt/rt.h"
#include "reports/report_buffer.h"
#include "script/script.h"
#include "script/script_internal.h"

#include "steady/cpf_group.h"
namespace kelvora {

namespace {

using script::RunOptions;

bool need_data(std::string_view kind, std::string_view message, int& status) {
  if (script::data_loaded(kind)) return true;
  if (!message.empty()) MSG_LINE(std::string(message) + script::line_i3());
  status = script_status::STOP;
  return false;
}

bool need_network(int& status) { return need_data("PFD", "Error(Script): No data to run power flow. Line ", status); }

// Sets one of the five control options from pair k; false when the name is
// none of them.
bool set_control_option(RunOptions& o, int k) {
  const std::string name = PARAM[k].NAME.trimmed();
  const LOGICAL v = TO_LOGICAL(SCRIPT_READ_LOGICAL(PARAM[k].VALUE.view()));
  if (name == "TAP") {
    o.tap = v;
  } else if (name == "TDSCR") {
    o.tdscr = v;
  } else if (name == "SHUNT") {
    o.shunt = v;
  } else if (name == "INCHG") {
    o.inchg = v;
  } else if (name == "SHIFT") {
    o.shift = v;
  } else {
    return false;
  }
  return true;
}

// The five options from the list alone; status 2 on any other name.
bool read_control_options(RunOptions& o, int& status) {
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    SCRIPT_PARAM_NORMALISE(k);
    if (!set_control_option(o, k)) {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return false;
    }
  }
  return true;
}

// The five options and a UDT pair, whose value goes to `udt`; status 2 on
// any other name.
template <class Udt>
bool read_control_options_and_udt(RunOptions& o, int& status, Udt&& udt) {
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    SCRIPT_PARAM_NORMALISE(k);
    if (set_control_option(o, k)) continue;
    if (PARAM[k].NAME.trimmed() == "UDT") {
      udt(PARAM[k].VALUE.view());
      continue;
    }
    status = script_status::UNRECOGNIZED_PARAMETER;
    return false;
  }
  return true;
}

}  // namespace

void SCRIPT_CMD_NEWTON(int& status) {
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  if (!need_network(status)) return;
  RunOptions o = script::run_options_get();
  const bool read = read_control_options_and_udt(
      o, status, [](std::string_view value) { script::udt_record_base_case(FText<10>(value), true); });
  if (!read) return;
  script::run_options_set(o);
  script::pf_run_and_report(status);
  if (!MSG_IS_SEVERE(status)) SCRIPT_PF_CONVERGED = TO_LOGICAL(script::pf_converged());
  if (!script::pf_converged()) script::note_failure();
}

void SCRIPT_CMD_EXLF(int& status) {
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  if (!need_network(status)) return;
  RunOptions o = script::run_options_get();
  const LOGICAL tap_before = o.tap;
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    const std::string name = script::upper(script::left_adjusted(PARAM[k].NAME.view()));
    const std::string value = script::upper(script::left_adjusted(PARAM[k].VALUE.view()));
    if (name == "CTAP") o.tap = L_TRUE;
    if (name == "TABE") script::udt_record_base_case(FText<10>(), true);
    if (value == "CTAP") o.tap = L_TRUE;
    if (value == "TABE") script::udt_record_base_case(FText<10>(), false);
  }
  script::run_options_set(o);
  script::pf_run_and_report(status);
  if (!script::pf_converged()) script::note_failure();
  if (MSG_IS_SEVERE(status)) return;
  o.tap = tap_before;
  script::run_options_set(o);
}

void SCRIPT_CMD_SDPF(int& status) {
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  if (!need_network(status)) return;
  RunOptions o = script::run_options_get();
  if (!read_control_options(o, status)) return;
  script::run_options_set(o);
  RUN_PERMIT_SET();
  script::sdpf_run(status);
  if (MSG_IS_SEVERE(status)) return;
  RUN_PERMIT_CLEAR();
  SCRIPT_PF_CONVERGED = TO_LOGICAL(script::pf_converged());
  if (!script::pf_converged()) script::note_failure();
}

void SCRIPT_CMD_PFCTG(int& status) {
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  if (!need_network(status)) return;
  if (!need_data("CTG", "Error(Script): No ctg data to run contingencies. Line ", status)) return;
  RunOptions o = script::run_options_get();
  const bool read = read_control_options_and_udt(
      o, status, [](std::string_view value) { script::pfctg_set_record_mode(SCRIPT_READ_LOGICAL(value)); });
  if (!read) return;
  script::run_options_set(o);
  DSA_TRACE("run_requested");
  script::pf_run_and_report(status);
  if (MSG_IS_SEVERE(status)) return;
  // The contingencies still run from an unsolved base case, but the command
  // has failed.
  if (!script::pf_converged()) script::note_failure();
  script::pfctg_analysis_run(status);
  // The run hands back the outcome of its last contingency; a contingency
  // that failed or did not converge is a result of the analysis, already
  // told by its own line, and its code is no status of this line (1 would
  // read as an unrecognized operation and stop the script). A stopped run
  // fails the command.
  if (status == -1 || status >= status::CLASS_DATA) script::note_failure();
  if (status < status::READ_ERROR) status = 0;
  DSA_TRACE("run_returned");
}

void SCRIPT_CMD_CPF(int& status) {
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  if (!need_network(status)) return;
  RunOptions o = script::run_options_get();
  if (!read_control_options(o, status)) return;
  script::run_options_set(o);
  if (!need_data("CPF", "", status)) return;
  script::pf_run_and_report(status);
  if (MSG_IS_SEVERE(status)) return;
  const bool base_solved = script::pf_converged();
  script::cpf_run_sv_curve(status);
  // A continuation that could not start, did not converge or was stopped
  // (its messages say which), or one from an unsolved base case, fails the
  // command as a power flow that does not converge does.
  if (!MSG_IS_SEVERE(status) && (!base_solved || !script::cpf_succeeded())) script::note_failure();
}

namespace {

// The end time of TIME=: a time no run can reach (not a number, infinite,
// beyond TDS_SIM_TIME_MAX) or a text that is no number stops the script,
// rather than simulating 0 s in its place; a negative one gives 0.
bool read_end_time(std::string_view value, double& t, int& status) {
  const std::string text = script::left_adjusted(value);
  const rt::Target target[] = {rt::Target::of(t)};
  if (text.empty() || rt::LIST_READ(text, target) != rt::IOSTAT_OK || !TDS_SIM_TIME_VALID(t)) {
    script::parameter_not_valid("TIME");
    if (std::isfinite(t) && t > TDS_SIM_TIME_MAX) {
      MSG_LINE("Error(Script): The longest simulation time is " + rt::FMT("(F10.4)", {TDS_SIM_TIME_MAX}) +
               " s");
    }
    status = script_status::STOP;
    return false;
  }
  t = std::max(t, 0.0);
  return true;
}

// The contingency of CTG=: a whole number, written as one (10, +10, 1E1 or
// 10.0); one beyond the integer range is above any count and stands for the
// last, one below it for the first. Anything else (a fraction, a text, not a
// number) stops the script with its value named, rather than running the
// first contingency in its place.
bool read_contingency_number(std::string_view value, int& k, int& status) {
  const std::string text = script::left_adjusted(value);
  // A null value or a "/" leaves it as it is: not a number.
  double v = std::numeric_limits<double>::quiet_NaN();
  const rt::Target target[] = {rt::Target::of(v)};
  if (text.empty() || rt::LIST_READ(text, target) != rt::IOSTAT_OK || !std::isfinite(v) || v != std::trunc(v)) {
    script::parameter_not_valid("CTG");
    status = script_status::STOP;
    return false;
  }
  constexpr double kMax = std::numeric_limits<int>::max();
  constexpr double kMin = std::numeric_limits<int>::min();
  k = v >= kMax ? std::numeric_limits<int>::max() : v <= kMin ? std::numeric_limits<int>::min() : static_cast<int>(v);
  return true;
}

// TIME, CTG (when allowed) and UDT in line order; each acts at once.
bool apply_tds_options(bool allow_ctg, int& status) {
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    SCRIPT_PARAM_NORMALISE(k);
    const std::string name = PARAM[k].NAME.trimmed();
    if (name == "TIME") {
      double t = 0.0;
      if (!read_end_time(script::pair_number_text(k), t, status)) return false;
      script::tds_set_end_time(t);
    } else if (allow_ctg && name == "CTG") {
      int number = 0;
      if (!read_contingency_number(script::pair_number_text(k), number, status)) return false;
      script::tds_select_contingency(number);
    } else if (name == "UDT") {
      script::tdsctg_set_record_mode(SCRIPT_READ_LOGICAL(PARAM[k].VALUE.view()));
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return false;
    }
  }
  return true;
}

// Dynamic data, then event data.
bool need_dynamic_data(int& status) {
  if (!need_data("DYN", "Error(Script): No data to run simulation. Line ", status)) return false;
  return need_data("EVT", "Error(Script): No evt data to run contingencies. Line ", status);
}

void load_data_message(int status) {
  if (status == status::DATA_ERROR) MSG_LINE("Error(TDS): Load data is not ok. It must be corrected and reloaded");
}

}  // namespace

void SCRIPT_CMD_TDS(int& status) {
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  if (!apply_tds_options(true, status)) return;
  if (!need_dynamic_data(status)) return;
  RUN_PERMIT_SET();
  script::tds_run_selected(status);
  if (status == script_status::STOP) RUN_PERMIT_CLEAR();
  load_data_message(status);
  if (script::tds_model_failed() || script::tds_ended_early()) script::note_failure();
  SCRIPT_TDS_STABLE = TO_LOGICAL(script::tds_last_run_ok());
}

void SCRIPT_CMD_TDSCTG(int& status) {
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  if (!apply_tds_options(false, status)) return;
  if (!need_dynamic_data(status)) return;
  RUN_PERMIT_SET();
  DSA_TRACE("run_requested");
  script::tds_run_contingencies(status);
  DSA_TRACE("run_returned");
  if (status == script_status::STOP) RUN_PERMIT_CLEAR();
  load_data_message(status);
  if (script::tds_model_failed() || script::tds_ended_early()) script::note_failure();
}

void SCRIPT_CMD_REP(int& status) {
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    REPORT_SECTIONS_SET(script::upper(script::left_adjusted(PARAM[k].NAME.view())));
    REPORT_SECTIONS_SET(script::upper(script::left_adjusted(PARAM[k].VALUE.view())));
  }
}


// DSA: a security assessment on the processes started together with this one
// (METHOD=VSA0 the static contingencies, TSA1 the dynamic ones, VSA2 and
// DSA2 the static and dynamic security regions with DIRECTIONS=n search
// directions; the method may also stand alone; TIMEOUT=seconds a task may run without word from its
// slave). The line waits for the end of the run. A run that could not start,
// or in which a task brought no result, is a failed command; the script goes
// on, so that what follows (a SAVE) is still done.
void SCRIPT_CMD_DSA(int& status) {
  constexpr int kMaxDirections = SECREG_MAX_DIRECTIONS;
  status = 0;
  if (!SCRIPT_READ_OPTION_LIST(status)) return;
  int method = 0;
  int timeout = 0;
  int directions = 0;
  // The line is read as name and value pairs, but a method word stands
  // alone: the words are taken back in their order, each keyword with the
  // word after it. Names are held to their first eight characters.
  std::vector<std::string> words;
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    SCRIPT_PARAM_NORMALISE(k);
    for (std::string w : {PARAM[k].NAME.trimmed(), PARAM[k].VALUE.trimmed()}) {
      if (w.empty()) continue;
      for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      words.push_back(w);
    }
  }
  const auto method_of = [](const std::string& w) {
    if (w == "VSA0") return DSA_VSA0;
    if (w == "TSA1") return DSA_TSA1;
    if (w == "VSA2") return DSA_VSA2;
    if (w == "DSA2") return DSA_DSA2;
    return 0;
  };
  // A refused line: its message with the line's number, and no run.
  const auto refuse = [&status](const std::string& what) {
    MSG_LINE("Error(Script): " + what + ". Line " + script::line_i3());
    status = script_status::UNRECOGNIZED_PARAMETER;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
    // One line runs one method: a second one named would be dropped unseen.
    const int named = method_of(w) != 0 ? method_of(w) : (w == "METHOD" ? method_of(next) : 0);
    if (named != 0 && method != 0 && named != method) {
      refuse("One assessment method a line, not " + std::string(w == "METHOD" ? next : w) + " as well");
      return;
    }
    if (method_of(w) != 0) {
      method = method_of(w);
    } else if (w == "METHOD") {
      method = method_of(next);
      if (method == 0) {
        refuse("METHOD must be VSA0, TSA1, VSA2 or DSA2, not '" + next + "'");
        return;
      }
      ++i;
    } else if (w.substr(0, 8) == "DIRECTIO" && std::string_view("DIRECTIONS").starts_with(w)) {
      // A value that is no number, or too few directions for the four
      // quadrants, would run the search with another count than asked. The
      // directions lie at whole degrees: more than 360 only repeat angles,
      // while the master's tables grow with the count.
      directions = SCRIPT_VALUE_IS_NUMBER(next, true) ? SCRIPT_READ_INT(next) : 0;
      if (directions < 4 || directions > kMaxDirections) {
        refuse("DIRECTIONS must be a whole number from 4 to 360, not '" + next + "'");
        return;
      }
      ++i;
    } else if (w == "TIMEOUT") {
      timeout = SCRIPT_VALUE_IS_NUMBER(next, true) ? SCRIPT_READ_INT(next) : 0;
      if (timeout < 1) {
        refuse("TIMEOUT must be a whole number of seconds above 0, not '" + next + "'");
        return;
      }
      ++i;
    } else {
      refuse("Unknown assessment option " + w);
      return;
    }
  }
  if (method == 0) {
    MSG_LINE("Error(Script): No assessment method (VSA0, TSA1, VSA2 or DSA2). Line " + script::line_i3());
    status = script_status::UNRECOGNIZED_PARAMETER;
    return;
  }
  const int now = DSA_COMMAND.load();
  if (now == -1) {
    MSG_LINE("Cannot run security assessment with only one process.");
    script::note_failure();
    return;
  }
  if (now > 0) {
    MSG_LINE("Security assessment is already running.");
    script::note_failure();
    return;
  }
  // The master reads the network file again for the run: data changes this
  // script made since that file was read or saved would be neither assessed
  // nor kept.
  if (script::case_changed_since_file()) {
    MSG_LINE("Error(Script): The case has data changes its network file does not hold. Line " + script::line_i3());
    MSG_LINE("Error(Script): The assessment reads that file again: SAVE the case first.");
    script::note_failure();
    return;
  }
  if (timeout > 0) DSA_TASK_TIMEOUT = timeout;
  if (directions > 0) SECREG_SET_NDIRECTIONS(directions);
  DSA_RUN_DIRECTIONS = directions;
  int idle = 0;
  if (!DSA_COMMAND.compare_exchange_strong(idle, method)) {
    MSG_LINE("Security assessment is already running.");
    script::note_failure();
    return;
  }
  // The master loop wakes at the request and puts the word back to 0 at the
  // end of the run, which wakes this wait.
  DSA_COMMAND_NOTIFY();
  DSA_TRACE("run_requested");
  while (!DSA_COMMAND_WAIT(1000, [] { return DSA_COMMAND.load() <= 0; })) {
  }
  DSA_TRACE("run_returned");
  const DsaRunSummary run = DSA_LAST_RUN;
  if (!run.ran || run.failed > 0 || run.finished < run.tasks) {
    MSG_LINE("Error(Script): Security assessment incomplete. Line " + script::line_i3());
    script::note_failure();
  }
}

}  // namespace kelvora
