#pragma once
// Protection relays: the relay table, its dispatcher and the trip log.
//
// A relay adds no variables or equations. It reads its data line(s) into the
// staging record (mode 1, or mode -2 for the editor's row text), shows and
// writes them (modes -1, -3), initialises for a run (3), runs its logic
// after every accepted step (5), names and records its plot channels (8, 9,
// 18) and says whether it tripped (30). A trip writes the trip message,
// appends to the trip log and, for most models, schedules a run-time event
// (open a branch, shed units or load, switch a shunt admittance).
//
// Every model is one routine (mode, k, answer) reached only through
// PROT_MODEL_DISPATCH by the record's type code; the type table lives in
// relay_types.cpp. The helpers under "Model helpers" carry what every model
// does the same way (reading, checks, storing, formatting, the trip).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

inline constexpr int PROT_CAPACITY = 1500;
inline constexpr int PROT_NUMBER_MAX = 999;
inline constexpr int PROTLOG_CAPACITY = 100;
// Per-record storage a model lays its own fields out in.
inline constexpr int PROT_REALS = 200;
inline constexpr int PROT_INTS = 40;
inline constexpr int PROT_BUSES = 16;
inline constexpr int PROT_CIRCUITS = 8;

// Mode through which the protection schemes ask whether a relay tripped.
inline constexpr int PROT_MODE_TRIPPED = 30;

struct PROT_REC {
  std::array<double, PROT_REALS> R{};       // the model's parameters, timers and measured values
  std::int32_t bus_index = 0;               // internal index of bus 1, set in mode 3
  std::int32_t model_int = 0;               // a per-model integer parameter
  std::int32_t type = 0;                    // type code; the dispatcher routes on it
  std::int32_t number = 0;                  // the user's relay ID, 1..999
  std::array<std::int32_t, PROT_INTS> I{};  // per-model integers and states
  std::int32_t branch = 0;                  // branch relays: the protected branch
  std::int32_t open_state = 0;              // further outputs of BRANCH_FIND
  std::int32_t branch_kind = 0;
  std::int32_t reversed = 0;  // 1: the branch is stored from bus 2 to bus 1
  LOGICAL on_branch = L_FALSE;  // the relay protects bus1-bus2 #circuit: found again at every start
  LOGICAL tripped = L_FALSE;
  LOGICAL latch = L_FALSE;  // single-stage relays: nothing more after the trip
  EXTNUM bus1;              // monitored bus, or the branch end the relay sits at
  EXTNUM bus2;              // branch relays: the other end
  FText<2> circuit;
  FText<6> name;
  FText<12> bus1_name, bus2_name;      // handed to BUS_RESOLVE_REF; blank
  LOGICAL out_of_service = L_FALSE;    // bit 0: skipped in every mode but 1
  std::array<EXTNUM, PROT_BUSES> E{};  // further buses of multi-element models
  std::array<FText<2>, PROT_CIRCUITS> C{};
};

struct PROTLOG_REC {
  std::int32_t number = 0;
  double time = 0.0;
  FText<40> text;
};

// The table (records 1..DYN_RELAY_COUNT in use), the staging record and the
// record the running model works on.
extern Table<PROT_REC> PROTC;
extern PROT_REC PROT_STAGED;
extern PROT_REC* PROT_CURRENT;
// Relay number -> record index (0 none), numbers 1..999.
extern std::array<std::int32_t, PROT_NUMBER_MAX + 1> PEXT2PINT;
// The trip log of the run: entries 1..min(count, 100).
extern std::array<PROTLOG_REC, PROTLOG_CAPACITY + 1> PROTLOG;
extern std::int32_t PROTLOG_COUNT;

// ------------------------------------------------------------ the framework
void PROT_MODEL_DISPATCH(int mode, int number, int& answer);
void PROT_APPEND_RECORD();
int PROT_COUNT();
// The index of the first relay whose number starts the label text; 0 none.
void PROT_FIND_BY_ID(int& index, std::string_view label);
// "<number> <name>" of record k.
void PROT_LIST_LABEL(int k, std::string& text);
void PROT_SET_OFF(int k, LOGICAL flag);
void PROT_SET_ALL_OFF(LOGICAL flag);
void PROT_TRIP_MESSAGE(double time, std::string_view name, int number);
void PROTLOG_APPEND(int number, double time, std::string_view text);
void PROTLOG_CLEAR();
void PROT_MSG_NO_BRANCH(const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& circuit);
void PROT_WARN_NO_BRANCH(const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& circuit);

// Every relay in one mode with one answer word (the run's passes): the
// initialisation pass clears the trip log first. Returns the answer word.
int PROT_RUN_ALL(int mode);
// Whether a relay in service wants the step just solved taken again,
// shorter (the frequency window relays' single-threshold form). Changes
// nothing, so the run loop can throw the step away before any relay or model
// has moved on it.
bool PROT_WANTS_SHORTER_STEP();

// The table in the registry's clear and all-or-nothing read.
void PROT_TABLES_CLEAR();
void PROT_TABLES_SAVE();
void PROT_TABLES_RESTORE();
void PROT_TABLES_DROP_SAVED();

// ------------------------------------------------------------ the type table
using ProtModelRoutine = void (*)(int mode, int k, int& answer);
struct ProtModelType {
  int type;
  const char* tag;           // the model's name in its messages and trip message
  ProtModelRoutine routine;  // nullptr: not in this build, its lines are refused
};
// The entry of a type code; nullptr when the code is no relay type.
const ProtModelType* PROT_MODEL_TYPE_OF(int type);

// ------------------------------------------------------------ model helpers
namespace protdetail {

// The record of a call: the staging record in modes 1 and -2, else record k.
PROT_REC& record(int mode, int k);
bool detail();
// DYN_STATUS raised to st (a model never lowers what an earlier check set).
void raise(int st);
double time_now();  // TDS_TIME, the start of the accepted step
double step();      // TDS_GET_STEP

// Mode 1: the next line of the data file into `line`; at the end of the
// file status 7000 and the end-of-file message with the tag.
bool read_line(std::string& line, std::string_view tag);
// Status 7000 and the bad-parameters message (its end-of-line form for ios -1).
void bad_params(int ios, int number, std::string_view tag);
// List-directed read of one line; on failure bad_params with the number read
// so far (first target) and false.
bool parse(std::string_view line, std::span<const rt::Target> targets, const std::int32_t& number, std::string_view tag,
           bool message = true);
// A bus read as text, turned into an extended number.
EXTNUM bus_of(const FText<9>& text);
FText<2> circuit_of(const FText<2>& text);

// Bus through BUS_RESOLVE_REF with a blank name; otherwise the error form of
// the bus-not-found message with the tag and status 6500.
bool bus_exists(EXTNUM& bus, std::string_view tag);
// The branch of bus1, bus2, circuit into the record; otherwise 6500 and the
// no-branch error.
// The share of an inverse-time element's operating time t that a step h
// covers. A zero step (an event instant) covers none, whatever t is: with a
// time dial of 0 (t = 0) the element trips at the first step that moves on
// instead of taking 0/0.
inline double inverse_time_share(double h, double t) { return h == 0.0 ? 0.0 : h / t; }

// The protected branch of bus1-bus2 #circuit, at reading (a missing branch
// refuses the record with its message); relink_branch finds it again at a
// start, silently (0 when it no longer exists), as the network's branches
// may have been removed or renumbered since.
bool link_branch(PROT_REC& r);
void relink_branch(PROT_REC& r);
// A negative value becomes 0 with ('Warning(<tag>): <field> < 0 para protecao numero:',I3).
void nonneg(double& x, std::string_view tag, std::string_view field, int number);
// The relay number within 1..999; otherwise 6500 and the not-supported message.
bool number_ok(int number, std::string_view tag);

// The settings of a record, checked as the machines' are. settings_begin
// starts a record's read (mode 1 notes its first line); parse notes the
// first value too large to square, and settings_end refuses the record for
// it (message with the relay, its line and the value's place; status 6000)
// once its lines are all read.
void settings_begin(int mode);
bool settings_end();
// One setting of the record being read checked against `need`, refused as
// settings_end refuses one (message naming the relay, its line and the
// setting by `name`; status 6000); false when refused.
bool setting_ok(std::string_view name, double value, ParamNeed need);

// Mode 1 appends the staging record, mode -2 copies it over record k.
void store(int mode, int k);

// Texts of the data lines: a real that reads back to the value kept (through
// the reader's scaling when the Value names it), an integer, a bus as its
// 9-character text; each after one blank.
std::string real(const rt::Value& x);
std::string integer(int v);
std::string bus(const EXTNUM& n);
std::string circuit(const FText<2>& c);
std::string rtrim(std::string s);
// One blank and the value with F11.4 when that text reads back to the value
// kept, else its shortest text that does (rt::FMT_EXACT): fixed-column lines
// are read back list-directed. A value the reader scales (MW on the system
// base) is given as rt::Value::scaled.
std::string f11(const rt::Value& x);

// Modes -1 and -3: the headings into TITL0 (1..n, "void" after) and the
// column count.
void headings(std::span<const char* const> titles);
// Mode -3: the keyword line and DYN_EDIT_LINE, then DBF1 1..n1, DBF2 1..n2.
void write_record(std::string_view keyword, int n1 = 0, int n2 = 0);

// Plot modes over a list whose entry 0 is the title: 18 fills TITL0 and the
// answer; 8 names channel n with the record's name (or `name` when given).
void plot_list(std::span<const char* const> labels, int& answer);
void plot_title(std::span<const char* const> labels, int n, std::string_view name);

// The trip log's text of a bus relay: name, ":", "Bus" and bus 1's text.
std::string bus_log_text(const PROT_REC& r);
// Magnitude of the current into the protected branch at the relay's end.
double branch_current(const PROT_REC& r);
// Voltage magnitude and frequency (per unit of 60 Hz) of the relay bus.
double bus_voltage(const PROT_REC& r);
double bus_frequency(const PROT_REC& r);

// The mode protocol every relay model answers the same way, around the
// parts that are its own. M is the model's descriptor; its `keyword` is
// written before the record and its `labels` (title first) name the plot
// channels.
template <class M>
struct RelayOps {
  // Modes 1 and -2: parse and check the line(s) into PROT_STAGED; true when
  // the record is to be stored.
  bool (*read)(const M& m, int mode);
  // Modes -1 and -3: the lines, headings and layout words of the record;
  // returns the answer (the number of further editor tables).
  int (*format)(const M& m, const PROT_REC& r);
  void (*init)(const M& m, PROT_REC& r);
  void (*step)(const M& m, PROT_REC& r, int& answer);
  // Mode 9: the value of channel n (0 outside the channels).
  double (*value)(const M& m, PROT_REC& r, int n);
  // Mode 8: the name the curve titles carry, when not the record's.
  std::string (*plot_name)(const M& m, const PROT_REC& r) = nullptr;
};

template <class M>
void serve(const M& m, const RelayOps<M>& ops, int mode, int k, int& answer) {
  switch (mode) {
    case DYN_MODE_READ:
    case DYN_MODE_EDIT_PARSE:
      settings_begin(mode);
      if (ops.read(m, mode) && settings_end()) store(mode, k);
      return;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE:
      answer = ops.format(m, PROTC[k]);
      if (mode == DYN_MODE_WRITE)
        write_record(m.keyword, answer >= 1 ? DYN_EDIT_NL1 : 0, answer >= 2 ? DYN_EDIT_NL2 : 0);
      return;
    case DYN_MODE_INIT:
      relink_branch(PROTC[k]);
      ops.init(m, PROTC[k]);
      return;
    case DYN_MODE_LIMITS:
      ops.step(m, PROTC[k], answer);
      return;
    case DYN_MODE_PLOT_TITLE:
      plot_title(m.labels, answer, ops.plot_name != nullptr ? ops.plot_name(m, PROTC[k]) : PROTC[k].name.str());
      return;
    case DYN_MODE_PLOT_VALUE:
      TREND_PUT_VALUE(ops.value(m, PROTC[k], answer));
      return;
    case DYN_MODE_PLOT_LIST:
      plot_list(m.labels, answer);
      return;
    case PROT_MODE_TRIPPED:
      answer = IS_TRUE(PROTC[k].tripped) ? 1 : 0;
      return;
    default:
      return;
  }
}

}  // namespace protdetail

// Models of this build.
void PROT01_MODEL(int mode, int k, int& answer);
void PROT02_MODEL(int mode, int k, int& answer);
void PROT03_MODEL(int mode, int k, int& answer);
void PROT04_MODEL(int mode, int k, int& answer);
void PROT05_MODEL(int mode, int k, int& answer);
void PROT06_MODEL(int mode, int k, int& answer);
void PROT07_MODEL(int mode, int k, int& answer);
void PROT08_MODEL(int mode, int k, int& answer);
void PROT09_MODEL(int mode, int k, int& answer);
void PROT10_MODEL(int mode, int k, int& answer);
void PROT11_MODEL(int mode, int k, int& answer);
void PROT12_MODEL(int mode, int k, int& answer);
void PROT13_MODEL(int mode, int k, int& answer);
void PROT14_MODEL(int mode, int k, int& answer);
void PROT15_MODEL(int mode, int k, int& answer);
void RELAY_7SA681_MODEL(int mode, int k, int& answer);
void D60_27_59_MODEL(int mode, int k, int& answer);
void IAC_50_51_MODEL(int mode, int k, int& answer);
void IAV_27_59_MODEL(int mode, int k, int& answer);
void REL511_27_59_MODEL(int mode, int k, int& answer);
void STV24_MODEL(int mode, int k, int& answer);
void SEL351A_50_51_MODEL(int mode, int k, int& answer);
void SEL311C21_MODEL(int mode, int k, int& answer);
void D6021_MODEL(int mode, int k, int& answer);
void REL51121_MODEL(int mode, int k, int& answer);
void CEY21_MODEL(int mode, int k, int& answer);
void CEH40_MODEL(int mode, int k, int& answer);
void CEX_68_78_MODEL(int mode, int k, int& answer);
void CEB_68_78_MODEL(int mode, int k, int& answer);
void SEL311C_68_78_MODEL(int mode, int k, int& answer);
void D60_68_78_MODEL(int mode, int k, int& answer);
void REL511_68_78_MODEL(int mode, int k, int& answer);

}  // namespace kelvora
