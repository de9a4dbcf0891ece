#pragma once
// User-defined variables: named weighted sums of one kind of network
// quantity (generation, load, shunt Mvar or a branch quantity) over a list of
// elements. UDV holds the variables, UDVCP their components; the components
// of one variable form a chain through NEXT, headed by the variable's FIRST.
//
// Cards (definitions file and script blocks):
//   UDV <name> <type keyword>
//   <bus> [factor]                      types 1..7
//   <bus 1> <bus 2> <circuit> [factor]  types 8..11
//   END /
//
// Status words: 0 success, 9000 allocation failed, 9001 release failed.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

// Variable types (1..11), numbered apart from the table quantity codes.
inline constexpr int UDV_TYPE_PG = 1;
inline constexpr int UDV_TYPE_QG = 2;
inline constexpr int UDV_TYPE_SG = 3;
inline constexpr int UDV_TYPE_PL = 4;
inline constexpr int UDV_TYPE_QL = 5;
inline constexpr int UDV_TYPE_SL = 6;
inline constexpr int UDV_TYPE_QSHT = 7;
inline constexpr int UDV_TYPE_PFLOW = 8;
inline constexpr int UDV_TYPE_QFLOW = 9;
inline constexpr int UDV_TYPE_SFLOW = 10;
inline constexpr int UDV_TYPE_IPU = 11;
inline constexpr int UDV_TYPE_COUNT = 11;

// Evaluation results stored in a variable.
inline constexpr int UDV_EVAL_ALL = 0;         // every component evaluated
inline constexpr int UDV_EVAL_NONE = 2;        // no component evaluated
inline constexpr int UDV_EVAL_INCOMPLETE = 3;  // some component could not be

struct UDV_REC {
  FText<10> NAME;             // upper case; blanks = empty record
  std::int32_t TYPE = 0;      // 1..11, 0 in an empty record
  std::int32_t FIRST = 0;     // first component in UDVCP, 0 = none
  std::int32_t STATUS = 0;    // last evaluation: 0, 2 or 3
  double VALUE = 0.0;         // last evaluated value (MW, Mvar, MVA or pu)
};

struct UDVCP_REC {
  EXTNUM BUS1;                // element bus, or the end where a flow is measured
  EXTNUM BUS2;                // other branch end; (0, 0) for bus types
  FText<2> CKT = "0 ";        // circuit, left-justified
  double FACTOR = 0.0;        // weight of the term
  std::int32_t NEXT = 0;      // next component of the same variable, 0 ends
};

extern Table<UDV_REC> UDV;
extern Table<UDVCP_REC> UDVCP;
// Module counts. The capacities are what the next allocation uses; the
// tables' own sizes bound every access.
extern int UDV_COUNT;
extern int UDVCP_COUNT;
extern int UDV_CAPACITY;
extern int UDVCP_CAPACITY;

// ------------------------------------------------------------ tables
void UDV_ALLOC_TABLES(int& status);
void UDV_FREE_TABLES(int& status);
// Grows by 50 variables and 100 components keeping records 1..count.
void UDV_GROW_TABLES(int& status);
void UDV_RESET_ALL();
// Appends a variable unless one of that name exists. A later UDVCP_ADD goes
// to the variable named here (the existing one when the name was taken and
// its type is the same; nowhere when the type differs).
void UDV_ADD(const UDV_REC& rec, int& status);
// Appends a component to the variable of the last UDV_ADD (or to variable
// UDV_COUNT when the tables were filled otherwise). A component equal to one
// already in the chain is dropped.
void UDVCP_ADD(const UDVCP_REC& rec, int& status);

// ------------------------------------------------------------ cards
// Results: 0 blank/comment/other card, 1 parsed, 3 "UDT" (section ends),
// -1 bad type, -2 blank name, -3 unreadable, 9000+ the add failed.
int UDV_PARSE_VAR_CARD(std::string_view card, UDV_REC& rec, bool add);
// Results: 0 blank/comment, 1 parsed, 2 "END", -1 type outside 1..11,
// -3 unreadable, 9000+ the add failed.
int UDV_PARSE_COMPONENT_CARD(int type, std::string_view card, UDVCP_REC& rec, bool add);

// Card texts as the definitions file holds them (no trailing blanks). A
// factor that the two-decimal field cannot hold exactly is written in full
// so that the card reads back to the same number.
std::string UDV_FORMAT_VAR_CARD(const UDV_REC& rec);
std::string UDV_FORMAT_COMPONENT_CARD(int type, const UDVCP_REC& rec);
std::string UDV_FORMAT_END_CARD();

// ------------------------------------------------------------ type keywords
int UDV_TYPE_CODE(FText<10>& text);  // upper-cases in place; -1 when unknown
int UDV_TYPE_CODE(std::string_view text);
void UDV_TYPE_KEYWORD(int code, FText<10>& text);
int UDV_TYPE_CATEGORY(int code);
void UDV_TYPE_LIST_TEXT(std::string& text);

// ------------------------------------------------------------ accessors
int UDV_FIND_BY_NAME(const FText<10>& name);
void UDV_GET(int i, UDV_REC& rec);
void UDV_PUT(int i, const UDV_REC& rec);
void UDVCP_GET(int i, UDVCP_REC& rec);
void UDVCP_PUT(int i, const UDVCP_REC& rec);
void UDV_GET_COUNTS(int& nvar, int& ncomp, int& var_capacity, int& comp_capacity);
void UDV_SET_COUNTS(int nvar, int ncomp, int var_capacity, int comp_capacity);

// ------------------------------------------------------------ evaluation
// Values and statuses of every variable on the power-flow solution.
void UDV_EVAL_STATIC();
// The same on the simulation state. Without one every variable is left
// unevaluated (status 2) and one line says so.
void UDV_EVAL_DYNAMIC();

}  // namespace kelvora
