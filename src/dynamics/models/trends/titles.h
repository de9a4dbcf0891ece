#pragma once
// Curve titles: the 22-character title of the staged curve record, composed
// from a variable's name and the record's elements and ids; and the list of
// the integrator's channels.

#include <string_view>

#include "core/extnum.h"

namespace kelvora {

// name(1:8), element 1, "#", id 1.
void PLOT_TITLE_MODEL(std::string_view name);
// Two blanks and the relay text (6), then name(1:8).
void PLOT_TITLE_NAME(std::string_view name, std::string_view relay);
// label(1:8), a blank, element 1.
void PLOT_TITLE_BUS(std::string_view label);
// label(1:5), element 1, "-", element 2 without its sub-number digits.
void PLOT_TITLE_BRANCH(std::string_view label);
// The label, a blank, the number in 5 columns.
void PLOT_TITLE_NAME_NUM(std::string_view label, int number);
// The two names cut to 8, trailing blanks dropped, leading blanks moved behind.
void PLOT_TITLE_JOIN(std::string_view first, std::string_view second);
void PLOT_TITLE_SET(std::string_view text);
// prefix (5 characters), the first bus text, "-", the second without its last two characters.
void PLOT_TITLE_PAIR(std::string_view prefix, const EXTNUM& first, const EXTNUM& second);
// Mode 18: "VSVO" and the four channel names into TITL0, argument 4; mode 8:
// the title of channel argument.
void PLOT_INTEGRATOR_TITLES(int mode, int& argument);

double RAD_TO_DEG(double angle);

}  // namespace kelvora
