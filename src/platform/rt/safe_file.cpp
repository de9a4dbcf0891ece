#include "platform/rt/safe_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace kelvora::rt {

namespace {

// Why an existing name is not written into; empty when it may be.
std::string refusal(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
  if (st.st_uid != ::geteuid()) return SAFE_OTHER_USER_TEXT(st.st_uid);
  // A second name of a file of ours planted beside it would have us write
  // into that file.
  if (st.st_nlink > 1) return "a file with another name (a hard link)";
  return {};
}

std::string system_why(int err) { return std::strerror(err); }

}  // namespace

std::string SAFE_OTHER_USER_TEXT(uid_t owner) {
  std::string name;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    name = found->pw_name;
  }
  const std::string id = "uid " + std::to_string(static_cast<unsigned long>(owner));
  return "a file of another user (" + (name.empty() ? id : name + ", " + id) + ")";
}

int SAFE_OPEN(const std::filesystem::path& file, SafeOpen how, mode_t mode, std::string& why) {
  why.clear();
  if (file.empty()) {
    why = "no file name";
    return -1;
  }
  const int access_flags = how == SafeOpen::UPDATE ? O_RDWR : O_WRONLY;
  // The name may come and go while we look (another process removes a
  // file of its own): a few tries, then the last reason.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(file.c_str(), access_flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST || how == SafeOpen::NEW) {
      const int err = errno;
      why = err == EEXIST ? "the name is taken" : system_why(err);
      errno = err;  // EEXIST tells a caller that tries other names to go on
      return -1;
    }
    // A pipe is never waited on: O_NONBLOCK until it is known to be a file.
    fd = ::open(file.c_str(), access_flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                  (how == SafeOpen::APPEND ? O_APPEND : 0));
    if (fd < 0) {
      if (errno == ENOENT) continue;
      if (errno == ELOOP) {
        why = "a symbolic link";
      } else if (errno == ENXIO) {
        why = "not a regular file";
      } else {
        why = system_why(errno);
      }
      return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      why = system_why(errno);
      ::close(fd);
      return -1;
    }
    why = refusal(st);
    if (why.empty()) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      if (how != SafeOpen::TRUNCATE || ::ftruncate(fd, 0) == 0) return fd;
      why = system_why(errno);
    }
    ::close(fd);
    return -1;
  }
  why = "the name kept changing while it was opened";
  return -1;
}

std::FILE* SAFE_FOPEN(const std::filesystem::path& file, SafeOpen how, mode_t mode, const char* fmode, std::string& why) {
  const int fd = SAFE_OPEN(file, how, mode, why);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, fmode);
  if (f == nullptr) ::close(fd);
  return f;
}

int SAFE_CREATE_EXACT(const std::filesystem::path& file, mode_t mode, std::string& why) {
  // Created owner-only (the umask cannot widen that), then given its mode.
  const int fd = SAFE_OPEN(file, SafeOpen::NEW, S_IRUSR | S_IWUSR, why);
  if (fd < 0) return -1;  // errno kept
  if (::fchmod(fd, mode & 0777) != 0) {
    why = system_why(errno);
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return -1;
  }
  return fd;
}

mode_t SAFE_REPLACEMENT_MODE(const std::filesystem::path& file, mode_t fallback) {
  // Only a file of our own passes its bits on (another user's may be open to
  // all), and never the set-user-ID, set-group-ID or sticky bits: a file
  // written here is never a program that runs as someone else.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) return st.st_mode & 0777;
  // The umask is read without changing it, where the system tells it.
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    }
    std::fclose(f);
  }
  return fallback & ~mask & 0777;
}

std::filesystem::path SAFE_TEMP_FOLDER() {
  if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t == '/') {
    std::error_code ec;
    if (std::filesystem::is_directory(t, ec)) return t;
  }
  return "/tmp";
}

int SAFE_TEMP_FILE(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                   std::filesystem::path& made, std::string& why) {
  made.clear();
  std::string name = (folder / std::string(prefix)).string() + "XXXXXX" + std::string(suffix);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    why = system_why(errno);
    return -1;
  }
  made = buffer.data();
  return fd;
}

int SAFE_OPEN_READ(const std::filesystem::path& file, std::string& why) {
  why.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "a folder, not a regular file" : "not a regular file";
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::FILE* SAFE_FOPEN_READ(const std::filesystem::path& file, const char* fmode, std::string& why) {
  const int fd = SAFE_OPEN_READ(file, why);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, fmode);
  if (f == nullptr) ::close(fd);
  return f;
}

bool SAFE_READ_WHOLE(const std::filesystem::path& file, std::string& bytes, std::string& why, std::size_t limit) {
  bytes.clear();
  const int fd = SAFE_OPEN_READ(file, why);
  if (fd < 0) {
    if (why.empty()) why = system_why(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = system_why(errno);
      break;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      why = "larger than " + std::to_string(limit) + " bytes";
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!why.empty()) bytes.clear();
  return why.empty();
}

bool SAFE_WRITE_ALL(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SAFE_IS_OWN_FILE(const std::filesystem::path& file, std::string& why) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    why = system_why(errno);
    return false;
  }
  why = refusal(st);
  return why.empty();
}

// ------------------------------------------------------------ signal cleanup

namespace {

constexpr int kSlots = 64;
constexpr std::size_t kPathMax = 4096;
// 0 free, 1 being filled or emptied, 2 a file to remove.
std::atomic<int> g_slot_state[kSlots];
char g_slot_path[kSlots][kPathMax];
std::mutex g_slot_mutex;  // between threads that add and remove; never in the handler
std::atomic<bool> g_installed{false};

void remove_registered() {
  const int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_state[i].load() == 2) ::unlink(g_slot_path[i]);
  }
  errno = saved;
}

extern "C" void remove_and_end(int sig) {
  remove_registered();
  // The process ends as the signal would have ended it.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string absolute_text(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(file, ec);
  return (ec ? file : whole).lexically_normal().string();
}

}  // namespace

bool SIGNAL_CLEANUP_ADD(const std::filesystem::path& file) {
  const std::string text = absolute_text(file);
  if (text.empty() || text.size() >= kPathMax) return false;
  std::lock_guard<std::mutex> lock(g_slot_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_state[i].load() != 0) continue;
    g_slot_state[i].store(1);
    std::memcpy(g_slot_path[i], text.c_str(), text.size() + 1);
    g_slot_state[i].store(2);
    return true;
  }
  return false;
}

void SIGNAL_CLEANUP_REMOVE(const std::filesystem::path& file) {
  const std::string text = absolute_text(file);
  std::lock_guard<std::mutex> lock(g_slot_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_state[i].load() == 2 && text == g_slot_path[i]) {
      g_slot_state[i].store(1);
      g_slot_path[i][0] = '\0';
      g_slot_state[i].store(0);
      return;
    }
  }
}

void SIGNAL_CLEANUP_NOW() { remove_registered(); }

void SIGNAL_CLEANUP_INSTALL() {
  if (g_installed.exchange(true)) return;
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    // Started in the background with the signal ignored: it stays so.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = remove_and_end;
    // A second signal of the set waits until the files are gone.
    sigemptyset(&act.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&act.sa_mask, other);
    act.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &act, nullptr);
  }
}

}  // namespace kelvora::rt
