// Line files addressed by unit numbers, as the original's OPEN/READ/WRITE
// statements used them. Units 0, 5 and 6 are preconnected to the standard
// error, input and output streams.

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <istream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/rt/rt.h"
#include "platform/rt/rt_internal.h"
#include "platform/rt/safe_file.h"

namespace kelvora::rt {

namespace {

struct Unit {
  std::FILE* f = nullptr;
  std::filesystem::path path;  // empty for the standard streams
  std::filesystem::path key;   // the path as compared by FILE_IS_OPEN
  OpenMode mode = OpenMode::READ;
  bool standard = false;
  bool last_was_write = false;
  bool tail_after = false;  // records may follow the position (after a rewind or a read)
  bool at_start = false;    // the next record read is the file's first (after an open or a rewind)
  // What was read since the open or the last rewind, against its limits.
  std::uint64_t bytes_read = 0;
  std::uint64_t lines_read = 0;
  std::uint64_t bytes_max = READ_BYTES_MAX;
  std::uint64_t lines_max = READ_LINES_MAX;
  // Lines written since the open, and the first of them that followed a
  // real written as NaN or infinity (0 for none).
  std::uint64_t lines_written = 0;
  std::uint64_t not_finite_seen = 0;
  std::uint64_t not_finite_line = 0;
};

thread_local std::string t_read_failure;
thread_local std::string t_open_refusal;
thread_local std::uint64_t t_not_finite_written = 0;

// The words fit a message line whatever the file's name: the reader's own
// messages and the open say which file it was.
void note_failure(std::uint64_t line, const std::string& why) {
  t_read_failure = "Reading stopped at line " + std::to_string(line) + ": " + why;
}

std::string limit_text(std::uint64_t n, const char* what) {
  return "more than " + std::to_string(n) + " " + what + ", which no case file has";
}

std::mutex& units_mutex() {
  static std::mutex m;
  return m;
}

std::map<int, Unit>& units() {
  static std::map<int, Unit> u = [] {
    std::map<int, Unit> m;
    auto standard = [](std::FILE* f, OpenMode mode) {
      Unit u;
      u.f = f;
      u.mode = mode;
      u.standard = true;
      u.last_was_write = mode == OpenMode::WRITE;
      return u;
    };
    m[0] = standard(stderr, OpenMode::WRITE);
    m[5] = standard(stdin, OpenMode::READ);
    m[6] = standard(stdout, OpenMode::WRITE);
    return m;
  }();
  return u;
}

std::filesystem::path path_key(const std::filesystem::path& p) {
  std::error_code ec;
  auto k = std::filesystem::weakly_canonical(p, ec);
  if (ec) k = std::filesystem::absolute(p, ec);
  return ec ? p.lexically_normal() : k;
}

void release(Unit& u) {
  if (u.f != nullptr && !u.standard) std::fclose(u.f);
  u.f = nullptr;
}

Unit* find(int unit) {
  auto& m = units();
  auto it = m.find(unit);
  return it == m.end() ? nullptr : &it->second;
}

bool can_read(const Unit& u) { return u.mode == OpenMode::READ || u.mode == OpenMode::READWRITE; }
bool can_write(const Unit& u) { return u.mode != OpenMode::READ; }

// C streams need a positioning call between a read and a write.
void switch_direction(Unit& u, bool to_write) {
  if (u.last_was_write != to_write && !u.standard) std::fseek(u.f, 0, SEEK_CUR);
  u.last_was_write = to_write;
}

int read_line(Unit& u, std::string& line) {
  switch_direction(u, false);
  u.tail_after = true;
  // getline would grow its buffer without bound on a device or a pipe that
  // sends no line end: the line is read up to its limit and no further.
  line.clear();
  bool any = false;
  bool ended = false;
  const std::uint64_t number = u.lines_read + 1;
  for (;;) {
    const int c = getc_unlocked(u.f);
    if (c == EOF) break;
    any = true;
    if (++u.bytes_read > u.bytes_max && !u.standard) {
      note_failure(number, "the file has " + limit_text(u.bytes_max, "bytes"));
      return IOSTAT_TOO_LARGE;
    }
    if (c == '\n') {
      ended = true;
      break;
    }
    if (c == '\r') {
      // A carriage return ends the line as well, alone (files saved by old
      // Mac editors) or with the line feed after it (Windows).
      ended = true;
      const int next = getc_unlocked(u.f);
      if (next == '\n') {
        ++u.bytes_read;
      } else if (next != EOF) {
        ungetc(next, u.f);
      }
      break;
    }
    if (line.size() >= READ_LINE_CHARS_MAX) {
      note_failure(number, "the line has " + limit_text(READ_LINE_CHARS_MAX, "characters"));
      return IOSTAT_TOO_LARGE;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!ended && std::ferror(u.f)) {
    const int err = errno;
    std::clearerr(u.f);
    note_failure(number, std::strerror(err));
    return IOSTAT_IO_ERROR;
  }
  if (!any) return IOSTAT_END;
  if (++u.lines_read > u.lines_max && !u.standard) {
    note_failure(number, "the file has " + limit_text(u.lines_max, "lines"));
    return IOSTAT_TOO_LARGE;
  }
  // Editors that save UTF-8 may put a byte-order mark before the first
  // record; it is no part of the record.
  if (u.at_start && line.starts_with("\xEF\xBB\xBF")) line = line.substr(3);
  u.at_start = false;
  return IOSTAT_OK;
}

int write_line(Unit& u, std::string_view line) {
  switch_direction(u, true);
  u.at_start = false;
  if (u.tail_after && !u.standard) {
    // A sequential write ends the file: records that followed are dropped.
    u.tail_after = false;
    std::fflush(u.f);
    const long at = std::ftell(u.f);
    if (at < 0 || ::ftruncate(::fileno(u.f), at) != 0) return IOSTAT_IO_ERROR;
  }
  if ((!line.empty() && std::fwrite(line.data(), 1, line.size(), u.f) != line.size()) || std::fputc('\n', u.f) == EOF) {
    return IOSTAT_IO_ERROR;
  }
  if (u.standard) std::fflush(u.f);
  ++u.lines_written;
  if (t_not_finite_written != u.not_finite_seen) {
    u.not_finite_seen = t_not_finite_written;
    if (u.not_finite_line == 0) u.not_finite_line = u.lines_written;
  }
  return IOSTAT_OK;
}

}  // namespace

int UNIT_OPEN(int unit, const std::filesystem::path& path, OpenMode mode) {
  t_open_refusal.clear();
  if (unit < 0 || path.empty()) return IOSTAT_OPEN_FAILED;
  std::lock_guard<std::mutex> lock(units_mutex());
  const auto key = path_key(path);
  auto& m = units();
  // One file is connected to one unit at a time.
  for (const auto& [n, u] : m) {
    if (n != unit && !u.standard && u.key == key) return IOSTAT_OPEN_FAILED;
  }
  // Opening a connected unit closes its previous file first.
  if (auto it = m.find(unit); it != m.end()) {
    release(it->second);
    m.erase(it);
  }
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (mode != OpenMode::READ && std::filesystem::is_directory(path, ec)) return IOSTAT_OPEN_FAILED;
  const char* how = "rb";
  switch (mode) {
    case OpenMode::READ: how = "rb"; break;
    case OpenMode::WRITE: how = "wb"; break;
    case OpenMode::APPEND: how = "ab"; break;
    case OpenMode::READWRITE: how = exists ? "r+b" : "w+b"; break;
  }
  std::FILE* f = nullptr;
  if (mode == OpenMode::READ) {
    // Only a regular file is read: a named pipe nobody writes would hold
    // the read for ever, a device or a folder has no end or no lines.
    std::string why;
    f = SAFE_FOPEN_READ(path, how, why);
    if (f == nullptr && !why.empty()) {
      t_open_refusal = path.string() + ": " + why;
      return IOSTAT_OPEN_FAILED;
    }
  } else {
    // Written files never follow a link at their name nor write into a
    // file of another user (see safe_file.h).
    std::string why;
    const SafeOpen safe = mode == OpenMode::WRITE    ? SafeOpen::TRUNCATE
                          : mode == OpenMode::APPEND ? SafeOpen::APPEND
                                                     : SafeOpen::UPDATE;
    f = SAFE_FOPEN(path, safe, 0666, how, why);
    // why is set only when the name itself was refused.
    if (f == nullptr && !why.empty()) {
      t_open_refusal = path.string() + ": " + why;
      return IOSTAT_OPEN_FAILED;
    }
  }
  if (f == nullptr) return IOSTAT_OPEN_FAILED;
  Unit u;
  u.f = f;
  u.path = path;
  u.key = path_key(path);
  u.mode = mode;
  u.last_was_write = mode != OpenMode::READ && mode != OpenMode::READWRITE;
  u.at_start = true;
  u.not_finite_seen = t_not_finite_written;
  m[unit] = u;
  return IOSTAT_OK;
}

int UNIT_CLOSE(int unit) {
  std::lock_guard<std::mutex> lock(units_mutex());
  auto& m = units();
  auto it = m.find(unit);
  if (it == m.end()) return IOSTAT_OK;  // closing a unit that is not open does nothing
  int st = IOSTAT_OK;
  if (!it->second.standard && it->second.f != nullptr) {
    // A write refused earlier (a disk full for a while) left a gap in the
    // file even when the last buffer goes out now.
    if (can_write(it->second) && std::ferror(it->second.f) != 0) st = IOSTAT_IO_ERROR;
    if (std::fclose(it->second.f) != 0) st = IOSTAT_IO_ERROR;
    it->second.f = nullptr;
  }
  release(it->second);
  m.erase(it);
  return st;
}

bool UNIT_IS_OPEN(int unit) {
  std::lock_guard<std::mutex> lock(units_mutex());
  return find(unit) != nullptr;
}

int UNIT_FREE(int first) {
  std::lock_guard<std::mutex> lock(units_mutex());
  auto& m = units();
  int n = first < 0 ? 0 : first;
  // The standard streams' numbers are never handed out.
  while (m.count(n) != 0 || n == 0 || n == 5 || n == 6) ++n;
  return n;
}

int UNIT_REWIND(int unit) {
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr) return IOSTAT_NOT_OPEN;
  if (u->standard) return IOSTAT_OK;
  std::fflush(u->f);
  std::rewind(u->f);
  u->tail_after = true;
  u->at_start = true;
  u->bytes_read = 0;
  u->lines_read = 0;
  return IOSTAT_OK;
}

std::uint64_t UNIT_LINES_READ(int unit) {
  std::lock_guard<std::mutex> lock(units_mutex());
  const Unit* u = find(unit);
  return u == nullptr ? 0 : u->lines_read;
}

int UNIT_SET_READ_LIMITS(int unit, std::uint64_t bytes, std::uint64_t lines) {
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr || !can_read(*u)) return IOSTAT_NOT_OPEN;
  u->bytes_max = bytes;
  u->lines_max = lines;
  return IOSTAT_OK;
}

std::string READ_FAILURE_TEXT() { return t_read_failure; }

void READ_FAILURE_CLEAR() { t_read_failure.clear(); }

std::string UNIT_OPEN_REFUSAL() { return t_open_refusal; }

int READ_WHOLE_FILE(const std::filesystem::path& path, std::string& bytes, std::uint64_t limit) {
  bytes.clear();
  t_open_refusal.clear();
  std::string why;
  std::FILE* f = SAFE_FOPEN_READ(path, "rb", why);
  if (f == nullptr && !why.empty()) t_open_refusal = path.string() + ": " + why;
  if (f == nullptr) return IOSTAT_OPEN_FAILED;
  char buf[65536];
  int st = IOSTAT_OK;
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    if (bytes.size() + n > limit) {
      const auto line = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
      note_failure(line, "the file has " + limit_text(limit, "bytes"));
      st = IOSTAT_TOO_LARGE;
      break;
    }
    bytes.append(buf, n);
    if (n < sizeof buf) {
      if (std::ferror(f)) {
        const auto line = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
        note_failure(line, std::strerror(errno));
        st = IOSTAT_IO_ERROR;
      }
      break;
    }
  }
  std::fclose(f);
  if (st != IOSTAT_OK) bytes.clear();
  return st;
}

void detail::NOTE_NOT_FINITE_WRITTEN() { ++t_not_finite_written; }

void detail::NOTE_OPEN_REFUSAL(std::string text) { t_open_refusal = std::move(text); }

std::uint64_t NOT_FINITE_WRITTEN() { return t_not_finite_written; }

std::uint64_t UNIT_NOT_FINITE_LINE(int unit) {
  std::lock_guard<std::mutex> lock(units_mutex());
  const Unit* u = find(unit);
  return u == nullptr ? 0 : u->not_finite_line;
}

std::vector<std::string> TEXT_LINES(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(at));
      break;
    }
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

bool STREAM_READ_LINE(std::istream& in, std::string& line) {
  line.clear();
  std::istream::sentry ok(in, true);
  if (!ok) return false;
  std::streambuf* b = in.rdbuf();
  using traits = std::char_traits<char>;
  // A read the system refuses (a folder, a device error) throws from the
  // file buffer, and a line without end could take all memory: either is a
  // failed read (bad), not an end of file.
  try {
    for (int c = b->sbumpc(); c != traits::eof(); c = b->sbumpc()) {
      if (c == '\n') return true;
      if (c == '\r') {
        if (b->sgetc() == '\n') b->sbumpc();
        return true;
      }
      if (line.size() >= READ_LINE_CHARS_MAX) {
        in.setstate(std::ios::badbit);
        return false;
      }
      line.push_back(traits::to_char_type(c));
    }
  } catch (const std::exception&) {
    in.setstate(std::ios::badbit);
    return false;
  }
  // The last line may come without an end; an empty rest is no line.
  in.setstate(std::ios::eofbit);
  if (line.empty()) in.setstate(std::ios::failbit);
  return !line.empty();
}

int UNIT_READ_LINE(int unit, std::string& line) {
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr || !can_read(*u)) return IOSTAT_NOT_OPEN;
  return read_line(*u, line);
}

int UNIT_WRITE_LINE(int unit, std::string_view line) {
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr || !can_write(*u)) return IOSTAT_NOT_OPEN;
  return write_line(*u, line);
}

int UNIT_FORMAT_WRITE(int unit, std::string_view format, std::span<const Value> items) {
  std::vector<std::string> records;
  const int st = detail::format_write(format, items, records);
  if (st != IOSTAT_OK) return st;
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr || !can_write(*u)) return IOSTAT_NOT_OPEN;
  for (const std::string& r : records) {
    const int w = write_line(*u, r);
    if (w != IOSTAT_OK) return w;
  }
  return IOSTAT_OK;
}

int UNIT_FORMAT_READ(int unit, std::string_view format, std::span<const Target> targets) {
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr || !can_read(*u)) return IOSTAT_NOT_OPEN;
  const detail::RecordSource src = [u](std::string& rec) { return read_line(*u, rec); };
  return detail::format_read_records(format, src, targets);
}

int UNIT_LIST_READ(int unit, std::span<const Target> targets) {
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr || !can_read(*u)) return IOSTAT_NOT_OPEN;
  const detail::RecordSource src = [u](std::string& rec) { return read_line(*u, rec); };
  return detail::list_read_records(src, targets);
}

int STREAM_LIST_READ(std::istream& in, std::span<const Target> targets) {
  const detail::RecordSource src = [&in](std::string& rec) {
    if (STREAM_READ_LINE(in, rec)) return IOSTAT_OK;
    return in.bad() ? IOSTAT_IO_ERROR : IOSTAT_END;
  };
  return detail::list_read_records(src, targets);
}

int UNIT_LIST_WRITE(int unit, std::span<const Value> items) {
  const std::string record = LIST_WRITE(items);
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr || !can_write(*u)) return IOSTAT_NOT_OPEN;
  return write_line(*u, record);
}

int UNIT_FLUSH(int unit) {
  std::lock_guard<std::mutex> lock(units_mutex());
  Unit* u = find(unit);
  if (u == nullptr) return IOSTAT_NOT_OPEN;
  if (!can_write(*u)) return IOSTAT_OK;
  // A write refused earlier counts as well, though this buffer went out.
  const bool flushed = std::fflush(u->f) == 0;
  return flushed && std::ferror(u->f) == 0 ? IOSTAT_OK : IOSTAT_IO_ERROR;
}

bool FILE_EXISTS(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

bool FILE_IS_OPEN(const std::filesystem::path& path) {
  if (path.empty()) return false;
  const auto key = path_key(path);
  std::lock_guard<std::mutex> lock(units_mutex());
  for (const auto& [n, u] : units()) {
    if (!u.standard && u.key == key) return true;
  }
  return false;
}

}  // namespace kelvora::rt
