#pragma once
// Work files of a save: each save writes a file of its own beside the target
// and renames it over the target once it is whole, so that two programs
// saving the same file at once never write into one another's bytes, and the
// one whose rename succeeds last has its data in the file.
//
// A work file is named "<target name>.kelvora-<pid>-<n>.<suffix>" (the target
// name cut when the whole would be longer than a folder takes). A save that was
// killed leaves one behind; WORK_FILES_SWEEP removes those whose process has
// ended (a later save in the folder, or the program's start).

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora {

// Creates a new, empty work file for target (the name is taken exclusively,
// never through a link) with the permissions of the target it replaces
// (when it is our own; never its set-ID bits), or
// readable by its owner only when it holds a secret, before a byte is
// written. The process removes it when a signal ends it (safe_file.h) until
// it is committed or discarded. Empty path and why set when it cannot be
// created.
std::filesystem::path WORK_FILE_CREATE(const std::filesystem::path& target, std::string_view suffix,
                                       std::string& why, bool secret = false);

// Puts the work file in the target's place; false (and why) when the rename
// failed, the work file then being removed. A target that exists passes its
// permissions on: a file readable by its owner only stays so once saved.
bool WORK_FILE_COMMIT(const std::filesystem::path& work, const std::filesystem::path& target, std::string& why);

// One save through a work file: the file named, symbolic links followed,
// and the work file written in its stead.
struct WorkFileSave {
  std::filesystem::path target;
  std::filesystem::path work;
};

// True when file may be the target of a save: it does not exist, or it is a
// regular file or a symbolic link to one. Otherwise false and why: a named
// pipe, a device or a folder would be replaced by the renamed work file (or,
// written in place, a pipe without a reader would wait for ever), and a link
// to nothing would be replaced by a file of its name. A link of another
// user is refused too.
bool WORK_FILE_TARGET_CHECK(const std::filesystem::path& file, std::string& why);

// True when a save may replace file: it is a save target
// (WORK_FILE_TARGET_CHECK) and, when it exists, it is a file of our own
// that may be written. False and why otherwise (a file of another user is
// named with its owner); nothing is created.
bool WORK_FILE_TARGET_WRITABLE(const std::filesystem::path& file, std::string& why);

// Starts a save of file: false (and why) when the file may not be replaced
// (WORK_FILE_TARGET_WRITABLE) or no work file can be made beside it. With
// secret the work file is readable by its owner only, whatever the file it
// replaces was.
bool WORK_FILE_BEGIN(const std::filesystem::path& file, std::string_view suffix, WorkFileSave& save,
                     std::string& why, bool secret = false);

// The same for a name the program chose itself in a folder others may write
// to (a staged or dated copy): the name is never followed as a link, and
// one that holds anything but a regular file of our own is refused (why
// says what it holds).
bool WORK_FILE_BEGIN_OWN_NAME(const std::filesystem::path& file, std::string_view suffix, WorkFileSave& save,
                              std::string& why);

// Copies the regular file from whole into to's place (a save of to, or with
// own_name one by WORK_FILE_BEGIN_OWN_NAME): to is replaced only once every
// byte is there; false and why otherwise, to then as it was.
bool WORK_FILE_COPY(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why,
                    bool own_name = false);

// Writes bytes into the work file of a save (through its own descriptor,
// never through a link put under its name); false and why when not whole.
bool WORK_FILE_WRITE_ALL(const WorkFileSave& save, std::string_view bytes, std::string& why);

// Puts the work file of a save written whole in the target's place; false
// (and why) when the rename failed, the work file then being removed.
bool WORK_FILE_FINISH(const WorkFileSave& save, std::string& why);

// Removes the work file of a save that failed.
void WORK_FILE_DISCARD(const WorkFileSave& save);

// Writes bytes in file's place: the file is replaced only once every byte
// is written; false (and why) otherwise, the file then being as it was.
bool WORK_FILE_WRITE_WHOLE(const std::filesystem::path& file, std::string_view bytes, std::string& why,
                           std::string_view suffix = "saving");

// The same for a writer of numbered units: the unit is opened on the work
// file; the close puts it in the target's place when written is true and the
// unit closed cleanly (its last buffer written), and removes it otherwise.
// Both give false (and why) when the file is not saved.
bool WORK_FILE_UNIT_OPEN(int unit, const std::filesystem::path& file, WorkFileSave& save, std::string& why);
bool WORK_FILE_UNIT_CLOSE(int unit, const WorkFileSave& save, bool written, std::string& why);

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
