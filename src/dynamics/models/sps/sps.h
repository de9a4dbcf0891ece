#pragma once
// Special protection schemes: small programs of named blocks, written by the
// user as statements NAME = KEYWORD(arg, ...), that the simulation evaluates
// after every accepted solution point. Measurement blocks read the simulated
// network, logic, timing and arithmetic blocks combine the values, relay
// blocks test them and action blocks schedule run-time events.
//
// Two fixed tables hold every scheme: SPS (the schemes, 1-based) and CMD
// (the blocks of all schemes, in file order). The blocks of scheme k are
// CMD(SPS(k).FIRST) .. CMD(SPS(k+1).FIRST - 1). Logical values inside a
// scheme are doubles, 1.0 true and 0.0 false.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

inline constexpr int SPS_CAPACITY = 500;
inline constexpr int SPS_CMD_CAPACITY = 10000;
inline constexpr int SPS_MAX_INPUTS = 10;
inline constexpr int SPS_MAX_ARGS = 20;
inline constexpr int SPS_LINE_LENGTH = 256;

// Evaluator modes.
inline constexpr int SPS_MODE_DEFINE = 1;
inline constexpr int SPS_MODE_INIT = 2;
inline constexpr int SPS_MODE_STEP = 3;

// Status words of the statement language (0 success).
inline constexpr int SPS_ERR_COMMAND = 2;       // keyword unknown or too long
inline constexpr int SPS_ERR_PARAMETER = 3;     // argument that cannot be read
inline constexpr int SPS_ERR_SYNTAX = 4;
inline constexpr int SPS_ERR_NAME_LENGTH = 5;
inline constexpr int SPS_ERR_BUS = 6;
inline constexpr int SPS_ERR_ARG_COUNT = 7;
inline constexpr int SPS_ERR_DUPLICATE = 8;
inline constexpr int SPS_ERR_INPUT = 9;
inline constexpr int SPS_ERR_SORT = 10;
inline constexpr int SPS_ERR_FULL = 11;         // more statements or schemes than the tables hold
inline constexpr int SPS_ERR_VALUE = 12;        // a number no block can use (SPS_ARG_REAL says which)
inline constexpr int SPS_ERR_ARGS_UNREADABLE = 7000;

struct SPS_REC {
  std::int32_t FIRST = 0;  // CMD index of the first block
  std::int32_t NLEV = 0;   // evaluation levels, set when the scheme is closed
  FText<8> NAME;           // as written
};

struct CMD_REC {
  std::int32_t NINP = 0;
  std::int32_t LEVEL = 0;
  std::array<std::int32_t, SPS_MAX_INPUTS + 1> INPIDX{};  // 1..10
  std::array<std::int32_t, 13> IPAR{};                    // 1..12
  double LOGOUT = 0.0;
  double ANAOUT = 0.0;
  std::array<double, 11> RPARAM{};  // 1..10
  EXTNUM BUS1;
  EXTNUM BUS2;
  FText<8> NAME;
  FText<8> KEYWORD;
  FText<2> CKT;
  std::array<FText<8>, SPS_MAX_INPUTS + 1> INPNM{};  // 1..10
};

// The tables (index 0 unused).
extern std::array<SPS_REC, SPS_CAPACITY + 1> SPS;
extern std::int32_t NSPS;
CMD_REC& CMD(int k);
extern std::int32_t NCMD;

// Statement work area.
extern FText<SPS_LINE_LENGTH> COMMANDLINE;
extern std::array<FText<20>, SPS_MAX_ARGS + 1> ARG;  // 1..20
extern std::int32_t NARG;

// Reading, driven line by line by the file reader.
void SPS_RESET();
// The schemes and blocks as they stand, kept across a file's reading: a
// file refused part way leaves the schemes loaded before it.
void SPS_TABLES_SAVE();
void SPS_TABLES_RESTORE();
void SPS_TABLES_DROP_SAVED();
void SPS_OPEN_SCHEME();
void SPS_PARSE_STATEMENT(int& status);
void SPS_CLOSE_SCHEME(int& status);
void SPS_RESOLVE_INPUTS(int first, int& status, int last);
void SPS_SORT_BLOCKS(int first, int& levels, int last, int& status);
void SPS_READ_MESSAGE(int line, int status);
void SPS_READ_FINISH();

// Accessors of the plot-variable catalogue.
int SPS_COUNT();
int SPS_FIND_BY_NAME(std::string_view name);
FText<8> SPS_NAME_AT(int k);
int SPS_BLOCK_COUNT(int k);
FText<8> SPS_BLOCK_NAME_AT(int k, int j);
// Mode 8 resolves a curve (indexes 0 when a name is not found), mode 9
// records the block's analog output.
void SPS_VAR_ACCESS(int mode, int& scheme, int& block, std::string_view scheme_name, std::string_view block_name);

// Dispatcher and passes.
void SPS_BLOCK_DISPATCH(int mode, const FText<8>& keyword, int k, int& status);
void SPS_INIT_ALL();
void SPS_STEP_ALL();

// Argument readers (status 0, 3 unreadable, 6 no such bus).
// A real argument; one no block can use (not a finite number, one whose
// square is none, or not as `need` asks) gives SPS_ERR_VALUE, its name and value kept
// for the message of the statement's line.
int SPS_ARG_REAL(std::string_view arg, double& value, std::string_view name = "value",
                 ParamNeed need = ParamNeed::ANY);
// What SPS_ARG_REAL refused, for the message of the statement's line
// (cleared when said).
extern std::string SPS_VALUE_FAULT;
int SPS_ARG_INT(std::string_view arg, std::int32_t& value);
int SPS_ARG_BUS(std::string_view arg, EXTNUM& bus);
int SPS_ARG_CKT(std::string_view arg, FText<2>& ckt);
int SPS_ARG_NAME(std::string_view arg, FText<8>& name);

// The statement that defines block k, as a reader takes it back.
std::string SPS_FORMAT_BLOCK(int k);

// Evaluators, one per keyword.
using SpsEvaluator = void (*)(int mode, int k, int& status);
void SPS_BUS(int mode, int k, int& status);
void SPS_GEN(int mode, int k, int& status);
void SPS_HVDC(int mode, int k, int& status);
void SPS_PROTEC(int mode, int k, int& status);
void SPS_TLINE(int mode, int k, int& status);
void SPS_TRAFO(int mode, int k, int& status);
void SPS_SERCAP(int mode, int k, int& status);
void SPS_BRANCH_QUANTITY(int k);
void SPS_PARAM(int mode, int k, int& status);
void SPS_AND(int mode, int k, int& status);
void SPS_OR(int mode, int k, int& status);
void SPS_NOT(int mode, int k, int& status);
void SPS_GT(int mode, int k, int& status);
void SPS_GE(int mode, int k, int& status);
void SPS_LT(int mode, int k, int& status);
void SPS_LE(int mode, int k, int& status);
void SPS_EQ(int mode, int k, int& status);
void SPS_NE(int mode, int k, int& status);
void SPS_DELAY(int mode, int k, int& status);
void SPS_TIMER(int mode, int k, int& status);
void SPS_SAMPLE(int mode, int k, int& status);
void SPS_LAST(int mode, int k, int& status);
void SPS_ADD(int mode, int k, int& status);
void SPS_ADDP(int mode, int k, int& status);
void SPS_SUB(int mode, int k, int& status);
void SPS_MULT(int mode, int k, int& status);
void SPS_DIVIDE(int mode, int k, int& status);
void SPS_GAIN(int mode, int k, int& status);
void SPS_TRUNC(int mode, int k, int& status);
void SPS_ROUND(int mode, int k, int& status);
void SPS_REL27(int mode, int k, int& status);
void SPS_REL37(int mode, int k, int& status);
void SPS_REL40(int mode, int k, int& status);
void SPS_REL50(int mode, int k, int& status);
void SPS_REL59(int mode, int k, int& status);
void SPS_REL81O(int mode, int k, int& status);
void SPS_REL81U(int mode, int k, int& status);
void SPS_REL81X(int mode, int k, int& status);
void SPS_LPASS1(int mode, int k, int& status);
void SPS_OPEN(int mode, int k, int& status);
void SPS_OPENF(int mode, int k, int& status);
void SPS_OPENT(int mode, int k, int& status);
void SPS_LOADSHED(int mode, int k, int& status);
void SPS_GENSHED(int mode, int k, int& status);
void SPS_LOADRSTR(int mode, int k, int& status);
void SPS_SHUNT(int mode, int k, int& status);

}  // namespace kelvora
