#pragma once
// Views that scroll only by their own scroll bars' stated actions: the mouse
// wheel moves nothing (over the view or over a bar), and the horizontal
// bar's menu items "Left edge" and "Right edge" leave it where it is.

class QAbstractScrollArea;

namespace kelvora::gui {

void SCROLL_BY_BARS_ONLY(QAbstractScrollArea* area);

}  // namespace kelvora::gui
