#pragma once
// Sensitivity analysis: the study data (type, control set, functions), the
// run-time lists and the response matrix, the run on one factorisation of
// the power-flow Jacobian, the eight report kinds and the report file that
// carries their table to the report tables.
//
// Responses are linear: one solve per control with the kept factors, then a
// few branch terms per (control, function) pair.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

// ------------------------------------------------------------ codes
// Type codes 1..8 (DPF/DPG, DV/DPL, DV/DV, DPF/DPF, DV/DQSH, DV/DTAP,
// DQG/DQSH, DQG/DPF).
inline constexpr int SENS_TYPE_COUNT = 8;
// Control kinds.
inline constexpr int SENS_CTRL_GEN = 1;
inline constexpr int SENS_CTRL_VOLT = 2;
inline constexpr int SENS_CTRL_LOAD = 3;
inline constexpr int SENS_CTRL_OPEN = 4;
inline constexpr int SENS_CTRL_SHUNT = 5;
inline constexpr int SENS_CTRL_TAP = 6;
// Function kinds.
inline constexpr int SENS_FUN_FLOW = 1;
inline constexpr int SENS_FUN_VOLT = 2;
inline constexpr int SENS_FUN_QGEN = 3;
// Element kinds.
inline constexpr int SENS_ELEM_BUS = 1;
inline constexpr int SENS_ELEM_AREA = 2;
inline constexpr int SENS_ELEM_BRANCH = 3;

// Local result of a run whose Jacobian could not be factorised: no table
// is written (the report file is closed).
inline constexpr int SENS_FACTOR_FAILED = 5101;

// ------------------------------------------------------------ records
struct CONTROLSETDATA_REC {
  double VALUE = 0.0;          // the Delta, in the unit of the control kind
  std::int32_t CTRLKIND = 0;   // control kind 1..6
  std::int32_t ELEMKIND = 0;   // element kind 1 bus, 2 area, 3 branch
  EXTNUM ELEM1;                // bus, area (main number) or the branch's first bus
  EXTNUM ELEM2;                // the branch's second bus
  FText<2> CKT = "0 ";         // the branch's circuit
};

struct SENSFUNCDATA_REC {
  std::int32_t FUNKIND = 0;    // function kind 1..3
  std::int32_t ELEMKIND = 0;
  EXTNUM ELEM1;
  EXTNUM ELEM2;
  FText<2> CKT = "0 ";
};

struct SENS_CNTRL_REC {
  double DIR = 0.0;            // 0 bus; +1 branch named in its own order, -1 against it
  double DELTA = 0.0;
  std::int32_t KIND = 0;       // control kind
  std::int32_t ELEM = 0;       // internal bus or branch index
};

struct SENS_FUN_REC {
  double DIR = 0.0;
  std::int32_t KIND = 0;       // function kind
  std::int32_t ELEM = 0;
};

// ------------------------------------------------------------ module data
extern std::int32_t SENS_TYPE;          // 0 before any data exist
extern std::int32_t CONTROLSET_COUNT;
extern std::int32_t SENSFUNC_COUNT;
extern std::int32_t SENS_CNTRL_COUNT;
extern std::int32_t SENS_FUN_COUNT;
extern std::array<FText<60>, 7> SENS_TYPENAME;  // types 1..7 at [0..6]; type 8 has none
extern std::array<FText<6>, 3> SENS_ELEMCODE;
extern LOGICAL SENS_CTRL_IN_ROWS;
extern LOGICAL SENS_REPORT_ESTIMATES;
extern double SENS_RESPONSE;

extern Table<CONTROLSETDATA_REC> CONTROLSETDATA;
extern Table<SENSFUNCDATA_REC> SENSFUNCDATA;
extern Table<SENS_CNTRL_REC> SENS_CNTRL;
extern Table<SENS_FUN_REC> SENS_FUN;
// SENS_CNTRL_COUNT x SENS_FUN_COUNT, column by column; read through SENS_M.
extern std::vector<double> SENS_MATRIX;
double& SENS_M(int i, int j);

// ------------------------------------------------------------ data and lists
// Keyword "DPF/DPG" .. "DQG/DPF" of a type (blank for another code).
std::string SENS_TYPE_KEYWORD(int type);
// The description of a type: its SENS_TYPENAME text, or for type 8 (which
// has none) a text of the same form.
FText<60> SENS_TYPE_DESCRIPTION(int type);
int SENS_CTRL_KIND_OF_TYPE(int type);
int SENS_FUN_KIND_OF_TYPE(int type);
// Upper-case the text in place; 0 when it names nothing.
int SENS_ELEMENT_KIND(std::string& text);
int SENS_TYPE_CODE(std::string& text);
void SENS_DATA_INIT();
void SENS_DATA_CLEAR();
bool SENS_DATA_LOADED();
void SENS_DATA_ALLOC(int type, int& status);
bool SENS_CNTRL_ELEMENT_OK(int kind, int index);
bool SENS_FUN_ELEMENT_OK(int kind, int index);
void SENS_CNTRL_BUILD(int& status);
void SENS_FUN_BUILD(int& status);
void SENS_MATRIX_ALLOC(int& status);
// The records in use gain one entry (the table grows when it is full);
// false when it cannot grow.
bool SENS_CONTROL_APPEND(const CONTROLSETDATA_REC& r);
bool SENS_FUNCTION_APPEND(const SENSFUNCDATA_REC& r);

// ------------------------------------------------------------ run
// Status 0; 9000/9001 from the tables; SENS_FACTOR_FAILED when the Jacobian
// could not be factorised; a non-severe status of the equation-code set-up.
// The operating point of the case is the same after the run as before it.
void SENS_RUN(int& status);
// The same run leaving SENS_CNTRL, SENS_FUN and SENS_MATRIX to the caller.
void SENS_RUN_KEEPING_TABLES(int& status);
void SENS_RHS_BUILD(int i);
bool SENS_PAIR_APPLIES(int i, int j);
void SENS_RESPONSE_STORE(int i, int j);

// ------------------------------------------------------------ reports
void SENS_DPF_DPG(int& status);
void SENS_DV_DPL(int& status);
void SENS_DV_DV(int& status);
void SENS_DPF_DPF(int& status);
void SENS_DV_DQSH(int& status);
void SENS_DV_DTAP(int& status);
void SENS_DQG_DQSH(int& status);
void SENS_DQG_DPF(int& status);
double SENS_FUN_BASE_FLOW(int j);
double SENS_CNTRL_BASE_MVA(int i);
double SENS_CNTRL_TAP(int i);

// ------------------------------------------------------------ report file
// Sequential records kept in memory while the program runs: 1 size (rows,
// columns as two 32-bit integers), 2 titles (24 characters each), 3 modes
// (32-bit each), 4 tips (60 characters each), then one record of 24-character
// cells per row. Little-endian, as the record layer writes them.
bool SENS_REPORT_IS_OPEN();
void SENS_REPORT_OPEN_NEW();
void SENS_REPORT_CLOSE();
const std::vector<std::string>& SENS_REPORT_RECORDS();
void SENS_REPORT_ALLOC(int n, int& status);
void SENS_REPORT_FREE(int& status);

// What the report tables read from the file: the titles, modes and tips of
// the first columns (at most 50), the row keys (20 characters) and cells (15
// characters). False when the file is not open.
struct SensReportTable {
  int rows = 0, columns = 0;  // as recorded
  std::vector<std::string> titles, tips;
  std::vector<std::int32_t> modes;
  std::vector<std::string> keys;
  std::vector<std::vector<std::string>> cells;
};
bool SENS_REPORT_READ(SensReportTable& table);

}  // namespace kelvora
