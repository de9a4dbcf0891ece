/*
 * Installs one event filter, owned by the area, on the viewport and both scroll bars, so a wheel
 * turn is swallowed before any of them can act on it.
 */
#include "gui/scroll_bars.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QObject>
#include <QScrollBar>

namespace kelvora::gui {

namespace {

// Takes every wheel turn that reaches the object it watches.
class WheelStop : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      event->accept();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void SCROLL_BY_BARS_ONLY(QAbstractScrollArea* area) {
  auto* stop = new WheelStop(area);
  area->viewport()->installEventFilter(stop);
  area->horizontalScrollBar()->installEventFilter(stop);
  area->verticalScrollBar()->installEventFilter(stop);
  QScrollBar* bar = area->horizontalScrollBar();
  QObject::connect(bar, &QScrollBar::actionTriggered, area, [bar](int action) {
    // actionTriggered arrives when the slider position has moved but the value has not, so setting
    // the position back to value() cancels the jump.
    if (action == QAbstractSlider::SliderToMinimum || action == QAbstractSlider::SliderToMaximum)
      bar->setSliderPosition(bar->value());
  });
}

}  // namespace kelvora::gui
