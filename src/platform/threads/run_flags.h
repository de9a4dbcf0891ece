#pragma once
// Run-control words shared between the GUI thread, the run thread and the
// message-passing thread. Logical words hold -1/0 and are tested on bit 0.
// The routines that set and clear them belong to the message-output module.

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/ui/dialog_flag.h"  // DIALOG_OPEN_FLAG, one of the run-control words

namespace kelvora {

extern std::atomic<std::int32_t> MSG_SUPPRESS_FLAG;  // logical: no message output
extern std::atomic<std::int32_t> MSG_DETAIL_FLAG;    // logical: detailed progress and data-check lines
extern std::atomic<std::int32_t> RUN_PERMIT_FLAG;    // logical: the run was confirmed
extern std::atomic<std::int32_t> RUN_STOP_FLAG;      // logical: Stop was requested
extern std::atomic<std::int32_t> RUN_HOLD_FLAG;      // logical: hold (start-up, Pause)
extern std::atomic<std::int32_t> DSA_COMMAND;        // 0 idle, 1..5 method requested, -1 ended
extern std::atomic<std::intptr_t> RUN_THREAD_HANDLE; // non-zero while a run is under way
extern std::atomic<std::intptr_t> MPI_THREAD_HANDLE; // the message-passing thread

// Announces a change of DSA_COMMAND (made just before) to the threads that
// wait for one: the master loop waiting for a request, a script waiting for
// the end of its run. They wake at the change, not at their next look.
void DSA_COMMAND_NOTIFY();
// Waits up to ms milliseconds until done() holds, looking again at each
// announced change; true when it holds.
bool DSA_COMMAND_WAIT(int ms, const std::function<bool()>& done);

// Private window message that ends every run.
inline constexpr int WM_RUN_FINISHED = 15555;

}  // namespace kelvora
