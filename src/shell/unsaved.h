#pragma once
// Changes that no file holds yet, and the question before the program ends
// with them: the data dialogs, the script's data lines, the one-line diagram
// and the script editor change data that only a save keeps.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

struct UnsavedChange {
  std::string kind;   // the file kind a save writes them to ("PFD", "DYN", "DRW", "SPT", ...)
  std::string what;   // how the question names them
};
// In the order they are named and saved.
std::vector<UnsavedChange> UNSAVED_CHANGES();

// Caption and text of the question; Yes saves each, No ends without saving,
// Cancel keeps the program open.
inline constexpr const char* UNSAVED_CAPTION = "Kelvora";
std::string UNSAVED_QUESTION(const std::vector<UnsavedChange>& changes);

// Before the frame closes: true when it may close. Nothing changed: true
// without a word. Otherwise the question; Yes offers a Save File dialog for
// each kind (the remembered file of the kind proposed) and stays open when
// one is cancelled or fails.
bool EXIT_CONFIRM();

// A stamp of the data that a data dialog of the kind edits.
std::uint64_t EDIT_DATA_STAMP(std::string_view kind);
// Runs a data dialog of the kind (modal): the kind is marked edited when its
// data stamp differs afterwards, unless the dialog saved (or read) the kind's
// file itself.
void EDIT_WATCH(std::string_view kind, const std::function<void()>& dialog);

}  // namespace kelvora
