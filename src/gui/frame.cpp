// The frame of the desktop program.

#include "gui/frame.h"
#include "gui/report_font.h"
#include "gui/tooltip.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QIcon>
#include <QPixmap>
#include <QPalette>
#include <QLabel>
#include <QGroupBox>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

#include "gui/all_models_window.h"
#include "gui/report_tables.h"
#include "gui/script_editor.h"
#include "services/script_text.h"
#include "diagram/drw_window.h"
#include "gui/drawing_window.h"
#include "gui/help_window.h"
#include "assessment/dsa_tasks.h"
#include "gui/plot_window.h"
#include "gui/region_plot_window.h"
#include "gui/mdi_child.h"
#include "gui/message_window.h"
#include "gui/printing.h"
#include "network/bus/bus.h"
#include "platform/threads/threads.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/qt/qt_form.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "shell/bus_combo.h"
#include "shell/commands.h"
#include "shell/file_dialogs.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell/process.h"
#include "shell/run.h"
#include "shell/unsaved.h"
#include "dialogs/steady/cpfdlg.h"
#include "dialogs/steady/pfctg_dlg.h"
#include "services/ftp/ftp.h"
#include "dialogs/steady/pfdlg.h"
#include "dialogs/steady/opfdlg.h"
#include "dialogs/steady/sens_dlg.h"
#include "steady/sens.h"

namespace kelvora::gui {

namespace {

// Builds the main window and connects it with the shell in both directions. Menus, tool-bar
// buttons and keys are made from the shell's tables, and their actions send a command id to
// FRAME_COMMAND. State flows back through observers, which post each change so that sync_menu_item
// and sync_button can copy it from the tables to the actions. The shell reaches dialogs and child
// windows through the hooks set in install_hooks, which needs the MDI area to exist first. Closing
// the frame ends a run under way before it asks about unsaved changes.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The bus box and its dropped list are 250 pixels high together, whatever
// the font: the toolkit sizes a list by its item count, so the list window
// is set to the rest of the 250 once it is up.
class BusComboBox : public QComboBox {
 public:
  static constexpr int kDroppedHeight = 250;
  using QComboBox::QComboBox;

  // The base class shows the list first, because only then does its window have the position and
  // size that are corrected here.
  void showPopup() override {
    QComboBox::showPopup();
    QWidget* list = view()->window();
    if (list == window()) return;  // no list window of its own
    // From the box's top to the list's bottom (or, with the list above the
    // box for want of room below, from the list's top to the box's bottom).
    const int box_top = mapToGlobal(QPoint(0, 0)).y();
    QRect r = list->geometry();
    // QRect's bottom is the last row inside it, hence the minus one. For a box 25 high with its
    // top at 100, a list starting at 125 gets bottom 349, so both cover rows 100 to 349. With the
    // box top at 600 and the list above it, the list's top becomes 375 and the box ends at row
    // 624, again 250 rows.
    if (r.top() < box_top) r.setTop(box_top + height() - kDroppedHeight);
    else r.setBottom(box_top + kDroppedHeight - 1);
    // A box that is itself 250 pixels or higher leaves nothing for the list; the toolkit's own
    // geometry then stays.
    if (r.height() > 0) list->setGeometry(r);
  }
};

// The pictures of the tool-bar buttons, drawn once: standard pictures of the
// style where one fits, small drawings for the network elements.
QIcon button_icon(QStyle* style, int image) {
  // The standard pictures return at once; the other numbers go on to the painter below.
  switch (image) {
    case 0: return style->standardIcon(QStyle::SP_FileIcon);
    case 1: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case 2: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case 20: return style->standardIcon(QStyle::SP_MediaPlay);
    case 22: return style->standardIcon(QStyle::SP_MediaPause);
    case 23: return style->standardIcon(QStyle::SP_MediaStop);
    case 24: return style->standardIcon(QStyle::SP_BrowserReload);
    default: break;
  }
  QPixmap pm(24, 24);
  // A new pixmap has undefined content, so it must be cleared before drawing. A number without a
  // case below gives this empty, transparent picture.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(QColor(30, 30, 110), 2);
  p.setPen(pen);
  switch (image) {
    case 3:  // print
      p.drawRect(5, 3, 14, 7);
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(2, 10, 20, 9);
      p.setBrush(Qt::white);
      p.drawRect(6, 15, 12, 7);
      break;
    case 5:  // copy
      p.drawRect(3, 3, 12, 14);
      p.setBrush(Qt::white);
      p.drawRect(9, 7, 12, 14);
      break;
    case 7:  // generator
      p.drawEllipse(4, 4, 16, 16);
      // Arc angles are in sixteenths of a degree, so 180 * 16 is a half turn. The first arc is an
      // upper half and the second, starting at 180 degrees, a lower half; side by side they form
      // one wave.
      p.drawArc(7, 9, 5, 6, 0, 180 * 16);
      p.drawArc(12, 9, 5, 6, 180 * 16, 180 * 16);
      break;
    case 8:  // bus
      p.setPen(QPen(QColor(30, 30, 110), 4));
      p.drawLine(3, 12, 21, 12);
      break;
    case 9:  // transformer
      p.drawEllipse(3, 6, 11, 11);
      p.drawEllipse(10, 6, 11, 11);
      break;
    case 10:  // series capacitor
      p.drawLine(2, 12, 9, 12);
      p.drawLine(9, 5, 9, 19);
      p.drawLine(15, 5, 15, 19);
      p.drawLine(15, 12, 22, 12);
      break;
    case 11:  // line
      p.drawLine(2, 20, 22, 4);
      break;
    case 12:  // DC link
      p.drawRect(3, 7, 7, 10);
      p.drawRect(14, 7, 7, 10);
      p.drawLine(10, 12, 14, 12);
      break;
    case 13:  // variable shunt
    case 14:  // fixed shunt
      p.drawLine(12, 2, 12, 8);
      p.drawLine(6, 8, 18, 8);
      p.drawLine(6, 13, 18, 13);
      p.drawLine(12, 13, 12, 20);
      p.drawLine(8, 20, 16, 20);
      // Both shunts share the drawing above; the slanting stroke across it marks the variable one.
      if (image == 13) p.drawLine(5, 19, 19, 3);
      break;
    case 15:  // load
      p.drawLine(12, 2, 12, 12);
      p.setBrush(QColor(30, 30, 110));
      p.drawPolygon(QPolygon({QPoint(6, 12), QPoint(18, 12), QPoint(12, 21)}));
      break;
    case 16:  // label
      p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, "Ab");
      break;
    case 17:  // view/edit
      p.drawLine(5, 19, 17, 7);
      p.drawLine(17, 7, 20, 10);
      p.drawLine(20, 10, 8, 22);
      break;
    case 18:  // zoom out
    case 19:  // zoom in
      p.drawEllipse(3, 3, 13, 13);
      p.drawLine(14, 14, 21, 21);
      p.drawLine(6, 9, 13, 9);
      if (image == 19) p.drawLine(9, 6, 9, 13);
      break;
    case 25:  // help
      p.setBrush(QColor(40, 90, 170));
      p.setPen(Qt::NoPen);
      p.drawEllipse(2, 2, 20, 20);
      p.setPen(Qt::white);
      p.setFont(QFont("Sans", 12, QFont::Bold));
      p.drawText(QRect(2, 2, 20, 20), Qt::AlignCenter, "?");
      break;
    case 21:  // time-domain run
      p.drawLine(2, 12, 22, 12);
      p.setPen(QPen(QColor(0, 120, 0), 2));
      p.drawPolyline(QPolygon({QPoint(2, 12), QPoint(6, 4), QPoint(10, 18), QPoint(14, 7), QPoint(18, 15),
                               QPoint(22, 11)}));
      break;
    default:
      break;
  }
  return QIcon(pm);
}

// The program's own icon: a transmission tower over a line.
QIcon program_icon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(QColor(20, 60, 130));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(0, 0, 32, 32, 6, 6);
  p.setPen(QPen(QColor(255, 200, 40), 2));
  p.drawLine(16, 4, 8, 28);
  p.drawLine(16, 4, 24, 28);
  p.drawLine(9, 12, 23, 12);
  p.drawLine(7, 18, 25, 18);
  p.drawLine(11, 22, 21, 22);
  return QIcon(pm);
}

// Splits a menu text at its first tab: "&Open\tCtrl+O" returns "&Open" and sets the hint to
// "Ctrl+O". Without a tab the hint is left as the caller passed it, so it should come in empty.
QString strip_key_hint(const char* text, QString* hint) {
  QString s = QString::fromUtf8(text);
  const int tab = s.indexOf('\t');
  if (tab >= 0) {
    if (hint != nullptr) *hint = s.mid(tab + 1).trimmed();
    s = s.left(tab);
  }
  return s.trimmed();
}

}  // namespace

namespace {
// Set at the very end of the constructor and cleared by the destructor. Code called while the
// frame is being built therefore gets null from FRAME_WINDOW and FRAME_MDI_AREA, unless an earlier
// frame still exists.
Frame* g_frame = nullptr;
}  // namespace

Frame* FRAME_WINDOW() { return g_frame; }
QMdiArea* FRAME_MDI_AREA() { return g_frame != nullptr ? g_frame->mdi_area() : nullptr; }

// Turns the shell's filter text into the form Qt's file dialogs read, a label followed by
// space-separated patterns in parentheses. A label "Case (*.sav)" with patterns "*.sav;*.raw"
// becomes "Case (*.sav *.raw)".
QStringList QT_FILTERS(const std::string& filter_text) {
  QStringList out;
  for (const FileFilter& f : FILE_FILTER_PARSE(filter_text)) {
    QString label = q(f.label);
    // Patterns already written in the label are taken out, or they would stand there twice once
    // the list is appended.
    label.remove(QRegularExpression("\\([^)]*\\)"));
    label = label.simplified();
    QString patterns = q(f.patterns).replace(';', ' ').simplified();
    out << QString("%1 (%2)").arg(label, patterns);
  }
  return out;
}

QStringList QT_OPEN_FILTERS(std::string_view name) {
  QStringList out = QT_FILTERS(FILE_OPEN_FILTER_TEXT(name));
  for (QString& f : out) {
    // An entry "(*.r28)" becomes "(*.r27 *.r28)". The test for *.r27 keeps the pattern from being
    // listed twice if the filter text already has it.
    if (f.startsWith("PSSE ") && f.contains("*.r28") && !f.contains("*.r27")) f.replace("*.r28", "*.r27 *.r28");
  }
  return out;
}

QString FRAME_TITLE() { return "TESSARIC KELVORA"; }

// The order of the steps matters: the actions must exist before they can be synchronised, and the
// MDI area before install_hooks and open_message_window, which pass it on.
Frame::Frame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(FRAME_TITLE());
  // Reports are laid out in columns: the text font starts fixed-pitch.
  text_font_ = REPORT_FONT();
  TOOLTIP_SET_MAX_WIDTH(100);
  QApplication::setWindowIcon(program_icon());
  setMinimumSize(400, 400);
  build_menus();
  build_tool_bar();
  build_keys();

  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setBackground(QColor(128, 128, 128));
  setCentralWidget(mdi_);
  // The registry follows which child is active.
  mdi_->setProperty("kelvora_tracked", true);
  // With no active child the pointer is null and 0 is registered; a child without the property
  // also gives 0, since an invalid QVariant converts to that.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow* w) {
    ui::MDI_SET_ACTIVE(w != nullptr ? w->property("kelvora_window").toInt() : 0);
  });

  statusBar()->setSizeGripEnabled(true);
  ui::qtform::STATUS_BAR_BIND(statusBar());

  install_hooks();
  SCRIPT_EDITOR_FOLLOW_FILES(mdi_);
  QPointer<Frame> self(this);
  // The observer does not touch the action itself but posts the work. The frame may be destroyed
  // between the post and its execution, so the pointer is tested inside the posted call, not
  // before it.
  menu_token_ = MENU_OBSERVE([self](int id) {
    ui::GUI_POST([self, id] {
      if (self) self->sync_menu_item(id);
    });
  });
  tool_token_ = TOOLBAR_OBSERVE([self](int id) {
    ui::GUI_POST([self, id] {
      if (self) self->sync_button(id);
    });
  });
  // The observers are registered before the resets, so a change reported by a reset is not missed.
  MENU_STATES_RESET();
  TOOLBAR_BUTTONS_RESET();

  open_message_window();
  created_fully_ = FRAME_CREATE_STEPS();
  // If the creation steps fail, the frame still exists, but without print, page and FTP defaults,
  // and it takes no dropped files. created_fully_ keeps the outcome.
  if (created_fully_) {
    PRINT_DEFAULTS_INIT();
    PAGESETUP_DEFAULTS_INIT();
    FTP_SETTINGS_INIT();
    setAcceptDrops(true);
    FRAME_CREATE_FINISH();
  }
  // Reads the present state of every item directly, so the first display does not depend on posted
  // notices having run.
  for (auto& [id, action] : menu_actions_) sync_menu_item(id);
  for (auto& [id, action] : tool_actions_) sync_button(id);
  g_frame = this;
}

Frame::~Frame() {
  // Only the frame that is registered clears the pointer; destroying an older one must not
  // unregister a newer one.
  if (g_frame == this) g_frame = nullptr;
  MENU_UNOBSERVE(menu_token_);
  TOOLBAR_UNOBSERVE(tool_token_);
  SCRIPT_TEXT_OBSERVE({});
  // Empty hooks replace those that refer to this frame. This happens before the base class
  // destructor deletes the child widgets that the hooks work on.
  FRAME_HOOKS_SET(FrameHooks{});
}

// Turns the flat entry list into nested menus. A POPUP is added to the menu on top of the stack,
// or to the menu bar when the stack is empty, and becomes the new top; END_POPUP goes back one
// level. Items and separators outside a popup are skipped, and a surplus END_POPUP has no effect.
void Frame::build_menus() {
  std::vector<QMenu*> stack;
  for (const MenuEntry& e : MAIN_MENU()) {
    switch (e.kind) {
      case MenuEntryKind::POPUP: {
        QMenu* menu = stack.empty() ? menuBar()->addMenu(QString::fromUtf8(e.text))
                                    : stack.back()->addMenu(QString::fromUtf8(e.text));
        stack.push_back(menu);
        // The text must match exactly, ampersand included, and only at the top level; otherwise
        // the list of child windows is not attached to this menu.
        if (stack.size() == 1 && QString::fromUtf8(e.text) == "&Window") window_menu_ = menu;
        break;
      }
      case MenuEntryKind::END_POPUP:
        if (!stack.empty()) stack.pop_back();
        break;
      case MenuEntryKind::SEPARATOR:
        if (!stack.empty()) stack.back()->addSeparator();
        break;
      case MenuEntryKind::ITEM: {
        if (stack.empty()) break;
        QString hint;
        const QString text = strip_key_hint(e.text, &hint);
        QAction* action = stack.back()->addAction(text);
        // The hint is shown as the menu's key column; the keys themselves are
        // the accelerator table's (build_keys).
        if (!hint.isEmpty()) action->setText(text + '\t' + hint);
        const int id = e.id;
        // The id is captured by value, because the entry reference ends with the loop pass while
        // the action lives on.
        connect(action, &QAction::triggered, this, [id] { FRAME_COMMAND(id); });
        menu_actions_[id] = action;
        break;
      }
    }
  }
  // The count test comes first because indexing the map with an absent id would insert a null
  // action. Being checkable is also what makes sync_menu_item copy the check mark.
  if (QAction* a = menu_actions_.count(cmd::VIEW_DRAWING_EDITOR) ? menu_actions_[cmd::VIEW_DRAWING_EDITOR] : nullptr) a->setCheckable(true);
  // Filling the list each time the menu is about to open keeps titles and the active mark current
  // without following every window.
  if (window_menu_ != nullptr)
    connect(window_menu_, &QMenu::aboutToShow, this, [this] { fill_window_menu(); });
}

// The Window menu ends with the list of child windows, the active one checked.
void Frame::fill_window_menu() {
  // window_items_ holds the separator as well as the window entries, so the whole tail goes.
  // removeAction only detaches an action; it must be deleted too, or old entries would pile up
  // with each opening.
  for (QAction* a : window_items_) {
    window_menu_->removeAction(a);
    a->deleteLater();
  }
  window_items_.clear();
  const QList<QMdiSubWindow*> children = mdi_->subWindowList();
  if (children.isEmpty()) return;
  window_items_.push_back(window_menu_->addSeparator());
  int number = 1;
  for (QMdiSubWindow* w : children) {
    // The number is put in before the title, so a percent sign in a window title is not taken for
    // a placeholder. The first child reads "&1 Title", with 1 as its access key.
    QAction* a = window_menu_->addAction(QString("&%1 %2").arg(number++).arg(w->windowTitle()));
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    // The entry stays in the menu until the next filling, and its window may be closed before
    // that; the guard then makes the entry do nothing.
    QPointer<QMdiSubWindow> guard(w);
    connect(a, &QAction::triggered, this, [this, guard] {
      if (guard) mdi_->setActiveSubWindow(guard);
    });
    window_items_.push_back(a);
  }
}

void Frame::build_tool_bar() {
  tools_ = addToolBar("Tools");
  tools_->setObjectName("tools");
  tools_->setIconSize(QSize(22, 22));
  tools_->setMovable(true);
  for (const ToolButton& b : TOOLBAR_BUTTONS()) {
    // Id 0 means a separator in this table, so no button can carry it. KEY_TOOL_BUTTON's result 0
    // is likewise read as no button in build_keys.
    if (b.id == 0) {
      tools_->addSeparator();
      continue;
    }
    QAction* action = tools_->addAction(button_icon(style(), b.image), QString::fromUtf8(b.tip));
    action->setToolTip(QString::fromUtf8(b.tip));
    action->setCheckable(b.check);
    const int id = b.id;
    connect(action, &QAction::triggered, this, [id] { FRAME_COMMAND(id); });
    tool_actions_[id] = action;
  }
  combo_bar_ = addToolBar("Buses");
  combo_bar_->setObjectName("buses");
  combo_ = new BusComboBox(combo_bar_);
  combo_->setEditable(true);
  combo_->setFixedWidth(160);
  // Typed text must not become an item: combo_buses_ has one bus per row, and an inserted row
  // would break that match.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_bar_->addWidget(combo_);
  connect(combo_->lineEdit(), &QLineEdit::returnPressed, this, [this] { combo_typed(); });
  // The activated signal reports a choice by the user, not a change of index by the program, so
  // refilling the box does not pick a bus.
  connect(combo_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { combo_selected(index); });
}

void Frame::build_keys() {
  for (const AccelEntry& k : ACCELERATORS()) {
    // The keys have actions of their own; the menu items only show the key as text. Setting the
    // shortcut on both would make it ambiguous, and Qt then triggers neither.
    auto* action = new QAction(this);
    action->setShortcut(QKeySequence(QString::fromUtf8(k.keys)));
    action->setShortcutContext(Qt::WindowShortcut);
    const int id = k.id;
    // A key of a greyed item does nothing, as its menu item would not, unless
    // a tool-bar button of the same command is enabled: the key then does
    // what the button does (the command says itself why it cannot run).
    connect(action, &QAction::triggered, this, [id] {
      // A command that has no menu item is not held back here and goes straight to FRAME_COMMAND.
      if (MENU_HAS_ITEM(id) && !MENU_ITEM_ENABLED(id)) {
        const int button = KEY_TOOL_BUTTON(id);
        if (button == 0 || !TOOLBAR_BUTTON_ENABLED(button)) return;
      }
      FRAME_COMMAND(id);
    });
    // The shortcut works only once its action belongs to a widget; being a child object of the
    // frame is not enough.
    addAction(action);
    // If two keys share an id, both work, but key_action finds only the later one.
    key_actions_[id] = action;
  }
}

QAction* Frame::menu_action(int id) const {
  auto it = menu_actions_.find(id);
  return it == menu_actions_.end() ? nullptr : it->second;
}

QAction* Frame::tool_action(int id) const {
  auto it = tool_actions_.find(id);
  return it == tool_actions_.end() ? nullptr : it->second;
}

QAction* Frame::key_action(int id) const {
  auto it = key_actions_.find(id);
  return it == key_actions_.end() ? nullptr : it->second;
}

void Frame::sync_menu_item(int id) {
  QAction* action = menu_action(id);
  // A state change may be reported for an id that has no menu action in this frame; it is ignored.
  if (action == nullptr) return;
  action->setEnabled(MENU_ITEM_ENABLED(id));
  if (action->isCheckable()) action->setChecked(MENU_ITEM_CHECKED(id));
  // The range test relies on the recent-file ids being consecutive. Their text changes while the
  // program runs, so it is read again with the state.
  if (id >= cmd::FILE_RECENT_1 && id <= cmd::FILE_RECENT_4) {
    const std::string text = MENU_ITEM_TEXT(id);
    action->setText(q(text));
  }
}

void Frame::sync_button(int id) {
  QAction* action = tool_action(id);
  // Only the enabled state is copied; the check mark of a checkable button is not touched here.
  if (action != nullptr) action->setEnabled(TOOLBAR_BUTTON_ENABLED(id));
}

namespace {

// The sixteen text colours a font dialog offers beside its effects.
const std::pair<const char*, QRgb> kTextColours[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},    {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF}, {"White", 0xFFFFFF},
};

}  // namespace

void Frame::open_message_window() {
  MSGWIN_CREATE(mdi_);
}

bool Frame::choose_text_font() {
  QFontDialog dialog(text_font_, this);
  dialog.setWindowTitle("Text Font");
  // The Qt dialog is required: the colour box is inserted among its child widgets, which a native
  // dialog does not offer.
  dialog.setOptions(QFontDialog::DontUseNativeDialog);
  dialog.setCurrentFont(text_font_);
  // The colour goes with the effects, as the font dialogs of the platform show it.
  auto* colour = new QComboBox(&dialog);
  colour->setObjectName("TextColour");
  for (const auto& [name, rgb] : kTextColours) {
    QPixmap swatch(12, 12);
    // The table values have no alpha byte, and a QColor made from a QRgb ignores alpha, so the
    // swatches are opaque.
    swatch.fill(QColor(rgb));
    colour->addItem(QIcon(swatch), name, QColor(rgb));
  }
  const int kept = colour->findData(text_colour_);
  // A kept colour that is not among the sixteen gives -1 and falls back to the first entry, Black.
  colour->setCurrentIndex(kept >= 0 ? kept : 0);
  QGroupBox* effects = nullptr;
  // The group is found by its English title. If none matches, as under a translated dialog, the
  // colour box goes into the dialog's own layout instead.
  for (QGroupBox* g : dialog.findChildren<QGroupBox*>())
    if (g->title().contains("Effects", Qt::CaseInsensitive)) effects = g;
  auto* label = new QLabel("&Color:", &dialog);
  label->setBuddy(colour);
  if (effects != nullptr && effects->layout() != nullptr) {
    effects->layout()->addWidget(label);
    effects->layout()->addWidget(colour);
  } else if (dialog.layout() != nullptr) {
    dialog.layout()->addWidget(label);
    dialog.layout()->addWidget(colour);
  }
  // Cancelling leaves both the kept font and the kept colour unchanged.
  if (dialog.exec() != QDialog::Accepted) return false;
  text_font_ = dialog.selectedFont();
  text_colour_ = colour->currentData().value<QColor>();
  // Kept for the next choice only: the message window draws its lines in
  // its own fixed-pitch font.
  return true;
}

void Frame::open_file(const QString& name) { FILE_OPEN_NAMED(name.toStdString()); }

// Rebuilds the bus list after a run or a change of case. The typed text and the old items must be
// read before the clear, which loses both; the text returns only if the new list equals the old
// one, item for item.
void Frame::fill_bus_combo() {
  const QString typed = combo_->currentText();
  QStringList before;
  for (int k = 0; k < combo_->count(); ++k) before << combo_->itemText(k);
  QStringList after;
  std::vector<int> buses;
  for (const ComboBusItem& item : COMBO_BUS_ITEMS(BUS_MAX_NUMBER())) {
    after << q(item.text);
    buses.push_back(item.bus);
  }
  combo_->clear();
  // Row k of combo_buses_ is the bus of item k, which combo_selected relies on; both are replaced
  // together.
  combo_buses_ = std::move(buses);
  combo_->addItems(after);
  // Adding items to an empty combo box selects the first one. The selection is removed, which also
  // empties the edit field, so the text has to be set after this.
  combo_->setCurrentIndex(-1);
  // A bus of another case must not stay in the box.
  combo_->setEditText(after == before ? typed : QString());
}

void Frame::combo_typed() {
  COMBO_ENTER(combo_->currentText().toStdString());
  // The focus returns to the box, so that another entry can be typed whatever the command opened
  // or activated.
  combo_->setFocus();
}

void Frame::combo_selected(int index) {
  // The index may be -1 or lie beyond the list; it must be checked before it is used as an
  // unsigned subscript.
  if (index < 0 || index >= static_cast<int>(combo_buses_.size())) return;
  COMBO_PICK(combo_buses_[static_cast<std::size_t>(index)]);
}

void Frame::install_hooks() {
  // The hooks hold a guarded pointer instead of this, so a hook copied elsewhere and called after
  // the frame is gone does nothing or returns false.
  QPointer<Frame> self(this);
  FrameHooks h;
  h.pf_control_dialog = [](int mode) { PF_CTRL_DIALOG_OPEN(mode); };
  h.sens_exec_dialog = [] { SENS_EXEC_DLG_OPEN(); };
  h.opf_control_dialog = [] { OPF_DIALOG_OPEN(); };
  h.sens_data_dialog = [] { SENS_DATA_DLG_OPEN(); };
  h.pfctg_options_dialog = [] { PFCTG_PF_OPTIONS_OPEN(); };
  h.pfctg_data_dialog = [] { PFCTG_CONTROL_OPEN(); };
  h.pfctg_builder_dialog = [] { PFCTG_BUILDER_OPEN(); };
  h.cpf_exec_dialog = [] { CPF_CONTROL_DIALOG_OPEN(); };
  h.cpf_data_dialog = [] { CPF_DATA_DIALOG_OPEN(); };
  h.file_open_dialog = [self](std::string_view proposal, std::string& chosen) {
    if (!self) return false;
    // The file-name field starts with the kind's pattern ("*.sav").
    const QString start = QDir(q(FILE_DIALOG_START_DIR())).filePath(q(FILE_OPEN_INITIAL_NAME(proposal)));
    const QString file = QFileDialog::getOpenFileName(self, "Open File", start, QT_OPEN_FILTERS(proposal).join(";;"));
    if (file.isEmpty()) return false;
    chosen = FILE_DIALOG_RESULT_NAME(file.toStdString());
    // The name may have been altered after the dialog closed, so existence is checked on the final
    // name. On false, chosen may already be written; callers must go by the result.
    return QFileInfo::exists(q(chosen));
  };
  h.file_save_dialog = [self](std::string_view proposal, std::string& chosen) {
    if (!self) return false;
    // Qt's own overwrite question is switched off because it would concern the name as typed.
    // FILE_SAVE_RESULT_NAME can turn that into another name, and the question below is asked about
    // the file that would really be written.
    const QString file = QFileDialog::getSaveFileName(self, "Save File",
                                                      QDir(q(FILE_DIALOG_START_DIR())).filePath(q(std::string(proposal))),
                                                      QT_FILTERS(FILE_SAVE_FILTER_TEXT(proposal)).join(";;"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (file.isEmpty()) return false;
    chosen = FILE_SAVE_RESULT_NAME(file.toStdString(), proposal);
    if (!QFileInfo::exists(q(chosen))) return true;
    return ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Confirm Data Overwrite", OVERWRITE_QUESTION) ==
           ui::BoxAnswer::YES;
  };
  h.tile = [self] {
    if (self) MDI_ARRANGE(self->mdi_, ui::MdiArrangement::TILE_HORIZONTAL);
  };
  h.cascade = [self] {
    if (self) MDI_ARRANGE(self->mdi_, ui::MdiArrangement::CASCADE);
  };
  h.arrange_icons = [self] {
    if (!self) return;
    for (QMdiSubWindow* w : self->mdi_->subWindowList())
      if (w->isMinimized()) w->showMinimized();
  };
  h.message_window_open = [self] {
    if (self) self->open_message_window();
  };
  h.page_setup = [self] {
    if (self) PAGE_SETUP(self);
  };
  h.font_choose = [self] { return self ? self->choose_text_font() : false; };
  h.report_tables_open = [self] {
    if (self) REPTAB_OPEN_WINDOW(self->mdi_);
  };
  h.all_models_open = [self] {
    if (self) ALL_MODELS_OPEN_WINDOW(self->mdi_);
  };
  h.report_tables_select_root = [](int group) {
    // Acts only on a window that is already there; it does not open one.
    if (ReportTablesWindow* w = REPORT_TABLES_WINDOW()) w->select_root(group);
  };
  h.script_editor_open = [self] {
    if (self) SCRIPT_EDITOR_OPEN(self->mdi_);
  };
  h.plot_preferences = [self] {
    if (self) PLOT_PREFERENCES_DIALOG(self);
  };
  h.drawing_preferences = [self] {
    if (self) DRAWING_PREFERENCES_DIALOG(self);
  };
  h.region_plot_open = [self] {
    if (self) SREG_OPEN_WINDOW(self->mdi_);
  };
  h.close_frame = [self] {
    // Goes through closeEvent, so stopping a run and asking about unsaved changes apply here as
    // well.
    if (self) self->close();
  };
  // Every help request opens the program's own help window on the guide.
  h.help = [self](int request) {
    if (!HELP_WINDOW_OPEN(self, request)) ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Kelvora", "Unable to activate help");
  };
  h.help_close = [] {
    if (HelpWindow* w = HELP_WINDOW()) w->close();
  };
  h.wait_cursor = [](bool busy) {
    if (busy) {
      // Override cursors form a stack: each call with true needs one with false. After two calls
      // with true, a single false still leaves the wait cursor up.
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  };
  h.run_finished = [self](int) {
    if (!self) return;
    DRW_REPAINT_ALL();
    self->fill_bus_combo();
  };
  h.case_replaced = [self] {
    if (!self) return;
    DRW_REPAINT_ALL();
    self->fill_bus_combo();
  };
  FRAME_HOOKS_SET(std::move(h));
  PLOT_WINDOWS_INSTALL(mdi_);
  DRAWING_WINDOWS_INSTALL(mdi_);
}

void Frame::dragEnterEvent(QDragEnterEvent* event) {
  // A drag without URLs is not accepted here. The number of files is judged only at the drop,
  // where a message can explain the refusal.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Frame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // The list is copied and the drop accepted first, since drop_files can put up a message box or
  // start loading a file.
  event->acceptProposedAction();
  drop_files(urls);
}

void Frame::drop_files(const QList<QUrl>& urls) {
  // With two or more files none is opened, not even the first.
  if (urls.size() != 1) {
    ui::MESSAGE_BOX(ui::BoxKind::INFORMATION, "", "One file at a time, please.");
    return;
  }
  open_file(urls.front().toLocalFile());
}

void Frame::closeEvent(QCloseEvent* event) {
  // A run under way ends before the frame does: stopped, and the frame
  // closes only once the run has finished whatever it was writing (the GUI
  // keeps serving the run's calls meanwhile).
  if (threads::RUN_SLOT_BUSY()) {
    threads::RUN_STOP_REQUEST();
    ui::GUI_WAIT_WHILE([] { return threads::RUN_SLOT_BUSY(); });
    // The join comes after the wait: joining at once would block this thread while the run may
    // still need it to serve a call.
    threads::RUN_SLOT_JOIN();
  }
  // Changes that no file holds would go with the program: asked first.
  if (!EXIT_CONFIRM()) {
    // The frame stays open, but a run that was stopped above is not started again.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace kelvora::gui
