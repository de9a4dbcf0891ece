#pragma once
// A widget made an MDI child of the frame: its sub-window is deleted when it
// closes, and the window services know it by its class name, so that the
// frame's commands, refreshes and Close All reach it.

#include <QPointer>

#include <functional>
#include <string>

#include "platform/ui/window_services.h"

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace kelvora::gui {

// The sub-window, or nullptr when the area refused the widget (the caller
// says so and deletes it).
QMdiSubWindow* MDI_CHILD_ATTACH(QMdiArea* area, QWidget* window, const std::string& class_name,
                                const std::string& title, std::function<void()> refresh,
                                std::function<bool(int)> command);

// Says that the frame refused a child window ("Failed in Creating Child Window").
void MDI_CHILD_REFUSED();

// Arranges the area's children that are shown and not minimised, the active
// one first and the others from the top of the stack down (tiled as
// ui::MDI_TILE_LAYOUT places them), or cascades them. Every place that tiles
// or cascades the frame's children calls this.
void MDI_ARRANGE(QMdiArea* area, ui::MdiArrangement how);

// A window refreshed by its redraw() and taking the frame's commands by its
// command(id). When the area refuses it, says so, deletes the window and
// gives nullptr.
template <class W>
QMdiSubWindow* MDI_CHILD_ATTACH_WINDOW(QMdiArea* area, W* window, const std::string& class_name,
                                       const std::string& title) {
  QPointer<W> guard(window);
  QMdiSubWindow* sub = MDI_CHILD_ATTACH(
      area, window, class_name, title,
      [guard] {
        if (guard) guard->redraw();
      },
      [guard](int id) { return guard && guard->command(id); });
  if (sub == nullptr) {
    MDI_CHILD_REFUSED();
    delete window;
  }
  return sub;
}

}  // namespace kelvora::gui
