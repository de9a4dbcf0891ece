#pragma once
// "Build List of TD Contingencies": a fault at the from bus of every branch
// of a voltage range (and area), cleared by opening the branch, written as
// the events file "TDCTGBuild.evt" in the program directory.

namespace kelvora {

inline constexpr int TDSCTG_BUILDER_DIALOG_ID = 175;

// Controls of the builder.
namespace tdsctgbld {
inline constexpr int KV_MIN = 1544;
inline constexpr int KV_MAX = 2164;
inline constexpr int AREA = 2165;
inline constexpr int FAULT_R = 2166;
inline constexpr int FAULT_X = 2167;
inline constexpr int DURATION = 2168;
}  // namespace tdsctgbld

// Modal; OK writes the file, Cancel leaves an existing one as it was. The
// list is not loaded into the dynamic contingency table.
void TDSCTG_BUILDER_OPEN();

}  // namespace kelvora
