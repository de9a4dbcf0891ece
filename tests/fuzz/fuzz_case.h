#pragma once
// The shared frame of the fuzz targets: a small case loaded once, each input
// written to a scratch file and opened through the program's own open entry,
// then the invariant checked. A refused input must leave the case image and
// the remembered network file exactly as they were; an accepted one must
// leave a case whose own image passes the structure check (indices inside
// their tables, chains that end). A violation aborts, so libFuzzer keeps the
// input.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "services/prm_file.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"

namespace kelvora::fuzz {

inline const std::filesystem::path& scratch_dir() {
  // Never destroyed: the exit handler below still needs it.
  static const std::filesystem::path& dir = *new std::filesystem::path([] {
    auto d = std::filesystem::temp_directory_path() / ("kelvora_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    // The folder goes with the process (libFuzzer ends through exit()).
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_dir(), ec);
    });
    return d;
  }());
  return dir;
}

[[noreturn]] inline void violated(const char* what) {
  std::fprintf(stderr, "fuzz invariant violated: %s\n", what);
  std::abort();
}

// The case every input is read over, and what must survive a refusal.
struct Baseline {
  std::vector<unsigned char> image;
  std::string network_file;
  bool dirty = false;
};

inline Baseline& baseline() {
  static Baseline b;
  return b;
}

inline std::vector<unsigned char> case_image() { return SAV_WRITE_BYTES(); }

inline std::string remembered_network() { return FILE_KIND_NAME("PFD").trimmed(); }

// Loads the small case once. Messages go to standard output (a slave's
// lines), which the fuzz script closes.
inline void load_case_once() {
  static bool done = false;
  if (done) return;
  done = true;
  MSG_SET_PROCESS_MASTER(false);
  PRM_SET_DEFAULTS();
  bool network_read = false;
  if (CASE_FILE_OPEN_NAMED(KELVORA_FUZZ_CASE, network_read, true) != 0 || !network_read) {
    violated("the starting case does not load");
  }
  baseline().image = case_image();
  baseline().network_file = remembered_network();
}

// Puts the starting case back after an input was accepted.
inline void restore_case() {
  Baseline& b = baseline();
  if (!b.dirty) return;
  int s = 0;
  SAV_READ_BYTES(b.image, s);
  if (s != 0) violated("the starting case does not read back");
  CASE_AFTER_BINARY_LOAD();
  NETWORK_BUILD_AFTER_READ(s);
  FILE_KIND_REMEMBER("PFD", b.network_file);
  FILE_KIND_MARK_LOADED("PFD");
  b.dirty = false;
  if (case_image() != b.image) violated("the starting case does not come back whole");
}

inline std::filesystem::path write_input(const std::uint8_t* data, std::size_t size, const std::string& ext) {
  const std::filesystem::path file = scratch_dir() / ("input." + ext);
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return file;
}

// The check after a read that returned `status`.
inline void check_after(int status) {
  Baseline& b = baseline();
  if (MSG_IS_ERROR(status)) {
    if (case_image() != b.image) violated("a refused input changed the case");
    if (remembered_network() != b.network_file) violated("a refused input changed the remembered file");
    return;
  }
  b.dirty = true;
  const std::vector<unsigned char> now = case_image();
  int s = 0;
  SAV_CHECK(SavIn(now), s);
  if (s != 0) violated("an accepted input left an inconsistent case");
}

// Opens the input as a file of the given extension through the open entry.
inline void open_as(const std::uint8_t* data, std::size_t size, const std::string& ext) {
  load_case_once();
  restore_case();
  const std::filesystem::path file = write_input(data, size, ext);
  bool network_read = false;
  const int status = CASE_FILE_OPEN_NAMED(file.string(), network_read, true);
  check_after(status);
}

// Loads a dynamic data file with one classical machine at bus 2 once, for
// the readers that need dynamic data over the case (events, plot definitions).
inline void load_dynamics_once() {
  static bool done = false;
  if (done) return;
  done = true;
  // A file without its criteria line is refused whole.
  const std::string dyn =
      "SM01\n     2 0 1 'ONE' /\n  0.25 0.003 250.0 0.05 4.1 0.0 /\n -999 /\n -999 /\n"
      " T 0.8 0.08 13.8 T 1.2 0.2 138.0 T 0.6 13.8 T 1.3 13.8 T 0.1 13.8 T T 0.35 F 80.0 140.0 0 0 0\n -999 /\n";
  const std::filesystem::path file = write_input(reinterpret_cast<const std::uint8_t*>(dyn.data()), dyn.size(), "dyn");
  bool network_read = false;
  CASE_FILE_OPEN_NAMED(file.string(), network_read, true);
  if (!FILE_KIND_LOADED("DYN")) violated("the dynamic data do not load");
}

}  // namespace kelvora::fuzz
