// Status bar texts and the registry of MDI child windows.

#include "platform/ui/window_services.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace kelvora::ui {
namespace {

// ---- Status bar ----
std::mutex status_mutex;
// Part p sits in slot p - 1. The texts, the observer list and the token counter are read and
// changed only with status_mutex held.
std::array<std::string, STATUS_BAR_PARTS> status_texts;
std::vector<std::pair<int, std::function<void(int, const std::string&)>>> status_observers;
int status_next_token = 1;

// ---- MDI children ----
struct Child {
  WindowId id = 0;
  std::string class_name;
  std::string title;
  MdiChildHooks hooks;
};
std::recursive_mutex mdi_mutex;   // hooks may add or remove children
// Kept in creation order, since additions go to the end and a removal shifts the rest up without
// reordering them.
std::vector<Child> children;
// Either 0 or the id of a child still in the table: setting checks the table, and removing the
// active child resets it.
WindowId active = 0;
WindowId next_window = 1;

// Call with mdi_mutex held. The pointer is good only until the table next grows or shrinks, as
// either may move the entries.
Child* find_child(WindowId id) {
  for (auto& c : children)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

void STATUS_BAR_SET_TEXT(int part, std::string_view text) {
  if (part < 1 || part > STATUS_BAR_PARTS) return;
  std::vector<std::function<void(int, const std::string&)>> notify;
  {
    // Assigned into the kept text: a run that sets it every iteration allocates nothing.
    std::lock_guard<std::mutex> lock(status_mutex);
    status_texts[static_cast<std::size_t>(part - 1)].assign(text.data(), text.size());
    // Copied under the lock and called after it is released: status_mutex is not recursive, so an
    // observer that called back into the status bar functions would otherwise deadlock.
    for (const auto& [token, o] : status_observers) notify.push_back(o);
  }
  if (notify.empty()) return;
  // One copy made from the argument, so all observers of this call get the same text even if
  // another thread sets the part meanwhile.
  const std::string value(text);
  for (const auto& o : notify)
    if (o) o(part, value);
}

std::string STATUS_BAR_TEXT(int part) {
  if (part < 1 || part > STATUS_BAR_PARTS) return {};
  std::lock_guard<std::mutex> lock(status_mutex);
  return status_texts[static_cast<std::size_t>(part - 1)];
}

int STATUS_BAR_OBSERVE(std::function<void(int part, const std::string& text)> observer) {
  std::lock_guard<std::mutex> lock(status_mutex);
  // Tokens count up from 1 and are not handed out again after a removal.
  const int token = status_next_token++;
  status_observers.emplace_back(token, std::move(observer));
  return token;
}

void STATUS_BAR_UNOBSERVE(int token) {
  std::lock_guard<std::mutex> lock(status_mutex);
  for (auto it = status_observers.begin(); it != status_observers.end(); ++it) {
    if (it->first == token) {
      status_observers.erase(it);
      return;
    }
  }
}

WindowId MDI_CHILD_ADD(std::string_view class_name, std::string_view title, MdiChildHooks hooks) {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  Child c;
  c.id = next_window++;
  c.class_name = std::string(class_name);
  c.title = std::string(title);
  c.hooks = std::move(hooks);
  children.push_back(std::move(c));
  return children.back().id;
}

void MDI_CHILD_REMOVE(WindowId id) {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->id == id) {
      children.erase(it);
      break;
    }
  }
  // No other child takes over; until the next MDI_SET_ACTIVE, commands find no target.
  if (active == id) active = 0;
}

bool MDI_CHILD_EXISTS(WindowId id) {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  return find_child(id) != nullptr;
}

std::string MDI_CHILD_CLASS(WindowId id) {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  const Child* c = find_child(id);
  return c != nullptr ? c->class_name : std::string();
}

std::string MDI_CHILD_TITLE(WindowId id) {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  const Child* c = find_child(id);
  return c != nullptr ? c->title : std::string();
}

void MDI_CHILD_SET_TITLE(WindowId id, std::string_view title) {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  if (Child* c = find_child(id)) c->title = std::string(title);
}

std::vector<WindowId> MDI_CHILDREN(std::string_view class_name) {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  std::vector<WindowId> ids;
  for (const auto& c : children)
    if (class_name.empty() || c.class_name == class_name) ids.push_back(c.id);
  return ids;
}

void MDI_SET_ACTIVE(WindowId id) {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  // An id not in the table clears the active window: with children 1 and 2, setting 7 leaves 0.
  active = find_child(id) != nullptr ? id : 0;
}

WindowId MDI_ACTIVE() {
  std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
  return active;
}

bool MDI_PASS_COMMAND(int command) {
  std::function<bool(int)> hook;
  {
    std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
    const Child* c = find_child(active);
    if (c == nullptr) return false;
    // The copy keeps the function alive while it runs, even if the command closes the child and
    // erases its entry.
    hook = c->hooks.command;
  }
  return hook ? hook(command) : false;
}

void MDI_REFRESH_ALL(std::string_view class_name) {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
    for (const auto& c : children)
      if ((class_name.empty() || c.class_name == class_name) && c.hooks.refresh) hooks.push_back(c.hooks.refresh);
  }
  for (const auto& h : hooks) h();
}

void MDI_CLOSE_ALL() {
  // The loop walks a list of ids taken beforehand, because closing erases entries from the table.
  // A child added by a close hook is not in that list and stays open.
  for (WindowId id : MDI_CHILDREN()) {
    std::function<void()> close;
    {
      std::lock_guard<std::recursive_mutex> lock(mdi_mutex);
      const Child* c = find_child(id);
      if (c == nullptr) continue;  // closed along with an earlier one
      close = c->hooks.close;
    }
    if (close) {
      close();
    } else {
      MDI_CHILD_REMOVE(id);
    }
  }
}

std::vector<MdiRect> MDI_TILE_LAYOUT(int n, int width, int height, bool horizontal) {
  std::vector<MdiRect> places;
  if (n < 1) return places;
  int rows = std::max(static_cast<int>(std::sqrt(static_cast<double>(n))), 1);
  // rows never exceeds n, so columns is at least 1 and the divisions below are defined. For n = 7,
  // rows = 2 and columns = 3; horizontal swaps them to 3 rows and 2 columns.
  int columns = n / rows;
  if (horizontal) std::swap(rows, columns);
  const int xsize = width / columns;
  int ysize = height / rows;
  int x = 0;
  for (int c = 1, taken = 0; c <= columns && taken < n; ++c) {
    if (c == columns) {
      // The last column shares the full height among what is left. Five windows in 800 x 600, not
      // horizontal: two of 400 x 300 in the first column, then three of 400 x 200. Integer
      // division leaves any remainder uncovered at the right or bottom edge.
      rows = n - taken;
      ysize = height / rows;
    }
    int y = 0;
    for (int r = 1; r <= rows && taken < n; ++r, ++taken) {
      places.push_back({x, y, xsize, ysize});
      y += ysize;
    }
    x += xsize;
  }
  return places;
}

}  // namespace kelvora::ui
