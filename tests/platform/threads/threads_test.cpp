// The run slot, Stop and Pause.

#include "platform/threads/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "core/run_flags.h"
#include "platform/ui/gui_thread.h"

namespace kelvora::threads {
namespace {

using namespace std::chrono_literals;

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    RUN_HOLD_FLAG.store(0);
    RUN_STOP_FLAG.store(-1);  // let any run still held go
    RUN_SLOT_JOIN();
    reset();
  }
  static void reset() {
    ui::GUI_THREAD_DETACH();
    RUN_STOP_FLAG.store(0);
    RUN_HOLD_FLAG.store(0);
    RUN_THREAD_HANDLE.store(0);
  }
};

TEST_F(ThreadsTest, OneRunAtATime) {
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  const auto first = RUN_SLOT_START([&] {
    ++runs;
    while (!release) SLEEP_MS(1);
  });
  ASSERT_NE(first, 0);
  EXPECT_EQ(RUN_THREAD_HANDLE.load(), first);
  EXPECT_TRUE(RUN_SLOT_BUSY());
  EXPECT_EQ(RUN_SLOT_START([&] { ++runs; }), 0);  // refused without a word
  release = true;
  RUN_SLOT_JOIN();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(RUN_SLOT_BUSY());  // the ended run gave the slot back
  const auto second = RUN_SLOT_START([&] { ++runs; });
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  RUN_SLOT_JOIN();
  EXPECT_EQ(runs, 2);
}

TEST_F(ThreadsTest, ASlotTakenElsewhereKeepsRunsIdle) {
  RUN_THREAD_HANDLE.store(77);  // the assessment master loop at work
  EXPECT_EQ(RUN_SLOT_START([] {}), 0);
  RUN_SLOT_CLOSE(5);  // someone else's handle: nothing happens
  EXPECT_EQ(RUN_THREAD_HANDLE.load(), 77);
  RUN_SLOT_CLOSE(77);
  EXPECT_FALSE(RUN_SLOT_BUSY());
}

TEST_F(ThreadsTest, FrameClosesTheHandleWhileTheRunIsStillInsideItsLastCall) {
  ui::GUI_THREAD_ATTACH();
  std::atomic<bool> closed_inside{false};
  std::atomic<bool> second_started{false};
  std::intptr_t handle = 0;
  handle = RUN_SLOT_START([&] {
    EXPECT_TRUE(ON_RUN_THREAD());
    // The run's end notice: the frame closes the slot, and may start the next run at once.
    ui::GUI_CALL([&] {
      RUN_SLOT_CLOSE(handle);
      closed_inside = !RUN_SLOT_BUSY();
      second_started = RUN_SLOT_START([] {}) != 0;
    });
  });
  ASSERT_NE(handle, 0);
  EXPECT_FALSE(ON_RUN_THREAD());
  RUN_SLOT_JOIN();
  EXPECT_TRUE(closed_inside);
  EXPECT_TRUE(second_started);
  EXPECT_FALSE(RUN_SLOT_BUSY());
}

TEST_F(ThreadsTest, ARunThatThrowsStillGivesTheSlotBack) {
  ASSERT_NE(RUN_SLOT_START([] { throw std::runtime_error("run failed"); }), 0);
  RUN_SLOT_JOIN();
  EXPECT_FALSE(RUN_SLOT_BUSY());
}

TEST_F(ThreadsTest, PauseHoldsTheRunAndStopEndsIt) {
  std::atomic<int> steps{0};
  std::atomic<bool> stopped{false};
  RUN_HOLD_TOGGLE();  // paused before it starts
  EXPECT_EQ(RUN_HOLD_FLAG.load(), -1);
  ASSERT_NE(RUN_SLOT_START([&] {
    for (;;) {
      if (RUN_HOLD_WAIT()) {
        RUN_STOP_FLAG.store(0);  // the loop that honours Stop clears it
        stopped = true;
        return;
      }
      ++steps;
      SLEEP_MS(1);
    }
  }), 0);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(steps, 0);
  RUN_HOLD_TOGGLE();
  EXPECT_EQ(RUN_HOLD_FLAG.load(), 0);
  const auto t0 = std::chrono::steady_clock::now();
  while (steps < 3 && std::chrono::steady_clock::now() - t0 < 5s) std::this_thread::sleep_for(1ms);
  EXPECT_GE(steps, 3);
  // Stop while paused: the wait ends, the run stops.
  RUN_HOLD_TOGGLE();
  std::this_thread::sleep_for(100ms);
  const int held_at = steps;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(steps, held_at);
  RUN_STOP_REQUEST();
  RUN_SLOT_JOIN();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(RUN_STOP_FLAG.load(), 0);
}

// A held run waits in steps of 2000 ms of the process's processor time, which
// the waiting thread spends itself: a release part-way through a step is seen
// at the step's end, so the wait spends at least one whole step.
TEST_F(ThreadsTest, HoldWaitSpinsInStepsOfTwoSecondsOfProcessorTime) {
  const auto process_cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  for (const bool stop : {false, true}) {
    RUN_HOLD_FLAG.store(-1);
    std::thread releaser([stop] {
      std::this_thread::sleep_for(300ms);
      if (stop) {
        RUN_STOP_REQUEST();
      } else {
        RUN_HOLD_FLAG.store(0);
      }
    });
    const double cpu0 = process_cpu();
    EXPECT_EQ(RUN_HOLD_WAIT(), stop);
    const double cpu_seconds = process_cpu() - cpu0;
    releaser.join();
    EXPECT_GE(cpu_seconds, 2.0) << (stop ? "stopped" : "released");
    RUN_HOLD_FLAG.store(0);
    RUN_STOP_FLAG.store(0);
  }
  // Logical words are tested on bit 0: 2 is not held.
  RUN_HOLD_FLAG.store(2);
  EXPECT_FALSE(RUN_HOLD_WAIT());
}

}  // namespace
}  // namespace kelvora::threads
