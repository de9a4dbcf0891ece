#pragma once
// The drawing window's behaviour without its widgets: scrolling and zoom,
// view and edit modes, the mouse and keyboard state machine, and the
// drawing commands. The Qt window feeds it events in client pixels and is
// told through DrwWindowHooks what to repaint and where the scroll bars go.

#include <functional>
#include <string>
#include <string_view>

#include "diagram/drw_prims.h"
#include "diagram/drw_state.h"

namespace kelvora {

extern bool DRW_EDIT_MODE;
extern int DRW_SCROLL_UNIT;
extern int DRW_CLIENT_W, DRW_CLIENT_H;

// Mouse message flags.
namespace mk {
inline constexpr int LBUTTON = 0x1, RBUTTON = 0x2, SHIFT = 0x4, CONTROL = 0x8, MBUTTON = 0x10;
}

struct DrwWindowHooks {
  std::function<void()> open_window;      // the frame opens the window (View > Drawing Editor)
  // The frame's View > Drawing Editor command as a whole: the window opened
  // (or its text boxes refreshed), the item checked, the Drawing items
  // enabled and the windows tiled. A loaded drawing file asks for it.
  std::function<void()> editor_command;
  std::function<void()> invalidate;       // repaint the whole client area
  std::function<void()> scrollbars;       // ranges, pages and positions changed
  std::function<void(const std::string&)> set_title;
  std::function<void()> popup_menu;       // the "DrwWnd" popup at the cursor
  std::function<bool()> dialog_open;      // a data dialog is open
  std::function<void(std::string_view caption, std::string_view text)> warning;
};
extern DrwWindowHooks DRW_WINDOW_HOOKS;

// Opens the window, or when it exists refreshes the text boxes.
void DRW_OPEN_REQUEST();
// Called by the window when it is created and destroyed.
void DRW_WINDOW_CREATED(int handle);
void DRW_WINDOW_CLOSED();
void DRW_SET_TITLE(std::string_view text);
// Repaints every drawing window (after runs and data dialogs).
void DRW_REPAINT_ALL();

// Window events, client coordinates.
void DRW_SIZE(int w, int h);
void DRW_LBUTTON_DOWN(int x, int y, int flags);
void DRW_MOUSE_MOVE(int x, int y, int flags);
void DRW_LBUTTON_UP(int x, int y, int flags);
void DRW_DOUBLE_CLICK(int x, int y);
void DRW_RBUTTON_DOWN(int x, int y);
void DRW_RBUTTON_UP(int x, int y);
// Arrow keys in edit mode: dx, dy in {-1, 0, 1}.
void DRW_NUDGE(int dx, int dy);
// Scroll bar positions as the user set them (the window clamps them).
void DRW_SCROLL_TO(int hpos, int vpos);
int DRW_SCROLL_MAX_X();
int DRW_SCROLL_MAX_Y();

// Drawing commands. Each returns false when refused while a data dialog is open.
// True, after the warning box, while a data dialog is open: the command does
// nothing then. The window's own commands (print, copy, preferences, save)
// ask it too.
bool DRW_CMD_REFUSED();
bool DRW_CMD_TOGGLE_MODE();
bool DRW_CMD_PLACE(int kind);
bool DRW_CMD_DELETE();
bool DRW_CMD_ZOOM_IN();
bool DRW_CMD_ZOOM_OUT();
bool DRW_CMD_SELECT_ALL();
bool DRW_CMD_CLEAR_ALL();
bool DRW_CMD_ADD_NODE();
// Place requests of the AC Data dialog's "Draw" buttons.
void DRW_REQUEST_PLACE(int kind, int element);

// Paints the client rectangle (client coordinates) on the canvas.
void DRW_PAINT(DrwCanvas* canvas, const DrwRect& client_update);

// Program start: empty tables, zoom 4, edit mode, no window.
void DRW_STATE_RESET();

}  // namespace kelvora
