#include "platform/ui/qt/qt_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/ui/form.h"
#include "platform/ui/gui_thread.h"

namespace kelvora::ui::qtform {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// ---- The widgets of one dialog -----------------------------------------------------
// Built into a container (the dialog window, or a page inside a tab control).
// Changes of the dialog's values are gathered and shown together at the next
// turn of the event loop, so that filling a list of thousands of items item by
// item redraws it once. While the widgets are brought up to date their
// signals are ignored: only the user's own actions reach the dialog.

class ControlsView final : public QObject, public DialogView {
 public:
  // The controls go into body, or into container itself; with a footer the
  // rows of push buttons at the foot of the dialog go there instead.
  ControlsView(Dialog& dlg, QWidget* container, QWidget* body = nullptr, QWidget* footer = nullptr)
      : QObject(container), dlg_(&dlg), container_(container), body_(body != nullptr ? body : container),
        footer_(footer) {
    build();
    dlg.state().view = this;
  }
  ~ControlsView() override {
    if (dlg_ != nullptr && dlg_->state().view == this) DLG_VIEW_GONE(*dlg_, IDCANCEL);
  }

  QWidget* widget(int id) const {
    if (id == DLG_SELF) return container_;
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
  }

  // Brings every pending widget up to date now.
  void flush() {
    flush_pending_ = false;
    if (dlg_ == nullptr) return;
    const std::set<int> dirty = std::move(dirty_);
    dirty_.clear();
    for (int id : dirty) sync(id);
  }

  void refresh(int id) override {
    dirty_.insert(id);
    if (flush_pending_) return;
    flush_pending_ = true;
    QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
  }

  void page_attached(int tab_id, int index, Dialog& page) override {
    auto* tabs = qobject_cast<QTabWidget*>(widget(tab_id));
    if (tabs == nullptr) return;
    sync(tab_id);  // the page's tab must exist
    QWidget* holder = tabs->widget(index - 1);
    if (holder == nullptr) return;
    if (holder->layout() == nullptr) new QVBoxLayout(holder);
    // Each page gets an area of its own in the tab, so a page that replaces
    // another one does not inherit its widgets.
    if (auto* old = holder->findChild<QWidget*>("kelvora_page", Qt::FindDirectChildrenOnly)) {
      for (QObject* child : old->children()) {
        auto* shown = dynamic_cast<ControlsView*>(child);
        if (shown != nullptr && shown->dlg_ == &page) return;
      }
      old->setObjectName(QString());
      old->hide();
      old->deleteLater();
    }
    auto* area = new QWidget(holder);
    area->setObjectName("kelvora_page");
    // A page shorter than the tallest keeps its controls together at the top.
    auto* column = static_cast<QVBoxLayout*>(holder->layout());
    column->insertWidget(0, area);
    if (column->count() == 1) column->addStretch(1);
    new ControlsView(page, area);
  }

  void close(int result) override {
    dlg_ = nullptr;
    if (closer_) closer_(result);
  }

  std::function<void(int)> closer_;  // what the window does when its dialog ends

 private:
  ControlState* control(int id) { return dlg_ == nullptr ? nullptr : dlg_->state().find(id); }

  // ---- Building ----
  // True for a push button, and for a group box that holds push buttons only.
  static bool button_cell(const Dialog::State& st, const ControlState& c) {
    if (c.tpl.kind == ControlKind::PUSH_BUTTON) return true;
    if (c.tpl.kind != ControlKind::GROUP_BOX) return false;
    bool any = false;
    for (const auto& inner : st.controls) {
      if (inner.tpl.parent != c.tpl.id) continue;
      if (inner.tpl.kind != ControlKind::PUSH_BUTTON) return false;
      any = true;
    }
    return any;
  }

  // The first of the rows at the foot of the dialog that hold push buttons
  // only, alone or in a group box of their own (and nothing spanning into
  // them from above); 0 when there are none or nothing else is left above them.
  static int footer_row(const Dialog::State& st) {
    int last = -1;
    for (const auto& c : st.controls)
      if (c.tpl.parent == DLG_SELF) last = std::max(last, c.tpl.row + c.tpl.row_span - 1);
    int first = last + 1;
    for (int row = last; row > 0; --row) {
      bool buttons = false, other = false;
      for (const auto& c : st.controls) {
        if (c.tpl.parent != DLG_SELF || row < c.tpl.row || row > c.tpl.row + c.tpl.row_span - 1) continue;
        if (c.tpl.row_span == 1 && button_cell(st, c)) buttons = true;
        else other = true;
      }
      if (other || !buttons) break;
      first = row;
    }
    for (const auto& c : st.controls)
      if (c.tpl.parent == DLG_SELF && c.tpl.row < first) return first <= last ? first : 0;
    return 0;
  }

  void build() {
    auto& st = dlg_->state();
    std::map<int, QGridLayout*> grids;
    grids[DLG_SELF] = new QGridLayout(body_);
    const int foot = footer_ != nullptr ? footer_row(st) : 0;
    QGridLayout* footer_grid = nullptr;
    if (foot > 0) {
      footer_grid = new QGridLayout(footer_);
      QMargins m = footer_grid->contentsMargins();
      m.setTop(0);
      footer_grid->setContentsMargins(m);
    }
    for (auto& c : st.controls) {
      QWidget* w = make(c);
      widgets_[c.tpl.id] = w;
      ids_[w] = c.tpl.id;
      w->installEventFilter(this);
      if (auto* box = qobject_cast<QGroupBox*>(w)) {
        auto* grid = new QGridLayout(box);
        if ((c.tpl.style & DLG_STYLE_COMPACT) != 0) {
          // Rows about as close as a dialog's fixed layout sets them.
          const int gap = std::max(box->fontMetrics().height() / 8, 2);
          grid->setSpacing(gap);
          grid->setContentsMargins(2 * gap, gap, 2 * gap, gap);
        }
        grids[c.tpl.id] = grid;
      }
    }
    // The foot's buttons side by side in one line, in the order of their cells.
    std::vector<const ControlState*> at_foot;
    for (auto& c : st.controls) {
      if (footer_grid != nullptr && c.tpl.parent == DLG_SELF && c.tpl.row >= foot) {
        at_foot.push_back(&c);
        continue;
      }
      QGridLayout* grid = grids.count(c.tpl.parent) != 0 ? grids[c.tpl.parent] : grids[DLG_SELF];
      grid->addWidget(widgets_[c.tpl.id], c.tpl.row, c.tpl.col, c.tpl.row_span, c.tpl.col_span);
    }
    std::stable_sort(at_foot.begin(), at_foot.end(), [](const ControlState* a, const ControlState* b) {
      return std::pair(a->tpl.row, a->tpl.col) < std::pair(b->tpl.row, b->tpl.col);
    });
    for (std::size_t k = 0; k < at_foot.size(); ++k)
      footer_grid->addWidget(widgets_[at_foot[k]->tpl.id], 0, static_cast<int>(k));
    // A list takes the height the dialog has to spare, and so does the row
    // of the group box around it, rather than showing a few rows in a
    // mostly empty dialog.
    for (auto& c : st.controls) {
      if (c.tpl.kind != ControlKind::LIST_BOX) continue;
      QGridLayout* grid = grids.count(c.tpl.parent) != 0 ? grids[c.tpl.parent] : grids[DLG_SELF];
      grid->setRowStretch(c.tpl.row, 1);
      for (int parent = c.tpl.parent; parent != DLG_SELF;) {
        const ControlState* box = st.find(parent);
        if (box == nullptr) break;
        QGridLayout* outer = grids.count(box->tpl.parent) != 0 ? grids[box->tpl.parent] : grids[DLG_SELF];
        outer->setRowStretch(box->tpl.row, 1);
        parent = box->tpl.parent;
      }
    }
    for (auto& c : st.controls) sync(c.tpl.id);
    for (const TabPage& p : st.pages)
      if (p.page != nullptr) page_attached(p.tab_id, p.index, *p.page);
  }

  template <class F>
  void user(F&& action) {
    if (updating_ || dlg_ == nullptr) return;
    int status = 0;
    action(*dlg_, status);
  }

  QWidget* make(const ControlState& c) {
    const int id = c.tpl.id;
    const unsigned style = c.tpl.style;
    switch (c.tpl.kind) {
      case ControlKind::EDIT:
        if ((style & DLG_STYLE_MULTI_LINE) != 0) {
          auto* w = new QPlainTextEdit(container_);
          w->setReadOnly((style & DLG_STYLE_READ_ONLY) != 0);
          connect(w, &QPlainTextEdit::textChanged, this, [this, w, id] {
            user([&](Dialog& d, int& st) { DLG_USER_EDIT(d, id, s(w->toPlainText()), st); });
          });
          return w;
        } else {
          auto* w = new QLineEdit(container_);
          w->setReadOnly((style & DLG_STYLE_READ_ONLY) != 0);
          if (c.tpl.max_length > 0) w->setMaxLength(c.tpl.max_length);
          if ((style & DLG_STYLE_PASSWORD) != 0) w->setEchoMode(QLineEdit::Password);
          connect(w, &QLineEdit::textEdited, this, [this, id](const QString& t) {
            user([&](Dialog& d, int& st) { DLG_USER_EDIT(d, id, s(t), st); });
          });
          return w;
        }
      case ControlKind::STATIC_TEXT:
        return new QLabel(container_);
      case ControlKind::PUSH_BUTTON: {
        auto* w = new QPushButton(container_);
        w->setAutoDefault(false);
        w->setDefault((style & DLG_STYLE_DEFAULT_BUTTON) != 0);
        connect(w, &QPushButton::clicked, this,
                [this, id] { user([&](Dialog& d, int& st) { DLG_USER_CLICK(d, id, st); }); });
        return w;
      }
      case ControlKind::CHECK_BOX: {
        auto* w = new QCheckBox(container_);
        connect(w, &QCheckBox::clicked, this, [this, id] {
          user([&](Dialog& d, int& st) { DLG_USER_CLICK(d, id, st); });
          refresh(id);  // the dialog decides what the box shows
        });
        return w;
      }
      case ControlKind::RADIO_BUTTON: {
        auto* w = new QRadioButton(container_);
        w->setAutoExclusive(false);  // the dialog keeps each group exclusive
        connect(w, &QRadioButton::clicked, this, [this, id] {
          user([&](Dialog& d, int& st) { DLG_USER_CLICK(d, id, st); });
          refresh(id);
        });
        return w;
      }
      case ControlKind::LIST_BOX: {
        auto* w = new QListWidget(container_);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Room for eight rows (or the rows the template asks for) however
        // small the screen squeezes the dialog.
        const int rows = c.tpl.rows > 0 ? c.tpl.rows : 8;
        w->setMinimumHeight(rows * w->fontMetrics().height() + 2 * w->frameWidth());
        w->setSelectionMode((style & DLG_STYLE_EXTENDED_SEL) != 0 ? QAbstractItemView::ExtendedSelection
                                                                     : QAbstractItemView::SingleSelection);
        connect(w, &QListWidget::itemSelectionChanged, this, [this, w, id] {
          std::vector<int> rows;
          for (int i = 0; i < w->count(); ++i)
            if (w->item(i)->isSelected()) rows.push_back(i + 1);
          user([&](Dialog& d, int& st) { DLG_USER_SELECT_SET(d, id, rows, st); });
        });
        connect(w, &QListWidget::itemDoubleClicked, this, [this, w, id](QListWidgetItem* item) {
          const int row = w->row(item) + 1;
          user([&](Dialog& d, int& st) { DLG_USER_DBL_CLICK(d, id, row, st); });
        });
        return w;
      }
      case ControlKind::COMBO_BOX: {
        auto* w = new QComboBox(container_);
        w->setEditable((style & DLG_STYLE_EDITABLE) != 0);
        w->setInsertPolicy(QComboBox::NoInsert);
        // As wide as its longest entry (set when the entries change), so that
        // bus names are neither elided nor scrolled out of the field.
        w->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        connect(w, &QComboBox::activated, this, [this, id](int index) {
          user([&](Dialog& d, int& st) { DLG_USER_SELECT(d, id, index + 1, st); });
        });
        if (w->lineEdit() != nullptr) {
          connect(w->lineEdit(), &QLineEdit::textEdited, this, [this, id](const QString& t) {
            user([&](Dialog& d, int& st) { DLG_USER_EDIT(d, id, s(t), st); });
          });
        }
        return w;
      }
      case ControlKind::GROUP_BOX:
        return new QGroupBox(container_);
      case ControlKind::TAB: {
        auto* w = new QTabWidget(container_);
        connect(w, &QTabWidget::currentChanged, this, [this, id](int index) {
          user([&](Dialog& d, int& st) { DLG_USER_SELECT(d, id, index + 1, st); });
        });
        return w;
      }
      case ControlKind::UP_DOWN: {
        auto* w = new QWidget(container_);
        auto* column = new QVBoxLayout(w);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int step : {+1, -1}) {
          auto* b = new QToolButton(w);
          b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
          b->setAutoRepeat(true);
          b->setObjectName(step > 0 ? "up" : "down");
          column->addWidget(b);
          connect(b, &QToolButton::clicked, this, [this, id, step] {
            const ControlState* c = control(id);
            if (c == nullptr) return;
            // A number the user typed into the buddy is where the arrows start from.
            int from = c->value;
            if (const ControlState* buddy = c->tpl.buddy != 0 ? control(c->tpl.buddy) : nullptr) {
              bool ok = false;
              const int typed = q(buddy->text).trimmed().toInt(&ok);
              if (ok) from = typed;
            }
            const int to = from + step;
            user([&](Dialog& d, int& st) { DLG_USER_POSITION(d, id, to, st); });
          });
        }
        return w;
      }
      case ControlKind::TRACK_BAR: {
        auto* w = new QSlider((style & DLG_STYLE_VERTICAL) != 0 ? Qt::Vertical : Qt::Horizontal, container_);
        connect(w, &QSlider::valueChanged, this, [this, id](int v) {
          user([&](Dialog& d, int& st) { DLG_USER_POSITION(d, id, v, st); });
        });
        return w;
      }
      case ControlKind::PROGRESS_BAR:
        return new QProgressBar(container_);
    }
    return new QWidget(container_);
  }

  // ---- Showing the dialog's values ----
  static bool same_items(const std::vector<std::string>& items, const QStringList& shown) {
    if (static_cast<int>(items.size()) != shown.size()) return false;
    for (int i = 0; i < shown.size(); ++i)
      if (q(items[static_cast<std::size_t>(i)]) != shown[i]) return false;
    return true;
  }
  static QStringList qlist(const std::vector<std::string>& items) {
    QStringList l;
    l.reserve(static_cast<int>(items.size()));
    for (const auto& i : items) l << q(i);
    return l;
  }

  // The length, in characters of the average width the combo box counts
  // with, that its widest entry needs (at most about 64 such characters).
  static int contents_length(const QComboBox& b, const std::vector<std::string>& items) {
    const QFontMetrics m(b.font());
    int widest = 0;
    for (const auto& i : items) widest = std::max(widest, m.horizontalAdvance(q(i)));
    const int unit = std::max(m.horizontalAdvance(QLatin1Char('x')), 1);
    return std::min((widest + unit - 1) / unit + 1, 64);
  }

  // The box and its list as wide as the widest entry in their own fonts:
  // a count of average characters falls short for lines of digits and
  // blanks (bus lines with their type marks lost their ends). At most about
  // 64 average characters, as above.
  static void fit_widest(QComboBox& b, const std::vector<std::string>& items) {
    const QFontMetrics m(b.font());
    const QFontMetrics mv(b.view()->font());
    int widest = 0, widest_view = 0;
    for (const auto& i : items) {
      widest = std::max(widest, m.horizontalAdvance(q(i)));
      widest_view = std::max(widest_view, mv.horizontalAdvance(q(i)));
    }
    const int cap = 64 * std::max(m.horizontalAdvance(QLatin1Char('x')), 1);
    QStyleOptionComboBox opt;
    opt.initFrom(&b);
    opt.editable = b.isEditable();
    // The line edit keeps a few pixels of its own either side of the text.
    const QSize need = b.style()->sizeFromContents(QStyle::CT_ComboBox, &opt,
                                                   QSize(std::min(widest, cap) + 10, m.height()), &b);
    b.setMinimumWidth(need.width());
    const int margins = 2 * b.view()->frameWidth() + b.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
    b.view()->setMinimumWidth(std::min(widest_view, cap) + margins);
  }

  void sync(int id) {
    ControlState* c = control(id);
    QWidget* w = widget(id);
    if (c == nullptr || w == nullptr) return;
    dirty_.erase(id);
    updating_ = true;
    if (c->font_px > 0 && w->font().pixelSize() != c->font_px) {
      QFont f = w->font();
      f.setStyleHint(QFont::SansSerif);
      f.setWeight(QFont::Normal);
      f.setPixelSize(c->font_px);
      w->setFont(f);
    }
    switch (c->tpl.kind) {
      case ControlKind::EDIT:
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
          if (e->text() != q(c->text)) {
            e->setText(q(c->text));
            // A field the user does not type into shows its text from the
            // start, not its tail, and is as wide as what it shows.
            if (!c->enabled || e->isReadOnly()) {
              e->setCursorPosition(0);
              const QFontMetrics m(e->font());
              const int cap = 64 * std::max(m.horizontalAdvance(QLatin1Char('x')), 1);
              e->setMinimumWidth(std::min(m.horizontalAdvance(e->text()), cap) + 16);
            }
          }
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
          if (p->toPlainText() != q(c->text)) p->setPlainText(q(c->text));
        }
        break;
      case ControlKind::STATIC_TEXT:
        static_cast<QLabel*>(w)->setText(q(c->text));
        break;
      case ControlKind::PUSH_BUTTON:
        static_cast<QPushButton*>(w)->setText(q(c->text));
        break;
      case ControlKind::CHECK_BOX:
      case ControlKind::RADIO_BUTTON: {
        auto* b = static_cast<QAbstractButton*>(w);
        b->setText(q(c->text));
        b->setChecked(c->checked);
        break;
      }
      case ControlKind::GROUP_BOX:
        static_cast<QGroupBox*>(w)->setTitle(q(c->text));
        break;
      case ControlKind::LIST_BOX: {
        auto* l = static_cast<QListWidget*>(w);
        QStringList shown;
        for (int i = 0; i < l->count(); ++i) shown << l->item(i)->text();
        if (!same_items(c->items, shown)) {
          l->clear();
          l->addItems(qlist(c->items));
        }
        for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(c->selected[static_cast<std::size_t>(i)] != 0);
        break;
      }
      case ControlKind::COMBO_BOX: {
        auto* b = static_cast<QComboBox*>(w);
        QStringList shown;
        for (int i = 0; i < b->count(); ++i) shown << b->itemText(i);
        if (!same_items(c->items, shown)) {
          b->clear();
          b->addItems(qlist(c->items));
          b->setMinimumContentsLength(contents_length(*b, c->items));
          fit_widest(*b, c->items);
        }
        b->setCurrentIndex(c->value - 1);
        if (b->lineEdit() != nullptr && b->lineEdit()->text() != q(c->text)) b->lineEdit()->setText(q(c->text));
        break;
      }
      case ControlKind::TAB: {
        auto* t = static_cast<QTabWidget*>(w);
        const int want = static_cast<int>(c->items.size());
        while (t->count() > want) {
          QWidget* page = t->widget(t->count() - 1);
          t->removeTab(t->count() - 1);
          page->deleteLater();
        }
        while (t->count() < want) {
          t->addTab(new QWidget(t), QString());
        }
        for (int i = 0; i < want; ++i) t->setTabText(i, q(c->items[static_cast<std::size_t>(i)]));
        if (c->value >= 1) t->setCurrentIndex(c->value - 1);
        break;
      }
      case ControlKind::UP_DOWN:
        break;  // the position shows in the buddy
      case ControlKind::TRACK_BAR: {
        auto* sl = static_cast<QSlider*>(w);
        sl->setRange(c->low, c->high);
        sl->setValue(c->value);
        break;
      }
      case ControlKind::PROGRESS_BAR: {
        auto* p = static_cast<QProgressBar*>(w);
        p->setRange(c->low, c->high);
        p->setValue(c->value);
        break;
      }
    }
    w->setEnabled(c->enabled);
    w->setHidden(!c->visible);
    if (w->toolTip() != q(c->hint)) w->setToolTip(q(c->hint));
    if (dlg_->state().focus == id && !w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
    updating_ = false;
  }

  // The user's focus moves: into a control, and out of it. Focus lost to a
  // pop-up list or to another window is not the control's loss.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && !updating_ && dlg_ != nullptr) {
      auto it = ids_.find(static_cast<QWidget*>(watched));
      if (it != ids_.end()) {
        const int id = it->second;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (type == QEvent::FocusIn) {
          user([&](Dialog& d, int& st) { DLG_USER_FOCUS(d, id, st); });
        } else if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
          user([&](Dialog& d, int& st) { DLG_USER_LEAVE(d, id, st); });
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

  Dialog* dlg_;
  QWidget* container_;
  QWidget* body_;
  QWidget* footer_;
  std::map<int, QWidget*> widgets_;
  std::map<QWidget*, int> ids_;
  std::set<int> dirty_;
  bool flush_pending_ = false;
  bool updating_ = false;
};

// The part of a dialog above its buttons: as large as its controls want
// while that fits the room left on the screen, scrolled beyond it.
class FitScrollArea final : public QScrollArea {
 public:
  explicit FitScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
  }
  QSize room = {};  // the most the area may take; empty: no limit
  QSize sizeHint() const override {
    const QWidget* w = widget();
    if (w == nullptr) return QScrollArea::sizeHint();
    QSize want = w->sizeHint().expandedTo(w->minimumSizeHint());
    if (room.isEmpty()) return want;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (want.height() > room.height()) want = QSize(want.width() + bar, room.height());
    if (want.width() > room.width()) want = QSize(room.width(), std::min(want.height() + bar, room.height()));
    return want;
  }
  QSize minimumSizeHint() const override {
    const QWidget* w = widget();
    if (w == nullptr || room.isEmpty()) return QScrollArea::minimumSizeHint();
    return sizeHint().boundedTo(w->minimumSizeHint());
  }
};

// What the window manager adds around a dialog (title bar, borders), which
// the dialog's own size leaves out.
QSize window_frame_allowance(const QWidget& w) {
  const int line = w.fontMetrics().height();
  return {16, 2 * line + 16};
}

// True when the user can see the middle of w: it is shown, not clipped away by
// a scrolled area or its window, and on the screen's usable part.
bool in_sight(const QWidget& w) {
  if (!w.isVisible()) return false;
  const QPoint middle = w.rect().center();
  if (!w.visibleRegion().contains(middle)) return false;
  const QScreen* screen = w.screen();
  return screen == nullptr || screen->availableGeometry().contains(w.mapToGlobal(middle));
}

// A dialog window: Escape and the close box go to the dialog as a click on
// Cancel; only the dialog's end closes the window. Its controls scroll above
// the row of buttons at its foot when the screen is too low for them all.
class DialogWindow final : public QDialog {
 public:
  explicit DialogWindow(Dialog& dlg, QWidget* parent) : QDialog(parent), dlg_(&dlg) {
    setWindowTitle(q(dlg.state().tpl.caption));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll_ = new FitScrollArea(this);
    auto* body = new QWidget(scroll_);
    body->setObjectName("kelvora_body");
    footer_ = new QWidget(this);
    footer_->setObjectName("kelvora_footer");
    view_ = new ControlsView(dlg, this, body, footer_);
    scroll_->setWidget(body);
    column->addWidget(scroll_, 1);
    column->addWidget(footer_);
    if (footer_->layout() == nullptr) footer_->hide();
  }

  // Limits the scrolled part to what the screen leaves beside the buttons.
  void fit_to_screen() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    const QSize free = screen->availableGeometry().size() - window_frame_allowance(*this);
    const int below = footer_->isHidden() ? 0 : footer_->sizeHint().height();
    const int line = fontMetrics().height();
    scroll_->room = QSize(std::max(free.width(), 8 * line), std::max(free.height() - below, 4 * line));
    scroll_->updateGeometry();
    adjustSize();
  }

  // Enter presses the default button only where the user can see it.
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      for (QPushButton* b : findChildren<QPushButton*>()) {
        if (!b->isDefault() && !(b->autoDefault() && b->hasFocus())) continue;
        if (!in_sight(*b)) {
          event->accept();
          return;
        }
        break;
      }
    }
    QDialog::keyPressEvent(event);
  }
  // Wide enough for the caption beside the title bar's icon and buttons, so
  // that the window manager need not cut it.
  int caption_width() const {
    // Window managers write titles in a bold face, often larger: measured so.
    QFont f = QApplication::font("QMdiSubWindowTitleBar");
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() * 1.2 : f.pointSizeF());
    const QFontMetrics m(f);
    return m.horizontalAdvance(windowTitle()) + 8 * m.height();
  }
  void showEvent(QShowEvent* event) override {
    fit_to_screen();
    int wide = caption_width();
    if (const QScreen* screen = this->screen())
      wide = std::min(wide, screen->availableGeometry().width() - window_frame_allowance(*this).width());
    if (width() < wide) resize(wide, height());
    QDialog::showEvent(event);
  }
  ControlsView* view() const { return view_; }
  void finish(int result) { QDialog::done(result); }
  void reject() override {
    if (view_ != nullptr && dlg_ != nullptr && dlg_->state().view == view_) {
      int status = 0;
      DLG_USER_CLOSE(*dlg_, status);
      return;
    }
    QDialog::reject();
  }
  void accept() override {}  // only the dialog's buttons end it

 private:
  Dialog* dlg_;
  ControlsView* view_;
  FitScrollArea* scroll_;
  QWidget* footer_;
};

// ---- The form ------------------------------------------------------------------------

}  // namespace

QString BOX_DISPLAY_TEXT(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(end));
  shown.replace(QChar('/'), QString("/") + QChar(0x2060));
  return shown;
}

namespace {

class QtForm final : public Form {
 public:
  // Workers post through the dispatcher while the GUI may be uninstalling it.
  std::mutex dispatcher_mutex;
  QObject* dispatcher = nullptr;

  BoxAnswer show_box(BoxKind kind, const std::string& caption, const std::string& text) override {
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (kind) {
      case BoxKind::ERROR: icon = QMessageBox::Critical; break;
      case BoxKind::WARNING: icon = QMessageBox::Warning; break;
      case BoxKind::INFORMATION: icon = QMessageBox::Information; break;
      case BoxKind::QUESTION_OK: icon = QMessageBox::Question; break;
      case BoxKind::QUESTION_YESNO:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
      case BoxKind::QUESTION_YESNOCANCEL:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    QMessageBox box(icon, q(caption), BOX_DISPLAY_TEXT(text), buttons, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Escape (or closing the box) is Cancel where the box offers it.
    if (kind == BoxKind::QUESTION_YESNOCANCEL) box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (!BOX_IS_QUESTION(kind)) return BoxAnswer::OK;
    if (answer == QMessageBox::Yes) return BoxAnswer::YES;
    if (answer == QMessageBox::No) return BoxAnswer::NO;
    return kind == BoxKind::QUESTION_YESNOCANCEL ? BoxAnswer::CANCEL : BoxAnswer::NO;
  }

  void run_modal(Dialog& dlg) override {
    DialogWindow window(dlg, QApplication::activeWindow());
    QPointer<DialogWindow> guard(&window);
    window.view()->closer_ = [guard](int result) {
      if (guard) guard->finish(result);
    };
    window.setModal(true);
    window.view()->flush();
    DLG_SHOWN(dlg);
    if (DLG_IS_OPEN(dlg)) window.exec();
    // The window goes with this routine: the dialog must not keep its view.
    if (dlg.state().view == window.view()) DLG_VIEW_GONE(dlg, IDCANCEL);
  }

  void show_modeless(Dialog& dlg) override {
    auto* window = new DialogWindow(dlg, QApplication::activeWindow());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QPointer<DialogWindow> guard(window);
    window->view()->closer_ = [guard](int) {
      if (!guard) return;
      guard->hide();
      guard->deleteLater();
    };
    window->view()->flush();
    window->show();
    DLG_SHOWN(dlg);
  }

  void wake() override {
    std::lock_guard<std::mutex> lock(dispatcher_mutex);
    if (dispatcher != nullptr) QMetaObject::invokeMethod(dispatcher, [] { GUI_PROCESS_EVENTS(); }, Qt::QueuedConnection);
  }

  void wait_for_events(int ms) override {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
};

QtForm& qt_form() {
  static QtForm form;
  return form;
}
bool installed = false;

}  // namespace

void QT_FORM_INSTALL() {
  if (installed) return;
  QtForm& form = qt_form();
  {
    std::lock_guard<std::mutex> lock(form.dispatcher_mutex);
    form.dispatcher = new QObject();
  }
  // The form cannot outlive the application: the headless form takes over.
  QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { QT_FORM_UNINSTALL(); });
  GUI_THREAD_ATTACH();
  INSTALL_FORM(&form);
  installed = true;
}

void QT_FORM_UNINSTALL() {
  if (!installed) return;
  INSTALL_FORM(nullptr);
  GUI_THREAD_DETACH();
  QtForm& form = qt_form();
  std::lock_guard<std::mutex> lock(form.dispatcher_mutex);
  delete form.dispatcher;
  form.dispatcher = nullptr;
  installed = false;
}

bool QT_FORM_INSTALLED() { return installed; }

QWidget* DLG_WIDGET(const Dialog& dlg, int id) {
  auto* view = dynamic_cast<ControlsView*>(dlg.state().view);
  if (view == nullptr) return nullptr;
  view->flush();
  return view->widget(id);
}

void STATUS_BAR_BIND(QStatusBar* bar) {
  std::vector<QPointer<QLabel>> labels;
  for (int part = 1; part <= STATUS_BAR_PARTS; ++part) {
    auto* label = new QLabel(q(STATUS_BAR_TEXT(part)), bar);
    // The parts share the bar's width equally: a text longer than its part
    // is cut at the part's edge instead of widening it.
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    label->setMinimumWidth(0);
    bar->addWidget(label, 1);
    labels.emplace_back(label);
  }
  const int token = STATUS_BAR_OBSERVE([labels](int part, const std::string& text) {
    GUI_POST([labels, part, text] {
      const QPointer<QLabel>& label = labels[static_cast<std::size_t>(part - 1)];
      if (label) label->setText(q(text));
    });
  });
  QObject::connect(bar, &QObject::destroyed, [token] { STATUS_BAR_UNOBSERVE(token); });
}

WindowId MDI_ADD_SUBWINDOW(QMdiArea* area, QWidget* content, std::string_view class_name, std::string_view title,
                           MdiChildHooks hooks) {
  QMdiSubWindow* sub = area->addSubWindow(content);
  sub->setAttribute(Qt::WA_DeleteOnClose, true);
  sub->setWindowTitle(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
  QPointer<QMdiSubWindow> guard(sub);
  if (!hooks.close) hooks.close = [guard] {
    if (guard) guard->close();
  };
  const WindowId id = MDI_CHILD_ADD(class_name, title, std::move(hooks));
  sub->setProperty("kelvora_window", id);
  QObject::connect(sub, &QObject::destroyed, [id] { MDI_CHILD_REMOVE(id); });
  if (!area->property("kelvora_tracked").toBool()) {
    area->setProperty("kelvora_tracked", true);
    QObject::connect(area, &QMdiArea::subWindowActivated, [](QMdiSubWindow* w) {
      MDI_SET_ACTIVE(w != nullptr ? w->property("kelvora_window").toInt() : 0);
    });
  }
  sub->show();
  return id;
}

}  // namespace kelvora::ui::qtform
