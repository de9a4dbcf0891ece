#pragma once
// The IEEE 14-bus case (data/ieee14cdf.iee) opened as File > Open does, and
// a user at the drawing window: mouse strokes in client pixels, and answers
// to the AC Data dialog that store the element the test names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/params.h"
#include "diagram/drw_file.h"
#include "diagram/drw_modules.h"
#include "diagram/drw_window.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"

namespace kelvora::diagramtest {

inline std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_diagram_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool any_line_contains(const std::string& needle) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (l.find(needle) != std::string::npos) return true;
  }
  return false;
}

inline void open_ieee14() {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  ASSERT_EQ(BUS_COUNT(), 14);
}

// What the user stores in the AC Data dialog when a placement asks for it.
struct DialogUser {
  EXTNUM bus{};      // the bus stored on the Bus page
  int branch = 0;    // the branch stored on the Branch page
  int opened = 0;    // dialogs shown
  ACDATA_REQUEST last{};
  void answer(ACDATA_REQUEST& r) {
    ++opened;
    last = r;
    if (r.KIND != 2) return;
    switch (r.PAGE) {
      case 1:
        r.BUS1 = bus;
        break;
      case 2:
        for (int u = 1; u <= GENUNIT_COUNT; ++u) {
          EXTNUM b{};
          FText<2> id;
          GENUNIT_BUS_AND_ID(u, b, id);
          if (b == r.BUS1) {
            r.ID = ID2_OF(id.view());
            return;
          }
        }
        break;
      case 3:
        for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
          EXTNUM b{};
          FText<2> id;
          LOADUNIT_GET_KEY(u, b, id);
          if (b == r.BUS1) {
            r.ID = ID2_OF(id.view());
            return;
          }
        }
        break;
      case 5:
        if (branch > 0) {
          r.BUS1 = BRANCH_GET_FROM_BUSNO(branch);
          r.BUS2 = BRANCH_GET_TO_BUSNO(branch);
          r.ID = ID2_OF(BRANCH_GET_CIRCUIT_ID(branch).view());
        }
        break;
      default:
        break;
    }
  }
};

class DiagramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DRW_STATE_RESET();
    DRW_HOOKS = DrwHooks{};
    DRW_WINDOW_HOOKS = DrwWindowHooks{};
    DRW_HOOKS.acdata_open = [this](ACDATA_REQUEST& r) { user.answer(r); };
    DRW_HOOKS.dclink_open = [this](ACDATA_REQUEST& r) { user.answer(r); };
    DRW_PREF_FILE_SET(scratch("DrwPref.Prm"));
    std::error_code ec;
    std::filesystem::remove(scratch("DrwPref.Prm"), ec);
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    DRW_HOOKS = DrwHooks{};
    DRW_STATE_RESET();
  }

  // A click: press and release at one point.
  static void click(int x, int y, int flags = 0) {
    DRW_LBUTTON_DOWN(x, y, mk::LBUTTON | flags);
    DRW_LBUTTON_UP(x, y, flags);
  }
  static void drag(int x0, int y0, int x1, int y1) {
    DRW_LBUTTON_DOWN(x0, y0, mk::LBUTTON);
    DRW_MOUSE_MOVE((x0 + x1) / 2, (y0 + y1) / 2, mk::LBUTTON);
    DRW_MOUSE_MOVE(x1, y1, mk::LBUTTON);
    DRW_LBUTTON_UP(x1, y1, 0);
  }
  // A bus bar dragged out from (x0, y0) to (x1, y1), stored as the given bus.
  void place_bus(int number, int x0, int y0, int x1, int y1) {
    user.bus = EXTNUM{number, 0};
    DRW_CMD_PLACE(drwkind::BUS);
    drag(x0, y0, x1, y1);
  }

  // The IEEE 14-bus diagram drawn as a user draws it: bars, then every
  // branch (transformers as transformers), generators, loads and the fixed
  // shunt, each through the insert command, clicks and the AC Data dialog.
  void draw_ieee14() {
    for (const Bar& b : kBars) place_bus(b.bus, b.x, b.y, b.x, b.y + kBarLength);
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const int a = BRANCH_GET_FROM_BUSNO(k).main, b = BRANCH_GET_TO_BUSNO(k).main;
      const bool trafo = BRANCH[k].KIND != BRANCH_KIND_LINE;
      user.branch = k;
      DRW_CMD_PLACE(trafo ? drwkind::TRANSFORMER : drwkind::LINE);
      const auto [ax, ay] = next_slot(a);
      const auto [bx, by] = next_slot(b);
      click(ax, ay);
      click(bx, by);
    }
    user.branch = 0;
    std::map<int, bool> generating;
    for (int u = 1; u <= GENUNIT_COUNT; ++u) {
      EXTNUM gb{};
      FText<2> id;
      GENUNIT_BUS_AND_ID(u, gb, id);
      generating[gb.main] = true;
    }
    for (const auto& [bus, yes] : generating) {
      DRW_CMD_PLACE(drwkind::GENERATOR);
      const auto [x, y] = last_slot(bus);
      click(x, y);
    }
    for (const Bar& b : kBars) {
      const EXTNUM n{b.bus, 0};
      bool has_load = false;
      for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
        EXTNUM lb{};
        FText<2> id;
        LOADUNIT_GET_KEY(u, lb, id);
        has_load |= lb == n;
      }
      if (has_load) {
        DRW_CMD_PLACE(drwkind::LOAD);
        const auto [x, y] = next_slot(b.bus);
        click(x, y);
      }
      if (BUS_GET_SHUNT_B_BY_NUMBER(n) != 0) {
        user.bus = n;
        DRW_CMD_PLACE(drwkind::FSHUNT);
        const auto [x, y] = next_slot(b.bus);
        click(x, y);
      }
    }
  }

  struct Bar {
    int bus, x, y;
  };
  static constexpr int kBarLength = 360;
  // Vertical bars at zoom level 4, placed as the usual picture of the case:
  // buses 1, 2, 3 on the left, 4 and 5 in the middle, the 13.8 kV side
  // (6, 9 to 14) and 7, 8 on the right; no two connected bars in line.
  static constexpr Bar kBars[] = {{1, 80, 80},     {2, 320, 600},   {3, 560, 1040},  {4, 800, 600},
                                  {5, 560, 80},    {6, 1040, 80},   {7, 1280, 600},  {8, 1600, 520},
                                  {9, 1200, 1040}, {10, 960, 1040}, {11, 1280, 40},  {12, 1520, 40},
                                  {13, 1760, 120}, {14, 1600, 1120}};
  static const Bar& bar(int bus) {
    for (const Bar& b : kBars) {
      if (b.bus == bus) return b;
    }
    return kBars[0];
  }
  // Attachment points along a bar, 40 pixels apart from the top (room for
  // the two flow boxes of a branch), then the loads and shunts.
  std::pair<int, int> next_slot(int bus) {
    const int n = used_[bus]++;
    return {bar(bus).x, bar(bus).y + 20 + 40 * n};
  }
  // The bottom point of a bar, kept for its generator.
  static std::pair<int, int> last_slot(int bus) { return {bar(bus).x, bar(bus).y + kBarLength - 60}; }

  DialogUser user;
  std::map<int, int> used_;
};

}  // namespace kelvora::diagramtest
