#pragma once
// What a simulation task of the distributed assessment needs of that
// assessment: the rank of this process and the hand-over of a task's result
// to the current assessment method. The message-passing layer installs the
// rank query at process start. No assessment method is built yet: while none
// is installed, a hand-over says so and does nothing.

#include <functional>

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

// The case of a run on a slave process, read once per run. The first task of
// a run that asks for the base case reads the binary case file; a task
// leaves its way back to the base case with DSA_CASE_CHANGED, and the next
// task of the run gets the base case through it instead of a new read. After
// a task that left no way back (or called DSA_CASE_FORGET) the next one reads
// the file again. The slave loop starts every run with DSA_CASE_NEW_RUN,
// which also releases the power-flow solver store the last run's tasks
// kept; tasks of any type and method share the one case.
void DSA_CASE_NEW_RUN();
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
