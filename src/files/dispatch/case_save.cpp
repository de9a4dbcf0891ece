// The save dispatcher: the current data are written to a file by the kind
// its extension names. Only what was written whole is reported as saved.

#include <string>

#include "core/messages.h"
#include "files/case_network.h"
#include "files/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files/ieee_cdf.h"
#include "files/psse_raw.h"
#include "files/ntw/ntw.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr int kSaveUnit = 8;

// Opens the dispatcher's file for writing; false when it cannot be written.
bool open_for_write(const std::string& file, int& status) {
  if (rt::UNIT_OPEN(kSaveUnit, file, rt::OpenMode::WRITE) == rt::IOSTAT_OK) return true;
  rt::UNIT_CLOSE(kSaveUnit);
  status = status::CASE_FILE_WRITE_PROTECTED;
  MSG_LINE("File is write protected!");
  return false;
}

// Closes the unit; a close that fails (the last buffer could not be written)
// is a failed write like any other.
void close_written(const std::string& file, int& status) {
  const int ios = rt::UNIT_CLOSE(kSaveUnit);
  if (status == 0 && ios != rt::IOSTAT_OK) status = rt::IOSTAT_IO_ERROR;
  if (status == rt::IOSTAT_IO_ERROR) MSG_LINE("Error(File): Unable to write file " + file);
}

void write_working_set(int& status) {
  static constexpr const char* kKinds[] = {"PFD", "CTG", "SEN", "CPF", "OPF", "DRW", "DYN", "EVT", "PLV", "DEF"};
  for (const char* kind : kKinds) {
    if (!FILE_KIND_LOADED(kind)) continue;
    const std::string name = FILE_KIND_NAME(kind).trimmed();
    if (name.empty()) continue;
    if (rt::UNIT_WRITE_LINE(kSaveUnit, name) != rt::IOSTAT_OK) status = rt::IOSTAT_IO_ERROR;
  }
}

bool writer_missing(const std::string& kind) {
  static constexpr const char* kKnown[] = {"PWF", "SGE", "SAV", "PSW", "DRW",
                                           "CPF", "OPF", "DEF", "REP", "CTG", "DYN", "PLV", "EVT", "SEN", "SPT",
                                           "PLT"};
  for (const char* k : kKnown) {
    if (kind == k) return true;
  }
  return false;
}

}  // namespace

void CASE_FILE_SAVE(int& status, std::string_view name) {
  status = 0;
  const FText<256> kept = name;
  const std::string file = kept.trimmed();
  const std::string kind = FILE_EXTENSION_CODE(file).str();
  if (kind == "NTW") {
    if (open_for_write(file, status)) {
      NTW_WRITE(kSaveUnit, status);
      close_written(file, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("PFD", file);
        FILE_KIND_MARK_LOADED("PFD");
      }
    }
  } else if (kind == "IEE" || kind == "RAW" || kind == "R28" || kind == "R29" || kind == "R30") {
    if (open_for_write(file, status)) {
      if (kind == "IEE") {
        IEEE_CDF_WRITE(kSaveUnit, status);
      } else {
        RAW_WRITE_CASE(kSaveUnit, kind == "RAW" ? 26 : (kind == "R28" ? 28 : (kind == "R29" ? 29 : 30)), status);
      }
      close_written(file, status);
      if (status == 0) {
        FILE_KIND_REMEMBER("PFD", file);
        FILE_KIND_MARK_LOADED("PFD");
      }
    }
  } else if (kind == "WFS") {
    if (open_for_write(file, status)) {
      write_working_set(status);
      close_written(file, status);
    }
  } else if (writer_missing(kind)) {
    // The writers of these kinds belong to parts of the program that do not
    // exist in this build; the file is neither created nor touched.
    MSG_LINE("Error(File): Writing ." + kind + " files is not available in this build");
    status = status::CASE_SERVICE_NOT_AVAILABLE;
  } else {
    MSG_LINE("Error(File): Invalid Output File Name Extension");
    status = status::CASE_KIND_NOT_WRITABLE;
  }
  MSG_LINE(status == 0 ? "Data Saved" : "Data Not Saved");
  if (MSG_PROCESS_IS_MASTER()) STATUSBAR_FILES();
}

}  // namespace kelvora
