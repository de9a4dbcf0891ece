#include "core/work_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"

namespace kelvora {

namespace {

constexpr std::string_view kSuffixes[] = {"saving", "part"};
constexpr std::string_view kMark = "kelvora-";
// The longest file name the usual file systems take, in bytes.
constexpr std::size_t kNameMax = 255;
std::atomic<unsigned> g_sequence{0};

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool process_runs(long pid) {
  if (pid <= 0) return true;  // never taken for ended
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

bool WORK_FILE_NAME_PARTS(std::string_view name, std::string& target, long& pid) {
  // <target>.kelvora-<pid>-<n>.<suffix>
  const std::size_t last = name.rfind('.');
  if (last == std::string_view::npos || last == 0) return false;
  const std::string_view suffix = name.substr(last + 1);
  bool known = false;
  for (std::string_view s : kSuffixes) known = known || suffix == s;
  if (!known) return false;
  const std::size_t prev = name.rfind('.', last - 1);
  if (prev == std::string_view::npos || prev == 0) return false;
  std::string_view mark = name.substr(prev + 1, last - prev - 1);
  if (!mark.starts_with(kMark)) return false;
  mark.remove_prefix(kMark.size());
  const std::size_t dash = mark.find('-');
  if (dash == std::string_view::npos || !all_digits(mark.substr(0, dash)) || !all_digits(mark.substr(dash + 1)))
    return false;
  target = std::string(name.substr(0, prev));
  pid = std::stol(std::string(mark.substr(0, dash)));
  return true;
}

std::filesystem::path WORK_FILE_CREATE(const std::filesystem::path& target, std::string_view suffix,
                                       std::string& why, bool secret) {
  // Readable by whom the file it replaces is, before its first byte: a
  // private file is never open to others while it is saved.
  const mode_t mode = secret ? mode_t{0600} : rt::SAFE_REPLACEMENT_MODE(target, 0666);
  const std::string pid = std::to_string(static_cast<long>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tail =
        "." + std::string(kMark) + pid + "-" + std::to_string(g_sequence.fetch_add(1) + 1) + "." + std::string(suffix);
    // A target whose name is near the longest a folder takes would give a
    // work file name that it refuses: the target's part is cut (at a whole
    // UTF-8 character), which only the sweep reads, and only for the tail.
    std::string name = target.filename().string();
    if (name.size() + tail.size() > kNameMax) {
      name.resize(kNameMax > tail.size() ? kNameMax - tail.size() : 0);
      while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
      if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0xC0) name.pop_back();
    }
    const std::filesystem::path work = target.parent_path() / (name + tail);
    // Registered once it is ours: a name someone else holds is never
    // removed by our signal handler. A signal in between leaves an empty
    // work file for the sweep.
    const int fd = rt::SAFE_CREATE_EXACT(work, mode, why);
    if (fd >= 0) {
      rt::SIGNAL_CLEANUP_ADD(work);
      ::close(fd);
      return work;
    }
    if (errno != EEXIST) return {};
    why.clear();
  }
  why = "no free work file name";
  return {};
}

bool WORK_FILE_COMMIT(const std::filesystem::path& work, const std::filesystem::path& target, std::string& why) {
  std::error_code ec;
  std::filesystem::rename(work, target, ec);
  if (!ec) {
    rt::SIGNAL_CLEANUP_REMOVE(work);
    return true;
  }
  why = ec.message();
  std::filesystem::remove(work, ec);
  rt::SIGNAL_CLEANUP_REMOVE(work);
  return false;
}

namespace {
// The file a save writes, as its failures name it.
std::string written_file(const WorkFileSave& save) { return "the work file " + save.work.string(); }
}  // namespace

bool WORK_FILE_TARGET_CHECK(const std::filesystem::path& file, std::string& why) {
  std::error_code ec;
  const std::filesystem::file_status self = std::filesystem::symlink_status(file, ec);
  if (!std::filesystem::exists(self)) return true;  // a new file
  const std::filesystem::file_status kind =
      std::filesystem::is_symlink(self) ? std::filesystem::status(file, ec) : self;
  // A link to nothing would be replaced by a plain file of its name, the
  // link lost; a pipe or a device would be replaced, or written where no
  // program may read (a pipe without a reader waits for ever).
  if (std::filesystem::is_symlink(self) && !std::filesystem::exists(kind)) {
    why = "a symbolic link to nothing";
    return false;
  }
  // A link another user put in a folder we share is not followed: the save
  // would replace whatever file of ours it points at.
  struct stat link {};
  if (std::filesystem::is_symlink(self) && ::lstat(file.c_str(), &link) == 0 && link.st_uid != ::geteuid()) {
    why = "a symbolic link of another user";
    return false;
  }
  if (!std::filesystem::is_regular_file(kind)) {
    why = std::filesystem::is_directory(kind) ? "a folder, not a file" : "not a regular file";
    return false;
  }
  return true;
}

bool WORK_FILE_TARGET_WRITABLE(const std::filesystem::path& file, std::string& why) {
  if (!WORK_FILE_TARGET_CHECK(file, why)) return false;
  // A file another user put under the name in a folder we share is theirs
  // to replace: the save would hand them a file of ours in its place (and
  // one they could write into, had it taken their file's mode).
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
    why = rt::SAFE_OTHER_USER_TEXT(st.st_uid);
    return false;
  }
  // The rename would replace a file that may not be written.
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && ::access(file.c_str(), W_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

bool WORK_FILE_BEGIN(const std::filesystem::path& file, std::string_view suffix, WorkFileSave& save,
                     std::string& why, bool secret) {
  save.target.clear();
  save.work.clear();
  if (!WORK_FILE_TARGET_CHECK(file, why)) return false;
  std::error_code ec;
  save.target = std::filesystem::weakly_canonical(file, ec);
  if (ec) save.target = file;
  WORK_FILES_SWEEP_ONCE(WORK_FILE_FOLDER(save.target));
  if (!WORK_FILE_TARGET_WRITABLE(save.target, why)) return false;
  save.work = WORK_FILE_CREATE(save.target, suffix, why, secret);
  return !save.work.empty();
}

bool WORK_FILE_BEGIN_OWN_NAME(const std::filesystem::path& file, std::string_view suffix, WorkFileSave& save,
                              std::string& why) {
  save.target.clear();
  save.work.clear();
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)) && !rt::SAFE_IS_OWN_FILE(file, why)) {
    return false;
  }
  save.target = std::filesystem::absolute(file, ec);
  if (ec) save.target = file;
  WORK_FILES_SWEEP_ONCE(WORK_FILE_FOLDER(save.target));
  save.work = WORK_FILE_CREATE(save.target, suffix, why);
  return !save.work.empty();
}

bool WORK_FILE_COPY(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why,
                    bool own_name) {
  why.clear();
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    why = from.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = from.string() + ": not a regular file";
    ::close(in);
    return false;
  }
  WorkFileSave save;
  if (!(own_name ? WORK_FILE_BEGIN_OWN_NAME(to, "saving", save, why) : WORK_FILE_BEGIN(to, "saving", save, why))) {
    ::close(in);
    return false;
  }
  const int out = rt::SAFE_OPEN(save.work, rt::SafeOpen::TRUNCATE, 0600, why);
  bool copied = out >= 0;
  char buffer[65536];
  while (copied) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copied = n == 0;
      break;
    }
    copied = rt::SAFE_WRITE_ALL(out, std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ::close(in);
  if ((out >= 0 && ::close(out) != 0) || !copied) why = written_file(save) + " could not be written whole";
  if (copied && why.empty() && WORK_FILE_FINISH(save, why)) return true;
  WORK_FILE_DISCARD(save);
  return false;
}

bool WORK_FILE_FINISH(const WorkFileSave& save, std::string& why) {
  return WORK_FILE_COMMIT(save.work, save.target, why);
}

void WORK_FILE_DISCARD(const WorkFileSave& save) {
  if (save.work.empty()) return;
  std::error_code ec;
  std::filesystem::remove(save.work, ec);
  rt::SIGNAL_CLEANUP_REMOVE(save.work);
}

bool WORK_FILE_WRITE_ALL(const WorkFileSave& save, std::string_view bytes, std::string& why) {
  const int fd = rt::SAFE_OPEN(save.work, rt::SafeOpen::TRUNCATE, 0600, why);
  const bool written = fd >= 0 && rt::SAFE_WRITE_ALL(fd, bytes);
  if ((fd >= 0 && ::close(fd) != 0) || !written) {
    why = written_file(save) + " could not be written whole";
    return false;
  }
  return true;
}

bool WORK_FILE_WRITE_WHOLE(const std::filesystem::path& file, std::string_view bytes, std::string& why,
                           std::string_view suffix) {
  WorkFileSave save;
  if (!WORK_FILE_BEGIN(file, suffix, save, why)) return false;
  if (WORK_FILE_WRITE_ALL(save, bytes, why) && WORK_FILE_FINISH(save, why)) return true;
  WORK_FILE_DISCARD(save);
  return false;
}

bool WORK_FILE_UNIT_OPEN(int unit, const std::filesystem::path& file, WorkFileSave& save, std::string& why) {
  if (!WORK_FILE_BEGIN(file, "saving", save, why)) return false;
  if (rt::UNIT_OPEN(unit, save.work, rt::OpenMode::WRITE) == rt::IOSTAT_OK) return true;
  rt::UNIT_CLOSE(unit);
  why = written_file(save) + " cannot be opened";
  WORK_FILE_DISCARD(save);
  return false;
}

bool WORK_FILE_UNIT_CLOSE(int unit, const WorkFileSave& save, bool written, std::string& why) {
  const bool closed = rt::UNIT_CLOSE(unit) == rt::IOSTAT_OK;
  if (written && !closed) why = written_file(save) + " could not be written whole";
  if (written && closed && WORK_FILE_FINISH(save, why)) return true;
  WORK_FILE_DISCARD(save);
  return false;
}

int WORK_FILES_SWEEP(const std::filesystem::path& folder) {
  using clock = std::filesystem::file_time_type::clock;
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
  if (ec) return 0;
  const auto now = clock::now();
  for (const std::filesystem::directory_entry& entry : it) {
    std::string target;
    long pid = 0;
    if (!WORK_FILE_NAME_PARTS(entry.path().filename().string(), target, pid)) continue;
    if (!entry.is_regular_file(ec) || process_runs(pid)) continue;
    const auto written = entry.last_write_time(ec);
    if (ec || now - written < std::chrono::minutes(1)) continue;
    if (std::filesystem::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

std::filesystem::path WORK_FILE_FOLDER(const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(target, ec);
  return ec ? target.parent_path() : whole.parent_path();
}

void WORK_FILES_SWEEP_ONCE(const std::filesystem::path& where) {
  static std::mutex lock;
  static std::set<std::filesystem::path> swept;
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(where.empty() ? std::filesystem::path(".") : where, ec);
  if (ec) return;
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (!swept.insert(folder).second) return;
  }
  WORK_FILES_SWEEP(folder);
}

}  // namespace kelvora
