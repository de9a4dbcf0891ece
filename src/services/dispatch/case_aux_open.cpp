// Openers of the files that accompany a network: each checks that the data
// it depends on is loaded, opens its file and hands it to the reader of its
// kind. A kind whose reader does not exist in this build: its opener, once
// past its checks, says so, reads nothing and does not remember the file.

#include <fstream>
#include <iterator>
#include <string>

#include "core/messages.h"
#include "diagram/drw_file.h"
#include "files/case_network.h"
#include "files/ctg/ctg_file.h"
#include "files/dyn/dyn_file.h"
#include "services/dispatch/case_files.h"
#include "services/ftp/ftp.h"
#include "files/file_kinds.h"
#include "files/opf/opf_file.h"
#include "files/cpf/cpf_file.h"
#include "files/evt/evt_file.h"
#include "files/sen/sen_file.h"
#include "files/sps/sps_file.h"
#include "reports/def_file.h"
#include "plots/plot_def_file.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

enum class Needs { NOTHING, NETWORK, NETWORK_AND_DYNAMICS };

struct AuxOpener {
  const char* kind;
  int unit;
  Needs needs;
  int missing_code;            // status when the data it needs is missing
  const char* missing_message;
  const char* open_message;    // the file cannot be opened (status 7100)
  const char* progress;        // line written once the file is open, or nullptr
};

// Trailing blanks inside the messages belong to them.
constexpr AuxOpener kOpeners[] = {
    {"DRW", 1, Needs::NETWORK, 1, "Error(File): Drawings require network data  ",
     "Error(File): Unable to Open drawing file.", nullptr},
    {"CPF", 1, Needs::NETWORK, 1, "Error(File): Continuation data requires network data",
     "Error(File): Unable to Open continuation file.", nullptr},
    {"OPF", 1, Needs::NETWORK, 1, "Error(File): Optimal power flow data requires network data",
     "Error(File): Unable to Open optimal power flow data file", nullptr},
    {"CTG", 1, Needs::NETWORK, 3000, "Error(File): PF Contingencies data requires network data",
     "Error(File): Unable to Open PF Contingencies data file", nullptr},
    {"SEN", 1, Needs::NETWORK, 1, "Error(File): Sensitivity data requires network data",
     "Error(File): Unable to Open Sensitivity data file.", nullptr},
    {"DEF", 1, Needs::NETWORK, 1, "Error(File): Definitions data requires network data  ",
     "Error(File): Unable to Open Definitions data file.", nullptr},
    {"DYN", 2, Needs::NETWORK, 5002, "Error(File): Dynamic models require network data  ",
     "Error(File): Unable to Open dynamic file.", "Reading dynamic data..."},
    {"EVT", 2, Needs::NETWORK_AND_DYNAMICS, 1, "Events require network and dynamic data  ",
     "Error(File): Unable to open Event file", "Reading programmed events..."},
    {"PLV", 2, Needs::NETWORK_AND_DYNAMICS, 1, "Error(File): Plotting data require network and dynamic data",
     "Error(File): Unable to open plotting file", "Reading plotting data..."},
    {"SPS", 2, Needs::NETWORK_AND_DYNAMICS, 1, "Error(File): Plotting data require network and dynamic data  ",
     "Error(File): Unable to open SPS file", nullptr},
    {"PSW", 1, Needs::NOTHING, 0, "", "Error(File): Unable to open binary file: ", nullptr},
};

const AuxOpener* find_opener(std::string_view kind) {
  for (const AuxOpener& o : kOpeners) {
    if (kind == o.kind) return &o;
  }
  return nullptr;
}

bool needs_met(Needs needs) {
  if (needs == Needs::NOTHING) return true;
  if (!FILE_KIND_LOADED("PFD")) return false;
  return needs == Needs::NETWORK || FILE_KIND_LOADED("DYN");
}

}  // namespace

bool AUX_FILE_KIND(std::string_view kind) { return find_opener(kind) != nullptr; }

void AUX_FILE_OPEN(std::string_view kind, bool quiet, int& status) {
  const AuxOpener* o = find_opener(kind);
  if (o == nullptr) {
    status = status::CASE_KIND_UNKNOWN;
    return;
  }
  if (kind == "CTG") {
    FILE_OPEN_PFCTG(status);
    return;
  }
  if (!needs_met(o->needs)) {
    status = o->missing_code;
    MSG_LINE(o->missing_message);
    return;
  }
  status = 0;
  const bool drawing = kind == "DRW";
  if (drawing && quiet) return;
  if (drawing) FILE_KIND_REMEMBER("DRW", INPUT_FILE_NAME.view());
  const std::string file = INPUT_FILE_NAME.trimmed();
  if (rt::UNIT_OPEN(o->unit, file, rt::OpenMode::READ) != rt::IOSTAT_OK) {
    status = status::OPEN_ERROR;
    MSG_LINE(std::string(o->open_message) + (kind == "PSW" ? file : std::string()));
  if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty()) MSG_LINE("Error(File): " + refused);
    rt::UNIT_CLOSE(o->unit);
    return;
  }
  if (o->progress != nullptr) MSG_LINE(o->progress);
  if (kind == "DYN") {
    DYN_DATA_READ_ENTRY(status);
    rt::UNIT_CLOSE(o->unit);
    if (MSG_IS_ERROR(status)) {
      MSG_LINE("Error(File): Reading dynamic file.");
      return;
    }
    // A file without any model (status 1) has left the models loaded before
    // it, so it is neither said to be ok nor remembered.
    if (status != 0 && !MSG_IS_DATA_ERROR(status)) return;
    MSG_LINE(status == 0 ? "Dynamic data is ok." : "Dynamic models parameters errors, check above messages!");
    FILE_KIND_REMEMBER("DYN", INPUT_FILE_NAME.view());
    FILE_KIND_MARK_LOADED("DYN");
    FILE_KIND_BIND_TO_NETWORK("DYN");
    return;
  }
  if (kind == "OPF") {
    OPF_DATA_READ(o->unit, status);
    rt::UNIT_CLOSE(o->unit);
    if (status == 0) {
      FILE_KIND_REMEMBER("OPF", file);
      FILE_KIND_MARK_LOADED("OPF");
    }
    return;
  }
  if (kind == "EVT") {
    // The reader closes the unit itself; a file with refused events is kept,
    // one that ends the input leaves the contingencies loaded before it.
    TDS_EVENTS_READ(o->unit, status);
    if (MSG_IS_ERROR(status)) {
      MSG_LINE("Error(File): Reading event file, data possibly corrupted.");
      return;
    }
    MSG_LINE(MSG_IS_DATA_ERROR(status) ? "Event parameter error(s), check above messages!" : "Event data is ok.");
    FILE_KIND_REMEMBER("EVT", INPUT_FILE_NAME.view());
    FILE_KIND_MARK_LOADED("EVT");
    FILE_KIND_BIND_TO_NETWORK("EVT");
    return;
  }
  if (kind == "SPS") {
    SPS_DATA_READ(o->unit, status);
    rt::UNIT_CLOSE(o->unit);
    if (status == 0) {
      FILE_KIND_REMEMBER("SPS", file);
      FILE_KIND_MARK_LOADED("SPS");
    }
    return;
  }
  if (kind == "CPF") {
    CPF_DATA_READ(o->unit, status);
    rt::UNIT_CLOSE(o->unit);
    // A file with no growth defined (status 1) has replaced the rows all the
    // same; a refused one (7000) has left the rows read before it.
    if (!MSG_IS_ERROR(status)) {
      FILE_KIND_REMEMBER("CPF", file);
      FILE_KIND_MARK_LOADED("CPF");
    }
    return;
  }
  if (kind == "SEN") {
    SENS_DATA_READ(o->unit, status);
    rt::UNIT_CLOSE(o->unit);
    if (status == 0) {
      FILE_KIND_REMEMBER("SEN", file);
      FILE_KIND_MARK_LOADED("SEN");
    }
    return;
  }
  if (kind == "DEF") {
    // Remembered before the reading, whatever it gives.
    FILE_KIND_REMEMBER("DEF", file);
    FILE_KIND_MARK_LOADED("DEF");
    DEFS_DATA_READ(o->unit, status);
    rt::UNIT_CLOSE(o->unit);
    if (status != 0) MSG_LINE("Error(File): Reading Definitions file.");
    return;
  }
  if (kind == "PLV") {
    PLOT_DEF_READ(o->unit, status);
    rt::UNIT_CLOSE(o->unit);
    if (MSG_IS_ERROR(status)) {
      MSG_LINE("Error(Plot): Corrupted data.");
      return;
    }
    MSG_LINE(MSG_IS_DATA_ERROR(status) ? "Error(Plot): Invalid data." : "Plotting data is ok!");
    FILE_KIND_REMEMBER("PLV", file);
    FILE_KIND_MARK_LOADED("PLV");
    return;
  }
  if (kind == "PSW") {
    // Remembered before the reading; the passwords are read as binary records.
    rt::UNIT_CLOSE(o->unit);
    FILE_KIND_REMEMBER("PSW", file);
    FILE_KIND_MARK_LOADED("PSW");
    int read_status = 0;
    FTP_PASSWORD_FILE_READ(file, read_status);
    status = read_status == 0 ? 0 : 3;
    return;
  }
  // Every other kind of the table has returned: what is left is the
  // drawing, a byte stream rather than lines, read whole.
  rt::UNIT_CLOSE(o->unit);
  std::string bytes;
  if (rt::READ_WHOLE_FILE(file, bytes) != rt::IOSTAT_OK) {
    status = status::OPEN_ERROR;
    MSG_LINE(o->open_message);
  if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty()) MSG_LINE("Error(File): " + refused);
    return;
  }
  DRW_LOAD_ALL(bytes, file, status);
  if (status == 0) FILE_KIND_MARK_LOADED("DRW");
}

}  // namespace kelvora
