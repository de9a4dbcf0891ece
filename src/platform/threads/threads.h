#pragma once
// Threads of the program: the one run slot, Stop and Pause, and a sleep. A
// long command runs on the run thread; the GUI thread stays free.
// Pause is cooperative: solver loops call RUN_HOLD_WAIT where they test the
// flags, and nothing suspends a thread from outside. Threads have no priority.
//
// The flags themselves are the atomics of platform/threads/run_flags.h.

#include <cstdint>
#include <functional>

namespace kelvora::threads {

// Sleeps the calling thread (a real sleep, never a spin).
void SLEEP_MS(int ms);

// The processors this process may run on (its affinity: a run pinned to one
// core counts one), at least 1. Work that a second thread could do beside the
// caller is worth a thread only where this is 2 or more.
int PROCESSORS_AVAILABLE();

// Starts body on a new run thread when no run is under way (RUN_THREAD_HANDLE
// is 0): RUN_THREAD_HANDLE takes a new non-zero handle, which is returned.
// Returns 0 and starts nothing while a run is under way. When body returns,
// the handle is cleared unless the frame has closed it already.
// A thread the system cannot create throws std::system_error, the handle
// already taken (the caller gives it back with RUN_SLOT_CLOSE).
std::intptr_t RUN_SLOT_START(std::function<void()> body);
// Tests: the next RUN_SLOT_START fails as a thread the system cannot create,
// with this error value.
void RUN_SLOT_FAIL_NEXT(int error_value);
// The frame, once the run reported its end: clears RUN_THREAD_HANDLE when it
// still holds handle. The thread may still be inside its last call to the GUI;
// it is joined later, never here.
void RUN_SLOT_CLOSE(std::intptr_t handle);
bool RUN_SLOT_BUSY();      // RUN_THREAD_HANDLE is not 0
bool ON_RUN_THREAD();      // the caller is the run thread
// A run that waits on a call of the GUI thread writes nothing meanwhile: the
// call may read the case tables (a run's own request to show its table).
// The run side's call holds one of these for its length, on the GUI thread.
class RunWaitsForGui {
 public:
  RunWaitsForGui();
  ~RunWaitsForGui();
  RunWaitsForGui(const RunWaitsForGui&) = delete;
  RunWaitsForGui& operator=(const RunWaitsForGui&) = delete;
};
// The slot is taken and its run is not waiting on the GUI thread: the case
// tables are the run's.
bool RUN_OWNS_CASE_TABLES();
// Waits until every run thread has ended; on the GUI thread, calls queued
// for it keep running meanwhile, so a run waiting for the GUI still ends.
void RUN_SLOT_JOIN();

// Stop: sets RUN_STOP_FLAG; the solver loop that honours it clears it.
void RUN_STOP_REQUEST();
// The tool-bar Pause: toggles RUN_HOLD_FLAG.
void RUN_HOLD_TOGGLE();
// Solver loops: while RUN_HOLD_FLAG is set, waits in steps of 2000 ms of the
// process's processor time (a spin, rt::PROCESS_TIME_WAIT), looking at the
// flags after each. A Stop ends the wait too, so a paused run can be stopped
// and the frame can close. Returns true when Stop is requested.
bool RUN_HOLD_WAIT();
// True while the run thread sits in a hold: what the run wrote before it may
// then be read from another thread (acquire), until the hold is let go.
bool RUN_IS_HELD();

}  // namespace kelvora::threads
