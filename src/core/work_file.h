#pragma once
// Work files of a save: each save writes a file of its own beside the target
// and renames it over the target once it is whole, so that two programs
// saving the same file at once never write into one another's bytes, and the
// one whose rename succeeds last has its data in the file.
//
// A work file is named "<target name>.kelvora-<pid>-<n>.<suffix>". A save that was
// killed leaves one behind; WORK_FILES_SWEEP removes those whose process has
// ended (a later save in the folder, or the program's start).

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora {

// Creates a new, empty work file for target (the name is taken exclusively).
// Empty path and why set when it cannot be created.
std::filesystem::path WORK_FILE_CREATE(const std::filesystem::path& target, std::string_view suffix,
                                       std::string& why);

// Puts the work file in the target's place; false (and why) when the rename
// failed, the work file then being removed.
bool WORK_FILE_COMMIT(const std::filesystem::path& work, const std::filesystem::path& target, std::string& why);

// Removes the work files of this program in folder whose process no longer
// runs and that have not been written for a minute (a process on another
// machine sharing the folder keeps writing its file while it saves). Returns
// how many were removed.
int WORK_FILES_SWEEP(const std::filesystem::path& folder);

// WORK_FILES_SWEEP once per folder and process: a save need not list a
// large folder again and again.
void WORK_FILES_SWEEP_ONCE(const std::filesystem::path& folder);

// The folder a target is saved in.
std::filesystem::path WORK_FILE_FOLDER(const std::filesystem::path& target);

// True when name is the name of a work file; the target's name and the
// process id are given back.
bool WORK_FILE_NAME_PARTS(std::string_view name, std::string& target, long& pid);

}  // namespace kelvora
