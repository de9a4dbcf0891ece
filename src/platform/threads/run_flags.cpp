#include "platform/threads/run_flags.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kelvora {

std::atomic<std::int32_t> MSG_SUPPRESS_FLAG{0};
std::atomic<std::int32_t> MSG_DETAIL_FLAG{-1};
std::atomic<std::int32_t> RUN_PERMIT_FLAG{0};
std::atomic<std::int32_t> RUN_STOP_FLAG{0};
std::atomic<std::int32_t> RUN_HOLD_FLAG{0};
std::atomic<std::int32_t> DSA_COMMAND{0};
std::atomic<std::intptr_t> RUN_THREAD_HANDLE{0};
std::atomic<std::intptr_t> MPI_THREAD_HANDLE{0};

namespace {
std::mutex g_command_mutex;
std::condition_variable g_command_changed;
}  // namespace

void DSA_COMMAND_NOTIFY() {
  // Taken and let go: a waiter between its look and its sleep holds the
  // lock, so the change cannot slip past it.
  { std::lock_guard<std::mutex> lock(g_command_mutex); }
  g_command_changed.notify_all();
}

bool DSA_COMMAND_WAIT(int ms, const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(g_command_mutex);
  return g_command_changed.wait_for(lock, std::chrono::milliseconds(ms), done);
}

}  // namespace kelvora
