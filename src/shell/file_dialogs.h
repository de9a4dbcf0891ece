#pragma once
// What the Open and Save dialogs offer: the filter chosen by the kind of the
// name passed in, the first name and default extension, the cut of a chosen
// name after the third character of its extension, and the texts of
// common-dialog errors. The windows themselves are the frame's.

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// One line of a filter: label and patterns ("*.ntw;*.stm").
struct FileFilter {
  std::string label;
  std::string patterns;
};
// Parses "Label|*.a|Label2|*.b;*.c||" into its lines.
std::vector<FileFilter> FILE_FILTER_PARSE(std::string_view text);
// The filter text of the Save dialog for a proposal and of the Open dialog for a name.
std::string FILE_SAVE_FILTER_TEXT(std::string_view proposal);
std::string FILE_OPEN_FILTER_TEXT(std::string_view name);
// Open dialog: the first file name ("*.sav") and the default extension ("sav").
std::string FILE_OPEN_INITIAL_NAME(std::string_view name);
// The chosen name up to the third character after the extension's "."; a
// name without an extension is kept whole.
std::string FILE_DIALOG_RESULT_NAME(std::string_view chosen);
// The Save dialog's default extension: the proposal's kind code as
// FILE_EXTENSION_CODE gives it (upper case, trailing blanks cut); "" when the
// proposal has no extension.
std::string FILE_SAVE_DEFAULT_EXTENSION(std::string_view proposal);
// The name the Save dialog gives back: a name typed without an extension
// takes the proposal's default one ("case1" under "*.ctg" is "case1.CTG"),
// then the cut of FILE_DIALOG_RESULT_NAME.
std::string FILE_SAVE_RESULT_NAME(std::string_view chosen, std::string_view proposal);
// The folder the Open and Save dialogs start in: the current folder, the
// one relative names and scripts' CHDIR work from, whatever case is loaded.
std::string FILE_DIALOG_START_DIR();

// Text of a common-dialog error code; "" for 0 (a cancel shows nothing).
std::string COMDLG_ERROR_TEXT(int code);

// Title of a script ("SPT") or drawing ("DRW") window: the first 15
// characters of the loaded file's name, blank-padded, and its extension;
// "Untitle" when no file of the kind is loaded.
std::string WINDOW_FILE_TITLE(std::string_view code);

// Copies the network file beside itself under a dated name:
// <dir><name>_<dd-Mon-yy>_<hh-mm><ext> (the name keeps its extension, so the
// extension stands twice). Done by the file system, never through a command
// shell. Returns the copy's name, or "" when there is no network file or the
// copy failed.
std::string NETWORK_FILE_DATED_COPY();
// The dated name for a network file at a date ("13-Dec-26") and time ("10:42:07").
std::string DATED_COPY_NAME(std::string_view network_file, std::string_view date9, std::string_view time8);

inline constexpr const char* OVERWRITE_QUESTION = " File already exists. Do you want overwrite it?";

}  // namespace kelvora
