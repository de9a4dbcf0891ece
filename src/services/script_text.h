#pragma once
// The script text and its files. The interpreter (script/script.h) runs it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// The script text (what the editor holds): lines split at LF, a CR before it
// dropped. An empty text has no line.
void SCRIPT_TEXT_SET(std::string_view text);
std::string SCRIPT_TEXT_GET();
int SCRIPT_TEXT_LINE_COUNT();
// Loads a .spt file into the script text: at most 256000 bytes; trailing
// characters of code 32 or less are dropped. Status 0 loaded, 1 otherwise
// (with its box).
void SCRIPT_TEXT_LOAD(const std::string& path, int& status);
// True when the text differs from what its file held when it was last loaded
// or saved (any text at all when it came from no file); blanks and line ends
// at its end do not count.
bool SCRIPT_TEXT_CHANGED_SINCE_FILE();
// No text, as at start-up: nothing that a file would have to keep.
void SCRIPT_TEXT_RESET();
// The open and save dispatchers' entries for .spt files: the file named by
// INPUT_FILE_NAME is loaded; the text is written through the character after
// its last one above code 32.
void SCRIPT_LOAD_FILE(int& status);
// Statuses: 0; SCRIPT_SAVE_REFUSED (not a .spt name, after its warning box);
// 7100 the file could not be created or written.
inline constexpr int SCRIPT_SAVE_REFUSED = 1;
void SCRIPT_SAVE_FILE(std::string_view name, int& status);
// What the editor window follows: the text loaded from a file (name is the
// file) and the text saved (name is the file). Called on the thread that
// loaded or saved; an empty observer removes it.
inline constexpr int SCRIPT_TEXT_LOADED = 1;
inline constexpr int SCRIPT_TEXT_SAVED = 2;
// A script run began or ended (name empty): SCRIPT_TEXT_RUNNING says which.
inline constexpr int SCRIPT_TEXT_RUN = 3;
void SCRIPT_TEXT_OBSERVE(std::function<void(int event, const std::string& name)> observer);
// The runner's state, set by the runner around its lines: while a script
// runs its text takes no edits in the editor.
void SCRIPT_TEXT_SET_RUNNING(bool running);
bool SCRIPT_TEXT_RUNNING();
// A copy of the lines, for a run that must not see later edits.
std::vector<std::string> SCRIPT_TEXT_LINES();

}  // namespace kelvora
