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

void MDI_ARRANGE(QMdiArea* area, ui::MdiArrangement how) {
  if (area == nullptr) return;
  if (how == ui::MdiArrangement::CASCADE) {
    area->cascadeSubWindows();
    return;
  }
  // The toolkit's own tiling is a grid whatever is asked: two windows would
  // stand side by side where horizontal tiling puts one above the other.
  QList<QMdiSubWindow*> windows;
  const QList<QMdiSubWindow*> stack = area->subWindowList(QMdiArea::StackingOrder);
  for (auto it = stack.crbegin(); it != stack.crend(); ++it)
    if ((*it)->isVisible() && !(*it)->isMinimized()) windows.append(*it);
  if (QMdiSubWindow* active = area->activeSubWindow(); active != nullptr && windows.removeOne(active))
    windows.prepend(active);
  // The whole area, as it is once the tiled windows fill it: the scroll bars
  // that the windows' places before may have called up go with them.
  const QSize room = area->contentsRect().size();
  const std::vector<ui::MdiRect> places = ui::MDI_TILE_LAYOUT(
      static_cast<int>(windows.size()), room.width(), room.height(), how == ui::MdiArrangement::TILE_HORIZONTAL);
  for (std::size_t k = 0; k < places.size(); ++k) {
    QMdiSubWindow* w = windows[static_cast<qsizetype>(k)];
    if (w->isMaximized()) w->showNormal();
    const ui::MdiRect& r = places[k];
    w->setGeometry(r.x, r.y, r.width, r.height);
  }
}

}  // namespace kelvora::gui
