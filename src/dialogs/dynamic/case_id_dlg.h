#pragma once
// The Case Identification dialog: the case date and title, edited, and the
// system base, shown.

namespace kelvora {

inline constexpr int CASE_ID_DIALOG = 128;

// Opens, runs and closes the dialog; Apply stores the date and the title.
void CASE_ID_DIALOG_OPEN();

}  // namespace kelvora
