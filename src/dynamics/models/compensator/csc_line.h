#pragma once
// What the series compensator models share: their identification line, the
// reading and writing of their parameter line through a layout, the branch
// and bus set-up of an initialisation, and the pair of series-compensation
// currents (rows, couplings, residuals and injections) by which the added
// susceptance acts on the network.

#include <span>
#include <string>
#include <string_view>

#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/registry/layout.h"

namespace kelvora {

// Reads `lines` data lines into the exchange lines; a line past the end of
// the file is left empty, for the parse to refuse (the identification line
// silently, the parameter line with the message under Bus From).
void CSC_READ_FILE_LINES(int lines);
// Bus From, Bus To, Circuit, the monitored branch (buses and circuit), with
// `two` the second monitored branch, then BFName, BTName; status 7000 when
// the line does not read.
bool CSC_PARSE_ID_LINE(std::string_view text, CSC_REC& r, bool two = false);
// The identification line as written, with " xx " in the name fields.
std::string CSC_ID_LINE_TEXT(const CSC_REC& r, bool two = false);
// Editor titles and count of the identification line.
void CSC_ID_TITLES(bool two);
// The parameter line (exchange line 1) into the record's P at `slots`, with
// the layout's checks; status 7000 and the bad-parameters message when it
// does not read.
bool CSC_PARSE_PARAMS(const DynLayout& layout, std::span<const int> slots, CSC_REC& r);
// Mode -1 and -3 work: both exchange lines, the titles and the counts.
void CSC_TO_EXCHANGE(const DynLayout& layout, std::span<const int> slots, const CSC_REC& r);
// A parameter of a line read list-directed: its heading and record position.
struct CscParam {
  const char* title;
  int slot;
};
// Reads the parameter line (exchange line 1) into the record's P at the
// params' slots; a line that does not give every value gives status 7000
// and the bad-parameters message with `read_tag`.
bool CSC_READ_PARAM_LINE(std::span<const CscParam> params, CSC_REC& r, std::string_view read_tag);
// Mode -1 and -3 work of a model with two monitored branches and such a
// parameter line: both exchange lines, the titles and the counts.
void CSC_PARAM_EXCHANGE(std::span<const CscParam> params, const CSC_REC& r, bool void_title = true);
// Mode -3: the keyword line and both exchange lines, trimmed; the iostat.
int CSC_WRITE_EXCHANGE(std::string_view keyword);
// Stores CSC_TEMP, re-parsed from edited lines, into record i, branches
// included; the record keeps its registry entry.
void CSC_STORE_EDITED(int i);
// Mode 1: reads the two data lines into the work record and appends it.
// Mode -2: re-parses the edited lines of record i and stores them.
using CscParse = bool (*)(CSC_REC&);
void CSC_READ_RECORD(CscParse parse, std::string_view tag);
void CSC_EDIT_RECORD(int i, CscParse parse);

// The change of the series susceptance when the reactance x0 becomes x0 + dx,
// and its slope by dx at dx = x; 0 where either is undefined.
double CSC_SUSCEPTANCE_STEP(double x0, double dx);
double CSC_SUSCEPTANCE_SLOPE(double x0, double x);

// Active power at the end of branch k on bus `at`; with the series increment
// db when k is the controlled branch. The plain form takes no increment.
double CSC_MONITORED_POWER(const CSC_REC& r, int k, const EXTNUM& at, double db);
double CSC_MONITORED_POWER_PLAIN(const CSC_REC& r, int k, const EXTNUM& at);

// Initialisation: branches, bus indices, the controlled branch's series-device
// word and the network entries the monitored buses couple through; false
// (the instance leaves the simulation) when a branch or bus is missing.
bool CSC_INIT_BRANCHES(CSC_REC& r, int entry, bool second_monitored);
// Jacobian build: the controlled branch's state; an open branch zeroes the
// currents.
void CSC_UPDATE_CLOSED(CSC_REC& r);
// Rows of the two current variables (dB' the slope by the order variable in
// column `order`).
void CSC_CURRENT_ROWS(const CSC_REC& r, int order, double dbp);
// B entries of the measured-power row `row` (s the sign of the power) by the
// voltages of branch k's buses, and the power's slope by the series
// susceptance when k is the controlled branch.
void CSC_POWER_COUPLING(const CSC_REC& r, int k, const EXTNUM& at, double db, double s, int row, double& dpr_db);
// The same derivatives (times s) gathered by network column, so that a row
// measuring two branches puts one entry per column; CSC_PUT_B writes them.
struct CscColumns {
  int n = 0;
  int col[8] = {};
  double value[8] = {};
  void add(int c, double v);
};
void CSC_POWER_PARTIALS(const CSC_REC& r, int k, const EXTNUM& at, double db, double s, CscColumns& cols,
                        double& dpr_db);
void CSC_PUT_B(const CscColumns& cols, int row);
// B and C entries of the current variables.
void CSC_CURRENT_COUPLING(const CSC_REC& r, double db);
void CSC_CURRENT_RESIDUALS(const CSC_REC& r, double db);
// Both monitored powers times `scale`, the controlled branch with its increment.
double CSC_MONITORED_SUM(const CSC_REC& r, double db, double scale = 1.0);
// The susceptance the reactance change in variable `first + offset` adds.
double CSC_ADDED_SUSCEPTANCE(const CSC_REC& r, int offset);
// The row of a measured power `row` = scale x both monitored powers: -1 on
// itself, the slope by the order variable `order` (dbp the susceptance's
// slope) and the voltage couplings of both monitored branches.
void CSC_POWER_ROW(const CSC_REC& r, int row, int order, double db, double dbp, double scale = 1.0);
// The washouts, filter, power level and two lead-lags of a damping
// controller (rows p+3 to p+9 of variables x2..x9 at p+2..p+9), u its input
// (du5, du6 its slopes by x5 and x6), l1 and l2 the lead-lags' ratios.
void CSC_POD_ROWS(int p, double l1, double l2, double du5, double du6);
void CSC_POD_RESIDUALS(int p, double l1, double l2, double u);
// A series compensator model: its texts and routines, and the mode switch
// they share. Adding a model is its CscModel row and its equations.
struct CscModel {
  const char* keyword;
  const char* tag;       // in the checks' and capacity messages
  const char* read_tag;  // in the bad-parameters message
  std::span<const CscParam> params;
  bool void_title;
  std::span<const char* const> plots;
  CscParse parse;
  void (*init)(CSC_REC& r, int& arg, int entry);
  void (*jacobian)(CSC_REC& r);
  void (*residual)(const CSC_REC& r);
  void (*discrete)(CSC_REC& r);
  double (*plot)(const CSC_REC& r, int k);
  // A model whose parameter line is a layout reads, writes and lists its
  // plots through it; params then stays empty.
  const DynLayout* layout = nullptr;
  std::span<const int> slots = {};
};
void CSC_MODEL_CALL(const CscModel& m, int mode, int i, int& arg, int entry);
// An open controlled branch: every variable and residual at 0, nothing injected.
void CSC_HOLD_AT_ZERO(const CSC_REC& r);
void CSC_INJECT(const CSC_REC& r);

}  // namespace kelvora
