#pragma once
// Files the program stages under names of its own in a folder that others
// share (the assessment's case and dynamic data for the slaves). Beside each
// lies a marker, "<name>.kelvora-staged", that says which process on which
// computer staged it and, once the file is in place, which file it is. A run
// that ended without removing its files (killed, the computer stopped) is
// recognised by its marker: a later run removes what it left and takes the
// name again. A name without such a marker is someone's own file, never
// taken for a staged one.

#include <filesystem>
#include <string>

namespace kelvora {

// The marker's name for a staged file.
std::filesystem::path STAGED_MARKER(const std::filesystem::path& file);

// Claims file for this process: true when nothing bears the name (or what
// bears it was staged by a run of ours on this computer that has ended: it
// is removed, and note says so) and the marker is written; the file and its
// marker are then removed when a signal ends the process. False when the
// name is taken: a user's file, a link, a file of another user, or the
// staged file of a run that still runs.
bool STAGED_NAME_CLAIM(const std::filesystem::path& file, std::string& note);

// Records in the marker which file was staged, once it is in its place: a
// file put under the name afterwards by someone else is never taken for it.
void STAGED_NAME_STAMP(const std::filesystem::path& file);

// Removes the staged file (when it is still the one stamped, or none was) and
// its marker, and takes both from the signal table.
void STAGED_NAME_RELEASE(const std::filesystem::path& file);

}  // namespace kelvora
