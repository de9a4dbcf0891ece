// Colour preference dialogs (plot windows and drawing).

#include "gui/colour_prefs_dialog.h"
#include "gui/gdi_shapes.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora::gui {

namespace {

// Edits a caller's array of packed colour integers through rows of small buttons, one button for
// each entry shown. The constructor lays the buttons out from the table's groups and templates,
// field() ties each one to its entry number, and click() decides by that number whether a colour
// is picked up or put down. Changes go straight into t_.colours, so OK only has to call t_.write.
// A packed colour holds red in the low byte, then green, then blue: pure green is 255 << 8 =
// 65280.
std::int32_t colorref(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

void paint(QPushButton* b, std::int32_t c) {
  b->setStyleSheet(QString("background-color: %1; border: 1px solid %1;").arg(rgb(c).name()));
}

}  // namespace

ColourPrefsDialog::ColourPrefsDialog(QWidget* owner, ColourTable table) : QDialog(owner), t_(std::move(table)) {
  setWindowTitle(t_.caption);
  // Slots are indexed by entry number, so this must be sized before the first field() call. With
  // template_first 42 there are 58 slots, and those no field claims stay null.
  fields_.assign(static_cast<std::size_t>(t_.template_first + 16), nullptr);
  auto* layout = new QVBoxLayout(this);
  // The groups two abreast: one above the other the drawing's four bands
  // were taller than a laptop's screen.
  auto* groups = new QGridLayout;
  layout->addLayout(groups);
  int placed = 0;
  for (const ColourGroup& g : t_.groups) {
    auto* box = new QGroupBox(g.title);
    auto* gl = new QGridLayout(box);
    for (int i = g.first; i <= g.last; ++i) {
      const int k = i - g.first;
      // Entries run down a column before starting the next, and each takes a label cell and a
      // button cell. With 5 rows, k = 7 gives row 2 and col 2, so its button sits in column 3.
      const int row = k % g.rows, col = 2 * (k / g.rows);
      gl->addWidget(new QLabel(g.labels != nullptr ? QString(g.labels[k]) : QString::number(k + 1)), row, col);
      gl->addWidget(field(i), row, col + 1);
    }
    groups->addWidget(box, placed / 2, placed % 2);
    ++placed;
  }
  auto* tmpl = new QGroupBox("Template");
  auto* ml = new QGridLayout(tmpl);
  for (int i = 0; i < 16; ++i) ml->addWidget(field(t_.template_first + i), i / 8, i % 8);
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
    if (t_.write) t_.write();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(choose, &QPushButton::clicked, this, [this] { choose_colors(); });
  paint_all();
}

void ColourPrefsDialog::click(int i) {
  if (i >= t_.template_first) {
    picked_ = t_.colours[i];
    paint(picked_field_, picked_);
    return;
  }
  // -1 marks that no template has been picked yet, and a field clicked then keeps its colour.
  if (picked_ == -1) return;
  t_.colours[i] = picked_;
  paint(fields_[static_cast<std::size_t>(i)], picked_);
}

QPushButton* ColourPrefsDialog::field(int i) {
  auto* b = new QPushButton;
  b->setFixedSize(28, 18);
  b->setFlat(true);
  b->setAutoFillBackground(true);
  b->setObjectName(QString("color%1").arg(i));
  fields_[static_cast<std::size_t>(i)] = b;
  connect(b, &QPushButton::clicked, this, [this, i] { click(i); });
  return b;
}

void ColourPrefsDialog::paint_all() {
  for (std::size_t i = 1; i < fields_.size(); ++i) {
    if (fields_[i] != nullptr) paint(fields_[i], t_.colours[i]);
  }
}

void ColourPrefsDialog::choose_colors() {
  const int f = t_.template_first;
  for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, rgb(t_.colours[f + i]));
  const QColor c = QColorDialog::getColor(Qt::black, this, "Color");
  // The chosen colour itself only tells OK from Cancel. After Cancel the chooser's custom colours
  // are not copied back, so the templates stay as they were.
  if (!c.isValid()) return;
  for (int i = 0; i < 16; ++i) t_.colours[f + i] = colorref(QColorDialog::customColor(i));
  paint_all();
}

}  // namespace kelvora::gui
