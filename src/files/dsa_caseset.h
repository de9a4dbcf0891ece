#pragma once
// The assessment case-set file (.dsa): one file name per line (the network,
// the binary case, contingencies, dynamic data, events, plot definitions,
// definitions, a log) and the FTP settings from which missing case files are
// fetched. Reading it loads no data: it records the names by kind and
// accepts or refuses the set (the loaded flag of "DSA").

#include <array>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

// The FTP settings of a case set, trials 1 and 2, and the case file both
// transfers fetch. The password is kept for the transfer only; it is never
// written to a message or a log.
struct DsaFtpTrial {
  FText<80> SERVER;
  FText<80> DIRECTORY;
  FText<40> USERNAME;
  FText<40> PASSWORD;
  FText<256> CASE_FILE;
};
extern std::array<DsaFtpTrial, 3> DSA_CASESET_FTP;  // 1 and 2

// Reads the file named by INPUT_FILE_NAME. Status 0; 7100 it cannot be
// opened; 7000 a damaged line (nothing of the file is recorded: what was
// loaded stays); otherwise the last of 6500 (a name that cannot be looked
// up) and 7200 (a named file not found), with the names that were found
// recorded.
void DSA_CASESET_READ(int& status);

// An FTP line "KEY=value" (key upper-cased in its first eight characters):
// false for a key that is none of FTPSERV1/2, FTPDIRE1/2, FTPUSER1/2, FTPPASS1/2.
bool DSA_CASESET_FTP_SETTING(std::string_view line);

// Clears the loaded flag of the code's own record of the remembered files
// (file_kinds.cpp): a case set read again is accepted or refused afresh.
void FILE_KIND_CLEAR_LOADED(std::string_view code);

}  // namespace kelvora
