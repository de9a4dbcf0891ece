#pragma once
// The request record of the AC Data and DC Data dialogs: what the opener
// wants shown, and, after the dialog has closed, the element a page created
// for a symbol the diagram editor has just placed.

#include <cstdint>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

// Origins of a request.
inline constexpr std::int32_t DLG_ORIGIN_MENU = 1;
inline constexpr std::int32_t DLG_ORIGIN_NEW_SYMBOL = 2;  // the editor waits for the new element
inline constexpr std::int32_t DLG_ORIGIN_ELEMENT = 3;     // an existing element is shown

// First pages of the AC Data dialog.
inline constexpr std::int32_t ACDATA_PAGE_BUS = 1;
inline constexpr std::int32_t ACDATA_PAGE_GEN = 2;
inline constexpr std::int32_t ACDATA_PAGE_LOAD = 3;
inline constexpr std::int32_t ACDATA_PAGE_SHUNT = 4;
inline constexpr std::int32_t ACDATA_PAGE_BRANCH = 5;
inline constexpr std::int32_t ACDATA_PAGE_AREA = 6;
inline constexpr std::int32_t ACDATA_PAGE_SUBSTATION = 7;

struct DATA_DIALOG_REQUEST {
  EXTNUM bus;                 // (0, 0): no bus; for a DC link the rectifier bus
  EXTNUM bus2;                // the other end of a branch, the inverter bus of a DC link
  std::int32_t origin = DLG_ORIGIN_MENU;
  std::int32_t first_page = ACDATA_PAGE_BUS;
  FText<2> id;                // unit, load, circuit or pole id; blanks when none
};

}  // namespace kelvora
