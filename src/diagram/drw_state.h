#pragma once
// The one-line diagram: element kinds, the symbol records (which are also the
// records of the drawing file, byte for byte), the symbol tables and the
// drawing state that every element module shares. There is at most one
// drawing window, so this state has one copy for the whole program.

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/table.h"

namespace kelvora {

static_assert(std::endian::native == std::endian::little, "drawing records are stored little-endian as held");

// Drawing kinds; the same codes name what the window places or a hit reports.
namespace drwkind {
inline constexpr int NONE = 0;
inline constexpr int TRANSFORMER = 1;
inline constexpr int GENERATOR = 2;
inline constexpr int BUS = 3;
inline constexpr int LINE = 4;
inline constexpr int SERIES_CAP = 5;
inline constexpr int VSHUNT = 6;
inline constexpr int FSHUNT = 8;
inline constexpr int LOAD = 9;
inline constexpr int DCLINK = 10;
inline constexpr int TEXTBOX = 20;
}  // namespace drwkind

// Every symbol table holds at most this many records.
inline constexpr int DRW_TABLE_CAPACITY = 1000;
// Document size in pixels at every zoom level.
inline constexpr int DRW_DOC_SIZE = 14880;

using ID2 = std::array<char, 2>;
inline ID2 ID2_OF(std::string_view s) {
  ID2 r{' ', ' '};
  for (std::size_t i = 0; i < 2 && i < s.size(); ++i) r[i] = s[i];
  return r;
}
inline std::string_view ID2_VIEW(const ID2& id) { return {id.data(), 2}; }

struct BUSD_REC {
  std::int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  std::array<std::int32_t, 4> CX{}, CY{};
  std::int16_t SELECTED = 0;
  std::int16_t GRAB_PART = 0;  // 0 whole bar, 1 end 1, 2 end 2
  EXTNUM BUS_KEY{};
  std::int32_t SYMBOL_COLOUR = 0;
};
static_assert(sizeof(BUSD_REC) == 64);

struct GEND_REC {
  std::int32_t BOX_LEFT = 0, BOX_TOP = 0, BOX_RIGHT = 0, BOX_BOTTOM = 0;
  std::int32_t ATTACH_X = 0, ATTACH_Y = 0;
  std::int16_t SELECTED = 0;
  std::int16_t GRAB_PART = 0;  // 1 circle, 2 attachment end
  EXTNUM BUS_KEY{};
  std::int32_t SYMBOL_COLOUR = 0;
  ID2 ELEMENT_ID{0, 0};
  std::array<char, 2> UNUSED{0, 0};
};
static_assert(sizeof(GEND_REC) == 44);

struct BIPOLE_REC {
  std::int32_t RESERVED0 = 0;
  std::int32_t BOX_LEFT = 0, BOX_TOP = 0, BOX_RIGHT = 0, BOX_BOTTOM = 0;
  std::int32_t ATTACH1_X = 0, ATTACH1_Y = 0, ATTACH2_X = 0, ATTACH2_Y = 0;
  std::int32_t TERM1_X = 0, TERM1_Y = 0, TERM2_X = 0, TERM2_Y = 0;
  std::int16_t SELECTED = 0;
  std::int16_t GRAB_PART = 0;  // 1 body, 2 end 1, 3 end 2
  EXTNUM BUS1_KEY{}, BUS2_KEY{};
  ID2 CIRCUIT_ID{0, 0};
  std::array<char, 2> RESERVED1{0, 0};
  std::int32_t BAND_COLOUR = 0;
};
static_assert(sizeof(BIPOLE_REC) == 80);

struct TLINE_REC {
  std::array<std::int32_t, 6> X{}, Y{};
  std::int16_t NPOINTS = 0;
  std::int16_t GRAB_PART = 0;
  std::int16_t GRAB_SEGMENT = 0;
  std::int16_t SELECTED = 0;  // a hit writes the slot number
  EXTNUM BUS1_KEY{}, BUS2_KEY{};
  ID2 CIRCUIT_ID{0, 0};
  std::array<char, 2> RESERVED{0, 0};
  std::int32_t SYMBOL_COLOUR = 0;
};
static_assert(sizeof(TLINE_REC) == 80);

struct DCLINK_REC {
  std::array<std::int32_t, 6> X{}, Y{};
  std::int16_t NPOINTS = 0;
  std::int16_t GRAB_SEGMENT = 0;
  std::int16_t SELECTED = 0;
  std::int16_t GRAB_PART = 0;
  EXTNUM BUS1_KEY{}, BUS2_KEY{};
  ID2 CIRCUIT_ID{0, 0};
  std::array<char, 6> RESERVED{};
};
static_assert(sizeof(DCLINK_REC) == 80);

struct SHUNTDEV_REC {
  std::int32_t BOX_LEFT = 0, BOX_TOP = 0, BOX_RIGHT = 0, BOX_BOTTOM = 0;
  std::int32_t ATTACH_X = 0, ATTACH_Y = 0, TERM_X = 0, TERM_Y = 0;
  std::int16_t SELECTED = 0;
  std::int16_t GRAB_PART = 0;  // 1 box, 2 stub end
  EXTNUM BUS_KEY{};
  std::int32_t SYMBOL_COLOUR = 0;
  ID2 ELEMENT_ID{0, 0};
  std::array<char, 2> RESERVED{0, 0};
};
static_assert(sizeof(SHUNTDEV_REC) == 52);

struct DRAW_TEXT_BOX {
  std::int32_t LEFT = 0, TOP = 0, RIGHT = 0, BOTTOM = 0;
  std::int16_t SELECTED = 0;
  std::int16_t KIND = 0;      // text-box kinds: 1 bus .. 6 DC link
  std::int16_t QUANTITY = 0;
  std::int16_t RESERVED = 0;
  EXTNUM NUM1{}, NUM2{};
  std::int32_t COLOUR = 0;
  std::array<char, 6> IDENT{};
  std::array<char, 22> VALUE{};
};
static_assert(sizeof(DRAW_TEXT_BOX) == 72);

// Text-box element kinds (not the drawing kinds).
namespace txkind {
inline constexpr int BUS = 1, GEN = 2, LOAD = 3, SHUNT = 4, BRANCH = 5, DCLINK = 6;
}

// The symbol tables (records 1..count in drawing order).
extern Table<BUSD_REC> BUSD;
extern Table<GEND_REC> GEND;
extern Table<BIPOLE_REC> TRAFOD;
extern Table<BIPOLE_REC> SCAPD;
extern Table<TLINE_REC> TLINED;
extern Table<DCLINK_REC> DCLINKD;
extern Table<SHUNTDEV_REC> VSHUNTD;
extern Table<SHUNTDEV_REC> FSHUNTD;
extern Table<SHUNTDEV_REC> LOADD;
extern Table<DRAW_TEXT_BOX> TXBOXD;
extern std::array<std::string, DRW_TABLE_CAPACITY + 1> TTTEXT;  // label of each text box
// Allocates the tables once (empty); every entry point calls it.
void DRW_TABLES_INIT();

// Drawing surface. Coordinates given to it are client pixels (document
// minus the scroll origin); colours are 0x00BBGGRR. The window's Qt form
// supplies one; without one nothing is drawn.
class DrwCanvas {
 public:
  virtual ~DrwCanvas() = default;
  virtual void line(int colour, int style, int width, int x1, int y1, int x2, int y2) = 0;
  virtual void arc(int colour, int style, int width, int l, int t, int r, int b, int sx, int sy, int ex, int ey) = 0;
  // fill < 0: hollow. corner > 0: rounded with that corner ellipse.
  virtual void rectangle(int colour, int style, int width, int l, int t, int r, int b, int fill, int corner) = 0;
  virtual void ellipse(int colour, int style, int width, int l, int t, int r, int b, int fill) = 0;
  virtual void polygon(int colour, int style, int width, const int* xs, const int* ys, int n, int fill) = 0;
  // Opaque text of the given pixel height; right and bottom of what it took.
  virtual void text(int colour, int background, int height, int x, int y, std::string_view s, int& right,
                    int& bottom) = 0;
  virtual void band(int colour, int background, int l, int t, int r, int b) = 0;
  virtual void save_under(int, int, int, int) {}
  virtual void restore_under(int, int, int, int) {}
};

// Shared drawing state.
extern int DRW_ZOOM;       // 1..6
extern int DRW_ZOOM_PREV;
extern std::array<std::int32_t, 58> COLOR;  // 1..57
extern DrwCanvas* DRW_DC;
extern int DRW_SCROLL_X, DRW_SCROLL_Y;
extern std::array<int, 4> DRW_VIEW_RECT;
extern int DRW_ACTIVE_KIND;
extern int DRW_EDIT_STATE;    // 0 idle, 1 dragging, 2 placing, 4 nudging
extern int DRW_PLACE_ELEMENT;
extern int DRW_SELECT_COUNT;
extern int DRW_DRAG_X0, DRW_DRAG_Y0, DRW_DRAG_DX, DRW_DRAG_DY;
extern std::array<int, 4> DRW_BAND_RECT;
extern bool DRW_FINISH_BUSY;
extern int DRW_WINDOW;  // non-zero while a drawing window exists

// Request of the AC Data and DC Data dialogs.
struct ACDATA_REQUEST {
  EXTNUM BUS1{};
  EXTNUM BUS2{};
  std::int32_t KIND = 0;  // 2 placement, 3 edit
  std::int32_t PAGE = 0;  // 1 bus, 2 generator, 3 load, 4 shunt, 5 branch
  ID2 ID{' ', ' '};
  std::array<char, 2> RESERVED{0, 0};
};
static_assert(sizeof(ACDATA_REQUEST) == 28);

// What the diagram needs of the layers above it: the data dialogs, the
// Associate Text dialog and the window's tooltips. Unset, a dialog is not
// available and its request comes back unchanged.
struct DrwHooks {
  std::function<void(ACDATA_REQUEST&)> acdata_open;
  std::function<void(ACDATA_REQUEST&)> dclink_open;
  // Binds text box i and returns false, or returns true when cancelled
  // (unset: the Associate Text dialog).
  std::function<bool(int)> assoc_text_open;
  std::function<void(int id, const std::array<int, 4>& client_rect, const std::string& text)> tooltip_add;
  std::function<void(int id)> tooltip_remove;
  std::function<void(int id, const std::array<int, 4>& client_rect)> tooltip_set_rect;
};
extern DrwHooks DRW_HOOKS;
// The data dialogs as the drawing opens them, through the hooks; the dialogs'
// own routines of the same names take the dialogs' request records.
void ACDATA_DIALOG_OPEN(ACDATA_REQUEST& r);
void DCLINK_DIALOG_OPEN(ACDATA_REQUEST& r);

// Resets the whole state to program start (tables empty, zoom 4, edit mode).
void DRW_STATE_RESET();

}  // namespace kelvora
