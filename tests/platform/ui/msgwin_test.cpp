// The message-window ring, the status bar texts and the MDI child registry.

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/window_services.h"
#include "ui_fixture.h"

namespace kelvora::ui::testing {
namespace {

// The shared reset empties the message ring before and after each test, but does not touch the
// status texts, the window registry, observers or the echo. Tests that use those must set them up
// and release them themselves.
class MsgwinTest : public UiTest {};

std::string line_no(int n) { return "line " + std::to_string(n); }

TEST_F(MsgwinTest, RingKeepsTheNewestThousandOldestFirst) {
  // Lines appended -> lines held, first held, last held.
  struct Case {
    int appended;
    int held;
    int first;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {999, 999, 1}, {1000, 1000, 1}, {1001, 1000, 2}, {2500, 1000, 1501}};
  for (const auto& c : cases) {
    // The cases share one ring, so without this the lines of the case before would be counted too.
    MSGWIN_CLEAR();
    for (int i = 1; i <= c.appended; ++i) MSGWIN_APPEND(line_no(i));
    const auto lines = MSGWIN_LINES_SNAPSHOT();
    ASSERT_EQ(static_cast<int>(lines.size()), c.held) << c.appended;
    EXPECT_EQ(MSGWIN_LINE_COUNT(), c.held);
    // front() and back() are undefined on an empty vector, so the case of no lines ends here.
    if (c.held == 0) continue;
    EXPECT_EQ(lines.front(), line_no(c.first)) << c.appended;
    EXPECT_EQ(lines.back(), line_no(c.appended)) << c.appended;
    // Checks for gaps and swaps between the two ends. ASSERT stops at the first wrong line, where
    // EXPECT could report up to 999.
    for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i], line_no(c.first + static_cast<int>(i)));
  }
}

TEST_F(MsgwinTest, LinesAreCutTo120AndLoseTrailingBlanks) {
  // 151 characters, with the b in position 120 and the c in 121, so a cut one place off either way
  // shows in the result.
  const std::string long_line = std::string(119, 'a') + "bc" + std::string(30, 'd');
  // The cut comes before the trimming. In the last case the cut at 120 leaves 118 x's and two
  // blanks, which are then removed; trimming first would have found no blanks at the end and kept
  // them.
  struct Case {
    std::string given;
    std::string held;
  } cases[] = {
      {long_line, std::string(119, 'a') + "b"},
      {"Case converged!" + std::string(113, ' '), "Case converged!"},  // a 128-character message line
      {std::string(128, ' '), ""},                                     // a blank line is an empty row
      {"  indented", "  indented"},
      {std::string(118, 'x') + "  yz", std::string(118, 'x')},         // blanks left at the cut go too
  };
  for (const auto& c : cases) MSGWIN_APPEND(c.given);
  const auto lines = MSGWIN_LINES_SNAPSHOT();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].held) << i;
}

TEST_F(MsgwinTest, TwoThreadsOfFiveThousandLinesKeepExactlyTheLastThousand) {
  // The observer sees the lines in the order of the ring: the reference.
  std::vector<std::string> order;
  // The observer pushes without a lock although two threads append. The test thus relies on
  // observers being called one at a time and in ring order.
  const int token = MSGWIN_OBSERVE([&order](MsgwinEvent e, const std::string& line) {
    if (e == MsgwinEvent::APPENDED) order.push_back(line);
  });
  // The count is compared as a difference, so the test does not depend on whether clearing the
  // ring also resets it.
  const std::uint64_t before = MSGWIN_VIEW().appended;
  auto writer = [](char tag) {
    for (int i = 0; i < 5000; ++i) {
      char head[16];
      // Tag, five digits and a blank make 7 characters, which with the closing NUL fit in head.
      // Cut to 120, a line keeps this head and 113 tag letters, so the number can still be read
      // back below.
      std::snprintf(head, sizeof head, "%c%05d ", tag, i);
      MSGWIN_APPEND(std::string(head) + std::string(140, tag));  // 147 characters
    }
  };
  std::thread a(writer, 'A');
  std::thread b(writer, 'B');
  a.join();
  b.join();
  // The observer refers to the local vector order and must be gone before that vector is.
  MSGWIN_UNOBSERVE(token);

  const MsgwinView view = MSGWIN_VIEW();
  EXPECT_EQ(view.appended - before, 10000u);
  ASSERT_EQ(order.size(), 10000u);
  ASSERT_EQ(view.lines.size(), 1000u);
  // Valid only because the size of order was asserted above; with fewer than 1000 entries the
  // start would lie before the vector.
  const std::vector<std::string> last(order.end() - 1000, order.end());
  EXPECT_EQ(view.lines, last);
  int last_seq[2] = {-1, -1};
  for (const auto& line : view.lines) {
    ASSERT_EQ(line.size(), 120u);
    const int who = line[0] == 'A' ? 0 : 1;
    // Takes the five digits after the tag: "A00042 " gives 42.
    const int seq = std::stoi(line.substr(1, 5));
    EXPECT_GT(seq, last_seq[who]);  // each writer's lines stay in its order
    last_seq[who] = seq;
  }
  // The newest line of each writer is held.
  EXPECT_EQ(last_seq[0] == 4999 || last_seq[1] == 4999, true);
}

TEST_F(MsgwinTest, ClearEmptiesTheRingAndTellsObservers) {
  std::vector<std::string> seen;
  const int token = MSGWIN_OBSERVE([&seen](MsgwinEvent e, const std::string& line) {
    seen.push_back(e == MsgwinEvent::CLEARED ? "<cleared>" : line);
  });
  // Five more than the ring holds: observers are told of lines that later drop out. With 1005
  // lines, one clear and "after", seen has 1007 entries, the clear at index 1005.
  for (int i = 1; i <= 1005; ++i) MSGWIN_APPEND(line_no(i));
  MSGWIN_CLEAR();
  MSGWIN_APPEND("after");
  MSGWIN_UNOBSERVE(token);
  MSGWIN_APPEND("unseen");
  // "unseen" is in the ring though no longer reported: removing an observer does not affect what
  // is stored.
  EXPECT_EQ(MSGWIN_LINES_SNAPSHOT(), (std::vector<std::string>{"after", "unseen"}));
  ASSERT_EQ(seen.size(), 1007u);
  EXPECT_EQ(seen[1005], "<cleared>");
  EXPECT_EQ(seen[1006], "after");
}

TEST_F(MsgwinTest, EchoWritesEveryAppendedLine) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  MSGWIN_ECHO_TO(f);
  MSGWIN_APPEND("Case converged!   ");
  // Trimmed to nothing, but still echoed as an empty line, which gives the second newline in the
  // expected text.
  MSGWIN_APPEND(" ");
  MSGWIN_ECHO_TO(nullptr);
  MSGWIN_APPEND("quiet");
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
  std::fclose(f);
  EXPECT_EQ(out, "Case converged!\n\n");
}

TEST_F(MsgwinTest, StatusBarKeepsThreePartsAndTellsObservers) {
  std::vector<std::string> seen;
  const int token = STATUS_BAR_OBSERVE([&](int part, const std::string& text) {
    seen.push_back(std::to_string(part) + "=" + text);
  });
  STATUS_BAR_SET_TEXT(2, "NTW: None");
  STATUS_BAR_SET_TEXT(3, "DYN: None");
  // Parts run from 1 to 3. A number on either side changes nothing and is not reported, and
  // reading part 4 gives an empty text.
  STATUS_BAR_SET_TEXT(0, "ignored");
  STATUS_BAR_SET_TEXT(4, "ignored");
  // Set from another thread to show that this works too. The join orders the worker's push into
  // seen before the later reads.
  std::thread worker([] { STATUS_BAR_SET_TEXT(1, "t = 1.250 s"); });
  worker.join();
  STATUS_BAR_UNOBSERVE(token);
  // Comes after the observer is removed, so the stored text changes while seen keeps its three
  // entries.
  STATUS_BAR_SET_TEXT(2, "NTW: ieee14.ntw");
  EXPECT_EQ(STATUS_BAR_TEXT(1), "t = 1.250 s");
  EXPECT_EQ(STATUS_BAR_TEXT(2), "NTW: ieee14.ntw");
  EXPECT_EQ(STATUS_BAR_TEXT(3), "DYN: None");
  EXPECT_EQ(STATUS_BAR_TEXT(4), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"2=NTW: None", "3=DYN: None", "1=t = 1.250 s"}));
}

TEST_F(MsgwinTest, MdiRegistryFindsPassesCommandsRefreshesAndCloses) {
  // The registry is not part of the fixture's reset, and the exact lists compared below need it
  // empty.
  for (WindowId id : MDI_CHILDREN()) MDI_CHILD_REMOVE(id);
  std::vector<std::string> log;
  // name and handles are captured by value because the hooks outlive this call; log is shared by
  // reference so that one list shows the order across windows. No close hook is set.
  auto hooks = [&log](const std::string& name, bool handles) {
    MdiChildHooks h;
    h.refresh = [&log, name] { log.push_back("refresh " + name); };
    h.command = [&log, name, handles](int command) {
      log.push_back(name + " " + std::to_string(command));
      return handles;
    };
    return h;
  };
  const WindowId msg = MDI_CHILD_ADD("MDITxt", "Message Window", hooks("msg", true));
  const WindowId plot1 = MDI_CHILD_ADD("PlotClass", "Plot 1", hooks("plot1", false));
  const WindowId plot2 = MDI_CHILD_ADD("PlotClass", "Plot 2", hooks("plot2", true));
  EXPECT_EQ(MDI_CHILDREN(), (std::vector<WindowId>{msg, plot1, plot2}));
  EXPECT_EQ(MDI_CHILDREN("PlotClass"), (std::vector<WindowId>{plot1, plot2}));
  EXPECT_EQ(MDI_CHILD_CLASS(plot2), "PlotClass");
  MDI_CHILD_SET_TITLE(plot2, "Plot 2 - Voltages");
  EXPECT_EQ(MDI_CHILD_TITLE(plot2), "Plot 2 - Voltages");

  // The result is true only if the active window's hook takes the command. With none active
  // nothing is called; plot1 is called but declines, so both give false, yet only the second
  // leaves a log entry.
  EXPECT_FALSE(MDI_PASS_COMMAND(4212));  // nothing active
  MDI_SET_ACTIVE(plot1);
  EXPECT_FALSE(MDI_PASS_COMMAND(4212));
  MDI_SET_ACTIVE(msg);
  EXPECT_TRUE(MDI_PASS_COMMAND(4281));
  MDI_REFRESH_ALL("PlotClass");
  EXPECT_EQ(log, (std::vector<std::string>{"plot1 4212", "msg 4281", "refresh plot1", "refresh plot2"}));

  MDI_CHILD_REMOVE(msg);
  // 0 stands for no active window. Removing the active one must not leave its id behind or pass
  // the role to another window.
  EXPECT_EQ(MDI_ACTIVE(), 0);
  EXPECT_FALSE(MDI_CHILD_EXISTS(msg));
  MDI_SET_ACTIVE(msg);  // a removed window cannot become active
  EXPECT_EQ(MDI_ACTIVE(), 0);

  // Close All: a child with a close hook removes itself (and may take another along).
  MdiChildHooks closing;
  WindowId self = 0;
  WindowId later = 0;
  int later_closed = 0;
  // The ids are captured by reference because they are known only after MDI_CHILD_ADD returns,
  // which is after this hook is made.
  closing.close = [&self, &later] {
    MDI_CHILD_REMOVE(self);
    MDI_CHILD_REMOVE(later);
  };
  self = MDI_CHILD_ADD("LVClass", "Report Tables", closing);
  MdiChildHooks counted;
  counted.close = [&later_closed] { ++later_closed; };
  later = MDI_CHILD_ADD("EFClass", "Models", counted);
  // The two plots have no close hook and must go as well. Since self's hook removes later during
  // the pass, the pass has to notice that a window has gone before calling its hook.
  MDI_CLOSE_ALL();
  EXPECT_EQ(later_closed, 0);  // already gone with the report tables
  EXPECT_TRUE(MDI_CHILDREN().empty());
}


// Tiled horizontally, windows lie one above the other; vertically, side by
// side; past three, in a grid whose last column takes the windows left over.
TEST(MdiTileLayout, HorizontalStacksVerticalSetsSideBySideAndManyMakeAGrid) {
  using R = MdiRect;
  // Windows fill the grid column by column, from the top down. Five make two columns of 600: the
  // first holds two of height 300, the last three of height 200. Six give two columns of three
  // when horizontal and three columns of two when vertical.
  const struct {
    int n;
    bool horizontal;
    std::vector<MdiRect> want;
  } cases[] = {
      {0, true, {}},
      {1, true, {R{0, 0, 1200, 600}}},
      {1, false, {R{0, 0, 1200, 600}}},
      {2, true, {R{0, 0, 1200, 300}, R{0, 300, 1200, 300}}},
      {2, false, {R{0, 0, 600, 600}, R{600, 0, 600, 600}}},
      {3, true, {R{0, 0, 1200, 200}, R{0, 200, 1200, 200}, R{0, 400, 1200, 200}}},
      {3, false, {R{0, 0, 400, 600}, R{400, 0, 400, 600}, R{800, 0, 400, 600}}},
      {4, true, {R{0, 0, 600, 300}, R{0, 300, 600, 300}, R{600, 0, 600, 300}, R{600, 300, 600, 300}}},
      {5, true,
       {R{0, 0, 600, 300}, R{0, 300, 600, 300}, R{600, 0, 600, 200}, R{600, 200, 600, 200},
        R{600, 400, 600, 200}}},
      {6, true,
       {R{0, 0, 600, 200}, R{0, 200, 600, 200}, R{0, 400, 600, 200}, R{600, 0, 600, 200}, R{600, 200, 600, 200},
        R{600, 400, 600, 200}}},
      {6, false,
       {R{0, 0, 400, 300}, R{0, 300, 400, 300}, R{400, 0, 400, 300}, R{400, 300, 400, 300}, R{800, 0, 400, 300},
        R{800, 300, 400, 300}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MDI_TILE_LAYOUT(c.n, 1200, 600, c.horizontal), c.want)
        << c.n << (c.horizontal ? " horizontal" : " vertical");
}

}  // namespace
}  // namespace kelvora::ui::testing
