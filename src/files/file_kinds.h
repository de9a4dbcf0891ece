#pragma once
// The remembered files: one record per file kind, each a loaded flag and the
// 256-character name of the file of that kind last read or saved, with the
// kind codes that reach each record. A file's kind is the upper-cased first
// three characters of its extension; every network format shares the one
// power-flow data record "PFD".
//
// Also the shared input-file name of the openers (the path splitter is in
// core/paths.h).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

inline constexpr int FILE_NAME_LENGTH = 256;

// The name of the file being read; the frame, the script and the open
// dispatcher fill it, every opener opens the file of this name.
extern FText<256> INPUT_FILE_NAME;
void INPUT_FILE_SET(std::string_view name);
FText<256> INPUT_FILE_GET();


// Stores the left-justified, trimmed name as the name of the code's record;
// codes that reach no record are ignored. The loaded flag is not touched.
void FILE_KIND_REMEMBER(std::string_view code, std::string_view name);
// The name of the code's record; blanks for a code that names none.
FText<256> FILE_KIND_NAME(std::string_view code);
// The loaded flag of the code's record; false for a code that names none.
bool FILE_KIND_LOADED(std::string_view code);
// Network codes ("PFD", "SGE", "PWF", "RAW", "R28", "R29", "R30", "IEE",
// "NTW", "SAV", "STM") set the power-flow data flag; others change nothing.
void FILE_KIND_SET_LOADED(std::string_view code);
// Sets the loaded flag of the code's own record (the record FILE_KIND_NAME
// reads); the openers remember a file with FILE_KIND_REMEMBER and this.
void FILE_KIND_MARK_LOADED(std::string_view code);
// Changes made in the program to the data of a kind since its file was last
// read or saved: the data dialogs and the script mark them, a read or a save
// of the kind clears them, and the frame asks before they would be lost.
// Network codes (and "SAV") reach the power-flow data record.
void FILE_KIND_MARK_EDITED(std::string_view code);
void FILE_KIND_CLEAR_EDITED(std::string_view code);
bool FILE_KIND_EDITED(std::string_view code);
// True when the name's kind is a network format that the openers read.
bool FILE_IS_PF_DATA(std::string_view name);
// Blanks the names and clears the flags (loaded and edited) of every record
// except the script and the binary case file.
void FILE_KINDS_CLEAR();
// Turns the remembered names that are relative to folder (the current
// directory before it changes) into whole paths, so that they keep naming
// the files that were read and saved. A whole path longer than a name field
// leaves the name as it was.
void FILE_KINDS_ANCHOR(const std::filesystem::path& folder);
// For "DSA", "DYN", "EVT", "PLV", "SPS", "SAV": the remembered name trimmed,
// and the directory, name and extension of its split one after the other.
void FILE_KIND_PATH_AND_NAME(std::string_view code, std::string& full_name, std::string& second_name);
// Data read for one network ("DYN", "EVT") stay loaded when another network
// is read. BIND marks the kind's data as read for the network file loaded now;
// a save of that case under another name (REMEMBER_NETWORK_SAVED, which also
// remembers the name as the network file) keeps them its own. READ_FOR_OTHER
// is true while the kind is loaded and the network file loaded now is none
// of those; NETWORK_READ_FOR names the network file loaded when it was read.
// A network read replaces the tables the models were linked to, also when it
// reads the same file again: NETWORK_REPLACED counts the reads that did, and
// NETWORK_READ_SINCE is true while the kind is loaded and a network was read
// after it.
void FILE_KIND_BIND_TO_NETWORK(std::string_view code);
void FILE_KIND_REMEMBER_NETWORK_SAVED(std::string_view name);
bool FILE_KIND_READ_FOR_OTHER_NETWORK(std::string_view code);
std::string FILE_KIND_NETWORK_READ_FOR(std::string_view code);
void FILE_KIND_NETWORK_REPLACED();
bool FILE_KIND_NETWORK_READ_SINCE(std::string_view code);
// The network file's name with its extension, without drive and directory.
std::string NETWORK_FILE_BASENAME();

}  // namespace kelvora
