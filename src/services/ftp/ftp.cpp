// The FTP transfer records, their settings lines, the password file and the
// download of the newest matching case file.

#include "services/ftp/ftp.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/msg_table.h"
#include "core/paths.h"
#include "core/run_flags.h"
#include "core/work_file.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "platform/ftp/ftp_client.h"
#include "platform/rt/rt.h"
#include "platform/settings/number_value.h"
#include "platform/settings/settings.h"
#include "services/dispatch/case_files.h"

namespace kelvora {

std::array<FtpRecord, 3> FTP;
std::array<std::string, 3> FTP_PASSWORD_SERVER;
std::atomic<LOGICAL> FTP_ENABLED_FLAG{L_FALSE};
LOGICAL FTP_OPEN_AFTER_FLAG = L_FALSE;
LOGICAL FTP_CONVERT_FLAG = L_FALSE;
FText<3> FTP_FETCHED_KIND;

namespace {

constexpr std::size_t kPasswordLength = 12;
// The program's own scrambling key, used when the settings file names none.
constexpr const char* kDefaultPasswordKey = "Kelvora.FTP.PSW";

std::string password_key() {
  bool found = false;
  std::string key = settings::SETTING_VALUE("FTP", "PasswordKey", found);
  return found && !key.empty() ? key : std::string(kDefaultPasswordKey);
}

// A reversible scramble of one stored password: it keeps a password from
// being read off the file at a glance; the owner-only permissions are what
// keep others out.
std::string scramble(std::string_view text, int record, const std::string& key) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto k = static_cast<unsigned char>(key[(i * 7 + static_cast<std::size_t>(record)) % key.size()]);
    const auto mask = static_cast<unsigned char>(0xA5u + 31u * i + 17u * static_cast<unsigned>(record));
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ k ^ mask);
  }
  return out;
}

// A name as messages show it: ends at a NUL, other control characters blank.
std::string shown(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    if (ch == '\0') break;
    out += static_cast<unsigned char>(ch) < 32 || ch == 127 ? ' ' : ch;
  }
  return out;
}

std::string trim_both(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\0')) --b;
  return std::string(s.substr(a, b - a));
}

// The text before the first NUL, without trailing blanks.
std::string arg(std::string_view s) {
  const std::size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

void ensure_messages() {
  if (MSG_TABLE[1130].trimmed().empty()) DSA_MESSAGES_INIT();
}

std::string slot(int n) { return MSG_TABLE[n].trimmed(); }

// A whole number setting of the FTP section within [low, high], else
// `fallback`, said when the value was refused.
long ftp_setting(const char* name, long fallback, long low, long high, std::string_view unit) {
  std::string refusal;
  const double n = settings::SETTINGS_FILE_NUMBER("FTP", name, name,
                                                  {static_cast<double>(low), static_cast<double>(high), true, unit},
                                                  static_cast<double>(fallback), refusal);
  if (!refusal.empty()) MSG_LINE("Warning(FTP): " + refusal);
  return static_cast<long>(n);
}

ftp::Timeouts timeouts() {
  const long seconds = ftp_setting("TimeoutSeconds", 30, 1, 3600, "seconds");
  // Below this rate for TimeoutSeconds a download is given up; a server that
  // trickles a few bytes a second would otherwise keep it for ever.
  const long floor = ftp_setting("FloorBytesPerSecond", 1024, 1, 1L << 30, "bytes a second");
  // The whole download, time queries of the listed names included.
  const long deadline = ftp_setting("DeadlineSeconds", 600, 1, 86400, "seconds");
  // No reader opens a larger file: a download stops there.
  const long most = ftp_setting("MaxBytes", 268435456, 1, 268435456, "bytes");
  return {seconds, seconds, seconds, floor, deadline, most};
}

void close_with_stop(ftp::Session& s) {
  s.close();
  RUN_STOP_FLAG.store(L_FALSE);
}

bool stop_requested() { return IS_TRUE(RUN_STOP_FLAG.load()); }

const char* trial_name(int record) { return record == 2 ? "2nd Trial" : "1st Trial"; }

// A digest of a stored (scrambled) password: ties a server in the settings
// file to the password it was stored with, so that a password file from
// elsewhere, or an older one, is not taken to be for that server.
// The case files' content digest serves here too.
std::string stored_digest(std::string_view stored) {
  const std::uint64_t h = SAV_IMAGE_STAMP(reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 60; i >= 0; i -= 4) out += hex[(h >> i) & 15];
  return out;
}

std::string binding_key(int record) { return "PasswordServer" + std::to_string(record); }

// The records whose password was held back by the dialog now open.
std::array<bool, 3> g_password_held{};

// The public folder and template confirmed by the assessment options' Run.
struct CopySource {
  bool set = false;
  std::string server, directory, file_template;
};
CopySource g_copy_source;

}  // namespace

std::string FTP_SERVER_KEY(std::string_view server) {
  std::string s = trim_both(server);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s.empty()) return s;
  const std::size_t close = s.rfind(']');
  const std::size_t colon = s.rfind(':');
  const bool has_port = colon != std::string::npos && (s[0] != '[' || (close != std::string::npos && colon > close));
  if (!has_port) s += ":21";
  return s;
}

void FTP_PASSWORD_BIND(int record) {
  const auto r = static_cast<std::size_t>(record);
  FTP_PASSWORD_SERVER[r] = FTP[r].PASSWORD.blank() ? std::string() : FTP_SERVER_KEY(FTP[r].SERVER.trimmed());
}

bool FTP_PASSWORD_MAY_SEND(int record) {
  const auto r = static_cast<std::size_t>(record);
  if (FTP[r].PASSWORD.blank()) return true;
  const std::string server = FTP_SERVER_KEY(FTP[r].SERVER.trimmed());
  if (!FTP_PASSWORD_SERVER[r].empty() && FTP_PASSWORD_SERVER[r] == server) return true;
  const std::string whose = FTP_PASSWORD_SERVER[r].empty()
                                ? std::string("was stored for no server")
                                : "is for " + shown(FTP_PASSWORD_SERVER[r]);
  MSG_LINE(std::string("Error(FTP): The password of the ") + trial_name(record) + " " + whose + ", not for " +
           shown(server) + ": it is not sent.");
  MSG_LINE("Type the password for " + shown(server) + " in the options dialog to use it there.");
  return false;
}

std::string FTP_PASSWORD_SHOWN(int record) {
  const auto r = static_cast<std::size_t>(record);
  g_password_held[r] = false;
  if (FTP[r].PASSWORD.blank()) return "";
  const std::string server = FTP_SERVER_KEY(FTP[r].SERVER.trimmed());
  // Beside its own server, or beside a blank one (a new session, where the
  // user types the server): what the user then types there goes with it.
  if (!FTP_PASSWORD_SERVER[r].empty() && (FTP_PASSWORD_SERVER[r] == server || server.empty()))
    return FTP[r].PASSWORD.trimmed();
  g_password_held[r] = true;
  MSG_LINE(std::string("Warning(FTP): The stored password of the ") + trial_name(record) + " is not for " +
           (server.empty() ? std::string("any server") : shown(server)) + ": it is not shown nor sent there.");
  MSG_LINE("Type the password for that server to use it there.");
  return "";
}

void FTP_PASSWORD_FROM_DIALOG(int record, std::string_view typed) {
  const auto r = static_cast<std::size_t>(record);
  const bool held = g_password_held[r];
  g_password_held[r] = false;
  if (FText<12>(typed).blank() && held) return;  // kept, for the server it was stored for
  FTP[r].PASSWORD = typed;
  FTP_PASSWORD_BIND(record);
}

void FTP_COPY_SOURCE_CONFIRM() {
  g_copy_source = {true, FTP[1].SERVER.trimmed(), FTP[1].DIRECTORY.trimmed(), FTP[1].FILE_TEMPLATE.trimmed()};
}

void FTP_SETTINGS_INIT() {
  FTP[1] = FtpRecord{};
  FTP[2] = FTP[1];
  FTP_PASSWORD_SERVER = {};
  g_password_held = {};
  g_copy_source = {};
  FTP_ENABLED_FLAG.store(L_FALSE);
  FTP_OPEN_AFTER_FLAG = L_FALSE;
  FTP_CONVERT_FLAG = L_FALSE;
  FTP_FETCHED_KIND = "";
}

int FTP_RECORD_INDEX(std::string_view key) {
  if (key.size() < 8) return 1;
  const char c = key[7];
  if (std::isdigit(static_cast<unsigned char>(c)) == 0) return 1;
  return c - '0' <= 1 ? 1 : 2;
}

void FTP_PARSE_SETTING(std::string_view key, std::string_view line, int length) {
  static constexpr const char* kKeys[] = {"FTPSERV1", "FTPSERV2", "FTPDIRE1", "FTPDIRE2",
                                          "FTPUSER1", "FTPUSER2", "FTPTEMP1", "FTPTEMP2"};
  const FText<8> k8 = key;
  const char* known = nullptr;
  for (const char* k : kKeys) {
    if (k8 == k) known = k;
  }
  // The password keys are known and ignored: passwords come only from the
  // password file and the dialogs, never from a case-set file.
  if (known == nullptr) return;
  FtpRecord& r = FTP[static_cast<std::size_t>(FTP_RECORD_INDEX(k8.view()))];
  const std::size_t limit = std::min<std::size_t>(line.size(), length < 0 ? 0 : static_cast<std::size_t>(length));
  const std::size_t eq = line.substr(0, limit).find('=');
  std::string value;
  if (eq != std::string_view::npos) value = trim_both(line.substr(eq + 1, 256 - std::min<std::size_t>(eq + 1, 256)));
  const std::string_view kind(known + 3, 4);
  if (kind == "SERV") r.SERVER = value;
  if (kind == "DIRE") r.DIRECTORY = value;
  if (kind == "USER") r.USERNAME = value;
  if (kind == "TEMP") r.FILE_TEMPLATE = value;
}

void FTP_LOCAL_NAME_SET(std::string_view name) {
  FTP[1].LOCAL_NAME = name;
  FTP[2].LOCAL_NAME = name;
}

std::string FTP_LOCAL_NAME_GET() { return FTP[1].LOCAL_NAME.str(); }

void FTP_PASSWORD_FILE_WRITE(const std::filesystem::path& file, int& status) {
  status = 0;
  const std::string key = password_key();
  // The file is made owner-only before a byte is written: created anew under
  // a work name with those permissions, then put in the file's place. A file
  // that may not be written is not replaced.
  std::string why;
  WorkFileSave save;
  if (!WORK_FILE_BEGIN(file, "saving", save, why, true)) {
    status = rt::IOSTAT_IO_ERROR;
    MSG_LINE("Error(File): Unable to write file " + file.string() + (why.empty() ? "" : ": " + why));
    return;
  }
  const std::filesystem::path& work_name = save.work;
  int st = 0;
  {
    rt::BinaryWriter w(work_name);
    if (!w.ok()) st = rt::IOSTAT_IO_ERROR;
    for (int rec = 1; rec <= 2 && st == 0; ++rec) {
      w.begin_record();
      w.put_text(scramble(FTP[static_cast<std::size_t>(rec)].PASSWORD.view(), rec, key), kPasswordLength);
      w.end_record();
    }
    if (w.close() != rt::IOSTAT_OK) st = rt::IOSTAT_IO_ERROR;
  }
  if (st == 0 && !WORK_FILE_FINISH(save, why)) st = rt::IOSTAT_IO_ERROR;
  if (st != 0) {
    WORK_FILE_DISCARD(save);
    status = rt::IOSTAT_IO_ERROR;
    MSG_LINE("Error(File): Unable to write file " + file.string());
    return;
  }
  // The server each password is for goes to the settings file, tied to the
  // stored password by its digest (the password file keeps its layout).
  for (int rec = 1; rec <= 2; ++rec) {
    const auto r = static_cast<std::size_t>(rec);
    const std::string& server = FTP_PASSWORD_SERVER[r];
    const std::string value =
        FTP[r].PASSWORD.blank() || server.empty()
            ? std::string()
            : server + " " + stored_digest(scramble(FTP[r].PASSWORD.view(), rec, key));
    bool found = false;
    if (settings::SETTING_VALUE("FTP", binding_key(rec), found) != value) settings::SET_SETTING_VALUE("FTP", binding_key(rec), value);
  }
}

void FTP_PASSWORD_FILE_READ(const std::filesystem::path& file, int& status) {
  status = 0;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    status = -1;
    return;
  }
  if ((st.st_mode & 077) != 0) {
    MSG_LINE("Error(FTP): Password file " + file.string() +
             " can be read or written by other users: refused (make it readable by its owner only)");
    status = 3;
    return;
  }
  const std::string key = password_key();
  rt::BinaryReader r(file);
  if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !r.ok() && !refused.empty()) {
    MSG_LINE("Error(FTP): Password file " + refused + "; it was not used");
    status = -1;
    return;
  }
  // Both passwords or neither: a damaged file (cut short, emptied, bytes
  // that are no records) leaves the passwords as they were, and says so.
  std::array<std::string, 3> read{}, stored{};
  for (int rec = 1; rec <= 2; ++rec) {
    std::string text;
    if (!r.ok() || r.begin_record() != rt::IOSTAT_OK || r.get_text(text, kPasswordLength) != rt::IOSTAT_OK ||
        r.end_record() != rt::IOSTAT_OK) {
      MSG_LINE("Error(FTP): Password file " + file.string() + " is damaged; it was not used");
      status = -1;
      return;
    }
    read[static_cast<std::size_t>(rec)] = scramble(text, rec, key);
    stored[static_cast<std::size_t>(rec)] = text;
  }
  for (int rec = 1; rec <= 2; ++rec) {
    const auto i = static_cast<std::size_t>(rec);
    FTP[i].PASSWORD = read[i];
    // The server the settings file names for this very password, or none.
    bool found = false;
    const std::string binding = settings::SETTING_VALUE("FTP", binding_key(rec), found);
    const std::size_t blank = binding.rfind(' ');
    FTP_PASSWORD_SERVER[i].clear();
    if (found && blank != std::string::npos && blank > 0 && binding.substr(blank + 1) == stored_digest(stored[i]))
      FTP_PASSWORD_SERVER[i] = binding.substr(0, blank);
  }
}

void FTP_PASSWORD_FILE_SAVE() {
  int status = 0;
  CASE_FILE_SAVE(status, FTP_PASSWORD_FILE);
}

int FTP_PASSWORD_FILE_LOAD() {
  FILE_KIND_REMEMBER("PSW", FTP_PASSWORD_FILE);
  bool network_read = false;
  return CASE_FILE_READ_BY_EXT(FTP_PASSWORD_FILE, network_read, true);
}

int FTP_SYNC_DIRECTORY(std::string_view server, std::string_view user, std::string_view password,
                       std::string_view directory, std::string_view file_template, std::string_view local_name) {
  ensure_messages();
  ftp::Session s;
  ftp::Error e;
  s.set_cancel(stop_requested);
  if (!s.open(timeouts(), e)) {
    MSG_FORMAT_LINE(slot(1129), {e.code});
    return 1;
  }
  MSG_LINE(slot(1130));
  if (stop_requested()) {
    close_with_stop(s);
    return 1;
  }
  if (!s.connect(arg(server), arg(user), arg(password), e)) {
    // A request that Stop cut off ends as Stop does between the steps.
    if (stop_requested()) {
      close_with_stop(s);
      return 1;
    }
    s.close();
    MSG_FORMAT_LINE(slot(1131), {e.code});
    return 1;
  }
  MSG_LINE(slot(1132));
  if (stop_requested()) {
    close_with_stop(s);
    return 1;
  }
  if (!s.change_directory(arg(directory), e)) {
    // A request that Stop cut off ends as Stop does between the steps.
    if (stop_requested()) {
      close_with_stop(s);
      return 1;
    }
    s.close();
    MSG_LINE("Error(FTP): Cannot set directory to " + shown(arg(directory)));
    if (s.deadline_passed()) MSG_LINE("Error(FTP): " + shown(e.text));
    return 1;
  }
  MSG_LINE(slot(1134));
  MSG_LINE(slot(1135));
  MSG_LINE("  " + shown(s.current_directory()));
  if (stop_requested()) {
    close_with_stop(s);
    return 1;
  }
  // The directory is current: a listing that fails says so, and why.
  std::vector<std::string> names;
  if (!s.list_names(names, e)) {
    // A request that Stop cut off ends as Stop does between the steps.
    if (stop_requested()) {
      close_with_stop(s);
      return 1;
    }
    s.close();
    MSG_LINE("Error(FTP): Cannot list directory " + shown(s.current_directory()) + ": " + shown(e.text));
    return 1;
  }
  const std::string pattern = arg(file_template);
  std::string best;
  std::int64_t best_time = 0;
  bool any = false;
  for (const std::string& name : names) {
    if (!ftp::TEMPLATE_MATCHES(pattern, name)) continue;
    if (stop_requested()) {
      close_with_stop(s);
      return 1;
    }
    // A name the server lists is asked for only as a plain file name of
    // this directory.
    if (!ftp::Session::safe_remote_name(name)) {
      MSG_LINE("Warning(FTP): Listed name skipped: " + shown(name));
      continue;
    }
    std::int64_t t = -1;
    if (!s.file_time(name, t, e)) {
      if (stop_requested()) {
        close_with_stop(s);
        return 1;
      }
      if (s.deadline_passed()) {
        s.close();
        MSG_LINE("Error(FTP): " + shown(e.text));
        return 1;
      }
      // A directory (or a file that went away) has no time the server
      // gives: it still takes part, as older than any file with a time.
      t = -1;
    }
    if (!any || t >= best_time) {
      best = name;
      best_time = t;
      any = true;
    }
  }
  if (!any) {
    s.close();
    MSG_LINE(slot(1136));
    return 1;
  }
  const std::filesystem::path target(arg(local_name));
  // The download goes to a work file of the saves' kind: one a killed
  // download left in the folder is removed by the next download or save
  // there, once its process has ended.
  WORK_FILES_SWEEP(WORK_FILE_FOLDER(target));
  std::string why;
  // The local file is replaced as a save replaces it: never a file of
  // another user, nor a pipe or a folder.
  const std::filesystem::path work =
      WORK_FILE_TARGET_WRITABLE(target, why) ? WORK_FILE_CREATE(target, "part", why) : std::filesystem::path();
  if (work.empty()) {
    s.close();
    MSG_LINE("Error(FTP): Download of " + shown(best) + " failed: " + why);
    return 1;
  }
  if (!s.get_file(best, target, work, e)) {
    s.close();
    // The local file is as it was: the download went to a temporary name.
    // A download the server or the connection failed is reported by the
    // result alone (the caller says "FTP failed"); one that this program's
    // own bounds ended says which, since the user may set them.
    if (stop_requested()) {
      RUN_STOP_FLAG.store(L_FALSE);
    } else if (e.checked) {
      MSG_LINE("Error(FTP): Download of " + shown(best) + " failed: " + shown(e.text));
    }
    return 1;
  }
  s.close();
  MSG_LINE("File copyied: " + shown(best));
  const std::time_t tt = best_time >= 0 ? static_cast<std::time_t>(best_time) : 0;
  std::tm tm {};
  ::gmtime_r(&tt, &tm);
  MSG_FORMAT_LINE(slot(1138), {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min});
  return 0;
}

void FTP_FETCH_CASE_FILES(int& status) {
  status = 1;
  for (std::size_t rec = 1; rec <= 2; ++rec) {
    const FtpRecord& r = FTP[rec];
    // A password goes only to the server it was stored for: a case set that
    // names another server fails this trial here, before any connection.
    if (!FTP_PASSWORD_MAY_SEND(static_cast<int>(rec))) continue;
    if (FTP_SYNC_DIRECTORY(r.SERVER.trimmed(), r.USERNAME.trimmed(), r.PASSWORD.trimmed(), r.DIRECTORY.trimmed(),
                           r.FILE_TEMPLATE.trimmed(), r.LOCAL_NAME.trimmed()) == 0) {
      status = 0;
      FTP_FETCHED_KIND = FILE_EXTENSION_CODE(r.LOCAL_NAME.trimmed());
      FILE_KIND_REMEMBER(FTP_FETCHED_KIND.view(), r.LOCAL_NAME.view());
      return;
    }
  }
}

void FTP_NEWEST_SHARED_FILE(std::filesystem::path& newest, int& status) {
  status = 1;
  newest.clear();
  if (!g_copy_source.set) {
    MSG_LINE("Error(DSA): No public folder was set in the security assessment options: nothing is copied");
    return;
  }
  const FtpRecord& r = FTP[1];
  const std::filesystem::path root = std::filesystem::path(g_copy_source.server) / g_copy_source.directory;
  // The folder is the one the user set: one a case set names since is not walked.
  if (r.SERVER.trimmed() != g_copy_source.server || r.DIRECTORY.trimmed() != g_copy_source.directory ||
      r.FILE_TEMPLATE.trimmed() != g_copy_source.file_template) {
    MSG_LINE("Warning(DSA): The 1st Trial now names another public folder, which is not used:");
    MSG_LINE("  " + shown((std::filesystem::path(r.SERVER.trimmed()) / r.DIRECTORY.trimmed() /
                           r.FILE_TEMPLATE.trimmed())
                              .string()));
    MSG_LINE("The copy is taken from the folder set in the security assessment options:");
    MSG_LINE("  " + shown((root / g_copy_source.file_template).string()));
  }
  const std::string pattern = g_copy_source.file_template;
  std::error_code ec;
  std::filesystem::file_time_type best{};
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // A link is not followed: only the folder's own files are copied.
    if (it->is_symlink(ec) || !it->is_regular_file(ec) ||
        !ftp::TEMPLATE_MATCHES(pattern, it->path().filename().string()))
      continue;
    const auto t = it->last_write_time(ec);
    if (ec) continue;
    if (status != 0 || t >= best) {
      best = t;
      newest = it->path();
      status = 0;
    }
  }
}

}  // namespace kelvora
