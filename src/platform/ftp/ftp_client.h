#pragma once
// The FTP client: log in passively, make a directory current, list names,
// ask a file's time and download it in binary mode. It stands in for the
// platform's internet layer and is built on libcurl, which is loaded on the
// first transfer (a program that never transfers does not load it).
//
// Passwords are handed to libcurl and nowhere else: no text this layer
// gives back holds one. TLS is used when the server offers it. Every
// operation ends within the time-outs of the session: a server that stops
// answering gives an error, never a wait without end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvora::ftp {

struct Timeouts {
  long connect_seconds = 30;   // to reach the server and log in
  long response_seconds = 30;  // for any one answer of the server
  long stall_seconds = 30;     // a transfer below the floor rate this long is given up
  // The floor rate in bytes a second: a server that trickles a few bytes a
  // second would otherwise keep a download going for ever.
  long floor_bytes_per_second = 1024;
  // The whole session, from its open: every request (a file's time as well
  // as the download) ends by then, however each answers within its own time.
  long deadline_seconds = 600;
  // The largest file a download takes (no reader opens a larger one): a
  // server that sends without end would otherwise fill the disk.
  std::int64_t max_bytes = 268435456;
};

// An operation that failed: a code (the server's reply code when it gave
// one, otherwise the transfer library's error number) and a text for people.
// checked is true when one of this client's own bounds ended it (the size
// bound, the floor rate, the deadline, a length that disagrees with the
// server's size reply, a listing too long): the text then says which.
struct Error {
  int code = 0;
  std::string text;
  bool checked = false;
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Loads the transfer library and prepares a handle; false when it cannot.
  bool open(const Timeouts& timeouts, Error& error);
  // Asked between and during transfers; true ends the transfer in progress.
  void set_cancel(std::function<bool()> cancelled);

  // Logs in; "host" or "host:port" (21 by default). A server text holding
  // anything but a host name, an address and a port is refused.
  bool connect(const std::string& server, const std::string& user, const std::string& password, Error& error);
  // Makes the directory current (relative to the login directory unless it
  // starts with '/'). False when it cannot be made current: the error code
  // is then the server's reply.
  bool change_directory(const std::string& directory, Error& error);
  // Lists the names of the current directory. A listing longer than
  // kMaxListingBytes, or one given up below the floor rate or at the
  // deadline, fails with checked set and says so.
  bool list_names(std::vector<std::string>& names, Error& error);
  static constexpr std::size_t kMaxListingBytes = std::size_t{64} << 20;
  // The remote current directory after change_directory.
  std::string current_directory() const;
  // The last-modification time of a file of the current directory, in seconds
  // since 1970 as the server gives it (no time-zone conversion); -1 unknown.
  bool file_time(const std::string& name, std::int64_t& time, Error& error);
  // Downloads a file of the current directory to target: the bytes go to
  // work first (a new file the caller made beside target), which replaces
  // target only once the whole file has arrived; on failure target is as it
  // was and work is removed. The server is asked the file's size just
  // before, and the transfer is read to its end whatever that reply said:
  // a length other than the reply (a file that changed meanwhile, or a
  // server that misstates it) is a failed download. A transfer given up
  // below the floor rate says so in the error.
  bool get_file(const std::string& name, const std::filesystem::path& target, const std::filesystem::path& work,
                Error& error);
  void close();
  // True once the session's deadline has passed: nothing more is asked.
  bool deadline_passed() const;

  // True when a name listed by a server may be asked for: no separators, no
  // ".." , no control characters, not empty.
  static bool safe_remote_name(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when name matches a file-name template of '*' and '?' wildcards,
// without regard to letter case (templates are written as on the server's
// own system, where case often does not count).
bool TEMPLATE_MATCHES(const std::string& pattern, const std::string& name);

}  // namespace kelvora::ftp
