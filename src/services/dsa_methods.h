#pragma once
// The two contingency-list methods of the distributed assessment: VSA0 runs
// every selected static contingency, TSA1 every active dynamic contingency,
// one contingency per task on the slaves. The master puts each result into
// the contingency's own record, where a local run would have put it, and
// records the user-table values the slave evaluated as the contingency's row.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ftext.h"

namespace kelvora {

// Per-contingency row table of a method (index 1..n).
struct DSA_REP_REC {
  int ROW = 0;
  FText<10> NAME;
};
extern std::vector<DSA_REP_REC> VSA0_REP;
extern std::vector<DSA_REP_REC> TSA1_REP;

void VSA0_START(int& r);
void VSA0_BUILD_TASKS(int& r);
void VSA0_REP_ALLOC(int n, int& status);
void VSA0_ON_MESSAGE(int call, int& a, int& b, int& c);
void VSA0_END(int& r);
void VSA0_PACK_RESULT(int b, int k);
// False when the buffers hold no sound result for contingency k (a count or
// slot out of its range); the record is then left as not solved.
bool VSA0_UNPACK_RESULT(int k);

void TSA1_START(int& r);
void TSA1_BUILD_TASKS(int& r);
void TSA1_REP_ALLOC(int n, int& status);
void TSA1_ON_MESSAGE(int call, int& a, int& b, int& c);
void TSA1_END(int& r);
void TSA1_PACK_RESULT(int b, int k);
bool TSA1_UNPACK_RESULT(int k);
// The termination code of contingency k's run as its slave reported it
// (-99 when none came back).
int TSA1_TERM_CODE(int k);

// What the methods need of the frame: the report tree and its refresh.
struct DsaReportHooks {
  std::function<void(int group)> select_root;
  std::function<void()> refresh;
};
extern DsaReportHooks DSA_REPORT_HOOKS;

// The folder through which the slaves read the case files: blank for the
// current directory of each process. The master writes the binary case and
// a copy of the dynamic data there; the messages carry bare file names,
// which a slave takes only inside its own shared folder.
extern FText<256> DSA_SHARED_FOLDER;
std::string DSA_SHARED_PATH(std::string_view bare_name);
// A file name received from another process: accepted when it is a bare
// name (no folder, not "." or ".."), giving its place in the shared folder.
bool DSA_RECEIVED_NAME_OK(std::string_view name, std::string& path);

// Re-reads the remembered file of a kind: 0, or the read's status.
int DSA_REREAD_KIND(std::string_view kind);
// The case saved as a binary case file in the shared folder; false when it
// could not be written (the slaves would read nothing).
bool DSA_SAVE_CASE_FOR_SLAVES();
// True when the file is the case file the master staged last, unchanged
// since: the base case solved, as the master wrote it for its slaves.
bool DSA_FILE_IS_STAGED_CASE(std::string_view file);
// The dynamic data file placed in the shared folder (a copy, when it is
// elsewhere); false (and the message) when the copy failed.
bool DSA_PLACE_DYNAMIC_DATA();
// The files staged under the program's own names ("assessment_case.sav",
// "assessment.dyn", or the free names taken in their place when the user
// keeps files of those names in the shared folder) removed, at the end of
// the master's session.
void DSA_STAGED_FILES_REMOVE();

// Registers VSA0 and TSA1 with the method dispatch and installs the file
// names the messages carry.
void DSA_METHODS_INSTALL();

}  // namespace kelvora
