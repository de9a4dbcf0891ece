#include "plots/plot_def_file.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "files/text_lines.h"
#include "platform/rt/rt.h"
#include "plots/plot_file.h"
#include "plots/plot_list.h"
#include "plots/plot_load.h"

namespace kelvora {

namespace {

// The values are read free-format from the file itself: a read goes on over
// line ends until its items are filled, a slash ends it and the fields left
// out keep what they held.
int read_values(int unit, std::span<const rt::Target> targets) {
  // A scale or Y limit of NaN or infinity cannot be drawn: unreadable.
  return rt::UNIT_LIST_READ_FINITE(unit, targets);
}

void read_error(int& status) {
  status = status::READ_ERROR;
  MSG_LINE("Error(Plot): Reading plotting data.");
}

std::string left_adjusted(const std::string& s) {
  const std::size_t p = s.find_first_not_of(' ');
  return p == std::string::npos ? std::string() : s.substr(p);
}

}  // namespace

void PLOT_DEF_WRITE(int unit) {
  const int n = TRENDDEF_COUNT();
  bool warned = false;
  int line = 0;
  for (int k = 1; k <= n; ++k) {
    const FText<4> keyword = PLOT_DEF_WRITE_HELPER(k);
    const TRNDDEF_REC& r = TRNDDEF(k);
    // A number too large for its field (a curve scale of 1234567 in F12.5, a
    // Y minimum of -1000 in F10.5) is written in full, which the reader takes
    // free-format, instead of as asterisks it could not read back.
    rt::UNIT_WRITE_LINE(unit, FORMAT_RECORD_IN_FULL("(1X,I3,1X,A4,1X,I2,1X,A9,1X,A2,1X,A9,1X,A2,1X,F12.5)",
                                                    {r.curve, keyword, r.variable, EXTNUM_TO_TEXT(r.element1), r.id1,
                                                     EXTNUM_TO_TEXT(r.element2), r.id2, r.scale},
                                                    ++line, warned) +
                                  " " + STR_QUOTED("   " + std::string(r.name1.view())) + " " +
                                  STR_QUOTED("   " + std::string(r.name2.view())) + " /");
  }
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  rt::UNIT_WRITE_LINE(unit, " -9 /");
  std::string name = STR_QUOTED(EXT_PLOT_FILE.trimmed()) + " /";
  if (name.size() < 100) name.insert(0, 100 - name.size(), ' ');
  rt::UNIT_WRITE_LINE(unit, name.substr(0, 100));
  line += 2;
  for (int g = 1; g <= NPLT; ++g) {
    const PLT_REC& p = PLT(g);
    const bool gx = (p.GRID_X & 1) != 0, gy = (p.GRID_Y & 1) != 0;
    const char* grid = gx && gy ? " " : (gx ? "X" : (gy ? "Y" : "N"));
    rt::UNIT_WRITE_LINE(unit, " " + STR_QUOTED(rt::FMT("(A22)", {p.TITLE.view().substr(0, 22)})) +
                                  FORMAT_RECORD_IN_FULL("(1X,F10.5,1X,F10.5,1X,I4,1X,I4,1X,'''',A1,''' /')",
                                                        {p.YMAX, p.YMIN, p.XREF, p.XREF2, grid}, ++line, warned));
    for (int j = 1; j <= p.NVARID; ++j)
      rt::UNIT_WRITE_LINE(unit, rt::FMT("(5X,I4,2X,I1,' /')", {p.VARID[static_cast<std::size_t>(j)], 0}));
    for (int j = 1; j <= p.NVARID2; ++j)
      rt::UNIT_WRITE_LINE(unit, rt::FMT("(5X,I4,2X,I1,' /')", {p.VARID2[static_cast<std::size_t>(j)], 1}));
    rt::UNIT_WRITE_LINE(unit, " -9 /");
    line += p.NVARID + p.NVARID2 + 1;
  }
  rt::UNIT_WRITE_LINE(unit, " -99 /");
}

void PLOT_DEF_READ(int unit, int& status) {
  status = 0;
  PLT_CLEAR_CURVES();
  TRENDDEF_RESET();
  // Curve lines, up to the curve number -9.
  for (;;) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_REC& r = TRNDDEF_STAGED;
    std::int32_t curve = 0, variable = 0;
    FText<4> keyword;
    FText<9> bus1, bus2;
    FText<15> name1, name2;
    float scale = r.scale;
    const rt::Target t[] = {rt::Target::of(curve), rt::Target::of(keyword), rt::Target::of(variable),
                            rt::Target::of(bus1),  rt::Target::of(r.id1),   rt::Target::of(bus2),
                            rt::Target::of(r.id2), rt::Target::of(scale),   rt::Target::of(name1),
                            rt::Target::of(name2)};
    if (read_values(unit, t) != rt::IOSTAT_OK) {
      read_error(status);
      return;
    }
    if (curve == -9) break;
    if (TRENDDEF_COUNT() >= TRENDDEF_CAPACITY()) {
      MSG_FORMAT_LINE("('Warning(Plot): Plot ',I2,' neglected. Max number of plot reached.')", {curve});
      status = status::CAPACITY;
      continue;
    }
    if (curve < 1) {
      MSG_LINE("Warning(Plot): Invalid plot identification number.");
      status = status::INVALID_ITEM;
      continue;
    }
    r.curve = curve;
    r.variable = variable;
    r.element1 = EXTNUM_FROM_TEXT(bus1.view());
    r.element2 = EXTNUM_FROM_TEXT(bus2.view());
    ID2_ADJUSTL(r.id1);
    ID2_ADJUSTL(r.id2);
    // The names are written right-justified in 15 columns: the blanks that
    // lead them are not part of the 12-character name.
    r.name1 = left_adjusted(std::string(name1.view()));
    r.name2 = left_adjusted(std::string(name2.view()));
    r.scale = scale == 0.0F ? 1.0F : scale;
    r.category = PLOT_CURVE_RESOLVE(keyword.view());
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = 0, s = 0;
    if (r.category >= 1) {
      PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, s);
    } else {
      s = status::INVALID_ITEM;
      MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' has an unknown model kind ',A4)", {curve, keyword});
    }
    if (s == 0) {
      TRNDDEF_APPEND_STAGED();
    } else {
      status = s;
    }
  }
  // The plot-sample file of the external curves.
  {
    FText<256> name;
    const rt::Target t[] = {rt::Target::of(name)};
    EXT_PLOT_FILE = "";
    if (read_values(unit, t) != rt::IOSTAT_OK) {
      status = status::READ_ERROR;
      MSG_LINE("Error(Plot): Reading external file name.");
      return;
    }
    EXT_PLOT_FILE = name;
  }
  bool external = false;
  if (!EXT_PLOT_FILE.trimmed().empty()) {
    std::error_code ec;
    // A name that exists but is no file (a folder) is left to the sample
    // reader, whose open then fails with its own status.
    if (!std::filesystem::exists(EXT_PLOT_FILE.trimmed(), ec)) {
      EXT_PLOT_FILE = "";
      status = status::FILE_NOT_FOUND;
    } else {
      int s = 0;
      external = PLOT_EXT_DATA_READ(false, EXT_PLOT_FILE.view(), s);
      if (!external) EXT_PLOT_FILE = "";
      if (s != 0) status = s;
      if (MSG_IS_SEVERE(s)) return;
    }
  }
  const int external_count = external ? TRNDDEFE_COUNT() : 0;
  // Graphs, up to the title "-99".
  NPLT = 0;
  for (;;) {
    PLT_REC p;
    FText<30> title;
    float ymax = 0, ymin = 0;
    std::int32_t xref = 0, xref2 = 0;
    FText<4> grid;
    const rt::Target t[] = {rt::Target::of(title), rt::Target::of(ymax), rt::Target::of(ymin),
                            rt::Target::of(xref),  rt::Target::of(xref2), rt::Target::of(grid)};
    if (read_values(unit, t) != rt::IOSTAT_OK) {
      read_error(status);
      return;
    }
    if (title.view().substr(0, 3) == "-99") {
      TRNDDEF_COMPACT_CODES();
      return;
    }
    if (NPLT >= MAXPLT) {
      MSG_LINE("Warning(Plot): Max plotting curves exceeded.");
      return;
    }
    if (xref != 0) {
      const int k = TRENDDEF_FIND(xref);
      if (k == 0) MSG_LINE("Warning(Plot): Plotting reference not found.");
      xref = k;
    }
    // The code is one letter; any other text, a blank included, keeps both grids.
    const bool x_only = grid == "x" || grid == "X";
    const bool y_only = grid == "y" || grid == "Y";
    const bool no_grid = grid == "n" || grid == "N";
    p.GRID_X = (y_only || no_grid) ? 0 : -1;
    p.GRID_Y = (x_only || no_grid) ? 0 : -1;
    p.TITLE = title;
    p.YMAX = ymax;
    p.YMIN = ymin;
    p.XREF = xref;
    p.XREF2 = xref2;
    p.LEGEND = -1;
    PLT_APPEND_GRAPH(p);
    const int g = NPLT;
    const std::string graph_title = left_adjusted(title.trimmed());
    for (;;) {
      std::int32_t curve = 0, kind = 0;
      const rt::Target c[] = {rt::Target::of(curve), rt::Target::of(kind)};
      if (read_values(unit, c) != rt::IOSTAT_OK) {
        read_error(status);
        return;
      }
      if (curve == -9) break;
      if (kind == 0) {
        const int k = TRENDDEF_FIND(curve);
        if (k == 0) {
          MSG_FORMAT_LINE("('Warning(Plot): Invalid internal curve: ',I3,' in graph: ',A)", {curve, graph_title});
        } else {
          PLT_ADD_INTERNAL_RECORD(k, g);
        }
      } else if (!external) {
        MSG_FORMAT_LINE("('Error(Plot): External variable: ',I3,'in graph: ',A,' and no external file given.')",
                        {curve, graph_title});
      } else if (curve > external_count) {
        // Only a number past the file's columns is refused: 0 is its time
        // column, and the plot window draws nothing for a number below it.
        MSG_LINE("Warning(Plot): External variable not found.");
      } else {
        PLT_ADD_EXTERNAL(curve, g);
      }
    }
  }
}

}  // namespace kelvora
