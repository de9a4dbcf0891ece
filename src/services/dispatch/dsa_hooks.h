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

}  // namespace kelvora
