// The open dispatcher: a file is handed to the opener of its kind, named by
// the upper-cased first three letters of its extension. Working file sets
// (.wfs) are read here, one member per line.

#include <atomic>
#include <filesystem>
#include <string>

#include "core/messages.h"
#include "core/paths.h"
#include "core/table_fill.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "services/dsa_caseset.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "services/script_text.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

constexpr int kSetUnit = 7;

bool is_network_kind(const std::string& k) {
  return k == "SAV" || k == "IEE" || k == "PWF" || k == "SGE" || k == "RAW" || k == "R27" || k == "R28" ||
         k == "R29" || k == "R30" || k == "NTW" || k == "STM";
}

// Hands the file named by INPUT_FILE_NAME to the handler of its kind.
// Returns false when the kind has no handler. network_read is set when a
// network was read and built, also when its reader left records out (a
// data-class status: the case stands, with the reader's report).
bool dispatch_kind(const std::string& kind, bool& network_read, bool in_set, bool quiet, int& status) {
  if (kind == "NTW" || kind == "STM") {
    FILE_OPEN_NTW(status);
  } else if (kind == "SAV") {
    FILE_OPEN_SAV(status);
  } else if (kind == "IEE") {
    FILE_OPEN_IEEE(status);
  } else if (kind == "PWF" || kind == "SGE") {
    FILE_OPEN_ANAREDE(status);
  } else if (kind == "RAW") {
    FILE_OPEN_RAW(status, 26);
  } else if (kind == "R27" || kind == "R28") {
    FILE_OPEN_RAW(status, 28);
  } else if (kind == "R29") {
    FILE_OPEN_RAW(status, 29);
  } else if (kind == "R30") {
    FILE_OPEN_RAW(status, 30);
  } else if (AUX_FILE_KIND(kind) && (!in_set || kind != "PSW")) {
    AUX_FILE_OPEN(kind, quiet, status);
  } else if (kind == "SPT") {
    SCRIPT_LOAD_FILE(status);
  } else if (!in_set && kind == "DSA") {
    DSA_CASESET_READ(status);
  } else {
    return false;
  }
  const bool built = status == 0 || (MSG_IS_DATA_ERROR(status) && !MSG_IS_ERROR(status));
  if (built && is_network_kind(kind)) {
    network_read = true;
    // A network read from a text file carries no power flow outcome: until
    // one is solved its report says neither converged nor not converged.
    // A binary case file brings back the outcome it was saved with.
    if (kind != "SAV") PF_RESULT_CODE = PF_RESULT_NOT_RUN;
  }
  return true;
}

int read_working_set(std::string_view set_name, bool& network_read, bool quiet, int& status) {
  const FText<256> set_name_kept = set_name;
  status = 0;
  if (rt::UNIT_OPEN(kSetUnit, set_name_kept.trimmed(), rt::OpenMode::READ) != rt::IOSTAT_OK) {
    MSG_LINE("Error(File): Cannot open working file");
    if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty()) MSG_LINE("Error(File): " + refused);
    status = status::OPEN_ERROR;
  } else {
    std::string line;
    for (;;) {
      const int ios = rt::UNIT_READ_LINE(kSetUnit, line);
      if (ios == rt::IOSTAT_END) break;
      if (ios != rt::IOSTAT_OK) {
        MSG_LINE("Error(Input): Reading WFS file");
        status = status::READ_ERROR;
        break;
      }
      INPUT_FILE_SET(std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 250)));
      // A blank line names no file that exists: it ends the set as a
      // missing member does.
      const std::string member = INPUT_FILE_NAME.trimmed();
      const std::string kind = FILE_EXTENSION_CODE(member).str();
      if (!rt::FILE_EXISTS(member)) {
        MSG_LINE("Error(Input): File *." + kind + " not found");
        status = status::FILE_NOT_FOUND;
        break;
      }
      if (kind == "DSA" || kind == "PSW" || kind == "WFS") continue;
      if (!dispatch_kind(kind, network_read, true, quiet, status)) continue;
      if (status != 0) {
        MSG_LINE("Error(file): Data input not completed!");
        break;
      }
    }
  }
  rt::UNIT_CLOSE(kSetUnit);
  INPUT_FILE_SET(set_name_kept.view());
  return status;
}

}  // namespace

void STATUSBAR_SET_TEXT(int part, std::string_view text) { ui::STATUS_BAR_SET_TEXT(part, text); }

ToolbarForwards TOOLBAR_FORWARDS;

void TOOLBAR_ENABLE_PF_FWD() {
  if (TOOLBAR_FORWARDS.enable_pf) TOOLBAR_FORWARDS.enable_pf();
}

void TOOLBAR_ENABLE_TDS_FWD() {
  if (TOOLBAR_FORWARDS.enable_tds) TOOLBAR_FORWARDS.enable_tds();
}

void STATUSBAR_FILES() {
  if (FILE_KIND_LOADED("PFD")) {
    STATUSBAR_SET_TEXT(2, "NTW:" + FILE_KIND_NAME("PFD").str().substr(0, 75));
  } else {
    STATUSBAR_SET_TEXT(2, "NTW: None");
  }
  // The buttons follow the data as soon as it is read, also within a script:
  // the read need not wait for the end of the thread that read it.
  if (FILE_KIND_LOADED("PFD")) TOOLBAR_ENABLE_PF_FWD();
  if (FILE_KIND_LOADED("DYN")) {
    STATUSBAR_SET_TEXT(3, "DYN:" + FILE_KIND_NAME("DYN").str().substr(0, 75));
  } else {
    STATUSBAR_SET_TEXT(3, "DYN: None");
  }
  if (FILE_KIND_LOADED("DYN")) TOOLBAR_ENABLE_TDS_FWD();
}

void LOADED_FILES_LIST() {
  MSG_BLANK_LINE();
  MSG_LINE("Loaded Files:");
  static constexpr const char* kKinds[] = {"PFD", "CTG", "SEN", "CPF", "OPF", "DYN",
                                           "EVT", "PLV", "SPS", "DEF", "DRW"};
  static constexpr const char* kLabels[] = {"PF Data:   ", "PF Ctg:    ", "Sensitivity:    ", "CPF:       ",
                                            "OPF:       ", "TD Models: ", "TD Ctg:    ", "TD Plots:  ",
                                            "TD SPS:  ",   "DSA Def:   ", "Drawing:   "};
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    if (!FILE_KIND_LOADED(kKinds[k])) continue;
    std::string line = std::string(kLabels[k]) + FILE_KIND_NAME(kKinds[k]).str().substr(0, 108);
    if (line.size() > 128) line.resize(128);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    MSG_LINE(line);
  }
}

namespace {
// A read puts the data of its kind back as the file holds them. A network
// read replaces the case and frees its dynamic data; a working file set reads
// the files of every kind it lists.
void clear_edits_of_read(const std::string& kind, bool network_read) {
  if (kind == "WFS") {
    for (const char* k : {"PFD", "CTG", "SEN", "CPF", "OPF", "DRW", "DYN", "EVT", "PLV", "DEF"})
      if (FILE_KIND_LOADED(k)) FILE_KIND_CLEAR_EDITED(k);
    return;
  }
  if (network_read) {
    FILE_KIND_CLEAR_EDITED("PFD");
    FILE_KIND_CLEAR_EDITED("DYN");
    return;
  }
  if (AUX_FILE_KIND(kind)) FILE_KIND_CLEAR_EDITED(kind);
}

std::atomic<bool> g_open_reported_errors{false};
}  // namespace

bool CASE_FILE_LAST_OPEN_REPORTED_ERRORS() { return g_open_reported_errors.load(); }

int CASE_FILE_OPEN_NAMED(std::string_view name, bool& network_read, bool quiet) {
  network_read = false;
  int status = 0;
  const long errors_before = MSG_ERROR_LINES_WRITTEN();
  if (!quiet) STATUSBAR_SET_TEXT(1, "Reading File...");
  const FText<256> kept = name;
  const std::string file = kept.trimmed();
  if (rt::FILE_IS_OPEN(file)) {
    MSG_LINE("Error(File): " + file + "is already open");
    status = status::OPEN_ERROR;
  } else {
    const std::string kind = FILE_EXTENSION_CODE(file).str();
    INPUT_FILE_SET(kept.view());
    rt::READ_FAILURE_CLEAR();
    // The run settings a network file sets govern its case only.
    CASE_RUN_SETTINGS_READ_BEGIN();
    if (kind == "WFS") {
      read_working_set(kept.view(), network_read, quiet, status);
    } else if (!dispatch_kind(kind, network_read, false, quiet, status)) {
      status = status::CASE_KIND_UNKNOWN;
      const std::string ext = std::filesystem::path(file).extension().string();
      MSG_LINE(ext.size() > 1 ? "Error(File): Unknown file type " + ext + ": " + file + " was not read"
                              : "Error(File): " + file + " has no extension; the kind of file is not known");
    }
    // The reader's text and records are freed: the solvers' first arrays
    // may be served from those pages rather than from fresh ones.
    TABLE_STORAGE_HEAP_RETURNED();
    // A reader's own message names the record it could not take; why the
    // file itself could not be read (a limit, a device error) is said here
    // once for every kind, also where a reader took the failed read for the
    // file's end: the file was not read whole.
    if (const std::string why = rt::READ_FAILURE_TEXT(); !why.empty()) {
      MSG_LINE("Error(File): " + why);
      rt::READ_FAILURE_CLEAR();
      if (status == 0) status = status::READ_ERROR;
    }
    CASE_RUN_SETTINGS_READ_END(network_read);
    // Only a severe status ends with this line; an input error has been
    // named by its reader already.
    if (MSG_IS_SEVERE(status)) MSG_LINE("Error(file): Data input not completed!");
    if (!MSG_IS_ERROR(status)) clear_edits_of_read(kind, network_read);
  }
  g_open_reported_errors.store(MSG_ERROR_LINES_WRITTEN() != errors_before);
  if (!quiet) {
    STATUSBAR_FILES();
    STATUSBAR_SET_TEXT(1, MSG_IS_ERROR(status) ? READING_FAILED_TEXT : "Reading Completed");
  }
  return status;
}

int CASE_FILE_READ_BY_EXT(std::string_view name, bool& network_read, bool quiet) {
  return CASE_FILE_OPEN_NAMED(name, network_read, quiet);
}

int CASE_FILE_REOPEN_KIND(std::string_view kind, bool& network_read, bool quiet) {
  FText<3> k = kind;
  const std::string c = k.str();
  std::string entry;
  if (c == "SAV") {
    entry = "SAV";
  } else if (c == "PFD" || c == "SGE" || c == "PWF" || c == "RAW" || c == "R28" || c == "R29" || c == "R30" ||
             c == "STM" || c == "IEE") {
    entry = "PFD";
  } else if (c == "CTG" || c == "SEN" || c == "CPF" || c == "OPF" || c == "DYN" || c == "EVT" || c == "PLV" ||
             c == "SPS" || c == "DEF" || c == "DSA" || c == "PSW") {
    entry = c;
  } else {
    network_read = false;
    return status::CASE_REOPEN_KIND_UNKNOWN;
  }
  const FText<256> name = FILE_KIND_NAME(entry);
  return CASE_FILE_READ_BY_EXT(name.view(), network_read, quiet);
}

bool CASE_FILE_CONFIRM_OVERWRITE(std::string_view name) {
  if (!FILE_IS_PF_DATA(name) || BUS_COUNT() <= 0) return true;
  const std::string current = FILE_KIND_NAME("PFD").str().substr(0, 80);
  std::string text = rt::FMT("(1X,'Current data will be lost. Do you want to continue? ',' Current data File: ',A80)",
                             {current});
  return ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Confirm Data Overwrite", text) == ui::BoxAnswer::YES;
}

}  // namespace kelvora
