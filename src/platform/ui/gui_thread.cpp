/*
 * Carries calls from other threads to the GUI thread through one queue of shared call records.
 * GUI_POST and GUI_CALL add a record and wake the form; GUI_PROCESS_EVENTS takes the records off
 * in order and runs them. One mutex guards the queue, the GUI thread's id and the done marks. It
 * is released before a queued function runs, so that function may itself post or call.
 */
#include "platform/ui/gui_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/form.h"

namespace kelvora::ui {
namespace {

struct Call {
  std::function<void()> fn;
  // Set for GUI_CALL: the caller waits on it.
  bool waited = false;
  bool done = false;
  std::exception_ptr error;
};

std::mutex queue_mutex;
std::condition_variable queue_cv;   // a call was queued (the headless GUI thread waits on it)
std::condition_variable done_cv;    // a waited call has run
std::deque<std::shared_ptr<Call>> queue;
std::thread::id gui_thread;         // default id: none attached

// An exception from a posted call ends here, as no caller waits for it; that of a waited call is
// kept for GUI_CALL to throw again.
void run_call(const std::shared_ptr<Call>& call) {
  try {
    call->fn();
  } catch (...) {
    if (call->waited) {
      call->error = std::current_exception();
    }
  }
  if (call->waited) {
    // The mark is set under the mutex the waiter tests it with, so the wake-up cannot fall between
    // its test and its sleep.
    std::lock_guard<std::mutex> lock(queue_mutex);
    call->done = true;
    done_cv.notify_all();
  }
}

}  // namespace

void GUI_THREAD_ATTACH() {
  std::lock_guard<std::mutex> lock(queue_mutex);
  gui_thread = std::this_thread::get_id();
}

void GUI_THREAD_DETACH() {
  {
    // The id is cleared first, so later calls run inline instead of joining the queue. The lock
    // must end with this block because GUI_PROCESS_EVENTS takes the same mutex.
    std::lock_guard<std::mutex> lock(queue_mutex);
    gui_thread = std::thread::id();
  }
  // Whatever was queued for the GUI still runs, here, so no worker waits for ever.
  GUI_PROCESS_EVENTS();
}

bool GUI_THREAD_ATTACHED() {
  std::lock_guard<std::mutex> lock(queue_mutex);
  return gui_thread != std::thread::id();
}

bool ON_GUI_THREAD() {
  std::lock_guard<std::mutex> lock(queue_mutex);
  return gui_thread == std::thread::id() || gui_thread == std::this_thread::get_id();
}

void GUI_POST(std::function<void()> fn) {
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    // Test and push share one lock, so a detach cannot come between them and leave the call behind
    // in the queue.
    if (gui_thread != std::thread::id()) {
      queue.push_back(call);
      queue_cv.notify_all();
      // An empty pointer now means "queued"; the queue holds its own reference.
      call.reset();
    }
  }
  if (call) {
    run_call(call);  // no GUI thread: run here
    return;
  }
  CURRENT_FORM().wake();
}

void GUI_CALL(const std::function<void()>& fn) {
  auto call = std::make_shared<Call>();
  call->fn = fn;
  call->waited = true;
  bool inline_call = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    // The GUI thread must not queue here: it would wait for a call that only it can run.
    if (gui_thread == std::thread::id() || gui_thread == std::this_thread::get_id()) {
      inline_call = true;
    } else {
      queue.push_back(call);
      queue_cv.notify_all();
    }
  }
  if (inline_call) {
    fn();
    return;
  }
  CURRENT_FORM().wake();
  {
    std::unique_lock<std::mutex> lock(queue_mutex);
    done_cv.wait(lock, [&] { return call->done; });
  }
  if (call->error) std::rethrow_exception(call->error);
}

int GUI_PROCESS_EVENTS() {
  int ran = 0;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      // The queue is looked at afresh each round, so calls added by a running call are run before
      // this returns.
      if (queue.empty()) break;
      call = queue.front();
      queue.pop_front();
    }
    run_call(call);
    ++ran;
  }
  return ran;
}

void GUI_QUEUE_WAIT(int ms) {
  std::unique_lock<std::mutex> lock(queue_mutex);
  queue_cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return !queue.empty(); });
}

void GUI_WAIT_WHILE(const std::function<bool()>& busy, int slice_ms) {
  if (slice_ms < 1) slice_ms = 1;
  bool on_gui = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    // Unlike ON_GUI_THREAD, this is false while no thread is attached; such a caller just sleeps
    // between tests.
    on_gui = gui_thread != std::thread::id() && gui_thread == std::this_thread::get_id();
  }
  if (!on_gui) {
    while (busy()) std::this_thread::sleep_for(std::chrono::milliseconds(slice_ms));
    return;
  }
  for (;;) {
    // Queued calls run before the test, since one of them may be what ends busy().
    GUI_PROCESS_EVENTS();
    if (!busy()) return;
    CURRENT_FORM().wait_for_events(slice_ms);
  }
}

}  // namespace kelvora::ui
