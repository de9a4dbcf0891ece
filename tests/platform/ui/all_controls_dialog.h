#pragma once
// A test dialog with one control of every kind, shared by the headless and
// the Qt tests of the dialog layer.

#include "platform/ui/dialog.h"

namespace kelvora::ui::testing {

inline constexpr int kAllControlsResource = 9001;
inline constexpr int kPageResource = 9002;

enum : int {
  kName = 101,        // edit
  kNameLabel = 102,   // static text
  kApply = 103,       // push button with a callback
  kDetail = 104,      // check box
  kGroup = 105,       // group box holding the two radios
  kModeA = 106,       // radio
  kModeB = 107,       // radio
  kBuses = 108,       // list box, single selection
  kAreas = 109,       // list box, extended selection, sorted
  kKind = 110,        // combo box, drop-down list
  kCase = 111,        // combo box, editable, sorted
  kPages = 112,       // tab control
  kSteps = 113,       // edit buddy of the up-down
  kStepsSpin = 114,   // up-down
  kAlpha = 115,       // track bar
  kProgress = 116,    // progress bar
  kPageValue = 201,   // edit on the tab page
};

inline DialogTemplate ALL_CONTROLS_TEMPLATE() {
  DialogTemplate t;
  t.resource = kAllControlsResource;
  t.caption = "All Controls";
  t.controls = {
      {.id = kNameLabel, .kind = ControlKind::STATIC_TEXT, .text = "Case name", .row = 0, .col = 0},
      {.id = kName, .kind = ControlKind::EDIT, .text = "", .row = 0, .col = 1},
      {.id = kApply, .kind = ControlKind::PUSH_BUTTON, .text = "Apply", .row = 0, .col = 2},
      {.id = kDetail, .kind = ControlKind::CHECK_BOX, .text = "Detailed output", .row = 1, .col = 0},
      {.id = kGroup, .kind = ControlKind::GROUP_BOX, .text = "Mode", .row = 1, .col = 1, .col_span = 2},
      {.id = kModeA, .kind = ControlKind::RADIO_BUTTON, .text = "Polar", .row = 0, .col = 0,
       .style = DLG_STYLE_GROUP_START, .parent = kGroup},
      {.id = kModeB, .kind = ControlKind::RADIO_BUTTON, .text = "Rectangular", .row = 0, .col = 1, .parent = kGroup},
      {.id = kBuses, .kind = ControlKind::LIST_BOX, .row = 2, .col = 0},
      {.id = kAreas, .kind = ControlKind::LIST_BOX, .row = 2, .col = 1,
       .style = DLG_STYLE_EXTENDED_SEL | DLG_STYLE_SORTED},
      {.id = kKind, .kind = ControlKind::COMBO_BOX, .row = 3, .col = 0},
      {.id = kCase, .kind = ControlKind::COMBO_BOX, .row = 3, .col = 1, .style = DLG_STYLE_EDITABLE | DLG_STYLE_SORTED},
      {.id = kPages, .kind = ControlKind::TAB, .row = 4, .col = 0, .col_span = 3},
      {.id = kSteps, .kind = ControlKind::EDIT, .row = 5, .col = 0},
      {.id = kStepsSpin, .kind = ControlKind::UP_DOWN, .row = 5, .col = 1, .buddy = kSteps, .low = 1, .high = 5},
      {.id = kAlpha, .kind = ControlKind::TRACK_BAR, .row = 6, .col = 0, .low = 0, .high = 10},
      {.id = kProgress, .kind = ControlKind::PROGRESS_BAR, .row = 6, .col = 1},
      {.id = IDOK, .kind = ControlKind::PUSH_BUTTON, .text = "OK", .row = 7, .col = 1,
       .style = DLG_STYLE_DEFAULT_BUTTON},
      {.id = IDCANCEL, .kind = ControlKind::PUSH_BUTTON, .text = "Cancel", .row = 7, .col = 2},
  };
  return t;
}

inline DialogTemplate PAGE_TEMPLATE() {
  DialogTemplate t;
  t.resource = kPageResource;
  t.caption = "Page";
  t.controls = {
      {.id = 202, .kind = ControlKind::STATIC_TEXT, .text = "Tolerance", .row = 0, .col = 0},
      {.id = kPageValue, .kind = ControlKind::EDIT, .row = 0, .col = 1},
  };
  return t;
}

}  // namespace kelvora::ui::testing
