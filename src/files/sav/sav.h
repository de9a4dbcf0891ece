#pragma once
// The binary case file (.sav): the whole case in internal form, as a raw
// little-endian byte stream (int32, IEEE doubles, blank-padded texts, logical
// words as held, extended numbers as two int32), block after block in a
// fixed order. The same image is what a master hands to its slave processes.
//
// A file is read whole into memory, its structure is checked from end to
// end, and only then does it replace the case: a damaged or cut file leaves
// the case in memory as it was (status 7000).

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

// ------------------------------------------------------------ byte streams

// The bytes of a case being written.
class SavOut {
 public:
  void i32(std::int32_t v) { put(&v, 4); }
  void f64(double v) {
    if (reals_ != nullptr) reals_->push_back(bytes_.size());
    put(&v, 8);
  }
  void ext(const EXTNUM& n) {
    i32(n.main);
    i32(n.sub);
  }
  template <std::size_t N>
  void text(const FText<N>& t) {
    raw(t.data(), N);
  }
  // From now on the first byte of every real written is added to `at`:
  // where the reals of a whole image lie, against which the check's layouts
  // can be held.
  void note_reals(std::vector<std::size_t>* at) { reals_ = at; }
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void reserve(std::size_t n) { bytes_.reserve(n); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  void put(const void* p, std::size_t n) {
    unsigned char b[8];
    std::memcpy(b, p, n);
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < n / 2; ++i) std::swap(b[i], b[n - 1 - i]);
    }
    bytes_.insert(bytes_.end(), b, b + n);
  }
  std::vector<unsigned char> bytes_;
  std::vector<std::size_t>* reals_ = nullptr;
};

// The bytes of a case being read. Every getter returns false, and takes
// nothing, when fewer bytes are left than it needs.
class SavIn {
 public:
  SavIn(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  explicit SavIn(const std::vector<unsigned char>& v) : data_(v.data()), size_(v.size()) {}

  bool i32(std::int32_t& v) { return get(&v, 4); }
  bool f64(double& v) { return get(&v, 8); }
  bool ext(EXTNUM& n) { return i32(n.main) && i32(n.sub); }
  template <std::size_t N>
  bool text(FText<N>& t) {
    return raw(t.data(), N);
  }
  bool raw(void* p, std::size_t n) {
    if (short_of(n)) return false;
    std::memcpy(p, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool skip(std::size_t n) {
    if (short_of(n)) return false;
    pos_ += n;
    return true;
  }
  // An int32 at offset `at` from the present position, without moving.
  bool peek_i32(std::size_t at, std::int32_t& v) const {
    if (short_of(at + 4)) return false;
    std::memcpy(&v, data_ + pos_ + at, 4);
    if constexpr (std::endian::native == std::endian::big) v = byteswap32(v);
    return true;
  }
  std::size_t remaining() const { return size_ - pos_; }
  // True when the real at offset `at` from the present position is a
  // finite number (false too when the bytes end before it).
  bool finite_at(std::size_t at) const {
    if (short_of(at + 8)) return false;
    unsigned char b[8];
    std::memcpy(b, data_ + pos_ + at, 8);
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < 4; ++i) std::swap(b[i], b[7 - i]);
    }
    double v;
    std::memcpy(&v, b, 8);
    return std::isfinite(v);
  }
  // The next n bytes, taken whole (nullptr, nothing taken, when fewer remain).
  const unsigned char* take(std::size_t n) {
    if (short_of(n)) return nullptr;
    const unsigned char* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  std::size_t position() const { return pos_; }
  // Room for n records of `size` bytes each (n not negative).
  bool holds(std::int64_t n, std::size_t size) const {
    if (n < 0) return false;
    if (static_cast<std::uint64_t>(n) * size <= remaining()) return true;
    ended_ = true;
    return false;
  }
  // True once a getter has asked for more bytes than were left: the bytes
  // end early, rather than holding a value out of range.
  bool ended() const { return ended_; }

 private:
  static std::int32_t byteswap32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
    return static_cast<std::int32_t>(u);
  }
  bool short_of(std::size_t n) const {
    if (remaining() >= n) return false;
    ended_ = true;
    return true;
  }
  bool get(void* p, std::size_t n) {
    if (short_of(n)) return false;
    unsigned char b[8];
    std::memcpy(b, data_ + pos_, n);
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < n / 2; ++i) std::swap(b[i], b[n - 1 - i]);
    }
    std::memcpy(p, b, n);
    pos_ += n;
    return true;
  }
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  mutable bool ended_ = false;
};

// The items of one record whose bytes SavIn::take has already secured: read
// in order without a bounds check per item.
class SavRecord {
 public:
  explicit SavRecord(const unsigned char* p) : p_(p) {}
  void i32(std::int32_t& v) { get(&v, 4); }
  void f64(double& v) { get(&v, 8); }
  void ext(EXTNUM& n) {
    i32(n.main);
    i32(n.sub);
  }
  template <std::size_t N>
  void text(FText<N>& t) {
    std::memcpy(t.data(), p_, N);
    p_ += N;
  }

 private:
  void get(void* v, std::size_t n) {
    unsigned char b[8];
    std::memcpy(b, p_, n);
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < n / 2; ++i) std::swap(b[i], b[n - 1 - i]);
    }
    std::memcpy(v, b, n);
    p_ += n;
  }
  const unsigned char* p_;
};

// ------------------------------------------------------------ sizes
// Bytes of the frame blocks and of one record of each table block.
inline constexpr std::size_t SAV_HEADER_BYTES = 352;
inline constexpr std::size_t SAV_CASE_PARAMETERS_BYTES = 176;
inline constexpr std::size_t SAV_PF_OUTCOME_BYTES = 40;
inline constexpr std::size_t SAV_SETTINGS_BYTES = 288;
inline constexpr std::size_t SAV_BUS_BYTES = 136;
inline constexpr std::size_t SAV_GENUNIT_BYTES = 202;
inline constexpr std::size_t SAV_SHUNT_BYTES = 154;
inline constexpr std::size_t SAV_LOAD_BYTES = 24;
inline constexpr std::size_t SAV_LOADUNIT_BYTES = 74;
inline constexpr std::size_t SAV_BRANCH_BYTES = 250;
inline constexpr std::size_t SAV_DCPOLE_BYTES = 459;
inline constexpr std::size_t SAV_AREA_BYTES = 64;
inline constexpr std::size_t SAV_ZONE_BYTES = 12;
inline constexpr std::size_t SAV_MONITREG_BYTES = 32;
inline constexpr std::size_t SAV_SUBSTATION_BYTES = 16;
inline constexpr std::size_t SAV_GEN_STATE_BYTES = 8;
inline constexpr std::size_t SAV_GROWTH_BYTES = 36;
inline constexpr std::size_t SAV_UDV_BYTES = 30;
inline constexpr std::size_t SAV_UDVCP_BYTES = 30;
inline constexpr std::size_t SAV_UDT_BYTES = 28;
inline constexpr std::size_t SAV_UDTCOL_BYTES = 80;
inline constexpr std::size_t SAV_PFEVT_BYTES = 48;
inline constexpr std::size_t SAV_TDSEVT_BYTES = 78;

// Spare records a stored capacity may hold beyond its count. A larger gap
// cannot come from the program's own growth and would make a damaged file
// allocate without bound.
inline constexpr std::int32_t SAV_SPARE_MAX = 100000;
// Largest remote-control chain table a file may ask for.
inline constexpr std::int32_t SAV_REMOTE_MAX = 2000000;

// ------------------------------------------------------------ frame
// What a read takes from a file: the whole case, or its network alone. The
// network is the header's title, date and MVA base and the element, area,
// zone, generation-state and substation blocks; the rest is the study set-up
// the case was saved with (the run parameters and outcome of the header, the
// power-flow option sets, monitored regions, contingencies, dynamic
// contingencies, load growth, transfer groups, user variables and tables),
// which a network read walks over and leaves in memory as it was.
enum class SavTake { WHOLE_CASE, NETWORK };

// Writes the whole case. Never fails: the bytes go to memory.
void SAV_WRITE(SavOut& out, int& status);
// Reads a whole case (or its network) from bytes whose structure SAV_CHECK
// has accepted. Statuses: 0, 7000 (the bytes end early or hold a value no
// table can take), 9000, 9001 (allocation).
void SAV_READ(SavIn& in, int& status, SavTake take = SavTake::WHOLE_CASE);
// Walks every block of the bytes without touching the case: 0 when the
// whole file is well formed (every count within its capacity and the bytes,
// every stored index within its table, every real a finite number), 7000
// otherwise.
void SAV_CHECK(SavIn in, int& status);
// Where a check failed: the block, the byte its data starts at, whether the
// bytes ended early, and the byte the check stopped at (the length of the
// bytes when they ended early).
// A real that is not a finite number (NaN, infinite) is a fault as well:
// `not_finite` is then set, `at` is its first byte and `record` the record
// of the block that holds it (0 for the words before the records).
struct SavFault {
  const char* block = "";
  std::size_t block_at = 0;
  std::size_t at = 0;
  bool ended = false;
  bool not_finite = false;
  std::int64_t record = 0;
};
void SAV_CHECK(SavIn in, int& status, SavFault& fault);
// Writes the error lines of a refused file (`source` names it).
void SAV_REPORT_FAULT(std::string_view source, const SavFault& fault);
// Where a fault lies, in words: "in record 3 of the branch block".
std::string SAV_FAULT_RECORD(const SavFault& fault);
// True when every real of the network's blocks of the case (header, buses,
// units, shunts, loads, branches, DC poles, areas) is a finite number, as a
// network file needs: each writer would give any other value as a text its
// reader refuses (NaN, or the asterisks of a field it does not fit).
// Otherwise false, and fault says where the first is.
bool SAV_NETWORK_FINITE(SavFault& fault);
// The error lines of a save refused for a value that is not finite.
void SAV_REPORT_NOT_SAVED(std::string_view file, const SavFault& fault);

void SAV_READ_HEADER(SavIn& in, int& status);
void SAV_WRITE_PF_SETTINGS(SavOut& out, int& status);
void SAV_READ_PF_SETTINGS(SavIn& in, int& status);

// Rebuilds what the file does not carry: the bus-number index, the unit
// chains and totals, the shunt index, the load-unit chains and totals, the
// group numbers of the buses and the monitored flags.
void CASE_AFTER_BINARY_LOAD();

// ------------------------------------------------------------ blocks
void SAV_WRITE_BUSES(SavOut& out, int& status);
void SAV_READ_BUSES(SavIn& in, int& status);
void SAV_WRITE_GENUNITS(SavOut& out, int& status);
void SAV_READ_GENUNITS(SavIn& in, int& status);
void SAV_WRITE_SHUNTS(SavOut& out, int& status);
void SAV_READ_SHUNTS(SavIn& in, int& status);
void SAV_WRITE_LOADS(SavOut& out, int& status);
void SAV_WRITE_LOADUNITS(SavOut& out, int& status);
void SAV_READ_LOADS(SavIn& in, int& status);
void SAV_READ_LOADUNITS(SavIn& in, int& status);
void SAV_WRITE_BRANCHES(SavOut& out, int& status);
void SAV_READ_BRANCHES(SavIn& in, int& status);
void SAV_WRITE_DCPOLES(SavOut& out, int& status);
void SAV_READ_DCPOLES(SavIn& in, int& status);
void SAV_WRITE_AREAS_ZONES(SavOut& out, int& status);
void SAV_READ_AREAS_ZONES(SavIn& in, int& status);
void SAV_WRITE_MONITREG(SavOut& out, int& status);
void SAV_READ_MONITREG(SavIn& in, int& status);
void SAV_WRITE_PFCTG(SavOut& out, int& status);
void SAV_READ_PFCTG(SavIn& in, int& status);
void SAV_WRITE_TDSCTG(SavOut& out, int& status);
void SAV_READ_TDSCTG(SavIn& in, int& status);
void SAV_WRITE_GEN_STATES(SavOut& out, int& status);
void SAV_READ_GEN_STATES(SavIn& in, int& status);
void SAV_WRITE_CPF_GROWTH(SavOut& out, int& status);
void SAV_READ_CPF_GROWTH(SavIn& in, int& status);
void SAV_WRITE_GROUPS(SavOut& out, int& status);
void SAV_READ_GROUPS(SavIn& in, int& status);
void SAV_WRITE_UDV(SavOut& out, int& status);
void SAV_READ_UDV(SavIn& in, int& status);
void SAV_WRITE_UDT(SavOut& out, int& status);
void SAV_READ_UDT(SavIn& in, int& status);
void SAV_WRITE_SUBSTATIONS(SavOut& out, int& status);
void SAV_READ_SUBSTATIONS(SavIn& in, int& status);

// ------------------------------------------------------------ files
// The case as bytes, and a case from bytes (checked whole before anything
// is replaced; statuses as SAV_READ).
std::vector<unsigned char> SAV_WRITE_BYTES();
void SAV_READ_BYTES(const std::vector<unsigned char>& bytes, int& status);
// Writes the case to the file, through a sibling file put in its place once
// complete. Statuses: 0, 7100 (the file is write protected, or cannot be
// created or written whole; the file named is then as it was), 6203 (the
// case holds a real that is not a finite number, which the reader would
// refuse: nothing is written).
void SAV_WRITE_FILE(const std::filesystem::path& file, int& status);
// Reads the case from the file. Statuses: 0, 7100 (cannot be opened), 7000,
// 9000, 9001. Only the read; the caller rebuilds (CASE_AFTER_BINARY_LOAD and
// the network build).
void SAV_READ_FILE(const std::filesystem::path& file, int& status, SavTake take = SavTake::WHOLE_CASE);
// A stamp of a case image: equal images give equal stamps, and any change
// of a byte or of the length changes it but by a chance of one in 2^64 (a
// check of identity, not a protection against a forged file). Never 0.
std::uint64_t SAV_IMAGE_STAMP(const unsigned char* bytes, std::size_t size);
// The stamp of the file's bytes; false (stamp 0) when it cannot be read.
bool SAV_FILE_STAMP(const std::filesystem::path& file, std::uint64_t& stamp);
// The opener of a .sav named by INPUT_FILE_NAME: read, re-derive, build the
// network, compute the flows and keep the operating point in slot 1. A file
// read whole becomes the remembered network file, even when its build then
// fails; a file that fails to read changes nothing (status 7000, 9000 or
// 9001). On 7100 it writes "Error(File): Unable to open binary file: " and
// the name. Statuses otherwise those of the network build.
void SAV_OPEN_CASE(int& status);
// While one lives, SAV_OPEN_CASE takes the network alone from its file: a
// case read only to be compared with the case in memory, which gets its
// network back afterwards and keeps its study set-up meanwhile.
class SavNetworkOnlyOpen {
 public:
  SavNetworkOnlyOpen();
  ~SavNetworkOnlyOpen();
  SavNetworkOnlyOpen(const SavNetworkOnlyOpen&) = delete;
  SavNetworkOnlyOpen& operator=(const SavNetworkOnlyOpen&) = delete;

 private:
  SavTake kept_;
};

}  // namespace kelvora
