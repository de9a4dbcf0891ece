#pragma once
// The synthetic case the file benchmarks read: a meshed grid written once
// as an ASCII network file in the temporary directory, the same case as a
// binary case file, and one timed read of either.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files/ntw/ntw.h"
#include "files/sav/sav.h"
#include "platform/rt/rt.h"

namespace kelvora::bench {

inline constexpr int kGridUnit = 41;

// A meshed grid of buses, a load on every bus, a generator on every tenth
// bus, lines between grid neighbours.
inline std::filesystem::path grid_ntw(int n) {
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_savbench_" + std::to_string(n) + ".ntw");
  if (std::filesystem::exists(path)) return path;
  // Written beside its place and renamed when whole, so that a run cut short
  // leaves no partial case for the next one to read.
  auto work = path;
  work += ".part";
  std::ofstream out(work);
  const int side = 250;
  char line[256];
  out << " 1\n 00/00/00        100.0\nSynthetic grid\n";
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line,
                  "%6d   ,'BUS%-9d', 230.0000, %2d, 1,     0.000,     0.000,  1,   1,   1.00000,     0.0000,   "
                  "1.10000,   0.90000,  1,     0\n",
                  i, i, i == 1 ? 3 : (i % 10 == 0 ? 2 : 0));
    out << line;
  }
  out << " 0  / END OF BUS DATA, BEGIN LOAD DATA\n";
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line,
                  "%6d   ,'1 ', 1,  1,   1,     10.000,      3.000,     0.000,       0.000,       0.000,     0.000,  1\n",
                  i);
    out << line;
  }
  out << " 0  / END OF LOAD DATA, BEGIN GENERATOR DATA\n";
  for (int i = 1; i <= n; ++i) {
    if (i != 1 && i % 10 != 0) continue;
    std::snprintf(line, sizeof line,
                  "%6d   ,'1 ',   100.000,      0.000,    500.000,   -500.000,  1.00000, %6d   ,    100.000,  "
                  "0.00000,  0.00000,  1.00000,  1, 100.0,     900.000,       0.000,   10\n",
                  i, i);
    out << line;
  }
  out << " 0  / END OF GENERATOR DATA, BEGIN SHUNT DATA\n 0 / END OF SWITCHED SHUNT DATA, BEGIN TRANSMISSION LINE DATA\n";
  for (int i = 1; i <= n; ++i) {
    const int right = i % side != 0 ? i + 1 : 0;
    const int down = i + side <= n ? i + side : 0;
    for (int j : {right, down}) {
      if (j == 0) continue;
      std::snprintf(line, sizeof line,
                    "%6d   ,%6d   ,'1 ',  0.00100,  0.01000,     2.000,   100.0,   100.0,   100.0, 0,  0.00000,  "
                    "0.00000, 0,  0.00000,  0.00000, 1, 1,     0.00,  1,  1,   1,0\n",
                    i, j);
      out << line;
    }
  }
  out << " 0  / END OF TRANSMISSION LINE DATA, BEGIN TRANSFORMER DATA\n";
  out << " 0  / END OF TRANSFORMER DATA, BEGIN SERIES CAPACITOR DATA\n 0  / END OF SERIES CAPACITOR DATA, BEGIN "
         "DCLINK DATA\n";
  out << " 0  / END OF DCLINK DATA, BEGIN AREA DATA\n 0  / END OF AREA DATA, BEGIN AREA INTERCHANGE DATA\n";
  out << "    1,'No Name '\n 0 / END OF ZONE DATA, BEGIN OWNER DATA\n 0 / END OF OWNER DATA, BEGIN OF SUBSTATION "
         "DATA\n  0  / END OF SUBSTATION DATA\n";
  out.close();
  if (!out) return {};
  std::filesystem::rename(work, path);
  return path;
}

// The same case as a binary case file, written from the case the text file
// gives.
inline std::filesystem::path grid_sav(int n, const std::filesystem::path& ntw) {
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_savbench_" + std::to_string(n) + ".sav");
  kelvora::INPUT_FILE_SET(ntw.string());
  int status = 0;
  kelvora::FILE_OPEN_NTW(status);
  if (status == 0) kelvora::SAV_WRITE_FILE(path, status);
  return status == 0 ? path : std::filesystem::path();
}

// The text read alone: the reader fills the tables, nothing is built.
inline bool ntw_read(const std::filesystem::path& ntw) {
  if (kelvora::rt::UNIT_OPEN(kGridUnit, ntw, kelvora::rt::OpenMode::READ) != kelvora::rt::IOSTAT_OK) return false;
  int status = 0;
  kelvora::NTW_READ(kGridUnit, status);
  kelvora::rt::UNIT_CLOSE(kGridUnit);
  return status == 0;
}

// The binary read: the tables filled and re-derived, nothing built.
inline bool sav_read(const std::filesystem::path& sav) {
  int status = 0;
  kelvora::SAV_READ_FILE(sav, status);
  if (status == 0) kelvora::CASE_AFTER_BINARY_LOAD();
  return status == 0;
}

// Seconds taken by one read; negative when the read failed.
inline double seconds_of(bool (*read)(const std::filesystem::path&), const std::filesystem::path& p) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!read(p)) return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace kelvora::bench
