// The hooks of the distributed assessment used by its tasks, and the case a
// slave holds for the tasks of a run.

#include "services/dispatch/dsa_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "platform/threads/threads.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "steady/pf_newton.h"
#include "steady/pfctg_solve.h"

namespace kelvora {

DsaHooks DSA_HOOKS;

namespace {

bool g_case_held = false;
std::function<void(bool)> g_way_back;
// What the held case is: its file, its stamp (0: unknown) and the method of
// the run that read it.
std::string g_held_file;
std::uint64_t g_held_stamp = 0;
int g_held_method = 0;
// The case file and stamp of the present run (0: none told).
std::string g_staged_file;
std::uint64_t g_staged_stamp = 0;
// False from the start of a run until its staging has said whether the held
// case is still the run's case: a case held from an earlier run serves only
// once the run has confirmed it.
bool g_case_current = true;

// The held case let go, and the solver store its tasks kept.
void let_go() {
  DSA_CASE_FORGET();
  int freed = 0;
  PFJ_FREE(freed, L_TRUE);
}

// What a slave was told of each staged file of the run: the file, and its
// mark (for the case file the stamp alone when the message carried no mark).
struct StagedFile {
  std::string file;
  DsaStagedMark mark;
};
StagedFile g_marked_sav;
StagedFile g_marked_dyn;

StagedFile* marked(std::string_view kind) {
  if (kind == "SAV") return &g_marked_sav;
  if (kind == "DYN") return &g_marked_dyn;
  return nullptr;
}

// The digest of the first size bytes of the open file fd, read whole;
// false when fewer can be read.
bool digest_of(int fd, std::size_t size, std::uint64_t& digest) {
  std::vector<unsigned char> bytes(size);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != bytes.size()) return false;
  digest = SAV_IMAGE_STAMP(bytes.data(), bytes.size());
  return true;
}

// A staged file opened and checked against what the master staged, held
// open across the read so that a replacement in between is seen.
class CheckedFile {
 public:
  CheckedFile() = default;
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;
  ~CheckedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // True when file is the master's; why says otherwise. gone: no file at all.
  bool check(const std::string& file, const DsaStagedMark& want, std::uint64_t stamp, bool& gone, bool& stale,
             std::string& why) {
    gone = false;
    stale = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      gone = errno == ENOENT;
      why = errno == ELOOP ? "it is a link" : std::string("it cannot be opened: ") + std::strerror(errno);
      return false;
    }
    if (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode)) {
      why = "it is not a regular file";
      return false;
    }
    if (want.known && static_cast<std::uint64_t>(st_.st_uid) != want.owner) {
      why = "it belongs to user " + std::to_string(st_.st_uid) + ", not to the master's user " +
            std::to_string(want.owner);
      return false;
    }
    if (want.known && static_cast<std::uint64_t>(st_.st_size) != want.size) {
      why = "it holds " + std::to_string(st_.st_size) + " bytes, not the " + std::to_string(want.size) +
            " the master wrote";
      stale = true;
      return false;
    }
    std::uint64_t digest = 0;
    if (!digest_of(fd_, static_cast<std::size_t>(st_.st_size), digest)) {
      why = "it cannot be read whole";
      return false;
    }
    if (digest != (want.known ? want.digest : stamp)) {
      why = "its content is not the master's";
      stale = true;
      return false;
    }
    return true;
  }
  // After the read: the name still leads to the checked file, and that file
  // was neither renamed nor linked nor written meanwhile (each changes its
  // status time), so the read took this very file.
  bool unchanged(const std::string& file) const {
    struct stat now {}, named {};
    if (fd_ < 0 || ::fstat(fd_, &now) != 0 || ::stat(file.c_str(), &named) != 0) return false;
    return now.st_ctim.tv_sec == st_.st_ctim.tv_sec && now.st_ctim.tv_nsec == st_.st_ctim.tv_nsec &&
           now.st_size == st_.st_size && named.st_dev == st_.st_dev && named.st_ino == st_.st_ino;
  }

 private:
  int fd_ = -1;
  struct stat st_ {};
};

const char* what_of(std::string_view kind) { return kind == "SAV" ? "case file" : "dynamic data file"; }
const char* held_of(std::string_view kind) { return kind == "SAV" ? "the case" : "the data"; }

}  // namespace

bool DSA_STAGED_MARK_OF(const std::string& file, DsaStagedMark& mark, std::string& why) {
  mark = DsaStagedMark{};
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) why = "not a regular file";
  std::uint64_t digest = 0;
  if (ok && !digest_of(fd, static_cast<std::size_t>(st.st_size), digest)) {
    why = "cannot be read whole";
    ok = false;
  }
  ::close(fd);
  if (!ok) return false;
  mark.known = true;
  mark.digest = digest;
  mark.size = static_cast<std::uint64_t>(st.st_size);
  mark.owner = st.st_uid;
  return true;
}

void DSA_STAGED_MARK(std::string_view kind, const DsaStagedMark& mark) {
  StagedFile* m = marked(kind);
  if (m == nullptr) return;
  m->file = FILE_KIND_NAME(kind).trimmed();
  m->mark = mark;
}

int DSA_STAGED_FILE_READ(std::string_view kind, bool quiet) {
  bool network = false;
  const StagedFile* m = marked(kind);
  const std::uint64_t stamp = kind == "SAV" ? g_staged_stamp : 0;
  // Nothing told of the file (no run, or a local one): read as it is found.
  if (m == nullptr || (!m->mark.known && stamp == 0)) return CASE_FILE_REOPEN_KIND(kind, network, quiet);
  const std::string file = kind == "SAV" ? g_staged_file : m->file;
  CheckedFile checked;
  bool gone = false;
  std::string why;
  constexpr int kLooks = 20;
  bool there = false;
  for (int look = 0; look < kLooks && !there; ++look) {
    bool stale = false;
    there = checked.check(file, m->mark, stamp, gone, stale, why);
    // Only a file that is not there yet or still shows older content is
    // looked at again; a link or another user's file is refused at once.
    if (there || !(gone || stale)) break;
    if (look + 1 < kLooks) threads::SLEEP_MS(100);
  }
  if (!there && gone) {
    // No file at all: the master staged it in a folder this process does not
    // look in (a master that changed its directory, or folders not shared).
    std::error_code ec;
    DSA_LOG_MESSAGE(std::string("Error(DSA): The ") + what_of(kind) + " " + file +
                    " the master staged is not in the folder " + std::filesystem::current_path(ec).string() +
                    " of this process (KELVORA_DSA_FOLDER names a folder shared by every process)");
    return status::READ_ERROR;
  }
  if (!there) {
    DSA_LOG_MESSAGE(std::string("Error(DSA): The ") + what_of(kind) + " " + file + " does not hold " +
                    held_of(kind) + " the master staged");
    DSA_LOG_MESSAGE(" Not read: " + why);
    return status::READ_ERROR;
  }
  FILE_KIND_REMEMBER(kind, file);
  const int status = CASE_FILE_REOPEN_KIND(kind, network, quiet);
  if (!checked.unchanged(file)) {
    DSA_LOG_MESSAGE(std::string("Error(DSA): The ") + what_of(kind) + " " + file + " does not hold " +
                    held_of(kind) + " the master staged");
    DSA_LOG_MESSAGE(" Not used: it was replaced while it was read");
    return status::READ_ERROR;
  }
  return status;
}

int DSA_PROCESS_RANK() { return DSA_HOOKS.rank ? DSA_HOOKS.rank() : 0; }

void DSA_METHOD_ON_MESSAGE(int call, int a, int b, int c) {
  if (DSA_HOOKS.method_message) {
    DSA_HOOKS.method_message(call, a, b, c);
    return;
  }
  // The method of the current run; none outside a run.
  DSA_METHOD_ON_MESSAGE_DISPATCH(call, a, b, c);
}

void DSA_CASE_NEW_RUN() {
  // The simulation tasks stage their case and dynamic data anew each run.
  TDS_WORKER_CASE_READY = false;
  DSA_TDS_CASE_FLAG = false;
  g_staged_file.clear();
  g_staged_stamp = 0;
  g_marked_sav = StagedFile{};
  g_marked_dyn = StagedFile{};
  g_case_current = false;
}

void DSA_CASE_STAGED(std::string_view file, std::uint64_t stamp) {
  g_staged_file = std::string(file);
  g_staged_stamp = stamp;
  const bool same = g_case_held && stamp != 0 && stamp == g_held_stamp && g_staged_file == g_held_file &&
                    DSA_METHOD_CODE.load() == g_held_method;
  if (!same) let_go();
  g_case_current = true;
}

void DSA_CASE_FORGET() {
  PFCTG_HELD_RUN_END();
  g_case_held = false;
  g_way_back = nullptr;
}

void DSA_CASE_BASE(bool rebuilds, bool& read_now, int& status) {
  status = 0;
  read_now = false;
  // Taken out first: each way back serves once. A task that left none may
  // have changed the case in any way: the file is read again.
  if (!g_case_current) {
    let_go();
    g_case_current = true;
  }
  auto way_back = std::exchange(g_way_back, nullptr);
  if (g_case_held && way_back) {
    way_back(rebuilds);
    return;
  }
  g_case_held = false;
  // Nothing of a contingency run on the case before may serve the new read.
  PFCTG_HELD_RUN_END();
  status = DSA_STAGED_FILE_READ("SAV", !MSG_PROCESS_IS_MASTER());
  if (status != 0) return;
  // The simulation's own staging read the case over its dynamic data.
  TDS_WORKER_CASE_READY = false;
  g_case_held = true;
  g_held_file = g_staged_file;
  g_held_stamp = g_staged_stamp;
  g_held_method = DSA_METHOD_CODE.load();
  read_now = true;
  DSA_TRACE("case_read");
}

void DSA_CASE_CHANGED(std::function<void(bool rebuilds)> restore) {
  if (!g_case_held) return;
  g_way_back = std::move(restore);
}

}  // namespace kelvora
