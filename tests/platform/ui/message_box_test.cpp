// Message boxes and calls to the GUI thread in the headless form: the text as
// shown, the answers, the record, and boxes raised from worker threads.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/threads.h"
#include "platform/ui/form.h"
#include "ui_fixture.h"

namespace kelvora::ui::testing {
namespace {

// The headless form, noting on which thread each box was shown.
class SpyForm final : public Form {
 public:
  // One entry per show_box call, in call order. No lock guards it, so a test may read it only
  // while no box can be shown: here while the worker is still waiting in MESSAGE_BOX, and again
  // after the join.
  std::vector<std::thread::id> box_threads;
  BoxAnswer show_box(BoxKind kind, const std::string& caption, const std::string& text) override {
    // The thread is noted before the call is passed on. Forwarding to the headless form keeps its
    // answer queue in use, so a YES pushed by the test still comes back through this form.
    box_threads.push_back(std::this_thread::get_id());
    return HEADLESS_FORM().show_box(kind, caption, text);
  }
  void run_modal(Dialog& dlg) override { HEADLESS_FORM().run_modal(dlg); }
  void show_modeless(Dialog& dlg) override { HEADLESS_FORM().show_modeless(dlg); }
  void wake() override { HEADLESS_FORM().wake(); }
  void wait_for_events(int ms) override { HEADLESS_FORM().wait_for_events(ms); }
};

class MessageBoxTest : public UiTest {
 protected:
  void TearDown() override {
    // The installed form is a local of the test body and is already destroyed when TearDown runs.
    // It must be uninstalled before the base class resets, because that reset detaches the GUI
    // thread, which runs calls still queued.
    INSTALL_FORM(nullptr);
    UiTest::TearDown();
  }
};

// Blanks after the text are not shown; blanks before it are, as a text
// written with a leading 1X shows them.
TEST_F(MessageBoxTest, TextIsTrimmedOnTheRightAndCutAt255) {
  const std::string long_text(300, 'x');
  // The text ends at an embedded NUL; the explicit length 29 is what keeps that NUL inside the
  // given string. Leading blanks count towards the 255: in the last case 2 blanks leave room for
  // 253 of the 254 y's, and the z is lost.
  struct Case {
    std::string given;
    std::string shown;
  } cases[] = {
      {"  Error(Input): Cannot find file.   ", "  Error(Input): Cannot find file."},
      {" File already exists. Do you want overwrite it?", " File already exists. Do you want overwrite it?"},
      {std::string("Confirm\0garbage after the end", 29), "Confirm"},
      {"   ", ""},
      {long_text, std::string(255, 'x')},
      {"  " + std::string(254, 'y') + "z  ", "  " + std::string(253, 'y')},
  };
  for (const auto& c : cases) MESSAGE_BOX(BoxKind::INFORMATION, "Message", c.given);
  const auto boxes = BOXES_SHOWN();
  // Must stop the test on a mismatch, since the loop below indexes cases by the number of boxes.
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, cases[i].shown) << "case " << i;
    EXPECT_EQ(boxes[i].caption, "Message");
  }
}

// Three answers meet four yes/no questions. The queue gives YES, NO, YES in turn while the error,
// warning and information boxes in between return OK and leave it alone; the fourth question finds
// it empty and gets NO.
TEST_F(MessageBoxTest, QuestionsTakeQueuedAnswersInOrderAndNoByDefault) {
  HEADLESS_ANSWER_PUSH(BoxAnswer::YES);
  HEADLESS_ANSWER_PUSH(BoxAnswer::NO);
  HEADLESS_ANSWER_PUSH(BoxAnswer::YES);
  struct Case {
    BoxKind kind;
    BoxAnswer expected;
  } cases[] = {
      {BoxKind::ERROR, BoxAnswer::OK},          // takes no answer from the queue
      {BoxKind::QUESTION_YESNO, BoxAnswer::YES},
      {BoxKind::WARNING, BoxAnswer::OK},
      {BoxKind::QUESTION_YESNO, BoxAnswer::NO},
      {BoxKind::QUESTION_YESNO, BoxAnswer::YES},
      {BoxKind::QUESTION_YESNO, BoxAnswer::NO},  // queue empty: the default
      {BoxKind::INFORMATION, BoxAnswer::OK},
      {BoxKind::QUESTION_OK, BoxAnswer::OK},  // a question icon with OK alone: no question
  };
  for (const auto& c : cases) EXPECT_EQ(MESSAGE_BOX(c.kind, "Q", "text"), c.expected);
  // Zero left shows the three pushed answers were used up, so the last NO came from the default
  // and not from the queue.
  EXPECT_EQ(HEADLESS_ANSWERS_PENDING(), 0);
  const auto boxes = BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].kind, cases[i].kind);
    EXPECT_EQ(boxes[i].answer, cases[i].expected);
  }
}

TEST_F(MessageBoxTest, EchoWritesCaptionTextAndAnswer) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  BOX_ECHO_TO(f);
  // The blank before the text stays and the one after it goes, so the echo has two blanks after
  // "Severe:".
  MESSAGE_BOX(BoxKind::ERROR, "Severe", " Memory allocation error. ");
  MESSAGE_BOX(BoxKind::QUESTION_YESNO, "Confirm Data Overwrite", "Current data will be lost.");
  // Pushed only now, so that the question before it is answered by the default No and this one by
  // Yes.
  HEADLESS_ANSWER_PUSH(BoxAnswer::YES);
  MESSAGE_BOX(BoxKind::QUESTION_YESNO, "Message", "Save?");
  // The echo is switched off while the file is still open, since it is closed below. The box after
  // this must leave no trace in the output.
  BOX_ECHO_TO(nullptr);
  MESSAGE_BOX(BoxKind::ERROR, "Error", "not echoed");
  // Besides going back to the start, this is the repositioning C requires between writing a stream
  // and reading it.
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
  std::fclose(f);
  EXPECT_EQ(out,
            "Severe:  Memory allocation error.\n"
            "Confirm Data Overwrite: Current data will be lost. [Yes/No] -> No\n"
            "Message: Save? [Yes/No] -> Yes\n");
}

TEST_F(MessageBoxTest, BoxFromWorkerWaitsForBusyGuiThreadAndIsShownThere) {
  SpyForm spy;
  INSTALL_FORM(&spy);
  GUI_THREAD_ATTACH();
  HEADLESS_ANSWER_PUSH(BoxAnswer::YES);
  std::atomic<bool> asked{false};
  std::atomic<bool> done{false};
  // A plain variable is enough: the worker writes it and this thread reads it only after the join.
  // It starts as OK so that the expected YES can come only from the box.
  BoxAnswer answer = BoxAnswer::OK;
  std::thread worker([&] {
    asked = true;
    answer = MESSAGE_BOX(BoxKind::QUESTION_YESNO, "Message", "Continue?");
    done = true;
  });
  // The GUI thread is busy elsewhere: the worker must wait, not show the box itself.
  while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // asked is set just before MESSAGE_BOX, so the pause gives the worker time to get into the call
  // before the checks that nothing was shown or answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(done);
  EXPECT_TRUE(spy.box_threads.empty());
  // Runs the worker's request on this thread until done is set. A plain join here instead would
  // block the only thread that may show the box, and neither would finish.
  GUI_WAIT_WHILE([&] { return !done; });
  worker.join();
  EXPECT_EQ(answer, BoxAnswer::YES);
  ASSERT_EQ(spy.box_threads.size(), 1u);
  EXPECT_EQ(spy.box_threads[0], std::this_thread::get_id());
}

TEST_F(MessageBoxTest, GuiWaitingForTheRunWhileTheRunAsksDoesNotDeadlock) {
  GUI_THREAD_ATTACH();
  std::atomic<int> answers{0};
  const auto handle = threads::RUN_SLOT_START([&] {
    for (int i = 0; i < 20; ++i)
      if (MESSAGE_BOX(BoxKind::WARNING, "Warning", "step " + std::to_string(i)) == BoxAnswer::OK) ++answers;
  });
  ASSERT_NE(handle, 0);
  // Unlike std::thread::join, this wait has to serve GUI calls as well: each of the 20 boxes holds
  // the run until this thread has shown it.
  threads::RUN_SLOT_JOIN();  // the GUI thread waits for the run, which waits for the GUI
  EXPECT_EQ(answers, 20);
  EXPECT_EQ(BOXES_SHOWN().size(), 20u);
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
}

// The fixture has detached the GUI thread, so no thread is there to serve a queue and the workers
// must get through by themselves. 4 threads of 50 boxes make 200; a record that lost entries under
// concurrent calls would come out short.
TEST_F(MessageBoxTest, BoxesFromManyThreadsWithoutGuiThreadAreAllRecorded) {
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([] {
      for (int i = 0; i < 50; ++i) MESSAGE_BOX(BoxKind::INFORMATION, "Info", "x");
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(BOXES_SHOWN().size(), 200u);
}

// ---- GUI-thread calls --------------------------------------------------------------

TEST_F(MessageBoxTest, PostedCallsRunInOrderOnTheGuiThread) {
  GUI_THREAD_ATTACH();
  std::vector<int> order;
  std::vector<std::thread::id> where;
  std::thread worker([&] {
    // i is captured by value because the posted calls run after the loop has ended; by reference
    // they would read a variable that is gone.
    for (int i = 1; i <= 5; ++i)
      GUI_POST([&, i] {
        order.push_back(i);
        where.push_back(std::this_thread::get_id());
      });
  });
  // Posting does not wait for the GUI thread, so the worker can be joined before the queue is run.
  // After the join the vectors are touched by this thread alone.
  worker.join();
  EXPECT_TRUE(order.empty());  // queued, not run on the worker
  EXPECT_EQ(GUI_PROCESS_EVENTS(), 5);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  for (auto id : where) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(MessageBoxTest, CallsRunInlineWithoutGuiThreadAndRethrow) {
  // With no GUI thread attached, the calling thread counts as the GUI thread, so both calls below
  // have run by the time they return.
  EXPECT_TRUE(ON_GUI_THREAD());
  int ran = 0;
  GUI_POST([&] { ++ran; });
  GUI_CALL([&] { ++ran; });
  EXPECT_EQ(ran, 2);

  GUI_THREAD_ATTACH();
  std::atomic<bool> caught{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    EXPECT_FALSE(ON_GUI_THREAD());
    try {
      // The exception is thrown on the GUI thread but has to surface in the worker that made the
      // call.
      GUI_CALL([] { throw std::runtime_error("refused"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    // Set outside the handler, so the wait below also ends if GUI_CALL returns without throwing;
    // caught then stays false and the test fails instead of hanging.
    done = true;
  });
  GUI_WAIT_WHILE([&] { return !done; });
  worker.join();
  EXPECT_TRUE(caught);
}

TEST_F(MessageBoxTest, DetachRunsWhatWasStillQueued) {
  GUI_THREAD_ATTACH();
  std::atomic<bool> done{false};
  std::atomic<bool> queued{false};
  std::thread worker([&] {
    GUI_POST([&] { queued = true; });
    // An empty call used as a barrier: it returns only once it has been run, and the post queued
    // ahead of it has its turn first.
    GUI_CALL([] {});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);  // nobody has run the GUI queue yet
  // Detaching has to run both the post and the waiting call. Without that the join below would
  // never return.
  GUI_THREAD_DETACH();  // the worker must not be left waiting
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(queued);
}

}  // namespace
}  // namespace kelvora::ui::testing
