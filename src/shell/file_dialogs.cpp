// Filters, names and error texts of the file dialogs.

#include "shell/file_dialogs.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/messages.h"
#include "core/paths.h"
#include "core/work_file.h"
#include "files/file_kinds.h"

namespace kelvora {

// The text is first cut at each bar, then read in pairs: even parts are labels, odd parts their
// patterns. "A|*.a|B|*.b;*.c||" gives two lines, the second with both patterns still joined by the
// semicolon. A last label with no part after it is dropped, and an empty text gives an empty list.
std::vector<FileFilter> FILE_FILTER_PARSE(std::string_view text) {
  std::vector<FileFilter> out;
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (c == '|') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last part counts even when no bar closes it. After a closing bar the buffer is empty and
  // adds nothing.
  if (!cur.empty()) parts.push_back(cur);
  // "||" ends the list: an empty label stops it.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // The test comes before the blanks are trimmed, so a label of blanks alone does not end the
    // list; it gives a line with an empty label.
    if (parts[i].empty()) break;
    std::string label = parts[i];
    // Labels in the long filter texts start with a blank after the bar, and one also ends with a
    // blank before it. Both ends are trimmed here, while the patterns are taken exactly as
    // written.
    const std::size_t a = label.find_first_not_of(' ');
    label = a == std::string::npos ? std::string() : label.substr(a);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    out.push_back({label, parts[i + 1]});
  }
  return out;
}

// A kind with its own case gets a one-line filter; any other code, such as that of a binary case
// or of a name without an extension, gets the full list. Each text must keep strict label and
// pattern pairs and end in "||", because FILE_FILTER_PARSE goes by position: one bar too many or
// too few would turn the later patterns into labels.
std::string FILE_SAVE_FILTER_TEXT(std::string_view proposal) {
  const std::string code = FILE_EXTENSION_CODE(proposal).str();
  if (code == "DRW") return "Drawing Data Files (*.drw)|*.drw||";
  if (code == "CPF") return "Continuation PF Data Files (*.cpf)|*.cpf||";
  if (code == "OPF") return "Optimal PF Data Files (*.opf)|*.opf||";
  if (code == "CTG") return "Static Contingencies Data Files (*.ctg)|*.ctg||";
  if (code == "SEN") return "Sensitivity Analysis Data Files (*.sen)|*.sen||";
  if (code == "DEF") return "Definition Data Files (*.def)|*.def||";
  if (code == "EVT") return "Dynamic Events Data Files (*.evt)|*.evt||";
  if (code == "PLV") return "Plotting Specification Data Files (*.plv)|*.plv||";
  if (code == "REP") return "Output Report Files (*.rep)|*.rep||";
  if (code == "SPT") return "Script Files (*.spt)|*.spt||";
  if (code == "PLT") return "Plotting Output Files (*.plt)|*.plt||";
  if (code == "CSV") return "Comma Separeted Value Files (*.csv)|*.csv||";
  // The pieces are joined by the compiler with nothing between them, so a blank at a line break
  // has to stand inside the quotes.
  return "Kelvora Binary Data Files (*.sav)|*.sav| Kelvora ASCII Data Files (*.ntw)|*.ntw| Anarede ASCII Data "
         "Files (*.pwf)|*.pwf| PSSE ASCII Data Files (*.raw)|*.raw| PSSE ASCII Data Files (*.r28)|*.r28| PSSE "
         "ASCII Data Files (*.r29)|*.r29| PSSE ASCII Data Files (*.r30)|*.r30| IEEE Format (*.iee)|*.iee| Drawing "
         "Data Files (*.drw)|*.drw| Continuation PF Data Files (*.cpf)|*.cpf| Optimal PF Data Files(*.opf) "
         "|*.opf| Static Contingencies Data Files (*.ctg)|*.ctg| Sensitivity Analysis Data Files (*.sen)|*.sen| "
         "Definition Data Files (*.def)|*.def| Dynamic Model Data Files (*.dyn)|*.dyn| Dynamic Events Data Files "
         "(*.evt)|*.evt| Plotting Specification Data Files (*.plv)|*.plv| Output Report Files (*.rep)|*.rep| "
         "Working File Set (*.wfs)|*.wfs| Script Files (*.spt)|*.spt||";
}

// Only plot and script names narrow the Open dialog; every other kind sees the full list, unlike
// in FILE_SAVE_FILTER_TEXT.
std::string FILE_OPEN_FILTER_TEXT(std::string_view name) {
  const std::string code = FILE_EXTENSION_CODE(name).str();
  if (code == "PLT") return "External Plot Files (*.plt)|*.plt||";
  if (code == "SPT") return "Script Files (*.spt)|*.spt||";
  // One line may offer several patterns parted by semicolons. This list differs from the Save one:
  // it adds *.stm, *.sge, *.sps and *.dsa and has no *.rep, so a new kind must be entered in each
  // list where it belongs.
  return "Kelvora Binary Data Files (*.sav)|*.sav| Kelvora ASCII Data Files (*.ntw)(*.stm)|*.ntw;*.stm| "
         "Anarede/Sage ASCII Data Files (*.pwf)(*.sge)|*.pwf;*.sge| PSSE ASCII Data Files "
         "(*.raw)(*.r28)(*.r29)(*.r30)|*.raw;*.r28;*.r29;*.r30| IEEE Format (*.iee)|*.iee| Drawing Data Files "
         "(*.drw)|*.drw| Continuation PF Data Files (*.cpf)|*.cpf| Optimal PF Data Files(*.opf) |*.opf| Static "
         "Contingencies Data Files (*.ctg)|*.ctg| Sensitivity Analysis Data Files (*.sen)|*.sen| Definition Data "
         "Files (*.def)|*.def| Dynamic Model Data Files (*.dyn)|*.dyn| Dynamic Events Data Files (*.evt)|*.evt| "
         "Plotting Specification Data Files (*.plv)|*.plv| User Defined SPS Data Files (*.sps)|*.sps| Security "
         "Assessment Data Files (*.dsa)|*.dsa| Working File Set (*.wfs)|*.wfs| Script Files (*.spt)|*.spt||";
}

// The cases match those of FILE_OPEN_FILTER_TEXT, so that the first name fits the filter shown
// with it. A kind given its own filter there needs its own pattern here too.
std::string FILE_OPEN_INITIAL_NAME(std::string_view name) {
  const std::string code = FILE_EXTENSION_CODE(name).str();
  if (code == "PLT") return "*.plt";
  if (code == "SPT") return "*.spt";
  return "*.sav";
}

std::string FILE_DIALOG_RESULT_NAME(std::string_view chosen) {
  std::string name(chosen);
  const std::size_t sep = name.find_last_of("/\\");
  const std::size_t dot = name.find_last_of('.');
  // A dot before the last separator belongs to a folder: "runs.old/case1" has no extension and
  // comes back whole.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name;
  // With "case1.save" the dot is at 5, so the name is cut to 9 characters, "case1.sav". The size
  // test matters because resize would lengthen a shorter name such as "case1.c" with null
  // characters.
  if (name.size() > dot + 4) name.resize(dot + 4);
  return name;
}

std::string FILE_SAVE_DEFAULT_EXTENSION(std::string_view proposal) { return FILE_EXTENSION_CODE(proposal).trimmed(); }

std::string FILE_SAVE_RESULT_NAME(std::string_view chosen, std::string_view proposal) {
  std::string name(chosen);
  const std::size_t sep = name.find_last_of("/\\");
  // The search for a dot begins after the last separator, so "runs.old/case1" still counts as
  // typed without an extension and gets one. A name ending in a dot already has one and gets
  // nothing.
  const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
  const std::string ext = FILE_SAVE_DEFAULT_EXTENSION(proposal);
  // A name that ends with its folder names no file: nothing to add to.
  if (!ext.empty() && start < name.size() && name.find('.', start) == std::string::npos) name += "." + ext;
  return FILE_DIALOG_RESULT_NAME(name);
}

std::string FILE_DIALOG_START_DIR() {
  std::error_code ec;
  // With the error code passed in, a current folder that cannot be read gives an empty string
  // instead of an exception.
  return std::filesystem::current_path(ec).string();
}

// Zero gives an empty text but an unlisted code gives "Unknown error.", so an empty result means
// there is nothing to show. Some texts carry line breaks of their own.
std::string COMDLG_ERROR_TEXT(int code) {
  switch (code) {
    case 0: return "";
    case 65535: return "Creation of CD failed on call to DialogBox()";
    case 1: return "Invalid structure size passed to CD";
    case 2: return "Failure initializing CD.  Possibly\n\r due to insufficient memory.";
    case 3: return "Failure finding custom template for CD";
    case 4: return "Instance handle not passed to CD";
    case 5: return "Failure loading specified string";
    case 6: return "Failure finding specified resource";
    case 7: return "Failure loading specified resource";
    case 8: return "Failure locking specified resource";
    case 9: return "Failure allocating memory for internal CD structure";
    case 10: return "Failure locking memory for internal CD structure";
    case 11: return "No hook function passed to CD but ENABLEHOOK\n\r was passed as a flag";
    case 4097: return "Failure setting up resources for CD";
    case 4098: return "Failure parsing strings in [devices]\n\rsection of WIN.INI";
    case 4099: return "PD_RETURNDEFAULT flag was set but either the \n\rhDevMode or hDevNames field was nonzero";
    case 4100: return "Failure loading the printers device driver";
    case 4101: return "The printer driver failed to initialize a DEVMODE data structure";
    case 4102: return "Print CD failed during initialization";
    case 4103: return "No printer device drivers were found";
    case 4104: return "No default printer was found";
    case 4105: return "Data in DEVMODE contradicts data in DEVNAMES";
    case 4106: return "Failure creating an IC";
    case 4107: return "Printer not found";
    case 8193: return "No fonts exist";
    case 12289: return "Failure subclassing during initialization of CD";
    case 12290: return "Invalide filename passed to FileOpen or FileSave";
    case 12291: return "Buffer passed to CD too small to accomodate string";
    default: return "Unknown error.";
  }
}

std::string WINDOW_FILE_TITLE(std::string_view code) {
  if (!FILE_KIND_LOADED(code)) return "Untitle";
  std::string drive, dir, name, ext;
  PATH_SPLIT(FILE_KIND_NAME(code).view(), drive, dir, name, ext);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  // The resize both cuts and pads: "case1" gets ten blanks, a longer name loses what follows its
  // 15th character, and the extension starts at the same column either way.
  name.resize(15, ' ');
  return name + ext;
}

std::string DATED_COPY_NAME(std::string_view network_file, std::string_view date9, std::string_view time8) {
  std::string time(time8);
  for (char& c : time)
    if (c == ':') c = '-';
  // An underscore, the date, an underscore, hours and minutes.
  std::string stamp = "_" + std::string(date9) + "_" + time;
  // Underscore, nine characters of date, underscore and the first five of the time make 16, so the
  // seconds fall off: "_13-Dec-26_10-42-07" becomes "_13-Dec-26_10-42". This holds only for a
  // nine-character date; a shorter one would let part of the seconds in.
  stamp.resize(16, ' ');
  std::string drive, dir, name, ext;
  PATH_SPLIT(network_file, drive, dir, name, ext);
  // Blanks left at the end of a part would otherwise stand in the middle of the joined name.
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  // A path without a drive letter keeps none.
  const FText<256> field = network_file;
  const std::string path = field.trimmed();
  // A drive is recognised by a colon in second place. Without it, whatever PATH_SPLIT put into the
  // drive is left out of the result.
  const bool has_drive = path.size() >= 2 && path[1] == ':';
  std::string out = (has_drive ? trim(drive) : std::string()) + trim(dir) + trim(name) + stamp + trim(ext);
  if (out.size() > 256) out.resize(256);
  return out;
}

std::string NETWORK_FILE_DATED_COPY() {
  const std::string file = FILE_KIND_NAME("PFD").trimmed();
  // No network file is an ordinary case and returns without a message, while a failed copy below
  // also returns "" but writes a warning.
  if (file.empty()) return {};
  // The month names are fixed because those of strftime follow the locale, and DATED_COPY_NAME
  // counts on three letters. The order matches tm_mon, which runs from 0 to 11.
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  // The day and year are padded to two digits to keep the date at nine characters. tm_year counts
  // from 1900, so 2026 is 126 and gives "26".
  std::snprintf(date, sizeof(date), "%02d-%s-%02d", local.tm_mday, kMonths[local.tm_mon], local.tm_year % 100);
  char time[16];
  std::snprintf(time, sizeof(time), "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  const std::string copy = DATED_COPY_NAME(file, date, time);
  // Its name is known to the minute beforehand: a link or another user's
  // file planted under it is left alone, never written through.
  std::string why;
  // Since the seconds are cut from the stamp, two calls within the same minute ask for the same
  // name.
  if (!WORK_FILE_COPY(file, copy, why, true)) {
    MSG_LINE("Warning(File): No dated copy of the network file was made: " + copy + ": " + why);
    return {};
  }
  return copy;
}

}  // namespace kelvora
