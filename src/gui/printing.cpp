// Printing and page setup.

#include "gui/printing.h"
#include "gui/report_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <fstream>

#include "core/work_file.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"

namespace kelvora::gui {

namespace {

// Prints text lines and pictures through Qt, laying both out in device pixels within margins taken
// from one shared page record. Page setup copies that record into the shared printer, runs the
// dialog and stores the accepted margins back, and the next print reads them from there. The
// dialog routines set up the shared printer and hand over to the routines ending in _TO, which
// work on whatever printer they are given, so the PDF path reuses the bitmap one. Each of those
// switches the printer to full-page mode and measures the paper before its painter begins.
std::string expand_tabs(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') {
      // A tab becomes four blanks wherever it stands, not a move to the next tab stop.
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// One record for the whole run, built with the default margins on the first call. The reference
// lets PAGE_SETUP change what later prints read.
PageSetupRecord& PAGE_SETUP_RECORD() {
  static PageSetupRecord record;
  return record;
}

QPrinter& SHARED_PRINTER() {
  // Kept for the whole run and never destroyed: a printer must not outlive
  // the application object in a destructor at exit.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

bool PRINT_DEFAULTS_INIT() {
  QPrinter& p = SHARED_PRINTER();
  p.setFromTo(1, 1);
  p.setCopyCount(1);
  return true;
}

bool PAGESETUP_DEFAULTS_INIT() {
  PAGE_SETUP_RECORD() = PageSetupRecord{};
  return true;
}

void PAGE_SETUP(QWidget* frame) {
  QPrinter& p = SHARED_PRINTER();
  PageSetupRecord& r = PAGE_SETUP_RECORD();
  // The record holds hundredths of a millimetre and Qt takes millimetres, so 2500 goes in as 25.0.
  p.setPageMargins(QMarginsF(r.left / 100.0, r.top / 100.0, r.right / 100.0, r.bottom / 100.0), QPageLayout::Millimeter);
  QPageSetupDialog dialog(&p, frame);
  if (dialog.exec() != QDialog::Accepted) return;
  const QMarginsF m = p.pageLayout().margins(QPageLayout::Millimeter);
  // The fraction is cut off and the result raised to the minimum: 5 mm gives 500 and is stored as
  // 1000. A cancelled dialog never gets here, so the record keeps its values.
  r.left = std::max(r.min_margin, static_cast<int>(m.left() * 100.0));
  r.top = std::max(r.min_margin, static_cast<int>(m.top() * 100.0));
  r.right = std::max(r.min_margin, static_cast<int>(m.right() * 100.0));
  r.bottom = std::max(r.min_margin, static_cast<int>(m.bottom() * 100.0));
}

// The first division drops part millimetres: 1050 at 600 dpi gives 10 * 600 / 25 = 240, the same
// as 1000.
int MARGIN_PIXELS(int hundredths_mm, int dpi) { return (hundredths_mm / 100) * dpi / 25; }

namespace {

// The page in device pixels, margins ours (the printer's own are switched off).
struct PageGeometry {
  int width = 0;
  int height = 0;
  int dpi_x = 0;
  int dpi_y = 0;
};

PageGeometry begin_geometry(QPrinter& printer) {
  // Full-page mode puts the painter's origin at the paper's corner; without it the record's
  // margins would come on top of the printer's own.
  printer.setFullPage(true);
  PageGeometry g;
  const QRect page = printer.pageLayout().fullRectPixels(printer.resolution());
  g.width = page.width();
  g.height = page.height();
  g.dpi_x = printer.logicalDpiX();
  g.dpi_y = printer.logicalDpiY();
  return g;
}

QFont print_font() {
  QFont font = REPORT_FONT();
  // A size in points keeps the text equally tall on paper at any printer resolution.
  font.setPointSize(10);
  return font;
}

}  // namespace

void PRINT_PAGE_NUMBER(QPainter& painter, int width, int height, int bottom, int dpi_y, int page) {
  // The number's top stands at the page height less half the bottom margin.
  const int top = height - (bottom / 100) * dpi_y / 50;
  painter.drawText(width / 2, top + painter.fontMetrics().ascent(),
                   QString::fromStdString(rt::FMT("(I3)", {page})));
}

int PRINT_LINES_PER_PAGE(QPrinter& printer) {
  const PageGeometry g = begin_geometry(printer);
  const PageSetupRecord& r = PAGE_SETUP_RECORD();
  // Measured against the printer, as screen metrics would give far too small a line height. Font
  // and line height must match those in PRINT_TEXT_LINES_TO, or pages would overrun or fall short.
  const QFontMetrics fm(print_font(), &printer);
  const int line_height = std::max(1, fm.height() + fm.leading());
  // A page 7000 pixels high with two margins of 600 and lines of 100 takes 58. The floor of one
  // keeps the page count's division from dividing by zero.
  return std::max(1, (g.height - MARGIN_PIXELS(r.bottom, g.dpi_y) - MARGIN_PIXELS(r.top, g.dpi_y)) / line_height);
}

int PRINT_TEXT_LINES_TO(QPrinter& printer, const std::vector<std::string>& lines) {
  if (lines.empty()) return 0;
  const int per_page = PRINT_LINES_PER_PAGE(printer);
  const PageGeometry g = begin_geometry(printer);
  const PageSetupRecord& r = PAGE_SETUP_RECORD();
  printer.setDocName("Messages");
  QPainter painter;
  if (!painter.begin(&printer)) return 0;
  painter.setFont(print_font());
  const QFontMetrics fm = painter.fontMetrics();
  const int line_height = std::max(1, fm.height() + fm.leading());
  const int left = MARGIN_PIXELS(r.left, g.dpi_x);
  const int top = MARGIN_PIXELS(r.top, g.dpi_y);
  const int count = static_cast<int>(lines.size());
  const int pages = (count + per_page - 1) / per_page;
  for (int page = 1; page <= pages; ++page) {
    // The painter's begin has opened the first page already.
    if (page > 1) printer.newPage();
    // drawText places the baseline, so the ascent brings the top of the first line to the margin.
    int y = top + fm.ascent();
    for (int i = (page - 1) * per_page; i < std::min(count, page * per_page); ++i) {
      std::string text = lines[static_cast<std::size_t>(i)];
      // The cut comes before tabs are expanded, so a line with tabs can print wider than 100.
      if (text.size() > 100) text.resize(100);
      painter.drawText(left, y, QString::fromStdString(expand_tabs(trim_right(text))));
      y += line_height;
    }
    PRINT_PAGE_NUMBER(painter, g.width, g.height, r.bottom, g.dpi_y, page);
  }
  painter.end();
  return pages;
}

void PRINT_TEXT_LINES(QWidget* window, const std::vector<std::string>& lines,
                      const std::vector<std::string>& selection) {
  if (lines.empty()) return;
  QPrinter& printer = SHARED_PRINTER();
  QPrintDialog dialog(&printer, window);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, !selection.empty());
  if (dialog.exec() != QDialog::Accepted) return;
  // The second test keeps an empty selection from printing nothing when the range says Selection.
  if (printer.printRange() == QPrinter::Selection && !selection.empty()) {
    PRINT_TEXT_LINES_TO(printer, selection);
  } else {
    PRINT_TEXT_LINES_TO(printer, lines);
  }
}

bool PRINTER_STRETCHES_BITMAPS(const QPaintEngine* engine) {
  return engine != nullptr && engine->hasFeature(QPaintEngine::PixmapTransform);
}

bool PRINT_BITMAP_TO(QPrinter& printer, const QImage& picture) {
  if (picture.isNull()) return false;
  const PageGeometry g = begin_geometry(printer);
  const PageSetupRecord& r = PAGE_SETUP_RECORD();
  const int left = MARGIN_PIXELS(r.left, g.dpi_x);
  const int right = MARGIN_PIXELS(r.right, g.dpi_x);
  const int top = MARGIN_PIXELS(r.top, g.dpi_y);
  const int bottom = MARGIN_PIXELS(r.bottom, g.dpi_y);
  int area_w = g.width - left - right;
  int area_h = g.height - top - bottom;
  QPoint origin(left, top);
  if (g.width > g.height) {
    // A landscape page turns the margins with the paper.
    area_w = g.width - top - bottom;
    area_h = g.height - left - right;
    origin = QPoint(bottom, bottom);
  }
  // The smaller ratio fits both ways: an 800 x 600 picture in 4000 x 2400 gives min(5, 4) = 4, so
  // 3200 x 2400.
  const double scale = std::min(static_cast<double>(area_w) / picture.width(),
                                static_cast<double>(area_h) / picture.height());
  printer.setDocName(" My Name");
  QPainter painter;
  if (!painter.begin(&printer)) {
    ui::MESSAGE_BOX(ui::BoxKind::QUESTION_OK, "Print Bitmap Error", "Cannot get a printer DC");
    return false;
  }
  // Asked only after begin, because an inactive painter has no engine.
  if (!PRINTER_STRETCHES_BITMAPS(painter.paintEngine())) {
    ui::MESSAGE_BOX(ui::BoxKind::QUESTION_OK, "Print Bitmap Error", "Printer cannot print bitmap");
  }
  painter.drawImage(QRect(origin.x(), origin.y(), static_cast<int>(picture.width() * scale),
                          static_cast<int>(picture.height() * scale)),
                    picture);
  if (!painter.end()) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, " My Name", "Cannot print bitmap");
    return false;
  }
  return true;
}

bool PRINT_BITMAP_TO_PDF(const QString& file, const QImage& picture) {
  WorkFileSave save;
  std::string why;
  if (!WORK_FILE_BEGIN(file.toStdString(), "saving", save, why)) return false;
  bool ok = false;
  {
    // The enclosing block destroys this printer before the work file is read back and put in
    // place.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(save.work.string()));
    printer.setPageOrientation(QPageLayout::Landscape);
    ok = PRINT_BITMAP_TO(printer, picture);
  }
  // The PDF engine does not report a write the disk refused: a whole file
  // ends with the end-of-file mark it is closed with.
  if (ok) {
    // Opened at its end, so tellg gives the size; at most the last 16 bytes are read. A missing or
    // empty file leaves the tail without the mark and fails.
    std::ifstream in(save.work, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::string tail(static_cast<std::size_t>(std::min<std::streamoff>(size, 16)), '\0');
    in.seekg(size - static_cast<std::streamoff>(tail.size()));
    ok = in.read(tail.data(), static_cast<std::streamsize>(tail.size())) && tail.find("%%EOF") != std::string::npos;
  }
  // A failed finish falls through to the discard, just as a failed print does.
  if (ok && WORK_FILE_FINISH(save, why)) return true;
  WORK_FILE_DISCARD(save);
  return false;
}

QImage PRINT_OUTER_PICTURE(const QWidget* window, const QImage& client) {
  const QWidget* outer = window;
  if (const auto* sub = qobject_cast<const QMdiSubWindow*>(window->parentWidget())) outer = sub;
  // Never smaller than the client picture, so none of it is cut off.
  const QSize size = outer->frameGeometry().size().expandedTo(client.size());
  QImage picture(size, client.isNull() ? QImage::Format_RGB32 : client.format());
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.drawImage(0, 0, client);
  return picture;
}

void PRINT_BITMAP(QWidget* window, const QImage& picture) {
  QPrinter& printer = SHARED_PRINTER();
  QPrintDialog dialog(&printer, window);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  if (dialog.exec() != QDialog::Accepted) return;
  // The result is dropped: PRINT_BITMAP_TO shows its own message when the page cannot be begun or
  // finished.
  PRINT_BITMAP_TO(printer, picture);
}

}  // namespace kelvora::gui
