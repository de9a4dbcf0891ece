#pragma once
// A widget made an MDI child of the frame: its sub-window is deleted when it
// closes, and the window services know it by its class name, so that the
// frame's commands, refreshes and Close All reach it.

#include <functional>
#include <string>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace kelvora::gui {

// The sub-window, or nullptr when the area refused the widget (the caller
// says so and deletes it).
QMdiSubWindow* MDI_CHILD_ATTACH(QMdiArea* area, QWidget* window, const std::string& class_name,
                                const std::string& title, std::function<void()> refresh,
                                std::function<bool(int)> command);

}  // namespace kelvora::gui
