#pragma once
// The values the original kept in the registry, kept here in a settings file
// of the user: the program directory ("AppDirectory") and the recent-file
// list ("RF1".."RF4", newest first, with "Total Count").

#include <filesystem>
#include <string>
#include <vector>

namespace kelvora::settings {

// The program directory: where the parameter, preference and help files are
// read. The current directory when no value is set.
std::filesystem::path APP_DIRECTORY();
void SET_APP_DIRECTORY(const std::filesystem::path& dir);

// Recent files, newest first, at most four.
std::vector<std::string> RECENT_FILES();
void RECENT_FILE_ADD(const std::string& path);

// Where the settings file lives (tests point it at a scratch file).
void SET_SETTINGS_FILE(const std::filesystem::path& file);
std::filesystem::path SETTINGS_FILE();

}  // namespace kelvora::settings
