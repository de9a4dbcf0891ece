#pragma once
// The plot-variable catalogue: every kind of thing whose variables can be
// recorded during a simulation, sorted into 26 curve categories, with one
// operation per mode on the current curve record of the trend store.

#include <string_view>

#include "core/ftext.h"

namespace kelvora {

inline constexpr int PLOT_CATEGORY_COUNT = 26;

// Modes of PLOT_VAR_CATALOGUE.
inline constexpr int PLOT_MODE_COUNT = 99;
inline constexpr int PLOT_MODE_TITLE = 25;
inline constexpr int PLOT_MODE_FLAGS = 7;
inline constexpr int PLOT_MODE_LIST_COUNT = 19;
inline constexpr int PLOT_MODE_LIST_NEXT = 20;
inline constexpr int PLOT_MODE_LIST2_NEXT = 24;
inline constexpr int PLOT_MODE_PRESELECT = 21;
inline constexpr int PLOT_MODE_PARSE1 = 22;
inline constexpr int PLOT_MODE_PARSE2 = 23;
inline constexpr int PLOT_MODE_VARIABLES = 18;
inline constexpr int PLOT_MODE_RESOLVE = 8;
inline constexpr int PLOT_MODE_VALUE = 9;

// Curve categories.
inline constexpr int PLOT_CAT_AGC = 1, PLOT_CAT_SM = 2, PLOT_CAT_AVR = 3, PLOT_CAT_TD = 4, PLOT_CAT_PSS = 5,
                     PLOT_CAT_UEL = 6, PLOT_CAT_OEL = 7, PLOT_CAT_GOV = 8, PLOT_CAT_IM = 9, PLOT_CAT_SVC = 10,
                     PLOT_CAT_DC = 11, PLOT_CAT_RECT = 12, PLOT_CAT_INV = 13, PLOT_CAT_OLTC = 14,
                     PLOT_CAT_TCSC = 15, PLOT_CAT_PROT = 16, PLOT_CAT_INF = 17, PLOT_CAT_WGEN = 18,
                     PLOT_CAT_AA = 19, PLOT_CAT_RR = 20, PLOT_CAT_BUS = 21, PLOT_CAT_BRA = 22, PLOT_CAT_EN = 23,
                     PLOT_CAT_ENGR = 24, PLOT_CAT_INT = 25, PLOT_CAT_SPS = 26;

// The catalogue's textual result and the list flags of mode 7.
extern FText<50> PLOT_CATALOGUE_TEXT;
extern bool PLOT_LIST1_FLAG, PLOT_LIST2_FLAG, PLOT_VARLIST_FLAG;

// status: 0; 1 a list or parse failure; 6500 or 7000 a curve that does not
// resolve (with its message). Mode 9 never sets one.
void PLOT_VAR_CATALOGUE(int mode, int& argument, int& status);

// The list modes 19 to 24 on record r (catalogue_lists.cpp).
struct TRNDDEF_REC;
void PLOT_CATALOGUE_LISTS(int mode, TRNDDEF_REC& r, int& argument, int& status);

int PLOT_VAR_COUNT();
// The category whose tag (first four characters of its title) is tag; 0 none.
int PLOT_CURVE_RESOLVE(std::string_view tag);
// Makes curve k current and returns its category's tag.
FText<4> PLOT_DEF_WRITE_HELPER(int k);

}  // namespace kelvora
