// The settings file: read afresh before every use (another process of the
// program may have changed it), written whole through a scratch file that
// replaces it, so a reader never sees half a file.

#include "platform/settings/settings.h"

#include "platform/settings/number_value.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"

namespace kelvora::settings {
namespace {

constexpr const char* kMainSection = "CurrentVersion";
constexpr const char* kRecentSection = "Recent File List";
constexpr int kRecentSlots = 4;

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
};
using Store = std::vector<Section>;

std::mutex settings_mutex;
std::optional<std::filesystem::path> chosen_file;   // set by SET_SETTINGS_FILE
Store memory;                                        // the values when no file can hold them
bool unsaved = false;                                // memory holds a change the file could not take
std::filesystem::path run_app_directory;

std::filesystem::path default_file() {
  if (const char* f = std::getenv("KELVORA_SETTINGS_FILE"); f != nullptr && *f != '\0') return f;
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') {
    base = std::filesystem::path(h) / ".config";
  } else {
    return {};
  }
  return base / "kelvora" / "kelvora.ini";
}

std::filesystem::path file_locked() {
  if (!chosen_file) chosen_file = default_file();
  return *chosen_file;
}

std::string escape(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

Store parse(std::istream& in) {
  Store store;
  std::string line;
  // Values keep their own line ends escaped: any end here ends the line.
  while (rt::STREAM_READ_LINE(in, line)) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      store.push_back(Section{t.substr(1, t.size() - 2), {}});
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;  // not a value line: skipped
    if (store.empty()) store.push_back(Section{"", {}});
    store.back().values.emplace_back(trim(line.substr(0, eq)), unescape(line.substr(eq + 1)));
  }
  return store;
}

// Why the settings file is left as it is (it exists and cannot be read, or
// may not be written); empty when it may be rewritten. The permission bits
// count as well as access(): a file its owner made read-only or unreadable
// stays so for a program run with more rights.
std::string file_problem(const std::filesystem::path& file, bool to_write) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if ((st.st_mode & 0444) == 0 || ::access(file.c_str(), R_OK) != 0) return "it cannot be read";
  if (to_write && ((st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0)) return "it is read-only";
  return {};
}

std::string problem;  // the last rewrite refused, for SETTINGS_PROBLEM

// The stored values: the file when there is one, else what this run kept.
Store load_locked() {
  const auto file = file_locked();
  // A change that could not be written is kept for the rest of the run:
  // reading the file again would give back what it held before.
  if (file.empty() || unsaved) return memory;
  if (!file_problem(file, false).empty()) return memory;
  // Read from the regular file the name holds when it is opened (a pipe
  // put there after the look is never waited on).
  std::string bytes;
  std::string why;
  if (!rt::SAFE_READ_WHOLE(file, bytes, why, rt::READ_BYTES_MAX)) return memory;
  std::istringstream in(bytes);
  memory = parse(in);
  return memory;
}

// Writes the values whole in the file's place. A file that exists and cannot
// be read is never replaced (its values are unknown here and would be lost),
// nor one that may not be written; SETTINGS_PROBLEM then says why. The new file keeps the old one's permissions
// from its first byte (it may hold the FTP password key); a new one is
// readable by its owner only.
void save_locked(const Store& store) {
  memory = store;
  unsaved = true;
  const auto named = file_locked();
  if (named.empty()) return;
  std::error_code ec;
  // A link (a settings file kept elsewhere) stays a link: its file is rewritten.
  const std::filesystem::path file =
      std::filesystem::is_symlink(named, ec) ? std::filesystem::weakly_canonical(named, ec) : named;
  if (const std::string why = file_problem(file, true); !why.empty()) {
    problem = "Settings file " + named.string() + " is left as it is (" + why + "): the change is not saved";
    return;
  }
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::string why;
  std::filesystem::path scratch;
  const int fd = rt::SAFE_TEMP_FILE(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path(),
                                    file.filename().string() + ".", ".tmp", scratch, why);
  if (fd < 0) return;  // the values stay in memory for this run
  rt::SIGNAL_CLEANUP_ADD(scratch);
  std::string text;
  for (const auto& sec : store) {
    text += '[' + sec.name + "]\n";
    for (const auto& [k, v] : sec.values) text += k + '=' + escape(v) + '\n';
  }
  const bool written = ::fchmod(fd, rt::SAFE_REPLACEMENT_MODE(file, 0600)) == 0 && rt::SAFE_WRITE_ALL(fd, text);
  const bool closed = ::close(fd) == 0;
  if (closed && written) std::filesystem::rename(scratch, file, ec);
  if (closed && written && !ec) unsaved = false;
  if (!closed || !written || ec) std::filesystem::remove(scratch, ec);
  rt::SIGNAL_CLEANUP_REMOVE(scratch);
}

const std::string* find_value(const Store& store, const std::string& section, const std::string& key) {
  for (const auto& sec : store) {
    if (sec.name != section) continue;
    for (const auto& [k, v] : sec.values)
      if (k == key) return &v;
  }
  return nullptr;
}

void put_value(Store& store, const std::string& section, const std::string& key, const std::string& value) {
  for (auto& sec : store) {
    if (sec.name != section) continue;
    for (auto& [k, v] : sec.values) {
      if (k == key) {
        v = value;
        return;
      }
    }
    sec.values.emplace_back(key, value);
    return;
  }
  store.push_back(Section{section, {{key, value}}});
}

std::string trim_right_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The four slots, newest first; blank where nothing is kept. A count that is
// not one of 0..4 is refused (said in refusal) and the four slots are read:
// each names its file on its own.
std::vector<std::string> recent_slots(const Store& store, std::string* refusal = nullptr) {
  std::vector<std::string> slots(kRecentSlots);
  const std::string* count_text = find_value(store, kRecentSection, "Total Count");
  if (count_text == nullptr) return slots;
  std::string refused;
  const int count = static_cast<int>(NUMBER_SETTING("[Recent File List] Total Count", count_text->c_str(),
                                                    {0, kRecentSlots, true, "files"}, kRecentSlots, refused));
  if (refusal != nullptr) *refusal = refused;
  for (int k = 1; k <= count; ++k) {
    if (const std::string* v = find_value(store, kRecentSection, "RF" + std::to_string(k)))
      slots[static_cast<std::size_t>(k - 1)] = trim_right_blanks(*v);
  }
  return slots;
}

}  // namespace

std::filesystem::path APP_DIRECTORY() {
  std::lock_guard<std::mutex> lock(settings_mutex);
  if (!run_app_directory.empty()) return run_app_directory;
  const Store store = load_locked();
  if (const std::string* v = find_value(store, kMainSection, "AppDirectory")) {
    const std::string dir = trim_right_blanks(*v);
    if (!dir.empty()) return dir;
  }
  return EXECUTABLE_DIRECTORY();
}

std::filesystem::path EXECUTABLE_DIRECTORY() {
  // The program is started from any folder; its own files sit beside it.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.has_parent_path()) return self.parent_path();
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : cwd;
}

void SET_APP_DIRECTORY(const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> lock(settings_mutex);
  Store store = load_locked();
  put_value(store, kMainSection, "AppDirectory", dir.string());
  save_locked(store);
}

void SET_APP_DIRECTORY_FOR_RUN(const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> lock(settings_mutex);
  run_app_directory = dir;
}

std::vector<std::string> RECENT_FILES(std::string* refusal) {
  std::lock_guard<std::mutex> lock(settings_mutex);
  // Each name stays in its own slot, a blank slot between names included;
  // blank slots after the last name are left off.
  std::vector<std::string> files = recent_slots(load_locked(), refusal);
  while (!files.empty() && files.back().empty()) files.pop_back();
  return files;
}

void RECENT_FILE_ADD(const std::string& path) {
  const std::string name = trim_right_blanks(path);
  if (name.empty()) return;
  std::lock_guard<std::mutex> lock(settings_mutex);
  Store store = load_locked();
  std::vector<std::string> slots = recent_slots(store);
  int found = 0;
  for (int k = 1; k <= kRecentSlots && found == 0; ++k)
    if (slots[static_cast<std::size_t>(k - 1)] == name) found = k;
  if (found == 1) return;  // already the newest: nothing is written
  // Slots above the one that held the name (or all but the last) move down one place.
  const int last = found == 0 ? kRecentSlots : found;
  for (int k = last; k >= 2; --k) slots[static_cast<std::size_t>(k - 1)] = slots[static_cast<std::size_t>(k - 2)];
  slots[0] = name;
  for (int k = kRecentSlots; k >= 1; --k)
    put_value(store, kRecentSection, "RF" + std::to_string(k), slots[static_cast<std::size_t>(k - 1)]);
  put_value(store, kRecentSection, "Total Count", std::to_string(kRecentSlots));
  save_locked(store);
}

void SET_SETTINGS_FILE(const std::filesystem::path& file) {
  std::lock_guard<std::mutex> lock(settings_mutex);
  chosen_file = file;
  memory.clear();
  unsaved = false;
}

std::filesystem::path DEFAULT_SETTINGS_FILE() { return default_file(); }

std::string SETTINGS_PROBLEM() {
  std::lock_guard<std::mutex> lock(settings_mutex);
  return std::exchange(problem, std::string());
}

std::filesystem::path SETTINGS_FILE() {
  std::lock_guard<std::mutex> lock(settings_mutex);
  return file_locked();
}

std::string SETTING_VALUE(const std::string& section, const std::string& key, bool& found) {
  std::lock_guard<std::mutex> lock(settings_mutex);
  const Store store = load_locked();
  const std::string* v = find_value(store, section, key);
  found = v != nullptr;
  return found ? *v : std::string();
}

void SET_SETTING_VALUE(const std::string& section, const std::string& key, const std::string& value) {
  // A name that the file could not give back unchanged is not stored.
  const auto bad = [](const std::string& s, const char* also) {
    return s.find_first_of(std::string("\n\r") + also) != std::string::npos || trim(s) != s;
  };
  if (key.empty() || bad(key, "=") || key[0] == '[' || key[0] == ';' || key[0] == '#' || bad(section, "]")) return;
  std::lock_guard<std::mutex> lock(settings_mutex);
  Store store = load_locked();
  put_value(store, section, key, value);
  save_locked(store);
}

}  // namespace kelvora::settings
