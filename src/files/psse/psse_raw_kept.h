#pragma once
// Equipment of PSS/E raw files that the network model does not use: the
// transformer impedance correction tables, multi-terminal DC systems,
// multi-section line groupings, inter-area transfers and FACTS devices. The
// raw reader keeps their records nearly as read so that the raw writer can
// give them back; nothing else reads them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int ZTRAFOCTC_CAPACITY = 150;
inline constexpr int MaxMTDC = 20;
inline constexpr int MaxDCConv = 20;
inline constexpr int MaxDCBus = 20;
inline constexpr int MaxDCLin = 20;
inline constexpr int MaxIAT = 900;
inline constexpr int MaxFACTS = 100;
// Multi-section groupings: 200 at start, raised by 100 whenever a read needs
// more and kept at its raised value for later reads.
extern int MaxMSL;

struct ZTRAFOCTC_REC {
  std::int32_t NUMBER = 0;
  std::array<double, 15> T{};  // ratios or angles
  std::array<double, 15> F{};  // scaling factors
};

struct MTDC_REC {
  // System number, converters, DC buses, DC lines, control mode, converter
  // bus, (the mode-switch voltage, a real, is VCMOD), the converter bus of
  // the mode switch.
  std::array<std::int32_t, 8> V{};
  double VCMOD = 0.0;               // mode-switch DC voltage, kV
  std::int32_t FIRSTCONV = 0;       // index in DCCONV of the first converter, 0 none
  std::int32_t FIRSTBUS = 0;        // index in DCBUS of the first DC bus, 0 none
  std::int32_t FIRSTLIN = 0;        // index in DCLIN of the first DC line, 0 none
};

struct DCCONV_REC {
  std::array<std::int32_t, 2> I{};  // converter bus as read, and the number of bridges
  std::array<double, 11> R{};       // angles, commutating impedance, base kV, ratio, taps, set point
  double MARG = 0.0;                // current margin
  double R13 = 0.0;                 // participation factor
  std::int32_t LAST = 0;            // converter code
};

struct DCBUS_REC {
  std::array<std::int32_t, 4> I{};
  FText<12> NAME;
  std::int32_t I5 = 0;
  double R = 0.0;
  std::int32_t LAST = 0;
};

struct DCLIN_REC {
  std::array<std::int32_t, 2> I{};
  FText<1> CKT;
  std::array<double, 2> R{};
};

struct MSL_REC {
  EXTNUM FROM, TO;
  // The grouping's id, a second field, then one per intermediate entry; the
  // records of revisions 29 and 30 carry the id alone.
  std::array<FText<2>, 10> BIDS{};
  std::array<EXTNUM, 10> MID{};     // dummy buses: nine from revisions 29 and 30, else eight
};

struct IAT_REC {
  std::int32_t FROM = 0, TO = 0;
  FText<1> ID;
  double MW = 0.0;
};

struct FACTS_REC {
  std::int32_t NUMBER = 0;
  EXTNUM FROM, TO;
  std::int32_t MODE = 0;
  std::array<double, 9> R{};        // set points and limits, PDES to IMX
  double LINX = 0.05;               // series reactance when bypassed
  double R10 = 0.0;                 // share of the regulated bus's reactive power, percent
  std::int32_t LAST = 0;            // owner
  // Revisions 29 and 30: series voltage set points and the voltage reference code.
  double SET1 = 0.0, SET2 = 0.0;
  std::int32_t VSREF = 0;
};

// A VSC DC line: not part of the network model; its three record lines are
// kept as read so that a raw file of revision 29 or 30 gives them back.
struct VSCDC_REC {
  std::array<std::string, 3> LINES;
};

extern FixedTable<ZTRAFOCTC_REC, ZTRAFOCTC_CAPACITY> ZTRAFOCTC;
extern Table<MTDC_REC> MTDC;
extern Table<DCCONV_REC> DCCONV;
extern Table<DCBUS_REC> DCBUS;
extern Table<DCLIN_REC> DCLIN;
extern Table<MSL_REC> MSL;
extern Table<IAT_REC> IAT;
extern Table<FACTS_REC> FACTS;
extern Table<VSCDC_REC> VSCDC;

// Releases and allocates the raw-only tables (not ZTRAFOCTC) with their
// capacities, every count 0. Statuses: 0, 9000.
void RAW_KEPT_TABLES_RESET(int& status);
// Empties every raw-only table, ZTRAFOCTC included. Every reader of another
// case format calls it: the equipment of an earlier raw file belongs to that
// case, and a raw save of the new case must not give it back.
void RAW_KEPT_TABLES_CLEAR();

// The binary case file does not carry these tables. The file last written
// while they were in memory holds the case they belong to: reading that file
// back (as the assessment runs do with the case they staged) keeps them,
// reading any other binary case file empties them. A reset or clear forgets
// the file.
void RAW_KEPT_TABLES_WRITTEN_WITH(const std::filesystem::path& file);
bool RAW_KEPT_TABLES_BELONG_TO(const std::filesystem::path& file);

}  // namespace kelvora
