// The shunt side file "Shunt.dat" of an Anarede case: one switched shunt
// device per line, which takes over the part of its bus's fixed shunt that
// its blocks can produce.

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/status.h"
#include "files/anarede/anarede_internal.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"

namespace kelvora::anaimpl {

namespace {

// Turns the lines of Shunt.dat into switched shunt devices, in steps a caller runs one after the
// other. SHUNT_DAT_PARSE leaves the network alone and gathers lines, messages and a status in a
// ShuntFile; SHUNT_DAT_REPORT prints the messages; SHUNT_DAT_COMMIT builds the devices through the
// shared record SHUNT_TEMP. The commit needs the buses in place, because it looks them up, reads
// their voltages and takes reactive power out of their fixed shunt.
constexpr int kNotFoundInquiry = 7002;
constexpr int kCannotOpen = 7003;

}  // namespace

ShuntFile SHUNT_DAT_PARSE(const std::filesystem::path& path) {
  ShuntFile f;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (ec) {
    f.messages.emplace_back("Warning(Anarede): Shunt data not found");
    f.status = kNotFoundInquiry;
    return f;
  }
  // A missing file leaves found false and adds no message here; the commit prints the warning.
  if (!exists) return f;
  f.found = true;
  // Read whole, and only from a regular file: a named pipe in its place
  // would hold the read for ever.
  std::string bytes;
  // The reason for a failure is told apart by its exact text, so the strings compared below must
  // match the wording of SAFE_READ_WHOLE.
  std::string why;
  const bool read = rt::SAFE_READ_WHOLE(path, bytes, why, rt::READ_BYTES_MAX);
  // A folder in its place is a file whose lines cannot be read.
  if (!read && why == "a folder, not a regular file") {
    f.messages.emplace_back("Error(Anarede): Error reading Shunt.dat. Check format.");
    f.status = status::READ_ERROR;
    return f;
  }
  if (!read) {
    f.messages.emplace_back("Warning(Anarede): Cannot open Shunt.dat file");
    if (why == "not a regular file") f.messages.emplace_back("Error(File): " + path.string() + ": " + why);
    f.status = kCannotOpen;
    return f;
  }
  std::istringstream in(bytes);
  std::string text;
  int number = 0;
  while (rt::STREAM_READ_LINE(in, text)) {
    ++number;
    text = text.substr(0, std::min<std::size_t>(text.size(), 100));
    std::int32_t first = 0;
    const rt::Target head[] = {rt::Target::of(first)};
    // The first number is read alone so that an end mark, a blank line or -999, stops the loop
    // before the full read of 22 values.
    const int ios = rt::LIST_READ(text, head);
    if (ios == rt::IOSTAT_END) break;  // a blank line ends the data
    if (ios != rt::IOSTAT_OK) {
      f.messages.emplace_back("Error(Anarede): Error reading Shunt.dat. Check format.");
      f.status = status::READ_ERROR;
      return f;
    }
    if (first == -999) break;
    ShuntLine s;
    s.line = number;
    std::vector<rt::Target> t = {rt::Target::of(s.bus),  rt::Target::of(s.mode), rt::Target::of(s.vmax),
                                 rt::Target::of(s.vmin), rt::Target::of(s.ctrl), rt::Target::of(s.q0)};
    for (int k = 0; k < 8; ++k) {
      t.push_back(rt::Target::of(s.nb[k]));
      t.push_back(rt::Target::of(s.b[k]));
    }
    // Values missing at the end of the line keep their defaults.
    const int r = rt::LIST_READ_FINITE(text, t);
    if (r != rt::IOSTAT_OK && r != rt::IOSTAT_END) {
      f.messages.emplace_back("Warning(Anarde): Error reading shunt data");
      f.status = status::READ_ERROR;
      return f;
    }
    f.lines.push_back(s);
  }
  // A line that cannot be read.
  if (in.bad()) {
    f.messages.emplace_back("Error(Anarede): Error reading Shunt.dat. Check format.");
    f.status = status::READ_ERROR;
  }
  return f;
}

void SHUNT_DAT_REPORT(const ShuntFile& f) {
  for (const std::string& m : f.messages) MSG_LINE(m);
}

void SHUNT_DAT_COMMIT(const ShuntFile& f, int& status) {
  status = 0;
  if (!f.found) {
    MSG_LINE("Warning(Anarede): No Shunt.dat file found.");
    return;
  }
  const double base = SYSTEM_MVA_BASE;
  for (const ShuntLine& s : f.lines) {
    if (!BUS_NUMBER_IS_VALID(s.bus)) {
      MSG_FORMAT_LINE("('Warning(Shunt): Invalid Bus Number: ',I5)", {s.bus});
      continue;
    }
    const EXTNUM num = EXTNUM_FROM_INT(s.bus);
    const int i = BUS_FIND_INDEX(num);
    if (i == 0) {
      MSG_FORMAT_LINE("('Warning(Shunt): Bus ',I5,' does not exist')", {s.bus});
      continue;
    }
    if (s.nb[0] == 0 || s.b[0] == 0.0) continue;
    // Positive and negative blocks are summed apart: 2 x 30 and 1 x -40 give bmax 60 and bmin -40.
    double bmax = 0.0, bmin = 0.0;
    for (int k = 0; k < 8; ++k) {
      if (s.b[k] >= 0.0) {
        bmax += s.nb[k] * s.b[k];
      } else {
        bmin += s.nb[k] * s.b[k];
      }
    }
    // The first device at a bus wins; a later line is dropped before it can change the bus's fixed
    // shunt.
    if (SHT_GET(i) != 0) {
      MSG_FORMAT_LINE("('Warning(Shunt): More than one shunt at bus ',I5,', latest was discarded')", {s.bus});
      continue;
    }
    SHUNT_REC& w = SHUNT_TEMP;
    SHUNT_RECORD_DEFAULT(w);
    w.SHTBUS = num;
    w.CTRLBUS = s.ctrl != 0 ? EXTNUM_FROM_INT(s.ctrl) : EXTNUM{};
    w.MODE = s.mode;
    w.MODEINIT = s.mode;
    w.VMAX = s.vmax;
    w.VMIN = s.vmin;
    w.STATUS = L_TRUE;
    w.SHTID = "1 ";
    for (int k = 0; k < 8; ++k) {
      w.NB[static_cast<std::size_t>(k)] = s.nb[k];
      w.B[static_cast<std::size_t>(k)] = s.b[k];
    }
    w.BO = 0.0;
    BusRecord& b = BUS[i];
    if (b.BC != 0.0) {
      // The device takes what lies within bmin..bmax and the bus keeps the rest. With base 100, BC
      // 1.2 and bmax 100, fixed is 120 and excess 20, so BO becomes 100 and BC 0.2; with BC 0.8
      // the device takes all 80 and BC becomes 0. The 1e-7 margin keeps rounding from counting as
      // excess.
      const double fixed = b.BC * base;
      double excess = 0.0;
      if (fixed > bmax + 1e-7) {
        excess = fixed - bmax;
      } else if (fixed < bmin - 1e-7) {
        excess = fixed - bmin;
      }
      if (excess != 0.0) {
        MSG_FORMAT_LINE("('Warning(Shunt): ',F9.3,'MVAR in addition to shunt capacity for bus ',I5)",
                        {excess, s.bus});
      }
      w.BO = fixed - excess;
      b.BC = excess / base;
      b.BS = IS_TRUE(b.SS) ? b.BC : 0.0;
    }
    // When the controlled bus exists, its voltage replaces the limits of the file: UM 1.02 gives
    // the band 1.01 to 1.03.
    const int c = s.ctrl != 0 ? BUS_FIND_INDEX(w.CTRLBUS) : 0;
    if (c != 0) {
      w.VMAX = BUS[c].UM + 0.01;
      w.VMIN = BUS[c].UM - 0.01;
    }
    SHUNT_TEMP_TO_PU();
    w.BMAX = bmax / base;
    w.BMIN = bmin / base;
    w.BOINIT = w.BO;
    SHUNT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return;
    // A status that is not severe is cleared, so one device's warning neither stops the loop nor
    // reaches the caller.
    status = 0;
  }
}

}  // namespace kelvora::anaimpl
