/*
 * Claims, stamps and releases file names in a shared folder by means of a marker file beside each.
 * The calls go in that order: the claim writes a marker with host and process number, the stamp
 * adds the device and inode of the file once it is in place, and the release removes both. A later
 * claim reads the same marker to decide whether a leftover may be removed. In doubt the name
 * counts as taken and nothing is deleted.
 */
#include "core/staged_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/rt/safe_file.h"

namespace kelvora {

namespace {

constexpr const char* kMarkerWord = "kelvora-staged";

std::string host_name() {
  char host[256] = {};
  // The last byte of the buffer is never handed out, so a host name that was cut short still ends
  // in a NUL.
  if (::gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  // The dash keeps the host a readable word, since the marker is parsed by blanks.
  return host[0] != '\0' ? host : "-";
}

struct Marker {
  std::string host;
  long pid = 0;
  bool stamped = false;
  unsigned long long dev = 0, ino = 0;
};

// The marker's contents, when it is a marker of ours (a regular file of
// this user, no link, its first word ours).
bool read_marker(const std::filesystem::path& marker, Marker& m) {
  std::string why;
  if (!rt::SAFE_IS_OWN_FILE(marker, why)) return false;
  std::ifstream in(marker);
  std::string word;
  // A process number of 0 or below is refused because kill would take it for a process group.
  if (!(in >> word >> m.host >> m.pid) || word != kMarkerWord || m.pid <= 0) return false;
  // A marker that was never stamped has only the first line; this read then fails, and the marker
  // is still valid.
  m.stamped = static_cast<bool>(in >> m.dev >> m.ino);
  return true;
}

bool ended_here(const Marker& m) {
  // A process of another computer cannot be looked at from here.
  if (m.host != host_name()) return false;
  if (m.pid == static_cast<long>(::getpid())) return false;
  // Signal 0 delivers nothing and only tests for the process. Only ESRCH means that it is gone;
  // EPERM means that it runs under another user. A number since given to a new process also reads
  // as running.
  return ::kill(static_cast<pid_t>(m.pid), 0) != 0 && errno == ESRCH;
}

// Device and inode identify the file itself, whatever name it bears; lstat looks at a link and not
// at its target.
bool is_stamped_file(const std::filesystem::path& file, const Marker& m) {
  struct stat st {};
  std::string why;
  return rt::SAFE_IS_OWN_FILE(file, why) && ::lstat(file.c_str(), &st) == 0 &&
         static_cast<unsigned long long>(st.st_dev) == m.dev && static_cast<unsigned long long>(st.st_ino) == m.ino;
}

bool write_marker(const std::filesystem::path& marker, rt::SafeOpen how, const std::string& text) {
  std::string why;
  const int fd = rt::SAFE_OPEN(marker, how, 0644, why);
  if (fd < 0) return false;
  const bool written = rt::SAFE_WRITE_ALL(fd, text);
  // close comes first in the expression so that the descriptor is closed after a failed write too.
  // Its result counts because some file systems report a write error only then.
  const bool whole = ::close(fd) == 0 && written;
  // A marker made here but not written whole is ours to take back.
  std::error_code ec;
  if (!whole && how == rt::SafeOpen::NEW) std::filesystem::remove(marker, ec);
  return whole;
}

std::string marker_head() {
  return std::string(kMarkerWord) + " " + host_name() + " " + std::to_string(static_cast<long>(::getpid())) + "\n";
}

}  // namespace

std::filesystem::path STAGED_MARKER(const std::filesystem::path& file) {
  std::filesystem::path marker = file;
  marker += ".kelvora-staged";
  return marker;
}

bool STAGED_NAME_CLAIM(const std::filesystem::path& file, std::string& note) {
  note.clear();
  const std::filesystem::path marker = STAGED_MARKER(file);
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing still occupies the
  // name.
  const bool file_there = std::filesystem::exists(std::filesystem::symlink_status(file, ec));
  const bool marker_there = std::filesystem::exists(std::filesystem::symlink_status(marker, ec));
  if (marker_there) {
    Marker m;
    // A marker that is not ours, or of a run that may still go on, keeps the name.
    if (!read_marker(marker, m) || !ended_here(m)) return false;
    if (file_there) {
      // Only the very file that run staged is removed.
      if (!m.stamped || !is_stamped_file(file, m)) return false;
      std::filesystem::remove(file, ec);
      if (ec) return false;
      note = file.filename().string() + " was left in the shared folder by an earlier run that ended: removed";
    }
    // The marker goes after the file: if removing the file fails, the marker still tells a later
    // run whose file it is.
    std::filesystem::remove(marker, ec);
    if (ec) return false;
  } else if (file_there) {
    return false;
  }
  if (!write_marker(marker, rt::SafeOpen::NEW, marker_head())) return false;
  // Both names enter the signal table only once the claim has succeeded, so a refused claim leaves
  // someone else's file out of it.
  rt::SIGNAL_CLEANUP_ADD(marker);
  rt::SIGNAL_CLEANUP_ADD(file);
  return true;
}

void STAGED_NAME_STAMP(const std::filesystem::path& file) {
  struct stat st {};
  std::string why;
  if (!rt::SAFE_IS_OWN_FILE(file, why) || ::lstat(file.c_str(), &st) != 0) return;
  std::ostringstream text;
  // The marker is rewritten whole, with the head repeated, because the first line must stay
  // readable for the next claim and for the release.
  text << marker_head() << static_cast<unsigned long long>(st.st_dev) << ' '
       << static_cast<unsigned long long>(st.st_ino) << '\n';
  write_marker(STAGED_MARKER(file), rt::SafeOpen::TRUNCATE, text.str());
}

void STAGED_NAME_RELEASE(const std::filesystem::path& file) {
  const std::filesystem::path marker = STAGED_MARKER(file);
  Marker m;
  std::error_code ec;
  // Files are removed only when the marker names this very process on this computer; the signal
  // table is cleared of both names in either case.
  if (read_marker(marker, m) && m.pid == static_cast<long>(::getpid()) && m.host == host_name()) {
    std::string why;
    if (m.stamped ? is_stamped_file(file, m) : rt::SAFE_IS_OWN_FILE(file, why)) std::filesystem::remove(file, ec);
    std::filesystem::remove(marker, ec);
  }
  rt::SIGNAL_CLEANUP_REMOVE(file);
  rt::SIGNAL_CLEANUP_REMOVE(marker);
}

}  // namespace kelvora
