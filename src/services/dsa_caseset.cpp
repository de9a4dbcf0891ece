// The assessment case-set file (.dsa).
//
// The whole file is read and checked before anything is recorded: a damaged
// file (a line that is too long or holds control characters) or a set that
// is not accepted changes none of the names or settings that were loaded.

#include "services/dsa_caseset.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "platform/rt/rt.h"
#include "core/paths.h"
#include "core/status.h"
#include "files/file_kinds.h"
#include "services/ftp/ftp.h"

namespace kelvora {

namespace {

constexpr std::size_t kLineWidth = 256;

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return std::string();
  const std::size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

bool is_network_kind(const std::string& k) {
  return k == "RAW" || k == "R28" || k == "R29" || k == "R30" || k == "PWF" || k == "SGE" || k == "NTW" ||
         k == "STM" || k == "IEE";
}

// A line of the file as it is kept: no line end, at most 256 characters,
// no control character but a tab.
bool line_sound(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLineWidth) return false;
  for (unsigned char c : line) {
    if (c < 0x20 && c != '\t') return false;
    if (c == 0x7f) return false;
  }
  return true;
}

}  // namespace

void DSA_CASESET_READ(int& status) {
  status = 0;
  const std::string file = INPUT_FILE_NAME.trimmed();
  // Read whole up to the readers' limit: a device or a pipe named in place
  // of the file never ends.
  std::string bytes;
  const int ios = rt::READ_WHOLE_FILE(file, bytes);
  if (ios == rt::IOSTAT_OPEN_FAILED) {
    status = status::OPEN_ERROR;
    DSA_LOG_MESSAGE("Error(Input): Cannot open DSA file");
    if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty())
      DSA_LOG_MESSAGE("Error(Input): " + refused);
    MSG_LINE("Warning(Input): DSA file not accepted");
    return;
  }
  if (ios != rt::IOSTAT_OK) {
    status = status::READ_ERROR;
    DSA_LOG_MESSAGE("Error(Input): Reading *.DSA file");
    return;
  }
  std::vector<std::string> lines;
  int number = 0;
  for (std::string& line : rt::TEXT_LINES(bytes)) {
    ++number;
    if (!line_sound(line)) {
      status = status::READ_ERROR;
      DSA_LOG_MESSAGE("Error(Input): Reading *.DSA file");
      MSG_WRITE_READ_ERROR(number);
      return;
    }
    lines.push_back(std::move(line));
  }

  // What the file records, applied only once the whole file is read.
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::string> ftp_lines;
  std::string case_file;
  bool sav = false, network = false, ctg = false, dyn = false, def = false, log = false, evt = false;
  bool refused = false;
  for (const std::string& raw : lines) {
    // Every line but an FTP setting names a file, a blank one too (which
    // names none that exists).
    const std::string text = trim(raw);
    if (upper(text.substr(0, std::min<std::size_t>(3, text.size()))) == "FTP") {
      ftp_lines.push_back(text);
      continue;
    }
    const std::string kind = FILE_EXTENSION_CODE(text).str();
    // A file the set names is a regular file, or none yet (the case and the
    // log it writes): a named pipe would hold the run for ever, a folder or
    // a device is no case.
    if (struct stat st {}; ::stat(text.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      DSA_LOG_MESSAGE("Error(Input): " + text + ": " +
                      (S_ISDIR(st.st_mode) ? "a folder, not a regular file" : "not a regular file"));
      status = status::OPEN_ERROR;
      refused = true;
      continue;
    }
    if (kind == "SAV") {
      names.emplace_back("SAV", text);
      sav = true;
      continue;
    }
    std::error_code ec;
    const bool exists = std::filesystem::exists(text, ec);
    if (ec) {
      DSA_LOG_MESSAGE("Error(Input): Reading DSA file");
      status = status::INVALID_ITEM;
      continue;
    }
    if (!exists) {
      if (kind == "LOG") {
        if (network) {
          names.emplace_back("LOG", text);
          log = true;
        } else {
          DSA_LOG_MESSAGE("Warning(Input): File not found or wrong file name sequence");
        }
      } else {
        DSA_LOG_MESSAGE("Error(Input): Following file not found:");
        DSA_LOG_MESSAGE(text);
        status = status::FILE_NOT_FOUND;
      }
      continue;
    }
    auto sequence_warning = [] { MSG_LINE("Warning(input): Wrong file name sequence.  Network data must come first"); };
    if (is_network_kind(kind)) {
      names.emplace_back("PFD", text);
      case_file = text;
      network = true;
    } else if (kind == "CTG" || kind == "DYN" || kind == "DEF" || kind == "LOG") {
      if (!network) {
        sequence_warning();
        continue;
      }
      names.emplace_back(kind, text);
      ctg = ctg || kind == "CTG";
      dyn = dyn || kind == "DYN";
      def = def || kind == "DEF";
      log = log || kind == "LOG";
    } else if (kind == "EVT" || kind == "PLV") {
      if (!dyn) {
        sequence_warning();
        continue;
      }
      names.emplace_back(kind, text);
      evt = evt || kind == "EVT";
    }
  }

  const bool accepted = !refused && sav && ctg && dyn && def && evt && log;
  if (accepted) {
    FILE_KIND_CLEAR_LOADED("DSA");
    FILE_KIND_REMEMBER("DSA", file);
    for (const auto& [kind, name] : names) FILE_KIND_REMEMBER(kind, name);
    for (const std::string& l : ftp_lines)
      FTP_PARSE_SETTING(upper(l.substr(0, std::min<std::size_t>(8, l.size()))), l, 256);
    // The network file is where both transfers put the case they fetch.
    if (!case_file.empty()) FTP_LOCAL_NAME_SET(case_file);
    FILE_KIND_MARK_LOADED("DSA");
  } else {
    // A set that is refused records none of its names: the title and the
    // status bar would name a network that was never read while the case
    // in memory stays the one before.
    if (!sav) MSG_LINE("Warning(Input): .SAV file missing");
    if (!log) MSG_LINE("Warning(Input): .LOG file missing");
    if (!def) MSG_LINE("Warning(Input): .DEF file missing");
    if (!evt) MSG_LINE("Warning(Input): .EVT file missing");
    if (!dyn) MSG_LINE("Warning(Input): .DYN file missing");
    if (!ctg) MSG_LINE("Warning(Input): .CTG file missing");
    if (!network) MSG_LINE("Warning(Input): Network data file missing");
  }
  MSG_LINE(accepted ? "DSA file accepted" : "Warning(Input): DSA file not accepted");
}

}  // namespace kelvora
