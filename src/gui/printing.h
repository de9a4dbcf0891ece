#pragma once
// Printing through Qt print support: lines of text of a window, and the
// picture of a window on one page, with the shared page set-up (margins in
// hundredths of a millimetre: left 10 mm, top 25 mm, right 10 mm, bottom 25 mm).

#include <string>
#include <vector>

class QImage;
class QPaintEngine;
class QPainter;
class QPrinter;
class QString;
class QWidget;

namespace kelvora::gui {

struct PageSetupRecord {
  int left = 1000;
  int top = 2500;
  int right = 1000;
  int bottom = 2500;
  int min_margin = 1000;
};
PageSetupRecord& PAGE_SETUP_RECORD();
// The shared printer (device and page settings the dialogs fill and later calls reuse).
QPrinter& SHARED_PRINTER();
bool PRINT_DEFAULTS_INIT();
bool PAGESETUP_DEFAULTS_INIT();
// File > Page Setup on the shared record.
void PAGE_SETUP(QWidget* frame);

// A margin in device pixels: whole millimetres times the pixels per inch over 25.
int MARGIN_PIXELS(int hundredths_mm, int dpi);

// Prints the lines on a printer that is set up already (a PDF printer in the
// tests): a document "Messages", the lines from the top margin, one line
// height apart, a page number (I3) at the middle of each page's foot.
// Returns the number of pages printed (0 for no lines).
int PRINT_TEXT_LINES_TO(QPrinter& printer, const std::vector<std::string>& lines);
// Lines per page of a printer with the shared margins.
int PRINT_LINES_PER_PAGE(QPrinter& printer);

// Writes page number `page` (I3) centred, its top at the page height less
// half the bottom margin (`bottom` as the page setup holds it).
void PRINT_PAGE_NUMBER(QPainter& painter, int width, int height, int bottom, int dpi_y, int page);
// The print dialog on the shared printer: all lines, or the selection when the
// user chose it (offered only when selection is not empty). Nothing for no lines.
void PRINT_TEXT_LINES(QWidget* window, const std::vector<std::string>& lines,
                      const std::vector<std::string>& selection);

// Whether a printer's engine can copy a picture scaled (stretched) onto the page.
bool PRINTER_STRETCHES_BITMAPS(const QPaintEngine* engine);
// The picture scaled into the area within the margins, keeping its aspect
// ratio (a landscape page turns the margins with it). A printer whose engine
// cannot stretch pictures is told of ("Printer cannot print bitmap") and
// printed on all the same. Returns false when the page could not be finished.
bool PRINT_BITMAP_TO(QPrinter& printer, const QImage& picture);
// The bitmap printed as a landscape PDF file, written beside the file and put
// in its place only when whole; false when it was not (the earlier file is
// then as it was).
bool PRINT_BITMAP_TO_PDF(const QString& file, const QImage& picture);
void PRINT_BITMAP(QWidget* window, const QImage& picture);
// The picture a window prints when it prints its outer rectangle: the
// window's outer width and height (frame and caption included, the MDI
// child's frame when it has one), copied from the client's origin; what lies
// beyond the client picture is blank paper.
QImage PRINT_OUTER_PICTURE(const QWidget* window, const QImage& client);

}  // namespace kelvora::gui
