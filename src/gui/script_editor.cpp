#include "gui/script_editor.h"
#include "gui/report_font.h"

#include <QFontDatabase>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

#include "files/file_kinds.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/window_services.h"
#include "shell/menu.h"
#include "services/script_text.h"
#include "shell/menu_ids.h"

namespace kelvora::gui {

namespace {

constexpr int kScriptTextLimit = 256000;

QPointer<ScriptEditor> g_editor;
ui::WindowId g_window_id = 0;

QString q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

void set_title(const QString& title) {
  if (!g_editor) return;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(g_editor->parentWidget())) sub->setWindowTitle(title);
  if (g_window_id != 0) ui::MDI_CHILD_SET_TITLE(g_window_id, title.toStdString());
}

// The remembered script file's name, a name over 40 characters cut to 38.
QString start_title() {
  if (!FILE_KIND_LOADED("SPT")) return "Untitle.spt";
  std::string name = FILE_KIND_NAME("SPT").trimmed();
  if (name.size() > 40) name.resize(38);
  return q(name);
}

}  // namespace

ScriptEditor::ScriptEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(REPORT_FONT());
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setPlainText(QString());
  // A window opened while a script runs takes no edits either.
  setReadOnly(SCRIPT_TEXT_RUNNING());
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    QString text = toPlainText();
    // The edit holds at most what a .spt file may.
    if (text.size() > kScriptTextLimit) {
      text.truncate(kScriptTextLimit);
      QSignalBlocker block(this);
      setPlainText(text);
    }
    const QByteArray bytes = text.toLatin1();
    SCRIPT_TEXT_SET(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  });
}

bool ScriptEditor::command(int id) {
  // The edit's own read-only state stops typing, cutting and pasting, but
  // not undo or clearing the selection: while a script runs none of them
  // may change its text.
  const bool editing = id == cmd::SCRIPT_UNDO || id == cmd::SCRIPT_CLEAR || id == cmd::SCRIPT_CUT ||
                       id == cmd::ACCEL_CUT || id == cmd::SCRIPT_PASTE || id == cmd::ACCEL_PASTE;
  if (editing && isReadOnly()) return true;
  switch (id) {
    case cmd::SCRIPT_UNDO: undo(); return true;
    case cmd::SCRIPT_CLEAR: textCursor().removeSelectedText(); return true;
    case cmd::SCRIPT_CUT: case cmd::ACCEL_CUT: cut(); return true;
    case cmd::SCRIPT_COPY: case cmd::ACCEL_COPY: copy(); return true;
    case cmd::SCRIPT_PASTE: case cmd::ACCEL_PASTE: paste(); return true;
    case cmd::SCRIPT_SELECT_ALL: selectAll(); return true;
    default: return false;
  }
}

void ScriptEditor::show_script_text() {
  QString text = q(SCRIPT_TEXT_GET());
  text.replace("\r\n", "\n");
  if (text != toPlainText()) setPlainText(text);
}

ScriptEditor* SCRIPT_EDITOR() { return g_editor.data(); }

ScriptEditor* SCRIPT_EDITOR_OPEN(QMdiArea* area) {
  if (g_editor) {
    g_editor->setPlainText(" ");
    set_title("Untitle.spt ");
    if (auto* sub = qobject_cast<QMdiSubWindow*>(g_editor->parentWidget()); sub != nullptr && area != nullptr)
      area->setActiveSubWindow(sub);
    return g_editor.data();
  }
  auto* editor = new ScriptEditor();
  g_editor = editor;
  // The window starts empty: what runs is what it shows.
  SCRIPT_TEXT_SET("");
  const QString title = start_title();
  if (area == nullptr) {
    editor->setWindowTitle(title);
    editor->resize(700, 500);
    editor->show();
    return editor;
  }
  auto* sub = area->addSubWindow(editor);
  sub->setAttribute(Qt::WA_DeleteOnClose, true);
  sub->setWindowTitle(title);
  QPointer<ScriptEditor> guard(editor);
  QPointer<QMdiSubWindow> sub_guard(sub);
  ui::MdiChildHooks hooks;
  hooks.command = [guard](int id) { return guard && guard->command(id); };
  hooks.close = [sub_guard] {
    if (sub_guard) sub_guard->close();
  };
  const ui::WindowId id = ui::MDI_CHILD_ADD("Script", title.toStdString(), std::move(hooks));
  g_window_id = id;
  sub->setProperty("kelvora_window", id);
  QObject::connect(sub, &QObject::destroyed, [id] {
    ui::MDI_CHILD_REMOVE(id);
    if (g_window_id == id) g_window_id = 0;
    // The text goes with its window: Run > Script then has nothing to run,
    // and its Edit items have nothing to act on.
    SCRIPT_TEXT_SET("");
    MENU_EDIT_ITEMS(false);
  });
  sub->resize(700, 500);
  sub->show();
  return editor;
}

void SCRIPT_EDITOR_FOLLOW_FILES(QMdiArea* area) {
  QPointer<QMdiArea> area_guard(area);
  SCRIPT_TEXT_OBSERVE([area_guard](int event, const std::string& name) {
    // Files are read on the file-input thread; the window belongs to the GUI thread.
    const QString file = q(name);
    ui::GUI_POST([area_guard, event, file] {
          if (event == SCRIPT_TEXT_RUN) {
            // The state now, not at the post: posts of a short run may come late.
            if (g_editor) g_editor->setReadOnly(SCRIPT_TEXT_RUNNING());
            return;
          }
          if (event == SCRIPT_TEXT_LOADED) {
            const std::string text = SCRIPT_TEXT_GET();
            if (!g_editor && area_guard) {
              SCRIPT_EDITOR_OPEN(area_guard.data());
              // As View > Script Editor: the window brings its Edit items.
              MENU_EDIT_ITEMS(static_cast<bool>(g_editor));
            }
            // Opening the window empties the script text: put the file's back.
            SCRIPT_TEXT_SET(text);
            if (g_editor) g_editor->show_script_text();
          }
          set_title(file);
    });
  });
}

}  // namespace kelvora::gui
