// The save dispatcher: the current data are written to a file by the kind
// its extension names. Only what was written whole is reported as saved.

#include <filesystem>
#include <fstream>
#include <string>

#include "core/messages.h"
#include "core/paths.h"
#include "core/work_file.h"
#include "dynamics/models/registry/dispatch.h"
#include "files/anarede/anarede.h"
#include "files/case_network.h"
#include "files/dyn/dyn_file.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/psse/psse_raw.h"
#include "files/sav/sav.h"
#include "files/opf/opf_file.h"
#include "diagram/drw_file.h"
#include "diagram/drw_window.h"
#include "files/cpf/cpf_file.h"
#include "files/evt/evt_file.h"
#include "files/sen/sen_file.h"
#include "files/text_lines.h"
#include "files/ntw/ntw.h"
#include "platform/rt/rt.h"
#include "plots/plot_def_file.h"
#include "plots/plot_file.h"
#include "reports/def_file.h"
#include "reports/report_build.h"
#include "services/ftp/ftp.h"
#include "services/script_text.h"
#include "files/ctg/ctg_file.h"
#include "steady/pfctg.h"

namespace kelvora {

namespace {

constexpr int kSaveUnit = 8;

// A save writes a work file of its own beside the target and puts it in the
// target's place only once it is complete, so a save that fails part way (a
// full disk) leaves the file as it was, and two programs saving the same file
// at once never mix their bytes. A target that is not a regular file (a named
// pipe, a device, a link to nothing) is refused.
using SaveTarget = WorkFileSave;

void say_write_protected(const std::string& file, const std::string& why, int& status) {
  status = status::CASE_FILE_WRITE_PROTECTED;
  MSG_LINE("File is write protected!");
  if (!why.empty()) MSG_LINE("Error(File): Unable to write file " + file + ": " + why);
}

// Opens the work file for writing; false (status 6) when the target may not
// be written or the work file cannot be created beside it.
bool open_for_write(const std::string& file, SaveTarget& t, int& status) {
  std::string why;
  if (WORK_FILE_UNIT_OPEN(kSaveUnit, file, t, why)) return true;
  rt::UNIT_CLOSE(kSaveUnit);
  say_write_protected(file, why, status);
  return false;
}

// For the kinds whose writers make their own file (the binary case, the
// passwords): false (status 6) when the target may not be replaced, the
// file then kept as it is.
bool may_write(const std::string& file, int& status) {
  std::string why;
  if (WORK_FILE_TARGET_WRITABLE(file, why)) return true;
  say_write_protected(file, why, status);
  return false;
}

// Closes the unit (a close that fails, the last buffer not written, is a
// failed write like any other) and puts the work file in the target's place,
// or removes it when the write failed. A file that is read back (every kind
// but the report) is not saved with a value written as NaN or infinity,
// which no reader takes: the earlier file stays.
void close_written(const std::string& file, const SaveTarget& t, int& status, bool read_back = true) {
  const std::uint64_t not_finite = rt::UNIT_NOT_FINITE_LINE(kSaveUnit);
  if (status == 0 && read_back && not_finite != 0) {
    MSG_LINE("Error(File): " + file + " not saved:");
    MSG_LINE("Error(File): Line " + std::to_string(not_finite) +
             " would hold a value that is not a finite number (NaN or infinite)");
    status = status::VALUE_NOT_FINITE;
  }
  const int ios = rt::UNIT_CLOSE(kSaveUnit);
  if (status == 0 && ios != rt::IOSTAT_OK) status = rt::IOSTAT_IO_ERROR;
  std::string why;
  if (status == 0 && !WORK_FILE_FINISH(t, why)) status = rt::IOSTAT_IO_ERROR;
  if (status != 0) WORK_FILE_DISCARD(t);
  if (status == rt::IOSTAT_IO_ERROR)
    MSG_LINE("Error(File): Unable to write file " + file + (why.empty() ? "" : ": " + why));
}

void write_working_set(int& status) {
  static constexpr const char* kKinds[] = {"PFD", "CTG", "SEN", "CPF", "OPF", "DRW", "DYN", "EVT", "PLV", "DEF"};
  for (const char* kind : kKinds) {
    if (!FILE_KIND_LOADED(kind)) continue;
    std::string name = FILE_KIND_NAME(kind).trimmed();
    if (name.empty()) continue;
    // A name relative to the current folder would name, for a set opened from
    // another folder, a file of the same name there: the set keeps the whole
    // path (when it fits the 250 columns the set is read with).
    std::error_code ec;
    if (std::filesystem::path(name).is_relative()) {
      const std::string whole = std::filesystem::absolute(name, ec).lexically_normal().string();
      if (!ec && whole.size() <= 250) name = whole;
    }
    if (rt::UNIT_WRITE_LINE(kSaveUnit, name) != rt::IOSTAT_OK) status = rt::IOSTAT_IO_ERROR;
  }
}

bool network_kind(const std::string& kind) {
  return kind == "NTW" || kind == "IEE" || kind == "RAW" || kind == "R28" || kind == "R29" || kind == "R30" ||
         kind == "SAV" || kind == "PWF" || kind == "SGE";
}

// A network with a real that is not a finite number is written in no text
// format: the writers would give NaN, or the asterisks of a field it does
// not fit, which their readers refuse. False (status 6203) with the message.
bool network_finite(const std::string& file, int& status) {
  SavFault fault;
  if (SAV_NETWORK_FINITE(fault)) return true;
  SAV_REPORT_NOT_SAVED(file, fault);
  status = status::VALUE_NOT_FINITE;
  return false;
}

}  // namespace

void CASE_FILE_SAVE(int& status, std::string_view name) {
  status = 0;
  const FText<256> kept = name;
  const std::string file = kept.trimmed();
  const std::string kind = FILE_EXTENSION_CODE(file).str();
  if (PFCTG_POST_CONTINGENCY_STATE && network_kind(kind)) {
    // The network holds the state the last contingency left: saved, it
    // would pass for the base case.
    MSG_LINE("Error(File): The case holds a post-contingency state and is not saved as network data");
    status = status::CASE_POST_CONTINGENCY;
  } else if (network_kind(kind) && kind != "SAV" && !network_finite(file, status)) {
    // Refused with its message.
  } else if (kind == "NTW") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      NTW_WRITE(kSaveUnit, status);
      close_written(file, t, status);
      if (status == 0) FILE_KIND_REMEMBER_NETWORK_SAVED(file);
    }
  } else if (kind == "IEE" || kind == "RAW" || kind == "R28" || kind == "R29" || kind == "R30" || kind == "PWF" ||
             kind == "SGE") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      if (kind == "PWF" || kind == "SGE") {
        ANA_PWF_WRITE(kSaveUnit, status);
      } else if (kind == "IEE") {
        IEEE_CDF_WRITE(kSaveUnit, status);
      } else {
        RAW_WRITE_CASE(kSaveUnit, kind == "RAW" ? 26 : (kind == "R28" ? 28 : (kind == "R29" ? 29 : 30)), status);
      }
      close_written(file, t, status);
      if (status == 0) FILE_KIND_REMEMBER_NETWORK_SAVED(file);
    }
  } else if (kind == "WFS") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      write_working_set(status);
      close_written(file, t, status);
    }
  } else if (kind == "SAV") {
    // The binary case file is written whole by its own writer, which checks
    // the file it creates; the assessment code reads it back by its own entry.
    if (may_write(file, status)) SAV_WRITE_FILE(file, status);
    if (status == 0) {
      FILE_KIND_REMEMBER_NETWORK_SAVED(file);
      FILE_KIND_REMEMBER("SAV", file);
    }
  } else if (kind == "DYN") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      DYN_WRITE_UNIT = kSaveUnit;
      DYN_DATA_WRITE(status);
      close_written(file, t, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("DYN", file);
        FILE_KIND_MARK_LOADED("DYN");
      }
    }
  } else if (kind == "OPF") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      OPF_DATA_WRITE(kSaveUnit);
      close_written(file, t, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("OPF", file);
        FILE_KIND_MARK_LOADED("OPF");
      }
    }
  } else if (kind == "EVT") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      TDS_EVENTS_WRITE(kSaveUnit);
      close_written(file, t, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("EVT", file);
        FILE_KIND_MARK_LOADED("EVT");
      }
    }
  } else if (kind == "CPF") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      CPF_DATA_WRITE(kSaveUnit);
      close_written(file, t, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("CPF", file);
        FILE_KIND_MARK_LOADED("CPF");
      }
    }
  } else if (kind == "SEN") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      SENS_DATA_WRITE(kSaveUnit);
      close_written(file, t, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("SEN", file);
        FILE_KIND_MARK_LOADED("SEN");
      }
    }
  } else if (kind == "CTG") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      PFCTG_WRITE_LIST(kSaveUnit);
      close_written(file, t, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("CTG", file);
        FILE_KIND_MARK_LOADED("CTG");
      }
    }
  } else if (kind == "PSW") {
    if (may_write(file, status)) FTP_PASSWORD_FILE_WRITE(file, status);
    if (status == 0) FILE_KIND_REMEMBER("PSW", file);
  } else if (kind == "SPT") {
    SCRIPT_SAVE_FILE(file, status);
  } else if (kind == "REP") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      REPORT_CASE_WRITE(kSaveUnit, status);
      close_written(file, t, status, false);
    }
  } else if (kind == "PLV") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      PLOT_DEF_WRITE(kSaveUnit);
      close_written(file, t, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("PLV", file);
        FILE_KIND_MARK_LOADED("PLV");
      }
    }
  } else if (kind == "DEF") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      DEFS_DATA_WRITE(kSaveUnit);
      close_written(file, t, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("DEF", file);
        FILE_KIND_MARK_LOADED("DEF");
      }
    }
  } else if (kind == "DRW") {
    SaveTarget t;
    if (open_for_write(file, t, status)) {
      // The drawing is a byte stream: written beside the unit's work file.
      rt::UNIT_CLOSE(kSaveUnit);
      const std::string bytes = DRW_SAVE_ALL();
      std::string why;
      if (!WORK_FILE_WRITE_ALL(t, bytes, why)) status = rt::IOSTAT_IO_ERROR;
      if (status == 0 && !WORK_FILE_FINISH(t, why)) status = rt::IOSTAT_IO_ERROR;
      if (status != 0) {
        WORK_FILE_DISCARD(t);
        MSG_LINE("Error(File): Unable to write file " + file + (why.empty() ? "" : ": " + why));
      } else {
        DRW_SET_TITLE(file);
        FILE_KIND_REMEMBER("DRW", file);
        FILE_KIND_MARK_LOADED("DRW");
      }
    }
  } else if (kind == "PLT") {
    PLOT_DATA_SAVE(file, status);
  } else {
    MSG_LINE("Error(File): Invalid Output File Name Extension");
    status = status::CASE_KIND_NOT_WRITABLE;
  }
  // The file now holds what the program had changed in that kind's data.
  if (status == 0) FILE_KIND_CLEAR_EDITED(network_kind(kind) ? "PFD" : kind);
  MSG_LINE(status == 0 ? "Data Saved" : "Data Not Saved");
  if (MSG_PROCESS_IS_MASTER()) STATUSBAR_FILES();
}

}  // namespace kelvora
