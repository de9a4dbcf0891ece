// MDI children of the frame.

#include "gui/mdi_child.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"

namespace kelvora::gui {

QMdiSubWindow* MDI_CHILD_ATTACH(QMdiArea* area, QWidget* window, const std::string& class_name,
                                const std::string& title, std::function<void()> refresh,
                                std::function<bool(int)> command) {
  QMdiSubWindow* sub = area->addSubWindow(window);
  if (sub == nullptr) return nullptr;
  sub->setAttribute(Qt::WA_DeleteOnClose, true);
  sub->setWindowTitle(QString::fromStdString(title));
  QPointer<QMdiSubWindow> sub_guard(sub);
  ui::MdiChildHooks hooks;
  hooks.refresh = std::move(refresh);
  hooks.command = std::move(command);
  hooks.close = [sub_guard] {
    if (sub_guard) sub_guard->close();
  };
  const ui::WindowId id = ui::MDI_CHILD_ADD(class_name, title, std::move(hooks));
  sub->setProperty("kelvora_window", id);
  QObject::connect(sub, &QObject::destroyed, [id] { ui::MDI_CHILD_REMOVE(id); });
  return sub;
}

void MDI_CHILD_REFUSED() { ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Error", "Failed in Creating Child Window"); }

}  // namespace kelvora::gui
