#pragma once
// Files the program creates or writes, opened so that another user of the
// computer cannot steer the writes: a name in a folder others may write to
// (the assessment's shared folder, the temporary folder) can hold a link to
// a file of ours, or a file of theirs, planted before the program comes.
// Nothing here follows a symbolic link at the name, and an existing name is
// written only when it is a regular file of our own with no other name.
//
// Files that end with the program (work files, staged copies) are kept in a
// fixed table that the handler of the signals that end a process removes
// before the process ends; the handler neither allocates nor locks.

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora::rt {

enum class SafeOpen {
  NEW,       // created here, exclusively: an existing name is refused
  APPEND,    // created, or an own file written at its end
  TRUNCATE,  // created, or an own file emptied
  UPDATE,    // created, or an own file read and written in place
};

// Opens file for writing as `how` says; a file created here gets
// mode (the umask applies). The descriptor, or -1 with why in words a user
// reads ("a symbolic link", "a file of another user", ...).
int SAFE_OPEN(const std::filesystem::path& file, SafeOpen how, mode_t mode, std::string& why);

// SAFE_OPEN as a stream opened with fmode ("wb", "ab", ...); nullptr when the
// name was refused (why says why) or the stream could not be made.
std::FILE* SAFE_FOPEN(const std::filesystem::path& file, SafeOpen how, mode_t mode, const char* fmode, std::string& why);

// Creates file exclusively with exactly mode (no umask; the set-ID and
// sticky bits are never set) before a byte is written: a work file that
// takes the place of a private file is private from the start.
int SAFE_CREATE_EXACT(const std::filesystem::path& file, mode_t mode, std::string& why);

// The permission bits a file that replaces `file` takes: those of the file
// when it is a regular file of our own, else fallback (with the umask
// applied); never the set-user-ID, set-group-ID or sticky bits.
mode_t SAFE_REPLACEMENT_MODE(const std::filesystem::path& file, mode_t fallback);

// A new file of a unique name "<prefix>XXXXXX<suffix>" in folder, created
// exclusively and readable by its owner only; the descriptor, the name in
// made. -1 and why when none can be made.
int SAFE_TEMP_FILE(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                   std::filesystem::path& made, std::string& why);

// The temporary folder: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path SAFE_TEMP_FOLDER();

// Opens file for reading, links followed, only when it is a regular file:
// a named pipe is never waited on (the open does not block) and a device or
// a folder is never read as a case. The descriptor (blocking again), or -1:
// why then says "not a regular file" (or "a folder, not a regular file")
// when the name holds something else, and is empty when the open itself
// failed (errno kept: no such file, no permission).
int SAFE_OPEN_READ(const std::filesystem::path& file, std::string& why);
// SAFE_OPEN_READ as a stream opened with fmode ("rb"); nullptr as above.
std::FILE* SAFE_FOPEN_READ(const std::filesystem::path& file, const char* fmode, std::string& why);
// Reads the whole regular file (SAFE_OPEN_READ) into bytes, at most limit of
// them; false with why (the open's reason, or the system's) otherwise.
bool SAFE_READ_WHOLE(const std::filesystem::path& file, std::string& bytes, std::string& why,
                     std::size_t limit = static_cast<std::size_t>(-1));

// Writes every byte to fd; false on a failed write.
bool SAFE_WRITE_ALL(int fd, std::string_view bytes);

// True when the name holds a regular file of our own with no other name,
// not reached through a link (what SAFE_OPEN writes into).
bool SAFE_IS_OWN_FILE(const std::filesystem::path& file, std::string& why);

// "a file of another user (NAME, uid N)": why a file owned by owner is not
// written, naming the owner.
std::string SAFE_OTHER_USER_TEXT(uid_t owner);

// The signals that end a process unless it handles them: each removes the
// files of the table below before the process ends by it.
inline constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// Files removed when the process ends on one of kCleanupSignals. Add before the
// first byte is written, remove once the file is in its place or gone. A
// table that is full adds nothing (false): the file is then only not
// removed on a signal.
bool SIGNAL_CLEANUP_ADD(const std::filesystem::path& file);
void SIGNAL_CLEANUP_REMOVE(const std::filesystem::path& file);
// Installs the handler for kCleanupSignals (once; a signal the process
// was started to ignore stays ignored). The handler removes the files of
// the table and ends the process by the same signal.
void SIGNAL_CLEANUP_INSTALL();
// Removes the files of the table now: for an end of the process that skips
// the program's own clean-up (std::_Exit when the run's launcher is gone).
// Safe in a signal handler.
void SIGNAL_CLEANUP_NOW();

}  // namespace kelvora::rt
