#pragma once
// The assessment case-set file (.dsa): one file name per line (the network,
// the binary case, contingencies, dynamic data, events, plot definitions,
// definitions, a log) and the FTP settings from which missing case files are
// fetched. Reading it loads no data: it records the names by kind and
// accepts or refuses the set (the loaded flag of "DSA").

#include <string_view>


namespace kelvora {

// Reads the file named by INPUT_FILE_NAME. Status 0; 7100 it cannot be
// opened; 7000 a damaged line (nothing of the file is recorded: what was
// loaded stays); otherwise the last of 6500 (a name that cannot be looked
// up) and 7200 (a named file not found), with the names that were found
// recorded.
void DSA_CASESET_READ(int& status);

// Clears the loaded flag of the code's own record of the remembered files
// (file_kinds.cpp): a case set read again is accepted or refused afresh.
void FILE_KIND_CLEAR_LOADED(std::string_view code);

}  // namespace kelvora
