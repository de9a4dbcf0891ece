#pragma once
// Window services beside the message boxes of ui.h: more of the message-window
// ring, the status bar texts by part, and the registry of MDI child windows.
// The engine side keeps the values; a form shows them by observing them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::ui {

// ---- Message window ----------------------------------------------------------
// Lines are held cut to MSGWIN_WIDTH characters and without trailing blanks
// (a line of blanks is held as an empty line); MSGWIN_LINES_SNAPSHOT gives
// them oldest first.

struct MsgwinView {
  std::vector<std::string> lines;   // oldest first
  std::uint64_t appended = 0;       // lines appended since start, the cleared ones included
};
// The lines and the append count taken together, so that a window can tell
// how far its rows moved since its last look.
MsgwinView MSGWIN_VIEW();
int MSGWIN_LINE_COUNT();

enum class MsgwinEvent { APPENDED, CLEARED };
using MsgwinObserver = std::function<void(MsgwinEvent event, const std::string& line)>;
// Observers are called on the appending thread, one line at a time in the
// order of the ring. They must not wait for the GUI thread (post to it instead).
int MSGWIN_OBSERVE(MsgwinObserver observer);   // returns a token
void MSGWIN_UNOBSERVE(int token);

// ---- Status bar ----------------------------------------------------------------
inline constexpr int STATUS_BAR_PARTS = 3;
// Part 1..STATUS_BAR_PARTS; other parts are ignored. Any thread.
void STATUS_BAR_SET_TEXT(int part, std::string_view text);
std::string STATUS_BAR_TEXT(int part);
// Called on the setting thread after each change.
int STATUS_BAR_OBSERVE(std::function<void(int part, const std::string& text)> observer);
void STATUS_BAR_UNOBSERVE(int token);

// ---- MDI child windows -------------------------------------------------------------
// The frame's child windows by class name ("MDITxt", "PlotClass", ...), in the
// order they were created. GUI thread.

using WindowId = int;   // 0: no window

struct MdiChildHooks {
  std::function<void()> refresh;              // show the loaded data again
  std::function<bool(int command)> command;   // a menu command passed on; true when handled
  std::function<void()> close;                // asked to close (it then calls MDI_CHILD_REMOVE)
};

WindowId MDI_CHILD_ADD(std::string_view class_name, std::string_view title, MdiChildHooks hooks);
void MDI_CHILD_REMOVE(WindowId id);
bool MDI_CHILD_EXISTS(WindowId id);
std::string MDI_CHILD_CLASS(WindowId id);
std::string MDI_CHILD_TITLE(WindowId id);
void MDI_CHILD_SET_TITLE(WindowId id, std::string_view title);
// All children, or those of one class when class_name is not empty.
std::vector<WindowId> MDI_CHILDREN(std::string_view class_name = {});
void MDI_SET_ACTIVE(WindowId id);
WindowId MDI_ACTIVE();   // 0 when none (the active one was removed)
// Passes a menu command to the active child; false when none handled it.
bool MDI_PASS_COMMAND(int command);
// Refreshes every child, or those of one class.
void MDI_REFRESH_ALL(std::string_view class_name = {});
// Asks every child to close; a child without a close hook is removed.
void MDI_CLOSE_ALL();

// ---- Arrangement of the MDI children ------------------------------------------------
// Tiled horizontally the children lie one above the other, each the area's
// full width; vertically, side by side, each its full height. Past three
// windows the tiling is a grid: rows = floor(sqrt(n)) and columns = n / rows
// (exchanged when horizontal), filled column by column, the last column
// taking every window left over. Cascaded, each lies below and to the right
// of the one before. The frame's Window > Tile and every place that tiles
// after opening or closing windows use the same arrangement.
enum class MdiArrangement { TILE_HORIZONTAL, TILE_VERTICAL, CASCADE };
struct MdiRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const MdiRect&) const = default;
};
// The places of n windows tiled (horizontally or vertically) in an area of
// the given size, in the order the windows are taken (the active one first).
// Empty for n < 1.
std::vector<MdiRect> MDI_TILE_LAYOUT(int n, int width, int height, bool horizontal);

}  // namespace kelvora::ui
