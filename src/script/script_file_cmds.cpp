// File and directory commands: OPEN, SAVE, CHDIR, COPY, DEL, and the
// reserved record commands PSSE and KEL.
//
// Files are copied and deleted through std::filesystem: a name from a script
// never reaches a command shell.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/work_file.h"
#include "files/file_kinds.h"
#include "script/script.h"
#include "script/script_internal.h"

namespace kelvora {

namespace {

namespace fs = std::filesystem;

// The words of the line as free-format input separates them (blanks and
// commas; apostrophes or double quotes around a word that holds either, a
// doubled quote standing for one), except that a slash is part of a word:
// it separates the directories of a path here. Returns false for a quote that
// is never closed.
bool split_words(std::string_view line, std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
    if (i >= line.size()) break;
    std::string w;
    const char q = line[i];
    if (q == '\'' || q == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == q) {
          if (i + 1 < line.size() && line[i + 1] == q) {
            w += q;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        w += line[i++];
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',') w += line[i++];
    }
    words.push_back(w);
  }
  return true;
}

// Reads the command word and one or two names into the argument buffers,
// which start blank so that a missing name is seen as missing.
bool read_names(int& status, bool two) {
  SCRIPT_ARG_TEXT = FText<256>();
  SCRIPT_ARG_TEXT2 = FText<256>();
  std::vector<std::string> words;
  if (!split_words(SCRPT.view(), words)) {
    status = status::READ_ERROR;
    return false;
  }
  if (words.size() > 1) SCRIPT_ARG_TEXT = words[1];
  if (two && words.size() > 2) SCRIPT_ARG_TEXT2 = words[2];
  return true;
}

// A command that needs a file name and has none stops the script.
bool name_given(const FText<256>& name, int& status) {
  if (!name.blank()) return true;
  MSG_LINE("Error(Script): No file name at line: " + script::line_i4());
  status = script_status::STOP;
  return false;
}

// "*" and "?" in the file-name part of a DEL argument, as the command line's
// del allows them.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (wildcard_match(pattern.substr(1), name.substr(i))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern[0] != '?' && pattern[0] != name[0]) return false;
  return wildcard_match(pattern.substr(1), name.substr(1));
}

void record_command(int& status, std::string_view not_recognized) {
  status = 0;
  FText<8> word;
  if (!SCRIPT_READ_CARD_NAME(status, word)) return;
  const std::string w = word.trimmed();
  if (w == "BUS" || w == "BRANCH" || w == "GEN" || w == "LOAD" || w == "SHUNT" || w == "HVDC") return;
  // The script goes on, but the line was refused: a failed command, as an
  // unrecognized command is.
  MSG_LINE(std::string(not_recognized) + script::line_i4());
  script::note_failure();
}

}  // namespace

void SCRIPT_CMD_OPEN(int& status) {
  status = 0;
  if (!read_names(status, false)) return;
  if (!name_given(SCRIPT_ARG_TEXT, status)) return;
  bool network_read = false;
  const int s = script::case_file_open(SCRIPT_ARG_TEXT.trimmed(), network_read);
  // A file read past a record it refused (its error lines say which) is a
  // failed command too; the script goes on with what was read.
  if (s != 0 || script::case_file_open_reported_errors()) script::note_failure();
  if (network_read && !MSG_IS_ERROR(s)) script::note_case_as_in_file();
  if (MSG_IS_SEVERE(s)) {
    status = s;
  } else if (s != 0) {
    status = script_status::STOP;
  }
}

void SCRIPT_CMD_SAVE(int& status) {
  status = 0;
  if (!read_names(status, false)) return;
  if (!name_given(SCRIPT_ARG_TEXT, status)) return;
  script::case_file_save(SCRIPT_ARG_TEXT.trimmed(), status);
  if (status != 0) script::note_failure();
  // Saved as the network file the program remembers: that file holds the case.
  if (status == 0 && script::is_remembered_network_file(SCRIPT_ARG_TEXT.trimmed())) script::note_case_as_in_file();
  // The save dispatcher has said what went wrong ("Data Not Saved", a name
  // it cannot write); its own codes (a kind it cannot write is 5) must not
  // reach the runner as one of the script's codes, such as "Bus not found".
  if (!MSG_IS_SEVERE(status)) status = 0;
}

void SCRIPT_CMD_CHDIR(int& status) {
  status = 0;
  if (!read_names(status, false)) return;
  std::error_code ec;
  const fs::path before = fs::current_path(ec);
  const int r = SCRIPT_ARG_TEXT.blank() ? 2 : script::dir_change(SCRIPT_ARG_TEXT.trimmed());
  // The files read and saved so far were named from the old directory: the
  // names the program remembers (the network file that an assessment reads
  // again, the members of a working set) keep naming them, not files of the
  // same names in the new one.
  if (r == 0 && !ec) FILE_KINDS_ANCHOR(before);
  if (r == 1) MSG_LINE("Error(Script): Directory does not exist, line: " + script::line_i4());
  if (r == 2) MSG_LINE("Error(Script): No directory name at line: " + script::line_i4());
  if (r != 0) script::note_failure();
}

void SCRIPT_CMD_COPY(int& status) {
  status = 0;
  if (!read_names(status, true)) return;
  if (!name_given(SCRIPT_ARG_TEXT, status) || !name_given(SCRIPT_ARG_TEXT2, status)) return;
  const fs::path from(script::left_adjusted(SCRIPT_ARG_TEXT.view()));
  fs::path to(script::left_adjusted(SCRIPT_ARG_TEXT2.view()));
  std::error_code ec;
  if (fs::is_directory(to, ec)) to /= from.filename();
  // A copy that fails (a missing source, a destination that cannot be
  // written) stops the script: the lines after it rely on the copy.
  // Copied beside the destination and renamed into its place when whole: a
  // copy that fails part way (a full disk) leaves the file that was there.
  std::string why;
  const bool copied = WORK_FILE_COPY(from, to, why);
  if (!copied) {
    MSG_LINE("Error(Script): Unable to copy file at line: " + script::line_i4());
    status = script_status::STOP;
  }
}

void SCRIPT_CMD_DEL(int& status) {
  status = 0;
  if (!read_names(status, false)) return;
  if (!name_given(SCRIPT_ARG_TEXT, status)) return;
  const fs::path target(script::left_adjusted(SCRIPT_ARG_TEXT.view()));
  const std::string pattern = target.filename().string();
  std::error_code ec;
  bool failed = false;
  if (pattern.find_first_of("*?") == std::string::npos) {
    // A file that is not there is not an error, as with del.
    if (fs::exists(target, ec)) failed = !fs::is_regular_file(target, ec) || !fs::remove(target, ec);
  } else {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      if (!wildcard_match(pattern, entry.path().filename().string())) continue;
      std::error_code rc;
      if (!fs::remove(entry.path(), rc)) failed = true;
    }
  }
  if (failed) {
    MSG_LINE("Error(Script): Unable to delete file at line: " + script::line_i4());
    status = script_status::STOP;
  }
}

void SCRIPT_CMD_PSSE(int& status) { record_command(status, "Error(Script): PSSE command not recognized at line "); }

void SCRIPT_CMD_KEL(int& status) { record_command(status, "Error(Script): Kelvora command not recognized at line "); }

}  // namespace kelvora
