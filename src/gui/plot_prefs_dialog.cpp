// "Plotting Preferences": the colour fields of the window and frame, the
// twelve trajectories and the sixteen templates. A click on a template picks
// its colour; a click on another field then gives it that colour.

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/plot_window.h"
#include "plots/plot_prefs.h"

namespace kelvora::gui {

namespace {

QColor rgb(std::int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
std::int32_t colorref(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

class PlotPrefsDialog : public QDialog {
 public:
  explicit PlotPrefsDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Plotting Preferences");
    PLOT_PREFS_READ_TABLE();
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox("Window and Frame");
    auto* fl = new QGridLayout(frame);
    const char* names[] = {"Window Background", "Plotting Area Background", "Grid", "Text", "Title"};
    for (int i = 1; i <= 5; ++i) {
      fl->addWidget(new QLabel(names[i - 1]), i - 1, 0);
      fl->addWidget(field(i, false), i - 1, 1);
    }
    layout->addWidget(frame);
    auto* traj = new QGroupBox("Trajectories");
    auto* tl = new QGridLayout(traj);
    for (int i = 0; i < 12; ++i) {
      tl->addWidget(new QLabel(QString::number(i + 1)), (i % 6), 2 * (i / 6));
      tl->addWidget(field(6 + i, false), (i % 6), 2 * (i / 6) + 1);
    }
    layout->addWidget(traj);
    auto* tmpl = new QGroupBox("Template");
    auto* ml = new QGridLayout(tmpl);
    for (int i = 0; i < 16; ++i) ml->addWidget(field(18 + i, true), i / 8, i % 8);
    auto* choose = new QPushButton("Choose Colors >>");
    ml->addWidget(choose, 2, 0, 1, 4);
    picked_field_ = new QPushButton;
    picked_field_->setFixedSize(28, 18);
    picked_field_->setEnabled(false);
    ml->addWidget(picked_field_, 2, 5);
    layout->addWidget(tmpl);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      PLOT_PREFS_WRITE();
      accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(choose, &QPushButton::clicked, this, [this] { choose_colors(); });
    paint_all();
  }

  std::int32_t picked() const { return picked_; }
  // A click on the field of entry i, as the user makes it.
  void click(int i) {
    if (i >= 18) {
      picked_ = PLOT_COLOR[static_cast<std::size_t>(i)];
      paint(picked_field_, picked_);
      return;
    }
    if (picked_ == -1) return;
    PLOT_COLOR[static_cast<std::size_t>(i)] = picked_;
    paint(fields_[static_cast<std::size_t>(i)], picked_);
  }

 private:
  QPushButton* field(int i, bool) {
    auto* b = new QPushButton;
    b->setFixedSize(28, 18);
    b->setFlat(true);
    b->setAutoFillBackground(true);
    b->setObjectName(QString("color%1").arg(i));
    fields_[static_cast<std::size_t>(i)] = b;
    connect(b, &QPushButton::clicked, this, [this, i] { click(i); });
    return b;
  }
  static void paint(QPushButton* b, std::int32_t c) {
    b->setStyleSheet(QString("background-color: %1; border: 1px solid %1;").arg(rgb(c).name()));
  }
  void paint_all() {
    for (int i = 1; i <= PLOT_COLOR_COUNT; ++i) paint(fields_[static_cast<std::size_t>(i)], PLOT_COLOR[static_cast<std::size_t>(i)]);
  }
  void choose_colors() {
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, rgb(PLOT_COLOR[static_cast<std::size_t>(18 + i)]));
    const QColor c = QColorDialog::getColor(Qt::black, this, "Color");
    if (!c.isValid()) return;
    for (int i = 0; i < 16; ++i) PLOT_COLOR[static_cast<std::size_t>(18 + i)] = colorref(QColorDialog::customColor(i));
    paint_all();
  }

  std::array<QPushButton*, PLOT_COLOR_COUNT + 1> fields_{};
  QPushButton* picked_field_ = nullptr;
  std::int32_t picked_ = -1;
};

}  // namespace

void PLOT_PREFERENCES_DIALOG(QWidget* owner) {
  PlotPrefsDialog dialog(owner);
  dialog.exec();
  PLOT_REPAINT_ALL();
}

}  // namespace kelvora::gui
