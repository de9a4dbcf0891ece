#pragma once
// The Security Assessment Execution Options dialog (resource 133): the
// method, the data source, the directions of a security-region plot, cyclic
// repetition and where the base case comes from, with the two FTP trials on
// the pages of its tab control. Run stores the choices and writes the method
// into DSA_COMMAND, which the assessment master loop polls.

namespace kelvora {

inline constexpr int DSA_OPTIONS_DIALOG_ID = 133;
inline constexpr int DSA_TRIAL1_PAGE = 145;
inline constexpr int DSA_TRIAL2_PAGE = 161;

// The method buttons that the loaded case set offers.
bool DSA_FILES_STATIC();
bool DSA_FILES_STATIC_REGION();
bool DSA_FILES_DYNAMIC();
bool DSA_FILES_DYNAMIC_REGION();

void DSA_OPTIONS_DIALOG();
// Menu 4236: the dialog; afterwards the caller greys the run items.
void DSA_OPTIONS_MENU();

}  // namespace kelvora
