#pragma once
// The values the original kept in the registry, kept here in a settings file
// of the user: the program directory ("AppDirectory") and the recent-file
// list ("RF1".."RF4", newest first, with "Total Count").

#include <filesystem>
#include <string>
#include <vector>

// The file is plain text: [section] lines and key=value lines; backslash,
// line feed and carriage return in a value are written as \\, \n and \r.

namespace kelvora::settings {

// The program directory: where the parameter, preference and help files are
// read. The folder of the running executable when no value is set, never
// the current directory.
std::filesystem::path APP_DIRECTORY();
// The folder that holds the running executable.
std::filesystem::path EXECUTABLE_DIRECTORY();
void SET_APP_DIRECTORY(const std::filesystem::path& dir);

// Recent files, newest first, at most four, each in its own slot (a blank
// slot between names stays blank). A stored count that is not a
// whole number from 0 to 4 is refused: refusal, when given, says so.
std::vector<std::string> RECENT_FILES(std::string* refusal = nullptr);
void RECENT_FILE_ADD(const std::string& path);

// Where the settings file lives (tests point it at a scratch file). By
// default $KELVORA_SETTINGS_FILE, else kelvora/kelvora.ini under
// $XDG_CONFIG_HOME or ~/.config; with none of them the values live in memory.
// An empty path keeps the values in memory only.
void SET_SETTINGS_FILE(const std::filesystem::path& file);
std::filesystem::path SETTINGS_FILE();
// The file the environment names, as chosen when SET_SETTINGS_FILE was not called.
std::filesystem::path DEFAULT_SETTINGS_FILE();

// A program directory for this run only (command line); the file is not changed.
// An empty path goes back to the stored value.
void SET_APP_DIRECTORY_FOR_RUN(const std::filesystem::path& dir);

// Why the last change was not written to the settings file (a file that
// cannot be read or may not be written is left as it is); emptied once
// asked. Empty when nothing was refused.
std::string SETTINGS_PROBLEM();

// Any other value of the settings file, by section and key ("" when absent).
// Keys holding '=' or a line end, or with blanks around them, are not stored.
std::string SETTING_VALUE(const std::string& section, const std::string& key, bool& found);
void SET_SETTING_VALUE(const std::string& section, const std::string& key, const std::string& value);

}  // namespace kelvora::settings
