#pragma once
// FTP download of case files: the two transfer records ("1st Trial" and
// "2nd Trial"), their settings lines of the assessment case-set file, the
// password file, the download of the newest file that matches a template
// and the FTP command's options dialog and run thread body.
//
// Passwords are never shown: no message, log or report line holds one, and
// the password file is created readable by its owner only; a password file
// that others may read is refused.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

struct FtpRecord {
  FText<20> SERVER;
  FText<64> FILE_TEMPLATE;
  FText<64> USERNAME;
  FText<12> PASSWORD;
  FText<256> DIRECTORY;
  FText<256> LOCAL_NAME;
};

// FTP(1) and FTP(2); index 0 is not used.
extern std::array<FtpRecord, 3> FTP;
extern std::atomic<LOGICAL> FTP_ENABLED_FLAG;
extern LOGICAL FTP_OPEN_AFTER_FLAG;
extern LOGICAL FTP_CONVERT_FLAG;
extern FText<3> FTP_FETCHED_KIND;

// The password file's name, in the current directory.
inline constexpr const char* FTP_PASSWORD_FILE = "FTP.PSW";

// Blanks both records (record 2 a copy of record 1).
void FTP_SETTINGS_INIT();

// A settings line of a case-set file: key is its first eight characters
// upper-cased, line the whole line; the value follows the first '=' within
// the first length characters. Passwords are never taken from such a line.
void FTP_PARSE_SETTING(std::string_view key, std::string_view line, int length);
int FTP_RECORD_INDEX(std::string_view key);
void FTP_LOCAL_NAME_SET(std::string_view name);
std::string FTP_LOCAL_NAME_GET();

// The password file: both records' passwords, scrambled by the key that the
// settings file names ([FTP] PasswordKey; the program's own key when none).
// Write creates the file with owner-only permissions (a file that exists is
// replaced whole); read refuses a file that others may read or write
// (status 3, message naming the file) and a damaged one (status -1: the
// password being read stays blank, those before it are restored).
void FTP_PASSWORD_FILE_WRITE(const std::filesystem::path& file, int& status);
void FTP_PASSWORD_FILE_READ(const std::filesystem::path& file, int& status);
// Saves "FTP.PSW" through the save dispatcher.
void FTP_PASSWORD_FILE_SAVE();
// Remembers "FTP.PSW" as the password file and reads it through the opener.
int FTP_PASSWORD_FILE_LOAD();

// Each record's password is for one server (host and port): the one it was
// typed for in an options dialog, kept in the settings file ([FTP]
// PasswordServer1 and PasswordServer2, with a digest of the stored password)
// beside the password file, whose layout stays as it is. A password read
// from a file that no such setting matches is for no server. Blank when the
// password is for no server.
extern std::array<std::string, 3> FTP_PASSWORD_SERVER;
// "host:port" in lower case, port 21 when none is written; blank for a
// blank server.
std::string FTP_SERVER_KEY(std::string_view server);
// The record's password is now for the record's server.
void FTP_PASSWORD_BIND(int record);
// True when the record's password may be sent to the record's server (it
// was stored for that server, or it is blank); otherwise says so (naming
// both servers, never the password) and gives false: the password is not
// sent, the transfer of that record does not start.
bool FTP_PASSWORD_MAY_SEND(int record);
// The text an options dialog shows for a record's password: the password
// when it is for the record's server, or for some server while the record's
// is blank (a new session); blank otherwise, and then said.
std::string FTP_PASSWORD_SHOWN(int record);
// What Run does with the password field of a record whose server has been
// read: a text typed (not blank) becomes the password for that server; a
// blank field clears the password when it was shown, and keeps it, for its
// own server, when it was held back.
void FTP_PASSWORD_FROM_DIALOG(int record, std::string_view typed);

// The folder, with its template, that "Copy EMS Base Case from Public
// Directory" copies from: record 1's SERVER/DIRECTORY and FILE_TEMPLATE as
// they were when Run was pressed in the assessment options dialog. A case
// set read afterwards does not change it.
void FTP_COPY_SOURCE_CONFIRM();

// Downloads the newest file of the remote directory that matches the
// template (equal times: the one listed last) to the local name: 0 when it
// was downloaded, 1 on any failure or when Stop was asked for. The file
// arrives under a temporary name and takes the local name only when whole.
int FTP_SYNC_DIRECTORY(std::string_view server, std::string_view user, std::string_view password,
                       std::string_view directory, std::string_view file_template, std::string_view local_name);
// Tries record 1, then record 2; status 0 when one gave a file (its kind in
// FTP_FETCHED_KIND, its local name remembered as the file of that kind).
void FTP_FETCH_CASE_FILES(int& status);

// The newest regular file under the folder confirmed by
// FTP_COPY_SOURCE_CONFIRM (searched with its subfolders; links are not
// followed) whose name matches its template: the shared-folder form of the
// fetch, without any command shell. Status 0 and the file's path, or 1 when
// no folder was confirmed, the folder is missing or nothing matches. A
// record 1 that names another folder now (a case set's FTP lines) is said
// and not used.
void FTP_NEWEST_SHARED_FILE(std::filesystem::path& newest, int& status);

// The FTP command: dialog 143 "FTP Execution Options", then the transfer.
inline constexpr int FTP_OPTIONS_DIALOG_ID = 143;
void FTP_OPTIONS_DIALOG();
// The body of the FTP run thread: when the options allow it, downloads with
// record 1 and, when asked, opens the downloaded file by its kind.
void FTP_TRANSFER_RUN();

}  // namespace kelvora
