#pragma once
// The Qt form of the user interface: message boxes as QMessageBox, dialogs
// laid out from their templates in grid layouts, calls to the GUI thread
// through the Qt event loop, and small bindings for the frame (status bar,
// MDI area). The engine side keeps every value; the widgets show them.

#include <string_view>

#include "platform/ui/dialog.h"
#include "platform/ui/window_services.h"

class QString;
class QWidget;
class QStatusBar;
class QMdiArea;

namespace kelvora::ui::qtform {

// Makes the Qt form the one in use. Needs the QApplication; the calling
// thread (the application's thread) becomes the GUI thread.
void QT_FORM_INSTALL();
// Goes back to the headless form; calls still queued for the GUI run first.
void QT_FORM_UNINSTALL();
bool QT_FORM_INSTALLED();

// The text of a message box as shown: trailing blanks dropped, and no line
// break inside a path (a word joiner after every '/'), so that a long path
// wraps as a whole rather than after its first separator.
QString BOX_DISPLAY_TEXT(std::string_view text);

// The widget showing a control of a shown dialog, or the window or page of
// the dialog itself for DLG_SELF; nullptr while the dialog is not shown.
QWidget* DLG_WIDGET(const Dialog& dlg, int id);

// Shows the status bar texts (STATUS_BAR_SET_TEXT) in equal parts of bar.
void STATUS_BAR_BIND(QStatusBar* bar);

// Puts content into a sub-window of area and registers it as an MDI child of
// class_name; the registry follows the sub-window's activation and removal.
// Without a close hook, Close All closes the sub-window.
WindowId MDI_ADD_SUBWINDOW(QMdiArea* area, QWidget* content, std::string_view class_name, std::string_view title,
                           MdiChildHooks hooks);

}  // namespace kelvora::ui::qtform
