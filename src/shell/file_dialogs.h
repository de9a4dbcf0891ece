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
// Text of a common-dialog error code; "" for 0 (a cancel shows nothing).
std::string COMDLG_ERROR_TEXT(int code);

inline constexpr const char* OVERWRITE_QUESTION = " File already exists. Do you want overwrite it?";

}  // namespace kelvora
