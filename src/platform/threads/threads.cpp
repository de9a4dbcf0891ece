#include "platform/threads/threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"
#include "platform/ui/gui_thread.h"

namespace kelvora::threads {
namespace {

// A held run looks at the flags again after each step of this much processor
// time of the process.
constexpr int kHoldStepMs = 2000;

struct RunThread {
  std::thread thread;
  std::intptr_t handle = 0;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

// Every run thread not yet joined; the newest is the running one.
struct Slot {
  std::mutex mutex;
  std::vector<RunThread> threads;
  std::thread::id running;
  std::intptr_t next_handle = 1;

  ~Slot() {
    // At exit: ended threads are joined; one still working is let go.
    for (auto& t : threads) {
      if (!t.thread.joinable()) continue;
      if (t.ended->load()) {
        t.thread.join();
      } else {
        t.thread.detach();
      }
    }
  }
};

Slot& slot() {
  static Slot s;
  return s;
}

std::atomic<int> g_fail_next{0};

bool is_true(std::int32_t v) { return (v & 1) != 0; }

// Joins the threads that have finished their body (they are past their last
// call to the GUI, so the join is immediate). Caller holds the slot mutex.
void reap_locked(Slot& s) {
  for (auto it = s.threads.begin(); it != s.threads.end();) {
    if (it->ended->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = s.threads.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

int PROCESSORS_AVAILABLE() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return std::max(1, CPU_COUNT(&set));
}

void SLEEP_MS(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::intptr_t RUN_SLOT_START(std::function<void()> body) {
  Slot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  reap_locked(s);
  std::intptr_t expected = 0;
  const std::intptr_t handle = s.next_handle;
  if (!RUN_THREAD_HANDLE.compare_exchange_strong(expected, handle)) return 0;
  ++s.next_handle;
  if (const int error = g_fail_next.exchange(0); error != 0) throw std::system_error(error, std::generic_category());
  RunThread t;
  t.handle = handle;
  auto ended = t.ended;
  t.thread = std::thread([body = std::move(body), handle, ended] {
    try {
      body();
    } catch (...) {
      // A run ends whatever happens inside it; the slot must not stay taken.
    }
    std::intptr_t mine = handle;
    RUN_THREAD_HANDLE.compare_exchange_strong(mine, 0);
    ended->store(true);
    // A GUI thread waiting for this end (RUN_SLOT_JOIN) wakes now rather
    // than at the end of its slice.
    ui::GUI_POST([] {});
  });
  s.running = t.thread.get_id();
  s.threads.push_back(std::move(t));
  return handle;
}

void RUN_SLOT_FAIL_NEXT(int error_value) { g_fail_next.store(error_value); }

void RUN_SLOT_CLOSE(std::intptr_t handle) {
  if (handle == 0) return;
  std::intptr_t expected = handle;
  RUN_THREAD_HANDLE.compare_exchange_strong(expected, 0);
}

bool RUN_SLOT_BUSY() { return RUN_THREAD_HANDLE.load() != 0; }

namespace {
std::atomic<int> g_run_waits{0};
}  // namespace

RunWaitsForGui::RunWaitsForGui() { g_run_waits.fetch_add(1); }
RunWaitsForGui::~RunWaitsForGui() { g_run_waits.fetch_sub(1); }

bool RUN_OWNS_CASE_TABLES() { return RUN_SLOT_BUSY() && g_run_waits.load() == 0; }

bool ON_RUN_THREAD() {
  Slot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.running == std::this_thread::get_id() && s.running != std::thread::id();
}

void RUN_SLOT_JOIN() {
  if (ON_RUN_THREAD()) return;  // a run cannot wait for its own end
  Slot& s = slot();
  ui::GUI_WAIT_WHILE([&s] {
    std::lock_guard<std::mutex> lock(s.mutex);
    reap_locked(s);
    return !s.threads.empty();
  });
}

void RUN_STOP_REQUEST() { RUN_STOP_FLAG.store(-1); }

void RUN_HOLD_TOGGLE() {
  std::int32_t old = RUN_HOLD_FLAG.load();
  while (!RUN_HOLD_FLAG.compare_exchange_weak(old, is_true(old) ? 0 : -1)) {
  }
}

namespace {
// Set by the run thread while it sits in a hold; its release store publishes
// everything the run wrote before it, so a thread that sees it set may read
// the run's data until the hold is let go.
std::atomic<bool> run_held{false};
}  // namespace

bool RUN_HOLD_WAIT() {
  if (is_true(RUN_HOLD_FLAG.load()) && !is_true(RUN_STOP_FLAG.load())) {
    run_held.store(true, std::memory_order_release);
    while (is_true(RUN_HOLD_FLAG.load()) && !is_true(RUN_STOP_FLAG.load())) rt::PROCESS_TIME_WAIT(kHoldStepMs);
    run_held.store(false, std::memory_order_release);
  }
  return is_true(RUN_STOP_FLAG.load());
}

bool RUN_IS_HELD() { return run_held.load(std::memory_order_acquire); }

}  // namespace kelvora::threads
