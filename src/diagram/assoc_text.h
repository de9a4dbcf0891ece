#pragma once
// The Associate Text dialog: ties a new text box of the diagram to a network
// element and the quantity it shows.

namespace kelvora {

inline constexpr int ASSOC_TEXT_RESOURCE = 111;

// Runs the dialog for text box i. True when the user cancelled (or the dialog
// could not be shown); false after Apply bound the box.
bool ASSOC_TEXT_DIALOG_OPEN(int box);

}  // namespace kelvora
