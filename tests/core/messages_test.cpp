/*
 * Checks the path of a message line from its writer to its destination: the message window on the
 * master process, standard output on a slave, or a file when a unit is named. Around that path it
 * covers the status classes, the suppression switch, the per-thread count of error lines, the
 * run-control flags and the exact wording of the input-error lines. The master flag, the
 * suppression flag and the window are global, so the fixture sets them to a known state before
 * each test and restores the two flags afterwards.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include <unistd.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "message_capture.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using testing_core::slave_lines;

// Removes trailing blanks only; leading ones are part of the column layout and have to stay
// comparable.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The newest line of the message window, without its blank padding.
std::string last_window_line() {
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  return lines.empty() ? std::string("<none>") : rtrim(lines.back());
}

class MessageOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also lifts any suppression, without which the window tests would find no lines.
    RUN_CONTROL_INIT();
    MSG_SET_PROCESS_MASTER(true);
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    // A test that stops halfway through a failed ASSERT may leave output suppressed, so it is
    // resumed here as well.
    MSG_OUTPUT_RESUME();
    MSG_SET_PROCESS_MASTER(true);
  }
};

// ------------------------------------------------------------ status classes
TEST(StatusClasses, SignedComparisons) {
  struct Case {
    int status;
    bool data_error, error, above_7999, severe;
  };
  // The classes are nested and open upwards, starting at 6000, 7000, 8000 and 9000, so 8500 is a
  // data error, an error and above 7999 but not severe. The rows on either side of each limit pin
  // it down, and the negative rows would fail if the status were compared as unsigned.
  const Case cases[] = {
      {INT_MIN, false, false, false, false},
      {-1, false, false, false, false},
      {0, false, false, false, false},
      {4101, false, false, false, false},
      {5999, false, false, false, false},
      {6000, true, false, false, false},
      {6999, true, false, false, false},
      {7000, true, true, false, false},
      {7999, true, true, false, false},
      {8000, true, true, true, false},
      {8500, true, true, true, false},
      {9000, true, true, true, true},
      {9500, true, true, true, true},
      {INT_MAX, true, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MSG_IS_DATA_ERROR(c.status), c.data_error) << c.status;
    EXPECT_EQ(MSG_IS_ERROR(c.status), c.error) << c.status;
    EXPECT_EQ(MSG_IS_ABOVE_7999(c.status), c.above_7999) << c.status;
    EXPECT_EQ(MSG_IS_SEVERE(c.status), c.severe) << c.status;
  }
}

// ------------------------------------------------------------ routing
TEST_F(MessageOutput, MasterWindowKeepsFirst120Characters) {
  // 125 letters followed by 3 blanks: the text fills 128 columns, and the last five letters lie
  // beyond the 120 the window keeps.
  std::string text(128, ' ');
  for (int i = 0; i < 125; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>('A' + i % 26);
  MSG_TEXT = text;
  MSG_LINE(MSG_TEXT.view());
  EXPECT_EQ(last_window_line(), text.substr(0, 120));
}

TEST_F(MessageOutput, SlaveLineLosesTrailingBlanks) {
  MSG_TEXT = std::string_view("Rank   2: Running Power Flow");
  const auto lines = slave_lines([] { MSG_LINE(MSG_TEXT.view()); });
  ASSERT_EQ(lines.size(), 1u);
  // Compared without rtrim(), because the removal of the trailing blanks is what is being tested.
  EXPECT_EQ(lines[0], "Rank   2: Running Power Flow");
  EXPECT_TRUE(ui::MSGWIN_LINES_SNAPSHOT().empty());
}

TEST_F(MessageOutput, AllBlankLines) {
  MSG_LINE(std::string(128, ' '));
  // A line of nothing but blanks still takes up a line in the window, and on a slave it comes out
  // as an empty line.
  EXPECT_EQ(ui::MSGWIN_LINES_SNAPSHOT().size(), 1u);
  EXPECT_EQ(last_window_line(), "");
  const auto lines = slave_lines([] { MSG_LINE("        "); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "");
}

TEST_F(MessageOutput, BlankLineOnMasterAndSlave) {
  MSG_BLANK_LINE();
  EXPECT_EQ(ui::MSGWIN_LINES_SNAPSHOT().size(), 1u);
  EXPECT_EQ(last_window_line(), "");
  const auto lines = slave_lines([] { MSG_BLANK_LINE(); });
  ASSERT_EQ(lines.size(), 1u);
  // Trimmed first, so the test does not fix how many blanks a slave writes for a blank line.
  EXPECT_EQ(rtrim(lines[0]), "");
}

TEST_F(MessageOutput, SuppressionSilencesLinesButNotUnitWrites) {
  MSG_OUTPUT_SUPPRESS();
  MSG_LINE("Warning(Test): hidden");
  MSG_BLANK_LINE();
  // On the master, unit 6 leads to the message window and is silenced with it. On a slave the same
  // call goes to standard output and gets through, as does a write to a file unit.
  MSG_LINE_TO_UNIT(6, "hidden too");
  EXPECT_TRUE(ui::MSGWIN_LINES_SNAPSHOT().empty());

  const auto lines = slave_lines([] {
    MSG_LINE("hidden on the slave");
    MSG_BLANK_LINE();
    MSG_LINE_TO_UNIT(6, "unit 6 on a slave   ");
  });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "unit 6 on a slave   ");  // full length, trailing blanks kept

  // The process id in the name keeps test processes running at the same time from sharing a file.
  const auto file = std::filesystem::temp_directory_path() / ("kelvora_core_unit_write_" + std::to_string(::getpid()) + ".txt");
  const int unit = rt::UNIT_FREE(40);
  ASSERT_EQ(rt::UNIT_OPEN(unit, file, rt::OpenMode::WRITE), 0);
  MSG_LINE_TO_UNIT(unit, "report line  ");
  // Closed before the file is read back, so that buffered output has reached it.
  rt::UNIT_CLOSE(unit);
  std::ifstream in(file);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "report line  ");
  std::filesystem::remove(file);

  MSG_OUTPUT_RESUME();
  MSG_LINE("visible again");
  EXPECT_EQ(last_window_line(), "visible again");
}

// Error lines are counted per thread as they are written, on the master and
// on a slave alike: a command tells from the count whether it reported one.
TEST_F(MessageOutput, ErrorLinesWrittenAreCountedPerThread) {
  // Leading blanks do not stop a line from counting, but "Errors found" is not counted: beginning
  // with the word is not enough.
  const struct {
    const char* text;
    bool error;
  } cases[] = {
      {"Error(Bus): Bus      2    already exists", true},
      {"  Error(file): Data input not completed!", true},
      {"Warning(File):       1 records of the raw file left out", false},
      {"Data input completed", false},
      {"Errors found: none", false},
  };
  for (const auto& c : cases) {
    // The count keeps running over the life of the thread, so only the difference around a call is
    // compared.
    const long before = MSG_ERROR_LINES_WRITTEN();
    MSG_LINE(c.text);
    EXPECT_EQ(MSG_ERROR_LINES_WRITTEN() - before, c.error ? 1 : 0) << c.text;
    const long slave_before = MSG_ERROR_LINES_WRITTEN();
    // slave_lines() runs the body on the calling thread, so the line is added to this thread's own
    // count.
    slave_lines([&] { MSG_LINE(c.text); });
    EXPECT_EQ(MSG_ERROR_LINES_WRITTEN() - slave_before, c.error ? 1 : 0) << c.text;
  }
  // A suppressed line is not written, so not counted.
  long before = MSG_ERROR_LINES_WRITTEN();
  MSG_OUTPUT_SUPPRESS();
  MSG_LINE("Error(Test): hidden");
  MSG_OUTPUT_RESUME();
  EXPECT_EQ(MSG_ERROR_LINES_WRITTEN(), before);
  // Another thread's lines are its own.
  before = MSG_ERROR_LINES_WRITTEN();
  // Joined before the count is read, so the other thread's line has certainly been written by
  // then.
  std::thread([] { MSG_LINE("Error(Test): on another thread"); }).join();
  EXPECT_EQ(MSG_ERROR_LINES_WRITTEN(), before);
}

TEST_F(MessageOutput, UnitSixOnMasterIsTheMessageWindow) {
  // The leading blanks survive; the trailing ones are taken off by last_window_line(), so this
  // says nothing about them.
  MSG_LINE_TO_UNIT(6, "  Bus results   ");
  EXPECT_EQ(last_window_line(), "  Bus results");
}

TEST_F(MessageOutput, ThreadsComposeTheirOwnLinesWithoutMixing) {
  // Each thread formats into the message line and writes it at once, as the
  // run thread, the GUI thread and the message-passing thread do.
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  const auto lines = slave_lines([&] {
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
      // The thread number is captured by value, because the loop variable changes while the
      // threads are running.
      threads.emplace_back([t] {
        for (int i = 1; i <= kLines; ++i) MSG_FORMAT_LINE("('Rank ',I3,': Finished Power Flow Contingency #',I4)", {t, i});
      });
    }
    for (auto& th : threads) th.join();
  });
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  // Holds the line number expected next from each thread. Threads count from 1, so element 0 stays
  // unused.
  std::vector<int> next(kThreads + 1, 1);
  for (const std::string& l : lines) {
    // 5 characters of "Rank ", 3 for the thread, 35 of fixed text and 4 for the line number make
    // 47. Stopping on any other length catches mixed lines and keeps the two substr() calls within
    // the string.
    ASSERT_EQ(l.size(), 47u) << l;
    const int t = std::stoi(l.substr(5, 3));
    const int i = std::stoi(l.substr(43, 4));
    ASSERT_GE(t, 1);
    ASSERT_LE(t, kThreads);
    // Lines of different threads may interleave in any order, but within one thread the numbers
    // must rise by one, so a lost or repeated line shows up here.
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << l;  // each thread's lines in its own order
    next[static_cast<std::size_t>(t)] = i + 1;
  }
}

TEST(RunControl, InitialStateAndSetters) {
  // Each value is set to the opposite of its initial state or to a nonzero handle, so the checks
  // below pass only if RUN_CONTROL_INIT() really resets it.
  MSG_DETAIL_FLAG = L_FALSE;
  MSG_SUPPRESS_FLAG = L_TRUE;
  RUN_PERMIT_FLAG = L_TRUE;
  RUN_THREAD_HANDLE = 77;
  MPI_THREAD_HANDLE = 78;
  RUN_CONTROL_INIT();
  EXPECT_TRUE(IS_TRUE(MSG_DETAIL_FLAG));
  EXPECT_FALSE(IS_TRUE(MSG_SUPPRESS_FLAG));
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG));
  EXPECT_EQ(RUN_THREAD_HANDLE.load(), 0);
  EXPECT_EQ(MPI_THREAD_HANDLE.load(), 0);

  RUN_PERMIT_SET();
  // Compares the stored value itself, not just its truth, so the setters have to store exactly
  // L_TRUE and L_FALSE.
  EXPECT_EQ(RUN_PERMIT_FLAG.load(), L_TRUE);
  RUN_PERMIT_CLEAR();
  EXPECT_EQ(RUN_PERMIT_FLAG.load(), L_FALSE);
  MSG_OUTPUT_SUPPRESS();
  EXPECT_EQ(MSG_SUPPRESS_FLAG.load(), L_TRUE);
  MSG_OUTPUT_RESUME();
  EXPECT_EQ(MSG_SUPPRESS_FLAG.load(), L_FALSE);
}

// ------------------------------------------------------------ input-error lines
TEST_F(MessageOutput, InputErrorLinesHaveTheHouseWording) {
  struct Case {
    const char* what;
    std::function<void()> write;
    const char* expected;  // nullptr: nothing written
  };
  // Most tags are padded to 8 columns, but the "Unable to read data" line drops the padding. For
  // bad parameters a status of -1 means end of file, 0 writes nothing and the positive ones tested
  // blame the format. For a bus not found, mode 1 gives a warning, 2 an error and 3 nothing. Bus
  // numbers take nine columns, which explains the blanks after them.
  const Case cases[] = {
      {"read error", [] { MSG_WRITE_READ_ERROR(12); }, "Error(File): Error reading line     12 .Check file."},
      {"bad params, end of file", [] { MSG_WRITE_BAD_PARAMS(-1, EXTNUM{1234, 0}, "PS01"); },
       "Error(PS01    ): End of File. Data for   1234   could not be read."},
      {"bad params, other status", [] { MSG_WRITE_BAD_PARAMS(5010, EXTNUM{1234, 5}, "GENROU"); },
       "Error(GENROU  ): Incorrect parameters for   1234.5 . Check Format."},
      {"bad params, status 0", [] { MSG_WRITE_BAD_PARAMS(0, EXTNUM{1234, 0}, "PS01"); }, nullptr},
      {"long tag cut to 8", [] { MSG_WRITE_BAD_PARAMS(3, EXTNUM{7, 0}, "EXCITER1X"); },
       "Error(EXCITER1): Incorrect parameters for      7   . Check Format."},
      {"unreadable", [] { MSG_WRITE_UNREADABLE("Relay   "); }, "Error(Relay): Unable to read data. Check Format"},
      {"capacity", [] { MSG_WRITE_CAPACITY("Relay   "); },
       "Error(Relay   ): Number of instances greater than the program capacity."},
      {"no model", [] { MSG_WRITE_NO_MODEL("EXST1", 42, EXTNUM{77, 0}); },
       "Error(EXST1   ): Specified model:  42, at bus     77   , does not exist."},
      {"bus not found, warning", [] { MSG_WRITE_BUS_NOT_FOUND("PS01", EXTNUM{10, 0}, "BUS TEN", 1); },
       "Warning(PS01    ): Bus    10    (BUS TEN     ) not found."},
      {"bus not found, error", [] { MSG_WRITE_BUS_NOT_FOUND("PS01", EXTNUM{10, 2}, "BUS TEN", 2); },
       "Error(PS01    ): Bus    10.2  (BUS TEN     ) not found."},
      {"bus not found, mode 3", [] { MSG_WRITE_BUS_NOT_FOUND("PS01", EXTNUM{10, 0}, "BUS TEN", 3); }, nullptr},
      {"no branch", [] { MSG_WRITE_NO_BRANCH(EXTNUM{1, 0}, EXTNUM{2, 1}, "1"); },
       "Error(Event): Branch      1   -     2.1  # 1  does not exist."},
      {"not series capacitor", [] { MSG_WRITE_NOT_SERIES_CAP(EXTNUM{100, 0}, EXTNUM{200, 0}, "AB"); },
       "Error(Event): Branch    100   -   200    # AB is not a series capacitor."},
      {"not line", [] { MSG_WRITE_NOT_LINE(EXTNUM{100, 0}, EXTNUM{200, 0}, "2"); },
       "Error(Event): Branch    100   -   200    # 2  is not a transmission line."},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the count of one line below refers to this case alone.
    ui::MSGWIN_CLEAR();
    c.write();
    const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
    if (c.expected == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.what;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_EQ(rtrim(lines[0]), c.expected) << c.what;
    }
  }
}

TEST_F(MessageOutput, FormattedLineLongerThanTheBufferIsCutNotLost) {
  const std::string tag(140, 'T');
  // The first call goes to the master's window and is not compared, since the window keeps fewer
  // columns than the buffer; the exact text is checked on the slave's output.
  MSG_WRITE_CAPACITY(tag);
  const auto lines = slave_lines([&] { MSG_WRITE_CAPACITY(tag); });
  ASSERT_EQ(lines.size(), 1u);
  // The tag is not cut to 8 here, so the buffer is the limit: "Error(" takes 6 of its 128 columns,
  // leaving 122 of the 140 T's and none of the closing text.
  EXPECT_EQ(lines[0], ("Error(" + tag).substr(0, 128));
}

}  // namespace
}  // namespace kelvora
