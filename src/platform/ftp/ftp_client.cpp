// The FTP client on libcurl, loaded at the first transfer.

#include "platform/ftp/ftp_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#ifndef KELVORA_CURL_LIBRARY
#define KELVORA_CURL_LIBRARY ""
#endif

namespace kelvora::ftp {

namespace {

// The routines of the library, found by name once it is loaded.
struct Curl {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  bool loaded = false;
};

const Curl& curl() {
  static const Curl c = [] {
    Curl r;
    void* lib = nullptr;
    for (const char* name : {KELVORA_CURL_LIBRARY, "libcurl.so.4", "libcurl-gnutls.so.4"}) {
      if (*name == '\0') continue;
      lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (lib != nullptr) break;
    }
    if (lib == nullptr) return r;
    auto find = [lib](const char* name, auto& fn) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      return fn != nullptr;
    };
    r.loaded = find("curl_global_init", r.global_init) && find("curl_easy_init", r.easy_init) &&
               find("curl_easy_setopt", r.easy_setopt) && find("curl_easy_perform", r.easy_perform) &&
               find("curl_easy_getinfo", r.easy_getinfo) && find("curl_easy_cleanup", r.easy_cleanup) &&
               find("curl_easy_strerror", r.easy_strerror);
    // The global set-up is not safe to run twice at once: it runs here, once.
    if (r.loaded && r.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) r.loaded = false;
    return r;
  }();
  return c;
}

bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

// "host", "host:port" or "[v6]:port"; nothing that could change the address's
// meaning (user parts, paths, queries) gets through.
bool valid_server(const std::string& s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  if (s[0] == '[') {
    const std::size_t close = s.find(']');
    if (close == std::string::npos || close == 1) return false;
    for (std::size_t k = 1; k < close; ++k) {
      const char c = s[k];
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') return false;
    }
    i = close + 1;
  } else {
    while (i < s.size() && host_char(s[i])) ++i;
    if (i == 0) return false;
  }
  if (i == s.size()) return true;
  if (s[i] != ':' || i + 1 == s.size() || s.size() - i - 1 > 5) return false;
  for (++i; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) return false;
  }
  return true;
}

std::string percent_encode(const std::string& segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The path part of an address for a directory: segments encoded one by one,
// an absolute directory marked by an encoded leading slash, ending in '/'.
std::string directory_path(const std::string& directory) {
  std::string out = "/";
  std::size_t i = 0;
  if (!directory.empty() && directory[0] == '/') {
    out += "%2F";
    i = 1;
  }
  while (i < directory.size()) {
    std::size_t j = directory.find('/', i);
    if (j == std::string::npos) j = directory.size();
    if (j > i) out += percent_encode(directory.substr(i, j - i)) + "/";
    i = j + 1;
  }
  return out;
}

// A listing and whether it was cut off at its bound.
struct Listing {
  std::string text;
  bool too_long = false;
};

std::size_t append_text(char* data, std::size_t size, std::size_t n, void* user) {
  auto* listing = static_cast<Listing*>(user);
  // A listing is names, not a case: a server sending without end is cut off.
  if (listing->text.size() + size * n > Session::kMaxListingBytes) {
    listing->too_long = true;
    return 0;
  }
  listing->text.append(data, size * n);
  return size * n;
}

// A download's file and how much of it has come: past the bound the
// transfer is ended (a short count ends it in the library).
struct Sink {
  std::FILE* out = nullptr;
  std::int64_t written = 0;
  std::int64_t bound = 0;
  bool too_large = false;
};

std::size_t write_file(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const auto bytes = static_cast<std::int64_t>(size * n);
  if (sink->written + bytes > sink->bound) {
    sink->too_large = true;
    return 0;
  }
  sink->written += bytes;
  return std::fwrite(data, size, n, sink->out);
}

// What a request without a body of its own gets (a file's time, a login):
// taken and dropped, so that no earlier request's buffer is ever written.
std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

}  // namespace

struct Session::Impl {
  CURL* h = nullptr;
  std::string base;       // "ftp://host[:port]"
  std::string directory;  // as made current
  std::string dir_path;   // its path part
  std::string entry;      // the login directory the server named
  std::function<bool()> cancelled;
  char error_text[CURL_ERROR_SIZE] = {};
  Timeouts limits;
  bool timed = false;  // a download or a listing is under way
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool deadline_hit = false;  // a request ended by the deadline (the library's clock may run a little ahead)

  std::string deadline_text() const {
    return "the download's deadline of " + std::to_string(limits.deadline_seconds) + " s has passed";
  }

  static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* self = static_cast<Impl*>(user);
    return self->cancelled && self->cancelled() ? 1 : 0;
  }

  // Runs the request set up on the handle; on failure fills the error.
  bool perform(Error& error) {
    const Curl& c = curl();
    error_text[0] = '\0';
    // Each request gets what is left of the session's time, no more.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      deadline_hit = true;
      error = {6, deadline_text(), true};
      return false;
    }
    c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min<long long>(left, 0x7fffffffLL)));
    const auto started = std::chrono::steady_clock::now();
    const CURLcode rc = c.easy_perform(h);
    // A time-out after (nearly) all the time that was left is the deadline's.
    if (rc == CURLE_OPERATION_TIMEDOUT &&
        std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(left) - std::chrono::milliseconds(50))
      deadline_hit = true;
    if (rc == CURLE_OK) return true;
    long reply = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
    error.code = reply >= 400 ? static_cast<int>(reply) : static_cast<int>(rc);
    error.text = error_text[0] != '\0' ? std::string(error_text) : std::string(c.easy_strerror(rc));
    error.checked = false;
    if (rc == CURLE_ABORTED_BY_CALLBACK) error.text = "stopped";
    if (rc == CURLE_OPERATION_TIMEDOUT && deadline_hit) {
      error.text = deadline_text();
      error.checked = true;
    } else if (rc == CURLE_OPERATION_TIMEDOUT && timed) {
      // The library's own words name its option; ours name the setting.
      error.text = "given up below the floor rate: fewer than " + std::to_string(limits.floor_bytes_per_second) +
                   " bytes a second for " + std::to_string(limits.stall_seconds) + " s";
      error.checked = true;
    }
    return false;
  }

  void request(const std::string& url) {
    const Curl& c = curl();
    c.easy_setopt(h, CURLOPT_URL, url.c_str());
    c.easy_setopt(h, CURLOPT_CONNECT_ONLY, 0L);
    c.easy_setopt(h, CURLOPT_NOBODY, 0L);
    c.easy_setopt(h, CURLOPT_DIRLISTONLY, 0L);
    c.easy_setopt(h, CURLOPT_FILETIME, 0L);
    c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    c.easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  }
};

Session::Session() : impl_(std::make_unique<Impl>()) {}

Session::~Session() { close(); }

void Session::set_cancel(std::function<bool()> cancelled) { impl_->cancelled = std::move(cancelled); }

bool Session::open(const Timeouts& t, Error& error) {
  close();
  const Curl& c = curl();
  if (!c.loaded) {
    error = {1, "the FTP library (libcurl) cannot be loaded"};
    return false;
  }
  impl_->h = c.easy_init();
  if (impl_->h == nullptr) {
    error = {2, "the FTP library cannot start a session"};
    return false;
  }
  CURL* h = impl_->h;
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->error_text);
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
  c.easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  c.easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, t.connect_seconds);
  c.easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, t.response_seconds);
  impl_->limits = t;
  impl_->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(t.deadline_seconds, 1L));
  impl_->deadline_hit = false;
  c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_bytes));
  c.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, std::max(t.floor_bytes_per_second, 1L));
  c.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, t.stall_seconds);
  c.easy_setopt(h, CURLOPT_USERAGENT, "Kelvora");
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::progress);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, impl_.get());
  return true;
}

bool Session::connect(const std::string& server, const std::string& user, const std::string& password,
                      Error& error) {
  if (impl_->h == nullptr) {
    error = {2, "no session"};
    return false;
  }
  if (!valid_server(server)) {
    error = {3, "the server name is not a host name or address"};
    return false;
  }
  const Curl& c = curl();
  impl_->base = "ftp://" + server;
  c.easy_setopt(impl_->h, CURLOPT_USERNAME, user.c_str());
  c.easy_setopt(impl_->h, CURLOPT_PASSWORD, password.c_str());
  impl_->request(impl_->base + "/");
  // Connect and log in only: a refused login is told apart from a missing directory.
  c.easy_setopt(impl_->h, CURLOPT_CONNECT_ONLY, 1L);
  const bool ok = impl_->perform(error);
  c.easy_setopt(impl_->h, CURLOPT_CONNECT_ONLY, 0L);
  if (ok) {
    char* entry = nullptr;
    c.easy_getinfo(impl_->h, CURLINFO_FTP_ENTRY_PATH, &entry);
    impl_->entry = entry != nullptr ? entry : "";
  }
  return ok;
}

bool Session::change_directory(const std::string& directory, Error& error) {
  const Curl& c = curl();
  impl_->directory = directory;
  impl_->dir_path = directory_path(directory);
  // A request for the directory without a body: the server is asked to
  // make it current and nothing more, so that a refused directory is told
  // apart from a listing that fails.
  impl_->request(impl_->base + impl_->dir_path);
  c.easy_setopt(impl_->h, CURLOPT_NOBODY, 1L);
  const bool ok = impl_->perform(error);
  c.easy_setopt(impl_->h, CURLOPT_NOBODY, 0L);
  if (!ok) return false;
  char* entry = nullptr;
  c.easy_getinfo(impl_->h, CURLINFO_FTP_ENTRY_PATH, &entry);
  if (entry != nullptr) impl_->entry = entry;
  return true;
}

bool Session::list_names(std::vector<std::string>& names, Error& error) {
  names.clear();
  const Curl& c = curl();
  impl_->request(impl_->base + impl_->dir_path);
  Listing listing;
  c.easy_setopt(impl_->h, CURLOPT_DIRLISTONLY, 1L);
  c.easy_setopt(impl_->h, CURLOPT_WRITEFUNCTION, &append_text);
  c.easy_setopt(impl_->h, CURLOPT_WRITEDATA, &listing);
  impl_->timed = true;
  const bool ok = impl_->perform(error);
  impl_->timed = false;
  c.easy_setopt(impl_->h, CURLOPT_DIRLISTONLY, 0L);
  if (!ok) {
    if (listing.too_long)
      error = {7, "the listing is longer than " + std::to_string(kMaxListingBytes) + " bytes; stopped there", true};
    return false;
  }
  const std::string& text = listing.text;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string line = text.substr(i, j - i);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
    i = j + 1;
  }
  return true;
}

std::string Session::current_directory() const {
  const std::string& d = impl_->directory;
  std::string out;
  if (!d.empty() && d[0] == '/') {
    out = d;
  } else {
    out = impl_->entry.empty() ? "/" : impl_->entry;
    if (!d.empty()) {
      if (out.back() != '/') out += '/';
      out += d;
    }
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool Session::file_time(const std::string& name, std::int64_t& time, Error& error) {
  time = -1;
  const Curl& c = curl();
  impl_->request(impl_->base + impl_->dir_path + percent_encode(name));
  c.easy_setopt(impl_->h, CURLOPT_NOBODY, 1L);
  c.easy_setopt(impl_->h, CURLOPT_FILETIME, 1L);
  const bool ok = impl_->perform(error);
  c.easy_setopt(impl_->h, CURLOPT_NOBODY, 0L);
  c.easy_setopt(impl_->h, CURLOPT_FILETIME, 0L);
  if (!ok) return false;
  curl_off_t t = -1;
  c.easy_getinfo(impl_->h, CURLINFO_FILETIME_T, &t);
  time = static_cast<std::int64_t>(t);
  return true;
}

bool Session::get_file(const std::string& name, const std::filesystem::path& target,
                       const std::filesystem::path& work, Error& error) {
  const Curl& c = curl();
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const int fd = ::open(work.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    ::unlink(work.c_str());
    error = {4, "cannot write a file in " + dir.string()};
    return false;
  }
  // The work file was made with the target's permissions (or the umask's
  // for a new one) before this open: they are not widened here.
  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    ::close(fd);
    ::unlink(work.c_str());
    error = {4, "cannot write a file in " + dir.string()};
    return false;
  }
  const std::string url = impl_->base + impl_->dir_path + percent_encode(name);
  // The size the server gives, asked just before the transfer (-1 when it
  // gives none). The transfer itself is not bounded by it: the library
  // would stop at that many bytes and call a longer file whole.
  curl_off_t told = -1;
  impl_->request(url);
  c.easy_setopt(impl_->h, CURLOPT_NOBODY, 1L);
  bool ok = impl_->perform(error);
  c.easy_setopt(impl_->h, CURLOPT_NOBODY, 0L);
  if (ok) c.easy_getinfo(impl_->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &told);
  Sink sink{out, 0, impl_->limits.max_bytes, false};
  if (ok) {
    impl_->request(url);
    c.easy_setopt(impl_->h, CURLOPT_TRANSFERTEXT, 0L);
    c.easy_setopt(impl_->h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    c.easy_setopt(impl_->h, CURLOPT_WRITEFUNCTION, &write_file);
    c.easy_setopt(impl_->h, CURLOPT_WRITEDATA, &sink);
    impl_->timed = true;
    ok = impl_->perform(error);
    impl_->timed = false;
    c.easy_setopt(impl_->h, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
  }
  if (!ok && (sink.too_large || error.code == CURLE_FILESIZE_EXCEEDED)) {
    error = {7, "the file is larger than " + std::to_string(impl_->limits.max_bytes) + " bytes; stopped there", true};
  }
  if (ok && told >= 0 && sink.written != static_cast<std::int64_t>(told)) {
    error = {8,
             std::to_string(sink.written) + " bytes arrived where the server's size reply said " +
                 std::to_string(static_cast<std::int64_t>(told)),
             true};
    ok = false;
  }
  if (std::fflush(out) != 0 || ::fsync(fd) != 0) {
    if (ok) error = {5, "the downloaded file could not be written"};
    ok = false;
  }
  if (std::fclose(out) != 0 && ok) {
    error = {5, "the downloaded file could not be written"};
    ok = false;
  }
  if (ok && std::rename(work.c_str(), target.c_str()) != 0) {
    error = {5, "the downloaded file could not be put in place of " + target.string()};
    ok = false;
  }
  if (!ok) ::unlink(work.c_str());
  return ok;
}

bool Session::deadline_passed() const {
  return impl_->deadline_hit || std::chrono::steady_clock::now() >= impl_->deadline;
}

void Session::close() {
  if (impl_->h != nullptr) curl().easy_cleanup(impl_->h);
  impl_->h = nullptr;
}

bool Session::safe_remote_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find("..") != std::string::npos) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127 || ch == '/' || ch == '\\' || ch == ':') return false;
  }
  return true;
}

bool TEMPLATE_MATCHES(const std::string& pattern, const std::string& name) {
  auto low = [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); };
  std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || low(pattern[p]) == low(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace kelvora::ftp
