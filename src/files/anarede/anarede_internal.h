#pragma once
// Shared state of the Anarede reader's parts (records, units, DC links,
// side files). Not for use outside files/anarede/.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/anarede/anarede_layout.h"

namespace kelvora::anaimpl {

// Last entry of a table matching a predicate, 0 when none (the DC-link
// conversion keeps the last of records with the same number).
template <class T, class Match>
int last_entry(const T& table, Match&& m) {
  int found = 0;
  for (int e = 1; e <= table.count(); ++e) {
    if (m(table[e])) found = e;
  }
  return found;
}

// Results of a record decode.
inline constexpr int REC_TAKEN = 0;
inline constexpr int REC_END = 1;
inline constexpr int REC_COMMENT = 2;
inline constexpr int REC_BAD = 3;

// The record kinds with a parser.
enum class Kind {
  DBAR, DGBT, DGLT, DGER, DLIN, DSHL, DCSC, DCAR, DINJ, DMOT, DCER, DOPC, DCTE, DARE,
  DELO, DCBA, DCLI, DCNV, DCCV
};

// Columns 1-82 of a line: what a record parser sees.
std::string_view record_columns(std::string_view line);

// Decodes one record of a kind (comment, end record, or its fields).
int DECODE(Kind k, std::string_view text, ana::Record& r);
// Stores a decoded record; 0 or a severe status.
int APPLY(Kind k, const ana::Record& r, bool voltage_at_definition = true);

// The unit data of the side file, read before the tables change.
struct UnitFile {
  int status = 0;  // 0, -1 (no end line), 7002, 7003 or the code of a bad line
  std::vector<std::string> lines;  // the texts the records refer to
  std::vector<ana::Record> groups;
};
UnitFile BNT1_PARSE(const std::filesystem::path& path);
// Fills ANA_GER from the parsed side file at the case MVA base in force and
// sets the unit-data-available flag.
void BNT1_COMMIT(const UnitFile& f);
extern bool UNIT_DATA_AVAILABLE;

// Expands the staged generating unit of the bus being read into units.
void ANA_GEN_EXPAND_UNITS(bool no_reactive_limits, int& status);
void ANA_GEN_COMPLETE(int& status);
void ANA_DGER_APPLY();
// After a state-estimator case was converted: the running units of every
// generator bus against the unit counts and limits of its side-file entry.
void SAGE_UNIT_COUNT_CHECK();

// The shunt side file, read before the tables change. Its messages are
// held with it: a state-estimator case uses the file only once converted,
// and says nothing of a file it does not use.
struct ShuntLine {
  int line = 0;
  int bus = 0, mode = 0, ctrl = 0;
  double vmax = 0.0, vmin = 0.0, q0 = 0.0;
  int nb[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};
struct ShuntFile {
  int status = 0;  // 0, 7000, 7002, 7003
  bool found = false;
  std::vector<ShuntLine> lines;
  std::vector<std::string> messages;  // in the order the parse met them
};
ShuntFile SHUNT_DAT_PARSE(const std::filesystem::path& path);
// Writes the messages of the parse.
void SHUNT_DAT_REPORT(const ShuntFile& f);
void SHUNT_DAT_COMMIT(const ShuntFile& f, int& status);

// The DC-link conversion of the DC work tables into poles.
void ANA_DC_CONVERT();

}  // namespace kelvora::anaimpl
