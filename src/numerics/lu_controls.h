#pragma once
// Controls, statistics and messages of the unsymmetric multifrontal sparse LU.
//
// Every factorisation and solve takes the five arrays below by reference.
// Entries are numbered from 1 as in the rest of the program: use the
// accessors (ICNTL(k) is icntl[k-1]). INFO(1) is the status of the last call:
// 0 success, above 0 the sum of the distinct warnings (1 invalid entries
// ignored, 2 duplicates summed, 4 singular, 8 no refinement), below 0 an
// error (-1 N < 1, -2 NE < 1, -3 INDEX too short, -4 VALUE too short, -5 both,
// -7 factors missing or corrupted).

#include <array>
#include <string>
#include <string_view>

namespace kelvora::numerics {

using LuIcntl = std::array<int, 20>;
using LuCntl = std::array<double, 10>;
using LuKeep = std::array<int, 20>;
using LuInfo = std::array<int, 40>;
using LuRinfo = std::array<double, 20>;

// Caller identities of the reports.
inline constexpr int UMD2_CALLER_FACTOR = 1;
inline constexpr int UMD2_CALLER_SOLVE = 3;

// Fills ICNTL(1..20), CNTL(1..10) and KEEP(6..20) with their defaults;
// KEEP(1..5) keep their contents.
void UMD21I(LuKeep& KEEP, LuCntl& CNTL, LuIcntl& ICNTL);

// Records an error (code < 0) or a warning (code > 0) in INFO(1) and has its
// message formed under the printing level ICNTL(3).
void UMD2_SET_ERROR(int caller, const LuIcntl& ICNTL, LuInfo& INFO, int code, int item);

// Forms the message line of one code; nothing when the switch is below 0.
// The line is only kept (UMD2_LAST_MESSAGE): the sparse LU writes nothing
// itself, its caller reports the status it returns.
// item2 is N for the singular warning, the column for diagnostic 99.
void UMD2_MESSAGE(int caller, int code, int item1, int item2, double value, int switch_unit);

// The last line formed (one leading blank, padded to 100 characters), and
// the number of lines formed since start-up.
std::string UMD2_LAST_MESSAGE();
long UMD2_MESSAGE_COUNT();

// Fortran-like E11.4 text of a real, used by the per-entry diagnostic.
std::string UMD2_FORMAT_E11_4(double value);

}  // namespace kelvora::numerics
