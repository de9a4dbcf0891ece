#pragma once
// What a simulation task of the distributed assessment needs of that
// assessment: the rank of this process and the hand-over of a task's result
// to the current assessment method. The message-passing layer installs the
// rank query at process start. No assessment method is built yet: while none
// is installed, a hand-over says so and does nothing.

#include <cstdint>
#include <functional>
#include <string_view>

#include "assessment/dsa_tasks.h"

namespace kelvora {

struct DsaHooks {
  std::function<int()> rank;                                        // 0 the master
  std::function<void(int call, int a, int b, int c)> method_message;  // the current method's handler
};
extern DsaHooks DSA_HOOKS;

// The message-passing rank of this process; 0 while no query is installed.
int DSA_PROCESS_RANK();

// Passes a call to the current assessment method's handler. The simulation
// task calls it with code 5, the run's termination code, 3 and the
// contingency after a run.
void DSA_METHOD_ON_MESSAGE(int call, int a, int b, int c);
inline constexpr int DSA_CALL_TASK_RESULT = 5;
inline constexpr int DSA_SUBCODE_TDS = 3;

// The case of a run on a slave process, read once per session while it does
// not change. The first task that asks for the base case reads the binary
// case file; a task leaves its way back to the base case with
// DSA_CASE_CHANGED, and the next task gets the base case through it instead
// of a new read. After a task that left no way back (or called
// DSA_CASE_FORGET) the next one reads the file again. Tasks of any type share
// the one case.
//
// The slave loop starts every run with DSA_CASE_NEW_RUN; the run's case file
// then comes with the stamp of the case the master staged in it
// (DSA_CASE_STAGED). The case held from an earlier run of the same method
// is kept, with the solver store its tasks grew, when the stamp and the file
// are the same; otherwise it is let go with the store, and the next task
// reads the file, checking that it holds the stamped case (a shared folder
// may show the new file late: it is looked at again for a while).
void DSA_CASE_NEW_RUN();
void DSA_CASE_STAGED(std::string_view file, std::uint64_t stamp);
// What the master staged in the case file and in the dynamic data file of
// the run ("SAV", "DYN"): content digest, size and owner. A slave reads a
// staged file only while it is that very file (DSA_STAGED_FILE_READ).
void DSA_STAGED_MARK(std::string_view kind, const DsaStagedMark& mark);
// The mark of a file as it is now, read through one descriptor; false (why
// says it) when it is no regular file that can be read.
bool DSA_STAGED_MARK_OF(const std::string& file, DsaStagedMark& mark, std::string& why);
// Reads the remembered file of a kind as CASE_FILE_REOPEN_KIND does. On a
// slave whose run marked the kind's file it first checks that the file is the
// one the master staged (looked at again for a while, a shared folder may
// show it late), and after the read that it was not replaced meanwhile; a
// file that is not the master's is refused with a message (status 7000), as
// is one that is not there at all.
int DSA_STAGED_FILE_READ(std::string_view kind, bool quiet);
void DSA_CASE_FORGET();
// The base case in place. rebuilds: the caller rebuilds the topology and
// solves right away, so the way back may put back the operating point alone.
// read_now tells whether the file was read by this call. Status: 0, or the
// read's status (the case is then not held).
void DSA_CASE_BASE(bool rebuilds, bool& read_now, int& status);
// The way back to the base case from what the task just did to it; the
// argument is the rebuilds of the next DSA_CASE_BASE.
void DSA_CASE_CHANGED(std::function<void(bool rebuilds)> restore);

}  // namespace kelvora
