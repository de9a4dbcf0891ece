// Drawing file and drawing preferences.

#include "diagram/drw_file.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/messages.h"
#include "core/work_file.h"
#include "diagram/drw_modules.h"
#include "diagram/drw_window.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"
#include "platform/settings/settings.h"

namespace kelvora {

namespace {

std::filesystem::path g_pref_file;

// Coordinates a file may give. The document is 14880 pixels wide at every
// level; far beyond it the zoom's 32-bit products would overflow. The
// anchors of a symbol get the tighter limit, the points every drawing
// recomputes from them (corners, terminals, text extents, default ends) the
// wider one, so that whatever a loaded drawing saves reads back.
constexpr std::int32_t kAnchorLimit = 1000000;
constexpr std::int32_t kDerivedLimit = 2 * kAnchorLimit;
bool in_range(std::initializer_list<std::int32_t> v, std::int32_t limit) {
  for (std::int32_t c : v) {
    if (c < -limit || c > limit) return false;
  }
  return true;
}
bool coords_ok(const BUSD_REC& r) {
  return in_range({r.X1, r.Y1, r.X2, r.Y2}, kAnchorLimit) &&
         in_range({r.CX[0], r.CX[1], r.CX[2], r.CX[3], r.CY[0], r.CY[1], r.CY[2], r.CY[3]}, kDerivedLimit);
}
bool coords_ok(const GEND_REC& r) {
  return in_range({r.BOX_LEFT, r.BOX_TOP, r.BOX_RIGHT, r.BOX_BOTTOM, r.ATTACH_X, r.ATTACH_Y}, kAnchorLimit);
}
bool coords_ok(const BIPOLE_REC& r) {
  return in_range({r.BOX_LEFT, r.BOX_TOP}, kAnchorLimit) &&
         in_range({r.BOX_RIGHT, r.BOX_BOTTOM, r.ATTACH1_X, r.ATTACH1_Y, r.ATTACH2_X, r.ATTACH2_Y, r.TERM1_X, r.TERM1_Y,
                   r.TERM2_X, r.TERM2_Y},
                  kDerivedLimit);
}
template <class R>
bool poly_ok(const R& r) {
  if (r.NPOINTS < 2 || r.NPOINTS > 6) return false;
  for (int j = 0; j < 6; ++j) {
    if (!in_range({r.X[j], r.Y[j]}, kAnchorLimit)) return false;
  }
  return true;
}
bool coords_ok(const TLINE_REC& r) { return poly_ok(r); }
bool coords_ok(const DCLINK_REC& r) { return poly_ok(r); }
bool coords_ok(const SHUNTDEV_REC& r) {
  return in_range({r.BOX_LEFT, r.BOX_TOP, r.BOX_RIGHT, r.BOX_BOTTOM, r.ATTACH_X, r.ATTACH_Y}, kAnchorLimit) &&
         in_range({r.TERM_X, r.TERM_Y}, kDerivedLimit);
}
bool coords_ok(const DRAW_TEXT_BOX& r) {
  return in_range({r.LEFT, r.TOP}, kAnchorLimit) && in_range({r.RIGHT, r.BOTTOM}, kDerivedLimit);
}


template <class T>
void put_table(std::string& out, const Table<T>& t) {
  const std::int32_t n = t.count();
  out.append(reinterpret_cast<const char*>(&n), 4);
  for (int i = 1; i <= n; ++i) out.append(reinterpret_cast<const char*>(&t[i]), sizeof(T));
}

// One table's block, read into a scratch copy; false with the reason when
// its count does not fit the table or the bytes that follow.
template <class T>
bool get_table(std::string_view bytes, std::size_t& pos, std::vector<T>& recs, const char* name, int& status) {
  std::int32_t n = 0;
  if (bytes.size() - pos < 4) {
    MSG_LINE(std::string("Error(Draw): Drawing file ends before the count of ") + name);
    status = 7000;
    return false;
  }
  std::memcpy(&n, bytes.data() + pos, 4);
  pos += 4;
  if (n < 0 || n > DRW_TABLE_CAPACITY) {
    MSG_LINE(std::string("Error(Draw): Drawing file refused: ") + std::to_string(n) + " " + name +
             " (at most 1000)");
    status = 7000;
    return false;
  }
  if ((bytes.size() - pos) / sizeof(T) < static_cast<std::size_t>(n)) {
    MSG_LINE(std::string("Error(Draw): Drawing file refused: it ends inside the ") + name);
    status = 7000;
    return false;
  }
  recs.resize(static_cast<std::size_t>(n));
  if (n > 0) std::memcpy(recs.data(), bytes.data() + pos, sizeof(T) * static_cast<std::size_t>(n));
  pos += sizeof(T) * static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (!coords_ok(recs[i])) {
      MSG_LINE(std::string("Error(Draw): Drawing file refused: record ") + std::to_string(i + 1) + " of the " + name +
               " is not a symbol (points or coordinates out of range)");
      status = 7000;
      return false;
    }
  }
  return true;
}

template <class T>
void take(Table<T>& t, const std::vector<T>& recs) {
  t.set_count(static_cast<int>(recs.size()));
  for (std::size_t i = 0; i < recs.size(); ++i) t[static_cast<int>(i) + 1] = recs[i];
}

void rescale_to(int level) {
  DRW_ZOOM_PREV = DRW_ZOOM;
  DRW_ZOOM = level;
  DRW_RESCALE_ALL();
}

}  // namespace

std::string DRW_SAVE_ALL() {
  DRW_TABLES_INIT();
  const int kept = DRW_ZOOM;
  rescale_to(4);
  std::string out;
  put_table(out, BUSD);
  put_table(out, TRAFOD);
  put_table(out, GEND);
  put_table(out, TLINED);
  put_table(out, DCLINKD);
  put_table(out, SCAPD);
  put_table(out, VSHUNTD);
  put_table(out, FSHUNTD);
  put_table(out, LOADD);
  put_table(out, TXBOXD);
  GDI_ERASE_RECT(DRW_VIEW_RECT);
  DRW_ZOOM_PREV = 4;
  DRW_ZOOM = kept;
  DRW_RESCALE_ALL();
  return out;
}

void DRW_LOAD_ALL(std::string_view bytes, std::string_view title, int& status) {
  DRW_TABLES_INIT();
  status = 0;
  DRW_PREFS_READ();
  std::size_t pos = 0;
  std::vector<BUSD_REC> bus;
  std::vector<BIPOLE_REC> trafo, scap;
  std::vector<GEND_REC> gen;
  std::vector<TLINE_REC> line;
  std::vector<DCLINK_REC> dc;
  std::vector<SHUNTDEV_REC> vsh, fsh, load;
  std::vector<DRAW_TEXT_BOX> tx;
  // Every block is checked before any table changes: a damaged file leaves
  // the drawing as it was.
  if (!get_table(bytes, pos, bus, "bus symbols", status) || !get_table(bytes, pos, trafo, "transformer symbols", status) ||
      !get_table(bytes, pos, gen, "generator symbols", status) ||
      !get_table(bytes, pos, line, "transmission-line symbols", status) ||
      !get_table(bytes, pos, dc, "DC-link symbols", status) ||
      !get_table(bytes, pos, scap, "series-capacitor symbols", status) ||
      !get_table(bytes, pos, vsh, "variable-shunt symbols", status) ||
      !get_table(bytes, pos, fsh, "fixed-shunt symbols", status) || !get_table(bytes, pos, load, "load symbols", status) ||
      !get_table(bytes, pos, tx, "text boxes", status)) {
    return;
  }
  DRW_TEXTBOX_TOOLTIPS_REMOVE();
  const int kept = DRW_ZOOM;
  DRW_ZOOM_PREV = DRW_ZOOM;
  DRW_ZOOM = 4;
  take(BUSD, bus);
  take(TRAFOD, trafo);
  take(GEND, gen);
  take(TLINED, line);
  take(DCLINKD, dc);
  take(SCAPD, scap);
  take(VSHUNTD, vsh);
  take(FSHUNTD, fsh);
  take(LOADD, load);
  take(TXBOXD, tx);
  for (int i = 1; i <= TXBOXD.count(); ++i) DRW_TEXTBOX_LABEL(i);
  DRW_ZOOM_PREV = 4;
  DRW_ZOOM = kept;
  DRW_RESCALE_ALL();
  if (title.find_first_not_of(' ') != std::string_view::npos) DRW_SET_TITLE(title);
  if (DRW_WINDOW_HOOKS.editor_command)
    DRW_WINDOW_HOOKS.editor_command();
  else
    DRW_OPEN_REQUEST();
}

void DRW_COLOR_DEFAULTS() {
  COLOR.fill(0);
  COLOR[41] = 16777215;
  static constexpr std::int32_t kTemplate[16] = {0,        16777215, 16711680, 255,      65280,   8421376,
                                                 255,      16711935, 33023,    16776960, 65535,   8388736,
                                                 12632256, 8421504,  32896,    16776960};
  for (int i = 0; i < 16; ++i) COLOR[42 + i] = kTemplate[i];
}

std::filesystem::path DRW_PREF_FILE() {
  if (!g_pref_file.empty()) return g_pref_file;
  return settings::APP_DIRECTORY() / "DrwPref.Prm";
}

void DRW_PREF_FILE_SET(const std::filesystem::path& file) { g_pref_file = file; }

bool DRW_PREFS_READ() {
  // A regular file only: a named pipe in its place would hold the start.
  std::string bytes;
  std::string why;
  if (!rt::SAFE_READ_WHOLE(DRW_PREF_FILE(), bytes, why, rt::READ_BYTES_MAX)) return false;
  std::istringstream in(bytes);
  // One free-format read per colour, until 57 are read or a read fails: a
  // blank line is passed over to the next value, and a "/" or an empty item
  // leaves the colour as it was.
  for (int i = 1; i <= 57; ++i) {
    std::int32_t v = COLOR[i];
    const rt::Target t[] = {rt::Target::of(v)};
    if (rt::STREAM_LIST_READ(in, t) != rt::IOSTAT_OK) break;
    COLOR[i] = v;
  }
  return true;
}

bool DRW_PREFS_WRITE() {
  // Replaced only once written whole: a failed write keeps the colours saved before.
  std::ostringstream out;
  for (int i = 1; i <= 57; ++i) out << "  " << COLOR[i] << "\n";
  std::string why;
  return WORK_FILE_WRITE_WHOLE(DRW_PREF_FILE(), out.str(), why);
}

}  // namespace kelvora
