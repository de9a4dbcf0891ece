#pragma once
// Anarede case files (.pwf, .sge): reader, writer, the record parsers that
// the script's inline card blocks share, and the work tables that collect
// what has no direct home in the network tables (DC sections, generator
// limits, bus groups, unit groups of the side file "Bnt1.dat").
//
// The caller opens and closes the unit; the network build after a read is
// the opener's.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

// ------------------------------------------------------------ work tables

struct AnaDelo {
  std::int32_t NUM = 0;  // link number
  double R1 = 0.0;       // divisor of the link's loading limit
  double R2 = 0.0;
};
struct AnaDcba {
  std::int32_t NUM = 0;   // DC bus number
  std::int32_t KIND = 0;  // kind code (column 8)
  char POL = ' ';         // '+' positive pole, '-' negative, anything else neither
  double V = 0.0;         // DC voltage, kV
  double RG = 0.0;        // ground resistance, ohm
  std::int32_t LINK = 0;  // DELO link number
};
struct AnaDcli {
  std::int32_t FROM = 0, TO = 0;  // DC bus numbers
  double R = 0.0;                 // resistance, ohm
  double CAP = 1.0e10;            // capacity
};
struct AnaDcnv {
  std::int32_t NUM = 0, AC = 0, DC = 0, NEUTRAL = 0;
  char OP = ' ';  // 'R'/'r' rectifier, 'I'/'i' inverter
  std::int32_t BRIDGES = 0;
  double RATING = 0.0, XC = 0.0, VBASE = 0.0, PBASE = 0.0, R5 = 0.0, R6 = 0.0, CAP = 0.0, FREQ = 0.0;
};
struct AnaDccv {
  std::int32_t NUM = 0;
  char END = ' ';   // 'F'/'f': set point at the rectifier end
  char CTRL = ' ';  // 'P'/'p' power, 'C'/'c' current
  double SET = 0.0, R2 = 0.0, ANGLE = 0.0, ANGMIN = 0.0, ANGMAX = 0.0, TAPMIN = 0.0, TAPMAX = 0.0, VMIN = 0.0;
};
struct AnaGer {  // one DGER record
  std::int32_t NUM = 0;
  double PMIN = 0.0, PMAX = 0.0, PERCENT = 0.0, PARTIC = 0.0, MVABASE = 0.0;
  bool PARTIC_GIVEN = false;  // the participation field is not blank
};
struct AnaUnitGroup {  // one unit group of "Bnt1.dat"
  std::int32_t BUS = 0, GROUP = 0, PLANT = 0, UMIN = 0, UMAX = 0, COMMITTED = 0;
  double PMIN = 0.0, PMAX = 0.0, QMIN = 0.0, QMAX = 0.0, R = 0.0, X = 0.0;  // per unit
  FText<8> NAME;
};
struct AnaVlimit {
  char GROUP = ' ';
  double VMIN = 0.0, VMAX = 0.0;
};
struct AnaVbase {
  char GROUP = ' ';
  double KV = 0.0;
};

inline constexpr int ANA_DELO_CAPACITY = 120;
inline constexpr int ANA_DCBA_CAPACITY = 120;
inline constexpr int ANA_DCLI_CAPACITY = 20;
inline constexpr int ANA_DCNV_CAPACITY = 40;
inline constexpr int ANA_GROUP_CAPACITY = 50;

extern FixedTable<AnaDelo, ANA_DELO_CAPACITY> DELO;
extern FixedTable<AnaDcba, ANA_DCBA_CAPACITY> DCBA;
extern FixedTable<AnaDcli, ANA_DCLI_CAPACITY> DCLI;
// Ring of parallel DC lines, one entry per DCLI entry: the head holds the
// next member, the others minus the next one; 0 for a line without parallels.
extern FixedTable<std::int32_t, ANA_DCLI_CAPACITY> LCCP;
extern FixedTable<AnaDcnv, ANA_DCNV_CAPACITY> DCNV;
extern FixedTable<AnaDccv, ANA_DCNV_CAPACITY> DCCV;
extern Table<AnaGer> GER;
extern Table<AnaUnitGroup> ANA_GER;
// Per bus of the read: voltage-limit group letter, then base-voltage letter.
extern Table<FText<2>> BUS2GROUP;
extern FixedTable<AnaVlimit, ANA_GROUP_CAPACITY> VLIMIT;
extern FixedTable<AnaVbase, ANA_GROUP_CAPACITY> VBASE;

// Releases every work table (the DC tables only when `all`), then sizes them
// for a read. Statuses 0, 9000, 9001.
void ANA_WORK_ALLOC(int buses, int dger_records, int& status);
void ANA_WORK_FREE(bool all, int& status);

// The DC pole of a DC link, of a DC bus or of a converter, from the DC tables
// of the last read. True with the outputs set when found.
bool ANA_FIND_DC_BUS(int link, int sign, int& rectifier, int& inverter, FText<2>& circuit);
bool ANA_FIND_DC_LINK(int dc_bus, int& rectifier, int& inverter, FText<2>& circuit);
bool ANA_FIND_DC_CONVERTER(int converter, int& rectifier, int& inverter, FText<2>& circuit, bool& control,
                           bool& is_rectifier);

// The DC record with a number that the DC-link conversion uses (the last one
// with it); 0 when there is none.
int ANA_DC_BUS_ENTRY(int dc_bus);
int ANA_DC_CONVERTER_ENTRY(int converter);
int ANA_DC_CONTROL_ENTRY(int converter);

// Pole fields that the DC records of a link enter, by the record changed.
inline constexpr unsigned ANA_DC_BUS_VOLTAGE = 1;  // DC voltages, orders, minimum voltage
inline constexpr unsigned ANA_DC_BRIDGES = 2;      // number of bridges
inline constexpr unsigned ANA_DC_CONTROLS = 4;     // mode, voltages, orders, angles, limits, taps
// After a change of the DC records of link `link` (a DELO number): puts into
// the link's pole the `fields` as a read of the records derives them (per
// unit, through the pole check). False, nothing changed, when the records
// give the link no pole or the pole is not in the table.
bool ANA_DC_RESTATE(int link, unsigned fields);

// A link or unit number as a 2-character id: I2, "99" when it does not fit,
// left-justified.
FText<2> ANA_ID2(int value);

// ------------------------------------------------------------ reader

// Reads the whole file on the unit (open for reading at its start), the
// case file being `file_name` (its folder holds the side files "Bnt1.dat"
// and "Shunt.dat"; its extension "SGE" marks a state-estimator case). Every
// section is parsed before any table changes: a line that cannot be read is
// reported with its number and gives 7000 with the case in memory unchanged.
// Statuses: 0; 7000; 7002, 7003 from the shunt side file; 9000/9001. A
// state-estimator case uses the shunt side file only when its conversion is
// accepted: read as it stands, a damaged side file neither stops it nor is
// mentioned.
void ANA_PWF_READ(int unit, const std::filesystem::path& file_name, int& status);

// Record parsers, one record each (the script's inline card blocks): 0 for a
// record taken or skipped, 1 for the section's end record, 7000 for a record
// that cannot be read (reported with the line number) or a severe status.
int ANA_PARSE_DBAR(std::string_view text, int line);
int ANA_PARSE_DGBT(std::string_view text, int line);
int ANA_PARSE_DGLT(std::string_view text, int line);
int ANA_PARSE_DGER(std::string_view text, int line);
int ANA_PARSE_DLIN(std::string_view text, int line);
int ANA_PARSE_DSHL(std::string_view text, int line);
int ANA_PARSE_DCSC(std::string_view text, int line);
// voltage_at_definition: the load values hold at the bus's load-definition
// voltage (the case reader) rather than at its present voltage.
int ANA_PARSE_DCAR(std::string_view text, int line, bool voltage_at_definition);
int ANA_PARSE_DINJ(std::string_view text, int line);
int ANA_PARSE_DMOT(std::string_view text, int line);
int ANA_PARSE_DCER(std::string_view text, int line);
int ANA_PARSE_DOPC(std::string_view text, int line);
// A DCTE section starts from the minimum branch impedance 0.00001 pu: the
// caller calls ANA_DCTE_BEGIN at its header.
void ANA_DCTE_BEGIN();
int ANA_PARSE_DCTE(std::string_view text, int line);
int ANA_PARSE_DARE(std::string_view text, int line);
int ANA_PARSE_DELO(std::string_view text, int line);
int ANA_PARSE_DCBA(std::string_view text, int line);
int ANA_PARSE_DCLI(std::string_view text, int line);
int ANA_PARSE_DCNV(std::string_view text, int line);
int ANA_PARSE_DCCV(std::string_view text, int line);

// ------------------------------------------------------------ writer

// Writes the case in memory on the unit (open for formatted writing); .pwf
// and .sge alike. Buses with a sub-number are written under plain numbers of
// their own. Statuses: 0; 9000/9001 when the plain-number table cannot be
// built; 6202 when a bus number, area or DC pole does not fit its columns
// (nothing is written past the control section, with a message naming it);
// rt::IOSTAT_IO_ERROR (7) when a line could not be written.
void ANA_PWF_WRITE(int unit, int& status);

}  // namespace kelvora
