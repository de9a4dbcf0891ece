// Texts of the master-slave messages: the values of a kind written one after
// another, separated by blanks (integers in decimal, reals with every digit
// that round-trips, logicals as T or F, texts in apostrophes with an inner
// apostrophe doubled), blank-filled to 20000 characters. Every value read
// back is checked: a text that is short, damaged or holds a value of the
// wrong form is refused whole, and nothing of it is kept.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "assessment/dsa_tasks.h"
#include "core/run_flags.h"
#include "core/strings.h"

namespace kelvora {

DsaFileHooks DSA_FILE_HOOKS;
long DSA_OWN_PID = 0;
long DSA_OWN_PID_RECEIVED = 0;
int DSA_OWN_RANK = 0;

namespace {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) { out_.clear(); }
  void i(long v) {
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v);
    put(std::string_view(b, static_cast<std::size_t>(r.ptr - b)));
  }
  void d(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    put(b);
  }
  void f(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    put(b);
  }
  void l(std::int32_t v) { put((v & 1) != 0 ? "T" : "F"); }
  void t(std::string_view s) {
    // Trailing blanks are the field's padding and come back as such.
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    put(STR_QUOTED(s));
  }
  void e(const EXTNUM& n) {
    i(n.main);
    i(n.sub);
  }

 private:
  void put(std::string_view v) {
    if (!out_.empty()) out_ += ' ';
    out_.append(v);
  }
  std::string& out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  std::int32_t i() {
    const std::string_view w = word();
    long long v = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size() ||
        v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::int32_t>(v);
  }
  double d() {
    const std::string w(word());
    if (w.empty()) {
      ok_ = false;
      return 0.0;
    }
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    if (end != w.c_str() + w.size()) ok_ = false;
    return v;
  }
  float f() { return static_cast<float>(d()); }
  std::int32_t l() {
    const std::string_view w = word();
    if (w == "T") return L_TRUE;
    if (w != "F") ok_ = false;
    return L_FALSE;
  }
  std::string t() {
    skip_blanks();
    std::string s;
    if (pos_ >= in_.size() || in_[pos_] != '\'') {
      ok_ = false;
      return s;
    }
    ++pos_;
    for (;;) {
      if (pos_ >= in_.size()) {
        ok_ = false;
        return s;
      }
      const char c = in_[pos_++];
      if (c == '\'') {
        if (pos_ < in_.size() && in_[pos_] == '\'') {
          s += '\'';
          ++pos_;
          continue;
        }
        break;
      }
      s += c;
    }
    return s;
  }
  EXTNUM e() {
    EXTNUM n;
    n.main = i();
    n.sub = i();
    return n;
  }

 private:
  void skip_blanks() {
    while (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
  }
  std::string_view word() {
    skip_blanks();
    const std::size_t start = pos_;
    while (pos_ < in_.size() && in_[pos_] != ' ') ++pos_;
    return in_.substr(start, pos_ - start);
  }
  std::string_view in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

void write_task(Writer& w, const TASK_RECORD& r) {
  w.i(r.TYPE);
  w.i(r.CTG);
  w.i(r.PROCESS);
  w.i(r.STATE);
  w.f(r.REAL);
  w.f(r.TLAST);
  w.f(r.TPREV);
  w.f(r.PACE);
  for (float v : r.RPARAM) w.f(v);
  for (std::int32_t v : r.LPARAM) w.l(v);
  for (std::int32_t v : r.IPARAM) w.i(v);
}

TASK_RECORD read_task(Reader& rd) {
  TASK_RECORD r;
  r.TYPE = rd.i();
  r.CTG = rd.i();
  r.PROCESS = rd.i();
  r.STATE = rd.i();
  r.REAL = rd.f();
  r.TLAST = rd.f();
  r.TPREV = rd.f();
  r.PACE = rd.f();
  for (float& v : r.RPARAM) v = rd.f();
  for (std::int32_t& v : r.LPARAM) v = rd.l();
  for (std::int32_t& v : r.IPARAM) v = rd.i();
  return r;
}

void write_result(Writer& w) {
  w.i(DSA_SLAVE_READY.load());
  for (int j = 1; j <= REALDAT_SIZE; ++j) w.d(REALDAT[j]);
  for (const auto* a : {&DSA_G, &DSA_V, &DSA_T}) {
    for (int j = 1; j <= 3; ++j) w.d((*a)[j]);
  }
  for (int j = 1; j <= 4; ++j) w.i(RESINT[j]);
  w.l(RESLOG);
  for (int j = 1; j <= INTDAT_SIZE; ++j) w.i(INTDAT[j]);
  for (int j = 1; j <= LOGDAT_SIZE; ++j) w.l(LOGDAT[j]);
  for (int j = 1; j <= BIDDAT_SIZE; ++j) w.e(BIDDAT[j]);
  for (int j = 1; j <= CHARDAT_SIZE; ++j) w.t(CHARDAT[j].view());
  for (int j = 1; j <= CID_SIZE; ++j) w.t(CID[j].view());
}

// Read into a copy first: a damaged text leaves the buffers as they were.
struct ResultCopy {
  int ready = 0;
  std::array<double, REALDAT_SIZE + 1> realdat{};
  std::array<double, 4> g{}, v{}, t{};
  std::array<std::int32_t, 5> resint{};
  std::int32_t reslog = 0;
  std::array<std::int32_t, INTDAT_SIZE + 1> intdat{};
  std::array<std::int32_t, LOGDAT_SIZE + 1> logdat{};
  std::array<EXTNUM, BIDDAT_SIZE + 1> biddat{};
  std::array<FText<40>, CHARDAT_SIZE + 1> chardat{};
  std::array<FText<2>, CID_SIZE + 1> cid{};
};

bool read_result(Reader& rd) {
  static thread_local ResultCopy c;
  // Element 0 of each buffer is no slot: it keeps what it holds.
  c.realdat = REALDAT;
  c.intdat = INTDAT;
  c.logdat = LOGDAT;
  c.biddat = BIDDAT;
  c.chardat = CHARDAT;
  c.cid = CID;
  c.g = DSA_G;
  c.v = DSA_V;
  c.t = DSA_T;
  c.resint = RESINT;
  c.ready = rd.i();
  for (int j = 1; j <= REALDAT_SIZE; ++j) c.realdat[j] = rd.d();
  for (auto* a : {&c.g, &c.v, &c.t}) {
    for (int j = 1; j <= 3; ++j) (*a)[j] = rd.d();
  }
  for (int j = 1; j <= 4; ++j) c.resint[j] = rd.i();
  c.reslog = rd.l();
  for (int j = 1; j <= INTDAT_SIZE; ++j) c.intdat[j] = rd.i();
  for (int j = 1; j <= LOGDAT_SIZE; ++j) c.logdat[j] = rd.l();
  for (int j = 1; j <= BIDDAT_SIZE; ++j) c.biddat[j] = rd.e();
  for (int j = 1; j <= CHARDAT_SIZE; ++j) {
    const std::string s = rd.t();
    if (s.size() > 40) return false;
    c.chardat[j] = s;
  }
  for (int j = 1; j <= CID_SIZE; ++j) {
    const std::string s = rd.t();
    if (s.size() > 2) return false;
    c.cid[j] = s;
  }
  if (!rd.ok()) return false;
  DSA_SLAVE_READY = c.ready;
  REALDAT = c.realdat;
  DSA_G = c.g;
  DSA_V = c.v;
  DSA_T = c.t;
  RESINT = c.resint;
  RESLOG = c.reslog;
  INTDAT = c.intdat;
  LOGDAT = c.logdat;
  BIDDAT = c.biddat;
  CHARDAT = c.chardat;
  CID = c.cid;
  return true;
}

std::string file_name_of(std::string_view kind) {
  return DSA_FILE_HOOKS.name ? DSA_FILE_HOOKS.name(kind) : std::string();
}

}  // namespace

void DSA_MSG_PACK(int kind, std::string& text, int& length, int& status) {
  status = 0;
  length = 0;
  std::string body;
  Writer w(body);
  switch (kind) {
    case MSG_METHOD:
      // The run's task time-out travels with its method: a slave waits for
      // the master's answer no longer than the master waits for its word.
      w.i(DSA_COMMAND.load());
      w.i(DSA_TASK_TIMEOUT.load());
      break;
    case MSG_TASK: write_task(w, TASK_MSG); break;
    case MSG_READY: w.i(DSA_SLAVE_READY.load()); break;
    case MSG_PARTIAL:
    case MSG_FINISHED: write_result(w); break;
    case MSG_END: break;
    case MSG_NAME_REQUEST:
    case MSG_NAME: {
      // The name in its 40 columns, then this process's id: master and slave
      // each check that the other, when it runs on the same computer, is
      // still there.
      FText<40> name = COMPUTER_NAME40;
      body.assign(name.data(), 40);
      body += ' ';
      body += std::to_string(DSA_OWN_PID);
      break;
    }
    case MSG_DYN_FILE: w.t(file_name_of("DYN")); break;
    case MSG_SAV_FILE: {
      w.t(file_name_of("SAV"));
      auto hex = [&w](std::uint64_t v) {
        char b[24];
        std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
        w.t(b);
      };
      hex(DSA_FILE_HOOKS.stamp ? DSA_FILE_HOOKS.stamp("SAV") : 0);
      // What each staged file is: "-" for a file not staged in this run.
      for (const char* k : {"SAV", "DYN"}) {
        const DsaStagedMark m = DSA_FILE_HOOKS.mark ? DSA_FILE_HOOKS.mark(k) : DsaStagedMark{};
        if (!m.known) {
          w.t("-");
          w.t("-");
          w.t("-");
          continue;
        }
        hex(m.digest);
        hex(m.size);
        hex(m.owner);
      }
      break;
    }
    default: status = DSA_PACK_FAILED; break;
  }
  if (body.size() > static_cast<std::size_t>(DSA_MSG_LENGTH)) {
    status = DSA_PACK_FAILED;
    body.resize(DSA_MSG_LENGTH);
  }
  text.assign(DSA_MSG_LENGTH, ' ');
  std::memcpy(text.data(), body.data(), body.size());
  if (status == 0) length = DSA_MSG_LENGTH;
}

void DSA_MSG_UNPACK(int& kind, const std::string& text, int& status) {
  status = 0;
  Reader rd(text);
  switch (kind) {
    case MSG_METHOD: {
      const int code = rd.i();
      if (!rd.ok() || code < 1 || code > 5) {
        status = DSA_PACK_FAILED;
        return;
      }
      DSA_COMMAND = code;
      // A message without the time-out leaves the slave's own.
      const int timeout = rd.i();
      if (rd.ok() && timeout > 0) DSA_TASK_TIMEOUT = timeout;
      kind = MSG_READY;
      TASK_MSG_RESET(DSA_OWN_RANK);
      return;
    }
    case MSG_TASK: {
      const TASK_RECORD r = read_task(rd);
      if (!rd.ok()) {
        status = DSA_PACK_FAILED;
        return;
      }
      TASK_MSG = r;
      return;
    }
    case MSG_READY: {
      const int ready = rd.i();
      if (!rd.ok()) {
        status = DSA_PACK_FAILED;
        return;
      }
      DSA_SLAVE_READY = ready;
      return;
    }
    case MSG_PARTIAL:
    case MSG_FINISHED:
      if (!read_result(rd)) status = DSA_PACK_FAILED;
      return;
    case MSG_NAME_REQUEST:
    case MSG_NAME: {
      long pid = 0;
      if (text.size() > 41) {
        const std::string_view rest = std::string_view(text).substr(41);
        const std::size_t end = rest.find(' ');
        const std::string_view w = rest.substr(0, end);
        if (std::from_chars(w.data(), w.data() + w.size(), pid).ec != std::errc()) pid = 0;
      }
      DSA_OWN_PID_RECEIVED = pid;
      if (kind == MSG_NAME_REQUEST) {
        kind = MSG_NAME;
        return;
      }
      COMPUTER_NAME40 = std::string_view(text).substr(0, std::min<std::size_t>(40, text.size()));
      return;
    }
    case MSG_DYN_FILE:
    case MSG_SAV_FILE: {
      const std::string name = rd.t();
      if (!rd.ok()) {
        status = DSA_PACK_FAILED;
        return;
      }
      // The stamp after the case file's name; a missing or unreadable one
      // is none, and the slave then reads the file as it finds it.
      std::uint64_t stamp = 0;
      if (kind == MSG_SAV_FILE) {
        const std::string hex = rd.t();
        unsigned long long v = 0;
        const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        if (rd.ok() && r.ec == std::errc() && r.ptr == hex.data() + hex.size()) stamp = v;
      }
      const char* k = kind == MSG_DYN_FILE ? "DYN" : "SAV";
      if (DSA_FILE_HOOKS.remember && !DSA_FILE_HOOKS.remember(k, name, stamp)) {
        status = DSA_PACK_FAILED;
        return;
      }
      // The marks of the staged files; a message without them (or with a
      // damaged one) marks nothing, and the file is read as it is found.
      if (kind == MSG_SAV_FILE && DSA_FILE_HOOKS.remember_mark) {
        for (const char* f : {"SAV", "DYN"}) {
          DsaStagedMark m;
          std::uint64_t* fields[] = {&m.digest, &m.size, &m.owner};
          bool whole = true;
          for (std::uint64_t* v : fields) {
            const std::string hex = rd.t();
            unsigned long long x = 0;
            const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), x, 16);
            whole = whole && rd.ok() && r.ec == std::errc() && r.ptr == hex.data() + hex.size();
            *v = x;
          }
          m.known = whole;
          DSA_FILE_HOOKS.remember_mark(f, whole ? m : DsaStagedMark{});
        }
      }
      kind = MSG_READY;
      return;
    }
    case MSG_END: DSA_COMMAND = -1; return;
    default: status = DSA_KIND_UNKNOWN; return;
  }
}

}  // namespace kelvora
